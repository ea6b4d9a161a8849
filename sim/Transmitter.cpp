/*
 * Paces queued bursts without reading a clock itself: the caller passes in the time, learns from
 * NextDeadline when to wake and collects the bytes with TakeDue.
 */
#include "Transmitter.h"

#include <algorithm>

namespace sim {

// At 9600 baud, i = 3 gives 3,125,000 ns, where three rounded steps of 1,041,666 would give
// 3,124,998.
std::chrono::nanoseconds CharacterOffset(std::uint64_t i, int baud)
{
    if (baud <= 0)
        return std::chrono::nanoseconds(0);
    // 10 bits a character: i * 10 / baud seconds, computed in whole nanoseconds
    // from the start so the rounding never accumulates.
    return std::chrono::nanoseconds(
        static_cast<std::int64_t>(i * 10'000'000'000ull / static_cast<std::uint64_t>(baud)));
}

void Transmitter::Queue(Bytes bytes, MonoTime ready, int baud)
{
    if (bytes.empty())
        return;
    queue_.push_back(Burst{std::move(bytes), ready, baud, 0});
}

MonoTime Transmitter::StartOf(const Burst& b) const
{
    // line_free_ moves with every byte taken, so a begun burst must keep its stored start or its
    // later deadlines would slip.
    return head_start_ ? *head_start_ : std::max(b.ready, line_free_);
}

std::optional<MonoTime> Transmitter::NextDeadline() const
{
    if (queue_.empty())
        return std::nullopt;
    const Burst& b = queue_.front();
    return StartOf(b) + CharacterOffset(b.sent, b.baud);
}

Bytes Transmitter::TakeDue(MonoTime now)
{
    Bytes out;
    while (!queue_.empty()) {
        Burst& b = queue_.front();
        const MonoTime start = StartOf(b);
        while (b.sent < b.bytes.size() && start + CharacterOffset(b.sent, b.baud) <= now) {
            out.push_back(b.bytes[b.sent++]);
            line_free_ = start + CharacterOffset(b.sent, b.baud);
            head_start_ = start;
        }
        if (b.sent < b.bytes.size())
            break;
        queue_.pop_front();
        head_start_.reset();
    }
    return out;
}

void Transmitter::Clear()
{
    // line_free_ is kept: a byte already handed out still occupies the line, and the next burst
    // waits for it.
    queue_.clear();
    head_start_.reset();
}

}  // namespace sim
