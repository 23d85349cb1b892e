#pragma once

// Internal to the pipeline: what this process has learnt about hardware encoding (see
// core::Runtime), under its own lock, which is never held while a child runs.

#include <QString>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace pipeline::internal {

struct HardwareState {
    std::mutex lock;
    std::optional<QString> chosen;   // passed its test encode
    std::map<QString, int> sessions; // how many of its test encodes at once passed
    std::set<QString> rejected;      // failed a real transcode: never chosen again
    // `ffmpeg -encoders` per executable; one being read is shared by every worker that needs it meanwhile
    std::map<QString, std::shared_future<QString>> listings;
    std::set<QString> no_device; // left untested: no device it could run on
    // Whether a device exists for an encoder; empty: the platform's own answer.
    std::function<bool(const QString&)> device_check;
};

} // namespace pipeline::internal
