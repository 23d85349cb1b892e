// An OpenAI-compatible chat model as translator, through the shared chat call: the batch goes
// out as a JSON array of strings and must come back as a JSON array of exactly as many strings.

#include "app/json_input.h"
#include "app/models/chat.h"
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

    Answer send(const std::vector<QString>& texts, const models::Call& call) const override {
        nlohmann::json batch = nlohmann::json::array();
        for (const QString& text : texts)
            batch.push_back(text.toStdString());
        models::ChatRequest request;
        request.model = config_.model;
        request.system =
            QStringLiteral(
                "You translate subtitles of a short drama into %1. The user sends a JSON array of "
                "subtitle texts. Answer with only a JSON array of strings: exactly one translation "
                "per input text, in the same order. Keep line breaks and formatting tags such as "
                "<i> or {\\an8} as they are. Translate names consistently.")
                .arg(language_);
        request.text =
            QString::fromStdString(batch.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        request.temperature = 0;
        const auto answer = models::chat({config_.address, config_.key, config_.proxy}, request, call);
        if (const auto* failure = std::get_if<models::Failure>(&answer))
            return worded(*failure);
        return read(std::get<QString>(answer), texts.size());
    }

private:
    static Answer read(const QString& content, std::size_t expected) {
        const QString inner = without_fence(content);
        const auto list = json_input::parse(inner.toStdString());
        const auto* texts = std::get_if<nlohmann::json>(&list);
        if (!texts || !texts->is_array())
            return models::bad_answer(QStringLiteral("模型没有按要求回答 JSON 字符串数组"));
        return texts_of(*texts, expected, nullptr, QStringLiteral("模型回答的数组中有非文字的内容"));
    }

    Config config_;
    QString language_;
};

} // namespace

std::unique_ptr<Provider> make_openai(const Config& config, const QString& language_name) {
    return std::make_unique<OpenAi>(config, language_name);
}

} // namespace translate
