#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// Posters made from the project's chosen cover: portrait 3:4 and 9:16, the series title drawn
// large enough to read at thumbnail size, inside a margin that the platforms' own buttons and
// labels leave free.
namespace covers {

struct PosterSize {
    QString file;
    int width = 0;
    int height = 0;
    double title_bottom = 0.0; // where the title's last line ends, as a share of the height
};
const std::vector<PosterSize>& poster_sizes();

// How the title sits on a poster: its lines, the font size in pixels and the top of the first line.
struct TitleLayout {
    QStringList lines;
    int font_size = 0;
    int top = 0;
    int line_height = 0;
};
// Blank margins left and right of the title, as a share of the width.
inline constexpr double TITLE_MARGIN = 0.08;
// The title's em widths guessed from its characters (a Chinese character is one em, a Latin
// letter or digit a little over half); at most three lines, broken at a blank or between Chinese
// characters, never inside a Latin word unless it alone is too long; shortened with "…" only
// when even three lines at the smallest size would not fit.
TitleLayout title_layout(const QString& title, const PosterSize& size);
double em_width(const QString& text);

// The filter graph that makes a poster of `size` from the cover (input 0): the picture filling
// the poster (cut at its edges when that keeps three quarters of it, else fitted whole over a
// blurred copy of itself), darkened towards the bottom, and the title over it, drawn as typed
// (escaped as every text given to a filter is). Empty title: the picture alone.
QString poster_graph(const QString& title, const QString& font, const PosterSize& size, double cover_aspect);

// Writes every poster into `out` from `cover`, each whole or not at all. Empty on success, else
// why not (the posters that were made stay).
QString make_posters(const QString& cover, const QString& title, const QString& out, const QString& font);
// Whether every poster is there and was made after the cover last changed.
bool posters_current(const QString& cover, const QString& out);
QStringList poster_files(const QString& out);

} // namespace covers
