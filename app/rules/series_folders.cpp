#include "app/rules/series_folders.h"

#include "app/platform/native_path.h"
#include "app/rules/episode_files.h"
#include "app/rules/episode_numbers.h"
#include "app/rules/output_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <filesystem>

namespace rules {
namespace {

std::filesystem::path native(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(platform::path_to_native(path).toStdString());
#endif
}

QString name_of(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.filename().wstring());
#else
    return platform::path_from_native(QByteArray::fromStdString(path.filename().string()));
#endif
}

rules::ScanError unreadable(const QString& folder, const std::error_code& code) {
    return rules::ScanError(
        QStringLiteral("无法读取目录 %1：%2")
            .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(code.message().c_str()))
            .toStdString());
}

} // namespace

QStringList list_subfolders(const QString& parent) {
    if (!platform::is_directory(parent))
        throw rules::ScanError(
            QStringLiteral("目录不存在：%1").arg(QDir::toNativeSeparators(parent)).toStdString());
    QStringList names;
    std::error_code error;
    std::filesystem::directory_iterator it(native(parent), error);
    if (error)
        throw unreadable(parent, error);
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            throw unreadable(parent, error);
        const QString name = name_of(it->path());
        std::error_code kind;
        if (!name.startsWith(QLatin1Char('.')) && it->is_directory(kind))
            names << name;
    }
    if (error)
        throw unreadable(parent, error);
    sort_episode_names(names);
    const QDir dir(QFileInfo(parent).absoluteFilePath());
    QStringList out;
    for (const QString& name : names)
        out << QDir::cleanPath(dir.filePath(name));
    return out;
}

ParentScan scan_parent(const QString& parent, const std::function<bool(int, int)>& progress) {
    ParentScan scan;
    const QStringList folders = list_subfolders(parent);
    const int total = int(folders.size());
    for (int i = 0; i < total; ++i) {
        const QString& folder = folders[i];
        try {
            const rules::FolderScan found = rules::scan_folder(folder);
            if (found.files.isEmpty())
                ++scan.without_videos;
            else
                scan.series.push_back({QDir::toNativeSeparators(folder), QFileInfo(folder).fileName(),
                                       found.files.size(), scan_notes(found.files, found.skipped)});
        } catch (const rules::ScanError& e) {
            scan.unreadable << QString::fromUtf8(e.what());
        }
        if (progress && !progress(i + 1, total)) {
            scan.cancelled = i + 1 < total;
            break;
        }
    }
    return scan;
}

QString mark_text(NameMark mark) {
    switch (mark) {
    case NameMark::invalid:
        return QStringLiteral("名称不能作为文件夹名");
    case NameMark::exists:
        return QStringLiteral("已有同名项目");
    case NameMark::repeats:
        return QStringLiteral("与列表中的其他项目重名");
    case NameMark::none:
        break;
    }
    return {};
}

QString mark_reason(const QString& name, NameMark mark) {
    if (mark != NameMark::invalid)
        return mark_text(mark);
    const QString problem =
        name.trimmed().isEmpty() ? QStringLiteral("名称为空") : project_name_problem(name.trimmed());
    return mark_text(mark) + QStringLiteral("：") + problem;
}

std::vector<NameMark> mark_names(const QStringList& names, const std::vector<bool>& chosen,
                                 const QStringList& existing, const QString& output_root) {
    // Folded here too: the operators' Windows machines ignore letter case.
    const auto key = [&](const QString& name) {
        return output_folder_key(project_output_dir(output_root, name.trimmed())).toCaseFolded();
    };
    QSet<QString> taken;
    for (const QString& name : existing)
        taken.insert(key(name));
    QHash<QString, int> uses;
    std::vector<QString> keys(size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!chosen[size_t(i)] || !is_safe_project_name(names[i].trimmed()) || names[i].trimmed().isEmpty())
            continue;
        keys[size_t(i)] = key(names[i]);
        ++uses[keys[size_t(i)]];
    }
    std::vector<NameMark> marks(size_t(names.size()), NameMark::none);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!chosen[size_t(i)])
            continue;
        const QString name = names[i].trimmed();
        if (name.isEmpty() || !is_safe_project_name(name))
            marks[size_t(i)] = NameMark::invalid;
        else if (taken.contains(keys[size_t(i)]))
            marks[size_t(i)] = NameMark::exists;
        else if (uses.value(keys[size_t(i)]) > 1)
            marks[size_t(i)] = NameMark::repeats;
    }
    return marks;
}

} // namespace rules
