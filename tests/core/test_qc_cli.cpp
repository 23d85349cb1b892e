// The delivery check from the command line: `qc PATH…` on files and folders from anywhere, and
// what `project show` tells about a checked project.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/pipeline/processing.h"
#include "app/qc/fingerprint.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

using test::run_cli;

namespace {

class QcCli : public test::TempStore {
protected:
    // Without a name this is the delivery folder itself, which lets a test pass the folder or a
    // single file to the command in the same way.
    QString folder(const QString& name = {}) const {
        return name.isEmpty() ? path("交付") : QDir(path("交付")).filePath(name);
    }
    void SetUp() override {
        TempStore::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test works on a folder
        // that does not exist.
        ASSERT_TRUE(QDir().mkpath(folder()));
    }
    // Two delivered episodes and their SHA256SUMS.
    void delivery() const {
        test::make_known_clip(folder("第1集.mp4"), {});
        test::KnownClip black;
        // Three seconds of black in the middle of the second episode: enough for a review, not for
        // a failure.
        black.seconds = 8;
        black.black = {{3.0, 6.0}};
        test::make_known_clip(folder("第2集.mp4"), black);
        test::write_file(folder("第1集.srt"), "1\n00:00:00,000 --> 00:00:01,000\n你好\n");
        // The fingerprints are taken once all three files are complete. The subtitle is listed
        // beside the episodes although it is not a video to be measured.
        qc::Sums sums;
        for (const QString name : {"第1集.mp4", "第2集.mp4", "第1集.srt"})
            sums[name] = qc::file_sha256(folder(name)).value();
        test::write_file(folder("SHA256SUMS"), qc::sums_text(sums));
    }
};

// An episode that needs review does not make the command fail: the exit code stays 0 with one such
// verdict. The summary counts two files, so the listed subtitle is not judged as an episode.
TEST_F(QcCli, AHealthyDeliveryExitsZeroAndShowsEachVerdict) {
    delivery();
    const auto run = run_cli(dir(), {"qc", folder()});
    EXPECT_EQ(run.code, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("第 3.0–6.0 秒黑场")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("共 2 个文件：1 通过 · 1 需复核 · 0 不通过")) << run.out.toStdString();

    // A single file is accepted as well as a folder, and the JSON form still wraps the result in a
    // list of files.
    const auto json = run_cli(dir(), {"--json", "qc", folder("第1集.mp4")});
    EXPECT_EQ(json.code, 0);
    const auto value = nlohmann::json::parse(json.out.toStdString());
    ASSERT_EQ(value["files"].size(), 1u);
    EXPECT_EQ(value["files"][0]["qc"]["verdict"], "通过");
    EXPECT_NEAR(value["files"][0]["qc"]["measurements"]["loudness"]["integrated_lufs"].get<double>(), -16.0,
                0.5);
    EXPECT_EQ(value["files"][0]["sha256"], qc::file_sha256(folder("第1集.mp4")).value().toStdString());
    EXPECT_EQ(value["failed"], false);
}

// Three different faults are placed in one delivery, and one run must report them all instead of
// stopping at the first.
TEST_F(QcCli, ADamagedOrUnlistedFileIsReportedAndFails) {
    delivery();
    // A byte changed after delivery, a subtitle gone, an episode SHA256SUMS does not name.
    QFile episode(folder("第1集.mp4"));
    ASSERT_TRUE(episode.open(QIODevice::ReadWrite));
    // One byte is overwritten in place near the end. The length does not change, so it takes the
    // fingerprint to show the difference.
    episode.seek(episode.size() - 10);
    episode.write("X");
    // Closing writes out what is still buffered, so the command reads the changed file.
    episode.close();
    QFile::remove(folder("第1集.srt"));
    // Made after SHA256SUMS was written, so the list has no entry for it.
    test::make_known_clip(folder("第3集.mp4"), {});

    const auto run = run_cli(dir(), {"qc", folder()});
    EXPECT_EQ(run.code, 1) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("指纹与 SHA256SUMS 不符")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("SHA256SUMS 列出的文件不存在"));
    EXPECT_TRUE(run.out.contains("SHA256SUMS 中没有这个文件的指纹"));
    // Never rewritten by a check.
    EXPECT_EQ(qc::read_sums([&] {
                  // The list must still hold its three entries: the removed subtitle is not
                  // dropped and the new third episode is not added.
                  QFile f(folder("SHA256SUMS"));
                  f.open(QIODevice::ReadOnly);
                  return f.readAll();
              }())
                  .size(),
              3u);
}

// The check decodes the whole file for its loudness, so it knows how long the media really
// last: a header that claims another length fails the file, whichever way it is wrong.
TEST_F(QcCli, AFileWhoseHeaderClaimsAnotherLengthFails) {
    struct Case {
        double claimed;
        QString reason;
    };
    const std::vector<Case> cases = {
        {36000.0, "文件声明时长 36000.0 秒，实际媒体只有 4.0 秒"},
        {1.5, "文件声明时长 1.5 秒，实际媒体长达 4.0 秒"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claimed);
        const QString file = folder(QStringLiteral("声明%1.mp4").arg(c.claimed));
        test::KnownClip clip;
        clip.seconds = 4.0;
        test::make_known_clip(file, clip);
        test::claim_duration(file, c.claimed);

        const auto run = run_cli(dir(), {"--json", "qc", file});
        EXPECT_EQ(run.code, 1) << run.out.toStdString() << run.err.toStdString();
        const auto value = nlohmann::json::parse(run.out.toStdString());
        ASSERT_EQ(value["files"].size(), 1u);
        EXPECT_EQ(value["files"][0]["qc"]["verdict"], "不通过");
        const auto reasons = value["files"][0]["qc"]["reasons"];
        EXPECT_NE(std::find(reasons.begin(), reasons.end(), c.reason.toStdString()), reasons.end())
            << reasons.dump();
        EXPECT_EQ(value["failed"], true);
    }
    // The same clip with its header left as written passes.
    test::KnownClip honest;
    honest.seconds = 4.0;
    test::make_known_clip(folder("如实.mp4"), honest);
    const auto run = run_cli(dir(), {"qc", folder("如实.mp4")});
    EXPECT_EQ(run.code, 0) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("声明时长")) << run.out.toStdString();
}

TEST_F(QcCli, BadPathsAndOptionsAreRefusedClearly) {
    struct Case {
        QStringList args;
        int code;
        QString message;
    };
    // This file exists but cannot be measured, so it ends in a failed verdict and not in the
    // message about a missing path.
    test::write_file(folder("坏.mp4"), "not a video");
    // A wrong path, a wrong option value or a failed file gives 1; leaving out the required PATH
    // is a usage error and gives 2.
    const std::vector<Case> cases = {
        {{"qc", folder("无.mp4")}, 1, "文件不存在"},
        {{"qc", path("空")}, 1, "文件不存在"},
        {{"qc", folder("坏.mp4")}, 1, "不通过"},
        {{"qc", folder(), "--size", "1080"}, 1, "--size 应写成"},
        {{"qc", folder(), "--target", "响"}, 1, "--target 需要填写数字"},
        {{"qc"}, 2, "PATH"},
    };
    for (const Case& c : cases) {
        const auto run = run_cli(dir(), c.args);
        EXPECT_EQ(run.code, c.code) << c.args.join(' ').toStdString() << run.err.toStdString();
        // Both streams are searched together, because a verdict and an error message need not come
        // out on the same one.
        EXPECT_TRUE((run.out + run.err).contains(c.message))
            << c.args.join(' ').toStdString() << ": " << (run.out + run.err).toStdString();
    }
}

// What is there but is no regular file is told as such, not as missing.
TEST_F(QcCli, AFifoOrADeviceIsNoRegularFile) {
    const QString fifo = folder("管道.mp4");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {fifo, QStringLiteral("/dev/null")}) {
        const auto run = run_cli(dir(), {"qc", path});
        EXPECT_EQ(run.code, 1) << path.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("问题：%1：不是普通文件").arg(path)))
            << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("文件不存在")) << run.out.toStdString();
    }
    // A folder holding the FIFO among its MP4 names: the FIFO is left out, never opened.
    const auto run = run_cli(dir(), {"qc", folder()});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains("文件夹中没有 MP4 文件")) << run.out.toStdString();
}

TEST_F(QcCli, ProjectShowHasTheCheckColumnSummaryAndWholeResult) {
    // The output size equals the size of the clips, so the picture size gives no reason for a
    // review.
    db::save_settings({{"hw_accel", "cpu"}, {"output_spec", "64x112"}, {"subtitle_mode", "none"}});
    test::make_known_clip(QDir(folder()).filePath("1.mp4"), {});
    test::KnownClip loud;
    // 4 LU above the target of -16: over the 2 LU allowed, yet still a review and not a failure.
    loud.lufs = -12.0;
    test::make_known_clip(QDir(folder()).filePath("2.mp4"), loud);
    const qint64 id = db::create_project("剧", folder(), "", 2);
    pipeline::process_project(id);

    const auto show = run_cli(dir(), {"project", "show", QString::number(id)});
    EXPECT_EQ(show.code, 0);
    EXPECT_TRUE(show.out.contains("质检：1 通过 · 1 需复核")) << show.out.toStdString();
    EXPECT_TRUE(show.out.contains("质检")); // the column
    // The sentence is tied to its episode by number, file name and verdict, so the reader need not
    // look it up in the table.
    EXPECT_TRUE(show.out.contains("第 2 集 2.mp4（需复核）：响度")) << show.out.toStdString();

    const auto json = run_cli(dir(), {"--json", "project", "show", QString::number(id)});
    const auto value = nlohmann::json::parse(json.out.toStdString());
    // The list counts from zero, so this is episode 2, the loud one.
    const auto& second = value["episodes"][1];
    EXPECT_EQ(second["qc_verdict"], "需复核");
    EXPECT_EQ(second["qc"]["verdict"], "需复核");
    EXPECT_TRUE(second["qc"]["measurements"]["loudness"].is_object());
    // The stored text is replaced by the parsed object under qc; showing both would give the same
    // result twice.
    EXPECT_FALSE(second.contains("qc_json"));
    EXPECT_EQ(second["sha256"].get<std::string>().size(), 64u);
}

} // namespace
