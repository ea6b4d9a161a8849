// A port that another program holds and shares on a Unix socket, as
// merovin-cli serve --share does: merovin-cli and the window find the share
// by themselves and poll through it, saying so once; unix:PATH names it
// directly; a socket planted under the share's name by a process that does
// not hold the port is refused, and nothing reaches the board through it.
// The sharing program is a stand-in (tests/standin) that holds a
// pseudo-terminal as its port and relays to the simulated boards.
#include <unistd.h>

#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ChildProcess.h"
#include "ConsoleFixture.h"
#include "HeldClients.h"
#include "ProgramRun.h"
#include "PtyPair.h"
#include "ServedLine.h"

namespace {

namespace fs = std::filesystem;

class SharedLine : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        board = StartServedLine();  // boards 0 and 3, steady: board 0 keeps 23.00 degrees
        held.CloseSlave();          // the stand-in alone holds the port
        boardLink = held.SlavePath();
        ASSERT_FALSE(TestProgram("share_standin").empty());
    }

    // The stand-in, started and ready: it holds `hold` (unless empty),
    // listens at `listen` (unless empty) and relays to the boards.
    // With waits, it waits for the port's lock and is not awaited here.
    std::unique_ptr<ChildProcess> StandIn(
        const std::string& hold, const std::string& listen, const char* name, bool waits = false)
    {
        std::vector<std::string> args = {TestProgram("share_standin"), "--relay", board->DevicePath(), "--name", name};
        if (!hold.empty())
            args.insert(args.end(), {"--hold", hold});
        if (!listen.empty())
            args.insert(args.end(), {"--listen", listen});
        if (waits)
            args.insert(args.end(), {"--wait", "yes"});
        auto child = std::make_unique<ChildProcess>(args);
        if (!waits) {
            EXPECT_EQ(child->Line().value_or("(nothing)"), "ready");
        }
        return child;
    }

    // The settings the clock job of docs/integrator.md reads: COM1 is the held port.
    void WriteSettings(const std::string& ports = "")
    {
        std::ofstream(settingsPath) << "[General]\nCOM=0\n[Ports]\nCOM1=" << held.SlavePath() << "\n" << ports;
    }

    ProgramResult Cli(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"--settings", settingsPath});
        return RunProgram(BuiltProgram("merovin-cli"), args);
    }

    // The line that says the port is reached through the stand-in's share.
    std::string ServedLine(const ChildProcess& standIn) const
    {
        return "COM1: " + held.SlavePath() + " is served by merovin-cli (pid " + std::to_string(standIn.Pid())
            + "); polling through its shared line at " + share;
    }

    // The frames the boards received whose text begins with `command`.
    int Asked(const std::string& command) const
    {
        const auto frames = board->RecordedFrames();
        return int(std::count_if(
            frames.begin(), frames.end(), [&](const auto& r) { return r.frame.text.rfind(command, 0) == 0; }));
    }

    PtyPair held;  // the served port; the boards are behind the share
    std::string share = temp.Path("share.sock");
};

// The tool on the held port, named as a script names it: its read and the
// nightly clock job of docs/integrator.md (the port from the settings) end with status 0
// through the share, and the line that says so stands once on standard error.
TEST_F(SharedLine, CliFindsTheShareOfItsHeldPort)
{
    const auto standIn = StandIn(held.SlavePath(), share, "merovin-cli");
    WriteSettings();
    const struct {
        std::vector<std::string> args;
        const char* out;     // a line of standard output
        const char* letter;  // the command letter the board received once more
    } cases[] = {
        {{"--port", held.SlavePath(), "read", "all"}, "temp 23.00", "I"},
        {{"set-clock", "--at", "2031-05-06 07:08:09"}, "clock 06.05.31 07:08:09", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const int before = Asked(c.letter);
        const ProgramResult r = Cli(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        const auto out = Lines(r.out);
        EXPECT_NE(std::find(out.begin(), out.end(), c.out), out.end()) << r.out;
        EXPECT_EQ(r.err, "merovin-cli: " + ServedLine(*standIn) + "\n");
        EXPECT_GE(Asked(c.letter), before + 1);
    }
}

// unix:PATH names a share directly, on the command line and in [Ports], with
// nothing said about it: the tool was told where to go.
TEST_F(SharedLine, UnixPathNamesTheShareDirectly)
{
    const auto standIn = StandIn(held.SlavePath(), share, "merovin-cli");
    WriteSettings("COM2=unix:" + share + "\n");
    for (const std::vector<std::string>& port :
        {std::vector<std::string>{"--port", "unix:" + share}, std::vector<std::string>{"--com", "2"}}) {
        SCOPED_TRACE(port[1]);
        std::vector<std::string> args = port;
        args.insert(args.end(), {"--address", "3", "read", "temp"});
        const ProgramResult r = Cli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "temp 26.00\n");  // board 3 of the line
        EXPECT_EQ(r.err, "");
    }
}

// unshare's options for a mount namespace; not root: in a user namespace of
// its own as well.
std::vector<std::string> MountNamespace()
{
    std::vector<std::string> args = {"--mount", "--propagation", "private"};
    if (::geteuid() != 0)
        args.insert(args.begin(), {"--user", "--map-root-user"});
    return args;
}

// A process that does not hold the port listens at the share's conventional
// place (the test's own directory mounted on /run for the tool alone): the
// tool says why it does not use it, fails as busy as it did before shares,
// and no frame reaches the boards behind the planted socket.
TEST_F(SharedLine, SocketPlantedUnderTheSharesNameIsRefused)
{
    std::vector<std::string> probe = MountNamespace();
    probe.push_back("true");
    if (RunProgram("/usr/bin/unshare", probe).status != 0)
        GTEST_SKIP() << "no mount namespace for this user (needs root or unprivileged user namespaces)";
    const std::string run = temp.Path("run");
    fs::create_directories(run + "/merovin");
    const std::string name = fs::path(held.SlavePath()).filename().string();
    const auto holder = StandIn(held.SlavePath(), "", "merovin-cli");  // holds, shares nothing
    const auto planted = StandIn("", run + "/merovin/" + name + ".sock", "planted");

    std::vector<std::string> args = MountNamespace();
    args.insert(args.end(),
        {"sh", "-c", "mount --bind \"$0\" /run && exec \"$@\"", run, BuiltProgram("merovin-cli"), "--settings",
            settingsPath, "--port", held.SlavePath(), "--retries", "0", "read", "temp"});
    const ProgramResult r = RunProgram("/usr/bin/unshare", args);
    EXPECT_EQ(r.status, 3) << r.err;
    const std::string refused = "COM1: /run/merovin/" + name + ".sock is not used: pid "
        + std::to_string(planted->Pid()) + " listens on it, not the holder of " + held.SlavePath();
    const auto err = Lines(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], "merovin-cli: " + refused);
    EXPECT_NE(err[1].find("busy"), std::string::npos) << err[1];
    EXPECT_NE(err[1].find("held by merovin-cli (pid " + std::to_string(holder->Pid()) + ")"), std::string::npos)
        << err[1];
    EXPECT_TRUE(board->RecordedFrames().empty()) << "a frame went through the planted socket";
}

// The clock job of docs/integrator.md runs as a user of its own, who may neither open the
// port nor see the holder's descriptors: the holder is found by its lock, the
// share at its conventional place (the test's own directory mounted on /run
// for the tool alone), and the clock is set through it.
TEST_F(SharedLine, UserWhoCannotSeeTheHoldersDescriptorsFindsTheShareByItsPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the tool as the user nobody in a mount namespace";
    const std::string run = temp.Path("run");
    fs::create_directories(run + "/merovin");
    const std::string name = fs::path(held.SlavePath()).filename().string();
    const std::string place = run + "/merovin/" + name + ".sock";
    const auto standIn = StandIn(held.SlavePath(), place, "merovin-cli");
    fs::permissions(place, fs::perms::all);  // as the device's group may connect to a real share

    const ProgramResult r = RunProgram("/usr/bin/unshare",
        {"--mount", "--propagation", "private", "sh", "-c",
            "mount --bind \"$0\" /run && exec setpriv --reuid=nobody --regid=nogroup --clear-groups \"$@\"", run,
            BuiltProgram("merovin-cli"), "--settings", "/nonexistent/Merovin.ini", "--port", held.SlavePath(),
            "set-clock", "--at", "2031-05-06 07:08:09"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "clock 06.05.31 07:08:09\n");
    EXPECT_EQ(r.err,
        "merovin-cli: COM1: " + held.SlavePath() + " is served by merovin-cli (pid " + std::to_string(standIn->Pid())
            + "); polling through its shared line at /run/merovin/" + name + ".sock\n");
}

// The window on the held port: the line once on its log page, the boards'
// values in its fields, and a press sends exactly one frame.
TEST_F(SharedLine, WindowPollsThroughTheShareOfItsHeldPort)
{
    const auto standIn = StandIn(held.SlavePath(), share, "merovin-cli");
    StartConsole();
    ASSERT_TRUE(RunUntil([&] { return Asked("I") >= 2; }));
    const auto lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ServedLine(*standIn)), 1);
    ASSERT_TRUE(RunUntil([&] { return form->EditTemp->text().startsWith("23"); }))
        << form->EditTemp->text().toStdString();
    EXPECT_EQ(form->EditStop0->text(), "00:00.000");
    for (const auto& line : LogLines())
        EXPECT_EQ(line.find("**********"), std::string::npos) << line;

    const int before = Asked("5");
    form->ButtonStart0->click();
    ASSERT_TRUE(RunUntil([&] { return form->ButtonStart0->isEnabled(); }));
    // Two more queries have gone out after it: a second start would have too.
    const int queries = Asked("I");
    ASSERT_TRUE(RunUntil([&] { return Asked("I") >= queries + 2; }));
    EXPECT_EQ(Asked("5"), before + 1);
}

// The same with serve itself sharing the line it polls, while 200
// connections are held on the share (half silent, half with a frame begun and
// stalled): the window on the port serve holds finds serve's share, shows
// the boards' values, and a press sends exactly one frame.
TEST_F(SharedLine, WindowPollsThroughServesShare)
{
    ChildProcess serve({BuiltProgram("merovin-cli"), "--settings", temp.Path("none.ini"), "--port",
                           board->DevicePath(), "--addresses", "0,3", "--share", share, "serve"},
        temp.Path("serve.err"));
    ASSERT_TRUE(serve.ok());
    ASSERT_TRUE(RunUntil([&] { return fs::exists(share); }, 10000)) << "serve shares its line";
    const HeldClients held = HeldClients::Unix(share, 100, 100);
    ASSERT_EQ(held.Connected(), 200);
    boardLink = board->DevicePath();
    StartConsole();
    ASSERT_TRUE(RunUntil([&] { return form->EditTemp->text().startsWith("23"); }, 10000))
        << form->EditTemp->text().toStdString();
    const std::string said = "COM1: " + board->DevicePath() + " is served by merovin-cli (pid "
        + std::to_string(serve.Pid()) + "); polling through its shared line at " + share;
    const auto lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), said), 1);

    const int before = Asked("5");
    form->ButtonStart0->click();
    ASSERT_TRUE(RunUntil([&] { return form->ButtonStart0->isEnabled(); }));
    // Two more queries have gone out after it: a second start would have too.
    const int queries = Asked("I");
    ASSERT_TRUE(RunUntil([&] { return Asked("I") >= queries + 2; }));
    EXPECT_EQ(Asked("5"), before + 1);
}

// The sharing program restarts (another process takes the port as the first
// one ends, and shares it at the same place): the window goes through the
// new share by itself. Then it stops for good: the window takes the port.
TEST_F(SharedLine, WindowFollowsTheShareThroughARestartAndTakesThePortWhenItEnds)
{
    auto first = StandIn(held.SlavePath(), share, "merovin-cli");
    StartConsole();
    ASSERT_TRUE(RunUntil([&] { return Asked("I") >= 1; }));
    auto second = StandIn(held.SlavePath(), share, "merovin-cli", true);
    first.reset();  // killed: its socket closes and the port's lock passes to the second
    const std::string closed = "COM1: the shared line at " + share + " closed; waiting for " + held.SlavePath();
    const auto said = [&](const std::string& line) {
        const auto lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    ASSERT_TRUE(RunUntil([&] { return said(closed); }));
    ASSERT_EQ(second->Line().value_or("(nothing)"), "ready");
    ASSERT_TRUE(RunUntil([&] { return said(ServedLine(*second)); }, 8000));
    const int before = Asked("I");
    ASSERT_TRUE(RunUntil([&] { return Asked("I") >= before + 2; })) << "polling goes on through the new share";

    second.reset();
    ASSERT_TRUE(RunUntil([&] { return said("COM1: " + held.SlavePath() + " is free; polling resumes"); }));
    // The port is the window's now: its requests reach the port's far end.
    EXPECT_NE(held.ReadMaster(5).find('\x01'), std::string::npos);
}

}  // namespace
