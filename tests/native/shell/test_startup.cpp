// Start-up and closing as processes: a second copy is refused before it touches the store, a
// running copy ends cleanly on a termination signal, and closing the window stops a running
// transcode so that no FFmpeg child outlives the client.
//
// The executable doubles as the client: run with --as-client it starts the real client (the
// kit's seam answers the message box and the program prints what it showed).

#include "tests/native/shell/shell_fixture.h"
#include "tests/support/test_paths.h"

#include "app/db/projects.h"
#include "app/pipeline/work_queue.h"
#include "native/kit/ui.h"
#include "native/shell/app.h"
#include "native/shell/startup.h"
#include "tests/support/expose_stamp.h"
#include "tests/support/http_server.h"
#include "tests/support/media.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QtTest>
#include <cstring>

using namespace native;
using shell_test::Store;

namespace {

struct Run {
    int code = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
};

QProcessEnvironment client_env() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Keep the child's automatic update check away from any real service.
    env.insert("QHYF_SERVER", QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port()));
    return env;
}

// `stamp`: where the client writes the time its window reached the screen.
void start_client(QProcess& process, const QStringList& args, const QString& stamp = {}) {
    process.setProcessEnvironment(client_env());
    const QStringList stamping = stamp.isEmpty() ? QStringList() : QStringList{"--stamp", stamp};
    process.start(QCoreApplication::applicationFilePath(), QStringList{"--as-client"} + stamping + args);
}

Run finish(QProcess& process, int timeout_ms = 60000) {
    Run run;
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.code = process.exitCode();
    run.status = process.exitStatus();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

Run run_client(const QStringList& args) {
    QProcess process;
    start_client(process, args);
    return finish(process);
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void init() { ui::script::reset(); }

    void the_application_names_its_desktop_entry_and_speaks_chinese() {
        QVERIFY2(setup_application(), "Qt's Chinese translations are missing (qt6-translations-l10n)");
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("vantorel"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("3.0.1"));

        // The desktop entry of that name exists, and its icon is the one the program ships.
        const QString id = QGuiApplication::desktopFileName();
        QCOMPARE(id, QStringLiteral("cn.vantorel.Vantorel"));
        const QDir packaging(test::source_root() + QStringLiteral("/packaging/linux"));
        QSettings entry(packaging.filePath(id + ".desktop"), QSettings::IniFormat);
        QCOMPARE(entry.value("Desktop Entry/Exec").toString(), QStringLiteral("vantorel"));
        const QString icon = entry.value("Desktop Entry/Icon").toString();
        QVERIFY(QFile::exists(QStringLiteral(VANTOREL_RESOURCES_DIR "/icons/%1.svg").arg(icon)));
        QVERIFY(QFile::exists(packaging.filePath(id + ".metainfo.xml")));

        // Qt's own texts: an entry's context menu, standard buttons, the file picker.
        QLineEdit edit;
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList items;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                items << action->text();
        QVERIFY2(items.join(' ').contains(QStringLiteral("粘贴")), qPrintable(items.join(' ')));
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        QVERIFY(!buttons.button(QDialogButtonBox::Ok)->text().contains(QLatin1String("OK")));
        QFileDialog picker;
        picker.setOption(QFileDialog::DontUseNativeDialog);
        QCOMPARE(picker.labelText(QFileDialog::Reject), QStringLiteral("取消"));
        // What Qt's catalogue lacks: the picker's type column for folders and drives.
        QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Folder"),
                 QStringLiteral("文件夹"));
        QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Drive"), QStringLiteral("驱动器"));
        // And what it holds still comes from it.
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("查找范围："));
    }

    void a_second_copy_is_refused() {
        QTemporaryDir dir;
        // This process plays the copy already running: it holds the data directory.
        db::setup(dir.path());
        auto held = pipeline::ProcessingLock::acquire();
        QVERIFY(held);
        const Run run = run_client({"--data-dir", dir.path()});
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out.trimmed(), QStringLiteral("message|青禾映坊|青禾映坊已在运行，请勿重复打开。"));
        // It never opened the store.
        QVERIFY(!QFile::exists(QDir(dir.path()).filePath("client.db")));
    }

    void an_unusable_data_directory_is_reported() {
        QTemporaryDir dir;
        const QString file = dir.filePath("not-a-folder");
        QFile(file).open(QIODevice::WriteOnly);
        const Run run = run_client({"--data-dir", file + "/data"});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.out.startsWith(QStringLiteral("message|青禾映坊|无法打开数据目录：")),
                 qPrintable(run.out));
    }

    void a_running_copy_refuses_the_next_and_ends_on_sigterm() {
        QTemporaryDir dir;
        const QString stamp = dir.filePath("shown");
        QProcess first;
        start_client(first, {"--data-dir", dir.filePath("data")}, stamp);
        // The window reached the screen.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stamp), 60000);
        QVERIFY(QFile::exists(QDir(dir.filePath("data")).filePath("client.db")));

        const Run second = run_client({"--data-dir", dir.filePath("data")});
        QCOMPARE(second.code, 0);
        QVERIFY(second.out.contains(QStringLiteral("青禾映坊已在运行，请勿重复打开。")));
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        const Run ended = finish(first, 20000);
        QCOMPARE(ended.status, QProcess::NormalExit);
        QCOMPARE(ended.code, 0);
        // Nothing was shown on the way out.
        QCOMPARE(ended.out.trimmed(), QString());
    }

    void closing_the_window_stops_a_running_transcode() {
        Store store({{"auto_check_update", "0"}, {"hw_accel", "cpu"}, {"output_spec", "64x64"}});
        test::FakeFfmpeg fake("block");
        const QString source = store.dir.filePath("src");
        QDir().mkpath(source);
        test::make_clip(QDir(source).filePath("01.mp4"));
        const qint64 id = db::create_project("霸总", source, "", 1);

        App app;
        QTRY_VERIFY(app.root->isVisible());
        pipeline::enqueue_project(id);
        QVERIFY(fake.wait_started(1));
        const qint64 pid = fake.started_pids().value(0);
        QVERIFY(test::process_alive(pid));
        QCOMPARE(db::get_project(id)->status.stored().value_or(""), QStringLiteral("run"));

        QSignalSpy closed(&app, &App::closed);
        app.root->close();
        QCOMPARE(closed.count(), 1);
        // By the time the client has closed, the transcode is gone and the pause is recorded.
        QVERIFY(!test::process_alive(pid));
        const db::Project after = *db::get_project(id);
        QCOMPARE(after.status.stored().value_or(""), QStringLiteral("queue"));
        QCOMPARE(after.current_stage.value_or(""), QStringLiteral("已暂停"));
        QVERIFY(pipeline::wait_idle(std::chrono::milliseconds(0)));
    }
};

int main(int argc, char** argv) {
    // The client proper, with its message box answered through the kit's seam.
    const auto code =
        test::run_as_client(argc, argv, [](int client_argc, char** client_argv, auto window_ready) {
            ui::script::answer(ui::script::Answer::ok);
            const int code = native::run_client(client_argc, client_argv, {.window_ready = window_ready});
            for (const auto& shown : ui::script::shown())
                std::printf("%s|%s|%s\n", qPrintable(shown.kind), qPrintable(shown.title),
                            qPrintable(shown.message));
            return code;
        });
    if (code)
        return *code;
    QApplication application(argc, argv);
    TestStartup tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "test_startup.moc"
