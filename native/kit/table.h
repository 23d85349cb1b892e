#pragma once

#include <QColor>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <utility>
#include <vector>

class QAbstractScrollArea;
class QScrollBar;

namespace ui {

enum class Align { left, center };

// One table column: its key, heading and alignment.
struct Column {
    QString key;
    QString title;
    Align align = Align::left;
};

// The kit's column table: a heading row and flat rows, single selection, rows identified by a
// text id and coloured by a tag. Only the first column stretches; no column can be dragged
// narrower than its minimum.
class Table : public QTreeWidget {
    Q_OBJECT
public:
    Table(QWidget* parent, const std::vector<Column>& columns, const std::vector<int>& widths, int height,
          const QMap<QString, int>& minwidths);

    static constexpr int ROW_HEIGHT = 34;

    // Text colour of the rows carrying `tag`; rows already inserted follow.
    void tag_configure(const QString& tag, const QColor& foreground);
    // Appends a row; `iid` identifies it (may be empty), `tag` colours it.
    QTreeWidgetItem* insert(const QString& iid, const QStringList& values, const QString& tag = {});
    void clear_rows();
    // A row built as insert builds it but not yet in the table, for redraws that place rows
    // themselves (insertTopLevelItems) instead of refilling the whole table.
    QTreeWidgetItem* make_row(const QString& iid, const QStringList& values, const QString& tag = {}) const;
    // Changes a row's cells and tag in place; cells that did not change are left alone.
    void set_row(QTreeWidgetItem* row, const QStringList& values, const QString& tag);

    QString iid(const QTreeWidgetItem* item) const;
    QString tag(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* item_by_iid(const QString& iid) const;
    // The id of the selected row, or empty.
    QString selected_iid() const;
    // Selects (and shows) the row of `iid`; false when there is none.
    bool select_iid(const QString& iid);

    int column_index(const QString& key) const;
    int min_width(int column) const { return minwidths_.at(column); }
    int start_width(int column) const { return widths_.at(column); }
    int visible_rows() const { return rows_; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit_stretch_column();
    void keep_minimum(int column, int old_size, int new_size);

    std::vector<Column> columns_;
    std::vector<int> widths_;
    std::vector<int> minwidths_;
    QHash<QString, QColor> tags_;
    int rows_;
    bool fitting_ = false;
};

// (Re)defines the shared table and scroll-bar look.
void setup_tree_style();
// The shared style sheet of tables and their scroll bars.
QString tree_style_sheet();

// The transparent wrapper a table lives in (the shared style set up), and what completes it: the
// table (a child of `wrapper`) at the left, the visible scroll bar 4 to its right, the two linked
// both ways, and the wrapper placed in `parent`. `name` is the table's accessible name.
QWidget* table_wrapper(QWidget* parent);
void finish_wrapper(QWidget* parent, QWidget* wrapper, QAbstractScrollArea* table, const QString& name);

// Builds a table in a transparent wrapper that fills `parent`, with a separate vertical scroll
// bar 4 to its right. `name` is the table's accessible name: the visible heading above it.
std::pair<Table*, QWidget*> make_tree(QWidget* parent, const std::vector<Column>& columns,
                                      const std::vector<int>& widths, int height = 8,
                                      const QMap<QString, int>& minwidths = {}, const QString& name = {});

} // namespace ui
