/*
 * Reads the project list and one project's detail on a worker thread and delivers the outcome to
 * the event thread. start() launches read(), whose two halves fail separately, each with its own
 * ok flag. busy_ is changed only in start() and in the handed-back step, so it needs no lock.
 */
#include "native/pages/projects/project_poller.h"

#include "app/db/projects.h"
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

ProjectPoller::Reading ProjectPoller::read(std::optional<QByteArray> known_stamp,
                                           std::optional<qint64> project) {
    Reading reading;
    try {
        // The fingerprint is read before the list. A change landing between the two leaves an
        // older stamp beside a newer list, so the next poll reads again instead of missing it.
        // With no known stamp the comparison always differs and the list is read.
        reading.stamp = db::list_fingerprint();
        // Nothing listed changed: the list itself is not read (the cheap idle poll).
        if (reading.stamp != known_stamp)
            reading.projects = db::list_projects();
        reading.list_ok = true;
    } catch (const std::exception&) {
    }
    if (project) {
        reading.detail_id = project;
        try {
            reading.project = life::live_project(*project);
            if (reading.project)
                reading.episodes = db::list_episodes(*project);
            reading.detail_ok = true;
        } catch (const std::exception&) {
            // The project may have been read before its episodes failed, so both are cleared to
            // avoid handing on half a detail.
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
    thread_ = std::thread([self, known_stamp, project, done = std::move(done)] {
        Reading reading = read(known_stamp, project);
        ui::hand_back([self, done, reading = std::move(reading)] {
            if (!self)
                return;
            self->busy_ = false;
            done(reading);
        });
    });
}

} // namespace native
