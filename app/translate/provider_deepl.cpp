// DeepL's documented API: POST /v2/translate with a JSON body of up to 50 texts, the key in
// "Authorization: DeepL-Auth-Key …"; keys of the free plan end in ":fx" and use its own address.

#include "app/json_input.h"
#include "app/translate/provider.h"

#include <nlohmann/json.hpp>

namespace translate {
namespace {

class DeepL : public Provider {
public:
    DeepL(Config config, QString target) : config_(std::move(config)), target_(std::move(target)) {}

    QString cache_name() const override { return QStringLiteral("deepl"); }

    Answer send(const std::vector<QString>& texts, const models::Call& call) const override {
        return exchange_texts(
            call, [&] { return request(texts); },
            [&](const remote::http::Response& response) { return read(response, texts.size()); });
    }

private:
    remote::http::Request request(const std::vector<QString>& texts) const {
        QString root = remote::http::without_trailing_slashes(config_.address);
        if (root.isEmpty())
            root = config_.key.endsWith(QLatin1String(":fx")) ? QStringLiteral("https://api-free.deepl.com")
                                                              : QStringLiteral("https://api.deepl.com");
        nlohmann::json list = nlohmann::json::array();
        for (const QString& text : texts)
            list.push_back(text.toStdString());
        const nlohmann::json body = {
            {"text", list}, {"target_lang", target_.toStdString()}, {"preserve_formatting", true}};
        remote::http::Request request = base_request(config_, root + QStringLiteral("/v2/translate"));
        request.headers = {{"Content-Type", "application/json"},
                           {"Authorization", "DeepL-Auth-Key " + config_.key.toUtf8()}};
        request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return request;
    }

    Answer read(const remote::http::Response& response, std::size_t expected) const {
        if (response.status < 200 || response.status > 299)
            return status_problem(response);
        const auto parsed = json_input::parse(response.body);
        const auto* answer = std::get_if<nlohmann::json>(&parsed);
        if (!answer || !answer->is_object() || !answer->contains("translations") ||
            !(*answer)["translations"].is_array())
            return models::bad_answer(QStringLiteral("DeepL 的回答格式无法识别"));
        return texts_of((*answer)["translations"], expected, "text",
                        QStringLiteral("DeepL 的回答格式无法识别"));
    }

    Config config_;
    QString target_;
};

} // namespace

std::unique_ptr<Provider> make_deepl(const Config& config, const QString& target_lang) {
    return std::make_unique<DeepL>(config, target_lang);
}

} // namespace translate
