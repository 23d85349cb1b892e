#include "app/models/chat.h"

#include "app/models/answers.h"
#include "app/models/exchange.h"

#include <nlohmann/json.hpp>

namespace models {
namespace {

using nlohmann::json;

json user_content(const ChatRequest& request) {
    if (request.images.empty())
        return request.text.toStdString();
    json parts = json::array({{{"type", "text"}, {"text", request.text.toStdString()}}});
    for (const QByteArray& image : request.images) {
        const std::string url =
            "data:" + image_mime(image).toStdString() + ";base64," + image.toBase64().toStdString();
        parts.push_back({{"type", "image_url"}, {"image_url", {{"url", url}}}});
    }
    return parts;
}

// Why the request cannot be sent, or empty.
QString request_problem(const Service& service, const ChatRequest& request) {
    if (service.base.trimmed().isEmpty())
        return QStringLiteral("缺少模型 API 地址");
    if (service.key.trimmed().isEmpty())
        return QStringLiteral("缺少 API Key");
    if (const QString problem = key_problem(service.key.trimmed()); !problem.isEmpty())
        return problem;
    if (request.model.trimmed().isEmpty())
        return QStringLiteral("未填写模型 ID");
    for (const QByteArray& image : request.images)
        if (image_mime(image).isEmpty())
            return QStringLiteral("图片只能是 JPEG 或 PNG");
    return {};
}

} // namespace

QString image_mime(const QByteArray& bytes) {
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("image/png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QStringLiteral("image/jpeg");
    return {};
}

std::string chat_body(const ChatRequest& request) {
    json messages = json::array();
    if (!request.system.isEmpty())
        messages.push_back({{"role", "system"}, {"content", request.system.toStdString()}});
    messages.push_back({{"role", "user"}, {"content", user_content(request)}});
    json body = {{"model", request.model.trimmed().toStdString()}, {"messages", messages}};
    if (request.temperature)
        body["temperature"] = *request.temperature;
    if (request.max_tokens)
        body["max_tokens"] = *request.max_tokens;
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::variant<QString, Failure> chat(const Service& service, const ChatRequest& request, const Call& call) {
    Call masked_call = call;
    masked_call.secrets << service.key.trimmed();
    if (const QString problem = request_problem(service, request); !problem.isEmpty()) {
        Failure failure = bad_answer(problem);
        failure.kind = FailureKind::bad_request;
        return failure;
    }
    const std::string body = chat_body(request);
    const QString url =
        remote::http::without_trailing_slashes(service.base.trimmed()) + QStringLiteral("/chat/completions");
    const QByteArray bearer = "Bearer " + service.key.trimmed().toUtf8();
    QString text;
    const auto failure = exchange(
        [&] {
            remote::http::Request http;
            http.method = QStringLiteral("POST");
            http.url = url;
            http.proxy = service.proxy;
            http.headers = {{"Content-Type", "application/json"}, {"Authorization", bearer}};
            http.body = body;
            return http;
        },
        masked_call,
        [&](const remote::http::Response& response) -> std::optional<Failure> {
            if (!succeeded(response))
                return status_failure(response);
            auto said = read_chat_answer(response.body);
            if (auto* failure = std::get_if<Failure>(&said))
                return std::move(*failure);
            text = masked(std::get<QString>(said), masked_call.secrets);
            return std::nullopt;
        });
    if (failure)
        return *failure;
    return text;
}

} // namespace models
