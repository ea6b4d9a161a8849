// The Telnet side of an RFC 2217 device server: data bytes with IAC doubled
// on the way out, commands and option talk taken out of what comes in, and
// the COM-PORT-OPTION requests and the server's answers to them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::telnet {

constexpr uint8_t IAC = 255;
constexpr uint8_t DONT = 254;
constexpr uint8_t DO = 253;
constexpr uint8_t WONT = 252;
constexpr uint8_t WILL = 251;
constexpr uint8_t SB = 250;
constexpr uint8_t SE = 240;

constexpr uint8_t OptBinary = 0;
constexpr uint8_t OptSuppressGoAhead = 3;
constexpr uint8_t OptComPort = 44;

// The client's COM-PORT-OPTION commands; the server answers each with its
// own code plus 100 and the value it set.
constexpr uint8_t SetBaudRate = 1;
constexpr uint8_t SetDataSize = 2;
constexpr uint8_t SetParity = 3;
constexpr uint8_t SetStopSize = 4;
constexpr uint8_t ServerReplyOffset = 100;

// Parity values of SET-PARITY.
constexpr uint8_t ParityNone = 1;
constexpr uint8_t ParityOdd = 2;
constexpr uint8_t ParityEven = 3;

// Appends data to out with every IAC doubled.
void AppendEscaped(const uint8_t* data, size_t count, std::vector<uint8_t>& out);

// Appends the three-byte option command IAC verb option.
void AppendOption(uint8_t verb, uint8_t option, std::vector<uint8_t>& out);

// Appends IAC SB COM-PORT-OPTION command value IAC SE, the value big-endian
// in valueBytes bytes (4 for the speed, 1 for the others), IAC doubled.
void AppendComPortRequest(uint8_t command, uint32_t value, size_t valueBytes, std::vector<uint8_t>& out);

// What the server said to an option: nothing yet, yes (DO / WILL) or no.
enum class Answer : uint8_t { None, Yes, No };

// Takes received bytes apart. Keeps its place between calls, so a command
// split over two reads is understood; a subnegotiation longer than any this
// client reads is skipped to its end.
class Decoder {
public:
    // Feeds count bytes: the data bytes among them go to data (which has room
    // for count bytes) and their number is returned; what the protocol
    // requires in return (refusing options that were not asked for) is
    // appended to reply.
    size_t Feed(const uint8_t* in, size_t count, uint8_t* data, std::vector<uint8_t>& reply);

    // The server's answer to our WILL option (DO or DONT).
    Answer ServerDo(uint8_t option) const { return serverDo_[option]; }
    // The server's answer to our DO option (WILL or WONT).
    Answer ServerWill(uint8_t option) const { return serverWill_[option]; }
    // The value the server reported for a COM-PORT-OPTION command (1 to 4):
    // true once its answer came.
    bool ComPortAnswer(uint8_t command, uint32_t& value) const;

private:
    enum class State : uint8_t { Data, Command, Option, Sub, SubCommand };
    void Verb(uint8_t option, std::vector<uint8_t>& reply);
    void EndSub();

    State state_ = State::Data;
    uint8_t verb_ = 0;
    static constexpr size_t SubMax = 8;  // option, command, a four-byte value and a little more
    std::array<uint8_t, SubMax> sub_{};
    size_t subLength_ = 0;
    bool subTooLong_ = false;
    std::array<Answer, 256> serverDo_{};
    std::array<Answer, 256> serverWill_{};
    std::array<uint32_t, 5> comValue_{};
    std::array<bool, 5> comSeen_{};
};

}  // namespace platform::telnet
