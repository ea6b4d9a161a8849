// The board's transmit side: answers wait in a queue and leave byte by byte
// at the line speed. Every byte has an absolute deadline, counted from the
// start of its burst, so the rate does not drift however late the sender
// wakes up for a single byte. A burst starts at its ready time or when the
// line is free after the previous burst, whichever is later.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "Frame.h"

namespace sim {

using MonoClock = std::chrono::steady_clock;  // CLOCK_MONOTONIC
using MonoTime = MonoClock::time_point;

// Time one character takes at `baud` bit/s with 10 bits a character
// (start, 8 data, stop), for the i-th character from a burst's start.
std::chrono::nanoseconds CharacterOffset(std::uint64_t i, int baud);

class Transmitter {
public:
    // baud 0: the burst leaves at once, all bytes at its start time.
    void Queue(Bytes bytes, MonoTime ready, int baud);
    // Deadline of the next byte, or nothing when the queue is empty.
    std::optional<MonoTime> NextDeadline() const;
    // The bytes whose deadline has come, in order.
    Bytes TakeDue(MonoTime now);
    bool Empty() const { return queue_.empty(); }
    // Drops everything not yet sent.
    void Clear();

private:
    struct Burst {
        Bytes bytes;
        MonoTime ready;
        int baud = 0;
        std::size_t sent = 0;
    };
    MonoTime StartOf(const Burst& b) const;

    std::deque<Burst> queue_;
    MonoTime line_free_{};                // when the last byte handed out has left the line
    std::optional<MonoTime> head_start_;  // start of the burst at the head, once begun
};

}  // namespace sim
