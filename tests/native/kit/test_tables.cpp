// The kit's model table: rows handed over as they should be are changed by id (the view is told
// exactly what came, went, moved or changed), headings sort in a cycle that ends in the given
// order, a chosen order and the selection survive later rows, and a cut cell tells its whole text.

#include "native/kit/ui.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

using namespace ui;
using Row = RowModel::Row;

namespace {

const std::vector<Column> COLUMNS = {{"name", "名称"}, {"n", "数", Align::center}};

Row row(const QString& id, const QString& name, int n, const QString& tag = {}) {
    return {.id = id, .cells = {name, QString::number(n)}, .tag = tag, .sort = {QVariant(), n}};
}

QStringList ids(const TableView& view) {
    QStringList out;
    for (int i = 0; i < view.row_count(); ++i)
        out << view.iid_at(i);
    return out;
}

struct Signals {
    QSignalSpy inserted, removed, moved, changed, reset;
    explicit Signals(RowModel* m)
        : inserted(m, &QAbstractItemModel::rowsInserted), removed(m, &QAbstractItemModel::rowsRemoved),
          moved(m, &QAbstractItemModel::layoutChanged), changed(m, &QAbstractItemModel::dataChanged),
          reset(m, &QAbstractItemModel::modelReset) {}
    void clear() {
        for (QSignalSpy* spy : {&inserted, &removed, &moved, &changed, &reset})
            spy->clear();
    }
};

} // namespace

class TestTables : public QObject {
    Q_OBJECT

private slots:
    void rows_change_by_id() {
        TableView view(nullptr, COLUMNS, {200, 60}, 5, {});
        view.set_rows({row("1", "甲", 3), row("2", "乙", 1), row("3", "丙", 2)});
        QCOMPARE(ids(view), (QStringList{"1", "2", "3"}));
        QVERIFY(view.select_iid("2"));
        QPersistentModelIndex held = view.rows()->index(1, 0);
        Signals seen(view.rows());

        // The same rows: nothing is said.
        view.set_rows({row("1", "甲", 3), row("2", "乙", 1), row("3", "丙", 2)});
        QCOMPARE(seen.changed.count() + seen.inserted.count() + seen.removed.count() + seen.moved.count(), 0);

        // One cell changes: one row, that cell only.
        view.set_rows({row("1", "甲", 3), row("2", "乙", 9), row("3", "丙", 2)});
        QCOMPARE(seen.changed.count(), 1);
        QCOMPARE(seen.changed[0][0].toModelIndex(), view.rows()->index(1, 1));
        QCOMPARE(seen.changed[0][1].toModelIndex(), view.rows()->index(1, 1));
        seen.clear();

        // A move, a newcomer and a row gone, in one handing-over: the selected row is held by id.
        view.set_rows({row("3", "丙", 2), row("4", "丁", 4), row("2", "乙", 9)});
        QCOMPARE(ids(view), (QStringList{"3", "4", "2"}));
        QCOMPARE(seen.removed.count(), 1);
        QCOMPARE(seen.inserted.count(), 1);
        QCOMPARE(seen.moved.count(), 1);
        QCOMPARE(seen.reset.count(), 0);
        QCOMPARE(view.selected_iid(), QStringLiteral("2"));
        QCOMPARE(held.data(RowModel::ID_ROLE).toString(), QStringLiteral("2"));
        QCOMPARE(held.row(), 2);

        // One row by id, in place; an id not listed changes nothing.
        seen.clear();
        view.rows()->update(row("4", "丁", 5));
        QCOMPARE(seen.changed.count(), 1);
        QCOMPARE(view.cell(1, 1), QStringLiteral("5"));
        view.rows()->update(row("99", "无", 1));
        view.rows()->update(row("4", "丁", 5));
        QCOMPARE(seen.changed.count(), 1);
        QCOMPARE(seen.inserted.count() + seen.removed.count() + seen.moved.count(), 0);

        // Nothing in common: one reset.
        seen.clear();
        view.set_rows({row("7", "庚", 7)});
        QCOMPARE(seen.reset.count(), 1);
        QCOMPARE(view.selected_iid(), QString());
        // Every row announced when asked (a forced redraw).
        seen.clear();
        view.set_rows({row("7", "庚", 7)}, true);
        QCOMPARE(seen.changed.count(), 1);
    }

    void headings_sort_and_the_order_stays() {
        TableView view(nullptr, COLUMNS, {200, 60}, 5, {});
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.set_rows({row("1", "甲", 3), row("2", "乙", 1), row("3", "丙", 10)});
        const QPoint heading(view.header()->sectionViewportPosition(1) + 20, view.header()->height() / 2);
        // First click ascending (as numbers: 10 after 3), second descending, third the order given.
        QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, {}, heading);
        QCOMPARE(ids(view), (QStringList{"2", "1", "3"}));
        QCOMPARE(view.sort_column(), 1);
        QVERIFY(view.header()->isSortIndicatorShown());
        QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, {}, heading);
        QCOMPARE(ids(view), (QStringList{"3", "1", "2"}));
        QCOMPARE(view.sort_order(), Qt::DescendingOrder);
        QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, {}, heading);
        QCOMPARE(ids(view), (QStringList{"1", "2", "3"}));
        QCOMPARE(view.sort_column(), -1);
        QVERIFY(!view.header()->isSortIndicatorShown());

        // A chosen order holds while the rows come in another order and change.
        view.sort_by(1, Qt::AscendingOrder);
        view.select_iid("1");
        view.set_rows({row("3", "丙", 10), row("1", "甲", 3), row("2", "乙", 1), row("4", "丁", 2)});
        QCOMPARE(ids(view), (QStringList{"2", "4", "1", "3"}));
        QCOMPARE(view.selected_iid(), QStringLiteral("1"));
        view.set_rows({row("3", "丙", 0), row("1", "甲", 3), row("2", "乙", 1), row("4", "丁", 2)});
        QCOMPARE(ids(view), (QStringList{"3", "2", "4", "1"}));
        QCOMPARE(view.selected_iid(), QStringLiteral("1"));
        // Back to the given order: the latest one given.
        view.sort_as_given();
        QCOMPARE(ids(view), (QStringList{"3", "1", "2", "4"}));
    }

    void cells_look_as_tagged() {
        TableView view(nullptr, COLUMNS, {200, 60}, 5, {});
        view.tag_configure("done", QColor(theme::OK));
        Row coloured = row("2", "乙", 1, "done");
        coloured.colours = {QString(), QString(theme::ERR)};
        coloured.tips = {QStringLiteral("原因")};
        view.set_rows({row("1", "甲", 3, "done"), coloured, row("3", "丙", 2)});
        QCOMPARE(view.text_colour(0, 0), QColor(theme::OK));
        QCOMPARE(view.text_colour(1, 0), QColor(theme::OK));
        QCOMPARE(view.text_colour(1, 1), QColor(theme::ERR));
        QVERIFY(!view.text_colour(2, 0).isValid());
        QCOMPARE(view.tip(1, 0), QStringLiteral("原因"));
        QCOMPARE(view.tip(1, 1), QString());
        QCOMPARE(view.heading(1), QStringLiteral("数"));
        QVERIFY(view.heading_alignment(1) & Qt::AlignHCenter);
        // A tag configured later colours the rows already there.
        view.tag_configure("", QColor(theme::MUTED));
        QCOMPARE(view.text_colour(2, 0), QColor(theme::MUTED));
    }

    void a_cut_cell_tells_its_whole_text() {
        QWidget host;
        host.resize(420, 240);
        auto [view, wrapper] = make_table(&host, COLUMNS, {120, 280}, 4, {{"name", 40}}, "表");
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QString long_name = QStringLiteral("一部名字很长很长很长很长很长很长很长的短剧");
        view->set_rows({row("1", long_name, 3), row("2", "短", 1)});
        QTRY_VERIFY(view->header()->sectionSize(0) < view->fontMetrics().horizontalAdvance(long_name));
        const auto hover = [&](int r) {
            const QPoint at = view->row_rect(r).topLeft() + QPoint(10, 10);
            QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(view->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(hover(0), long_name);
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        QCOMPARE(hover(1), QString()); // it fits: nothing to tell
        Q_UNUSED(wrapper);
    }
};

QTEST_MAIN(TestTables)
#include "test_tables.moc"
