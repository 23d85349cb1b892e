#pragma once

#include "app/db/records.h"
#include "app/pipeline/variants.h"

#include <QString>
#include <vector>

// The files of a delivery under a profile beside its videos: each episode's subtitles in the
// profile's formats, and the folder's cover.jpg, manifest.json, SHA256SUMS and 质检报告.html, so
// that the folder is a delivery of its own.
namespace pipeline {

struct VariantSubtitles {
    QString lines; // the files delivered, "name<TAB>sha256" per line
    QString main;  // {video's stem}.srt when it was delivered (the check fingerprints it), else empty
    QString note;  // the languages the profile asks for that have no subtitle, else empty
};

// The episode's subtitles beside its video `video` in the profile's folder: its master's
// {stem}.srt (`master_srt`) and the translations beside it, in each of the profile's formats,
// each written under a temporary name and then put in place. Files an earlier delivery left
// (`previous`, its lines) that are not delivered now are removed.
VariantSubtitles deliver_subtitles(const Variant& variant, const QString& master_srt, const QString& video,
                                   const QString& previous);

// The delivery's episodes as episode rows (the master's facts, the delivery's state), for its
// manifest, report and checks; an episode never made under the profile is pending.
std::vector<db::Episode> variant_episode_rows(const std::vector<db::Episode>& master_rows,
                                              const std::vector<db::VariantEpisode>& made);

// Writes the delivery's cover.jpg (the master's), manifest.json, SHA256SUMS and 质检报告.html into
// its folder, each whole or not at all. Empty on success, else why not.
QString write_variant_delivery(const db::Project& project, const Variant& variant, const QString& master_out,
                               const std::vector<db::Episode>& master_rows,
                               const std::vector<db::VariantEpisode>& made);

} // namespace pipeline
