// The update check of the main view against a real local HTTP server: loud and silent
// answers, the offer and what it opens, failures, and the busy flag.

#include "tests/native/shell/shell_fixture.h"

#include "native/kit/ui.h"
#include "native/shell/app.h"
#include "tests/support/http_server.h"
#include <nlohmann/json.hpp>

#include <QDesktopServices>
#include <QPushButton>
#include <QtTest>

using namespace native;
using shell_test::CountingPage;
using shell_test::Store;

namespace {

// Stands in for the web browser: what the desktop was asked to open.
class Browser : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they were opened. The list outlives a single test, so init() empties
    // it before each one.
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

using json = nlohmann::json;

// A version answer; `extra` adds members to `latest`.
std::string latest(const json& flag, const std::string& version, const json& extra = json::object()) {
    // The flag is passed as JSON rather than bool so that a row can send a number such as 0.
    // Members of `extra` are merged last and would replace a `version` of the same name.
    json about = {{"version", version}};
    about.update(extra);
    return json{{"update_available", flag}, {"latest", about}}.dump();
}

} // namespace

class TestUpdateCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<test::LocalHttpServer> server;
    std::unique_ptr<Store> store;
    std::unique_ptr<App> app;
    // The URL handlers hold a pointer to this object from initTestCase() until cleanupTestCase(),
    // so it must live as long as the test class.
    Browser browser;
    // Text and kind of each toast in the order shown, for the client that init() or a test has
    // connected.
    QList<QPair<QString, QString>> toasts;

    MainView* view() { return app->view; }
    // Counts from zero in each test because the server is new. Cast to int so that QCOMPARE gets
    // two operands of the same type.
    int requests() { return int(server->requests().size()); }
    // Waits for the running check to finish.
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!view()->update_checking(), 20000); }

    // May be called with the client already running: failures() changes the address between two
    // checks and expects the later one to go to the new place.
    void use_server(const QString& url) { qputenv("QHYF_SERVER", url.toUtf8()); }

private slots:
    void initTestCase() {
        // Qt calls the slot by its name instead of launching a program. The file scheme is caught
        // too, so a local address that got through would show up in `opened`.
        QDesktopServices::setUrlHandler("http", &browser, "open");
        QDesktopServices::setUrlHandler("https", &browser, "open");
        QDesktopServices::setUrlHandler("file", &browser, "open");
    }
    void cleanupTestCase() {
        // The handlers are global to the process and must go before `browser` is destroyed.
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("file");
    }

    void init() {
        ui::script::reset();
        ui::script::set_strict(true);
        server = std::make_unique<test::LocalHttpServer>();
        QVERIFY(server->start());
        // The address and the settings are in place before the client is built. With the automatic
        // check off, the requests and toasts counted come only from checks a test starts.
        use_server(server->url());
        store = std::make_unique<Store>(db::Settings{{"auto_check_update", "0"}});
        CountingPage::reset();
        app = std::make_unique<App>(App::Options{CountingPage::maker()});
        toasts.clear();
        // The connection belongs to this client's toast and ends with it, so a test that builds
        // another App has to connect again.
        connect(app->toast, &ui::Toast::shown, this,
                [this](const QString& text, const QString& kind) { toasts << qMakePair(text, kind); });
        browser.opened.clear();
    }
    void cleanup() {
        QCOMPARE(ui::script::pending(), 0);
        // Reverse of the order in init(): the client goes first, while its store and server still
        // exist.
        app.reset();
        store.reset();
        server.reset();
    }

    void asks_for_this_version_on_windows() {
        server->answer("/api/version/latest", 200, latest(false, "3.0.1"));
        view()->check_update(false);
        settle();
        const auto seen = server->requests();
        QCOMPARE(seen.size(), 1u);
        QCOMPARE(seen[0].path, std::string("/api/version/latest"));
        // The query is looked up in `target`, since `path` holds only the part before it.
        QVERIFY(seen[0].target.find("current=3.0.1") != std::string::npos);
        QVERIFY(seen[0].target.find("platform=windows") != std::string::npos);
    }

    void answers_without_an_offer_data() {
        QTest::addColumn<QByteArray>("body");
        // The flag alone is not enough: the server says true here, yet 3.0.1 is not newer than the
        // running 3.0.1.
        QTest::newRow("same version") << QByteArray::fromStdString(latest(true, "3.0.1"));
        QTest::newRow("older version") << QByteArray::fromStdString(latest(true, "2.9"));
        // The reverse case: 4.0 is newer, but without the flag there is no offer. Both conditions
        // must hold.
        QTest::newRow("newer but not flagged") << QByteArray::fromStdString(latest(false, "4.0"));
        QTest::newRow("flag zero") << QByteArray::fromStdString(latest(0, "4.0"));
        QTest::newRow("flag missing")
            << QByteArray::fromStdString(json{{"latest", {{"version", "9.9.9"}}}}.dump());
        QTest::newRow("latest null") << QByteArray::fromStdString(
            json{{"update_available", true}, {"latest", nullptr}}.dump());
        QTest::newRow("not an object") << QByteArray::fromStdString(json::array({"3.0.2"}).dump());
    }
    void answers_without_an_offer() {
        QFETCH(QByteArray, body);
        server->answer("/api/version/latest", 200, body.toStdString());

        // Loud: the progress note, then "up to date".
        QTest::mouseClick(view()->findChild<QPushButton*>("check_update"), Qt::LeftButton);
        // Checked before the event loop runs again, so the note must appear within the click
        // itself. value(0) gives an empty pair when there is no toast, which fails the comparison
        // instead of reading out of range.
        QCOMPARE(toasts.value(0), qMakePair(QStringLiteral("正在检查更新…"), QStringLiteral("info")));
        settle();
        QCOMPARE(toasts.size(), 2);
        QCOMPARE(toasts.value(1), qMakePair(QStringLiteral("当前已是最新版本 v3.0.1"), QStringLiteral("ok")));

        // Silent: nothing at all.
        view()->check_update(true);
        settle();
        // Two requests show that the silent check really asked the server and was not merely
        // skipped.
        QCOMPARE(requests(), 2);
        QCOMPARE(toasts.size(), 2);
        QVERIFY(ui::script::shown().empty());
        QVERIFY(browser.opened.isEmpty());
    }

    void an_offer_opens_the_download_page_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("notes");
        // Rows need this marker because Qt Test runs the data function before init() has started
        // the server whose address is expected.
        QTest::addColumn<QString>("opens"); // "server": the service address
        // The outer spaces are expected to be trimmed from the notes and the inner line break
        // kept.
        const json full = {{"notes", "  修复若干问题\n提升速度  "},
                           {"download_url", "https://dl.example.com/v3.0.2.exe"}};
        QTest::newRow("loud, accepted") << QByteArray::fromStdString(latest(true, "3.0.2", full)) << false
                                        << true << "修复若干问题\n提升速度"
                                        << "https://dl.example.com/v3.0.2.exe";
        QTest::newRow("silent offers too") << QByteArray::fromStdString(latest(true, "3.0.2", full)) << true
                                           << true << "修复若干问题\n提升速度"
                                           << "https://dl.example.com/v3.0.2.exe";
        QTest::newRow("declined opens nothing") << QByteArray::fromStdString(latest(true, "3.1", full))
                                                << false << false << "修复若干问题\n提升速度"
                                                << "";
        // Versions must be compared number by number: as text, "10.0" would sort before "3.0.1"
        // and no offer would appear. Missing notes and address fall back to a stock sentence and
        // the service address.
        QTest::newRow("no notes, no address")
            << QByteArray::fromStdString(latest(true, "10.0")) << false << true << "修复已知问题，提升稳定性"
            << "server";
        QTest::newRow("a local file is never opened")
            << QByteArray::fromStdString(latest(true, "3.0.1.1", {{"download_url", "file:///etc/passwd"}}))
            << false << true << "修复已知问题，提升稳定性"
            << "server";
    }
    void an_offer_opens_the_download_page() {
        QFETCH(QByteArray, body);
        QFETCH(bool, silent);
        QFETCH(bool, accept);
        QFETCH(QString, notes);
        QFETCH(QString, opens);
        server->answer("/api/version/latest", 200, body.toStdString());
        // Set before the check starts, because the question opens while the event loop runs inside
        // the waits below.
        ui::script::answer(accept ? ui::script::Answer::ok : ui::script::Answer::cancel);
        view()->check_update(silent);
        settle();
        // The busy flag clears before the question is put, so settle() can return first; hence a
        // second wait.
        QTRY_COMPARE(ui::script::shown().size(), 1u);
        const auto shown = ui::script::shown()[0];
        const QString version =
            QString::fromStdString(nlohmann::json::parse(body.toStdString())["latest"]["version"]);
        QCOMPARE(shown.kind, QStringLiteral("confirm"));
        QCOMPARE(shown.title, QStringLiteral("发现新版本 v") + version);
        QCOMPARE(shown.message, notes + QStringLiteral("\n\n是否打开下载页面？"));
        QCOMPARE(shown.ok_text, QStringLiteral("打开下载"));
        QVERIFY(!shown.danger);
        if (opens.isEmpty())
            QVERIFY(browser.opened.isEmpty());
        else
            QCOMPARE(browser.opened, QList<QUrl>{QUrl(opens == "server" ? server->url() : opens)});
        // Only the loud check announces itself.
        QCOMPARE(toasts.size(), silent ? 0 : 1);
    }

    void failures_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("nothing listening") << "closed";
        QTest::newRow("server error") << "500";
        QTest::newRow("not JSON") << "html";
    }
    void failures() {
        QFETCH(QString, how);
        if (how == "closed")
            use_server(QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port()));
        else if (how == "500")
            server->answer("/api/version/latest", 500, json{{"detail", "内部错误"}}.dump());
        else
            server->answer("/api/version/latest", 200, "<html>维护中</html>", "text/html");

        // A silent failure shows nothing.
        view()->check_update(true);
        // The silent check runs first, while an empty toast list can still prove that it said
        // nothing.
        settle();
        QVERIFY(toasts.isEmpty());
        // A loud one says it could not connect, without the service's own detail.
        view()->check_update(false);
        settle();
        // The progress note and the error. All three causes must give the same text.
        QCOMPARE(toasts.size(), 2);
        QCOMPARE(toasts[1], qMakePair(QStringLiteral("检查更新失败：无法连接服务器"), QStringLiteral("err")));

        // And the next check works normally once the service answers.
        server->answer("/api/version/latest", 200, latest(false, "3.0.1"));
        // Matters for the "closed" row, which had pointed the client at a port with no listener.
        use_server(server->url());
        view()->check_update(false);
        settle();
        QCOMPARE(toasts.last(), qMakePair(QStringLiteral("当前已是最新版本 v3.0.1"), QStringLiteral("ok")));
    }

    void one_check_at_a_time() {
        server->answer("/api/version/latest", 200, latest(false, "3.0.1"));
        QTest::mouseClick(view()->findChild<QPushButton*>("check_update"), Qt::LeftButton);
        QVERIFY(view()->update_checking());
        // Pressed again before the answer, and asked by the start-up timer: nothing more.
        QTest::mouseClick(view()->findChild<QPushButton*>("check_update"), Qt::LeftButton);
        view()->check_update(true);
        settle();
        QCOMPARE(requests(), 1);
        // One progress note and one result: the two refused attempts add no toast of their own.
        QCOMPARE(toasts.size(), 2);
        QCOMPARE(toasts[0].first, QStringLiteral("正在检查更新…"));
    }

    void the_flag_is_clear_while_the_offer_is_open() {
        server->answer("/api/version/latest", 200, latest(true, "3.0.2"));
        // Starts as true so that the test fails if the hook below never runs.
        bool checking_during_offer = true;
        ui::script::on_open([&](ui::Dialog& d) {
            // The wait macro below returns early on failure, so the guard closes the dialog on
            // every way out. Rejecting it also declines the offer, which is why nothing is opened.
            auto closer = qScopeGuard([&] {
                if (d.isVisible())
                    d.reject();
            });
            // Read before the inner check starts, since that check sets the flag again.
            checking_during_offer = view()->update_checking();
            // Another check may start while the question is open.
            server->answer("/api/version/latest", 200, latest(false, "3.0.1"));
            view()->check_update(false);
            QTRY_VERIFY_WITH_TIMEOUT(!view()->update_checking(), 20000);
        });
        // Silent, so the toasts seen at the end can come only from the loud check started inside
        // the hook.
        view()->check_update(true);
        settle();
        QTRY_COMPARE(ui::script::shown().size(), 1u);
        QVERIFY(!checking_during_offer);
        QCOMPARE(requests(), 2);
        QCOMPARE(toasts.last().first, QStringLiteral("当前已是最新版本 v3.0.1"));
        QVERIFY(browser.opened.isEmpty());
    }

    void the_automatic_check_runs_once_and_silently() {
        // Flagged but not newer, so the check ends without a question that would need an answer.
        server->answer("/api/version/latest", 200, latest(true, "3.0.1"));
        // The client from init() was built with the check off. It is replaced after the setting
        // changes, so that the new one starts with it on.
        app.reset();
        db::save_settings({{"auto_check_update", "1"}});
        app = std::make_unique<App>(App::Options{CountingPage::maker()});
        connect(app->toast, &ui::Toast::shown, this,
                [this](const QString& text, const QString& kind) { toasts << qMakePair(text, kind); });
        // Already true although no request has gone out: it records that the check was scheduled,
        // while update_check_pending() tells that it is still waiting.
        QVERIFY(app->update_checked());
        QVERIFY(app->update_check_pending());
        QCOMPARE(requests(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(requests(), 1, 20000);
        settle();
        // Showing the main view again schedules nothing more.
        app->show_main();
        QVERIFY(app->update_checked());
        QVERIFY(!app->update_check_pending());
        QCOMPARE(requests(), 1);
        QVERIFY(toasts.isEmpty());
    }
};

QTEST_MAIN(TestUpdateCheck)
#include "test_update_check.moc"
