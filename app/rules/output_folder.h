#pragma once

#include <QString>

// A project's name becomes the name of its output folder, so it must stay one folder name.
namespace rules {

// No "/", "\", ":" or control character, and not "." or "..".
bool is_safe_project_name(const QString& name);

// The folder name for a stored project name. A safe name is used as it is; a name that an
// older store may still hold is mended (each unsafe character becomes "_", "." and ".." become
// "_" and "__") so that the folder never lies outside the output root.
QString output_folder_name(const QString& name);

// The output folder of a project: the output root joined with the folder name.
QString project_output_dir(const QString& output_root, const QString& project_name);

// The name of an episode's transcode: the source name without its last extension, then ".mp4"
// (stored files and the documents rely on it).
QString output_file_name(const QString& source_name);

// One text per folder, however the folder is spelled: absolute, clean, symbolic links of its
// existing part resolved, and letter case folded where the file system ignores it. Two
// projects whose output folders give the same key write into the same folder.
QString output_folder_key(const QString& folder);

} // namespace rules
