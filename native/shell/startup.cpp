#include "native/shell/startup.h"

#include "app/db/store.h"
#include "app/pipeline/processing_lock.h"
#include "app/pipeline/work_queue.h"
#include "app/version.h"
#include "native/kit/common.h"
#include "native/kit/dialogs.h"
#include "native/platform/signals.h"
#include "native/platform/windows.h"
#include "native/shell/app.h"
#include "native/shell/qt_texts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstdlib>

namespace native {

bool setup_application() {
    QApplication::setApplicationName(QStringLiteral("vantorel"));
    QApplication::setApplicationVersion(QLatin1String(vantorel::VERSION));
    // Names the installed desktop entry, so docks and Wayland compositors show its icon and name.
    QGuiApplication::setDesktopFileName(QStringLiteral(VANTOREL_APP_ID));

    // The client speaks Chinese whatever the system's language, Qt's own texts included
    // (entry context menus, the file pickers, standard buttons).
    return load_qt_texts(QCoreApplication::instance());
}

int run_client(int argc, char** argv, App::Options options) {
    // On Windows the machine-wide mutex comes first, before anything is opened.
    if (platform::single_instance() == platform::Guard::already_running) {
        platform::show_already_running();
        return 0;
    }

    prefer_chinese_dates();
    QApplication application(argc, argv);
    setup_application();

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
        app = std::make_unique<App>(std::move(options));
    } catch (const std::exception& error) {
        ui::system_message(title, QStringLiteral("启动失败：%1").arg(QString::fromUtf8(error.what())));
        return 1;
    }
    QObject::connect(app.get(), &App::closed, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    platform::on_termination(app.get(), [&app] { app->quit(); });
    const int code = application.exec();
    // A worker that did not record its pause within the wait still has a thread inside the
    // pipeline, and a request to the service may still be out: end here rather than tear the
    // toolkit and the store down under them.
    if (!pipeline::wait_idle(std::chrono::milliseconds(0)) || ui::detached_running() > 0) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

} // namespace native
