#pragma once

#include "app/db/records.h"
#include "app/docs/document_set.h"
#include "native/pages/projects/project_rows.h"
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

class ProjectDialog;

// The operator's desk: every project that is not deleted with live progress, the selected
// project's episodes, and every project action. Processing itself happens on the work queue's
// threads, which write into the store; the page polls the store and redraws a table only when
// what it shows has changed.
class ProjectsPage : public Page {
    Q_OBJECT
public:
    ProjectsPage(QWidget* content, MainView* shell);
    // Waits for a poll or a document generation still running: neither may outlive the page
    // into the client's teardown.
    ~ProjectsPage() override;

    void on_show() override;

    // Reloads the project list; redraws only when it changed, unless forced.
    void refresh(bool force = false);

    static constexpr int TICK_MS = 1200;

    // ---- state (event thread only) ----
    std::optional<qint64> selected;
    std::optional<projects::Signature> _sig;
    std::optional<projects::EpisodeSignature> _ep_sig;
    // The store's fingerprint of the project list when it was last read: while it stays the
    // same, a poll skips reading the list (the cheap way to learn that nothing changed).
    std::optional<QByteArray> _stamp;
    bool _generating = false;

    // ---- widgets ----
    QLineEdit* search = nullptr;
    QPushButton* new_button = nullptr;
    QPushButton* open_button = nullptr;
    QPushButton* refresh_button = nullptr;
    ui::Table* table = nullptr;
    QLabel* stats = nullptr;
    QLabel* detail_title = nullptr;
    ui::Pill* pill = nullptr;
    QLabel* source_label = nullptr;
    ui::Table* episodes = nullptr;
    QLabel* empty_hint = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* stage_label = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* stop_button = nullptr;
    QPushButton* retry_button = nullptr;
    QPushButton* docs_button = nullptr;
    QPushButton* publish_button = nullptr;
    QPushButton* delete_button = nullptr;

    // ---- steps, public for tests and the poll benchmark ----
    void _on_select();
    void _load_detail(qint64 id);
    void _refresh_episodes();
    void _clear_detail();
    static QString _short_path(const QString& path, int limit = 46);
    // One poll: the project list, then the selected project's episodes. The store is read on a
    // short-lived thread and the outcome drawn here; nothing happens while the page is hidden,
    // and a poll never starts while the last one is still out.
    void _tick();
    bool _polling = false;

    // What one poll read from the store.
    struct Poll {
        bool list_ok = false; // the fingerprint (and the list, when it moved) could be read
        QByteArray stamp;
        std::optional<std::vector<db::Project>> projects; // read only when the fingerprint moved
        std::optional<qint64> detail_id;                  // the project whose detail was read
        bool detail_ok = false;
        std::optional<db::Project> project; // none: it is gone
        std::vector<db::Episode> episodes;
    };
    // Runs on the poll's thread: reads only, touches no widget.
    static Poll _read_poll(std::optional<QByteArray> known_stamp, std::optional<qint64> project);
    // Back on the event thread; a poll overtaken by a newer reading of the store is dropped.
    void _poll_done(const Poll& poll, quint64 generation);
    // The project as the page knows it: a deleted project is gone, like a missing one.
    static std::optional<db::Project> _listed_project(qint64 id);

    void _sync_buttons(const db::Project* project, bool failed);

    void _start();
    void _stop();
    void _retry();
    void _docs();
    void _docs_done(bool ok, const docs::Result& result, const QString& error);
    void _publish();
    void _delete();
    void _open_output(bool for_project = false);
    // Opens the new-project dialog; a dropped folder comes in prefilled and previewed.
    void _new_project(const QString& folder = {});

    // The folder a drop would bring, or empty when the drop is not exactly one folder.
    static QString _dropped_folder(const QMimeData* mime);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* build_toolbar();
    QWidget* build_table_card();
    QWidget* build_detail_card();
    // Accepts a drag that would bring one folder while no new-project dialog is open.
    void answer_drag(QDragMoveEvent* event);

    // The selected project read fresh, or none when nothing is selected or it is gone.
    std::optional<db::Project> current_project() const;
    // Writes the header, bar, stage and pill of the detail from a fresh project row.
    void show_project(const db::Project& project, bool header);
    // The list part of a refresh on rows already read; true when it loaded the detail. A poll
    // that read the selected project's detail lends it, so nothing is read twice.
    bool apply_list(std::vector<db::Project> listed, std::optional<QByteArray> stamp, bool force,
                    const Poll* poll);
    // The detail of project `id` from rows already read (cleared when it is gone); `header`
    // rewrites the title and source path too, which only a change of project needs.
    void show_detail(qint64 id, const std::optional<db::Project>& project,
                     const std::vector<db::Episode>& rows, bool header = true);
    // Selects the row of `iid` for the page; `keep_view` leaves the scroll position alone.
    void select_row(const QString& iid, bool keep_view);
    // Brings the project table to `projects`, touching only rows that changed (all of them
    // when forced), and keeps the selected row and the scroll position.
    void draw_projects(const std::vector<db::Project>& projects, bool force);
    // Redraws the episode table; `keep_view` keeps its scroll position (same project).
    void draw_episodes(const std::vector<db::Episode>& rows, bool keep_view);

    QTimer* tick_timer_ = nullptr;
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
    // The page's background threads: at most one poll and one generation at a time.
    std::thread poll_thread_;
    std::thread docs_thread_;
};

} // namespace native
