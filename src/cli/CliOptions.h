// The command line of merovin-cli: the port, settings, address, retries and
// output options, and the one command with its arguments, checked and turned
// into what goes to the board.
#pragma once
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "serve/ServeOptions.h"
#include "words/CommandWords.h"

namespace cli {

using words::Query;

enum class Action {
    None,
    Read,      // queries, retried on failure
    SetClock,  // the PC's local time or --at
    Command,   // a command text whose answer is only checked; never sent twice
    Scan,      // a clock query to each address 0 to 7
    Ports,     // the machine's serial devices; the board is not asked
    Watch,     // queries asked round after round, one row each, until a signal or --count
    Serve,     // every board of the line polled and published to an MQTT broker, until a signal
};

// How watch prints its rows.
enum class RowFormat { Text, Csv, Json };

struct Options {
    std::string port;            // --port DEVICE
    int com = 0;                 // --com N (1 to 8), 0 when not given
    std::string settingsPath;    // --settings FILE, else the window's settings file
    std::optional<int> address;  // --address 0-7
    int retries = 2;             // --retries N: repeats of a failed query
    bool json = false;
    bool help = false;
    bool version = false;     // --version
    std::string metricsPath;  // --metrics FILE: the link's counters for Prometheus

    // Watch: a round every watchEveryMs, watchCount rounds (0: until a signal).
    int watchEveryMs = 1000;
    int watchCount = 0;
    bool csv = false;  // --csv

    serve::ServeOptions serve;  // serve: the boards and the broker

    Action action = Action::None;
    std::vector<Query> queries;  // Read, Watch: in the order they are asked
    std::optional<std::tm> at;   // SetClock: --at, else the time of sending
    std::string commandText;     // Command: what follows the address in the frame
    std::string commandName;     // the command as typed, for messages ("start 0")

    std::string error;  // a usage error, said in one line
};

constexpr int MaxRetries = 100;
constexpr int MaxWatchEveryMs = 86'400'000;  // a day
constexpr int MinWatchEveryMs = 100;

// The format of watch's rows: --csv, --json, else text.
RowFormat WatchFormat(const Options& o);

Options ParseArguments(int argc, const char* const argv[]);
std::string UsageText(const std::string& program);

}  // namespace cli
