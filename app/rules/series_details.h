#pragma once

#include "app/rules/refusal.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <variant>

// A series folder may carry its details beside the episodes, in the file 剧目信息.json: a JSON
// object of texts, every member optional,
//
//   {"name": "闪婚后", "licensor": "青禾影视", "filing_no": "（2026）横店微短剧备字第 018 号",
//    "start_at": "2026-06-01 22:00"}
//
// read by the batch list, `project create --each-subfolder` and the inbox. It is no episode (only
// video files are). An empty text or null is the same as a member left out.
namespace rules {

inline const QString SERIES_DETAILS_FILE = QStringLiteral("剧目信息.json");
// Larger than any honest details file: a bigger one is refused unread.
inline constexpr qint64 SERIES_DETAILS_MAX_BYTES = 64 * 1024;

struct SeriesDetails {
    std::optional<QString> name;
    std::optional<QString> licensor;
    std::optional<QString> filing_no; // as rules::check_filing_no stores it
    std::optional<QDateTime> start_at;
    bool operator==(const SeriesDetails&) const = default;
};

// The details in `bytes` (UTF-8, a byte-order mark allowed), or what is wrong with them: not
// JSON, not an object, a member named twice, a member not among the four, a value that is not a
// text, a filing number rules::check_filing_no refuses, a start time rules::parse_start_at
// refuses (read against `now`). The refusal's message names the file.
std::variant<SeriesDetails, Refusal> parse_series_details(const QByteArray& bytes, const QDateTime& now);

// The details file of `folder`: none when the folder has no such file, else its parse. A file
// that is no regular file, or larger than SERIES_DETAILS_MAX_BYTES, or that cannot be read, is
// refused.
std::variant<std::optional<SeriesDetails>, Refusal> read_series_details(const QString& folder,
                                                                        const QDateTime& now);

// "剧目信息.json 有误：…" for a refusal of the above, as one line.
QString details_problem(const Refusal& refusal);

} // namespace rules
