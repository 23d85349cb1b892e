#pragma once

#include "app/db/licenses.h"
#include "app/db/records.h"

#include <QStringList>
#include <QVariantMap>

namespace db {

// The nine editable columns, in the order creation and update write them.
extern const QStringList COMPANY_FIELDS;

// Default company first, then by creation.
std::vector<Company> list_companies();
std::optional<Company> get_company(qint64 id);
// The company marked default; else the one with the smallest id; none on an empty table.
std::optional<Company> default_company();

// Inputs are normalised: a missing key, null, empty text, 0 or false becomes the empty text,
// anything else its text form. A blank name is refused with "公司名称不能为空".
qint64 create_company(const QVariantMap& input);
// A full replacement of the nine columns.
void update_company(qint64 id, const QVariantMap& input);
void set_default_company(qint64 id);
void delete_company(qint64 id);

} // namespace db
