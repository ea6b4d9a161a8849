// The timed log file: local time stamps, line-at-a-time writes, the cap and
// its one rotation, and the single report of a failure.
#include "platform/TimedLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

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

TimedLogFile::~TimedLogFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string TimedLogFile::Open()
{
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0)
        return std::strerror(errno);
    struct stat st { };
    size_ = ::fstat(fd_, &st) == 0 ? uint64_t(st.st_size) : 0;
    return {};
}

std::string TimedLogFile::Rotate()
{
    ::close(fd_);
    fd_ = -1;
    // A file that someone removed meanwhile needs no rotation.
    if (::rename(path_.c_str(), (path_ + ".1").c_str()) != 0 && errno != ENOENT)
        return "renaming it to " + path_ + ".1 failed (" + std::strerror(errno) + ")";
    return Open();
}

std::string TimedLogFile::Write(const std::string& text)
{
    if (fd_ < 0)
        if (std::string reason = Open(); !reason.empty())
            return reason;
    if (size_ > 0 && size_ + text.size() > cap_)
        if (std::string reason = Rotate(); !reason.empty())
            return reason;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? std::strerror(errno) : "nothing was written";
        done += size_t(n);
        size_ += uint64_t(n);
    }
    return {};
}

std::string TimedLogFile::Append(const std::string& line)
{
    const std::string reason = Write(IsoLocalTime(now_()) + " " + line + "\n");
    if (reason.empty()) {
        failing_ = false;
        return {};
    }
    if (failing_)
        return {};
    failing_ = true;
    return "Log file " + path_ + " cannot be written: " + reason + "; the console goes on";
}

}  // namespace platform
