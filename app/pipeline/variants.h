#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"
#include "app/pipeline/filing_overlay.h"
#include "app/pipeline/targets.h"

#include <QString>
#include <map>
#include <optional>
#include <vector>

// The deliveries a run makes under the project's profiles beside its master delivery: which
// profiles, their folders, and which episode delivers under which in this run. Read once at the
// run's start; the variant step (steps/variant_step.cpp) does the work.
namespace pipeline {

// One profile the run delivers under.
struct Variant {
    db::Profile profile;
    db::Settings settings; // the master's, with the profile's (rules::profile_settings)
    QString folder;        // {out}/{profile name}
    QString signature;     // rules::profile_signature
    // Why nothing can be delivered there in this run (its folder cannot be made); empty when it can.
    QString refusal;
    std::map<qint64, db::VariantEpisode> rows; // the deliveries so far, by episode
};

// An episode's delivery under one variant in this run.
struct VariantTarget {
    size_t variant;
    QString video; // {folder}/{the name the profile's naming gives}
};

class VariantPlan {
public:
    VariantPlan() = default;
    // The project's profiles that exist, their deliveries so far, and their folders, made here
    // (and cleared of what runs killed outright left, with `clear_leftovers`: the run holds the
    // output folder). `filing`: the project's filing number, for the profiles that show it.
    VariantPlan(const db::Project& project, const db::Settings& settings, const QString& out,
                std::optional<FilingOverlay> filing, bool clear_leftovers);

    bool empty() const { return variants_.empty(); }
    const std::vector<Variant>& variants() const { return variants_; }
    const std::optional<FilingOverlay>& filing() const { return filing_; }

    // Whether the episode has a delivery to make under a profile now although its master delivery
    // is in place: one that is not delivered as its profile is now, or in a retry
    // (`only_failed`) one that failed.
    bool wants(qint64 idx, bool only_failed) const;

    // Settles what each of the run's targets delivers under the profiles (beside the master, every
    // delivery not in place; alone, as wants() says) and drops the targets left with nothing to
    // do. What cannot be made fails now: a refused folder, a file name an earlier episode has.
    void assign(std::vector<Target>& targets, qint64 project_id, const QString& project_name,
                bool only_failed);
    // What episode `idx` delivers under the profiles in this run.
    const std::vector<VariantTarget>& work_for(qint64 idx) const;

private:
    bool delivered(const Variant& variant, qint64 idx) const;
    bool wants(const Variant& variant, qint64 idx, bool beside_master, bool only_failed) const;

    std::vector<Variant> variants_;
    std::optional<FilingOverlay> filing_;
    std::map<qint64, std::vector<VariantTarget>> work_;
};

} // namespace pipeline
