// The deliveries under profiles on the projects page: choosing profiles in the new-project dialog
// and on the detail card, each profile's state in the card as a real run delivers it, and a failed
// delivery offering the retry.

#include "tests/native/pages/projects/projects_page_helpers.h"

#include "app/db/profiles.h"
#include "app/rules/profile_book.h"
#include "native/pages/projects/batch_dialog.h"
#include "native/pages/projects/profile_choice.h"

#include <QDateTime>
#include <QListWidget>

using namespace native;
using namespace projects_test;

namespace {

QLabel* variants_line(QWidget* page) {
    return widget<QLabel>(page, "variants");
}

void add_small_profile(const QString& name) {
    db::Profile p = rules::new_profile();
    p.name = name;
    p.output_spec = "64x112";
    QVERIFY(std::holds_alternative<db::Profile>(rules::save_profile(std::nullopt, p)));
}

Row queued(const QString& name, int done = 0) {
    Row row;
    row.name = name;
    row.done = done;
    row.total = done;
    return row;
}

QString colour_of(QLabel* label) {
    const QString sheet = label->styleSheet();
    const int at = sheet.indexOf("color:");
    return at < 0 ? QString() : sheet.mid(at + 6, 7);
}

QStringList offered(ProfileChoice* choice) {
    QStringList names;
    auto* list = choice->findChild<QListWidget*>("profiles");
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

} // namespace

class TestVariantPanel : public ProjectsPageTest {
    Q_OBJECT

private slots:
    void a_new_project_delivers_under_the_profiles_chosen_in_its_dialog() {
        Client client;
        add_small_profile("小屏");
        const QString folder = client.clips("霸总", 2);
        ProjectsPage* page = client.page();
        ui::script::on_open([&](ui::Dialog& dialog) {
            auto* d = qobject_cast<ProjectDialog*>(&dialog);
            QVERIFY(d);
            auto* choice = d->findChild<ProfileChoice*>("profile_choice");
            QVERIFY(choice);
            QCOMPARE(offered(choice), (QStringList{"TikTok", "小程序", "YouTube", "小屏"}));
            QVERIFY(choice->chosen().isEmpty());
            d->prefill(folder);
            QVERIFY(choice->set_checked("小屏", true));
            QTest::mouseClick(button(d, "create"), Qt::LeftButton);
        });
        QTest::mouseClick(button(page, "new_project"), Qt::LeftButton);
        QVERIFY(selected(page));
        const qint64 id = *selected(page);
        QCOMPARE(db::project_profiles(id), QStringList{"小屏"});

        QTRY_COMPARE_WITH_TIMEOUT(status_of(id), QStringLiteral("ready"), 180000);
        QTRY_COMPARE(variants_line(page)->text(), QStringLiteral("交付配置：小屏：已交付 2/2 集"));
        QVERIFY(QFileInfo::exists(QDir(client.output_root()).filePath("霸总/小屏/第01集.mp4")));
        QVERIFY(QFileInfo::exists(QDir(client.output_root()).filePath("霸总/小屏/manifest.json")));
    }

    void a_batch_chooses_the_same_profiles_for_every_series() {
        Client client;
        QTemporaryDir temp;
        const QString parent = temp.filePath("batch");
        for (const QString name : {"剧1", "剧2"}) {
            QDir().mkpath(QDir(parent).filePath(name));
            test::write_file(QDir(parent).filePath(name + "/第1集.mp4"), "x");
        }
        ui::script::pick(parent);
        ui::script::on_open([&](ui::Dialog& d) {
            auto* batch = qobject_cast<BatchDialog*>(&d);
            QVERIFY(batch);
            QTRY_VERIFY(!batch->scanning());
            auto* choice = batch->findChild<ProfileChoice*>("profile_choice");
            QVERIFY(choice);
            QVERIFY(choice->set_checked("YouTube", true));
            QVERIFY(choice->set_checked("TikTok", true));
            // Waiting for a start time, so that nothing of the tiny files is processed.
            const QString day = QDateTime::currentDateTime().addDays(10).toString("yyyy-MM-dd");
            batch->findChild<QLineEdit*>("start_at")->setText(day + " 22:00");
            if (!button(batch, "confirm")->isEnabled()) {
                batch->reject(); // never left open: the page's exec would wait for it
                QFAIL(qPrintable(button(batch, "confirm")->toolTip()));
            }
            QTest::mouseClick(button(batch, "confirm"), Qt::LeftButton);
        });
        press(client.page(), "batch_new");
        const auto projects = db::list_projects();
        QCOMPARE(projects.size(), size_t(2));
        for (const db::Project& p : projects)
            QCOMPARE(db::project_profiles(p.id), (QStringList{"TikTok", "YouTube"}));
    }

    void the_detail_card_changes_a_projects_choice() {
        Client client;
        add_small_profile("小屏");
        const qint64 id = add_project(queued("甲"));
        ProjectsPage* page = client.page();
        page->refresh(true);
        click_row(table(page), QString::number(id));
        QCOMPARE(variants_line(page)->text(), QStringLiteral("交付配置：仅主交付"));
        QVERIFY(button(page, "choose_profiles")->isEnabled());

        ui::script::on_open([&](ui::Dialog& dialog) {
            auto* choice = dialog.findChild<ProfileChoice*>("profile_choice");
            QVERIFY(choice);
            QVERIFY(choice->set_checked("TikTok", true));
            QVERIFY(choice->set_checked("小屏", true));
            QTest::mouseClick(button(&dialog, "save_profiles"), Qt::LeftButton);
        });
        QTest::mouseClick(button(page, "choose_profiles"), Qt::LeftButton);
        QCOMPARE(db::project_profiles(id), (QStringList{"TikTok", "小屏"}));
        QCOMPARE(variants_line(page)->text(),
                 QStringLiteral("交付配置：TikTok：已交付 0/0 集；小屏：已交付 0/0 集"));

        // Cancelling changes nothing; a running project keeps its choice.
        ui::script::on_open([&](ui::Dialog& dialog) {
            dialog.findChild<ProfileChoice*>("profile_choice")->set_chosen({});
            QTest::mouseClick(button(&dialog, "cancel"), Qt::LeftButton);
        });
        QTest::mouseClick(button(page, "choose_profiles"), Qt::LeftButton);
        QCOMPARE(db::project_profiles(id).size(), 2);
        sql(QStringLiteral("UPDATE projects SET status='run', updated_at='2024-05-02 08:00:00' WHERE id=%1")
                .arg(id));
        page->refresh(true);
        QTRY_VERIFY(!button(page, "choose_profiles")->isEnabled());
    }

    void a_failed_delivery_under_a_profile_shows_in_red_and_offers_the_retry() {
        Client client;
        add_small_profile("小屏");
        const qint64 id = add_project(queued("乙", 1));
        db::replace_episodes(id, {"第1集.mp4"});
        db::update_episode(id, 1, {{"status", "done"}});
        db::set_project_profiles(id, {"小屏"});
        db::update_variant_episode(id, "小屏", 1, {{"status", "failed"}, {"error", "无法创建交付配置目录"}});
        ProjectsPage* page = client.page();
        page->refresh(true);
        click_row(table(page), QString::number(id));
        QCOMPARE(variants_line(page)->text(),
                 QStringLiteral("交付配置：小屏：已交付 0/1 集 · 失败 1 集（第 1 集）"));
        QCOMPARE(colour_of(variants_line(page)), QString(theme::ERR));
        QVERIFY(button(page, "retry")->isEnabled());
        QCOMPARE(variants_line(page)->accessibleName(), variants_line(page)->text());
    }
};

QTEST_MAIN(TestVariantPanel)
#include "test_variant_panel.moc"
