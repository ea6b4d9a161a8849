/*
 * Turns the settings file into usable link settings, collecting notes where something is wrong
 * instead of failing. It first records a load failure, then walks the lines for names it does not
 * know, and last reads the two numbers, each brought into range. The notes therefore come in that
 * order.
 */
#include "protocol/LinkSettings.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/IniFile.h"
#include "platform/PortMap.h"

namespace {

bool Same(const std::string& a, const std::string& b) { return IniNamesMatch(a, b); }

// The keys of each of our sections.
bool KnownKey(const std::string& section, const std::string& key)
{
    if (Same(section, "General"))
        return Same(key, "COM") || Same(key, "ADR");
    if (Same(section, "Log"))
        return Same(key, "File");
    // Any section other than General and Log ends up here and is treated as Ports, so the caller
    // must ask KnownSection first.
    for (int n = 1; n <= platform::PortCount; ++n)
        if (Same(key, "COM" + std::to_string(n)))
            return true;
    return false;
}

bool KnownSection(const std::string& section)
{
    return Same(section, "General") || Same(section, "Ports") || Same(section, "Log");
}

// [General] key as a number within [0, count), with a note when the file
// holds something else.
int ReadInRange(const TIniFile& settings, const char* key, int count, std::vector<std::string>& notes)
{
    // A missing key is normal and gives 0 without a note.
    if (!settings.ValueExists("General", key))
        return 0;
    const std::string text = settings.ReadString("General", key, "");
    int value = 0;
    const std::string where = settings.FileName() + ": [General] " + key + "=" + text;
    if (!TIniFile::ParseInteger(text, value)) {
        notes.push_back(where + " is not a number; 0 is used");
        return 0;
    }
    // With a count of 4, a value of 9 becomes 3 and -2 becomes 0, each with a note. The count must
    // be at least 1.
    const int used = std::clamp(value, 0, count - 1);
    if (used != value)
        notes.push_back(
            where + " is outside 0 to " + std::to_string(count - 1) + "; " + std::to_string(used) + " is used");
    return used;
}

}  // namespace

LinkSettings ReadLinkSettings(const TIniFile& settings)
{
    LinkSettings s;
    // A failed load is only noted; the reading goes on with whatever the settings hold.
    if (const platform::Status read = settings.LoadStatus(); !read)
        s.notes.push_back(read.Reason());
    // Each line gets at most one note. An unknown section is named at its header, and the keys
    // under it are passed over.
    for (const IniLine& line : settings.Lines()) {
        const std::string where = settings.FileName() + " line " + std::to_string(line.number) + ": ";
        if (line.kind == IniLine::Unreadable)
            s.notes.push_back(where + "\"" + line.text + "\" is neither a [section] nor key=value; it is not read");
        else if (line.kind == IniLine::Section && !KnownSection(line.section))
            s.notes.push_back(where + "[" + line.section + "] is not a section of this program; it is not read");
        else if (line.kind == IniLine::Key && line.section.empty())
            s.notes.push_back(where + line.key + "= stands before any [section]; it is not read");
        else if (line.kind == IniLine::Key && KnownSection(line.section) && !KnownKey(line.section, line.key))
            s.notes.push_back(where + line.key + "= is not a key of [" + line.section + "]; it is not read");
    }
    // The range check comes before the cast, so narrowing to one byte loses nothing.
    s.comIndex = uint8_t(ReadInRange(settings, "COM", LinkPorts, s.notes));
    s.address = ReadInRange(settings, "ADR", BoardAddresses, s.notes);
    // The devices go to the port map, not into the returned settings.
    platform::LoadPortDevices(settings);
    return s;
}
