#include "app/rules/output_folder.h"

#include <QDir>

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

} // namespace rules
