// The settings page's list of delivery profiles: the built-ins shown and only copied, the
// operator's own added, edited and deleted through their dialog, refusals keeping the dialog open,
// and none of it waiting for "保存设置".

#include "tests/native/page_test.h"
#include "tests/native/pages/settings/settings_fixture.h"

#include "app/db/profiles.h"
#include "app/db/projects.h"
#include "app/rules/profile_book.h"
#include "native/kit/table.h"
#include "native/pages/settings/profile_dialog.h"

using namespace settings_test;
using ui::script::Answer;

namespace {

ui::Table* list(QWidget* page) {
    return widget<ui::Table>(page, "profile_list");
}

QStringList names(ui::Table* table) {
    QStringList out;
    for (int i = 0; i < table->topLevelItemCount(); ++i)
        out << table->topLevelItem(i)->text(0);
    return out;
}

void select(ui::Table* table, const QString& name) {
    QVERIFY(table->select_iid(name));
}

// Answers the next profile dialog: fills the named fields, then presses "保存" (or "取消").
void fill_next(const QMap<QString, QString>& fields, bool save = true) {
    ui::script::on_open([fields, save](ui::Dialog& dialog) {
        QVERIFY(qobject_cast<native::ProfileDialog*>(&dialog));
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            auto* entry = dialog.findChild<QLineEdit*>(it.key());
            QVERIFY2(entry, qPrintable(it.key()));
            type(entry, it.value());
        }
        QTest::mouseClick(button(&dialog, save ? "save_profile" : "cancel"), Qt::LeftButton);
        // A refusal leaves it open: it is closed here, as a user gives up.
        if (dialog.isVisible())
            QTest::mouseClick(button(&dialog, "cancel"), Qt::LeftButton);
    });
}

} // namespace

class TestSettingsProfiles : public PageTest {
    Q_OBJECT

private slots:
    void the_builtins_are_listed_and_can_only_be_copied() {
        Client client;
        QWidget* page = client.page();
        open_section(page, "transcode");
        QCOMPARE(names(list(page)), (QStringList{"TikTok", "小程序", "YouTube"}));
        QCOMPARE(list(page)->topLevelItem(0)->text(1), QStringLiteral("内置"));
        QVERIFY(list(page)->topLevelItem(0)->text(2).startsWith("720×1280 · 30 fps · ≤2 Mbit/s"));
        select(list(page), "TikTok");
        QVERIFY(button(page, "copy_profile")->isEnabled());
        QVERIFY(!button(page, "edit_profile")->isEnabled());
        QVERIFY(!button(page, "delete_profile")->isEnabled());

        fill_next({{"name", "小红书"}, {"fps_limit", "25"}});
        click(page, "copy_profile");
        QCOMPARE(names(list(page)).last(), QStringLiteral("小红书"));
        const auto copy = db::get_profile("小红书");
        QVERIFY(copy);
        QCOMPARE(copy->fps_limit.value(), QStringLiteral("25"));
        QCOMPARE(copy->bitrate.value(), QStringLiteral("2000k")); // the rest from TikTok
        QCOMPARE(list(page)->selected_iid(), QStringLiteral("小红书"));
        // Saved at once: the page's own save hint is untouched.
        QCOMPARE(hint(page), QStringLiteral("设置保存在本机，不上传服务器"));
    }

    void the_operators_own_are_added_edited_and_deleted() {
        Client client;
        QWidget* page = client.page();
        open_section(page, "transcode");

        // A refusal: the alert, and nothing stored.
        ui::script::answer(Answer::ok);
        fill_next({{"name", "坏"}, {"output_spec", "7x7"}});
        click(page, "add_profile");
        QCOMPARE(ui::script::shown().back().title, QStringLiteral("交付配置有误"));
        QVERIFY(!db::get_profile("坏"));

        fill_next({{"name", "快手"}, {"output_spec", "720x1280"}, {"bitrate", "2.5M"}});
        click(page, "add_profile");
        QCOMPARE(names(list(page)).last(), QStringLiteral("快手"));
        select(list(page), "快手");
        QVERIFY(button(page, "edit_profile")->isEnabled());

        fill_next({{"crf", "28"}});
        click(page, "edit_profile");
        QCOMPARE(db::get_profile("快手")->crf.value_or(0), 28);
        QVERIFY(list(page)->item_by_iid("快手")->text(2).contains("CRF 28"));

        // In use by a project: the deletion is refused and says why.
        const qint64 id = db::create_project("剧", "/素材", "", 1);
        db::set_project_profiles(id, {"快手"});
        ui::script::answer(Answer::ok); // the confirmation
        ui::script::answer(Answer::ok); // the refusal
        click(page, "delete_profile");
        QCOMPARE(ui::script::shown().back().title, QStringLiteral("无法删除交付配置"));
        QVERIFY(db::get_profile("快手"));

        db::set_project_profiles(id, {});
        ui::script::answer(Answer::ok);
        click(page, "delete_profile");
        QVERIFY(!db::get_profile("快手"));
        QCOMPARE(names(list(page)), (QStringList{"TikTok", "小程序", "YouTube"}));
        QCOMPARE(ui::script::pending(), 0);
    }
};

QTEST_MAIN(TestSettingsProfiles)
#include "test_settings_profiles.moc"
