#pragma once

#include "app/service/service_address.h"

#include <QString>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

// The client's only link to the announcement and version service. Every call blocks on the
// calling thread (run it off the event thread) and never throws: the outcome is a Result.
namespace remote {

// The result pair: on success the decoded JSON answer (any JSON value); on failure the
// service's own JSON error body, or {"detail": "<user-facing text>"}.
struct Result {
    bool ok = false;
    nlohmann::json value;
    // The failure was a time limit running out (value's detail then ends in "服务器响应超时").
    bool timed_out = false;
};

// How long a request may take: `timeout` for connecting and for each wait for data, `deadline`
// for the whole exchange.
struct Limits {
    std::chrono::milliseconds timeout = std::chrono::seconds(15);
    std::chrono::milliseconds deadline = std::chrono::seconds(60);
};

// Announcements drawn or printed at most; the rest are counted ("另有 N 条未显示").
inline constexpr std::size_t NOTICE_LIMIT = 200;

// The announcements: on success `value` holds the first `limit` elements of the service's list (an
// answer that is not a list: none) and `total` how many it listed.
struct Announcements : Result {
    std::size_t total = 0;
};

// Where the service is: its address without trailing "/", and the proxy to reach it through (none:
// the process's, see http::Request::proxy). The caller knows where it is configured
// (process/service_endpoint.h reads the environment and the settings).
struct Endpoint {
    QString address;
    std::optional<QString> proxy = std::nullopt;
};

// One request to the endpoint's address + path. A given body is sent as JSON text. `timeout`
// bounds the connection and each wait for data, `deadline` the whole request.
Result request(const Endpoint& endpoint, const QString& method, const QString& path,
               const std::optional<nlohmann::json>& body = std::nullopt,
               std::chrono::milliseconds timeout = std::chrono::seconds(15),
               std::chrono::milliseconds deadline = std::chrono::seconds(60));

Announcements announcements(const Endpoint& endpoint, std::size_t limit = NOTICE_LIMIT,
                            const Limits& limits = {});
// `current` and `platform` go into the query as given (plain text, as the service expects).
Result latest_version(const Endpoint& endpoint, const QString& current = {},
                      const QString& platform = QStringLiteral("windows"));
Result ads(const Endpoint& endpoint);

// Test seam: trust the CA certificates in this PEM file instead of the system store (empty:
// back to the system store). Lets in-process tests talk to an HTTPS server whose certificate
// was made at test time; no product code calls it.
void set_ca_file_for_tests(const QString& pem_path);

} // namespace remote
