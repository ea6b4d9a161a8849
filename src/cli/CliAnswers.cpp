// Each query's readings as output values.
#include "cli/CliAnswers.h"

#include "support/HexX.h"

namespace cli {
namespace {

// The temperature is printed with "." whatever the machine's locale: scripts
// and monitoring tools read the value, and a locale's "," would break them.
// The window shows the system's separator instead.
constexpr char TemperatureSeparator = '.';

void AddLapBlock(std::vector<Field>& fields, const Board::LapBlockTexts& block, int stopwatch)
{
    const std::string w = std::to_string(stopwatch);
    // The window's state groups show no item for a state digit below "0";
    // the tool gives an empty value.
    fields.push_back({"state" + w, Board::StateName(block.stateIndex)});
    fields.push_back({"mask" + w, block.mask});
    fields.push_back({"bits" + w, block.stateBits});
    for (int lap = 0; lap < 4; ++lap)
        fields.push_back({"lap" + w + std::to_string(lap), block.laps[lap]});
}

}  // namespace

std::vector<Field> AnswerFields(Query query, const Board::Readings& r)
{
    std::vector<Field> fields;
    switch (query) {
    case Query::Laps:
        if (r.laps)
            for (int w = 0; w < 2; ++w)
                AddLapBlock(fields, (*r.laps)[w], w);
        break;
    case Query::Clock:
        if (r.clock)
            fields.push_back({"clock", *r.clock});
        break;
    case Query::Stopwatches:
        if (r.stopwatches)
            fields = {{"stopwatch0", (*r.stopwatches)[0]}, {"stopwatch1", (*r.stopwatches)[1]}};
        break;
    case Query::Inputs:
        if (r.inputs)
            fields = {{"inputs0", ByteBits(uint8_t((*r.inputs)[0]))}, {"inputs1", ByteBits(uint8_t((*r.inputs)[1]))}};
        break;
    case Query::Temperature:
        if (r.temperatureHundredths)
            fields.push_back({"temp", Board::TemperatureText(*r.temperatureHundredths, TemperatureSeparator)});
        break;
    default:
        break;
    }
    return fields;
}

std::vector<std::string> FieldNames(Query query)
{
    Board::Readings every;
    every.laps.emplace();
    every.clock.emplace();
    every.stopwatches.emplace();
    every.inputs.emplace();
    every.temperatureHundredths.emplace();
    std::vector<std::string> names;
    for (const Field& f : AnswerFields(query, every))
        names.push_back(f.name);
    return names;
}

}  // namespace cli
