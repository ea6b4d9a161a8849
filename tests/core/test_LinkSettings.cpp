// From the settings file to the link: values brought into range, and one
// note for everything not used as written; the file is left as it was.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "platform/IniFile.h"
#include "platform/PortMap.h"
#include "protocol/LinkSettings.h"

namespace {

struct SettingsCase {
    const char* name;
    // Null means that no file is written, so the settings are read from a path where nothing
    // exists.
    const char* text;
    int comIndex;
    int address;
    // Kept without the path because each case gets its own temporary directory; the loop puts the
    // path in front before comparing.
    std::vector<std::string> notes;  // each note's text after the file's path
};

TEST(LinkSettings, ValuesAreBroughtIntoRangeAndEverythingUnusedIsSaid)
{
    // A number out of range goes to the nearer bound, so COM=7 gives 3 and COM=-1 gives 0, while
    // text such as 1x gives 0. A section that is not recognised gets one note, and the keys under
    // it get none of their own.
    const std::vector<SettingsCase> cases = {
        {"no file", nullptr, 0, 0, {}},
        {"good", "[General]\nCOM=2\nADR=5\n[Ports]\nCOM1=/dev/null\n[Log]\nFile=x.log\n", 2, 5, {}},
        {"names in any case, comments", "; mine\n[general]\ncom=0x3\nadr=7\n# end\n", 3, 7, {}},
        {"out of range", "[General]\nCOM=7\nADR=9\n", 3, 7,
            {": [General] COM=7 is outside 0 to 3; 3 is used", ": [General] ADR=9 is outside 0 to 7; 7 is used"}},
        {"below range", "[General]\nCOM=-1\nADR=-3\n", 0, 0,
            {": [General] COM=-1 is outside 0 to 3; 0 is used", ": [General] ADR=-3 is outside 0 to 7; 0 is used"}},
        {"not numbers", "[General]\nCOM=1x\nADR=\n", 0, 0,
            {": [General] COM=1x is not a number; 0 is used", ": [General] ADR= is not a number; 0 is used"}},
        {"misspelt sections", "[Port]\nCOM1=/dev/ttyUSB0\n[Ports\nCOM2=/dev/ttyUSB1\n", 0, 0,
            {" line 1: [Port] is not a section of this program; it is not read",
                " line 3: \"[Ports\" is neither a [section] nor key=value; it is not read"}},
        {"unknown keys", "ADR=3\n[General]\nPORT=2\n[Ports]\nCOM9=/dev/ttyUSB0\n", 0, 0,
            {" line 1: ADR= stands before any [section]; it is not read",
                " line 3: PORT= is not a key of [General]; it is not read",
                " line 5: COM9= is not a key of [Ports]; it is not read"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Path("Merovin.ini");
        if (c.text)
            WriteFile(path, c.text);
        const LinkSettings s = ReadLinkSettings(TIniFile(path));
        EXPECT_EQ(s.comIndex, c.comIndex);
        EXPECT_EQ(s.address, c.address);
        std::vector<std::string> expected;
        for (const std::string& note : c.notes)
            expected.push_back(path + note);
        // Compares the whole list, so an extra, missing or reordered note fails as well as a wrong
        // wording.
        EXPECT_EQ(s.notes, expected);
        EXPECT_EQ(ReadFile(path), c.text ? c.text : "") << "the file is never changed";
    }
}

TEST(LinkSettings, PortsOfTheFileGoIntoThePortMap)
{
    TempDir dir;
    const std::string path = dir.Path("Merovin.ini");
    WriteFile(path, "[Ports]\nCOM2=/nonexistent/ttyB\n");
    // The port map is shared by the whole process, and the table above has a case with
    // COM1=/dev/null; without clearing, that entry could still be there when COM1 is expected to
    // have its default.
    platform::ClearPortDevices();
    ReadLinkSettings(TIniFile(path));
    // The device does not exist, yet its path is expected back as written.
    EXPECT_EQ(platform::PortDevicePath(2), "/nonexistent/ttyB");
    EXPECT_EQ(platform::PortDevicePath(1), platform::DefaultPortDevice(1));
    platform::ClearPortDevices();
}

}  // namespace
