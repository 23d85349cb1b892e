#pragma once

#include "app/models/call.h"
#include "app/models/service.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

// An OpenAI-compatible chat model: POST {base}/chat/completions with a system prompt and one
// user message of text, or of text and images; the answer is the first choice's message text.
namespace models {

struct ChatRequest {
    QString model;
    QString system; // none when empty
    QString text;
    // JPEG or PNG bytes, sent after the text as data URLs.
    std::vector<QByteArray> images;
    std::optional<double> temperature;
    std::optional<int> max_tokens;
};

// The answer's message text (secrets masked), or why there is none. The call's limit is the
// caller's lane (process_limit(Lane::vision) for line reads, Lane::translation for subtitles).
// Blocking; never throws.
std::variant<QString, Failure> chat(const Service& service, const ChatRequest& request, const Call& call);

// The request body of a chat call, as sent.
std::string chat_body(const ChatRequest& request);

// "image/png" or "image/jpeg" from an image's first bytes; empty for anything else.
QString image_mime(const QByteArray& bytes);

} // namespace models
