// The settings page's two connection tests on a real client against a real local HTTP(S)
// server: what the user sees for every kind of answer, and what reaches the server.

#include "tests/native/page_test.h"
#include "tests/native/pages/settings/settings_fixture.h"

#include "app/process/service_endpoint.h"
#include "tests/support/http_server.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace native;
using namespace settings_test;
using test::LocalHttpServer;
using ui::script::Answer;
using namespace std::chrono_literals;

namespace {

// The text is distinctive, so finding it in a label or toast can only mean that the key leaked.
// The "refused key" row puts the same text into the server's reply.
const QString KEY = "sk-page-check-3141";
const QString ALL_LISTED = "接口已连接，所填模型均在平台模型列表中";
// This is only the beginning of the message: the ids that were not found follow the colon.
const QString SOME_MISSING = "接口已连接；以下模型未在平台模型列表中：";
const QString SERVER_OK = "连接成功，服务器响应正常";
// Just two ids are offered, so any other id typed into the page, such as "vision-x", counts as
// missing.
constexpr char MODEL_LIST[] = R"({"object":"list","data":[{"id":"gpt-4o-mini"},{"id":"gpt-image-2"}]})";

// Holds answers back until released, so a test can act while a request is out.
class Gate {
public:
    // Runs on the server's handler threads. The arrival is counted before blocking, so a test that
    // sees waiting() reach 2 knows that both requests are held here. The 30 s limit lets the
    // handlers finish even if a test fails before it opens the gate.
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        cv_.wait_for(lock, 30s, [this] { return open_; });
    }
    // The gate stays open for good: notify_all wakes every handler already waiting, and one that
    // arrives later finds open_ set and passes straight through.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    // Counts arrivals, not current waiters: the number does not fall again when the gate opens.
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    // Guards open_ and waiting_, which the test's thread and the handler threads both touch.
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    int waiting_ = 0;
};

} // namespace

// Each server test points an address entry of the page at a local server and clicks the matching
// button. The click returns before the answer is in, so immediate effects are compared directly,
// while outcomes are awaited with the QTRY macros, which keep the event loop running. A function
// ending in _data supplies the rows for the test of the same name, which runs once per row.
class TestSettingsChecks : public PageTest {
    Q_OBJECT

private slots:
    // A failed check here makes Qt Test skip the test functions, so a certificate problem is
    // reported once, with its own text, and not as puzzling TLS failures later.
    void initTestCase() {
        PageTest::initTestCase();
        QCOMPARE(test::test_certificates().error, QString());
    }
    // The CA file set for the "https trusted" row applies beyond that row's client. Clearing it
    // lets each test start without one.
    void cleanup() {
        PageTest::cleanup();
        remote::set_ca_file_for_tests({});
    }

    // ---- the server test --------------------------------------------------------------------------

    void server_test_data() {
        QTest::addColumn<int>("tls"); // LocalHttpServer::Tls
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("redirect_to"); // answered by a redirect to this path instead
        QTest::addColumn<bool>("ok");
        const int plain = int(LocalHttpServer::Tls::None);
        QTest::newRow("json") << plain << 200 << R"({"update_available":false})"
                              << "" << true;
        QTest::newRow("empty body") << plain << 200 << ""
                                    << "" << true;
        // Status 200 is not enough: a web page in place of the service's answer, such as a login
        // or portal page, counts as a failed connection.
        QTest::newRow("html page") << plain << 200 << "<!doctype html><p>登录</p>"
                                   << "" << false;
        QTest::newRow("html error") << plain << 404 << "<html>Not Found</html>"
                                    << "" << false;
        // Redirects are followed and the final answer decides, so the same redirect passes with
        // JSON behind it and fails with HTML behind it.
        QTest::newRow("redirect to json") << plain << 200 << R"({"latest":null})"
                                          << "/moved" << true;
        QTest::newRow("redirect to html") << plain << 200 << "<html>portal</html>"
                                          << "/portal" << false;
        QTest::newRow("https trusted") << int(LocalHttpServer::Tls::Trusted) << 200 << "{}"
                                       << "" << true;
        QTest::newRow("https untrusted") << int(LocalHttpServer::Tls::SelfSigned) << 200 << "{}"
                                         << "" << false;
    }
    void server_test() {
        QFETCH(int, tls);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, redirect_to);
        QFETCH(bool, ok);
        LocalHttpServer server{LocalHttpServer::Tls(tls)};
        // Derived from the body, so the rows need no column for it: "<html>…" is sent as
        // text/html, while "{}" and the empty body go out as application/json.
        const std::string content_type = body.startsWith('<') ? "text/html" : "application/json";
        if (redirect_to.isEmpty()) {
            server.answer("/api/version/latest", status, body.toStdString(), content_type);
        } else {
            server.server().Get("/api/version/latest",
                                [redirect_to](const httplib::Request&, httplib::Response& r) {
                                    r.set_redirect(redirect_to.toStdString());
                                });
            // In the redirect rows the body is served at the new path, and the version path itself
            // gives nothing but the redirect.
            server.answer(redirect_to.toStdString(), status, body.toStdString(), content_type);
        }
        QVERIFY(server.start());
        if (tls == int(LocalHttpServer::Tls::Trusted))
            remote::set_ca_file_for_tests(test::test_certificates().ca);

        Client client;
        SettingsPage* page = client.page();
        const QString stored_before = stored("server_url");
        // The blanks and trailing slashes have to be stripped before the path is added. Left in
        // place, the slashes would show up in the request target compared below.
        set_entry(page, "server_url", " " + server.url() + "// ");
        click(page, "test_server");
        // Compared without waiting: the progress toast must be there as soon as the click returns.
        QCOMPARE(client.toasts.last(),
                 qMakePair(QStringLiteral("正在测试服务器连接…"), QStringLiteral("info")));
        // The answer is shown whichever section is displayed by then.
        open_section(page, "docs");
        // Two toasts in all: the progress message and then the outcome.
        QTRY_COMPARE(client.toasts.size(), 2);
        const auto [text, kind] = client.toasts.last();
        if (ok) {
            QCOMPARE(text, SERVER_OK);
            QCOMPARE(kind, QStringLiteral("ok"));
        } else {
            // The prefix is exactly five characters long, so a size above 5 means that some reason
            // follows it.
            QVERIFY2(text.startsWith("连接失败：") && text.size() > 5, qPrintable(text));
            QCOMPARE(kind, QStringLiteral("err"));
        }
        // With the self-signed certificate the client gives up during the TLS handshake, before
        // any HTTP request is sent, so there is no target to compare.
        if (tls != int(LocalHttpServer::Tls::SelfSigned)) {
            QVERIFY(!server.requests().empty());
            // The first request is the one to check, since the redirect rows cause a second one to
            // the new path.
            QCOMPARE(server.requests().front().target, std::string("/api/version/latest?platform=windows"));
        }
        // Tested as typed; nothing saved.
        QCOMPARE(stored("server_url"), stored_before);
    }

    void server_test_without_an_answer() {
        test::SilentServer silent;
        QVERIFY(silent.listening());
        Client client;
        SettingsPage* page = client.page();
        // QTRY_COMPARE waits five seconds by default, so the page's own limits must run out well
        // before that.
        page->set_check_timeouts(1s, 1s);
        // Covers a connection with no reply over http, the same over https, where the handshake
        // gets no reply, and a port where nothing listens.
        for (const QString& address : {silent.url(), silent.url("https"),
                                       QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port())}) {
            // The toasts pile up on one client, so they are cleared to make the count of 2 hold
            // for each address.
            client.toasts.clear();
            set_entry(page, "server_url", address);
            click(page, "test_server");
            QTRY_COMPARE(client.toasts.size(), 2);
            QVERIFY2(client.toasts.last().first.startsWith("连接失败："),
                     qPrintable(client.toasts.last().first));
            QCOMPARE(client.toasts.last().second, QStringLiteral("err"));
        }
    }

    // " //" is not empty as typed, but nothing is left once blanks and slashes are stripped. The
    // alert then takes the place of the check, so not even the progress toast appears.
    void server_test_with_an_empty_address() {
        Client client;
        SettingsPage* page = client.page();
        set_entry(page, "server_url", " //");
        ui::script::answer(Answer::ok);
        click(page, "test_server");
        QCOMPARE(alert_messages(), QStringList{"地址为空|请填写服务器地址。"});
        QVERIFY(client.toasts.isEmpty());
    }

    // ---- the model test -----------------------------------------------------------------------------

    void model_test_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("ids"); // model_name, vision_model_id, cover_model
        QTest::addColumn<QString>("message"); // begins with
        QTest::addColumn<bool>("ok");
        // The vision id is empty and the row still expects "all listed": an id left blank is not
        // looked up. The next row takes this to its end, with no ids at all.
        QTest::newRow("all listed") << 200 << MODEL_LIST << QStringList{"gpt-4o-mini", "", "gpt-image-2"}
                                    << ALL_LISTED << true;
        QTest::newRow("no ids") << 200 << MODEL_LIST << QStringList{"", "", ""} << ALL_LISTED << true;
        // A missing model is a remark and not a failure. The connection worked, so the outcome
        // keeps the ok colour and names the id after the colon.
        QTest::newRow("vision missing")
            << 200 << MODEL_LIST << QStringList{"gpt-4o-mini", "vision-x", "gpt-image-2"}
            << SOME_MISSING + "vision-x" << true;
        // The server repeats the key in its error text. This is the row that gives the check for
        // the key in the label and toasts something to catch, so the message shown must not pass
        // that text on.
        QTest::newRow("refused key")
            << 401 << QString(R"({"error":{"message":"Incorrect API key provided: %1"}})").arg(KEY)
            << QStringList{"gpt-4o-mini", "", ""} << "连接失败：服务器返回 401" << false;
        QTest::newRow("html") << 200 << "<!doctype html><title>控制台</title>" << QStringList{"", "", ""}
                              << "连接失败：" << false;
        // "[]" is valid JSON but has no "data" member to read, so parsing alone does not make an
        // answer acceptable.
        QTest::newRow("not an object") << 200 << "[]" << QStringList{"", "", ""} << "连接失败：" << false;
    }
    void model_test() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QStringList, ids);
        QFETCH(QString, message);
        QFETCH(bool, ok);
        LocalHttpServer server;
        server.answer("/v1/models", status, body.toStdString(),
                      body.startsWith('<') ? "text/html" : "application/json");
        QVERIFY(server.start());

        Client client;
        SettingsPage* page = client.page();
        open_section(page, "service");
        // The doubled slash at the end must go, so that "/v1//" leads to a request for
        // "/v1/models".
        type(entry(page, "model_api_base"), server.url() + "/v1//");
        paste(entry(page, "model_api_key"), KEY + "\n"); // a pasted key often brings its line break
        type(entry(page, "model_name"), ids[0]);
        type(entry(page, "vision_model_id"), ids[1]);
        type(entry(page, "cover_model"), ids[2]);
        QLabel* status_label = label(page, "model_status");
        QCOMPARE(status_label->text(), QStringLiteral("未检测"));
        click(page, "test_models");
        // Saved first.
        QCOMPARE(stored("model_api_key"), KEY);
        QCOMPARE(stored("model_name"), ids[0]);
        QCOMPARE(client.toasts.first(), qMakePair(QStringLiteral("设置已保存"), QStringLiteral("ok")));
        QCOMPARE(status_label->text(), QStringLiteral("检测中…"));
        QCOMPARE(colour_of(status_label), QString(theme::MUTED));

        // Waits for the label to leave its checking state, not for the expected message. A wrong
        // outcome then fails at the next line with its actual text and not as a bare timeout.
        QTRY_VERIFY(status_label->text() != QStringLiteral("检测中…"));
        QVERIFY2(status_label->text().startsWith(message), qPrintable(status_label->text()));
        QCOMPARE(colour_of(status_label), QString(ok ? theme::OK : theme::ERR));
        // One toast for the save and one for the outcome. Unlike the server test, this one shows
        // its progress in the label only.
        QCOMPARE(client.toasts.size(), 2);
        QCOMPARE(client.toasts.last().first, status_label->text());
        QCOMPARE(client.toasts.last().second, ok ? QStringLiteral("ok") : QStringLiteral("err"));
        // The key went to the model address only, as a bearer credential, and is shown nowhere.
        QCOMPARE(server.requests().size(), size_t(1));
        QCOMPARE(server.requests()[0].target, std::string("/v1/models"));
        // The header holds the key exactly, without the pasted line break, which could not be part
        // of a header value.
        QCOMPARE(server.requests()[0].header("Authorization"), "Bearer " + KEY.toStdString());
        QVERIFY(!status_label->text().contains(KEY));
        for (const QString& text : client.toast_texts())
            QVERIFY(!text.contains(KEY));
    }

    void model_test_without_an_answer() {
        test::SilentServer silent;
        QVERIFY(silent.listening());
        Client client;
        SettingsPage* page = client.page();
        page->set_check_timeouts(1s, 1s);
        open_section(page, "service");
        type(entry(page, "model_api_base"), silent.url() + "/v1");
        type(entry(page, "model_api_key"), KEY);
        click(page, "test_models");
        QTRY_VERIFY(label(page, "model_status")->text().startsWith("连接失败："));
        QCOMPARE(colour_of(label(page, "model_status")), QString(theme::ERR));
    }

    // The bad value, 0 where 1–8 is allowed, belongs to another section, yet it refuses the save
    // as a whole. The key is not stored, the label stays untouched and no request leaves the
    // client.
    void a_refused_save_stops_the_model_test() {
        LocalHttpServer server;
        server.answer("/v1/models", 200, MODEL_LIST);
        QVERIFY(server.start());
        Client client;
        SettingsPage* page = client.page();
        set_entry(page, "concurrency", "0");
        open_section(page, "service");
        type(entry(page, "model_api_base"), server.url() + "/v1");
        type(entry(page, "model_api_key"), KEY);
        ui::script::answer(Answer::ok);
        click(page, "test_models");
        QCOMPARE(alert_messages(), QStringList{"填写有误|同时处理数需要在 1–8 之间。"});
        QCOMPARE(label(page, "model_status")->text(), QStringLiteral("未检测"));
        QCOMPARE(stored("model_api_key"), QString());
        QVERIFY(server.requests().empty());
    }

    // The save comes before the check for a missing key, so the address and model name typed here
    // are kept although the test never starts. With no key, the address is not contacted.
    void a_missing_key_is_reported_after_the_save() {
        Client client;
        SettingsPage* page = client.page();
        open_section(page, "service");
        type(entry(page, "model_api_base"), "https://api.example.com/v1");
        type(entry(page, "model_name"), "gpt-4o-mini");
        ui::script::answer(Answer::ok);
        click(page, "test_models");
        QCOMPARE(alert_messages(), QStringList{"缺少配置|请填写「模型 API 地址」和「API Key」后再检测。"});
        QCOMPARE(stored("model_api_base"), QStringLiteral("https://api.example.com/v1"));
        QCOMPARE(stored("model_name"), QStringLiteral("gpt-4o-mini"));
        QCOMPARE(label(page, "model_status")->text(), QStringLiteral("未检测"));
    }

    void an_outcome_for_a_section_no_longer_shown_is_dropped() {
        Client client;
        SettingsPage* page = client.page();
        open_section(page, "service");
        open_section(page, "basic");
        // The outcome is handed over directly, without a server, so it is certain to arrive while
        // another section is displayed.
        SettingsPageProbe::deliver_models(page, {true, ALL_LISTED});
        // No toast appears either, in contrast to the server test, whose answer is shown in any
        // section.
        QVERIFY(client.toasts.isEmpty());
        open_section(page, "service");
        // The dropped outcome was not kept for later: the reopened section starts from its
        // untested state.
        QCOMPARE(label(page, "model_status")->text(), QStringLiteral("未检测"));
        // While the section is shown, the outcome reaches its label (a rebuilt one included).
        SettingsPageProbe::deliver_models(page, {false, "连接失败：超时"});
        QCOMPARE(label(page, "model_status")->text(), QStringLiteral("连接失败：超时"));
        QCOMPARE(client.toasts.last(), qMakePair(QStringLiteral("连接失败：超时"), QStringLiteral("err")));
    }

    void a_late_answer_after_the_page_is_gone() {
        Gate gate;
        LocalHttpServer server;
        // Atomic because the handlers add to it on the server's threads while the test reads it.
        std::atomic<int> answered{0};
        server.server().Get("/v1/models", [&](const httplib::Request&, httplib::Response& r) {
            gate.wait();
            r.set_content(MODEL_LIST, "application/json");
            ++answered;
        });
        server.server().Get("/api/version/latest", [&](const httplib::Request&, httplib::Response& r) {
            gate.wait();
            r.set_content("{}", "application/json");
            ++answered;
        });
        QVERIFY(server.start());
        {
            Client client;
            SettingsPage* page = client.page();
            open_section(page, "service");
            type(entry(page, "model_api_base"), server.url() + "/v1");
            type(entry(page, "model_api_key"), KEY);
            type(entry(page, "server_url"), server.url());
            click(page, "test_models");
            click(page, "test_server");
            // Both requests must have reached their handlers before the client closes. Closing
            // earlier could stop one from being sent, and there would be no late answer to test.
            QTRY_COMPARE(gate.waiting(), 2);
        } // the client closes while both requests are out
        // Opened only after the block above has destroyed the client, which is what makes both
        // answers late.
        gate.open();
        // Shows only that the handlers have finished. The client side of the requests is awaited
        // separately, through the count of detached jobs.
        QTRY_COMPARE(answered.load(), 2);
        // Both hand-backs find no page and are dropped; the event loop goes on unharmed.
        QTRY_COMPARE(ui::detached_running(), 0);
        // Runs whatever the finished jobs left in the event queue, so a hand-back that touched the
        // destroyed page would fail in this test and not in a later one.
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestSettingsChecks)
#include "test_settings_checks.moc"
