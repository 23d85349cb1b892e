// Per-operation cost of the store calls the pipeline and the projects page make most, on a store
// of 1,000 projects × 100 episodes, each operation opening its own connection.
//   ./build/bench/bench_store --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "app/db/projects.h"
#include "app/db/store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <benchmark/benchmark.h>

namespace {

// Times single db calls against one shared temporary store, with a hand-written SQLite update
// beside them. Whichever benchmark runs first pays for building the store, outside its timed loop,
// and the later ones reuse it. The write benchmarks only update existing rows, so the table sizes
// that the list benchmarks read stay the same whatever ran before.
struct Store {
    QTemporaryDir dir;
    std::vector<qint64> ids;
    Store() {
        db::setup(dir.path());
        db::init_db();
        QStringList names;
        for (int e = 1; e <= 100; ++e)
            names << QStringLiteral("第%1集.mp4").arg(e);
        for (int p = 0; p < 1000; ++p) {
            const qint64 id = db::create_project(QStringLiteral("项目 %1").arg(p), "/素材", "青禾影视", 100);
            db::replace_episodes(id, names);
            ids.push_back(id);
        }
    }
};

// The function-local static is built on the first call and destroyed at exit, when QTemporaryDir
// removes the directory.
Store& store() {
    static Store s;
    return s;
}

void update_project(benchmark::State& state) {
    const qint64 id = store().ids[500];
    int i = 0;
    // Braced lists evaluate left to right, so the label reads i before the progress entry advances
    // it: i = 42 gives 42% and 2.42.
    for (auto _ : state)
        db::update_project(id, {{"current_stage", QStringLiteral("第 3/100 集 · 转码中 %1%").arg(i % 100)},
                                {"progress", 2.0 + (i++ % 100) / 100.0}});
}

void update_episode(benchmark::State& state) {
    const qint64 id = store().ids[500];
    int i = 0;
    for (auto _ : state)
        db::update_episode(id, 3, {{"stage", QStringLiteral("转码中 %1%").arg(i++ % 100)}});
}

void list_projects(benchmark::State& state) {
    // Called only for its side effect: run alone through a filter, this benchmark would otherwise
    // have no projects to list.
    store();
    for (auto _ : state)
        benchmark::DoNotOptimize(db::list_projects());
}

void list_episodes(benchmark::State& state) {
    const qint64 id = store().ids[500];
    for (auto _ : state)
        benchmark::DoNotOptimize(db::list_episodes(id));
}

// The pattern a naive store follows, for comparison: open, WAL pragma, one UPDATE, close.
void naive_update(benchmark::State& state) {
    const std::string path = db::db_path().toStdString();
    const qint64 id = store().ids[500];
    int i = 0;
    for (auto _ : state) {
        SQLite::Database conn(path, SQLite::OPEN_READWRITE, 30000);
        conn.exec("PRAGMA journal_mode=WAL");
        // Declared after conn, so it is finalised before the connection closes at the end of each
        // round.
        SQLite::Statement update(conn, "UPDATE projects SET current_stage = ?, updated_at = ? WHERE id = ?");
        update.bind(1, std::to_string(i++));
        update.bind(2, "2026-01-01 00:00:00");
        update.bind(3, static_cast<int64_t>(id));
        update.exec();
    }
}

BENCHMARK(update_project)->Unit(benchmark::kMicrosecond);
BENCHMARK(update_episode)->Unit(benchmark::kMicrosecond);
BENCHMARK(list_projects)->Unit(benchmark::kMillisecond);
BENCHMARK(list_episodes)->Unit(benchmark::kMicrosecond);
BENCHMARK(naive_update)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
