// A log file of timed lines: every line is appended with the local time to
// the millisecond and written at once; the file is kept below a size cap by
// renaming it to FILE.1 (one generation) and beginning a new one. The lines
// and the cap are the same on every system (TimedLogFileLine.cpp); the file
// is each system's (TimedLogFile.cpp, win/TimedLogFileWin.cpp).
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Result.h"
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
    // user's file there is not written); anything else is a failure. On
    // Windows a reparse point at its name (a symbolic link, a junction) is
    // refused, and a device's name (NUL, COM1) is not opened at all.
    // An empty time source reads the system clock.
    explicit TimedLogFile(std::string path, uint64_t capBytes = DefaultCapBytes, TimeSource now = {});
    ~TimedLogFile();
    TimedLogFile(const TimedLogFile&) = delete;
    TimedLogFile& operator=(const TimedLogFile&) = delete;

    // Appends "<time> <line>\n". A line that would take the file past the cap
    // first moves the file to FILE.1 (replacing an older FILE.1); only the
    // file this object writes is renamed, never what stands at its name
    // meanwhile. A line is never split between the two. A failure's reason
    // is one plain line for the operator, naming the file and the system's
    // reason ("Log file F cannot be written: ...; the console goes on"); it
    // comes for every lost line, so whoever shows it says it once for a run
    // of failures. A failed line is lost; the next line tries again.
    Status Append(const std::string& line);

    const std::string& Path() const { return path_; }

private:
    // Opens when nothing is open, rotates when the text would pass the cap,
    // and puts the text at the end.
    Status Write(const std::string& text);
    // Each system's own; each fails with the system's reason alone (the file
    // is named by Append).
    bool IsOpen() const;
    Status Open();
    // Closes the file and renames it to FILE.1 when it still stands at its
    // name, then opens anew.
    Status Rotate();
    // All of text at the end of the open file, counted in size_.
    Status Put(const std::string& text);

    std::string path_;
    uint64_t cap_;
    TimeSource now_;
    uint64_t size_ = 0;
#if defined(_WIN32)
    void* file_ = nullptr;  // the open file's HANDLE
#else
    PlacedFile place_;  // the directory of the open file, and its name there
    int fd_ = -1;
#endif
};

}  // namespace platform
