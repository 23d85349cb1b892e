#pragma once

#include "app/docs/document_set.h"
#include "app/media/probe.h"

#include <utility>

// 02-engineering.html: how the project was processed, with the real media parameters of one
// sample episode before and after.
namespace docs {

inline constexpr char ENGINEERING_TITLE[] = "工程参数图";

// The first episode whose output exists, else the first episode; none without episodes.
std::optional<std::size_t> sample_index(const std::vector<EpisodeEntry>& episodes);

// The probes of the sample's source and output; both empty maps without a sample.
struct SampleProbes {
    media::MediaMap source = media::MediaMap::object();
    media::MediaMap output = media::MediaMap::object();
};
// Probes up to two files (side by side).
SampleProbes probe_sample(const Sources& sources);

using Rows = std::vector<std::pair<QString, QString>>;
// The eleven label/value pairs of the transcoding settings, values unescaped.
Rows settings_rows(const db::Settings& settings);
// The nine label/value pairs of a probe (unescaped); none for an empty map.
Rows media_rows(const media::MediaMap& media, const QString& file_name);

QString eng_html(const Sources& sources, const SampleProbes& probes);

} // namespace docs
