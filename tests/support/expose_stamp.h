#pragma once

#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QWindow>
#include <optional>

namespace test {

// Writes the wall-clock time (ms since the epoch) at which `window` is first exposed on screen to
// `path`: how the start-up benchmark and test see the client's window arrive. Hand it to the
// client as App::Options::window_ready.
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

// Runs as the client when the arguments start with "--as-client [--stamp FILE]": strips them and
// runs the client through `run_client(argc, argv, window_ready)` and returns its exit code; none
// for any other arguments.
template <class RunClient> std::optional<int> run_as_client(int argc, char** argv, RunClient&& run_client) {
    if (argc < 2 || QByteArray(argv[1]) != "--as-client")
        return std::nullopt;
    int skip = 1;
    QString stamp;
    if (argc > 3 && QByteArray(argv[2]) == "--stamp") {
        stamp = QString::fromLocal8Bit(argv[3]);
        skip = 3;
    }
    argv[skip] = argv[0];
    return run_client(argc - skip, argv + skip, [stamp](QWindow* window) {
        if (!stamp.isEmpty())
            new ExposeStamp(window, stamp);
    });
}

} // namespace test
