#pragma once

#include "app/rules/refusal.h"

#include <QString>
#include <optional>
#include <variant>

// The ceilings a platform puts on delivered files: the video bit rate and the frame rate.
namespace rules {

// `bitrate` as typed: "auto" (no ceiling), "2000k", "2.5M", "2000" (kbit/s), blanks around and
// letter case free. The ceiling in kbit/s, none for "auto", or why the text is refused.
std::variant<std::optional<qint64>, Refusal> parse_bitrate(const QString& text);
// `fps_limit` as typed: "auto" (the source's rate) or a whole number from 1 to 120.
std::variant<std::optional<int>, Refusal> parse_fps_limit(const QString& text);

// The ceilings as the settings hold them; a value the rules would refuse counts as none.
std::optional<qint64> bitrate_ceiling(const QString& text);
std::optional<int> fps_ceiling(const QString& text);

// "850 kbit/s", "2 Mbit/s", "2.5 Mbit/s" (whole hundreds of kbit/s from 1000 on in Mbit/s); "不限（auto）"
// for none.
QString bitrate_text(const QString& setting);
// "30 fps"; "保持源帧率（auto）" for none.
QString fps_text(const QString& setting);

} // namespace rules
