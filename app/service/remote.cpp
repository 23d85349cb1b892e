#include "app/service/remote.h"

#include "app/json_input.h"
#include "app/service/http_client.h"

#include <QUrlQuery>

namespace remote {
namespace {

// The braces build an object with one member, because nlohmann::json reads a list of pairs that
// start with a string as an object. timed_out keeps its default of false, so exchange sets it
// afterwards.
Result failure_detail(const QString& text) {
    return {false, nlohmann::json{{"detail", text.toStdString()}}};
}

Result cannot_connect(const QString& error) {
    return failure_detail(QStringLiteral("无法连接服务器：%1").arg(error));
}

// One exchange with the service; the body of a completed response, or the failure to return.
std::variant<http::Response, Result> exchange(const Endpoint& endpoint, const QString& method,
                                              const QString& path, const std::optional<nlohmann::json>& body,
                                              const Limits& limits) {
    http::Request request;
    request.method = method;
    request.url = endpoint.address + path;
    request.proxy = endpoint.proxy;
    request.timeout = limits.timeout;
    request.deadline = limits.deadline;
    request.headers.push_back({"Content-Type", "application/json"});
    if (body)
        request.body = body->dump(-1, ' ', /*ensure_ascii=*/true);
    http::Response response = http::perform(request);
    if (!response.completed) {
        Result failed = cannot_connect(response.error);
        failed.timed_out = response.timed_out;
        return failed;
    }
    return response;
}

// An error status: the service's own JSON error when it sent one.
Result error_status(const http::Response& response) {
    // JSON from the service is kept whole, whatever its type, with ok false. A 502 whose body does
    // not parse gives "服务器返回 502" as the detail.
    auto answer = json_input::parse(response.body);
    if (auto* value = std::get_if<nlohmann::json>(&answer))
        return {false, std::move(*value)};
    return failure_detail(QStringLiteral("服务器返回 %1").arg(response.status));
}

bool success(const http::Response& response) {
    return response.status >= 200 && response.status <= 299;
}

} // namespace

Result request(const Endpoint& endpoint, const QString& method, const QString& path,
               const std::optional<nlohmann::json>& body, std::chrono::milliseconds timeout,
               std::chrono::milliseconds deadline) {
    try {
        auto exchanged = exchange(endpoint, method, path, body, {timeout, deadline});
        if (auto* failed = std::get_if<Result>(&exchanged))
            return std::move(*failed);
        const http::Response& response = std::get<http::Response>(exchanged);
        if (!success(response))
            return error_status(response);
        auto answer = json_input::parse(response.body);
        if (auto* error = std::get_if<QString>(&answer))
            return cannot_connect(*error);
        return {true, std::move(std::get<nlohmann::json>(answer))};
    } catch (const std::exception& e) {
        return cannot_connect(QString::fromUtf8(e.what()));
    } catch (...) {
        return cannot_connect(QStringLiteral("未知错误"));
    }
}

Announcements announcements(const Endpoint& endpoint, std::size_t limit, const Limits& limits) {
    Announcements out;
    try {
        auto exchanged = exchange(endpoint, QStringLiteral("GET"), QStringLiteral("/api/announcements"),
                                  std::nullopt, limits);
        if (auto* failed = std::get_if<Result>(&exchanged)) {
            static_cast<Result&>(out) = std::move(*failed);
            return out;
        }
        const http::Response& response = std::get<http::Response>(exchanged);
        if (!success(response)) {
            static_cast<Result&>(out) = error_status(response);
            return out;
        }
        // Read with a bound: a service listing millions of items must not cost the client
        // gigabytes, nor the page minutes of drawing.
        auto list = json_input::parse_list(response.body, limit);
        if (auto* error = std::get_if<QString>(&list)) {
            static_cast<Result&>(out) = cannot_connect(*error);
            return out;
        }
        auto& bounded = std::get<json_input::BoundedList>(list);
        out.ok = true;
        out.value = std::move(bounded.items);
        out.total = bounded.total;
        return out;
    } catch (const std::exception& e) {
        static_cast<Result&>(out) = cannot_connect(QString::fromUtf8(e.what()));
    } catch (...) {
        static_cast<Result&>(out) = cannot_connect(QStringLiteral("未知错误"));
    }
    return out;
}

Result latest_version(const Endpoint& endpoint, const QString& current, const QString& platform) {
    // A null text would drop the "=" of its item; the service expects every item as key=value.
    const auto value = [](const QString& text) { return text.isNull() ? QStringLiteral("") : text; };
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("current"), value(current));
    query.addQueryItem(QStringLiteral("platform"), value(platform));
    return request(endpoint, QStringLiteral("GET"),
                   QStringLiteral("/api/version/latest?") + query.toString(QUrl::FullyEncoded));
}

Result ads(const Endpoint& endpoint) {
    return request(endpoint, QStringLiteral("GET"), QStringLiteral("/api/ads"));
}

void set_ca_file_for_tests(const QString& pem_path) {
    http::set_ca_file_for_tests(pem_path);
}

} // namespace remote
