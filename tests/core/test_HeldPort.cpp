// A port another program holds is waited for as a missing one is: one line
// naming the holder, no failure lines meanwhile, and the port taken soon
// after it is let go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "FakeClock.h"
#include "PtyPair.h"
#include "platform/PortMap.h"
#include "protocol/prik_232.h"

namespace {

class HeldPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetPortDevice(1, pty.SlavePath());
        link.InitLink([this](const std::string& line) { lines.push_back(line); });
        lines.clear();
        // Another holder of the device, as a terminal program would be: its
        // own descriptor with the advisory lock serial programs take.
        holder = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }
    void TearDown() override
    {
        if (holder >= 0)
            ::close(holder);
        platform::ClearPortDevices();
    }

    FakeClock clock;
    PtyPair pty;
    BoardLink link;
    std::vector<std::string> lines;
    int holder = -1;
};

TEST_F(HeldPort, IsWaitedForWithOneLineAndTakenOnceLetGo)
{
    const BringUpResult up = link.OpenLink();
    EXPECT_EQ(up.failedStep, BringUpResult::Connect);
    EXPECT_NE(up.openFailure.find("busy"), std::string::npos) << up.openFailure;
    const std::string self = "(pid " + std::to_string(::getpid()) + ")";
    EXPECT_NE(up.heldBy.find(self), std::string::npos) << up.heldBy;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "COM1: " + pty.SlavePath() + " is held by " + up.heldBy + "; waiting for it to be let go");
    EXPECT_TRUE(link.WaitingForDevice());

    // While it is held: nothing is exchanged and nothing more is said.
    const size_t said = lines.size();
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(link.Recover());
        link.SendCommandChar('I');
        EXPECT_EQ(link.ReadAnswer().outcome, Outcome::DeviceGone);
        clock.Advance(300);
    }
    EXPECT_EQ(lines.size(), said) << lines.back();
    EXPECT_EQ(pty.DrainMaster(), "") << "no frame went out";

    // Let go: taken at the next look, well within a second.
    EXPECT_FALSE(link.Recover());  // tried just now, still held
    ::close(holder);
    holder = -1;
    clock.Advance(250);
    ASSERT_TRUE(link.Recover());
    EXPECT_EQ(lines.back(), "COM1: " + pty.SlavePath() + " is free; polling resumes");
    EXPECT_FALSE(link.WaitingForDevice());
    link.SendCommandChar('I');
    EXPECT_EQ(pty.ReadMaster(5), std::string("\x01\x30\x49\x0D\x86", 5));
}

}  // namespace
