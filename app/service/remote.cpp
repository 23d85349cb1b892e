#include "app/service/remote.h"

#include "app/db/settings.h"
#include "app/json_input.h"
#include "app/service/http_client.h"

#include <QUrlQuery>

namespace remote {
namespace {

Result failure_detail(const QString& text) {
    return {false, nlohmann::json{{"detail", text.toStdString()}}};
}

Result cannot_connect(const QString& error) {
    return failure_detail(QStringLiteral("无法连接服务器：%1").arg(error));
}

} // namespace

QString server_url() {
    const QString from_env = qEnvironmentVariable("QHYF_SERVER").trimmed();
    if (!from_env.isEmpty())
        return http::without_trailing_slashes(from_env);
    try {
        QString address = db::get_settings().value(db::key::server_url);
        if (address.isEmpty())
            address = QString::fromLatin1(DEFAULT_SERVER);
        // Only slashes come off: the setting is used as the user saved it.
        return http::without_trailing_slashes(address);
    } catch (...) {
        return QString::fromLatin1(DEFAULT_SERVER);
    }
}

Result request(const QString& method, const QString& path, const std::optional<nlohmann::json>& body,
               std::chrono::milliseconds timeout) {
    try {
        http::Request request;
        request.method = method;
        request.url = server_url() + path;
        request.timeout = timeout;
        request.headers.push_back({"Content-Type", "application/json"});
        if (body)
            request.body = body->dump(-1, ' ', /*ensure_ascii=*/true);

        const http::Response response = http::perform(request);
        if (!response.completed)
            return cannot_connect(response.error);

        auto answer = json_input::parse(response.body);
        if (response.status >= 200 && response.status <= 299) {
            if (auto* error = std::get_if<QString>(&answer))
                return cannot_connect(*error);
            return {true, std::move(std::get<nlohmann::json>(answer))};
        }
        // An error status: the service's own JSON error when it sent one.
        if (auto* value = std::get_if<nlohmann::json>(&answer))
            return {false, std::move(*value)};
        return failure_detail(QStringLiteral("服务器返回 %1").arg(response.status));
    } catch (const std::exception& e) {
        return cannot_connect(QString::fromUtf8(e.what()));
    } catch (...) {
        return cannot_connect(QStringLiteral("未知错误"));
    }
}

Result announcements() {
    return request(QStringLiteral("GET"), QStringLiteral("/api/announcements"));
}

Result latest_version(const QString& current, const QString& platform) {
    // A null text would drop the "=" of its item; the service expects every item as key=value.
    const auto value = [](const QString& text) { return text.isNull() ? QStringLiteral("") : text; };
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("current"), value(current));
    query.addQueryItem(QStringLiteral("platform"), value(platform));
    return request(QStringLiteral("GET"),
                   QStringLiteral("/api/version/latest?") + query.toString(QUrl::FullyEncoded));
}

Result ads() {
    return request(QStringLiteral("GET"), QStringLiteral("/api/ads"));
}

void set_ca_file_for_tests(const QString& pem_path) {
    http::set_ca_file_for_tests(pem_path);
}

} // namespace remote
