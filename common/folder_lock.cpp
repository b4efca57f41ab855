/*
 * Holds a flock lock on a folder through one open descriptor, with -1 meaning no lock. Moving a
 * FolderLock hands the descriptor over, so one object closes it, and closing it is what gives the
 * lock up.
 */
#include "common/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/shearsim.h"

namespace shearsim {

LockOutcome lock_descriptor(int fd, bool exclusive) {
    int result = 0;
    // A signal can interrupt the call before it decides, so EINTR is tried again.
    do {
        result = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return LockOutcome::taken;
    return errno == EWOULDBLOCK ? LockOutcome::held : LockOutcome::unsupported;
}

FolderLock::~FolderLock() { unlock(); }

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        unlock();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool FolderLock::lock(const std::string& folder, bool exclusive) {
    // flock treats separately opened descriptors as rivals even within one process, so an
    // exclusive lock still held here would refuse the new request.
    unlock();
    // Opened for writing, since some network file systems lock only such
    // files; never truncated, never followed through a link, never blocking
    // on a pipe planted there.
    const std::string path = folder + "/" + lock_file_name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = fd < 0 ? errno : EINVAL;
        if (fd >= 0) ::close(fd);
        throw RunStopped{status_input_error, path + ": cannot open (" +
                                                 (error == EINVAL ? std::string("not a regular file")
                                                                  : std::string(std::strerror(error))) +
                                                 ")"};
    }
    // Only `held` refuses the request. With `unsupported` the descriptor is kept and true is
    // returned, so work goes on without a lock.
    if (lock_descriptor(fd, exclusive) == LockOutcome::held) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void FolderLock::share() {
    // flock on a descriptor that already has a lock converts that lock, so the file is not
    // reopened.
    if (fd_ >= 0) lock_descriptor(fd_, false);
}

void FolderLock::unlock() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace shearsim
