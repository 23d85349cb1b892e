#include "native/pages/projects/project_poller.h"

#include "app/db/projects.h"
#include "app/life/shown_status.h"
#include "app/pipeline/work_queue.h"
#include "app/life/transitions.h"
#include "native/kit/common.h"

#include <QPointer>

namespace native {

ProjectPoller::ProjectPoller(QObject* parent) : QObject(parent) {}

ProjectPoller::~ProjectPoller() {
    // Destroying a std::thread that is still joinable would terminate the program.
    if (thread_.joinable())
        thread_.join();
}

ProjectPoller::ListReading ProjectPoller::read_list(const std::optional<QByteArray>& known_stamp,
                                                    life::FailureMemo* memo) {
    ListReading reading;
    const std::set<qint64> queued = pipeline::queued_here();
    reading.stamp = db::list_fingerprint();
    for (qint64 id : queued)
        reading.stamp.append(reinterpret_cast<const char*>(&id), sizeof(id));
    // Nothing listed changed: the list itself is not read (the cheap idle poll).
    if (reading.stamp != known_stamp) {
        reading.projects = db::list_projects();
        reading.shown = life::shown_statuses(*reading.projects, queued, QDateTime::currentDateTime(), memo);
    }
    reading.list_ok = true;
    return reading;
}

ProjectPoller::Reading ProjectPoller::read(std::optional<QByteArray> known_stamp,
                                           std::optional<qint64> project, life::FailureMemo* memo) {
    Reading reading;
    try {
        static_cast<ListReading&>(reading) = read_list(known_stamp, memo);
    } catch (const std::exception&) {
        static_cast<ListReading&>(reading) = ListReading();
    }
    if (project) {
        reading.detail_id = project;
        try {
            reading.project = life::live_project(*project);
            if (reading.project)
                reading.episodes = db::list_episodes(*project);
            reading.detail_ok = true;
        } catch (const std::exception&) {
            reading.project.reset();
            reading.episodes.clear();
        }
    }
    return reading;
}

void ProjectPoller::start(std::optional<QByteArray> known_stamp, std::optional<qint64> project,
                          std::function<void(const Reading&)> done) {
    if (busy_)
        return;
    busy_ = true;
    // The last reading is back (it cleared busy_), so its thread has ended or is ending.
    if (thread_.joinable())
        thread_.join();
    QPointer<ProjectPoller> self(this);
    // The memo outlives the thread: the poller joins it before it goes.
    life::FailureMemo* memo = &memo_;
    thread_ = std::thread([self, known_stamp, project, memo, done = std::move(done)] {
        Reading reading = read(known_stamp, project, memo);
        ui::hand_back([self, done, reading = std::move(reading)] {
            if (!self)
                return;
            self->busy_ = false;
            done(reading);
        });
    });
}

} // namespace native
