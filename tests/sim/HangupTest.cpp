// The device going away, as when a USB adapter is pulled, and coming back.
#include <filesystem>

#include "SimFixture.h"

namespace {

using namespace simtest;
namespace fs = std::filesystem;

TEST_F(SimTest, HangsUpAfterTheGivenFramesAndComesBackBehindTheLink)
{
    TempDir dir;
    sim::Options o = FastOptions();
    o.link = dir.Path("ttyBOARD");
    o.faults.hangup_after = 2;
    o.faults.return_after_ms = 300;
    StartSim(o);

    const auto first = peer_->Ask('0', "I");
    ASSERT_TRUE(first);
    const auto second = peer_->Ask('0', "H");  // the second frame is still answered
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text.substr(0, 1), "V");
    EXPECT_TRUE(peer_->WaitHangup(3000ms));
    EXPECT_TRUE(Eventually([&] {
        const auto ev = sim_->Events();
        return !ev.empty() && ev.front() == "hangup";
    }));

    // Back on a new device behind the same link.
    ASSERT_TRUE(Eventually([&] { return sim_->Events().size() >= 2; }, 5000ms));
    const std::string path = sim_->DevicePath();
    EXPECT_EQ(sim_->Events()[1], "device " + path);
    EXPECT_EQ(fs::read_symlink(o.link).string(), path);

    PtyPeer again(o.link);
    ASSERT_TRUE(again.ok());
    for (int i = 0; i < 4; ++i) {  // the hang-up happens once
        const auto a = again.Ask('0', "I");
        ASSERT_TRUE(a) << i;
        EXPECT_TRUE(a->checksum_ok);
    }
    EXPECT_EQ(sim_->Events().size(), 2u);
}

TEST_F(SimTest, WithoutReturnTheDeviceStaysGone)
{
    TempDir dir;
    sim::Options o = FastOptions();
    o.link = dir.Path("ttyBOARD");
    StartSim(o);
    sim::FaultSettings f;
    f.hangup_after = 1;
    sim_->SetFaults(f);

    ASSERT_TRUE(peer_->Ask('0', "1"));
    EXPECT_TRUE(peer_->WaitHangup(3000ms));
    EXPECT_TRUE(Eventually([&] { return !fs::is_symlink(o.link); }));
    // Writing to a hung-up port fails, as on a pulled adapter.
    EXPECT_FALSE(peer_->Send(Request('0', "I")));
    // The simulator says so once the device is closed and its link removed,
    // which the port's user may see first.
    const std::vector<std::string> hungUp{"hangup"};
    EXPECT_TRUE(Eventually([&] { return sim_->Events() == hungUp; }));
    EXPECT_EQ(sim_->Events(), hungUp);
}

TEST_F(SimTest, HangUpWhileNobodyHasThePortOpen)
{
    sim::Options o = FastOptions();
    o.faults.hangup_after = 1;
    o.faults.return_after_ms = 0;
    StartSim(o);
    ASSERT_TRUE(peer_->Send(Request('0', "I")));
    peer_->Close();  // gone before the answer is read
    EXPECT_TRUE(Eventually([&] { return sim_->Events().size() >= 2; }, 5000ms));
    PtyPeer again(sim_->DevicePath());
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again.Ask('0', "I"));
}

}  // namespace
