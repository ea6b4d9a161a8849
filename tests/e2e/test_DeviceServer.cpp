// The board behind Debian's ser2net, raw and with RFC 2217: the window sends
// the same bytes and the command-line tool prints the same values as over
// the pseudo-terminal itself, and a server that stops and comes back is
// polled again within a second of its return, with one line each way.
#include <QElapsedTimer>
#include <QLineEdit>

#include <algorithm>

#include "ConsoleFixture.h"
#include "ProgramRun.h"
#include "Ser2net.h"

namespace {

// Fixture that puts ser2net between the program and the simulated board: the board stands on a
// pseudo-terminal, ser2net serves that terminal on a port, and the window or the tool is given
// either address. Each TEST_P runs once per Ser2net::Mode, with a fresh board and server each
// time.
class DeviceServer : public ConsoleTest, public ::testing::WithParamInterface<Ser2net::Mode> {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        ASSERT_TRUE(Ser2net::Installed()) << "ser2net is missing (scripts/debian-packages.sh installs it)";
        sim::Options o;
        o.steady = true;  // inputs and temperature stay put, so two readings agree
        o.turnaround_ms = 1;
        // The board comes before the server because ser2net is told the board's device path when
        // it is constructed.
        board = std::make_unique<sim::Simulator>(o);
        board->Start();
        server = std::make_unique<Ser2net>(dir, board->DevicePath(), GetParam());
        ASSERT_TRUE(server->Start()) << "ser2net did not start listening on port " << server->Port();
    }
    void TearDown() override
    {
        // The base teardown runs while the server still exists; the server is released last.
        ConsoleTest::TearDown();
        server.reset();
    }

    // The window on COM1 = device, until the board has had `ticks` more
    // temperature queries; the frames it received meanwhile, as bytes, the
    // temperature shown and the log.
    std::vector<std::string> WindowFrames(
        const std::string& device, int ticks, std::string& temp, std::vector<std::string>& log)
    {
        // Both counts start from what the board already holds, since one test calls this twice on
        // the same board. If the first call left 3 temperature queries, the second waits for 6 and
        // returns only its own frames.
        const size_t before = board->RecordedFrames().size();
        const int asked = ReceivedCount("I");
        boardLink = device;
        StartConsole();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a vector cannot do.
        EXPECT_TRUE(RunUntil([&] { return ReceivedCount("I") >= asked + ticks; }, 8000));
        temp = form->EditTemp->text().toStdString();
        log = LogLines();
        // The window is gone before the frames are copied, so none can arrive during the copy, and
        // the next call starts without a window.
        form->StopPolling = true;
        form->close();
        form.reset();
        std::vector<std::string> frames;
        const auto recorded = board->RecordedFrames();
        for (size_t i = before; i < recorded.size(); ++i)
            frames.emplace_back(recorded[i].frame.bytes.begin(), recorded[i].frame.bytes.end());
        return frames;
    }

    ProgramResult Cli(const std::string& port) const
    {
        return RunProgram(BuiltProgram("merovin-cli"), {"--settings", settingsPath, "--port", port, "read", "all"});
    }

    // Counts log lines that contain the text, reading the log anew on each call, so it can serve
    // as a RunUntil condition.
    int Count(const std::string& part) const
    {
        const auto log = LogLines();
        return int(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return Contains(l, part); }));
    }

    std::unique_ptr<Ser2net> server;
};

// Drops the lines that begin with "clock " and ends every other line with a newline, so that two
// outputs compare equal when only the clock differs.
std::string WithoutClock(const std::string& out)
{
    std::string kept;
    for (const std::string& line : Lines(out))
        if (line.rfind("clock ", 0) != 0)
            kept += line + "\n";
    return kept;
}

TEST_P(DeviceServer, WindowSendsTheSameBytesAsOverThePseudoTerminal)
{
    std::string directTemp, servedTemp;
    std::vector<std::string> directLog, servedLog;
    const auto direct = WindowFrames(board->DevicePath(), 3, directTemp, directLog);
    const auto served = WindowFrames(server->DeviceText(), 3, servedTemp, servedLog);
    ASSERT_GE(servedLog.size(), 8u);
    EXPECT_EQ(servedLog[3], "NAM=NET COM=1 BD=9600 BIT=8 PAR=N STO=1 LRB=20000 RS1=0 RS2=0 REC=OFF");
    EXPECT_EQ(servedLog[5], "PRT Open=0");
    EXPECT_EQ(
        std::count_if(servedLog.begin(), servedLog.end(), [](const std::string& l) { return Contains(l, "*****"); }),
        std::count_if(directLog.begin(), directLog.end(), [](const std::string& l) { return Contains(l, "*****"); }))
        << "no failure line either way";
    // The two windows may be closed at different points of a tick, so only the common length is
    // compared. Each starts with a new polling cycle, so equal indexes mean the same query.
    const size_t n = std::min(direct.size(), served.size());
    ASSERT_GE(n, 10u) << "a few ticks' frames each way";
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(direct[i], served[i]) << "frame " << i;
    EXPECT_EQ(servedTemp, directTemp);
    EXPECT_FALSE(servedTemp.empty());
}

TEST_P(DeviceServer, CliPrintsTheSameValuesAsOverThePseudoTerminal)
{
    const ProgramResult direct = Cli(board->DevicePath());
    const ProgramResult served = Cli(server->DeviceText());
    ASSERT_EQ(direct.status, 0) << direct.err;
    ASSERT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(served.err, "");
    EXPECT_EQ(Lines(served.out).size(), 20u);
    // The board's clock runs on between the two runs; everything else stands.
    EXPECT_EQ(WithoutClock(served.out), WithoutClock(direct.out));
}

TEST_P(DeviceServer, StoppedServerIsPolledAgainWithinASecondOfItsReturn)
{
    boardLink = server->DeviceText();
    StartConsole();
    ASSERT_TRUE(RunUntil([&] { return ReceivedCount("I") >= 2; }));
    const std::string gone = "COM1: " + server->DeviceText() + " has gone away";
    const std::string back = "COM1: " + server->DeviceText() + " is back; polling resumes";

    server->Stop();
    ASSERT_TRUE(RunUntil([&] { return Count(gone) == 1; }, 5000));
    // An exchange under way when the server stopped may have logged a failure already, so the
    // baseline is taken here and not assumed to be zero.
    const int failuresWhenGone = Count("**********");
    RunFor(2500);  // several retries while the server is away
    EXPECT_EQ(Count("**********"), failuresWhenGone) << "no failure line while the server is away";

    ASSERT_TRUE(server->Start());
    const size_t framesBefore = board->RecordedFrames().size();
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    // The wait allows 3 s although the limit is 1.1 s, so that a slow return fails with its
    // measured time and not just as a timeout.
    ASSERT_TRUE(RunUntil([&] { return board->RecordedFrames().size() > framesBefore; }, 3000));
    EXPECT_LE(sinceReturn.elapsed(), 1100) << "a frame within a second of the server's return";
    // The count runs on from before the stop. Polling further gives repeated messages a chance to
    // appear before the counts of exactly one below.
    ASSERT_TRUE(RunUntil([&] { return ReceivedCount("I") >= 4; }));
    EXPECT_EQ(Count(gone), 1);
    EXPECT_EQ(Count(back), 1);
    EXPECT_EQ(Count("PRT Open="), 1) << "the bring-up is not repeated";
}

TEST_P(DeviceServer, ServerNotUpAtBringUpIsNamedWithTheReasonAndWaitedFor)
{
    // SetUp has already started the server, so it is stopped before the window first tries to
    // connect.
    server->Stop();
    boardLink = server->DeviceText();
    StartConsole();
    ASSERT_TRUE(RunUntil([&] { return Count("waiting for it to appear") == 1; }));
    const auto log = LogLines();
    const auto open = std::find(log.begin(), log.end(), "PRT Open=256");
    ASSERT_NE(open, log.end());
    // The reason is expected on the line right after the failed open; this check keeps the
    // dereference below inside the log.
    ASSERT_NE(open + 1, log.end());
    EXPECT_EQ(*(open + 1), server->DeviceText() + ": connection refused");
    EXPECT_EQ(log.back(), "COM1: " + server->DeviceText() + " is not there; waiting for it to appear");
    RunFor(1500);
    EXPECT_EQ(Count("**********"), 0) << "no failure line while the server is not there";
    EXPECT_EQ(board->RecordedFrames().size(), 0u);

    ASSERT_TRUE(server->Start());
    ASSERT_TRUE(RunUntil([&] { return ReceivedCount("I") >= 2; }));
    EXPECT_EQ(Count("COM1: " + server->DeviceText() + " is back; polling resumes"), 1);
    EXPECT_EQ(Count("**********"), 0);
}

// The generator ends the test names in Raw or Rfc2217 where GoogleTest would otherwise put the
// indexes 0 and 1. Such names must be unique and may not contain spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Ser2net, DeviceServer, ::testing::Values(Ser2net::Mode::Raw, Ser2net::Mode::Rfc2217),
    [](const auto& info) { return info.param == Ser2net::Mode::Raw ? std::string("Raw") : std::string("Rfc2217"); });

}  // namespace
