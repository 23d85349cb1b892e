#pragma once

#include "native/shell/main_view.h"
#include "native/shell/root_window.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QTimer;
class QWindow;

namespace ui {
class Toast;
}

namespace native {

class InboxWatch;

// The running client: its one main window, the toast on it and the view shown in it. Views and
// pages reach it for `toast` and for `root`, on which timers and hand-backs run.
class App : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Builds the pages instead of the navigation's factories (tests).
        MainView::PageMaker pages = {};
        // Called with the main window's native window just before it is first shown (the
        // start-up benchmark watches it reach the screen).
        std::function<void(QWindow*)> window_ready = {};
    };

    // Start-up: DPI awareness, the store (tables, then recovery of runs a crash left behind),
    // the worker pool, the hidden main window and its toast, then the main view. The caller
    // holds the data directory's processing lock. Throws db::Error when the store cannot be
    // initialised.
    App();
    explicit App(Options options);
    ~App() override;

    QPointer<RootWindow> root;
    ui::Toast* toast = nullptr;
    QPointer<MainView> view;
    // The watched inbox and its last outcome (see InboxWatch).
    InboxWatch* inbox = nullptr;

    // Shows the main view and schedules the automatic update check (once per run).
    void show_main();
    // Closes the client: stops all processing (FFmpeg children are terminated at once), waits
    // up to 3 s for the workers to record their pauses, destroys the window, emits closed().
    void quit();

    // Whether the automatic update check has been scheduled in this run.
    bool update_checked() const { return update_checked_; }
    // Whether that check is still waiting for its moment.
    bool update_check_pending() const;

    static constexpr int AUTO_CHECK_DELAY_MS = 1600;
    static constexpr int QUIT_WAIT_MS = 3000;

signals:
    void revealed();
    void closed();

private:
    // Sizes and centres the main window on its screen.
    void apply_geometry(int w, int h, int mw, int mh);
    // Makes `next` the view shown, destroying the one before; reveals the window once the event
    // loop is back, after the view has been laid out.
    void replace_view(MainView* next);
    void reveal();

    Options options_;
    bool update_checked_ = false;
    QPointer<QTimer> auto_check_;
    bool closing_ = false;
};

} // namespace native
