// What the platforms accept, on real files: the index before the media data on every encoder
// path, a frame-rate ceiling that lowers faster sources only, and a bit-rate ceiling that holds.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/media/delivery_file.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/pipeline/encode.h"
#include "app/pipeline/processing.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <algorithm>

using test::FakeFfmpeg;

namespace {

class PlatformCaps : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        pipeline::forget_hw_encoder();
        ASSERT_TRUE(QDir().mkpath(source()));
        db::save_settings({{"hw_accel", "cpu"},
                           {"output_spec", "160x120"},
                           {"output_dir", path("out")},
                           {"cover_enabled", "0"}});
    }
    void TearDown() override {
        pipeline::forget_hw_encoder();
        pipeline::set_encoder_device_check({});
    }
    QString source(const QString& name = {}) const {
        return name.isEmpty() ? path("src") : QDir(path("src")).filePath(name);
    }
    QString out(const QString& name) const { return QDir(path("out/剧")).filePath(name); }
    // A clip from FFmpeg's sources: `video` is a lavfi graph.
    static void make(const QString& file, const QString& video, double seconds) {
        const media::ToolRun run = media::run_tool("ffmpeg",
                                                   {"-v",
                                                    "error",
                                                    "-y",
                                                    "-f",
                                                    "lavfi",
                                                    "-i",
                                                    video,
                                                    "-f",
                                                    "lavfi",
                                                    "-i",
                                                    "sine=frequency=440:sample_rate=48000",
                                                    "-t",
                                                    QString::number(seconds),
                                                    "-c:v",
                                                    "libx264",
                                                    "-preset",
                                                    "ultrafast",
                                                    "-qp",
                                                    "0",
                                                    "-pix_fmt",
                                                    "yuv420p",
                                                    "-c:a",
                                                    "aac",
                                                    file},
                                                   std::chrono::seconds(120));
        ASSERT_TRUE(run.ok()) << "ffmpeg exit " << run.exit_code;
    }
    qint64 deliver(const QStringList& names) {
        const qint64 id = db::create_project("剧", source(), "", int(names.size()));
        pipeline::process_project(id);
        EXPECT_EQ(db::get_project(id)->status.stored().value(), "ready");
        return id;
    }
    // The largest amount of video data in any one second of the file, in kbit.
    static double peak_second_kbit(const QString& file) {
        const media::ToolRun run = media::run_tool("ffprobe",
                                                   {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                    "packet=pts_time,size", "-of", "csv=p=0", file},
                                                   std::chrono::seconds(60));
        EXPECT_TRUE(run.ok());
        std::vector<std::pair<double, qint64>> packets;
        for (const QString& line : QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts)) {
            const QStringList parts = line.split(',');
            if (parts.size() >= 2)
                packets.emplace_back(parts[0].toDouble(), parts[1].toLongLong());
        }
        std::sort(packets.begin(), packets.end());
        double peak = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            qint64 bytes = 0;
            for (size_t j = i; j < packets.size() && packets[j].first < packets[i].first + 1.0; ++j)
                bytes += packets[j].second;
            peak = std::max(peak, double(bytes) * 8 / 1000);
        }
        return peak;
    }
};

TEST_F(PlatformCaps, TheIndexComesFirstOnEveryEncoderPath) {
    test::make_clip(source("1.mp4"), 1.0);
    deliver({"1.mp4"});
    const media::DeliveredFile software = media::read_delivery(out("1.mp4"));
    ASSERT_TRUE(software.ok()) << software.problem.toStdString();
    EXPECT_TRUE(software.index_first);

    // A hardware encoder (its test encode passes in the fake, which hands the work to libx264
    // with every other option as given).
    db::save_settings({{"hw_accel", "auto"}, {"output_dir", path("out-hw")}});
    FakeFfmpeg hardware("list_hw,nvenc_ok");
    pipeline::set_encoder_device_check([](const QString&) { return true; });
    const qint64 id = db::create_project("剧", source(), "", 1);
    pipeline::process_project(id);
    EXPECT_EQ(db::list_episodes(id).at(0).encoder.value_or(""), "h264_nvenc");
    const media::DeliveredFile nvenc = media::read_delivery(QDir(path("out-hw/剧")).filePath("1.mp4"));
    ASSERT_TRUE(nvenc.ok()) << nvenc.problem.toStdString();
    EXPECT_TRUE(nvenc.index_first);
    EXPECT_EQ(hardware.count_calls("-movflags +faststart"), 1);
}

TEST_F(PlatformCaps, AFrameRateCeilingLowersFasterSourcesOnly) {
    make(source("60.mp4"), "testsrc2=size=160x120:rate=60", 2.0);
    make(source("25.mp4"), "testsrc2=size=160x120:rate=25", 2.0);
    db::save_settings({{"fps_limit", "30"}});
    deliver({"25.mp4", "60.mp4"});
    EXPECT_EQ(media::probe_media(out("60.mp4"))["fps"].get<double>(), 30.0);
    EXPECT_EQ(media::probe_media(out("25.mp4"))["fps"].get<double>(), 25.0);
    EXPECT_NEAR(media::probe_duration(out("60.mp4")), 2.0, 0.1);
}

TEST_F(PlatformCaps, ABitrateCeilingHolds) {
    // Noise: at constant quality it needs far more than the ceiling.
    make(source("noise.mp4"), "nullsrc=size=160x120:rate=25,geq=random(1)*255:128:128", 4.0);
    const qint64 id = deliver({"noise.mp4"});
    // Measured before the second run, which writes to the same path.
    const double free_peak = peak_second_kbit(out("noise.mp4"));

    db::save_settings({{"bitrate", "200k"}});
    // A finished episode whose output exists would be skipped, so it is marked failed for the
    // retry below to encode it again under the ceiling.
    db::update_episode(id, 1, {{"status", "failed"}});
    pipeline::process_project(id, true);
    ASSERT_EQ(db::get_project(id)->status.stored().value(), "ready");
    const double capped_peak = peak_second_kbit(out("noise.mp4"));
    EXPECT_GT(free_peak, 1000.0); // the ceiling has something to hold back
    // A one-second window holds at most the ceiling plus the buffer (twice the ceiling).
    EXPECT_LT(capped_peak, 3 * 200.0 * 1.1) << "uncapped " << free_peak;
}

} // namespace
