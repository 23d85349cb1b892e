// Subtitle translation against real local HTTPS servers that speak each provider's documented
// protocol: request shapes, keys, batching, retries, refusals, hangs, huge answers, the cache and
// the limit of requests in flight.

#include "app/process/service_endpoint.h"
#include "app/translate/translator.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_store.h"

#include <QCryptographicHash>
#include <QUrlQuery>
#include <atomic>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

using nlohmann::json;
using test::LocalHttpServer;
using namespace std::chrono_literals;

namespace {

// Drives the subtitle translator over HTTPS against a server in the same process and checks both
// ends: the texts or the reason that come back, and the requests the server recorded. The fixture
// makes the client accept the local certificate and starts the server; a test then installs a
// handler for one provider's path, calls translate_texts and compares. Handlers answer "T(text)",
// so an answer shows which text it belongs to. They run on the server's threads, which is why
// counters shared with a test are atomic.
const QString DEEPL_KEY = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0:fx";
const QString OPENAI_KEY = "sk-test-1a2b3c4d5e6f7a8b";
// Written as "APPID:secret"; the Baidu test checks that the first half is sent and the second only
// goes into the signature.
const QString BAIDU_KEY = "20240501000123456:Secr3tBaiduKey99";

// "T(text)": what every test server makes of a text, so answers can be checked.
std::string translated(const std::string& text) {
    return "T(" + text + ")";
}

// Numbers the texts from 1, so they all differ and a swapped or lost answer shows; with the
// default prefix, element 0 is 第1句.
std::vector<QString> texts(int count, const QString& prefix = "第%1句") {
    std::vector<QString> out;
    for (int i = 1; i <= count; ++i)
        out.push_back(prefix.arg(i));
    return out;
}

// Adds a running HTTPS server to the temporary store. The server is a member, so each test starts
// with an empty list of requests.
class Translation : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        // The certificates must exist before their CA can be named to the client, and both are
        // needed before the first request.
        ASSERT_EQ(test::test_certificates().error, QString());
        remote::set_ca_file_for_tests(test::test_certificates().ca);
        ASSERT_TRUE(server.start());
    }
    void TearDown() override {
        server.stop();
        // The extra CA outlives the fixture, so it is cleared for the tests that follow.
        remote::set_ca_file_for_tests({});
    }
    // A working configuration that tests copy and alter in one or two places. The address is a
    // base to which the provider's path is added; for the OpenAI style that base already includes
    // /v1. The short limits and the 10 ms back-off keep tests with retries quick.
    translate::Config config(const QString& provider) const {
        translate::Config c;
        c.provider = provider;
        c.key = provider == "deepl" ? DEEPL_KEY : provider == "baidu" ? BAIDU_KEY : OPENAI_KEY;
        c.model = "gpt-4o-mini";
        c.address = provider == "openai" ? server.url() + "/v1" : server.url();
        c.target = "en";
        c.proxy = QString();
        c.timeout = 2s;
        c.deadline = 5s;
        c.backoff = 10ms;
        return c;
    }
    // A DeepL /v2/translate that translates every text; `before` may answer instead (true).
    void serve_deepl(std::function<bool(httplib::Response&)> before = {}) {
        // `before` is captured by value because the handler is kept and called after serve_deepl
        // has returned. When it returns true it has filled in the answer itself; when it returns
        // false the normal translation follows, which lets a test delay or count requests without
        // writing its own handler.
        server.server().Post("/v2/translate", [before](const httplib::Request& req, httplib::Response& res) {
            if (before && before(res))
                return;
            const json body = json::parse(req.body);
            json out = json::array();
            for (const auto& text : body["text"])
                out.push_back(
                    {{"detected_source_language", "ZH"}, {"text", translated(text.get<std::string>())}});
            res.set_content(json{{"translations", out}}.dump(), "application/json");
        });
    }

    LocalHttpServer server{LocalHttpServer::Tls::Trusted};
};

// Unwraps a result that should be a success. ADD_FAILURE is used because FAIL would return without
// a value, which a function with a result cannot do. After a failure the list is empty, so tests
// check its size before indexing.
std::vector<QString> ok(const std::variant<std::vector<QString>, QString>& result) {
    if (const auto* reason = std::get_if<QString>(&result)) {
        ADD_FAILURE() << "translation failed: " << reason->toStdString();
        return {};
    }
    return std::get<std::vector<QString>>(result);
}

// The counterpart of ok(): an unexpected success is recorded as a failure and gives an empty
// reason.
QString failed(const std::variant<std::vector<QString>, QString>& result) {
    if (const auto* reason = std::get_if<QString>(&result))
        return *reason;
    ADD_FAILURE() << "translation succeeded";
    return {};
}

TEST_F(Translation, DeepLRequestShapeAndBatchesOfFifty) {
    serve_deepl();
    const auto input = texts(120);
    const auto out = ok(translate::translate_texts(config("deepl"), input));
    ASSERT_EQ(out.size(), 120u);
    EXPECT_EQ(out[0], QString::fromStdString(translated("第1句")));
    // The last text is in the third batch, so this also checks that the batches are joined in
    // input order.
    EXPECT_EQ(out[119], QString::fromStdString(translated("第120句")));

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    std::vector<size_t> sizes;
    for (const auto& r : seen) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/v2/translate");
        EXPECT_EQ(r.header("Authorization"), "DeepL-Auth-Key " + DEEPL_KEY.toStdString());
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        const json body = json::parse(r.body);
        // The short code "en" from the configuration is turned into the variant this provider
        // expects.
        EXPECT_EQ(body["target_lang"], "EN-US");
        sizes.push_back(body["text"].size());
    }
    // 120 texts at no more than 50 a request make 50, 50 and 20.
    EXPECT_EQ(sizes, (std::vector<size_t>{50, 50, 20}));
}

TEST_F(Translation, OpenAiCompatibleAnswerInACodeFence) {
    server.server().Post("/v1/chat/completions", [](const httplib::Request& req, httplib::Response& res) {
        const json body = json::parse(req.body);
        // The message content is itself a JSON text inside the JSON body, so it has to be parsed a
        // second time.
        const json sent = json::parse(body["messages"].back()["content"].get<std::string>());
        json out = json::array();
        for (const auto& text : sent)
            out.push_back(translated(text.get<std::string>()));
        // The array comes wrapped in a Markdown code fence, and the translator must take the fence
        // off before parsing.
        const std::string content = "```json\n" + out.dump() + "\n```";
        res.set_content(
            json{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}}.dump(),
            "application/json");
    });
    const auto out = ok(translate::translate_texts(config("openai"), {"你好", "", "<i>再见</i>\n明天见"}));
    // Three texts go in, two are sent and three come out: the empty one keeps its place without
    // being translated. The line break inside the last cue survives because it travels within a
    // JSON string.
    EXPECT_EQ(out, (std::vector<QString>{"T(你好)", "", "T(<i>再见</i>\n明天见)"}));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + OPENAI_KEY.toStdString());
    const json body = json::parse(seen[0].body);
    EXPECT_EQ(body["model"], "gpt-4o-mini");
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_NE(body["messages"][0]["content"].get<std::string>().find("English"), std::string::npos);
    // The batch as a JSON array of strings; the empty cue is not sent.
    EXPECT_EQ(json::parse(body["messages"][1]["content"].get<std::string>()),
              json::array({"你好", "<i>再见</i>\n明天见"}));
}

TEST_F(Translation, BaiduSignedFormAndKeyForm) {
    server.server().Post("/api/trans/vip/translate", [](const httplib::Request& req, httplib::Response& res) {
        const std::string q = req.get_param_value("q");
        // Recomputes the signature as the MD5 of app id, text, salt and secret in that order. The
        // text is taken after form decoding, so the client must sign the plain text and not its
        // encoded form.
        const std::string expected_sign =
            QCryptographicHash::hash(QByteArray::fromStdString(req.get_param_value("appid") + q +
                                                               req.get_param_value("salt") +
                                                               "Secr3tBaiduKey99"),
                                     QCryptographicHash::Md5)
                .toHex()
                .toStdString();
        if (req.get_param_value("sign") != expected_sign ||
            req.get_param_value("appid") != "20240501000123456") {
            res.set_content(R"({"error_code":"54001","error_msg":"Invalid Sign"})", "application/json");
            return;
        }
        json results = json::array();
        // One result is made for each line of q. That is why a line break inside a cue has to
        // become a space before sending; otherwise one cue would come back as two results.
        for (const QString& line : QString::fromStdString(q).split('\n'))
            results.push_back({{"src", line.toStdString()}, {"dst", translated(line.toStdString())}});
        res.set_content(
            json{{"from", "zh"}, {"to", req.get_param_value("to")}, {"trans_result", results}}.dump(),
            "application/json");
    });
    const auto out = ok(translate::translate_texts(config("baidu"), {"第一行\n第二行", "你好&再见=1"}));
    // A cue's lines travel as one line; form-special characters survive.
    EXPECT_EQ(out, (std::vector<QString>{"T(第一行 第二行)", "T(你好&再见=1)"}));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    const QUrlQuery form(QString::fromStdString(seen[0].body));
    EXPECT_EQ(form.queryItemValue("from"), "auto");
    EXPECT_EQ(form.queryItemValue("to"), "en");
    // The secret half of the key is never sent, only used to sign.
    EXPECT_EQ(seen[0].body.find("Secr3tBaiduKey99"), std::string::npos);

    auto wrong = config("baidu");
    wrong.key = "20240501000123456:WrongSecret";
    // The refusal arrives with HTTP status 200 and an error code in the body, so the translator
    // has to look for the code as well as the status.
    EXPECT_EQ(failed(translate::translate_texts(wrong, {"你好"})), "翻译密钥无效");
    // Without a colon there is no app id to split off, so the reason explains the expected form
    // instead of calling the key invalid.
    wrong.key = "no-colon-key";
    EXPECT_EQ(failed(translate::translate_texts(wrong, {"你好"})), "百度翻译密钥需写成「APPID:密钥」");
}

TEST_F(Translation, RetryAfterIsHonouredOn429) {
    std::atomic<int> calls{0};
    serve_deepl([&](httplib::Response& res) {
        // The first request gets the 429; the second falls through to the normal answer.
        if (++calls > 1)
            return false;
        res.status = 429;
        res.set_header("Retry-After", "1");
        return true;
    });
    const auto started = std::chrono::steady_clock::now();
    const auto out = ok(translate::translate_texts(config("deepl"), {"你好"}));
    EXPECT_EQ(out, std::vector<QString>{"T(你好)"});
    EXPECT_EQ(calls.load(), 2);
    // The service asked for a second; the configured back-off is only 10 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
}

TEST_F(Translation, FailuresAndTheirRetries) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        int requests; // made in all
        QString reason;
    };
    // A 503 is tried once and then three more times, 4 requests in all; the other answers would
    // not improve with a repeat and cost one. A message in the provider's JSON is appended in
    // brackets, and an empty body gives the status alone.
    const Case cases[] = {
        {"refused key", 401, R"({"message":"Unauthorized"})", 1, "翻译密钥无效"},
        {"forbidden", 403, "", 1, "翻译密钥无效"},
        {"server error, retried three times", 503, "", 4, "翻译服务返回 503"},
        {"bad request", 400, R"({"message":"Value for 'target_lang' not supported."})", 1,
         "翻译服务返回 400（Value for 'target_lang' not supported.）"},
        {"quota", 456, "", 1, "翻译额度已用完"},
        {"wrong count", 200, R"({"translations":[{"text":"only one"}]})", 1,
         "翻译结果条数不符（应为 2 条，收到 1 条）"},
        {"not JSON", 200, "<html>", 1, "DeepL 的回答格式无法识别"},
    };
    for (const Case& c : cases) {
        server.stop();
        // A new server for each case starts its request list at zero, so the count below belongs
        // to this case alone.
        LocalHttpServer fresh(LocalHttpServer::Tls::Trusted);
        fresh.server().Post("/v2/translate", [&c](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, "application/json");
        });
        ASSERT_TRUE(fresh.start());
        auto cfg = config("deepl");
        cfg.address = fresh.url();
        // A cached answer would avoid the request that the case wants to count.
        cfg.use_cache = false;
        // Two texts are sent because the "wrong count" case answers with one and expects both
        // numbers in its reason.
        EXPECT_EQ(failed(translate::translate_texts(cfg, {"一", "二"})), c.reason) << c.name;
        EXPECT_EQ(int(fresh.requests().size()), c.requests) << c.name;
    }
}

TEST_F(Translation, AHangingServiceTimesOutAndIsRetried) {
    std::atomic<int> calls{0};
    serve_deepl([&](httplib::Response&) {
        ++calls;
        // Longer than both the 1 s timeout and the 1.5 s deadline set below, so no attempt can
        // succeed.
        std::this_thread::sleep_for(2500ms);
        return false;
    });
    auto cfg = config("deepl");
    cfg.timeout = 1s;
    cfg.deadline = 1500ms;
    EXPECT_EQ(failed(translate::translate_texts(cfg, {"你好"})), "服务器响应超时");
    // One attempt and three retries, the same limit as for a server error.
    EXPECT_EQ(calls.load(), 4);
}

TEST_F(Translation, AHugeAnswerIsRefused) {
    serve_deepl([](httplib::Response& res) {
        // 3 MiB of blanks before "{}" is still valid JSON, so against the 1 MiB limit the size is
        // the first thing wrong with it.
        res.set_content(std::string(3 * 1024 * 1024, ' ') + "{}", "application/json");
        return true;
    });
    auto cfg = config("deepl");
    cfg.max_answer = 1024 * 1024;
    const QString reason = failed(translate::translate_texts(cfg, {"你好"}));
    EXPECT_TRUE(reason.startsWith("响应内容超过")) << reason.toStdString();
    EXPECT_EQ(server.requests().size(), 1u); // not retried
}

TEST_F(Translation, TheKeyNeverAppearsInAReason) {
    server.server().Post("/v2/translate", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 400;
        // The server repeats the Authorization header in its error message, and messages from a
        // 400 are quoted in the reason, so the key would reach the user unless it is masked.
        res.set_content(json{{"message", "bad key " + req.get_header_value("Authorization")}}.dump(),
                        "application/json");
    });
    const QString reason = failed(translate::translate_texts(config("deepl"), {"你好"}));
    EXPECT_FALSE(reason.contains(DEEPL_KEY)) << reason.toStdString();
    // The first 20 characters are checked as well, since a shortened message could hold part of
    // the key without matching it whole.
    EXPECT_FALSE(reason.contains(DEEPL_KEY.left(20))) << reason.toStdString();
    EXPECT_TRUE(reason.contains("••••")) << reason.toStdString();
}

TEST_F(Translation, TheCacheMakesARerunFree) {
    serve_deepl();
    ok(translate::translate_texts(config("deepl"), {"一", "二"}));
    ASSERT_EQ(server.requests().size(), 1u);
    // The order is changed and a new text placed in the middle, so cached and fresh answers have
    // to be merged by position.
    const auto out = ok(translate::translate_texts(config("deepl"), {"二", "三", "一"}));
    EXPECT_EQ(out, (std::vector<QString>{"T(二)", "T(三)", "T(一)"}));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(json::parse(seen[1].body)["text"], json::array({"三"})); // only what is new
    // Another language is another translation.
    auto ja = config("deepl");
    ja.target = "ja";
    ok(translate::translate_texts(ja, {"一"}));
    // The text 一 is already cached for English, yet Japanese needs a request of its own: the
    // target language is part of what the cache looks up.
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(Translation, AtMostTwoRequestsInFlight) {
    std::atomic<int> now{0}, most{0};
    serve_deepl([&](httplib::Response&) {
        const int in = ++now;
        // Raises the maximum without a lock. If another thread changed it first, the exchange
        // fails and reloads `seen`, and the loop ends once the stored value is at least `in`.
        for (int seen = most.load(); in > seen && !most.compare_exchange_weak(seen, in);)
            ;
        // Holds each request long enough for the others to arrive, so a missing limit would show
        // as more than two.
        std::this_thread::sleep_for(300ms);
        --now;
        return false;
    });
    std::vector<std::future<std::variant<std::vector<QString>, QString>>> runs;
    // Five separate calls on their own threads, with different texts and no cache, so the limit
    // has to be shared between calls and not kept within one.
    for (int i = 0; i < 5; ++i) {
        auto cfg = config("deepl");
        cfg.use_cache = false;
        runs.push_back(std::async(std::launch::async, [cfg, i] {
            return translate::translate_texts(cfg, {QString("句子 %1").arg(i)});
        }));
    }
    for (auto& run : runs)
        ok(run.get());
    // Exactly two: more would break the limit, and one would mean that requests were not running
    // side by side.
    EXPECT_EQ(most.load(), 2);
}

TEST_F(Translation, LanguagesAndSettingsProblems) {
    struct Case {
        QString provider, target, key;
        QString reason;
    };
    // "xx" is unknown altogether, while "th" is a known language that this provider does not
    // offer, so the two reasons differ. A line break in a key could end the Authorization header
    // and begin another, so control characters are refused.
    const Case cases[] = {
        {"none", "en", "k", "未选择翻译服务"},
        {"deepl", "xx", DEEPL_KEY, "不支持的目标语言「xx」"},
        {"deepl", "th", DEEPL_KEY, "DeepL 不支持目标语言「th」"},
        {"deepl", "en", "", "未填写翻译密钥"},
        {"deepl", "en", "key\nX-Injected: 1", "翻译密钥含有不可见的控制字符"},
    };
    for (const Case& c : cases) {
        auto cfg = config(c.provider);
        cfg.target = c.target;
        cfg.key = c.key;
        EXPECT_EQ(failed(translate::translate_texts(cfg, {"你好"})), c.reason) << c.provider.toStdString();
    }
    // All of these are settled from the configuration alone, before anything is sent.
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
