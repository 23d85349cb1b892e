#include "native/kit/table.h"

#include "native/kit/cell_delegate.h"
#include "native/kit/common.h"
#include "native/kit/theme.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>

namespace ui {

using namespace theme;

namespace {

// Private data roles, set on column 0 only; code that reads a row's id or tag from another column
// finds nothing.
constexpr int IID_ROLE = Qt::UserRole + 1;
constexpr int TAG_ROLE = Qt::UserRole + 2;

// An empty string here means the sheet has not been built yet; tree_style_sheet relies on that to
// build it on first use.
QString& shared_sheet() {
    static QString sheet;
    return sheet;
}

} // namespace

QString tree_style_sheet() {
    if (shared_sheet().isEmpty())
        setup_tree_style();
    return shared_sheet();
}

void setup_tree_style() {
    // The four markers are filled in one pass: %1 the card background, %2 the text, %3 the
    // selected row, %4 the heading text. Tables that already exist keep the sheet they were given,
    // since it is handed over as a string.
    shared_sheet() =
        QStringLiteral(
            "QTreeView{background:%1;color:%2;border:none;outline:0;}"
            "QTreeView::item{border:none;padding:0 6px;}"
            "QTreeView::item:selected{background:%3;color:%2;}"
            "QHeaderView{background:#f2f5fa;border:none;}"
            "QHeaderView::section{background:#f2f5fa;color:%4;border:none;padding:7px 9px;font-weight:bold;}"
            "QHeaderView::section:hover{background:#e7edf5;}"
            "QScrollBar:vertical{background:%1;border:1px solid %1;width:12px;margin:12px 0 12px 0;}"
            "QScrollBar::handle:vertical{background:#cbd5e1;border-radius:4px;min-height:24px;margin:0 2px;}"
            "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{background:%1;border:none;"
            "height:12px;subcontrol-origin:margin;}"
            "QScrollBar::sub-line:vertical{subcontrol-position:top;}"
            "QScrollBar::add-line:vertical{subcontrol-position:bottom;}"
            "QScrollBar::up-arrow:vertical,QScrollBar::down-arrow:vertical{width:6px;height:6px;"
            "background:#94a3b8;border-radius:3px;}"
            "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}")
            .arg(CARD, TEXT, ACCENT_SOFT, MUTED);
}

Table::Table(QWidget* parent, const std::vector<Column>& columns, const std::vector<int>& widths, int height,
             const QMap<QString, int>& minwidths)
    : QTreeWidget(parent), columns_(columns), rows_(std::max(1, height)) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const int width = i < widths.size() ? widths[i] : 100;
        widths_.push_back(width);
        minwidths_.push_back(minwidths.value(columns_[i].key, width));
    }
    setColumnCount(static_cast<int>(columns_.size()));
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

    QStringList headings;
    for (const Column& c : columns_)
        headings << c.title;
    setHeaderLabels(headings);
    QHeaderView* head = header();
    head->setFont(table_font(10, bold).font());
    head->setStretchLastSection(false);
    head->setSectionsMovable(false);
    head->setMinimumSectionSize(1);
    for (int i = 0; i < columnCount(); ++i) {
        const bool centred = columns_[i].align == Align::center;
        headerItem()->setTextAlignment(i, (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
        head->setSectionResizeMode(i, QHeaderView::Interactive);
        head->resizeSection(i, widths_[i]);
    }
    connect(head, &QHeaderView::sectionResized, this, &Table::keep_minimum);
}

int Table::column_index(const QString& key) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].key == key)
            return static_cast<int>(i);
    return -1;
}

// The colour is stored for rows made later, then existing rows with this tag are repainted by a
// walk over the whole table. Configuring a tag again replaces its colour.
void Table::tag_configure(const QString& tag, const QColor& foreground) {
    tags_.insert(tag, foreground);
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = topLevelItem(i);
        if (row->data(0, TAG_ROLE).toString() == tag)
            for (int c = 0; c < columnCount(); ++c)
                row->setForeground(c, foreground);
    }
}

// The row has no parent yet, so the caller owns it until it goes into a table. A tag with no
// configured colour is stored all the same, and a later tag_configure colours the row once it is
// in the table.
QTreeWidgetItem* Table::make_row(const QString& iid, const QStringList& values, const QString& tag) const {
    auto* row = new QTreeWidgetItem(values);
    row->setData(0, IID_ROLE, iid);
    row->setData(0, TAG_ROLE, tag);
    for (int c = 0; c < columnCount(); ++c) {
        const bool centred = columns_[c].align == Align::center;
        row->setTextAlignment(c, (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
        if (tags_.contains(tag))
            row->setForeground(c, tags_.value(tag));
    }
    return row;
}

QTreeWidgetItem* Table::insert(const QString& iid, const QStringList& values, const QString& tag) {
    QTreeWidgetItem* row = make_row(iid, values, tag);
    addTopLevelItem(row);
    return row;
}

void Table::set_row(QTreeWidgetItem* row, const QStringList& values, const QString& tag) {
    // When values is shorter than the column count, the remaining cells keep their old text;
    // surplus values are ignored.
    for (int c = 0; c < columnCount() && c < values.size(); ++c)
        if (row->text(c) != values[c])
            row->setText(c, values[c]);
    // Colours are touched only when the tag changes; a new colour for the same tag reaches
    // existing rows through tag_configure.
    if (row->data(0, TAG_ROLE).toString() != tag) {
        row->setData(0, TAG_ROLE, tag);
        for (int c = 0; c < columnCount(); ++c) {
            if (tags_.contains(tag))
                row->setForeground(c, tags_.value(tag));
            else
                row->setData(c, Qt::ForegroundRole, QVariant());
        }
    }
}

void Table::clear_rows() {
    // Deletes the row items but keeps the headings; pointers to rows obtained earlier must not be
    // used afterwards.
    clear();
}

QString Table::iid(const QTreeWidgetItem* item) const {
    return item ? item->data(0, IID_ROLE).toString() : QString();
}

QString Table::tag(const QTreeWidgetItem* item) const {
    return item ? item->data(0, TAG_ROLE).toString() : QString();
}

// Searches from the top, so the first row wins when ids repeat, and an empty id finds the first
// row that was given none. The cost grows with the number of rows.
QTreeWidgetItem* Table::item_by_iid(const QString& id) const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->data(0, IID_ROLE).toString() == id)
            return topLevelItem(i);
    return nullptr;
}

QString Table::selected_iid() const {
    const QList<QTreeWidgetItem*> rows = selectedItems();
    return rows.isEmpty() ? QString() : iid(rows.first());
}

bool Table::select_iid(const QString& id) {
    QTreeWidgetItem* row = item_by_iid(id);
    if (!row)
        return false;
    setCurrentItem(row);
    row->setSelected(true);
    scrollToItem(row);
    return true;
}

QSize Table::sizeHint() const {
    int width = 0;
    for (int w : widths_)
        width += w;
    // With 8 rows this asks for 8 × 34 + 2 = 274 below the heading. It uses the starting widths,
    // not the current ones, so dragging a column does not change the hint.
    return {width, header()->sizeHint().height() + rows_ * ROW_HEIGHT + 2};
}

void Table::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    fit_stretch_column();
}

void Table::fit_stretch_column() {
    if (columns_.empty())
        return;
    int others = 0;
    // Column 0 is left out because it takes the remainder. With a viewport of 600 and others of
    // 100 and 150 it gets 350; with a viewport of 300 only 50 would be left, so a minimum of 200
    // wins and the table scrolls sideways.
    for (int i = 1; i < columnCount(); ++i)
        others += header()->sectionSize(i);
    const int wanted = std::max(minwidths_[0], viewport()->width() - others);
    if (header()->sectionSize(0) != wanted) {
        // resizeSection emits sectionResized at once, which calls keep_minimum; the flag makes
        // that nested call return instead of fitting again.
        fitting_ = true;
        header()->resizeSection(0, wanted);
        fitting_ = false;
    }
}

void Table::keep_minimum(int column, int /*old_size*/, int new_size) {
    if (fitting_ || column < 0 || column >= static_cast<int>(minwidths_.size()))
        return;
    if (new_size < minwidths_[column]) {
        // This resize comes back into keep_minimum with exactly the minimum, which passes the
        // check. A column with minimum 80 dragged to 60 is set to 80, and that nested call then
        // refits the first column, so nothing is left to do here.
        header()->resizeSection(column, minwidths_[column]);
        return;
    }
    // Widening or narrowing another column gives or takes the first column's slack.
    if (column != 0)
        fit_stretch_column();
}

QWidget* table_wrapper(QWidget* parent) {
    setup_tree_style();
    auto* wrapper = new QWidget(parent);
    wrapper->setObjectName("tree_wrapper");
    return wrapper;
}

void finish_wrapper(QWidget* parent, QWidget* wrapper, QAbstractScrollArea* table, const QString& name) {
    auto* row = new QHBoxLayout(wrapper);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    if (!name.isEmpty())
        table->setAccessibleName(name);
    auto* bar = new QScrollBar(Qt::Vertical, wrapper);
    bar->setObjectName("tree_scroll");
    bar->setStyleSheet(tree_style_sheet());
    bar->setFocusPolicy(Qt::NoFocus);
    if (!name.isEmpty())
        bar->setAccessibleName(name);
    // The table's own bar stays hidden and drives the visible one, both ways.
    QScrollBar* inner = table->verticalScrollBar();
    QObject::connect(inner, &QScrollBar::rangeChanged, bar, &QScrollBar::setRange);
    QObject::connect(inner, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
    QObject::connect(bar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    QObject::connect(inner, &QScrollBar::rangeChanged, bar,
                     [bar, inner] { bar->setPageStep(inner->pageStep()); });
    bar->setRange(inner->minimum(), inner->maximum());
    row->addWidget(table, 1);
    row->addWidget(bar);
    wrapper->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    place(parent, wrapper);
}

std::pair<Table*, QWidget*> make_tree(QWidget* parent, const std::vector<Column>& columns,
                                      const std::vector<int>& widths, int height,
                                      const QMap<QString, int>& minwidths, const QString& name) {
    QWidget* wrapper = table_wrapper(parent);
    auto* table = new Table(wrapper, columns, widths, height, minwidths);
    finish_wrapper(parent, wrapper, table, name);
    return {table, wrapper};
}

} // namespace ui
