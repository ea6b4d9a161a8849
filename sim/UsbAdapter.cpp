#include "UsbAdapter.h"

namespace sim {

Bytes UsbAdapter::Pass(const Bytes& bytes, MonoTime now)
{
    if (latency_.count() <= 0)
        return bytes;
    Bytes out = Release(now);  // a burst that was due goes first
    if (held_.empty() && !bytes.empty() && now - last_burst_ >= latency_) {
        // The timer ran out meanwhile with nothing held, again and again:
        // its periods stay on their grid.
        const auto periods = (now - last_burst_) / latency_;
        last_burst_ += periods * latency_;
    }
    for (std::uint8_t b : bytes) {
        held_.push_back(b);
        if (held_.size() == kPacketBytes) {
            const Bytes packet = Burst(now);
            out.insert(out.end(), packet.begin(), packet.end());
        }
    }
    return out;
}

std::optional<MonoTime> UsbAdapter::NextRelease() const
{
    if (held_.empty())
        return std::nullopt;
    return last_burst_ + latency_;
}

Bytes UsbAdapter::Release(MonoTime now)
{
    if (held_.empty() || now < last_burst_ + latency_)
        return {};
    return Burst(last_burst_ + latency_);
}

Bytes UsbAdapter::Burst(MonoTime at)
{
    Bytes out;
    out.swap(held_);
    last_burst_ = at;
    return out;
}

}  // namespace sim
