// Commands from the broker, read with the command line's own rules.
#include "cli/ServeRequests.h"

#include <algorithm>
#include <vector>

#include "cli/CliOptions.h"
#include "protocol/BoardCommands.h"
#include "support/TerminalText.h"

namespace cli {
namespace {

// The arguments of a payload: split at single spaces, so that a stray space
// or a line end makes an argument that the checks refuse.
std::vector<std::string> Arguments(const std::string& payload)
{
    std::vector<std::string> args;
    if (payload.empty())
        return args;
    size_t from = 0;
    for (;;) {
        const size_t space = payload.find(' ', from);
        args.push_back(payload.substr(from, space - from));
        if (space == std::string::npos)
            return args;
        from = space + 1;
    }
}

}  // namespace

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
        shot.command = nullptr;
        shot.refusal = "set-clock: needs nothing or a time as \"YYYY-MM-DD hh:mm:ss\"";
        return shot;
    }
    std::vector<std::string> words = {command};
    if (command == "text")
        words.push_back(payload);  // the whole text, spaces and all
    else
        for (const std::string& arg : Arguments(payload))
            words.push_back(arg);
    const Options o = ParseCommandWords(words);
    if (!o.error.empty() || o.action != Action::Command || o.commandText.empty()) {
        shot.refusal = o.error.empty() ? command + ": not a command for a board" : TerminalText(o.error);
        return shot;
    }
    shot.command = Board::CommandByLetter(o.commandText[0]);
    shot.payload = o.commandText.substr(1);
    return shot;
}

}  // namespace cli
