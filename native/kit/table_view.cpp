#include "native/kit/table_view.h"

#include "native/kit/cell_delegate.h"
#include "native/kit/theme.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QSortFilterProxyModel>

namespace ui {

using namespace theme;

TableView::TableView(QWidget* parent, const std::vector<Column>& columns, const std::vector<int>& widths,
                     int height, const QMap<QString, int>& minwidths)
    : QTreeView(parent), rows_(new RowModel(columns, this)), sorter_(new QSortFilterProxyModel(this)),
      columns_(columns), height_rows_(std::max(1, height)) {
    for (size_t i = 0; i < columns_.size(); ++i) {
        const int width = i < widths.size() ? widths[i] : 100;
        widths_.push_back(width);
        minwidths_.push_back(minwidths.value(columns_[i].key, width));
    }
    sorter_->setSourceModel(rows_);
    sorter_->setSortRole(RowModel::SORT_ROLE);
    sorter_->setSortLocaleAware(true);
    sorter_->setDynamicSortFilter(true);
    setModel(sorter_);
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new CellDelegate(this));
    setFont(table_font(10).font());
    setStyleSheet(tree_style_sheet());

    QHeaderView* head = header();
    head->setFont(table_font(10, bold).font());
    head->setStretchLastSection(false);
    head->setSectionsMovable(false);
    head->setSectionsClickable(true);
    head->setSortIndicatorShown(false);
    head->setMinimumSectionSize(1);
    for (int i = 0; i < int(columns_.size()); ++i) {
        head->setSectionResizeMode(i, QHeaderView::Interactive);
        head->resizeSection(i, widths_[size_t(i)]);
    }
    connect(head, &QHeaderView::sectionResized, this, &TableView::keep_minimum);
    connect(head, &QHeaderView::sectionClicked, this, &TableView::heading_clicked);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit selection_moved(); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        emit row_activated(index.data(RowModel::ID_ROLE).toString());
    });
}

void TableView::set_rows(std::vector<RowModel::Row> rows, bool all_changed) {
    rows_->set_rows(std::move(rows), all_changed);
}

int TableView::row_count() const {
    return sorter_->rowCount();
}

QModelIndex TableView::view_index(int row, int column) const {
    return sorter_->index(row, column);
}

QString TableView::cell(int row, int column) const {
    return view_index(row, column).data(Qt::DisplayRole).toString();
}

QString TableView::iid_at(int row) const {
    return view_index(row).data(RowModel::ID_ROLE).toString();
}

QString TableView::tag_at(int row) const {
    return view_index(row).data(RowModel::TAG_ROLE).toString();
}

QColor TableView::text_colour(int row, int column) const {
    const QVariant colour = view_index(row, column).data(Qt::ForegroundRole);
    return colour.isValid() ? colour.value<QColor>() : QColor();
}

QString TableView::tip(int row, int column) const {
    return view_index(row, column).data(Qt::ToolTipRole).toString();
}

int TableView::row_of(const QString& iid) const {
    const int source = rows_->find(iid);
    if (source < 0)
        return -1;
    return sorter_->mapFromSource(rows_->index(source, 0)).row();
}

QRect TableView::row_rect(int row) const {
    return visualRect(view_index(row));
}

QString TableView::selected_iid() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? QString() : rows.first().data(RowModel::ID_ROLE).toString();
}

bool TableView::select_iid(const QString& iid, bool scroll) {
    const int row = row_of(iid);
    if (row < 0)
        return false;
    const QModelIndex index = view_index(row);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (scroll)
        scrollTo(index);
    return true;
}

void TableView::clear_selection() {
    selectionModel()->clear();
}

QString TableView::heading(int column) const {
    return sorter_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

Qt::Alignment TableView::heading_alignment(int column) const {
    return Qt::Alignment(sorter_->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
}

int TableView::column_index(const QString& key) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].key == key)
            return int(i);
    return -1;
}

void TableView::sort_by(int column, Qt::SortOrder order) {
    if (column < 0 || column >= int(columns_.size())) {
        sort_as_given();
        return;
    }
    sort_column_ = column;
    sort_order_ = order;
    header()->setSortIndicator(column, order);
    header()->setSortIndicatorShown(true);
    sorter_->sort(column, order);
}

void TableView::sort_as_given() {
    sort_column_ = -1;
    sort_order_ = Qt::AscendingOrder;
    header()->setSortIndicatorShown(false);
    sorter_->sort(-1);
}

void TableView::heading_clicked(int column) {
    // Ascending, descending, then back to the order the rows were given in.
    if (column != sort_column_)
        sort_by(column, Qt::AscendingOrder);
    else if (sort_order_ == Qt::AscendingOrder)
        sort_by(column, Qt::DescendingOrder);
    else
        sort_as_given();
    // The selected row stays in view wherever the new order put it.
    const QModelIndex current = currentIndex();
    if (current.isValid())
        scrollTo(current);
}

void TableView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        const QString iid = selected_iid();
        if (!iid.isEmpty()) {
            emit row_activated(iid);
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

QSize TableView::sizeHint() const {
    int width = 0;
    for (int w : widths_)
        width += w;
    return {width, header()->sizeHint().height() + height_rows_ * ROW_HEIGHT + 2};
}

void TableView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    fit_stretch_column();
}

void TableView::fit_stretch_column() {
    if (columns_.empty())
        return;
    int others = 0;
    for (int i = 1; i < int(columns_.size()); ++i)
        others += header()->sectionSize(i);
    const int wanted = std::max(minwidths_[0], viewport()->width() - others);
    if (header()->sectionSize(0) != wanted) {
        fitting_ = true;
        header()->resizeSection(0, wanted);
        fitting_ = false;
    }
}

void TableView::keep_minimum(int column, int /*old_size*/, int new_size) {
    if (fitting_ || column < 0 || column >= int(minwidths_.size()))
        return;
    if (new_size < minwidths_[size_t(column)]) {
        header()->resizeSection(column, minwidths_[size_t(column)]);
        return;
    }
    if (column != 0)
        fit_stretch_column();
}

std::pair<TableView*, QWidget*> make_table(QWidget* parent, const std::vector<Column>& columns,
                                           const std::vector<int>& widths, int height,
                                           const QMap<QString, int>& minwidths, const QString& name) {
    QWidget* wrapper = table_wrapper(parent);
    auto* table = new TableView(wrapper, columns, widths, height, minwidths);
    finish_wrapper(parent, wrapper, table, name);
    return {table, wrapper};
}

} // namespace ui
