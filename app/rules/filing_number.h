#pragma once

#include "app/db/settings.h"
#include "app/rules/overlay_layout.h"
#include "app/rules/refusal.h"

#include <QString>
#include <variant>

// The filing or licence number (备案号 / 许可证号) that platforms require on screen at the start
// of every episode. One rule for the new-project dialog, the project editor and the CLI.
namespace rules {

// Longest number accepted, in characters (code points, so a CJK character counts once).
inline constexpr int FILING_NO_MAX = 64;

// The number as stored: trimmed; empty means the project has none. Refused when it holds a
// control or format character (a line break, a tab, a direction override) or is longer than
// FILING_NO_MAX characters: it is drawn on every frame and printed in every document.
std::variant<QString, Refusal> check_filing_no(const QString& typed);

// Where the number stands under these settings, for the texts that say so: the top left, or the
// top right when the watermark takes the top left (a watermark too large for either moves it
// further, which the transcode reports).
Corner filing_corner(const db::Settings& settings);

} // namespace rules
