/*
 * Runs two blocking checks, one of a model API and one of a server, and turns the result into a
 * flag and a message for the user. Both clean up the address, fetch JSON through get_json and stop
 * at the first reason for failure. get_json folds transport errors, HTTP error statuses and
 * unreadable bodies into a single reason text, so the checks have one failure case to handle.
 * Exceptions derived from std::exception raised during a check become failed outcomes too.
 */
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
std::variant<nlohmann::json, QString> get_json(const QString& url,
                                               std::vector<std::pair<QByteArray, QByteArray>> headers,
                                               std::chrono::milliseconds timeout) {
    http::Request request;
    request.url = url;
    request.headers = std::move(headers);
    request.timeout = timeout;
    const http::Response response = http::perform(request);
    // Not completed means there is no HTTP answer to judge, so the client's own error text is the
    // reason.
    if (!response.completed)
        return response.error;
    if (response.status < 200 || response.status > 299) {
        const QString said = server_message(response.body);
        const QString status = QStringLiteral("服务器返回 %1").arg(response.status);
        return said.isEmpty() ? status : status + QStringLiteral("（%1）").arg(said);
    }
    // An empty body is not valid JSON, so a 204 would otherwise be reported as a parse failure.
    if (response.body.empty())
        return nlohmann::json::object();
    return json_input::parse(response.body);
}

// Some providers echo the credential in their error text; it must never reach the screen.
QString without_key(QString text, const QString& key) {
    // An empty search text matches between characters, and the mask would then be inserted
    // throughout the message.
    if (!key.isEmpty())
        text.replace(key, QStringLiteral("••••"));
    return text;
}

} // namespace

// The outcome is ok once the provider answers with a JSON object. Models it does not list change
// the message, not the flag.
CheckOutcome test_models(const QString& base, const QString& key, const QStringList& wanted,
                         std::chrono::milliseconds timeout) {
    const QString address = http::without_trailing_slashes(base.trimmed());
    const QString credential = key.trimmed();
    if (address.isEmpty() || credential.isEmpty())
        return failed(QStringLiteral("缺少模型 API 地址或 API Key"));
    // A line break in the key would add request headers of its own.
    for (const QChar c : credential)
        if (c.category() == QChar::Other_Control)
            return failed(QStringLiteral("API Key 含有不可见的控制字符"));

    try {
        auto answer = get_json(address + QStringLiteral("/models"),
                               {{"Authorization", "Bearer " + credential.toUtf8()}}, timeout);
        // The reason may quote the server's own words, so the key is masked before it is shown.
        if (const auto* reason = std::get_if<QString>(&answer))
            return failed(without_key(*reason, credential));
        const auto& value = std::get<nlohmann::json>(answer);
        if (!value.is_object())
            return failed(QStringLiteral("模型列表不是 JSON 对象"));

        QStringList listed;
        // An object without a "data" array is accepted as an empty list, so every model asked for
        // is then reported as not listed.
        if (const auto data = value.find("data"); data != value.end() && data->is_array()) {
            for (const auto& model : *data) {
                if (!model.is_object())
                    continue;
                const auto id = model.find("id");
                if (id == model.end() || id->is_null())
                    continue;
                // An id that is not a string is compared by its JSON text, so the number 7 matches
                // a wanted "7".
                listed << (id->is_string() ? QString::fromStdString(id->get<std::string>())
                                           : QString::fromStdString(id->dump()));
            }
        }
        QStringList missing;
        for (const QString& id : wanted) {
            const QString wanted_id = id.trimmed();
            // With "a", " a " and "b" wanted and only "b" listed, missing holds "a" once: ids are
            // trimmed, and repeats are dropped.
            if (!wanted_id.isEmpty() && !listed.contains(wanted_id) && !missing.contains(wanted_id))
                missing << wanted_id;
        }
        if (!missing.isEmpty())
            return {true, QStringLiteral("接口已连接；以下模型未在平台模型列表中：") +
                              missing.join(QStringLiteral("、"))};
        return {true, QStringLiteral("接口已连接，所填模型均在平台模型列表中")};
    } catch (const std::exception& e) {
        return failed(without_key(QString::fromUtf8(e.what()), credential));
    }
}

// The content of the answer is not looked at: once get_json returns a value rather than a reason,
// the check passes, also for an empty 2xx body.
CheckOutcome test_server(const QString& address, std::chrono::milliseconds timeout) {
    const QString base = http::without_trailing_slashes(address.trimmed());
    if (base.isEmpty())
        return failed(QStringLiteral("地址为空"));
    try {
        const auto answer =
            get_json(base + QStringLiteral("/api/version/latest?platform=windows"), {}, timeout);
        if (const auto* reason = std::get_if<QString>(&answer))
            return failed(*reason);
        return {true, QStringLiteral("连接成功，服务器响应正常")};
    } catch (const std::exception& e) {
        return failed(QString::fromUtf8(e.what()));
    }
}

} // namespace remote
