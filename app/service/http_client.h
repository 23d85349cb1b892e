#pragma once

#include <QString>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The one place where outgoing HTTP requests are set up. Everything that talks to a server
// (the service client and the two connection tests) goes through `perform`, so certificate
// checks, the allowed protocols, the body size limit and the time-outs are the same for all.
namespace remote::http {

// Larger answers are refused: nothing we ask for comes close, and a hostile or broken server
// must not be able to make the client allocate without bound.
inline constexpr std::size_t MAX_BODY_BYTES = 16u * 1024u * 1024u;

// Redirects followed before giving up.
inline constexpr long MAX_REDIRECTS = 5;

struct Request {
    QString method = QStringLiteral("GET");
    QString url;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    std::optional<std::string> body;
    // Applies to connecting (TLS handshake included) and to every wait for data; a transfer
    // that keeps receiving is never cut short.
    std::chrono::milliseconds timeout = std::chrono::seconds(15);
};

struct Response {
    // False when no final HTTP response was received in full; `error` then says why.
    bool completed = false;
    long status = 0;
    std::string body;
    QString error;
};

// Blocking, on the calling thread; never throws. Only http:// and https:// addresses are
// requested, also across redirects. https is verified against the system's trusted
// certificates, host name included.
Response perform(const Request& request);

// True for an address this module would request at all (an http or https URL with a host).
bool is_web_url(const QString& url);

// A service address without the slashes at its end, so that a path can be appended to it.
QString without_trailing_slashes(QString address);

// Test seam: trust the certificates in this PEM file instead of the system store, so tests can
// run an HTTPS server with a certificate from a CA made at test time. Only test code calls it;
// an empty path restores the system store. Deliberately not an environment variable, so that
// no shipped executable can be talked into trusting another CA.
void set_ca_file_for_tests(const QString& pem_path);

} // namespace remote::http
