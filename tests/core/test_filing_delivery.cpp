// Deliveries of a project with a filing number and with platform file names, end to end with
// real FFmpeg: the number on screen, the names of the files and of what lists them, the editing
// of the number in both faces' core and in the CLI.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/docs/document_set.h"
#include "app/life/project_details.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/pipeline/filing_overlay.h"
#include "app/pipeline/processing.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

using test::make_clip;

namespace {

class FilingDelivery : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        ASSERT_TRUE(QDir().mkpath(source()));
        db::save_settings({{"hw_accel", "cpu"}, {"output_spec", "180x320"}, {"cover_enabled", "0"}});
    }
    QString source() const { return path("素材"); }
    QString out(const QString& project, const QString& name = {}) const {
        const QString folder = QDir(db::get_settings()["output_dir"]).filePath(project);
        return name.isEmpty() ? folder : QDir(folder).filePath(name);
    }
    QStringList delivered(const QString& project) const {
        return QDir(out(project)).entryList({"*.mp4", "*.srt"}, QDir::Files, QDir::Name);
    }
    void clip(const QString& name, double seconds = 1.0, test::Subtitles subtitles = test::Subtitles::None) {
        make_clip(QDir(source()).filePath(name), seconds, "160x120", subtitles);
    }
    static QString status_of(qint64 id) { return db::get_project(id)->status.stored().value_or(""); }
    static nlohmann::json manifest(const QString& file) {
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return nlohmann::json::parse(in.readAll().toStdString());
    }
};

// The top-left corner (where the number is drawn) of the frame at `at` seconds, as grey bytes.
QByteArray corner(const QString& video, double at) {
    const media::ToolRun run =
        media::run_tool(media::ffmpeg_bin(),
                        {"-v", "error", "-ss", QString::number(at), "-i", video, "-frames:v", "1", "-vf",
                         "crop=120:24:0:0", "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                        std::chrono::seconds(60));
    EXPECT_TRUE(run.ok());
    EXPECT_EQ(run.out.size(), 120 * 24);
    return run.out;
}

double mean_difference(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size() || a.isEmpty())
        return -1;
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += std::abs(int(quint8(a[i])) - int(quint8(b[i])));
    return sum / double(a.size());
}

TEST_F(FilingDelivery, TheNumberIsOnScreenAfterTheHeadCutForTheSetSecondsOnly) {
    clip("第1集.mp4", 3.5);
    db::save_settings({{"trim_head", "1"}, {"filing_overlay_seconds", "1"}});
    const qint64 with = db::create_project("有备案", source(), "", 1, "（2025）某微短剧备字第 001 号");
    const qint64 without = db::create_project("无备案", source(), "", 1);
    pipeline::process_project(with);
    pipeline::process_project(without);
    ASSERT_EQ(status_of(with), "ready");
    ASSERT_EQ(status_of(without), "ready");

    const QString marked = out("有备案", "第1集.mp4");
    const QString plain = out("无备案", "第1集.mp4");
    // Inside the overlay time the corner differs from the overlay-free transcode; after it, the
    // two match but for the encoder's noise.
    const double inside = mean_difference(corner(marked, 0.4), corner(plain, 0.4));
    const double after = mean_difference(corner(marked, 2.0), corner(plain, 2.0));
    EXPECT_GT(inside, 12.0);
    EXPECT_GE(after, 0.0);
    EXPECT_LT(after, 3.0);
    // The cut happened before the drawing: the delivered episode starts with the number.
    EXPECT_GT(mean_difference(corner(marked, 0.0), corner(plain, 0.0)), 12.0);
}

TEST_F(FilingDelivery, ZeroSecondsShowsTheNumberForTheWholeEpisode) {
    clip("第1集.mp4", 2.0);
    db::save_settings({{"filing_overlay_seconds", "0"}});
    const qint64 with = db::create_project("有备案", source(), "", 1, "（2025）某微短剧备字第 001 号");
    const qint64 without = db::create_project("无备案", source(), "", 1);
    pipeline::process_project(with);
    pipeline::process_project(without);
    EXPECT_GT(
        mean_difference(corner(out("有备案", "第1集.mp4"), 1.6), corner(out("无备案", "第1集.mp4"), 1.6)),
        12.0);
}

TEST_F(FilingDelivery, WithoutAFontEveryEpisodeFailsWithItsReasonAndNothingIsDelivered) {
    clip("第1集.mp4");
    clip("第2集.mp4");
    const qint64 id = db::create_project("剧", source(), "", 2, "备字 1");
    const auto previous = pipeline::set_font_finder([] { return QString(); });
    pipeline::process_project(id);
    pipeline::set_font_finder(previous);
    for (const db::Episode& e : db::list_episodes(id)) {
        EXPECT_EQ(e.status.stored().value_or(""), "failed");
        EXPECT_TRUE(e.error.value_or("").contains("中文字体")) << e.error.value_or("").toStdString();
    }
    EXPECT_NE(status_of(id), "ready");
    EXPECT_TRUE(delivered("剧").isEmpty());
}

// A file whose name carries no episode number is no numbered episode: it keeps its own name
// (never "第3集" for its place in the order) and the numbering check names it.
TEST_F(FilingDelivery, PlatformNamesFollowTheEpisodeNumbersAndAnUnnumberedFileKeepsItsName) {
    clip("EP01.mp4", 1.0, test::Subtitles::MovText);
    clip("EP02.mp4");
    clip("片尾彩蛋.mp4");
    db::save_settings({{"output_naming", "episode"}});
    const qint64 id = db::create_project("霸总", source(), "", 3);
    pipeline::process_project(id);
    ASSERT_EQ(status_of(id), "ready");
    EXPECT_EQ(delivered("霸总"),
              (QStringList{"片尾彩蛋.mp4", "霸总 - 第1集.mp4", "霸总 - 第1集.srt", "霸总 - 第2集.mp4"}));
    const auto episodes = db::list_episodes(id);
    EXPECT_EQ(episodes[0].out_name.value_or(""), "霸总 - 第1集.mp4");
    EXPECT_EQ(episodes[2].out_name.value_or(""), "片尾彩蛋.mp4");
    const auto json = manifest(out("霸总", "manifest.json"));
    EXPECT_EQ(QFileInfo(QString::fromStdString(json["episodes"][2]["output"])).fileName(), "片尾彩蛋.mp4");
    EXPECT_EQ(json["episodes"][2]["source"], "片尾彩蛋.mp4");
    EXPECT_EQ(json["numbering"]["text"], "未识别集数：片尾彩蛋.mp4");
    const test::CliRun shown = test::run_cli(dir(), {"project", "show", QString::number(id)});
    EXPECT_TRUE(shown.out.contains("未识别集数：片尾彩蛋.mp4")) << shown.out.toStdString();
    // The fingerprints and the delivery check follow the delivered names too.
    for (const db::Episode& e : episodes) {
        EXPECT_FALSE(e.sha256.value_or("").isEmpty()) << e.idx;
        EXPECT_FALSE(e.qc_verdict.value_or("").isEmpty()) << e.idx;
    }
    QFile sums(out("霸总", "SHA256SUMS"));
    ASSERT_TRUE(sums.open(QIODevice::ReadOnly));
    const QString listed = QString::fromUtf8(sums.readAll());
    for (const char* name : {"霸总 - 第1集.mp4", "霸总 - 第1集.srt", "片尾彩蛋.mp4"})
        EXPECT_TRUE(listed.contains(QStringLiteral("  ") + QString::fromUtf8(name) + '\n')) << name;
    EXPECT_FALSE(listed.contains("EP01")) << listed.toStdString();
    QFile report(out("霸总", "质检报告.html"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(report.readAll()).contains("<td>霸总 - 第2集.mp4</td>"));

    const docs::Result result = docs::generate(id);
    QFile creation(QDir(result.dir).filePath("03-creation.html"));
    ASSERT_TRUE(creation.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(creation.readAll());
    EXPECT_TRUE(page.contains("霸总 - 第2集.mp4"));
    // The source column still names the source.
    EXPECT_TRUE(page.contains("<td class=\"mono\">EP02.mp4</td>"));
}

TEST_F(FilingDelivery, SwitchingTheNamingNeverRenamesOrDuplicatesWhatWasDelivered) {
    clip("第1集.mp4");
    clip("第2集.mp4");
    const qint64 id = db::create_project("剧", source(), "", 2);
    pipeline::process_project(id);
    ASSERT_EQ(delivered("剧"), (QStringList{"第1集.mp4", "第2集.mp4"}));

    db::save_settings({{"output_naming", "episode"}});
    pipeline::process_project(id); // a later run of the finished project
    EXPECT_EQ(delivered("剧"), (QStringList{"第1集.mp4", "第2集.mp4"}));
    EXPECT_EQ(status_of(id), "ready");

    // A new episode arrives: it is named by the setting now in force; the others stay.
    clip("第3集.mp4");
    pipeline::process_project(id);
    EXPECT_EQ(delivered("剧"), (QStringList{"剧 - 第3集.mp4", "第1集.mp4", "第2集.mp4"}));
    const auto json = manifest(out("剧", "manifest.json"));
    EXPECT_EQ(QFileInfo(QString::fromStdString(json["episodes"][0]["output"])).fileName(), "第1集.mp4");
    EXPECT_EQ(QFileInfo(QString::fromStdString(json["episodes"][2]["output"])).fileName(), "剧 - 第3集.mp4");
}

TEST_F(FilingDelivery, TwoEpisodesThatWouldShareANameAreRefusedWithTheReason) {
    clip("第1集.mp4");
    clip("第1集 重制.mp4");
    db::save_settings({{"output_naming", "episode"}});
    const qint64 id = db::create_project("剧", source(), "", 2);
    pipeline::process_project(id);
    const auto episodes = db::list_episodes(id);
    ASSERT_EQ(episodes.size(), 2u);
    EXPECT_EQ(episodes[0].status.stored().value_or(""), "done");
    EXPECT_EQ(episodes[1].status.stored().value_or(""), "failed");
    EXPECT_EQ(episodes[1].error.value_or(""), "与第 1 集的输出文件 剧 - 第1集.mp4 同名，未转码");
    EXPECT_EQ(delivered("剧"), QStringList{"剧 - 第1集.mp4"});
}

TEST_F(FilingDelivery, TheManifestAndTheDocumentsStateTheNumberEscaped) {
    clip("第1集.mp4");
    const QString number = "<b>备字&第'1\"号</b>";
    const qint64 id = db::create_project("剧", source(), "", 1, number);
    pipeline::process_project(id);
    ASSERT_EQ(status_of(id), "ready");
    const auto json = manifest(out("剧", "manifest.json"));
    EXPECT_EQ(json["project"]["filing_no"], number.toStdString());

    const docs::Result result = docs::generate(id);
    for (const char* name : {"02-engineering.html", "03-creation.html"}) {
        QFile file(QDir(result.dir).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(page.contains("&lt;b&gt;备字&amp;第&#x27;1&quot;号&lt;/b&gt;")) << name;
        EXPECT_FALSE(page.contains(number)) << name;
        EXPECT_TRUE(page.contains("每集开头 5 秒显示于画面左上角")) << name;
    }
}

TEST_F(FilingDelivery, OnlyAProjectThatIsNotRunningIsEdited) {
    const qint64 id = db::create_project("剧", source(), "青禾", 1);
    const auto edited = life::edit_details(id, {.filing_no = "  备字 9  "}, false);
    ASSERT_TRUE(std::holds_alternative<db::Project>(edited));
    EXPECT_EQ(std::get<db::Project>(edited).filing_no.value_or(""), "备字 9");
    EXPECT_EQ(std::get<db::Project>(edited).licensor.value_or(""), "青禾"); // not given: kept

    const auto bad = life::edit_details(id, {.filing_no = "备字\n9"}, false);
    ASSERT_TRUE(std::holds_alternative<rules::Refusal>(bad));
    EXPECT_EQ(db::get_project(id)->filing_no.value_or(""), "备字 9");

    test::raw_sql(QStringLiteral("UPDATE projects SET status = 'run' WHERE id = %1").arg(id));
    const auto running = life::edit_details(id, {.filing_no = "备字 10"}, false);
    ASSERT_TRUE(std::holds_alternative<rules::Refusal>(running));
    EXPECT_EQ(std::get<rules::Refusal>(running).title, "项目正在处理");
    EXPECT_EQ(db::get_project(id)->filing_no.value_or(""), "备字 9");
    EXPECT_TRUE(
        std::holds_alternative<rules::Refusal>(life::edit_details(id + 1, {.filing_no = "x"}, false)));
}

TEST_F(FilingDelivery, TheCliCreatesAndEditsTheNumber) {
    clip("第1集.mp4");
    const auto refused = test::run_cli(
        dir(), {"project", "create", "--name", "剧", "--source", source(), "--filing-no", "a\tb"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("备案号无效"));
    EXPECT_TRUE(db::list_projects().empty());

    const auto created = test::run_cli(dir(), {"--json", "project", "create", "--name", "剧", "--source",
                                               source(), "--filing-no", "（2025）备字 1"});
    ASSERT_EQ(created.code, 0) << created.err.toStdString();
    const qint64 id = nlohmann::json::parse(created.out.toStdString())["id"];
    EXPECT_EQ(db::get_project(id)->filing_no.value_or(""), "（2025）备字 1");

    const auto edited =
        test::run_cli(dir(), {"--json", "project", "edit", QString::number(id), "--filing-no", "备字 2"});
    ASSERT_EQ(edited.code, 0) << edited.err.toStdString();
    EXPECT_EQ(nlohmann::json::parse(edited.out.toStdString())["filing_no"], "备字 2");
    const auto cleared = test::run_cli(dir(), {"project", "edit", QString::number(id), "--filing-no", ""});
    EXPECT_EQ(cleared.code, 0);
    EXPECT_EQ(db::get_project(id)->filing_no.value_or("<null>"), "");

    const auto too_long =
        test::run_cli(dir(), {"project", "edit", QString::number(id), "--filing-no", QString(65, 'x')});
    EXPECT_EQ(too_long.code, 1);
    EXPECT_TRUE(too_long.err.contains("64"));
    EXPECT_EQ(test::run_cli(dir(), {"project", "edit", "999", "--filing-no", "x"}).code, 1);
}

} // namespace
