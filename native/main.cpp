#include "native/main.h"

#include "app/db/error.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/db/store.h"
#include "app/pipeline/processing_lock.h"
#include "app/pipeline/work_queue.h"
#include "app/version.h"
#include "native/platform_signals.h"
#include "native/platform_windows.h"
#include "native/ui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

namespace native {

using namespace theme;

QString window_title() {
    return QStringLiteral("青禾映坊 · 短剧批量处理工作台  v%1").arg(QLatin1String(vantorel::VERSION));
}

WindowGeometry _geometry_for(const QRect& screen, int w, int h, int mw, int mh) {
    const int sw = screen.width();
    const int sh = screen.height();
    // A screen smaller than the margins still gets a window of at least one pixel.
    w = std::max(1, std::min(w, sw - 60));
    h = std::max(1, std::min(h, sh - 80));
    const QSize minimum(std::min(mw, w), std::min(mh, h));
    // Halves are floored (not truncated) so an odd negative difference still rounds down.
    const auto half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    const int x = std::max(0, half(sw - w));
    const int y = std::max(0, half(sh - h) - 24);
    return {QRect(screen.x() + x, screen.y() + y, w, h), minimum};
}

QStringList _icon_candidates(const QString& base, const QString& modules_dir) {
    return {QDir(base).filePath(QStringLiteral("native/app.ico")),
            QDir(base).filePath(QStringLiteral("app.ico")),
            QDir(modules_dir).filePath(QStringLiteral("app.ico"))};
}

QString _first_existing(const QStringList& candidates) {
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return candidate;
    return {};
}

QString _icon_path() {
#ifdef VANTOREL_PACKAGED
    // Installed: the icon travels with the program's data files.
    const QString base = QCoreApplication::applicationDirPath();
    const QString modules = base;
#else
    const QString base = QStringLiteral(VANTOREL_NATIVE_DIR);
    const QString modules = base;
#endif
    return _first_existing(_icon_candidates(base, modules));
}

// ---- main window ------------------------------------------------------------------------------

RootWindow::RootWindow(App& app) : QWidget(nullptr), app_(app) {
    setObjectName("root");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#root{background:%1;}").arg(BG));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void RootWindow::closeEvent(QCloseEvent* event) {
    // The window goes away only through quit, which stops processing first.
    event->ignore();
    app_.quit();
}

namespace {

// For the start-up benchmark: when VANTOREL_STARTUP_STAMP names a file, the wall-clock time
// (ms since the epoch) at which the main window was first exposed on screen is written to it.
class ExposeStamp : public QObject {
public:
    ExposeStamp(QWindow* window, QString path) : QObject(window), path_(std::move(path)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            QFile file(path_);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
            deleteLater();
        }
        return false;
    }

private:
    QString path_;
};

} // namespace

// ---- App --------------------------------------------------------------------------------------

App::App(Options options) : options_(std::move(options)) {
    platform::_enable_dpi();
    db::init_db();
    db::recover_interrupted_projects();
    pipeline::ensure_workers();
    use_light_appearance();

    root = new RootWindow(*this);
    root->setWindowTitle(window_title());
    root->setAccessibleName(window_title());
    if (const QString icon = _icon_path(); !icon.isEmpty()) {
        const QIcon window_icon(icon);
        if (!window_icon.isNull()) {
            root->setWindowIcon(window_icon);
            QApplication::setWindowIcon(window_icon);
        }
    }
    // Stays hidden until _reveal, after its size, place and first view are set.
    root->hide();
    toast = new ui::Toast(root);
    view = nullptr;
    _update_checked = false;
    show_main();
}

App::~App() {
    delete root.data();
}

void App::_geometry(int w, int h, int mw, int mh) {
    QScreen* screen = root->screen() ? root->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
    const WindowGeometry g = _geometry_for(area, w, h, mw, mh);
    root->setMinimumSize(g.minimum);
    root->setGeometry(g.rect);
}

void App::_replace(MainView* next) {
    if (view)
        delete view.data();
    view = next;
    root->layout()->addWidget(next);
    QTimer::singleShot(0, this, &App::_reveal);
}

void App::_reveal() {
    if (!root || closing_)
        return;
    if (const QByteArray stamp = qgetenv("VANTOREL_STARTUP_STAMP"); !stamp.isEmpty()) {
        root->winId();
        new ExposeStamp(root->windowHandle(), QString::fromLocal8Bit(stamp));
    }
    root->show();
    root->raise();
    root->activateWindow();
    emit revealed();
}

void App::show_main() {
    _geometry(1280, 820, 1120, 720);
    _replace(new MainView(root, *this, options_.pages));
    QString auto_check;
    try {
        auto_check = db::get_settings().value(QStringLiteral("auto_check_update"));
    } catch (const db::Error&) {
        // No reading, no automatic check.
    }
    if (!_update_checked && auto_check == QLatin1String("1")) {
        _update_checked = true;
        QTimer::singleShot(AUTO_CHECK_DELAY_MS, this, [this] {
            if (view && !closing_)
                view->check_update(true);
        });
    }
}

void App::quit() {
    if (closing_)
        return;
    closing_ = true;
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

// ---- entry ------------------------------------------------------------------------------------

int main(int argc, char** argv) {
    // On Windows the machine-wide mutex comes first, before anything is opened.
    if (platform::_single_instance() == platform::Guard::already_running) {
        platform::_show_already_running();
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vantorel"));
    QApplication::setApplicationVersion(QLatin1String(vantorel::VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("青禾映坊 · 短剧批量处理工作台"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption data_dir(QStringLiteral("data-dir"),
                                      QStringLiteral("数据目录（代替默认位置）。"), QStringLiteral("DIR"));
    parser.addOption(data_dir);
    parser.process(application);

    const QString title = QStringLiteral("青禾映坊");
    std::unique_ptr<pipeline::ProcessingLock> lock;
    try {
        db::setup(parser.value(data_dir));
        // Elsewhere than Windows the data directory's lock is the single-instance guard: a
        // second copy would process the same batch twice.
        lock = pipeline::ProcessingLock::acquire();
    } catch (const std::exception& error) {
        ui::system_message(title,
                           QStringLiteral("无法打开数据目录：%1").arg(QString::fromUtf8(error.what())));
        return 1;
    }
    if (!lock) {
        ui::system_message(title, QStringLiteral("青禾映坊已在运行，请勿重复打开。"));
        return 0;
    }

    std::unique_ptr<App> app;
    try {
        app = std::make_unique<App>();
    } catch (const std::exception& error) {
        ui::system_message(title, QStringLiteral("启动失败：%1").arg(QString::fromUtf8(error.what())));
        return 1;
    }
    QObject::connect(app.get(), &App::closed, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    platform::on_termination(app.get(), [&app] { app->quit(); });
    const int code = application.exec();
    // A worker that did not record its pause within the wait still has a thread inside the
    // pipeline: end here rather than tear the toolkit down under it.
    if (!pipeline::wait_idle(std::chrono::milliseconds(0))) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

} // namespace native
