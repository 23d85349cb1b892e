#pragma once

#include <QString>
#include <memory>

class QLockFile;

// Only one process may process the projects of a data directory at a time. The holder of
// this lock is that process, and only it may repair runs left behind by a crash
// (db::recover_interrupted_projects, after db::init_db).
namespace pipeline {

inline constexpr char PROCESSING_BUSY[] = "另一个青禾映坊进程正在处理该数据目录中的项目。";

class ProcessingLock {
public:
    ~ProcessingLock();
    ProcessingLock(const ProcessingLock&) = delete;
    ProcessingLock& operator=(const ProcessingLock&) = delete;

    // Takes the lock of the current data directory without waiting; none when another live
    // process holds it (a lock left by a dead process is taken over). Opens no database.
    // Throws db::Error when the lock file cannot be created at all.
    static std::unique_ptr<ProcessingLock> acquire();

private:
    explicit ProcessingLock(std::unique_ptr<QLockFile> file);
    std::unique_ptr<QLockFile> file_;
};

} // namespace pipeline
