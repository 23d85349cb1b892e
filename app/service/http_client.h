#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The one place where outgoing HTTP requests are set up. Everything that talks to a server
// (the service client and the two connection tests) goes through `perform`, so certificate
// checks, the allowed protocols, the body size limit and the time-outs are the same for all.
namespace remote::http {

// Larger answers are refused: nothing we ask for comes close, and a hostile or broken server
// must not be able to make the client allocate without bound.
inline constexpr std::size_t MAX_BODY_BYTES = 16u * 1024u * 1024u;

// The longest any one request may take, start to finish.
inline constexpr std::chrono::milliseconds DEFAULT_DEADLINE = std::chrono::seconds(60);

// The failure text of a request that ran past its deadline or an idle limit.
inline const QString TIMED_OUT = QStringLiteral("服务器响应超时");

// The failure text of a request that its stop check ended.
inline const QString STOPPED = QStringLiteral("请求已停止");

// Redirects followed before giving up.
inline constexpr long MAX_REDIRECTS = 5;

struct Request {
    QString method = QStringLiteral("GET");
    QString url;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    std::optional<std::string> body;
    // Applies to connecting (TLS handshake included) and to every wait for data.
    std::chrono::milliseconds timeout = std::chrono::seconds(15);
    // The whole exchange, however the server paces it: a body dripping a few bytes a second
    // passes every idle check and would otherwise hold its caller for ever.
    std::chrono::milliseconds deadline = DEFAULT_DEADLINE;
    // Larger answers are refused.
    std::size_t max_body = MAX_BODY_BYTES;
    // The proxy to go through: none means the process's (set_proxy); empty means a direct
    // connection (also ignoring the *_proxy environment variables).
    std::optional<QString> proxy;
    // Asked while the request runs (about once a second while nothing arrives, more often while
    // data flows): true ends it at once, so a pause never waits for a slow service.
    std::function<bool()> stop;
    // Where the body of a success answer (2xx) goes, piece by piece, instead of Response::body:
    // a large answer reaches a file without being held whole. False from it ends the transfer.
    // The body of any other status still lands in Response::body (an error text to read); the
    // size limit counts both.
    std::function<bool(std::string_view)> sink;
};

struct Response {
    // False when no final HTTP response was received in full; `error` then says why.
    bool completed = false;
    long status = 0;
    std::string body;
    QString error;
    // The request failed because a time limit ran out (`error` is then TIMED_OUT).
    bool timed_out = false;
    // The request's stop check ended it (`error` is then STOPPED).
    bool stopped = false;
    // The answer passed the size limit.
    bool too_large = false;
    // The Retry-After header of the final response, as sent (empty when there was none).
    QString retry_after;
};

// Blocking, on the calling thread; never throws. Only http:// and https:// addresses are
// requested, also across redirects. https is verified against the system's trusted
// certificates, host name included.
Response perform(const Request& request);

// True for an address this module would request at all (an http or https URL with a host).
bool is_web_url(const QString& url);

// Why a `proxy_url` value cannot be used, or empty when it can: empty (a direct connection), or
// http://, https://, socks5:// or socks5h:// with a host, an optional port and an optional
// user:password, and nothing after the port.
QString proxy_problem(const QString& proxy);

// An address as it may be written down: without user name, password and query, which may carry
// credentials.
QString loggable_url(const QString& url);

// A service address without the slashes at its end, so that a path can be appended to it.
QString without_trailing_slashes(QString address);

// The proxy of every request that names none of its own: the saved `proxy_url`, set at start-up
// and after each save (process_settings). Empty (the default): direct connections.
void set_proxy(const QString& proxy);
QString proxy();

// Test seam: trust the certificates in this PEM file instead of the system store, so tests can
// run an HTTPS server with a certificate from a CA made at test time. Only test code calls it;
// an empty path restores the system store. Deliberately not an environment variable, so that
// no shipped executable can be talked into trusting another CA.
void set_ca_file_for_tests(const QString& pem_path);

} // namespace remote::http
