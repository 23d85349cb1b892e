#include "native/kit/row_model.h"

#include <QSet>
#include <algorithm>
#include <numeric>

namespace ui {

RowModel::RowModel(const std::vector<Column>& columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns) {}

void RowModel::tag_configure(const QString& tag, const QColor& foreground) {
    tags_.insert(tag, foreground);
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(count() - 1, columnCount() - 1), {Qt::ForegroundRole});
}

int RowModel::find(const QString& id) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id)
            return int(i);
    return -1;
}

int RowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int RowModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant RowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count() || index.column() >= columnCount())
        return {};
    const Row& row = rows_[size_t(index.row())];
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return row.cells.value(c);
    case Qt::ToolTipRole: {
        const QString tip = row.tips.value(c);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::ForegroundRole:
        if (!row.colours.value(c).isEmpty())
            return QColor(row.colours.value(c));
        if (tags_.contains(row.tag))
            return tags_.value(row.tag);
        return {};
    case Qt::TextAlignmentRole:
        return int((columns_[size_t(c)].align == Align::center ? Qt::AlignHCenter : Qt::AlignLeft) |
                   Qt::AlignVCenter);
    case ID_ROLE:
        return row.id;
    case TAG_ROLE:
        return row.tag;
    case SORT_ROLE: {
        const QVariant key = row.sort.value(c);
        return key.isValid() ? key : QVariant(row.cells.value(c));
    }
    default:
        return {};
    }
}

QVariant RowModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return columns_[size_t(section)].title;
    if (role == Qt::TextAlignmentRole)
        return int((columns_[size_t(section)].align == Align::center ? Qt::AlignHCenter : Qt::AlignLeft) |
                   Qt::AlignVCenter);
    // A first click sorts ascending.
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);
    return {};
}

void RowModel::set_rows(std::vector<Row> next, bool all_changed) {
    QHash<QString, int> wanted;
    wanted.reserve(qsizetype(next.size()));
    for (size_t i = 0; i < next.size(); ++i)
        wanted.insert(next[i].id, int(i));
    const bool shared =
        std::any_of(rows_.begin(), rows_.end(), [&](const Row& row) { return wanted.contains(row.id); });
    if (!shared && !rows_.empty()) {
        // Nothing in common with what is shown: one reset says it all.
        beginResetModel();
        rows_ = std::move(next);
        endResetModel();
        return;
    }
    remove_gone(wanted);
    reorder(wanted);
    insert_new(next);
    update_changed(next, all_changed);
}

void RowModel::remove_gone(const QHash<QString, int>& wanted) {
    // From the end, a run of gone rows at a time.
    for (int end = count() - 1; end >= 0; --end) {
        if (wanted.contains(rows_[size_t(end)].id))
            continue;
        int first = end;
        while (first > 0 && !wanted.contains(rows_[size_t(first - 1)].id))
            --first;
        beginRemoveRows({}, first, end);
        rows_.erase(rows_.begin() + first, rows_.begin() + end + 1);
        endRemoveRows();
        end = first;
    }
}

void RowModel::reorder(const QHash<QString, int>& wanted) {
    const auto before = [&](const Row& a, const Row& b) { return wanted.value(a.id) < wanted.value(b.id); };
    if (std::is_sorted(rows_.begin(), rows_.end(), before))
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return before(rows_[size_t(a)], rows_[size_t(b)]); });
    std::vector<int> moved_to(rows_.size());
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    for (size_t i = 0; i < order.size(); ++i) {
        moved_to[size_t(order[i])] = int(i);
        sorted.push_back(std::move(rows_[size_t(order[i])]));
    }
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& old : from)
        to << index(moved_to[size_t(old.row())], old.column());
    rows_ = std::move(sorted);
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RowModel::insert_new(std::vector<Row>& next) {
    QSet<QString> present;
    for (const Row& row : rows_)
        present.insert(row.id);
    for (size_t i = 0; i < next.size();) {
        if (present.contains(next[i].id)) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < next.size() && !present.contains(next[end].id))
            ++end;
        beginInsertRows({}, int(i), int(end) - 1);
        rows_.insert(rows_.begin() + qsizetype(i), next.begin() + qsizetype(i),
                     next.begin() + qsizetype(end));
        endInsertRows();
        i = end;
    }
}

void RowModel::update_changed(std::vector<Row>& next, bool all_changed) {
    if (all_changed) {
        rows_ = std::move(next);
        if (!rows_.empty())
            emit dataChanged(index(0, 0), index(count() - 1, columnCount() - 1));
        return;
    }
    for (size_t i = 0; i < next.size(); ++i)
        if (!(rows_[i] == next[i]))
            replace_row(int(i), std::move(next[i]));
}

void RowModel::update(Row row) {
    const int i = find(row.id);
    if (i >= 0 && !(rows_[size_t(i)] == row))
        replace_row(i, std::move(row));
}

void RowModel::replace_row(int i, Row next) {
    Row& row = rows_[size_t(i)];
    int first = 0;
    int last = columnCount() - 1;
    if (row.tag == next.tag) {
        const auto same = [&](int c) {
            return row.cells.value(c) == next.cells.value(c) && row.tips.value(c) == next.tips.value(c) &&
                   row.colours.value(c) == next.colours.value(c) && row.sort.value(c) == next.sort.value(c);
        };
        while (first < last && same(first))
            ++first;
        while (last > first && same(last))
            --last;
    }
    row = std::move(next);
    emit dataChanged(index(i, first), index(i, last));
}

} // namespace ui
