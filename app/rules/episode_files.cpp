#include "app/rules/episode_files.h"

#include "app/platform/native_path.h"
#include "app/rules/episode_numbers.h"

#include <QDir>
#include <algorithm>
#include <filesystem>

namespace rules {

const QStringList VIDEO_EXTS = {".mp4", ".mkv", ".mov", ".ts", ".flv", ".avi", ".webm", ".m4v"};

QString extension_of(const QString& file_name) {
    const qsizetype dot = file_name.lastIndexOf('.');
    if (dot <= 0 || dot == file_name.size() - 1)
        return {};
    return file_name.mid(dot).toLower();
}

FolderScan scan_folder(const QString& folder) {
    FolderScan scan;
    if (!platform::is_directory(folder))
        return scan;
#ifdef Q_OS_WIN
    const std::filesystem::path root(folder.toStdWString());
#else
    const std::filesystem::path root(platform::path_to_native(folder).toStdString());
#endif
    QStringList names;
    try {
        for (const auto& entry : std::filesystem::directory_iterator(root)) {
#ifdef Q_OS_WIN
            const QString name = QString::fromStdWString(entry.path().filename().wstring());
#else
            // Kept exactly as the system spells it, UTF-8 or not (see native_path.h).
            const QString name =
                platform::path_from_native(QByteArray::fromStdString(entry.path().filename().string()));
#endif
            // Hidden files are no episodes (among them the program's own temporary files, when
            // an output folder is used as a source).
            if (name.startsWith(QLatin1Char('.')) || !VIDEO_EXTS.contains(extension_of(name)))
                continue;
            // A pipe, a device or a folder named like a video would block or fail its transcode.
            std::error_code error;
            if (entry.is_regular_file(error))
                names << name;
            else
                scan.skipped << name;
        }
    } catch (const std::filesystem::filesystem_error& e) {
        throw ScanError(
            QStringLiteral("无法读取目录 %1：%2")
                .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(e.code().message().c_str()))
                .toStdString());
    }
    sort_episode_names(names);
    const QDir dir(folder);
    for (const QString& name : names)
        scan.files << dir.filePath(name);
    std::sort(scan.skipped.begin(), scan.skipped.end());
    return scan;
}

QStringList scan_episodes(const QString& folder) {
    return scan_folder(folder).files;
}

} // namespace rules
