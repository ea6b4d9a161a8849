// A USB serial adapter between the board's line and the host: it gathers
// received bytes and hands them over in bursts, as an FTDI chip does with
// its latency timer. A burst goes when the timer has run out since the last
// one (the chip sends a packet every period, an empty one when nothing came)
// or at once when a packet's 62 bytes have gathered.
#pragma once

#include <chrono>
#include <optional>

#include "Frame.h"
#include "Transmitter.h"

namespace sim {

class UsbAdapter {
public:
    static constexpr std::size_t kPacketBytes = 62;

    // latency 0: no adapter, every byte goes on at once.
    explicit UsbAdapter(std::chrono::milliseconds latency = {})
        : latency_(latency)
    {
    }

    // Bytes that came off the line at `now`; what the host gets now.
    Bytes Pass(const Bytes& bytes, MonoTime now);
    // When held bytes go to the host, or nothing when none are held.
    std::optional<MonoTime> NextRelease() const;
    // The held bytes whose burst is due at `now`.
    Bytes Release(MonoTime now);
    void Clear() { held_.clear(); }

private:
    Bytes Burst(MonoTime now);

    std::chrono::milliseconds latency_;
    Bytes held_;
    MonoTime last_burst_{};  // the timer's last run-out or packet, empty ones counted
};

}  // namespace sim
