// Command-line options of the board simulator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Faults.h"

namespace sim {

struct Options {
    int address = 0;          // the one board answers frames for '0' + address
    int baud = 9600;          // line speed of the answers; 0: no pacing
    int turnaround_ms = 2;    // pause between the end of a request and the answer
    int usb_latency_ms = 0;   // a USB adapter's latency timer before the device; 0: none
    std::string link;         // symbolic link kept pointing at the device; empty: none
    std::string record;       // file that gets one line per received frame; empty: none
    std::uint64_t seed = 1;   // random source of faults, inputs and temperature
    bool steady = false;      // inputs and temperature keep their start values
    bool stdin_quit = false;  // end when standard input closes
    // --addresses: a board at each of them; empty: the one board at `address`.
    std::vector<int> addresses;
    FaultSettings faults;

    char AddressChar() const { return static_cast<char>('0' + address); }
    // The address characters of every board played, "035" for --addresses 0,3,5.
    std::string AddressChars() const;
};

struct ParsedOptions {
    Options options;
    bool help = false;
    bool version = false;
    std::string error;  // empty when the arguments were good
};

// args: the arguments after the program name. "--name value" and
// "--name=value" are both taken.
ParsedOptions ParseOptions(const std::vector<std::string>& args);
std::string HelpText();
// Every option the parser takes, "--help" and "--version" included.
std::vector<std::string> OptionNames();

}  // namespace sim
