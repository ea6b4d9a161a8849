// Reading merovin-cli's command line: options anywhere before "--", the
// command and its arguments checked the way the window's fields check them.
#include "cli/CliOptions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "platform/PortMap.h"
#include "platform/ProgramDir.h"
#include "protocol/BoardCommands.h"
#include "protocol/prik_232.h"
#include "words/LocalTime.h"

namespace cli {
using namespace words;



namespace {

// The command words after the options; sets the action or the error.
void ParseCommand(const std::vector<std::string>& words, Options& o)
{
    // Needs at least one word; ParseArguments reports "no command given" before it would call this
    // with none.
    const std::string& name = words[0];
    const size_t args = words.size() - 1;
    // Returns void, so that "return fail(...)" can set the error and leave this function in one
    // statement.
    auto fail = [&o, &name](const std::string& what) { o.error = name + ": " + what; };
    auto command = [&o](const std::string& text) {
        o.action = Action::Command;
        o.commandText = text;
    };
    // The words are joined again with single spaces, so "lap 0 2" is kept as typed whatever the
    // spacing on the command line was. This happens before any check, so commandName is filled for
    // a refused command too.
    std::string typed = name;
    for (size_t i = 1; i < words.size(); ++i)
        typed += " " + words[i];
    o.commandName = typed;

    if (name == "read" || name == "watch") {
        // "read" takes exactly one query word, "watch" one or more; "read all" still counts as one
        // word.
        if (args == 0 || (name == "read" && args != 1))
            return fail(std::string(name == "read" ? "needs one" : "needs one or more")
                + " of temp, clock, stopwatches, laps, inputs, all");
        o.action = name == "read" ? Action::Read : Action::Watch;
        for (size_t i = 1; i < words.size(); ++i) {
            // Remembers the length so that a word which added nothing can be noticed below.
            // Queries keep the order in which they were first named: "watch clock all" puts clock
            // first and then the others in the table's order.
            const size_t before = o.queries.size();
            for (const auto& [word, query] : words::QueryWords)
                if ((words[i] == word || words[i] == "all")
                    && std::find(o.queries.begin(), o.queries.end(), query) == o.queries.end())
                    o.queries.push_back(query);
            // Tells a repeated word from an unknown one: in "watch temp temp" the second adds no
            // query but is known, so it passes and temp is asked once a round. The parameter
            // called words does not hide the namespace, because a name before "::" is looked up
            // among namespaces and types only.
            const bool known = std::any_of(
                std::begin(words::QueryWords), std::end(words::QueryWords), [&](const auto& t) { return words[i] == t.word; });
            if (o.queries.size() == before && !known && words[i] != "all")
                return fail("\"" + words[i] + "\" is not one of temp, clock, stopwatches, laps, inputs, all");
        }
    } else if (name == "serve") {
        if (args != 0)
            return fail("takes no argument (its options come before it: --mqtt URL ...)");
        o.action = Action::Serve;
    } else if (name == "set-clock" || name == "scan" || name == "ports") {
        if (args != 0)
            return fail("takes no argument");
        // The three words share the check for arguments; set-clock is what remains after scan and
        // ports. Its time comes from --at, which ParseArguments handles after this function.
        o.action = name == "scan" ? Action::Scan : name == "ports" ? Action::Ports : Action::SetClock;
    } else if (const auto c = words::ReadBoardCommand(words); c.known) {
        // A known command with bad arguments ends here with its own error and leaves the action
        // unset; only a word that ReadBoardCommand does not know goes on to "unknown command".
        o.error = c.error;
        if (c.error.empty())
            command(c.commandText);
    } else {
        o.error = "unknown command \"" + name + "\"";
    }
}

// "temp,inputs" or "all": the queries in the table's order of words; the
// error, or empty.
std::string ReadQueryList(const std::string& text, std::vector<Query>& queries)
{
    // The commas added at both ends let each name be found only as a whole item: "temp,inputs"
    // becomes ",temp,inputs,", which contains ",temp," but would not match for "tem".
    const std::string wanted = "," + text + ",";
    for (const auto& [word, query] : words::QueryWords)
        if (text == "all" || wanted.find("," + std::string(word) + ",") != std::string::npos)
            queries.push_back(query);
    // One more than the number of commas is the number of items typed. It must equal the number of
    // queries found, which refuses unknown, repeated and blank items alike: "temp,temp" and
    // "temp,foo" each have two items but find one query. The comparison relies on queries being
    // empty on entry, since the loop only appends.
    size_t words = 1;
    for (char c : text)
        words += c == ',';
    if (text != "all" && (queries.empty() || queries.size() != words))
        return "--queries needs distinct names of temp, clock, stopwatches, laps, inputs separated by commas, or all";
    return {};
}

}  // namespace

Options ParseArguments(int argc, const char* const argv[])
{
    Options o;
    std::vector<std::string> words;
    // These three texts are kept raw until the whole line is read, because an option may stand
    // before its command and only the command decides whether it is allowed. An optional also
    // keeps an option given with an empty value apart from one not given.
    std::optional<std::string> atText;
    std::optional<std::string> everyText;
    std::optional<std::string> queriesText;
    // Records that --count was typed, so that the check for watch does not depend on the default
    // of watchCount.
    bool countGiven = false;
    bool optionsEnded = false;
    // The loop stops at the first error, so that is the one reported and arguments after it are
    // not looked at.
    for (int i = 1; i < argc && o.error.empty(); ++i) {
        const std::string arg = argv[i];
        // rfind with position 0 tests only the beginning of the argument. Whatever does not begin
        // with "--" is a command word, "-h" excepted, and after a bare "--" everything is: "text
        // -- --hello" passes "--hello" on as the text.
        if (optionsEnded || arg.rfind("--", 0) != 0) {
            if (arg == "-h" && !optionsEnded)
                o.help = true;
            else
                words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Flags are compared whole and take no value, so they must be handled before the code
        // below, which would use up the next argument.
        if (arg == "--help" || arg == "--version" || arg == "--json" || arg == "--csv") {
            (arg == "--help" ? o.help : arg == "--version" ? o.version : arg == "--json" ? o.json : o.csv) = true;
            continue;
        }
        // Splits at the first "=", so a value may itself contain one. Without "=", eq is npos and
        // substr returns the whole argument as the name.
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        // The value comes from behind the "=", else from the next argument, whatever that begins
        // with; ++i keeps it from being read again as a word or option. At the end of the line the
        // value is empty, and each option judges that itself.
        std::string value;
        if (eq != std::string::npos)
            value = arg.substr(eq + 1);
        else if (i + 1 < argc)
            value = argv[++i];
        else
            value.clear();
        // On a bad number the 0 returned is only a filler: o.error is set as well, which ends the
        // loop.
        auto number = [&](int low, int high) {
            const auto v = Number(value, low, high);
            if (!v)
                o.error = name + " needs a whole number " + std::to_string(low) + " to " + std::to_string(high);
            return v.value_or(0);
        };
        // An empty port and a com of 0 stand for "not given" in the check after the loop, so an
        // empty --port is refused here and --com starts at 1.
        if (name == "--port") {
            o.port = value;
            if (value.empty())
                o.error = "--port needs a device";
        } else if (name == "--settings") {
            o.settingsPath = value;
            if (value.empty())
                o.error = "--settings needs a file";
        } else if (name == "--com") {
            o.com = number(1, platform::PortCount);
        } else if (name == "--address") {
            o.address = number(0, 7);
        } else if (name == "--retries") {
            o.retries = number(0, MaxRetries);
        } else if (name == "--at") {
            atText = value;
        } else if (name == "--every") {
            everyText = value;
        } else if (name == "--count") {
            countGiven = true;
            o.watchCount = number(1, 1'000'000'000);
        } else if (name == "--queries") {
            queriesText = value;
        } else if (TakeServeOption(name, value, o.serve, o.error)) {
        } else if (name == "--metrics") {
            o.metricsPath = value;
            if (value.empty())
                o.error = "--metrics needs a file";
        } else {
            // Reached only when TakeServeOption has also declined the name; when it accepts one,
            // it is handed o.serve and o.error to fill, which is why its branch is empty.
            o.error = "unknown option " + name;
        }
    }
    // Help and version need no command, so they leave before the checks; settingsPath then keeps
    // what the line gave, without the default filled in below.
    if (o.help || o.version)
        return o;
    // From here on each check runs only while o.error is empty, so the first fault found is
    // reported and later checks can rely on the earlier ones.
    if (o.error.empty() && !o.port.empty() && o.com != 0)
        o.error = "--port and --com both name the port; give one of them";
    if (o.error.empty() && words.empty())
        o.error = "no command given";
    if (o.error.empty())
        ParseCommand(words, o);
    if (o.error.empty() && atText) {
        // The action is known only now that ParseCommand has run. The second condition stores the
        // parsed time in o.at and tests it in one go.
        if (o.action != Action::SetClock)
            o.error = "--at belongs to set-clock";
        else if (!(o.at = words::ParseLocalTime(*atText)))
            o.error = "--at needs a time as \"YYYY-MM-DD hh:mm:ss\", not \"" + *atText + "\"";
    }
    if (o.error.empty() && o.action != Action::Watch && (everyText || countGiven || o.csv))
        o.error = "--every, --count and --csv belong to watch";
    if (o.error.empty() && o.action != Action::Serve && (queriesText || AnyServeOption(o.serve)))
        o.error = "--queries, --addresses, --mqtt, --http and the other options of serve belong to serve";
    if (o.error.empty() && o.action == Action::Serve) {
        // CheckServeOptions goes first because its result is assigned, not added; moved further
        // down, it would overwrite an error found by the checks below.
        o.error = CheckServeOptions(o.serve);
        if (o.error.empty() && o.address && (o.serve.scanFirst || !o.serve.addresses.empty()))
            o.error = "--address and --addresses both name boards; give one of them";
        // Without --queries the text "all" goes through the same reader, so the default needs no
        // path of its own.
        if (o.error.empty())
            o.error = ReadQueryList(queriesText.value_or("all"), o.serve.queries);
    }
    if (o.error.empty() && !o.metricsPath.empty() && o.action != Action::Watch)
        o.error = "--metrics belongs to watch (a single read leaves nothing to count)";
    if (o.error.empty() && o.csv && o.json)
        o.error = "--csv and --json: give one of them";
    if (o.error.empty() && everyText) {
        // The limit is divided by 1000 because the helper takes it in seconds, while its result is
        // in milliseconds and is checked against both bounds again. The bounds in the message are
        // written out, so they must be changed along with the constants.
        const auto ms = words::Milliseconds(*everyText, MaxWatchEveryMs / 1000);
        if (!ms || *ms < MinWatchEveryMs || *ms > MaxWatchEveryMs)
            o.error = "--every needs seconds from 0.1 to 86400, not \"" + *everyText + "\"";
        else
            o.watchEveryMs = *ms;
    }
    // Filled in after an error as well, so every return except the one for help and version
    // carries a settings path.
    if (o.settingsPath.empty())
        o.settingsPath = platform::DefaultSettingsPath();
    return o;
}

// ParseArguments refuses --csv together with --json, so the order of the tests matters only for
// Options filled in some other way.
RowFormat WatchFormat(const Options& o) { return o.csv ? RowFormat::Csv : o.json ? RowFormat::Json : RowFormat::Text; }

std::string UsageText(const std::string& program)
{
    // Starting with a literal plus program makes the whole chain a std::string. Only the program
    // name, the text length and the settings path are computed; the other limits and defaults,
    // such as COM 1 to 8 or two retries, are plain text and must be edited here when the code
    // changes.
    return "Usage: " + program
        + " [--port DEVICE | --com N] [--settings FILE] [--address 0-7] [--retries N] [--json] COMMAND [ARGS]\n"
          "       "
        + program
        + " [--port DEVICE | --com N] ... [--metrics FILE] [--csv | --json] watch QUERY...\n"
          "\n"
          "Talks to the display board once and exits; the console's window is not needed.\n"
          "\n"
          "Commands:\n"
          "  read temp|clock|stopwatches|laps|inputs|all   ask the board and print what it says\n"
          "  set-clock [--at \"YYYY-MM-DD hh:mm:ss\"]         set the board clock (default: this PC's local time)\n"
          "  text TEXT        show TEXT on the board's display: at most "
        + std::to_string(CommandMax - 1)
        + " characters of the board's\n"
          "                   Central European character set (Windows-1250); any other is refused\n"
          "  mode A..O        select a display mode\n"
          "  mask XY          send the mask (two letters or digits)\n"
          "  out0 N           switch output OUT0 with the value N (0 to 65535)\n"
          "  start 0|1        start stopwatch 0 or 1\n"
          "  lap W N          capture lap N (0 to 3) of stopwatch W (0 or 1)\n"
          "  reset 0|1        reset stopwatch 0 or 1\n"
          "  scan             ask addresses 0 to 7 for their clock and list those that answer\n"
          "                   (an address that stays silent is not asked again)\n"
          "  ports            list the machine's serial devices\n"
          "  watch [--every SECONDS] [--count N] [--csv] QUERY...\n"
          "                   ask the queries (temp, clock, stopwatches, laps, inputs, all) every\n"
          "                   SECONDS (default 1) and print one row per round with its local time;\n"
          "                   a query that failed shows its reason in its cells. Goes on through a\n"
          "                   device that went away, until SIGINT or SIGTERM (status 0) or N rounds\n"
          "  serve            own the line: poll its boards round after round, publish them to an\n"
          "                   MQTT broker, serve them to browsers, share the line with other tools,\n"
          "                   and carry out what they ask, until SIGINT or SIGTERM (status 0). Its\n"
          "                   options, before it (--mqtt, --http, --share, one or more):\n"
          "    --mqtt mqtt://HOST[:PORT] | mqtts://HOST[:PORT]   the broker (1883; 8883 with TLS)\n"
          "    --mqtt-ca FILE           the CA that signed an mqtts:// broker's certificate\n"
          "    --mqtt-user NAME --mqtt-password-file FILE   the password file: this user's, mode 600;\n"
          "                             an empty one and no --mqtt-user: no login\n"
          "    --addresses 0,3,5|all    the boards (default: --address, else the settings'); all: a scan\n"
          "    --queries temp,inputs|all  what each round asks each board (default all)\n"
          "    --topic PREFIX           the topics' prefix (default merovin/HOST/LINE)\n"
          "    --offline-after N        a board is offline after N rounds without an answer (default 3)\n"
          "    --discovery-prefix P     Home Assistant's discovery prefix (default homeassistant;\n"
          "                             empty: no discovery)\n"
          "    --log FILE               every command with its outcome, and the link's lines\n"
          "    --share PATH|[ADDR:]PORT  share the line: a local socket (mode 660, the device's group),\n"
          "                             or TCP on 127.0.0.1 or ADDR; tools talk to it as to the board.\n"
          "                             16 clients per user (socket) or address (TCP), 64 in all; at a\n"
          "                             limit the client quiet longest gives way. A frame begun must\n"
          "                             come whole within 1 s, or it is dropped\n"
          "    --max-wait SECONDS       a request that waited longer for the line is answered\n"
          "                             \"expired\" and never sent (default 2). At most 32 wait, each\n"
          "                             door (broker, pages, share) its own share of them; past it a\n"
          "                             door's request is answered \"busy\" (the share: no answer)\n"
          "    --http [ADDR:]PORT       the browser console on PORT of 127.0.0.1, or of ADDR\n"
          "    --http-tokens FILE       its tokens, \"NAME viewer|operator TOKEN\" per line, mode 600;\n"
          "                             made with one operator token when missing\n"
          "    --http-cert FILE --http-key FILE   HTTPS: the certificate and its private key\n"
          "                             (PEM; the key this user's, mode 600)\n"
          "\n"
          "Values are printed as the window shows them; the temperature always has \".\" as its\n"
          "decimal separator. --port DEVICE is opened as COM1. In text output, control characters\n"
          "in names and texts from the machine or the board are written as \\xHH.\n"
          "\n"
          "Options:\n"
          "  --port DEVICE    the serial device, e.g. /dev/ttyUSB0, or a serial device server:\n"
          "                   tcp://HOST:PORT (raw TCP) or rfc2217://HOST:PORT, or the line that\n"
          "                   serve --share shares: unix:PATH (a device that serve holds and\n"
          "                   shares is reached through its share by itself)\n"
          "  --com N          COM number 1 to 8, mapped through the settings' [Ports] as the window does\n"
          "                   (default: the window's own port, COM= of [General])\n"
          "  --settings FILE  the settings file (default: "
        + platform::DefaultSettingsPath()
        + ")\n"
          "  --address 0-7    the board's address (default: ADR= of the settings, else 0)\n"
          "  --retries N      ask a failed query up to N more times (default 2); commands are never\n"
          "                   sent twice\n"
          "  --json           print one JSON object instead of \"name value\" lines (watch: one per\n"
          "                   row); the machine's names are written as UTF-8, a byte of them that\n"
          "                   is not UTF-8 as the Latin-1 character of that byte; the board's text\n"
          "                   is taken as Windows-1250, the board's character set\n"
          "  --csv            watch: rows as CSV with a header row\n"
          "  --metrics FILE   watch: keep the link's counters in FILE for Prometheus' textfile\n"
          "                   collector, replaced every ten seconds and at the end\n"
          "  --help           show this text\n"
          "  --version        show the program's version\n"
          "\n"
          "Exit status: 0 done; 1 no answer or a damaged answer (the reason on standard error);\n"
          "2 a usage error; 3 the port cannot be opened; 4 the output could not be written.\n";
}

}  // namespace cli
