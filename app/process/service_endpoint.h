#pragma once

#include "app/service/remote.h"

// The announcement and version service as this installation is configured to reach it, and the
// service calls made there. The service client itself is told where to go (remote::Endpoint);
// this is where the address comes from.
namespace remote {

// The service address in use, without trailing "/": QHYF_SERVER (trimmed) when set, else the
// server_url setting, else DEFAULT_SERVER (also when the store cannot be read).
QString server_url();
Endpoint service_endpoint();

// The calls of service/remote.h at service_endpoint().
Result request(const QString& method, const QString& path,
               const std::optional<nlohmann::json>& body = std::nullopt,
               std::chrono::milliseconds timeout = std::chrono::seconds(15),
               std::chrono::milliseconds deadline = std::chrono::seconds(60));
Announcements announcements(std::size_t limit = NOTICE_LIMIT, const Limits& limits = {});
Result latest_version(const QString& current = {}, const QString& platform = QStringLiteral("windows"));
Result ads();

} // namespace remote
