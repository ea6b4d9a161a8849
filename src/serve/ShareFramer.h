// A shared line's client's byte stream cut into request frames, as the
// board's own receiver cuts the line: a frame runs from a start byte to the
// byte after its CR, a start byte before the CR breaks it off, and bytes
// outside a frame are dropped. What comes out is a frame to be checked by the
// frame code, or why bytes were dropped; nothing is ever passed on unframed.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace serve {

class ShareFramer {
public:
    struct Step {
        enum Kind { More, Frame, Dropped } kind = More;
        std::string frame;  // Frame: start byte to checksum, whole
        std::string why;    // Dropped: what was wrong with the bytes
    };

    // Bytes as they came from the client.
    void Add(std::string_view bytes) { in_ += bytes; }
    // The next frame, or bytes dropped with the reason, or More when what
    // waits is the beginning of a frame whose rest is still to come (or nothing).
    Step Next();
    // What waits unframed: the beginning of a frame, after Next gave More.
    size_t Pending() const { return in_.size(); }
    // Gives up the frame begun (its rest came too late): its bytes, and what
    // follows them up to the next start byte, are dropped. How many went.
    size_t DropPartial();

private:
    std::string in_;
    bool straying_ = false;  // dropping bytes until a start byte
};

}  // namespace serve
