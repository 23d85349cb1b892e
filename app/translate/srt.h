#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// SubRip subtitles as the pipeline extracts them: numbered cues with a timing line and lines of
// text. A translated file keeps every cue's number and timing exactly as they were.
namespace translate::srt {

struct Cue {
    QString number; // as written (kept, even when not a number)
    QString timing; // "00:00:01,000 --> 00:00:02,500", as written
    QStringList lines;
};

struct Document {
    std::vector<Cue> cues;
    QString line_end = QStringLiteral("\n"); // the file's own ("\r\n" when it used that)
};

// Whether a line reads as a cue's timing line ("00:00:01,000 --> 00:00:02,500").
bool is_timing_line(const QString& line);

// The cues of an SRT text (a byte-order mark and either line end accepted); none when no cue
// could be read at all.
std::optional<Document> parse(const QString& text);

// The text of a document, cues separated by one empty line, in the document's line end.
QString write(const Document& document);

// One cue's text as one unit to translate: the formatting tags that open and close it
// ("{\an8}<i>" … "</i>") kept aside, the lines in between joined by "\n".
struct Unit {
    QString opening;
    QString text;
    QString closing;
};
Unit unit_of(const Cue& cue);
// The cue's lines after translation: the tags put back around the translated text.
QStringList lines_of(const Unit& unit, const QString& translated);

} // namespace translate::srt
