/*
 * Derives a project's output folder and file names and reduces folder spellings to a comparable
 * key. project_output_dir passes the name through output_folder_name first, so a separator in it
 * cannot add a path level. output_folder_key asks the file system, so its answer can change once
 * folders or links are created.
 */
#include "app/rules/output_folder.h"

#include <QDir>
#include <QFileInfo>

namespace rules {
namespace {

bool unsafe(QChar c) {
    return c == '/' || c == '\\' || c == ':' || c.category() == QChar::Other_Control;
}

} // namespace

bool is_safe_project_name(const QString& name) {
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return std::none_of(name.begin(), name.end(), unsafe);
}

QString output_folder_name(const QString& name) {
    if (name == QLatin1String("."))
        return QStringLiteral("_");
    if (name == QLatin1String(".."))
        return QStringLiteral("__");
    QString mended = name;
    for (QChar& c : mended)
        if (unsafe(c))
            c = '_';
    return mended;
}

QString project_output_dir(const QString& output_root, const QString& project_name) {
    const QString folder = output_folder_name(project_name);
    if (output_root.isEmpty())
        return folder;
    return QDir(output_root).filePath(folder);
}

QString output_file_name(const QString& source_name) {
    const qsizetype dot = source_name.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? source_name : source_name.left(dot)) + QStringLiteral(".mp4");
}

QString output_folder_key(const QString& folder) {
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The longest part that exists, with its links resolved, and the rest as written.
    QString existing = path;
    // Collects the missing tail while the loop climbs. If /out links to /mnt/a and /out/new/ep
    // does not exist yet, rest grows to "/new/ep" and the key is "/mnt/a/new/ep".
    QString rest;
    QString key = path;
    while (!existing.isEmpty()) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            key = canonical + rest;
            break;
        }
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        // No parent is left to try, so the key stays the cleaned absolute path.
        if (slash <= 0)
            break;
        rest = existing.mid(slash) + rest;
        existing.truncate(slash);
    }
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    key = key.toCaseFolded();
#endif
    return key;
}

} // namespace rules
