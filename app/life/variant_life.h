#pragma once

#include "app/db/records.h"
#include "app/rules/variant_state.h"

#include <QString>
#include <vector>

// An episode's life under each profile its project delivers under, kept apart from its master
// delivery: a failure under one profile fails that delivery only, never the episode or another
// profile's. As with the master's, every change of status or stage is one of these transitions.
namespace life {

// Its transcode under `profile` begins (what an earlier one left of its check is forgotten).
void variant_started(qint64 project_id, const QString& profile, qint64 idx);

struct VariantDelivery {
    QString encoder;
    QString out_name;  // the file it was delivered as, in the profile's folder
    QString made_with; // the profile's signature
    QString subtitles; // the subtitle files beside it, "name<TAB>sha256" per line
    QString note;      // what is missing beside it (a subtitle language), empty when nothing
};
void variant_done(qint64 project_id, const QString& profile, qint64 idx, const VariantDelivery& delivery);
// It failed: `reason` as its stage and error.
void variant_failed(qint64 project_id, const QString& profile, qint64 idx, const QString& reason,
                    const QString& encoder = {});
// A pause ended it: it waits for the next run.
void variant_paused(qint64 project_id, const QString& profile, qint64 idx);
// A delivered file that is gone or no longer whole when the run ends: failed, so a retry makes it.
void variant_lost(qint64 project_id, const QString& profile, qint64 idx, const QString& reason);

// The episode's own row while only its deliveries under profiles were made: its stage shown
// during the transcode goes, its status stays.
void beside_master_ended(qint64 project_id, qint64 idx);

// The episodes a retry takes up: failed themselves or under one of the project's profiles.
std::vector<qint64> retryable_episodes(qint64 project_id);

// The project's profiles with where it stands under each (read from the store and the disk).
std::vector<rules::VariantState> variant_states(const db::Project& project);

} // namespace life
