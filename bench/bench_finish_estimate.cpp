// How close the finish estimate comes to the real end: one series processed with the default
// settings while the estimate is read twice a second; when the run has ended, each reading is
// compared with the time that was really left. Readings before the first episode ended are
// reported apart (the estimate then rests on the first episode alone).
//
//   bench_finish_estimate SERIES_FOLDER      (bench/finish_estimate.sh makes the series)

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/db/status.h"
#include "app/db/store.h"
#include "app/pipeline/processing.h"
#include "app/pipeline/run_progress.h"
#include "app/pipeline/work_queue.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Reading {
    double at;                  // seconds since the run started
    std::optional<double> left; // what the estimate said
    bool first_episode_over;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(p * double(values.size() - 1) + 0.5)];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_finish_estimate SERIES_FOLDER\n");
        return 2;
    }
    QTemporaryDir data;
    db::setup(data.path());
    db::init_db();
    db::save_settings({{"output_dir", QDir(data.path()).filePath("out")}});
    const QString series = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const qint64 id = db::create_project("估算", series, "", 0);

    std::atomic<bool> over = false;
    const auto start = Clock::now();
    std::thread worker([&] {
        pipeline::run_project_here(id);
        over = true;
    });
    std::vector<Reading> readings;
    while (!over) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        bool first_over = false;
        for (const auto& e : db::list_episodes(id))
            if (e.idx == 1)
                first_over = e.status == status::Episode::done;
        readings.push_back({std::chrono::duration<double>(Clock::now() - start).count(),
                            pipeline::finish_seconds(id), first_over});
    }
    worker.join();
    const double end = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<double> early, later, later_abs;
    std::printf("%8s %10s %10s %8s\n", "at (s)", "estimate", "real", "error");
    for (const Reading& r : readings) {
        const double real = end - r.at;
        if (!r.left || real < 1.0)
            continue;
        const double error = (*r.left - real) / real;
        (r.first_episode_over ? later : early).push_back(std::abs(error));
        if (r.first_episode_over)
            later_abs.push_back(std::abs(*r.left - real));
        if (int(r.at * 2) % 10 == 0)
            std::printf("%8.1f %10.1f %10.1f %+7.1f%%\n", r.at, *r.left, real, error * 100);
    }
    const auto project = db::get_project(id);
    std::printf("\nrun: %.1f s, %lld episodes, status %s\n", end,
                static_cast<long long>(project->total_episodes.value_or(0)),
                qPrintable(project->status.stored().value_or(QString())));
    std::printf("first episode: %zu readings, median error %.1f %%, max %.1f %%\n", early.size(),
                percentile(early, 0.5) * 100, percentile(early, 1.0) * 100);
    std::printf("after the first episode: %zu readings, median error %.1f %%, 90th percentile %.1f %%, "
                "max %.1f %% (%.1f s)\n",
                later.size(), percentile(later, 0.5) * 100, percentile(later, 0.9) * 100,
                percentile(later, 1.0) * 100, percentile(later_abs, 1.0));
    return 0;
}
