// The boardsim program itself: first line, events on standard output, link
// handling and the ways it ends.
#include <signal.h>

#include <filesystem>

#include "ChildProcess.h"
#include "SimFixture.h"

namespace {

using namespace simtest;
namespace fs = std::filesystem;

// Runs the built program as a child process and checks it from outside. Each test gets a fresh
// fixture and so its own directory, which keeps the links and lock files of different tests apart.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program_ = BuiltProgram("boardsim");
        // A skip in SetUp also keeps the test body from running, so no test starts a program with
        // an empty path.
        if (program_.empty())
            GTEST_SKIP() << "boardsim is not built next to the tests";
    }
    std::string program_;
    TempDir dir_;
};

TEST_F(ProgramTest, PrintsTheDeviceFirstThenEventsAndEndsWhenStdinCloses)
{
    const std::string link = dir_.Path("ttyBOARD");
    ChildProcess p({program_, "--baud", "0", "--link", link, "--stdin-quit"});
    ASSERT_TRUE(p.ok());
    const auto first = p.Line();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rfind("/dev/pts/", 0), 0u) << *first;
    // The link is read without waiting, so the program must have made it before it prints the
    // device line. Whoever starts it can rely on that line as the sign that the link is ready.
    EXPECT_EQ(fs::read_symlink(link).string(), *first);

    PtyPeer peer(link);
    ASSERT_TRUE(peer.ok());
    const auto a = peer.Ask('0', "0Ahoj");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text, "O");
    EXPECT_EQ(p.Line(), std::optional<std::string>("text Ahoj"));
    ASSERT_TRUE(peer.Send(Request('0', "L00FF")));
    EXPECT_EQ(p.Line(), std::optional<std::string>("out0 00FF"));

    p.CloseStdin();
    EXPECT_EQ(p.Wait(), 0);
    // is_symlink looks at the link itself. exists would follow it and also report false for a link
    // left behind to a device that is gone.
    EXPECT_FALSE(fs::is_symlink(link));
}

TEST_F(ProgramTest, EndsCleanlyOnSignals)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        const std::string link = dir_.Path("ttyBOARD");
        ChildProcess p({program_, "--link", link});
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(p.Line());
        EXPECT_TRUE(fs::is_symlink(link));
        p.CloseStdin();  // without --stdin-quit this changes nothing
        PtyPeer peer(link);
        ASSERT_TRUE(peer.ok());
        // The answer proves that the program outlived the closing of its standard input. Otherwise
        // an early end with status 0 could pass for a clean end on the signal.
        EXPECT_TRUE(peer.Ask('0', "I"));
        p.Signal(sig);
        EXPECT_EQ(p.Wait(), 0);
        EXPECT_FALSE(fs::is_symlink(link));
    }
}

TEST_F(ProgramTest, ASecondSimulatorRefusesTheLinkTheFirstHolds)
{
    const std::string link = dir_.Path("ttyBOARD");
    ChildProcess first({program_, "--baud", "0", "--link", link});
    ASSERT_TRUE(first.ok());
    const auto device = first.Line();
    // Waiting for the first line makes sure that the first simulator holds the link before the
    // second one starts.
    ASSERT_TRUE(device);

    const ProgramResult second = RunProgram(program_, {"--link", link});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "");
    // The match stops before the process number, which differs from run to run.
    EXPECT_NE(second.err.find("boardsim: --link " + link + " is held by another boardsim (pid "), std::string::npos)
        << second.err;
    EXPECT_EQ(fs::read_symlink(link).string(), *device) << "the first one's link is left alone";
    PtyPeer peer(link);
    ASSERT_TRUE(peer.ok());
    EXPECT_TRUE(peer.Ask('0', "I"));

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_FALSE(fs::exists(link + ".lock"));
    // With --stdin-quit this run can end by itself; without it the program would serve until a
    // signal came.
    EXPECT_EQ(RunProgram(program_, {"--link", link, "--stdin-quit"}).status, 0) << "the path is free again";
}

TEST_F(ProgramTest, TheLockFileOfAKilledSimulatorIsTakenOver)
{
    const std::string link = dir_.Path("ttyBOARD");
    // What counts is whether a running process holds the lock, not that the file exists or which
    // number is in it. The link to /dev/pts/999 is the other leftover, and it must not stop the
    // new start either.
    WriteFile(link + ".lock", "999999\n");  // nobody holds it any more
    fs::create_symlink("/dev/pts/999", link);
    const ProgramResult r = RunProgram(program_, {"--link", link, "--stdin-quit"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("/dev/pts/", 0), 0u) << r.out;
    EXPECT_FALSE(fs::exists(link + ".lock"));
}

TEST_F(ProgramTest, ABadAddressListIsAUsageError)
{
    struct Case {
        std::vector<std::string> args;
        std::string what;
    };
    const Case cases[] = {
        {{"--address", "3", "--addresses", "0,3"}, "--address and --addresses do not go together"},
        {{"--addresses", "0,3,3"}, "--addresses names 3 twice"},
        {{"--addresses", "0,8"}, "--addresses takes addresses from 0 to 7 separated by commas, not \"0,8\""},
        {{"--addresses", "0,x"}, "--addresses takes addresses from 0 to 7 separated by commas, not \"0,x\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProgramResult r = RunProgram(program_, c.args);
        // Status 2 marks wrong arguments, while a link held by another simulator gives 1, so a
        // calling script can tell the two apart.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "boardsim: " + c.what + ". Try 'boardsim --help'.\n");
    }
}

TEST_F(ProgramTest, HelpAndBadArguments)
{
    ChildProcess help({program_, "--help"});
    ASSERT_TRUE(help.ok());
    EXPECT_EQ(help.Line(), std::optional<std::string>("Usage: boardsim [options]"));
    EXPECT_EQ(help.Wait(), 0);

    ChildProcess bad({program_, "--address", "8"});
    ASSERT_TRUE(bad.ok());
    // Line gives no value when the output ends without a line. The device path is expected on
    // standard output, so an error text there could be taken for one.
    EXPECT_EQ(bad.Line(), std::nullopt);  // nothing on standard output
    EXPECT_EQ(bad.Wait(), 2);
}

}  // namespace
