#include "app/rules/license_files.h"

#include "app/db/setting_keys.h"
#include "app/db/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace rules {

namespace {

constexpr qint64 CHUNK = 1 << 20;
// Far beyond any real folder; only a folder that refuses every name gets this far.
constexpr int MAX_TRIES = 10000;

Refusal unreadable(const QString& source, const QString& why) {
    return {QStringLiteral("无法读取文件"),
            QStringLiteral("无法读取授权文件：%1（%2）").arg(QDir::toNativeSeparators(source), why)};
}

Refusal unwritable(const QString& folder) {
    return {QStringLiteral("无法保存授权文件"),
            QStringLiteral("授权资料目录无法写入：%1\n请在「设置」中检查授权资料目录。")
                .arg(QDir::toNativeSeparators(folder))};
}

// The n-th name for `file_name`: itself, then "name (2).ext", "name (3).ext", …
QString candidate(const QFileInfo& source, int n) {
    if (n == 1)
        return source.fileName();
    const QString suffix = source.suffix();
    const QString base = source.completeBaseName();
    if (base.isEmpty()) // ".pdf": the whole name is the base
        return QStringLiteral("%1 (%2)").arg(source.fileName()).arg(n);
    return suffix.isEmpty() ? QStringLiteral("%1 (%2)").arg(base).arg(n)
                            : QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(suffix);
}

} // namespace

QString license_folder(const db::Settings& settings) {
    const QString folder = settings.value(db::key::license_dir).trimmed();
    if (!folder.isEmpty())
        return QDir::fromNativeSeparators(folder);
    return QDir(db::data_dir()).filePath(QStringLiteral("licenses"));
}

bool inside_folder(const QString& path, const QString& folder) {
    const QString file_dir = QFileInfo(QFileInfo(path).canonicalFilePath()).absolutePath();
    const QString dir = QFileInfo(folder).canonicalFilePath();
    return !dir.isEmpty() && QFileInfo(path).isFile() && file_dir == dir;
}

std::variant<QString, Refusal> store_license_file(const QString& source, const QString& folder) {
    const QFileInfo info(source);
    if (!info.exists())
        return Refusal{QStringLiteral("文件不存在"),
                       QStringLiteral("找不到授权文件：%1").arg(QDir::toNativeSeparators(source))};
    if (!info.isFile())
        return unreadable(source, QStringLiteral("不是文件"));
    if (inside_folder(source, folder))
        return QFileInfo(source).absoluteFilePath();

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return unreadable(source, in.errorString());
    // The first piece is read before anything is written, so an unreadable source leaves the
    // folder untouched.
    QByteArray piece = in.read(CHUNK);
    if (in.error() != QFileDevice::NoError || (piece.isEmpty() && in.size() > 0 && !in.atEnd()))
        return unreadable(source, in.errorString());

    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return unwritable(folder);
    const QDir dir(folder);
    QFile out;
    for (int n = 1;; ++n) {
        if (n > MAX_TRIES)
            return unwritable(folder);
        out.setFileName(dir.filePath(candidate(info, n)));
        // NewOnly: the name is claimed by creating the file, so two saves at once never share it.
        if (out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (!QFileInfo::exists(out.fileName()))
            return unwritable(folder);
    }
    const auto give_up = [&](const Refusal& why) {
        out.close();
        out.remove();
        return why;
    };
    while (!piece.isEmpty()) {
        if (out.write(piece) != piece.size())
            return give_up(unwritable(folder));
        piece = in.read(CHUNK);
        if (in.error() != QFileDevice::NoError)
            return give_up(unreadable(source, in.errorString()));
    }
    if (!out.flush() || out.error() != QFileDevice::NoError)
        return give_up(unwritable(folder));
    out.close();
    return QFileInfo(out.fileName()).absoluteFilePath();
}

} // namespace rules
