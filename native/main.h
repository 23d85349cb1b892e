#pragma once

#include "native/main_view.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace ui {
class Toast;
}

namespace native {

// Starts the desktop client and runs its event loop; returns the process's exit code.
// Options: --data-dir DIR (wins over the default data directory).
int main(int argc, char** argv);

// "青禾映坊 · 短剧批量处理工作台  v{VERSION}".
QString window_title();

// Size and place of a window of w × h (minimum mw × mh) on a screen: the size shrinks to the
// screen less 60 × 80, the minimum never exceeds the size, and the window sits centred
// horizontally and 24 above the vertical centre, never off the screen's top-left.
struct WindowGeometry {
    QRect rect;
    QSize minimum;
};
WindowGeometry _geometry_for(const QRect& screen, int w, int h, int mw, int mh);

// Where the window icon may lie, in the order they are tried: base/native/app.ico,
// base/app.ico, then app.ico beside the client's modules.
QStringList _icon_candidates(const QString& base, const QString& modules_dir);
// The first candidate that is a file, or empty.
QString _first_existing(const QStringList& candidates);
// The window icon's file, or empty (the window keeps the system's icon).
QString _icon_path();

// The main window. Its close button closes the client through App::quit.
class RootWindow : public QWidget {
    Q_OBJECT
public:
    explicit RootWindow(class App& app);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    App& app_;
};

// The running client: its one main window, the toast on it and the view shown in it. Views and
// pages reach it for `toast` and for `root`, on which timers and hand-backs run.
class App : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Builds the pages instead of NAV's factories (tests).
        MainView::PageMaker pages;
    };

    // Start-up: DPI awareness, the store (tables, then recovery of runs a crash left behind),
    // the worker pool, the hidden main window and its toast, then the main view. The caller
    // holds the data directory's processing lock. Throws db::Error when the store cannot be
    // initialised.
    explicit App(Options options = {});
    ~App() override;

    QPointer<RootWindow> root;
    ui::Toast* toast = nullptr;
    QPointer<MainView> view;
    bool _update_checked = false;

    // Sizes and centres the main window on its screen.
    void _geometry(int w, int h, int mw, int mh);
    // Makes `next` the view shown, destroying the one before; reveals the window once the event
    // loop is back, after the view has been laid out.
    void _replace(MainView* next);
    void _reveal();
    // Shows the main view and schedules the automatic update check (once per run).
    void show_main();
    // Closes the client: stops all processing (FFmpeg children are terminated at once), waits
    // up to 3 s for the workers to record their pauses, destroys the window, emits closed().
    void quit();

    static constexpr int AUTO_CHECK_DELAY_MS = 1600;
    static constexpr int QUIT_WAIT_MS = 3000;

signals:
    void revealed();
    void closed();

private:
    Options options_;
    bool closing_ = false;
};

} // namespace native
