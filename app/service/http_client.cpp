#include "app/service/http_client.h"

#include "app/log/app_log.h"
#include "app/version.h"

#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <mutex>

#ifndef _WIN32
#include <signal.h>
#endif

namespace remote::http {
namespace {

std::mutex ca_mutex;
QString ca_file_for_tests;

// Returns a copy made under the lock, so a transfer is not affected by a later change of the path.
QString test_ca_file() {
    std::lock_guard lock(ca_mutex);
    return ca_file_for_tests;
}

// curl_global_init is not thread-safe on every build; requests start on many threads.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
#ifndef _WIN32
        // With CURLOPT_NOSIGNAL (required with many threads) curl leaves SIGPIPE to us: a server
        // closing its end mid-TLS-write must cost that request, not the process. Only the
        // default action is replaced; a handler someone installed stays.
        struct sigaction current = {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGPIPE, &ignore, nullptr);
        }
#endif
    });
}

// Letters only, which is narrower than HTTP allows: a method such as "M-SEARCH" is refused.
bool is_token(const QString& method) {
    if (method.isEmpty())
        return false;
    for (const QChar c : method)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// NUL is included because header lines go to curl as C strings, which would end at it.
bool has_line_break(const QByteArray& text) {
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

// A scheme-less address would otherwise be guessed as http:// by curl; we only go where the
// address says.
bool has_web_scheme(const QString& url) {
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString size_error(std::size_t limit) {
    if (limit >= 1024 * 1024)
        return QStringLiteral("响应内容超过 %1 MiB 上限").arg(limit / (1024 * 1024));
    // The division rounds down, so a limit of 500 bytes would read as 0 KiB; it is raised to 1.
    return QStringLiteral("响应内容超过 %1 KiB 上限").arg(std::max<std::size_t>(1, limit / 1024));
}

struct Sink {
    std::string* body;
    std::size_t limit;
    const std::function<bool(std::string_view)>* stream = nullptr;
    CURL* handle = nullptr;
    std::size_t received = 0;
    bool too_large = false;
    bool stream_failed = false;
};

// Only a success answer is streamed; an error status's body is kept to be read.
bool streams_now(const Sink& sink) {
    if (!sink.stream || !*sink.stream)
        return false;
    long status = 0;
    curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status <= 299;
}

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (sink->received + bytes > sink->limit) {
        sink->too_large = true;
        return 0; // makes curl stop with CURLE_WRITE_ERROR
    }
    sink->received += bytes;
    if (streams_now(*sink)) {
        if (!(*sink->stream)(std::string_view(data, bytes))) {
            sink->stream_failed = true;
            return 0;
        }
        return bytes;
    }
    sink->body->append(data, bytes);
    return bytes;
}

// libcurl calls this at least about once a second, also while nothing arrives; non-zero ends
// the transfer with CURLE_ABORTED_BY_CALLBACK.
int check_stop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* stop = static_cast<const std::function<bool()>*>(user);
    return (*stop)() ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

Response failure(const QString& error) {
    Response response;
    response.error = error;
    return response;
}

std::mutex proxy_mutex;
QString process_proxy;

// The proxy a request goes through: its own, else the process's.
QString proxy_for(const Request& request) {
    // A proxy that is set on the request but empty still wins over the process's, and so asks for
    // a direct connection.
    return request.proxy ? request.proxy->trimmed() : proxy();
}

// Meaningful only when a proxy is in use. The connection curl opens is then the one to the proxy,
// so a failed connect points to it.
bool is_proxy_failure(CURLcode code) {
    return code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT || code == CURLE_PROXY;
}

} // namespace

// Returns the reason a proxy address is unusable, or an empty text when it is fine. No address at
// all is fine too: it means no proxy.
QString proxy_problem(const QString& proxy) {
    const QString text = proxy.trimmed();
    if (text.isEmpty())
        return {};
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return QStringLiteral("代理地址不能含有空白或控制字符");
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    static const QStringList schemes = {"http", "https", "socks5", "socks5h"};
    if (!url.isValid() || !schemes.contains(scheme))
        return QStringLiteral("代理地址需以 http://、https:// 或 socks5:// 开头");
    if (url.host().isEmpty())
        return QStringLiteral("代理地址缺少主机名");
    // port() gives -1 when the address names none, so only an explicit ":0" is caught here.
    if (url.port() == 0)
        return QStringLiteral("代理地址的端口无效");
    if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() || url.hasFragment())
        return QStringLiteral("代理地址只能包含协议、主机和端口");
    return {};
}

// User info, query and fragment can carry passwords or tokens, so only scheme, host, port and path
// are kept for the log.
QString loggable_url(const QString& url) {
    QUrl parsed(url);
    if (!parsed.isValid())
        return QStringLiteral("（无效地址）");
    return parsed.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

bool is_web_url(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString without_trailing_slashes(QString address) {
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

void set_proxy(const QString& value) {
    std::lock_guard lock(proxy_mutex);
    process_proxy = value.trimmed();
}

QString proxy() {
    std::lock_guard lock(proxy_mutex);
    return process_proxy;
}

void set_ca_file_for_tests(const QString& pem_path) {
    std::lock_guard lock(ca_mutex);
    ca_file_for_tests = pem_path;
}

namespace {

// Why `request` cannot be sent as it is; empty when it can.
QString request_problem(const Request& request, const QString& proxy) {
    if (!has_web_scheme(request.url))
        return QStringLiteral("不支持的地址，只能请求以 http:// 或 https:// 开头的地址");
    if (!is_token(request.method))
        return QStringLiteral("无效的请求方法");
    for (const auto& [name, value] : request.headers)
        if (name.isEmpty() || has_line_break(name) || name.contains(':') || has_line_break(value))
            return QStringLiteral("请求头含有非法字符");
    if (const QString problem = proxy_problem(proxy); !problem.isEmpty())
        return QStringLiteral("代理地址无效：%1").arg(problem);
    return {};
}

// The address, the certificates, the proxy and the limits of a transfer (libcurl copies every
// string it is given here).
void set_transport(CURL* h, const Request& request, const QString& proxy, Sink& sink) {
    const long connect_ms = std::max<long>(1, static_cast<long>(request.timeout.count()));
    // The low-speed window is counted in whole seconds.
    const long idle_seconds = std::max<long>(1, (connect_ms + 999) / 1000);
    const long deadline_ms = std::max<long>(1, static_cast<long>(request.deadline.count()));
    const std::string user_agent = std::string("Vantorel/") + vantorel::VERSION;
    const std::string ca_file = test_ca_file().toStdString();

    curl_easy_setopt(h, CURLOPT_URL, request.url.toStdString().c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L); // many threads; no SIGALRM for name look-ups
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    if (!ca_file.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
        curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, ca_file.c_str());
    }
    // An empty proxy is set too: it keeps curl from taking one from the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.toStdString().c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, ""); // nor a proxy exception list from the environment
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, deadline_ms);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, idle_seconds);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    if (request.stop) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, check_stop);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &request.stop);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
}

// The method, and the body it carries.
void set_method(CURL* h, const Request& request) {
    const std::string method = request.method.toUpper().toStdString();
    if (request.body) {
        // Must come before COPYPOSTFIELDS, which copies at once and uses this size. Without it
        // curl would measure up to the first NUL and cut a binary body short.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, request.body->c_str());
        // Post fields make the request a POST; for another method, such as PUT, just the verb is
        // replaced and the body is still sent.
        if (method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        // A custom "HEAD" verb would leave curl waiting for a body that does not come.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

// What a transfer that ended with `code` tells its caller.
Response transfer_failure(CURLcode code, const Sink& sink, const Request& request, const char* error_buffer,
                          const QString& proxy) {
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        Response too_large = failure(size_error(request.max_body));
        too_large.too_large = true;
        return too_large;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        Response stopped = failure(STOPPED);
        stopped.stopped = true;
        return stopped;
    }
    if (sink.stream_failed)
        return failure(QStringLiteral("无法保存响应内容"));
    if (code == CURLE_OPERATION_TIMEDOUT) {
        Response timed_out = failure(TIMED_OUT);
        timed_out.timed_out = true;
        return timed_out;
    }
    const QString detail = QString::fromUtf8(error_buffer).trimmed();
    const QString error = detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail;
    if (!proxy.isEmpty() && is_proxy_failure(code))
        return failure(QStringLiteral("代理不可用：%1").arg(error));
    return failure(error);
}

Response perform_once(const Request& request) {
    const QString proxy = proxy_for(request);
    if (const QString problem = request_problem(request, proxy); !problem.isEmpty())
        return failure(problem);
    if (request.stop && request.stop()) {
        Response stopped = failure(STOPPED);
        stopped.stopped = true;
        return stopped;
    }

    global_init();
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        return failure(QStringLiteral("无法创建网络请求"));
    CURL* h = handle.get();

    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto add_header = [&](const QByteArray& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.constData());
        if (grown) {
            (void)headers.release();
            headers.reset(grown);
        }
        return grown != nullptr;
    };
    bool headers_ok = true;
    for (const auto& [name, value] : request.headers)
        headers_ok = headers_ok && add_header(name + ": " + value);
    // No "100 Continue" round trip for our small bodies.
    if (request.body)
        headers_ok = headers_ok && add_header("Expect:");
    if (!headers_ok)
        return failure(QStringLiteral("无法创建网络请求"));

    char error_buffer[CURL_ERROR_SIZE] = {};
    Response response;
    Sink sink{&response.body, request.max_body, &request.sink, h};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    set_transport(h, request, proxy, sink);
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    set_method(h, request);

    if (const CURLcode code = curl_easy_perform(h); code != CURLE_OK)
        return transfer_failure(code, sink, request, error_buffer, proxy);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    curl_header* retry_after = nullptr;
    if (curl_easy_header(h, "Retry-After", 0, CURLH_HEADER, -1, &retry_after) == CURLHE_OK && retry_after)
        response.retry_after = QString::fromLatin1(retry_after->value).trimmed();
    response.completed = true;
    return response;
}

} // namespace

// Requests refused before sending pass through here as well, so they are logged as failures.
Response perform(const Request& request) {
    // A steady clock, so a change of the system time does not distort the duration.
    const auto begun = std::chrono::steady_clock::now();
    Response response = perform_once(request);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    const QString what = QStringLiteral("%1 %2").arg(request.method.toUpper(), loggable_url(request.url));
    if (response.completed)
        applog::info(
            QStringLiteral("请求 %1：HTTP %2，%3 毫秒").arg(what).arg(response.status).arg(ms.count()));
    else
        applog::error(
            QStringLiteral("请求 %1 失败：%2（%3 毫秒）").arg(what, response.error).arg(ms.count()));
    return response;
}

} // namespace remote::http
