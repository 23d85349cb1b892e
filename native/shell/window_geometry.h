#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

// Where the main window goes and what it shows in its title bar, as plain functions.
namespace native {

// "青禾映坊 · 短剧批量处理工作台  v{VERSION}".
QString window_title();

// Size and place of a window of w × h (minimum mw × mh) on a screen: the size shrinks to the
// screen less 60 × 80, the minimum never exceeds the size, and the window sits centred
// horizontally and 24 above the vertical centre, never off the screen's top-left.
struct WindowGeometry {
    QRect rect;
    QSize minimum;
};
WindowGeometry geometry_for(const QRect& screen, int w, int h, int mw, int mh);

// Where the window icon may lie, in the order they are tried: base/native/app.ico,
// base/app.ico, then app.ico beside the client's modules.
QStringList icon_candidates(const QString& base, const QString& modules_dir);
// The first candidate that is a file, or empty.
QString first_existing(const QStringList& candidates);
// The window icon's file, or empty (the window keeps the system's icon).
QString icon_path();

} // namespace native
