#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"

#include <QString>

// The file names an episode is delivered under. Platforms that take mini-dramas want
// "剧名 - 第N集.mp4"; other buyers keep the source's name.
namespace rules {

enum class Naming {
    source,  // the source's name with ".mp4" (output_file_name)
    episode, // "{project} - 第{N}集.mp4"
};
// The `output_naming` setting; anything unknown keeps the source's name.
Naming naming_of(const db::Settings& settings);

// "{project} - 第{n}集.mp4": the project name as its output folder spells it, so the name stays
// one file name.
QString episode_file_name(const QString& project_name, qint64 n);

// The name an episode's transcode gets now under `naming`: for `episode`, "第N集" by the number
// its source's name carries; a source whose name carries none keeps its own name.
QString fresh_output_name(const QString& project_name, const QString& source_name, Naming naming);

// The name the episode's transcode lies under: for a delivered episode the name recorded with it
// (the source's rule for a delivery older than the records), else the name a transcode would get
// now. A change of the setting never renames what was delivered.
QString episode_output_name(const QString& project_name, const db::Episode& episode, Naming naming);

// Whether a file name read from the store is a plain one: a folder in it (or "." / "..") would
// lead out of the folder it is looked for in.
bool plain_file_name(const QString& name);

// "第1集.mp4" → "第1集.srt": the subtitle and every other side file follow the video's name.
QString with_suffix(const QString& video_name, const QString& suffix);

// The key under which one file system holds an output name: folded where names differ only in
// case name one file (Windows, macOS), the name itself elsewhere.
QString output_name_key(const QString& name);

} // namespace rules
