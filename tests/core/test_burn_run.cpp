// A series with burned-in Chinese subtitles delivered with its translation burned in: the
// subtitle read from the picture before the transcode, translated into three languages by a real
// local translation service, the first burned in over the hidden original; one failing language
// leaves the others; a missing font fails the episode instead of drawing boxes.

#include "app/db/profiles.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/media/probe.h"
#include "app/pipeline/processing.h"
#include "app/pipeline/subtitle_burn.h"
#include "app/rules/profile_book.h"
#include "tests/support/http_server.h"
#include "tests/support/media.h"
#include "tests/support/ocr_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <nlohmann/json.hpp>

using nlohmann::json;
using test::LocalHttpServer;

namespace {

const QString KEY = QStringLiteral("sk-burn-test");

class BurnRun : public test::OcrRun {
protected:
    void SetUp() override {
        OcrRun::SetUp();
        // An OpenAI-compatible model that marks each translation with its language.
        server.server().Post("/v1/chat/completions", [](const httplib::Request& req, httplib::Response& res) {
            const json body = json::parse(req.body);
            const std::string system = body["messages"][0]["content"].get<std::string>();
            const std::string mark = system.find("Japanese") != std::string::npos ? "JA:"
                                     : system.find("Korean") != std::string::npos ? "KO:"
                                                                                  : "EN:";
            json out = json::array();
            for (size_t i = 0; i < json::parse(body["messages"][1]["content"].get<std::string>()).size(); ++i)
                out.push_back(mark + "Line " + std::to_string(out.size() + 1));
            res.set_content(json{{"choices", {{{"message", {{"content", out.dump()}}}}}}}.dump(),
                            "application/json");
        });
        ASSERT_TRUE(server.start());
        db::save_settings({{"subtitle_burn", "translated"},
                           {"translate_provider", "openai"},
                           {"translate_key", KEY},
                           {"model_api_base", server.url() + "/v1"},
                           {"model_name", "gpt-4o-mini"},
                           {"subtitle_target_lang", "en,ja,ko"},
                           {"cpu_budget", "1"}});
    }
    void TearDown() override {
        pipeline::set_subtitle_font_finder({});
        server.stop();
        OcrRun::TearDown();
    }
    QString text_of(const QString& file) const { return QString::fromUtf8(read_all(file)); }

    LocalHttpServer server;
};

TEST_F(BurnRun, TheTranslationIsBurnedInOverTheHiddenChinese) {
    burn("第1集.mp4", {.srt = test::TWO_CUES, .picture = QStringLiteral("testsrc2")});
    db::save_settings({{"subtitle_vtt", "1"}});
    const qint64 id = db::create_project("剧", source(), "", 1);

    pipeline::process_project(id);

    ASSERT_EQ(db::get_project(id)->status.stored().value(), "ready")
        << db::get_project(id)->current_stage->toStdString();
    // The subtitle read from the picture, and each language from it.
    expect_srt(out("剧", "第1集.srt"), test::TWO_CUES_READ);
    EXPECT_TRUE(text_of(out("剧", "第1集.en.srt")).contains("EN:Line 2"));
    EXPECT_TRUE(text_of(out("剧", "第1集.ja.srt")).contains("JA:Line 1"));
    EXPECT_TRUE(text_of(out("剧", "第1集.ko.srt")).contains("KO:Line 1"));
    EXPECT_TRUE(text_of(out("剧", "第1集.en.vtt")).startsWith("WEBVTT"));
    EXPECT_TRUE(text_of(out("剧", "第1集.ko.vtt")).contains("KO:Line 2"));
    EXPECT_TRUE(partial_files("剧").isEmpty()); // the ASS file went with the run

    const auto episode = db::list_episodes(id).front();
    EXPECT_EQ(episode.subtitle_translated.value(), "第1集.en.srt");
    EXPECT_EQ(episode.error.value_or(""), "");
    const auto m = manifest("剧");
    EXPECT_EQ(m["episodes"][0]["subtitle_burned"], "en");
    EXPECT_EQ(m["episodes"][0]["subtitle_mask"], "blur");
    EXPECT_EQ(m["episodes"][0]["subtitle_from"], "picture");
    // Every language's files are listed.
    const auto& translations = m["episodes"][0]["subtitle_translations"];
    ASSERT_EQ(translations.size(), 3u);
    EXPECT_EQ(translations["en"]["srt"], "第1集.en.srt");
    EXPECT_EQ(translations["ja"]["srt"], "第1集.ja.srt");
    EXPECT_EQ(translations["ko"]["vtt"], "第1集.ko.vtt");
}

TEST_F(BurnRun, OneFailingLanguageLeavesTheOthersAndTheDelivery) {
    test::make_clip(QDir(source()).filePath("第1集.mkv"), 1.0, "160x120", test::Subtitles::Srt);
    db::save_settings({{"subtitle_target_lang", "en,zz,ja"}});
    const qint64 id = db::create_project("剧", source(), "", 1);

    pipeline::process_project(id);

    ASSERT_EQ(db::get_project(id)->status.stored().value(), "ready");
    EXPECT_TRUE(QFileInfo::exists(out("剧", "第1集.mp4")));
    EXPECT_TRUE(text_of(out("剧", "第1集.en.srt")).contains("EN:"));
    EXPECT_TRUE(text_of(out("剧", "第1集.ja.srt")).contains("JA:"));
    EXPECT_FALSE(QFileInfo::exists(out("剧", "第1集.zz.srt")));
    const auto episode = db::list_episodes(id).front();
    EXPECT_EQ(episode.subtitle_translated.value(), "第1集.en.srt");
    EXPECT_TRUE(episode.error.value().contains("zz")) << episode.error->toStdString();
    const auto m = manifest("剧");
    EXPECT_EQ(m["episodes"][0]["subtitle_burned"], "en");
    EXPECT_TRUE(m["episodes"][0]["subtitle_mask"].is_null()); // a soft track: nothing to hide
    // The languages made are listed; the one that failed is not, and no WebVTT was asked for.
    const auto& translations = m["episodes"][0]["subtitle_translations"];
    EXPECT_EQ(translations.size(), 2u);
    EXPECT_FALSE(translations.contains("zz"));
    EXPECT_EQ(translations["en"]["srt"], "第1集.en.srt");
    EXPECT_TRUE(translations["ja"]["vtt"].is_null());
}

TEST_F(BurnRun, AProfileTakesEveryLanguageTheRunTranslated) {
    test::make_clip(QDir(source()).filePath("第1集.mkv"), 1.0, "160x120", test::Subtitles::Srt);
    db::save_settings({{"subtitle_target_lang", "en,ja"}});
    db::Profile plain = rules::new_profile();
    plain.name = QStringLiteral("外");
    plain.output_spec = QStringLiteral("90x160");
    ASSERT_TRUE(std::holds_alternative<db::Profile>(rules::save_profile(std::nullopt, plain)));
    const qint64 id = db::create_project("剧", source(), "", 1);
    db::set_project_profiles(id, {QStringLiteral("外")});

    pipeline::process_project(id);

    ASSERT_EQ(db::get_project(id)->status.stored().value(), "ready")
        << db::get_project(id)->current_stage->toStdString();
    // The run translates although its subtitle mode is only "extract" (it burns the translation),
    // and the profile's folder carries each language of the list beside the plain subtitle.
    EXPECT_TRUE(QFileInfo::exists(out("剧", "外/第1集.srt")));
    EXPECT_TRUE(text_of(out("剧", "外/第1集.en.srt")).contains("EN:"));
    EXPECT_TRUE(text_of(out("剧", "外/第1集.ja.srt")).contains("JA:"));
}

TEST_F(BurnRun, AFailedTranslationFailsTheBurnedEpisodeWithItsReason) {
    test::make_clip(QDir(source()).filePath("第1集.mkv"), 1.0, "160x120", test::Subtitles::Srt);
    db::save_settings({{"translate_key", ""}, {"model_api_key", ""}});
    const qint64 id = db::create_project("剧", source(), "", 1);

    pipeline::process_project(id);

    const auto episode = db::list_episodes(id).front();
    EXPECT_EQ(episode.status.stored().value(), "failed");
    EXPECT_TRUE(episode.error.value().contains("译文字幕无法压制")) << episode.error->toStdString();
    EXPECT_FALSE(QFileInfo::exists(out("剧", "第1集.mp4")));
    EXPECT_TRUE(QFileInfo::exists(out("剧", "第1集.srt"))); // the soft subtitle still stands
}

TEST_F(BurnRun, AMissingFontFailsTheEpisodeRatherThanDrawingBoxes) {
    test::make_clip(QDir(source()).filePath("第1集.mkv"), 1.0, "160x120", test::Subtitles::Srt);
    db::save_settings({{"subtitle_burn", "original"}});
    pipeline::set_subtitle_font_finder([this] { return path("fonts/NotoSansCJK-Regular.ttc"); });
    const qint64 id = db::create_project("剧", source(), "", 1);

    pipeline::process_project(id);

    const auto episode = db::list_episodes(id).front();
    EXPECT_EQ(episode.status.stored().value(), "failed");
    EXPECT_TRUE(episode.error.value().contains("Noto Sans CJK")) << episode.error->toStdString();
    EXPECT_TRUE(episode.error.value().contains("NotoSansCJK-Regular.ttc"));
    EXPECT_FALSE(QFileInfo::exists(out("剧", "第1集.mp4")));
    EXPECT_NE(db::get_project(id)->status.stored().value(), "ready");
}

} // namespace
