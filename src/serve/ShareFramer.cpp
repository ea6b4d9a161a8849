// Cutting a client's byte stream into request frames.
#include "serve/ShareFramer.h"

#include <algorithm>

#include "protocol/Frames.h"

namespace serve {
namespace {

constexpr char StartByte = 0x01;
constexpr char CrByte = 0x0D;

ShareFramer::Step Dropped(std::string why) { return {ShareFramer::Step::Dropped, {}, std::move(why)}; }

}  // namespace

ShareFramer::Step ShareFramer::Next()
{
    for (;;) {
        // Bytes before a start byte count as one malformed frame, however many.
        const size_t start = std::min(in_.find(StartByte), in_.size());
        if (start > 0) {
            in_.erase(0, start);
            if (!straying_) {
                straying_ = true;
                return Dropped("bytes outside a frame");
            }
        }
        if (in_.empty())
            return {};
        straying_ = false;
        const size_t scan = std::min(in_.size(), Board::RequestFrameMax - 1);
        size_t cr = 0;
        size_t broken = 0;
        for (size_t i = 1; i < scan && !cr && !broken; ++i) {
            cr = in_[i] == CrByte ? i : 0;
            broken = in_[i] == StartByte ? i : 0;
        }
        if (broken) {
            in_.erase(0, broken);
            return Dropped("a frame broken off by a start byte");
        }
        if (!cr) {
            if (in_.size() < Board::RequestFrameMax - 1)
                return {};  // the rest is still to come
            // Too long: what follows, up to the next start byte, goes with it.
            in_.erase(0, Board::RequestFrameMax - 1);
            straying_ = true;
            return Dropped("a frame longer than " + std::to_string(Board::RequestFrameMax) + " bytes");
        }
        if (in_.size() < cr + 2)
            return {};  // the checksum is still to come
        Step frame{Step::Frame, in_.substr(0, cr + 2), {}};
        in_.erase(0, cr + 2);
        return frame;
    }
}

size_t ShareFramer::DropPartial()
{
    const size_t dropped = in_.size();
    in_.clear();
    straying_ = true;
    return dropped;
}

}  // namespace serve
