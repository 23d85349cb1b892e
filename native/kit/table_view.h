#pragma once

#include "native/kit/row_model.h"
#include "native/kit/table.h"

#include <QTreeView>
#include <utility>

class QSortFilterProxyModel;

namespace ui {

// The kit's column table over a RowModel, seen through a sorting proxy: the look of Table (heading
// row, flat rows 34 high, single selection, the first column stretching, minimum widths), rows
// changed by id, and headings that sort: a click sorts ascending, a second descending, a third
// brings back the order the rows were given in. The order chosen stays while the rows change.
//
// Rows are addressed in the order the view shows them (row 0 is the top row) or by their id.
class TableView : public QTreeView {
    Q_OBJECT
public:
    TableView(QWidget* parent, const std::vector<Column>& columns, const std::vector<int>& widths, int height,
              const QMap<QString, int>& minwidths);

    static constexpr int ROW_HEIGHT = Table::ROW_HEIGHT;

    RowModel* rows() const { return rows_; }
    QSortFilterProxyModel* sorter() const { return sorter_; }
    void tag_configure(const QString& tag, const QColor& foreground) {
        rows_->tag_configure(tag, foreground);
    }
    void set_rows(std::vector<RowModel::Row> rows, bool all_changed = false);

    int row_count() const;
    QString cell(int row, int column) const;
    QString iid_at(int row) const;
    QString tag_at(int row) const;
    // The text colour a cell is drawn in; invalid where it keeps the table's own.
    QColor text_colour(int row, int column) const;
    QString tip(int row, int column) const;
    // The row showing `iid`, or -1.
    int row_of(const QString& iid) const;
    bool has_iid(const QString& iid) const { return row_of(iid) >= 0; }
    // Where a row is drawn in the viewport.
    QRect row_rect(int row) const;
    QModelIndex view_index(int row, int column = 0) const;

    // The id of the selected row, or empty.
    QString selected_iid() const;
    // Selects the row of `iid`, bringing it into view when `scroll`; false when there is none.
    bool select_iid(const QString& iid, bool scroll = true);
    void clear_selection();

    QString heading(int column) const;
    Qt::Alignment heading_alignment(int column) const;
    int column_index(const QString& key) const;
    int min_width(int column) const { return minwidths_.at(size_t(column)); }
    int start_width(int column) const { return widths_.at(size_t(column)); }
    int visible_rows() const { return height_rows_; }

    // The heading sorted by (-1: the given order) and its direction.
    int sort_column() const { return sort_column_; }
    Qt::SortOrder sort_order() const { return sort_order_; }
    void sort_by(int column, Qt::SortOrder order);
    void sort_as_given();

    QSize sizeHint() const override;

signals:
    // The selected row changed, whoever changed it.
    void selection_moved();
    // A row was double-clicked or Enter was pressed on it.
    void row_activated(const QString& iid);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void heading_clicked(int column);
    void fit_stretch_column();
    void keep_minimum(int column, int old_size, int new_size);

    RowModel* rows_;
    QSortFilterProxyModel* sorter_;
    std::vector<Column> columns_;
    std::vector<int> widths_;
    std::vector<int> minwidths_;
    int height_rows_;
    int sort_column_ = -1;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
    bool fitting_ = false;
};

// Builds a TableView in a transparent wrapper that fills `parent`, with the separate vertical
// scroll bar of make_tree. `name` is the table's accessible name.
std::pair<TableView*, QWidget*> make_table(QWidget* parent, const std::vector<Column>& columns,
                                           const std::vector<int>& widths, int height = 8,
                                           const QMap<QString, int>& minwidths = {},
                                           const QString& name = {});

} // namespace ui
