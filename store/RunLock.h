#pragma once

#include <memory>
#include <string>

namespace kavo {

// One run of a task at a time, across windows and processes: a lock on the task's byte of a lock file
// beside the database. The kernel lets go of it when its holder ends in any way, killed included, so a
// lock is never stale; it is tied to this object, so two holders in one process exclude each other too.
class TaskRunLock {
public:
    // The lock of task `taskId` of the database at `databasePath`; nullptr when another run holds it.
    // Raises KavoError when the lock file cannot be opened.
    static std::unique_ptr<TaskRunLock> TryAcquire(const std::string& databasePath, int taskId);
    static std::string LockFilePath(const std::string& databasePath);
    ~TaskRunLock();
    TaskRunLock(const TaskRunLock&) = delete;
    TaskRunLock& operator=(const TaskRunLock&) = delete;

private:
    explicit TaskRunLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace kavo
