#include "app/models/failure.h"

#include "app/json_input.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

namespace models {
namespace {

// The error an answer describes, in the shapes providers and relays use.
struct ErrorWords {
    QString code;
    QString type;
    QString message;
};

QString text_of(const nlohmann::json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number())
        return QString::fromStdString(value.dump());
    return {};
}

QString member_text(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? QString() : text_of(*it);
}

ErrorWords words_of(const nlohmann::json& answer) {
    ErrorWords words;
    if (!answer.is_object())
        return words;
    for (const char* key : {"message", "msg", "error_msg", "detail"})
        if (const QString text = member_text(answer, key); !text.isEmpty())
            words.message = text;
    words.code = member_text(answer, "code");
    if (words.code.isEmpty())
        words.code = member_text(answer, "error_code");
    if (const auto e = answer.find("error"); e != answer.end()) {
        if (e->is_object()) {
            if (const QString text = member_text(*e, "message"); !text.isEmpty())
                words.message = text;
            if (const QString code = member_text(*e, "code"); !code.isEmpty())
                words.code = code;
            words.type = member_text(*e, "type");
        } else if (e->is_string()) {
            words.message = text_of(*e);
        }
    }
    return words;
}

bool says_any(const QString& text, std::initializer_list<const char*> phrases) {
    for (const char* phrase : phrases)
        if (text.contains(QString::fromUtf8(phrase), Qt::CaseInsensitive))
            return true;
    return false;
}

FailureKind kind_of(long status, const ErrorWords& words) {
    const QString marks = words.code + QLatin1Char(' ') + words.type;
    const QString all = marks + QLatin1Char(' ') + words.message;
    if (says_any(marks, {"model_not_found"}) ||
        says_any(words.message, {"无可用渠道", "no available channel"}))
        return FailureKind::unavailable;
    if (says_any(marks, {"content_policy_violation", "moderation", "content_filter"}) ||
        says_any(words.message, {"content policy", "moderation", "safety system", "审核", "违规", "敏感"}))
        return FailureKind::moderation;
    if (status == 402 || says_any(all, {"insufficient_quota", "insufficient_balance", "billing_hard_limit",
                                        "insufficient balance", "余额不足", "额度不足"}))
        return FailureKind::no_balance;
    if (status == 401 || status == 403 || says_any(marks, {"invalid_api_key"}))
        return FailureKind::refused_key;
    if (status == 429)
        return FailureKind::rate_limited;
    if (status >= 500)
        return FailureKind::server_error;
    if (status >= 400)
        return FailureKind::bad_request;
    return FailureKind::bad_answer;
}

QString shortened(const QString& text, qsizetype longest) {
    const QString simple = text.simplified();
    return simple.size() > longest ? simple.left(longest) + QStringLiteral("…") : simple;
}

QString worded(FailureKind kind, long status, const QString& said) {
    const QString http = status ? QStringLiteral("（HTTP %1）").arg(status) : QString();
    QString head;
    switch (kind) {
    case FailureKind::unavailable:
        head = QStringLiteral("模型暂无可用通道") + http;
        break;
    case FailureKind::moderation:
        head = QStringLiteral("审核拒绝") + http;
        break;
    case FailureKind::no_balance:
        head = QStringLiteral("余额不足") + http;
        break;
    case FailureKind::refused_key:
        head = QStringLiteral("鉴权失败，API Key 无效或无权使用") + http;
        break;
    case FailureKind::rate_limited:
        head = QStringLiteral("请求过于频繁") + http;
        break;
    default:
        head = status ? QStringLiteral("模型服务返回 %1").arg(status) : QStringLiteral("模型服务返回错误");
        break;
    }
    return said.isEmpty() ? head : head + QStringLiteral("：") + said;
}

Failure classified(long status, const ErrorWords& words) {
    Failure failure;
    failure.kind = kind_of(status, words);
    failure.status = status;
    failure.code = words.code;
    failure.detail = shortened(words.message, 200);
    failure.reason = worded(failure.kind, status, failure.detail);
    return failure;
}

} // namespace

bool Failure::transport() const {
    return kind == FailureKind::stopped || kind == FailureKind::timed_out || kind == FailureKind::network ||
           kind == FailureKind::too_large;
}

Failure transport_failure(const remote::http::Response& response, const QString& service) {
    Failure failure;
    failure.detail = response.error;
    failure.reason = response.error;
    if (response.stopped) {
        failure.kind = FailureKind::stopped;
        failure.reason = STOPPED;
    } else if (response.timed_out) {
        failure.kind = FailureKind::timed_out;
    } else if (response.too_large) {
        failure.kind = FailureKind::too_large;
    } else {
        failure.kind = FailureKind::network;
        failure.reason = QStringLiteral("无法连接%1：%2").arg(service, response.error);
    }
    return failure;
}

Failure status_failure(const remote::http::Response& response) {
    const auto parsed = json_input::parse(response.body);
    const auto* answer = std::get_if<nlohmann::json>(&parsed);
    Failure failure = classified(response.status, answer ? words_of(*answer) : ErrorWords{});
    if (failure.kind == FailureKind::rate_limited || failure.kind == FailureKind::server_error)
        failure.wait = retry_after(response.retry_after);
    return failure;
}

std::optional<Failure> answer_failure(const nlohmann::json& answer) {
    if (!answer.is_object() || !answer.contains("error") || answer["error"].is_null())
        return std::nullopt;
    return classified(0, words_of(answer));
}

Failure bad_answer(const QString& reason) {
    Failure failure;
    failure.kind = FailureKind::bad_answer;
    failure.reason = reason;
    return failure;
}

Failure stopped() {
    Failure failure;
    failure.kind = FailureKind::stopped;
    failure.reason = STOPPED;
    failure.detail = STOPPED;
    return failure;
}

bool standard_retry(const Failure& failure) {
    return failure.kind == FailureKind::timed_out || failure.kind == FailureKind::rate_limited ||
           failure.kind == FailureKind::server_error;
}

QString service_said(const std::string& body, qsizetype longest) {
    const auto parsed = json_input::parse(body);
    const auto* answer = std::get_if<nlohmann::json>(&parsed);
    if (!answer)
        return {};
    return shortened(words_of(*answer).message, longest);
}

std::optional<std::chrono::milliseconds> retry_after(const QString& value) {
    const QString text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool number = false;
    const qlonglong seconds = text.toLongLong(&number);
    if (number)
        return seconds < 0 ? std::nullopt : std::optional(std::chrono::milliseconds(seconds * 1000));
    const QDateTime when = QDateTime::fromString(text, Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    return std::chrono::milliseconds(std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(when)));
}

QString masked(QString text, const QStringList& secrets) {
    QStringList all;
    for (const QString& secret : secrets) {
        all << secret.trimmed();
        for (const QString& part : secret.split(QLatin1Char(':')))
            all << part.trimmed();
    }
    // The longest first, so that a key holding another is masked whole.
    std::sort(all.begin(), all.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& secret : all)
        if (secret.size() >= 4)
            text.replace(secret, QStringLiteral("••••"));
    return text;
}

void mask(Failure& failure, const QStringList& secrets) {
    failure.reason = masked(failure.reason, secrets);
    failure.detail = masked(failure.detail, secrets);
    failure.code = masked(failure.code, secrets);
}

QString key_problem(const QString& key) {
    for (const QChar c : key)
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("API Key 含有不可见的控制字符");
    return {};
}

} // namespace models
