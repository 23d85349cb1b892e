// Subtitles read from the picture meet the model services: the vision model as second reader of
// uncertain lines (asked only where the mask saw text, its answer taken only when plausible, a
// refusing or missing provider said once per run), and 提取并翻译 translating what was read. A real
// local HTTPS server stands in for the OpenAI-compatible provider.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/pipeline/processing.h"
#include "app/process/service_endpoint.h"
#include "tests/support/http_server.h"
#include "tests/support/ocr_run.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <mutex>

using nlohmann::json;
using test::LocalHttpServer;

namespace {

const QString KEY = QStringLiteral("sk-test-0f1e2d3c4b5a69788796a5b4c3d2e1f0");
// A line too wide for the picture: its first characters are cut at the edge, and the local
// reader is unsure of it.
const test::BurnedClip UNSURE{
    .srt = QStringLiteral("1\n00:00:00,600 --> 00:00:02,400\n这件事情我一定会查清楚\n\n"
                          "2\n00:00:03,000 --> 00:00:05,200\n我们明天早上八点出发\n"),
    .style = QStringLiteral("FontSize=16,Outline=2,MarginV=40,Spacing=12")};
const QString ANSWER = QStringLiteral("这件事情我一定会查清楚");

class OcrVision : public test::OcrRun {
protected:
    void SetUp() override {
        OcrRun::SetUp();
        ASSERT_EQ(test::test_certificates().error, QString());
        remote::set_ca_file_for_tests(test::test_certificates().ca);
        server.server().Post(
            "/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
                const json body = json::parse(req.body);
                const json& content = body["messages"][1]["content"];
                if (content.is_array()) {
                    ++asked;
                    if (status != 200) {
                        res.status = status;
                        res.set_content(R"({"error":{"message":"Incorrect API key provided"}})",
                                        "application/json");
                        return;
                    }
                    std::lock_guard guard(lock);
                    vision_bodies.push_back(body);
                    return answer(res, "「" + ANSWER.toStdString() + "」");
                }
                // A translation: a JSON array of texts in, as many out.
                json out = json::array();
                for (const auto& text : json::parse(content.get<std::string>()))
                    out.push_back("EN:" + text.get<std::string>());
                answer(res, out.dump());
            });
        ASSERT_TRUE(server.start());
        db::save_settings({{"model_api_base", server.url() + "/v1"},
                           {"model_api_key", KEY},
                           {"vision_model_id", "vl-reader"},
                           {"cpu_budget", "1"}}); // one episode at a time: the breaker's order is known
    }
    void TearDown() override {
        server.stop();
        remote::set_ca_file_for_tests({});
        OcrRun::TearDown();
    }
    static void answer(httplib::Response& res, const std::string& content) {
        res.set_content(json{{"choices", {{{"message", {{"content", content}}}}}}}.dump(),
                        "application/json");
    }
    json side_file(const QString& project, const QString& stem) const {
        return json::parse(read_all(out(project, stem + ".ocr.json")).toStdString());
    }

    std::atomic<int> asked{0};
    std::atomic<int> status{200};
    std::mutex lock;
    std::vector<json> vision_bodies;
    LocalHttpServer server{LocalHttpServer::Tls::Trusted};
};

TEST_F(OcrVision, AnUncertainLineIsAskedOfTheVisionModel) {
    burn("第1集.mp4", UNSURE);
    const qint64 id = db::create_project("剧", source(), "", 1);
    pipeline::process_project(id);

    const json side = side_file("剧", "第1集");
    ASSERT_EQ(side["cues"].size(), 2u) << side.dump(1);
    // Only the uncertain line went out, as a PNG, at temperature 0 under a token cap.
    ASSERT_EQ(asked, 1) << side.dump(1);
    const json& body = vision_bodies.at(0);
    EXPECT_EQ(body["model"], "vl-reader");
    EXPECT_EQ(body["temperature"], 0);
    EXPECT_GT(body["max_tokens"].get<int>(), 0);
    EXPECT_TRUE(body["messages"][1]["content"][1]["image_url"]["url"].get<std::string>().starts_with(
        "data:image/png;base64,"));
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer " + KEY.toStdString());
    // Its answer, without the brackets around it, stands in the SRT; the side file says who read it.
    EXPECT_EQ(side["cues"][0]["reader"], "second");
    EXPECT_EQ(side["cues"][1]["reader"], "local");
    test::OcrRun::expect_srt(out("剧", "第1集.srt"),
                             {{0.6, 2.4, {ANSWER}}, {3.0, 5.2, {"我们明天早上八点出发"}}});
    const auto episode = db::list_episodes(id)[0];
    EXPECT_EQ(episode.ocr_uncertain.value(), 0);
    EXPECT_EQ(episode.error.value(), "");
}

TEST_F(OcrVision, ARefusingProviderLeavesTheLocalReadingAndIsSaidOnce) {
    status = 401;
    for (const QString name : {"第1集.mp4", "第2集.mp4"})
        burn(name, UNSURE);
    const qint64 id = db::create_project("剧", source(), "", 2);
    pipeline::process_project(id);

    // The refusal closed the service for the run: one request for two uncertain lines.
    EXPECT_EQ(asked, 1);
    QStringList notes;
    for (const auto& episode : db::list_episodes(id)) {
        EXPECT_EQ(episode.status.stored().value(), "done");
        EXPECT_EQ(episode.subtitle_from.value(), "picture");
        EXPECT_GE(episode.ocr_uncertain.value(), 1); // still uncertain
        if (!episode.error.value().isEmpty())
            notes << episode.error.value();
    }
    ASSERT_EQ(notes.size(), 1) << notes.join(" | ").toStdString();
    EXPECT_TRUE(notes[0].startsWith("画面分析模型未能复核低置信度字幕，保留本地识别结果："))
        << notes[0].toStdString();
    EXPECT_FALSE(notes[0].contains(KEY));
    EXPECT_EQ(side_file("剧", "第1集")["cues"][0]["reader"], "local");
    EXPECT_FALSE(read_all(out("剧", "第2集.srt")).contains(ANSWER.toUtf8()));

    // Without a key the provider is not asked at all, and that is said once too.
    db::save_settings({{"model_api_key", ""}});
    const qint64 second = db::create_project("剧二", source(), "", 2);
    pipeline::process_project(second);
    EXPECT_EQ(asked, 1);
    notes.clear();
    for (const auto& episode : db::list_episodes(second))
        if (!episode.error.value().isEmpty())
            notes << episode.error.value();
    ASSERT_EQ(notes.size(), 1) << notes.join(" | ").toStdString();
    EXPECT_TRUE(notes[0].endsWith("未填写「模型 API 地址」或「API Key」")) << notes[0].toStdString();
}

TEST_F(OcrVision, PicturesWithoutOutlinedTextAreNeverAskedAbout) {
    // No text at all, and text without the outline the mask looks for (only the detector sees it).
    burn("第1集.mp4", {.srt = QStringLiteral("1\n00:00:09,000 --> 00:00:09,500\n后来\n"),
                       .seconds = 4,
                       .picture = QStringLiteral("testsrc2")});
    burn("第2集.mp4", {.srt = test::TWO_CUES,
                       .seconds = 6,
                       .picture = QStringLiteral("color=c=0x20a040"),
                       .style = QStringLiteral("FontSize=16,Outline=0,Shadow=0,MarginV=40")});
    const qint64 id = db::create_project("剧", source(), "", 2);
    pipeline::process_project(id);

    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(QFileInfo::exists(out("剧", "第1集.srt")));
    EXPECT_TRUE(side_file("剧", "第1集")["cues"].empty());
    const auto second = side_file("剧", "第2集");
    for (const auto& cue : second["cues"])
        EXPECT_EQ(cue["reader"], "local");
}

TEST_F(OcrVision, WithTranslationTheReadSubtitleIsTranslated) {
    db::save_settings({{"subtitle_mode", "extract_translate"},
                       {"translate_provider", "openai"},
                       {"model_name", "gpt-4o-mini"},
                       {"subtitle_target_lang", "en"}});
    burn("第1集.mp4", {.srt = test::TWO_CUES});
    const qint64 id = db::create_project("剧", source(), "", 1);
    pipeline::process_project(id);

    const auto episode = db::list_episodes(id)[0];
    EXPECT_EQ(episode.subtitle_from.value(), "picture");
    EXPECT_EQ(episode.subtitle_translated.value(), "第1集.en.srt");
    const QString translated = QString::fromUtf8(read_all(out("剧", "第1集.en.srt")));
    EXPECT_TRUE(translated.contains("EN:你好，世界")) << translated.toStdString();
    EXPECT_TRUE(translated.contains("EN:我们明天早上八点出发")) << translated.toStdString();
    EXPECT_EQ(manifest("剧")["episodes"][0]["subtitle_translated"], "第1集.en.srt");
}

} // namespace
