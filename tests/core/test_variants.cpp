// A series delivered to several platforms in one run, with real FFmpeg: the master delivery and
// each chosen profile's from one decode per episode, each checked and fingerprinted in a folder of
// its own; a profile that fails, a pause, an edited profile, a broken hardware encoder. Fakes only
// hold a transcode at a known point or stand in for a GPU.

#include "app/db/profiles.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/life/transitions.h"
#include "app/life/variant_life.h"
#include "app/media/delivery_file.h"
#include "app/media/probe.h"
#include "app/pipeline/encode.h"
#include "app/pipeline/processing.h"
#include "app/pipeline/work_queue.h"
#include "app/qc/fingerprint.h"
#include "app/rules/delivery_profiles.h"
#include "app/rules/profile_book.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <nlohmann/json.hpp>
#include <thread>

using test::FakeFfmpeg;
using test::wait_until;
using test::write_file;

namespace {

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A clip whose picture is noise, so that a bit-rate ceiling has something to cut: at 96×160 its
// unlimited transcode takes over a megabit a second. 25 fps, a tone, and a soft subtitle.
void make_noisy_clip(const QString& path, double seconds) {
    QTemporaryDir temp;
    const QString srt = temp.filePath("s.srt");
    write_file(srt, "1\n00:00:00,000 --> 00:00:00,800\n你好，世界\n");
    const QString length = QString::number(seconds);
    test::run_ffmpeg(
        {"-f",
         "lavfi",
         "-i",
         QStringLiteral("nullsrc=s=96x160:r=25:d=%1,geq=lum='random(1)*255':cb=128:cr=128").arg(length),
         "-f",
         "lavfi",
         "-i",
         QStringLiteral("sine=frequency=440:duration=%1").arg(length),
         "-i",
         srt,
         "-map",
         "0:v",
         "-map",
         "1:a",
         "-map",
         "2:s",
         "-c:v",
         "libx264",
         "-preset",
         "ultrafast",
         "-pix_fmt",
         "yuv420p",
         "-c:a",
         "aac",
         "-c:s",
         "mov_text",
         path});
}

// The picture's frame rate and bit rate as the probe reads them.
double frame_rate(const QString& file) {
    return media::probe_media(file).value("fps", 0.0);
}

qint64 video_kbps(const QString& file) {
    return QString::fromStdString(media::probe_media(file).value("bit_rate", std::string())).toLongLong() /
           1000;
}

// How many outputs the last FFmpeg run of an episode wrote (its log holds that run's standard error).
int outputs_in_log(const QString& log) {
    return int(read_file(log).count("\nOutput #"));
}

class Variants : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        ASSERT_TRUE(QDir().mkpath(source()));
        db::save_settings({{"hw_accel", "cpu"}, {"output_spec", "96x160"}, {"cpu_budget", "1"}});
    }
    QString source() const { return path("素材"); }
    QString out(const QString& name = {}) const {
        const QString folder = QDir(db::get_settings()["output_dir"]).filePath("剧");
        return name.isEmpty() ? folder : QDir(folder).filePath(name);
    }
    // A profile of our own, from the default values with `changes`.
    void add_profile(const QString& name, const QString& size,
                     std::function<void(db::Profile&)> changes = {}) {
        db::Profile p = rules::new_profile();
        p.name = name;
        p.output_spec = size;
        if (changes)
            changes(p);
        const auto saved = rules::save_profile(std::nullopt, p);
        ASSERT_TRUE(std::holds_alternative<db::Profile>(saved))
            << std::get<rules::Refusal>(saved).message.toStdString();
    }
    qint64 project(int episodes, const QStringList& profiles, bool noisy = false) {
        for (int i = 1; i <= episodes; ++i) {
            const QString file = QDir(source()).filePath(QStringLiteral("第%1集.mp4").arg(i));
            if (noisy)
                make_noisy_clip(file, 2.0);
            else
                test::make_clip(file, 2.0, "160x120", test::Subtitles::MovText);
        }
        const qint64 id = db::create_project("剧", source(), "青禾影视", episodes);
        db::set_project_profiles(id, profiles);
        return id;
    }
    std::map<QString, db::VariantEpisode> deliveries(qint64 id, qint64 idx) const {
        std::map<QString, db::VariantEpisode> out;
        for (const auto& v : db::list_variant_episodes(id))
            if (v.idx == idx)
                out.emplace(v.profile, v);
        return out;
    }
    QString status_of(qint64 id) const { return db::get_project(id)->status.stored().value_or(""); }
    std::thread run_async(qint64 id, bool only_failed = false) {
        return std::thread([id, only_failed] { pipeline::run_project_here(id, only_failed); });
    }
};

TEST_F(Variants, ASeriesIsDeliveredToTheMasterAndTwoProfilesFromOneDecode) {
    const QString mark = path("mark.png");
    QProcess png;
    png.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=red:size=16x16", "-frames:v", "1", mark});
    ASSERT_TRUE(png.waitForFinished(30000));
    db::save_settings({{"watermark_enabled", "1"}, {"watermark_path", mark}, {"loudness_normalize", "1"}});
    add_profile("窄屏", "64x112", [](db::Profile& p) {
        p.fps_limit = "10";
        p.bitrate = "100k";
        p.crf = 30;
        p.subtitle_formats = "srt,vtt";
        p.watermark = 0;
    });
    add_profile("剧集名", "48x80", [](db::Profile& p) { p.output_naming = "episode"; });
    const qint64 id = project(2, {"窄屏", "剧集名"}, /*noisy=*/true);

    pipeline::process_project(id);

    EXPECT_EQ(status_of(id), "ready") << db::get_project(id)->current_stage.value_or("").toStdString();
    struct Expected {
        QString file;
        int width, height;
        double fps;
    };
    const Expected files[] = {
        {out("第1集.mp4"), 96, 160, 25},
        {out("窄屏/第1集.mp4"), 64, 112, 10},
        {out("剧集名/剧 - 第2集.mp4"), 48, 80, 25},
    };
    for (const Expected& e : files) {
        const auto media = media::probe_media(e.file);
        EXPECT_EQ(media["width"], e.width) << e.file.toStdString();
        EXPECT_EQ(media["height"], e.height) << e.file.toStdString();
        EXPECT_NEAR(frame_rate(e.file), e.fps, 0.01) << e.file.toStdString();
        EXPECT_TRUE(media::read_delivery(e.file).index_first) << e.file.toStdString();
    }
    // The ceiling caps the profile's rate; the master has none.
    EXPECT_GT(video_kbps(out("第1集.mp4")), 1000);
    EXPECT_LT(video_kbps(out("窄屏/第1集.mp4")), 300);
    // One FFmpeg run per episode wrote all three, with the master's subtitle, cover and cover
    // candidates beside them.
    EXPECT_EQ(outputs_in_log(out("logs/第1集.log")), 6);

    // Each folder is a delivery of its own.
    for (const QString folder : {"窄屏", "剧集名"}) {
        const QDir dir(out(folder));
        const auto sums = qc::read_sums(read_file(dir.filePath("SHA256SUMS")));
        const QString video = folder == QStringLiteral("窄屏") ? "第1集.mp4" : "剧 - 第1集.mp4";
        ASSERT_TRUE(sums.count(video)) << folder.toStdString();
        EXPECT_EQ(sums.at(video), qc::file_sha256(dir.filePath(video)).value());
        EXPECT_EQ(sums.at("cover.jpg"), qc::file_sha256(dir.filePath("cover.jpg")).value());
        EXPECT_TRUE(QFileInfo::exists(dir.filePath("质检报告.html")));
        const auto manifest = nlohmann::json::parse(read_file(dir.filePath("manifest.json")).toStdString());
        EXPECT_EQ(manifest["profile"]["name"], folder.toStdString());
        EXPECT_EQ(manifest["project"]["output_dir"], QDir::toNativeSeparators(dir.path()).toStdString());
        EXPECT_EQ(manifest["episodes"][0]["output"],
                  QDir::toNativeSeparators(dir.filePath(video)).toStdString());
        EXPECT_FALSE(manifest["episodes"][0]["qc"].is_null());
    }
    const auto narrow = nlohmann::json::parse(read_file(out("窄屏/manifest.json")).toStdString());
    EXPECT_EQ(narrow["project"]["bitrate_kbps"], 100);
    EXPECT_EQ(narrow["project"]["fps_limit"], 10);
    // Its subtitles in both of its formats, fingerprinted.
    EXPECT_TRUE(read_file(out("窄屏/第1集.srt")).contains("你好，世界"));
    EXPECT_TRUE(read_file(out("窄屏/第1集.vtt")).startsWith("WEBVTT"));
    EXPECT_EQ(qc::read_sums(read_file(out("窄屏/SHA256SUMS"))).at("第1集.vtt"),
              qc::file_sha256(out("窄屏/第1集.vtt")).value());
    EXPECT_FALSE(QFileInfo::exists(out("剧集名/剧 - 第1集.vtt")));

    for (qint64 idx : {1, 2})
        for (const auto& [profile, v] : deliveries(id, idx)) {
            EXPECT_EQ(v.status.stored().value_or(""), "done") << profile.toStdString();
            EXPECT_EQ(v.encoder.value_or(""), "libx264");
            EXPECT_FALSE(v.qc_verdict.value_or("").isEmpty()) << "checked as a delivery of its own";
            EXPECT_EQ(v.made_with.value_or(""),
                      rules::profile_signature(*rules::find_profile(rules::all_profiles(), profile)));
        }
    for (const auto& state : life::variant_states(*db::get_project(id)))
        EXPECT_TRUE(state.complete()) << rules::variant_state_text(state).toStdString();
    // Nothing is left under a temporary name.
    for (const QString& folder : {out(), out("窄屏"), out("剧集名")})
        EXPECT_TRUE(QDir(folder).entryList({".vantorel-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(Variants, AProfileThatFailsLeavesTheOthersDeliveredAndIsRetriedAlone) {
    add_profile("甲", "64x112");
    add_profile("乙", "48x80");
    const qint64 id = project(2, {"甲", "乙"});
    // Where 乙's folder would be, a file: nothing can be delivered there.
    ASSERT_TRUE(QDir().mkpath(out()));
    write_file(out("乙"), "not a folder");

    pipeline::process_project(id);

    EXPECT_EQ(status_of(id), "queue");
    EXPECT_EQ(db::get_project(id)->current_stage.value_or(""), "完成，交付配置「乙」第 1、2 集失败，可重试");
    for (qint64 idx : {1, 2}) {
        EXPECT_EQ(db::list_episodes(id)[size_t(idx - 1)].status.stored().value_or(""), "done");
        const auto made = deliveries(id, idx);
        EXPECT_EQ(made.at("甲").status.stored().value_or(""), "done");
        EXPECT_EQ(made.at("乙").status.stored().value_or(""), "failed");
        EXPECT_TRUE(made.at("乙").error.value_or("").startsWith("无法创建交付配置目录"))
            << made.at("乙").error->toStdString();
    }
    EXPECT_EQ(life::retryable_episodes(id), (std::vector<qint64>{1, 2}));
    EXPECT_TRUE(QFileInfo::exists(out("甲/SHA256SUMS")));

    const QDateTime master_made = QFileInfo(out("第1集.mp4")).lastModified();
    const QString first_made = qc::file_sha256(out("甲/第1集.mp4")).value();
    const QDateTime first_time = QFileInfo(out("甲/第1集.mp4")).lastModified();
    QFile::remove(out("乙"));

    pipeline::process_project(id, /*only_failed=*/true);

    EXPECT_EQ(status_of(id), "ready") << db::get_project(id)->current_stage.value_or("").toStdString();
    EXPECT_EQ(media::probe_media(out("乙/第1集.mp4"))["width"], 48);
    // Only 乙 was made again, from a decode of its own: the master and 甲 are as they were.
    EXPECT_EQ(outputs_in_log(out("logs/第1集.log")), 1);
    EXPECT_EQ(QFileInfo(out("第1集.mp4")).lastModified(), master_made);
    EXPECT_EQ(QFileInfo(out("甲/第1集.mp4")).lastModified(), first_time);
    EXPECT_EQ(qc::file_sha256(out("甲/第1集.mp4")).value(), first_made);
    EXPECT_EQ(db::list_episodes(id)[0].status.stored().value_or(""), "done");
    EXPECT_EQ(deliveries(id, 1).at("乙").status.stored().value_or(""), "done");
    EXPECT_TRUE(life::retryable_episodes(id).empty());
}

TEST_F(Variants, ATranscodeThatFailsWithProfilesDeliversTheMasterAlone) {
    add_profile("甲", "64x112");
    const qint64 id = project(1, {"甲"});
    FakeFfmpeg fake("block"); // the real FFmpeg once released
    std::thread worker = run_async(id);
    ASSERT_TRUE(fake.wait_started(1));
    // 甲's folder goes while the transcode waits: FFmpeg cannot open that output and fails.
    ASSERT_TRUE(QDir(out("甲")).removeRecursively());
    fake.release();
    worker.join();

    EXPECT_EQ(fake.started(), 2); // the master made again alone
    EXPECT_EQ(db::list_episodes(id)[0].status.stored().value_or(""), "done");
    EXPECT_TRUE(QFileInfo::exists(out("第1集.mp4")));
    const auto made = deliveries(id, 1).at("甲");
    EXPECT_EQ(made.status.stored().value_or(""), "failed");
    EXPECT_FALSE(made.error.value_or("").isEmpty());
    EXPECT_TRUE(read_file(out("logs/第1集.log")).contains("含交付配置的转码失败，只重新转码主交付"));

    fake.set_mode("");
    pipeline::process_project(id, /*only_failed=*/true);
    EXPECT_EQ(deliveries(id, 1).at("甲").status.stored().value_or(""), "done");
    EXPECT_EQ(status_of(id), "ready");
}

TEST_F(Variants, APauseMidRunLeavesNothingHalfMadeAndTheNextRunGoesOnFromThere) {
    add_profile("甲", "64x112");
    const qint64 id = project(3, {"甲"});
    FakeFfmpeg fake("block", "1000000"); // reports 50 % of a 2 s episode, then waits
    std::thread worker = run_async(id);
    ASSERT_TRUE(fake.wait_started(1));
    fake.release(1);
    ASSERT_TRUE(fake.wait_started(2));
    ASSERT_TRUE(wait_until([&] { return db::list_episodes(id)[1].stage.value_or("") == "转码中 50%"; }));
    EXPECT_EQ(deliveries(id, 2).at("甲").status.stored().value_or(""), "run");
    pipeline::stop_project(id);
    worker.join();

    EXPECT_EQ(status_of(id), "queue");
    EXPECT_EQ(db::get_project(id)->current_stage.value_or(""), "已暂停");
    EXPECT_EQ(db::list_episodes(id)[0].status.stored().value_or(""), "done");
    EXPECT_EQ(deliveries(id, 1).at("甲").status.stored().value_or(""), "done");
    EXPECT_EQ(db::list_episodes(id)[1].status.stored().value_or(""), "pending");
    EXPECT_EQ(deliveries(id, 2).at("甲").status.stored().value_or(""), "pending");
    EXPECT_TRUE(deliveries(id, 3).empty());
    EXPECT_FALSE(QFileInfo::exists(out("甲/第2集.mp4")));
    for (const QString& folder : {out(), out("甲")})
        EXPECT_TRUE(QDir(folder).entryList({".vantorel-*"}, QDir::Files | QDir::Hidden).isEmpty());

    fake.set_mode("");
    pipeline::process_project(id);
    EXPECT_EQ(status_of(id), "ready");
    // Episode 1 was not made again, for neither delivery.
    EXPECT_EQ(fake.started_destinations().mid(2),
              test::transcode_targets({out("第2集.mp4"), out("第3集.mp4")}));
    for (qint64 idx : {1, 2, 3}) {
        EXPECT_EQ(deliveries(id, idx).at("甲").status.stored().value_or(""), "done");
        EXPECT_FALSE(deliveries(id, idx).at("甲").qc_verdict.value_or("").isEmpty());
    }
}

TEST_F(Variants, AProfileEditedBetweenRunsIsMadeAgainAloneAndUntilThenHoldsPublishingBack) {
    add_profile("甲", "64x112");
    add_profile("乙", "48x80");
    const qint64 id = project(2, {"甲", "乙"});
    pipeline::process_project(id);
    ASSERT_EQ(status_of(id), "ready");
    const QDateTime master_made = QFileInfo(out("第1集.mp4")).lastModified();
    const QDateTime other_made = QFileInfo(out("乙/第1集.mp4")).lastModified();

    db::Profile edited = *db::get_profile("甲");
    edited.output_spec = "32x56";
    ASSERT_TRUE(std::holds_alternative<db::Profile>(rules::save_profile(QStringLiteral("甲"), edited)));
    const auto states = life::variant_states(*db::get_project(id));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].missing, (std::vector<qint64>{1, 2}));
    EXPECT_TRUE(states[1].complete());
    const auto refusal = life::publish(*db::get_project(id), db::get_settings(), /*force=*/true);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->message.contains("甲：已交付 0/2 集 · 待生成 2 集"))
        << refusal->message.toStdString();
    EXPECT_EQ(status_of(id), "ready");

    pipeline::process_project(id);

    EXPECT_EQ(status_of(id), "ready");
    EXPECT_EQ(media::probe_media(out("甲/第1集.mp4"))["width"], 32);
    EXPECT_EQ(outputs_in_log(out("logs/第2集.log")), 1);
    EXPECT_EQ(QFileInfo(out("第1集.mp4")).lastModified(), master_made);
    EXPECT_EQ(QFileInfo(out("乙/第1集.mp4")).lastModified(), other_made);
    EXPECT_FALSE(life::publish(*db::get_project(id), db::get_settings(), true));
    EXPECT_EQ(status_of(id), "pub");
}

TEST_F(Variants, ABrokenHardwareEncoderFallsBackToSoftwareForEveryDelivery) {
    FakeFfmpeg fake("list_hw,nvenc_ok,hw_fails");
    pipeline::set_encoder_device_check([](const QString&) { return true; });
    db::save_settings({{"hw_accel", "auto"}});
    add_profile("甲", "64x112", [](db::Profile& p) { p.crf = 30; });
    const qint64 id = project(1, {"甲"});

    pipeline::process_project(id);
    pipeline::set_encoder_device_check({});

    QStringList transcodes;
    for (const QString& call : fake.calls())
        if (call.contains("-progress"))
            transcodes << call;
    ASSERT_EQ(transcodes.size(), 2);
    EXPECT_EQ(transcodes[0].count("-c:v h264_nvenc"), 2) << transcodes[0].toStdString();
    EXPECT_TRUE(transcodes[0].contains("-cq 30")) << "the profile's quality for the card";
    EXPECT_EQ(transcodes[1].count("-c:v libx264"), 2) << transcodes[1].toStdString();
    EXPECT_TRUE(transcodes[1].contains("-crf 30"));
    EXPECT_EQ(db::list_episodes(id)[0].encoder.value_or(""), "libx264");
    EXPECT_EQ(deliveries(id, 1).at("甲").encoder.value_or(""), "libx264");
    EXPECT_EQ(media::probe_media(out("甲/第1集.mp4"))["width"], 64);
    // Both deliveries were checked from the branches that rode on the transcode, each its own:
    // no analysis pass over either file.
    int passes = 0;
    for (const QString& call : fake.calls())
        passes += call.contains("ebur128") && !call.contains("-progress");
    EXPECT_EQ(passes, 0);
    EXPECT_TRUE(transcodes[1].contains("ebur128@p1=")) << transcodes[1].toStdString();
    EXPECT_FALSE(deliveries(id, 1).at("甲").qc_verdict.value_or("").isEmpty());
    EXPECT_FALSE(db::list_episodes(id)[0].qc_verdict.value_or("").isEmpty());
    pipeline::forget_hw_encoder();
}

// One grey frame of a file at `seconds`, as raw bytes.
QByteArray grey_frame(const QString& file, double seconds) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-ss", QString::number(seconds), "-i", file, "-frames:v", "1",
                            "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    ffmpeg.waitForFinished(30000);
    return ffmpeg.readAllStandardOutput();
}

int differing_pixels(const QByteArray& a, const QByteArray& b) {
    int n = 0;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        n += std::abs(int(uchar(a[i])) - int(uchar(b[i]))) > 40;
    return n;
}

TEST_F(Variants, AProfileThatBurnsTheSubtitleDrawsItWhileItsCueLasts) {
    db::save_settings({{"output_spec", "160x284"}});
    add_profile("烧录", "160x284", [](db::Profile& p) {
        p.burn_subtitles = 1;
        p.subtitle_formats = "";
    });
    add_profile("原样", "160x284");
    const qint64 id = project(1, {"烧录", "原样"}); // a cue "你好，世界" from 0 to 0.8 s
    pipeline::process_project(id);
    ASSERT_EQ(status_of(id), "ready") << db::get_project(id)->current_stage.value_or("").toStdString();
    const QString burned = out("烧录/第1集.mp4");
    const QString plain = out("原样/第1集.mp4");
    const QByteArray during = grey_frame(burned, 0.4);
    ASSERT_EQ(during.size(), 160 * 284);
    EXPECT_GT(differing_pixels(during, grey_frame(plain, 0.4)), 100);
    EXPECT_LT(differing_pixels(grey_frame(burned, 1.5), grey_frame(plain, 1.5)), 20);
    // Burned in, no subtitle file beside it; the other keeps its SRT.
    EXPECT_FALSE(QFileInfo::exists(out("烧录/第1集.srt")));
    EXPECT_TRUE(QFileInfo::exists(out("原样/第1集.srt")));
}

TEST_F(Variants, EpisodesSideBySideDeliverEveryProfileAndAreMadeAgainSideBySide) {
    // Balanced on 8 processors: two threads an encoder; an episode with two profiles feeds three.
    db::save_settings({{"cpu_budget", "12"}, {"concurrency", "2"}});
    pipeline::work_queue().set_processors(8);
    add_profile("甲", "64x112");
    add_profile("乙", "48x80");
    const qint64 id = project(4, {"甲", "乙"});
    auto all_delivered = [&] {
        for (qint64 idx = 1; idx <= 4; ++idx)
            for (const QString profile : {"甲", "乙"})
                if (!(deliveries(id, idx)[profile].status == status::Episode::done))
                    return false;
        return true;
    };
    FakeFfmpeg fake("block"); // the real FFmpeg once released
    pipeline::enqueue_project(id);
    ASSERT_TRUE(fake.wait_started(2)); // two episodes at once
    fake.set_mode("");
    fake.release();
    ASSERT_TRUE(wait_until([&] { return status_of(id) == "ready"; }));
    EXPECT_TRUE(all_delivered());

    // An edited profile: the episodes are made again side by side, for it alone.
    db::Profile edited = *db::get_profile("乙");
    edited.crf = 35;
    ASSERT_TRUE(std::holds_alternative<db::Profile>(rules::save_profile(QStringLiteral("乙"), edited)));
    pipeline::enqueue_project(id);
    ASSERT_TRUE(wait_until([&] { return !pipeline::in_run(id); }));
    EXPECT_EQ(status_of(id), "ready") << db::get_project(id)->current_stage.value_or("").toStdString();
    EXPECT_TRUE(all_delivered());
    for (qint64 idx = 1; idx <= 4; ++idx)
        EXPECT_EQ(outputs_in_log(out(QStringLiteral("logs/第%1集.log").arg(idx))), 1);
    pipeline::stop_all();
    EXPECT_TRUE(pipeline::wait_idle(std::chrono::seconds(30)));
    pipeline::work_queue().set_processors(0);
}

TEST_F(Variants, ThePoolsBudgetCountsTheEncoderOfEveryProfile) {
    // Balanced on 12 processors: three threads an encoder. An episode with two profiles holds nine
    // of a budget of seven (the first always runs), so none runs beside it; three episodes of the
    // master alone could never hold nine.
    db::save_settings({{"cpu_budget", "7"}, {"concurrency", "2"}});
    pipeline::work_queue().set_processors(12);
    add_profile("甲", "64x112");
    add_profile("乙", "48x80");
    const qint64 id = project(3, {"甲", "乙"});
    FakeFfmpeg fake("block");
    pipeline::enqueue_project(id);
    ASSERT_TRUE(fake.wait_started(1));
    ASSERT_TRUE(wait_until([&] { return pipeline::work_queue().lanes_in_use() > 0; }));
    EXPECT_EQ(pipeline::work_queue().lanes_in_use(), 9);
    EXPECT_FALSE(pipeline::work_queue().could_widen_lane(9));
    fake.set_mode("");
    fake.release();
    ASSERT_TRUE(wait_until([&] { return status_of(id) == "ready"; }));
    EXPECT_TRUE(wait_until([&] { return pipeline::work_queue().lanes_in_use() == 0; }));
    pipeline::work_queue().set_processors(0);
}

} // namespace

// With the run burning its styled subtitle into the master, the master and a profile that burns
// both show it (the master's picture through the split's own chain), a profile that does not
// stays clean.
TEST_F(Variants, TheRunsBurnReachesTheMasterAndTheProfilesThatBurn) {
    db::save_settings({{"output_spec", "160x284"}, {"subtitle_burn", "original"}});
    add_profile("烧录", "160x284", [](db::Profile& p) {
        p.burn_subtitles = 1;
        p.subtitle_formats = "";
    });
    add_profile("原样", "160x284");
    const qint64 id = project(1, {"烧录", "原样"});
    pipeline::process_project(id);
    ASSERT_EQ(status_of(id), "ready") << db::get_project(id)->current_stage.value_or("").toStdString();
    const QByteArray plain = grey_frame(out("原样/第1集.mp4"), 0.4);
    ASSERT_EQ(plain.size(), 160 * 284);
    EXPECT_GT(differing_pixels(grey_frame(out("第1集.mp4"), 0.4), plain), 100);
    EXPECT_GT(differing_pixels(grey_frame(out("烧录/第1集.mp4"), 0.4), plain), 100);
    EXPECT_LT(differing_pixels(grey_frame(out("第1集.mp4"), 1.5), grey_frame(out("原样/第1集.mp4"), 1.5)),
              20);
}
