#pragma once

#include "app/models/failure.h"

#include <QString>
#include <istream>
#include <string>
#include <string_view>
#include <variant>

// Reading what a model provider answers (outside bytes, fuzzed in tests/fuzz/fuzz_model_answer).
namespace models {

// A chat answer's message text: choices[0].message.content, a string or a list of text parts.
// An answer that carries only an error object (some relays answer 200 {"error": …}) gives that
// error's failure.
std::variant<QString, Failure> read_chat_answer(std::string_view body);

// Where an image generation put its image: its base64 text, or an address to fetch it from.
struct ImageAnswer {
    std::string base64;
    QString url;
};

// The first image of an image generation answer, read from a stream so that a large answer is
// never held whole (only the image's own text is): data[0] or images[0], an object with b64_json
// or url, or a bare address; or the answer itself when it carries b64_json or url.
std::variant<ImageAnswer, Failure> read_image_answer(std::istream& answer);

} // namespace models
