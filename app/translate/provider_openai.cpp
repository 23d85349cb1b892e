// An OpenAI-compatible chat model as translator: the batch goes out as a JSON array of strings
// and must come back as a JSON array of exactly as many strings.

#include "app/json_input.h"
#include "app/translate/provider.h"

#include <nlohmann/json.hpp>

namespace translate {
namespace {

// The array inside a model's answer: the whole content, or the inside of a ``` fence.
QString without_fence(QString content) {
    // Anything before or after the fence is dropped, and so is the rest of its opening line, such
    // as the word json. Text with no fence, or with no line break after the opening one, comes
    // back whole.
    content = content.trimmed();
    const qsizetype open = content.indexOf(QLatin1String("```"));
    if (open < 0)
        return content;
    qsizetype start = content.indexOf(QLatin1Char('\n'), open);
    if (start < 0)
        return content;
    const qsizetype close = content.indexOf(QLatin1String("```"), start);
    // For a fence, a line break, [1], a line break and a fence, start is 3 and close is 8, so the
    // 4 characters from index 4 are taken and trimmed to [1]. If the closing fence is missing, -1
    // takes everything to the end.
    return content.mid(start + 1, close < 0 ? -1 : close - start - 1).trimmed();
}

class OpenAi : public Provider {
public:
    OpenAi(Config config, QString language) : config_(std::move(config)), language_(std::move(language)) {}

    // The model is part of the cache key, so changing the model does not bring back another
    // model's translations.
    QString cache_name() const override { return QStringLiteral("openai:") + config_.model; }

    remote::http::Request request(const std::vector<QString>& texts) const override {
        nlohmann::json batch = nlohmann::json::array();
        for (const QString& text : texts)
            batch.push_back(text.toStdString());
        const std::string instructions =
            "You translate subtitles of a short drama into " + language_.toStdString() +
            ". The user sends a JSON array of subtitle texts. Answer with only a JSON array of "
            "strings: exactly one translation per input text, in the same order. Keep line breaks "
            "and formatting tags such as <i> or {\\an8} as they are. Translate names consistently.";
        // The batch is encoded twice: batch.dump() turns the array into text, and that text
        // becomes a string inside the body. The list under "messages" holds objects rather than
        // string-led pairs, so it becomes an array.
        const nlohmann::json body = {
            {"model", config_.model.toStdString()},
            {"temperature", 0},
            {"messages",
             {{{"role", "system"}, {"content", instructions}},
              {{"role", "user"}, {"content", batch.dump()}}}},
        };
        // There is no default address here, and only the endpoint is appended: an address ending
        // in /v1/ leads to /v1/chat/completions.
        remote::http::Request request =
            base_request(config_, remote::http::without_trailing_slashes(config_.address) +
                                      QStringLiteral("/chat/completions"));
        request.headers = {{"Content-Type", "application/json"},
                           {"Authorization", "Bearer " + config_.key.toUtf8()}};
        request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return request;
    }

    Answer read(const remote::http::Response& response, std::size_t expected) const override {
        if (response.status < 200 || response.status > 299)
            return status_problem(response);
        const auto parsed = json_input::parse(response.body);
        const auto* answer = std::get_if<nlohmann::json>(&parsed);
        const nlohmann::json* content = nullptr;
        // Each level is checked before it is read, so an answer of another shape just leaves
        // content null. The pointer refers into parsed, which must stay alive until the text is
        // taken out.
        if (answer && answer->is_object() && answer->contains("choices") && (*answer)["choices"].is_array() &&
            !(*answer)["choices"].empty()) {
            const nlohmann::json& choice = (*answer)["choices"][0];
            if (choice.is_object() && choice.contains("message") && choice["message"].is_object() &&
                choice["message"].contains("content"))
                content = &choice["message"]["content"];
        }
        if (!content || !content->is_string())
            return Problem{QStringLiteral("模型回答的格式无法识别"), false, {}};
        // The content is a string that itself holds JSON, hence the second parse, after the fence
        // is removed.
        const QString inner = without_fence(QString::fromStdString(content->get<std::string>()));
        const auto list = json_input::parse(inner.toStdString());
        const auto* texts = std::get_if<nlohmann::json>(&list);
        if (!texts || !texts->is_array())
            return Problem{QStringLiteral("模型没有按要求回答 JSON 字符串数组"), false, {}};
        // No member name is passed: the elements are the translations themselves, not objects that
        // contain them.
        return texts_of(*texts, expected, nullptr, QStringLiteral("模型回答的数组中有非文字的内容"));
    }

private:
    Config config_;
    QString language_;
};

} // namespace

std::unique_ptr<Provider> make_openai(const Config& config, const QString& language_name) {
    return std::make_unique<OpenAi>(config, language_name);
}

} // namespace translate
