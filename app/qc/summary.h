#pragma once

#include "app/db/records.h"

#include <QString>
#include <vector>

// The check's results of a project's episodes, counted for one line.
namespace qc {

struct Counts {
    int pass = 0;
    int review = 0;
    int fail = 0;
    int total() const { return pass + review + fail; }
};
Counts count_verdicts(const std::vector<db::Episode>& episodes);

// "质检：38 通过 · 2 需复核" (counts that are zero left out); empty when no episode was checked.
QString summary_line(const Counts& counts);

} // namespace qc
