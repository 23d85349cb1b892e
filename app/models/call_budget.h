#pragma once

#include "app/models/failure.h"

#include <mutex>
#include <optional>

// A run's breaker for one remote service. A project run holds one per service it calls: once
// the service has refused the run (a key refused, no balance) or failed it a few times in a row
// in a way that says it is down (no connection, time-outs, 5xx), every later call of the run
// gets the failure that opened the breaker at once, without a request. The run then carries one
// reason instead of one per episode, costs a few requests instead of a few per episode, and its
// delivery stands.
namespace models {

class CallBudget {
public:
    // Failures in a row that say the service is down before it is given up for the run.
    explicit CallBudget(int down_in_a_row = 3);
    CallBudget(const CallBudget&) = delete;
    CallBudget& operator=(const CallBudget&) = delete;

    // The failure every further call gets, once the breaker is open.
    std::optional<Failure> refusal() const;
    // One attempt's failure; `last` when the call ends with it (no retry follows). Throttling
    // counts only when a call ends on it: the service is there, only busy. `what` names the
    // call in the log ("翻译请求").
    void record(const Failure& failure, bool last, const QString& what);
    // An answer: the service is there.
    void record_answer();

private:
    mutable std::mutex mutex_;
    const int down_in_a_row_;
    int down_ = 0;
    std::optional<Failure> open_;
};

} // namespace models
