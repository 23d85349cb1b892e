#include "app/models/model_list.h"

#include "app/json_input.h"
#include "app/models/exchange.h"

#include <nlohmann/json.hpp>

namespace models {
namespace {

using nlohmann::json;

QStringList ids_of(const json& answer) {
    QStringList listed;
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_array())
        return listed;
    for (const json& model : *data) {
        if (!model.is_object())
            continue;
        const auto id = model.find("id");
        if (id == model.end() || id->is_null())
            continue;
        listed << (id->is_string() ? QString::fromStdString(id->get<std::string>())
                                   : QString::fromStdString(id->dump()));
    }
    return listed;
}

// The check's words for a failure, as the page has always shown them.
QString check_reason(const Failure& failure) {
    if (failure.status != 0) {
        const QString status = QStringLiteral("服务器返回 %1").arg(failure.status);
        return failure.detail.isEmpty() ? status : status + QStringLiteral("（%1）").arg(failure.detail);
    }
    return failure.transport() ? failure.detail : failure.reason;
}

remote::CheckOutcome check_failed(const QString& reason) {
    return {false, QStringLiteral("连接失败：%1").arg(reason)};
}

} // namespace

std::variant<QStringList, Failure> list_models(const Service& service, const Call& call) {
    Call masked_call = call;
    masked_call.secrets << service.key.trimmed();
    const QString key = service.key.trimmed();
    const QString url =
        remote::http::without_trailing_slashes(service.base.trimmed()) + QStringLiteral("/models");
    QStringList listed;
    auto failure = exchange(
        [&] {
            remote::http::Request request;
            request.url = url;
            request.proxy = service.proxy;
            request.headers = {{"Authorization", "Bearer " + key.toUtf8()}};
            return request;
        },
        masked_call,
        [&](const remote::http::Response& response) -> std::optional<Failure> {
            if (!succeeded(response))
                return status_failure(response);
            if (response.body.empty())
                return std::nullopt;
            auto parsed = json_input::parse(response.body);
            if (const auto* error = std::get_if<QString>(&parsed))
                return bad_answer(*error);
            const json& answer = std::get<json>(parsed);
            if (!answer.is_object())
                return bad_answer(QStringLiteral("模型列表不是 JSON 对象"));
            listed = ids_of(answer);
            return std::nullopt;
        });
    if (failure)
        return *failure;
    return listed;
}

remote::CheckOutcome test_models(const QString& base, const QString& key, const QStringList& wanted,
                                 std::chrono::milliseconds timeout) {
    const QString address = remote::http::without_trailing_slashes(base.trimmed());
    const QString credential = key.trimmed();
    if (address.isEmpty() || credential.isEmpty())
        return check_failed(QStringLiteral("缺少模型 API 地址或 API Key"));
    if (const QString problem = key_problem(credential); !problem.isEmpty())
        return check_failed(problem);

    Call call;
    call.timeout = timeout;
    call.attempt_deadline = remote::http::DEFAULT_DEADLINE;
    call.deadline = remote::http::DEFAULT_DEADLINE;
    call.retries = 0;
    call.max_answer = remote::http::MAX_BODY_BYTES;
    call.label = QStringLiteral("模型列表请求");
    // The page's check goes where the operator typed, through the process's proxy.
    const auto listed = list_models({address, credential, std::nullopt}, call);
    if (const auto* failure = std::get_if<Failure>(&listed))
        return check_failed(masked(check_reason(*failure), {credential}));

    const QStringList& ids = std::get<QStringList>(listed);
    QStringList missing;
    for (const QString& id : wanted) {
        const QString wanted_id = id.trimmed();
        if (!wanted_id.isEmpty() && !ids.contains(wanted_id) && !missing.contains(wanted_id))
            missing << wanted_id;
    }
    if (!missing.isEmpty())
        return {true, QStringLiteral("接口已连接；以下模型未在平台模型列表中：") +
                          missing.join(QStringLiteral("、"))};
    return {true, QStringLiteral("接口已连接，所填模型均在平台模型列表中")};
}

} // namespace models
