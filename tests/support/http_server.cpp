/*
 * Runs loopback servers inside the test process: an HTTP or HTTPS one that records what it
 * answered, a socket that listens without accepting, and a way to get a port left closed. The
 * certificates come from a chain of openssl runs on first use, which the first error cuts short.
 * The HTTP server's handlers run on httplib's threads while the test sets canned answers and reads
 * recorded requests, so one mutex guards both. start() binds before it launches the listening
 * thread, and stop() ends and joins that thread.
 */
#include "tests/support/http_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <regex>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test {
namespace {

// Returns the error text, empty on success.
QString run_openssl(const QString& dir, const QStringList& args) {
    QProcess openssl;
    openssl.setWorkingDirectory(dir);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), args);
    // False on a timeout and also when openssl could not be started.
    if (!openssl.waitForFinished(60000)) {
        openssl.kill();
        openssl.waitForFinished();
        return QStringLiteral("openssl %1 did not finish: %2").arg(args.value(0), openssl.errorString());
    }
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return QStringLiteral("openssl %1 failed: %2")
            .arg(args.join(' '), QString::fromLocal8Bit(openssl.readAll()));
    return {};
}

// -nodes leaves the private key unencrypted, so openssl does not stop to ask for a passphrase.
const QStringList EC_KEY = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

// A leaf key and certificate for `names` (subjectAltName syntax), signed by the test CA.
QString make_leaf(const QString& dir, const QString& name, const QString& alt_names) {
    QFile ext(QDir(dir).filePath(name + ".ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1").arg(ext.fileName());
    ext.write(QStringLiteral("subjectAltName=%1\nbasicConstraints=CA:FALSE\n"
                             "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
                  .arg(alt_names)
                  .toUtf8());
    // Closing flushes the text to disk before openssl opens the file.
    ext.close();
    QString error = run_openssl(
        dir, QStringList{"req"} + EC_KEY +
                 QStringList{"-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name});
    // The CA signs the request here, so ca.pem and ca.key must already be in the folder.
    if (error.isEmpty())
        error = run_openssl(dir, {"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                                  "-CAcreateserial", "-days", "2", "-out", name + ".pem", "-extfile",
                                  name + ".ext"});
    return error;
}

// The CA comes first because both leaves are signed with its key. Each later step runs only while
// error is empty, so the text returned belongs to the first failure, and the paths are filled in
// only when all steps succeeded.
TestCertificates make_certificates(const QString& dir) {
    TestCertificates certs;
    QString error = run_openssl(dir, QStringList{"req", "-x509"} + EC_KEY +
                                         QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                                                     "-subj", "/CN=Vantorel Test CA", "-addext",
                                                     "basicConstraints=critical,CA:TRUE", "-addext",
                                                     "keyUsage=critical,keyCertSign,cRLSign"});
    if (error.isEmpty())
        error = make_leaf(dir, "server", "IP:127.0.0.1,DNS:localhost");
    if (error.isEmpty())
        error = make_leaf(dir, "other", QStringLiteral("DNS:%1").arg(OTHER_HOST));
    if (error.isEmpty())
        error = run_openssl(dir, QStringList{"req", "-x509"} + EC_KEY +
                                     QStringList{"-keyout", "self.key", "-out", "self.pem", "-days", "2",
                                                 "-subj", "/CN=127.0.0.1", "-addext",
                                                 "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    if (!error.isEmpty()) {
        certs.error = error;
        return certs;
    }
    const QDir d(dir);
    certs.ca = d.filePath("ca.pem");
    certs.server_cert = d.filePath("server.pem");
    certs.server_key = d.filePath("server.key");
    certs.other_host_cert = d.filePath("other.pem");
    certs.other_host_key = d.filePath("other.key");
    certs.self_signed_cert = d.filePath("self.pem");
    certs.self_signed_key = d.filePath("self.key");
    return certs;
}

// A server that is written to after its client hung up (the size-limit tests do that) must
// see EPIPE, not die of SIGPIPE.
void ignore_sigpipe() {
    signal(SIGPIPE, SIG_IGN);
}

} // namespace

// Static initialisation runs once even when several threads call at the same time, and a failure
// is kept rather than retried. The folder is static too, so the files last as long as the paths
// that name them.
const TestCertificates& test_certificates() {
    static QTemporaryDir dir;
    static const TestCertificates certs = [] {
        if (dir.isValid())
            return make_certificates(dir.path());
        TestCertificates none;
        none.error = QStringLiteral("no temporary folder for the test certificates");
        return none;
    }();
    return certs;
}

// A missing header and an empty one both give an empty string; has_header() tells them apart.
std::string SeenRequest::header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

bool SeenRequest::has_header(const std::string& name) const {
    return headers.find(name) != headers.end();
}

LocalHttpServer::LocalHttpServer(Tls tls) : tls_(tls) {
    ignore_sigpipe();
    if (tls == Tls::None) {
        server_ = std::make_unique<httplib::Server>();
    } else {
        const TestCertificates& certs = test_certificates();
        const QString cert = tls == Tls::Trusted      ? certs.server_cert
                             : tls == Tls::SelfSigned ? certs.self_signed_cert
                                                      : certs.other_host_cert;
        const QString key = tls == Tls::Trusted      ? certs.server_key
                            : tls == Tls::SelfSigned ? certs.self_signed_key
                                                     : certs.other_host_key;
        // When openssl failed both paths are empty; the server is then not valid and start()
        // returns false.
        server_ = std::make_unique<httplib::SSLServer>(QFile::encodeName(cert).constData(),
                                                       QFile::encodeName(key).constData());
    }
    // Recorded after the handler has run (the body is read by then) and before the answer goes
    // out, so a client that has its answer finds its request here.
    server_->set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        SeenRequest seen{request.method, request.path, request.target, request.headers, request.body};
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(seen));
    });
}

LocalHttpServer::~LocalHttpServer() {
    // The thread is joined before the members are destroyed, because its handlers use them and
    // destroying a joinable std::thread ends the program.
    stop();
}

// A path gets one handler, registered on its first answer, that looks up the current answer for
// each request. After a 200 for "/a" is replaced by a 404, the same handler sends the 404.
void LocalHttpServer::answer(const std::string& path, int status, std::string body,
                             std::string content_type) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = !canned_.contains(path);
        canned_[path] = Canned{status, std::move(body), std::move(content_type)};
    }
    if (!first)
        return;
    // Handlers match by regular expression, first registered first; the path is meant literally.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    // "/v1/a.json" becomes "/v1/a\.json", so its dot no longer matches other characters.
    const std::string pattern = std::regex_replace(path, special, R"(\$&)");
    server_->Get(pattern, [this, path](const httplib::Request&, httplib::Response& response) {
        Canned canned;
        {
            std::lock_guard lock(mutex_);
            // Entries are replaced but not erased, so at() finds the path. Copying lets the lock
            // go before the response is filled.
            canned = canned_.at(path);
        }
        response.status = canned.status;
        response.set_content(canned.body, canned.content_type.c_str());
    });
}

bool LocalHttpServer::start() {
    if (!server_->is_valid() || thread_.joinable())
        return false;
    // Binding on the calling thread makes the port known before the server thread starts.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // listen_after_bind() blocks its thread until the server stops, so readiness is polled, for
    // about ten seconds at most.
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return server_->is_running();
}

void LocalHttpServer::stop() {
    if (!thread_.joinable())
        return;
    // stop() makes listen_after_bind() return; joining without it would wait forever.
    server_->stop();
    thread_.join();
}

QString LocalHttpServer::url(const QString& host) const {
    return QStringLiteral("%1://%2:%3")
        .arg(tls_ == Tls::None ? QStringLiteral("http") : QStringLiteral("https"), host)
        .arg(port_);
}

std::vector<SeenRequest> LocalHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

void LocalHttpServer::clear_requests() {
    std::lock_guard lock(mutex_);
    seen_.clear();
}

namespace {

// A socket bound to a free loopback port; -1 on failure.
int bind_loopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for a free port; getsockname() then tells which one it chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

} // namespace

SilentServer::SilentServer() {
    fd_ = bind_loopback(&port_);
    if (fd_ >= 0 && ::listen(fd_, 16) != 0) {
        ::close(fd_);
        // Marks the server as not listening and keeps the destructor from closing the descriptor
        // twice.
        fd_ = -1;
    }
}

SilentServer::~SilentServer() {
    if (fd_ >= 0)
        ::close(fd_);
}

QString SilentServer::url(const QString& scheme) const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port_);
}

// The number comes from a real bind, so the port was free a moment ago; -1 when binding failed.
int closed_port() {
    int port = -1;
    const int fd = bind_loopback(&port);
    if (fd < 0)
        return -1;
    ::close(fd);
    return port;
}

} // namespace test
