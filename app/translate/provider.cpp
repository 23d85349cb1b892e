#include "app/translate/provider.h"

#include "app/models/exchange.h"
#include "app/translate/languages.h"

#include <nlohmann/json.hpp>

namespace translate {
namespace {

bool has_control(const QString& text) {
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

} // namespace

Config config_from(const db::Settings& settings) {
    Config config;
    config.provider = settings.value(db::key::translate_provider).trimmed();
    config.key = settings.value(db::key::translate_key).trimmed();
    if (config.provider == QLatin1String("openai")) {
        if (config.key.isEmpty())
            config.key = settings.value(db::key::model_api_key).trimmed();
        config.model = settings.value(db::key::model_name).trimmed();
        config.address = settings.value(db::key::model_api_base).trimmed();
    }
    // A list of languages is translated one language at a time; the first stands for the list.
    const QString typed = settings.value(db::key::subtitle_target_lang).trimmed();
    const QStringList languages = target_languages(typed);
    config.target = languages.size() > 1 ? languages.front() : typed;
    config.proxy = settings.value(db::key::proxy_url).trimmed();
    return config;
}

std::variant<std::unique_ptr<Provider>, QString> make_provider(const Config& config) {
    const QString& provider = config.provider;
    if (provider.isEmpty() || provider == QLatin1String("none"))
        return QStringLiteral("未选择翻译服务");
    if (provider != QLatin1String("openai") && provider != QLatin1String("deepl") &&
        provider != QLatin1String("baidu"))
        return QStringLiteral("不支持的翻译服务「%1」").arg(provider);
    if (config.key.isEmpty())
        return QStringLiteral("未填写翻译密钥");
    // A line break in a key would add request headers or form fields of its own.
    if (has_control(config.key))
        return QStringLiteral("翻译密钥含有不可见的控制字符");
    // Resolved before the provider branches because each of them needs a name or code from the
    // language.
    const auto language = language_of(config.target);
    if (!language)
        return QStringLiteral("不支持的目标语言「%1」").arg(config.target);

    if (provider == QLatin1String("openai")) {
        if (config.address.isEmpty() || config.model.isEmpty())
            return QStringLiteral("请填写「模型 API 地址」和「文本模型 ID」");
        return make_openai(config, language->name);
    }
    if (provider == QLatin1String("deepl")) {
        if (language->deepl.isEmpty())
            return QStringLiteral("DeepL 不支持目标语言「%1」").arg(config.target);
        return make_deepl(config, language->deepl);
    }
    if (language->baidu.isEmpty())
        return QStringLiteral("百度翻译不支持目标语言「%1」").arg(config.target);
    // The first colon must have text on both sides: -1 means no colon, 0 an empty APPID, and the
    // last index an empty secret. "12:ab" has its colon at 2 of 5 characters and passes.
    const qsizetype colon = config.key.indexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == config.key.size() - 1)
        return QStringLiteral("百度翻译密钥需写成「APPID:密钥」");
    return make_baidu(config, language->baidu);
}

remote::http::Request base_request(const Config& config, const QString& url) {
    remote::http::Request request;
    request.method = QStringLiteral("POST");
    request.url = url;
    request.proxy = config.proxy;
    return request;
}

Answer exchange_texts(const models::Call& call, const std::function<remote::http::Request()>& make,
                      const std::function<Answer(const remote::http::Response&)>& read) {
    std::vector<QString> texts;
    const auto failure =
        models::exchange(make, call, [&](const remote::http::Response& response) -> std::optional<Problem> {
            Answer answer = read(response);
            if (auto* problem = std::get_if<Problem>(&answer))
                return std::move(*problem);
            texts = std::move(std::get<std::vector<QString>>(answer));
            return std::nullopt;
        });
    if (failure)
        return worded(*failure);
    return texts;
}

Problem problem_of(models::FailureKind kind, const QString& reason,
                   std::optional<std::chrono::milliseconds> wait) {
    Problem problem;
    problem.kind = kind;
    problem.reason = reason;
    problem.wait = wait;
    return problem;
}

Problem status_problem(const remote::http::Response& response) {
    Problem problem = models::status_failure(response);
    // DeepL's own status for a used-up quota.
    if (response.status == 456)
        problem.kind = models::FailureKind::no_balance;
    return worded(std::move(problem));
}

Problem worded(models::Failure failure) {
    using models::FailureKind;
    if (failure.kind == FailureKind::stopped)
        return failure;
    if (failure.status == 0) {
        // No answer: "无法连接翻译服务：…" (the call names the service) or the transport's own
        // text ("服务器响应超时"); a provider's reason stays.
        if (failure.transport() && failure.kind != FailureKind::network && !failure.detail.isEmpty())
            failure.reason = failure.detail;
        return failure;
    }
    const long status = failure.status;
    if (status == 401 || status == 403)
        failure.reason = QStringLiteral("翻译密钥无效");
    else if (failure.kind == FailureKind::no_balance)
        failure.reason = QStringLiteral("翻译额度已用完");
    else if (status == 429)
        failure.reason = QStringLiteral("翻译服务请求过于频繁");
    else
        failure.reason = failure.detail.isEmpty()
                             ? QStringLiteral("翻译服务返回 %1").arg(status)
                             : QStringLiteral("翻译服务返回 %1（%2）").arg(status).arg(failure.detail);
    return failure;
}

Problem count_problem(std::size_t expected, std::size_t received) {
    return models::bad_answer(
        QStringLiteral("翻译结果条数不符（应为 %1 条，收到 %2 条）").arg(expected).arg(received));
}

Answer texts_of(const nlohmann::json& list, std::size_t expected, const char* member,
                const QString& unreadable) {
    if (list.size() != expected)
        return count_problem(expected, list.size());
    std::vector<QString> out;
    out.reserve(expected);
    for (const nlohmann::json& item : list) {
        const nlohmann::json* text = &item;
        if (member) {
            if (!item.is_object() || !item.contains(member))
                return models::bad_answer(unreadable);
            text = &item[member];
        }
        if (!text->is_string())
            return models::bad_answer(unreadable);
        out.push_back(QString::fromStdString(text->get<std::string>()));
    }
    return out;
}

} // namespace translate
