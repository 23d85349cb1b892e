// The projects page's reading of the store: forced refreshes on the event thread (the user
// asked, the answer should be there at once), the periodic poll on a short-lived thread (so
// four busy workers and a thousand projects never hold the event thread up), and the detail
// of the selected project.
#include "app/db/projects.h"
#include "app/db/status.h"
#include "app/life/project_details.h"
#include "app/life/shown_status.h"
#include "app/life/transitions.h"
#include "app/pipeline/run_progress.h"
#include "app/pipeline/work_queue.h"
#include "app/qc/summary.h"
#include "app/rules/episode_numbers.h"
#include "app/rules/start_time.h"
#include "native/kit/ui.h"
#include "native/pages/projects/cover_strip.h"
#include "native/pages/projects/projects_page.h"
#include "native/pages/projects/uncertain_cues.h"
#include "native/pages/projects/variant_panel.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace native {

using namespace theme;

namespace {

bool has_failed(const std::vector<db::Episode>& rows) {
    return std::any_of(rows.begin(), rows.end(),
                       [](const db::Episode& e) { return e.status == status::Episode::failed; });
}

// A project and its episodes, as the detail shows them; throws when the store cannot be read.
struct Detail {
    std::optional<db::Project> project; // none: it is gone
    std::vector<db::Episode> episodes;
};

Detail read_detail(qint64 id) {
    Detail detail;
    detail.project = life::live_project(id);
    if (detail.project)
        detail.episodes = db::list_episodes(id);
    return detail;
}

} // namespace

// ---- refresh ----------------------------------------------------------------------------------

void ProjectsPage::refresh(bool force) {
    ++generation_;
    ProjectPoller::ListReading list;
    try {
        list = ProjectPoller::read_list(force || !sig_ ? std::nullopt : stamp_, poller_->memo());
    } catch (const std::exception&) {
        return; // the page keeps what it shows
    }
    if (!list.projects) {
        stamp_ = list.stamp;
        return;
    }
    if (force)
        scanned_for_.reset(); // 刷新 reads the source folder of an unprocessed project again
    apply_list(list, force, nullptr);
}

bool ProjectsPage::apply_list(const ProjectPoller::ListReading& list, bool force,
                              const ProjectPoller::Reading* reading) {
    // The list may have moved on since the fingerprint was read; the next poll reads it again.
    stamp_ = list.stamp;
    announce(*list.projects);
    const auto filter = projects::StatusFilter(status_filter_->currentData().toInt());
    std::vector<db::Project> kept = projects::filter_by_status(
        projects::filter_projects(*list.projects, search_->text()), filter, list.shown);
    projects::Signature sig = projects::signature(kept, list.shown);
    if (!force && sig_ && *sig_ == sig)
        return false;
    const QString shown_before = table_->selected_iid();
    draw_projects(kept, list.shown, force);
    sig_ = std::move(sig);
    update_stats(kept);

    empty_hint_->setVisible(kept.empty());
    if (kept.empty()) {
        selected_.reset();
        clear_detail();
        return true;
    }
    keep_selection(shown_before);
    if (reading && reading->detail_ok && reading->detail_id == selected_)
        show_detail(*selected_, reading->project, reading->episodes);
    else
        load_detail(*selected_);
    return true;
}

void ProjectsPage::update_stats(const std::vector<db::Project>& kept) {
    int running = 0;
    int waiting = 0;
    for (const db::Project& p : kept) {
        running += p.status == status::Project::run;
        waiting += p.status == status::Project::ready;
    }
    stats_->setText(
        QStringLiteral("共 %1 个项目 · 处理中 %2 · 待发布 %3").arg(kept.size()).arg(running).arg(waiting));
}

void ProjectsPage::keep_selection(const QString& shown_before) {
    if (!selected_ || !table_->has_iid(QString::number(*selected_)))
        selected_ = table_->iid_at(0).toLongLong();
    const QString want = QString::number(*selected_);
    // The row the user had stays where the user scrolled it; a row the page picks itself (a
    // new project, the first row after the selected one left) is brought into view.
    if (table_->selected_iid() != want)
        select_row(want, shown_before == want);
}

void ProjectsPage::on_select() {
    if (drawing_)
        return;
    const QString iid = table_->selected_iid();
    if (iid.isEmpty())
        return;
    bool ok = false;
    const qint64 id = iid.toLongLong(&ok);
    if (!ok || selected_ == id)
        return;
    selected_ = id;
    ep_sig_.reset();
    load_detail(id);
}

// ---- detail -----------------------------------------------------------------------------------

life::ShownStatus ProjectsPage::shown_now(const db::Project& p, bool failed) const {
    const std::set<qint64> queued = pipeline::queued_here();
    return life::shown_status(p, {.failed_episodes = failed, .in_queue = queued.count(p.id) > 0});
}

void ProjectsPage::show_project(const db::Project& p, const std::vector<db::Episode>& rows, bool header) {
    cover_strip_->show_project(p);
    if (header) {
        detail_title_->setText(p.name);
        source_label_->setText(QStringLiteral("源：") + projects::short_path(p.source_dir, 40));
        source_label_->setToolTip(p.source_dir);
        // Looked at when the project or its list entry changes (a run that ends moves both),
        // not on every tick.
        report_ready_ = QFileInfo(report_file()).isFile();
    }
    const QString filing = p.filing_no.value_or(QString());
    const QString filing_text =
        QStringLiteral("备案号：") + (filing.isEmpty() ? QStringLiteral("未填写") : filing);
    if (filing_label_->text() != filing_text) {
        filing_label_->setText(filing_text);
        filing_label_->setAccessibleName(filing_text);
    }
    const life::ShownStatus shown = shown_now(p, has_failed(rows));
    const StatusColors colors = shown_style(shown.kind);
    // A pill restyles itself on every colour change; only real changes reach it.
    if (pill_->text() != shown.text || pill_->fg() != colors.bg || pill_->color() != colors.fg)
        pill_->set(shown.text, colors.bg, colors.fg);
    pill_->setVisible(!shown.text.isEmpty());
    progress_->setValue(static_cast<int>(std::lround(projects::progress_fraction(p.progress) * 1000)));
    stage_label_->setText(projects::stage_text(p, rows));
    // Only a run of this process has an estimate; it is cheap to ask on every tick.
    std::optional<QString> estimate;
    if (p.status == status::Project::run)
        estimate = pipeline::finish_text(p.id);
    estimate_->setText(estimate.value_or(QString()));
    estimate_->setVisible(estimate.has_value());
    variants_->show_project(p);
}

void ProjectsPage::load_detail(qint64 id) {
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
        clear_detail();
        return;
    }
    show_project(*project, rows, header);
    projects::EpisodeSignature sig = projects::episode_signature(rows);
    // The same project's unchanged episodes are not redrawn, so a project table that moves on
    // every tick does not reset the episode list the user is reading.
    const bool same_project = episodes_of_ == id;
    if (!(same_project && ep_sig_ && *ep_sig_ == sig) || (rows.empty() && scanned_for_ != id)) {
        draw_episodes(id, *project, rows);
        show_episode_notes(rows);
    }
    ep_sig_ = std::move(sig);
    episodes_of_ = id;
    sync_buttons(&*project, has_failed(rows) || variants_->has_failed());
}

void ProjectsPage::show_episode_notes(const std::vector<db::Episode>& rows) {
    const QString failures = projects::failure_summary(rows);
    failures_->setText(failures);
    failures_->setToolTip(projects::failure_details(rows));
    failures_->setVisible(!failures.isEmpty());
    QStringList names;
    for (const db::Episode& e : rows)
        names << e.src_name;
    const QString numbering = rules::numbering_text(rules::check_numbering(names));
    numbering_->setText(numbering.isEmpty() ? QString() : QStringLiteral("编号检查：") + numbering);
    numbering_->setVisible(!numbering.isEmpty());
    const QString checked = qc::summary_line(qc::count_verdicts(rows));
    qc_summary_->setText(checked);
    qc_summary_->setVisible(!checked.isEmpty());
    uncertain_->show_for(rows);
}

void ProjectsPage::refresh_episodes() {
    if (!selected_)
        return;
    ++generation_;
    Detail detail;
    try {
        detail = read_detail(*selected_);
    } catch (const std::exception&) {
        return;
    }
    // A project that is gone is left to the next reading of the list.
    if (detail.project)
        show_detail(*selected_, detail.project, detail.episodes, false);
}

void ProjectsPage::clear_detail() {
    detail_title_->setText(projects::DETAIL_TITLE);
    // No project, no status: the pill keeps its empty look and stays out of sight.
    pill_->set(QString(), QString(SOFT), QString(MUTED));
    pill_->hide();
    source_label_->clear();
    source_label_->setToolTip({});
    filing_label_->clear();
    filing_label_->setAccessibleName({});
    progress_->setValue(0);
    stage_label_->setText(projects::NO_SELECTION_STAGE);
    estimate_->clear();
    estimate_->hide();
    for (QLabel* line : {failures_, numbering_, qc_summary_, scan_note_}) {
        line->clear();
        line->hide();
    }
    failures_->setToolTip({});
    variants_->clear();
    episodes_->set_rows({});
    cover_strip_->clear();
    uncertain_->clear_line();
    ep_sig_.reset();
    episodes_of_.reset();
    scanned_for_.reset();
    scanned_.clear();
    report_ready_ = false;
    sync_buttons(nullptr, false);
}

void ProjectsPage::sync_buttons(const db::Project* project, bool failed) {
    projects::Actions a =
        projects::actions_for(project ? std::optional(project->status) : std::nullopt,
                              project && project->done_episodes.value_or(0) > 0, failed, generating_);
    // A project waiting for its start time can be paused: it then waits for none.
    if (project && project->status == status::Project::queue && rules::read_start_at(project->start_at))
        a.stop = true;
    const std::pair<QPushButton*, bool> states[] = {
        {start_button_, a.start},
        {stop_button_, a.stop},
        {retry_button_, a.retry},
        {docs_button_, a.docs},
        {publish_button_, a.publish},
        {delete_button_, a.remove},
        {edit_filing_button_, project && life::details_editable(*project, pipeline::in_run(project->id))},
        {edit_licensor_button_, project && life::details_editable(*project, pipeline::in_run(project->id))},
        {preview_button_, project != nullptr},
        {schedule_button_, project && project->status == status::Project::queue},
        {folder_button_, project != nullptr},
        {report_button_, project && report_ready_}};
    for (const auto& [button, on] : states) {
        // A pressed button that turns itself off would hand the keyboard focus to the next
        // one, which can be "删除"; the project list takes it instead.
        if (!on && button->hasFocus())
            table_->setFocus(Qt::OtherFocusReason);
        button->setEnabled(on);
    }
}

std::optional<db::Project> ProjectsPage::current_project() const {
    if (!selected_)
        return std::nullopt;
    try {
        return life::live_project(*selected_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---- polling ----------------------------------------------------------------------------------

void ProjectsPage::poll_now() {
    tick();
}

bool ProjectsPage::polling() const {
    return poller_->busy();
}

void ProjectsPage::tick() {
    if (poller_->busy())
        return; // the poll that is out schedules the next tick when it is back
    const bool shown = isVisible();
    // Hidden, the page reads only for the notices, and only while a run is under way.
    if (!shown && !notices_.watching()) {
        tick_timer_->start(TICK_MS);
        return;
    }
    const quint64 generation = generation_;
    // Without a drawn list there is no fingerprint to trust.
    const std::optional<QByteArray> known = shown ? (sig_ ? stamp_ : std::nullopt) : watch_stamp_;
    const std::optional<qint64> detail = shown ? selected_ : std::nullopt;
    poller_->start(known, detail, [this, generation](const ProjectPoller::Reading& reading) {
        poll_done(reading, generation);
    });
}

void ProjectsPage::poll_done(const ProjectPoller::Reading& reading, quint64 generation) {
    tick_timer_->start(TICK_MS);
    if (generation != generation_)
        return;
    if (!isVisible()) {
        // Showing the page again reads and draws everything afresh (on_show).
        if (reading.list_ok && reading.projects)
            announce(*reading.projects);
        if (reading.list_ok)
            watch_stamp_ = reading.stamp;
        return;
    }
    bool loaded = false;
    if (reading.list_ok) {
        if (reading.projects)
            loaded = apply_list(reading, false, &reading);
        else
            stamp_ = reading.stamp;
    }
    // A redraw of the list has just shown the selected project's detail.
    if (loaded || !selected_)
        return;
    if (reading.detail_ok && reading.detail_id == selected_) {
        if (reading.project)
            show_detail(*selected_, reading.project, reading.episodes, false);
    } else {
        refresh_episodes();
    }
}

} // namespace native
