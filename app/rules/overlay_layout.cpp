#include "app/rules/overlay_layout.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace rules {
namespace {

// Widths in hundredths of an em, the widest a CJK font (Noto Sans CJK, Microsoft YaHei) gives the
// character: what the layout counts on is never narrower than what FFmpeg draws.
int advance(char32_t c) {
    if (c == U' ')
        return 35;
    if (c >= U'0' && c <= U'9')
        return 62;
    if (c == U'M' || c == U'W' || c == U'@' || c == U'%' || c == U'&')
        return 100;
    if (c >= U'A' && c <= U'Z')
        return 80;
    if (c == U'm' || c == U'w')
        return 95;
    if (c > U' ' && c < 0x7F)
        return 65;
    return 100; // CJK, full-width forms and everything else: a whole em
}

bool ascii_word(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

const std::u32string OPENING = U"（([【「『《〈“‘{〔";
const std::u32string CLOSING = U"）)]】」』》〉”’}〕、，,。.：:；;！!？?-—/";

enum class Kind { space, opening, closing, word, other };

Kind kind_of(const std::u32string& atom) {
    const char32_t c = atom.front();
    if (c == U' ' || c == U'\u3000')
        return Kind::space;
    if (OPENING.find(c) != std::u32string::npos)
        return Kind::opening;
    if (CLOSING.find(c) != std::u32string::npos)
        return Kind::closing;
    return ascii_word(c) ? Kind::word : Kind::other;
}

// Unbreakable pieces: a run of Latin letters and digits, or one other character.
std::vector<std::u32string> atoms_of(const QString& text) {
    std::vector<std::u32string> atoms;
    for (const char32_t c : text.toStdU32String()) {
        if (ascii_word(c) && !atoms.empty() && ascii_word(atoms.back().back()))
            atoms.back() += c;
        else
            atoms.push_back(std::u32string(1, c));
    }
    return atoms;
}

// 0: no break between a and b; 1: a break between characters; 2: a break at a blank or a mark.
int break_between(const std::u32string& a, const std::u32string& b) {
    const Kind before = kind_of(a), after = kind_of(b);
    if (after == Kind::space || after == Kind::closing || before == Kind::opening)
        return 0;
    if (before == Kind::space || before == Kind::closing || after == Kind::opening)
        return 2;
    return 1;
}

QString joined(const std::vector<std::u32string>& atoms, size_t from, size_t to) {
    std::u32string out;
    for (size_t i = from; i < to; ++i)
        out += atoms[i];
    return QString::fromStdU32String(out).trimmed();
}

// Where the line that begins at atom `from` ends (exclusive), given that atoms [from, to] overflow.
size_t line_end(const std::vector<std::u32string>& atoms, size_t from, size_t to, int font_size, int width) {
    size_t weak = 0, strong = 0;
    for (size_t k = from + 1; k <= to; ++k) {
        const int kind = break_between(atoms[k - 1], atoms[k]);
        if (kind == 0 || text_width(joined(atoms, from, k), font_size) > width)
            continue;
        weak = k;
        if (kind == 2)
            strong = k;
    }
    // A blank or a mark is the better place unless it leaves the line less than half full.
    if (strong && text_width(joined(atoms, from, strong), font_size) * 2 >= width)
        return strong;
    return weak ? weak : strong;
}

// The same run of atoms with the one at `at` cut into single characters.
void split_atom(std::vector<std::u32string>& atoms, size_t at) {
    const std::u32string whole = atoms[at];
    atoms.erase(atoms.begin() + qsizetype(at));
    for (size_t i = 0; i < whole.size(); ++i)
        atoms.insert(atoms.begin() + qsizetype(at + i), std::u32string(1, whole[i]));
}

Rect watermark_rect(const Size& frame, const Size& mark, Corner corner) {
    const bool left = corner == Corner::tl || corner == Corner::bl;
    const bool top = corner == Corner::tl || corner == Corner::tr;
    return {left ? WATERMARK_MARGIN : frame.width - mark.width - WATERMARK_MARGIN,
            top ? WATERMARK_MARGIN : frame.height - mark.height - WATERMARK_MARGIN, mark.width, mark.height};
}

bool on_top(Corner c) {
    return c == Corner::tl || c == Corner::tr;
}
bool on_left(Corner c) {
    return c == Corner::tl || c == Corner::bl;
}

// The number in corner `c`, or none when it does not fit there.
std::optional<OverlayLayout> place(const OverlayInput& in, Corner c, const std::optional<Rect>& mark) {
    OverlayLayout out;
    out.corner = c;
    out.watermark = mark;
    out.margin = safe_margin(in.frame);
    const int m = out.margin;
    int left = m, right = in.frame.width - m;
    if (mark && on_top(c) == on_top(in.watermark_corner)) {
        if (on_left(c))
            right = std::min(right, mark->x - m);
        else
            left = std::max(left, mark->right() + m);
    }
    const int width = right - left;
    if (width <= 0)
        return std::nullopt;
    QStringList lines;
    for (out.font_size = nominal_font_size(in.frame); out.font_size >= minimum_font_size(in.frame);
         --out.font_size)
        if (text_width(in.text, out.font_size) <= width)
            break;
    if (out.font_size < minimum_font_size(in.frame)) {
        out.font_size = minimum_font_size(in.frame);
        lines = wrap_text(in.text, out.font_size, width);
    } else {
        lines = {in.text};
    }
    const int pitch = line_height(out.font_size);
    const int block = pitch * int(lines.size());
    const int top = on_top(c) ? m : in.frame.height - m - block;
    if (top < m || top + block > in.frame.height - m)
        return std::nullopt;
    for (int i = 0; i < int(lines.size()); ++i) {
        const int w = text_width(lines[i], out.font_size);
        if (w > width)
            return std::nullopt;
        const Rect box{on_left(c) ? left : right - w, top + i * pitch, w, pitch};
        out.lines.push_back({lines[i], box, !on_left(c)});
        out.text_box =
            i == 0 ? box
                   : Rect{std::min(out.text_box.x, box.x), out.text_box.y,
                          std::max(out.text_box.right(), box.right()) - std::min(out.text_box.x, box.x),
                          box.bottom() - out.text_box.y};
    }
    if (mark && out.text_box.intersects(*mark))
        return std::nullopt;
    return out;
}

} // namespace

Corner corner_of(const QString& pos) {
    if (pos == QLatin1String("tl"))
        return Corner::tl;
    if (pos == QLatin1String("bl"))
        return Corner::bl;
    if (pos == QLatin1String("br"))
        return Corner::br;
    return Corner::tr;
}

QString corner_text(Corner corner) {
    switch (corner) {
    case Corner::tl:
        return QStringLiteral("左上角");
    case Corner::tr:
        return QStringLiteral("右上角");
    case Corner::bl:
        return QStringLiteral("左下角");
    case Corner::br:
        return QStringLiteral("右下角");
    }
    return {};
}

bool Rect::intersects(const Rect& o) const {
    return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
}

bool Rect::contains(const Rect& o) const {
    return o.x >= x && o.y >= y && o.right() <= right() && o.bottom() <= bottom();
}

int safe_margin(const Size& frame) {
    return std::max(4, int(std::lround(std::min(frame.width, frame.height) / 40.0)));
}

int nominal_font_size(const Size& frame) {
    return std::max(1, int(std::lround(frame.height / 36.0)));
}

int minimum_font_size(const Size& frame) {
    return std::min(nominal_font_size(frame), std::max(16, int(std::lround(frame.height / 60.0))));
}

int text_width(const QString& text, int font_size) {
    qint64 hundredths = 0;
    for (const char32_t c : text.toStdU32String())
        hundredths += advance(c);
    // The outline on both sides, and a tenth of an em for glyphs that reach past their advance.
    return int((hundredths * font_size + 99) / 100) + 2 * TEXT_BORDER + (font_size + 9) / 10;
}

int line_height(int font_size) {
    return int(std::ceil(font_size * 1.45)) + 2 * TEXT_BORDER;
}

QStringList wrap_text(const QString& text, int font_size, int width) {
    std::vector<std::u32string> atoms = atoms_of(text.trimmed());
    QStringList lines;
    size_t from = 0;
    while (from < atoms.size()) {
        size_t to = from;
        while (to < atoms.size() && text_width(joined(atoms, from, to + 1), font_size) <= width)
            ++to;
        if (to == atoms.size()) {
            lines << joined(atoms, from, to);
            break;
        }
        size_t end = to > from ? line_end(atoms, from, to, font_size, width) : 0;
        if (end <= from) {
            if (to == from && atoms[from].size() == 1) { // not even one character fits: it goes alone
                end = from + 1;
            } else if (to == from || atoms[to].size() > 1) {
                split_atom(atoms, to == from ? from : to); // a run of letters wider than the room
                continue;
            } else {
                end = to; // glued marks: cut before the one that overflows
            }
        }
        lines << joined(atoms, from, end);
        from = end;
        while (from < atoms.size() && kind_of(atoms[from]) == Kind::space)
            ++from;
    }
    lines.removeAll(QString());
    return lines;
}

OverlayLayout layout_overlays(const OverlayInput& in) {
    std::optional<Rect> mark;
    if (in.watermark)
        mark = watermark_rect(in.frame, *in.watermark, in.watermark_corner);
    if (in.text.trimmed().isEmpty()) {
        OverlayLayout none;
        none.watermark = mark;
        none.margin = safe_margin(in.frame);
        return none;
    }
    OverlayInput input = in;
    input.text = in.text.trimmed();
    for (const Corner c : {Corner::tl, Corner::tr, Corner::bl, Corner::br}) {
        if (mark && c == in.watermark_corner)
            continue;
        if (auto placed = place(input, c, mark))
            return *placed;
    }
    // Nowhere apart from the watermark: where it would stand without one, marked as not fitting.
    OverlayLayout crowded = place(input, Corner::tl, std::nullopt).value_or(OverlayLayout{});
    crowded.watermark = mark;
    crowded.margin = safe_margin(in.frame);
    crowded.fits = false;
    return crowded;
}

} // namespace rules
