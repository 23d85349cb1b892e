// What a run tells the operator beyond its statuses: why an episode failed and where its log is,
// which encoder made each episode (and the fall back from a hardware encoder that breaks), and
// how long the run has left.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/pipeline/encode.h"
#include "app/pipeline/episode_log.h"
#include "app/pipeline/processing.h"
#include "app/pipeline/run_progress.h"
#include "app/pipeline/work_queue.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>
#include <thread>

using test::FakeFfmpeg;
using test::make_clip;
using test::write_file;

namespace {

class Explained : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        pipeline::forget_hw_encoder();
        // The fake's hardware encoders run on devices this machine does not have.
        pipeline::set_encoder_device_check([](const QString&) { return true; });
        ASSERT_TRUE(QDir().mkpath(source()));
        db::save_settings({{"hw_accel", "cpu"}, {"output_spec", "96x160"}});
    }
    void TearDown() override {
        pipeline::forget_hw_encoder();
        pipeline::set_encoder_device_check({});
    }
    QString source() const { return path("素材"); }
    static QString out(const QString& project, const QString& name = {}) {
        const QString folder = QDir(db::get_settings()["output_dir"]).filePath(project);
        return name.isEmpty() ? folder : QDir(folder).filePath(name);
    }
    static QByteArray read_file(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(Explained, AFailedEpisodeSaysWhyAndKeepsItsLog) {
    make_clip(QDir(source()).filePath("01.mp4"));
    write_file(QDir(source()).filePath("02.mp4"), "a text file named like a video\n");

    for (const QString keep : {"1", "0"}) {
        SCOPED_TRACE(keep.toStdString());
        db::save_settings({{"keep_logs", keep}});
        const QString name = "剧" + keep;
        const qint64 id = db::create_project(name, source(), "", 2);
        pipeline::process_project(id);

        const auto episodes = db::list_episodes(id);
        ASSERT_EQ(episodes.size(), 2u);
        EXPECT_EQ(episodes[0].status.stored().value(), "done");
        EXPECT_EQ(episodes[0].error.value(), "");
        EXPECT_EQ(episodes[0].encoder.value(), "libx264");
        EXPECT_EQ(episodes[1].status.stored().value(), "failed");
        EXPECT_EQ(episodes[1].stage.value(), "转码失败"); // the stage keeps its short form
        EXPECT_EQ(episodes[1].error.value(), "源文件无法读取或已损坏");

        // FFmpeg's own words stay with the failed episode whatever the setting; a finished
        // episode's log only when logs are kept.
        EXPECT_TRUE(read_file(out(name, "logs/02.log")).contains("Invalid data found"));
        EXPECT_EQ(QFileInfo::exists(out(name, "logs/01.log")), keep == "1");
        EXPECT_EQ(pipeline::episode_log_for(out(name), "02.mp4"), out(name, "logs/02.log"));
    }

    // Both faces of the CLI say why.
    const qint64 id = db::list_projects().back().id; // the first project
    const auto json = test::run_cli(dir(), {"--json", "project", "show", QString::number(id)});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    const auto shown = nlohmann::json::parse(json.out.toStdString());
    EXPECT_EQ(shown["episodes"][1]["error"], "源文件无法读取或已损坏");
    EXPECT_EQ(shown["episodes"][0]["error"], "");
    const auto text = test::run_cli(dir(), {"project", "show", QString::number(id)});
    EXPECT_TRUE(text.out.contains("失败原因：\n  第 2 集 02.mp4：源文件无法读取或已损坏"))
        << text.out.toStdString();

    // A retry that succeeds clears the reason.
    make_clip(QDir(source()).filePath("02.mp4"));
    pipeline::process_project(id, /*only_failed=*/true);
    EXPECT_EQ(db::list_episodes(id)[1].status.stored().value(), "done");
    EXPECT_EQ(db::list_episodes(id)[1].error.value(), "");
}

TEST_F(Explained, AHardwareEncoderThatBreaksFallsBackToSoftwareOnce) {
    // The driver passes the short test encode and fails every real transcode.
    FakeFfmpeg fake("list_hw,nvenc_ok,hw_fails");
    db::save_settings({{"hw_accel", "auto"}, {"export_manifest", "1"}});
    for (const QString name : {"01.mp4", "02.mp4", "03.mp4"})
        make_clip(QDir(source()).filePath(name));
    const qint64 id = db::create_project("剧", source(), "", 3);

    pipeline::process_project(id);

    QStringList transcodes;
    for (const QString& call : fake.calls())
        if (call.contains("-progress"))
            transcodes << call;
    ASSERT_EQ(transcodes.size(), 4); // one failed on the GPU, then three in software
    EXPECT_TRUE(transcodes[0].contains("-c:v h264_nvenc"));
    for (int k = 1; k < 4; ++k)
        EXPECT_TRUE(transcodes[k].contains("-c:v libx264")) << transcodes[k].toStdString();
    // Same filters and cuts as the failed attempt.
    EXPECT_EQ(transcodes[0].section(" -c:v", 0, 0), transcodes[1].section(" -c:v", 0, 0));

    for (const auto& e : db::list_episodes(id)) {
        EXPECT_EQ(e.status.stored().value(), "done");
        EXPECT_EQ(e.encoder.value(), "libx264");
    }
    const QByteArray log = read_file(out("剧", "logs/01.log"));
    EXPECT_TRUE(log.contains("OpenEncodeSessionEx failed")) << log.toStdString();
    EXPECT_TRUE(log.contains("h264_nvenc 编码失败，改用 libx264 重新转码"));
    // The broken encoder is not offered again in this process, though its test encode passes.
    EXPECT_FALSE(pipeline::detect_hw_encoder());

    // The manifest names the encoder each episode was made with.
    const auto manifest = nlohmann::json::parse(read_file(out("剧", "manifest.json")).toStdString());
    for (const auto& e : manifest["episodes"])
        EXPECT_EQ(e["encoder"], "libx264");
}

TEST_F(Explained, AHardwareTranscodeThatSucceedsIsRecordedAsSuch) {
    FakeFfmpeg fake("list_hw,qsv_ok");
    db::save_settings({{"hw_accel", "auto"}});
    make_clip(QDir(source()).filePath("01.mp4"));
    const qint64 id = db::create_project("剧", source(), "", 1);
    pipeline::process_project(id);
    EXPECT_EQ(db::list_episodes(id)[0].encoder.value(), "h264_qsv");
    EXPECT_EQ(fake.count_calls("-c:v libx264"), 0);
}

TEST_F(Explained, AFinishEstimateLivesAsLongAsTheRun) {
    make_clip(QDir(source()).filePath("01.mp4"));
    const qint64 id = db::create_project("剧", source(), "", 1);
    EXPECT_FALSE(pipeline::finish_text(id));

    FakeFfmpeg fake("block");
    std::thread worker([id] { pipeline::run_project_here(id); });
    ASSERT_TRUE(fake.wait_started(1));
    EXPECT_EQ(pipeline::finish_text(id).value_or("<none>"), "正在估算"); // too early to say
    fake.release();
    worker.join();
    EXPECT_FALSE(pipeline::finish_text(id));
    EXPECT_EQ(db::list_episodes(id)[0].status.stored().value(), "done");
}

} // namespace
