// Frames made and read: the one frame code every program and serve use.
#include "protocol/Frames.h"

#include <algorithm>
#include <cctype>

namespace Board {
namespace {

constexpr uint8_t Start = 0x01;
constexpr uint8_t AnswerStart = 0x03;
constexpr uint8_t End = 0x0D;

// Neither the address nor the text is checked here; both go in as given.
std::string Frame(uint8_t start, char address, const std::string& text)
{
    std::string f;
    f += char(start);
    f += address;
    f += text;
    f += char(End);
    // At this point the string ends with the CR, so the sum covers everything after the start
    // byte. Address '0' with text "1" gives 30 + 31 + 0D = 6E, in hexadecimal.
    f += char(FrameSum(reinterpret_cast<const uint8_t*>(f.data()) + 1, f.size() - 1));
    return f;
}

bool All(const std::string& s, int (*is)(int))
{
    // The cast keeps bytes from 80 up from reaching the ctype functions as negative values. An
    // empty string passes, so callers test the size too.
    return std::all_of(s.begin(), s.end(), [is](char c) { return is((unsigned char)c) != 0; });
}

// Whether the payload is of the command's kind.
bool PayloadFits(Payload kind, const std::string& p)
{
    switch (kind) {
    case Payload::None:
        return p.empty();
    case Payload::ClockDigits:
        return p.size() == 12 && All(p, isdigit);
    // Four bytes of framing and the command character leave at most 123 bytes of text; an empty
    // text fits.
    case Payload::DisplayText:
        return p.size() + 4 + 1 <= RequestFrameMax;
    case Payload::MaskText:
        return p.size() == 2 && All(p, isalnum);
    case Payload::Out0Value:
        return p.size() == 4 && All(p, isxdigit);
    case Payload::ModeLetter:
        return p.size() == 1 && p[0] >= 'A' && p[0] <= 'O';
    }
    return false;
}

}  // namespace

uint8_t FrameSum(const uint8_t* from, size_t count)
{
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += from[i];
    // Only the low byte is kept, which is the sum modulo 256.
    return uint8_t(sum);
}

std::string RequestFrame(char address, const std::string& text) { return Frame(Start, address, text); }

std::string AnswerFrame(char address, const std::string& text) { return Frame(AnswerStart, address, text); }

RequestRead ReadRequestFrame(const std::string& frame)
{
    // Address and command are filled in only after the last check, so a refused frame leaves the
    // command null.
    RequestRead r;
    auto refuse = [&r](const char* why) {
        r.refusal = why;
        return r;
    };
    // Five bytes are start, address, one command character, CR and sum. The indexing and
    // subtractions below rely on this minimum.
    if (frame.size() < 5 || frame.size() > RequestFrameMax)
        return refuse("a frame of impossible length");
    if (uint8_t(frame[0]) != Start)
        return refuse("no start byte");
    if (frame[1] < '0' || frame[1] > '7')
        return refuse("no board address");
    if (uint8_t(frame[frame.size() - 2]) != End)
        return refuse("no CR before the checksum");
    // Two bytes stay out of the sum: the start byte and the checksum itself.
    if (FrameSum(reinterpret_cast<const uint8_t*>(frame.data()) + 1, frame.size() - 2) != uint8_t(frame.back()))
        return refuse("bad checksum");
    const std::string text = frame.substr(2, frame.size() - 4);
    // Also catches a second CR within the text, which would end the frame early for a reader.
    // Bytes from 80 up pass.
    if (std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; }))
        return refuse("a control byte inside the frame");
    const Command* command = CommandByLetter(text[0]);
    if (!command)
        return refuse("a command the board does not know");
    if (!PayloadFits(command->payload, text.substr(1)))
        return refuse("a payload that does not fit its command");
    r.address = frame[1];
    r.command = command;
    r.payload = text.substr(1);
    return r;
}

}  // namespace Board
