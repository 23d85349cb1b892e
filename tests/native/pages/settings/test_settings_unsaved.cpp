// Edits that are not saved yet: the page says so where it says "已保存", asks before the operator
// leaves it or closes the window, and the caps and the subtitle language offer their values.

#include "tests/native/page_test.h"
#include "tests/native/pages/settings/settings_fixture.h"

#include "app/db/companies.h"

#include <QMenu>

using namespace native;
using namespace settings_test;
using ui::script::Answer;

namespace {

bool unsaved_shown(QWidget* page) {
    return label(page, "unsaved")->isVisibleTo(page) && !label(page, "save_hint")->isVisibleTo(page);
}

} // namespace

class TestSettingsUnsaved : public PageTest {
    Q_OBJECT

private slots:
    void the_page_says_when_edits_are_not_saved() {
        Client client;
        SettingsPage* page = client.page();
        QVERIFY(!unsaved_shown(page));
        set_entry(page, "concurrency", "4");
        QVERIFY(unsaved_shown(page));
        QCOMPARE(label(page, "unsaved")->text(), QStringLiteral("有未保存的修改"));
        save(page);
        QVERIFY(!unsaved_shown(page));
        QCOMPARE(hint(page), QStringLiteral("已保存 · 4 路并发"));
        // After a save, a new edit is unsaved again; typing the saved value back makes it none.
        type(entry(page, "concurrency"), "5");
        QVERIFY(unsaved_shown(page));
        QVERIFY(!label(page, "save_hint")->isVisibleTo(page)); // no "已保存" beside an unsaved edit
        type(entry(page, "concurrency"), "4");
        QVERIFY(!unsaved_shown(page));
        // A switch, a drop-down and the text box count as edits too.
        QTest::mouseClick(toggle(page, "cover_enabled"), Qt::LeftButton);
        QVERIFY(unsaved_shown(page));
        QTest::mouseClick(toggle(page, "cover_enabled"), Qt::LeftButton);
        QVERIFY(!unsaved_shown(page));
        QVERIFY(choose(combo(page, "perf_mode"), "省电静音"));
        QVERIFY(unsaved_shown(page));
        QVERIFY(choose(combo(page, "perf_mode"), "均衡（推荐）"));
        open_section(page, "rights");
        QVERIFY(!unsaved_shown(page));
        widget<QPlainTextEdit>(page, "rights_notice_extra")->setPlainText("补充");
        QVERIFY(unsaved_shown(page));
    }

    void a_refused_save_leaves_the_edits_marked() {
        Client client;
        SettingsPage* page = client.page();
        set_entry(page, "concurrency", "9");
        ui::script::answer(Answer::ok);
        save(page);
        QCOMPARE(alert_messages(), QStringList{"填写有误|同时处理数需要在 1–8 之间。"});
        QVERIFY(unsaved_shown(page));
    }

    void the_default_company_the_page_picks_is_no_edit() {
        Client client;
        const qint64 id = db::create_company({{"name", "青禾影业"}});
        db::set_default_company(id);
        SettingsPage* page = client.page();
        open_section(page, "rights");
        QCOMPARE(combo(page, "default_company_id")->currentText(), QStringLiteral("青禾影业"));
        QVERIFY(!unsaved_shown(page));
        QVERIFY(!page->has_unsaved_edits());
    }

    void leaving_with_unsaved_edits_asks_first_data() {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("page_after");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("still_unsaved");
        QTest::newRow("save and leave") << Answer::ok << "projects"
                                        << "6" << false;
        QTest::newRow("leave unsaved") << Answer::other << "projects"
                                       << "2" << true;
        QTest::newRow("stay") << Answer::cancel << "settings"
                              << "2" << true;
        QTest::newRow("window closed") << Answer::close << "settings"
                                       << "2" << true;
    }
    void leaving_with_unsaved_edits_asks_first() {
        QFETCH(Answer, answer);
        QFETCH(QString, page_after);
        QFETCH(QString, stored);
        QFETCH(bool, still_unsaved);
        Client client;
        SettingsPage* page = client.page();
        set_entry(page, "concurrency", "6");
        ui::script::answer(answer);
        client.app->view->navigate("projects");
        const auto& asked = ui::script::shown().back();
        QCOMPARE(asked.kind, QStringLiteral("ask"));
        QCOMPARE(asked.title, QStringLiteral("有未保存的修改"));
        QCOMPARE(asked.ok_text, QStringLiteral("保存并离开"));
        QCOMPARE(client.app->view->current(), page_after);
        QCOMPARE(settings_test::stored("concurrency"), stored);
        QCOMPARE(page->has_unsaved_edits(), still_unsaved);
        // Only the page shown is asked, once per attempt; without edits nothing is asked.
        const size_t asked_count = ui::script::shown().size();
        if (page_after == QLatin1String("projects")) {
            client.app->view->navigate("companies");
            QCOMPARE(ui::script::shown().size(), asked_count);
        }
    }

    void a_refused_save_keeps_the_page() {
        Client client;
        SettingsPage* page = client.page();
        set_entry(page, "concurrency", "0");
        ui::script::answer(Answer::ok); // 保存并离开
        ui::script::answer(Answer::ok); // the refusal's alert
        client.app->view->navigate("notice");
        QCOMPARE(client.app->view->current(), QStringLiteral("settings"));
        QCOMPARE(alert_messages().last(), QStringLiteral("填写有误|同时处理数需要在 1–8 之间。"));
    }

    void closing_the_window_with_unsaved_edits_asks_too() {
        Client client;
        SettingsPage* page = client.page();
        set_entry(page, "doc_signer", "王五");
        ui::script::answer(Answer::cancel);
        client.app->root->close();
        QVERIFY(client.app->root->isVisible());
        QCOMPARE(ui::script::shown().back().message.contains("关闭客户端后这些修改会丢失"), true);
        // Saved and closed.
        ui::script::answer(Answer::ok);
        client.app->root->close();
        QCOMPARE(settings_test::stored("doc_signer"), QStringLiteral("王五"));
        Q_UNUSED(page);
    }

    void caps_and_the_language_offer_their_values_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("suggestion");
        QTest::addColumn<QString>("value");
        QTest::newRow("bitrate") << "bitrate"
                                 << "2000k · 2 Mbit/s"
                                 << "2000k";
        QTest::newRow("bitrate auto") << "bitrate"
                                      << "auto · 不限（编码器自行决定）"
                                      << "auto";
        QTest::newRow("fps") << "fps_limit"
                             << "30 · 30 fps"
                             << "30";
        QTest::newRow("language") << "subtitle_target_lang"
                                  << "ja · 日语"
                                  << "ja";
    }
    void caps_and_the_language_offer_their_values() {
        QFETCH(QString, key);
        QFETCH(QString, suggestion);
        QFETCH(QString, value);
        Client client;
        SettingsPage* page = client.page();
        open_section(page, "transcode");
        QPushButton* choose_button = button(page, "choose_" + key);
        QVERIFY(choose_button);
        QCOMPARE(choose_button->text(), QStringLiteral("常用值"));
        auto* menu = page->findChild<QMenu*>("suggestions_" + key);
        QVERIFY(menu);
        QAction* picked = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == suggestion)
                picked = action;
        QVERIFY2(picked, qPrintable(suggestion));
        picked->trigger();
        QCOMPARE(entry(page, key)->text(), value);
        // Typed text stays as typed; the row says what it takes.
        type(entry(page, key), "2.5M");
        QCOMPARE(entry(page, key)->text(), QStringLiteral("2.5M"));
        QStringList descs;
        for (QLabel* l : page->findChildren<QLabel*>("row_desc"))
            descs << l->text();
        QVERIFY(descs.contains(QStringLiteral("auto，或码率：数字加 k / M")));
        QVERIFY(descs.contains(QStringLiteral("auto，或 1–120 的整数")));
        QVERIFY(descs.contains(QStringLiteral("从列表选择，或填写语言代码")));
    }
};

QTEST_MAIN(TestSettingsUnsaved)
#include "test_settings_unsaved.moc"
