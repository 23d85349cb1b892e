#include "app/pipeline/processing_lock.h"

#include "app/db/store.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace pipeline {

ProcessingLock::ProcessingLock(std::unique_ptr<QLockFile> file) : file_(std::move(file)) {}

ProcessingLock::~ProcessingLock() = default;

std::unique_ptr<ProcessingLock> ProcessingLock::acquire() {
    const QString path = QDir(db::data_dir()).filePath(QStringLiteral("processing.lock"));
    // Anything but a file there would read as a lock some live process holds.
    if (const QFileInfo info(path); info.exists() && !info.isFile())
        throw db::Error(QStringLiteral("数据目录中的 processing.lock 不是普通文件（请移走它）：%1")
                            .arg(QDir::toNativeSeparators(path)));
    auto file = std::make_unique<QLockFile>(path);
    // A lock left by a process that is gone is taken over whatever its age; a live holder's
    // lock never goes stale.
    file->setStaleLockTime(0);
    if (!file->tryLock(0)) {
        if (file->error() == QLockFile::LockFailedError)
            return nullptr;
        throw db::Error(QStringLiteral("无法在数据目录中建立处理锁：%1").arg(QDir::toNativeSeparators(path)));
    }
    return std::unique_ptr<ProcessingLock>(new ProcessingLock(std::move(file)));
}

} // namespace pipeline
