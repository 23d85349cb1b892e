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

class QAction;
class QDragMoveEvent;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTimer;
class QVBoxLayout;

namespace ui {
class Combo;
class LineLabel;
class Pill;
class TableView;
} // namespace ui

namespace native {

class BatchDialog;
class CoverStrip;
class ProjectDialog;
class VariantPanel;
namespace projects {
class UncertainCues;
}

// The operator's desk: every project that is not deleted with live progress, the selected
// project's episodes, and every project action. Processing itself happens on the work queue's
// threads, which write into the store; the page polls the store and tells its tables only what
// changed (rows by id), so a sort order the operator chose and the selection survive every poll.
//
// Its widgets carry object names (search, status_filter, projects, episodes, detail_title,
// start, …) by which tests and tools find them. Keys: Ctrl+N new project, Ctrl+F search, F5
// refresh; on the project list Delete deletes (behind its confirmation) and Enter opens the
// project's output folder; both tables have a context menu.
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
    // The detail card's starting height, and the least the split leaves it and the list.
    static constexpr int DETAIL_HEIGHT = 300;
    static constexpr int DETAIL_MIN_HEIGHT = 300;
    static constexpr int LIST_MIN_HEIGHT = 150;
    // Where the split's position is remembered (ui_state).
    static inline const QString SPLIT_KEY = QStringLiteral("projects/detail_height");

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The tables' context menus, by mouse or by keyboard.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ProjectsPageProbe; // tests: deliver readings and generation outcomes by hand

    // ---- layout (projects_page.cpp) ----
    QWidget* build_toolbar();
    QWidget* build_search(QWidget* bar);
    QWidget* build_table_card();
    QSplitter* build_split();
    void add_shortcuts();

    // ---- the detail card (projects_page_detail.cpp) ----
    QWidget* build_detail_card();
    QWidget* build_detail_left(QWidget* card);
    QHBoxLayout* build_detail_head(QWidget* left);
    QHBoxLayout* build_detail_tools(QWidget* left);
    QWidget* build_episode_table(QWidget* left);
    void build_detail_notes(QWidget* left, QVBoxLayout* column);
    QWidget* build_actions_panel(QWidget* card);
    void build_action_buttons(QWidget* panel, QVBoxLayout* actions);

    // ---- reading and drawing (projects_page_refresh.cpp) ----
    void tick();
    // Back on the event thread; a poll overtaken by a newer reading of the store is dropped.
    void poll_done(const ProjectPoller::Reading& reading, quint64 generation);
    // The list part of a refresh on rows already read; true when it loaded the detail. A poll
    // that read the selected project's detail lends it, so nothing is read twice.
    bool apply_list(const ProjectPoller::ListReading& list, bool force,
                    const ProjectPoller::Reading* reading);
    void update_stats(const std::vector<db::Project>& kept);
    // Keeps the selected project selected by id, or selects the first row when it left the list.
    void keep_selection(const QString& shown_before);
    void on_select();
    void load_detail(qint64 id);
    void refresh_episodes();
    void clear_detail();
    // The detail of project `id` from rows already read (cleared when it is gone); `header`
    // rewrites the title and source path too, which only a change of project needs.
    void show_detail(qint64 id, const std::optional<db::Project>& project,
                     const std::vector<db::Episode>& rows, bool header = true);
    // Writes the header, bar, stage and pill of the detail from a fresh project row.
    void show_project(const db::Project& project, const std::vector<db::Episode>& rows, bool header);
    // The lines under the episode table: failures, numbering, the delivery check.
    void show_episode_notes(const std::vector<db::Episode>& rows);
    void sync_buttons(const db::Project* project, bool failed);
    // The selected project read fresh, or none when nothing is selected or it is gone.
    std::optional<db::Project> current_project() const;
    // What the selected project's status says now.
    life::ShownStatus shown_now(const db::Project& project, bool failed) const;

    // ---- table drawing (projects_page_draw.cpp) ----
    // Selects the row of `iid` for the page; `keep_view` leaves the scroll position alone.
    void select_row(const QString& iid, bool keep_view);
    // Brings the project table to `projects` by id (every row announced when forced).
    void draw_projects(const std::vector<db::Project>& projects, const projects::ShownMap& shown, bool force);
    // Redraws the episode table; a project without episode rows yet lists the files of its
    // source folder instead (scanned once per selection or forced refresh).
    void draw_episodes(qint64 project_id, const db::Project& project, const std::vector<db::Episode>& rows);
    std::vector<ui::RowModel::Row> scanned_rows(qint64 project_id, const QString& folder);

    // ---- actions (projects_page_actions.cpp) ----
    void start();
    void stop();
    void retry();
    void generate_docs();
    void docs_done(bool ok, const docs::Result& result, const QString& error);
    void publish();
    void remove();
    void open_output(bool for_project);
    // "打开项目目录" and "打开质检报告" of the selected project.
    void open_project_folder();
    void open_report();
    // The selected project's output folder and check report ("" without a project or settings).
    QString project_folder() const;
    QString report_file() const;
    // Opens `path`; a desktop that cannot open it is told in an alert naming the path.
    void open_or_say(const QString& path);
    // Changes the selected project's filing number (not while it runs); a project held for its
    // number is queued once it has one.
    void edit_filing();
    // ---- rights and preview (projects_page_rights.cpp) ----
    // Changes the selected project's licensor (not while it runs).
    void edit_licensor();
    // One frame of the selected project's first episode with its overlays.
    void preview_project();
    // Opens the new-project dialog; a dropped folder comes in prefilled and previewed.
    void new_project(const QString& folder = {});
    // ---- many at once, later (projects_page_batch.cpp) ----
    // "批量新建": picks a parent folder and lists its series for creation.
    void batch_new();
    // "定时开始…": asks the selected queued project's start time and sets it.
    void schedule_start();
    // Accepts a drag that would bring one folder while no new-project dialog is open.
    void answer_drag(QDragMoveEvent* event);

    // ---- menus (projects_page_menus.cpp) ----
    // A context menu event on one of the two tables: the row under the pointer (mouse) or the
    // current row (keyboard); -1 when there is none.
    int menu_row(QObject* watched, QEvent* event, QPoint& global) const;
    void project_menu(int row, const QPoint& global);
    void episode_menu(int row, const QPoint& global);
    // The menu entry doing what `button` does, enabled as it is.
    QAction* mirror(QMenu& menu, QPushButton* button, const char* name);
    // Where the log of the selected project's episode from `source_name` is; empty when the
    // project or the settings cannot be read.
    QString episode_log(const QString& source_name) const;
    // The episode's delivered file when it exists, else its source file.
    QString episode_file(const QString& source_name) const;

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
    ui::Combo* status_filter_ = nullptr;
    ui::LineLabel* license_line_ = nullptr;
    ui::LineLabel* inbox_line_ = nullptr;
    QSplitter* split_ = nullptr;
    ui::TableView* table_ = nullptr;
    QLabel* stats_ = nullptr;
    QLabel* detail_title_ = nullptr;
    ui::Pill* pill_ = nullptr;
    QLabel* source_label_ = nullptr;
    QLabel* filing_label_ = nullptr;
    QPushButton* edit_filing_button_ = nullptr;
    QPushButton* edit_licensor_button_ = nullptr;
    QPushButton* preview_button_ = nullptr;
    QPushButton* schedule_button_ = nullptr;
    VariantPanel* variants_ = nullptr; // each profile's delivery state and the choice
    QPushButton* folder_button_ = nullptr;
    QPushButton* report_button_ = nullptr;
    ui::TableView* episodes_ = nullptr;
    QLabel* scan_note_ = nullptr; // "尚未处理：…", while the episode table lists the folder's files
    QLabel* empty_hint_ = nullptr;
    QLabel* failures_ = nullptr;
    QLabel* numbering_ = nullptr;
    QLabel* qc_summary_ = nullptr;      // "质检：38 通过 · 2 需复核", hidden before any check
    CoverStrip* cover_strip_ = nullptr; // the covers tab
    projects::UncertainCues* uncertain_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* stage_label_ = nullptr;
    QLabel* estimate_ = nullptr;
    QPushButton* new_button_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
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
    // The store's fingerprint of the project list (with this process's queue) when it was last
    // read: while it stays the same, a poll skips reading the list (the cheap way to learn that
    // nothing changed).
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
    // The files of the selected project's folder while it has no episode rows, read once.
    std::optional<qint64> scanned_for_;
    std::vector<ui::RowModel::Row> scanned_;
    // Whether the selected project's output folder holds its check report.
    bool report_ready_ = false;
    QPointer<ProjectDialog> new_dialog_;
    QPointer<BatchDialog> batch_dialog_;
    QTimer* tick_timer_ = nullptr;
    ProjectPoller* poller_ = nullptr;
    // At most one generation at a time.
    std::thread docs_thread_;
};

} // namespace native
