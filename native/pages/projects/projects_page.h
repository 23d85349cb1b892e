#pragma once

#include "app/db/records.h"
#include "app/docs/document_set.h"
#include "native/pages/projects/project_poller.h"
#include "native/pages/projects/project_rows.h"
#include "native/pages/projects/run_notices.h"
#include "native/shell/page.h"

#include <QPointer>
#include <QString>
#include <optional>
#include <thread>

class QLabel;
class QDragMoveEvent;
class QLineEdit;
class QMimeData;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidgetItem;

namespace ui {
class Pill;
class Table;
} // namespace ui

namespace native {

class BatchDialog;
class ProjectDialog;
class VariantPanel;

// The operator's desk: every project that is not deleted with live progress, the selected
// project's episodes, and every project action. Processing itself happens on the work queue's
// threads, which write into the store; the page polls the store and redraws a table only when
// what it shows has changed.
//
// Its widgets carry object names (search, projects, episodes, detail_title, start, …) by which
// tests and tools find them.
//
// While a run is under way the page keeps reading the project list even when it is hidden, so
// that the end of a run is announced by a desktop notice when the main window is not in front
// (see RunNotices); clicking the notice brings the window forward with that project selected.
class ProjectsPage : public Page {
    Q_OBJECT
public:
    ProjectsPage(QWidget* content, MainView* shell);
    // Waits for a document generation still running: it may not outlive the page into the
    // client's teardown (the poller waits for its own reading).
    ~ProjectsPage() override;

    void on_show() override;

    // Reloads the project list; redraws only when it changed, unless forced.
    void refresh(bool force = false);

    // Starts one poll now, as the page's timer does (nothing while the page is hidden or a
    // poll is out); `polling` tells when its outcome has been drawn.
    void poll_now();
    bool polling() const;

    // The folder a drop would bring, or empty when the drop is not exactly one folder.
    static QString dropped_folder(const QMimeData* mime);

    static constexpr int TICK_MS = 1200;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The episode table's context menu, by mouse or by keyboard.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ProjectsPageProbe; // tests: deliver readings and generation outcomes by hand

    QWidget* build_toolbar();
    QWidget* build_table_card();
    QWidget* build_detail_card();

    // ---- reading and drawing (projects_page_refresh.cpp) ----
    void tick();
    // Back on the event thread; a poll overtaken by a newer reading of the store is dropped.
    void poll_done(const ProjectPoller::Reading& reading, quint64 generation);
    // The list part of a refresh on rows already read; true when it loaded the detail. A poll
    // that read the selected project's detail lends it, so nothing is read twice.
    bool apply_list(std::vector<db::Project> listed, std::optional<QByteArray> stamp, bool force,
                    const ProjectPoller::Reading* reading);
    void on_select();
    void load_detail(qint64 id);
    void refresh_episodes();
    void clear_detail();
    // The detail of project `id` from rows already read (cleared when it is gone); `header`
    // rewrites the title and source path too, which only a change of project needs.
    void show_detail(qint64 id, const std::optional<db::Project>& project,
                     const std::vector<db::Episode>& rows, bool header = true);
    // Writes the header, bar, stage and pill of the detail from a fresh project row.
    void show_project(const db::Project& project, bool header);
    void sync_buttons(const db::Project* project, bool failed);
    // The selected project read fresh, or none when nothing is selected or it is gone.
    std::optional<db::Project> current_project() const;

    // ---- table drawing (projects_page.cpp) ----
    // Selects the row of `iid` for the page; `keep_view` leaves the scroll position alone.
    void select_row(const QString& iid, bool keep_view);
    // Brings the project table to `projects`, touching only rows that changed (all of them
    // when forced), and keeps the selected row and the scroll position.
    void draw_projects(const std::vector<db::Project>& projects, bool force);
    // Redraws the episode table; `keep_view` keeps its scroll position (same project).
    void draw_episodes(const std::vector<db::Episode>& rows, bool keep_view);

    // ---- actions (projects_page_actions.cpp) ----
    void start();
    void stop();
    void retry();
    void generate_docs();
    void docs_done(bool ok, const docs::Result& result, const QString& error);
    void publish();
    void remove();
    void open_output(bool for_project);
    // Changes the selected project's filing number (not while it runs).
    void edit_filing();
    // Opens the new-project dialog; a dropped folder comes in prefilled and previewed.
    void new_project(const QString& folder = {});
    // ---- many at once, later (projects_page_batch.cpp) ----
    // "批量新建": picks a parent folder and lists its series for creation.
    void batch_new();
    // "定时开始…": asks the selected queued project's start time and sets it.
    void schedule_start();
    // Accepts a drag that would bring one folder while no new-project dialog is open.
    void answer_drag(QDragMoveEvent* event);
    // The episode table's menu for `item` (none: no menu) at `global`.
    void episode_menu(QTreeWidgetItem* item, const QPoint& global);
    // Where the log of the selected project's episode from `source_name` is; empty when the
    // project or the settings cannot be read.
    QString episode_log(const QString& source_name) const;

    // ---- run notices (projects_page_notices.cpp) ----
    // Feeds a reading of every listed project to the notices and shows those due.
    void announce(const std::vector<db::Project>& listed);
    // A click on a notice: the window in front, this page shown, project `id` selected.
    void bring_forward(qint64 id);
    // The line about licences that need attention ("2 份授权将在 30 天内到期，1 份已过期 · 查看"),
    // hidden when none does.
    void update_license_line();
    // The inbox's last outcome ("收件箱：新建 3 个项目 · 跳过 1 个"); hidden when empty.
    void show_inbox_line(const QString& line);

    // ---- widgets ----
    QLineEdit* search_ = nullptr;
    QLabel* license_line_ = nullptr;
    QLabel* inbox_line_ = nullptr;
    ui::Table* table_ = nullptr;
    QLabel* stats_ = nullptr;
    QLabel* detail_title_ = nullptr;
    ui::Pill* pill_ = nullptr;
    QLabel* source_label_ = nullptr;
    QLabel* filing_label_ = nullptr;
    QPushButton* edit_filing_button_ = nullptr;
    QPushButton* schedule_button_ = nullptr;
    VariantPanel* variants_ = nullptr; // each profile's delivery state and the choice
    ui::Table* episodes_ = nullptr;
    QLabel* empty_hint_ = nullptr;
    QLabel* failures_ = nullptr;
    QLabel* numbering_ = nullptr;
    QLabel* qc_summary_ = nullptr; // "质检：38 通过 · 2 需复核", hidden before any check
    QProgressBar* progress_ = nullptr;
    QLabel* stage_label_ = nullptr;
    QLabel* estimate_ = nullptr;
    QPushButton* start_button_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QPushButton* retry_button_ = nullptr;
    QPushButton* docs_button_ = nullptr;
    QPushButton* publish_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;

    // ---- state (event thread only) ----
    std::optional<qint64> selected_;
    std::optional<projects::Signature> sig_;
    std::optional<projects::EpisodeSignature> ep_sig_;
    // The store's fingerprint of the project list when it was last read: while it stays the
    // same, a poll skips reading the list (the cheap way to learn that nothing changed).
    std::optional<QByteArray> stamp_;
    // The same for the list read only for the notices while the page is hidden (what the
    // table shows stays as it was, so stamp_ must not move).
    std::optional<QByteArray> watch_stamp_;
    projects::RunNotices notices_;
    bool generating_ = false;
    // Counts the page's own readings of the store; a poll that started before the latest one
    // would draw older data over newer and is dropped.
    quint64 generation_ = 0;
    // Set while the page itself changes the table's rows or selection, so the selection
    // handler does not take those changes for the user's.
    bool drawing_ = false;
    // The project whose episodes the episode table shows (its scroll position is kept only
    // while it stays the same project).
    std::optional<qint64> episodes_of_;
    QPointer<ProjectDialog> new_dialog_;
    QPointer<BatchDialog> batch_dialog_;
    QTimer* tick_timer_ = nullptr;
    ProjectPoller* poller_ = nullptr;
    // At most one generation at a time.
    std::thread docs_thread_;
};

} // namespace native
