#pragma once

#include <QString>

// Clips with burned-in subtitles: an SRT rendered onto a test picture by FFmpeg's subtitles
// filter (libass) in Noto Sans CJK, the way a drama's subtitles arrive.
namespace test {

struct BurnedClip {
    QString srt; // the SubRip text to burn in
    QString size = QStringLiteral("360x640");
    double seconds = 6.0;
    QString picture = QStringLiteral("color=c=0x405060"); // a lavfi source (size and rate added)
    QString style = QStringLiteral("FontSize=16,Outline=2,MarginV=40");
    int rate = 25;
};

// Writes `path` (H.264, yuv420p); fails the test when FFmpeg fails.
void make_burned_clip(const QString& path, const BurnedClip& clip);

// The characters of a text that count for a reading: no spaces, no punctuation.
QString significant(const QString& text);

} // namespace test
