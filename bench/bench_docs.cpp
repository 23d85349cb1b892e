// Generating the delivery documents of a 300-episode project.
//
// BM_DocsGenerate300: docs::generate end to end (store reads, 300 file stats, both real probes
// of the sample, four pages built and written).
// BM_DocsGenerate300WithoutProbes: the same, the engineering sheet given empty probes.
// BM_DocsSampleProbes: the two probes of the sample alone.
// BM_DocsPages300: the four pages built from gathered data, without probes, store or disk.

#include "app/db/companies.h"
#include "app/db/projects.h"
#include "app/db/store.h"
#include "app/docs/creation.h"
#include "app/docs/document_set.h"
#include "app/docs/engineering.h"
#include "app/docs/index_page.h"
#include "app/docs/rights.h"
#include "app/rules/output_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int EPISODES = 300;

struct Fixture {
    QTemporaryDir temp;
    qint64 project = 0;

    Fixture() {
        db::setup(temp.path());
        db::init_db();
        db::create_company({{"name", "青禾影视文化有限公司"}, {"address", "上海市"}, {"phone", "021-5555"}});
        const QString source = QDir(temp.path()).filePath("素材");
        QDir().mkpath(source);
        QStringList names;
        for (int i = 1; i <= EPISODES; ++i)
            names << QStringLiteral("第%1集.mp4").arg(i, 3, 10, QChar('0'));
        project = db::create_project("霸总的隐婚妻", source, "星河影业", EPISODES);
        db::replace_episodes(project, names);
        for (int i = 1; i <= EPISODES; ++i)
            db::update_episode(project, i,
                               {{"status", "done"}, {"duration", 61.5 + i}, {"has_subtitle", i % 2}});

        // Every episode has an output on disk (stat work for each); the sample gets a real clip.
        const QString out = rules::project_output_dir(db::get_settings().value("output_dir"), "霸总的隐婚妻");
        QDir().mkpath(out);
        for (int i = 2; i <= EPISODES; ++i) {
            QFile file(QDir(out).filePath(QStringLiteral("第%1集.mp4").arg(i, 3, 10, QChar('0'))));
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(4096, 'v'));
        }
        const QString clip = QDir(source).filePath("第001集.mp4");
        QProcess::execute("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=duration=2:size=64x64:rate=25", "-f", "lavfi", "-i",
                                     "sine=duration=2", "-c:v", "libx264", "-c:a", "aac", clip});
        QFile::copy(clip, QDir(out).filePath("第001集.mp4"));
        // A typical first-frame cover of a 1080x1920 delivery is some 100 KB.
        QFile cover(QDir(out).filePath("cover.jpg"));
        cover.open(QIODevice::WriteOnly);
        cover.write(QByteArray(100 * 1024, '\xff'));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_DocsGenerate300(benchmark::State& state) {
    const qint64 id = fixture().project;
    for (auto _ : state)
        benchmark::DoNotOptimize(docs::generate(id));
}
BENCHMARK(BM_DocsGenerate300)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_DocsGenerate300WithoutProbes(benchmark::State& state) {
    const qint64 id = fixture().project;
    const docs::Prober no_probes = [](const docs::Sources&) { return docs::SampleProbes{}; };
    for (auto _ : state)
        benchmark::DoNotOptimize(docs::write_pages(docs::gather(id, std::nullopt, {}), no_probes));
}
BENCHMARK(BM_DocsGenerate300WithoutProbes)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_DocsSampleProbes(benchmark::State& state) {
    const docs::Sources s = docs::gather(fixture().project, std::nullopt, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(docs::probe_sample(s));
}
BENCHMARK(BM_DocsSampleProbes)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_DocsPages300(benchmark::State& state) {
    const qint64 id = fixture().project;
    docs::Sources s;
    s.project = *db::get_project(id);
    s.settings = db::get_settings();
    s.company = db::default_company();
    s.out_dir = docs::out_dir(s.project, s.settings);
    s.episodes = docs::episode_rows(db::list_episodes(id), s.out_dir);
    s.generated_at = "2024-05-06 10:00:00";
    s.cover_uri = docs::cover_data_uri(s.out_dir);
    s.device_label = "Linux · bench";
    s.platform = "linux";
    const docs::SampleProbes probes = docs::probe_sample(s);
    for (auto _ : state) {
        benchmark::DoNotOptimize(docs::rights_html(s));
        benchmark::DoNotOptimize(docs::eng_html(s, probes));
        benchmark::DoNotOptimize(docs::creation_html(s));
        benchmark::DoNotOptimize(docs::index_html(s));
    }
}
BENCHMARK(BM_DocsPages300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
