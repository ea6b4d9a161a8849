// The board's last readings as numbers, taken from each answer's readings.
#include "telemetry/BoardReadings.h"

void BoardReadings::Take(const Board::Readings& r)
{
    if (r.temperatureHundredths)
        temperature = *r.temperatureHundredths / 100.0;
    if (r.inputs)
        for (int port = 0; port < 2; ++port)
            inputs[port] = (*r.inputs)[port];
    if (r.laps) {
        for (int w = 0; w < 2; ++w) {
            const int index = (*r.laps)[w].stateIndex;
            stopwatchState[w] = index < 0 ? std::nullopt : std::optional<int>(index);
        }
    }
}
