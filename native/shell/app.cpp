#include "native/shell/app.h"

#include "app/db/error.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/db/store.h"
#include "app/life/transitions.h"
#include "app/pipeline/work_queue.h"
#include "app/process/process_settings.h"
#include "app/rules/license_dates.h"
#include "native/kit/dialogs.h"
#include "native/kit/theme.h"
#include "native/kit/toast.h"
#include "native/platform/windows.h"
#include "native/shell/inbox_watch.h"
#include "native/shell/license_reminder.h"
#include "native/shell/window_geometry.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QWindow>

// The resources are compiled into a static library, so the program registers them itself.
static void init_resources() {
    Q_INIT_RESOURCE(resources);
}

namespace native {

namespace {} // namespace

App::App() : App(Options()) {}

App::App(Options options) : options_(std::move(options)) {
    init_resources();
    platform::enable_dpi();
    db::init_db();
    process_settings::start(QStringLiteral("client"));
    ui::set_places_file(QDir(db::data_dir()).filePath(QStringLiteral("places.ini")));
    life::recover_interrupted();
    pipeline::ensure_workers();
    // Projects left waiting for their start time wait on in this run (a past time starts at once).
    pipeline::resume_schedules();
    theme::use_light_appearance();
    inbox = new InboxWatch(this);

    root = new RootWindow(*this);
    root->setWindowTitle(window_title());
    root->setAccessibleName(window_title());
    QIcon window_icon;
    if (const QString icon = icon_path(); !icon.isEmpty())
        window_icon = QIcon(icon);
    // Installed on Linux the picture lives in the icon theme, under the name the desktop entry uses.
    if (window_icon.isNull())
        window_icon = QIcon::fromTheme(QStringLiteral("vantorel"));
    if (!window_icon.isNull()) {
        root->setWindowIcon(window_icon);
        QApplication::setWindowIcon(window_icon);
    }
    // Stays hidden until reveal, after its size, place and first view are set.
    root->hide();
    toast = new ui::Toast(root);
    show_main();
    // After the window is up, so that a reminder without a tray lands on a visible window.
    QTimer::singleShot(0, this, [this] {
        if (!closing_)
            remind_licenses(*this, QDir(db::data_dir()).filePath(QStringLiteral("reminders.ini")),
                            rules::local_day());
    });
}

App::~App() {
    delete root.data();
}

void App::apply_geometry(int w, int h, int mw, int mh) {
    QScreen* screen = root->screen() ? root->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
    const WindowGeometry g = geometry_for(area, w, h, mw, mh);
    root->setMinimumSize(g.minimum);
    root->setGeometry(g.rect);
}

void App::replace_view(MainView* next) {
    if (view)
        delete view.data();
    view = next;
    root->layout()->addWidget(next);
    QTimer::singleShot(0, this, &App::reveal);
}

void App::reveal() {
    if (!root || closing_)
        return;
    if (options_.window_ready) {
        root->winId();
        options_.window_ready(root->windowHandle());
    }
    root->show();
    root->raise();
    root->activateWindow();
    emit revealed();
}

void App::show_main() {
    apply_geometry(1280, 820, 1120, 720);
    replace_view(new MainView(root, *this, options_.pages));
    bool auto_check = false;
    try {
        auto_check = db::get_settings().flag(db::key::auto_check_update);
    } catch (const db::Error&) {
        // No reading, no automatic check.
    }
    if (!update_checked_ && auto_check) {
        update_checked_ = true;
        auto_check_ = new QTimer(this);
        auto_check_->setSingleShot(true);
        connect(auto_check_, &QTimer::timeout, this, [this] {
            auto_check_->deleteLater();
            if (view && !closing_)
                view->check_update(true);
        });
        auto_check_->start(AUTO_CHECK_DELAY_MS);
    }
}

bool App::update_check_pending() const {
    return auto_check_ && auto_check_->isActive();
}

void App::quit() {
    if (closing_)
        return;
    closing_ = true;
    inbox->stop();
    try {
        pipeline::stop_all();
    } catch (...) {
        // Closing goes on whatever stopping reported.
    }
    if (root)
        root->hide();
    // The FFmpeg children are gone already; this lets the workers write "paused" to the store
    // before the process ends under them.
    try {
        pipeline::wait_idle(std::chrono::milliseconds(QUIT_WAIT_MS));
    } catch (...) {
    }
    if (root)
        root->deleteLater();
    emit closed();
}

} // namespace native
