#pragma once

#include "app/rules/overlay_layout.h"

#include <QString>
#include <QStringList>
#include <vector>

// Subtitles burned into the delivered picture: a styled ASS document whose canvas is the output
// picture, lines wrapped here (the renderer breaks lines only at blanks, so Chinese would run off
// both edges), the renderer's filter with the shipped font handed to it by folder, and the mask
// that hides text burned into the source while it is on screen.
namespace media {

// The size setting is the size on a canvas 384 pixels wide (the renderer's own default canvas),
// so it reads the same at every output size: 18 gives glyphs of about 50 px at 1080 wide.
inline constexpr double FONT_CANVAS_WIDTH = 384.0;
// The family of the shipped font (Noto Sans CJK), as the renderer finds it in the fonts folder.
inline const QString BURN_FONT_FAMILY = QStringLiteral("Noto Sans CJK SC");

struct BurnLayout {
    rules::Size frame;         // the delivered picture
    double font_size = 18.0;   // subtitle_font_size
    double safe_bottom = 22.0; // percent of the height kept under the baseline at least
    double safe_width = 78.0;  // percent of the width a line takes at most
    // Overlays the subtitle must stay above (a watermark or a filing number in the lower half).
    std::vector<rules::Rect> keep_clear;
};

// The glyphs' size (their em) in pixels on the delivered picture.
int burn_font_pixels(const BurnLayout& layout);
// The widest a line may be, in pixels.
int burn_line_width(const BurnLayout& layout);
// The distance from the bottom edge to the lowest line's bottom, in pixels: the safe area, raised
// above every overlay to keep clear of.
int burn_bottom_margin(const BurnLayout& layout);

// How wide `text` is drawn at `font_px` at most (CJK and full-width forms a whole em, Latin
// letters by their usual widths), the outline included.
int estimated_width(const QString& text, int font_px);

// `text` as lines no wider than `width`: each line of it on its own; Chinese and Japanese broken
// between characters, best after a comma or a full stop and never before a closing mark or after
// an opening one; Latin text broken at blanks into lines of about equal length; a word longer than
// a whole line is cut.
QStringList wrap_subtitle(const QString& text, int font_px, int width);

struct BurnCue {
    double start = 0.0; // seconds on the delivery's clock
    double end = 0.0;
    QString text; // lines separated by "\n"; markup of the source subtitle is dropped
};

// The whole ASS document: white text with a dark outline and a soft shadow, at the bottom centre
// of the safe area, each cue's lines wrapped.
QString ass_document(const std::vector<BurnCue>& cues, const BurnLayout& layout);

// The renderer's filter for the ASS file, with the fonts folder and the canvas as the output
// picture; every path escaped for the filter graph.
QString subtitles_filter(const QString& ass_path, const QString& fonts_dir, const rules::Size& frame);

// How the text burned into the source is hidden.
enum class MaskKind { none, blur, box };
MaskKind mask_kind(const QString& setting);

struct MaskBand {
    double top = 0.0; // fractions of the source picture's height
    double bottom = 1.0;
};
struct Interval {
    double start = 0.0;
    double end = 0.0;
};

// The intervals in order with those closer than `gap` seconds merged (the picture barely shows
// a gap that short, and the filter's expression stays short).
std::vector<Interval> merged_intervals(std::vector<Interval> intervals, double gap);

// Filters for the source's picture, before it is scaled: the band blurred or covered only while
// one of `intervals` is on screen, so the picture is untouched in between. Empty without
// intervals or for MaskKind::none. Long lists go into several filters of a bounded expression.
QString mask_filters(MaskKind kind, const MaskBand& band, const std::vector<Interval>& intervals);

} // namespace media
