// libFuzzer target for the settings file's text: any text is read as the
// window reads it, the port and address are written back as the window's close
// does, and the result is read again. The round trip is stable: the values
// written read back, every other key reads as before, and writing the same
// values again changes nothing. The first two bytes are the COM and ADR values.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "platform/IniText.h"

namespace {

// Every (section, key) that the text names, and the keys the window reads.
std::vector<std::pair<std::string, std::string>> Keys(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> keys
        = {{"GENERAL", "COM"}, {"GENERAL", "ADR"}, {"Ports", "COM1"}, {"Ports", "COM8"}};
    std::string section;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t open = line.find('['), close = line.find(']');
        if (open != std::string::npos && close != std::string::npos && open < close)
            section = line.substr(open + 1, close - open - 1);
        else if (const size_t eq = line.find('='); eq != std::string::npos)
            keys.emplace_back(section, line.substr(0, eq));
    }
    return keys;
}

bool SameName(const std::string& a, const std::string& b)
{
    return IniValue("[" + a + "]\nk=1\n", b, "k").has_value() && IniValue("[" + b + "]\nk=1\n", a, "k").has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int com = data[0] % 4, adr = int(int8_t(data[1]));
    const std::string before(reinterpret_cast<const char*>(data) + 2, size - 2);

    // Read as the window does at its start; any text gives a value or none.
    for (const char* key : {"COM", "ADR"}) {
        int v;
        if (auto text = IniValue(before, "GENERAL", key))
            (void)IniInteger(*text, v);
    }

    // Written back as at the close: COM first, then ADR, into "General".
    const std::string once = IniWithValue(
        IniWithValue(before, "General", "COM", std::to_string(com)), "General", "ADR", std::to_string(adr));
    int v = -1;
    Require(IniInteger(IniValue(once, "GENERAL", "COM").value_or(""), v) && v == com, "COM reads back");
    Require(IniInteger(IniValue(once, "general", "adr").value_or(""), v) && v == adr, "ADR reads back");

    for (const auto& [section, key] : Keys(before)) {
        if (SameName(section, "General") && (SameName(key, "COM") || SameName(key, "ADR")))
            continue;
        Require(IniValue(once, section, key) == IniValue(before, section, key), "every other key reads as before");
    }

    const std::string twice = IniWithValue(
        IniWithValue(once, "General", "COM", std::to_string(com)), "General", "ADR", std::to_string(adr));
    Require(twice == once, "writing the same values again changes nothing");
    Require(once.empty() || once.back() == '\n', "the text ends with a line end");
    return 0;
}
