#pragma once

#include <vector>

class QHeaderView;

namespace ui {

// The tables' column rule: the first column takes what the others leave of the view's width,
// and no column goes below its minimum, whoever resizes it.
struct ColumnFit {
    std::vector<int> minimums;
    bool fitting = false; // while fit() resizes, so its own resize is not taken for the user's

    // Gives the first column what the others leave of `width`, never less than its minimum.
    void fit(QHeaderView* header, int width);
    // A column the user (or Qt) resized: held at its minimum, or the first column refitted.
    void keep(QHeaderView* header, int width, int column, int new_size);
};

} // namespace ui
