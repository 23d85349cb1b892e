#pragma once

#include "app/db/records.h"
#include "app/rules/refusal.h"

#include <optional>
#include <variant>
#include <vector>

// The operator's delivery profiles as both faces keep them: checked, then stored.
namespace rules {

// Every profile there is now: the built-ins, then the operator's own.
std::vector<db::Profile> all_profiles();

// Saves a profile as typed: a new one (`editing` none) or the stored profile `editing`, which
// may be renamed while no project delivers under it. A built-in profile cannot be changed. The
// profile as stored, or why nothing was saved.
std::variant<db::Profile, Refusal> save_profile(const std::optional<QString>& editing,
                                                const db::Profile& typed);

// Removes a stored profile; none when it was removed, else why not (a built-in, one that projects
// deliver under, one that does not exist).
std::optional<Refusal> remove_profile(const QString& name);

// The values a new profile starts with: those of `from` (a copy under another name) or of the
// master delivery's usual size with no ceilings.
db::Profile new_profile(const std::optional<db::Profile>& from = std::nullopt);

} // namespace rules
