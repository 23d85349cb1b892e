// The service client against a real local HTTP(S) server: which address it uses, how every kind
// of answer and failure becomes a result pair, and the limits it keeps (protocols, certificates,
// size, time-outs).

#include "app/db/settings.h"
#include "app/db/store.h"
#include "app/json_input.h"
#include "app/process/service_endpoint.h"
#include "app/process/update.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_store.h"

#include <QFile>
#include <QThread>
#include <atomic>
#include <future>

using nlohmann::json;
using test::LocalHttpServer;
using namespace std::chrono_literals;

namespace {

// QHYF_SERVER for the length of a scope; unset again afterwards.
class ServerEnv {
public:
    // qputenv changes the whole process, so each later remote call sees the value until the
    // destructor runs. A ServerEnv inside a Requests test replaces the address the fixture has
    // set.
    explicit ServerEnv(const QString& value) { qputenv("QHYF_SERVER", value.toUtf8()); }
    // Unsets instead of restoring: once a ServerEnv inside a Requests test ends, the fixture's own
    // address is gone too, and further calls there need a ServerEnv of their own.
    ~ServerEnv() { qunsetenv("QHYF_SERVER"); }
};

// The test CA trusted for the length of a scope.
class TrustTestCa {
public:
    // The path goes into state behind a free function, not into one client, so it holds for each
    // request made while the object lives.
    TrustTestCa() { remote::set_ca_file_for_tests(test::test_certificates().ca); }
    // The empty path takes the test CA away again. The case "test CA not in the system store"
    // below relies on no earlier test leaving it in place.
    ~TrustTestCa() { remote::set_ca_file_for_tests({}); }
};

// Gives an empty string for a missing or non-string detail, so callers can compare without
// catching exceptions. The checks must stay in this order: operator[] on a const json must not be
// asked for a key that is not there.
std::string detail_of(const remote::Result& result) {
    return result.value.is_object() && result.value.contains("detail") && result.value["detail"].is_string()
               ? result.value["detail"].get<std::string>()
               : std::string();
}

// A "无法连接服务器：{error}" failure whose error part is not empty.
void expect_cannot_connect(const remote::Result& result) {
    EXPECT_FALSE(result.ok) << result.value.dump();
    const std::string detail = detail_of(result);
    const std::string prefix = "无法连接服务器：";
    // rfind with position 0 tries that one position, which makes it a "starts with" test.
    EXPECT_EQ(detail.rfind(prefix, 0), 0u) << result.value.dump();
    // Sizes are UTF-8 bytes: the prefix is eight characters of three bytes, so detail must be
    // longer than 24.
    EXPECT_GT(detail.size(), prefix.size()) << "the error's own description is missing";
    // One key means that a failure carries its detail and nothing else beside it.
    EXPECT_EQ(result.value.size(), 1u) << result.value.dump();
}

class ServerAddress : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        // A QHYF_SERVER inherited from the shell that runs the tests would win over every setting
        // tried below.
        qunsetenv("QHYF_SERVER");
    }
    void TearDown() override { qunsetenv("QHYF_SERVER"); }
};

TEST_F(ServerAddress, EnvironmentWinsTrimmedAndWithoutTrailingSlashes) {
    db::save_settings({{"server_url", "https://from-setting.example"}});
    // Blanks must go before slashes: here a newline follows the two slashes and would hide them
    // from a strip done the other way round. Port and inner path stay, which leaves ":8443/base".
    ServerEnv env("  \thttps://from-env.example:8443/base//  \n");
    EXPECT_EQ(remote::server_url(), "https://from-env.example:8443/base");
}

TEST_F(ServerAddress, BlankEnvironmentFallsBackToTheSetting) {
    db::save_settings({{"server_url", "https://from-setting.example"}});
    // A value of blanks counts as not set, so the saved setting is used and not an empty address.
    ServerEnv env("   ");
    EXPECT_EQ(remote::server_url(), "https://from-setting.example");
}

TEST_F(ServerAddress, SettingRules) {
    struct Case {
        QString setting;
        QString expected;
    };
    // The choice of the default depends on the setting as saved, before slashes are stripped. Thus
    // "" gives DEFAULT_SERVER, while "/" is not empty, loses its slash and ends as an empty
    // address, which a request then refuses.
    const Case cases[] = {
        {"", QString::fromLatin1(remote::DEFAULT_SERVER)},
        {"https://svc.example/", "https://svc.example"},
        {"https://svc.example///", "https://svc.example"},
        {"https://svc.example/api", "https://svc.example/api"},
        // Only slashes come off a saved setting; blanks stay as saved.
        {"https://svc.example ", "https://svc.example "},
        {" https://svc.example/ ", " https://svc.example/ "},
        {"/", ""},
    };
    for (const Case& c : cases) {
        // Each round overwrites the setting in the same store, so the check also shows that
        // server_url() reads it afresh and keeps no earlier result.
        db::save_settings({{"server_url", c.setting}});
        EXPECT_EQ(remote::server_url(), c.expected) << "setting: [" << c.setting.toStdString() << "]";
    }
}

TEST_F(ServerAddress, DefaultIsAnHttpsAddressAndTheSettingsDefault) {
    const QString address = QString::fromLatin1(remote::DEFAULT_SERVER);
    EXPECT_TRUE(address.startsWith("https://"));
    // Request paths bring their own leading slash, as in "/api/ads", so an address ending in one
    // would double it.
    EXPECT_FALSE(address.endsWith('/'));
    EXPECT_EQ(db::default_settings()["server_url"], address);
    // Nothing has been saved in this test's store and the variable is unset, so the result comes
    // from the default alone.
    EXPECT_EQ(remote::server_url(), address);
}

TEST_F(ServerAddress, UnreadableStoreGivesTheBuiltInAddress) {
    // Saved in the fixture's store before switching away from it: if the old store were still in
    // use, this address would come back and the test would fail.
    db::save_settings({{"server_url", "https://from-setting.example"}});
    QTemporaryDir broken;
    ASSERT_TRUE(broken.isValid());
    QFile garbage(broken.filePath("client.db"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'x'));
    // QFile buffers its writes, so the file must be closed before db::setup() or the store might
    // find it still empty.
    garbage.close();
    db::setup(broken.path());
    EXPECT_EQ(remote::server_url(), QString::fromLatin1(remote::DEFAULT_SERVER));
    // The environment still wins over a broken store.
    ServerEnv env("http://127.0.0.1:1");
    EXPECT_EQ(remote::server_url(), "http://127.0.0.1:1");
}

// Requests against a plain local server, addressed through QHYF_SERVER.
class Requests : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        // A failed ASSERT in SetUp makes the test framework skip the test body, so no test runs
        // against a server that is not there. The address is asked for after the start.
        ASSERT_TRUE(server.start());
        qputenv("QHYF_SERVER", server.url().toUtf8());
    }
    void TearDown() override { qunsetenv("QHYF_SERVER"); }

    LocalHttpServer server;
};

TEST_F(Requests, EndpointsAndTheirPaths) {
    const json notices =
        json::parse(R"([{"level":"warn","title":"停服维护","created_at":"2024-05-01 08:30:00",
                                          "content":"今晚 23:00 维护"}])");
    const json latest = json::parse(R"({"update_available":true,"latest":{"version":"3.0.2"}})");
    server.answer("/api/announcements", 200, notices.dump());
    server.answer("/api/version/latest", 200, latest.dump());
    server.answer("/api/ads", 200, "[]");

    const remote::Result a = remote::announcements();
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, notices);
    // The two arguments become the query, "current=3.0.1&platform=windows". The call without
    // arguments further down sends an empty current and the same platform, which pins the
    // defaults.
    const remote::Result v = remote::latest_version("3.0.1", "windows");
    EXPECT_TRUE(v.ok);
    EXPECT_EQ(v.value, latest);
    EXPECT_TRUE(remote::latest_version().ok);
    EXPECT_TRUE(remote::ads().ok);

    // The calls ran one after another, so the recorded requests stand in call order and can be
    // checked by index.
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].target, "/api/announcements");
    EXPECT_EQ(seen[1].target, "/api/version/latest?current=3.0.1&platform=windows");
    EXPECT_EQ(seen[2].target, "/api/version/latest?current=&platform=windows");
    EXPECT_EQ(seen[3].target, "/api/ads");
    // The content type is sent on these GET requests too, although they carry no body.
    for (const auto& r : seen) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("Content-Type"), "application/json") << r.target;
    }
}

TEST_F(Requests, AnswersBecomeResultPairs) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string content_type;
        bool ok;
        json value; // expected value; null: a "无法连接服务器：" failure
    };
    // The pairs follow from two questions: was the status a success, and was the body JSON?
    // Success with JSON is ok; success without it counts as a connection failure, since the answer
    // did not come from the service. An error status with JSON passes that JSON on as it is,
    // whatever its shape; without JSON it gets a detail naming the status, such as 404.
    const Case cases[] = {
        {"array", 200, R"([1,"二",{"三":3}])", "application/json", true, json::parse(R"([1,"二",{"三":3}])")},
        {"scalar", 200, "42", "application/json", true, 42},
        {"object with other status", 201, R"({"id":7})", "application/json", true, {{"id", 7}}},
        {"not json on success", 200, "<html><body>维护中</body></html>", "text/html", false, nullptr},
        {"empty success body", 200, "", "application/json", false, nullptr},
        {"invalid utf-8 on success", 200, "[\"\xff\xfe\"]", "application/json", false, nullptr},
        {"html error page",
         404,
         "<html><h1>Not Found</h1></html>",
         "text/html",
         false,
         {{"detail", "服务器返回 404"}}},
        {"empty error body", 503, "", "text/plain", false, {{"detail", "服务器返回 503"}}},
        {"json error body",
         500,
         R"({"detail":"数据库维护中"})",
         "application/json",
         false,
         {{"detail", "数据库维护中"}}},
        {"json error of another shape", 422, R"({"errors":["bad"]})", "application/json", false,
         json::parse(R"({"errors":["bad"]})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The distance from the array's start is the case's index, giving paths "/case/0",
        // "/case/1" and so on, so that no case can be served another's answer. This needs c to be
        // a reference into the array, not a copy.
        const std::string path = std::string("/case/") + std::to_string(&c - cases);
        server.answer(path, c.status, c.body, c.content_type);
        const remote::Result result = remote::request("GET", QString::fromStdString(path));
        // A null value marks the failure cases, so a JSON null as a real expected answer could not
        // be listed in this table.
        if (c.value.is_null()) {
            expect_cannot_connect(result);
        } else {
            EXPECT_EQ(result.ok, c.ok);
            EXPECT_EQ(result.value, c.value) << result.value.dump();
        }
    }
}

TEST_F(Requests, BodyIsAsciiJsonAndMethodIsKept) {
    // answer() serves a fixed body, so the echo handler is set on the underlying httplib server,
    // where it can reach the request.
    server.server().Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.body, "application/json");
    });
    server.server().Delete("/gone", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    const json body = {{"名字", "青禾"}, {"n", 3}};
    const remote::Result echoed = remote::request("POST", "/echo", body);
    ASSERT_TRUE(echoed.ok) << echoed.value.dump();
    // The echo comes back with the escapes as sent, and parsing turns them into the same
    // characters, so the round trip loses nothing.
    EXPECT_EQ(echoed.value, body);
    EXPECT_TRUE(remote::request("DELETE", "/gone").ok);

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, body.dump(-1, ' ', true));
    // unsigned char matters: where plain char is signed, bytes from 0x80 up would be negative and
    // pass the comparison.
    for (const unsigned char c : seen[0].body)
        EXPECT_LT(c, 0x80) << "non-ASCII byte in the request body";
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[1].method, "DELETE");
    EXPECT_EQ(seen[1].header("Content-Type"), "application/json");
}

TEST_F(Requests, AddressPrefixIsKept) {
    server.answer("/prefix/api/announcements", 200, "[]");
    // The trailing slash is dropped before the endpoint path is appended, which gives
    // "/prefix/api/announcements" with a single slash between the parts.
    ServerEnv env(server.url() + "/prefix/");
    EXPECT_TRUE(remote::announcements().ok);
}

TEST_F(Requests, RedirectsAreFollowedWithinBounds) {
    LocalHttpServer other;
    ASSERT_TRUE(other.start());
    other.answer("/elsewhere", 200, R"({"moved":true})");
    // An absolute target on another port, so following it means opening a second connection. The
    // loop below uses a relative target, which must be resolved against the current address.
    server.server().Get("/api/announcements", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(other.url().toStdString() + "/elsewhere");
    });
    server.server().Get("/loop", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/loop");
    });
    const remote::Result moved = remote::announcements();
    EXPECT_TRUE(moved.ok) << moved.value.dump();
    EXPECT_EQ(moved.value, json({{"moved", true}}));
    ASSERT_EQ(other.requests().size(), 1u);

    // Drops the request that led to the other server, so the counts below cover the loop's hops
    // alone.
    server.clear_requests();
    expect_cannot_connect(remote::request("GET", "/loop"));
    // Bounded: a handful of hops, then the request gives up.
    EXPECT_GE(server.requests().size(), 2u);
    // The lower bound shows that the redirect was followed at all, the upper one that the client
    // stopped by itself. The exact number of hops is left open.
    EXPECT_LE(server.requests().size(), 10u);
}

TEST_F(Requests, RedirectsOnlyToWebAddresses) {
    const std::string targets[] = {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/x",
                                   "dict://127.0.0.1:1/x"};
    // One handler serves all targets: "/to?n=2" redirects to the third entry.
    server.server().Get("/to", [&targets](const httplib::Request& request, httplib::Response& response) {
        response.set_redirect(targets[std::stoul(request.get_param_value("n"))]);
    });
    for (size_t n = 0; n < std::size(targets); ++n) {
        SCOPED_TRACE(targets[n]);
        server.clear_requests();
        const remote::Result result = remote::request("GET", QStringLiteral("/to?n=%1").arg(n));
        expect_cannot_connect(result);
        // Refused for its scheme, not merely because nothing answered there.
        const std::string scheme = targets[n].substr(0, targets[n].find(':'));
        EXPECT_NE(detail_of(result).find('"' + scheme + '"'), std::string::npos) << detail_of(result);
        // The redirect was answered, and nothing else was fetched.
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST_F(Requests, OnlyWebAddressesAreRequested) {
    server.answer("/api/announcements", 200, "[]");
    const QString bare = server.url().mid(QStringLiteral("http://").size());
    const QString addresses[] = {bare, "file:///etc",        "ftp://" + bare, "//" + bare,
                                 "",   "javascript:alert(1)"};
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        // An empty address cannot come from the environment, because a blank value falls back to
        // the setting. So the environment gets one blank and the setting gets "/", which is
        // stripped to an empty address.
        ServerEnv env(address.isEmpty() ? QStringLiteral(" ") : address);
        if (address.isEmpty()) // blank environment: the setting, then an empty address
            db::save_settings({{"server_url", "/"}});
        expect_cannot_connect(remote::announcements());
    }
    // Nothing was guessed into an http request.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Requests, BadMethodIsRefusedBeforeSending) {
    // The line breaks in the method would start a header line of their own if the text were copied
    // into the request. It has to be refused before a connection is used, hence the empty request
    // list at the end.
    expect_cannot_connect(remote::request("GET /x HTTP/1.1\r\nX-Injected: 1\r\n", "/x"));
    expect_cannot_connect(remote::request("", "/x"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Requests, BodySizeIsLimited) {
    constexpr size_t limit = 16u * 1024u * 1024u;
    // A JSON string filling exactly the limit, and one byte more.
    const std::string fits = "\"" + std::string(limit - 2, 'a') + "\"";
    // The two quotes count towards the body: limit - 2 letters make exactly 16777216 bytes, limit
    // - 1 letters one byte more.
    const std::string over = "\"" + std::string(limit - 1, 'a') + "\"";
    server.answer("/fits", 200, fits);
    server.answer("/over", 200, over);
    // The size limit comes before the status: this must fail with the size message and not with
    // the usual detail for status 500.
    server.answer("/over-error", 500, over);
    // No length announced: the limit must hold while the data arrives.
    server.server().Get("/streamed", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
            // Twenty such chunks between the brackets make a valid, empty array of about 20 MiB,
            // so a client without a limit would report success. The loop ends early once the
            // client has hung up.
            const std::string chunk(1024 * 1024, ' ');
            sink.write("[", 1);
            for (int i = 0; i < 20 && sink.is_writable(); ++i)
                if (!sink.write(chunk.data(), chunk.size()))
                    return false;
            sink.write("]", 1);
            sink.done();
            return true;
        });
    });

    const remote::Result ok = remote::request("GET", "/fits");
    EXPECT_TRUE(ok.ok) << detail_of(ok);
    // The parsed string has lost its quotes, so its size is limit - 2. get_ref looks at it without
    // copying 16 MiB.
    EXPECT_EQ(ok.value.get_ref<const std::string&>().size(), limit - 2);
    for (const char* path : {"/over", "/over-error", "/streamed"}) {
        SCOPED_TRACE(path);
        const remote::Result result = remote::request("GET", path);
        expect_cannot_connect(result);
        // Naming the limit tells this failure from one caused by a body that was cut off and then
        // failed to parse.
        EXPECT_NE(detail_of(result).find("16 MiB"), std::string::npos) << detail_of(result);
    }
}

TEST_F(Requests, ManyRequestsAtOnce) {
    server.answer("/api/announcements", 200, R"([{"title":"并发"}])");
    // std::launch::async below gives each call its own thread. Under the default policy calls
    // could be deferred and run one by one in get(), and nothing would overlap.
    std::vector<std::future<remote::Announcements>> running;
    for (int i = 0; i < 8; ++i)
        running.push_back(std::async(std::launch::async, [] { return remote::announcements(); }));
    for (auto& r : running) {
        const remote::Result result = r.get();
        EXPECT_TRUE(result.ok) << result.value.dump();
    }
    // Eight calls, eight requests: calls running at the same time are neither merged nor repeated.
    EXPECT_EQ(server.requests().size(), 8u);
}

// `levels` arrays and objects inside one another around `core`, as the service might nest them.
std::string nested(int levels, const std::string& core = "1") {
    std::string text;
    // Even levels open an object, odd ones an array: nested(3) gives {"a":[{"a":1}]}. Plain loops
    // build the text, so 100000 levels cost no stack here.
    for (int i = 0; i < levels; ++i)
        text += i % 2 ? "[" : "{\"a\":";
    text += core;
    // Runs backwards so that the innermost level closes first and each bracket meets its partner.
    for (int i = levels - 1; i >= 0; --i)
        text += i % 2 ? "]" : "}";
    return text;
}

TEST_F(Requests, AnswersNestedBeyondTheLimitAreRefused) {
    const int limit = json_input::MAX_DEPTH;
    // The expected message below spells out 64, so a changed limit should stop the test here and
    // not surface as a text mismatch.
    ASSERT_EQ(limit, 64);
    const std::string too_deep = nested(100000);
    server.answer("/api/version/latest", 200, R"({"update_available":true,"latest":)" + too_deep + "}");
    server.answer("/api/announcements", 200, too_deep);
    // The cast gives both list entries the type remote::Result; a braced list of two different
    // types could not be deduced for the loop.
    for (const remote::Result& result :
         {remote::latest_version("3.0.1"), static_cast<remote::Result>(remote::announcements())}) {
        expect_cannot_connect(result);
        EXPECT_EQ(detail_of(result), "无法连接服务器：JSON 嵌套超过 64 层");
    }
    // An error status with such a body is an error status without a JSON body.
    server.answer("/deep-error", 500, too_deep);
    EXPECT_EQ(remote::request("GET", "/deep-error").value, (json{{"detail", "服务器返回 500"}}));

    // Right at the limit is an answer like any other; one level more is not.
    server.answer("/at-limit", 200, nested(limit, R"("底")"));
    server.answer("/over-limit", 200, nested(limit + 1, R"("底")"));
    EXPECT_TRUE(remote::request("GET", "/at-limit").ok);
    expect_cannot_connect(remote::request("GET", "/over-limit"));
    // Brackets inside texts are text.
    server.answer("/brackets-in-text", 200, "[\"" + std::string(1000, '[') + "\\\"{\"]");
    // The body holds 1000 brackets, an escaped quote and a brace, all within one string. A depth
    // count that took the escaped quote for the end of the text would go wrong on what follows.
    EXPECT_TRUE(remote::request("GET", "/brackets-in-text").ok);
}

TEST_F(Requests, AnAnswerCutShortByANulByteIsRefused) {
    // The parser would stop at the NUL and take the number before it for the whole answer.
    server.answer("/nul", 200, std::string("13\0\0[[[{\"a\":1}", 14));
    // The explicit length of 7 keeps the NUL and what follows it; built from the bare literal, the
    // string would end after the letter a. The body above passes 14 for the same reason.
    server.answer("/nul-in-text", 200, std::string("[\"a\0b\"]", 7));
    for (const char* path : {"/nul", "/nul-in-text"}) {
        const remote::Result result = remote::request("GET", path);
        expect_cannot_connect(result);
        EXPECT_EQ(detail_of(result), "无法连接服务器：JSON 中含有空字符") << path;
    }
    // A NUL at the very end is refused as well, although the text before it is a complete number.
    // The QString alternative of the result is the error message.
    EXPECT_TRUE(std::holds_alternative<QString>(json_input::parse(std::string_view("1\0", 2))));
}

TEST_F(Requests, TheDeepestAcceptedAnswerFitsASmallThreadStack) {
    // Windows gives a thread 1 MiB of stack; the update check runs on such a thread.
    const std::string latest =
        R"({"version":"9.0.0","notes":"说明","more":)" + nested(json_input::MAX_DEPTH - 2) + "}";
    server.answer("/api/version/latest", 200, R"({"update_available":true,"latest":)" + latest + "}");
    // Written by the worker and read by the test's thread. The checks run on the worker because
    // its stack is the one being tried, and they come back as this one flag.
    std::atomic<bool> offered = false;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        const remote::Result result = remote::latest_version("3.0.1");
        const json copy = result.value; // copying, comparing and writing recurse once per level
        const auto offer = update::offer_from(copy, "3.0.1");
        offered = result.ok && copy == result.value && !copy.dump().empty() && offer &&
                  offer->version == "9.0.0" && offer->notes == "说明";
    }));
    // Must be set before start(). Other platforms may give threads a larger stack, on which an
    // overflow at 1 MiB would go unnoticed. The nesting uses the whole depth: the answer and
    // "latest" take two levels, nested() the other 62.
    thread->setStackSize(1024 * 1024);
    thread->start();
    ASSERT_TRUE(thread->wait(30000));
    EXPECT_TRUE(offered);
}

class Failures : public test::TempStore {
protected:
    void TearDown() override { qunsetenv("QHYF_SERVER"); }
};

TEST_F(Failures, NothingListening) {
    const int port = test::closed_port();
    ASSERT_GT(port, 0);
    ServerEnv env(QStringLiteral("http://127.0.0.1:%1").arg(port));
    expect_cannot_connect(remote::announcements());
}

TEST_F(Failures, SilentServerTimesOut) {
    test::SilentServer silent;
    // If nothing listened, the connection would be refused at once and the time-out would go
    // untested.
    ASSERT_TRUE(silent.listening());
    // The two schemes wait in different places: against a peer that says nothing, http waits for
    // the answer while https is still in its TLS handshake.
    for (const QString& scheme : {QStringLiteral("http"), QStringLiteral("https")}) {
        SCOPED_TRACE(scheme.toStdString());
        ServerEnv env(silent.url(scheme));
        expect_cannot_connect(remote::request("GET", "/api/announcements", std::nullopt, 1s));
    }
}

TEST_F(Failures, StallAfterHeadersTimesOutButSlowDataDoesNot) {
    LocalHttpServer server;
    std::atomic<bool> release{false};
    // Headers, one byte of body, then nothing for five seconds or until the test lets go.
    server.server().Get("/stall", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            sink.write("[", 1);
            // 100 naps of 50 ms are five seconds, well beyond the one-second time-out used below.
            // Watching release ends the wait early, so the handler does not hold up the rest of
            // the test.
            for (int i = 0; i < 100 && !release; ++i)
                std::this_thread::sleep_for(50ms);
            // A client that sat out the stall would get valid JSON here.
            sink.write("]", 1);
            sink.done();
            return true;
        });
    });
    // Data keeps coming for longer than the time-out: a slow answer is not a dead one.
    server.server().Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
            sink.write("[0", 2);
            // Twelve pauses of 200 ms add up to 2.4 seconds, more than the one-second time-out,
            // yet no single gap comes near it.
            for (int i = 0; i < 12; ++i) {
                std::this_thread::sleep_for(200ms);
                if (!sink.write(",0", 2))
                    return false;
            }
            sink.write("]", 1);
            sink.done();
            return true;
        });
    });
    ASSERT_TRUE(server.start());
    ServerEnv env(server.url());
    expect_cannot_connect(remote::request("GET", "/stall", std::nullopt, 1s));
    release = true;
    const remote::Result slow = remote::request("GET", "/trickle", std::nullopt, 1s);
    EXPECT_TRUE(slow.ok) << slow.value.dump();
    // The first zero and twelve more: the whole answer arrived.
    EXPECT_EQ(slow.value.size(), 13u);
}

// HTTPS: the chain and the host name are checked; the test CA is trusted only through the seam.
class Https : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        ASSERT_EQ(test::test_certificates().error, QString()) << "openssl could not make test certificates";
    }
    void TearDown() override { qunsetenv("QHYF_SERVER"); }

    // The address is set for the one call inside; the variable is unset again on return, after the
    // result has been obtained. A test that wants to ask the same server again must set it itself.
    // EXPECT is used because ASSERT does not compile in a function that returns a value.
    static remote::Result fetch(LocalHttpServer& server, const QString& host = "127.0.0.1") {
        server.answer("/api/announcements", 200, R"([{"title":"安全"}])");
        EXPECT_TRUE(server.start());
        ServerEnv env(server.url(host));
        return remote::announcements();
    }
};

TEST_F(Https, TrustedCertificateIsAccepted) {
    TrustTestCa trust;
    LocalHttpServer server(LocalHttpServer::Tls::Trusted);
    const remote::Result result = fetch(server);
    ASSERT_TRUE(result.ok) << result.value.dump();
    EXPECT_EQ(result.value[0]["title"], "安全");
    // Also under its other name.
    ServerEnv env(server.url("localhost"));
    EXPECT_TRUE(remote::announcements().ok);
}

TEST_F(Https, RefusedCertificates) {
    struct Case {
        const char* name;
        LocalHttpServer::Tls tls;
        bool trust_test_ca;
    };
    const Case cases[] = {
        {"self-signed", LocalHttpServer::Tls::SelfSigned, true},
        {"other host name", LocalHttpServer::Tls::OtherHost, true},
        {"test CA not in the system store", LocalHttpServer::Tls::Trusted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The optional lives for one round, so trust is taken back before the next case. The first
        // two cases do trust the test CA, so that their refusal is due to the certificate itself
        // and not to an unknown CA.
        std::optional<TrustTestCa> trust;
        if (c.trust_test_ca)
            trust.emplace();
        LocalHttpServer server(c.tls);
        expect_cannot_connect(fetch(server));
        EXPECT_TRUE(server.requests().empty()) << "a request went out over an unverified connection";
    }
}

TEST_F(Https, HttpsToAPlainServerFails) {
    LocalHttpServer server;
    server.answer("/api/announcements", 200, "[]");
    ASSERT_TRUE(server.start());
    // Same host and port with the scheme changed: the TLS handshake meets a server that speaks
    // plain HTTP, and the client must not fall back to it.
    ServerEnv env(server.url().replace("http://", "https://"));
    expect_cannot_connect(remote::announcements());
}

} // namespace
