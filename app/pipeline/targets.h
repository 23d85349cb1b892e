#pragma once

#include "app/db/records.h"
#include "app/pipeline/episode_prep.h"
#include "app/rules/delivery_names.h"

#include <QStringList>
#include <functional>
#include <vector>

// Which episodes a run processes, from which file, into which files.
namespace pipeline {

struct Target {
    qint64 idx = 0;
    EpisodeFiles files;
    // Set when the episode can never be transcoded as things are: an earlier episode has the
    // same output name. The text is the episode's stage.
    QString refusal;
    // Whether the master delivery is made; false when it is in place and only deliveries under
    // the project's profiles are (VariantPlan).
    bool master = true;
};

struct EpisodePlan {
    qint64 total = 0;            // every episode: the rows, then the files no row names
    std::vector<Target> targets; // in episode order
};

// An episode with a row is its row's file, found by name: a file that disappeared leaves its
// episode without a source (the run then says so) instead of shifting the later files onto the
// wrong rows. Scanned files that no row names follow the rows, numbered on from the last row.
// A normal run takes every episode but those `done` with their output present; a retry
// (`only_failed`) takes the `failed` ones. A transcode is named by `naming` (for "第N集" names,
// after `project_name`); a delivered episode keeps the name it was delivered under.
// `beside`: whether an episode whose master delivery is in place (done with its output present; in
// a retry, done) still has deliveries to make under the project's profiles: it is then a target
// without its master delivery.
EpisodePlan plan_episodes(const QString& source_dir, const QStringList& files,
                          const std::vector<db::Episode>& rows, const QString& out, bool only_failed,
                          const QString& project_name = {}, rules::Naming naming = rules::Naming::source,
                          const std::function<bool(qint64 idx)>& beside = {});

// Why the episode's output must not be written, as its stage text, or empty: it would land in
// the source folder or on a source file (`sources`: the run's scan), however the paths are
// spelled. Asked before the transcode and again just before its result is put in place.
QString overwrite_refusal(const Target& target, const QString& source_dir, const QStringList& sources,
                          const QString& out);

// Why the episode cannot be transcoded now, or empty: the refusal found when it was chosen, a
// source that is gone, or an overwrite_refusal.
QString refusal_now(const Target& target, const QString& source_dir, const QStringList& sources,
                    const QString& out);

} // namespace pipeline
