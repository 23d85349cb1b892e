#pragma once

// Internal to the pipeline: the finish estimate of each run of this process, with the episode it
// is at (see core::Runtime and run_progress.h).

#include "app/pipeline/finish_estimate.h"

#include <QtGlobal>
#include <map>
#include <mutex>
#include <optional>

namespace pipeline::internal {

struct EstimateTable {
    struct Entry {
        FinishEstimate estimate;
        std::optional<qint64> episode; // the episode number being worked on
    };
    std::mutex lock;
    std::map<qint64, Entry> runs;
};

} // namespace pipeline::internal
