#pragma once

#include <memory>

namespace db::internal {
struct StoreState;
}
namespace pipeline {
class RunTable;
class WorkQueue;
} // namespace pipeline
namespace pipeline::internal {
struct HardwareState;
struct TimeoutState;
struct EstimateTable;
} // namespace pipeline::internal

// What this process keeps for as long as it lives, in one object: the store's set-up and lock,
// the running table and the work queue, what it has learnt about the hardware encoders, the
// child time-outs and the finish estimates of its runs. Each part belongs to its module, which
// reaches it through runtime(); nothing else holds process state.
namespace core {

class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    db::internal::StoreState& store() { return *store_; }
    pipeline::RunTable& run_table() { return *run_table_; }
    pipeline::WorkQueue& work_queue() { return *work_queue_; }
    pipeline::internal::HardwareState& hardware() { return *hardware_; }
    pipeline::internal::TimeoutState& timeouts() { return *timeouts_; }
    pipeline::internal::EstimateTable& estimates() { return *estimates_; }

private:
    std::unique_ptr<db::internal::StoreState> store_;
    std::unique_ptr<pipeline::RunTable> run_table_;
    std::unique_ptr<pipeline::WorkQueue> work_queue_;
    std::unique_ptr<pipeline::internal::HardwareState> hardware_;
    std::unique_ptr<pipeline::internal::TimeoutState> timeouts_;
    std::unique_ptr<pipeline::internal::EstimateTable> estimates_;
};

// The process's runtime, made on first use (each executable's start-up is that use) and never
// destroyed: the pool's workers are detached and may still use it while the process exits.
Runtime& runtime();

} // namespace core
