// Start-up of the desktop client as a user sees it: from starting the process to its main
// window on screen, and its resident memory after sitting idle. Needs a display (run it
// through startup.sh, which provides a virtual 1920x1080 one).
//
//   bench_native_startup [--client PATH] [--runs N] [--idle SECONDS]
//
// The benchmark is also the client it measures: started with --as-client it runs the real
// client, told to stamp the moment its window reaches the screen. --client names another build
// of this benchmark to measure instead.

#include "native/shell/startup.h"
#include "tests/support/expose_stamp.h"
#include "tests/support/http_server.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Resident set size of a process in MiB, from /proc (Linux).
double resident_mib(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (const auto code =
            test::run_as_client(argc, argv, [](int client_argc, char** client_argv, auto window_ready) {
                return native::run_client(client_argc, client_argv, {.window_ready = window_ready});
            }))
        return *code;
    QCoreApplication application(argc, argv);
    QString client = QCoreApplication::applicationFilePath();
    int runs = 5;
    int idle_s = 10;
    const QStringList args = application.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--client")
            client = args[i + 1];
        else if (args[i] == "--runs")
            runs = args[i + 1].toInt();
        else if (args[i] == "--idle")
            idle_s = args[i + 1].toInt();
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "No display: run through bench/startup.sh (Xvfb).\n");
        return 2;
    }

    std::vector<double> window_ms, rss;
    std::printf("run  to window (ms)  RSS after %ds idle (MiB)\n", idle_s);
    for (int run = 1; run <= runs; ++run) {
        QTemporaryDir dir;
        const QString stamp = dir.filePath("shown");
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QHYF_SERVER", QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port()));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        process.start(client, {"--as-client", "--stamp", stamp, "--data-dir", dir.filePath("data")});
        if (!process.waitForStarted(10000)) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(client));
            return 1;
        }
        // The client writes the wall-clock time at which its window was first exposed.
        const qint64 deadline = started + 60000;
        while (!QFile::exists(stamp) && QDateTime::currentMSecsSinceEpoch() < deadline)
            QThread::msleep(2);
        QThread::msleep(20);
        QFile file(stamp);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "the window never appeared\n");
            process.kill();
            return 1;
        }
        const double shown = double(file.readAll().toLongLong() - started);
        QThread::sleep(idle_s);
        const double mib = resident_mib(process.processId());
        process.terminate();
        process.waitForFinished(20000);
        window_ms.push_back(shown);
        rss.push_back(mib);
        std::printf("%3d  %15.0f  %25.1f\n", run, shown, mib);
    }
    std::printf("median  %11.0f  %25.1f\n", median(window_ms), median(rss));
    std::printf("max     %11.0f  %25.1f\n", *std::max_element(window_ms.begin(), window_ms.end()),
                *std::max_element(rss.begin(), rss.end()));
    return 0;
}
