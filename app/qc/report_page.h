#pragma once

#include "app/db/records.h"
#include "app/rules/delivery_names.h"

#include <QString>
#include <vector>

// 质检报告.html: one row per delivered episode with its measurements, verdict and reasons, as
// a page of the delivery documents (self-contained, every datum escaped).
namespace qc {

inline constexpr char REPORT_FILE_NAME[] = "质检报告.html";

// The page for a project's episodes, each with the file it was delivered as (or would be by
// `naming`); those never checked are listed as "未质检".
QString report_html(const db::Project& project, const std::vector<db::Episode>& episodes,
                    rules::Naming naming = rules::Naming::source);

} // namespace qc
