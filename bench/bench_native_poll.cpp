// The projects page's poll on a large store: what one tick costs on the event thread with 1,000
// projects of 80 episodes each (the selected one of 200), while nothing changes and while progress
// moves, with the list sorted as the operator chose or not; and how long the event thread is ever
// held up while four projects really transcode.
// Runs on Qt's offscreen platform unless a display is chosen.
//
//   bench_native_poll [--benchmark_filter=...] [--benchmark_repetitions=N]
//   BENCH_STALL_SECONDS=20 sets how long the transcoding measurement runs.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/db/store.h"
#include "app/pipeline/processing_lock.h"
#include "app/pipeline/work_queue.h"
#include "native/kit/ui.h"
#include "native/pages/projects/projects_page.h"
#include "native/shell/app.h"
#include "tests/support/http_server.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int PROJECTS = 1000;
constexpr int EPISODES_EACH = 80;
constexpr int EPISODES = 200; // of the selected project

// One client on one large store, built once for all benchmarks.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<pipeline::ProcessingLock> lock;
    std::unique_ptr<native::App> app;
    native::ProjectsPage* page = nullptr;
    qint64 selected = 0;
    qint64 other = 0;
    double progress = 0;
    int stage_step = 0;

    World() {
        db::setup(dir.path());
        db::init_db();
        db::save_settings({{"auto_check_update", "0"}, {"concurrency", "4"}});
        lock = pipeline::ProcessingLock::acquire();
        const QStringList stages{"转码完成，待发布", "已暂停", "已交付发布",
                                 "完成，1 集失败（第 3 集），可重试"};
        const QStringList statuses{"ready", "queue", "pub", "queue"};
        for (int i = 0; i < PROJECTS; ++i) {
            const qint64 id = db::create_project(QStringLiteral("短剧项目 %1").arg(i, 4, 10, QChar('0')),
                                                 QStringLiteral("/素材/短剧项目 %1").arg(i),
                                                 i % 3 ? QStringLiteral("青禾影业") : QString(), 80);
            db::update_project(id, {{"status", statuses[i % 4]},
                                    {"current_stage", stages[i % 4]},
                                    {"progress", (i % 4 == 1) ? 37.5 : 100.0},
                                    {"done_episodes", 80}});
            if (i == PROJECTS / 2)
                selected = id;
            if (i == PROJECTS / 3)
                other = id;
        }
        QStringList each;
        for (int i = 1; i <= EPISODES_EACH; ++i)
            each << QStringLiteral("第%1集.mp4").arg(i, 2, 10, QChar('0'));
        for (const db::Project& p : db::list_projects())
            db::replace_episodes(p.id, each);
        // A quarter of them ended with a failed episode (the page reads which ones, for 有失败).
        for (const db::Project& p : db::list_projects())
            if (p.current_stage.value_or(QString()).startsWith(QStringLiteral("完成，1 集失败")))
                db::update_episode(p.id, 3, {{"status", "failed"}});
        QStringList names;
        for (int i = 1; i <= EPISODES; ++i)
            names << QStringLiteral("第%1集.mp4").arg(i, 3, 10, QChar('0'));
        db::replace_episodes(selected, names);
        for (int i = 1; i <= EPISODES; ++i)
            db::update_episode(selected, i,
                               {{"status", i < 120 ? "done" : "pending"}, {"duration", 95.0 + i}});

        app = std::make_unique<native::App>();
        QElapsedTimer shown;
        shown.start();
        while (!(app->root && app->root->isVisible()) && shown.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        page = qobject_cast<native::ProjectsPage*>(app->view->page("projects"));
        page->findChild<ui::TableView*>("projects")->select_iid(QString::number(selected));
        settle();
    }

    // Lets the page paint and lay out what the last step changed.
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

// One tick as the page's timer runs it: the store is read on the poll's thread, the outcome
// drawn on this one. Wall time is the whole round trip; CPU time is this (the event) thread's.
void poll_once(native::ProjectsPage* page) {
    page->poll_now();
    while (page->polling())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    World::settle();
}

World& world() {
    static World* w = new World();
    return *w;
}

// Nothing changed since the last tick: four store reads at most, no redraw.
void BM_tick_idle(benchmark::State& state) {
    World& w = world();
    poll_once(w.page);
    for (auto _ : state)
        poll_once(w.page);
    state.counters["projects"] = PROJECTS;
    state.counters["episodes_each"] = EPISODES_EACH;
    state.counters["episodes_selected"] = EPISODES;
}
BENCHMARK(BM_tick_idle)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Another project's progress moves (a transcode's progress report): the project table changes
// in one row, the detail is read again.
void BM_tick_other_project_moves(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        w.progress = w.progress >= 99 ? 0 : w.progress + 0.7;
        db::update_project(
            w.other, {{"progress", w.progress},
                      {"current_stage", QStringLiteral("第 3/80 集 · 转码中 %1%").arg(int(w.progress))}});
        state.ResumeTiming();
        poll_once(w.page);
    }
}
BENCHMARK(BM_tick_other_project_moves)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The selected project is the one transcoding: its row, its detail and one episode row change.
void BM_tick_selected_project_moves(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        w.progress = w.progress >= 99 ? 0 : w.progress + 0.7;
        ++w.stage_step;
        db::update_project(
            w.selected,
            {{"progress", w.progress},
             {"current_stage", QStringLiteral("第 120/200 集 · 转码中 %1%").arg(w.stage_step % 100)}});
        db::update_episode(
            w.selected, 120,
            {{"status", "run"}, {"stage", QStringLiteral("转码中 %1%").arg(w.stage_step % 100)}});
        state.ResumeTiming();
        poll_once(w.page);
    }
}
BENCHMARK(BM_tick_selected_project_moves)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same tick with the list sorted by a column the operator clicked (进度): the moved row
// finds its place in the order chosen.
void BM_tick_other_project_moves_sorted(benchmark::State& state) {
    World& w = world();
    auto* table = w.page->findChild<ui::TableView*>("projects");
    table->sort_by(2, Qt::DescendingOrder);
    World::settle();
    for (auto _ : state) {
        state.PauseTiming();
        w.progress = w.progress >= 99 ? 0 : w.progress + 0.7;
        db::update_project(
            w.other, {{"progress", w.progress},
                      {"current_stage", QStringLiteral("第 3/80 集 · 转码中 %1%").arg(int(w.progress))}});
        state.ResumeTiming();
        poll_once(w.page);
    }
    table->sort_as_given();
    World::settle();
}
BENCHMARK(BM_tick_other_project_moves_sorted)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What "刷新", showing the page and every action run: the whole list read and every row
// checked on the event thread.
void BM_forced_refresh(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        w.page->refresh(true);
        World::settle();
    }
}
BENCHMARK(BM_forced_refresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A search narrows 1,000 rows to a few and widens them again: the worst redraw the page does.
void BM_search_redraw(benchmark::State& state) {
    World& w = world();
    bool narrow = true;
    for (auto _ : state) {
        w.page->findChild<QLineEdit*>("search")->setText(narrow ? QStringLiteral("项目 05") : QString());
        World::settle();
        narrow = !narrow;
    }
    w.page->findChild<QLineEdit*>("search")->clear();
    World::settle();
}
BENCHMARK(BM_search_redraw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

QString make_clip(const QString& path, int seconds) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            QStringLiteral("testsrc2=duration=%1:size=540x960:rate=25").arg(seconds),
                            "-f",
                            "lavfi",
                            "-i",
                            QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                            "-c:v",
                            "libx264",
                            "-preset",
                            "ultrafast",
                            "-pix_fmt",
                            "yuv420p",
                            "-c:a",
                            "aac",
                            "-shortest",
                            path});
    ffmpeg.waitForFinished(120000);
    return path;
}

// Four projects transcode for real (default 1080×1920 output, four workers on this machine's
// cores) while the page polls the 1,000-project store. A 5 ms probe timer on the event thread
// measures how late it fires: the longest hold-up of the event thread, whatever caused it.
void BM_event_thread_while_four_transcode(benchmark::State& state) {
    World& w = world();
    const int seconds = qEnvironmentVariableIntValue("BENCH_STALL_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("BENCH_STALL_SECONDS")
                            : 20;
    QTemporaryDir media;
    const QString clip = make_clip(media.filePath("clip.mp4"), 12);
    QList<qint64> running;
    for (int p = 0; p < 4; ++p) {
        const QString folder = media.filePath(QStringLiteral("剧%1").arg(p));
        QDir().mkpath(folder);
        for (int e = 1; e <= 4; ++e)
            QFile::copy(clip, QDir(folder).filePath(QStringLiteral("第%1集.mp4").arg(e)));
        running << db::create_project(QStringLiteral("转码中 %1").arg(p), folder, QString(), 4);
    }
    w.page->findChild<ui::TableView*>("projects")->select_iid(QString::number(running.first()));

    for (auto _ : state) {
        for (qint64 id : running)
            pipeline::enqueue_project(id);
        std::vector<double> gaps;
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gaps.push_back((now - last) / 1e6);
            last = now;
        });
        probe.start(5);
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        probe.stop();

        int transcoding = 0;
        for (qint64 id : running)
            transcoding += db::get_project(id)->status == status::Project::run;
        pipeline::stop_all();
        pipeline::wait_idle(std::chrono::seconds(30));

        std::sort(gaps.begin(), gaps.end());
        const auto at = [&](double q) { return gaps.empty() ? 0 : gaps[std::size_t(q * (gaps.size() - 1))]; };
        state.SetIterationTime(seconds);
        state.counters["max_gap_ms"] = gaps.empty() ? 0 : gaps.back();
        state.counters["p99_gap_ms"] = at(0.99);
        state.counters["median_gap_ms"] = at(0.5);
        state.counters["still_running_at_end"] = transcoding;
    }
}
BENCHMARK(BM_event_thread_while_four_transcode)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QHYF_SERVER", QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port()).toUtf8());
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Worker threads may still sit in the pipeline; end without tearing the toolkit down.
    std::_Exit(0);
}
