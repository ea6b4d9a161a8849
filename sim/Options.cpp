/*
 * Turns the command line into an Options value, or an error text, and supplies the help text.
 * Table holds one entry per option with a function that checks the value and stores it;
 * ParseOptions finds the entry, works out where the value comes from and calls that function. An
 * empty string means success all the way through, and the first error ends the parse. --help and
 * --version are not in Table, so ParseOptions and OptionNames each deal with them separately.
 */
#include "Options.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <string_view>

namespace sim {
namespace {

// Accepts a number only when it fills the whole text and lies within lo..hi, both ends included.
// "12a" stops from_chars before the end and is refused, as are an empty text, a leading space or
// plus sign, and a value too large for T. out is written only on success, so a refused value
// leaves the earlier setting in place.
template<typename T> bool ParseInt(std::string_view s, T lo, T hi, T& out)
{
    T v{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// One option as Table describes it. The name includes its leading dashes, as it is compared whole
// with what was typed. When takes_value is false, ParseOptions calls apply with an empty value, so
// such an entry has to ignore it.
struct OptionDef {
    std::string_view name;
    bool takes_value;
    // Stores the value; returns an error text or empty.
    std::function<std::string(std::string_view, Options&)> apply;
};

// what is the option's name and opens the error text: "9" for --address with the range 0 to 7
// gives --address must be a whole number from 0 to 7, not "9". The limits in the message are the
// ones tested, so the two cannot drift apart.
std::string IntInto(std::string_view v, int lo, int hi, int& out, std::string_view what)
{
    if (ParseInt(v, lo, hi, out))
        return {};
    return std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi)
        + ", not \"" + std::string(v) + "\"";
}

// Replaces the whole rate, count and probability together, so a later "0.2" leaves nothing of an
// earlier "3x". A text that ParseFaultRate refuses leaves out as it was.
std::string RateInto(std::string_view v, FaultRate& out)
{
    if (auto r = ParseFaultRate(v)) {
        out = *r;
        return {};
    }
    return "a fault rate is a probability from 0 to 1 (e.g. 0.2) or a count like 3x, not \"" + std::string(v) + "\"";
}

// "0,3,5": addresses 0..7 separated by commas, none twice. Each is one
// digit, so that "03" is not taken for board 3 alone.
std::string AddressesInto(std::string_view v, std::vector<int>& out)
{
    // The addresses gather in a local list, so that an error halfway through leaves out untouched.
    std::vector<int> list;
    for (std::size_t from = 0;;) {
        // Without a further comma, find gives npos and min turns it into the end of the text. For
        // "0,3" the first item is at 0 with the comma at 1; the second starts at 2 and ends at 3,
        // the size, which ends the loop.
        const std::size_t comma = std::min(v.find(',', from), v.size());
        const std::string_view item = v.substr(from, comma - from);
        int a = 0;
        // The length test also refuses the empty items that "", "0,,3" and "0," produce. In "0,"
        // the last item starts at the very end of the text, where substr still gives an empty view
        // and does not throw.
        if (item.size() != 1 || !ParseInt(item, 0, 7, a)) {
            return "--addresses takes addresses from 0 to 7 separated by commas, not \"" + std::string(v) + "\"";
        }
        if (std::find(list.begin(), list.end(), a) != list.end())
            return "--addresses names " + std::to_string(a) + " twice";
        // The order given is kept; nothing sorts the list, and AddressChars returns the addresses
        // in the same order.
        list.push_back(a);
        if (comma == v.size())
            break;
        from = comma + 1;
    }
    out = std::move(list);
    return {};
}

// The one list of options that ParseOptions and OptionNames both read. A new option gets its entry
// here and its lines in HelpText, which is written by hand and does not follow the table.
const std::vector<OptionDef>& Table()
{
    // Built on the first call and kept until the program ends, so the pointer ParseOptions takes
    // to an entry stays valid. The limits given here are what the parser enforces. Names must be
    // unique, because the lookup expects a single match.
    static const std::vector<OptionDef> table = {
        {"--address", true, [](auto v, Options& o) { return IntInto(v, 0, 7, o.address, "--address"); }},
        {"--addresses", true, [](auto v, Options& o) { return AddressesInto(v, o.addresses); }},
        {"--baud", true, [](auto v, Options& o) { return IntInto(v, 0, 4'000'000, o.baud, "--baud"); }},
        {"--turnaround", true,
            [](auto v, Options& o) { return IntInto(v, 0, 60'000, o.turnaround_ms, "--turnaround"); }},
        {"--usb-latency", true,
            [](auto v, Options& o) { return IntInto(v, 0, 255, o.usb_latency_ms, "--usb-latency"); }},
        {"--link", true,
            [](auto v, Options& o) {
                // Stored before it is tested: an empty path from "--link=" does reach the options,
                // but the error returned with it ends the parse.
                o.link = std::string(v);
                return o.link.empty() ? std::string("--link needs a path") : std::string();
            }},
        {"--record", true,
            [](auto v, Options& o) {
                o.record = std::string(v);
                return o.record.empty() ? std::string("--record needs a file name") : std::string();
            }},
        {"--seed", true,
            [](auto v, Options& o) {
                // The type is spelled out because the literal 0 is an int and the other arguments
                // are 64-bit, so the compiler could not deduce one T. Being unsigned, it makes
                // from_chars refuse "-1" instead of wrapping it to a huge seed.
                return ParseInt<std::uint64_t>(v, 0, std::numeric_limits<std::uint64_t>::max(), o.seed)
                    ? std::string()
                    : "--seed must be a whole number, not \"" + std::string(v) + "\"";
            }},
        {"--steady", false,
            [](auto, Options& o) {
                o.steady = true;
                return std::string();
            }},
        {"--stdin-quit", false,
            [](auto, Options& o) {
                o.stdin_quit = true;
                return std::string();
            }},
        {"--no-answer", true, [](auto v, Options& o) { return RateInto(v, o.faults.no_answer); }},
        {"--bad-checksum", true, [](auto v, Options& o) { return RateInto(v, o.faults.bad_checksum); }},
        {"--wrong-address", true, [](auto v, Options& o) { return RateInto(v, o.faults.wrong_address); }},
        {"--stray", true, [](auto v, Options& o) { return RateInto(v, o.faults.stray); }},
        {"--stray-count", true,
            [](auto v, Options& o) { return IntInto(v, 1, 1000, o.faults.stray_count, "--stray-count"); }},
        {"--truncate", true, [](auto v, Options& o) { return RateInto(v, o.faults.truncate); }},
        {"--no-cr", true, [](auto v, Options& o) { return RateInto(v, o.faults.no_cr); }},
        {"--noise", true, [](auto v, Options& o) { return RateInto(v, o.faults.noise); }},
        {"--noise-ms", true,
            [](auto v, Options& o) { return IntInto(v, 1, 600'000, o.faults.noise_ms, "--noise-ms"); }},
        {"--late", true, [](auto v, Options& o) { return RateInto(v, o.faults.late); }},
        {"--late-ms", true, [](auto v, Options& o) { return IntInto(v, 0, 600'000, o.faults.late_ms, "--late-ms"); }},
        {"--hangup-after", true,
            [](auto v, Options& o) {
                // The range starts at 1 although 0 is the setting's own value for never hanging
                // up, so "never" is had by leaving the option out. --return-after is alike: 0
                // means at once, and its "never" is a negative number that cannot be typed.
                return IntInto(v, 1, std::numeric_limits<int>::max(), o.faults.hangup_after, "--hangup-after");
            }},
        {"--return-after", true,
            [](auto v, Options& o) { return IntInto(v, 0, 3'600'000, o.faults.return_after_ms, "--return-after"); }},
    };
    return table;
}

}  // namespace

std::string Options::AddressChars() const
{
    // An empty list means that --addresses was not given, so the single address applies.
    // AddressesInto never stores an empty list.
    if (addresses.empty())
        return std::string(1, AddressChar());
    std::string out;
    // One character per board, without separators: addresses 0 and 3 give "03". This works because
    // AddressesInto lets through only 0 to 7, each a single digit.
    for (int a : addresses)
        out.push_back(static_cast<char>('0' + a));
    return out;
}

// Works through the arguments from left to right. When an option is repeated the last value
// stands, since each apply overwrites the one before. After an error the options hold whatever was
// stored up to then, so error has to be looked at before options is used.
ParsedOptions ParseOptions(const std::vector<std::string>& args)
{
    ParsedOptions out;
    bool one_board = false;  // --address was given
    bool boards = false;     // --addresses was given
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // These only set a flag and the parse goes on, so a wrong option after --help still fills
        // in error beside the help flag. The whole argument is compared, so "--help=1" falls
        // through to the lookup and is reported as unknown.
        if (arg == "--help" || arg == "-h" || arg == "--version") {
            (arg == "--version" ? out.version : out.help) = true;
            continue;
        }
        std::string_view name = arg;
        std::string_view value;
        bool inline_value = false;
        // The split is at the first equals sign, so "--link=a=b" gives the value "a=b". Arguments
        // without the two dashes stay whole and match nothing in the table.
        if (const auto eq = arg.find('='); eq != std::string_view::npos && arg.starts_with("--")) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inline_value = true;
        }
        const OptionDef* def = nullptr;
        for (const auto& d : Table()) {
            if (d.name == name)
                def = &d;
        }
        if (!def) {
            out.error = "unknown option \"" + std::string(arg) + "\"";
            return out;
        }
        // inline_value is tested, not whether value is empty, so "--baud=" passes an empty text on
        // for IntInto to refuse and does not swallow the next argument.
        if (def->takes_value && !inline_value) {
            if (i + 1 >= args.size()) {
                out.error = std::string(name) + " needs a value";
                return out;
            }
            // The next argument is taken whatever it looks like: "--link --steady" makes
            // "--steady" the path. Advancing i keeps it from being read again as an option. name
            // still points into the earlier argument, which args keeps alive.
            value = args[++i];
        } else if (!def->takes_value && inline_value) {
            out.error = std::string(name) + " takes no value";
            return out;
        }
        if (std::string e = def->apply(value, out.options); !e.empty()) {
            out.error = e;
            return out;
        }
        // Both flags last over the whole loop, so the clash is found in either order, at the
        // second of the two options. Testing the addresses list instead would miss nothing typed
        // as --addresses, but a plain --address 0 might look like the default.
        one_board = one_board || name == "--address";
        boards = boards || name == "--addresses";
        if (one_board && boards) {
            out.error = "--address and --addresses do not go together";
            return out;
        }
    }
    return out;
}

std::vector<std::string> OptionNames()
{
    // Named by hand because they have no entry in Table; the short form -h is left out.
    std::vector<std::string> names{"--help", "--version"};
    for (const auto& d : Table())
        names.emplace_back(d.name);
    return names;
}

std::string HelpText()
{
    // A raw string: line breaks and backslashes such as \xNN come out as written, and the text
    // ends at the first closing parenthesis followed directly by a double quote, so that pair must
    // not occur inside it. Defaults and ranges are typed in, not taken from the code: the 4 stray
    // bytes, 1000 ms of noise and 600 ms of delay repeat the initial values in FaultSettings and
    // have to be changed together with them.
    return R"(Usage: boardsim [options]

Plays the addressable display board at the far end of an RS-232 line, on a
pseudo-terminal. The first line on standard output is the path of the
device to open as the serial port; after it come event lines, one for each
thing the console changed on the board:
  text <display text>      mode <letter>       mask <two chars>
  out0 <four hex digits>   clock set dd.mm.yy hh:mm:ss
  start <w>   lap <w> <lap> mm:ss.mmm   reset <w>       (stopwatch w = 0, 1)
  bad <command text>       a known command with a payload the board refuses
  unknown <command text>   a command letter the board does not know
  hangup                   the device went away (--hangup-after)
  device <path>            the device is back on a new path (--return-after)
  device failed: <reason>  the device could not be made again; it stays gone
The display text is read in the board's character set, Windows-1250, and
shown as UTF-8. Bytes in event texts below 32, 127, those Windows-1250
leaves undefined, and above 126 in the other texts show as \xNN.
A board answers only good frames for its own address; frames with a bad
checksum, for an address no board has, with an unknown command or a refused
payload get no answer. It runs until SIGINT or SIGTERM.

What the board does: its clock starts at the PC's local time and runs on;
"2" sets it (twelve digits that make a real date, else refused). Stopwatch
0 ("5" start, "6".."9" laps 0..3, "F" reset) and stopwatch 1 ("A", "B".."E",
"G") run from their start until reset; a start while running and a lap
already taken or taken before the start change nothing; the state digit is
0 stopped, 1 taking laps, 2 all four laps taken, and the state-bits digit
has bit i set for lap i taken. Of the two mask characters ("K", default
"FF") the first is shown as the mask digit of stopwatch 0 and the second as
that of stopwatch 1, as they came. "J" takes a mode letter A..O, "L" four
hexadecimal digits. Input ports flip a bit now and then; the temperature
starts at 23.00 degrees plus the board's address (board 3: 26.00) and
wanders up to 2.50 degrees either side of it. Acknowledgements: "O" for a
display text, "A" for the stopwatch, mode, mask and OUT0 commands.

Several boards on one line (--addresses): each is a board of its own, with
its own clock, stopwatches, mask, mode, text, OUT0, input ports and
temperature; a command changes only the board it is addressed to. Each
event line of a board then begins with "board A: ", e.g.
"board 3: start 0"; the device's lines (hangup, device) carry no such
prefix, nor does any line when one board is played. A board's values
depend on the seed and its own address only, whichever boards share the
line: the board at address A draws its input ports and temperature from
the seed plus A, and its temperature is centred on 23.00 + A degrees, so
with --steady board A always answers the temperature query with
2300 + 100 * A hundredths of a degree. The port, the line speed and the
faults are the line's: faults strike the answers of every board, drawn
from one source in the order the answers are owed.

The board:
  --address N        board address 0..7 (default 0)
  --addresses LIST   play a board at each address of LIST instead, e.g. 0,3
                     or 0,3,5: addresses 0..7 separated by commas, none
                     twice; not together with --address
  --baud N           line speed of the answers in bit/s, 10 bits a character
                     (default 9600); 0 sends each answer at once
  --turnaround MS    pause after the end of a request before the answer
                     (default 2)
  --usb-latency MS   answer bytes reach the device the way a USB adapter
                     hands them over: in bursts, when MS have passed since
                     the last burst or when 62 bytes have gathered (an FTDI
                     chip's latency timer: 16, or 1 with low latency);
                     0 passes each byte on at once (default)
  --seed N           seed of the random source behind faults, input ports and
                     temperature (the board at address A draws its ports and
                     temperature from N + A); the same seed and requests
                     replay a run (default 1)
  --steady           input ports and temperature keep their start values
                     (the temperature 23.00 + address degrees), so that two
                     readings a while apart can be compared

Around the device:
  --link PATH        keep a symbolic link PATH pointing at the device; it is
                     removed at exit and on a hang-up, and put back when the
                     device returns. PATH.lock claims it: a second boardsim
                     given the same PATH refuses to start
  --record FILE      write one line per received frame: time, bytes in hex,
                     the command text, and whether checksum and address were
                     right (broken frames are marked "incomplete")
  --stdin-quit       also end when standard input closes
  --help, -h         show this text
  --version          show the program's version

Faults. RATE is a probability per answer from 0 to 1 (e.g. 0.1), or a count
such as 3x for the next three answers; 0 turns the fault off (default).
Faults strike only answers, never ignored frames; several may strike one
answer; --no-answer wins over the rest.
  --no-answer RATE      stay silent
  --bad-checksum RATE   send the checksum byte off by one
  --wrong-address RATE  answer with the next address (7 goes to 0), checksum
                        right for the bytes sent
  --stray RATE          send stray bytes (never 03) before the answer
  --stray-count N       how many stray bytes (default 4)
  --truncate RATE       cut the answer frame short after a random number of
                        bytes (at least the 03, never the whole frame)
  --no-cr RATE          leave out the CR after the text; the checksum covers
                        address and text
  --noise RATE          send a steady stream of stray bytes (never 03) at the
                        line speed (9600 bit/s when --baud is 0) for
                        --noise-ms, then the answer
  --noise-ms MS         length of that stream (default 1000)
  --late RATE           send the answer --late-ms after the request, beyond
                        the console's wait of about 0.4 s; answers to later
                        requests queue up behind it
  --late-ms MS          that delay (default 600)
  --hangup-after N      after N complete frames (good or not; the Nth one
                        answered, and its answer read or 300 ms gone) close
                        the device, as when a USB adapter is pulled; the
                        slave side gets a hang-up. Happens once.
  --return-after MS     come back on a new pseudo-terminal MS after the
                        hang-up (with --link, behind the same link); without
                        it the device stays gone until exit
)";
}

}  // namespace sim
