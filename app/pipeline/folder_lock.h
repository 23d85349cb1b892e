#pragma once

#include <QString>
#include <memory>

class QLockFile;

// One run at a time writes into an output folder, also across processes (two data directories
// whose projects share a folder): the run holds the folder's lock file while it writes there.
namespace pipeline {

class FolderLock {
public:
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock of `folder` without waiting (a lock left by a process that is gone is taken
    // over). Throws ProcessingError saying why when another live process holds it or the lock
    // cannot be made.
    static std::unique_ptr<FolderLock> acquire(const QString& folder);

    // The name of the lock file in the folder.
    static QString file_name();

private:
    explicit FolderLock(std::unique_ptr<QLockFile> file);
    std::unique_ptr<QLockFile> file_;
};

} // namespace pipeline
