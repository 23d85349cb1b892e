// The delivery check inside a project's run: every delivered episode measured, judged and
// fingerprinted, without ever changing the transcode's own result.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/pipeline/processing.h"
#include "app/pipeline/work_queue.h"
#include "app/qc/fingerprint.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <nlohmann/json.hpp>
#include <thread>

using test::FakeFfmpeg;
using test::wait_until;

namespace {

class QcDelivery : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        ASSERT_TRUE(QDir().mkpath(source()));
        // Software encoding needs no graphics hardware, and an output size equal to that of the
        // clips keeps the size out of the verdicts.
        db::save_settings({{"hw_accel", "cpu"}, {"output_spec", "64x112"}, {"subtitle_mode", "none"}});
    }
    QString source(const QString& name = {}) const {
        return name.isEmpty() ? path("素材") : QDir(path("素材")).filePath(name);
    }
    QString out(const QString& name = {}) const {
        // The folder carries the name the tests give their project, and its parent is read from
        // the settings at each call.
        const QString folder = QDir(db::get_settings()["output_dir"]).filePath("剧");
        return name.isEmpty() ? folder : QDir(folder).filePath(name);
    }
    // A clean first episode and a second one silent from its 3rd to its 6th second.
    qint64 two_episodes() const {
        // The second name holds characters that have a meaning in HTML, so the same project also
        // shows whether the report escapes them. The project is only created here; each test
        // changes the settings it needs and then starts the run.
        test::make_known_clip(source("第1集.mp4"), {});
        test::KnownClip silent;
        silent.seconds = 9;
        silent.silent = {{3.0, 6.0}};
        test::make_known_clip(source("第2集 <i>&.mp4"), silent);
        return db::create_project("剧", source(), "", 2);
    }
    // Episodes are numbered from 1 and the list from 0. at() throws if the episode is missing,
    // which fails the test instead of reading past the end.
    db::Episode episode(qint64 id, int idx) const { return db::list_episodes(id).at(size_t(idx - 1)); }
    QString project_status(qint64 id) const { return db::get_project(id)->status.stored().value_or(""); }
    // A file that cannot be opened reads as empty. Parsing that as JSON throws, so a missing
    // manifest still fails the test.
    static QByteArray read_all(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(QcDelivery, EveryDeliveredEpisodeHasItsVerdictReasonsAndFingerprints) {
    const qint64 id = two_episodes();
    pipeline::process_project(id);
    ASSERT_EQ(project_status(id), "ready");

    EXPECT_EQ(episode(id, 1).qc_verdict.value_or(""), "通过");
    EXPECT_EQ(episode(id, 2).qc_verdict.value_or(""), "需复核");
    const QString second = out("第2集 <i>&.mp4");
    EXPECT_EQ(episode(id, 2).sha256.value_or(""), qc::file_sha256(second).value());

    const auto manifest = nlohmann::json::parse(read_all(out("manifest.json")).toStdString());
    const auto& qc2 = manifest["episodes"][1]["qc"];
    EXPECT_EQ(qc2["verdict"], "需复核");
    EXPECT_EQ(qc2["reasons"], nlohmann::json::array({"第 3.0–6.0 秒无声"}));
    EXPECT_NEAR(qc2["measurements"]["loudness"]["integrated_lufs"].get<double>(), -16.0, 1.0);
    EXPECT_NEAR(qc2["measurements"]["expected_duration"].get<double>(), 9.0, 0.1);
    EXPECT_EQ(qc2["measurements"]["expected_size"], "64x112");
    EXPECT_EQ(manifest["episodes"][0]["qc"]["verdict"], "通过");
    EXPECT_EQ(manifest["episodes"][1]["sha256"], episode(id, 2).sha256.value().toStdString());
    EXPECT_EQ(manifest["cover_sha256"], qc::file_sha256(out("cover.jpg")).value().toStdString());

    // sha256sum accepts the list and it names every delivered file.
    const qc::Sums sums = qc::read_sums(read_all(out("SHA256SUMS")));
    EXPECT_EQ(sums.size(), 5u);
    EXPECT_TRUE(sums.count("cover.jpg") && sums.count("第1集.mp4") && sums.count("第2集 <i>&.mp4"));
    EXPECT_TRUE(sums.count("poster_3x4.jpg") && sums.count("poster_9x16.jpg"));
    QProcess tool;
    tool.setWorkingDirectory(out());
    tool.start("sha256sum", {"-c", "--strict", "SHA256SUMS"});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardOutput().toStdString();

    // The report: a row per episode, its data escaped.
    const QString report = QString::fromUtf8(read_all(out("质检报告.html")));
    EXPECT_TRUE(report.contains("质检：1 通过 · 1 需复核"));
    EXPECT_TRUE(report.contains("第 3.0–6.0 秒无声"));
    // Laid out to fit the page: fixed columns, the stretches one kind a line.
    EXPECT_TRUE(report.contains("<table class=\"qc\">\n<colgroup>"));
    EXPECT_TRUE(report.contains("table.qc{table-layout:fixed"));
    EXPECT_TRUE(report.contains("黑场 —；<br>静止 —；<br>无声 3–6 秒")) << report.toStdString();
    EXPECT_TRUE(report.contains("第2集 &lt;i&gt;&amp;.mp4"));
    EXPECT_FALSE(report.contains("<i>&"));
    EXPECT_FALSE(report.contains("http://") || report.contains("https://")) << "readable without a network";
}

// Counts the calls to FFmpeg to show that the analysis is part of the transcode. The head cut is
// switched on as well, so that times in the source and times in the delivered file differ.
TEST_F(QcDelivery, TheTranscodeMeasuresWhatItEncodesAndNoPassReadsTheFileAgain) {
    const qint64 id = two_episodes();
    // Cuts one second from the start: silence from 3 to 6 in the source has to be reported as 2 to
    // 5.
    db::save_settings({{"trim_head", "1"}});
    FakeFfmpeg fake(""); // every call handed to the real FFmpeg, and logged
    pipeline::process_project(id);
    ASSERT_EQ(project_status(id), "ready");

    // The stretch in the delivered file's own time, after the head cut.
    const auto result = nlohmann::json::parse(episode(id, 2).qc_json.value_or("{}").toStdString());
    EXPECT_EQ(result["reasons"], nlohmann::json::array({"第 2.0–5.0 秒无声"})) << result.dump();
    EXPECT_NEAR(result["measurements"]["loudness"]["integrated_lufs"].get<double>(), -16.0, 1.0);
    EXPECT_EQ(episode(id, 1).qc_verdict.value_or(""), "通过");
    // The analysis filters ran in the two transcodes and nowhere else.
    EXPECT_EQ(fake.count_calls("ebur128"), 2);
    // Here -progress marks the transcodes: one call for each of the two episodes.
    EXPECT_EQ(fake.count_calls("-progress"), 2);
    // Equal totals alone could hide a mismatch between calls, so each one must hold both marks or
    // neither. A separate analysis pass without -progress would show up here.
    for (const QString& call : fake.calls())
        EXPECT_EQ(call.contains("ebur128"), call.contains("-progress")) << call.toStdString();
}

// A failed check has to show in the verdict alone: the episode stays done and the project ready,
// because the delivered file is complete without it.
TEST_F(QcDelivery, ACheckThatFailsNeverFailsTheTranscode) {
    test::make_known_clip(source("1.mp4"), {});
    const qint64 id = db::create_project("剧", source(), "", 1);
    FakeFfmpeg fake("qc_fails");
    pipeline::process_project(id);
    EXPECT_EQ(project_status(id), "ready");
    EXPECT_EQ(episode(id, 1).status.stored().value_or(""), "done");
    EXPECT_EQ(episode(id, 1).qc_verdict.value_or(""), "不通过");
    // The cause is kept in the stored result, so the failed verdict can be told from one about the
    // sound itself.
    EXPECT_TRUE(episode(id, 1).qc_json.value_or("").contains("无法测量响度"));
    // The fingerprint does not depend on the analysis.
    EXPECT_EQ(episode(id, 1).sha256.value_or(""), qc::file_sha256(out("1.mp4")).value());
}

// With the check off there is no verdict and no report, but the fingerprints and SHA256SUMS are
// still made, because they do not come from the analysis.
TEST_F(QcDelivery, SwitchedOffOnlyTheFingerprintsAreTaken) {
    db::save_settings({{"qc_enabled", "0"}});
    test::make_known_clip(source("1.mp4"), {});
    const qint64 id = db::create_project("剧", source(), "", 1);
    pipeline::process_project(id);
    EXPECT_EQ(project_status(id), "ready");
    // An absent verdict reads as an empty string here, which no real verdict is.
    EXPECT_EQ(episode(id, 1).qc_verdict.value_or(""), "");
    EXPECT_EQ(episode(id, 1).sha256.value_or(""), qc::file_sha256(out("1.mp4")).value());
    EXPECT_FALSE(QFileInfo::exists(out("质检报告.html")));
    EXPECT_TRUE(QFileInfo::exists(out("SHA256SUMS")));
    const auto manifest = nlohmann::json::parse(read_all(out("manifest.json")).toStdString());
    // The manifest holds null where the result would be, so a reader can tell an unchecked episode
    // from a checked one.
    EXPECT_TRUE(manifest["episodes"][0]["qc"].is_null());
}

TEST_F(QcDelivery, APauseDuringACheckKeepsNothingAndTheNextRunChecks) {
    // Episode 1 delivered while the check was off: the run that makes episode 2 checks it at its
    // end, in an analysis pass of its own, and is paused there.
    const qint64 id = two_episodes();
    // The first run delivers both episodes without a verdict. Episode 2 is then set back to
    // pending and the check switched on, so the second run has one episode to transcode and one
    // finished file that only lacks its check.
    db::save_settings({{"qc_enabled", "0"}});
    pipeline::process_project(id);
    ASSERT_EQ(project_status(id), "ready");
    db::update_episode(id, 2, {{"status", "pending"}});
    db::save_settings({{"qc_enabled", "1"}});
    FakeFfmpeg fake("qc_block");
    // The run needs a thread of its own, because it is held inside the check while this thread has
    // to stop it.
    std::thread worker([id] { pipeline::run_project_here(id); });
    // Waiting for the check to start makes sure the stop arrives during it and not during the
    // transcode of episode 2.
    ASSERT_TRUE(wait_until([&] { return fake.check_started(); }));
    pipeline::stop_project(id);
    // After the join the run writes nothing more, so the database and the folder can be read in
    // their final state.
    worker.join();

    EXPECT_EQ(db::get_project(id)->current_stage.value_or(""), "已暂停");
    EXPECT_EQ(episode(id, 1).status.stored().value_or(""), "done"); // the delivery stands
    // The interrupted check leaves no half result, and the missing verdict is what lets the next
    // run see that the check is still to be done.
    EXPECT_EQ(episode(id, 1).qc_verdict.value_or(""), "");
    EXPECT_EQ(episode(id, 2).qc_verdict.value_or(""), "需复核"); // checked inside its transcode
    // No report is written while an episode of the run is still unchecked.
    EXPECT_FALSE(QFileInfo::exists(out("质检报告.html")));

    fake.set_mode("");
    pipeline::process_project(id);
    EXPECT_EQ(project_status(id), "ready");
    EXPECT_EQ(episode(id, 1).qc_verdict.value_or(""), "通过");
    EXPECT_TRUE(QFileInfo::exists(out("质检报告.html")));
}

TEST_F(QcDelivery, NormalisationBringsAQuietEpisodeToTheTarget) {
    test::KnownClip quiet;
    // 13 LU below the target of -14 set below, far beyond what would pass without a change of
    // volume.
    quiet.lufs = -27.0;
    test::make_known_clip(source("1.mp4"), quiet);
    test::make_known_clip(source("2.mp4"), quiet);
    // The head cut is combined with the normalisation, so the six seconds of each clip become an
    // expected length of five.
    db::save_settings({{"loudness_normalize", "1"}, {"qc_loudness_target", "-14"}, {"trim_head", "1"}});
    const qint64 id = db::create_project("剧", source(), "", 2);
    pipeline::process_project(id);
    ASSERT_EQ(project_status(id), "ready");
    for (int idx : {1, 2}) {
        EXPECT_EQ(episode(id, idx).qc_verdict.value_or(""), "通过")
            << episode(id, idx).qc_json->toStdString();
        const auto result = nlohmann::json::parse(episode(id, idx).qc_json.value_or("{}").toStdString());
        // The loudness is that of the delivered file, so it shows the effect of the normalisation
        // and not the -27 of the source.
        EXPECT_NEAR(result["measurements"]["loudness"]["integrated_lufs"].get<double>(), -14.0, 1.0);
        EXPECT_NEAR(result["measurements"]["expected_duration"].get<double>(), 5.0, 0.1);
    }

    // Without it, the same episode is judged as it sounds.
    db::save_settings({{"loudness_normalize", "0"}});
    // Only an episode set back to pending is transcoded again; without this the normalised file
    // would stay and keep its verdict.
    db::update_episode(id, 1, {{"status", "pending"}});
    pipeline::process_project(id);
    // The target is still -14 and the sound is again at about -27. That is far enough below to
    // fail, not just to need a review.
    EXPECT_EQ(episode(id, 1).qc_verdict.value_or(""), "不通过");
    EXPECT_TRUE(episode(id, 1).qc_json.value_or("").contains("低于目标 -14 LUFS"));
}

} // namespace
