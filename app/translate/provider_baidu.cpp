// Baidu's general translation API: a form POST of q (the texts, one per line), from, to, appid,
// salt and sign = MD5(appid + q + salt + secret); the answer lists one trans_result per line.
// Errors come back with status 200 and an error_code.

#include "app/json_input.h"
#include "app/translate/provider.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrl>
#include <nlohmann/json.hpp>

namespace translate {
namespace {

// Percent-encoding the value keeps its own & and = from splitting the form: a&b goes out as a%26b,
// and the line breaks between the texts of q as %0A. The name is written as given, so it must be
// one that needs no encoding.
QByteArray form_field(const char* name, const QString& value) {
    return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
}

// The code comes back as text whether the answer holds it as a string or as a number: "54003" and
// 54003 both give 54003. A missing or null code gives an empty string, which read() takes as no
// error.
QString code_of(const nlohmann::json& answer) {
    const auto it = answer.find("error_code");
    if (it == answer.end() || it->is_null())
        return {};
    return it->is_string() ? QString::fromStdString(it->get<std::string>())
                           : QString::fromStdString(it->dump());
}

Problem error_problem(const QString& code, const nlohmann::json& answer) {
    using models::FailureKind;
    using namespace std::chrono_literals;
    if (code == QLatin1String("52003") || code == QLatin1String("54001") || code == QLatin1String("90107"))
        return problem_of(FailureKind::refused_key, QStringLiteral("翻译密钥无效"));
    if (code == QLatin1String("52001"))
        return problem_of(FailureKind::timed_out, QStringLiteral("服务器响应超时"));
    if (code == QLatin1String("52002"))
        return problem_of(FailureKind::server_error, QStringLiteral("百度翻译系统错误"));
    if (code == QLatin1String("54003") || code == QLatin1String("54005"))
        return problem_of(FailureKind::rate_limited, QStringLiteral("翻译服务请求过于频繁"),
                          std::chrono::milliseconds(1s));
    if (code == QLatin1String("54004"))
        return problem_of(FailureKind::no_balance, QStringLiteral("百度翻译账户余额不足"));
    // Refused for this machine for as long as the account says so.
    if (code == QLatin1String("58000"))
        return problem_of(FailureKind::refused_key, QStringLiteral("本机 IP 不在百度翻译的白名单中"));
    if (code == QLatin1String("58001"))
        return problem_of(FailureKind::bad_request, QStringLiteral("百度翻译不支持该目标语言"));
    QString message;
    if (const auto it = answer.find("error_msg"); it != answer.end() && it->is_string())
        message = QString::fromStdString(it->get<std::string>()).simplified().left(120);
    return problem_of(FailureKind::bad_request,
                      QStringLiteral("百度翻译返回错误 %1%2")
                          .arg(code, message.isEmpty() ? QString() : QStringLiteral("（%1）").arg(message)));
}

class Baidu : public Provider {
public:
    // The key is split at its first colon, so 123:ab:c gives the appid 123 and the secret ab:c.
    // Both halves are trimmed, since a stray space would change the signature.
    Baidu(Config config, QString to) : config_(std::move(config)), to_(std::move(to)) {
        const qsizetype colon = config_.key.indexOf(QLatin1Char(':'));
        appid_ = config_.key.left(colon).trimmed();
        secret_ = config_.key.mid(colon + 1).trimmed();
    }

    QString cache_name() const override { return QStringLiteral("baidu"); }
    // The API takes about 6,000 bytes of q; Chinese text is three bytes a character.
    qsizetype max_chars() const override { return 1800; }
    // A line break separates texts in q, so a cue's lines travel as one line.
    QString unit_text(const QString& text) const override {
        // translate_texts() applies this before it looks in the cache, so the flattened text is
        // also the cache key.
        return QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
    }

    Answer send(const std::vector<QString>& texts, const models::Call& call) const override {
        // Each attempt is signed with a fresh salt.
        return exchange_texts(
            call, [&] { return request(texts); },
            [&](const remote::http::Response& response) { return read(response, texts.size()); });
    }

private:
    remote::http::Request request(const std::vector<QString>& texts) const {
        QStringList lines;
        for (const QString& text : texts)
            lines << text;
        const QString q = lines.join(QLatin1Char('\n'));
        const QString salt = QString::number(QRandomGenerator::global()->bounded(100000, 999999999));
        const QByteArray sign =
            QCryptographicHash::hash((appid_ + q + salt + secret_).toUtf8(), QCryptographicHash::Md5).toHex();
        QString root = remote::http::without_trailing_slashes(config_.address);
        if (root.isEmpty())
            root = QStringLiteral("https://fanyi-api.baidu.com");
        remote::http::Request request =
            base_request(config_, root + QStringLiteral("/api/trans/vip/translate"));
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        const QByteArray body = form_field("q", q) + '&' + form_field("from", QStringLiteral("auto")) + '&' +
                                form_field("to", to_) + '&' + form_field("appid", appid_) + '&' +
                                form_field("salt", salt) + '&' + QByteArray("sign=") + sign;
        request.body = body.toStdString();
        return request;
    }

    Answer read(const remote::http::Response& response, std::size_t expected) const {
        if (response.status < 200 || response.status > 299)
            return status_problem(response);
        const auto parsed = json_input::parse(response.body);
        const auto* answer = std::get_if<nlohmann::json>(&parsed);
        if (!answer || !answer->is_object())
            return models::bad_answer(QStringLiteral("百度翻译的回答格式无法识别"));
        if (const QString code = code_of(*answer); !code.isEmpty() && code != QLatin1String("52000"))
            return error_problem(code, *answer);
        const auto results = answer->find("trans_result");
        if (results == answer->end() || !results->is_array())
            return models::bad_answer(QStringLiteral("百度翻译的回答格式无法识别"));
        return texts_of(*results, expected, "dst", QStringLiteral("百度翻译的回答格式无法识别"));
    }

    Config config_;
    QString to_;
    QString appid_;
    QString secret_;
};

} // namespace

// The provider keeps its own copies of both arguments, so the caller's need not outlive it.
std::unique_ptr<Provider> make_baidu(const Config& config, const QString& to) {
    return std::make_unique<Baidu>(config, to);
}

} // namespace translate
