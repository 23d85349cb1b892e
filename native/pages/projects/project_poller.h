#pragma once

#include "app/db/records.h"
#include "app/life/shown_status.h"
#include "native/pages/projects/project_rows.h"

#include <QByteArray>
#include <QObject>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace native {

// The projects page's periodic reading of the store, on a short-lived thread so that four busy
// workers and a thousand projects never hold the event thread up. One reading at a time; its
// outcome is handed back to the event thread, and dropped when the poller is gone by then.
class ProjectPoller : public QObject {
    Q_OBJECT
public:
    // What a reading of the list found.
    struct ListReading {
        bool list_ok = false; // the fingerprint (and the list, when it moved) could be read
        // The store's fingerprint of the list with the ids this process's work queue holds: a
        // project taken into the queue or out of it says so without a change in the store.
        QByteArray stamp;
        std::optional<std::vector<db::Project>> projects; // read only when the stamp moved
        projects::ShownMap shown;                         // what each listed status says
    };
    // What one reading found.
    struct Reading : ListReading {
        std::optional<qint64> detail_id; // the project whose detail was read
        bool detail_ok = false;
        std::optional<db::Project> project; // none: it is gone
        std::vector<db::Episode> episodes;
    };

    explicit ProjectPoller(QObject* parent);
    // Waits for a reading still out: its thread may not outlive the page.
    ~ProjectPoller() override;

    // Reads on a new thread: the list unless its fingerprint is still `known_stamp`, and the
    // detail of `project`. `done` runs on the event thread with the outcome.
    void start(std::optional<QByteArray> known_stamp, std::optional<qint64> project,
               std::function<void(const Reading&)> done);
    // True from start until `done` has run.
    bool busy() const { return busy_; }

    // One reading on the calling thread: reads only, touches no widget. `memo` spares asking
    // again about the failed episodes of projects whose rows did not change.
    static Reading read(std::optional<QByteArray> known_stamp, std::optional<qint64> project,
                        life::FailureMemo* memo = nullptr);
    // The list part of it (the list unless its stamp is still `known_stamp`); throws when the
    // store cannot be read.
    static ListReading read_list(const std::optional<QByteArray>& known_stamp,
                                 life::FailureMemo* memo = nullptr);

    // Shared by this poller's readings and the page's own (forced) ones.
    life::FailureMemo* memo() { return &memo_; }

private:
    life::FailureMemo memo_;
    std::thread thread_;
    bool busy_ = false;
};

} // namespace native
