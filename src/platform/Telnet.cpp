// Telnet escaping and command handling for RFC 2217 device servers.
#include "platform/Telnet.h"

namespace platform::telnet {
namespace {

// The options this client asks for; anything else the server offers or asks
// for is refused.
bool Wanted(uint8_t option) { return option == OptBinary || option == OptSuppressGoAhead || option == OptComPort; }

}  // namespace

void AppendEscaped(const uint8_t* data, size_t count, std::vector<uint8_t>& out)
{
    for (size_t i = 0; i < count; ++i) {
        out.push_back(data[i]);
        if (data[i] == IAC)
            out.push_back(IAC);
    }
}

void AppendOption(uint8_t verb, uint8_t option, std::vector<uint8_t>& out)
{
    out.insert(out.end(), {IAC, verb, option});
}

void AppendComPortRequest(uint8_t command, uint32_t value, size_t valueBytes, std::vector<uint8_t>& out)
{
    out.insert(out.end(), {IAC, SB, OptComPort, command});
    uint8_t bytes[4];
    for (size_t i = 0; i < valueBytes; ++i)
        bytes[i] = uint8_t(value >> (8 * (valueBytes - 1 - i)));
    AppendEscaped(bytes, valueBytes, out);
    out.insert(out.end(), {IAC, SE});
}

size_t Decoder::Feed(const uint8_t* in, size_t count, uint8_t* data, std::vector<uint8_t>& reply)
{
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = in[i];
        switch (state_) {
        case State::Data:
            if (b == IAC)
                state_ = State::Command;
            else
                data[n++] = b;
            break;
        case State::Command:
            state_ = State::Data;
            if (b == IAC) {
                data[n++] = IAC;  // an escaped data byte
            } else if (b >= WILL && b <= DONT) {
                verb_ = b;
                state_ = State::Option;
            } else if (b == SB) {
                subLength_ = 0;
                subTooLong_ = false;
                state_ = State::Sub;
            }
            // Any other command (NOP, GA, a stray SE ...) carries nothing for us.
            break;
        case State::Option:
            Verb(b, reply);
            state_ = State::Data;
            break;
        case State::Sub:
            if (b == IAC) {
                state_ = State::SubCommand;
            } else if (subLength_ < SubMax) {
                sub_[subLength_++] = b;
            } else {
                subTooLong_ = true;
            }
            break;
        case State::SubCommand:
            if (b == SE) {
                EndSub();
                state_ = State::Data;
            } else if (b == IAC) {  // an escaped 255 inside the subnegotiation
                if (subLength_ < SubMax)
                    sub_[subLength_++] = IAC;
                else
                    subTooLong_ = true;
                state_ = State::Sub;
            } else {
                // IAC followed by anything else ends a broken subnegotiation;
                // the byte is read as a command of its own.
                state_ = State::Command;
                --i;
            }
            break;
        }
    }
    return n;
}

void Decoder::Verb(uint8_t option, std::vector<uint8_t>& reply)
{
    switch (verb_) {
    case DO:
        serverDo_[option] = Answer::Yes;
        if (!Wanted(option))
            AppendOption(WONT, option, reply);
        break;
    case DONT:
        serverDo_[option] = Answer::No;
        break;
    case WILL:
        serverWill_[option] = Answer::Yes;
        if (!Wanted(option) || option == OptComPort)
            AppendOption(DONT, option, reply);
        break;
    case WONT:
        serverWill_[option] = Answer::No;
        break;
    default:
        break;
    }
}

void Decoder::EndSub()
{
    // Only the server's answers to the four settings are read:
    // COM-PORT-OPTION, command + 100, value (4 bytes for the speed, else 1).
    if (subTooLong_ || subLength_ < 3 || sub_[0] != OptComPort)
        return;
    const uint8_t command = uint8_t(sub_[1] - ServerReplyOffset);
    if (sub_[1] <= ServerReplyOffset || command > SetStopSize)
        return;
    const size_t size = command == SetBaudRate ? 4 : 1;
    if (subLength_ != 2 + size)
        return;
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value = (value << 8) | sub_[2 + i];
    comValue_[command] = value;
    comSeen_[command] = true;
}

bool Decoder::ComPortAnswer(uint8_t command, uint32_t& value) const
{
    if (command < SetBaudRate || command > SetStopSize || !comSeen_[command])
        return false;
    value = comValue_[command];
    return true;
}

}  // namespace platform::telnet
