#include "app/translate/srt.h"

#include <QRegularExpression>

namespace translate::srt {
namespace {

bool is_timing(const QString& line) {
    static const QRegularExpression timing(
        QStringLiteral(R"(^\s*\d+:\d{1,2}:\d{1,2}[,.]\d{1,3}\s*-->\s*\d+:\d{1,2}:\d{1,2}[,.]\d{1,3})"));
    return timing.match(line).hasMatch();
}

} // namespace

bool is_timing_line(const QString& line) {
    return is_timing(line);
}

std::optional<Document> parse(const QString& text) {
    QString body = text;
    if (body.startsWith(QChar(0xFEFF)))
        body.remove(0, 1);
    Document document;
    if (body.contains(QLatin1String("\r\n")))
        document.line_end = QStringLiteral("\r\n");
    body.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = body.split(QLatin1Char('\n'));

    qsizetype i = 0;
    while (i < lines.size()) {
        if (lines[i].trimmed().isEmpty()) {
            ++i;
            continue;
        }
        Cue cue;
        if (is_timing(lines[i])) {
            cue.timing = lines[i];
            ++i;
        } else if (i + 1 < lines.size() && is_timing(lines[i + 1])) {
            cue.number = lines[i].trimmed();
            cue.timing = lines[i + 1];
            i += 2;
        } else {
            ++i; // a stray line between cues: not part of any
            continue;
        }
        // The text runs to the next empty line, or up to the next cue of a file that left the
        // empty line out.
        while (i < lines.size() && !lines[i].trimmed().isEmpty() &&
               !(i + 1 < lines.size() && is_timing(lines[i + 1]) && lines[i].trimmed().toLongLong() > 0) &&
               !is_timing(lines[i])) {
            cue.lines << lines[i];
            ++i;
        }
        document.cues.push_back(std::move(cue));
    }
    if (document.cues.empty())
        return std::nullopt;
    return document;
}

QString write(const Document& document) {
    QString out;
    const QString& end = document.line_end;
    for (const Cue& cue : document.cues) {
        if (!cue.number.isEmpty())
            out += cue.number + end;
        out += cue.timing + end;
        for (const QString& line : cue.lines)
            out += line + end;
        out += end;
    }
    return out;
}

Unit unit_of(const Cue& cue) {
    // A position override ("{\an8}") at the start, or a tag whose closing tag ends the cue
    // ("<i>…</i>"): they format the whole cue and are kept out of what is translated. Tags
    // inside the text travel along with it.
    static const QRegularExpression override_tag(QStringLiteral(R"(^\{\\[^}]*\})"));
    static const QRegularExpression open_tag(QStringLiteral(R"(^<([A-Za-z]+)(?:\s[^>]*)?>)"));
    Unit unit;
    QString text = cue.lines.join(QLatin1Char('\n')).trimmed();
    for (;;) {
        if (const auto m = override_tag.match(text); m.hasMatch()) {
            unit.opening += m.captured(0);
            text = text.mid(m.capturedLength(0)).trimmed();
            continue;
        }
        const auto m = open_tag.match(text);
        const QString close = m.hasMatch() ? QStringLiteral("</%1>").arg(m.captured(1)) : QString();
        if (!m.hasMatch() || !text.endsWith(close, Qt::CaseInsensitive) ||
            text.size() < m.capturedLength(0) + close.size())
            break;
        unit.opening += m.captured(0);
        unit.closing.prepend(text.right(close.size()));
        text = text.mid(m.capturedLength(0), text.size() - m.capturedLength(0) - close.size()).trimmed();
    }
    unit.text = text;
    return unit;
}

QStringList lines_of(const Unit& unit, const QString& translated) {
    if (unit.text.isEmpty() && translated.trimmed().isEmpty()) {
        const QString kept = unit.opening + unit.closing;
        return kept.isEmpty() ? QStringList() : kept.split(QLatin1Char('\n'));
    }
    QString text = translated.trimmed();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // An empty line inside a cue would end it for every player.
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines << line;
    if (lines.isEmpty())
        lines << QString();
    lines.first().prepend(unit.opening);
    lines.last().append(unit.closing);
    return lines;
}

} // namespace translate::srt
