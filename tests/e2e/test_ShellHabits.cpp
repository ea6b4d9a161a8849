// What the three programs do alike for a shell: a usage error in one line
// with a pointer to --help, --version, and a failure status when what they
// printed could not be written.
#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "TempDir.h"

namespace {

struct Program {
    const char* name;
    std::vector<std::string> badArgs;  // a usage error, found before anything is opened
    const char* what;                  // what the error line says after "NAME: "
    int outputFailed;                  // the status when standard output could not be written
};

const Program Programs[] = {
    {"merovin", {"--log"}, "--log needs a value", 1},
    {"merovin-cli", {"bogus"}, "unknown command \"bogus\"", 4},
    {"boardsim", {"--address", "8"}, "--address must be a whole number from 0 to 7, not \"8\"", 1},
};

std::string Built(const Program& p)
{
    const std::string path = BuiltProgram(p.name);
    EXPECT_FALSE(path.empty()) << p.name << " is not built beside the tests";
    return path;
}

TEST(ShellHabits, UsageErrorIsOneLineAndTheWayToHelp)
{
    for (const Program& p : Programs) {
        SCOPED_TRACE(p.name);
        const ProgramResult r = RunProgram(Built(p), p.badArgs);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string(p.name) + ": " + p.what + ". Try '" + p.name + " --help'.\n");
    }
}

// A usage error quotes what it was given, written out: a terminal escape in
// an argument (from a script that passes on outside words) never reaches
// standard error as it is.
TEST(ShellHabits, AnEscapeInAnArgumentIsWrittenOut)
{
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"merovin", {"--\x1b]0;pwn\x07"}},
        {"merovin-cli", {"bo\x1b[2Jgus"}},
        {"boardsim", {"--address", "\x1b[2J"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramResult r = RunProgram(BuiltProgram(c.name), c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\\x1"), std::string::npos) << "written out as \\x1B or \\x1b: " << r.err;
    }
}

TEST(ShellHabits, VersionIsTheProjectsVersion)
{
    for (const Program& p : Programs) {
        SCOPED_TRACE(p.name);
        const ProgramResult r = RunProgram(Built(p), {"--version"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string(p.name) + " " MEROVIN_VERSION "\n");
        EXPECT_EQ(r.err, "");
    }
}

// A full disk under a script's redirection: the program must not report
// success for output that was lost.
TEST(ShellHabits, OutputThatCouldNotBeWrittenIsAFailure)
{
    TempDir dir;
    const std::string settings = dir.Path("none.ini");  // the port list reads no real settings
    for (const Program& p : Programs) {
        std::vector<std::vector<std::string>> runs = {{"--help"}, {"--version"}};
        if (std::string(p.name) == "merovin-cli")
            runs.push_back({"--settings", settings, "ports"});
        if (std::string(p.name) == "boardsim")  // the device's line is lost while it runs
            runs.push_back({"--link", dir.Path("board"), "--stdin-quit"});
        for (const auto& args : runs) {
            SCOPED_TRACE(std::string(p.name) + " " + args[0]);
            const ProgramResult r = RunProgram(Built(p), args, 20000, "/dev/full");
            EXPECT_EQ(r.status, p.outputFailed);
            EXPECT_NE(r.err.find(std::string(p.name) + ": write error"), std::string::npos) << r.err;
        }
    }
}

}  // namespace
