#include "app/models/exchange.h"

#include "app/log/app_log.h"
#include "app/models/call_budget.h"
#include "app/models/in_flight.h"

#include <algorithm>
#include <thread>
#include <variant>

namespace models {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool asked_to_stop(const StopCheck& stop) {
    return stop && stop();
}

// Sleeps for `wait` in short steps; false when a stop came first.
bool wait_out(milliseconds wait, const StopCheck& stop) {
    const auto end = Clock::now() + wait;
    while (Clock::now() < end) {
        if (asked_to_stop(stop))
            return false;
        std::this_thread::sleep_for(std::min<milliseconds>(milliseconds(50), wait));
    }
    return !asked_to_stop(stop);
}

milliseconds left_until(Clock::time_point end) {
    return std::chrono::duration_cast<milliseconds>(end - Clock::now());
}

Failure out_of_time() {
    Failure failure;
    failure.kind = FailureKind::timed_out;
    failure.reason = remote::http::TIMED_OUT;
    failure.detail = remote::http::TIMED_OUT;
    return failure;
}

// One attempt: the answer, or the failure of getting none.
std::variant<remote::http::Response, Failure> attempt_once(const MakeRequest& make, const Call& call,
                                                           Clock::time_point end) {
    InFlightSlot slot(call.limit, call.stop);
    if (!slot.held())
        return stopped();
    const milliseconds left = left_until(end);
    if (left <= milliseconds(0))
        return out_of_time();
    remote::http::Request request = make();
    request.timeout = call.timeout;
    request.deadline = std::min(call.attempt_deadline, left);
    request.max_body = call.max_answer;
    request.stop = call.stop;
    remote::http::Response response = remote::http::perform(request);
    if (!response.completed)
        return transport_failure(response, call.service);
    return response;
}

std::optional<Failure> exchange_loop(const MakeRequest& make, const Call& call, const Accept& accept) {
    const auto end = Clock::now() + call.deadline;
    for (int attempt = 0;; ++attempt) {
        if (asked_to_stop(call.stop))
            return stopped();
        if (call.budget)
            if (auto refusal = call.budget->refusal())
                return refusal;
        auto answered = attempt_once(make, call, end);
        std::optional<Failure> failure;
        if (auto* response = std::get_if<remote::http::Response>(&answered))
            failure = accept(*response);
        else
            failure = std::get<Failure>(std::move(answered));
        if (!failure) {
            if (call.budget)
                call.budget->record_answer();
            return std::nullopt;
        }
        mask(*failure, call.secrets);
        if (failure->kind == FailureKind::stopped)
            return failure;
        applog::info(
            QStringLiteral("%1未成功（第 %2 次）：%3").arg(call.label).arg(attempt + 1).arg(failure->reason));

        const bool retryable = call.retry_if ? call.retry_if(*failure) : standard_retry(*failure);
        const milliseconds wait = failure->wait.value_or(call.backoff * (1 << std::min(attempt, 16)));
        const bool again =
            retryable && attempt < call.retries && wait <= call.longest_wait && Clock::now() + wait < end;
        if (call.budget)
            call.budget->record(*failure, !again, call.label);
        if (!again)
            return failure;
        if (!wait_out(wait, call.stop))
            return stopped();
    }
}

} // namespace

std::optional<Failure> exchange(const MakeRequest& make, const Call& call, const Accept& accept) {
    try {
        return exchange_loop(make, call, accept);
    } catch (const std::exception& e) {
        Failure failure = bad_answer(masked(QString::fromUtf8(e.what()), call.secrets));
        failure.detail = failure.reason;
        return failure;
    }
}

bool succeeded(const remote::http::Response& response) {
    return response.status >= 200 && response.status <= 299;
}

} // namespace models
