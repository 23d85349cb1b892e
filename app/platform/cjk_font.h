#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The font file that draws Chinese text into video frames: FFmpeg's drawtext takes a file, not a
// family name, so the file is looked up where each platform keeps it.
namespace platform {

// Where to look, most wanted first. On Windows: Microsoft YaHei (then SimHei) in `windows_dir`'s
// Fonts folder; elsewhere Noto Sans CJK where the distributions install it.
QStringList cjk_font_candidates(bool windows, const QString& windows_dir);

// The first candidate that is a readable file; empty when there is none.
QString first_font(const QStringList& candidates, const std::function<bool(const QString&)>& exists);

// The CJK font of this system, with forward slashes; empty when none is installed.
QString system_cjk_font();

// The same in bold, for titles (Microsoft YaHei Bold, Noto Sans CJK Bold); the regular font when
// no bold one is installed.
QStringList cjk_bold_font_candidates(bool windows, const QString& windows_dir);
QString system_cjk_bold_font();

} // namespace platform
