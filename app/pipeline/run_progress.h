#pragma once

#include "app/pipeline/finish_estimate.h"

#include <QString>
#include <QtGlobal>
#include <optional>

// The finish estimate of each project being processed in this process, kept by processing and
// read by whoever shows progress (the projects page, the CLI's progress line).
namespace pipeline {

// "预计剩余 …" or "正在估算" while the project is being processed here; none otherwise.
std::optional<QString> finish_text(qint64 project_id);
// The figure behind it in seconds; none while it says "正在估算" or the project is not running.
std::optional<double> finish_seconds(qint64 project_id);
// The number of the episode the project's run here is at; none before its first episode or
// when it is not running here.
std::optional<qint64> current_episode(qint64 project_id);

// Registers the estimate of one processing run of a project for as long as it lives, and feeds
// it. One at a time per project (the work queue never runs a project twice at once).
class RunProgress {
public:
    RunProgress(qint64 project_id, size_t episodes);
    ~RunProgress();
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;

    // Episode k of the run (0-based, in run order), whose number is `idx`, has begun; its source
    // is `seconds` long.
    void started(size_t k, qint64 idx, double seconds);
    void progress(size_t k, double fraction);
    void finished(size_t k);

private:
    qint64 project_id_;
};

} // namespace pipeline
