// The calls of the shared model client against a real local HTTP server speaking the
// OpenAI-compatible protocol: a chat call with images, image generation in each answer shape
// providers use, the chain of fallback models and where it stops, and an image over the cap.

#include "app/models/chat.h"
#include "app/models/images.h"
#include "tests/support/gate.h"
#include "tests/support/http_server.h"
#include "tests/support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using test::LocalHttpServer;
using namespace std::chrono_literals;

namespace {

const QString KEY = "sk-images-0a1b2c3d4e5f";
// A real 1×1 PNG, and the start of a JPEG.
const QByteArray PNG = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
const QByteArray JPEG = QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11) + QByteArray(32, '\x00');

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ModelCalls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(server.start());
    }
    void TearDown() override {
        gate.open();
        server.stop();
    }
    models::Service service() const { return {server.url() + "/v1", KEY, QString()}; }
    QString destination() const { return QDir(folder.path()).filePath("封面.png"); }
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); }
    static models::Call quick() {
        models::Call call = models::image_call();
        call.timeout = 2s;
        call.attempt_deadline = 5s;
        call.deadline = 10s;
        call.backoff = 10ms;
        return call;
    }
    // The generation answered per model by `answer`; every request seen in `asked`.
    void on_generation(std::function<void(const std::string& model, httplib::Response&)> answer) {
        server.server().Post("/v1/images/generations",
                             [this, answer](const httplib::Request& request, httplib::Response& response) {
                                 const std::string model = json::parse(request.body).value("model", "");
                                 {
                                     std::lock_guard lock(mutex);
                                     asked.push_back(model);
                                 }
                                 answer(model, response);
                             });
    }
    void forget_asked() {
        std::lock_guard lock(mutex);
        asked.clear();
    }
    std::vector<std::string> asked_models() {
        std::lock_guard lock(mutex);
        return asked;
    }

    QTemporaryDir folder;
    std::mutex mutex;
    std::vector<std::string> asked;
    test::Gate gate;
    LocalHttpServer server;
};

TEST_F(ModelCalls, AChatCallWithImagesSendsThemAsDataUrls) {
    server.server().Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& response) {
        // Some providers answer in parts.
        const json parts =
            json::array({{{"type", "text"}, {"text", "第一行"}}, {{"type", "text"}, {"text", "字幕"}}});
        response.set_content(json{{"choices", {{{"message", {{"content", parts}}}}}}}.dump(),
                             "application/json");
    });
    models::ChatRequest request;
    request.model = "vision-1";
    request.system = "Read the subtitle line.";
    request.text = "这张图里的字幕是什么？";
    request.images = {PNG, JPEG};
    request.temperature = 0;
    request.max_tokens = 64;
    models::Call call = quick();
    const auto answer = models::chat(service(), request, call);
    ASSERT_TRUE(std::holds_alternative<QString>(answer))
        << std::get<models::Failure>(answer).reason.toStdString();
    EXPECT_EQ(std::get<QString>(answer), "第一行字幕");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/v1/chat/completions");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + KEY.toStdString());
    const json body = json::parse(seen[0].body);
    EXPECT_EQ(body["model"], "vision-1");
    EXPECT_EQ(body["temperature"], 0);
    EXPECT_EQ(body["max_tokens"], 64);
    EXPECT_EQ(body["messages"][0], (json{{"role", "system"}, {"content", "Read the subtitle line."}}));
    const json& content = body["messages"][1]["content"];
    ASSERT_EQ(content.size(), 3u);
    EXPECT_EQ(content[0], (json{{"type", "text"}, {"text", "这张图里的字幕是什么？"}}));
    EXPECT_EQ(content[1]["type"], "image_url");
    EXPECT_EQ(content[1]["image_url"]["url"], "data:image/png;base64," + PNG.toBase64().toStdString());
    EXPECT_EQ(content[2]["image_url"]["url"], "data:image/jpeg;base64," + JPEG.toBase64().toStdString());

    // Bytes that are no JPEG or PNG are not sent anywhere.
    request.images = {QByteArray("GIF89a not for this")};
    const auto refused = models::chat(service(), request, call);
    ASSERT_TRUE(std::holds_alternative<models::Failure>(refused));
    EXPECT_EQ(std::get<models::Failure>(refused).reason, "图片只能是 JPEG 或 PNG");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ModelCalls, EveryAnswerShapeGivesTheImage) {
    server.server().Get("/files/cover.png", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(PNG.toStdString(), "image/png");
    });
    const std::string file_url = server.url().toStdString() + "/files/cover.png";
    const std::pair<const char*, json> shapes[] = {
        {"data[].url", {{"created", 1}, {"data", {{{"url", file_url}}}}}},
        {"data[].b64_json", {{"data", {{{"b64_json", PNG.toBase64().toStdString()}}}}}},
        {"images[].url", {{"images", {{{"url", file_url}}}}}},
        {"images[] of addresses", {{"images", {file_url}}}},
        {"a data address", {{"data", {{{"url", "data:image/png;base64," + PNG.toBase64().toStdString()}}}}}},
    };
    std::atomic<const json*> current{nullptr};
    on_generation([&current](const std::string&, httplib::Response& response) {
        response.set_content(current.load()->dump(), "application/json");
    });
    for (const auto& [name, shape] : shapes) {
        SCOPED_TRACE(name);
        QFile::remove(destination());
        current = &shape;
        server.clear_requests();
        models::ImageRequest request{.prompt = "古装短剧封面，女主角站在城楼上", .size = "1024x1536"};
        const auto made = models::generate_image(service(), {"gpt-image-2"}, request, destination(), quick());
        ASSERT_TRUE(std::holds_alternative<models::ImageMade>(made))
            << std::get<models::Failure>(made).reason.toStdString();
        EXPECT_EQ(std::get<models::ImageMade>(made).model, "gpt-image-2");
        EXPECT_EQ(read_all(destination()), PNG);
        EXPECT_EQ(files(), QStringList{"封面.png"}); // nothing left beside it

        const auto seen = server.requests();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + KEY.toStdString());
        EXPECT_EQ(json::parse(seen[0].body), (json{{"model", "gpt-image-2"},
                                                   {"prompt", "古装短剧封面，女主角站在城楼上"},
                                                   {"size", "1024x1536"},
                                                   {"n", 1}}));
        // The key is the provider's: an image address elsewhere never gets it.
        for (const auto& r : seen) {
            if (r.path == "/files/cover.png") {
                EXPECT_FALSE(r.has_header("Authorization"));
            }
        }
    }
}

TEST_F(ModelCalls, OnlyAModelWithoutAChannelMovesOn) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool moved_on;
        QString reason_starts; // when it stopped
        models::FailureKind kind;
    };
    using K = models::FailureKind;
    const Case cases[] = {
        {"503", 503, "", true, "", K::server_error},
        {"model_not_found", 404,
         R"({"error":{"code":"model_not_found","message":"The model does not exist"}})", true, "",
         K::unavailable},
        {"无可用渠道", 500,
         R"({"error":{"message":"当前分组 default 下对于模型 a 无可用渠道","type":"new_api_error"}})", true,
         "", K::unavailable},
        {"no available channel, said with 200", 200,
         R"({"error":{"message":"No available channel for model a"}})", true, "", K::unavailable},
        {"key refused", 401, R"({"error":{"message":"Incorrect API key provided"}})", false, "鉴权失败",
         K::refused_key},
        {"forbidden", 403, "", false, "鉴权失败", K::refused_key},
        {"balance", 402, R"({"error":{"message":"Payment required"}})", false, "余额不足", K::no_balance},
        {"quota", 429,
         R"({"error":{"code":"insufficient_quota","message":"You exceeded your current quota"}})", false,
         "余额不足", K::no_balance},
        {"moderation", 400,
         R"({"error":{"code":"content_policy_violation","message":"Your request was rejected by the safety system"}})",
         false, "审核拒绝", K::moderation},
    };
    std::atomic<const Case*> current{nullptr};
    on_generation([&current](const std::string& model, httplib::Response& response) {
        if (model == "b") {
            response.set_content(json{{"data", {{{"b64_json", PNG.toBase64().toStdString()}}}}}.dump(),
                                 "application/json");
            return;
        }
        response.status = current.load()->status;
        response.set_content(current.load()->body, "application/json");
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        forget_asked();
        QFile::remove(destination());
        const auto made =
            models::generate_image(service(), {"a", "", "b"}, {.prompt = "封面"}, destination(), quick());
        if (c.moved_on) {
            ASSERT_TRUE(std::holds_alternative<models::ImageMade>(made))
                << std::get<models::Failure>(made).reason.toStdString();
            EXPECT_EQ(std::get<models::ImageMade>(made).model, "b");
            EXPECT_EQ(asked_models(), (std::vector<std::string>{"a", "b"}));
            EXPECT_EQ(read_all(destination()), PNG);
        } else {
            ASSERT_TRUE(std::holds_alternative<models::Failure>(made));
            const models::Failure& failure = std::get<models::Failure>(made);
            EXPECT_EQ(failure.kind, c.kind);
            EXPECT_TRUE(failure.reason.startsWith(c.reason_starts)) << failure.reason.toStdString();
            EXPECT_EQ(asked_models(), std::vector<std::string>{"a"}); // neither retried nor moved on
            EXPECT_TRUE(files().isEmpty()) << files().join(",").toStdString();
        }
    }

    // Every model without a channel: the reason names the models tried.
    current = &cases[0];
    forget_asked();
    const auto none =
        models::generate_image(service(), {"a", "c"}, {.prompt = "封面"}, destination(), quick());
    ASSERT_TRUE(std::holds_alternative<models::Failure>(none));
    EXPECT_TRUE(std::get<models::Failure>(none).reason.startsWith("已依次尝试 a → c，均不可用："))
        << std::get<models::Failure>(none).reason.toStdString();
    EXPECT_EQ(asked_models(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(ModelCalls, AGenerationThatTimesOutIsNotPassedOn) {
    on_generation([this](const std::string&, httplib::Response& response) {
        gate.wait();
        response.set_content("{}", "application/json");
    });
    models::Call call = quick();
    call.timeout = 1s;
    call.attempt_deadline = 1s;
    const auto made = models::generate_image(service(), {"a", "b"}, {.prompt = "封面"}, destination(), call);
    ASSERT_TRUE(std::holds_alternative<models::Failure>(made));
    EXPECT_EQ(std::get<models::Failure>(made).kind, models::FailureKind::timed_out);
    EXPECT_EQ(std::get<models::Failure>(made).reason, "服务器响应超时");
    EXPECT_EQ(asked_models(), std::vector<std::string>{"a"});
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(ModelCalls, AnImageOverTheCapLeavesNothingHalfWritten) {
    // Large enough to arrive in several pieces, so a part of it would be on disk by the cap.
    const std::string huge = PNG.toStdString() + std::string(3 * 1024 * 1024, '\0');
    server.server().Get("/files/huge.png", [&huge](const httplib::Request&, httplib::Response& response) {
        response.set_content(huge, "image/png");
    });
    const std::string url = server.url().toStdString() + "/files/huge.png";
    const json answers[] = {
        {{"data", {{{"url", url}}}}},
        {{"data", {{{"b64_json", QByteArray::fromStdString(huge).toBase64().toStdString()}}}}},
        {{"data", {{{"b64_json", "this is not base64 at all!"}}}}},
        {{"data", {{{"b64_json", QByteArray("<html>not an image</html>").toBase64().toStdString()}}}}},
        {{"data", json::array()}},
    };
    std::atomic<const json*> current{nullptr};
    on_generation([&current](const std::string&, httplib::Response& response) {
        response.set_content(current.load()->dump(), "application/json");
    });
    // The cover already there stays as it was.
    {
        QFile old(destination());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the previous cover");
    }
    models::Call call = quick();
    call.max_answer = 1024 * 1024;
    for (const json& answer : answers) {
        SCOPED_TRACE(answer.dump().substr(0, 80));
        current = &answer;
        const auto made =
            models::generate_image(service(), {"gpt-image-2"}, {.prompt = "封面"}, destination(), call);
        ASSERT_TRUE(std::holds_alternative<models::Failure>(made));
        EXPECT_FALSE(std::get<models::Failure>(made).reason.isEmpty());
        EXPECT_EQ(read_all(destination()), "the previous cover");
        EXPECT_EQ(files(), QStringList{"封面.png"});
    }
}

} // namespace
