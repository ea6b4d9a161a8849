// Home Assistant's MQTT discovery: each board one device, its readings as
// sensors and binary sensors, its commands as buttons, a select, texts and
// a number, all under the service's availability.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace serve {

struct DiscoveryNames {
    std::string prefix;  // the discovery prefix, "homeassistant"
    std::string topic;   // the service's topic prefix
    std::string line;    // the line's name, for ids and names (ttyUSB0)
    std::string host;    // the machine's name, for ids
};

// The retained config messages of one board: topic and JSON payload each.
// Unique ids are made of host, line and address alone, so they stay the same
// across restarts.
std::vector<std::pair<std::string, std::string>> DiscoveryMessages(const DiscoveryNames& n, int address);

}  // namespace serve
