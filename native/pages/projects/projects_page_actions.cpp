// The projects page's actions: each reads the selected_ project fresh from the store, and a
// store failure inside an action ends it quietly; the page and its polling go on.
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/life/transitions.h"
#include "app/life/variant_life.h"
#include "app/pipeline/episode_log.h"
#include "app/pipeline/publish_check.h"
#include "app/pipeline/work_queue.h"
#include "app/qc/report_page.h"
#include "app/rules/license_dates.h"
#include "app/rules/output_folder.h"
#include "app/rules/publish_rule.h"
#include "app/rules/variant_state.h"
#include "native/kit/ui.h"
#include "native/pages/projects/batch_dialog.h"
#include "native/pages/projects/filing_dialog.h"
#include "native/pages/projects/project_dialog.h"
#include "native/pages/projects/projects_page.h"
#include "native/pages/projects/publish_confirm.h"
#include "native/shell/app.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <thread>

namespace native {

namespace {

// Carries out what the user asks of the selected project and opens the dialog for a new one.
// Actions that change a project take one path: read it, hand the change to the pipeline, the life
// rules or a dialog, then force a refresh and report in a toast. Document generation alone starts
// a thread here, and a flag blocks a second run until the outcome is back. Questions and dialogs
// run event loops of their own, during which the page can be deleted, so a QPointer to it is
// tested before its members are used again.
const QString DOCS_LABEL = QStringLiteral("生成交付资料");
const QString DOCS_BUSY_LABEL = QStringLiteral("生成中…");

// The settings as they are now; none (every value empty) when the store cannot be read.
db::Settings current_settings() {
    try {
        return db::get_settings();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

void ProjectsPage::start() {
    const std::optional<db::Project> project = current_project();
    if (!project)
        return;
    try {
        pipeline::start_now(project->id); // a start time it waited for no longer holds
    } catch (const std::exception&) {
        return;
    }
    app().toast->show(QStringLiteral("已开始处理「%1」").arg(project->name), ui::ToastKind::ok);
    // Forced, so the list is redrawn even if its fingerprint and signature are unchanged. It also
    // raises the page's generation, which makes a poll still out with older data drop its result.
    refresh(true);
}

void ProjectsPage::stop() {
    const std::optional<db::Project> project = current_project();
    if (!project)
        return;
    try {
        pipeline::pause_by_hand(project->id);
    } catch (const std::exception&) {
        return;
    }
    app().toast->show(QStringLiteral("已请求暂停，正在终止当前任务…"), ui::ToastKind::info);
    refresh(true);
}

void ProjectsPage::retry() {
    const std::optional<db::Project> project = current_project();
    if (!project)
        return;
    std::vector<qint64> failed;
    try {
        failed = life::retryable_episodes(project->id);
    } catch (const std::exception&) {
        return;
    }
    if (failed.empty()) {
        ui::alert(this, QStringLiteral("无需重试"), QStringLiteral("该项目没有失败的分集。"));
        return;
    }
    try {
        pipeline::enqueue_project(project->id, true);
    } catch (const std::exception&) {
        return;
    }
    app().toast->show(QStringLiteral("正在重试 %1 个失败分集").arg(failed.size()), ui::ToastKind::ok);
    refresh(true);
}

void ProjectsPage::generate_docs() {
    if (generating_)
        return;
    const std::optional<db::Project> project = current_project();
    if (!project)
        return;
    // Set before the thread starts, so a second request returns at the top, and cleared only in
    // docs_done(). The button sync hands it to the action rules too, so a refresh in the meantime
    // takes the running generation into account.
    generating_ = true;
    docs_button_->setEnabled(false);
    docs_button_->setText(DOCS_BUSY_LABEL);
    QPointer<ProjectsPage> self(this);
    const qint64 id = project->id;
    // Assigning to a std::thread that is still joinable terminates the program, so the finished
    // one is joined before it is replaced.
    if (docs_thread_.joinable())
        docs_thread_.join(); // the last generation has handed its outcome back already
    // The thread works on a copied id and touches no widget. It carries the page pointer along,
    // but the pointer is tested only in the callback given to hand_back(), so a page deleted
    // meanwhile just loses the result.
    docs_thread_ = std::thread([self, id] {
        bool ok = false;
        docs::Result result;
        QString error;
        // An exception that leaves a thread's function terminates the program, so a failure
        // becomes text here and travels back with ok still false.
        try {
            result = docs::generate(id);
            ok = true;
        } catch (const docs::Error& e) {
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        ui::hand_back([self, ok, result = std::move(result), error] {
            if (self)
                self->docs_done(ok, result, error);
        });
    });
}

void ProjectsPage::docs_done(bool ok, const docs::Result& result, const QString& error) {
    generating_ = false;
    docs_button_->setText(DOCS_LABEL);
    // The selection may have moved while the documents were written.
    const std::optional<db::Project> project = current_project();
    bool failed = false;
    if (project) {
        try {
            failed = !life::retryable_episodes(project->id).empty();
        } catch (const std::exception&) {
        }
    }
    sync_buttons(project ? &*project : nullptr, failed);

    if (!ok) {
        ui::alert(this, QStringLiteral("生成失败"), QStringLiteral("生成交付资料时出错：%1").arg(error));
        return;
    }
    const QString folder = result.dir;
    if (current_settings().flag(db::key::doc_open_after_generate))
        open_or_say(folder);
    ui::alert(this, QStringLiteral("交付资料已生成"),
              QStringLiteral("共生成 3 份资料：权利声明、工程参数图、创作资料汇编。\n\n目录：%1")
                  .arg(QDir::toNativeSeparators(folder)));
}

void ProjectsPage::publish() {
    const std::optional<db::Project> project = current_project();
    if (!project)
        return;
    db::Settings settings;
    try {
        settings = db::get_settings();
    } catch (const std::exception&) {
        return;
    }
    if (const std::optional<rules::Refusal> refusal = rules::check_publish_licence(*project, settings)) {
        ui::alert(this, refusal->title, refusal->message);
        return;
    }
    // Said before the confirmation: a profile's delivery that is not whole.
    try {
        if (const auto refusal = rules::variant_publish_refusal(life::variant_states(*project))) {
            ui::alert(this, refusal->title, refusal->message);
            return;
        }
    } catch (const std::exception&) {
        // The rule below reads them again and decides.
    }
    // What stands against the delivery is said, the operator decides; only the rule refuses.
    std::vector<rules::Obstacle> obstacles;
    try {
        obstacles = pipeline::publish_obstacles(*project, settings);
    } catch (const std::exception&) {
        // Without the records nothing can be listed; the rule below still decides.
    }
    QPointer<ProjectsPage> self(this);
    const bool yes = confirm_publish(this, *project, obstacles);
    if (!self || !yes)
        return;
    std::optional<rules::Refusal> refused;
    try {
        // Read again: the project may have changed while the confirmation was open.
        const std::optional<db::Project> now = current_project();
        if (!now)
            return;
        refused = life::publish(*now, settings);
    } catch (const std::exception&) {
        return;
    }
    if (refused) {
        ui::alert(this, refused->title, refused->message);
        return;
    }
    app().toast->show(QStringLiteral("项目已标记为已发布"), ui::ToastKind::ok);
    refresh(true);
}

void ProjectsPage::remove() {
    const std::optional<db::Project> project = current_project();
    if (!project)
        return;
    QPointer<ProjectsPage> self(this);
    const bool yes =
        ui::confirm(this, QStringLiteral("删除项目"),
                    QStringLiteral("确定删除项目「%1」吗？\n仅从列表中移除记录，不会删除源素材与已输出文件。")
                        .arg(project->name),
                    QStringLiteral("删除"), true);
    if (!self || !yes)
        return;
    // Paused first: the worker's pause record cannot bring back a project already deleted.
    pipeline::stop_project(project->id);
    try {
        life::deleted(project->id);
    } catch (const std::exception&) {
        return;
    }
    // The selection goes before the refresh, so the list picks its first row, if it has one. With
    // the detail cleared as well, a refresh that cannot read the store does not leave the deleted
    // project on show.
    selected_.reset();
    clear_detail();
    refresh(true);
    app().toast->show(QStringLiteral("项目已删除"), ui::ToastKind::info);
}

void ProjectsPage::open_output(bool for_project) {
    const QString root = current_settings().value(db::key::output_dir);
    if (root.isEmpty())
        return;
    const std::optional<db::Project> project = for_project ? current_project() : std::nullopt;
    if (project) {
        const QString target = rules::project_output_dir(root, project->name);
        if (QFileInfo(target).isDir())
            open_or_say(target);
        else
            ui::alert(this, QStringLiteral("暂无输出"), QStringLiteral("该项目还没有生成输出文件。"));
        return;
    }
    if (QFileInfo(root).isDir() || QDir().mkpath(root))
        open_or_say(root);
}

void ProjectsPage::open_project_folder() {
    open_output(true);
}

QString ProjectsPage::project_folder() const {
    const QString root = current_settings().value(db::key::output_dir);
    const std::optional<db::Project> project = current_project();
    if (root.isEmpty() || !project)
        return {};
    return rules::project_output_dir(root, project->name);
}

QString ProjectsPage::report_file() const {
    const QString folder = project_folder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QString::fromUtf8(qc::REPORT_FILE_NAME));
}

void ProjectsPage::open_report() {
    const QString report = report_file();
    if (report.isEmpty())
        return;
    if (!QFileInfo(report).isFile()) {
        ui::alert(
            this, QStringLiteral("暂无质检报告"),
            QStringLiteral("该项目的输出目录中还没有质检报告：%1").arg(QDir::toNativeSeparators(report)));
        return;
    }
    open_or_say(report);
}

void ProjectsPage::open_or_say(const QString& path) {
    ui::open_or_say(this, path);
}

void ProjectsPage::new_project(const QString& folder) {
    // One new-project dialog at a time (a drop while one is open does nothing).
    if (new_dialog_ || batch_dialog_)
        return;
    QPointer<ProjectsPage> self(this);
    new_dialog_ = new ProjectDialog(this, app());
    QPointer<ProjectDialog> dialog = new_dialog_;
    if (!folder.isEmpty())
        dialog->prefill(folder);
    dialog->wait();
    if (!dialog)
        return;
    // The answers are copied out before the dialog is deleted. No created id means no project was
    // made, and the page stays as it was.
    const std::optional<qint64> created = dialog->created();
    const QString queue_error = dialog->queue_error();
    const QString start_label = dialog->start_label();
    delete dialog.data();
    if (!self || !created)
        return;
    // Selected before the refresh, which then scrolls to the new row. If the search text hides the
    // project, the list falls back to its first row.
    selected_ = *created;
    ep_sig_.reset();
    refresh(true);
    // A queue error does not undo the creation: the project is selected either way, and only the
    // toast differs.
    if (queue_error.isEmpty() && !start_label.isEmpty())
        app().toast->show(QStringLiteral("项目已创建，%1 开始处理").arg(start_label), ui::ToastKind::ok);
    else if (queue_error.isEmpty())
        app().toast->show(QStringLiteral("项目已创建，开始批量处理"), ui::ToastKind::ok);
    else
        app().toast->show(QStringLiteral("项目已创建，但未能开始处理：%1").arg(queue_error),
                          ui::ToastKind::err);
}

void ProjectsPage::edit_filing() {
    const std::optional<db::Project> project = current_project();
    if (!project)
        return;
    QPointer<ProjectsPage> self(this);
    QPointer<FilingDialog> dialog =
        new FilingDialog(this, project->id, project->filing_no.value_or(QString()));
    dialog->wait();
    if (!dialog)
        return;
    const bool saved = dialog->saved();
    bool released = dialog->released();
    delete dialog.data();
    if (!self || !saved)
        return;
    if (released) {
        try {
            pipeline::enqueue_project(project->id);
        } catch (const std::exception&) {
            released = false; // it waits in the list; "开始处理" queues it
        }
    }
    refresh(true);
    app().toast->show(released ? QStringLiteral("备案号已保存，开始处理") : QStringLiteral("备案号已保存"),
                      ui::ToastKind::ok);
}

// ---- drag and drop ----------------------------------------------------------------------------

QString ProjectsPage::dropped_folder(const QMimeData* mime) {
    if (!mime || !mime->hasUrls())
        return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    const QString path = QDir::cleanPath(urls.first().toLocalFile());
    if (!QFileInfo(path).isDir())
        return {};
    return QDir::toNativeSeparators(path);
}

// Serves both enter and move events, since QDragEnterEvent derives from QDragMoveEvent.
void ProjectsPage::answer_drag(QDragMoveEvent* event) {
    if (!new_dialog_ && !dropped_folder(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ProjectsPage::dragEnterEvent(QDragEnterEvent* event) {
    answer_drag(event);
}

void ProjectsPage::dragMoveEvent(QDragMoveEvent* event) {
    answer_drag(event);
}

// Tests the drop again rather than rely on the last drag answer. The page is the timer's context
// object, so the call is dropped if the page is deleted first.
void ProjectsPage::dropEvent(QDropEvent* event) {
    const QString folder = dropped_folder(event->mimeData());
    if (folder.isEmpty() || new_dialog_) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The dialog waits in its own event loop; the drop has to finish first, so the drag
    // source is not left waiting for an answer.
    QTimer::singleShot(0, this, [this, folder] { new_project(folder); });
}

} // namespace native
