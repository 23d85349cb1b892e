#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Series arrive by the dozen as one folder per series under a parent (a drive, a share, the
// inbox). These find the series among the direct sub-folders and check the names the projects
// would get before any is created.
namespace rules {

// A sub-folder that holds video files, as the project it would become.
struct SeriesFolder {
    QString folder; // absolute path of the sub-folder
    QString name;   // the proposed project name: the folder's own name
    qsizetype episodes = 0;
    QString notes; // numbering warnings and entries left out (scan_notes); empty when none
};

struct ParentScan {
    std::vector<SeriesFolder> series; // in the natural order of the folder names
    int without_videos = 0;           // sub-folders holding no video file
    QStringList unreadable;           // sub-folders that could not be listed, with the reason
    bool cancelled = false;
};

// The direct sub-folders of `parent` (hidden ones left out) in natural name order.
// Throws rules::ScanError when the parent cannot be listed.
QStringList list_subfolders(const QString& parent);

// Scans every direct sub-folder of `parent` (not deeper). `progress(done, total)` is called after
// each sub-folder; returning false stops the scan (the outcome so far is returned, marked
// cancelled). Throws rules::ScanError when the parent itself cannot be read.
ParentScan scan_parent(const QString& parent, const std::function<bool(int done, int total)>& progress = {});

// What is wrong with a proposed name, if anything.
enum class NameMark {
    none,
    invalid, // cannot be a folder name
    exists,  // a project already writes into that output folder
    repeats, // another chosen row would write into the same output folder
};
QString mark_text(NameMark mark);
// The mark with why the name cannot be a folder name ("名称不能作为文件夹名：不能包含 …").
QString mark_reason(const QString& name, NameMark mark);

// Marks each of `names`; rows with `chosen` false are left unmarked and do not count as
// repeats. Two names clash when their output folders under `output_root` are one folder here
// or on Windows (letter case ignored on every platform, "." and ".." mended alike), so an
// output folder is never shared by accident. `existing`: names of the projects in the list.
std::vector<NameMark> mark_names(const QStringList& names, const std::vector<bool>& chosen,
                                 const QStringList& existing, const QString& output_root);

} // namespace rules
