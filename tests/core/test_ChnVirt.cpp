// The built-in virtual channel: its state machine and error words.
#include <gtest/gtest.h>

#include "channels/ChnVirtW.h"

namespace {

// Drives a virtual channel through open, connect, disconnect and close, and checks what each data
// call reports along the way. States run 0 closed, 1 open, 2 connected, and a refused step leaves
// the state as it was. Control, receive and transmit calls report through separate error words,
// 0xFFFF for a refusal, and reading a word resets it, so a test must read it before the next call
// that touches it.
TEST(VirtualChannel, FreshChannelDescribesItselfAndIsClosed)
{
    tChnVirt c;
    std::string text;
    c.GetParam("", text);
    EXPECT_EQ(text, "NAM=VIRT");
    EXPECT_EQ(c.GetState(), 0);
    EXPECT_EQ(c.GetTargetState(), 0);
    EXPECT_EQ(c.GetCtlError(), 0);
    EXPECT_EQ(c.GetRxError(), 0);
    EXPECT_EQ(c.GetTxError(), 0);
}

// Each row: operations applied to a fresh channel, then the CtlError read
// right after the last one, and the reached state.
struct Transition {
    const char* name;
    std::vector<void (tChnVirt::*)()> ops;
    uint16_t ctlError;
    uint16_t state;
};

class VirtualTransitions : public ::testing::TestWithParam<Transition> { };

TEST_P(VirtualTransitions, ResultAndState)
{
    // This is the GetParam of the test fixture, which returns the table row, not the channel's
    // method of the same name.
    const auto& t = GetParam();
    tChnVirt c;
    for (auto op : t.ops)
        (c.*op)();
    EXPECT_EQ(c.GetCtlError(), t.ctlError);
    EXPECT_EQ(c.GetCtlError(), 0) << "reading an error word clears it";
    EXPECT_EQ(c.State, t.state);
    EXPECT_EQ(c.TargetState, t.state);
}

// ConnectTwice goes 0, 1, 2; the second Connect is refused with 0xFFFF and the state stays 2. The
// row names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(All, VirtualTransitions,
    ::testing::Values(Transition{"CloseFresh", {&tChnVirt::Close}, 0xFFFF, 0},
        Transition{"Open", {&tChnVirt::Open}, 0, 1},
        Transition{"OpenTwice", {&tChnVirt::Open, &tChnVirt::Open}, 0xFFFF, 1},
        Transition{"ConnectClosed", {&tChnVirt::Connect}, 0xFFFF, 0},
        Transition{"DisconnectOpen", {&tChnVirt::Open, &tChnVirt::Disconnect}, 0xFFFF, 1},
        Transition{"Connect", {&tChnVirt::Open, &tChnVirt::Connect}, 0, 2},
        Transition{"Disconnect", {&tChnVirt::Open, &tChnVirt::Connect, &tChnVirt::Disconnect}, 0, 1},
        Transition{"CloseConnected", {&tChnVirt::Open, &tChnVirt::Connect, &tChnVirt::Close}, 0, 0},
        Transition{"ConnectTwice", {&tChnVirt::Open, &tChnVirt::Connect, &tChnVirt::Connect}, 0xFFFF, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualChannel, StateQueryClearsARefusal)
{
    tChnVirt c;
    c.Open();
    c.Open();
    // The second Open left 0xFFFF; GetState overwrites it with 0.
    c.GetState();
    EXPECT_EQ(c.GetCtlError(), 0);
}

TEST(VirtualChannel, ConnectedChannelSwallowsOutputAndNeverReceives)
{
    tChnVirt c;
    c.Open();
    c.Connect();
    const uint8_t block[3] = {1, 2, 3};
    c.Write(block, 3);
    EXPECT_EQ(c.GetTxError(), 0);
    EXPECT_FALSE(c.TxBusy());
    EXPECT_TRUE(c.RxEmpty());
    EXPECT_EQ(c.ReadChar(), 0);
    EXPECT_EQ(c.GetRxError(), 0xFFFF);
    uint8_t area[8];
    c.SetRxBuffer(area, sizeof area);
    // Starting at 99 proves that ReadBlock sets the count even when it fails.
    uint16_t count = 99;
    c.ReadBlock(count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(c.GetRxError(), 0xFFFF);
    c.PurgeRx();
    EXPECT_EQ(c.GetRxError(), 0);
}

TEST(VirtualChannel, OpenButNotConnectedRefusesData)
{
    tChnVirt c;
    c.Open();
    const uint8_t b = 0;
    c.Write(&b, 1);
    EXPECT_EQ(c.GetTxError(), 0xFFFF);
    // Without a connection the transmitter reports busy, unlike the connected case.
    EXPECT_TRUE(c.TxBusy());
    c.PurgeRx();
    EXPECT_EQ(c.GetRxError(), 0xFFFF);
    c.PurgeTx();
    EXPECT_EQ(c.GetTxError(), 0xFFFF);
}

}  // namespace
