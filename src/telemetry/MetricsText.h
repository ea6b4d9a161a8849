// The link's counters and the board's readings in the Prometheus text
// exposition format, for node_exporter's textfile collector: names begin
// with merovin_, every sample carries the port and the board's address.
#pragma once
#include <cstdint>
#include <string>

#include "telemetry/BoardReadings.h"
#include "telemetry/LinkCounters.h"

struct MetricsSource {
    std::string port;  // the device, "/dev/ttyUSB0"
    char address = '0';
    const LinkCounters* counters = nullptr;
    const BoardReadings* readings = nullptr;
    // The link state's start on the wall clock: seconds since 1970.
    double stateSinceUnixSeconds = 0;
};

// The whole file: counters since start (exchanges and answers per query,
// failures per reason, link state changes), the request-to-answer time as a
// histogram, and gauges for the link, temperature, inputs and stopwatch
// states (a reading not yet taken is left out).
std::string MetricsText(const MetricsSource& source);
