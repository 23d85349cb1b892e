// Cost of a burned subtitle and of the mask over the source's own: the transcode of one generated
// episode into the default 1080×1920 delivery, as the run builds it, without a burn, with the
// burn, and with the burn and the blur mask, alternating per round. Compares the processor time
// of the FFmpeg child (user + system), which other load disturbs less than wall time.
//   build/bench/bench_burn [rounds] [seconds]          e.g. build/bench/bench_burn 3 30

#include "app/db/settings.h"
#include "app/db/store.h"
#include "app/media/probe.h"
#include "app/pipeline/encode.h"
#include "app/pipeline/subtitle_burn.h"
#include "app/platform/whole_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the program with its arguments; the processor seconds it used, or -1.
double cpu_seconds(const QStringList& command) {
    std::vector<QByteArray> bytes;
    for (const QString& arg : command)
        bytes.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    std::fflush(stdout); // the child would write out what is still buffered
    const pid_t pid = fork();
    if (pid == 0) {
        // The progress report and FFmpeg's banner.
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int seconds = argc > 2 ? std::max(5, atoi(argv[2])) : 20;
    QTemporaryDir work;
    db::setup(QDir(work.path()).filePath("data")); // the settings' defaults name folders in it
    db::init_db();
    const QString source = QDir(work.path()).filePath("source.mp4");
    if (cpu_seconds({media::ffmpeg_bin(),
                     "-v",
                     "error",
                     "-y",
                     "-f",
                     "lavfi",
                     "-i",
                     QStringLiteral("testsrc2=duration=%1:size=1280x720:rate=25").arg(seconds),
                     "-f",
                     "lavfi",
                     "-i",
                     QStringLiteral("sine=frequency=300:duration=%1").arg(seconds),
                     "-c:v",
                     "libx264",
                     "-preset",
                     "veryfast",
                     "-pix_fmt",
                     "yuv420p",
                     "-c:a",
                     "aac",
                     source}) < 0) {
        std::fprintf(stderr, "cannot make the source\n");
        return 1;
    }
    // A cue of two seconds every two and a half, as a drama's dialogue runs.
    QString srt;
    pipeline::EpisodeWork::PictureText band{0.75, 0.9, {}};
    for (int i = 0; i * 2.5 + 2.0 <= seconds; ++i) {
        const double start = i * 2.5, end = start + 2.0;
        auto stamp = [](double t) {
            return QStringLiteral("00:%1:%2,%3")
                .arg(int(t) / 60, 2, 10, QLatin1Char('0'))
                .arg(int(t) % 60, 2, 10, QLatin1Char('0'))
                .arg(int(t * 1000) % 1000, 3, 10, QLatin1Char('0'));
        };
        srt += QStringLiteral("%1\n%2 --> %3\n我从来没有想过你还会回到这个家里来看我们\n\n")
                   .arg(i + 1)
                   .arg(stamp(start), stamp(end));
        band.times.emplace_back(start, end);
    }
    const QString srt_path = QDir(work.path()).filePath("cues.srt");
    platform::save_whole_file(srt_path, srt.toUtf8());
    db::Settings settings = db::default_settings();
    settings.set("hw_accel", "cpu");
    const auto fonts = pipeline::BurnFonts::make();
    if (const auto* reason = std::get_if<QString>(&fonts)) {
        std::fprintf(stderr, "%s\n", qPrintable(*reason));
        return 1;
    }
    const QString fonts_dir = std::get<std::shared_ptr<pipeline::BurnFonts>>(fonts)->dir();
    const QString out = QDir(work.path()).filePath("out.mp4");
    const pipeline::TranscodeCommand plain = pipeline::software_command(source, out, settings, seconds);
    auto burned = [&](bool masked) {
        const pipeline::Burn burn{srt_path,
                                  QDir(work.path()).filePath("cues.ass"),
                                  {1080, 1920},
                                  fonts_dir,
                                  masked ? std::optional(band) : std::nullopt};
        return pipeline::with_burn(plain,
                                   std::get<pipeline::BurnFilters>(pipeline::prepare_burn(burn, settings)));
    };
    const pipeline::TranscodeCommand burn = burned(false), burn_mask = burned(true);
    std::vector<double> a, b, c, burn_share, mask_share;
    for (int r = 1; r <= rounds; ++r) {
        // Every other round runs backwards, so a machine speeding up or slowing down favours none.
        const bool backwards = r % 2 == 0;
        double t[3];
        const std::vector<QStringList> commands{plain.args, burn.args, burn_mask.args};
        for (int i = 0; i < 3; ++i) {
            const int j = backwards ? 2 - i : i;
            t[j] = cpu_seconds(commands[size_t(j)]);
        }
        a.push_back(t[0]);
        b.push_back(t[1]);
        c.push_back(t[2]);
        burn_share.push_back((t[1] - t[0]) / t[0] * 100);
        mask_share.push_back((t[2] - t[0]) / t[0] * 100);
        std::printf(
            "round %d: transcode %.2f s, with the burn %.2f s, with the burn and the mask %.2f s CPU\n", r,
            a.back(), b.back(), c.back());
    }
    const double p = median(a), q = median(b), m = median(c);
    std::printf("median CPU: transcode %.2f s, burn %+.1f %%, burn + mask %+.1f %%\n", p, (q - p) / p * 100,
                (m - p) / p * 100);
    // The same round's runs compared: the machine's load differs less within a round than between.
    std::printf("median of the rounds' own shares: burn %+.1f %%, burn + mask %+.1f %%\n", median(burn_share),
                median(mask_share));
    return 0;
}
