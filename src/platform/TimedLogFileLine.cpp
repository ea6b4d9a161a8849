// What the timed log file writes, the same on every system: the local time
// stamp, the line, when the file is rotated, and the line that tells the
// operator of a failure.
#include <cstdio>
#include <ctime>

#include "platform/TimedLogFile.h"

namespace platform {

std::string IsoLocalTime(std::chrono::system_clock::time_point t)
{
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(t);
    const auto ms = duration_cast<milliseconds>(t - seconds).count();
    const std::time_t whole = system_clock::to_time_t(seconds);
    std::tm local{};
    localtime_r(&whole, &local);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", int(ms));
    return text;
}

TimedLogFile::TimedLogFile(std::string path, uint64_t capBytes, TimeSource now)
    : path_(std::move(path))
    , cap_(capBytes)
    , now_(now ? std::move(now) : TimeSource([] { return std::chrono::system_clock::now(); }))
{
}

Status TimedLogFile::Write(const std::string& text)
{
    if (!IsOpen())
        if (Status opened = Open(); !opened)
            return opened;
    // A line never goes past the cap, unless it alone is larger: then it
    // goes into an empty file.
    if (size_ > 0 && size_ + text.size() > cap_)
        if (Status rotated = Rotate(); !rotated)
            return rotated;
    return Put(text);
}

Status TimedLogFile::Append(const std::string& line)
{
    const Status written = Write(IsoLocalTime(now_()) + " " + line + "\n");
    if (written)
        return written;
    return Failure{
        "Log file " + path_ + " cannot be written: " + written.Reason() + "; the console goes on", written.Error()};
}

}  // namespace platform
