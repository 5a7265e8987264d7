#include "store/RunLock.h"

#include "common/Error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kavo {

std::string TaskRunLock::LockFilePath(const std::string& databasePath) {
    return databasePath + ".run-lock";
}

std::unique_ptr<TaskRunLock> TaskRunLock::TryAcquire(const std::string& databasePath, int taskId) {
    const std::string path = LockFilePath(databasePath);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw KavoError("cannot open the run lock " + path + ": " + std::strerror(errno));
    // Open-file-description locks: released with this descriptor or the process, never by another
    // descriptor of the same file being closed, and they exclude other descriptors of this process.
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = taskId;
    range.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EAGAIN || error == EACCES)
            return nullptr;
        throw KavoError("cannot take the run lock " + path + ": " + std::strerror(error));
    }
    return std::unique_ptr<TaskRunLock>(new TaskRunLock(fd));
}

TaskRunLock::~TaskRunLock() {
    ::close(fd_);
}

} // namespace kavo
