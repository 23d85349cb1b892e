/*
 * Builds the parts of the process-wide runtime object and hands out its single instance.
 */
#include "app/runtime.h"

#include "app/db/store_state.h"
#include "app/pipeline/finish_estimates.h"
#include "app/pipeline/hardware_state.h"
#include "app/pipeline/run_table.h"
#include "app/pipeline/tool_run.h"
#include "app/pipeline/work_queue.h"

namespace core {

// The work queue is given a reference to the run table, so the table must be declared and built
// before it.
Runtime::Runtime()
    : store_(std::make_unique<db::internal::StoreState>()),
      run_table_(std::make_unique<pipeline::RunTable>()),
      work_queue_(std::make_unique<pipeline::WorkQueue>(*run_table_)),
      hardware_(std::make_unique<pipeline::internal::HardwareState>()),
      timeouts_(std::make_unique<pipeline::internal::TimeoutState>()),
      estimates_(std::make_unique<pipeline::internal::EstimateTable>()) {}

// Defined here because the unique_ptr members need the complete types, which the header only
// declares.
Runtime::~Runtime() = default;

Runtime& runtime() {
    static Runtime* const instance = new Runtime;
    return *instance;
}

} // namespace core
