/*
 * Builds answer frames, picks request frames out of a byte stream, and writes bytes as readable
 * text. RequestParser keeps its state and the frame in progress between calls of Feed, so a
 * request may arrive in pieces of any size. Begin opens a frame and Take hands it out and goes
 * back to idle, so on a SOH inside a frame Take must run before Begin.
 */
#include "Frame.h"

#include <cstdio>

namespace sim {

std::uint8_t Checksum(const std::uint8_t* data, std::size_t size)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += data[i];
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

std::uint8_t Checksum(std::string_view data)
{
    return Checksum(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

namespace {
// ETX, address, text, CR if asked for, and the sum of everything after ETX.
Bytes AnswerFrame(char address, std::string_view text, bool withCr)
{
    Bytes frame;
    frame.reserve(text.size() + 4);
    frame.push_back(kEtx);
    frame.push_back(static_cast<std::uint8_t>(address));
    frame.insert(frame.end(), text.begin(), text.end());
    if (withCr)
        frame.push_back(kCr);
    // The sum is taken before its own byte is appended and skips the ETX. Address '0' with text
    // "O" gives 30 + 4F + 0D = 8C in hexadecimal, or 7F without the CR.
    frame.push_back(Checksum(frame.data() + 1, frame.size() - 1));
    return frame;
}
}  // namespace

Bytes BuildAnswerFrameWithoutCr(char address, std::string_view text) { return AnswerFrame(address, text, false); }

Bytes BuildAnswerFrame(char address, std::string_view text) { return AnswerFrame(address, text, true); }

void RequestParser::Begin()
{
    current_ = RequestFrame{};
    current_.bytes.push_back(kSoh);
    state_ = State::kAddress;
}

RequestFrame RequestParser::Take(bool complete, bool checksum_ok)
{
    RequestFrame out = std::move(current_);
    out.complete = complete;
    out.checksum_ok = checksum_ok;
    // A moved-from frame has unspecified contents, so it is replaced before the next use.
    current_ = RequestFrame{};
    state_ = State::kIdle;
    return out;
}

std::vector<RequestFrame> RequestParser::Feed(const std::uint8_t* data, std::size_t size)
{
    std::vector<RequestFrame> done;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        switch (state_) {
        case State::kIdle:
            if (b == kSoh) {
                Begin();
            } else {
                ++skipped_;
            }
            break;
        case State::kAddress:
            if (b == kSoh) {  // a new frame starts before this one had an address
                done.push_back(Take(false, false));
                Begin();
                break;
            }
            current_.bytes.push_back(b);
            current_.address = static_cast<char>(b);
            state_ = State::kText;
            break;
        case State::kText:
            if (b == kSoh) {
                done.push_back(Take(false, false));
                Begin();
                break;
            }
            current_.bytes.push_back(b);
            if (b == kCr) {
                // The CR goes into bytes but not into text. The length test comes after this one,
                // so a text of exactly 124 bytes can still end properly.
                state_ = State::kChecksum;
            } else if (current_.text.size() == kMaxCommandText) {
                // The parser is idle after this, so the rest of the overlong text counts as
                // skipped up to the next SOH.
                done.push_back(Take(false, false));  // overlong: the buffer is full
            } else {
                current_.text.push_back(static_cast<char>(b));
            }
            break;
        case State::kChecksum: {
            // No test for SOH here, since 01 is a valid checksum value. For 01 30 49 0D 86 the
            // size is 5, so the three bytes 30 49 0D are summed and give 86.
            current_.bytes.push_back(b);
            // Everything after SOH up to and including the CR.
            const std::uint8_t sum = Checksum(current_.bytes.data() + 1, current_.bytes.size() - 2);
            done.push_back(Take(true, sum == b));
            break;
        }
        }
    }
    return done;
}

std::vector<RequestFrame> RequestParser::Flush()
{
    std::vector<RequestFrame> done;
    if (state_ != State::kIdle)
        done.push_back(Take(false, false));
    return done;
}

std::string HexBytes(const Bytes& bytes)
{
    std::string out;
    out.reserve(bytes.size() * 3);
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        if (i)
            out.push_back(' ');
        out += buf;
    }
    return out;
}

std::string PrintableText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    char buf[8];
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // The unsigned copy keeps bytes from 128 up from turning negative. Escaping the backslash
        // itself keeps a literal \x0D in the text apart from an escaped CR.
        if (u < 32 || u >= 127 || c == '\\' || c == '"') {
            std::snprintf(buf, sizeof buf, "\\x%02X", u);
            out += buf;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace sim
