// The kit's date field as a user types into it, and the one-line label that gives way.

#include "app/rules/license_dates.h"
#include "native/kit/ui.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using namespace ui;

namespace {

// Types text key by key into whatever has the focus (QTest::keyClicks knows Latin-1 only).
void key_in(QWidget* target, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

struct Field {
    QWidget window;
    DateEdit* edit = nullptr;
    QLineEdit* other = nullptr;
    Field() {
        auto* row = new QHBoxLayout(&window);
        edit = new DateEdit(&window, rules::parse_license_date);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setMinimumDate(QDate(1900, 1, 1));
        edit->setSpecialValueText(QStringLiteral("未填写"));
        edit->setCalendarPopup(true);
        edit->setDate(QDate(2026, 3, 15));
        other = new QLineEdit(&window);
        row->addWidget(edit);
        row->addWidget(other);
        window.show();
    }
    QLineEdit* entry() const { return edit->findChild<QLineEdit*>(); }
    // Clicks into the field as a user does (the whole date is then selected) and types.
    void type(const QString& text) {
        QTest::mouseClick(entry(), Qt::LeftButton, {}, entry()->rect().center());
        QTRY_VERIFY(edit->hasFocus());
        QTRY_COMPARE(entry()->selectedText(), entry()->text());
        key_in(edit, text);
    }
};

} // namespace

class TestDateEdit : public QObject {
    Q_OBJECT

private slots:
    void a_date_typed_in_full_is_taken_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("date");
        QTest::newRow("iso") << "2025-06-01" << QDate(2025, 6, 1);
        QTest::newRow("slashes") << "2025/6/1" << QDate(2025, 6, 1);
        QTest::newRow("dots") << "2025.1.5" << QDate(2025, 1, 5);
        QTest::newRow("chinese") << "2027年11月30日" << QDate(2027, 11, 30);
        QTest::newRow("blanks around") << "  2025-06-01 " << QDate(2025, 6, 1);
    }
    void a_date_typed_in_full_is_taken() {
        QFETCH(QString, typed);
        QFETCH(QDate, date);
        Field f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QSignalSpy changed(f.edit, &QDateEdit::dateChanged);
        f.type(typed);
        // Nothing is read before the text is done: the year is not taken from the first digits.
        QCOMPARE(f.edit->date(), QDate(2026, 3, 15));
        QTest::keyClick(f.edit, Qt::Key_Tab);
        QCOMPARE(f.edit->date(), date);
        QCOMPARE(f.edit->text(), date.toString("yyyy-MM-dd"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(f.edit->unreadable().isEmpty());
    }

    void enter_reads_it_too() {
        Field f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.type("2025-06-01");
        QTest::keyClick(f.edit, Qt::Key_Return);
        QCOMPARE(f.edit->date(), QDate(2025, 6, 1));
    }

    void a_text_that_is_no_date_says_so_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("no such day") << "2025-02-30";
        QTest::newRow("words") << "长期有效";
        QTest::newRow("half a date") << "2025-06";
        QTest::newRow("before the first day") << "1899-12-31";
    }
    void a_text_that_is_no_date_says_so() {
        QFETCH(QString, typed);
        Field f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QSignalSpy said(f.edit, &DateEdit::unreadable_changed);
        f.type(typed);
        f.other->setFocus(Qt::MouseFocusReason);
        QCOMPARE(f.edit->date(), QDate(2026, 3, 15)); // kept
        QCOMPARE(f.edit->text(), QStringLiteral("2026-03-15"));
        QCOMPARE(f.edit->unreadable(), typed);
        QCOMPARE(said.count(), 1);
        // A date typed afterwards puts it right.
        f.type("2025-06-01");
        f.other->setFocus(Qt::MouseFocusReason);
        QCOMPARE(f.edit->date(), QDate(2025, 6, 1));
        QVERIFY(f.edit->unreadable().isEmpty());
        QCOMPARE(said.count(), 2);
    }

    void an_emptied_field_has_no_date_and_escape_takes_back() {
        Field f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.type("2030-01-01");
        QTest::keyClick(f.edit, Qt::Key_Escape);
        QCOMPARE(f.edit->text(), QStringLiteral("2026-03-15"));
        QTest::keyClick(f.edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(f.edit, Qt::Key_Backspace);
        f.other->setFocus(Qt::MouseFocusReason);
        QCOMPARE(f.edit->date(), QDate(1900, 1, 1));
        QCOMPARE(f.edit->text(), QStringLiteral("未填写"));
    }

    void the_arrows_still_step() {
        Field f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.edit->setFocus(Qt::TabFocusReason);
        f.edit->setCurrentSection(QDateTimeEdit::DaySection);
        QTest::keyClick(f.edit, Qt::Key_Up);
        QCOMPARE(f.edit->date(), QDate(2026, 3, 16));
    }

    // ---- LineLabel ----------------------------------------------------------------------------

    void a_line_label_gives_way_and_tells_the_whole_text() {
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        LineLabel* line = line_label(&row, QStringLiteral("收件箱：新建 12 个项目 · 跳过 3 个"), 10.5,
                                     theme::normal, theme::MUTED);
        layout->addWidget(line);
        row.resize(600, 40);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QCOMPARE(line->minimumSizeHint().width(), 0);
        QVERIFY(!line->cut());
        line->repaint();
        QCOMPARE(line->toolTip(), QString());
        row.resize(60, 40);
        QTRY_VERIFY(line->width() <= 60);
        QVERIFY(line->cut());
        line->repaint();
        QCOMPARE(line->toolTip(), line->text());
        // A tooltip its owner set stays.
        line->setToolTip(QStringLiteral("自己的说明"));
        line->repaint();
        QCOMPARE(line->toolTip(), QStringLiteral("自己的说明"));
    }
};

QTEST_MAIN(TestDateEdit)
#include "test_date_edit.moc"
