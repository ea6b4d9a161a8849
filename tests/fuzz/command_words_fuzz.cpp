// libFuzzer target for the command words, where outside text reaches them:
// a broker's message or a page's POST as both doors hand it on (address,
// command and payload into serve::OneShotRequest), and the command line's
// words (words::ReadBoardCommand). A command taken makes a frame that the
// board's own frame check takes, for the board, command and payload the words
// name (the display text the same text again, out0's number, set-clock's
// time digit for digit); no control byte, no byte Windows-1250 leaves
// undefined, and outside the display text nothing but printable ASCII reaches
// a payload. A refusal is safe on a terminal.
// The first byte chooses the entry. Doors: the next byte gives the address's
// length (0 to 3), the one after the command (below 128 one of the names
// serve takes, else that many bytes mod 16 of text), the rest is the payload.
// Command line: the words, split at NUL as a command line's are.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "protocol/Frames.h"
#include "serve/ServeRequests.h"
#include "support/DisplayText.h"
#include "support/TerminalText.h"
#include "words/CommandWords.h"

namespace {

using Board::CommandId;

struct Input {
    const uint8_t* at;
    const uint8_t* end;
    uint8_t Byte() { return at < end ? *at++ : 0; }
    std::string Text(size_t n)
    {
        n = std::min(n, size_t(end - at));
        std::string s(reinterpret_cast<const char*>(at), n);
        at += n;
        return s;
    }
    std::string Rest() { return Text(size_t(end - at)); }
};

bool SentToTheBoard(unsigned char b)
{
    const bool undefined = b == 0x81 || b == 0x83 || b == 0x88 || b == 0x90 || b == 0x98;
    return b >= 0x20 && b != 0x7F && !undefined;
}

bool Digits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The frame that goes to board `address` ('0' to '7') is the board's: its
// frame check takes it as this command with this payload.
void BoardTakes(char address, const Board::Command& command, const std::string& payload)
{
    const Board::RequestRead read = Board::ReadRequestFrame(Board::RequestFrame(address, command.letter + payload));
    Require(read.command == &command && read.payload == payload && read.address == address,
        "the board's frame check takes the frame the words make");
    for (const char c : payload)
        Require(SentToTheBoard(static_cast<unsigned char>(c)), "no control or undefined byte in a payload");
    if (command.payload != Board::Payload::DisplayText)
        for (const char c : payload)
            Require(c > 0x20 && c < 0x7F, "printable ASCII only, but in a display text");
}

// The command the words name, as their arguments say: `args` as they were
// typed after the command's name.
void NamesWhatWasAsked(const std::string& name, const std::vector<std::string>& args, const Board::Command& command,
    const std::string& payload)
{
    if (name == "start" || name == "reset") {
        const bool one = std::stoi(args.at(0)) == 1;
        const CommandId id = name == "start" ? (one ? CommandId::Start1 : CommandId::Start0)
                                             : (one ? CommandId::Reset1 : CommandId::Reset0);
        Require(command.id == id && payload.empty(), "start and reset of the stopwatch named");
    } else if (name == "lap") {
        const int watch = std::stoi(args.at(0)), lap = std::stoi(args.at(1));
        const CommandId first = watch == 0 ? CommandId::Lap00 : CommandId::Lap10;
        Require(watch <= 1 && lap <= 3 && command.id == CommandId(int(first) + lap) && payload.empty(),
            "the lap named of the stopwatch named");
    } else if (name == "text") {
        Require(command.id == CommandId::Text && DisplayTextUtf8(payload) == args.at(0),
            "the board shows the text that was sent, whole");
    } else if (name == "mode") {
        const char letter = args.at(0).size() == 1 ? char(args.at(0)[0] & ~0x20) : 0;
        Require(command.id == CommandId::Mode && payload == std::string(1, letter), "the mode letter, upper case");
    } else if (name == "mask") {
        Require(command.id == CommandId::Mask && payload == args.at(0), "the mask's two characters as given");
    } else if (name == "out0") {
        Require(command.id == CommandId::Out0 && Digits(args.at(0))
                && std::stoul(payload, nullptr, 16) == std::stoul(args.at(0)),
            "out0's number in hexadecimal digits");
    } else {
        Require(false, "only a command's name makes a command");
    }
}

// "YYYY-MM-DD hh:mm:ss": a real moment, sent as its two-digit fields from
// the seconds to the year, each units first.
void ClockTime(const std::string& text, const std::string& payload)
{
    const int at[] = {17, 14, 11, 8, 5, 2};
    std::string digits;
    for (const int i : at)
        digits += {text.at(size_t(i) + 1), text.at(size_t(i))};
    Require(payload == digits, "set-clock sends the time's own digits");
    std::tm t{};
    t.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    t.tm_mon = std::stoi(text.substr(5, 2)) - 1;
    t.tm_mday = std::stoi(text.substr(8, 2));
    t.tm_hour = std::stoi(text.substr(11, 2));
    t.tm_min = std::stoi(text.substr(14, 2));
    t.tm_sec = std::stoi(text.substr(17, 2));
    std::tm back = t;
    const std::time_t when = timegm(&back);
    Require(when != std::time_t(-1) && back.tm_year == t.tm_year && back.tm_mon == t.tm_mon && back.tm_mday == t.tm_mday
            && back.tm_hour == t.tm_hour && back.tm_min == t.tm_min && back.tm_sec == t.tm_sec,
        "set-clock takes only a real moment");
}

void Doors(Input& in)
{
    const size_t addressLength = in.Byte() % 4;
    const uint8_t pick = in.Byte();
    const std::string address = in.Text(addressLength);
    const std::string command
        = pick < 128 ? serve::OneShotNames[pick % std::size(serve::OneShotNames)] : in.Text(pick % 16);
    const std::string payload = in.Rest();
    const serve::LineRequest r = serve::OneShotRequest(0, address, command, payload, 0);
    Require((r.command == nullptr) != r.refusal.empty(), "a command or a refusal, never both");
    Require(TerminalText(r.refusal) == r.refusal, "a refusal is safe on a terminal");
    if (!r.command)
        return;
    Require(Digits(address) && address.size() <= 9 && std::stoi(address) == r.address && r.address <= 7,
        "a board address 0 to 7, in digits");
    const char board = char('0' + r.address);
    if (command == "set-clock") {
        Require(r.command->id == CommandId::SetClock, "set-clock sets the clock");
        if (!payload.empty()) {
            ClockTime(payload, r.payload);
            return BoardTakes(board, *r.command, r.payload);
        }
        // The PC's time, taken as the frame goes out.
        Require(r.payload.empty(), "set-clock without a time takes the PC's when it is sent");
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return BoardTakes(board, *r.command, Board::SetClockDigits(local));
    }
    std::vector<std::string> args;
    if (command == "text") {
        args.push_back(payload);
    } else {
        for (size_t from = 0; !payload.empty();) {  // at single spaces, as the doors split them
            const size_t space = payload.find(' ', from);
            args.push_back(payload.substr(from, space - from));
            if (space == std::string::npos)
                break;
            from = space + 1;
        }
    }
    NamesWhatWasAsked(command, args, *r.command, r.payload);
    BoardTakes(board, *r.command, r.payload);
}

void CommandLine(Input& in)
{
    std::vector<std::string> words;
    const std::string rest = in.Rest();
    for (size_t from = 0; from < rest.size();) {
        const size_t nul = std::min(rest.find('\0', from), rest.size());
        words.push_back(rest.substr(from, nul - from));
        from = nul + 1;
    }
    const words::BoardCommandWords c = words::ReadBoardCommand(words);
    static const char* const names[] = {"text", "mode", "mask", "out0", "start", "reset", "lap"};
    const bool named = !words.empty() && std::find(std::begin(names), std::end(names), words[0]) != std::end(names);
    Require(c.known == named, "known exactly for the name of a command with a text");
    Require(c.commandText.empty() || c.error.empty(), "a command or an error, never both");
    Require(!c.known || !c.commandText.empty() || !c.error.empty(), "a known command is made or refused");
    Require(c.known || (c.commandText.empty() && c.error.empty()), "nothing for other words");
    if (!c.error.empty()) {
        Require(c.error.compare(0, words[0].size() + 2, words[0] + ": ") == 0, "an error names its command");
        Require(TerminalText(c.error) == c.error, "an error is safe on a terminal");
    }
    if (c.commandText.empty())
        return;
    const Board::Command* command = Board::CommandByLetter(c.commandText[0]);
    Require(command != nullptr, "a command of the board's table");
    const std::vector<std::string> args(words.begin() + 1, words.end());
    NamesWhatWasAsked(words[0], args, *command, c.commandText.substr(1));
    BoardTakes('0', *command, c.commandText.substr(1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, data + size};
    if (in.Byte() % 2 == 0)
        Doors(in);
    else
        CommandLine(in);
    return 0;
}
