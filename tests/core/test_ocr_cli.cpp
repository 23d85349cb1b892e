// vantorel-cli ocr: any video's burned-in subtitles to an SRT beside it.

#include "app/db/projects.h"
#include "app/translate/srt.h"
#include "tests/support/burned_clip.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <nlohmann/json.hpp>

using test::run_cli;

namespace {

class OcrCli : public test::TempStore {
protected:
    QString video() const { return path(QStringLiteral("第1集.mp4")); }
    void SetUp() override {
        TempStore::SetUp();
        test::make_burned_clip(
            video(), {.srt = QStringLiteral("1\n00:00:00,600 --> 00:00:02,400\n你好，世界\n"), .seconds = 3});
    }
    static QString read_text(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

TEST_F(OcrCli, WritesSrtBesideTheVideoAndSummarisesInJson) {
    const auto run = run_cli(dir(), {"--json", "ocr", video(), "--band", "60-95", "--threads", "1"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("识别 第1集.mp4"))) << run.err.toStdString();
    const auto summary = nlohmann::json::parse(run.out.toStdString());
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["cues"], 1);
    EXPECT_EQ(summary[0]["band_found"], false);
    EXPECT_DOUBLE_EQ(summary[0]["band"]["top"].get<double>(), 60.0);
    const auto srt = translate::srt::parse(read_text(path(QStringLiteral("第1集.srt"))));
    ASSERT_TRUE(srt);
    ASSERT_EQ(srt->cues.size(), 1u);
    EXPECT_EQ(test::significant(srt->cues[0].lines.join("")), QStringLiteral("你好世界"));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("第1集.ocr.json"))));
}

TEST_F(OcrCli, RefusesWhatItCannotDoWithoutTouchingFiles) {
    test::write_file(path(QStringLiteral("第1集.srt")), "1\n00:00:00,000 --> 00:00:01,000\n原有字幕\n");
    struct Case {
        QStringList args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {{"ocr", video()}, 1, "文件已存在"},
        {{"ocr", video(), "--band", "90-70"}, 1, "--band"},
        {{"ocr", path("没有.mp4")}, 1, "文件不存在"},
        {{"ocr"}, 2, "FILE"},
    };
    for (const Case& c : cases) {
        const auto run = run_cli(dir(), c.args);
        EXPECT_EQ(run.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
    }
    EXPECT_TRUE(read_text(path(QStringLiteral("第1集.srt"))).contains(QStringLiteral("原有字幕")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("第1集.ocr.json"))));

    const auto forced = run_cli(dir(), {"ocr", video(), "--force", "--threads", "1"});
    ASSERT_EQ(forced.code, 0) << forced.err.toStdString();
    EXPECT_TRUE(forced.out.contains(QStringLiteral("1 条字幕")));
    EXPECT_FALSE(read_text(path(QStringLiteral("第1集.srt"))).contains(QStringLiteral("原有字幕")));
}

TEST_F(OcrCli, MissingModelsFailWithTheFolderNamed) {
    const QString models = path(QStringLiteral("无模型"));
    const auto run = run_cli(dir(), {"ocr", video()}, {QStringLiteral("VANTOREL_OCR_MODELS=") + models});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("未找到 OCR 模型目录"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("无模型"))) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("第1集.srt"))));
}

TEST_F(OcrCli, AProjectTakesItsBandAndShowsWhereItsSubtitlesCameFrom) {
    const auto created = run_cli(dir(), {"--json", "project", "create", "--name", "剧", "--source", dir(),
                                         "--ocr-band", " ７０－９０ "});
    ASSERT_EQ(created.code, 0) << created.err.toStdString();
    const QString id = QString::number(nlohmann::json::parse(created.out.toStdString())["id"].get<qint64>());
    auto band_of = [&] {
        const auto shown = run_cli(dir(), {"--json", "project", "show", id});
        return QString::fromStdString(nlohmann::json::parse(shown.out.toStdString())["project"]["ocr_band"]);
    };
    EXPECT_EQ(band_of(), "70-90");

    struct Case {
        QStringList args;
        int code;
        const char* says;
    };
    const Case refused[] = {
        {{"project", "create", "--name", "乙", "--source", dir(), "--ocr-band", "90-70"}, 1, "字幕区域无效"},
        {{"project", "create", "--each-subfolder", dir(), "--ocr-band", "70-90"}, 2, "--ocr-band"},
        {{"project", "edit", id, "--ocr-band", "上半部"}, 1, "字幕区域无效"},
    };
    for (const Case& c : refused) {
        const auto run = run_cli(dir(), c.args);
        EXPECT_EQ(run.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
    }
    EXPECT_EQ(band_of(), "70-90");
    EXPECT_EQ(run_cli(dir(), {"project", "edit", id, "--ocr-band", "62.5-95"}).code, 0);
    EXPECT_EQ(band_of(), "62.5-95");
    EXPECT_EQ(run_cli(dir(), {"project", "edit", id, "--ocr-band", ""}).code, 0);
    EXPECT_EQ(band_of(), ""); // found from the pictures again

    // What a run left: a subtitle read from the picture with two uncertain cues.
    db::replace_episodes(id.toLongLong(), {"第1集.mp4"});
    db::update_episode(
        id.toLongLong(), 1,
        {{"status", "done"}, {"has_subtitle", 1}, {"subtitle_from", "picture"}, {"ocr_uncertain", 2}});
    const auto shown = run_cli(dir(), {"project", "show", id});
    ASSERT_EQ(shown.code, 0) << shown.err.toStdString();
    EXPECT_TRUE(shown.out.contains(QStringLiteral("识别字幕中置信度较低的：第 1 集 2 条")))
        << shown.out.toStdString();
    QString row;
    for (const QString& line : shown.out.split('\n'))
        if (line.contains(QStringLiteral("第1集.mp4")))
            row = line;
    EXPECT_TRUE(row.contains(QStringLiteral("识别"))) << row.toStdString();
}

} // namespace
