/*
 * Stamps each received frame, marks whether its address is one of those played, and under one
 * mutex adds it to an optional file, a bounded deque and a running count. Each addition wakes the
 * threads waiting on that count, while readers get copies. The destructor takes no lock, so no
 * other thread may still be using the object.
 */
#include "Recorder.h"

#include <ctime>

namespace sim {

Recorder::~Recorder()
{
    if (file_)
        std::fclose(file_);
}

bool Recorder::OpenFile(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::lock_guard lock(mu_);
    // The new file is already open here, so a failed open leaves the previous recording running.
    if (file_)
        std::fclose(file_);
    file_ = f;
    return true;
}

void Recorder::Add(const RequestFrame& frame)
{
    const bool ours = frame.bytes.size() > 1 && addresses_.find(frame.address) != std::string::npos;
    RecordedFrame r{std::chrono::system_clock::now(), frame, ours};
    std::lock_guard lock(mu_);
    if (file_) {
        const std::string line = FormatLine(r) + "\n";
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fflush(file_);
    }
    frames_.push_back(std::move(r));
    if (frames_.size() > kKeep)
        frames_.pop_front();
    ++total_;
    added_.notify_all();
}

bool Recorder::AwaitTotal(std::size_t total, std::chrono::milliseconds within) const
{
    std::unique_lock lock(mu_);
    // Compares total_ and not the deque's size, which stops at kKeep and could never reach a
    // larger total.
    return added_.wait_for(lock, within, [&] { return total_ >= total; });
}

std::vector<RecordedFrame> Recorder::Frames() const
{
    std::lock_guard lock(mu_);
    return {frames_.begin(), frames_.end()};
}

std::string Recorder::FormatLine(const RecordedFrame& r)
{
    const auto tt = std::chrono::system_clock::to_time_t(r.time);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.time.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&tt, &tm);
    char stamp[48];
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    // For a four-digit year n is 19 and leaves out the terminator, which the milliseconds
    // overwrite.
    std::snprintf(stamp + n, sizeof stamp - n, ".%03d", static_cast<int>(ms));

    std::string line = stamp;
    line += " " + HexBytes(r.frame.bytes);
    line += " text=\"" + PrintableText(r.frame.text) + "\"";
    line += r.frame.complete ? (r.frame.checksum_ok ? " checksum=ok" : " checksum=bad") : " incomplete";
    line += r.address_ok ? " address=ok" : " address=other";
    return line;
}

}  // namespace sim
