// The licences page on a real client and a real store: the register with its colours and
// statistics, the licence dialog (pickers, licensor from the companies, the document copied into
// the licence folder), refusals that keep the dialog open, records with free-text dates or a
// deleted licensor, the sidebar badge, the line on the projects page, the publish warning and the
// start-up reminder.

#include "tests/native/page_test.h"
#include "tests/native/pages/page_client.h"

#include "app/db/companies.h"
#include "app/db/licenses.h"
#include "app/db/projects.h"
#include "app/rules/license_dates.h"
#include "native/pages/licenses/license_dialog.h"
#include "native/pages/licenses/license_rows.h"
#include "native/pages/licenses/licenses_page.h"
#include "native/pages/projects/projects_page.h"
#include "native/shell/license_reminder.h"
#include "native/shell/nav.h"
#include "tests/support/media.h"

#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

using namespace native;
using namespace page_test;
using ui::script::Answer;

namespace {

ui::TableView* table(QWidget* page) {
    return find<ui::TableView>(page, "licenses");
}
QString stats(QWidget* page) {
    return find<QLabel>(page, "stats")->text();
}
void press(QWidget* page, const char* name) {
    QTest::mouseClick(find<QPushButton>(page, name), Qt::LeftButton);
}
QStringList row(QWidget* page, int index) {
    QStringList cells;
    if (index < table(page)->row_count())
        for (int c = 0; c < 6; ++c)
            cells << table(page)->cell(index, c);
    return cells;
}
QString day(int from_today) {
    return rules::license_date_text(rules::local_day().addDays(from_today));
}

// What to enter in the dialog. An empty licensor or an invalid date means "leave that control as
// the dialog set it", while name and file are written even when empty.
struct Entry {
    QString name;
    QString licensor;
    QDate start;
    QDate end;
    QString file;
};

// Fills the licence dialog and presses 保存.
void fill_and_save(ui::Dialog& d, const Entry& e) {
    find<QLineEdit>(&d, "name")->setText(e.name);
    if (!e.licensor.isEmpty())
        find<ui::Combo>(&d, "licensor")->setCurrentText(e.licensor);
    // Skipping an invalid date leaves the picker untouched. The editing test relies on this to
    // change the end date alone.
    if (e.start.isValid())
        find<QDateEdit>(&d, "start_date")->setDate(e.start);
    if (e.end.isValid())
        find<QDateEdit>(&d, "end_date")->setDate(e.end);
    find<QLineEdit>(&d, "file_path")->setText(e.file);
    QTest::mouseClick(find<QPushButton>(&d, "save"), Qt::LeftButton);
}

// The handler is registered before the press because the dialog opens, is filled and closes while
// the press is still being handled. The entry is captured by value, so the handler does not depend
// on the caller's temporary.
void add_through_page(QWidget* page, const Entry& e) {
    ui::script::on_open([e](ui::Dialog& d) { fill_and_save(d, e); });
    press(page, "new_license");
}

} // namespace

class TestLicensesPage : public PageTest {
    Q_OBJECT

private slots:

    void the_fifth_entry_after_the_companies() {
        Client client;
        QStringList keys;
        for (const NavEntry& entry : nav_entries())
            keys << entry.key;
        // The order matters beyond looks: the licences come third, which is why Ctrl+3 is the key
        // pressed below.
        QCOMPARE(keys, (QStringList{"projects", "companies", "licenses", "notice", "settings"}));
        QCOMPARE(nav_entry("licenses")->title, QStringLiteral("授权管理"));
        // Qt matches window shortcuts only in the active window, so the key press has to wait for
        // activation.
        QVERIFY(QTest::qWaitForWindowActive(client.app->root));
        QTest::keyClick(client.app->root, Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(client.app->view->current(), QStringLiteral("licenses"));
        QCOMPARE(find<QLabel>(client.app->view, "header_title")->text(), QStringLiteral("授权管理"));
    }

    void an_empty_register() {
        Client client;
        QWidget* page = client.open("licenses");
        QCOMPARE(page->objectName(), QStringLiteral("page_licenses"));
        QCOMPARE(table(page)->row_count(), 0);
        QCOMPARE(stats(page), QStringLiteral("共 0 份 · 0 份 30 天内到期 · 0 份已过期"));
        QLabel* hint = find<QLabel>(page, "empty_hint");
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->text(),
                 QStringLiteral("还没有授权记录。点击右上角「＋ 新增授权」录入授权合同与授权文件。"));
        const QStringList heads{"名称", "授权方", "合同编号", "起止日期", "剩余天数", "文件"};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(table(page)->heading(i), heads[i]);
        QCOMPARE(spoken_name(table(page)), QStringLiteral("授权列表"));
        for (const char* action : {"edit", "open_file", "delete"}) {
            ui::script::answer(Answer::ok);
            press(page, action);
        }
        QCOMPARE(shown_titles("alert"), (QStringList{"未选择授权", "未选择授权", "未选择授权"}));
        QCOMPARE(client.app->view->badge("licenses"), 0);
        QVERIFY(!find<QLabel>(client.app->view, "badge_licenses")->isVisible());
    }

    void colours_counts_badge_and_the_projects_line() {
        Client client({{"license_remind_days", "30"}});
        db::create_company({{"name", "星河传媒"}});
        db::create_license({.name = "有效", .licensor = "星河传媒", .end_date = day(31)});
        db::create_license(
            {.name = "将到期", .licensor = "已注销公司", .start_date = day(-300), .end_date = day(30)});
        db::create_license({.name = "已过期", .end_date = day(-3), .file_path = "/不存在/合同.pdf"});
        db::create_license({.name = "长期", .start_date = "签约之日", .end_date = "长期有效"});
        QWidget* page = client.open("licenses");
        QCOMPARE(stats(page), QStringLiteral("共 4 份 · 1 份 30 天内到期 · 1 份已过期 · 1 份日期无法识别"));
        QCOMPARE(row(page, 0), (QStringList{"长期", "—", "—", "签约之日 至 长期有效", "日期无法识别", "—"}));
        QCOMPARE(row(page, 1),
                 (QStringList{"已过期", "—", "—", "— 至 " + day(-3), "已过期 3 天", "合同.pdf（文件缺失）"}));
        QCOMPARE(row(page, 2), (QStringList{"将到期", "已注销公司（公司已删除）", "—",
                                            day(-300) + " 至 " + day(30), "30 天", "—"}));
        QCOMPARE(row(page, 3).at(4), QStringLiteral("31 天"));
        // Expired rows in the danger colour, expiring ones in the warning colour.
        const QList<QPair<QString, QColor>> colours{{"", QColor()},
                                                    {licenses::EXPIRED_TAG, QColor(theme::ERR)},
                                                    {licenses::EXPIRING_TAG, QColor(theme::WARN)},
                                                    {"", QColor()}};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(table(page)->tag_at(i), colours[i].first);
            if (colours[i].second.isValid())
                QCOMPARE(table(page)->text_colour(i, 0), colours[i].second);
        }
        // The sidebar counts what needs attention, readable by assistive technology.
        QLabel* badge = find<QLabel>(client.app->view, "badge_licenses");
        QCOMPARE(client.app->view->badge("licenses"), 2);
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->text(), QStringLiteral("2"));
        QCOMPARE(spoken_name(badge), QStringLiteral("2 项需要关注"));

        // The projects page says so in one line whose link leads here.
        QWidget* projects = client.open("projects");
        QLabel* line = find<QLabel>(projects, "license_reminder");
        QVERIFY(line->isVisible());
        QVERIFY(line->text().startsWith(QStringLiteral("1 份授权将在 30 天内到期，1 份已过期 · <a")));
        QCOMPARE(spoken_name(line), QStringLiteral("1 份授权将在 30 天内到期，1 份已过期"));
        emit line->linkActivated(QStringLiteral("licenses"));
        QCOMPARE(client.app->view->current(), QStringLiteral("licenses"));

        // A shorter window counts less; the badge follows on the next visit.
        db::save_settings({{"license_remind_days", "7"}});
        client.open("projects");
        QVERIFY(line->text().startsWith(QStringLiteral("1 份授权已过期 · ")));
        QCOMPARE(client.app->view->badge("licenses"), 1);
    }

    void a_new_licence_with_its_document() {
        QTemporaryDir folder;
        // The licence folder does not exist yet; saving the first document has to create it. The
        // temporary folder is declared before the client so that it is removed only after the
        // client is gone.
        Client client({{"license_dir", QDir(folder.path()).filePath("授权文件")}});
        db::create_company({{"name", "星河传媒"}});
        const QString doc = QDir(folder.path()).filePath("合同.pdf");
        test::write_file(doc, "%PDF-1.4");
        QWidget* page = client.open("licenses");
        bool checked = false;
        // A failed comparison in here returns from the handler only, leaving the dialog unsaved.
        // The flag is set first, so checking it after the press proves that the dialog opened at
        // all.
        ui::script::on_open([&](ui::Dialog& d) {
            checked = true;
            QCOMPARE(d.windowTitle(), QStringLiteral("新增授权"));
            QCOMPARE(find<QLabel>(&d, "title")->text(), QStringLiteral("录入授权记录"));
            auto* licensor = find<ui::Combo>(&d, "licensor");
            // One company in the store gives two entries, because the choice of no company always
            // comes first.
            QCOMPARE(licensor->count(), 2);
            QCOMPARE(licensor->itemText(0), QStringLiteral("未关联公司"));
            QCOMPARE(licensor->itemText(1), QStringLiteral("星河传媒"));
            QCOMPARE(spoken_name(find<QDateEdit>(&d, "start_date")), QStringLiteral("开始日期"));
            QCOMPARE(spoken_name(find<QDateEdit>(&d, "end_date")), QStringLiteral("到期日期"));
            QCOMPARE(find<QDateEdit>(&d, "start_date")->date(), rules::local_day());
            QVERIFY(find<QDateEdit>(&d, "start_date")->calendarPopup());
            fill_and_save(d, {"甲剧授权", "星河传媒", QDate(2026, 1, 1), QDate(2026, 12, 31), doc});
        });
        press(page, "new_license");
        QVERIFY(checked);
        QCOMPARE(client.toast_texts(), QStringList{"授权记录已新增"});
        const auto stored = db::list_licenses();
        QCOMPARE(stored.size(), 1u);
        QCOMPARE(stored[0].licensor.value_or(""), QStringLiteral("星河传媒"));
        QCOMPARE(stored[0].start_date.value_or(""), QStringLiteral("2026-01-01"));
        QCOMPARE(stored[0].end_date.value_or(""), QStringLiteral("2026-12-31"));
        const QString copy = stored[0].file_path.value_or("");
        // The record must point at the copy inside the licence folder, not at the document that
        // was picked.
        QCOMPARE(QFileInfo(copy).absolutePath(), QDir(folder.path()).filePath("授权文件"));
        QVERIFY(QFileInfo(copy).isFile());
        QCOMPARE(row(page, 0).at(5), QStringLiteral("合同.pdf"));

        // The same document again: a second copy under a name of its own.
        add_through_page(page, {"乙剧授权", {}, QDate(2026, 1, 1), QDate(2026, 6, 30), doc});
        QCOMPARE(row(page, 0).mid(0, 2), (QStringList{"乙剧授权", "—"}));
        // The name is already taken by the first licence's copy, so the second gets a number.
        // Overwriting would have changed the file the first record points to.
        QCOMPARE(row(page, 0).at(5), QStringLiteral("合同 (2).pdf"));
        // 打开文件 hands the copy to the desktop.
        QList<QUrl> opened;
        // Replaces the hand-over to the desktop, so no viewer starts and the address can be
        // inspected.
        ui::set_opener([&](const QUrl& url) { opened << url; });
        // Comparisons leave the function on failure, so the opener is put back by a guard. It is
        // declared after the list the opener writes to and therefore runs before that list is
        // destroyed.
        auto restore = qScopeGuard([] { ui::set_opener({}); });
        // No row is clicked first: the licence just saved must already be selected, or this would
        // end in the alert for a missing selection.
        press(page, "open_file");
        QCOMPARE(opened.size(), 1);
        QCOMPARE(QFileInfo(opened[0].toLocalFile()).fileName(), QStringLiteral("合同 (2).pdf"));
    }

    void refusals_keep_the_dialog_open_and_save_nothing() {
        QTemporaryDir folder;
        const QString blocked = QDir(folder.path()).filePath("a-file");
        test::write_file(blocked, "not a folder");
        // The folder is placed beneath an ordinary file, so it cannot be created. That makes the
        // copy fail without touching any permissions.
        Client client({{"license_dir", blocked + "/licenses"}});
        const QString doc = QDir(folder.path()).filePath("合同.pdf");
        test::write_file(doc, "%PDF");
        QWidget* page = client.open("licenses");
        QStringList still_open;
        ui::script::on_open([&](ui::Dialog& d) {
            // Each entry gets past the check that stopped the one before: a name of spaces only,
            // an end date before the start, a document that does not exist, and finally valid
            // input that fails only when the file is copied.
            for (const Entry& e :
                 {Entry{"  ", {}, {}, {}, {}}, Entry{"甲", {}, QDate(2026, 3, 1), QDate(2026, 1, 1), {}},
                  Entry{"甲", {}, QDate(2026, 1, 1), QDate(2026, 3, 1), doc + ".missing"},
                  Entry{"甲", {}, QDate(2026, 1, 1), QDate(2026, 3, 1), doc}}) {
                // Each refusal raises an alert on top of the dialog, so its answer has to be
                // waiting before the save button is pressed.
                ui::script::answer(Answer::ok);
                fill_and_save(d, e);
                still_open << QString::number(d.isVisible());
            }
            QCOMPARE(find<QLineEdit>(&d, "file_path")->text(), doc);
            // No attempt closed the dialog, so it has to be dismissed here for the press that
            // opened it to return.
            d.reject();
        });
        press(page, "new_license");
        QCOMPARE(still_open, (QStringList{"1", "1", "1", "1"}));
        QCOMPARE(shown_titles("alert"),
                 (QStringList{"请填写授权名称", "日期有误", "文件不存在", "无法保存授权文件"}));
        // The list holds the alerts in the order they appeared, without the licence dialog itself,
        // so index 1 is the date refusal and index 3 the failed copy.
        QCOMPARE(ui::script::shown()[1].message,
                 QStringLiteral("到期日期（2026-01-01）早于开始日期（2026-03-01），请检查授权期限。"));
        QVERIFY(ui::script::shown()[3].message.startsWith(QStringLiteral("授权资料目录无法写入：")));
        QVERIFY(db::list_licenses().empty());
        QVERIFY(client.toasts.isEmpty());
    }

    void editing_keeps_free_text_and_a_deleted_licensor() {
        Client client;
        const qint64 id = db::create_license(
            {.name = "旧授权", .licensor = "已注销公司", .start_date = "签约之日", .end_date = "2026年底"});
        db::create_company({{"name", "星河传媒"}});
        QWidget* page = client.open("licenses");
        const QRect rect = table(page)->row_rect(0);
        const QPoint at(rect.left() + 8, rect.center().y());
        bool checked = false;
        ui::script::on_open([&](ui::Dialog& d) {
            checked = true;
            QCOMPARE(d.windowTitle(), QStringLiteral("编辑授权"));
            auto* licensor = find<ui::Combo>(&d, "licensor");
            QCOMPARE(licensor->currentText(), QStringLiteral("已注销公司（公司已删除）"));
            QVERIFY(find<QLabel>(&d, "licensor_note")->text().contains(QStringLiteral("已从公司列表中删除")));
            QCOMPARE(
                find<QLabel>(&d, "date_note")->text(),
                QStringLiteral(
                    "原记录的开始日期「签约之日」、到期日期「2026年底」无法识别为日期；不修改则保留原文。"));
            QCOMPARE(find<QDateEdit>(&d, "end_date")->text(), QStringLiteral("未填写"));
            find<QLineEdit>(&d, "contract_no")->setText("HT-7");
            QTest::mouseClick(find<QPushButton>(&d, "save"), Qt::LeftButton);
        });
        QTest::mouseClick(table(page)->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table(page)->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(checked);
        QCOMPARE(client.toast_texts(), QStringList{"授权记录已更新"});
        const db::License stored = *db::get_license(id);
        QCOMPARE(stored.contract_no.value_or(""), QStringLiteral("HT-7"));
        QCOMPARE(stored.start_date.value_or(""), QStringLiteral("签约之日"));
        QCOMPARE(stored.end_date.value_or(""), QStringLiteral("2026年底"));
        QCOMPARE(stored.licensor.value_or(""), QStringLiteral("已注销公司"));

        // Changing a picker writes a date; choosing a company writes its name.
        ui::script::on_open([](ui::Dialog& d) {
            fill_and_save(d, {"旧授权", "星河传媒", {}, QDate(2027, 6, 30), {}});
        });
        press(page, "edit");
        QCOMPARE(db::get_license(id)->end_date.value_or(""), QStringLiteral("2027-06-30"));
        QCOMPARE(db::get_license(id)->start_date.value_or(""), QStringLiteral("签约之日"));
        QCOMPARE(db::get_license(id)->licensor.value_or(""), QStringLiteral("星河传媒"));
    }

    // The case from the operator's day: "2025-06-01" typed over the year the picker shows.
    void a_typed_date_is_taken_and_a_wrong_one_named() {
        Client client;
        const qint64 id =
            db::create_license({.name = "手输日期", .start_date = "2026-03-01", .end_date = "2026-12-31"});
        QWidget* page = client.open("licenses");
        int opened = 0;
        const auto type_into = [](ui::Dialog& d, const char* name, const QString& text) {
            auto* field = find<ui::DateEdit>(&d, name);
            auto* entry = field->findChild<QLineEdit*>();
            QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
            QTRY_COMPARE(entry->selectedText(), entry->text());
            for (const QChar c : text)
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        };
        ui::script::on_open([&](ui::Dialog& d) {
            ++opened;
            type_into(d, "start_date", "2025-06-01");
            type_into(d, "end_date", "2025-13-40");
            find<QLineEdit>(&d, "content")->setFocus(Qt::MouseFocusReason);
            auto* error = find<QLabel>(&d, "date_error");
            QVERIFY(error->isVisible());
            QCOMPARE(error->text(),
                     QStringLiteral("到期日期「2025-13-40」不是可识别的日期，请按 2025-06-01 的格式填写。"));
            // Saving is refused while it stands, and nothing is written.
            ui::script::answer(Answer::ok);
            QTest::mouseClick(find<QPushButton>(&d, "save"), Qt::LeftButton);
            QCOMPARE(page_test::shown_titles("alert").last(), QStringLiteral("日期无法识别"));
            QCOMPARE(db::get_license(id)->end_date.value_or(""), QStringLiteral("2026-12-31"));
            type_into(d, "end_date", "2027/6/30");
            find<QLineEdit>(&d, "content")->setFocus(Qt::MouseFocusReason);
            QVERIFY(!error->isVisible());
            QTest::mouseClick(find<QPushButton>(&d, "save"), Qt::LeftButton);
        });
        press(page, "edit");
        QCOMPARE(opened, 1);
        const db::License stored = *db::get_license(id);
        QCOMPARE(stored.start_date.value_or(""), QStringLiteral("2025-06-01"));
        QCOMPARE(stored.end_date.value_or(""), QStringLiteral("2027-06-30"));
    }

    void a_truncated_name_shows_whole_on_hover() {
        Client client;
        const QString name =
            QStringLiteral("《一部名字很长很长很长很长很长很长很长很长的短剧》全网独家改编授权");
        db::create_license({.name = name, .content = "信息网络传播权"});
        QWidget* page = client.open("licenses");
        // The name first, the content under it: never the content in place of the name.
        QCOMPARE(table(page)->tip(0, 0), name + QStringLiteral("\n授权内容：信息网络传播权"));
    }

    void open_and_delete() {
        QTemporaryDir folder;
        const QString doc = QDir(folder.path()).filePath("留存.pdf");
        test::write_file(doc, "%PDF");
        Client client;
        const qint64 none = db::create_license({.name = "无文件"});
        QWidget* page = client.open("licenses");
        ui::script::answer(Answer::ok);
        // The alert concerns the missing file, not a missing selection, so the page must select a
        // row by itself when it opens.
        press(page, "open_file");
        QCOMPARE(shown_titles("alert"), QStringList{"没有授权文件"});
        // The record is changed directly in the store and the test neither revisits nor refreshes
        // the page. The next press must therefore look at the stored record, not at what the table
        // showed.
        db::update_license(none, {.name = "无文件", .file_path = doc + ".gone"});
        ui::script::answer(Answer::ok);
        press(page, "open_file");
        QCOMPARE(shown_titles("alert").last(), QStringLiteral("文件不存在"));

        db::update_license(none, {.name = "无文件", .file_path = doc});
        ui::script::answer(Answer::cancel);
        press(page, "delete");
        // A reference into the list of shown dialogs, so it is read completely before the next
        // dialog can add to that list.
        const auto& asked = ui::script::shown().back();
        QCOMPARE(asked.title, QStringLiteral("删除授权"));
        QCOMPARE(asked.message, QStringLiteral("确定删除「无文件」吗？\n授权文件仍保留在授权资料目录中。"));
        QVERIFY(asked.danger);
        QCOMPARE(db::list_licenses().size(), 1u);
        ui::script::answer(Answer::ok);
        press(page, "delete");
        QVERIFY(db::list_licenses().empty());
        QCOMPARE(client.toasts.last(), qMakePair(QStringLiteral("授权记录已删除"), QStringLiteral("info")));
        // Deleting removes the record only; the document stays on disk, as the question promised.
        QVERIFY(QFile::exists(doc));
        QVERIFY(find<QLabel>(page, "empty_hint")->isVisible());
    }

    void publishing_a_lapsed_licensor_warns_in_the_confirmation() {
        Client client({{"license_check_before_publish", "1"}});
        QTemporaryDir source;
        const qint64 id = db::create_project("霸总", source.path(), "星河传媒", 1);
        QVERIFY(sql(QStringLiteral("UPDATE projects SET status = 'ready' WHERE id = %1").arg(id)));
        db::create_license({.name = "旧约", .licensor = "星河传媒", .end_date = day(-1)});
        auto* page = static_cast<ProjectsPage*>(client.open("projects"));
        page->refresh(true); // the page was shown before the project existed
        QVERIFY(find<ui::TableView>(page, "projects")->select_iid(QString::number(id)));
        ui::script::answer(Answer::cancel);
        QTest::mouseClick(find<QPushButton>(page, "publish"), Qt::LeftButton);
        QCOMPARE(shown_titles("confirm"), QStringList{"发布交付"});
        const auto& asked = ui::script::shown().back();
        QCOMPARE(asked.kind, QStringLiteral("confirm"));
        QCOMPARE(asked.message, QStringLiteral("确认将「霸总」标记为已交付发布？\n\n注意：\n"
                                               "· 还没有分集记录（项目尚未处理）\n"
                                               "· 授权方「星河传媒」不在公司列表中\n"
                                               "· 授权方「星河传媒」的授权已于 %1 到期（「旧约」）\n"
                                               "· 未填写备案号")
                                    .arg(day(-1)));
        QVERIFY(asked.danger);
        QCOMPARE(db::get_project(id)->status.stored().value_or(""), QStringLiteral("ready"));
        // A warning, not a refusal: confirmed, it publishes.
        ui::script::answer(Answer::ok);
        QTest::mouseClick(find<QPushButton>(page, "publish"), Qt::LeftButton);
        QCOMPARE(db::get_project(id)->status.stored().value_or(""), QStringLiteral("pub"));
    }

    void the_start_up_reminder_comes_once_a_day() {
        QList<QStringList> notices;
        std::function<void()> click;
        // Stands in for the system tray. Returning true reports the notice as shown; the click
        // action is kept so the test can trigger it later.
        ui::set_notifier([&](const QString& title, const QString& text, std::function<void()> clicked) {
            notices << QStringList{title, text};
            click = std::move(clicked);
            return true;
        });
        // Declared before the client and so run after the client is destroyed: the notifier, which
        // writes to the locals above, stays in place for the client's whole life.
        auto restore = qScopeGuard([] { ui::set_notifier({}); });
        // The licences are created in this callback because they have to be in the store before
        // the start-up check looks for them.
        Client client({}, [](Client&) {
            db::create_license({.name = "将到期", .end_date = day(5)});
            db::create_license({.name = "已过期", .end_date = day(-5)});
        });
        // The reminder arrives through the event loop some time after construction, so the count
        // is polled.
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0], (QStringList{"授权到期提醒", "1 份授权将在 30 天内到期，1 份已过期"}));
        click();
        QCOMPARE(client.app->view->current(), QStringLiteral("licenses"));
        // Again today: nothing; tomorrow: again.
        const QString state = QDir(db::data_dir()).filePath("reminders.ini");
        // The refusal depends on the start-up reminder having noted today in this same file. The
        // day is a parameter, so later days can be tried without waiting.
        QVERIFY(!remind_licenses(*client.app, state, rules::local_day()));
        QVERIFY(remind_licenses(*client.app, state, rules::local_day().addDays(1)));
        QCOMPARE(notices.size(), 2);
        // Without a tray the reminder is a toast.
        ui::set_notifier([](const QString&, const QString&, std::function<void()>) { return false; });
        // Two days on, the licence ending in 5 days still has 3 left, so the counts in the text
        // stay the same.
        QVERIFY(remind_licenses(*client.app, state, rules::local_day().addDays(2)));
        QCOMPARE(client.toast_texts().last(),
                 QStringLiteral("授权到期提醒：1 份授权将在 30 天内到期，1 份已过期"));
    }

    void the_keyboard_reaches_every_action() {
        Client client;
        db::create_license({.name = "键盘"});
        QWidget* page = client.open("licenses");
        QTRY_VERIFY(QTest::qWaitForWindowActive(client.app->root));
        QStringList chain;
        QWidget* start = find<QPushButton>(page, "delete");
        QWidget* w = start;
        // The focus chain is a ring, so the walk starts at the delete button and ends on coming
        // back to it. Widgets that are hidden or belong to the shell around the page are passed
        // over.
        do {
            if (w->isVisible() && page->isAncestorOf(w))
                chain << spoken_name(w);
            w = w->nextInFocusChain();
        } while (w && w != start);
        // Checks that each name occurs, not the order, and prints the whole chain when one is
        // absent.
        for (const char* name : {"删除", "打开文件", "编辑", "新增授权", "授权列表"})
            QVERIFY2(chain.contains(name), qPrintable(chain.join(",")));
    }
};

QTEST_MAIN(TestLicensesPage)
#include "test_licenses_page.moc"
