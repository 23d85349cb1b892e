#pragma once

#include <QStyledItemDelegate>

namespace ui {

// How the kit's tables draw a cell: rows 34 high, and a cell whose text does not fit shows the
// whole text as its tooltip (a cell with a tooltip of its own shows that one).
class CellDelegate : public QStyledItemDelegate {
public:
    static constexpr int ROW_HEIGHT = 34;

    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Whether the cell's text is cut off at its present width.
    bool elided(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

} // namespace ui
