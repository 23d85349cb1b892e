#include "app/service/connection_checks.h"

#include "app/json_input.h"
#include "app/service/http_client.h"

#include <nlohmann/json.hpp>
#include <variant>

namespace remote {
namespace {

CheckOutcome failed(const QString& reason) {
    return {false, QStringLiteral("连接失败：%1").arg(reason)};
}

// A short excerpt of what the server said about an error status, when it said it in JSON:
// {"error": {"message": …}}, {"error": "…"}, {"detail": …} or {"message": …}.
QString server_message(const std::string& body) {
    // An error body that is not a JSON object, such as a proxy's HTML page, gives an empty text,
    // and the caller then shows the status alone.
    const auto answer = json_input::parse(body);
    const auto* value = std::get_if<nlohmann::json>(&answer);
    if (!value || !value->is_object())
        return {};
    const nlohmann::json& parsed = *value;
    const nlohmann::json* said = nullptr;
    // The first key present decides, even if its value is of no use: an "error" object without
    // "message" ends with an empty text although "detail" may exist.
    if (const auto e = parsed.find("error"); e != parsed.end()) {
        if (e->is_object() && e->contains("message"))
            said = &(*e)["message"];
        else
            said = &*e;
    } else if (const auto d = parsed.find("detail"); d != parsed.end()) {
        said = &*d;
    } else if (const auto m = parsed.find("message"); m != parsed.end()) {
        said = &*m;
    }
    if (!said || !said->is_string())
        return {};
    const QString text = QString::fromStdString(said->get<std::string>()).simplified();
    // Whitespace was collapsed before, so the limit of 200 counts what is shown; the ellipsis
    // comes on top of it.
    return text.size() > 200 ? text.left(200) + QStringLiteral("…") : text;
}

// GET url; the decoded JSON of a successful answer (an empty body reads as {}), or the reason.
std::variant<nlohmann::json, QString> get_json(const QString& url, std::chrono::milliseconds timeout) {
    http::Request request;
    request.url = url;
    request.timeout = timeout;
    const http::Response response = http::perform(request);
    if (!response.completed)
        return response.error;
    if (response.status < 200 || response.status > 299) {
        const QString said = server_message(response.body);
        const QString status = QStringLiteral("服务器返回 %1").arg(response.status);
        return said.isEmpty() ? status : status + QStringLiteral("（%1）").arg(said);
    }
    if (response.body.empty())
        return nlohmann::json::object();
    return json_input::parse(response.body);
}

} // namespace

CheckOutcome test_server(const QString& address, std::chrono::milliseconds timeout) {
    const QString base = http::without_trailing_slashes(address.trimmed());
    if (base.isEmpty())
        return failed(QStringLiteral("地址为空"));
    try {
        const auto answer = get_json(base + QStringLiteral("/api/version/latest?platform=windows"), timeout);
        if (const auto* reason = std::get_if<QString>(&answer))
            return failed(*reason);
        return {true, QStringLiteral("连接成功，服务器响应正常")};
    } catch (const std::exception& e) {
        return failed(QString::fromUtf8(e.what()));
    }
}

} // namespace remote
