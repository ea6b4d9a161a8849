// merovin-cli watch: the queries asked round after round on a link that is
// up or waiting for its device, one row per round, the link's counters kept
// and, with --metrics, written for Prometheus.
#pragma once
#include <functional>
#include <string>

#include "cli/CliOptions.h"
#include "cli/CliRows.h"
#include "telemetry/LinkHealth.h"

class BoardLink;

namespace cli {

// The rounds of watch on a link, its health kept from every exchange.
class WatchRounds {
public:
    WatchRounds(BoardLink& link, const Options& o, const std::string& device);
    ~WatchRounds();
    WatchRounds(const WatchRounds&) = delete;
    WatchRounds& operator=(const WatchRounds&) = delete;

    LinkHealth& Health() { return health_; }
    // Looks for a device that is away, then asks each query once: a
    // failed query is a cell with its reason, and the next round asks again.
    Row Round();

private:
    BoardLink& link_;
    const Options& o_;
    LinkHealth health_;
};

// Asks until SIGINT or SIGTERM, or o.watchCount rounds; rows on standard
// output. A device that goes away is waited for and taken up again, as the
// window does. device is the port's device, the metrics' port label;
// complain prints a line on standard error. Returns the exit status, 0.
int Watch(BoardLink& link, const Options& o, const std::string& device,
    const std::function<void(const std::string&)>& complain);

}  // namespace cli
