#pragma once

#include <QString>
#include <QTemporaryDir>
#include <httplib.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A real HTTP(S) server on 127.0.0.1 for tests of anything that talks to a server, plus the
// certificates it needs, made at test time with the openssl command.
namespace test {

// Made once per process in a temporary folder. `error` is non-empty when openssl failed; the
// paths are then empty.
struct TestCertificates {
    QString ca;                                // PEM of the test CA (hand it to the client as trusted)
    QString server_cert, server_key;           // 127.0.0.1 and localhost, signed by the CA
    QString self_signed_cert, self_signed_key; // 127.0.0.1 and localhost, signed by nobody trusted
    QString other_host_cert, other_host_key;   // signed by the CA, for OTHER_HOST only
    QString error;
};
inline constexpr char OTHER_HOST[] = "other-host.vantorel.test";
const TestCertificates& test_certificates();

// What the server saw of one request that it answered.
struct SeenRequest {
    std::string method;
    std::string path;   // without the query
    std::string target; // as sent, query included
    httplib::Headers headers;
    std::string body;

    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
};

class LocalHttpServer {
public:
    enum class Tls {
        None,       // plain http
        Trusted,    // certificate for 127.0.0.1/localhost from the test CA
        SelfSigned, // valid names, untrusted issuer
        OtherHost,  // trusted issuer, certificate for OTHER_HOST
    };

    explicit LocalHttpServer(Tls tls = Tls::None);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // The underlying server, to add handlers of any kind (before or after start()).
    httplib::Server& server() { return *server_; }

    // A canned answer to GET `path` (any query); answering the same path again replaces it.
    void answer(const std::string& path, int status, std::string body,
                std::string content_type = "application/json; charset=utf-8");

    // Binds a free port on 127.0.0.1 and serves on a background thread; returns once it
    // accepts. False when the certificate could not be loaded or nothing could be bound.
    bool start();
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" (or https); another host name may be given, e.g. "localhost".
    QString url(const QString& host = QStringLiteral("127.0.0.1")) const;

    std::vector<SeenRequest> requests() const;
    void clear_requests();

private:
    Tls tls_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = -1;
    struct Canned {
        int status = 200;
        std::string body;
        std::string content_type;
    };
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
    std::map<std::string, Canned> canned_;
};

// Listens on 127.0.0.1 and never accepts: the kernel completes the TCP handshake, after which
// the client hears nothing, not even a TLS greeting.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool listening() const { return fd_ >= 0; }
    int port() const { return port_; }
    QString url(const QString& scheme = QStringLiteral("http")) const;

private:
    int fd_ = -1;
    int port_ = -1;
};

// A port on 127.0.0.1 on which nothing listens (bound once, then released).
int closed_port();

} // namespace test
