// The claim of one simulator on its --link path: an flock on PATH.lock,
// held while the simulator runs, so that a second simulator given the same
// path refuses to start instead of taking the first one's link over.
#pragma once

#include <string>

namespace sim {

class LinkLock {
public:
    // Locks link + ".lock" and writes this process's id into it. Throws
    // std::runtime_error naming the holder when another process holds it,
    // std::system_error when the file cannot be made or locked.
    explicit LinkLock(const std::string& link);
    ~LinkLock();  // removes the lock file, then lets the lock go
    LinkLock(const LinkLock&) = delete;
    LinkLock& operator=(const LinkLock&) = delete;

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace sim
