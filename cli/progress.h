#pragma once

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace cli {

// Shows the live state of projects on standard error while they are processed, read from the
// store as the desktop reads it: one updating line per project on a terminal, a plain line per
// change otherwise. Standard output stays clean for --json.
class ProgressPrinter {
public:
    explicit ProgressPrinter(std::vector<qint64> project_ids);
    ~ProgressPrinter();
    void stop();

private:
    void run();
    std::vector<qint64> ids_;
    std::atomic<bool> done_{false};
    std::mutex wake_mutex_;
    std::condition_variable wake_; // ends the wait between refreshes when the work is done
    std::thread thread_;
};

} // namespace cli
