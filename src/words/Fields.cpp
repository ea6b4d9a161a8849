// The readings as values under their output names, in their order, and
// each value as JSON in its unit.
#include "words/Fields.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "support/HexX.h"
#include "words/Json.h"

namespace words {
namespace {

const char* const FieldOrder[] = {"temp", "clock", "stopwatch0", "stopwatch1", "inputs0", "inputs1", "state0", "state1",
    "mask0", "mask1", "bits0", "bits1", "lap00", "lap01", "lap02", "lap03", "lap10", "lap11", "lap12", "lap13"};

size_t Rank(const std::string& name)
{
    const auto it
        = std::find_if(std::begin(FieldOrder), std::end(FieldOrder), [&](const char* n) { return name == n; });
    return size_t(it - std::begin(FieldOrder));
}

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

// A bit pattern ("1010 0101", "0110") as its number; nothing when another
// character than 0, 1 and the space is in it.
std::optional<std::string> BitsNumber(const std::string& text)
{
    unsigned v = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == ' ')
            continue;
        if (c != '0' && c != '1')
            return std::nullopt;
        v = v << 1 | unsigned(c == '1');
        ++bits;
    }
    return bits ? std::optional(std::to_string(v)) : std::nullopt;
}

// "mm:ss.mmm" as seconds ("754.321"); nothing when a digit is not a digit.
std::optional<std::string> TimeSeconds(const std::string& text)
{
    const auto d = [&](size_t i) { return text[i] - '0'; };
    if (text.size() != 9 || text[2] != ':' || text[5] != '.')
        return std::nullopt;
    for (const size_t i : {0, 1, 3, 4, 6, 7, 8})
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    const int seconds = (d(0) * 10 + d(1)) * 60 + d(3) * 10 + d(4);
    return std::to_string(seconds) + "." + text.substr(6, 3);
}

// The temperature text ("23.00") is a JSON number as it stands.
std::optional<std::string> DecimalNumber(const std::string& text)
{
    const size_t dot = text.find('.');
    const bool digits = !text.empty() && dot != 0 && dot != text.size() - 1
        && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; })
        && std::count(text.begin(), text.end(), '.') <= 1;
    return digits ? std::optional(text) : std::nullopt;
}

bool Named(const std::string& name, const char* stem) { return name.rfind(stem, 0) == 0; }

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

// A value as JSON: temperature in degrees Celsius, inputs, masks and state
// bits as integers, stopwatch and lap times in seconds; the clock and the
// stopwatch states as strings. A value the board garbled stays the window's
// text, as a string.
std::string FieldJsonValue(const Field& f)
{
    std::optional<std::string> number;
    if (f.name == "temp")
        number = DecimalNumber(f.value);
    else if (Named(f.name, "inputs") || Named(f.name, "mask") || Named(f.name, "bits"))
        number = BitsNumber(f.value);
    else if (Named(f.name, "stopwatch") || Named(f.name, "lap"))
        number = TimeSeconds(f.value);
    return number ? *number : JsonString(f.value);
}

void SortFields(std::vector<Field>& fields)
{
    std::stable_sort(
        fields.begin(), fields.end(), [](const Field& a, const Field& b) { return Rank(a.name) < Rank(b.name); });
}

std::string FieldsJson(const std::vector<Field>& fields)
{
    std::vector<std::pair<std::string, std::string>> members;
    for (const Field& f : fields)
        members.emplace_back(f.name, FieldJsonValue(f));
    return JsonObject(members) + "\n";
}

}  // namespace words
