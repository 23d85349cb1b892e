#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <mutex>

// Running one short FFmpeg or FFprobe child: arguments as a list, output captured, a time-out
// that kills the child.
namespace media {

struct ToolRun {
    bool started = false;  // the program could be started
    bool finished = false; // it ended by itself within the time-out
    int exit_code = -1;    // valid when finished normally
    QByteArray out;        // standard output
    bool ok() const { return finished && exit_code == 0; }
};

// A file path as an FFmpeg argument: a relative path that starts with "-" would be read as an
// option, so it is written "./-name" (the same file).
QString file_arg(const QString& path);

// The arguments of a run that makes one picture from a few (a poster, a contact sheet): one
// decoding thread per input and one filter thread, since starting a machine's worth of threads
// per input costs more than they save on a single picture.
QStringList one_picture_input(const QString& path);
inline const QStringList ONE_PICTURE_FILTER_THREADS{QStringLiteral("-filter_complex_threads"),
                                                    QStringLiteral("1")};

// More standard output than this from a probe or a side job is not an answer: the child is
// killed and the run counts as failed.
inline constexpr qsizetype MAX_TOOL_OUTPUT = 16 * 1024 * 1024;

// Standard error is discarded. A run that outlives `timeout`, or whose `stop` (when given) turns
// true, is killed and counts as failed.
ToolRun run_tool(const QString& program, const QStringList& args, std::chrono::milliseconds timeout,
                 const std::function<bool()>& stop = {});

// The same for a tool whose answer is its log: standard error is read with standard output
// (FFmpeg's analysis filters write there), and a run whose `stop` (when given) turns true is
// killed and counts as failed.
ToolRun run_tool_with_log(const QString& program, const QStringList& args, std::chrono::milliseconds timeout,
                          const std::function<bool()>& stop = {});

// The time-outs of the child runs; tests shorten them.
struct Timeouts {
    std::chrono::milliseconds presence{10000};
    std::chrono::milliseconds encoders{15000};
    std::chrono::milliseconds test_encode{20000};
    std::chrono::milliseconds probe{30000};
    std::chrono::milliseconds cover{60000};
    std::chrono::milliseconds subtitle{120000};
    // A transcode that reports no progress for this long is ended: it is stuck (a source that
    // never delivers its data, a tool that hangs).
    std::chrono::milliseconds stall{120000};
};
Timeouts timeouts();
void set_timeouts(const Timeouts& t);

namespace internal {
// The time-outs in force in this process (see core::Runtime).
struct TimeoutState {
    std::mutex lock;
    Timeouts current;
};
} // namespace internal

} // namespace media
