// Commands from the broker, read with the command line's own rules.
#include "serve/ServeRequests.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "words/CommandWords.h"
#include "words/LocalTime.h"
#include "protocol/BoardCommands.h"
#include "support/TerminalText.h"
#include "words/Json.h"

namespace serve {
using namespace words;

namespace {

// The arguments of a payload: split at single spaces, so that a stray space
// or a line end makes an argument that the checks refuse.
std::vector<std::string> Arguments(const std::string& payload)
{
    // An empty payload gives no arguments at all, not one empty argument. Otherwise "0  2" with
    // two spaces gives "0", "" and "2", and "0 2" with a line end keeps that line end in its last
    // argument.
    std::vector<std::string> args;
    if (payload.empty())
        return args;
    size_t from = 0;
    for (;;) {
        const size_t space = payload.find(' ', from);
        // At the last argument space is npos, so the count is larger than what is left and substr
        // stops at the end of the text.
        args.push_back(payload.substr(from, space - from));
        if (space == std::string::npos)
            return args;
        from = space + 1;
    }
}

}  // namespace

// The name is set before any check, so a refused command still has one for the log. Each refusal
// returns with command null and the reason in refusal.
OneShot ReadOneShot(const std::string& command, const std::string& payload)
{
    OneShot shot;
    shot.name = payload.empty() ? command : command + " " + payload;
    if (std::find(std::begin(OneShotNames), std::end(OneShotNames), command) == std::end(OneShotNames)) {
        shot.refusal = "unknown command \"" + TerminalText(command) + "\"";
        return shot;
    }
    if (command == "set-clock") {
        shot.command = &Board::CommandOf(Board::CommandId::SetClock);
        if (payload.empty())
            return shot;  // the PC's time as it goes out
        if (const auto at = ParseLocalTime(payload)) {
            shot.payload = Board::SetClockDigits(*at);
            return shot;
        }
        // The command was set above before the time was read, so it is cleared again: a refused
        // shot must not carry a command.
        shot.command = nullptr;
        shot.refusal = "set-clock: needs nothing or a time as \"YYYY-MM-DD hh:mm:ss\"";
        return shot;
    }
    // The words are laid out as on the command line, the command first. An empty payload gives
    // {"reset"} for reset but {"text", ""} for text, whose one argument is there even when empty.
    std::vector<std::string> typed = {command};
    if (command == "text")
        typed.push_back(payload);  // the whole text, spaces and all
    else
        for (const std::string& arg : Arguments(payload))
            typed.push_back(arg);
    const BoardCommandWords c = ReadBoardCommand(typed);
    // An empty command text is refused here too, because its first character is read below to find
    // the command.
    if (!c.error.empty() || c.commandText.empty()) {
        shot.refusal = c.error.empty() ? command + ": not a command for a board" : TerminalText(c.error);
        return shot;
    }
    shot.command = Board::CommandByLetter(c.commandText[0]);
    shot.payload = c.commandText.substr(1);
    return shot;
}

LineRequest OneShotRequest(DoorId door, const std::string& address, const std::string& command,
    const std::string& payload, uint64_t receivedMicros)
{
    OneShot shot = ReadOneShot(command, payload);
    LineRequest r;
    r.door = door;
    r.name = shot.name;
    r.receivedMicros = receivedMicros;
    r.command = shot.command;
    r.payload = std::move(shot.payload);
    r.refusal = std::move(shot.refusal);
    // An address that is not a number from 0 to 7 leaves 0 in r.address only as a filler. The
    // request is refused below, and that reason replaces one the command itself may have had.
    const auto number = Number(address, 0, 7);
    r.address = number.value_or(0);
    if (!number) {
        r.command = nullptr;
        r.refusal = "no board at address " + TerminalText(address) + " on this line";
    }
    return r;
}

std::string OutcomeWord(const LineOutcome& outcome)
{
    if (outcome.verdict != Verdict::Exchanged)
        return VerdictWord(outcome.verdict);
    const ExchangeResult& result = outcome.exchange.result;
    return result.Answered() ? "answered" : ReasonLabel(result.outcome);
}

std::string ResponseJson(const LineRequest& request, const LineOutcome& outcome, uint64_t nowMicros)
{
    char seconds[32];
    // Both times are unsigned, so nowMicros must not be earlier than receivedMicros. 2500000 less
    // 1000000 gives "1.500", which goes into the object unquoted, as a number.
    std::snprintf(seconds, sizeof seconds, "%.3f", double(nowMicros - request.receivedMicros) / 1e6);
    std::vector<std::pair<std::string, std::string>> members = {
        {"command", JsonName(request.name)},  // as it came: UTF-8, a stray byte as its Latin-1 character
        {"outcome", JsonString(OutcomeWord(outcome))},
        {"answer", JsonString(outcome.exchange.answer)},
        {"seconds", seconds},
    };
    if (!outcome.reason.empty())
        members.emplace_back("reason", JsonName(outcome.reason));  // it may quote a character of the command
    return JsonObject(members);
}

}  // namespace serve
