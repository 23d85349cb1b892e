#pragma once

#include "app/db/records.h"

#include <QString>
#include <QStringList>
#include <vector>

// What the companies page shows, as plain functions of store rows.
namespace native::companies {

// The tag of the default company's row (drawn in ACCENT).
inline const QString DEFAULT_TAG = QStringLiteral("default");

bool is_default(const db::Company& company);

// The eight cells of a company row, in column order: name, short name, credit code, legal
// person, contact, phone ("—" for each empty one), "默认" or nothing, and the month, day, hour
// and minute of the last update ("05-01 08:30").
QStringList company_row(const db::Company& company);

// "共 {n} 家公司 · 默认：{name}", naming the first listed company marked default, or "未设置".
QString stats_text(const std::vector<db::Company>& companies);

} // namespace native::companies
