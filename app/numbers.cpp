#include "app/numbers.h"

#include <charconv>
#include <cmath>
#include <string>

namespace numbers {
namespace {

// Folds every Unicode decimal digit to ASCII and drops the surrounding blanks; any other
// character is kept as it is for the grammar check.
std::string fold(const QString& text) {
    std::string out;
    for (const QChar c : text.trimmed()) {
        if (c.isDigit())
            out.push_back(char('0' + c.digitValue()));
        else if (c.unicode() < 0x80)
            out.push_back(char(c.unicode()));
        else
            out.push_back('?');
    }
    return out;
}

bool all_digits(const std::string& s, size_t from, size_t to) {
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

} // namespace

std::optional<qint64> parse_integer(const QString& text) {
    const std::string s = fold(text);
    const size_t start = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (!all_digits(s, start, s.size()))
        return std::nullopt;
    qint64 value = 0;
    const char* first = s.data() + start;
    const auto [end, error] = std::from_chars(first, s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return s[0] == '-' ? -value : value;
}

std::optional<double> parse_decimal(const QString& text) {
    const std::string s = fold(text);
    size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        const size_t exponent_start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == exponent_start)
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;
    const size_t skip_plus = s[0] == '+' ? 1 : 0;
    double value = 0;
    const auto [end, error] = std::from_chars(s.data() + skip_plus, s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString shortest_decimal(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // to_chars picks fixed or scientific by length; keep the plain positional form.
    if (text.find_first_of("eE") != std::string::npos) {
        const auto [fend, ferror] =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        text.assign(buffer, ferror == std::errc() ? fend : buffer);
    }
    if (text.find('.') == std::string::npos && text.find_first_of("ni") == std::string::npos)
        text += ".0";
    return QString::fromStdString(text);
}

} // namespace numbers
