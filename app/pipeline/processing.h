#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"
#include "app/pipeline/lanes.h"

#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

// Turning one project's source folder into its output folder, episode by episode, with every
// state change written to the store as it happens.
namespace pipeline {

// A failure outside the transcodes (the output folder cannot be created, say). Processing stops
// there; what it wrote so far stays.
class ProcessingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Processes the project (only its failed episodes when `only_failed`). A missing or deleted
// project is left alone. Honours a pause requested through the project's run state.
void process_project(qint64 project_id, bool only_failed = false);
// The same with the settings the caller has read for this run (the work queue reads them first
// to know the project's output folder).
// `lanes`: how the run reaches the batch's processor budget, to transcode several episodes at
// once while it has room (none: one at a time).
void process_project(qint64 project_id, bool only_failed, const db::Settings& settings,
                     Lanes* lanes = nullptr);

// Runs one transcode, reporting progress as a fraction 0–1. True when FFmpeg exited 0 and its
// result, a video of some duration, is in place under `destination`; until then the result
// has a temporary name, so a failure or a pause never leaves a partial file there. A pause
// kills the child at once and gives false.
bool transcode_episode(qint64 project_id, const QString& source, const QString& destination,
                       const db::Settings& settings, const std::function<void(double)>& progress,
                       std::optional<double> probed_duration = std::nullopt);

} // namespace pipeline
