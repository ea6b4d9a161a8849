// Replacing a file's contents, on every system: the new text in place of the
// old or of no file, nothing left beside it, and a path without a file to
// replace refused with the path named (what POSIX keeps and follows besides:
// test_FileReplacePosix.cpp).
#include <gtest/gtest.h>

#include <filesystem>

#include "StatusCheck.h"
#include "TempDir.h"
#include "platform/FileReplace.h"

namespace {

namespace fs = std::filesystem;

const std::string Before = "[General]\nCOM=1\n[Ports]\nCOM1=/dev/ttyUSB0\nCOM2=/dev/serial/by-id/usb-FTDI\n";
const std::string After = Before + "ADR=5\n";

TEST(FileReplace, TheNewTextStandsAtThePathAndNothingBesideIt)
{
    for (const bool there : {true, false}) {
        SCOPED_TRACE(there ? "a file there" : "no file yet");
        TempDir dir;
        const std::string path = dir.Path("s.ini");
        if (there)
            WriteFile(path, Before);
        ASSERT_TRUE(Done(platform::ReplaceFileContents(path, After)));
        EXPECT_EQ(ReadFile(path), After);
        EXPECT_EQ(NamesIn(dir.Dir()), std::vector<std::string>{"s.ini"});
    }
}

TEST(FileReplace, PathWithoutAFileFailsAndChangesNothing)
{
    TempDir dir;
    fs::create_directories(dir.Path("settings.d"));
    for (const char* name : {"missing/s.ini", "settings.d"}) {
        SCOPED_TRACE(name);
        const platform::Status replaced = platform::ReplaceFileContents(dir.Path(name), After);
        EXPECT_FALSE(replaced);
        EXPECT_NE(replaced.Reason().find(dir.Path(name)), std::string::npos) << replaced.Reason();
    }
    EXPECT_TRUE(fs::is_directory(dir.Path("settings.d")));
    EXPECT_EQ(NamesIn(dir.Dir()), std::vector<std::string>{"settings.d"});
}

}  // namespace
