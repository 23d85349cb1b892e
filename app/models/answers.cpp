#include "app/models/answers.h"

#include "app/json_input.h"

#include <nlohmann/json.hpp>

namespace models {
namespace {

using nlohmann::json;

// The message text of an answer: a string, or the text parts of a list of parts.
std::optional<QString> message_text(const json& answer) {
    if (!answer.is_object() || !answer.contains("choices") || !answer["choices"].is_array() ||
        answer["choices"].empty())
        return std::nullopt;
    const json& choice = answer["choices"][0];
    if (!choice.is_object() || !choice.contains("message") || !choice["message"].is_object())
        return std::nullopt;
    const json& message = choice["message"];
    const auto content = message.find("content");
    if (content == message.end())
        return std::nullopt;
    if (content->is_string())
        return QString::fromStdString(content->get<std::string>());
    if (!content->is_array())
        return std::nullopt;
    QString text;
    for (const json& part : *content)
        if (part.is_object() && part.contains("text") && part["text"].is_string() &&
            (!part.contains("type") || part["type"] == "text"))
            text += QString::fromStdString(part["text"].get<std::string>());
    return text;
}

std::optional<ImageAnswer> image_in(json& answer) {
    if (!answer.is_object())
        return std::nullopt;
    json* image = &answer;
    for (const char* list : {"data", "images"})
        if (answer.contains(list) && answer[list].is_array() && !answer[list].empty()) {
            image = &answer[list][0];
            break;
        }
    if (image->is_string())
        return ImageAnswer{{}, QString::fromStdString(image->get<std::string>())};
    if (!image->is_object())
        return std::nullopt;
    if (image->contains("b64_json") && (*image)["b64_json"].is_string())
        return ImageAnswer{std::move((*image)["b64_json"].get_ref<std::string&>()), {}};
    if (image->contains("url") && (*image)["url"].is_string())
        return ImageAnswer{{}, QString::fromStdString((*image)["url"].get<std::string>())};
    return std::nullopt;
}

} // namespace

std::variant<QString, Failure> read_chat_answer(std::string_view body) {
    const auto parsed = json_input::parse(body);
    const auto* answer = std::get_if<json>(&parsed);
    if (!answer)
        return bad_answer(QStringLiteral("模型回答的格式无法识别"));
    if (auto text = message_text(*answer))
        return std::move(*text);
    if (auto refused = answer_failure(*answer))
        return std::move(*refused);
    return bad_answer(QStringLiteral("模型回答的格式无法识别"));
}

std::variant<ImageAnswer, Failure> read_image_answer(std::istream& in) {
    // Levels deeper than json_input allows are dropped as they are read, so that nothing
    // handled later recurses without bound.
    const json::parser_callback_t shallow = [](int depth, json::parse_event_t, json&) {
        return depth <= json_input::MAX_DEPTH;
    };
    json answer = json::parse(in, shallow, /*allow_exceptions=*/false);
    if (answer.is_discarded())
        return bad_answer(QStringLiteral("生图回答的格式无法识别"));
    if (auto found = image_in(answer))
        return std::move(*found);
    if (auto refused = answer_failure(answer))
        return std::move(*refused);
    return bad_answer(QStringLiteral("生图回答中没有图片"));
}

} // namespace models
