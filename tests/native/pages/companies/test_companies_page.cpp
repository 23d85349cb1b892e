// The companies page on a real client and a real store: the list, the default company, the four
// actions with their alerts, confirmation and toasts, the company dialog's save rule, hostile
// values, and a company removed by another program while its row is selected.

#include "tests/native/page_test.h"
#include "tests/native/pages/page_client.h"

#include "app/db/companies.h"
#include "app/db/projects.h"
#include "app/docs/document_set.h"
#include "native/pages/companies/companies_page.h"
#include "native/pages/companies/company_dialog.h"
#include "native/pages/companies/company_rows.h"
#include "tests/support/http_server.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace native;
using namespace page_test;
using ui::script::Answer;

namespace {

ui::TableView* table(QWidget* page) {
    return find<ui::TableView>(page, "companies");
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
        for (int c = 0; c < 8; ++c)
            cells << table(page)->cell(index, c);
    return cells;
}
QStringList names(QWidget* page) {
    QStringList out;
    for (int i = 0; i < table(page)->row_count(); ++i)
        out << table(page)->cell(i, 0);
    return out;
}
QString selected_name(QWidget* page) {
    const int row = table(page)->row_of(table(page)->selected_iid());
    return row < 0 ? QString() : table(page)->cell(row, 0);
}

// Fills the dialog's entries by column name and presses 保存.
void fill_and_save(ui::Dialog& dialog, const QMap<QString, QString>& values) {
    // Entries missing from the map keep their text, which lets an edit change one field and leave
    // the rest. QMap runs in key order, so the fields are filled alphabetically by column, not in
    // the order written.
    for (auto it = values.begin(); it != values.end(); ++it) {
        QLineEdit* entry = find<QLineEdit>(&dialog, it.key());
        // A failure here returns from this helper alone: save is not pressed, and the calling test
        // carries on, already marked as failed.
        QVERIFY2(entry, qPrintable(it.key()));
        entry->setText(it.value());
    }
    QTest::mouseClick(find<QPushButton>(&dialog, "save"), Qt::LeftButton);
}

// Adds a company through the page's own dialog.
void add_through_page(QWidget* page, const QMap<QString, QString>& values) {
    // The map is captured by copy, so the function owns the values it types when the dialog opens
    // during the press.
    ui::script::on_open([values](ui::Dialog& d) { fill_and_save(d, values); });
    press(page, "new_company");
}

} // namespace

class TestCompaniesPage : public PageTest {
    Q_OBJECT

private slots:

    void an_empty_register() {
        Client client;
        QWidget* page = client.open("companies");
        QVERIFY(page);
        QCOMPARE(table(page)->row_count(), 0);
        QCOMPARE(stats(page), QStringLiteral("共 0 家公司 · 默认：未设置"));
        QLabel* hint = find<QLabel>(page, "empty_hint");
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->text(), QStringLiteral("还没有公司。点击右上角「＋ 新增公司」录入授权主体信息。"));
        // Between the table and the note panel.
        QWidget* note = find<QWidget>(page, "note_panel");
        QVERIFY(hint->mapTo(page, QPoint()).y() > table(page)->mapTo(page, QPoint()).y());
        QVERIFY(hint->mapTo(page, QPoint()).y() < note->mapTo(page, QPoint()).y());
        // Each action on nothing says so.
        for (const char* action : {"edit", "set_default", "delete"}) {
            ui::script::answer(Answer::ok);
            press(page, action);
        }
        QCOMPARE(shown_titles("alert"), (QStringList{"未选择公司", "未选择公司", "未选择公司"}));
        for (const auto& shown : ui::script::shown())
            QCOMPARE(shown.message, QStringLiteral("请先在列表中选择一家公司。"));
        QVERIFY(client.toasts.isEmpty());
    }

    void layout_and_names() {
        Client client;
        QWidget* page = client.open("companies");
        // Read from left to right: 删除, 设为默认, 编辑, ＋ 新增公司, all 36 high.
        const QList<QPair<const char*, QSize>> buttons{
            {"delete", {72, 36}}, {"set_default", {88, 36}}, {"edit", {72, 36}}, {"new_company", {118, 36}}};
        int x = -1;
        for (const auto& [name, size] : buttons) {
            QPushButton* b = find<QPushButton>(page, name);
            QCOMPARE(b->size(), size);
            QVERIFY(b->x() > x);
            x = b->x();
        }
        QCOMPARE(find<QPushButton>(page, "new_company")->text(), QStringLiteral("＋ 新增公司"));
        QCOMPARE(find<QWidget>(page, "toolbar")->height(), 58);
        ui::TableView* t = table(page);
        QCOMPARE(spoken_name(t), QStringLiteral("公司列表"));
        QCOMPARE(t->visible_rows(), 13);
        const QStringList heads{"公司名称", "简称", "统一社会信用代码", "法定代表人", "联系人",
                                "电话",     "默认", "更新时间"};
        const QList<int> widths{205, 90, 170, 90, 90, 110, 56, 104};
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(t->heading(i), heads[i]);
            QCOMPARE(t->start_width(i), widths[i]);
            QCOMPARE(bool(int(t->heading_alignment(i)) & Qt::AlignHCenter), i >= 6);
        }
        QCOMPARE(find<QLabel>(page, "note")->text(),
                 QStringLiteral(
                     "说明：公司资料用于项目授权关联与交付资料填写；印章图片仅保存路径，软件不会自动盖章，"
                     "正式文件请自行打印用印。"));
    }

    void the_first_company_becomes_the_default() {
        Client client;
        QWidget* page = client.open("companies");
        add_through_page(page, {{"name", "  青禾影视文化有限公司 "},
                                {"short_name", " 青禾 "},
                                {"credit_code", "91110000MA01ABCD1X"},
                                {"legal_person", "张三"},
                                {"contact", "李四"},
                                {"phone", "010-12345678"},
                                {"email", "a@qinghe.cn"},
                                {"address", "北京市朝阳区"},
                                {"stamp_path", "/印章/青禾.png"}});
        QCOMPARE(client.toast_texts(), QStringList{"公司已新增"});
        QCOMPARE(stats(page), QStringLiteral("共 1 家公司 · 默认：青禾影视文化有限公司"));
        QVERIFY(!find<QLabel>(page, "empty_hint")->isVisible());
        const auto stored = db::list_companies();
        QCOMPARE(stored.size(), 1u);
        // Blanks around every value are removed before saving.
        QCOMPARE(stored[0].name, QStringLiteral("青禾影视文化有限公司"));
        QCOMPARE(stored[0].short_name.value_or(""), QStringLiteral("青禾"));
        QCOMPARE(stored[0].email.value_or(""), QStringLiteral("a@qinghe.cn"));
        QCOMPARE(stored[0].stamp_path.value_or(""), QStringLiteral("/印章/青禾.png"));
        QCOMPARE(stored[0].is_default.value_or(0), 1);
        const QStringList first = row(page, 0);
        QCOMPARE(first.mid(0, 7), (QStringList{"青禾影视文化有限公司", "青禾", "91110000MA01ABCD1X", "张三",
                                               "李四", "010-12345678", "默认"}));
        QCOMPARE(table(page)->tag_at(0), companies::DEFAULT_TAG);
        QCOMPARE(table(page)->text_colour(0, 0), QColor(theme::ACCENT));
        QCOMPARE(selected_name(page), QStringLiteral("青禾影视文化有限公司"));

        // A second one leaves the first as the default; empty cells show "—".
        add_through_page(page, {{"name", "后来的公司"}});
        QCOMPARE(names(page), (QStringList{"青禾影视文化有限公司", "后来的公司"}));
        QCOMPARE(row(page, 1).mid(1, 6), (QStringList{"—", "—", "—", "—", "—", ""}));
        QVERIFY(table(page)->tag_at(1).isEmpty());
        QCOMPARE(stats(page), QStringLiteral("共 2 家公司 · 默认：青禾影视文化有限公司"));
        // The update time shows month, day, hour and minute.
        QVERIFY(sql("UPDATE companies SET updated_at='2024-05-01 08:30:00' WHERE name='后来的公司'"));
        static_cast<CompaniesPage*>(page)->refresh();
        QCOMPARE(row(page, 1).at(7), QStringLiteral("05-01 08:30"));
    }

    void set_default_delete_and_the_next_default() {
        Client client;
        const qint64 a = db::create_company({{"name", "甲公司"}});
        db::set_default_company(a);
        db::create_company({{"name", "乙公司"}});
        db::create_company({{"name", "丙公司"}});
        QWidget* page = client.open("companies");
        QCOMPARE(names(page), (QStringList{"甲公司", "乙公司", "丙公司"}));
        QCOMPARE(selected_name(page), QStringLiteral("甲公司"));

        // 设为默认 on 丙: it moves to the top and stays selected.
        table(page)->select_iid(table(page)->iid_at(2));
        press(page, "set_default");
        QCOMPARE(client.toast_texts().last(), QStringLiteral("已设为默认公司"));
        QCOMPARE(names(page), (QStringList{"丙公司", "甲公司", "乙公司"}));
        QCOMPARE(selected_name(page), QStringLiteral("丙公司"));
        QCOMPARE(stats(page), QStringLiteral("共 3 家公司 · 默认：丙公司"));
        // Again on the default: the same toast, nothing else changes.
        press(page, "set_default");
        QCOMPARE(client.toasts.size(), 2);
        QCOMPARE(names(page).first(), QStringLiteral("丙公司"));

        // Delete, declined: nothing happens. The question is a danger one.
        ui::script::answer(Answer::cancel);
        press(page, "delete");
        const auto& asked = ui::script::shown().back();
        QCOMPARE(asked.kind, QStringLiteral("confirm"));
        QCOMPARE(asked.title, QStringLiteral("删除公司"));
        QCOMPARE(asked.message, QStringLiteral("确定删除「丙公司」吗？\n已关联该授权方的项目不会被修改。"));
        QCOMPARE(asked.ok_text, QStringLiteral("删除"));
        QVERIFY(asked.danger);
        QCOMPARE(db::list_companies().size(), 3u);

        // Delete the default: no default left, the first remaining row selected.
        ui::script::answer(Answer::ok);
        press(page, "delete");
        QCOMPARE(client.toasts.last(), qMakePair(QStringLiteral("公司已删除"), QStringLiteral("info")));
        QCOMPARE(names(page), (QStringList{"甲公司", "乙公司"}));
        QCOMPARE(stats(page), QStringLiteral("共 2 家公司 · 默认：未设置"));
        QCOMPARE(selected_name(page), QStringLiteral("甲公司"));
        // The next company created while none is default becomes it.
        add_through_page(page, {{"name", "丁公司"}});
        QCOMPARE(names(page).first(), QStringLiteral("丁公司"));
        QCOMPARE(stats(page), QStringLiteral("共 3 家公司 · 默认：丁公司"));

        // Deleting the last company shows the empty hint again.
        for (int i = 0; i < 3; ++i) {
            ui::script::answer(Answer::ok);
            press(page, "delete");
        }
        QCOMPARE(table(page)->row_count(), 0);
        QVERIFY(find<QLabel>(page, "empty_hint")->isVisible());
        QCOMPARE(stats(page), QStringLiteral("共 0 家公司 · 默认：未设置"));
    }

    void deleting_a_company_changes_no_project() {
        Client client;
        const qint64 id = db::create_company({{"name", "授权方"}});
        // The project holds its licensor as text that matches the company's name. Deleting the
        // company must leave that text as it is.
        const qint64 project = db::create_project("剧", "/素材/剧", "授权方", 1);
        QWidget* page = client.open("companies");
        // No row is selected by hand: opening the page has already selected the only company.
        ui::script::answer(Answer::ok);
        press(page, "delete");
        QVERIFY(!db::get_company(id));
        QCOMPARE(db::get_project(project)->licensor.value_or(""), QStringLiteral("授权方"));
    }

    void a_double_click_edits() {
        Client client;
        db::create_company({{"name", "原名"}, {"phone", "123"}, {"address", "上海"}});
        QWidget* page = client.open("companies");
        const QRect rect = table(page)->row_rect(0);
        const QPoint at(rect.left() + 8, rect.center().y());
        bool checked = false;
        ui::script::on_open([&](ui::Dialog& d) {
            checked = true;
            QCOMPARE(d.windowTitle(), QStringLiteral("编辑公司"));
            QCOMPARE(find<QLabel>(&d, "title")->text(), QStringLiteral("编辑授权主体"));
            QCOMPARE(d.size(), QSize(620, 600));
            QCOMPARE(find<QLineEdit>(&d, "name")->text(), QStringLiteral("原名"));
            QCOMPARE(find<QLineEdit>(&d, "phone")->text(), QStringLiteral("123"));
            QCOMPARE(find<QLineEdit>(&d, "address")->text(), QStringLiteral("上海"));
            QCOMPARE(find<QLineEdit>(&d, "email")->text(), QString());
            fill_and_save(d, {{"name", "新名"}, {"phone", ""}});
        });
        QTest::mouseClick(table(page)->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table(page)->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(checked);
        QCOMPARE(client.toast_texts(), QStringList{"公司资料已更新"});
        QCOMPARE(row(page, 0).mid(0, 6), (QStringList{"新名", "—", "—", "—", "—", "—"}));
        QCOMPARE(db::list_companies()[0].address.value_or(""), QStringLiteral("上海"));
    }

    void the_dialog_for_a_new_company() {
        Client client;
        QWidget* page = client.open("companies");
        ui::script::on_open([](ui::Dialog& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("新增公司"));
            QCOMPARE(find<QLabel>(&d, "title")->text(), QStringLiteral("录入授权主体"));
            QCOMPARE(find<QLabel>(&d, "desc")->text(),
                     QStringLiteral("这些信息会用于项目关联与权利声明模板，请按营业执照如实填写。"));
            // Every field starts empty and is named after its label for assistive technology.
            const QList<QPair<QString, QString>> fields{{"name", "公司名称（全称）"},
                                                        {"short_name", "简称"},
                                                        {"credit_code", "统一社会信用代码"},
                                                        {"legal_person", "法定代表人"},
                                                        {"contact", "联系人"},
                                                        {"phone", "联系电话"},
                                                        {"email", "邮箱"},
                                                        {"address", "联系地址"},
                                                        {"stamp_path", "公章图片（仅保存路径，不自动盖章）"}};
            for (const auto& [column, label] : fields) {
                QLineEdit* entry = find<QLineEdit>(&d, column);
                QCOMPARE(entry->text(), QString());
                // spoken_name() gives what a screen reader would announce. The label stands beside
                // the entry and is no part of it, so the entry needs the name set on it.
                QCOMPARE(spoken_name(entry), label);
            }
            QCOMPARE(find<QLineEdit>(&d, "name")->placeholderText(), QStringLiteral("与营业执照一致"));
            QCOMPARE(find<QLineEdit>(&d, "address")->placeholderText(),
                     QStringLiteral("省 / 市 / 区 / 详细地址"));
            // Two fields of a row share it equally.
            QCOMPARE(find<QLineEdit>(&d, "short_name")->width(), find<QLineEdit>(&d, "credit_code")->width());
            QPushButton* save = find<QPushButton>(&d, "save");
            QPushButton* cancel = find<QPushButton>(&d, "cancel");
            QCOMPARE(spoken_name(save), QStringLiteral("保存"));
            QCOMPARE(save->width(), 96);
            QCOMPARE(cancel->width(), 84);
            // Save stands to the left of cancel.
            QVERIFY(save->x() < cancel->x());
            // Escape cancels.
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        // The function above runs during this press. Escape must close the dialog without saving,
        // so both the register and the toasts stay empty.
        press(page, "new_company");
        QVERIFY(db::list_companies().empty());
        QVERIFY(client.toasts.isEmpty());

        // Enter in a field saves.
        ui::script::on_open([](ui::Dialog& d) {
            QLineEdit* name = find<QLineEdit>(&d, "name");
            name->setText("回车保存");
            // The key is sent to the entry and not to the save button, so this shows that Return
            // in a field is enough to save.
            name->setFocus();
            QTest::keyClick(name, Qt::Key_Return);
        });
        press(page, "new_company");
        QCOMPARE(names(page), QStringList{"回车保存"});
    }

    void refusals_keep_the_dialog_open_as_typed() {
        Client client;
        QWidget* page = client.open("companies");
        // The trigger makes the store fail on demand: inserting this one name aborts with the
        // given message, while other names go in as usual. That tests the error path without
        // damaging the database.
        QVERIFY(sql("CREATE TRIGGER refuse BEFORE INSERT ON companies WHEN NEW.name = '触发失败' "
                    "BEGIN SELECT RAISE(ABORT, '磁盘已满'); END"));
        // The values are collected inside the function and compared after the press. A failed
        // comparison inside would return before d.reject() and leave the dialog open.
        QStringList after_blank, after_error;
        ui::script::on_open([&](ui::Dialog& d) {
            // A name of blanks only: refused, nothing saved.
            ui::script::answer(Answer::ok);
            // Three blanks trim to nothing, so the name counts as empty. The phone keeps its outer
            // blanks in the field, because a refusal must not write trimmed values back into the
            // dialog.
            fill_and_save(d, {{"name", "   "}, {"phone", " 010 "}});
            after_blank << QString::number(d.isVisible()) << find<QLineEdit>(&d, "phone")->text();
            // A store error: "保存失败" with its message, every field as typed.
            ui::script::answer(Answer::ok);
            // Only the name is typed again. The phone still reading 010 with its blanks shows that
            // it outlived both refusals.
            fill_and_save(d, {{"name", "触发失败"}});
            after_error << QString::number(d.isVisible()) << find<QLineEdit>(&d, "name")->text()
                        << find<QLineEdit>(&d, "phone")->text();
            // The dialog is still open after two refusals, so the test closes it itself.
            d.reject();
        });
        press(page, "new_company");
        QCOMPARE(after_blank, (QStringList{"1", " 010 "}));
        QCOMPARE(after_error, (QStringList{"1", "触发失败", " 010 "}));
        const auto& shown = ui::script::shown();
        QCOMPARE(shown.size(), 2u);
        QCOMPARE(shown[0].title, QStringLiteral("请填写公司名称"));
        QCOMPARE(shown[0].message, QStringLiteral("公司名称不能为空。"));
        QCOMPARE(shown[1].title, QStringLiteral("保存失败"));
        // The alert joins a fixed lead to the store's own message. The test checks the start and
        // looks for the trigger's text anywhere after it, so wording added between them does no
        // harm.
        QVERIFY2(shown[1].message.startsWith(QStringLiteral("写入公司资料失败：")) &&
                     shown[1].message.contains(QStringLiteral("磁盘已满")),
                 qPrintable(shown[1].message));
        QVERIFY(db::list_companies().empty());
        QVERIFY(client.toasts.isEmpty());
    }

    void values_are_kept_as_typed_and_escaped_in_the_declaration() {
        // Declared before the client, so the directory is removed after the client has gone. It is
        // passed as the output_dir setting, which keeps the generated documents in a temporary
        // place.
        QTemporaryDir out;
        Client client({{"output_dir", out.path()}});
        QWidget* page = client.open("companies");
        // Mixes markup, both kinds of quote, an ampersand, an emoji outside the 16-bit range and
        // 300 copies of one character. The blank after the emoji is followed by those copies, so
        // trimming leaves the string whole.
        const QString hostile =
            QStringLiteral("<b>星河</b> \"传媒\" & 'Co' 🎬 ") + QString(300, QChar(0x5f71));
        add_through_page(page, {{"name", hostile}, {"address", "<script>alert(1)</script>"}});
        QCOMPARE(db::list_companies()[0].name, hostile.trimmed());
        // The cell and the stats line must show the tags as characters, unescaped and uncut;
        // escaping belongs to the HTML document alone.
        QCOMPARE(row(page, 0).at(0), hostile.trimmed());
        QCOMPARE(stats(page), QStringLiteral("共 1 家公司 · 默认：") + hostile.trimmed());

        // The rights declaration names the default company as licensee, escaped.
        QTemporaryDir source;
        // The project has an empty licensor. The hostile company was the first one added through
        // the page, so it is the default that the declaration uses.
        const qint64 project = db::create_project("声明", source.path(), "", 0);
        const docs::Result result = docs::generate(project);
        QFile rights(QDir(result.dir).filePath("01-rights.html"));
        QVERIFY(rights.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(rights.readAll());
        // Each special character is checked in its escaped form: angle brackets, double quotes,
        // the ampersand and the apostrophe, which becomes &#x27;.
        QVERIFY(
            html.contains(QStringLiteral("&lt;b&gt;星河&lt;/b&gt; &quot;传媒&quot; &amp; &#x27;Co&#x27;")));
        // The address carried a script tag; it must not reach the file as live markup.
        QVERIFY(!html.contains(QStringLiteral("<script>alert")));
    }

    void a_company_removed_elsewhere_while_selected() {
        Client client;
        const qint64 keep = db::create_company({{"name", "留下"}});
        db::set_default_company(keep);
        const qint64 gone = db::create_company({{"name", "被删"}});
        QWidget* page = client.open("companies");
        // The row's id is the company's database id written as text.
        table(page)->select_iid(QString::number(gone));
        QCOMPARE(selected_name(page), QStringLiteral("被删"));
        // The store is changed behind the page's back, so its list still holds the row that the
        // actions below are pressed on.
        db::delete_company(gone); // as `vantorel-cli company delete` would

        // Edit and delete stop quietly (strict mode would report any dialog).
        press(page, "edit");
        press(page, "delete");
        QVERIFY(ui::script::shown().empty());
        // Marking it default would leave no default at all: the row is dropped instead.
        press(page, "set_default");
        QVERIFY(ui::script::shown().empty());
        QCOMPARE(db::default_company()->id, keep);
        QCOMPARE(db::list_companies()[0].is_default.value_or(0), 1);
        QCOMPARE(names(page), QStringList{"留下"});
        QCOMPARE(selected_name(page), QStringLiteral("留下"));
        // The next visit's refresh drops such a row too.
        const qint64 later = db::create_company({{"name", "又被删"}});
        // Leaving the page and coming back reloads the list. The first round brings in the company
        // created in the store, and the second, after the deletion, takes it out again.
        client.open("projects");
        client.open("companies");
        QCOMPARE(names(page), (QStringList{"留下", "又被删"}));
        db::delete_company(later);
        client.open("projects");
        client.open("companies");
        QCOMPARE(names(page), QStringList{"留下"});
    }

    void the_keyboard_reaches_every_action() {
        Client client;
        db::create_company({{"name", "键盘"}});
        QWidget* page = client.open("companies");
        // Keyboard focus needs an active window, and a window system may take a while to grant
        // that, so the test waits for it before setting focus.
        QTRY_VERIFY(QTest::qWaitForWindowActive(client.app->root));
        QStringList chain;
        QWidget* start = find<QPushButton>(page, "delete");
        start->setFocus(Qt::TabFocusReason);
        QWidget* w = start;
        // The focus chain is a ring through the whole window, so the walk ends on returning to the
        // start. Widgets that are hidden or lie outside the page are passed over but still lead on
        // to the next.
        do {
            if (w->isVisible() && page->isAncestorOf(w))
                chain << spoken_name(w);
            w = w->nextInFocusChain();
        } while (w && w != start);
        // Order is not checked, only presence. The add button is expected as 新增公司, without the
        // plus sign that its visible text begins with.
        for (const char* name : {"删除", "设为默认", "编辑", "新增公司", "公司列表"})
            QVERIFY2(chain.contains(name), qPrintable(chain.join(",")));
    }
};

QTEST_MAIN(TestCompaniesPage)
#include "test_companies_page.moc"
