#pragma once

#include "app/service/http_client.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

// Why a call to a remote model gave no answer, sorted by what a caller can do about it: retry,
// try the next model, or stop and tell the operator.
namespace models {

// The reason of a call its stop check ended.
inline const QString STOPPED = QStringLiteral("已暂停");

enum class FailureKind {
    stopped,      // the caller's stop check
    timed_out,    // a time limit ran out
    network,      // no answer at all: connection, name, TLS, proxy, an address not to request
    too_large,    // the answer passed the size cap
    refused_key,  // 401/403: the key is wrong or may not use this
    no_balance,   // 402, insufficient_quota, 余额不足
    moderation,   // content_policy_violation, a moderation refusal
    unavailable,  // the model has no available channel here (model_not_found, 无可用渠道)
    rate_limited, // 429
    server_error, // 5xx
    bad_request,  // another 4xx
    bad_answer,   // an answer that could not be read
};

struct Failure {
    FailureKind kind = FailureKind::bad_answer;
    // Ready to show, in Chinese, secrets masked.
    QString reason;
    // The answer's HTTP status; 0 when the failure was not an error status.
    long status = 0;
    // The service's error code ("model_not_found", "insufficient_quota"), when it sent one.
    QString code;
    // The failure's own text: what the service said (shortened), or the transport's error.
    QString detail;
    // What the service asked for before a retry (Retry-After).
    std::optional<std::chrono::milliseconds> wait;

    // No answer was received (stopped, timed out, no connection, too large).
    bool transport() const;
};

// The failure of a request that got no answer; `service` names what could not be reached.
Failure transport_failure(const remote::http::Response& response,
                          const QString& service = QStringLiteral("模型服务"));
// The failure of a completed answer with an error status, read from its status, its
// Retry-After and its JSON error body.
Failure status_failure(const remote::http::Response& response);
// The failure of an answer that came with a success status but carries an error object (some
// relays answer 200 {"error": …}); none when `answer` has no "error".
std::optional<Failure> answer_failure(const nlohmann::json& answer);
// A success answer that does not say what was asked.
Failure bad_answer(const QString& reason);
Failure stopped();

// Retried by default: time-outs, 429 and 5xx. A refusal, an unavailable model, a bad request
// or an unreadable answer would only fail again.
bool standard_retry(const Failure& failure);

// What the service said about an error, when it said it in JSON ({"error": {"message"}},
// {"error": "…"}, {"message"}, {"msg"}, {"error_msg"}, {"detail"}), simplified and cut to
// `longest` characters.
QString service_said(const std::string& body, qsizetype longest = 200);

// A Retry-After value (seconds or an HTTP date) as a wait; none when absent or unreadable.
std::optional<std::chrono::milliseconds> retry_after(const QString& value);

// `text` with every secret (and each half of an "APPID:密钥") masked; secrets shorter than four
// characters are left alone, they would mask ordinary words.
QString masked(QString text, const QStringList& secrets);
void mask(Failure& failure, const QStringList& secrets);

// Why a key cannot be sent as a header, or empty: a line break would add headers of its own.
QString key_problem(const QString& key);

} // namespace models
