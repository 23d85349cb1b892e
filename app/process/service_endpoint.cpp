#include "app/process/service_endpoint.h"

#include "app/db/settings.h"
#include "app/service/http_client.h"

namespace remote {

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

Endpoint service_endpoint() {
    return {server_url()};
}

Result request(const QString& method, const QString& path, const std::optional<nlohmann::json>& body,
               std::chrono::milliseconds timeout, std::chrono::milliseconds deadline) {
    return request(service_endpoint(), method, path, body, timeout, deadline);
}

Announcements announcements(std::size_t limit, const Limits& limits) {
    return announcements(service_endpoint(), limit, limits);
}

Result latest_version(const QString& current, const QString& platform) {
    return latest_version(service_endpoint(), current, platform);
}

Result ads() {
    return ads(service_endpoint());
}

} // namespace remote
