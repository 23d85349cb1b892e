#include "app/rules/license_files.h"

#include "app/db/setting_keys.h"
#include "app/db/store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <optional>

namespace rules {

namespace {

constexpr qint64 CHUNK = 1 << 20;
// Far beyond any real folder; only a folder that refuses every name gets this far.
constexpr int MAX_TRIES = 10000;

Refusal unreadable(const QString& source, const QString& why) {
    return {QStringLiteral("无法读取文件"),
            QStringLiteral("无法读取授权文件：%1（%2）").arg(QDir::toNativeSeparators(source), why)};
}

Refusal too_large(const QString& source, qint64 bytes) {
    return {QStringLiteral("授权文件过大"), QStringLiteral("授权文件 %1 有 %2 MiB，超过 %3 MiB 的上限。")
                                                .arg(QDir::toNativeSeparators(source))
                                                .arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1)
                                                .arg(MAX_LICENSE_FILE_BYTES / (1024 * 1024))};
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

// A copy goes to a hidden temporary name first; one left by a process killed mid-copy is
// removed by a later copy once nothing can still be writing it.
constexpr char PARTIAL_PREFIX[] = ".vantorel-licence-";
constexpr char PARTIAL_SUFFIX[] = ".part";
constexpr qint64 STALE_PARTIAL_SECONDS = 3600;

bool open_partial(const QString& folder, QFile& out) {
    const QDir dir(folder);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString random = QString::number(QRandomGenerator::global()->generate64(), 16);
        out.setFileName(dir.filePath(QLatin1String(PARTIAL_PREFIX) + random + QLatin1String(PARTIAL_SUFFIX)));
        if (out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (!QFileInfo::exists(out.fileName()))
            return false;
    }
    return false;
}

void remove_stale_partials(const QString& folder) {
    const QDir dir(folder);
    const QDateTime stale = QDateTime::currentDateTime().addSecs(-STALE_PARTIAL_SECONDS);
    const QString pattern = QLatin1String(PARTIAL_PREFIX) + QLatin1Char('*') + QLatin1String(PARTIAL_SUFFIX);
    for (const QFileInfo& left : dir.entryInfoList({pattern}, QDir::Files | QDir::Hidden | QDir::System))
        if (left.lastModified() < stale)
            QFile::remove(left.absoluteFilePath());
}

// Writes `piece`, leaving a hole wherever a whole block of it is zeros (the file system keeps
// the holes of a sparse source that way, and a scan that is mostly blank stays small).
bool write_keeping_holes(QFile& out, const QByteArray& piece) {
    constexpr qsizetype BLOCK = 64 * 1024;
    for (qsizetype at = 0; at < piece.size(); at += BLOCK) {
        const QByteArrayView block = QByteArrayView(piece).sliced(at, std::min(BLOCK, piece.size() - at));
        const bool zeros = std::all_of(block.begin(), block.end(), [](char c) { return c == 0; });
        if (zeros ? !out.seek(out.pos() + block.size())
                  : out.write(block.data(), block.size()) != block.size())
            return false;
    }
    return true;
}

// Copies the rest of `in` after its first `piece` into `out`; why it failed, or none.
std::optional<Refusal> copy_keeping_holes(QFile& in, QFile& out, QByteArray piece, const QString& source,
                                          const QString& folder) {
    qint64 copied = 0;
    while (!piece.isEmpty()) {
        copied += piece.size();
        // A file that grows while it is copied is held to the same cap.
        if (copied > MAX_LICENSE_FILE_BYTES)
            return too_large(source, copied);
        if (!write_keeping_holes(out, piece))
            return unwritable(folder);
        piece = in.read(CHUNK);
        if (in.error() != QFileDevice::NoError)
            return unreadable(source, in.errorString());
    }
    // A hole at the end is only a length.
    if (!out.resize(copied) || !out.flush() || out.error() != QFileDevice::NoError)
        return unwritable(folder);
    return std::nullopt;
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
    // The size the file claims is checked before a byte is read: a sparse file may claim
    // terabytes and hold nothing.
    if (info.size() > MAX_LICENSE_FILE_BYTES)
        return too_large(source, info.size());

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
    remove_stale_partials(folder);
    QFile out;
    if (!open_partial(folder, out))
        return unwritable(folder);
    const auto give_up = [&](const Refusal& why) {
        out.close();
        out.remove();
        return why;
    };
    if (const auto problem = copy_keeping_holes(in, out, std::move(piece), source, folder))
        return give_up(*problem);
    out.close();
    // The whole copy takes its name only now, and never one that is taken.
    const QDir dir(folder);
    for (int n = 1; n <= MAX_TRIES; ++n) {
        const QString name = dir.filePath(candidate(info, n));
        if (QFileInfo::exists(name) || QFileInfo(name).isSymLink())
            continue;
        if (out.rename(name))
            return QFileInfo(name).absoluteFilePath();
        if (!QFileInfo::exists(name))
            break;
    }
    return give_up(unwritable(folder));
}

} // namespace rules
