// Generated covers against a real local HTTP server acting as the model provider: every answer
// shape becomes cover_ai.jpg beside the first frame; only a model without an available channel
// passes on to the next; a refused key, no balance, a moderation refusal or a time-out stop with
// their reasons in Chinese; bad answers are refused and leave nothing; the key is written nowhere;
// the review asks for one more image only on a contradiction; the prompt is drafted from the
// first episodes' subtitles.

#include "app/covers/cover_files.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/log/app_log.h"
#include "app/pipeline/cover_actions.h"
#include "app/pipeline/delivery_files.h"
#include "app/pipeline/manifest.h"
#include "app/qc/fingerprint.h"
#include "app/rules/delivery_names.h"
#include "tests/support/gate.h"
#include "tests/support/http_server.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>

using nlohmann::json;
using test::LocalHttpServer;
using namespace std::chrono_literals;

namespace {

const QString KEY = "sk-cover-7f3a9c1e5b2d";

QByteArray bytes(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::pair<QString, QString> codec_and_size(const QString& image) {
    QProcess probe;
    probe.start("ffprobe",
                {"-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", image});
    probe.waitForFinished(60000);
    const QStringList parts = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split(',');
    return parts.size() == 3 ? std::pair(parts[0], parts[1] + "x" + parts[2])
                             : std::pair(QString(), QString());
}

QStringList files_holding(const QString& folder, const QByteArray& needle) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (bytes(file).contains(needle))
            found << file;
    }
    return found;
}

QStringList left_overs(const QString& folder) {
    QStringList found;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name.startsWith(".vantorel-") && name.contains(".part"))
            found << name;
    return found;
}

class CoverGeneration : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        ASSERT_TRUE(server.start());
        db::save_settings({{"model_api_base", server.url() + "/v1"},
                           {"model_api_key", KEY},
                           {"model_name", "text-1"},
                           {"vision_model_id", "vision-1"},
                           {"cover_model", "a"},
                           {"cover_backup_1", "b"}});
        id = db::create_project("逆光之城", path("素材"), "青禾影视", 4);
        db::replace_episodes(id, {"第1集.mp4", "第2集.mp4", "第3集.mp4", "第4集.mp4"});
        ASSERT_TRUE(QDir().mkpath(out()));
        const char* lines[] = {"我不会再回来了", "这份契约你签不签", "原来你才是林家千金", "第四集的台词"};
        for (int i = 1; i <= 4; ++i) {
            db::update_episode(id, i, {{"status", "done"}, {"has_subtitle", 1}});
            test::write_file(
                out(QStringLiteral("第%1集.srt").arg(i)),
                QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n%1\n").arg(lines[i - 1]).toUtf8());
        }
        test::make_picture(out("cover.jpg"), "180x320");
        test::make_picture(path("ok.png"), "1024x1536");
        test::make_picture(path("small.png"), "512x512");
        ok_png = bytes(path("ok.png"));
        // A run has written the lists before any cover was generated.
        const auto project = *db::get_project(id);
        ASSERT_EQ(pipeline::export_manifest(id, project, out(), db::get_settings()), "");
        ASSERT_EQ(pipeline::write_sums(project, out(), rules::Naming::source), "");
        cover_before = bytes(out("cover.jpg"));
        server.server().Get("/files/cover.png", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(ok_png.toStdString(), "image/png");
        });
        on_generation([this](const std::string&, const json&, httplib::Response& response) {
            answer_b64(response, ok_png);
        });
        on_chat([](const std::string&, const json&) {
            return std::string("落魄千金与冷面总裁因一纸契约结婚，身世之谜渐渐揭开。");
        });
    }
    void TearDown() override {
        gate.open();
        server.stop();
    }
    QString out(const QString& name = {}) const {
        const QString folder = QDir(db::get_settings()["output_dir"]).filePath("逆光之城");
        return name.isEmpty() ? folder : QDir(folder).filePath(name);
    }
    static void tune(covers::GenerationCalls& calls) {
        for (models::Call* call : {&calls.image, &calls.review, &calls.text}) {
            call->timeout = 2s;
            call->attempt_deadline = 5s;
            call->deadline = 10s;
            call->backoff = 10ms;
        }
    }
    pipeline::CoverOutcome generate(const pipeline::TuneCalls& more = {}) {
        return pipeline::generate_project_cover(id, {}, [more](covers::GenerationCalls& calls) {
            tune(calls);
            if (more)
                more(calls);
        });
    }
    static void answer_b64(httplib::Response& response, const QByteArray& image) {
        response.set_content(json{{"data", {{{"b64_json", image.toBase64().toStdString()}}}}}.dump(),
                             "application/json");
    }
    using Generation = std::function<void(const std::string& model, const json& body, httplib::Response&)>;
    void on_generation(Generation answer) {
        {
            std::lock_guard lock(mutex);
            generation = std::move(answer);
        }
        if (generation_bound)
            return;
        generation_bound = true;
        server.server().Post("/v1/images/generations",
                             [this](const httplib::Request& request, httplib::Response& response) {
                                 const json body = json::parse(request.body);
                                 Generation answer;
                                 {
                                     std::lock_guard lock(mutex);
                                     asked.push_back(body.value("model", ""));
                                     prompts.push_back(body.value("prompt", ""));
                                     answer = generation;
                                 }
                                 answer(body.value("model", ""), body, response);
                             });
    }
    using Chat = std::function<std::string(const std::string& model, const json& body)>;
    void on_chat(Chat answer) {
        {
            std::lock_guard lock(mutex);
            chat = std::move(answer);
        }
        if (chat_bound)
            return;
        chat_bound = true;
        server.server().Post(
            "/v1/chat/completions", [this](const httplib::Request& request, httplib::Response& response) {
                const json body = json::parse(request.body);
                Chat answer;
                {
                    std::lock_guard lock(mutex);
                    chats.push_back(body);
                    answer = chat;
                }
                if (chat_refuses) {
                    response.status = 401;
                    response.set_content(R"({"error":{"message":"bad key"}})", "application/json");
                    return;
                }
                const std::string text = answer(body.value("model", ""), body);
                response.set_content(json{{"choices", {{{"message", {{"content", text}}}}}}}.dump(),
                                     "application/json");
            });
    }
    std::vector<std::string> asked_models() {
        std::lock_guard lock(mutex);
        return asked;
    }
    void forget() {
        std::lock_guard lock(mutex);
        asked.clear();
        prompts.clear();
        chats.clear();
    }
    json stored_record() const {
        return json::parse(db::get_project(id)->cover_ai.value_or("null").toStdString());
    }

    qint64 id = 0;
    QByteArray ok_png, cover_before;
    std::mutex mutex;
    std::vector<std::string> asked, prompts;
    std::vector<json> chats;
    Generation generation;
    Chat chat;
    bool generation_bound = false, chat_bound = false;
    std::atomic<bool> chat_refuses{false};
    test::Gate gate;
    LocalHttpServer server;
};

TEST_F(CoverGeneration, EveryAnswerShapeBecomesAJpegCoverBesideTheFirstFrame) {
    ASSERT_TRUE(pipeline::save_cover_prompt(id, "古装短剧封面，女主角站在城楼上").ok());
    const std::string file_url = server.url().toStdString() + "/files/cover.png";
    const std::pair<const char*, json> shapes[] = {
        {"data[].url", {{"created", 1}, {"data", {{{"url", file_url}}}}}},
        {"data[].b64_json", {{"data", {{{"b64_json", ok_png.toBase64().toStdString()}}}}}},
        {"images[].url", {{"images", {{{"url", file_url}}}}}},
    };
    for (const auto& [name, shape] : shapes) {
        SCOPED_TRACE(name);
        QFile::remove(out("cover_ai.jpg"));
        on_generation([&shape](const std::string&, const json&, httplib::Response& response) {
            response.set_content(shape.dump(), "application/json");
        });
        const auto outcome = generate();
        ASSERT_TRUE(outcome.ok()) << outcome.error.toStdString();
        EXPECT_EQ(codec_and_size(out("cover_ai.jpg")), std::pair(QString("mjpeg"), QString("1024x1536")));
        EXPECT_EQ(bytes(out("cover.jpg")), cover_before); // the delivered cover stays as it is
        const json record = stored_record();
        EXPECT_EQ(record["model"], "a");
        EXPECT_EQ(record["prompt"], "古装短剧封面，女主角站在城楼上");
        EXPECT_EQ(record["sha256"], qc::file_sha256(out("cover_ai.jpg")).value().toStdString());
        EXPECT_EQ(outcome.state.generated, out("cover_ai.jpg"));
        const json manifest = json::parse(bytes(out("manifest.json")).toStdString());
        EXPECT_EQ(manifest["cover_ai"]["model"], "a");
        EXPECT_EQ(manifest["cover_ai"]["sha256"], record["sha256"]);
        EXPECT_EQ(manifest["cover"]["source"], "first_frame");
        EXPECT_EQ(qc::read_sums(bytes(out("SHA256SUMS"))).at("cover_ai.jpg").toStdString(), record["sha256"]);
        EXPECT_EQ(left_overs(out()), QStringList());
    }
    EXPECT_EQ(db::get_project(id)->status.stored().value_or(""), "queue"); // nothing about the run changed
}

TEST_F(CoverGeneration, OnlyAModelWithoutAChannelPassesOnTheRestStopWithTheirReason) {
    ASSERT_TRUE(pipeline::save_cover_prompt(id, "封面").ok());
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool wait; // the answer never comes
        bool moved_on;
        QString reason;
    };
    const Case cases[] = {
        {"503", 503, "", false, true, ""},
        {"model_not_found", 404, R"({"error":{"code":"model_not_found","message":"no such model"}})", false,
         true, ""},
        {"无可用渠道", 500, R"({"error":{"message":"当前分组 default 下对于模型 a 无可用渠道"}})", false,
         true, ""},
        {"key refused", 401, R"({"error":{"message":"Incorrect API key"}})", false, false,
         "生成封面失败：鉴权失败"},
        {"no balance", 402, R"({"error":{"message":"Payment required"}})", false, false,
         "生成封面失败：余额不足"},
        {"quota", 429, R"({"error":{"code":"insufficient_quota","message":"quota"}})", false, false,
         "生成封面失败：余额不足"},
        {"moderation", 400, R"({"error":{"code":"content_policy_violation","message":"rejected"}})", false,
         false, "生成封面失败：审核拒绝"},
        {"time-out", 200, "{}", true, false, "生成封面失败：服务器响应超时"},
    };
    std::atomic<const Case*> current{nullptr};
    on_generation([this, &current](const std::string& model, const json&, httplib::Response& response) {
        if (model == "b")
            return answer_b64(response, ok_png);
        const Case* c = current.load();
        if (c->wait) {
            // Released only when the test has ended: nothing of it may be touched after.
            gate.wait();
            return;
        }
        response.status = c->status;
        response.set_content(c->body, "application/json");
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        forget();
        QFile::remove(out("cover_ai.jpg"));
        const auto outcome =
            generate([](covers::GenerationCalls& calls) { calls.image.attempt_deadline = 1s; });
        if (c.moved_on) {
            ASSERT_TRUE(outcome.ok()) << outcome.error.toStdString();
            EXPECT_EQ(asked_models(), (std::vector<std::string>{"a", "b"}));
            EXPECT_EQ(stored_record()["model"], "b");
        } else {
            EXPECT_TRUE(outcome.error.startsWith(c.reason)) << outcome.error.toStdString();
            EXPECT_EQ(asked_models(), std::vector<std::string>{"a"});
            EXPECT_FALSE(QFile::exists(out("cover_ai.jpg")));
        }
        EXPECT_EQ(left_overs(out()), QStringList());
    }

    // With switching off, the default model alone is tried, even when it has no channel.
    db::save_settings({{"cover_rotate_enabled", "0"}});
    current = &cases[0];
    forget();
    QFile::remove(out("cover_ai.jpg"));
    const auto alone = generate();
    EXPECT_TRUE(alone.error.startsWith("生成封面失败：")) << alone.error.toStdString();
    EXPECT_EQ(asked_models(), std::vector<std::string>{"a"});
    // Without a cover model nothing is asked at all.
    db::save_settings({{"cover_model", ""}});
    forget();
    EXPECT_EQ(generate().error, "未设置封面生图模型（设置 → 模型服务 → 封面生图模型）");
    EXPECT_TRUE(asked_models().empty());
}

TEST_F(CoverGeneration, BadAnswersAreRefusedAndLeaveNothingHalfWritten) {
    ASSERT_TRUE(pipeline::save_cover_prompt(id, "封面").ok());
    db::save_settings({{"cover_backup_1", ""}});
    const QByteArray small = bytes(path("small.png"));
    const QByteArray huge = ok_png + QByteArray(3 * 1024 * 1024, '\0');
    struct Case {
        const char* name;
        std::function<void(httplib::Response&)> answer;
        QString reason;
    };
    const Case cases[] = {
        {"another size", [&](httplib::Response& r) { answer_b64(r, small); },
         "生成封面失败：生图结果尺寸为 512x512，与要求的 1024x1536 不符"},
        {"not an image", [&](httplib::Response& r) { answer_b64(r, "<html>busy</html>"); },
         "生成封面失败：生图结果不是图片"},
        {"a picture's start and then garbage",
         [&](httplib::Response& r) { answer_b64(r, ok_png.left(40) + QByteArray(4000, 'x')); },
         "生成封面失败：生图结果"},
        {"huge", [&](httplib::Response& r) { answer_b64(r, huge); }, "生成封面失败："},
        {"no image at all", [](httplib::Response& r) { r.set_content(R"({"data":[]})", "application/json"); },
         "生成封面失败："},
        {"never ends",
         [this](httplib::Response& r) {
             r.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink& sink) {
                 const std::string start = R"({"data":[{"b64_json":"iVBOR)";
                 sink.write(start.data(), start.size());
                 gate.wait();
                 return false;
             });
         },
         "生成封面失败：服务器响应超时"},
    };
    std::atomic<const Case*> current{nullptr};
    on_generation([&current](const std::string&, const json&, httplib::Response& response) {
        current.load()->answer(response);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        const auto outcome = generate([](covers::GenerationCalls& calls) {
            calls.image.max_answer = 1024 * 1024;
            calls.image.attempt_deadline = 1s;
            calls.image.retries = 0;
        });
        EXPECT_TRUE(outcome.error.startsWith(c.reason)) << outcome.error.toStdString();
        EXPECT_FALSE(QFile::exists(out("cover_ai.jpg")));
        EXPECT_EQ(bytes(out("cover.jpg")), cover_before);
        EXPECT_EQ(left_overs(out()), QStringList());
        EXPECT_FALSE(db::get_project(id)->cover_ai.value_or("").contains("sha256"));
    }
}

TEST_F(CoverGeneration, TheKeyIsWrittenNowhere) {
    ASSERT_TRUE(pipeline::save_cover_prompt(id, "封面").ok());
    // The application log at its most talkative, the key not handed to it: the client itself
    // must keep the key out of what it logs.
    applog::start(dir(), applog::Level::debug, "test");
    // A provider that repeats the key it was given, in the answer that passes on to the next
    // model (a switch that is logged) and in its refusal.
    on_generation([](const std::string& model, const json&, httplib::Response& response) {
        response.status = model == "a" ? 503 : 401;
        const std::string said = model == "a" ? "无可用渠道 for key " : "Incorrect API key provided: ";
        response.set_content(json{{"error", {{"message", said + KEY.toStdString()}}}}.dump(),
                             "application/json");
    });
    const auto refused = generate();
    EXPECT_TRUE(refused.error.startsWith("生成封面失败：鉴权失败")) << refused.error.toStdString();
    EXPECT_FALSE(refused.error.contains(KEY));
    EXPECT_EQ(asked_models(), (std::vector<std::string>{"a", "b"}));
    on_generation([this](const std::string&, const json&, httplib::Response& response) {
        answer_b64(response, ok_png);
    });
    ASSERT_TRUE(generate().ok());
    applog::stop();
    // The switch was logged, with what the provider said, masked.
    QString logged;
    for (const QString& file : QDir(applog::log_dir(dir())).entryList(QDir::Files))
        logged += QString::fromUtf8(bytes(QDir(applog::log_dir(dir())).filePath(file)));
    EXPECT_TRUE(logged.contains("模型 a 不可用，改用 b")) << logged.toStdString();
    EXPECT_TRUE(logged.contains("••••")) << logged.toStdString();
    EXPECT_EQ(files_holding(dir(), KEY.toUtf8()), QStringList());
    EXPECT_EQ(files_holding(out(), KEY.toUtf8()), QStringList());
}

TEST_F(CoverGeneration, TheReviewAsksForOneMoreImageOnlyOnAClearContradiction) {
    ASSERT_TRUE(pipeline::save_cover_prompt(id, "古装短剧封面").ok());
    db::save_settings({{"cover_review_enabled", "1"}});
    struct Case {
        const char* name;
        std::string verdict;
        int images;
        bool contradiction;
        std::string failure;
    };
    const Case cases[] = {
        {"contradiction", R"({"contradiction": true, "reason": "剧情是古装，封面是现代都市"})", 2, true, ""},
        {"consistent", R"(```json
{"contradiction": false, "reason": "人物与场景一致"}
```)",
         1, false, ""},
        {"unreadable", "看起来还行", 1, false, "核对结果无法解读"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        on_chat([&c](const std::string&, const json&) { return c.verdict; });
        const auto outcome = generate();
        ASSERT_TRUE(outcome.ok()) << outcome.error.toStdString();
        const json record = stored_record();
        EXPECT_EQ(record["images"], c.images);
        EXPECT_EQ(record["review"]["model"], "vision-1");
        EXPECT_EQ(record["review"]["contradiction"], c.contradiction);
        EXPECT_EQ(record["review"]["failure"], c.failure);
        std::lock_guard lock(mutex);
        ASSERT_EQ(prompts.size(), size_t(c.images));
        if (c.images == 2) {
            EXPECT_NE(prompts[1].find("剧情是古装，封面是现代都市"), std::string::npos);
            EXPECT_NE(prompts[1].find("请避免"), std::string::npos);
        }
        // The vision model saw the picture with the plot.
        ASSERT_EQ(chats.size(), 1u);
        EXPECT_EQ(chats[0]["model"], "vision-1");
        const json& content = chats[0]["messages"][1]["content"];
        EXPECT_NE(content[0]["text"].get<std::string>().find("古装短剧封面"), std::string::npos);
        EXPECT_EQ(content[1]["image_url"]["url"].get<std::string>().rfind("data:image/jpeg;base64,", 0), 0u);
    }
}

TEST_F(CoverGeneration, ThePromptIsDraftedFromTheFirstEpisodesSubtitles) {
    const auto drafted = pipeline::draft_cover_prompt(id, {}, &CoverGeneration::tune);
    ASSERT_TRUE(drafted.ok()) << drafted.error.toStdString();
    const QString prompt = db::get_project(id)->cover_prompt.value_or("");
    EXPECT_TRUE(prompt.startsWith("短剧《逆光之城》的竖版封面海报。剧情：落魄千金与冷面总裁因一纸契约结婚"))
        << prompt.toStdString();
    EXPECT_EQ(drafted.state.prompt, prompt);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(chats.size(), 1u);
        EXPECT_EQ(chats[0]["model"], "text-1");
        const std::string asked_text = chats[0]["messages"][1]["content"];
        for (const char* line : {"逆光之城", "我不会再回来了", "这份契约你签不签", "原来你才是林家千金"})
            EXPECT_NE(asked_text.find(line), std::string::npos) << line;
        EXPECT_EQ(asked_text.find("第四集的台词"), std::string::npos); // only the first episodes
    }

    // A failing text model leaves the prompt as it was; without a text model the title carries it.
    chat_refuses = true;
    const auto failed = pipeline::draft_cover_prompt(id, {}, &CoverGeneration::tune);
    EXPECT_TRUE(failed.error.startsWith("剧情简介生成失败：鉴权失败")) << failed.error.toStdString();
    EXPECT_EQ(db::get_project(id)->cover_prompt.value_or(""), prompt);
    db::save_settings({{"model_name", ""}});
    const auto plain = pipeline::draft_cover_prompt(id, {}, &CoverGeneration::tune);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.note, "未设置文本模型，提示词只含剧名");
    EXPECT_TRUE(
        db::get_project(id)->cover_prompt.value_or("").startsWith("短剧《逆光之城》的竖版封面海报。画面："));
}

TEST_F(CoverGeneration, TheCliGeneratesAndMakesTheGeneratedCoverTheCover) {
    const auto made = test::run_cli(dir(), {"--json", "project", "cover", QString::number(id), "--generate"});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    const json state = json::parse(made.out.toStdString());
    EXPECT_EQ(state["cover_ai"]["model"], "a");
    EXPECT_TRUE(QString::fromStdString(state["prompt"]).contains("落魄千金")); // drafted first
    EXPECT_FALSE(made.err.contains(KEY) || made.out.contains(KEY));

    const auto picked = test::run_cli(dir(), {"project", "cover", QString::number(id), "--pick", "ai"});
    ASSERT_EQ(picked.code, 0) << picked.err.toStdString();
    EXPECT_TRUE(picked.out.contains("封面：cover.jpg（生图模型 a）")) << picked.out.toStdString();
    EXPECT_EQ(bytes(out("cover.jpg")), bytes(out("cover_ai.jpg")));
    const json manifest = json::parse(bytes(out("manifest.json")).toStdString());
    EXPECT_EQ(manifest["cover"]["source"], "generated");
    EXPECT_EQ(manifest["cover"]["model"], "a");
    EXPECT_EQ(qc::read_sums(bytes(out("SHA256SUMS"))).at("cover.jpg"),
              qc::file_sha256(out("cover.jpg")).value());

    db::save_settings({{"cover_model", ""}});
    const auto none = test::run_cli(dir(), {"project", "cover", QString::number(id), "--generate"});
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(none.err.contains("未设置封面生图模型")) << none.err.toStdString();
}

} // namespace
