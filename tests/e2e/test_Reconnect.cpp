// A board whose adapter is pulled out and put back, one that never comes
// back, and one that is plugged in only after the console has started: the
// console says so once each way, stays responsive and quiet while it waits,
// and polls again within a second of the device's return.
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>

#include "ConsoleFixture.h"
#include "platform/SerialDevice.h"
#include "window/RadioGroup.h"

namespace {

class Reconnect : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        boardLink = temp.Path("ttyBOARD");
    }

    int Count(const std::string& part) const
    {
        const auto log = LogLines();
        return int(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return Contains(l, part); }));
    }
    int Failures() const { return Count("**********"); }
    int Gone() const { return Count(" has gone away (hung up or unplugged); waiting for it to come back"); }
    int Back() const { return Count(" is back; polling resumes"); }

    // Runs until the board's device is there again; returns the frames the
    // board had received by then.
    size_t AwaitDeviceReturn()
    {
        EXPECT_TRUE(RunUntil([&] { return platform::DeviceExists(boardLink); }, 8000));
        return Received().size();
    }
};

TEST_F(Reconnect, PulledAdapterPutBackIsPolledAgain)
{
    sim::FaultSettings replug;
    replug.hangup_after = 12;
    replug.return_after_ms = 2000;
    StartBoard(replug);
    StartConsole();
    ASSERT_TRUE(RunUntil([&] { return Gone() == 1; }, 8000));
    EXPECT_TRUE(Contains(LogLines().back(), "COM1: " + boardLink)) << LogLines().back();
    const int failuresWhenGone = Failures();

    const size_t framesBefore = AwaitDeviceReturn();
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    ASSERT_TRUE(RunUntil([&] { return Received().size() > framesBefore; }, 1000))
        << "no frame within a second of the device's return";
    EXPECT_LE(sinceReturn.elapsed(), 1000);
    ASSERT_TRUE(RunUntil([&] { return ReceivedCount("I") >= 3; }));

    EXPECT_EQ(Gone(), 1);
    EXPECT_EQ(Back(), 1);
    EXPECT_EQ(Failures(), failuresWhenGone) << "no failure line while the device was away";
    EXPECT_EQ(Count("PRT Open="), 1) << "the bring-up is not repeated";
}

TEST_F(Reconnect, AdapterThatNeverComesBackLeavesTheConsoleResponsiveAndQuiet)
{
    sim::FaultSettings dying;
    dying.hangup_after = 12;
    StartBoard(dying);
    StartConsole();
    ASSERT_TRUE(RunUntil([&] { return Gone() == 1; }, 8000));
    const size_t lines = LogLines().size();

    // Its processor use while waiting is a benchmark's figure: bench/bench_reconnect_wait.
    form->ButtonStart0->click();
    RunFor(2500);  // a couple of dozen ticks and tries, in which nothing may be logged
    EXPECT_EQ(LogLines().size(), lines) << "no line per tick or per try while waiting";
    EXPECT_FALSE(form->ButtonStart0->isEnabled()) << "the command waits for the board";

    bool handled = false;
    QTimer::singleShot(0, [&] { handled = true; });
    RunFor(50);
    EXPECT_TRUE(handled);
}

TEST_F(Reconnect, DeviceThatAppearsAfterTheStartIsBroughtUp)
{
    StartConsole();  // COM1 is the board's link, which is not there yet
    ASSERT_TRUE(RunUntil([&] { return Count(" is not there; waiting for it to appear") == 1; }));
    const auto log = LogLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "PRT Conect=65535"), log.end());
    RunFor(500);
    EXPECT_EQ(Failures(), 0) << "nothing is exchanged with a port that has no device";

    form->ButtonMezi00->click();  // asked for before the board is there
    StartBoard();
    ASSERT_TRUE(platform::DeviceExists(boardLink));
    QElapsedTimer sinceStart;
    sinceStart.start();
    ASSERT_TRUE(RunUntil([&] { return !Received().empty(); }, 1000)) << "no frame within a second of appearing";
    EXPECT_LE(sinceStart.elapsed(), 1000);
    EXPECT_EQ(Back(), 1);
    EXPECT_TRUE(RunUntil([&] { return ReceivedCount("6") == 1 && form->ButtonMezi00->isEnabled(); }))
        << "the pending lap command goes out once";
}

TEST_F(Reconnect, PortChosenWhileWaitingWins)
{
    sim::FaultSettings dying;
    dying.hangup_after = 12;
    StartBoard(dying);
    StartConsole();
    ASSERT_TRUE(RunUntil([&] { return Gone() == 1; }, 8000));
    form->RadioGroup1->Item(1)->click();  // Com2: a device that is not there either
    ASSERT_TRUE(RunUntil([&] { return Count(" is not there; waiting for it to appear") == 1; }, 5000));
    EXPECT_TRUE(Contains(LogLines().back(), "COM2: " + dir + "/missing-device")) << LogLines().back();
    EXPECT_EQ(form->Link.ComIndex(), 1);
}

}  // namespace
