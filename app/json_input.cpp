#include "app/json_input.h"

#include <algorithm>

namespace json_input {

int depth(std::string_view text, int stop_at) {
    int level = 0;
    int deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++level);
            if (deepest >= stop_at)
                return deepest;
        } else if (c == ']' || c == '}') {
            --level;
        }
    }
    return deepest;
}

std::variant<nlohmann::json, QString> parse(std::string_view text) {
    // nlohmann's parser takes a NUL byte for the end of the text and would accept "1\0garbage" as
    // 1. No JSON text holds a raw NUL (in a string it must be escaped), so such a text is refused.
    if (text.find('\0') != std::string_view::npos)
        return QStringLiteral("JSON 中含有空字符");
    if (depth(text, MAX_DEPTH + 1) > MAX_DEPTH)
        return QStringLiteral("JSON 嵌套超过 %1 层").arg(MAX_DEPTH);
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

std::variant<BoundedList, QString> parse_list(std::string_view text, std::size_t limit) {
    using json = nlohmann::json;
    if (text.find('\0') != std::string_view::npos)
        return QStringLiteral("JSON 中含有空字符");
    if (depth(text, MAX_DEPTH + 1) > MAX_DEPTH)
        return QStringLiteral("JSON 嵌套超过 %1 层").arg(MAX_DEPTH);
    BoundedList list;
    bool top_is_array = false;
    std::size_t kept = 0;
    // Called as each value is read; false drops it from what the parser builds.
    auto keep = [&](int level, json::parse_event_t event, json&) {
        if (level == 0 && event == json::parse_event_t::array_start)
            top_is_array = true;
        if (level != 1)
            return true;
        const bool element_done = event == json::parse_event_t::object_end ||
                                  event == json::parse_event_t::array_end ||
                                  event == json::parse_event_t::value;
        if (!element_done)
            return true;
        if (!top_is_array)
            return true;
        ++list.total;
        return kept++ < limit;
    };
    try {
        // Anything but an array is kept as it came (it holds no list to bound).
        list.items = json::parse(text, keep);
        return list;
    } catch (const json::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace json_input
