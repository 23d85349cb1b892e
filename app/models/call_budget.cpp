#include "app/models/call_budget.h"

#include "app/log/app_log.h"

namespace models {
namespace {

// Failures that will not go away within a run.
bool refuses(FailureKind kind) {
    return kind == FailureKind::refused_key || kind == FailureKind::no_balance;
}

bool says_down(FailureKind kind) {
    return kind == FailureKind::network || kind == FailureKind::timed_out ||
           kind == FailureKind::server_error;
}

} // namespace

CallBudget::CallBudget(int down_in_a_row) : down_in_a_row_(std::max(1, down_in_a_row)) {}

std::optional<Failure> CallBudget::refusal() const {
    std::lock_guard lock(mutex_);
    return open_;
}

void CallBudget::record(const Failure& failure, bool last, const QString& what) {
    std::lock_guard lock(mutex_);
    if (open_ || failure.kind == FailureKind::stopped)
        return;
    if (refuses(failure.kind)) {
        open_ = failure;
    } else if (says_down(failure.kind) || (last && failure.kind == FailureKind::rate_limited)) {
        if (++down_ >= down_in_a_row_)
            open_ = failure;
    } else if (failure.kind != FailureKind::rate_limited) {
        // It answered, only not with what was asked: it is not down.
        down_ = 0;
    }
    if (open_)
        applog::error(QStringLiteral("%1：本次运行不再调用该服务：%2").arg(what, open_->reason));
}

void CallBudget::record_answer() {
    std::lock_guard lock(mutex_);
    down_ = 0;
}

} // namespace models
