// What replacing a file keeps and follows on POSIX: the permission bits, a
// symbolic link written through, a link loop refused, an owner-only file, and
// the old file left as it was when the disk fills up (a file-size limit).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "FullDisk.h"
#include "StatusCheck.h"
#include "TempDir.h"
#include "platform/FileReplace.h"

namespace {

namespace fs = std::filesystem;

const std::string Old = "[General]\nCOM=1\n[Ports]\nCOM1=/dev/ttyUSB0\nCOM2=/dev/serial/by-id/usb-FTDI\n";
const std::string New = Old + "ADR=5\n";

mode_t ModeOf(const std::string& path)
{
    struct stat st { };
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(FileReplace, ReplacesTheContentsAndKeepsThePermissions)
{
    for (mode_t mode : {0600, 0640, 0644, 0604, 0666}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        const std::string path = dir.Path("s.ini");
        WriteFile(path, Old);
        chmod(path.c_str(), mode);
        ASSERT_TRUE(Done(platform::ReplaceFileContents(path, New)));
        EXPECT_EQ(ReadFile(path), New);
        EXPECT_EQ(ModeOf(path), mode);
        EXPECT_EQ(NamesIn(dir.Dir()), std::vector<std::string>{"s.ini"});
    }
}

TEST(FileReplace, NewFileGetsTheModeOfAnyNewFile)
{
    TempDir dir;
    const mode_t saved = umask(027);
    const platform::Status replaced = platform::ReplaceFileContents(dir.Path("s.ini"), New);
    umask(saved);
    ASSERT_TRUE(Done(replaced));
    EXPECT_EQ(ReadFile(dir.Path("s.ini")), New);
    EXPECT_EQ(ModeOf(dir.Path("s.ini")), 0640u);
}

struct LinkCase {
    const char* what;
    std::vector<std::pair<const char*, std::string>> links;  // link in conf/, where it points ("@" for the temp dir)
    const char* target;                                      // the file to be replaced, below the temp dir
    bool targetExists;
};

TEST(FileReplace, SymbolicLinkKeepsPointingWhereItPointedAndItsTargetIsReplaced)
{
    const std::vector<LinkCase> cases = {
        {"absolute link", {{"s.ini", "@/real/s.ini"}}, "real/s.ini", true},
        {"relative link", {{"s.ini", "../real/s.ini"}}, "real/s.ini", true},
        {"link to a link", {{"s.ini", "hop.ini"}, {"hop.ini", "../real/s.ini"}}, "real/s.ini", true},
        {"link to a missing file", {{"s.ini", "../real/new.ini"}}, "real/new.ini", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directories(dir.Path("conf"));
        fs::create_directories(dir.Path("real"));
        const std::string target = dir.Path(c.target);
        if (c.targetExists) {
            WriteFile(target, Old);
            chmod(target.c_str(), 0640);
        }
        for (const auto& [name, to] : c.links)
            fs::create_symlink(to[0] == '@' ? dir.Dir() + to.substr(1) : to, dir.Path(std::string("conf/") + name));
        const std::string path = dir.Path("conf/s.ini");
        const fs::path pointsTo = fs::read_symlink(path);
        EXPECT_EQ(fs::path(platform::LinkTarget(path)).lexically_normal(), fs::path(target).lexically_normal());

        ASSERT_TRUE(Done(platform::ReplaceFileContents(path, New)));
        EXPECT_EQ(fs::read_symlink(path), pointsTo);
        EXPECT_EQ(ReadFile(target), New);
        if (c.targetExists) {
            EXPECT_EQ(ModeOf(target), 0640u);
        }
        EXPECT_EQ(NamesIn(dir.Path("real")), std::vector<std::string>{fs::path(c.target).filename().string()})
            << "the new file was made beside the target and renamed over it";
        EXPECT_EQ(NamesIn(dir.Path("conf")).size(), c.links.size()) << "nothing written beside the link";
    }
}

TEST(FileReplace, SymbolicLinkLoopFailsAndChangesNothing)
{
    TempDir dir;
    fs::create_symlink("loop-b", dir.Path("loop-a"));
    fs::create_symlink("loop-a", dir.Path("loop-b"));
    const platform::Status replaced = platform::ReplaceFileContents(dir.Path("loop-a"), New);
    EXPECT_FALSE(replaced);
    EXPECT_NE(replaced.Reason().find(dir.Path("loop-a")), std::string::npos) << replaced.Reason();
    EXPECT_TRUE(fs::is_symlink(dir.Path("loop-a")));
    EXPECT_EQ(NamesIn(dir.Dir()), (std::vector<std::string>{"loop-a", "loop-b"}));
}

// A disk that fills up after `room` bytes of the new file: nothing, half of
// it (the old failure cut the file mid-line), all but its last byte.
TEST(FileReplace, FullDiskLeavesTheOldFileAsItWas)
{
    for (size_t room : {size_t(0), New.size() / 2, New.size() - 1}) {
        SCOPED_TRACE(room);
        TempDir dir;
        const std::string path = dir.Path("s.ini");
        WriteFile(path, Old);
        EXPECT_EXIT(
            {
                LimitFileSize(room);
                std::exit(platform::ReplaceFileContents(path, New) ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "")
            << "the write is reported as failed";
        EXPECT_EQ(ReadFile(path), Old);
        EXPECT_EQ(NamesIn(dir.Dir()), std::vector<std::string>{"s.ini"}) << "the new file is removed";
    }
}

// A secret's new file: its owner's alone whatever the umask; never over a
// file that is there; never left half written. (Links on the way follow the
// rule of every path a user names, tried with PlaceFile.)
TEST(FileReplace, AnOwnerOnlyFileIsMadeNewAndWhole)
{
    TempDir dir;
    const mode_t umask = ::umask(0);
    const platform::Status made = platform::CreateOwnerOnlyFile(dir.Path("tokens"), New);
    ::umask(umask);
    ASSERT_TRUE(made.Ok()) << made.Reason();
    EXPECT_EQ(ReadFile(dir.Path("tokens")), New);
    EXPECT_EQ(ModeOf(dir.Path("tokens")), 0600u);

    WriteFile(dir.Path("there"), Old);
    for (const char* name : {"there", "tokens"}) {
        const platform::Status again = platform::CreateOwnerOnlyFile(dir.Path(name), "other");
        EXPECT_FALSE(again.Ok()) << name;
        EXPECT_EQ(again.Error(), EEXIST) << name;
    }
    EXPECT_EQ(ReadFile(dir.Path("there")), Old);

    for (size_t room : {size_t(0), New.size() / 2}) {
        SCOPED_TRACE(room);
        const std::string path = dir.Path("full" + std::to_string(room));
        EXPECT_EXIT(
            {
                LimitFileSize(room);
                std::exit(platform::CreateOwnerOnlyFile(path, New) ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "");
        EXPECT_FALSE(fs::exists(path)) << "no file cut short";
    }
}

}  // namespace
