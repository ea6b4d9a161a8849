// The board's readings, decoded by the functions the window's fields use.
#include "protocol/BoardReadings.h"

#include "protocol/BoardCommands.h"

// An answer changes only the readings of its own layout; one that fits none of the three layouts
// changes nothing, so earlier values stay.
void BoardReadings::Take(const std::string& answer)
{
    using namespace Board;
    if (Decodable(answer, TemperatureLetter, TemperatureLength)) {
        // Divided as a double to keep the fraction: 2350 hundredths become 23.5.
        temperature = TemperatureHundredths(answer) / 100.0;
    } else if (Decodable(answer, InputsLetter, InputsLength)) {
        for (int port = 0; port < 2; ++port)
            inputs[port] = InputPortValue(answer, port);
    } else if (Decodable(answer, LapLetter, LapLength)) {
        for (int w = 0; w < 2; ++w) {
            const int index = LapStateIndex(answer, w);
            // A negative index empties the field, so an old state does not linger.
            stopwatchState[w] = index < 0 ? std::nullopt : std::optional<int>(index);
        }
    }
}
