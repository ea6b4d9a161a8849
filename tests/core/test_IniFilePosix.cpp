// The settings file when the disk fills up as it is written: a file-size
// limit (setrlimit) in a death test's child, which POSIX has and Windows not.
#include <gtest/gtest.h>

#include "FullDisk.h"
#include "TempDir.h"
#include "platform/IniFile.h"

namespace {

// The disk fills up halfway through the new text: the write is reported as
// before, and the operator's [Ports] mapping is still there, whole.
TEST(IniFile, FullDiskReportsTheFailureAndKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.Path("Merovin.ini");
    const std::string old = "[General]\nCOM=1\n\n[Ports]\nCOM1=/dev/ttyUSB0\nCOM2=/dev/ttyUSB1\n";
    WriteFile(path, old);
    EXPECT_EXIT(
        {
            LimitFileSize(old.size() / 2);
            try {
                TIniFile(path).WriteInteger("General", "ADR", 5);
            } catch (const EIniFileException& e) {
                std::exit(std::string(e.what()).rfind("Unable to write to " + path + ": ", 0) == 0 ? 0 : 2);
            }
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(TIniFile(path).ReadString("Ports", "COM2", ""), "/dev/ttyUSB1");
}

}  // namespace
