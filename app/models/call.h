#pragma once

#include "app/models/failure.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstddef>
#include <functional>

namespace models {

class CallBudget;
class InFlightLimit;

// Whether the caller wants the call to end now (a pause); asked while a request runs, while it
// waits for a free slot and during the waits between attempts.
using StopCheck = std::function<bool()>;
// Which failures of one model are worth another attempt at it.
using RetryRule = std::function<bool(const Failure&)>;

// How one call to a remote model is made: every request of it, its retries and its waits.
struct Call {
    // Connecting (TLS handshake included) and every wait for data.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    // One request, start to finish, however the service paces it.
    std::chrono::milliseconds attempt_deadline = std::chrono::seconds(120);
    // The whole call: every attempt and every wait between them. A wait that would end past it
    // is not begun.
    std::chrono::milliseconds deadline = std::chrono::minutes(5);
    int retries = 3; // after the first attempt
    // The wait before the first retry, doubled for each further one, where the service asks
    // for none.
    std::chrono::milliseconds backoff = std::chrono::seconds(1);
    // A wait the service asks for (Retry-After) beyond this is not waited out: the call fails.
    std::chrono::milliseconds longest_wait = std::chrono::seconds(60);
    // Larger answers are refused (and those streamed to a file are not kept).
    std::size_t max_answer = 4u * 1024u * 1024u;
    StopCheck stop;
    // The run's breaker for this service, when the caller holds one.
    CallBudget* budget = nullptr;
    // The calls in flight this one counts among; none: no limit.
    InFlightLimit* limit = nullptr;
    // Empty: standard_retry.
    RetryRule retry_if;
    // Masked in every reason and log line of the call (the key is added by the calls that
    // send one).
    QStringList secrets;
    // Names the call in the log ("翻译请求", "生图请求").
    QString label = QStringLiteral("模型请求");
    // Names what could not be reached: "无法连接{service}：…".
    QString service = QStringLiteral("模型服务");
};

} // namespace models
