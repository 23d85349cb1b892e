#pragma once

// What the projects page tests share beyond the client: reading the page's buttons and dialogs,
// clicking rows as a user does, and dropping onto the page.

#include "tests/native/page_test.h"
#include "tests/native/pages/projects/projects_fixture.h"

#include <QMimeData>

namespace projects_test {

inline QStringList titles(const QString& kind = {}) {
    QStringList out;
    for (const auto& shown : ui::script::shown())
        if (kind.isEmpty() || shown.kind == kind)
            out << shown.title;
    return out;
}

inline const ui::script::Shown* last_shown(const QString& title) {
    const auto& all = ui::script::shown();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->title == title)
            return &*it;
    return nullptr;
}

struct Enabled {
    bool start, stop, retry, docs, publish, remove;
    bool operator==(const Enabled&) const = default;
};

inline Enabled enabled(native::ProjectsPage* page) {
    return {button(page, "start")->isEnabled(),   button(page, "stop")->isEnabled(),
            button(page, "retry")->isEnabled(),   button(page, "docs")->isEnabled(),
            button(page, "publish")->isEnabled(), button(page, "delete")->isEnabled()};
}

inline QString describe(const Enabled& e) {
    return QStringLiteral("start %1 stop %2 retry %3 docs %4 publish %5 delete %6")
        .arg(e.start)
        .arg(e.stop)
        .arg(e.retry)
        .arg(e.docs)
        .arg(e.publish)
        .arg(e.remove);
}

// A point inside a row's first cell (the row may be wider than the view).
inline QPoint row_point(ui::TableView* table, int row) {
    const QRect rect = table->row_rect(row);
    return {rect.left() + 8, rect.center().y()};
}

// A real double click: the press that starts it, then the double-click event (QTest's
// double click alone leaves the view without the pressed row it checks against).
inline void double_click_row(ui::TableView* table, int row) {
    const QPoint at = row_point(table, row);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
}

inline void click_row(ui::TableView* table, const QString& iid) {
    const int row = table->row_of(iid);
    QVERIFY2(row >= 0, qPrintable(iid));
    table->scrollTo(table->view_index(row));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row_point(table, row));
}

inline QString status_of(qint64 id) {
    const auto p = db::get_project(id);
    return p ? p->status.stored().value_or(QString()) : QStringLiteral("<gone>");
}

// Sends a drag of `mime` over the page and drops it; true when the page accepted the drop.
inline bool drop_on(QWidget* page, QMimeData* mime) {
    const QPoint at = page->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &drop);
    return drop.isAccepted();
}

// Every test class of the page: the page test's set-up, with what the page hands to the desktop
// recorded.
class ProjectsPageTest : public PageTest {
    Q_OBJECT
protected:
    std::unique_ptr<Opener> opener;
protected slots:
    void initTestCase() {
        PageTest::initTestCase();
        opener = std::make_unique<Opener>();
    }
    void init() {
        PageTest::init();
        opener->clear();
    }
};

} // namespace projects_test

Q_DECLARE_METATYPE(projects_test::Enabled)
