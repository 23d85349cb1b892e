#pragma once

#include "app/rules/refusal.h"

#include <QString>
#include <optional>
#include <variant>

// The subtitle band a project gives its burned-in subtitle reading, typed as "70-90": from 70 %
// to 90 % of the picture's height, top to bottom. One rule for the new-project dialog, the CLI
// and the reader itself.
namespace rules {

struct BandPercent {
    double top = 0.0;
    double bottom = 100.0;
};

// "70-90", "70 - 90", "12.5-30" (full-width digits and dash too); the band at least 1 % high
// within 0–100. None for anything else.
std::optional<BandPercent> parse_ocr_band(const QString& text);

// The band as stored: empty (found from the video), or "top-bottom" in its shortest form.
// Refused when it is not a band.
std::variant<QString, Refusal> check_ocr_band(const QString& typed);

} // namespace rules
