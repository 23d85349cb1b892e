// The transcode command, the hardware encoder choice and the two side jobs.

#include "app/db/settings.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/pipeline/encode.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFileInfo>
#include <thread>

using test::FakeFfmpeg;

namespace {

class Encode : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        pipeline::forget_hw_encoder();
        // The fake's hardware encoders run on devices this machine does not have.
        pipeline::set_encoder_device_check([](const QString&) { return true; });
    }
    void TearDown() override {
        pipeline::forget_hw_encoder();
        pipeline::set_encoder_device_check({});
        media::set_timeouts({});
    }
    // The settings a run takes, with a few changed.
    static db::Settings settings(std::initializer_list<db::Settings::Entry> changes) {
        db::Settings s = db::get_settings();
        for (const auto& [key, value] : changes)
            s.set(key, value);
        return s;
    }
    static QString threads() {
        return QString::number(pipeline::threads_for_perf("balanced", pipeline::logical_processors()));
    }
};

// Fits the picture inside 1080x1920 without distortion, then centres it. A 720x720 source scales
// to 1080x1080 and gets (1920-1080)/2 = 420 rows of padding above and below.
const QString VF_1080 =
    "scale=1080:1920:force_original_aspect_ratio=decrease,pad=1080:1920:(ow-iw)/2:(oh-ih)/2";

TEST(Threads, ByPerformanceMode) {
    struct Case {
        QString mode;
        int cpu;
        int threads;
    };
    // Balanced takes a quarter of the processors, rounded down but at least 1: 16 gives 4, 3 gives
    // 0 and so 1, and a count of 0 still gives 1. An unknown mode is treated as balanced (12 gives
    // 3). Turbo's 0 means no limit, which build_cmd expresses by leaving -threads out.
    const std::vector<Case> cases = {{"balanced", 16, 4}, {"balanced", 8, 2}, {"balanced", 3, 1},
                                     {"balanced", 2, 1},  {"balanced", 0, 1}, {"other", 12, 3},
                                     {"quiet", 16, 1},    {"turbo", 16, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(pipeline::threads_for_perf(c.mode, c.cpu), c.threads)
            << c.mode.toStdString() << " " << c.cpu;
}

TEST(VideoFilter, ScalesAndPadsOrKeepsTheOriginal) {
    // With no output_spec at all the filter falls back to 1080x1920.
    EXPECT_EQ(pipeline::build_vf({}), VF_1080);
    EXPECT_EQ(pipeline::build_vf({{"output_spec", "720x1280"}}),
              "scale=720:1280:force_original_aspect_ratio=decrease,pad=720:1280:(ow-iw)/2:(oh-ih)/2");
    // An empty filter tells the caller to leave the size alone: build_cmd then adds no -vf, or
    // puts null in its place inside a watermark graph.
    EXPECT_EQ(pipeline::build_vf({{"output_spec", "original"}}), "");
    // A spec must be exactly two numbers; one or three raise EncodeError instead of yielding a
    // filter FFmpeg would reject later.
    EXPECT_THROW(pipeline::build_vf({{"output_spec", "1080"}}), pipeline::EncodeError);
    EXPECT_THROW(pipeline::build_vf({{"output_spec", "1x2x3"}}), pipeline::EncodeError);
}

TEST_F(Encode, CommandsInTheirExactOrder) {
    const QString ffmpeg = media::ffmpeg_bin();
    const QString image = path("mark.png");
    test::write_file(image, "png");
    // Every delivery has its index at the front (-movflags +faststart), beyond the specified command.
    const QStringList tail_cpu = {"-c:v",   "libx264",  "-preset",   "veryfast",   "-crf",
                                  "23",     "-threads", threads(),   "-c:a",       "aac",
                                  "-b:a",   "128k",     "-movflags", "+faststart", "-progress",
                                  "pipe:1", "-nostats", "/out/e.mp4"};
    struct Case {
        const char* what;
        db::Settings settings;
        QStringList args;
        double progress;
    };
    const std::vector<Case> cases = {
        {"defaults", settings({{"hw_accel", "cpu"}}),
         QStringList{ffmpeg, "-y", "-i", "/src/e.mp4", "-vf", VF_1080} + tail_cpu, 60.04},
        {"head and tail", settings({{"hw_accel", "cpu"}, {"trim_head", "5"}, {"trim_tail", "3"}}),
         QStringList{ffmpeg, "-y", "-ss", "5.0", "-i", "/src/e.mp4", "-t", "52.04", "-vf", VF_1080} +
             tail_cpu,
         52.04},
        {"tail only", settings({{"hw_accel", "cpu"}, {"trim_tail", "3"}}),
         QStringList{ffmpeg, "-y", "-i", "/src/e.mp4", "-t", "57.04", "-vf", VF_1080} + tail_cpu, 57.04},
        {"cuts beyond the length", settings({{"hw_accel", "cpu"}, {"trim_head", "2.5"}, {"trim_tail", "60"}}),
         QStringList{ffmpeg, "-y", "-ss", "2.5", "-i", "/src/e.mp4", "-vf", VF_1080} + tail_cpu, 60.04},
        {"watermark bottom left, original size",
         settings({{"hw_accel", "cpu"},
                   {"output_spec", "original"},
                   {"watermark_enabled", "1"},
                   {"watermark_path", image},
                   {"watermark_pos", "bl"}}),
         // A complex graph's filters run on the encode's threads, not on every processor.
         QStringList{ffmpeg, "-y", "-i", "/src/e.mp4", "-i", image, "-filter_complex_threads", threads(),
                     "-filter_complex", "[0:v]null[bg];[bg][1:v]overlay=20:H-h-20"} +
             tail_cpu,
         60.04},
        {"watermark with cuts",
         settings({{"hw_accel", "cpu"},
                   {"watermark_enabled", "1"},
                   {"watermark_path", image},
                   {"watermark_pos", "nowhere"},
                   {"trim_head", "1"}}),
         QStringList{ffmpeg, "-y", "-ss", "1.0", "-i", "/src/e.mp4", "-i", image, "-t", "59.04",
                     "-filter_complex_threads", threads(), "-filter_complex",
                     "[0:v]" + VF_1080 + ",null[bg];[bg][1:v]overlay=W-w-20:20"} +
             tail_cpu,
         59.04},
        {"watermark file missing",
         settings({{"hw_accel", "cpu"}, {"watermark_enabled", "1"}, {"watermark_path", path("gone.png")}}),
         QStringList{ffmpeg, "-y", "-i", "/src/e.mp4", "-vf", VF_1080} + tail_cpu, 60.04},
        {"turbo", settings({{"hw_accel", "cpu"}, {"perf_mode", "turbo"}, {"trim_head", ""}}),
         QStringList{ffmpeg,      "-y",      "-i",       "/src/e.mp4", "-vf",       VF_1080,
                     "-c:v",      "libx264", "-preset",  "veryfast",   "-crf",      "23",
                     "-c:a",      "aac",     "-b:a",     "128k",       "-movflags", "+faststart",
                     "-progress", "pipe:1",  "-nostats", "/out/e.mp4"},
         60.04},
    };
    for (const auto& c : cases) {
        const auto command = pipeline::build_cmd("/src/e.mp4", "/out/e.mp4", c.settings, 60.04);
        EXPECT_EQ(command.args, c.args) << c.what << "\n" << command.args.join(' ').toStdString();
        EXPECT_DOUBLE_EQ(command.progress_seconds, c.progress) << c.what;
    }
}

TEST_F(Encode, UnprobeableSourceAndRefusedSettings) {
    // Without a length argument build_cmd has to find the length itself, and this file does not
    // exist. An unknown length gives progress_seconds 0.0, and the tail cut of 3 s is skipped
    // because there is no end to count back from.
    const auto command = pipeline::build_cmd(path("missing.mp4"), "/out/e.mp4",
                                             settings({{"hw_accel", "cpu"}, {"trim_tail", "3"}}));
    EXPECT_EQ(command.progress_seconds, 0.0);
    EXPECT_FALSE(command.args.contains("-t"));
    // Text that is not a number is refused, unlike the empty trim_head in the turbo case above,
    // which means no cut.
    EXPECT_THROW(pipeline::build_cmd("/s.mp4", "/d.mp4", settings({{"trim_head", "abc"}}), 10.0),
                 pipeline::EncodeError);
    EXPECT_THROW(pipeline::build_cmd("/s.mp4", "/d.mp4", settings({{"output_spec", "big"}}), 10.0),
                 pipeline::EncodeError);
    // A relative path that looks like an option stays a file.
    EXPECT_EQ(pipeline::build_cmd("-x.mp4", "-y.mp4", settings({{"hw_accel", "cpu"}}), 1.0).args.last(),
              "./-y.mp4");
}

TEST_F(Encode, HardwareEncoderIsTestedAndRemembered) {
    // list_hw makes the fake list the hardware encoders, and qsv_ok lets only the h264_qsv test
    // encode succeed. NVENC is tried first, so detection has to move on after its failure.
    FakeFfmpeg fake("list_hw,qsv_ok");
    EXPECT_EQ(pipeline::detect_hw_encoder(), std::optional<QString>("h264_qsv"));
    EXPECT_EQ(fake.count_calls("-c:v h264_nvenc"), 1); // listed, tried, failed
    EXPECT_EQ(fake.count_calls("-c:v h264_qsv"), 1);
    // Remembered: no further run.
    const int calls = int(fake.calls().size());
    // hw_accel is not set here, so the default setting leads build_cmd to the encoder found above.
    const auto command = pipeline::build_cmd("/s.mp4", "/d.mp4", settings({}), 10.0);
    EXPECT_EQ(int(fake.calls().size()), calls);
    // With this encoder the audio options follow at once: no preset or quality options stand
    // between them.
    EXPECT_TRUE(command.args.join(' ').contains("-c:v h264_qsv -c:a aac"));
    EXPECT_FALSE(command.args.contains("-threads"));

    // Without this the remembered h264_qsv would be used again and the new mode would not be
    // noticed.
    pipeline::forget_hw_encoder();
    fake.set_mode("list_hw,nvenc_ok");
    const auto nvenc = pipeline::build_cmd("/s.mp4", "/d.mp4", settings({{"perf_mode", "quiet"}}), 10.0);
    EXPECT_TRUE(nvenc.args.join(' ').contains("-c:v h264_nvenc -preset p4 -cq 26 -c:a aac"));
}

TEST_F(Encode, WorkersMeetingTheEncoderListingShareOneReading) {
    FakeFfmpeg fake("list_block,list_hw,qsv_ok");
    // Each listing run of the fake leaves a listing-* file in its work folder, so the number of
    // files tells how many runs have started, even while they are blocked.
    const auto listings = [&] { return QDir(fake.work_dir()).entryList({"listing-*"}, QDir::Files).size(); };
    std::optional<QString> first, second;
    std::thread a([&] { first = pipeline::detect_hw_encoder(); });
    // The second thread may start only once the first is inside the blocked listing; otherwise the
    // two might not overlap and the test would show nothing.
    ASSERT_TRUE(test::wait_until([&] { return listings() == 1; }));
    std::thread b([&] { second = pipeline::detect_hw_encoder(); });
    // A second worker that read the listing itself would start its own run at once.
    EXPECT_FALSE(test::wait_until([&] { return listings() > 1; }, std::chrono::seconds(1)));
    fake.release();
    a.join();
    b.join();
    // Counted again after both threads have ended, which also catches a second listing started
    // only after the release.
    EXPECT_EQ(fake.count_calls("-encoders"), 1);
    EXPECT_EQ(first, std::optional<QString>("h264_qsv"));
    EXPECT_EQ(second, first);
}

TEST_F(Encode, NoEncoderIsNotRememberedAndCpuNeverDetects) {
    FakeFfmpeg fake("list_hw");
    EXPECT_FALSE(pipeline::detect_hw_encoder());
    EXPECT_FALSE(pipeline::detect_hw_encoder());
    // The listing of one FFmpeg is read once; the test encodes run again each time.
    EXPECT_EQ(fake.count_calls("-hide_banner -encoders"), 1);
    EXPECT_EQ(fake.count_calls("-c:v h264_nvenc"), 2);
    EXPECT_EQ(fake.count_calls("-c:v h264_qsv"), 2);

    const int before = fake.count_calls("-encoders");
    pipeline::build_cmd("/s.mp4", "/d.mp4", settings({{"hw_accel", "cpu"}}), 10.0);
    EXPECT_EQ(fake.count_calls("-encoders"), before);

    // A listing that hangs ends detection with no encoder after the time-out (and is not kept).
    pipeline::forget_hw_encoder();
    fake.set_mode("hang");
    media::set_timeouts({.encoders = std::chrono::milliseconds(300)});
    EXPECT_FALSE(pipeline::detect_hw_encoder());
}

// Without a device an encoder is not tested at all (its test encode could only fail); with one
// the test encode decides, every time, as before.
TEST_F(Encode, OnlyEncodersWithADeviceAreTested) {
    FakeFfmpeg fake("list_hw,nvenc_ok,qsv_ok");
    QStringList asked;
    // Records the encoders asked about, in order, and reports a device only for h264_qsv.
    pipeline::set_encoder_device_check([&](const QString& encoder) {
        asked << encoder;
        return encoder == "h264_qsv";
    });
    EXPECT_EQ(pipeline::detect_hw_encoder(), std::optional<QString>("h264_qsv"));
    // This mode would let the NVENC test encode succeed, so a count of 0 proves that the missing
    // device kept it from being run.
    EXPECT_EQ(fake.count_calls("-c:v h264_nvenc"), 0);
    EXPECT_EQ(fake.count_calls("-c:v h264_qsv"), 1);
    EXPECT_EQ(asked, (QStringList{"h264_nvenc", "h264_qsv"}));
    // The notes describe the latest detection only: both later checks in this test expect a fresh
    // list, without this entry carried over or doubled.
    EXPECT_EQ(pipeline::hw_device_notes(), QStringList{"未发现可用的 NVIDIA 编码设备，跳过硬件编码检测"});

    // No device at all: no test encode, not even the listing, no encoder, both noted.
    pipeline::forget_hw_encoder();
    pipeline::set_encoder_device_check([](const QString&) { return false; });
    const int listings = fake.count_calls("-encoders");
    EXPECT_FALSE(pipeline::detect_hw_encoder());
    // The test encodes write to the null output, so "-f null" counts them for both encoders. The
    // one found is the h264_qsv run from the first detection.
    EXPECT_EQ(fake.count_calls("-f null"), 1);
    EXPECT_EQ(fake.count_calls("-encoders"), listings);
    EXPECT_EQ(pipeline::hw_device_notes(), (QStringList{"未发现可用的 NVIDIA 编码设备，跳过硬件编码检测",
                                                        "未发现可用的 Intel 编码设备，跳过硬件编码检测"}));
    // A device that appears is tested again (a failed detection is not remembered).
    pipeline::set_encoder_device_check([](const QString& encoder) { return encoder == "h264_nvenc"; });
    EXPECT_EQ(pipeline::detect_hw_encoder(), std::optional<QString>("h264_nvenc"));
    EXPECT_EQ(fake.count_calls("-c:v h264_nvenc"), 1);
    // Every encoder's device is looked for before FFmpeg is started at all.
    EXPECT_EQ(pipeline::hw_device_notes(), QStringList{"未发现可用的 Intel 编码设备，跳过硬件编码检测"});
}

TEST_F(Encode, SubtitleAndCoverExtraction) {
    test::make_clip(path("plain.mp4"), 1.0);
    test::make_clip(path("sub.mkv"), 1.0, "64x64", test::Subtitles::Srt);
    FakeFfmpeg fake("");
    EXPECT_FALSE(pipeline::extract_subtitle(path("plain.mp4"), path("plain.srt")));
    EXPECT_EQ(fake.count_calls("-map 0:s:0"), 0); // no stream: FFmpeg is not run
    EXPECT_FALSE(QFileInfo::exists(path("plain.srt")));

    // The text is read back as UTF-8 below, so a file that exists but holds damaged Chinese text
    // would fail too.
    ASSERT_TRUE(pipeline::extract_subtitle(path("sub.mkv"), path("sub.srt")));
    QFile srt(path("sub.srt"));
    ASSERT_TRUE(srt.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(srt.readAll()).contains("你好，世界"));

    ASSERT_TRUE(pipeline::extract_cover(path("plain.mp4"), path("cover.jpg")));
    EXPECT_TRUE(QFile(path("cover.jpg")).size() > 0);
    // A missing source is reported through the return value, not by an exception.
    EXPECT_FALSE(pipeline::extract_cover(path("missing.mp4"), path("none.jpg")));
}

} // namespace
