// What one probe costs: through FFmpeg's library in this process, against the FFprobe run it
// replaced, on the benchmark series' kind of episode (20 s, 1280×720 H.264/AAC) in MP4, Matroska
// and MPEG-TS; the delivery check of an output; and an index padded with tiny boxes, with the
// memory the process holds for it.
//
// BM_Library/<container>: media::probe_episode (open, stream analysis, the answer).
// BM_Ffprobe/<container>: one `ffprobe -show_streams -show_format` child, its JSON read.
// BM_DeliveryCheck: media::read_delivery of a 1080×1920 faststart output.
// BM_TinyBoxIndex: media::probe_episode of a one-second MP4 whose index carries 63 MiB of empty
// boxes; counters: the process's peak resident memory before and after (VmHWM, MiB).

#include "app/media/delivery_file.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "tests/support/media.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct Media {
    QTemporaryDir temp;
    QString file(const QString& name) const { return QDir(temp.path()).filePath(name); }
    Media() {
        for (const char* name : {"episode.mp4", "episode.mkv", "episode.ts"})
            QProcess::execute("ffmpeg", {"-loglevel",
                                         "error",
                                         "-y",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc2=duration=20:size=1280x720:rate=25",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=frequency=300:duration=20",
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "veryfast",
                                         "-pix_fmt",
                                         "yuv420p",
                                         "-c:a",
                                         "aac",
                                         file(name)});
        QProcess::execute("ffmpeg",
                          {"-loglevel", "error", "-y", "-i", file("episode.mp4"), "-vf",
                           "scale=1080:1920:force_original_aspect_ratio=decrease,pad=1080:1920:(ow-iw)/2:"
                           "(oh-ih)/2",
                           "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-movflags",
                           "+faststart", file("delivered.mp4")});
    }
};

const Media& media_files() {
    static const Media files;
    return files;
}

qint64 peak_mib() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    return -1;
}

void BM_Library(benchmark::State& state, const char* name) {
    const QString file = media_files().file(name);
    for (auto _ : state) {
        const media::EpisodeProbe probe = media::probe_episode(file);
        if (!(probe.duration > 19))
            state.SkipWithError("no answer");
        benchmark::DoNotOptimize(probe);
    }
}

void BM_Ffprobe(benchmark::State& state, const char* name) {
    const QString file = media_files().file(name);
    for (auto _ : state) {
        const media::ToolRun run = media::run_tool(
            "ffprobe", {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", file},
            std::chrono::seconds(30));
        const media::EpisodeProbe probe = media::episode_probe(run.out);
        if (!(probe.duration > 19))
            state.SkipWithError("no answer");
        benchmark::DoNotOptimize(probe);
    }
}

void BM_DeliveryCheck(benchmark::State& state) {
    const QString file = media_files().file("delivered.mp4");
    for (auto _ : state) {
        const media::DeliveredFile delivered = media::read_delivery(file);
        if (!delivered.ok())
            state.SkipWithError("not whole");
        benchmark::DoNotOptimize(delivered);
    }
}

void BM_TinyBoxIndex(benchmark::State& state) {
    const QString file = media_files().file("tiny-boxes.mp4");
    if (!QFile::exists(file))
        test::make_tiny_box_index(file, 63 * 1024 * 1024);
    const qint64 before = peak_mib();
    for (auto _ : state) {
        const media::EpisodeProbe probe = media::probe_episode(file);
        benchmark::DoNotOptimize(probe);
        state.counters["answered"] = probe.duration > 0 ? 1 : 0;
    }
    state.counters["peak_mib_before"] = double(before);
    state.counters["peak_mib_after"] = double(peak_mib());
}

BENCHMARK_CAPTURE(BM_Library, mp4, "episode.mp4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Library, mkv, "episode.mkv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Library, ts, "episode.ts")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ffprobe, mp4, "episode.mp4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ffprobe, mkv, "episode.mkv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ffprobe, ts, "episode.ts")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeliveryCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TinyBoxIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    media_files();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
