/*
 * Holds what the translation providers share, from settings to answers. config_from gathers the
 * settings, and make_provider checks provider, key and language before it builds anything,
 * returning a user-facing reason at the first check that fails. Around each exchange, base_request
 * prepares the request, and the remaining functions turn a failed response or a JSON list into a
 * Problem or the texts. A Problem carries its own retry decision, so the caller need not look at
 * the status again.
 */
#include "app/translate/provider.h"

#include "app/json_input.h"
#include "app/translate/languages.h"

#include <QDateTime>

namespace translate {
namespace {

bool has_control(const QString& text) {
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// What the service said about an error, when it said it in JSON ({"message"}, {"error":
// {"message"}}, {"error_msg"}, {"detail"}), shortened.
QString said(const std::string& body) {
    const auto answer = json_input::parse(body);
    const auto* value = std::get_if<nlohmann::json>(&answer);
    if (!value || !value->is_object())
        return {};
    const nlohmann::json* text = nullptr;
    // There is no break, so a later key replaces an earlier one: "detail" wins over "message", and
    // an "error" member wins over all three. If the winner is not a string, nothing is reported.
    for (const char* key : {"message", "error_msg", "detail"})
        if (value->contains(key))
            text = &(*value)[key];
    // contains must come before []: on a const json, [] with a missing key is undefined behaviour.
    if (const auto e = value->find("error"); e != value->end())
        text = e->is_object() && e->contains("message") ? &(*e)["message"] : &*e;
    if (!text || !text->is_string())
        return {};
    const QString out = QString::fromStdString(text->get<std::string>()).simplified();
    return out.size() > 160 ? out.left(160) + QStringLiteral("…") : out;
}

} // namespace

Config config_from(const db::Settings& settings) {
    Config config;
    config.provider = settings.value(db::key::translate_provider).trimmed();
    config.key = settings.value(db::key::translate_key).trimmed();
    // Only openai falls back to the model key and reads model and address. For the others address
    // stays empty, which selects the provider's own.
    if (config.provider == QLatin1String("openai")) {
        if (config.key.isEmpty())
            config.key = settings.value(db::key::model_api_key).trimmed();
        config.model = settings.value(db::key::model_name).trimmed();
        config.address = settings.value(db::key::model_api_base).trimmed();
    }
    config.target = settings.value(db::key::subtitle_target_lang).trimmed();
    // Set even when the setting is empty, and an empty proxy means a direct connection, not the
    // process's proxy.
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
    request.timeout = config.timeout;
    request.deadline = config.deadline;
    // Replaces the general 16 MiB body limit with the configuration's, 4 MiB by default. Headers
    // and body are left for the caller to add.
    request.max_body = config.max_answer;
    request.proxy = config.proxy;
    return request;
}

Problem status_problem(const remote::http::Response& response) {
    const long status = response.status;
    if (status == 401 || status == 403)
        return {QStringLiteral("翻译密钥无效"), false, {}};
    if (status == 429)
        return {QStringLiteral("翻译服务请求过于频繁"), true, retry_after(response.retry_after)};
    if (status == 456)
        return {QStringLiteral("翻译额度已用完"), false, {}};
    // Reached by statuses without a text of their own. A 503 with Retry-After "20" is retried with
    // a wait of 20000 ms; a 404 is not retried, and its Retry-After is ignored.
    const QString text = said(response.body);
    QString reason = QStringLiteral("翻译服务返回 %1").arg(status);
    if (!text.isEmpty())
        reason += QStringLiteral("（%1）").arg(text);
    return {reason, status >= 500, status >= 500 ? retry_after(response.retry_after) : std::nullopt};
}

Problem transport_problem(const remote::http::Response& response) {
    return {response.error, response.timed_out, {}};
}

std::optional<std::chrono::milliseconds> retry_after(const QString& value) {
    const QString text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // number separates a count of seconds from a date: "120" gives 120000 ms, and a negative count
    // gives none without being tried as a date.
    bool number = false;
    const qlonglong seconds = text.toLongLong(&number);
    if (number)
        return seconds < 0 ? std::nullopt : std::optional(std::chrono::milliseconds(seconds * 1000));
    const QDateTime when = QDateTime::fromString(text, Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    // A date already past gives a wait of zero, not a negative one.
    return std::chrono::milliseconds(std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(when)));
}

Problem count_problem(std::size_t expected, std::size_t received) {
    return {
        QStringLiteral("翻译结果条数不符（应为 %1 条，收到 %2 条）").arg(expected).arg(received), false, {}};
}

Answer texts_of(const nlohmann::json& list, std::size_t expected, const char* member,
                const QString& unreadable) {
    // The count is checked before the items are read, so a list of the wrong length is reported as
    // such even when its items are unreadable too.
    if (list.size() != expected)
        return count_problem(expected, list.size());
    std::vector<QString> out;
    out.reserve(expected);
    for (const nlohmann::json& item : list) {
        const nlohmann::json* text = &item;
        // A null member means the items are the strings themselves. One unreadable item rejects
        // the whole answer; a partial list is never returned.
        if (member) {
            if (!item.is_object() || !item.contains(member))
                return Problem{unreadable, false, {}};
            text = &item[member];
        }
        if (!text->is_string())
            return Problem{unreadable, false, {}};
        out.push_back(QString::fromStdString(text->get<std::string>()));
    }
    return out;
}

} // namespace translate
