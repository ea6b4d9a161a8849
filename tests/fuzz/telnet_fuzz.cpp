// libFuzzer target for the Telnet side of an RFC 2217 device server: any
// bytes from the server, fed whole and in pieces. The pieces change nothing,
// no more data comes out than went in, the only replies are refusals, and
// data escaped on the way out comes back as it was.
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "platform/Telnet.h"

namespace {

using namespace platform::telnet;

struct Decoded {
    std::vector<uint8_t> data;
    std::vector<uint8_t> reply;
};

// Feeds the bytes in pieces whose lengths come from `seed` (0: whole).
Decoded Feed(Decoder& decoder, const uint8_t* in, size_t size, uint8_t seed)
{
    Decoded out;
    size_t at = 0;
    while (at < size) {
        const size_t piece = seed == 0 ? size - at : std::min<size_t>(size - at, 1 + (seed + at) % 7);
        std::vector<uint8_t> data(piece);
        const size_t n = decoder.Feed(in + at, piece, data.data(), out.reply);
        Require(n <= piece, "no more data than bytes fed");
        out.data.insert(out.data.end(), data.begin(), data.begin() + long(n));
        at += piece;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t seed = bytes[0];
    const uint8_t* in = bytes + 1;
    const size_t n = size - 1;

    Decoder whole, pieces;
    const Decoded a = Feed(whole, in, n, 0);
    const Decoded b = Feed(pieces, in, n, uint8_t(seed | 1));
    Require(a.data == b.data && a.reply == b.reply, "pieces decode as the whole");
    for (uint8_t option = 0; option < 64; ++option)
        Require(
            whole.ServerDo(option) == pieces.ServerDo(option) && whole.ServerWill(option) == pieces.ServerWill(option),
            "the same option answers either way");
    for (uint8_t command = SetBaudRate; command <= SetStopSize; ++command) {
        uint32_t v = 0, w = 0;
        const bool seen = whole.ComPortAnswer(command, v);
        Require(seen == pieces.ComPortAnswer(command, w) && v == w, "the same settings answers either way");
        Require(!seen || command == SetBaudRate || v <= 255, "a one-byte answer fits a byte");
    }
    Require(a.reply.size() % 3 == 0, "replies are whole option commands");
    for (size_t i = 0; i < a.reply.size(); i += 3)
        Require(
            a.reply[i] == IAC && (a.reply[i + 1] == WONT || a.reply[i + 1] == DONT), "the only replies are refusals");

    // Data escaped on the way out comes back unchanged and asks for nothing.
    std::vector<uint8_t> escaped;
    AppendEscaped(in, n, escaped);
    Decoder fresh;
    const Decoded back = Feed(fresh, escaped.data(), escaped.size(), seed);
    Require(back.data == std::vector<uint8_t>(in, in + n), "escaped data round trip");
    Require(back.reply.empty(), "escaped data asks for nothing");
    return 0;
}
