#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <string_view>
#include <variant>

// Reading JSON that comes from outside: a server's answers, a tool's output. nlohmann's parser
// itself keeps no call stack, but copying, comparing and writing a value recurse once per
// level, so a text nested thousands of levels deep would overflow the stack of whatever thread
// handles it (1 MiB on Windows). Nothing we read comes near the limit below; deeper texts are
// refused like malformed ones.
namespace json_input {

// At most this many arrays and objects inside one another.
inline constexpr int MAX_DEPTH = 64;

// The decoded value, or why the text is not acceptable (malformed, holding a NUL byte, or nested
// deeper than MAX_DEPTH).
std::variant<nlohmann::json, QString> parse(std::string_view text);

// A list read with a bound, for answers that may list without end: a JSON array of which only the
// first `limit` elements are kept (later ones are counted but dropped as they are read, so memory
// stays bounded however long the list). Anything but an array is kept whole, as parse would.
struct BoundedList {
    nlohmann::json items = nlohmann::json::array();
    std::size_t total = 0; // elements in the whole list
};
std::variant<BoundedList, QString> parse_list(std::string_view text, std::size_t limit);

// The deepest nesting of arrays and objects in a JSON text (strings are skipped), counting
// only as far as `stop_at`.
int depth(std::string_view text, int stop_at);

} // namespace json_input
