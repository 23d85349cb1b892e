#include "app/rules/inbox_location.h"

#include "app/rules/output_folder.h"

#include <QDir>
#include <QFileInfo>

namespace rules {

bool same_or_inside(const QString& path, const QString& folder) {
    if (path.trimmed().isEmpty() || folder.trimmed().isEmpty())
        return false;
    const QString inner = output_folder_key(path.trimmed());
    QString outer = output_folder_key(folder.trimmed());
    if (inner == outer)
        return true;
    // The slash ends the prefix at a folder boundary: without it "/data/inbox" would count as
    // inside "/data/in".
    if (!outer.endsWith(QLatin1Char('/')))
        outer += QLatin1Char('/');
    return inner.startsWith(outer);
}

std::optional<QString> series_folder_refusal(const QString& folder, const QString& inbox,
                                             const QString& output_dir, const QStringList& project_outputs,
                                             const QStringList& source_dirs) {
    const QString real = output_folder_key(folder);
    const auto shown = [](const QString& path) { return QDir::toNativeSeparators(path); };
    QStringList outputs{output_dir};
    outputs << project_outputs;
    for (const QString& out : outputs)
        if (same_or_inside(real, out))
            return QStringLiteral("位于输出目录之内（%1）：交付的成片不能当作新剧接收").arg(shown(real));
    const bool elsewhere = QFileInfo(real).absolutePath() != output_folder_key(inbox);
    if (!elsewhere)
        return std::nullopt;
    for (const QString& out : outputs)
        if (same_or_inside(out, real))
            return QStringLiteral("包含输出目录（%1）：交付的成片不能当作新剧接收").arg(shown(out));
    for (const QString& source : source_dirs)
        if (same_or_inside(real, source))
            return QStringLiteral("位于项目的源文件夹之内（%1）：源文件不能当作新剧接收").arg(shown(source));
    return std::nullopt;
}

std::optional<Refusal> check_inbox_location(const QString& inbox, const QString& output_dir,
                                            const QStringList& source_dirs) {
    const QString title = QStringLiteral("填写有误");
    if (inbox.trimmed().isEmpty())
        return std::nullopt;
    if (same_or_inside(inbox, output_dir))
        return Refusal{title, QStringLiteral("收件箱不能设在输出目录之内：交付的成片会被当作新剧接收。")};
    if (same_or_inside(output_dir, inbox))
        return Refusal{title, QStringLiteral("输出目录不能设在收件箱之内：交付的成片会被当作新剧接收。")};
    // Sources are tested one way only: a source folder below the inbox passes, while one equal to
    // it is refused.
    for (const QString& source : source_dirs)
        if (same_or_inside(inbox, source))
            return Refusal{title,
                           QStringLiteral("收件箱不能设在项目的源文件夹之内（%1）：源文件会被当作新剧接收。")
                               .arg(QDir::toNativeSeparators(source))};
    return std::nullopt;
}

} // namespace rules
