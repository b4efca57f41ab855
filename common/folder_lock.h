// Advisory locks on a results folder, so that two processes never write the
// same results at once. A lock is flock(2) on the file ".shearsim.lock" in
// the folder: the kernel releases it when its holder ends, however it ends,
// so a crash leaves no lock behind (the empty file stays and means nothing).
#pragma once

#include <string>

namespace shearsim {

// The lock file's name in a locked folder.
constexpr const char* lock_file_name = ".shearsim.lock";

// What became of a request for a lock.
enum class LockOutcome {
    taken,        // held now
    held,         // another holder has it in a way that excludes this one
    unsupported,  // the file system keeps no such locks: go on without one
};

// Locks the open file `fd` without waiting: exclusively, or shared with
// other shared holders.
LockOutcome lock_descriptor(int fd, bool exclusive);

class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Locks the existing folder `folder` without waiting, exclusively or
    // shared; a lock held here already is given up first.
    // Returns false when another process (or another lock of this one)
    // holds it in a way that excludes this request. Throws RunStopped{
    // status_input_error, "<folder>/.shearsim.lock: cannot open (<reason>)"}
    // when the lock file cannot be made (a link planted there is refused).
    bool lock(const std::string& folder, bool exclusive);

    // Turns an exclusive lock into a shared one.
    void share();

    // Gives the lock up.
    void unlock();

private:
    int fd_ = -1;
};

}  // namespace shearsim
