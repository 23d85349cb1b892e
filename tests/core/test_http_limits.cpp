// Limits every outgoing request obeys, against real local servers: the overall deadline however
// slowly a body drips, the bounded announcement list, and the proxy (a local proxy that records
// what passes through it).

#include "app/db/settings.h"
#include "app/rules/settings_rules.h"
#include "app/service/http_client.h"
#include "app/process/service_endpoint.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_store.h"

#include <QUrl>
#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

using nlohmann::json;
using test::LocalHttpServer;
using namespace std::chrono_literals;

namespace {

class HttpLimits : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        qunsetenv("QHYF_SERVER");
        remote::http::set_proxy({});
    }
    void TearDown() override {
        stop_dripping = true;
        remote::http::set_proxy({});
    }
    // A 200 answer whose body comes two bytes at a time, every half second, for `seconds`:
    // fast enough for every idle limit, far too slow to wait for.
    void drip(LocalHttpServer& server, const std::string& path, int seconds) {
        server.server().Get(path, [this, seconds](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/json", [this, seconds, sent = 0](size_t, httplib::DataSink& sink) mutable {
                    if (stop_dripping || sent >= seconds * 2) {
                        sink.write("[]", 2);
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(500ms);
                    ++sent;
                    return sink.write("  ", 2);
                });
        });
    }
    std::atomic<bool> stop_dripping{false};
};

TEST_F(HttpLimits, ADrippingBodyEndsAtTheDeadline) {
    LocalHttpServer server;
    drip(server, "/api/announcements", 30);
    ASSERT_TRUE(server.start());
    qputenv("QHYF_SERVER", server.url().toUtf8());

    const auto started = std::chrono::steady_clock::now();
    const remote::Announcements result = remote::announcements(remote::NOTICE_LIMIT, {2s, 3s});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.value, (json{{"detail", "无法连接服务器：服务器响应超时"}}));
    EXPECT_LT(took, 10s);
    EXPECT_GE(took, 2500ms);

    // The same limit for every request through the shared client.
    remote::http::Request request;
    request.url = server.url() + "/api/announcements";
    request.deadline = 1500ms;
    const auto response = remote::http::perform(request);
    EXPECT_FALSE(response.completed);
    EXPECT_TRUE(response.timed_out);
    EXPECT_EQ(response.error, remote::http::TIMED_OUT);
    qunsetenv("QHYF_SERVER");
}

TEST_F(HttpLimits, AHugeNoticeListIsReadOnlyAsFarAsTheBound) {
    LocalHttpServer server;
    std::string body = "[";
    for (int i = 0; i < 50000; ++i)
        body += i ? ",{}" : "{\"title\":\"第一条\"}";
    body += ",\"not an object\"]";
    server.answer("/api/announcements", 200, body);
    ASSERT_TRUE(server.start());
    qputenv("QHYF_SERVER", server.url().toUtf8());
    const remote::Announcements result = remote::announcements();
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.value.size(), remote::NOTICE_LIMIT);
    EXPECT_EQ(result.value[0]["title"], "第一条");
    EXPECT_EQ(result.total, 50001u);

    // Not a list: kept as it came (the page and the CLI tell it is no list), nothing counted.
    server.answer("/api/announcements", 200, R"({"items":[{"title":"x"}]})");
    const remote::Announcements other = remote::announcements();
    ASSERT_TRUE(other.ok);
    EXPECT_EQ(other.value, json::parse(R"({"items":[{"title":"x"}]})"));
    EXPECT_EQ(other.total, 0u);
    qunsetenv("QHYF_SERVER");
}

// A plain-HTTP forward proxy: takes "GET http://host:port/path", records it, and fetches it.
class RecordingProxy {
public:
    RecordingProxy() {
        proxy_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            const QUrl target(QString::fromStdString(req.target));
            {
                std::lock_guard lock(mutex_);
                targets_.push_back(req.target);
                auth_.push_back(req.get_header_value("Proxy-Authorization"));
            }
            httplib::Client upstream(target.host().toStdString(), target.port(80));
            const auto answer = upstream.Get(target.path(QUrl::FullyEncoded).toStdString());
            if (!answer) {
                res.status = 502;
                return;
            }
            res.status = answer->status;
            res.set_content(answer->body, answer->get_header_value("Content-Type"));
        });
    }
    bool start() { return proxy_.start(); }
    QString url() const { return proxy_.url(); }
    int port() const { return proxy_.port(); }
    std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    std::vector<std::string> auth() const {
        std::lock_guard lock(mutex_);
        return auth_;
    }

private:
    LocalHttpServer proxy_;
    mutable std::mutex mutex_;
    std::vector<std::string> targets_, auth_;
};

TEST_F(HttpLimits, EveryRequestGoesThroughTheProxy) {
    LocalHttpServer service;
    service.answer("/api/announcements", 200, R"([{"title":"经代理"}])");
    ASSERT_TRUE(service.start());
    RecordingProxy proxy;
    ASSERT_TRUE(proxy.start());
    qputenv("QHYF_SERVER", service.url().toUtf8());

    remote::http::set_proxy(QStringLiteral("http://user:p%40ss@127.0.0.1:%1").arg(proxy.port()));
    const remote::Announcements result = remote::announcements();
    ASSERT_TRUE(result.ok) << result.value.dump();
    EXPECT_EQ(result.value[0]["title"], "经代理");
    ASSERT_EQ(proxy.targets().size(), 1u);
    EXPECT_EQ(proxy.targets()[0], service.url().toStdString() + "/api/announcements");
    EXPECT_EQ(proxy.auth()[0], "Basic " + QByteArray("user:p@ss").toBase64().toStdString());

    // Empty: a direct connection, the proxy sees nothing more.
    remote::http::set_proxy({});
    ASSERT_TRUE(remote::announcements().ok);
    EXPECT_EQ(proxy.targets().size(), 1u);
    EXPECT_EQ(service.requests().size(), 2u);

    // A proxy that is not there.
    remote::http::set_proxy(QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port()));
    remote::http::Request request;
    request.url = service.url() + "/api/announcements";
    const auto response = remote::http::perform(request);
    EXPECT_FALSE(response.completed);
    EXPECT_TRUE(response.error.startsWith("代理不可用：")) << response.error.toStdString();
    qunsetenv("QHYF_SERVER");
}

TEST_F(HttpLimits, ProxyAddressesAreCheckedBySettingsRule) {
    struct Case {
        QString proxy;
        bool accepted;
    };
    const Case cases[] = {
        {"", true},
        {"http://127.0.0.1:7890", true},
        {"https://proxy.example.com:8443", true},
        {"socks5://user:secret@10.0.0.2:1080", true},
        {"socks5h://proxy.example.com", true},
        {"127.0.0.1:7890", false},
        {"ftp://proxy.example.com:21", false},
        {"http://", false},
        {"http://proxy.example.com:99999", false},
        {"http://proxy.example.com:8080/path", false},
        {"http://proxy example.com:8080", false},
    };
    for (const Case& c : cases) {
        db::Settings values = db::get_settings();
        values.set(db::key::proxy_url, c.proxy);
        const auto refusal = rules::validate_settings(values);
        EXPECT_EQ(!refusal.has_value(), c.accepted) << c.proxy.toStdString();
        if (refusal) {
            EXPECT_TRUE(refusal->message.startsWith("代理地址无效：")) << refusal->message.toStdString();
        }
    }
    db::Settings baidu = db::get_settings();
    baidu.set(db::key::translate_provider, "baidu");
    baidu.set(db::key::translate_key, "only-a-secret");
    ASSERT_TRUE(rules::validate_settings(baidu).has_value());
    EXPECT_EQ(rules::validate_settings(baidu)->message, "百度翻译的翻译密钥需写成「APPID:密钥」。");
    baidu.set(db::key::translate_key, "2024:secret");
    EXPECT_FALSE(rules::validate_settings(baidu).has_value());
}

} // namespace
