#pragma once

#include <QString>

// A project's name becomes the name of its output folder, so it must stay one folder name.
namespace rules {

// Why `name` cannot be a new project's name, or empty when it can. The name is its output
// folder's name, and the operators open every series on Windows, so what Windows cannot hold is
// refused on every platform: "." and "..", control characters, any of < > : " / \ | ? *, a name
// ending in a dot or a space (Windows drops them: two names would share one folder), and the
// device names CON, PRN, AUX, NUL, COM1–COM9 and LPT1–LPT9, with or without an extension.
QString project_name_problem(const QString& name);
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
