// One exchange as every program runs it: the frame for the command, its
// payload and the board it is meant for; the answer checked against that
// board and decoded; what is not tried and not counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeClock.h"
#include "ScriptedChannel.h"
#include "platform/PortMap.h"
#include "protocol/Exchange.h"
#include "protocol/prik_232.h"

using namespace Board;

namespace {

std::string FrameText(const Bytes& frame) { return std::string(frame.begin() + 1, frame.end() - 2); }

struct ExchangeTest : ::testing::Test {
    void SetUp() override
    {
        link.UseChannel(channel);
        link.SetExchangeObserver(
            [this](const std::string& command, const ExchangeResult&) { told.push_back(command); });
    }
    FakeClock clock;
    ScriptedChannel channel;
    BoardLink link;  // its own address stays "0" throughout
    std::vector<std::string> told;
};

TEST_F(ExchangeTest, FramesTheCommandForItsBoardAndDecodesTheAnswer)
{
    const struct {
        const char* name;
        CommandId id;
        std::string payload;
        char address;
        std::string reply;  // the answer's text, from that address
        const char* frame;  // address and text as written (without start byte, CR and sum)
        bool fits;
    } cases[] = {
        {"temperature from board 3", CommandId::Temperature, "", '3', "T4C90", "3I", true},
        {"an acknowledgement to a query", CommandId::Temperature, "", '0', "A", "0I", false},
        {"display text", CommandId::Text, "HALA 1", '5', "O", "50HALA 1", true},
        {"display mode", CommandId::Mode, ModeLetter(2), '7', "A", "7JC", true},
        {"set clock at a given time", CommandId::SetClock, "905041321170", '1', "C" + std::string(12, '1'),
            "12905041321170", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel.Reply(AnswerFrame(c.reply, c.address));
        const Exchange x = RunExchange(link, CommandOf(c.id), c.payload, c.address);
        ASSERT_TRUE(x.Tried());
        EXPECT_EQ(FrameText(channel.written.back()), c.frame);
        EXPECT_TRUE(x.result.Answered()) << "the board it was sent to answered";
        EXPECT_EQ(x.answer, c.reply);
        EXPECT_EQ(x.fits, c.fits);
    }
    EXPECT_EQ(told.size(), std::size(cases)) << "each counted once";
    channel.Reply(AnswerFrame("T4C90", '3'));
    EXPECT_EQ(*RunExchange(link, CommandOf(CommandId::Temperature), "", '3').readings.temperatureHundredths, 2500u);
}

TEST_F(ExchangeTest, TheSetClockWithoutPayloadCarriesTheTimeOfSending)
{
    const Exchange x = RunExchange(link, CommandOf(CommandId::SetClock), "", '0');
    ASSERT_TRUE(x.Tried());
    const std::string text = FrameText(channel.written.back());
    ASSERT_EQ(text.size(), 14u);  // address, "2", twelve digits
    EXPECT_EQ(text.substr(0, 2), "02");
    EXPECT_EQ(text.find_first_not_of("0123456789", 2), std::string::npos);
}

TEST_F(ExchangeTest, AnAnswerFromAnotherBoardIsAWrongAddress)
{
    channel.Reply(AnswerFrame("T4C90", '0'));
    const Exchange x = RunExchange(link, CommandOf(CommandId::Temperature), "", '4');
    EXPECT_EQ(x.result.outcome, Outcome::WrongAddress);
    EXPECT_FALSE(x.fits);
    EXPECT_FALSE(x.readings.temperatureHundredths.has_value());
}

TEST_F(ExchangeTest, WhatIsNotTriedIsNeitherSentNorCounted)
{
    const Exchange refused = RunExchange(link, CommandOf(CommandId::Text), "A\x01", '0');
    EXPECT_EQ(refused.attempt, Attempt::Refused);

    // The device goes during one exchange: that one is counted as gone; the
    // next is not tried until the device is back.
    channel.hungUp = true;
    const Exchange met = RunExchange(link, CommandOf(CommandId::Clock), "", '0');
    EXPECT_TRUE(met.Tried());
    EXPECT_EQ(met.result.outcome, Outcome::DeviceGone);
    ASSERT_TRUE(link.WaitingForDevice());
    const Exchange skipped = RunExchange(link, CommandOf(CommandId::Start0), "", '0');
    EXPECT_EQ(skipped.attempt, Attempt::Skipped);
    EXPECT_EQ(skipped.result.outcome, Outcome::DeviceGone);

    EXPECT_EQ(channel.written.size(), 1u) << "only the clock query went out";
    EXPECT_EQ(told, std::vector<std::string>{"1"});
}

// A port chosen while a tick runs is brought up when the tick ends; until
// then the link's lines name the port its exchanges go out on.
TEST_F(ExchangeTest, LinesNameThePortTheExchangeWentOutOnNotTheOneChosenMeanwhile)
{
    std::vector<std::string> lines;
    link.SetLineSink([&lines](const std::string& line) { lines.push_back(line); });
    platform::SetPortDevice(1, "/nonexistent/first");
    platform::SetPortDevice(2, "/nonexistent/second");
    link.OpenLink();  // COM1, over the lent channel
    link.SetComIndex(1);
    channel.hungUp = true;
    lines.clear();
    RunExchange(link, CommandOf(CommandId::Clock), "", '0');
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "COM1: /nonexistent/first has gone away (hung up or unplugged); waiting for it to come back");
    EXPECT_EQ(link.LinkedComIndex(), 0);
    EXPECT_EQ(link.ComIndex(), 1);
    platform::ClearPortDevices();
}

}  // namespace
