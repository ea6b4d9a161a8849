// merovin-cli serve: the one owner of a line. It polls every board on it
// round after round, publishes their state to the site's MQTT broker, and
// carries out the commands the broker hands it, each once, before the next
// query that has not started.
//
// Topics, under PREFIX (--topic, by default merovin/<host>/<line>):
//   PREFIX/status                  online / offline, retained; offline is also the last will
//   PREFIX/<address>/state         the board's readings and link health as JSON, retained
//   PREFIX/<address>/availability  online / offline, retained
//   PREFIX/<address>/set/<command> commands: start, lap, reset, set-clock, mode, text, mask, out0
//   PREFIX/<address>/result        a command's response, unless it named an MQTT 5 response topic
#pragma once
#include <functional>
#include <string>

#include "cli/CliOptions.h"

class BoardLink;

namespace cli {

// Runs until SIGINT or SIGTERM; device is the port's device (the line's
// name in the default topic). complain prints a line on standard error.
// Returns the exit status.
int Serve(BoardLink& link, const Options& o, const std::string& device,
    const std::function<void(const std::string&)>& complain);

}  // namespace cli
