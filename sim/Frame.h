// Framing of the board's serial line.
//
// Request (console to board):  SOH, address, command text, CR, checksum.
// Answer  (board to console):  ETX, address, answer text, CR, checksum.
// The checksum is the sum of every byte after the start byte up to and
// including the CR, modulo 256; the start byte itself is not summed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kSoh = 0x01;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kCr = 0x0D;

// The board's receive buffer holds 128 bytes, so a command text has at
// most 124 bytes; a longer one is thrown away unanswered.
inline constexpr std::size_t kMaxCommandText = 124;

// Sum of the bytes modulo 256.
std::uint8_t Checksum(const std::uint8_t* data, std::size_t size);
std::uint8_t Checksum(std::string_view data);

// A complete answer frame: ETX, address, text, CR, checksum.
Bytes BuildAnswerFrame(char address, std::string_view text);
// The same frame without its CR; the checksum covers address and text only.
Bytes BuildAnswerFrameWithoutCr(char address, std::string_view text);

// One request as it came off the line.
struct RequestFrame {
    Bytes bytes;               // every byte from SOH on, as received
    char address = 0;          // the byte after SOH (0 when the frame broke before it)
    std::string text;          // the bytes between address and CR
    bool complete = false;     // SOH, address, text, CR and checksum all arrived
    bool checksum_ok = false;  // complete and the checksum byte matched
};

// Picks request frames out of the received byte stream. Bytes before a SOH
// are skipped. A SOH in the middle of a frame starts a new frame; the broken
// one is handed out as incomplete, as is a frame whose text grows past
// kMaxCommandText and a frame cut off by Flush().
class RequestParser {
public:
    // Feeds received bytes; returns the frames (complete or broken) they ended.
    std::vector<RequestFrame> Feed(const std::uint8_t* data, std::size_t size);
    // Ends a frame in progress (the other end went away); returns it as
    // incomplete, or nothing when no frame was in progress.
    std::vector<RequestFrame> Flush();
    bool InFrame() const { return state_ != State::kIdle; }
    // Bytes skipped while waiting for SOH since the start.
    std::uint64_t SkippedBytes() const { return skipped_; }

private:
    enum class State { kIdle, kAddress, kText, kChecksum };
    void Begin();
    RequestFrame Take(bool complete, bool checksum_ok);

    State state_ = State::kIdle;
    RequestFrame current_;
    std::uint64_t skipped_ = 0;
};

// "01 30 49 0D 86": bytes as upper-case hexadecimal pairs separated by spaces.
std::string HexBytes(const Bytes& bytes);
// Text made printable on one line: bytes below 32, 127 and above, the
// backslash and the double quote are written as \xNN.
std::string PrintableText(std::string_view text);

}  // namespace sim
