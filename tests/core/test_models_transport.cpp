// The shared client for remote models against a real local HTTP server: a stop while a request
// runs, Retry-After and its bounds, the deadline of a whole call, the limit of calls in flight,
// the answer cap, a run's breaker, and a key that the service echoes back.

#include "app/log/app_log.h"
#include "app/models/call_budget.h"
#include "app/models/chat.h"
#include "app/models/in_flight.h"
#include "tests/support/gate.h"
#include "tests/support/http_server.h"
#include "tests/support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using test::LocalHttpServer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const QString KEY = "sk-models-7c1d2e3f4a5b6c7d";

std::string chat_answer(const std::string& content) {
    return json{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}}.dump();
}

using ChatResult = std::variant<QString, models::Failure>;

models::Failure failed(const ChatResult& result) {
    if (const auto* failure = std::get_if<models::Failure>(&result))
        return *failure;
    ADD_FAILURE() << "the call answered: " << std::get<QString>(result).toStdString();
    return {};
}

QString answered(const ChatResult& result) {
    if (const auto* text = std::get_if<QString>(&result))
        return *text;
    ADD_FAILURE() << "the call failed: " << std::get<models::Failure>(result).reason.toStdString();
    return {};
}

models::ChatRequest hello_request() {
    models::ChatRequest request;
    request.model = "gpt-4o-mini";
    request.text = "你好";
    return request;
}

class ModelTransport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    void TearDown() override {
        gate.open();
        server.stop();
    }
    models::Service service() const { return {server.url() + "/v1", KEY, QString()}; }
    static models::Call quick() {
        models::Call call;
        call.timeout = 2s;
        call.attempt_deadline = 5s;
        call.deadline = 10s;
        call.backoff = 10ms;
        return call;
    }
    static models::ChatRequest hello() { return hello_request(); }
    // Every chat call answered by `answer`, counted.
    void on_chat(std::function<void(int, const httplib::Request&, httplib::Response&)> answer) {
        server.server().Post("/v1/chat/completions",
                             [this, answer](const httplib::Request& request, httplib::Response& response) {
                                 answer(++calls, request, response);
                             });
    }

    std::atomic<int> calls{0};
    test::Gate gate;
    LocalHttpServer server;
};

TEST_F(ModelTransport, AStopEndsARunningRequest) {
    on_chat([this](int, const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content(chat_answer("迟到的回答"), "application/json");
    });
    std::atomic<bool> stop{false};
    models::Call call = quick();
    call.timeout = 30s;
    call.attempt_deadline = 60s;
    call.deadline = 60s;
    call.stop = [&stop] { return stop.load(); };
    auto pending = std::async(std::launch::async, [&] { return models::chat(service(), hello(), call); });
    ASSERT_TRUE(gate.wait_for_arrivals(1));

    const auto stopped_at = Clock::now();
    stop = true;
    ASSERT_EQ(pending.wait_for(20s), std::future_status::ready);
    const auto took = Clock::now() - stopped_at;
    const models::Failure failure = failed(pending.get());
    EXPECT_EQ(failure.kind, models::FailureKind::stopped);
    EXPECT_EQ(failure.reason, "已暂停");
    // libcurl asks the stop check about once a second while nothing arrives.
    EXPECT_LT(took, 2500ms);
    EXPECT_EQ(gate.arrived(), 1); // a stopped call is not tried again
}

TEST(ModelTransportSilent, AStopEndsATlsHandshakeThatNeverAnswers) {
    test::SilentServer silent;
    ASSERT_TRUE(silent.listening());
    models::Call call;
    call.timeout = 30s;
    const auto started = Clock::now();
    // Wanted a moment after the start, while the handshake waits for a greeting that never comes.
    call.stop = [started] { return Clock::now() - started > 300ms; };
    const ChatResult result =
        models::chat({silent.url("https") + "/v1", KEY, QString()}, hello_request(), call);
    const auto took = Clock::now() - started;
    EXPECT_EQ(failed(result).kind, models::FailureKind::stopped);
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 2500ms);
}

TEST_F(ModelTransport, RetryAfterIsHonouredWithinBounds) {
    struct Case {
        const char* name;
        std::string retry_after;
        std::chrono::milliseconds longest_wait;
        std::chrono::milliseconds deadline;
        int requests;
        bool answered;
        std::chrono::milliseconds at_least;
    };
    const Case cases[] = {
        {"waited out", "1", 5s, 10s, 2, true, 900ms},
        {"none asked: the back-off", "", 5s, 10s, 2, true, 0ms},
        {"longer than the caller waits", "120", 60s, 300s, 1, false, 0ms},
        {"past the deadline of the call", "3", 60s, 2s, 1, false, 0ms},
    };
    std::atomic<const Case*> current{nullptr};
    on_chat([&current](int n, const httplib::Request&, httplib::Response& response) {
        if (n == 1) {
            response.status = 429;
            if (!current.load()->retry_after.empty())
                response.set_header("Retry-After", current.load()->retry_after);
            return;
        }
        response.set_content(chat_answer("好"), "application/json");
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        calls = 0;
        models::Call call = quick();
        call.longest_wait = c.longest_wait;
        call.deadline = c.deadline;
        const auto started = Clock::now();
        const ChatResult result = models::chat(service(), hello(), call);
        const auto took = Clock::now() - started;
        EXPECT_EQ(calls.load(), c.requests);
        EXPECT_GE(took, c.at_least);
        if (c.answered) {
            EXPECT_EQ(answered(result), "好");
        } else {
            const models::Failure failure = failed(result);
            EXPECT_EQ(failure.kind, models::FailureKind::rate_limited);
            EXPECT_EQ(failure.reason, "请求过于频繁（HTTP 429）");
            EXPECT_LT(took, 2s); // not waited out
        }
    }
}

TEST_F(ModelTransport, TheWholeCallHasADeadline) {
    on_chat([this](int, const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content(chat_answer("迟到的回答"), "application/json");
    });
    models::Call call = quick();
    call.timeout = 1s;
    call.attempt_deadline = 1s;
    call.deadline = 1500ms;
    call.retries = 3;
    const auto started = Clock::now();
    const models::Failure failure = failed(models::chat(service(), hello(), call));
    EXPECT_EQ(failure.kind, models::FailureKind::timed_out);
    EXPECT_EQ(failure.reason, "服务器响应超时");
    // Three retries were allowed; the deadline of the whole call left room for one.
    EXPECT_LE(gate.arrived(), 2);
    EXPECT_LT(Clock::now() - started, 5s);
}

TEST_F(ModelTransport, CallsInFlightAreLimited) {
    on_chat([this](int, const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content(chat_answer("好"), "application/json");
    });
    models::InFlightLimit limit(2);
    models::Call call = quick();
    call.timeout = 20s;
    call.attempt_deadline = 30s;
    call.deadline = 30s;
    call.limit = &limit;
    std::vector<std::future<ChatResult>> runs;
    for (int i = 0; i < 5; ++i)
        runs.push_back(
            std::async(std::launch::async, [&] { return models::chat(service(), hello(), call); }));
    ASSERT_TRUE(gate.wait_for_arrivals(2));
    EXPECT_FALSE(gate.wait_for_arrivals(3, 500ms)) << "a third request went out beside two";

    // A call waiting for a slot ends on a stop without ever sending.
    models::Call stoppable = call;
    std::atomic<bool> stop{false};
    stoppable.stop = [&stop] { return stop.load(); };
    auto waiting =
        std::async(std::launch::async, [&] { return models::chat(service(), hello(), stoppable); });
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
    stop = true;
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(failed(waiting.get()).kind, models::FailureKind::stopped);

    gate.open();
    for (auto& run : runs)
        EXPECT_EQ(answered(run.get()), "好");
    EXPECT_EQ(calls.load(), 5);
}

TEST_F(ModelTransport, AnAnswerOverTheCapIsRefused) {
    on_chat([](int, const httplib::Request&, httplib::Response& response) {
        response.set_content(chat_answer(std::string(64 * 1024, 'x')), "application/json");
    });
    models::Call call = quick();
    call.max_answer = 16 * 1024;
    const models::Failure failure = failed(models::chat(service(), hello(), call));
    EXPECT_EQ(failure.kind, models::FailureKind::too_large);
    EXPECT_TRUE(failure.reason.startsWith("响应内容超过")) << failure.reason.toStdString();
    EXPECT_EQ(calls.load(), 1); // it would be as large again
}

TEST_F(ModelTransport, ABreakerGivesUpADeadOrRefusingServiceForTheRun) {
    struct Case {
        const char* name;
        std::vector<int> statuses; // of each request; the last one repeats
        int retries;
        int requests; // for five calls
        int failed;   // of the five
    };
    const Case cases[] = {
        {"down", {500}, 0, 3, 5},
        {"down, with retries", {503}, 3, 3, 5},
        {"key refused", {401}, 0, 1, 5},
        {"no balance", {402}, 0, 1, 5},
        {"answers in between", {500, 500, 200, 500, 500}, 0, 5, 4},
        {"a bad request is no sign of a dead service", {400}, 0, 5, 5},
    };
    std::atomic<const Case*> current{nullptr};
    on_chat([&current](int n, const httplib::Request&, httplib::Response& response) {
        const auto& statuses = current.load()->statuses;
        response.status = statuses[std::min<size_t>(size_t(n - 1), statuses.size() - 1)];
        response.set_content(response.status == 200 ? chat_answer("好") : R"({"error":{"message":"oops"}})",
                             "application/json");
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        calls = 0;
        models::CallBudget budget;
        models::Call call = quick();
        call.retries = c.retries;
        call.budget = &budget;
        QStringList reasons;
        for (int i = 0; i < 5; ++i) {
            const ChatResult result = models::chat(service(), hello(), call);
            if (const auto* failure = std::get_if<models::Failure>(&result))
                reasons << failure->reason;
        }
        EXPECT_EQ(calls.load(), c.requests);
        EXPECT_EQ(reasons.size(), c.failed);
        if (c.requests < 5) {
            // One reason for the run: the later calls carry the one that opened the breaker.
            EXPECT_EQ(QSet<QString>(reasons.begin(), reasons.end()).size(), 1)
                << reasons.join(" | ").toStdString();
            EXPECT_TRUE(budget.refusal());
        } else {
            EXPECT_FALSE(budget.refusal());
        }
    }
}

TEST_F(ModelTransport, AnEchoedKeyReachesNoReasonNorTheLog) {
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    applog::start(logs.path(), applog::Level::debug, "test"); // nothing hidden at the log's level
    on_chat([](int n, const httplib::Request& request, httplib::Response& response) {
        const std::string echoed = request.get_header_value("Authorization");
        if (n == 1) {
            response.status = 401;
            response.set_content(
                json{{"error", {{"message", "Incorrect API key provided: " + echoed}}}}.dump(),
                "application/json");
            return;
        }
        response.set_content(chat_answer("您的密钥是 " + echoed), "application/json");
    });
    models::Call call = quick();
    call.retries = 0;
    const models::Failure failure = failed(models::chat(service(), hello(), call));
    EXPECT_EQ(failure.kind, models::FailureKind::refused_key);
    EXPECT_FALSE(failure.reason.contains(KEY)) << failure.reason.toStdString();
    EXPECT_FALSE(failure.detail.contains(KEY)) << failure.detail.toStdString();
    EXPECT_TRUE(failure.reason.contains("••••")) << failure.reason.toStdString();
    // Nor through an answer into whatever file the caller writes.
    const QString text = answered(models::chat(service(), hello(), call));
    EXPECT_FALSE(text.contains(KEY)) << text.toStdString();
    applog::stop();

    QFile log(QDir(applog::log_dir(logs.path())).filePath("vantorel.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray written = log.readAll();
    EXPECT_TRUE(written.contains("/v1/chat/completions")) << written.toStdString();
    EXPECT_FALSE(written.contains(KEY.toUtf8())) << written.toStdString();
}

} // namespace
