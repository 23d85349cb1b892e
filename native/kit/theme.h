#pragma once

#include "app/db/status.h"
#include "app/life/shown_status.h"

#include <QFont>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <variant>
#include <vector>

// The visual vocabulary of the desktop client: named colours, status colours and texts, and the
// one font family every widget uses. Widgets take colours and fonts from here by name.
namespace theme {

inline constexpr char BG[] = "#eef2f7";
inline constexpr char CARD[] = "#ffffff";
inline constexpr char SOFT[] = "#f6f8fb";
inline constexpr char LINE[] = "#e3e8f0";
inline constexpr char TEXT[] = "#0f172a";
inline constexpr char MUTED[] = "#64748b";
inline constexpr char FAINT[] = "#94a3b8";
inline constexpr char ACCENT[] = "#0e7490";
inline constexpr char ACCENT_HOVER[] = "#0b5c72";
inline constexpr char ACCENT_SOFT[] = "#e3f2f6";
inline constexpr char SIDEBAR[] = "#0b1524";
inline constexpr char SIDEBAR_HOVER[] = "#152238";
inline constexpr char SIDEBAR_ACTIVE[] = "#1b2c44";
inline constexpr char SIDEBAR_TEXT[] = "#a9b6c9";
inline constexpr char SIDEBAR_MUTED[] = "#64748b";
inline constexpr char OK[] = "#047857";
inline constexpr char OK_SOFT[] = "#dcfce7";
inline constexpr char WARN[] = "#b45309";
inline constexpr char WARN_SOFT[] = "#fef3c7";
inline constexpr char ERR[] = "#b91c1c";
inline constexpr char ERR_SOFT[] = "#fee2e2";

// Background of a queued status: its own value, a shade off the page background.
inline constexpr char QUEUE_BG[] = "#eef1f5";

struct StatusColors {
    QString fg; // text colour
    QString bg; // background colour
    bool operator==(const StatusColors&) const = default;
};

// A status the pages colour: the four project statuses of the project table, or an episode's.
using ColouredStatus = std::variant<status::Project, status::Episode>;

// Status → colours, in the order pages iterate it (the projects page tags its rows from it):
// queue, run, ready and pub of a project, then a failed episode.
const std::vector<std::pair<ColouredStatus, StatusColors>>& status_colors();

// Colours of a status; (MUTED, QUEUE_BG) for any status outside the table.
StatusColors status_style(ColouredStatus status);
// The same for a status as a row holds it: (MUTED, QUEUE_BG) for a null or foreign value.
StatusColors stored_style(const status::Stored<status::Project>& status);

// Colours of what a project's status says (life::shown_status): the stored status's for the
// statuses that say no more than it; waiting for a start time in ACCENT, paused in WARN, left
// with failed episodes in ERR (the failed episode's pair); waiting in the queue or for nobody in
// the queued pair.
StatusColors shown_style(life::Shown kind);

// The row tag of a status in the client's tables: its stored value.
QString status_tag(ColouredStatus status);

// Families in order of preference: the Windows UI face first, then the common CJK faces of
// macOS and Linux, then a Latin face that at least exists on most Linux systems.
inline const QStringList FAMILY_PREFERENCE = {
    "Microsoft YaHei UI", "Microsoft YaHei",     "PingFang SC", "Noto Sans CJK SC",
    "Source Han Sans SC", "WenQuanYi Micro Hei", "DejaVu Sans",
};

// The first preferred family among `installed` (exact, case-sensitive), else `fallback`.
QString choose_family(const QStringList& installed, const QString& fallback);

// The client's font family: chosen once per run from the installed families and cached, the
// fallback included. Needs a running QGuiApplication on the first call.
QString family();

// Replaces the installed-family query and empties the cache (tests); an empty function restores
// the font database.
void set_family_query(std::function<QStringList()> query);

// The light appearance on every desktop: the Fusion style with a palette made from the colours
// above, so a dark system theme never leaks into widgets the client does not colour itself.
void use_light_appearance();

enum Weight { normal, bold };

// Whole size from a fractional one: nearest, ties to even, at least 1 (12.5 → 12, 9.5 → 10).
int round_size(double size);

// A widget font: `size` is a pixel height.
QFont font_px(double size = 13, Weight weight = normal);

// The font of table bodies and headings: `size` is in points (table sizes are given in points).
struct TableFont {
    QString family;
    int size = 10;
    Weight weight = normal;
    QFont font() const;
    bool operator==(const TableFont&) const = default;
};
TableFont table_font(double size = 10, Weight weight = normal);

} // namespace theme
