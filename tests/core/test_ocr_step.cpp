// Burned-in subtitles read inside a project run: the reading riding on the transcode's own decode,
// the software retry of a failed hardware transcode, a pause, models that are missing, a band
// given per project, and cuts. Real FFmpeg (the fake one only passes calls on, or slows them),
// real models.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/log/app_log.h"
#include "app/ocr/model_files.h"
#include "app/pipeline/encode.h"
#include "app/pipeline/processing.h"
#include "app/pipeline/work_queue.h"
#include "tests/support/media.h"
#include "tests/support/ocr_run.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>

using namespace std::chrono_literals;
using test::TWO_CUES;
using test::TWO_CUES_READ;

namespace {

class OcrStep : public test::OcrRun {
protected:
    // The transcodes among the fake's calls, and the calls that decoded a band on their own (a
    // poster's crop is no band).
    static QStringList transcodes(const test::FakeFfmpeg& fake) {
        QStringList found;
        for (const QString& call : fake.calls())
            if (call.contains(QStringLiteral("-progress")))
                found << call;
        return found;
    }
    static int band_decodes(const test::FakeFfmpeg& fake) {
        int count = 0;
        for (const QString& call : fake.calls())
            count += call.contains(QStringLiteral("crop=")) && call.contains(QStringLiteral("rawvideo")) &&
                     !call.contains(QStringLiteral("-progress"));
        return count;
    }
};

TEST_F(OcrStep, BurnedInSubtitlesAreReadWhileTheTranscodeRuns) {
    test::FakeFfmpeg fake{QString()}; // passes every call on, and logs it
    burn("第1集.mp4", {.srt = TWO_CUES, .picture = QStringLiteral("testsrc2")});
    test::make_clip(QDir(source()).filePath("第2集.mkv"), 1.0, "160x120", test::Subtitles::Srt);
    const qint64 id = db::create_project("剧", source(), "", 2);

    pipeline::process_project(id);

    ASSERT_EQ(db::get_project(id)->status.stored().value(), "ready");
    expect_srt(out("剧", "第1集.srt"), TWO_CUES_READ);
    const auto side = nlohmann::json::parse(read_all(out("剧", "第1集.ocr.json")).toStdString());
    EXPECT_TRUE(side["band"]["found"].get<bool>());
    ASSERT_EQ(side["cues"].size(), 2u);
    EXPECT_EQ(side["cues"][0]["reader"], "local");
    EXPECT_GT(side["cues"][0]["confidence"].get<double>(), 0.7);
    // The SRT marks nothing: no confidence, no reader.
    EXPECT_FALSE(read_all(out("剧", "第1集.srt")).contains("0.9"));

    const auto episodes = db::list_episodes(id);
    EXPECT_EQ(episodes[0].has_subtitle.value(), 1);
    EXPECT_EQ(episodes[0].subtitle_from.value(), "picture");
    EXPECT_EQ(episodes[0].ocr_uncertain.value(), 0);
    EXPECT_EQ(episodes[0].error.value(), "");
    // A source with its own subtitle stream keeps it, and is not read.
    EXPECT_EQ(episodes[1].has_subtitle.value(), 1);
    EXPECT_EQ(episodes[1].subtitle_from.value(), "track");
    EXPECT_FALSE(QFileInfo::exists(out("剧", "第2集.ocr.json")));

    const auto m = manifest("剧");
    EXPECT_TRUE(m["episodes"][0]["subtitle"].get<bool>());
    EXPECT_EQ(m["episodes"][0]["subtitle_from"], "picture");
    EXPECT_EQ(m["episodes"][1]["subtitle_from"], "track");

    // The band's frames came from the transcode's own decode, not from a decode of their own.
    const QStringList made = transcodes(fake);
    ASSERT_EQ(made.size(), 2);
    EXPECT_TRUE(made[0].contains("-f rawvideo")) << made[0].toStdString();
    EXPECT_FALSE(made[1].contains("-f rawvideo")) << made[1].toStdString();
    EXPECT_EQ(band_decodes(fake), 0);
    EXPECT_EQ(pipe_folders(), QStringList());
    EXPECT_EQ(partial_files("剧"), QStringList());
}

TEST_F(OcrStep, AFailedHardwareTranscodeLeavesTheReadingToItsSoftwareRetry) {
    pipeline::forget_hw_encoder();
    pipeline::set_encoder_device_check([](const QString&) { return true; });
    test::FakeFfmpeg fake("list_hw,nvenc_ok,hw_fails");
    db::save_settings({{"hw_accel", "auto"}});
    burn("第1集.mp4", {.srt = TWO_CUES});
    const qint64 id = db::create_project("剧", source(), "", 1);

    pipeline::process_project(id);

    const QStringList made = transcodes(fake);
    ASSERT_EQ(made.size(), 2);
    EXPECT_TRUE(made[0].contains("h264_nvenc"));
    EXPECT_TRUE(made[1].contains("libx264"));
    for (const QString& call : made)
        EXPECT_TRUE(call.contains("-f rawvideo")) << call.toStdString();
    const auto episode = db::list_episodes(id)[0];
    EXPECT_EQ(episode.status.stored().value(), "done");
    EXPECT_EQ(episode.encoder.value(), "libx264");
    EXPECT_EQ(episode.subtitle_from.value(), "picture");
    expect_srt(out("剧", "第1集.srt"), TWO_CUES_READ);
    EXPECT_EQ(pipe_folders(), QStringList());
    pipeline::forget_hw_encoder();
    pipeline::set_encoder_device_check({});
}

TEST_F(OcrStep, APauseWhileTheBandIsReadWritesNothing) {
    test::FakeFfmpeg fake("realtime"); // the transcode takes as long as the episode lasts
    burn("第1集.mp4", {.srt = TWO_CUES, .seconds = 8});
    const qint64 id = db::create_project("剧", source(), "", 1);
    std::thread worker([id] { pipeline::run_project_here(id); });
    // Well into the transcode, frames and readings on their way.
    EXPECT_TRUE(test::wait_until([id] {
        const auto episodes = db::list_episodes(id);
        const QString stage = episodes.empty() ? QString() : episodes[0].stage.value_or(QString());
        return stage.startsWith("转码中 ") && stage.mid(4).chopped(1).toInt() >= 40;
    }));
    const auto paused_at = std::chrono::steady_clock::now();
    pipeline::stop_project(id);
    worker.join();

    EXPECT_LT(std::chrono::steady_clock::now() - paused_at, 5s);
    EXPECT_EQ(db::get_project(id)->current_stage.value(), "已暂停");
    EXPECT_EQ(db::list_episodes(id)[0].status.stored().value(), "pending");
    EXPECT_FALSE(QFileInfo::exists(out("剧", "第1集.srt")));
    EXPECT_FALSE(QFileInfo::exists(out("剧", "第1集.ocr.json")));
    EXPECT_EQ(partial_files("剧"), QStringList());
    EXPECT_EQ(pipe_folders(), QStringList());

    // The next run reads it whole.
    fake.set_mode(QString());
    pipeline::process_project(id);
    expect_srt(out("剧", "第1集.srt"), TWO_CUES_READ);
}

TEST_F(OcrStep, DamagedModelsLeaveTheDeliveryWithoutTheSubtitleAndSayWhyOnce) {
    // The prepared folder with one network damaged.
    const QString models = path("models");
    ASSERT_TRUE(QDir().mkpath(models));
    const QDir prepared(ocr::verify_model_folder(ocr::model_folders().back()).folder);
    for (const QString& name : prepared.entryList(QDir::Files))
        ASSERT_TRUE(QFile::link(prepared.filePath(name), QDir(models).filePath(name)));
    QFile::remove(QDir(models).filePath("rec_480.onnx"));
    test::write_file(QDir(models).filePath("rec_480.onnx"), "not a network");
    qputenv(ocr::MODELS_ENV, models.toUtf8());
    applog::start(dir(), applog::Level::debug, "test");
    for (const QString name : {"第1集.mp4", "第2集.mp4"})
        burn(name, {.srt = TWO_CUES});
    const qint64 id = db::create_project("剧", source(), "", 2);

    pipeline::process_project(id);

    EXPECT_EQ(db::get_project(id)->status.stored().value(), "ready");
    QStringList notes;
    for (const auto& episode : db::list_episodes(id)) {
        EXPECT_EQ(episode.status.stored().value(), "done");
        EXPECT_EQ(episode.has_subtitle.value(), 0);
        EXPECT_EQ(episode.subtitle_from.value(), "");
        if (!episode.error.value().isEmpty())
            notes << episode.error.value();
    }
    ASSERT_EQ(notes.size(), 1) << notes.join(" | ").toStdString();
    EXPECT_TRUE(notes[0].startsWith("字幕识别未进行：OCR 模型文件已损坏")) << notes[0].toStdString();
    EXPECT_TRUE(notes[0].contains("rec_480.onnx"));
    EXPECT_FALSE(QFileInfo::exists(out("剧", "第1集.srt")));
    EXPECT_FALSE(QFileInfo::exists(out("剧", "第2集.ocr.json")));
    EXPECT_FALSE(manifest("剧")["episodes"][0]["subtitle"].get<bool>());
    const QByteArray log = read_all(QDir(applog::log_dir(dir())).filePath("vantorel.log"));
    EXPECT_EQ(log.count("rec_480.onnx"), 1) << log.toStdString();
    applog::stop();
    qunsetenv(ocr::MODELS_ENV);
}

TEST_F(OcrStep, AProjectsBandIsReadAsGivenAndOnlyWhatItHolds) {
    burn("第1集.mp4", {.srt = TWO_CUES, .picture = QStringLiteral("testsrc2")});
    struct Case {
        const char* band;
        bool read;
    };
    for (const Case c : {Case{"75-98", true}, Case{"10-50", false}}) {
        SCOPED_TRACE(c.band);
        const QString name = QStringLiteral("剧") + QString::fromLatin1(c.band);
        const qint64 id = db::create_project(name, source(), "", 1, {}, QString::fromLatin1(c.band));
        pipeline::process_project(id);

        const auto side = nlohmann::json::parse(read_all(out(name, "第1集.ocr.json")).toStdString());
        EXPECT_FALSE(side["band"]["found"].get<bool>());
        EXPECT_DOUBLE_EQ(side["band"]["top"].get<double>(), c.read ? 0.75 : 0.1);
        const auto episode = db::list_episodes(id)[0];
        EXPECT_EQ(episode.error.value(), ""); // a band without text is no trouble
        if (c.read) {
            expect_srt(out(name, "第1集.srt"), TWO_CUES_READ);
            EXPECT_EQ(episode.subtitle_from.value(), "picture");
        } else {
            // Nothing read: no subtitle, the side file says so.
            EXPECT_TRUE(side["cues"].empty());
            EXPECT_FALSE(QFileInfo::exists(out(name, "第1集.srt")));
            EXPECT_EQ(episode.has_subtitle.value(), 0);
        }
    }
}

TEST_F(OcrStep, CutsPutTheCuesOnTheDeliveredTimes) {
    burn("第1集.mp4", {.srt = TWO_CUES, .seconds = 6});
    db::save_settings({{"trim_head", "1"}, {"trim_tail", "1.5"}});
    const std::vector<test::ExpectedCue> delivered = {{0.0, 1.4, TWO_CUES_READ[0].lines},
                                                      {2.0, 3.5, TWO_CUES_READ[1].lines}};
    // Riding on the transcode; and read on its own afterwards when no pipe can be made (a
    // temporary folder that is not there).
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe);
        if (!pipe)
            qputenv("TMPDIR", path("nowhere").toUtf8());
        const QString name = pipe ? QStringLiteral("剧1") : QStringLiteral("剧2");
        const qint64 id = db::create_project(name, source(), "", 1);
        pipeline::process_project(id);
        expect_srt(out(name, "第1集.srt"), delivered);
    }
}

} // namespace
