// A log file of timed lines: every line is appended with the local time to
// the millisecond and written at once; the file is kept below a size cap by
// renaming it to FILE.1 (one generation) and beginning a new one.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/UserPath.h"

namespace platform {

// "2026-12-16T02:31:07.123": ISO 8601 local time to the millisecond.
std::string IsoLocalTime(std::chrono::system_clock::time_point t);

class TimedLogFile {
public:
    using TimeSource = std::function<std::chrono::system_clock::time_point()>;
    static constexpr uint64_t DefaultCapBytes = 10u * 1024u * 1024u;

    // Nothing is opened yet: the first Append creates or opens the file. It
    // is opened without blocking and only when it is a regular file with no
    // other name (hard link) reached as platform/UserPath allows (another
    // user's link in a shared sticky directory is not followed; another
    // user's file there is not written); anything else is a failure.
    // An empty time source reads the system clock.
    explicit TimedLogFile(std::string path, uint64_t capBytes = DefaultCapBytes, TimeSource now = {});
    ~TimedLogFile();
    TimedLogFile(const TimedLogFile&) = delete;
    TimedLogFile& operator=(const TimedLogFile&) = delete;

    // Appends "<time> <line>\n". A line that would take the file past the cap
    // first moves the file to FILE.1 (replacing an older FILE.1); only the
    // file this object writes is renamed, never what stands at its name
    // meanwhile. A line is never split between the two. Returns an empty text when written, and
    // also for a failure that follows a failure; the first failure after a
    // success (or at the start) returns one plain line naming the file and
    // the reason, to be shown to the operator. A failed line is lost; the
    // next line tries again.
    std::string Append(const std::string& line);

    const std::string& Path() const { return path_; }

private:
    // Each returns the system's reason on failure, empty on success.
    std::string Open();
    std::string Rotate();
    std::string Write(const std::string& text);

    std::string path_;
    uint64_t cap_;
    TimeSource now_;
    PlacedFile place_;  // the directory of the open file, and its name there
    int fd_ = -1;
    uint64_t size_ = 0;
    bool failing_ = false;
};

}  // namespace platform
