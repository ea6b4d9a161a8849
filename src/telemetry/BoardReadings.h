// The board's last readings as numbers, taken from its answers as they come:
// temperature, the two input ports and the two stopwatches' states. What the
// metrics file shows as gauges.
#pragma once
#include <optional>

#include "protocol/BoardCommands.h"

struct BoardReadings {
    std::optional<double> temperature;     // degrees Celsius
    std::optional<unsigned> inputs[2];     // input ports 0 and 1, 0 to 255
    std::optional<int> stopwatchState[2];  // 0 STOP, 1 MEZICASY, 2 HOTOVO

    // Takes the temperature, the inputs and the states of an answer's
    // readings; readings without them change nothing.
    void Take(const Board::Readings& r);
};
