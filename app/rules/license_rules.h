#pragma once

#include "app/db/licenses.h"
#include "app/db/settings.h"
#include "app/rules/refusal.h"

#include <optional>
#include <variant>

namespace rules {

// The licence dialog's and `license add/edit`'s save. Every field is trimmed and a name is
// required. A date that was typed (new, or changed from the stored one) must be a date and is
// stored as YYYY-MM-DD; an end before the start is refused. A date left as it was is kept as
// written, free text included. A licensor that was chosen must be a company of the register; one
// kept from before stays even when its company has been deleted since. A document that was chosen
// is copied into the licence folder (rules::store_license_file) before the record is written, and
// the copy is removed again when the write fails, so a refusal or a store error leaves neither a
// record nor a file behind.
//
// `projects`, when given, are the series the licence covers from now on (saved with the record in
// one transaction); a series newly named must exist and not be deleted. None keeps the links.
//
// Returns the id of the record, or the refusal. Store errors reach the caller as db::Error.
std::variant<qint64, Refusal> save_license(std::optional<qint64> id, db::LicenseFields fields,
                                           const db::Settings& settings,
                                           const std::optional<std::vector<qint64>>& projects = std::nullopt);

// The company names the licensor may be chosen from, in the register's order, each once.
QStringList licensor_choices();

} // namespace rules
