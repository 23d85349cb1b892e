// The projects page's reading of the store: forced refreshes on the event thread (the user
// asked, the answer should be there at once), the periodic poll on a short-lived thread (so
// four busy workers and a thousand projects never hold the event thread up), and the detail
// of the selected project.
#include "app/db/projects.h"
#include "app/db/status.h"
#include "native/kit/ui.h"
#include "native/pages/projects/projects_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <thread>

namespace native {

using namespace theme;

namespace {

bool has_failed(const std::vector<db::Episode>& rows) {
    return std::any_of(rows.begin(), rows.end(),
                       [](const db::Episode& e) { return status::is(e.status, status::Episode::failed); });
}

// A project and its episodes, as the detail shows them; throws when the store cannot be read.
struct Detail {
    std::optional<db::Project> project; // none: it is gone
    std::vector<db::Episode> episodes;
};

Detail read_detail(qint64 id) {
    Detail detail;
    detail.project = ProjectsPage::_listed_project(id);
    if (detail.project)
        detail.episodes = db::list_episodes(id);
    return detail;
}

} // namespace

std::optional<db::Project> ProjectsPage::_listed_project(qint64 id) {
    std::optional<db::Project> project = db::get_project(id);
    if (project && status::is(project->status, status::Project::deleted))
        return std::nullopt;
    return project;
}

// ---- refresh ----------------------------------------------------------------------------------

void ProjectsPage::refresh(bool force) {
    ++generation_;
    std::optional<QByteArray> stamp;
    std::vector<db::Project> listed;
    try {
        if (!force) {
            stamp = db::list_fingerprint();
            if (_sig && _stamp == stamp)
                return;
        }
        listed = db::list_projects();
    } catch (const std::exception&) {
        return; // the page keeps what it shows
    }
    apply_list(std::move(listed), stamp, force, nullptr);
}

bool ProjectsPage::apply_list(std::vector<db::Project> listed, std::optional<QByteArray> stamp, bool force,
                              const Poll* poll) {
    // The list may have moved on since the fingerprint was read; the next poll reads it again.
    _stamp = std::move(stamp);
    std::vector<db::Project> kept = projects::filter_projects(std::move(listed), search->text());
    projects::Signature sig = projects::signature(kept);
    if (!force && _sig && *_sig == sig)
        return false;
    const QString shown_before = table->selected_iid();
    draw_projects(kept, force);
    _sig = std::move(sig);

    int running = 0;
    int waiting = 0;
    for (const db::Project& p : kept) {
        running += status::is(p.status, status::Project::run);
        waiting += status::is(p.status, status::Project::ready);
    }
    stats->setText(
        QStringLiteral("共 %1 个项目 · 处理中 %2 · 待发布 %3").arg(kept.size()).arg(running).arg(waiting));

    empty_hint->setVisible(kept.empty());
    if (kept.empty()) {
        selected.reset();
        _clear_detail();
        return true;
    }
    if (!selected || !table->item_by_iid(QString::number(*selected)))
        selected = kept.front().id;
    const QString want = QString::number(*selected);
    // The row the user had stays where the user scrolled it; a row the page picks itself (a
    // new project, the first row after the selected one left) is brought into view.
    if (table->selected_iid() != want)
        select_row(want, shown_before == want);
    if (poll && poll->detail_ok && poll->detail_id == selected)
        show_detail(*selected, poll->project, poll->episodes);
    else
        _load_detail(*selected);
    return true;
}

void ProjectsPage::_on_select() {
    if (drawing_)
        return;
    const QString iid = table->selected_iid();
    if (iid.isEmpty())
        return;
    bool ok = false;
    const qint64 id = iid.toLongLong(&ok);
    if (!ok || selected == id)
        return;
    selected = id;
    _ep_sig.reset();
    _load_detail(id);
}

// ---- detail -----------------------------------------------------------------------------------

void ProjectsPage::show_project(const db::Project& p, bool header) {
    if (header) {
        detail_title->setText(p.name);
        source_label->setText(QStringLiteral("源：") + _short_path(p.source_dir, 40));
        source_label->setToolTip(p.source_dir);
    }
    const QString status = p.status.value_or(QString());
    const StatusColors colors = status_style(status);
    // A pill restyles itself on every colour change; only real changes reach it.
    const QString text = status::project_text(status);
    if (pill->text() != text || pill->fg() != colors.bg || pill->color() != colors.fg)
        pill->set(text, colors.bg, colors.fg);
    progress->setValue(static_cast<int>(std::lround(projects::progress_fraction(p.progress) * 1000)));
    stage_label->setText(projects::stage_text(p));
}

void ProjectsPage::_load_detail(qint64 id) {
    ++generation_;
    Detail detail;
    try {
        detail = read_detail(id);
    } catch (const std::exception&) {
        return;
    }
    show_detail(id, detail.project, detail.episodes);
}

void ProjectsPage::show_detail(qint64 id, const std::optional<db::Project>& project,
                               const std::vector<db::Episode>& rows, bool header) {
    if (!project) {
        _clear_detail();
        return;
    }
    show_project(*project, header);
    projects::EpisodeSignature sig = projects::episode_signature(rows);
    // The same project's unchanged episodes are not redrawn, so a project table that moves on
    // every tick does not reset the episode list the user is reading.
    const bool same_project = episodes_of_ == id;
    if (!(same_project && _ep_sig && *_ep_sig == sig))
        draw_episodes(rows, same_project);
    _ep_sig = std::move(sig);
    episodes_of_ = id;
    _sync_buttons(&*project, has_failed(rows));
}

void ProjectsPage::_refresh_episodes() {
    if (!selected)
        return;
    ++generation_;
    Detail detail;
    try {
        detail = read_detail(*selected);
    } catch (const std::exception&) {
        return;
    }
    // A project that is gone is left to the next reading of the list.
    if (detail.project)
        show_detail(*selected, detail.project, detail.episodes, false);
}

void ProjectsPage::_clear_detail() {
    detail_title->setText(projects::DETAIL_TITLE);
    pill->set(QString(), QString(SOFT), QString(MUTED));
    source_label->clear();
    source_label->setToolTip({});
    progress->setValue(0);
    stage_label->setText(projects::NO_SELECTION_STAGE);
    episodes->clear_rows();
    _ep_sig.reset();
    episodes_of_.reset();
    _sync_buttons(nullptr, false);
}

QString ProjectsPage::_short_path(const QString& path, int limit) {
    return projects::short_path(path, limit);
}

void ProjectsPage::_sync_buttons(const db::Project* project, bool failed) {
    const projects::Actions a = projects::actions_for(
        project ? std::optional<QString>(project->status.value_or(QString())) : std::nullopt,
        project && project->done_episodes.value_or(0) > 0, failed, _generating);
    const std::pair<QPushButton*, bool> states[] = {{start_button, a.start},     {stop_button, a.stop},
                                                    {retry_button, a.retry},     {docs_button, a.docs},
                                                    {publish_button, a.publish}, {delete_button, a.remove}};
    for (const auto& [button, on] : states) {
        // A pressed button that turns itself off would hand the keyboard focus to the next
        // one, which can be "删除"; the project list takes it instead.
        if (!on && button->hasFocus())
            table->setFocus(Qt::OtherFocusReason);
        button->setEnabled(on);
    }
}

std::optional<db::Project> ProjectsPage::current_project() const {
    if (!selected)
        return std::nullopt;
    try {
        return _listed_project(*selected);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---- polling ----------------------------------------------------------------------------------

ProjectsPage::Poll ProjectsPage::_read_poll(std::optional<QByteArray> known_stamp,
                                            std::optional<qint64> project) {
    Poll poll;
    try {
        poll.stamp = db::list_fingerprint();
        // Nothing listed changed: the list itself is not read (the cheap idle poll).
        if (poll.stamp != known_stamp)
            poll.projects = db::list_projects();
        poll.list_ok = true;
    } catch (const std::exception&) {
    }
    if (project) {
        poll.detail_id = project;
        try {
            Detail detail = read_detail(*project);
            poll.project = std::move(detail.project);
            poll.episodes = std::move(detail.episodes);
            poll.detail_ok = true;
        } catch (const std::exception&) {
        }
    }
    return poll;
}

void ProjectsPage::_tick() {
    if (_polling)
        return; // the poll that is out schedules the next tick when it is back
    if (!isVisible()) {
        tick_timer_->start(TICK_MS);
        return;
    }
    _polling = true;
    QPointer<ProjectsPage> self(this);
    const quint64 generation = generation_;
    // Without a drawn list there is no fingerprint to trust.
    const std::optional<QByteArray> known = _sig ? _stamp : std::nullopt;
    // The last poll is back (it cleared _polling), so its thread has ended or is ending.
    if (poll_thread_.joinable())
        poll_thread_.join();
    poll_thread_ = std::thread([self, generation, known, project = selected] {
        Poll poll = _read_poll(known, project);
        ui::hand_back([self, generation, poll = std::move(poll)] {
            if (self)
                self->_poll_done(poll, generation);
        });
    });
}

void ProjectsPage::_poll_done(const Poll& poll, quint64 generation) {
    _polling = false;
    tick_timer_->start(TICK_MS);
    if (generation != generation_ || !isVisible())
        return;
    bool loaded = false;
    if (poll.list_ok) {
        if (poll.projects)
            loaded = apply_list(*poll.projects, poll.stamp, false, &poll);
        else
            _stamp = poll.stamp;
    }
    // A redraw of the list has just shown the selected project's detail.
    if (loaded || !selected)
        return;
    if (poll.detail_ok && poll.detail_id == selected) {
        if (poll.project)
            show_detail(*selected, poll.project, poll.episodes, false);
    } else {
        _refresh_episodes();
    }
}

} // namespace native
