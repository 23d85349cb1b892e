// Many series at once: the sub-folders of a parent folder as proposed projects, their names
// checked against the projects and each other, created in one go; and the same from the CLI.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/pipeline/new_projects.h"
#include "app/rules/episode_files.h"
#include "app/rules/series_folders.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <nlohmann/json.hpp>

using rules::NameMark;

namespace {

// Gives every test a parent folder "drive" inside the temporary store. It exists only once
// series() or a test has created something in it.
class BatchProjects : public test::TempStore {
protected:
    // A sub-folder of the parent holding the given files (content does not matter to a scan).
    QString series(const QString& name, const QStringList& files) {
        const QString folder = QDir(path("drive")).filePath(name);
        // mkpath() creates missing levels too, so a name such as "合集/剧A" makes a nested folder.
        QDir().mkpath(folder);
        for (const QString& file : files)
            test::write_file(QDir(folder).filePath(file), "x");
        return folder;
    }
    QString parent() const { return path("drive"); }
};

TEST_F(BatchProjects, OnlyDirectSubfoldersWithVideosAreProposedInNaturalOrder) {
    series("剧10", {"第1集.mp4", "第2集.mp4"});
    // Three files but only two episode numbers: episodes counts files, while the notes report the
    // missing 2 and the doubled 3.
    series("剧2", {"第1集.mp4", "第3集.mp4", "第3集.mkv"});
    series("空的", {});
    series("文档", {"说明.txt"});
    // Hidden folders are left out before counting: six folders lie directly in the parent, and the
    // progress total is 5.
    series(".隐藏", {"1.mp4"});
    // Videos only one level further down do not make the outer folder a series.
    series("合集/剧A", {"1.mp4"});
    test::write_file(QDir(parent()).filePath("散落.mp4"), "x"); // a file beside the folders

    int calls = 0;
    const rules::ParentScan scan = rules::scan_parent(parent(), [&](int done, int total) {
        // Progress must come once per folder and without gaps, done running from 1 to 5 against a
        // constant total.
        EXPECT_EQ(done, ++calls);
        EXPECT_EQ(total, 5);
        return true;
    });
    EXPECT_EQ(calls, 5);
    ASSERT_EQ(scan.series.size(), 2u);
    // Natural order compares the numbers as numbers, so 2 comes before 10; plain text order would
    // reverse them.
    EXPECT_EQ(scan.series[0].name, "剧2");
    EXPECT_EQ(scan.series[0].episodes, 3);
    EXPECT_EQ(scan.series[0].notes, "编号检查：缺少第 2 集；第 3 集有 2 个文件");
    EXPECT_EQ(scan.series[1].name, "剧10");
    EXPECT_EQ(scan.series[1].folder, QDir::toNativeSeparators(QDir(parent()).filePath("剧10")));
    EXPECT_TRUE(scan.series[1].notes.isEmpty());
    // Together with the two proposed series this accounts for all 5 folders counted above.
    EXPECT_EQ(scan.without_videos, 3); // 空的, 文档, 合集
    EXPECT_FALSE(scan.cancelled);
}

TEST_F(BatchProjects, AScanCanBeStoppedAndAnUnreadableParentIsAnError) {
    for (int i = 1; i <= 6; ++i)
        series(QStringLiteral("剧%1").arg(i), {"1.mp4"});
    const auto scan = rules::scan_parent(parent(), [](int done, int) { return done < 2; });
    EXPECT_TRUE(scan.cancelled);
    EXPECT_EQ(scan.series.size(), 2u);

    EXPECT_THROW(rules::scan_parent(path("nowhere")), rules::ScanError);
    test::write_file(path("a-file"), "x");
    EXPECT_THROW(rules::scan_parent(path("a-file")), rules::ScanError);
    if (::geteuid() != 0) { // root reads every folder
        const QString locked = series("锁住", {"1.mp4"});
        QFile::setPermissions(locked, QFileDevice::Permissions());
        const auto partial = rules::scan_parent(parent());
        QFile::setPermissions(locked,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(partial.series.size(), 6u);
        ASSERT_EQ(partial.unreadable.size(), 1);
        EXPECT_TRUE(partial.unreadable[0].contains("锁住"));
        QFile::setPermissions(parent(), QFileDevice::Permissions());
        EXPECT_THROW(rules::scan_parent(parent()), rules::ScanError);
        QFile::setPermissions(parent(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST_F(BatchProjects, NamesAreMarkedWhenTheyExistRepeatOrCannotBeFolders) {
    struct Case {
        QStringList names;
        std::vector<bool> chosen;
        std::vector<NameMark> marks;
    };
    const QStringList existing = {"霸总归来", "旧剧"};
    const std::vector<Case> cases = {
        {{"新剧", "霸总归来"}, {true, true}, {NameMark::none, NameMark::exists}},
        {{" 旧剧 ", "新剧"}, {true, true}, {NameMark::exists, NameMark::none}},
        {{"甲", "甲", "乙"}, {true, true, true}, {NameMark::repeats, NameMark::repeats, NameMark::none}},
        // A row left out neither repeats nor is marked.
        {{"甲", "甲"}, {true, false}, {NameMark::none, NameMark::none}},
        {{"a:b", "..", "", "ok"},
         {true, true, true, true},
         {NameMark::invalid, NameMark::invalid, NameMark::invalid, NameMark::none}},
        {{"CON", "剧?", "剧.", "ok"},
         {true, true, true, true},
         {NameMark::invalid, NameMark::invalid, NameMark::invalid, NameMark::none}},
        // One folder on Windows, whatever the letter case.
        {{"Drama", "drama"}, {true, true}, {NameMark::repeats, NameMark::repeats}},
        {{"旧剧", "霸总归来"}, {true, true}, {NameMark::exists, NameMark::exists}},
        {{"AUX.mp4"}, {true}, {NameMark::invalid}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rules::mark_names(c.names, c.chosen, existing, path("output")), c.marks)
            << c.names.join('|').toStdString();
    EXPECT_EQ(rules::mark_text(NameMark::exists), "已有同名项目");
    EXPECT_EQ(rules::mark_reason("剧?", NameMark::invalid),
              "名称不能作为文件夹名：不能包含 < > : \" / \\ | ? * 这些字符");
    EXPECT_EQ(rules::mark_reason("剧", NameMark::exists), "已有同名项目");
}

TEST_F(BatchProjects, CreationGoesOnPastAFailedRowAndKeepsTheListOrder) {
    const QString a = series("剧A", {"第1集.mp4", "第2集.mp4"});
    const QString b = series("剧B", {"1.mp4"});
    const QString c = series("剧C", {"1.mp4"});
    const QString empty = series("空", {});
    db::create_project("剧B", b, "", 1); // already a project

    const QString d = series("剧D", {"1.mp4"});
    const auto rows = pipeline::create_projects({{"剧A", a, " 京ICP备2026001号 "},
                                                 {"剧B", b},
                                                 {"空的", empty},
                                                 {"剧C", c},
                                                 {"剧C", c},
                                                 {"a/b", c},
                                                 {"剧D", d, "备案\n号"}},
                                                {.licensor = " 青禾 ", .queue = false});
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_TRUE(rows[0].created());
    EXPECT_EQ(rows[0].episodes, 2);
    EXPECT_EQ(rows[1].error, "已有同名项目");
    EXPECT_TRUE(rows[2].error.startsWith("没有视频文件")) << rows[2].error.toStdString();
    EXPECT_TRUE(rows[3].created());
    EXPECT_EQ(rows[4].error, "已有同名项目"); // made just before, in the same call
    EXPECT_TRUE(rows[5].error.startsWith("项目名称无效"));
    EXPECT_TRUE(rows[5].error.contains("不能包含")) << rows[5].error.toStdString();
    EXPECT_FALSE(rows[6].created()); // a filing number that cannot be drawn refuses its row
    EXPECT_TRUE(rows[6].error.contains("备案号")) << rows[6].error.toStdString();

    const auto projects = db::list_projects();
    ASSERT_EQ(projects.size(), 3u);
    const auto made = db::get_project(rows[0].id);
    EXPECT_EQ(made->licensor.value_or(""), "青禾");
    EXPECT_EQ(made->filing_no.value_or(""), "京ICP备2026001号");
    EXPECT_EQ(db::get_project(rows[3].id)->filing_no.value_or("-"), "");
    EXPECT_EQ(made->source_dir, QDir::toNativeSeparators(a));
    EXPECT_EQ(made->status.stored().value_or(""), "queue");
    EXPECT_EQ(made->start_at.value_or("-"), "");
    EXPECT_LT(rows[0].id, rows[3].id);
}

// The same folders and helpers under a second suite name, for the tests that go through the
// command line.
class CliBatch : public BatchProjects {};

TEST_F(CliBatch, EachSubfolderCreatesOnceAndNamesWhatItLeavesOut) {
    series("剧1", {"第1集.mp4", "第2集.mp4"});
    series("剧2", {"第1集.mp4", "第3集.mp4"});
    series("空", {});
    // Takes id 1, so the project created by the run below is number 2, as its output states.
    db::create_project("剧2", path("elsewhere"), "", 1);

    auto run =
        test::run_cli(dir(), {"project", "create", "--each-subfolder", parent(), "--licensor", "青禾"});
    // Skipping a folder whose project exists is not a failure, so the exit code stays 0. The
    // folder without videos is not in the skipped count either, which is 1 for 剧2 alone.
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("已创建项目 2「剧1」，识别到 2 个视频文件")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("新建 1 个项目 · 跳过 1 个 · 失败 0 个")) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains("已跳过（已有同名项目）：剧2")) << run.err.toStdString();

    // Again: nothing is created twice.
    series("剧3", {"1.mp4"});
    // Now only 剧3 is new. 剧1 from the first run and 剧2 are both skipped, which gives two skipped
    // entries and 2 + 1 = 3 projects in all.
    run = test::run_cli(dir(), {"--json", "project", "create", "--each-subfolder", parent()});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    const auto out = nlohmann::json::parse(run.out.toStdString());
    ASSERT_EQ(out["created"].size(), 1u);
    EXPECT_EQ(out["created"][0]["name"], "剧3");
    EXPECT_EQ(out["skipped"].size(), 2u);
    EXPECT_EQ(out["skipped"][0]["reason"], "已有同名项目");
    EXPECT_EQ(db::list_projects().size(), 3u);
    // The second run named no licensor, and the value from the first one must survive it.
    EXPECT_EQ(db::get_project(2)->licensor.value_or(""), "青禾");
}

TEST_F(CliBatch, QueueProcessesTheNewProjectsAtTheirTimes) {
    // Software encoding at a tiny size keeps the test quick and independent of the machine's
    // graphics hardware.
    db::save_settings({{"hw_accel", "cpu"}, {"output_spec", "64x64"}});
    for (const QString name : {"剧1", "剧2"}) {
        // Only the folder is made here. These videos are really processed, so the one-letter files
        // of series() would not do.
        const QString folder = series(name, {});
        test::make_clip(QDir(folder).filePath("第1集.mp4"));
    }
    // A time already past starts at once, in this run as in any later one.
    const auto run = test::run_cli(dir(), {"project", "create", "--each-subfolder", parent(), "--queue",
                                           "--start-at", "2001-01-01 00:00"});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    const auto projects = db::list_projects();
    ASSERT_EQ(projects.size(), 2u);
    for (const auto& p : projects) {
        // The command returns only after processing, so both projects are already "ready", and the
        // past start time is stored as empty text.
        EXPECT_EQ(p.status.stored().value_or(""), "ready") << p.name.toStdString();
        EXPECT_EQ(p.start_at.value_or("-"), "");
    }
    // The result lies under the output folder, in a folder named after the project, with the
    // source's file name.
    EXPECT_TRUE(QFile::exists(QDir(db::get_settings()["output_dir"]).filePath("剧2/第1集.mp4")));
}

// Exit code 1 means the command was understood but could not be carried out; 2 means the options
// do not fit together: a single name for many folders, a queue request without --each-subfolder,
// or nothing to create from.
TEST_F(CliBatch, BadParentsAndUsageAreRefused) {
    auto run = test::run_cli(dir(), {"project", "create", "--each-subfolder", path("nowhere")});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("目录不存在")) << run.err.toStdString();
    run = test::run_cli(dir(), {"project", "create", "--each-subfolder", parent(), "--name", "x"});
    EXPECT_EQ(run.code, 2);
    run = test::run_cli(dir(), {"project", "create", "--queue", "--name", "x", "--source", parent()});
    EXPECT_EQ(run.code, 2);
    run = test::run_cli(dir(), {"project", "create"});
    EXPECT_EQ(run.code, 2);
    // Checked once at the end for all four calls: a refused command must not leave a project
    // behind.
    EXPECT_TRUE(db::list_projects().empty());
}

} // namespace
