#include "app/rules/output_folder.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace rules {
namespace {

bool unsafe(QChar c) {
    return c == '/' || c == '\\' || c == ':' || c.category() == QChar::Other_Control;
}

bool windows_forbidden(QChar c) {
    return QStringView(u"<>:\"/\\|?*").contains(c);
}

// The part of a name before its first dot, as Windows reads a device name from it ("CON .txt"
// is CON).
bool reserved_device(const QString& base) {
    const QString upper = base.toUpper();
    if (upper == QLatin1String("CON") || upper == QLatin1String("PRN") || upper == QLatin1String("AUX") ||
        upper == QLatin1String("NUL") || upper == QLatin1String("CONIN$") ||
        upper == QLatin1String("CONOUT$"))
        return true;
    return upper.size() == 4 &&
           (upper.startsWith(QLatin1String("COM")) || upper.startsWith(QLatin1String("LPT"))) &&
           upper[3] >= QLatin1Char('1') && upper[3] <= QLatin1Char('9');
}

} // namespace

QString project_name_problem(const QString& name) {
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("不能是 . 或 ..");
    if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return QStringLiteral("不能包含控制字符");
    if (std::any_of(name.begin(), name.end(), windows_forbidden))
        return QStringLiteral("不能包含 < > : \" / \\ | ? * 这些字符");
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return QStringLiteral("不能以句点或空格结尾（Windows 会去掉它们，两个名称会落进同一个文件夹）");
    QString base = name.section(QLatin1Char('.'), 0, 0);
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    if (reserved_device(base))
        return QStringLiteral("「%1」是 Windows 的保留设备名，不能作为文件夹名").arg(base);
    return {};
}

bool is_safe_project_name(const QString& name) {
    return project_name_problem(name).isEmpty();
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
