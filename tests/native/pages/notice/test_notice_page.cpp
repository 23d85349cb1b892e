// The notice page against a real local HTTP server: what a card shows for every kind of answer,
// when the page fetches, failures, overlapping fetches and a client closing while one is out.

#include "tests/native/page_test.h"
#include "tests/native/pages/page_client.h"

#include "app/process/service_endpoint.h"
#include "native/pages/notice/notice_cards.h"
#include "native/pages/notice/notice_page.h"
#include "tests/support/http_server.h"

#include <QRegularExpression>
#include <atomic>
#include <nlohmann/json.hpp>

using namespace native;
using namespace page_test;
using nlohmann::json;

namespace {

QString status_line(QWidget* page) {
    return find<QLabel>(page, "status")->text();
}

struct Drawn {
    QString badge, badge_fg, badge_bg, title, stamp, content;
    bool has_content = false;
};

std::vector<Drawn> drawn_cards(QWidget* page) {
    std::vector<Drawn> out;
    for (ui::Card* card : find<QWidget>(page, "cards")->findChildren<ui::Card*>("card")) {
        Drawn d;
        auto* badge = card->findChild<ui::Pill*>("badge");
        d.badge = badge->text();
        d.badge_fg = badge->color();
        d.badge_bg = badge->fg();
        d.title = card->findChild<QLabel*>("title")->text();
        d.stamp = card->findChild<QLabel*>("stamp")->text();
        if (auto* content = card->findChild<QLabel*>("content")) {
            d.has_content = true;
            d.content = content->text();
        }
        out.push_back(d);
    }
    return out;
}

QString note(QWidget* page) {
    auto* label = find<QWidget>(page, "cards")->findChild<QLabel*>("note_text");
    return label ? label->text() : QString();
}

} // namespace

class TestNoticePage : public PageTest {
    Q_OBJECT

    std::unique_ptr<test::LocalHttpServer> server;

    int fetches() const { return int(server->requests().size()); }

private slots:
    void init() {
        PageTest::init();
        server = std::make_unique<test::LocalHttpServer>();
        QVERIFY(server->start());
        qputenv("QHYF_SERVER", server->url().toUtf8());
    }
    void cleanup() {
        PageTest::cleanup();
        server.reset();
    }

    // ---- what a card shows ---------------------------------------------------------------

    void badges_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fg");
        QTest::addColumn<QString>("bg");
        QTest::newRow("warn") << "warn"
                              << "重要" << theme::WARN << theme::WARN_SOFT;
        QTest::newRow("important") << "important"
                                   << "重要" << theme::WARN << theme::WARN_SOFT;
        QTest::newRow("error") << "error"
                               << "紧急" << theme::ERR << theme::ERR_SOFT;
        QTest::newRow("success") << "success"
                                 << "更新" << theme::OK << theme::OK_SOFT;
        QTest::newRow("info") << "info"
                              << "通知" << theme::ACCENT << theme::ACCENT_SOFT;
        QTest::newRow("unknown") << "urgent!"
                                 << "通知" << theme::ACCENT << theme::ACCENT_SOFT;
        QTest::newRow("empty") << ""
                               << "通知" << theme::ACCENT << theme::ACCENT_SOFT;
        QTest::newRow("letter case counts") << "WARN"
                                            << "通知" << theme::ACCENT << theme::ACCENT_SOFT;
    }
    void badges() {
        QFETCH(QString, level);
        QFETCH(QString, text);
        QFETCH(QString, fg);
        QFETCH(QString, bg);
        QCOMPARE(notice::badge_for(level), (notice::Badge{text, fg, bg}));
    }

    void cards_from_any_answer() {
        const json answer = json::array({
            {{"level", "warn"},
             {"title", "维护"},
             {"created_at", "2024-05-01 08:30:00"},
             {"content", "  停机两小时 \n"}},
            {{"created_at", "2024-05-01"}, {"content", "   "}},
            {{"level", nullptr}, {"title", 7}, {"created_at", 1714550400}, {"content", json::array({"x"})}},
            "not an object",
            42,
            json::array(),
            {{"title", "<b>粗体</b>"}, {"content", std::string(20000, 'x')}},
        });
        const auto cards = notice::cards_from(answer);
        QCOMPARE(cards.size(), 4u);
        QCOMPARE(cards[0], (notice::Card{"warn", "维护", "2024-05-01 08:30", "停机两小时"}));
        // No level, no title, a short time stamp, blank content.
        QCOMPARE(cards[1], (notice::Card{"info", "公告", "2024-05-01", ""}));
        // Members that are not texts: numbers as their digits, anything else as missing.
        QCOMPARE(cards[2], (notice::Card{"info", "7", "1714550400", ""}));
        QCOMPARE(cards[3].title, QStringLiteral("<b>粗体</b>"));
        QCOMPARE(cards[3].content.size(), notice::CONTENT_LIMIT + 1);
        QVERIFY(cards[3].content.endsWith(QStringLiteral("…")));
        // Anything but an array is no announcements at all.
        for (const json& other : {json::object({{"title", "x"}}), json("text"), json(nullptr), json(3)})
            QVERIFY(notice::cards_from(other).empty());
    }

    // ---- the page ------------------------------------------------------------------------------

    void first_visit_fetches_and_draws() {
        server->answer("/api/announcements", 200,
                       json::array({{{"level", "success"},
                                     {"title", "v3.0.2 已发布"},
                                     {"created_at", "2024-05-01 08:30:00"},
                                     {"content", "修复若干问题"}},
                                    {{"level", "error"}, {"title", "<b>证书</b> 更新"}, {"content", " "}}})
                           .dump());
        Client client;
        QWidget* page = client.open("notice");
        QTRY_VERIFY(status_line(page).startsWith(QStringLiteral("更新于")));
        QVERIFY(QRegularExpression(QStringLiteral("^更新于 \\d\\d:\\d\\d:\\d\\d · 共 2 条$"))
                    .match(status_line(page))
                    .hasMatch());
        const auto cards = drawn_cards(page);
        QCOMPARE(cards.size(), 2u);
        QCOMPARE(cards[0].badge, QStringLiteral("更新"));
        QCOMPARE(cards[0].badge_fg, QString(theme::OK));
        QCOMPARE(cards[0].badge_bg, QString(theme::OK_SOFT));
        QCOMPARE(cards[0].title, QStringLiteral("v3.0.2 已发布"));
        QCOMPARE(cards[0].stamp, QStringLiteral("2024-05-01 08:30"));
        QCOMPARE(cards[0].content, QStringLiteral("修复若干问题"));
        // HTML in a title is shown as text, and blank content gives no text line.
        QCOMPARE(cards[1].title, QStringLiteral("<b>证书</b> 更新"));
        auto* title = find<QWidget>(page, "cards")->findChildren<QLabel*>("title").at(1);
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QVERIFY(!cards[1].has_content);
        QCOMPARE(note(page), QString()); // the placeholder is gone
        QCOMPARE(fetches(), 1);

        // A later visit shows what was drawn without fetching: a fetch would have said
        // "正在刷新…" at once.
        client.open("projects");
        client.open("notice");
        QVERIFY(status_line(page).startsWith(QStringLiteral("更新于")));
        QCOMPARE(fetches(), 1);
        // "刷新公告" fetches again and says so at once.
        QTest::mouseClick(find<QPushButton>(page, "refresh"), Qt::LeftButton);
        QCOMPARE(status_line(page), QStringLiteral("正在刷新…"));
        QCOMPARE(drawn_cards(page).size(), 2u); // the old list stays until the answer
        QTRY_VERIFY(status_line(page).startsWith(QStringLiteral("更新于")));
        QCOMPARE(fetches(), 2);
    }

    void empty_and_odd_answers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty array") << QByteArray("[]");
        QTest::newRow("an object") << QByteArray(R"({"items":[{"title":"x"}]})");
        QTest::newRow("only non-objects") << QByteArray(R"(["a", 1, null, []])");
    }
    void empty_and_odd_answers() {
        QFETCH(QByteArray, body);
        server->answer("/api/announcements", 200, body.toStdString());
        Client client;
        QWidget* page = client.open("notice");
        QTRY_VERIFY(status_line(page).startsWith(QStringLiteral("更新于")));
        QVERIFY(status_line(page).endsWith(QStringLiteral(" · 共 0 条")));
        QCOMPARE(note(page), QStringLiteral("暂无公告"));
        QVERIFY(drawn_cards(page).empty());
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
            qputenv("QHYF_SERVER", QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port()).toUtf8());
        else if (how == "500")
            server->answer("/api/announcements", 500, json{{"detail", "内部错误"}}.dump());
        else
            server->answer("/api/announcements", 200, "<html>维护中</html>", "text/html");
        Client client;
        QWidget* page = client.open("notice");
        QTRY_COMPARE(status_line(page), QStringLiteral("拉取失败"));
        QCOMPARE(note(page), QStringLiteral("无法连接服务器，请检查网络后点击「刷新公告」。"));
        QVERIFY(drawn_cards(page).empty());
        const int asked = fetches();
        // A failed first fetch is not repeated by later visits; only the button fetches again.
        client.open("projects");
        client.open("notice");
        QCOMPARE(status_line(page), QStringLiteral("拉取失败")); // a fetch would say "正在刷新…" at once
        QCOMPARE(fetches(), asked);

        qputenv("QHYF_SERVER", server->url().toUtf8());
        server->answer("/api/announcements", 200, R"([{"title":"恢复了"}])");
        QTest::mouseClick(find<QPushButton>(page, "refresh"), Qt::LeftButton);
        QTRY_COMPARE(drawn_cards(page).size(), 1u);
        QCOMPARE(drawn_cards(page)[0].title, QStringLiteral("恢复了"));
    }

    // A service listing without end: the first NOTICE_LIMIT are drawn, the rest counted, and the
    // window stays live while the cards are built.
    void a_huge_list_is_bounded() {
        const std::size_t listed = 20000;
        std::string body = "[";
        for (std::size_t i = 0; i < listed; ++i)
            body += (i ? "," : "") +
                    json{{"level", "info"}, {"title", "公告 " + std::to_string(i + 1)}, {"content", "正文"}}
                        .dump();
        body += "]";
        server->answer("/api/announcements", 200, body);
        Client client;
        QWidget* page = client.open("notice");
        QTRY_VERIFY_WITH_TIMEOUT(note(page).startsWith(QStringLiteral("另有")), 20000);
        QCOMPARE(note(page), QStringLiteral("另有 %1 条未显示").arg(listed - remote::NOTICE_LIMIT));
        const auto cards = drawn_cards(page);
        QCOMPARE(cards.size(), remote::NOTICE_LIMIT);
        QCOMPARE(cards.front().title, QStringLiteral("公告 1"));
        QCOMPARE(cards.back().title, QStringLiteral("公告 %1").arg(remote::NOTICE_LIMIT));
        QVERIFY(status_line(page).endsWith(QStringLiteral(" · 共 %1 条").arg(listed)));
    }

    // Cards are built a few at a time; a newer answer stops the building of an older one, whose
    // cards never come back.
    void a_newer_answer_replaces_one_being_built() {
        json many = json::array();
        for (int i = 0; i < 150; ++i)
            many.push_back({{"title", "旧 " + std::to_string(i)}});
        server->answer("/api/announcements", 200, many.dump());
        Client client;
        QWidget* page = client.open("notice");
        QTRY_VERIFY(status_line(page).startsWith(QStringLiteral("更新于")));
        server->answer("/api/announcements", 200, R"([{"title":"新"}])");
        QTest::mouseClick(find<QPushButton>(page, "refresh"), Qt::LeftButton);
        QTRY_COMPARE(drawn_cards(page).size(), 1u);
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(drawn_cards(page).size(), 1u);
        QCOMPARE(drawn_cards(page)[0].title, QStringLiteral("新"));
    }

    // Two presses close together: the answer that arrives last stands, whichever was asked first.
    void the_last_answer_to_arrive_stands() {
        std::atomic<int> served{0};
        server->server().Get("/api/announcements", [&](const httplib::Request&, httplib::Response& res) {
            const int number = ++served;
            if (number == 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the second is slow
            res.set_content(json::array({{{"title", number == 2 ? "慢的第二次" : "快的"}}}).dump(),
                            "application/json");
        });
        Client client;
        QWidget* page = client.open("notice");
        QTRY_COMPARE(drawn_cards(page).size(), 1u);
        QTest::mouseClick(find<QPushButton>(page, "refresh"), Qt::LeftButton); // slow
        QTest::mouseClick(find<QPushButton>(page, "refresh"), Qt::LeftButton); // fast
        QTRY_COMPARE(served.load(), 3);
        // The fast third answer is drawn first, then the slow second one replaces it.
        QTRY_COMPARE_WITH_TIMEOUT(drawn_cards(page).at(0).title, QStringLiteral("慢的第二次"), 10000);
        QCOMPARE(drawn_cards(page).size(), 1u);
    }

    // The window stays live while a fetch hangs, and closing it neither waits nor crashes.
    void a_service_that_never_answers() {
        test::SilentServer silent;
        QVERIFY(silent.listening());
        qputenv("QHYF_SERVER", silent.url().toUtf8());
        auto client = std::make_unique<Client>();
        QWidget* page = client->open("notice");
        QCOMPARE(status_line(page), QStringLiteral("正在刷新…"));
        QCOMPARE(note(page), QStringLiteral("正在获取公告…"));
        // The event loop goes on: another page is built and used meanwhile.
        QWidget* companies = client->open("companies");
        ui::script::answer(ui::script::Answer::ok);
        QTest::mouseClick(find<QPushButton>(companies, "edit"), Qt::LeftButton);
        QCOMPARE(shown_titles(), QStringList{"未选择公司"});
        QVERIFY(ui::detached_running() > 0);
        client.reset(); // the page goes while its fetch is out
        QVERIFY(ui::detached_running() > 0);
        QCoreApplication::processEvents(); // no hand-back reaches a page that is gone
    }
};

QTEST_MAIN(TestNoticePage)
#include "test_notice_page.moc"
