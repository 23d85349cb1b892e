// A series' rights and number in the real client: the publish confirmation that lists what stands
// against the delivery, the detail card's licensor editor and preview frame, the preview in the
// new-project dialog, the batch list's details files and per-row licensors, a licence naming its
// series, and an inbox series waiting for its number.

#include "tests/native/pages/projects/projects_page_helpers.h"

#include "app/db/companies.h"
#include "app/db/licenses.h"
#include "app/db/status.h"
#include "app/life/transitions.h"
#include "app/rules/license_dates.h"
#include "native/kit/combo.h"
#include "native/pages/licenses/license_dialog.h"
#include "native/pages/licenses/license_series_field.h"
#include "native/pages/licenses/licenses_page.h"
#include "native/pages/projects/batch_dialog.h"
#include "native/pages/projects/batch_licensor.h"
#include "native/pages/projects/filing_dialog.h"
#include "native/pages/projects/licensor_dialog.h"
#include "native/pages/projects/preview_dialog.h"
#include "native/pages/projects/preview_pane.h"

#include <QListWidget>

using namespace native;
using namespace projects_test;
using ui::script::Answer;

namespace {

// A delivered one-episode series: its file in the output folder, the check passed.
qint64 delivered(Client& client, const QString& name, const QString& licensor, const QString& filing) {
    const qint64 id = add_project({name, licensor, "ready", 100, "转码完成，待发布", 1, 1});
    db::update_project(id, {{"filing_no", filing}});
    db::replace_episodes(id, {"第1集.mp4"});
    db::update_episode(id, 1, {{"status", "done"}, {"qc_verdict", "通过"}});
    QDir().mkpath(QDir(client.output_root()).filePath(name));
    test::write_file(QDir(client.output_root()).filePath(name + "/第1集.mp4"), "mp4");
    return id;
}

} // namespace

class TestSeriesRights : public PageTest {
    Q_OBJECT

    std::unique_ptr<Opener> opener;

private slots:
    void init() {
        PageTest::init();
        opener = std::make_unique<Opener>();
    }
    void cleanup() {
        opener.reset();
        PageTest::cleanup();
    }

    void the_confirmation_lists_every_missing_right_and_turns_red() {
        Client client({{"license_check_before_publish", "1"}});
        db::create_company({{"name", "星河"}});
        const qint64 clean = delivered(client, "齐全", "星河", "备字 1");
        db::create_license({.name = "齐全授权", .licensor = "星河", .end_date = "2099-12-31"}, {clean});
        // 《重生》's own licence ran out; another of the company's is valid but not for it.
        const qint64 lapsed = delivered(client, "重生", "星河", "");
        const QString ended = rules::license_date_text(rules::local_day().addDays(-15));
        db::create_license({.name = "重生授权", .licensor = "星河", .end_date = ended}, {lapsed});
        db::create_license({.name = "别的剧", .licensor = "星河", .end_date = "2099-12-31"}, {clean});
        ProjectsPage* page = client.page();
        page->refresh(true);

        QVERIFY(table(page)->select_iid(QString::number(clean)));
        ui::script::answer(Answer::ok);
        press(page, "publish");
        const auto* asked = last_shown("发布交付");
        QVERIFY(asked);
        QCOMPARE(asked->message, QStringLiteral("确认将「齐全」标记为已交付发布？"));
        QVERIFY(!asked->danger);
        QCOMPARE(status_of(clean), QStringLiteral("pub"));

        QVERIFY(table(page)->select_iid(QString::number(lapsed)));
        ui::script::answer(Answer::cancel);
        press(page, "publish");
        asked = last_shown("发布交付");
        QCOMPARE(asked->message, QStringLiteral("确认将「重生」标记为已交付发布？\n\n注意：\n"
                                                "· 本剧的授权已于 %1 到期（「重生授权」）\n"
                                                "· 未填写备案号")
                                     .arg(ended));
        QVERIFY(asked->danger);
        QCOMPARE(status_of(lapsed), QStringLiteral("ready"));
        // The operator decides: confirmed, it publishes.
        ui::script::answer(Answer::ok);
        press(page, "publish");
        QCOMPARE(status_of(lapsed), QStringLiteral("pub"));
    }

    void the_publish_dialog_lists_the_lines_in_the_colours_of_their_weight() {
        Client client({{"license_check_before_publish", "0"}}); // no licensor: listed, not refused
        const qint64 id = add_project({"十集", "", "ready", 100, "转码完成，待发布", 10, 10});
        db::replace_episodes(id, {"1.mp4", "2.mp4"});
        db::update_episode(id, 1, {{"status", "done"}, {"qc_verdict", "需复核"}});
        db::update_episode(id, 2, {{"status", "failed"}});
        ProjectsPage* page = client.page();
        page->refresh(true);
        bool hooked = false;
        ui::script::on_open([&](ui::Dialog& dialog) {
            hooked = true;
            QCOMPARE(dialog.objectName(), QStringLiteral("publish_dialog"));
            QCOMPARE(dialog.windowTitle(), QStringLiteral("发布交付"));
            QStringList serious, notices;
            for (QLabel* l : dialog.findChildren<QLabel*>("serious"))
                serious << l->text();
            for (QLabel* l : dialog.findChildren<QLabel*>("notice"))
                notices << l->text();
            QCOMPARE(serious, (QStringList{"· 转码失败 1 集：第 2 集", "· 成品文件缺失 1 集：第 1 集",
                                           "· 未关联授权方，也没有覆盖本剧的授权记录", "· 未填写备案号"}));
            QCOMPARE(notices, QStringList{"· 质检需复核 1 集：第 1 集"});
            // Enter is not enough for a delivery with serious gaps.
            QVERIFY(button(&dialog, "cancel")->isDefault());
            QVERIFY(dialog.height() > 236);
            QTest::mouseClick(button(&dialog, "ok"), Qt::LeftButton);
        });
        press(page, "publish");
        QVERIFY(hooked);
        QCOMPARE(status_of(id), QStringLiteral("pub"));
    }

    void the_detail_card_edits_the_licensor_of_a_project_not_running() {
        Client client;
        db::create_company({{"name", "星河"}});
        db::create_company({{"name", "青禾"}});
        const qint64 id = add_project({"剧", "旧公司", "queue", 0, "", 0, 1});
        ProjectsPage* page = client.page();
        page->refresh(true);
        QVERIFY(button(page, "edit_licensor")->isEnabled());
        bool hooked = false;
        ui::script::on_open([&](ui::Dialog& dialog) {
            auto* d = qobject_cast<LicensorDialog*>(&dialog);
            QVERIFY(d);
            hooked = true;
            ui::Combo* box = d->findChild<ui::Combo*>("licensor");
            // The licensor kept from before is offered as it stands.
            QCOMPARE(box->currentText(), QStringLiteral("旧公司（不在公司列表中）"));
            QCOMPARE(box->itemText(0), QStringLiteral("未关联公司"));
            box->setCurrentText("青禾");
            QTest::mouseClick(button(d, "save"), Qt::LeftButton);
        });
        press(page, "edit_licensor");
        QVERIFY(hooked);
        QCOMPARE(db::get_project(id)->licensor.value_or(""), QStringLiteral("青禾"));
        QCOMPARE(client.toast_texts().last(), QStringLiteral("授权方已保存"));
        QTRY_COMPARE(row_text(table(page), QString::number(id), 1), QStringLiteral("青禾"));

        sql(QStringLiteral("UPDATE projects SET status='run' WHERE id=%1").arg(id));
        page->refresh(true);
        QTRY_VERIFY(!button(page, "edit_licensor")->isEnabled());
    }

    void the_detail_card_previews_a_frame_with_the_number() {
        Client client;
        const QString folder = client.clips("预览", 1);
        const qint64 id = db::create_project("预览", folder, "", 1, "（2026）横店微短剧备字第 018 号");
        ProjectsPage* page = client.page();
        page->refresh(true);
        QVERIFY(table(page)->select_iid(QString::number(id)));
        bool hooked = false;
        ui::script::on_open([&](ui::Dialog& dialog) {
            auto* d = qobject_cast<PreviewDialog*>(&dialog);
            QVERIFY(d);
            hooked = true;
            PreviewPane* pane = d->pane();
            QTRY_VERIFY_WITH_TIMEOUT(!pane->busy() && !pane->picture().isNull(), 60000);
            // The output size of the settings (128×224 here), the number's place and size said.
            QCOMPARE(pane->picture().size(), QSize(128, 224));
            QVERIFY2(pane->status().startsWith("第01集.mp4 · 128×224 · 备案号"), qPrintable(pane->status()));
            QVERIFY(pane->status().contains("左上角"));
            QTest::mouseClick(button(d, "close"), Qt::LeftButton);
        });
        press(page, "preview");
        QVERIFY(hooked);
    }

    void the_new_project_dialog_previews_what_is_typed() {
        Client client;
        const QString folder = client.clips("新剧", 1);
        ProjectDialog dialog(client.page(), *client.app);
        dialog.setWindowModality(Qt::NonModal);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QSize opened = dialog.size();
        QCOMPARE(opened.width(), 560);
        auto* pane = dialog.findChild<PreviewPane*>("preview_pane");
        QVERIFY(pane);
        pane->render();
        QCOMPARE(pane->status(), QStringLiteral("请先选择素材目录"));
        dialog.prefill(folder);
        dialog.findChild<QLineEdit*>("filing_no")->setText("一\t二");
        pane->render();
        QTRY_VERIFY(!pane->busy());
        QVERIFY2(pane->status().startsWith("备案号只能是一行文字"), qPrintable(pane->status()));
        dialog.findChild<QLineEdit*>("filing_no")->setText("备字 1");
        QTest::mouseClick(button(&dialog, "render_preview"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!pane->busy(), 60000);
        QVERIFY(!pane->picture().isNull());
        QVERIFY2(pane->status().contains("备案号"), qPrintable(pane->status()));
        QTest::mouseClick(dialog.findChild<QLabel*>("preview_image"), Qt::LeftButton);
        QCOMPARE(opener->opened(), QStringList{pane->file()});
        QCOMPARE(dialog.size(), opened); // the picture never grows the dialog
    }

    void the_batch_list_takes_each_folders_details_and_a_licensor_per_row() {
        Client client;
        db::create_company({{"name", "星河"}});
        db::create_company({{"name", "青禾"}});
        QTemporaryDir temp;
        const QString parent = temp.filePath("新剧");
        for (const char* name : {"a", "b", "c"}) {
            QDir().mkpath(QDir(parent).filePath(name));
            test::write_file(QDir(parent).filePath(QStringLiteral("%1/第1集.mp4").arg(name)), "x");
        }
        test::write_file(QDir(parent).filePath("a/剧目信息.json"),
                         R"({"name": "闪婚后", "licensor": "星河", "filing_no": "备字 1"})");
        test::write_file(QDir(parent).filePath("c/剧目信息.json"), R"({"备注": 1})");
        BatchDialog dialog(client.page(), *client.app, parent);
        dialog.setWindowModality(Qt::NonModal);
        dialog.show();
        QTRY_VERIFY(!dialog.scanning());
        ui::Table* rows = dialog.rows();
        QCOMPARE(rows->topLevelItem(0)->text(BatchDialog::NAME), QStringLiteral("闪婚后"));
        QCOMPARE(rows->topLevelItem(0)->text(BatchDialog::FILING), QStringLiteral("备字 1"));
        QCOMPARE(rows->topLevelItem(0)->text(BatchDialog::LICENSOR), QStringLiteral("星河"));
        QCOMPARE(rows->topLevelItem(1)->text(BatchDialog::LICENSOR), QStringLiteral("同上（未关联公司）"));
        QVERIFY(rows->topLevelItem(2)
                    ->text(BatchDialog::MARK)
                    .startsWith("剧目信息.json 有误：不认识的项「备注」"));
        QVERIFY(!button(&dialog, "confirm")->isEnabled());
        QVERIFY(dialog.blocked_reason().contains("剧目信息.json 有误"));
        // The one above the list is what "同上" rows get; a row can have its own.
        licensor_box(&dialog)->setCurrentText("青禾");
        QCOMPARE(rows->topLevelItem(1)->text(BatchDialog::LICENSOR), QStringLiteral("同上（青禾）"));
        rows->topLevelItem(2)->setCheckState(BatchDialog::NAME, Qt::Unchecked);
        QTRY_VERIFY(button(&dialog, "confirm")->isEnabled());
        // The picker in the cell, as a double click opens it.
        rows->setCurrentItem(rows->topLevelItem(1), BatchDialog::LICENSOR);
        rows->editItem(rows->topLevelItem(1), BatchDialog::LICENSOR);
        auto* cell = rows->findChild<ui::Combo*>("row_licensor");
        QVERIFY(cell);
        QCOMPARE(cell->currentText(), BatchLicensorDelegate::SAME);
        cell->setCurrentText(LicensorChoices::NONE);
        QTest::keyClick(cell, Qt::Key_Return);
        QTRY_COMPARE(rows->topLevelItem(1)->text(BatchDialog::LICENSOR), QStringLiteral("未关联公司"));
        QTest::mouseClick(button(&dialog, "confirm"), Qt::LeftButton);
        QStringList made;
        for (const db::Project& p : db::list_projects())
            made << p.name + "|" + p.licensor.value_or("") + "|" + p.filing_no.value_or("");
        made.sort();
        QCOMPARE(made, (QStringList{"b||", "闪婚后|星河|备字 1"}));
    }

    void a_licence_names_the_series_it_covers() {
        Client client;
        const qint64 a = db::create_project("甲剧", "/素材/甲", "", 1);
        const qint64 b = db::create_project("乙剧", "/素材/乙", "", 1);
        auto* page = static_cast<LicensesPage*>(client.open("licenses"));
        bool hooked = false;
        ui::script::on_open([&](ui::Dialog& dialog) {
            auto* d = qobject_cast<LicenseDialog*>(&dialog);
            QVERIFY(d);
            hooked = true;
            d->findChild<QLineEdit*>("name")->setText("乙剧授权");
            auto* series = d->findChild<LicenseSeriesField*>("series");
            QVERIFY(series);
            QCOMPARE(series->count(), 2);
            QCOMPARE(series->item(1)->text(), QStringLiteral("#%1 乙剧").arg(b));
            series->item(1)->setCheckState(Qt::Checked);
            QTest::mouseClick(button(d, "save"), Qt::LeftButton);
        });
        QTest::mouseClick(button(page, "new_license"), Qt::LeftButton);
        QVERIFY(hooked);
        QCOMPARE(db::license_project_ids(db::list_licenses().front().id), std::vector<qint64>{b});
        Q_UNUSED(a);
    }

    void an_inbox_series_waits_for_its_number_and_starts_once_it_is_entered() {
        QTemporaryDir drop;
        Client client({{"inbox_dir", drop.path()}, {"inbox_settle_seconds", "1"}});
        QDir().mkpath(drop.filePath("无号"));
        test::make_clip(drop.filePath("无号/第1集.mp4"), 1.0, "64x64");
        ProjectsPage* page = client.page();
        QTRY_VERIFY_WITH_TIMEOUT(db::list_projects().size() == 1, 30000);
        const qint64 id = db::list_projects().front().id;
        QVERIFY(life::waiting_for_filing(*db::get_project(id)));
        page->refresh(true);
        QTRY_COMPARE(row_text(table(page), QString::number(id), 4),
                     QStringLiteral("等待填写备案号，填写后开始处理"));
        QCOMPARE(status_of(id), QStringLiteral("queue"));

        QVERIFY(table(page)->select_iid(QString::number(id)));
        ui::script::on_open([&](ui::Dialog& dialog) {
            auto* d = qobject_cast<FilingDialog*>(&dialog);
            QVERIFY(d);
            d->findChild<QLineEdit*>("filing_no")->setText("备字 7");
            QTest::mouseClick(button(d, "save"), Qt::LeftButton);
        });
        press(page, "edit_filing");
        QCOMPARE(client.toast_texts().last(), QStringLiteral("备案号已保存，开始处理"));
        QTRY_COMPARE_WITH_TIMEOUT(status_of(id), QStringLiteral("ready"), 60000);
    }

    void the_licence_line_names_the_series_affected() {
        Client client;
        const qint64 id = db::create_project("闪婚后", "/素材/闪", "星河", 1);
        db::create_license(
            {.name = "闪婚后授权", .end_date = rules::license_date_text(rules::local_day().addDays(3))},
            {id});
        ProjectsPage* page = client.page();
        client.open("licenses");
        client.open("projects"); // the line is read whenever the page is shown
        auto* line = page->findChild<QLabel*>("license_reminder");
        QVERIFY(line);
        QTRY_COMPARE(line->accessibleName(),
                     QStringLiteral("1 份授权将在 30 天内到期；涉及剧目：《闪婚后》"));
    }
};

QTEST_MAIN(TestSeriesRights)
#include "test_series_rights.moc"
