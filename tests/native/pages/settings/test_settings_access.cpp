// The settings page for assistive technology and the keyboard: every control carries its row's
// label as its name and is paired with it, and Tab reaches every control of every section.

#include "tests/native/page_test.h"
#include "tests/native/pages/settings/settings_fixture.h"

#include "native/pages/settings/settings_options.h"
#include "tests/support/http_server.h"

#include <QAccessible>
#include <QScrollArea>

using namespace native;
using namespace settings_test;
using ui::script::Answer;

namespace {

QString accessible_name(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The label assistive technology pairs a control with (on Linux a drop-down's own name is its
// value, and its label comes through this relation).
QString labelled_by(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (!iface)
        return {};
    const auto relations = iface->relations(QAccessible::Label);
    return relations.isEmpty() ? QString() : relations.first().first->text(QAccessible::Name);
}

} // namespace

class TestSettingsAccess : public PageTest {
    Q_OBJECT

private slots:

    // ---- assistive technology and the keyboard ------------------------------------------------------

    void accessible_names_are_the_visible_labels() {
        Client client;
        SettingsPage* page = client.page();
        open_section(page, "transcode");
        for (const auto& [name, label_text] : {std::pair{"concurrency", "同时处理数"},
                                               {"output_spec", "输出分辨率"},
                                               {"watermark_enabled", "叠加水印"}}) {
            QWidget* control = page->findChild<QWidget*>(name);
            QVERIFY(control);
            QCOMPARE(control->accessibleName(), QString(label_text));
            QCOMPARE(labelled_by(control), QString(label_text));
        }
        QCOMPARE(accessible_name(entry(page, "concurrency")), QStringLiteral("同时处理数"));
        QCOMPARE(accessible_name(toggle(page, "watermark_enabled")), QStringLiteral("叠加水印"));
        QCOMPARE(accessible_name(button(page, "save")), QStringLiteral("保存设置"));
        for (const settings::Section& s : settings::sections()) {
            open_section(page, s.key);
            for (QLabel* row : page->findChildren<QLabel*>("row_label")) {
                if (row->text() == QStringLiteral("连接状态") || row->text() == QStringLiteral("翻译检测"))
                    continue; // a status and a button, each named for itself
                QVERIFY2(row->buddy(), qPrintable(row->text()));
                QCOMPARE(row->buddy()->accessibleName(), row->text());
                QCOMPARE(labelled_by(row->buddy()), row->text());
            }
        }
    }

    // A value row is read as its value, with the row's title as the description: a screen reader
    // that only read "软件版本" would never tell the version.
    void value_labels_are_read_as_their_values() {
        Client client;
        SettingsPage* page = client.page();
        open_section(page, "system");
        for (const auto& [name, title] :
             {std::pair{"info_version", "软件版本"}, {"info_device", "设备名称"}}) {
            auto* value = page->findChild<QLabel*>(name);
            QVERIFY(value);
            QVERIFY(!value->text().isEmpty());
            QCOMPARE(accessible_name(value), value->text());
            QCOMPARE(value->accessibleDescription(), QString(title));
        }
    }

    void the_keyboard_reaches_every_control() {
        Client client;
        SettingsPage* page = client.page();
        QVERIFY(QTest::qWaitForWindowActive(client.app->root));
        for (const settings::Section& s : settings::sections()) {
            open_section(page, s.key);
            QWidget* start = button(page, "nav_" + s.key);
            start->setFocus(Qt::TabFocusReason);
            QSet<QWidget*> reached;
            for (int i = 0; i < 300; ++i) {
                QWidget* focused = QApplication::focusWidget();
                QVERIFY(focused);
                reached.insert(focused);
                QTest::keyClick(focused, Qt::Key_Tab);
                if (QApplication::focusWidget() == start)
                    break;
            }
            QStringList missed;
            for (QWidget* w : page->findChildren<QWidget*>()) {
                const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                                     qobject_cast<QAbstractButton*>(w) || qobject_cast<QPlainTextEdit*>(w);
                if (control && w->isVisibleTo(page) && w->isEnabled() && !reached.contains(w))
                    missed << w->objectName();
            }
            QVERIFY2(missed.isEmpty(), qPrintable(s.key + ": " + missed.join(",")));
        }
        // A control reached by the keyboard is scrolled into view.
        open_section(page, "service");
        entry(page, "translate_key")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(entry(page, "translate_key"), Qt::Key_Tab);
        QWidget* last = QApplication::focusWidget();
        auto* scroll = widget<QScrollArea>(page, "body_scroll");
        const QRect in_view(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
        QVERIFY(scroll->viewport()->rect().contains(in_view));
    }
};

QTEST_MAIN(TestSettingsAccess)
#include "test_settings_access.moc"
