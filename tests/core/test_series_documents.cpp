// What the documents and the preview take from the register and the settings: the licence that
// names the series fills the rights declaration's period and scope and gives the sheets its
// contract number; the filing number's corner follows the watermark; the preview of a project
// from the CLI, and the reasons a preview cannot be drawn.

#include "app/db/licenses.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/docs/document_set.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/pipeline/filing_overlay.h"
#include "app/pipeline/preview.h"
#include "app/rules/output_folder.h"
#include "tests/support/docs_media.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

namespace {

QByteArray bytes_of(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

QString fill(const QString& text) {
    return QStringLiteral("<span class=\"fill\" contenteditable=\"true\">") + text +
           QStringLiteral("</span>");
}

class SeriesDocuments : public test::TempStore {
protected:
    qint64 project(const QString& filing = {}) {
        QDir().mkpath(path("素材"));
        return db::create_project("闪婚后", path("素材"), "星河", 0, filing);
    }
    QString page(const QString& name) {
        const QString folder =
            QDir(rules::project_output_dir(db::get_settings().value("output_dir"), "闪婚后"))
                .filePath("交付资料");
        return test::docs_read(QDir(folder).filePath(name));
    }
};

TEST_F(SeriesDocuments, TheSeriesLicenceFillsThePeriodAndScopeAndNamesItsContract) {
    const qint64 id = project("备字 1");
    // The licensor's licence that names no series is not the series' own: it is not written in.
    db::create_license({.name = "通用",
                        .licensor = "星河",
                        .contract_no = "HT-0",
                        .start_date = "2020-01-01",
                        .end_date = "2099-01-01",
                        .content = "全球"});
    docs::generate(id);
    const QString before = page("01-rights.html");
    EXPECT_TRUE(before.contains("<tr><th>授权区域</th><td>" + fill("如：中国大陆 / 全球") + "</td></tr>"));
    EXPECT_TRUE(
        before.contains("<tr><th>授权期限</th><td>" + fill("自 年 月 日 至 年 月 日") + "</td></tr>"));
    EXPECT_FALSE(page("02-engineering.html").contains("授权合同编号"));

    db::create_license({.name = "《闪婚后》改编授权",
                        .licensor = "星河",
                        .contract_no = "HT-2026-018",
                        .start_date = "2026-01-01",
                        .end_date = "2099-12-31",
                        .content = "中国大陆 & 港澳"},
                       {id});
    docs::generate(id);
    const QString rights = page("01-rights.html");
    EXPECT_TRUE(rights.contains("<tr><th>授权区域</th><td>" + fill("中国大陆 &amp; 港澳") + "</td></tr>"));
    EXPECT_TRUE(
        rights.contains("<tr><th>授权期限</th><td>" + fill("自 2026-01-01 至 2099-12-31") + "</td></tr>"));
    // The rows the licence does not speak for keep their hints.
    EXPECT_TRUE(rights.contains("授权类型</th><td>" + fill("独占 / 排他 / 普通") + "</td></tr>"));
    EXPECT_TRUE(
        rights.contains("预填自本剧的授权记录「《闪婚后》改编授权」（合同编号 HT-2026-018），仍可修改。"));
    const QString contract =
        "<tr><th>授权合同编号</th><td>HT-2026-018（授权记录「《闪婚后》改编授权」）</td></tr>";
    for (const char* sheet : {"02-engineering.html", "03-creation.html"}) {
        const QString text = page(sheet);
        EXPECT_TRUE(text.contains(contract)) << sheet;
        // After the filing number, before the source folder.
        EXPECT_LT(text.indexOf("<th>备案号</th>"), text.indexOf(contract)) << sheet;
        EXPECT_LT(text.indexOf(contract), text.indexOf("<th>源素材目录</th>")) << sheet;
    }
}

TEST_F(SeriesDocuments, TheNumbersCornerFollowsTheWatermark) {
    const qint64 id = project("备字 1");
    docs::generate(id);
    EXPECT_TRUE(page("02-engineering.html").contains("（每集开头 5 秒显示于画面左上角）"));
    // A watermark named but not there is not laid on: the number keeps its corner.
    db::save_settings(
        {{"watermark_enabled", "1"}, {"watermark_path", path("水印.png")}, {"watermark_pos", "tl"}});
    docs::generate(id);
    EXPECT_TRUE(page("02-engineering.html").contains("（每集开头 5 秒显示于画面左上角）"));
    test::write_file(path("水印.png"), "png");
    docs::generate(id);
    EXPECT_TRUE(page("02-engineering.html").contains("（每集开头 5 秒显示于画面右上角）"));
}

// ---- the preview ---------------------------------------------------------------------------

class Preview : public test::TempStore {
protected:
    QString folder() {
        const QString f = path("素材");
        QDir().mkpath(f);
        return f;
    }
};

TEST_F(Preview, WhatCannotBeDrawnIsSaidAsTheTranscodeWouldSayIt) {
    db::Settings s = db::get_settings();
    const QString out = path("p.png");
    EXPECT_EQ(std::get<QString>(pipeline::render_preview({folder(), {}, s, out})),
              "素材目录中没有可识别的视频文件");
    test::make_clip(QDir(folder()).filePath("第1集.mp4"), 0.5, "64x112");
    EXPECT_EQ(std::get<QString>(pipeline::render_preview({folder(), "一\n二", s, out})),
              "备案号只能是一行文字，不能包含换行、制表符等控制字符。");
    const auto previous = pipeline::set_font_finder([] { return QString(); });
    EXPECT_TRUE(
        std::get<QString>(pipeline::render_preview({folder(), "备字 1", s, out})).contains("中文字体"));
    pipeline::set_font_finder(previous);
    // A watermark that fills the picture leaves the number no place.
    const QString mark = path("大水印.png");
    ASSERT_TRUE(
        media::run_tool(media::ffmpeg_bin(),
                        {"-v", "error", "-f", "lavfi", "-i", "color=red:s=1060x1900", "-frames:v", "1", mark},
                        std::chrono::seconds(60))
            .ok());
    s.set("watermark_enabled", "1");
    s.set("watermark_path", mark);
    const auto crowded = pipeline::render_preview({folder(), "备字 1", s, out});
    ASSERT_TRUE(std::holds_alternative<QString>(crowded));
    EXPECT_TRUE(
        std::get<QString>(crowded).contains("没有能完整显示备案号且不与水印图片（1060×1900）重叠的位置"));
    EXPECT_FALSE(QFileInfo::exists(out));
    // The transcode refuses the same: the run's plan carries the reason.
    db::Project p;
    p.filing_no = "备字 1";
    EXPECT_EQ(std::get<QString>(pipeline::plan_filing_overlay(p, s)), std::get<QString>(crowded));
}

TEST_F(Preview, ThePictureIsTheDeliveredSizeAndTheNumberGoesWithItsSeconds) {
    test::make_clip(QDir(folder()).filePath("第1集.mp4"), 3.0, "64x112");
    db::Settings s = db::get_settings();
    s.set("output_spec", "180x320");
    s.set("filing_overlay_seconds", "1");
    const QString at_start = path("start.ppm"), later = path("later.ppm"), plain = path("plain.ppm");
    const auto first =
        pipeline::render_preview({folder(), "（2026）横店微短剧备字第 018 号", s, at_start, 0.0});
    ASSERT_TRUE(std::holds_alternative<pipeline::PreviewFrame>(first))
        << std::get<QString>(first).toStdString();
    const auto& frame = std::get<pipeline::PreviewFrame>(first);
    EXPECT_EQ(frame.size, (rules::Size{180, 320}));
    EXPECT_EQ(frame.episode, "第1集.mp4");
    ASSERT_TRUE(frame.layout);
    EXPECT_EQ(frame.layout->corner, rules::Corner::tl);
    ASSERT_TRUE(std::holds_alternative<pipeline::PreviewFrame>(
        pipeline::render_preview({folder(), "（2026）横店微短剧备字第 018 号", s, later, 2.0})));
    ASSERT_TRUE(std::holds_alternative<pipeline::PreviewFrame>(
        pipeline::render_preview({folder(), {}, s, plain, 2.0})));
    // After the overlay's second the frame is the number-free one; at the start it is not.
    ASSERT_FALSE(bytes_of(later).isEmpty());
    EXPECT_EQ(bytes_of(later), bytes_of(plain));
    EXPECT_NE(bytes_of(at_start), bytes_of(later));
}

TEST_F(Preview, TheCliWritesAProjectsFrame) {
    test::make_clip(QDir(folder()).filePath("第1集.mp4"), 0.5, "64x112");
    db::save_settings({{"output_spec", "180x320"}});
    const qint64 id = db::create_project("剧", folder(), "", 1, "备字 1");
    auto run = test::run_cli(
        dir(), {"--json", "project", "preview", QString::number(id), "--out", path("预览.png")});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const auto out = nlohmann::json::parse(run.out.toStdString());
    EXPECT_EQ(out["file"], QDir::toNativeSeparators(path("预览.png")).toStdString());
    EXPECT_EQ(out["width"], 180);
    EXPECT_EQ(out["corner"], "左上角");
    EXPECT_EQ(out["lines"], nlohmann::json::array({"备字 1"}));
    EXPECT_TRUE(QFileInfo(path("预览.png")).size() > 0);
    // Without --out it goes beside the store, never into the delivery.
    run = test::run_cli(dir(), {"project", "preview", QString::number(id)});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(QFileInfo::exists(path("previews/project-1.png")));
    EXPECT_TRUE(run.out.contains("第1集.mp4 · 180×320 · 备案号")) << run.out.toStdString();
    run = test::run_cli(dir(), {"project", "preview", "99"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err.trimmed(), "项目不存在");
}

} // namespace
