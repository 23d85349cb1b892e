#pragma once

#include <QString>

namespace covers {

// A new hidden name in `folder` for a file or folder being made (".vantorel-….part{suffix}"), of
// the form the pipeline takes for a killed run's left-overs: a reader never mistakes it for a
// finished file, and ASCII, so FFmpeg gets it as an argument whatever the folder is called.
QString scratch_path(const QString& folder, const QString& suffix = {});

// Moves `from` over `to` when it holds an image of at least one byte; otherwise removes it.
// Empty on success, else why not.
QString put_in_place(const QString& from, const QString& to);

} // namespace covers
