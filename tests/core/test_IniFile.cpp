// The settings file reader and writer (a full disk: test_IniFilePosix.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "platform/IniFile.h"

namespace {

// A row with ok false expects the caller's default, so its value is not looked at.
struct IntegerCase {
    const char* text;
    bool ok;
    int value;
};

// GoogleTest finds this by argument-dependent lookup when it shows a parameter; the quotes make an
// empty text and outer blanks visible.
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class IniInteger : public ::testing::TestWithParam<IntegerCase> { };

TEST_P(IniInteger, ReadsTheValueOrGivesTheDefault)
{
    const IntegerCase c = GetParam();
    TempDir dir;
    const std::string path = dir.Path("s.ini");
    WriteFile(path, std::string("[General]\nKEY=") + c.text + "\n");
    // No row holds -777, so a default can't be mistaken for a parsed value. "0x80000000" is
    // 2147483648, one above the int maximum, and must give -777, while "0x7FFFFFFF" still gives
    // 2147483647.
    EXPECT_EQ(TIniFile(path).ReadInteger("General", "KEY", -777), c.ok ? c.value : -777) << c.text;
}

// The lowest value is written as a subtraction because the minus sign is not part of a literal,
// and 2147483648 alone does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(Values, IniInteger,
    ::testing::Values(IntegerCase{"5", true, 5}, IntegerCase{"  12  ", true, 12}, IntegerCase{"-3", true, -3},
        IntegerCase{"+4", true, 4}, IntegerCase{"0x2", true, 2}, IntegerCase{"0X1f", true, 31},
        IntegerCase{"0x7FFFFFFF", true, 2147483647}, IntegerCase{"2147483647", true, 2147483647},
        IntegerCase{"-2147483648", true, -2147483647 - 1},
        // not integers, or outside the 32-bit range: the default
        IntegerCase{"abc", false, 0}, IntegerCase{"", false, 0}, IntegerCase{"-", false, 0},
        IntegerCase{"0x", false, 0}, IntegerCase{"0xG1", false, 0}, IntegerCase{"-0x2", false, 0},
        IntegerCase{"1.5", false, 0}, IntegerCase{"7 7", false, 0}, IntegerCase{"2147483648", false, 0},
        IntegerCase{"-2147483649", false, 0}, IntegerCase{"0x80000000", false, 0},
        IntegerCase{"99999999999999999999999", false, 0}));

TEST(IniFile, MissingFileSectionOrKeyGiveTheDefault)
{
    TempDir dir;
    const std::string path = dir.Path("s.ini");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("GENERAL", "COM", 3), 3);
    EXPECT_EQ(ini.ReadString("Ports", "COM1", "none"), "none");
    EXPECT_FALSE(std::filesystem::exists(path)) << "reading must not create the file";

    WriteFile(path, "[Other]\nCOM=1\n[GENERAL]\nADR=2\n");
    const TIniFile written(path);  // one load per object: the file as it is now
    EXPECT_EQ(written.ReadInteger("GENERAL", "COM", 3), 3) << "a key of another section";
    EXPECT_EQ(written.ReadInteger("Missing", "ADR", 4), 4);
    EXPECT_FALSE(written.ValueExists("GENERAL", "COM"));
    EXPECT_TRUE(written.ValueExists("general", "adr"));
}

TEST(IniFile, NamesMatchRegardlessOfCaseAndCommentsAreNotKeys)
{
    TempDir dir;
    const std::string path = dir.Path("s.ini");
    // The commented lines carry other numbers than the real keys: were they read as keys, 9 or 8
    // could come back in place of 2 and 5. Blanks, the tab and the CR around names and values must
    // be trimmed as well.
    WriteFile(
        path, "; COM=9\r\n  [ general ]  \r\n# ADR=8\r\ncom = 2\r\nAdr=\t5 \r\n[Ports]\r\nCOM1 = /dev/ttyUSB0 \r\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("GENERAL", "COM", 0), 2);
    EXPECT_EQ(ini.ReadInteger("GENERAL", "ADR", 0), 5);
    EXPECT_EQ(ini.ReadString("PORTS", "com1", ""), "/dev/ttyUSB0");
}

TEST(IniFile, NothingHappensOnDiskAtConstruction)
{
    TempDir dir;
    const std::string path = dir.Path("sub/s.ini");
    TIniFile ini(path);
    // Looks for the directory, not the file: it would show even a constructor that only prepared
    // the path.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("sub")));
}

// A null before means the file is never made, while "" makes an empty one; both must end in the
// same text.
struct WriteCase {
    const char* name;
    const char* before;  // nullptr: no file
    const char* after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWrite : public ::testing::TestWithParam<WriteCase> { };

// COM=1 and then ADR=6 written into section "General".
TEST_P(IniWrite, KeepsEveryOtherLine)
{
    const WriteCase c = GetParam();
    TempDir dir;
    const std::string path = dir.Path("s.ini");
    if (c.before)
        WriteFile(path, c.before);
    // One object makes both writes, so the second has to build on what the first left: with no
    // file at the start, ADR must join the section that COM's write created, not open another.
    TIniFile ini(path);
    ini.WriteInteger("General", "COM", 1);
    ini.WriteInteger("General", "ADR", 6);
    EXPECT_EQ(ReadFile(path), c.after);
}

// A replaced key keeps the file's own spelling but loses the blanks around the sign: "Adr = 3"
// becomes "Adr=6". Appended keys go before the blank line that ends their section, so COM=7 under
// [Last] stays untouched. An added line takes the file's line end, CR LF in the last row. The
// names become parts of test names, so they must be unique and hold no blanks.
INSTANTIATE_TEST_SUITE_P(Files, IniWrite,
    ::testing::Values(WriteCase{"NoFile", nullptr, "[General]\nCOM=1\nADR=6\n"},
        WriteCase{"EmptyFile", "", "[General]\nCOM=1\nADR=6\n"},
        WriteCase{"KeysReplacedInPlace",
            "; settings\n[GENERAL]\nAdr = 3\nother=x\ncom=0x2\n\n[Ports]\nCOM1=/dev/ttyUSB0\n",
            "; settings\n[GENERAL]\nAdr=6\nother=x\ncom=1\n\n[Ports]\nCOM1=/dev/ttyUSB0\n"},
        WriteCase{"KeysAppendedAtTheEndOfTheirSection", "[Ports]\nCOM2=/dev/ttyUSB1\n[general]\nX=1\n\n[Last]\nCOM=7\n",
            "[Ports]\nCOM2=/dev/ttyUSB1\n[general]\nX=1\nCOM=1\nADR=6\n\n[Last]\nCOM=7\n"},
        WriteCase{"SectionAddedAtTheEnd", "[Ports]\nCOM1=/dev/null\n",
            "[Ports]\nCOM1=/dev/null\n\n[General]\nCOM=1\nADR=6\n"},
        WriteCase{"NoFinalLineEnd", "[General]\nCOM=3", "[General]\nCOM=1\nADR=6\n"},
        WriteCase{"WindowsLineEndsKept", "[General]\r\nCOM=3\r\n; c\r\n", "[General]\r\nCOM=1\r\n; c\r\nADR=6\r\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(IniFile, WrittenValueIsReadBack)
{
    TempDir dir;
    TIniFile ini(dir.Path("s.ini"));
    ini.WriteInteger("General", "ADR", -12);
    // Read through the object that wrote, with the names in another case: a write must show in
    // later reads of the same object.
    EXPECT_EQ(ini.ReadInteger("GENERAL", "adr", 0), -12);
}

// The file is opened and parsed once, at the first read: a bring-up asks for
// about ten keys, and each used to read and split the whole file again.
TEST(IniFile, OneLoadAnswersEveryRead)
{
    TempDir dir;
    const std::string path = dir.Path("Merovin.ini");
    WriteFile(path, "[General]\nCOM=1\nADR=4\n\n[Ports]\nCOM1=/dev/ttyUSB0\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("General", "COM", 0), 1);
    // Changes the file behind the object's back. COM must still read 1, and ADR and COM1, now gone
    // from the disk, must still be answered from the first load.
    WriteFile(path, "[General]\nCOM=3\n");
    EXPECT_EQ(ini.ReadInteger("General", "COM", 0), 1);
    EXPECT_EQ(ini.ReadInteger("General", "ADR", 0), 4);
    EXPECT_EQ(ini.ReadString("Ports", "COM1", ""), "/dev/ttyUSB0");
    ini.WriteInteger("General", "ADR", 5);  // reads the file anew and keeps what it found
    // The write replaced the loaded copy too: COM is now the 3 found on disk, and the file shows
    // that the old [Ports] section was not written back.
    EXPECT_EQ(ini.ReadInteger("General", "COM", 0), 3);
    EXPECT_EQ(ReadFile(path), "[General]\nCOM=3\nADR=5\n");
}

TEST(IniFile, FirstWriteMakesTheMissingDirectories)
{
    TempDir dir;
    TIniFile ini(dir.Path("config/merovin/Merovin.ini"));
    // Two directory levels are absent here, and the load status must still be good, so that a
    // first start is told apart from a file that can't be read.
    EXPECT_TRUE(ini.LoadStatus().Ok()) << "no directory yet is no file yet, not a failure";
    ini.WriteInteger("General", "COM", 2);
    EXPECT_EQ(ini.ReadInteger("General", "COM", 0), 2);
}

TEST(IniFile, FailedWriteThrowsWithThePath)
{
    TempDir dir;
    // The temporary stream closes at the end of this statement, so the plain file is on disk
    // before the loop uses it as a parent directory.
    std::ofstream(dir.Path("file")) << "not a directory\n";
    // A directory where the file should be, and a file under a plain file:
    // neither can be written, also not by root.
    for (const std::string& path : {dir.Dir(), dir.Path("file/Merovin.ini")}) {
        TIniFile ini(path);
        try {
            ini.WriteInteger("General", "COM", 0);
            // ADD_FAILURE records the miss and goes on, so the second path is tried even if the
            // first did not throw.
            ADD_FAILURE() << "no exception for " << path;
        } catch (const EIniFileException& e) {
            const std::string what = e.what();
            // Searching backwards from position 0 can match only at the start, so a result of 0
            // means the message begins with this text.
            EXPECT_EQ(what.rfind("Unable to write to " + path + ": ", 0), 0u) << what;
            EXPECT_GT(what.size(), ("Unable to write to " + path + ": ").size()) << "the reason follows";
        }
    }
}

}  // namespace
