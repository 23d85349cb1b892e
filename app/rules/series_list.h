#pragma once

#include "app/rules/refusal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

// The details of a batch of series as one list (`project create --each-subfolder … --list FILE`):
// a CSV file in UTF-8 (a byte-order mark allowed) whose first line is the header
//
//   folder,name,licensor,filing_no
//
// and then one line per series: the name of its sub-folder, and the project's name, licensor
// and filing number. An empty cell means "as for the others" (the folder's own details, the
// command's options). Cells may be quoted as CSV quotes them ("a,b", "say ""x""").
namespace rules {

inline constexpr qint64 SERIES_LIST_MAX_BYTES = 1024 * 1024;
inline constexpr int SERIES_LIST_MAX_ROWS = 10000;

struct ListedSeries {
    int line = 0;   // where it stands in the file (the header is line 1)
    QString folder; // a sub-folder's own name
    QString name;   // empty: as for the others
    QString licensor;
    QString filing_no; // as rules::check_filing_no stores it
    bool operator==(const ListedSeries&) const = default;
};

// The rows of a list, or the first thing wrong with it, naming its line: not UTF-8, another
// header, a row with more or fewer than four cells, a quote left open, an empty folder cell, a
// folder that is a path rather than one sub-folder's name, a folder listed twice, a name that
// cannot be a folder name, a filing number rules::check_filing_no refuses, more than
// SERIES_LIST_MAX_ROWS rows. Empty lines are skipped; cells are trimmed.
std::variant<std::vector<ListedSeries>, Refusal> parse_series_list(const QByteArray& bytes);

// The list in `file`: refused when it is no regular file, larger than SERIES_LIST_MAX_BYTES or
// cannot be read, else its parse.
std::variant<std::vector<ListedSeries>, Refusal> read_series_list(const QString& file);

// The list held against the series found under the parent (their folders' own names): a row
// whose folder is not among them is refused with its line.
std::optional<Refusal> check_listed_folders(const std::vector<ListedSeries>& rows, const QStringList& found);

} // namespace rules
