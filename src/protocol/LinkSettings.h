// From the settings file to the link: the port, the devices of the ports and
// the board's address, brought into range the same way for the window and
// the command-line tool, with a note for everything in the file that was
// not used as written. The file itself is never changed here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class TIniFile;

constexpr int LinkPorts = 4;       // COM= of [General] is 0 to 3, COM1 to COM4 (the window's choice)
constexpr int BoardAddresses = 8;  // ADR= of [General] is 0 to 7

struct LinkSettings {
    uint8_t comIndex = 0;  // 0 to 3
    int address = 0;       // 0 to 7
    // One line for each unknown section, key or line and each value out of
    // range or not a number, naming the value used instead.
    std::vector<std::string> notes;
};

// Reads [General] COM and ADR, takes the devices of [Ports] into the port
// map, and checks every section and key of the file: ours are [General]
// (COM, ADR), [Ports] (COM1 to COM8) and [Log] (File).
LinkSettings ReadLinkSettings(const TIniFile& settings);
