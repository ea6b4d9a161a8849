// Keeps every frame the board received, in memory for tests and, with
// --record, as one line each in a file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Frame.h"

namespace sim {

struct RecordedFrame {
    std::chrono::system_clock::time_point time;
    RequestFrame frame;
    bool address_ok = false;  // the frame was for a board the simulator plays
};

class Recorder {
public:
    // The memory keeps the latest kKeep frames.
    static constexpr std::size_t kKeep = 100'000;

    // addresses: the address characters of the boards played, "035".
    explicit Recorder(std::string addresses)
        : addresses_(std::move(addresses))
    {
    }
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Opens (truncates) the record file. Returns false with errno set.
    bool OpenFile(const std::string& path);
    void Add(const RequestFrame& frame);
    std::vector<RecordedFrame> Frames() const;
    // Waits until total frames have come since the start; false when the
    // time ran out first.
    bool AwaitTotal(std::size_t total, std::chrono::milliseconds within) const;

    // "2007-11-23 14:05:09.123 01 30 49 0D 86 text="I" checksum=ok address=ok"
    static std::string FormatLine(const RecordedFrame& r);

private:
    const std::string addresses_;
    mutable std::mutex mu_;
    mutable std::condition_variable added_;
    std::deque<RecordedFrame> frames_;
    std::size_t total_ = 0;
    std::FILE* file_ = nullptr;
};

}  // namespace sim
