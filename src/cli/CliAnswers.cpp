// Each query's answer layout and its decoding into output values.
#include "cli/CliAnswers.h"

#include "protocol/BoardCommands.h"

namespace cli {
namespace {

// The temperature is printed with "." whatever the machine's locale: scripts
// and monitoring tools read the value, and a locale's "," would break them.
// The window shows the system's separator instead.
constexpr char TemperatureSeparator = '.';

// The window's state groups show no item for a state digit below "0"; so
// does the tool, with an empty value.
std::string StateName(int itemIndex) { return itemIndex < 0 ? std::string() : Board::StopwatchStateNames[itemIndex]; }

void AddLapBlock(std::vector<Field>& fields, const std::string& answer, int stopwatch)
{
    const Board::LapBlockTexts block = Board::LapBlock(answer, stopwatch);
    const std::string w = std::to_string(stopwatch);
    fields.push_back({"state" + w, StateName(block.stateIndex)});
    fields.push_back({"mask" + w, block.mask});
    fields.push_back({"bits" + w, block.stateBits});
    for (int lap = 0; lap < 4; ++lap)
        fields.push_back({"lap" + w + std::to_string(lap), block.laps[lap]});
}

}  // namespace

bool AnswerFits(Query query, const std::string& answer)
{
    const Board::Command& c = Board::CommandOf(query);
    return c.Query() && Board::Decodable(answer, c.answerLetter, c.answerLength);
}

std::vector<Field> AnswerFields(Query query, const std::string& answer)
{
    switch (query) {
    case Query::Laps: {
        std::vector<Field> fields;
        AddLapBlock(fields, answer, 0);
        AddLapBlock(fields, answer, 1);
        return fields;
    }
    case Query::Clock:
        return {{"clock", Board::ClockText(answer)}};
    case Query::Stopwatches:
        return {{"stopwatch0", Board::TimeFieldText(answer, 2)}, {"stopwatch1", Board::TimeFieldText(answer, 9)}};
    case Query::Inputs:
        return {{"inputs0", Board::InputPortText(answer, 0)}, {"inputs1", Board::InputPortText(answer, 1)}};
    case Query::Temperature:
        return {{"temp", Board::TemperatureText(answer, TemperatureSeparator)}};
    default:
        return {};
    }
}

}  // namespace cli
