#pragma once

#include "app/db/records.h"
#include "app/rules/refusal.h"

#include <QVariantMap>
#include <optional>
#include <variant>

namespace rules {

// The company dialog's save: every field trimmed, a name required; a created company becomes
// the default when no company is marked default. Returns the company id, or the refusal.
// Store errors reach the caller as db::Error.
std::variant<qint64, Refusal> save_company(std::optional<qint64> id, const QVariantMap& fields);

// The nine editable fields of a record, as the dialog starts them.
QVariantMap company_fields(const db::Company& company);

} // namespace rules
