#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"
#include "app/media/filter_graph.h"

#include <QString>
#include <functional>
#include <optional>
#include <variant>

// The filing number drawn into the top-left corner of every delivered episode, as the
// platforms require, for the first seconds after the head cut.
namespace pipeline {

struct FilingOverlay {
    QString text;         // the project's filing number
    QString font;         // the font file that draws it
    double seconds = 5.0; // how long from the episode's start; 0: the whole episode
};

// An option value for a filter inside a filter graph (media/filter_graph.h).
using media::filter_value;

// "drawtext=…": white text with a thin dark outline, sized from the frame height it is drawn on,
// never expanded (a "%{…}" is drawn as typed), shown while t < seconds unless seconds is 0.
QString drawtext_filter(const FilingOverlay& overlay);

// What a project's episodes carry: nothing when it has no filing number, the overlay, or why
// it cannot be drawn (no CJK font on this system) — the episodes then fail with that reason
// rather than being delivered without the number.
using FilingPlan = std::variant<std::monostate, FilingOverlay, QString>;
FilingPlan plan_filing_overlay(const db::Project& project, const db::Settings& settings);

// The font that draws titles (the bold CJK font, else the regular one); the lookup below
// answers for it too when it is replaced. Empty when this system has none.
QString title_font();

// The font lookup in force (platform::system_cjk_font unless replaced); the previous one is
// returned. Tests replace it to see a machine without the font.
using FontFinder = std::function<QString()>;
FontFinder set_font_finder(FontFinder finder);

} // namespace pipeline
