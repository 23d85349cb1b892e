#pragma once

#include "native/kit/table.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QStringList>
#include <QVariantList>
#include <vector>

namespace ui {

// The rows of a kit table as a model: each row has an id, its cells in column order and a tag
// that colours its text. A redraw hands over the rows as they should be; the model works out
// which rows came, went, moved or changed and tells its views exactly that, so a selection and
// a sort order survive every redraw and follow the row's id, never its position.
class RowModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        QString id = {};
        QStringList cells = {};
        QString tag = {};
        QStringList tips = {};    // a cell's own tooltip, by column (empty: none)
        QStringList colours = {}; // a cell's text colour over the tag's, by column (empty: the tag's)
        QVariantList sort = {};   // what a cell sorts by, by column (missing or null: its text)
        bool operator==(const Row&) const = default;
    };

    static constexpr int ID_ROLE = Qt::UserRole + 1;
    static constexpr int TAG_ROLE = Qt::UserRole + 2;
    static constexpr int SORT_ROLE = Qt::UserRole + 3;

    RowModel(const std::vector<Column>& columns, QObject* parent);

    // Text colour of the rows carrying `tag`; rows already there follow.
    void tag_configure(const QString& tag, const QColor& foreground);
    // Brings the rows to `rows`, in that order (ids are unique). `all_changed` announces every row
    // as changed even when it reads the same (a forced redraw).
    void set_rows(std::vector<Row> rows, bool all_changed = false);
    // Changes the one row of `row.id` in place (nothing when there is none): for a redraw that
    // knows which rows changed and that none came, went or moved.
    void update(Row row);

    int count() const { return int(rows_.size()); }
    const Row& at(int row) const { return rows_.at(size_t(row)); }
    // The row of `id`, or -1.
    int find(const QString& id) const;
    const std::vector<Column>& columns() const { return columns_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void remove_gone(const QHash<QString, int>& wanted);
    void reorder(const QHash<QString, int>& wanted);
    void insert_new(std::vector<Row>& next);
    void update_changed(std::vector<Row>& next, bool all_changed);
    // Row `i` becomes `next`; the view is told of the cells that changed.
    void replace_row(int i, Row next);

    std::vector<Column> columns_;
    std::vector<Row> rows_;
    QHash<QString, QColor> tags_;
};

} // namespace ui
