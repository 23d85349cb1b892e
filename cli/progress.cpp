/*
 * Polls the store about twice a second from a thread of its own and reports the projects on
 * standard error. On a terminal it redraws a block of lines in place; elsewhere it appends a line
 * when a project's milestone changes, plus a periodic repeat. The thread starts in the constructor
 * and ends in stop(), which lets it make one last pass so that the final state is shown.
 */
#include "cli/progress.h"

#include "app/db/projects.h"
#include "app/db/status.h"
#include "app/pipeline/run_progress.h"

#include <QElapsedTimer>
#include <QString>
#include <chrono>
#include <cstdio>
#include <map>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace cli {
namespace {

QString describe(const db::Project& p) {
    QString line =
        QStringLiteral("#%1 %2 [%3] %4% · %5")
            .arg(p.id)
            .arg(p.name, status::text(p.status))
            .arg(QString::number(p.progress.value_or(0.0), 'f', 1), p.current_stage.value_or(QString()));
    if (p.status == status::Project::run)
        if (const auto left = pipeline::finish_text(p.id))
            line += QStringLiteral(" · ") + *left;
    return line;
}

// What is worth a line in a log: a change of status, of the episode a run is at, or of the stage
// of a project that is not running (the stage of a running one moves with every percent).
QString milestone(const db::Project& p) {
    // The separator makes the mark non-empty even without a status or stage, so it differs from
    // the empty entry of a project not yet seen and the first pass prints a line.
    QString mark = p.status.stored().value_or(QString()) + QLatin1Char('|');
    if (!(p.status == status::Project::run))
        return mark + p.current_stage.value_or(QString());
    const std::optional<qint64> episode = pipeline::current_episode(p.id);
    return mark + (episode ? QString::number(*episode) : p.current_stage.value_or(QString()));
}

void write_err(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

ProgressPrinter::ProgressPrinter(std::vector<qint64> project_ids) : ids_(std::move(project_ids)) {
    thread_ = std::thread([this] { run(); });
}

ProgressPrinter::~ProgressPrinter() {
    stop();
}

// May be called early and again by the destructor: the second call finds nothing to join. The flag
// is set under the mutex so that the change cannot fall between the thread's check of done_ and
// its wait, which would delay the end by up to 500 ms.
void ProgressPrinter::stop() {
    {
        std::lock_guard guard(wake_mutex_);
        done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ProgressPrinter::run() {
    const bool terminal = isatty(fileno(stderr));
    std::map<qint64, QString> last_milestone;
    QElapsedTimer since_log;
    since_log.start();
    int drawn = 0;
    for (bool last = false; !last;) {
        // Read before the store is: if stop() comes during a pass, the loop runs once more and
        // shows what was stored by then.
        last = done_.load();
        std::vector<db::Project> projects;
        try {
            for (qint64 id : ids_)
                if (auto p = db::get_project(id))
                    projects.push_back(*p);
        } catch (...) {
            // A busy store skips one refresh.
        }
        if (terminal) {
            // Moves the cursor up over the block drawn last time, 3 lines for 3 projects, then
            // clears and rewrites line by line. After a pass that read nothing, drawn is 0 and the
            // cursor is already at the top, so the next pass overwrites the same lines.
            QString block = drawn > 0 ? QStringLiteral("\033[%1A").arg(drawn) : QString();
            for (const auto& p : projects)
                block += QStringLiteral("\r\033[K") + describe(p) + QLatin1Char('\n');
            drawn = int(projects.size());
            write_err(block);
        } else {
            // Measured from the last heartbeat, not the last line: after 10 seconds the projects
            // are printed even if nothing changed, so a quiet log still shows life.
            const bool heartbeat = since_log.elapsed() > 10000;
            for (const auto& p : projects) {
                const QString mark = milestone(p);
                if (last_milestone[p.id] != mark || heartbeat || last) {
                    last_milestone[p.id] = mark;
                    write_err(describe(p) + QLatin1Char('\n'));
                }
            }
            if (heartbeat)
                since_log.restart();
        }
        std::unique_lock guard(wake_mutex_);
        wake_.wait_for(guard, std::chrono::milliseconds(500), [this] { return done_.load(); });
    }
}

} // namespace cli
