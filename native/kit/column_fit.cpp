#include "native/kit/column_fit.h"

#include <QHeaderView>
#include <algorithm>

namespace ui {

void ColumnFit::fit(QHeaderView* header, int width) {
    if (minimums.empty())
        return;
    int others = 0;
    for (int i = 1; i < int(minimums.size()); ++i)
        others += header->sectionSize(i);
    const int wanted = std::max(minimums[0], width - others);
    if (header->sectionSize(0) != wanted) {
        fitting = true;
        header->resizeSection(0, wanted);
        fitting = false;
    }
}

void ColumnFit::keep(QHeaderView* header, int width, int column, int new_size) {
    if (fitting || column < 0 || column >= int(minimums.size()))
        return;
    if (new_size < minimums[size_t(column)]) {
        header->resizeSection(column, minimums[size_t(column)]);
        return;
    }
    // Widening or narrowing another column gives or takes the first column's slack.
    if (column != 0)
        fit(header, width);
}

} // namespace ui
