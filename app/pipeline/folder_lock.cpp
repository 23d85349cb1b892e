/*
 * Guards an output folder with a QLockFile inside it: acquire tries once, turns each failure into
 * a ProcessingError with its reason, and returns an object that holds the lock until it is
 * destroyed.
 */
#include "app/pipeline/folder_lock.h"

#include "app/pipeline/processing.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace pipeline {

FolderLock::FolderLock(std::unique_ptr<QLockFile> file) : file_(std::move(file)) {}

FolderLock::~FolderLock() = default;

QString FolderLock::file_name() {
    return QStringLiteral(".vantorel-output.lock");
}

std::unique_ptr<FolderLock> FolderLock::acquire(const QString& folder) {
    const QString path = QDir(folder).filePath(file_name());
    const QString shown = QDir::toNativeSeparators(folder);
    if (const QFileInfo info(path); info.exists() && !info.isFile())
        throw ProcessingError(QStringLiteral("输出目录中的 %1 不是普通文件，无法锁定输出目录：%2")
                                  .arg(file_name(), shown)
                                  .toStdString());
    auto file = std::make_unique<QLockFile>(path);
    // Zero turns off QLockFile's expiry by age, so a run longer than the default 30 seconds keeps
    // its lock; a dead owner is still detected by its process id.
    file->setStaleLockTime(0);
    if (!file->tryLock(0)) {
        if (file->error() == QLockFile::LockFailedError)
            throw ProcessingError(
                QStringLiteral("输出目录正被另一个青禾映坊进程写入：%1").arg(shown).toStdString());
        throw ProcessingError(QStringLiteral("无法锁定输出目录：%1").arg(shown).toStdString());
    }
    // The constructor is private, so make_unique could not call it.
    return std::unique_ptr<FolderLock>(new FolderLock(std::move(file)));
}

} // namespace pipeline
