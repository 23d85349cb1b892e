#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"
#include "app/media/filter_graph.h"
#include "app/rules/overlay_layout.h"

#include <QString>
#include <functional>
#include <optional>
#include <variant>

// The filing number drawn into a top corner of every delivered episode, as the platforms
// require, for the first seconds after the head cut: top left, or top right when the watermark
// stands top left, laid out clear of the watermark (rules::layout_overlays).
namespace pipeline {

struct FilingOverlay {
    QString text;         // the project's filing number
    QString font;         // the font file that draws it
    double seconds = 5.0; // how long from the episode's start; 0: the whole episode
};

// An option value for a filter inside a filter graph (media/filter_graph.h).
using media::filter_value;

// "drawtext=…" for one line of the number: white text with a thin dark outline at `font_size`
// pixels inside the line's box (against its right edge when it is right-aligned), never expanded
// (a "%{…}" is drawn as typed), shown while t < seconds unless seconds is 0.
QString drawtext_filter(const FilingOverlay& overlay, const rules::PlacedLine& line, int font_size);
// Every line of a layout, one drawtext each, joined for a filter chain.
QString filing_filters(const FilingOverlay& overlay, const rules::OverlayLayout& layout);

// What the number's layout starts from: the delivered picture of `frame` and the watermark the
// settings lay over it (its size read from the image, once per file version). The reason when
// the watermark is on but its image cannot be read.
std::variant<rules::OverlayInput, QString> overlay_input(const QString& text, const rules::Size& frame,
                                                         const db::Settings& settings);
// The size of the picture a transcode of `source` delivers under `output_spec`; none when it
// cannot be told (a source that cannot be read under "original"). Throws EncodeError for a size
// setting that is not one.
std::optional<rules::Size> delivered_size(const QString& source, const db::Settings& settings);
// The layout of the number on a picture of `frame`, or why it cannot be drawn clear of the
// watermark.
std::variant<rules::OverlayLayout, QString>
filing_layout(const FilingOverlay& overlay, const rules::Size& frame, const db::Settings& settings);

// What a project's episodes carry: nothing when it has no filing number, the overlay, or why
// it cannot be drawn (no CJK font on this system, no room clear of the watermark at the output
// size) — the episodes then fail with that reason rather than being delivered without the number
// or with it under the watermark.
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
