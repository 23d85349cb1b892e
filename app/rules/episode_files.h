#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

// Which files of a folder are a series' episodes, and in which order.
namespace rules {

// The extensions that make a file an episode, lower case.
extern const QStringList VIDEO_EXTS;

// An existing source folder that could not be listed.
class ScanError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The episode files of a folder in episode order (compare_episode_names), and the names left
// out because they are not plain files (a pipe, a device, a folder named like a video). Hidden
// names are never episodes. Empty when the path is not a folder; throws ScanError when an
// existing folder cannot be listed.
struct FolderScan {
    QStringList files;
    QStringList skipped;
};
FolderScan scan_folder(const QString& folder);
// The files of scan_folder.
QStringList scan_episodes(const QString& folder);

// ".mp4" for "a.MP4"; empty without an extension.
QString extension_of(const QString& file_name);

} // namespace rules
