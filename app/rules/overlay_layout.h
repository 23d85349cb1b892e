#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Where the filing number and the watermark go on the delivered picture: one rule, sizes in,
// rectangles out. The watermark keeps its corner and its 20-pixel margin; the number takes a top
// corner the watermark does not (top left unless the watermark is there), no wider than what the
// watermark leaves free beside it, so the two never share a corner; a number too long for that
// width is drawn smaller, down to a readable size, and then broken into lines at a sensible
// place. Everything stays inside the picture's safe margin.
namespace rules {

enum class Corner { tl, tr, bl, br };
// The `watermark_pos` setting; anything else is the top right, as the overlay takes it.
Corner corner_of(const QString& watermark_pos);
// "左上角", "右上角", "左下角", "右下角".
QString corner_text(Corner corner);

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool intersects(const Rect& other) const;
    bool contains(const Rect& other) const;
    bool operator==(const Rect&) const = default;
};

// The watermark's margin from the picture's edges, as the overlay places it.
inline constexpr int WATERMARK_MARGIN = 20;
// The outline drawn around each glyph of the number, in pixels.
inline constexpr int TEXT_BORDER = 2;

struct OverlayInput {
    Size frame;                    // the delivered picture
    std::optional<Size> watermark; // the watermark image at its own size, when one is laid on
    Corner watermark_corner = Corner::tr;
    QString text; // the filing number, one line as stored
};

struct PlacedLine {
    QString text;
    Rect box;           // the room the line may take (its drawn width is at most box.width)
    bool right_aligned; // drawn against the right edge of its box
};

struct OverlayLayout {
    std::optional<Rect> watermark; // where the watermark lies
    Corner corner = Corner::tl;    // where the number stands
    int margin = 0;                // the safe margin of this picture
    int font_size = 0;             // pixels
    std::vector<PlacedLine> lines;
    Rect text_box; // every line's box together
    // False when no corner leaves the number room beside the watermark inside the margin (a
    // watermark that fills the picture): the number is then not to be drawn over it.
    bool fits = true;
};

// The layout of `input`. An empty text places no line.
OverlayLayout layout_overlays(const OverlayInput& input);

// The safe margin of a picture: a fortieth of its shorter side, at least 4 pixels.
int safe_margin(const Size& frame);
// The number's size: a thirty-sixth of the picture's height, and the smallest it is shrunk to.
int nominal_font_size(const Size& frame);
int minimum_font_size(const Size& frame);
// How far one line of the number at `font_size` pixels reaches across at most (each character's
// widest form in the CJK fonts the number is drawn with, the outline included).
int text_width(const QString& text, int font_size);
// How far down a line reaches, the outline included; lines are stacked this far apart.
int line_height(int font_size);

// `text` broken into lines no wider than `width` at `font_size`: after a blank or a closing mark,
// before an opening one, between two CJK characters, never inside a run of Latin letters or
// digits unless that run alone is wider than a line.
QStringList wrap_text(const QString& text, int font_size, int width);

} // namespace rules
