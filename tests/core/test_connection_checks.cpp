// The settings page's connection tests against a real local server: the model list check and the
// service check, their messages, and where the key goes.

#include "app/models/model_list.h"
#include "app/process/service_endpoint.h"
#include "app/service/connection_checks.h"
#include "tests/support/http_server.h"

#include <gtest/gtest.h>

using test::LocalHttpServer;
using namespace std::chrono_literals;

namespace {

// These tests run the two connection checks against a local HTTP server that gives canned answers
// and logs what it receives. Each check returns an ok flag and a message for the user, so the
// tests compare both, then read the request log to see which address and credentials really went
// out. A model absent from the list still counts as connected, whereas transport errors, error
// statuses and unusable bodies count as failures. The key below appears in the model checks, which
// verify that it reaches the configured host and stays out of messages.
const QString KEY = "sk-test-9f8e7d6c5b4a";
const QString ALL_LISTED = "接口已连接，所填模型均在平台模型列表中";
const QString SOME_MISSING = "接口已连接；以下模型未在平台模型列表中：";

// Two entries are ordinary and three are odd: a bare text, an object without an id and a numeric
// id. The odd ones must not spoil the reading of the others.
constexpr char MODEL_LIST[] = R"({"object":"list","data":[
    {"id":"gpt-4o-mini","object":"model"},
    {"id":"gpt-image-2"},
    "not-an-object",
    {"object":"model"},
    {"id":17}
]})";

// The size comparison requires some text after the fixed prefix, so a failure can't reach the user
// without a reason.
void expect_failure(const remote::CheckOutcome& outcome) {
    EXPECT_FALSE(outcome.ok) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.message.startsWith("连接失败：")) << outcome.message.toStdString();
    EXPECT_GT(outcome.message.size(), QString("连接失败：").size()) << "no reason given";
}

class ModelCheck : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    // The check appends /models itself, so requests arrive at /v1/models.
    QString base() const { return server.url() + "/v1"; }

    LocalHttpServer server;
};

TEST_F(ModelCheck, ListedAndMissingModels) {
    server.answer("/v1/models", 200, MODEL_LIST);
    struct Case {
        QStringList wanted;
        QString message;
    };
    const Case cases[] = {
        {{"gpt-4o-mini", "", "gpt-image-2"}, ALL_LISTED},
        {{"", "", ""}, ALL_LISTED},
        {{}, ALL_LISTED},
        {{"gpt-4o-mini", "vision-x", "gpt-image-2"}, SOME_MISSING + "vision-x"},
        {{"text-y", "vision-x", " gpt-image-2 "}, SOME_MISSING + "text-y、vision-x"},
        {{"not-an-object"}, SOME_MISSING + "not-an-object"}, // a bare text in the list is no model
        {{"17"}, ALL_LISTED},
    };
    for (const Case& c : cases) {
        const remote::CheckOutcome outcome = models::test_models(base(), KEY, c.wanted);
        EXPECT_TRUE(outcome.ok) << c.wanted.join(',').toStdString();
        EXPECT_EQ(outcome.message, c.message) << c.wanted.join(',').toStdString();
    }
    for (const auto& seen : server.requests()) {
        EXPECT_EQ(seen.method, "GET");
        EXPECT_EQ(seen.target, "/v1/models");
        EXPECT_EQ(seen.header("Authorization"), "Bearer " + KEY.toStdString());
    }
}

TEST_F(ModelCheck, AnswersWithoutAList) {
    const std::pair<std::string, QString> cases[] = {
        {"", ALL_LISTED},           // empty body reads as {}
        {"{}", SOME_MISSING + "m"}, // no data: nothing listed
        {R"({"data":{"id":"m"}})", SOME_MISSING + "m"},
    };
    for (const auto& [body, message] : cases) {
        server.answer("/v1/models", 200, body);
        const QStringList wanted = body.empty() ? QStringList{} : QStringList{"m"};
        const remote::CheckOutcome outcome = models::test_models(base(), KEY, wanted);
        EXPECT_TRUE(outcome.ok) << body;
        EXPECT_EQ(outcome.message, message) << body;
    }
}

TEST_F(ModelCheck, AddressAndKeyAreCleaned) {
    server.answer("/v1/models", 200, MODEL_LIST);
    const remote::CheckOutcome outcome = models::test_models("  " + base() + "///  ", "  " + KEY + "\n", {});
    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/v1/models");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + KEY.toStdString());
}

TEST_F(ModelCheck, Failures) {
    struct Case {
        const char* name;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"unauthorised", 401, R"({"error":{"message":"Incorrect API key provided"}})"},
        {"html error page", 404, "<html>Not Found</html>"},
        {"server error", 500, ""},
        {"not json", 200, "<html>hello</html>"},
        {"json but not an object", 200, R"([{"id":"m"}])"},
        {"json text", 200, R"("ok")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("/v1/models", c.status, c.body, c.status == 200 ? "application/json" : "text/html");
        expect_failure(models::test_models(base(), KEY, {"m"}));
    }
    server.answer("/v1/models", 401, R"({"error":{"message":"Incorrect API key provided"}})");
    const auto outcome = models::test_models(base(), KEY, {});
    EXPECT_TRUE(outcome.message.contains("401")) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.message.contains("Incorrect API key provided")) << outcome.message.toStdString();
}

TEST_F(ModelCheck, KeyNeverAppearsInAMessage) {
    // Some providers quote the credential back in their error text.
    server.answer("/v1/models", 401, R"({"error":{"message":"Invalid key: )" + KEY.toStdString() + R"("}})");
    const remote::CheckOutcome outcome = models::test_models(base(), KEY, {});
    expect_failure(outcome);
    EXPECT_FALSE(outcome.message.contains(KEY)) << outcome.message.toStdString();
    EXPECT_FALSE(outcome.message.contains("9f8e7d6c5b4a")) << outcome.message.toStdString();
}

TEST_F(ModelCheck, KeyStaysWithTheConfiguredHost) {
    // A redirect to another host name must not carry the key along.
    server.server().Get("/v1/models", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(server.url("localhost").toStdString() + "/moved/models");
    });
    server.answer("/moved/models", 200, MODEL_LIST);
    const remote::CheckOutcome outcome = models::test_models(base(), KEY, {"gpt-4o-mini"});
    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + KEY.toStdString());
    EXPECT_EQ(seen[1].target, "/moved/models");
    EXPECT_FALSE(seen[1].has_header("Authorization"));
}

TEST_F(ModelCheck, BadInputSendsNothing) {
    server.answer("/v1/models", 200, MODEL_LIST);
    expect_failure(models::test_models(base(), "sk-a\r\nX-Injected: 1", {}));
    expect_failure(models::test_models(base(), "   ", {}));
    expect_failure(models::test_models("  /  ", KEY, {}));
    expect_failure(models::test_models(base().mid(QString("http://").size()), KEY, {}));
    expect_failure(models::test_models("file:///etc", KEY, {}));
    EXPECT_TRUE(server.requests().empty());
}

TEST(ModelCheckTransport, UnreachableSilentAndUntrusted) {
    const int port = test::closed_port();
    ASSERT_GT(port, 0);
    expect_failure(models::test_models(QStringLiteral("http://127.0.0.1:%1/v1").arg(port), KEY, {}));

    test::SilentServer silent;
    ASSERT_TRUE(silent.listening());
    expect_failure(models::test_models(silent.url() + "/v1", KEY, {}, 1s));

    ASSERT_EQ(test::test_certificates().error, QString());
    LocalHttpServer untrusted(LocalHttpServer::Tls::SelfSigned);
    untrusted.answer("/v1/models", 200, MODEL_LIST);
    ASSERT_TRUE(untrusted.start());
    expect_failure(models::test_models(untrusted.url() + "/v1", KEY, {}));
    EXPECT_TRUE(untrusted.requests().empty());

    // The same server under a trusted CA passes: the check verifies, it does not just refuse TLS.
    LocalHttpServer trusted(LocalHttpServer::Tls::Trusted);
    trusted.answer("/v1/models", 200, MODEL_LIST);
    ASSERT_TRUE(trusted.start());
    remote::set_ca_file_for_tests(test::test_certificates().ca);
    const remote::CheckOutcome outcome = models::test_models(trusted.url() + "/v1", KEY, {"gpt-image-2"});
    remote::set_ca_file_for_tests({});
    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    EXPECT_EQ(outcome.message, ALL_LISTED);
}

class ServerCheck : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    LocalHttpServer server;
};

TEST_F(ServerCheck, AnyJsonPasses) {
    // Unlike the model list, this answer may be any JSON value, including an array, a text or a
    // number, and an empty body passes too.
    const std::string bodies[] = {R"({"update_available":false,"latest":null})", "[]", R"("ok")", "0", ""};
    for (const std::string& body : bodies) {
        server.answer("/api/version/latest", 200, body);
        const remote::CheckOutcome outcome = remote::test_server(" " + server.url() + "// ");
        EXPECT_TRUE(outcome.ok) << body;
        EXPECT_EQ(outcome.message, "连接成功，服务器响应正常") << body;
    }
    for (const auto& seen : server.requests())
        EXPECT_EQ(seen.target, "/api/version/latest?platform=windows");
}

TEST_F(ServerCheck, Failures) {
    // The first answer has status 200 but is a web page, as a login portal might return, so the
    // body has to be parsed to tell it from the service.
    const std::pair<int, std::string> answers[] = {
        {200, "<!doctype html><html>portal</html>"},
        {503, R"({"detail":"维护中"})"},
        {404, "<html>Not Found</html>"},
    };
    for (const auto& [status, body] : answers) {
        server.answer("/api/version/latest", status, body, "text/html");
        const remote::CheckOutcome outcome = remote::test_server(server.url());
        expect_failure(outcome);
        // With status 200 the failure lies in the body, so the number is expected only for the
        // other answers.
        if (status != 200) {
            EXPECT_TRUE(outcome.message.contains(QString::number(status))) << outcome.message.toStdString();
        }
    }
    expect_failure(remote::test_server(""));
    expect_failure(remote::test_server(" / "));
    // An answer nested beyond the limit of what is read from outside.
    server.answer("/api/version/latest", 200, std::string(100000, '[') + std::string(100000, ']'));
    // The brackets balance, so the text is well-formed JSON and only its depth of 100000 makes it
    // fail.
    expect_failure(remote::test_server(server.url()));

    const int port = test::closed_port();
    expect_failure(remote::test_server(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    test::SilentServer silent;
    ASSERT_TRUE(silent.listening());
    expect_failure(remote::test_server(silent.url(), 1s));
    // With https the wait happens in the TLS handshake, so the limit must cover that phase as well
    // as the wait for an answer.
    expect_failure(remote::test_server(silent.url("https"), 1s));
}

} // namespace
