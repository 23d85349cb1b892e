// The two files a batch of series may bring: the details file (JSON) and the list (CSV). Either
// gives its rows or a refusal, never a crash, and what it gives holds the rules it promises.

#include "app/rules/filing_number.h"
#include "app/rules/output_folder.h"
#include "app/rules/series_details.h"
#include "app/rules/series_list.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto details = rules::parse_series_details(bytes, QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    if (const auto* d = std::get_if<rules::SeriesDetails>(&details))
        if (d->filing_no && !std::holds_alternative<QString>(rules::check_filing_no(*d->filing_no)))
            std::abort();
    const auto list = rules::parse_series_list(bytes);
    if (const auto* rows = std::get_if<std::vector<rules::ListedSeries>>(&list))
        for (const rules::ListedSeries& row : *rows)
            if (row.folder.isEmpty() || !rules::is_safe_project_name(row.folder) || row.folder.contains('/') ||
                row.folder.contains('\\') || std::get<QString>(rules::check_filing_no(row.filing_no)) != row.filing_no)
                std::abort();
    return 0;
}
