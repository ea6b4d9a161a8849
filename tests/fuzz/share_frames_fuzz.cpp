// libFuzzer target for the shared line's framing of a client's byte stream:
// the bytes are fed in pieces whose sizes the first input byte chooses, and
// whatever the pieces, the same frames come out in the same order, each one
// a run of the input as it came, whole (start byte, one CR before its
// checksum, no start byte inside, at most the longest request); a frame the
// frame code takes is rebuilt byte for byte from its address, command and
// payload.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "protocol/Frames.h"
#include "serve/ShareFramer.h"

namespace {

struct Cut {
    std::vector<std::string> frames;
    size_t dropped = 0;  // Next's reports of dropped bytes
};

Cut Framed(const std::string& bytes, size_t piece)
{
    serve::ShareFramer framer;
    Cut cut;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        framer.Add(std::string_view(bytes).substr(at, piece));
        for (auto step = framer.Next(); step.kind != serve::ShareFramer::Step::More; step = framer.Next()) {
            if (step.kind == serve::ShareFramer::Step::Frame)
                cut.frames.push_back(step.frame);
            else
                ++cut.dropped;
        }
        Require(framer.Pending() < Board::RequestFrameMax, "what waits unframed is shorter than a frame");
    }
    return cut;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 16;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Cut whole = Framed(bytes, bytes.size() + 1);
    const Cut pieces = Framed(bytes, piece);
    Require(whole.frames == pieces.frames, "the same frames whatever the pieces");
    Require(whole.dropped == pieces.dropped, "the same drops whatever the pieces");

    size_t from = 0;
    for (const std::string& frame : whole.frames) {
        Require(frame.size() >= 3 && frame.size() <= Board::RequestFrameMax, "a frame's length");
        Require(frame[0] == 0x01 && frame[frame.size() - 2] == '\r', "a frame runs from its start byte to its checksum");
        Require(frame.find('\x01', 1) >= frame.size() - 1, "no start byte inside a frame (the checksum may be one)");
        Require(frame.find('\r') == frame.size() - 2, "one CR, before the checksum");
        const size_t at = bytes.find(frame, from);
        Require(at != std::string::npos, "each frame is a run of the input, in order");
        from = at + frame.size();

        const Board::RequestRead read = Board::ReadRequestFrame(frame);
        if (read.command) {
            const std::string text = std::string(1, read.command->letter) + read.payload;
            Require(Board::RequestFrame(read.address, text) == frame, "a frame taken is rebuilt byte for byte");
        }
    }
    return 0;
}
