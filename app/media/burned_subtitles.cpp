#include "app/media/burned_subtitles.h"

#include "app/media/filter_graph.h"
#include "app/numbers.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

namespace media {
namespace {

// Outline and shadow, as parts of the glyphs' size.
constexpr double OUTLINE = 0.07;
constexpr double SHADOW = 0.05;
// Above an overlay to keep clear of, in parts of the glyphs' size.
constexpr double CLEARANCE = 0.5;
// The renderer's font size is the font's line height (ascender and descender), not its em: Noto
// Sans CJK's line is 1.448 em.
constexpr double LINE_PER_EM = 1.448;

bool is_wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Chinese and Japanese break between any two characters; Korean, like Latin, at blanks.
bool breaks_anywhere(char32_t c) {
    return is_wide(c) && !(c >= 0xAC00 && c <= 0xD7A3) && !(c >= 0x1100 && c <= 0x115F);
}

bool closing_mark(char32_t c) {
    static const QString marks =
        QStringLiteral("，。、；：！？）」』】》〉”’…—·～,.;:!?)]}%ーぁぃぅぇぉっゃゅょァィゥェォッャュョ");
    return marks.contains(QString::fromUcs4(&c, 1));
}
bool opening_mark(char32_t c) {
    static const QString marks = QStringLiteral("（「『【《〈“‘([{");
    return marks.contains(QString::fromUcs4(&c, 1));
}
// Where a Chinese or Japanese line is best broken: after the end of a phrase.
bool phrase_end(char32_t c) {
    static const QString marks = QStringLiteral("，。、；：！？…,;:!?");
    return marks.contains(QString::fromUcs4(&c, 1));
}

double em_width(char32_t c) {
    if (is_wide(c))
        return 1.0;
    if (c == U' ')
        return 0.28;
    if (c >= U'A' && c <= U'Z')
        return c == U'M' || c == U'W' ? 0.9 : 0.68;
    if (c >= U'a' && c <= U'z')
        return c == U'm' || c == U'w' ? 0.85 : (c == U'i' || c == U'l' || c == U'j') ? 0.28 : 0.57;
    if (c >= U'0' && c <= U'9')
        return 0.58;
    if (c < 0x80)
        return 0.4;
    return 0.65; // accented Latin, Cyrillic, Greek
}

struct Token {
    QString text;
    double width = 0.0;        // em
    bool blank_before = false; // a blank stands between it and the one before
    bool may_break = false;    // a line may start with it
    double break_cost = 0.0;   // of starting a line with it
};

double width_of(const QString& text) {
    double w = 0.0;
    for (const char32_t c : text.toUcs4())
        w += em_width(c);
    return w;
}

std::vector<Token> tokens_of(const QString& line) {
    std::vector<Token> tokens;
    const std::u32string chars = line.toStdU32String();
    bool blank = false;
    for (size_t i = 0; i < chars.size();) {
        const char32_t c = chars[i];
        if (c == U' ' || c == U'\t' || c == 0x3000) {
            blank = !tokens.empty();
            ++i;
            continue;
        }
        Token token;
        token.blank_before = blank;
        if (breaks_anywhere(c)) {
            token.text = QString::fromUcs4(&c, 1);
            ++i;
        } else {
            size_t j = i;
            while (j < chars.size() && chars[j] != U' ' && chars[j] != U'\t' && chars[j] != 0x3000 &&
                   !breaks_anywhere(chars[j]))
                ++j;
            token.text = QString::fromUcs4(chars.data() + i, qsizetype(j - i));
            i = j;
        }
        token.width = width_of(token.text);
        if (!tokens.empty()) {
            const char32_t prev = tokens.back().text.toUcs4().back();
            const char32_t first = token.text.toUcs4().front();
            const bool cjk_edge = breaks_anywhere(prev) || breaks_anywhere(first);
            token.may_break = (blank || cjk_edge) && !closing_mark(first) && !opening_mark(prev);
            token.break_cost = blank ? 0.0 : phrase_end(prev) ? -2.0 : 1.0;
        }
        tokens.push_back(token);
        blank = false;
    }
    return tokens;
}

// A token wider than a whole line, cut into pieces that fit.
std::vector<Token> cut_long(std::vector<Token> tokens, double line_em) {
    std::vector<Token> out;
    for (Token& token : tokens) {
        if (token.width <= line_em) {
            out.push_back(std::move(token));
            continue;
        }
        Token piece{QString(), 0.0, token.blank_before, token.may_break, token.break_cost};
        for (const char32_t c : token.text.toUcs4()) {
            const double w = em_width(c);
            if (!piece.text.isEmpty() && piece.width + w > line_em) {
                out.push_back(piece);
                piece = Token{QString(), 0.0, false, true, 1.0};
            }
            piece.text += QString::fromUcs4(&c, 1);
            piece.width += w;
        }
        out.push_back(piece);
    }
    return out;
}

// The width of tokens [from, to) on one line.
double span_width(const std::vector<Token>& tokens, size_t from, size_t to) {
    double w = 0.0;
    for (size_t i = from; i < to; ++i)
        w += tokens[i].width + (i > from && tokens[i].blank_before ? em_width(U' ') : 0.0);
    return w;
}

QString span_text(const std::vector<Token>& tokens, size_t from, size_t to) {
    QString text;
    for (size_t i = from; i < to; ++i)
        text += (i > from && tokens[i].blank_before ? QStringLiteral(" ") : QString()) + tokens[i].text;
    return text;
}

// The fewest lines the tokens fit in, first fit.
int fewest_lines(const std::vector<Token>& tokens, double line_em) {
    int lines = 1;
    size_t start = 0;
    for (size_t i = 1; i < tokens.size(); ++i)
        if (span_width(tokens, start, i + 1) > line_em && tokens[i].may_break) {
            ++lines;
            start = i;
        }
    return lines;
}

// The lines of one paragraph: as few as fit, of about equal width, at the best breaks.
QStringList wrap_tokens(const std::vector<Token>& tokens, double line_em) {
    const size_t n = tokens.size();
    const int k = fewest_lines(tokens, line_em);
    if (k <= 1)
        return {span_text(tokens, 0, n)};
    const double target = span_width(tokens, 0, n) / k;
    const double inf = std::numeric_limits<double>::infinity();
    // cost[j][i]: the best j lines over tokens [0, i); from[j][i] where the last one starts.
    std::vector<std::vector<double>> cost(size_t(k) + 1, std::vector<double>(n + 1, inf));
    std::vector<std::vector<size_t>> from(size_t(k) + 1, std::vector<size_t>(n + 1, 0));
    cost[0][0] = 0.0;
    for (int j = 1; j <= k; ++j)
        for (size_t i = 1; i <= n; ++i)
            for (size_t s = 0; s < i; ++s) {
                if (cost[size_t(j - 1)][s] == inf || (s > 0 && !tokens[s].may_break))
                    continue;
                const double w = span_width(tokens, s, i);
                if (w > line_em && i - s > 1)
                    continue;
                const double miss = (w - target) / std::max(target, 1.0);
                const double c =
                    cost[size_t(j - 1)][s] + miss * miss * 10.0 + (s > 0 ? tokens[s].break_cost : 0.0);
                if (c < cost[size_t(j)][i]) {
                    cost[size_t(j)][i] = c;
                    from[size_t(j)][i] = s;
                }
            }
    if (cost[size_t(k)][n] == inf)
        return {span_text(tokens, 0, n)};
    QStringList lines;
    size_t end = n;
    for (int j = k; j > 0; --j) {
        const size_t start = from[size_t(j)][end];
        lines.prepend(span_text(tokens, start, end));
        end = start;
    }
    return lines;
}

QString ass_time(double seconds) {
    const qint64 cs = std::max<qint64>(0, qint64(std::llround(seconds * 100.0)));
    return QStringLiteral("%1:%2:%3.%4")
        .arg(cs / 360000)
        .arg(cs / 6000 % 60, 2, 10, QLatin1Char('0'))
        .arg(cs / 100 % 60, 2, 10, QLatin1Char('0'))
        .arg(cs % 100, 2, 10, QLatin1Char('0'));
}

// A cue's text as plain lines: the source's markup ("<i>", "{\an8}") dropped, and what the
// renderer would read as markup shown as its full-width form.
QString plain_text(const QString& text) {
    static const QRegularExpression tags(QStringLiteral("<[^<>]*>|\\{[^{}]*\\}"));
    QString plain = text;
    plain.remove(tags);
    plain.replace(QLatin1Char('\\'), QChar(0xFF3C));
    plain.replace(QLatin1Char('{'), QChar(0xFF5B));
    plain.replace(QLatin1Char('}'), QChar(0xFF5D));
    return plain;
}

} // namespace

int burn_font_pixels(const BurnLayout& layout) {
    return std::max(1, int(std::lround(layout.font_size * layout.frame.width / FONT_CANVAS_WIDTH)));
}

int burn_line_width(const BurnLayout& layout) {
    return std::max(1, int(layout.frame.width * std::clamp(layout.safe_width, 1.0, 100.0) / 100.0));
}

int burn_bottom_margin(const BurnLayout& layout) {
    int margin = int(std::ceil(layout.frame.height * std::clamp(layout.safe_bottom, 0.0, 90.0) / 100.0));
    const int line = burn_line_width(layout);
    const int left = (layout.frame.width - line) / 2;
    const int gap = int(std::ceil(burn_font_pixels(layout) * CLEARANCE));
    for (const rules::Rect& rect : layout.keep_clear) {
        const bool beside = rect.right() <= left || rect.x >= left + line;
        if (beside || rect.y < layout.frame.height / 2)
            continue; // the subtitle grows upwards from the lower half: only those below it matter
        margin = std::max(margin, layout.frame.height - rect.y + gap);
    }
    return margin;
}

int estimated_width(const QString& text, int font_px) {
    const int outline = 2 * int(std::ceil(font_px * OUTLINE));
    return int(std::ceil(width_of(text) * font_px)) + outline;
}

QStringList wrap_subtitle(const QString& text, int font_px, int width) {
    const double outline = 2.0 * std::ceil(font_px * OUTLINE);
    const double line_em = std::max(1.0, (width - outline) / double(std::max(1, font_px)));
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        const std::vector<Token> tokens = cut_long(tokens_of(paragraph.trimmed()), line_em);
        if (!tokens.empty())
            lines << wrap_tokens(tokens, line_em);
    }
    return lines;
}

QString ass_document(const std::vector<BurnCue>& cues, const BurnLayout& layout) {
    const int px = burn_font_pixels(layout);
    const int line = burn_line_width(layout);
    const int side = std::max(0, (layout.frame.width - line) / 2);
    const QString outline = numbers::shortest_decimal(std::max(1.0, std::ceil(px * OUTLINE)));
    const QString shadow = numbers::shortest_decimal(std::max(1.0, std::ceil(px * SHADOW)));
    QString doc;
    doc += QStringLiteral("[Script Info]\nScriptType: v4.00+\nPlayResX: %1\nPlayResY: %2\n")
               .arg(layout.frame.width)
               .arg(layout.frame.height);
    doc += QStringLiteral("WrapStyle: 0\nScaledBorderAndShadow: yes\nYCbCr Matrix: None\n\n");
    doc += QStringLiteral("[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
                          "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, "
                          "Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, "
                          "MarginV, Encoding\n");
    doc += QStringLiteral("Style: Default,%1,%2,&H00FFFFFF,&H000000FF,&H00141414,&H80000000,0,0,0,0,100,100,"
                          "0,0,1,%3,%4,2,%5,%5,%6,1\n\n")
               .arg(BURN_FONT_FAMILY)
               .arg(int(std::lround(px * LINE_PER_EM)))
               .arg(outline, shadow)
               .arg(side)
               .arg(burn_bottom_margin(layout));
    doc += QStringLiteral("[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
                          "Effect, Text\n");
    for (const BurnCue& cue : cues) {
        const QStringList lines = wrap_subtitle(plain_text(cue.text), px, line);
        if (lines.isEmpty() || cue.end <= cue.start)
            continue;
        // The soft edge of the outline and the shadow.
        doc += QStringLiteral("Dialogue: 0,%1,%2,Default,,0,0,0,,{\\blur1}%3\n")
                   .arg(ass_time(cue.start), ass_time(cue.end), lines.join(QStringLiteral("\\N")));
    }
    return doc;
}

QString subtitles_filter(const QString& ass_path, const QString& fonts_dir, const rules::Size& frame) {
    return QStringLiteral("subtitles=filename=%1:original_size=%2x%3:fontsdir=%4")
        .arg(filter_value(ass_path))
        .arg(frame.width)
        .arg(frame.height)
        .arg(filter_value(fonts_dir));
}

MaskKind mask_kind(const QString& setting) {
    if (setting == QLatin1String("none"))
        return MaskKind::none;
    return setting == QLatin1String("box") ? MaskKind::box : MaskKind::blur;
}

std::vector<Interval> merged_intervals(std::vector<Interval> intervals, double gap) {
    std::sort(intervals.begin(), intervals.end(),
              [](const Interval& a, const Interval& b) { return a.start < b.start; });
    std::vector<Interval> merged;
    for (const Interval& i : intervals) {
        if (i.end <= i.start)
            continue;
        if (!merged.empty() && i.start - merged.back().end <= gap)
            merged.back().end = std::max(merged.back().end, i.end);
        else
            merged.push_back(i);
    }
    return merged;
}

namespace {

// Intervals per filter: its expression stays a few kilobytes.
constexpr size_t INTERVALS_PER_FILTER = 48;

QString enable_expression(const std::vector<Interval>& intervals, size_t from, size_t to) {
    QStringList terms;
    for (size_t i = from; i < to; ++i)
        terms << QStringLiteral("between(t,%1,%2)")
                     .arg(numbers::shortest_decimal(intervals[i].start),
                          numbers::shortest_decimal(intervals[i].end));
    return filter_value(terms.join(QLatin1Char('+')));
}

} // namespace

QString mask_filters(MaskKind kind, const MaskBand& band, const std::vector<Interval>& intervals) {
    if (kind == MaskKind::none || intervals.empty())
        return {};
    const QString top = numbers::shortest_decimal(std::clamp(band.top, 0.0, 1.0));
    const QString height = numbers::shortest_decimal(std::clamp(band.bottom - band.top, 0.01, 1.0));
    QStringList filters;
    for (size_t from = 0, n = 0; from < intervals.size(); from += INTERVALS_PER_FILTER, ++n) {
        const QString enable =
            enable_expression(intervals, from, std::min(intervals.size(), from + INTERVALS_PER_FILTER));
        if (kind == MaskKind::box) {
            filters << QStringLiteral("drawbox=x=0:y=ih*%1:w=iw:h=ih*%2:color=0x202020@0.92:t=fill:enable=%3")
                           .arg(top, height, enable);
            continue;
        }
        // The band cut out, blurred hard and laid back over itself while a cue is on screen. The
        // blur is taken on the band shrunk to eight rows (its strength follows the band's height)
        // and stretched back to the band's own size: a third of what a box blur of the same reach
        // costs at full size, and only the shrinking runs between cues.
        filters
            << QStringLiteral(
                   "split[mask%1a][mask%1b];[mask%1b]crop=iw:trunc(ih*%3/2)*2:0:trunc(ih*%2/2)*2,"
                   "split[mask%1c][mask%1d];[mask%1c]scale=w=max(2\\,trunc(iw*4/ih)*2):h=8:flags=area,"
                   "boxblur=1:1:enable=%4[mask%1e];[mask%1e][mask%1d]scale2ref=flags=bilinear[mask%1f]"
                   "[mask%1g];[mask%1g]nullsink;[mask%1a][mask%1f]overlay=0:trunc(main_h*%2/2)*2:enable=%4")
                   .arg(n)
                   .arg(top, height, enable);
    }
    return filters.join(QLatin1Char(','));
}

} // namespace media
