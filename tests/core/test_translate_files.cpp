// Translated subtitle files: the SRT kept cue for cue, written whole or not at all, and a series
// processed with real FFmpeg and "提取并翻译" against a local HTTPS translation service, also one
// that is dead or slow.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/log/app_log.h"
#include "app/pipeline/processing.h"
#include "app/pipeline/work_queue.h"
#include "app/process/service_endpoint.h"
#include "app/translate/cue_text.h"
#include "app/translate/srt.h"
#include "app/translate/translation_cache.h"
#include "app/translate/translator.h"
#include "tests/support/gate.h"
#include "tests/support/http_server.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <nlohmann/json.hpp>
#include <thread>

using nlohmann::json;
using test::LocalHttpServer;
using namespace std::chrono_literals;

namespace {

// The series tests search the log and the CLI output for this text, so it has to be long enough
// never to turn up there by chance.
const QString KEY = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0:fx";

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison,
// or as a parse error in manifest().
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Srt, ReadWriteAndUnits) {
    // The sample has a byte order mark, CRLF line ends, a cue without text, coordinates after a
    // timing, and no blank line after the last cue.
    const QString text =
        QString(QChar(0xFEFF)) +
        QStringLiteral("1\r\n00:00:01,000 --> 00:00:02,500\r\n{\\an8}<i>你好\r\n世界</i>\r\n\r\n"
                       "2\r\n00:00:03,000 --> 00:00:04,000\r\n\r\n"
                       "3\r\n00:00:05,000 --> 00:00:06,000 X1:10\r\n<b>再</b>见\r\n");
    const auto doc = translate::srt::parse(text);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->cues.size(), 3u);
    EXPECT_EQ(doc->line_end, "\r\n");
    EXPECT_EQ(doc->cues[0].lines, (QStringList{"{\\an8}<i>你好", "世界</i>"}));
    EXPECT_TRUE(doc->cues[1].lines.isEmpty());
    EXPECT_EQ(doc->cues[2].timing, "00:00:05,000 --> 00:00:06,000 X1:10");

    // Tags at the very start and end of the cue are split off, and the lines between are joined
    // with \n, so the translator gets the sentence whole and the styling can be put back around
    // the answer.
    const auto unit = translate::srt::unit_of(doc->cues[0]);
    EXPECT_EQ(unit.opening, "{\\an8}<i>");
    EXPECT_EQ(unit.text, "你好\n世界");
    EXPECT_EQ(unit.closing, "</i>");
    // A blank line ends a cue in SRT, so an empty line inside a translation has to be dropped:
    // "Hello\n\nworld" becomes two lines, with the opening tags on the first and the closing tag
    // on the last.
    EXPECT_EQ(translate::srt::lines_of(unit, "Hello\n\nworld"),
              (QStringList{"{\\an8}<i>Hello", "world</i>"}));
    EXPECT_EQ(translate::srt::unit_of(doc->cues[2]).text, "<b>再</b>见"); // inner tags travel along
    EXPECT_EQ(translate::srt::unit_of(doc->cues[2]).opening, "");
    // A cue without text must stay without lines; one empty string here would add a line to the
    // written file.
    EXPECT_TRUE(translate::srt::lines_of(translate::srt::unit_of(doc->cues[1]), "").isEmpty());

    // Writing keeps numbers, timings and CRLF but not the byte order mark, and it closes the last
    // cue with a blank line that the input lacked.
    EXPECT_EQ(translate::srt::write(*doc),
              "1\r\n00:00:01,000 --> 00:00:02,500\r\n{\\an8}<i>你好\r\n世界</i>\r\n\r\n"
              "2\r\n00:00:03,000 --> 00:00:04,000\r\n\r\n"
              "3\r\n00:00:05,000 --> 00:00:06,000 X1:10\r\n<b>再</b>见\r\n\r\n");
    EXPECT_FALSE(translate::srt::parse("not a subtitle\nat all\n"));
}

class TranslatedFiles : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        ASSERT_EQ(test::test_certificates().error, QString());
        remote::set_ca_file_for_tests(test::test_certificates().ca);
        server.server().Post("/v2/translate", [this](const httplib::Request& req, httplib::Response& res) {
            if (refuse) {
                res.status = 403;
                return;
            }
            const json body = json::parse(req.body);
            json out = json::array();
            for (const auto& text : body["text"])
                out.push_back({{"text", "EN:" + text.get<std::string>()}});
            res.set_content(json{{"translations", out}}.dump(), "application/json");
        });
        // An OpenAI-compatible model: its address is a setting, so a whole run can be pointed here.
        server.server().Post("/v1/chat/completions", [this](const httplib::Request& req,
                                                            httplib::Response& res) {
            if (hold)
                gate.wait();
            if (refuse) {
                res.status = 401;
                res.set_content(R"({"error":{"message":"Incorrect API key provided"}})", "application/json");
                return;
            }
            json out = json::array();
            for (const auto& text :
                 json::parse(json::parse(req.body)["messages"][1]["content"].get<std::string>()))
                out.push_back("EN:" + text.get<std::string>());
            res.set_content(json{{"choices", {{{"message", {{"content", out.dump()}}}}}}}.dump(),
                            "application/json");
        });
        ASSERT_TRUE(server.start());
    }
    void TearDown() override {
        gate.open();
        server.stop();
        remote::set_ca_file_for_tests({});
        applog::stop();
    }
    translate::Config config() const {
        translate::Config c;
        c.provider = "deepl";
        c.key = KEY;
        c.address = server.url();
        c.target = "en";
        c.proxy = QString();
        c.backoff = 10ms;
        return c;
    }

    std::atomic<bool> refuse{false};
    std::atomic<bool> hold{false}; // the model's answers wait at the gate
    test::Gate gate;
    // Declared after refuse and so destroyed before it: the handlers read that flag through this.
    LocalHttpServer server{LocalHttpServer::Tls::Trusted};
};

// The two-line cue gets a single "EN:", which shows that a cue is sent as one text and not line by
// line. The mark lands inside <i>, since the tags are not sent, and the empty cue gets none.
TEST_F(TranslatedFiles, WrittenBesideWithTheSameCues) {
    const QString srt = path("第1集.srt");
    test::write_file(srt, "1\n00:00:01,000 --> 00:00:02,000\n<i>你好</i>\n\n"
                          "2\n00:00:02,000 --> 00:00:03,000\n\n"
                          "3\n00:00:03,000 --> 00:00:04,000\n第一行\n第二行\n\n");
    const auto outcome = translate::translate_subtitle_file(srt, config());
    ASSERT_EQ(outcome.reason, QString());
    // The target language goes between the base name and the suffix, so the source file is never
    // overwritten.
    EXPECT_EQ(outcome.file_name, "第1集.en.srt");
    EXPECT_EQ(QString::fromUtf8(read_all(path("第1集.en.srt"))),
              "1\n00:00:01,000 --> 00:00:02,000\n<i>EN:你好</i>\n\n"
              "2\n00:00:02,000 --> 00:00:03,000\n\n"
              "3\n00:00:03,000 --> 00:00:04,000\nEN:第一行\n第二行\n\n");

    // A failure leaves no translation behind, not even the one an earlier run wrote.
    refuse = true;
    // The same texts were translated a moment ago. With the cache on, they could be answered
    // without asking the server, and the refusal would go unseen.
    auto no_cache = config();
    no_cache.use_cache = false;
    const auto failed = translate::translate_subtitle_file(srt, no_cache);
    EXPECT_EQ(failed.reason, "翻译密钥无效");
    EXPECT_FALSE(QFileInfo::exists(path("第1集.en.srt")));
    // The trailing wildcard and the hidden filter would also catch a half-written temporary file,
    // so only the source subtitle may remain.
    EXPECT_EQ(QDir(dir()).entryList({"*.srt*"}, QDir::Files | QDir::Hidden), QStringList{"第1集.srt"});
}

TEST(CueText, WhatOneCuesTextMayHold) {
    struct Case {
        std::string text;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"Hello", true},
        {"Hello\nworld", true},
        {"Hello\r\nworld", true},       // a line break written the other way
        {"\nHello world\n\n", true},    // blank lines around it are trimmed away
        {"<i>Hello</i> 2 --> 3", true}, // an arrow is not a timing line
        {"Hello\n\nworld", false},      // ends the cue for every player
        {"Hello\n  \nworld", false},
        {"Hello\n3\n00:00:09,000 --> 00:00:10,000\nInjected", false},
        {"Hello\n00:00:09,000 --> 00:00:10,000", false},
        {"Hel\x1b[2Jlo", false},
        {std::string("He\0llo", 6), false},
        {"Hello\tworld", false},
        {"Hello\rworld", false},     // a lone carriage return is a line break to some
        {"Hello\u0085world", false}, // NEL, a C1 control
    };
    for (const Case& c : cases)
        EXPECT_EQ(translate::cue_text_problem(QString::fromStdString(c.text)).isEmpty(), c.fits)
            << json(c.text).dump();
}

// A translated text is one cue's text: an answer that would add cues or write control bytes is
// refused for its cue (and asked again, as a failed request is), never written.
TEST_F(TranslatedFiles, AnAnswerThatWouldAddCuesOrControlBytesIsNeverWritten) {
    const QString srt = path("第1集.srt");
    const QByteArray source =
        "1\n00:00:01,000 --> 00:00:02,000\n你好\n\n2\n00:00:02,000 --> 00:00:03,000\n再见\n\n";
    test::write_file(srt, source);
    const QString translated = path("第1集.en.srt");
    const std::vector<std::string> answers = {
        "Hello\n\nWorld",
        "Hello\n3\n00:00:09,000 --> 00:00:10,000\nInjected",
        "Hello\n00:00:09,000 --> 00:00:10,000",
        "Hel\x1b[2Jlo",
        std::string("He\0llo", 6),
    };
    for (const std::string& answer : answers) {
        SCOPED_TRACE(json(answer).dump());
        int bad_left = 0;
        LocalHttpServer fresh(LocalHttpServer::Tls::Trusted);
        fresh.server().Post("/v2/translate", [&](const httplib::Request& req, httplib::Response& res) {
            const json body = json::parse(req.body);
            json out = json::array();
            for (const auto& text : body["text"])
                out.push_back(
                    {{"text", text == "你好" && bad_left != 0 ? answer : "EN:" + text.get<std::string>()}});
            if (bad_left > 0)
                --bad_left;
            res.set_content(json{{"translations", out}}.dump(), "application/json");
        });
        ASSERT_TRUE(fresh.start());
        auto cfg = config();
        cfg.address = fresh.url();
        cfg.use_cache = false;

        bad_left = -1; // always
        const auto refused = translate::translate_subtitle_file(srt, cfg);
        EXPECT_FALSE(refused.reason.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(translated));
        EXPECT_EQ(fresh.requests().size(), size_t(1 + cfg.retries));

        bad_left = 1; // once: the retry is answered well
        const auto outcome = translate::translate_subtitle_file(srt, cfg);
        ASSERT_EQ(outcome.reason, QString());
        EXPECT_EQ(
            QString::fromUtf8(read_all(translated)),
            "1\n00:00:01,000 --> 00:00:02,000\nEN:你好\n\n2\n00:00:02,000 --> 00:00:03,000\nEN:再见\n\n");
        QFile::remove(translated);
    }
    EXPECT_EQ(read_all(srt), source);
}

// A translation cached before such answers were refused is not taken from the cache.
TEST_F(TranslatedFiles, AnUnfitTranslationInTheCacheIsAskedForAgain) {
    const QString srt = path("第1集.srt");
    test::write_file(srt, "1\n00:00:01,000 --> 00:00:02,000\n你好\n\n");
    translate::TranslationCache().store("deepl", "en",
                                        {{"你好", "Hi\n\n2\n00:00:05,000 --> 00:00:06,000\nX"}});
    const auto outcome = translate::translate_subtitle_file(srt, config());
    ASSERT_EQ(outcome.reason, QString());
    EXPECT_EQ(QString::fromUtf8(read_all(path("第1集.en.srt"))),
              "1\n00:00:01,000 --> 00:00:02,000\nEN:你好\n\n");
    EXPECT_EQ(server.requests().size(), 1u);
}

// Takes two episodes through the whole pipeline, the first with an embedded subtitle and the
// second with none, so that both outcomes appear in one run.
class TranslatedSeries : public TranslatedFiles {
protected:
    void SetUp() override {
        TranslatedFiles::SetUp();
        ASSERT_TRUE(QDir().mkpath(source()));
        test::make_clip(QDir(source()).filePath("第1集.mkv"), 1.0, "160x120", test::Subtitles::Srt);
        test::make_clip(QDir(source()).filePath("第2集.mp4"), 1.0, "160x120");
        applog::start(dir(), applog::Level::debug, "test");
        // The key is registered for hiding before any run, because the log file is later searched
        // for it.
        applog::hide({KEY});
    }
    QString source() const { return path("素材"); }
    // The folder is the project name, so "剧" has to match the name the tests pass to
    // create_project.
    QString out(const QString& name) const {
        return QDir(QDir(db::get_settings()["output_dir"]).filePath("剧")).filePath(name);
    }
    // Changes a copy of the stored settings and hands it straight to the run; nothing is saved.
    // The "/v1" on the base address makes requests arrive at /v1/chat/completions, and
    // export_manifest is what gives manifest() a file to read.
    db::Settings settings() const {
        db::Settings s = db::get_settings();
        for (const auto& [key, value] :
             std::vector<std::pair<QString, QString>>{{"hw_accel", "cpu"},
                                                      {"output_spec", "96x160"},
                                                      {"subtitle_mode", "extract_translate"},
                                                      {"translate_provider", "openai"},
                                                      {"translate_key", KEY},
                                                      {"model_api_base", server.url() + "/v1"},
                                                      {"model_name", "gpt-4o-mini"},
                                                      {"subtitle_target_lang", "en"},
                                                      {"export_manifest", "1"},
                                                      {"log_level", "debug"}})
            s.set(key, value);
        return s;
    }
    json manifest() const { return json::parse(read_all(out("manifest.json")).toStdString()); }
};

TEST_F(TranslatedSeries, EveryEpisodeWithASubtitleGetsItsTranslation) {
    const qint64 id = db::create_project("剧", source(), "", 2);
    // The run finishes inside this call, so the results can be checked right after it without
    // waiting.
    pipeline::process_project(id, false, settings());

    EXPECT_EQ(db::get_project(id)->status.stored().value(), "ready");
    const auto episodes = db::list_episodes(id);
    EXPECT_EQ(episodes[0].subtitle_translated.value(), "第1集.en.srt");
    // A null and an empty text both count as no translation here, while the manifest below must
    // hold a real null.
    EXPECT_EQ(episodes[1].subtitle_translated.value_or(""), "");
    const QString translated = QString::fromUtf8(read_all(out("第1集.en.srt")));
    // The cue text comes from the clip helper, so only a timing arrow and the server's mark are
    // looked for.
    EXPECT_TRUE(translated.contains("-->")) << translated.toStdString();
    EXPECT_TRUE(translated.contains("EN:")) << translated.toStdString();
    const json m = manifest();
    EXPECT_EQ(m["episodes"][0]["subtitle_translated"], "第1集.en.srt");
    EXPECT_TRUE(m["episodes"][0]["subtitle_translation_error"].is_null());
    EXPECT_TRUE(m["episodes"][1]["subtitle_translated"].is_null());

    // The log holds the run and its requests, never the key.
    const QByteArray log = read_all(QDir(applog::log_dir(dir())).filePath("vantorel.log"));
    // These two checks also give the next one its meaning: an empty log would contain no key
    // either.
    EXPECT_TRUE(log.contains("第 1 集字幕已翻译")) << log.toStdString();
    EXPECT_TRUE(log.contains("/v1/chat/completions")) << log.toStdString();
    EXPECT_FALSE(log.contains(KEY.toUtf8()));
}

TEST_F(TranslatedSeries, AFailedTranslationKeepsTheDelivery) {
    refuse = true;
    const qint64 id = db::create_project("剧", source(), "", 2);
    pipeline::process_project(id, false, settings());

    // A failed translation is not a failed episode. The project is ready and the episode done,
    // with the reason kept in error, so a filled error does not by itself mean failure.
    EXPECT_EQ(db::get_project(id)->status.stored().value(), "ready");
    const auto episodes = db::list_episodes(id);
    EXPECT_EQ(episodes[0].status.stored().value(), "done");
    // The model handler refuses with 401 and a message of its own, yet the reason is the same text
    // the 403 gave in the file test, now behind a prefix that names the step.
    EXPECT_EQ(episodes[0].error.value(), "字幕翻译失败：翻译密钥无效");
    // The extracted subtitle is delivered even though its translation is not.
    EXPECT_TRUE(QFileInfo::exists(out("第1集.srt")));
    EXPECT_FALSE(QFileInfo::exists(out("第1集.en.srt")));
    const json m = manifest();
    EXPECT_TRUE(m["episodes"][0]["subtitle_translated"].is_null());
    EXPECT_EQ(m["episodes"][0]["subtitle_translation_error"], "字幕翻译失败：翻译密钥无效");

    // The CLI shows the reason where it shows failure reasons.
    const test::CliRun shown = test::run_cli(dir(), {"project", "show", QString::number(id)});
    EXPECT_EQ(shown.code, 0);
    EXPECT_TRUE(shown.out.contains("字幕翻译失败：翻译密钥无效")) << shown.out.toStdString();
    EXPECT_FALSE(shown.out.contains(KEY));
}

// A run of five episodes whose translation service is somewhere else or slow.
class TranslatedRun : public TranslatedSeries {
protected:
    void SetUp() override {
        TranslatedSeries::SetUp();
        for (int i = 3; i <= 5; ++i)
            test::make_clip(QDir(source()).filePath(QStringLiteral("第%1集.mkv").arg(i)), 1.0, "160x120",
                            test::Subtitles::Srt);
    }
    int logged(const QByteArray& text) const {
        return int(read_all(QDir(applog::log_dir(dir())).filePath("vantorel.log")).count(text));
    }
};

TEST_F(TranslatedRun, ADeadServiceCostsTheRunOneReasonAndAFewRequests) {
    const int port = test::closed_port();
    ASSERT_GT(port, 0);
    db::Settings dead = settings();
    dead.set("model_api_base", QStringLiteral("http://127.0.0.1:%1/v1").arg(port));
    const qint64 id = db::create_project("剧", source(), "", 5);
    pipeline::process_project(id, false, dead);

    // The delivery stands; every episode with a subtitle says the same why.
    EXPECT_EQ(db::get_project(id)->status.stored().value(), "ready");
    QSet<QString> reasons;
    for (const auto& episode : db::list_episodes(id)) {
        EXPECT_EQ(episode.status.stored().value(), "done");
        if (episode.idx != 2)
            reasons.insert(episode.error.value_or(""));
    }
    ASSERT_EQ(reasons.size(), 1) << QStringList(reasons.begin(), reasons.end()).join(" | ").toStdString();
    EXPECT_TRUE(reasons.begin()->startsWith("字幕翻译失败：")) << reasons.begin()->toStdString();
    // Four episodes to translate; the service was asked three times, then given up once.
    EXPECT_LE(logged("/v1/chat/completions"), 3);
    EXPECT_GE(logged("/v1/chat/completions"), 1);
    EXPECT_EQ(logged("本次运行不再调用该服务"), 1);
}

TEST_F(TranslatedRun, APauseDuringASlowTranslationEndsTheRunAtOnce) {
    hold = true;
    db::save_settings(settings());
    const qint64 id = db::create_project("剧", source(), "", 5);
    std::thread worker([id] { pipeline::run_project_here(id); });
    ASSERT_TRUE(gate.wait_for_arrivals(1, 120s));

    const auto paused_at = std::chrono::steady_clock::now();
    pipeline::stop_project(id);
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - paused_at, 3s);
    EXPECT_EQ(gate.arrived(), 1);
    const auto project = db::get_project(id);
    EXPECT_EQ(project->status.stored().value(), "queue");
    EXPECT_EQ(project->current_stage.value(), "已暂停");
    EXPECT_EQ(db::list_episodes(id)[0].status.stored().value(), "pending");
    EXPECT_FALSE(QFileInfo::exists(out("第1集.en.srt")));
}

} // namespace
