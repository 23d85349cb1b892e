/*
 * Sends results to standard output and messages to standard error. The public print functions
 * flush before they return, so a reader on a pipe sees a result at once. Tables are measured in
 * terminal cells, not characters. The two printable functions write nothing: a caller applies them
 * to text before printing it.
 */
#include "cli/output.h"

#include "app/platform/native_path.h"

#include <cstdio>
#include <iostream>

namespace cli {
namespace {

// Counts by code point, hence the UCS-4 conversion: an emoji is two UTF-16 units but one entry
// here. With two cells for the wide ranges, "项目A" measures 2 + 2 + 1 = 5.
int display_width(const QString& text) {
    int width = 0;
    for (const uint code : text.toUcs4()) {
        const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                          (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                          (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                          (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1FAFF) ||
                          (code >= 0x20000 && code <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

void write_out(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

} // namespace

void print_json(const nlohmann::ordered_json& value) {
    // Bytes that are not valid UTF-8 become U+FFFD; the library's default strict handler would
    // throw instead and nothing would be printed.
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void print_line(const QString& line) {
    write_out(line + QLatin1Char('\n'));
    std::fflush(stdout);
}

// Flushing standard output first keeps earlier results ahead of the message when both streams
// share a terminal.
int fail(const QString& message) {
    std::fflush(stdout);
    const QByteArray bytes = (message + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    return FAILED;
}

void warn(const QString& message) {
    fail(message);
}

void print_table(const QStringList& headings, const std::vector<QStringList>& rows) {
    std::vector<int> widths;
    for (const QString& heading : headings)
        widths.push_back(display_width(heading));
    for (const QStringList& row : rows)
        for (qsizetype i = 0; i < row.size() && size_t(i) < widths.size(); ++i)
            widths[size_t(i)] = std::max(widths[size_t(i)], display_width(row[i]));
    // Pads to the column width plus a two-cell gap: in a column of width 8, a cell measuring 5
    // gets 8 - 5 + 2 = 5 blanks. The last cell of a row gets none.
    auto line = [&](const QStringList& cells) {
        QString text;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            text += cells[i];
            if (i + 1 < cells.size())
                text += QString(widths[size_t(i)] - display_width(cells[i]) + 2, QLatin1Char(' '));
        }
        print_line(text);
    };
    line(headings);
    for (const QStringList& row : rows)
        line(row);
}

QString printable(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == '\t')
            shown += QLatin1Char(' ');
        else if (code == '\n' || !(code < 0x20 || (code >= 0x7F && code <= 0x9F)))
            shown += c;
    }
    return shown;
}

// A line break is escaped too, as "\x0a", where printable keeps it: a name has to stay on one
// line.
QString printable_name(const QString& name) {
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : platform::displayable(name)) {
        const char16_t code = c.unicode();
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            shown += QStringLiteral("\\x%1").arg(int(code), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

} // namespace cli
