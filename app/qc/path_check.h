#pragma once

#include "app/qc/check.h"

#include <QString>
#include <QStringList>
#include <vector>

// The check run on delivered files and folders from anywhere, outside any project: each MP4
// measured and judged, and, where a SHA256SUMS lies beside it, its fingerprint compared with the
// one delivered.
namespace qc {

struct FileCheck {
    QString path;
    Check check; // its judgement includes what SHA256SUMS says about the file
};

struct PathsCheck {
    std::vector<FileCheck> files;
    // What concerns no single checked file: a path that does not exist, a folder without any MP4,
    // a SHA256SUMS line that names a missing or changed file, or that cannot be read.
    QStringList problems;
    // A file failed, or a problem was found.
    bool failed() const;
};

// A folder stands for the MP4 files in it (not in its subfolders; hidden ones left out), in name
// order; a file for itself. `stop` ends the analysis early; `threads`: the analysis pass's filter
// threads (see measure_file).
PathsCheck check_paths(const QStringList& paths, const Expectation& expected,
                       const std::function<bool()>& stop = {}, int threads = 0);

} // namespace qc
