#pragma once

#include "app/db/records.h"

#include <QStringList>
#include <vector>

// The operator's delivery profiles, the profiles each project delivers under, and each episode's
// delivery under each. The built-in profiles are no rows (rules/delivery_profiles.h); a project
// names its profiles by name, built-in or stored alike.
namespace db {

// Stored profiles, in the order they were added.
std::vector<Profile> list_profiles();
std::optional<Profile> get_profile(const QString& name);
// Adds a profile (its values checked by the caller, rules::check_profile); its id.
qint64 add_profile(const Profile& profile);
// Replaces the stored profile `name` with `profile` (which may rename it); false when there is no
// such row. Throws ValidationError for a rename of a profile that projects deliver under: their
// delivered folders carry its name.
bool update_profile(const QString& name, const Profile& profile);
// Removes the stored profile; false when there is none. Throws ValidationError while a project
// that is not deleted delivers under it (nothing is removed then).
bool delete_profile(const QString& name);
// The projects, not deleted, that deliver under the profile `name`.
std::vector<qint64> profile_users(const QString& name);

// The profiles a project delivers under besides its master delivery, in the order chosen.
QStringList project_profiles(qint64 project_id);
// Replaces them, in one transaction (an empty list: the master delivery only).
void set_project_profiles(qint64 project_id, const QStringList& names);

// The project's episodes as delivered under `profile` (every profile when empty), by profile then
// episode number. An episode never delivered under it has no row.
std::vector<VariantEpisode> list_variant_episodes(qint64 project_id, const QString& profile = {});
// Writes the given columns of one episode's delivery under `profile`, making its row when it has
// none; stamps updated_at.
void update_variant_episode(qint64 project_id, const QString& profile, qint64 idx, const Fields& fields);

// The failed deliveries under the profiles the project delivers under now, by profile then episode.
std::vector<VariantEpisode> failed_variant_episodes(qint64 project_id);

} // namespace db
