// Several boards on one line (--addresses), as a console polling them meets
// them: each answers its own address with its own values and keeps its own
// state; an address without a board stays silent.
#include <set>
#include <string>
#include <vector>

#include "BoardModel.h"
#include "SimFixture.h"

namespace {

using namespace simtest;

sim::Options Boards(std::vector<int> addresses)
{
    sim::Options o = FastOptions();
    o.addresses = std::move(addresses);
    o.steady = true;
    return o;
}

// The value of a "T" answer: four hexadecimal digits, units first.
unsigned TemperatureOf(const std::string& text)
{
    return static_cast<unsigned>(std::stoul(std::string{text[4], text[3], text[2], text[1]}, nullptr, 16));
}

class SeveralBoards : public SimTest {
protected:
    void SetUp() override { StartSim(Boards({0, 3, 5})); }

    // The board's answer to `command`, which must come from its own address.
    std::string AskBoard(char address, const std::string& command)
    {
        const auto a = peer_->Ask(address, command);
        EXPECT_TRUE(a) << address << " " << command;
        if (!a)
            return {};
        EXPECT_EQ(a->skipped, 0u);
        EXPECT_EQ(a->address, address);
        EXPECT_TRUE(a->checksum_ok);
        return a->text;
    }
};

TEST_F(SeveralBoards, EachAnswersItsOwnAddressWithItsOwnValues)
{
    std::set<std::string> inputs;
    for (const char address : {'0', '3', '5'}) {
        SCOPED_TRACE(address);
        const std::string t = AskBoard(address, "I");
        ASSERT_EQ(t.size(), 5u);
        ASSERT_EQ(t[0], 'T');
        EXPECT_EQ(TemperatureOf(t), 2300u + 100u * static_cast<unsigned>(address - '0'));
        const std::string v = AskBoard(address, "H");
        EXPECT_EQ(v.substr(0, 1), "V");
        inputs.insert(v);
    }
    // Not promised for every seed, but seed 1 gives each board ports of its own.
    EXPECT_EQ(inputs.size(), 3u);
}

// A board's values come from the seed and its address alone, so a test may
// learn them from the board played by itself.
TEST_F(SeveralBoards, ABoardAnswersAsItDoesAlone)
{
    sim::Options alone = Boards({});
    alone.address = 3;
    sim::Simulator single(alone);
    single.Start();
    PtyPeer lone(single.DevicePath());
    ASSERT_TRUE(lone.ok());
    for (const char* command : {"H", "I"}) {
        SCOPED_TRACE(command);
        const auto a = lone.Ask('3', command);
        ASSERT_TRUE(a);
        EXPECT_EQ(AskBoard('3', command), a->text);
    }
}

TEST_F(SeveralBoards, ACommandChangesOnlyTheBoardItIsAddressedTo)
{
    const std::string stopped = "0F0" + std::string(28, '0');
    // 14:05:09 on 23 November 2007, units first.
    for (const char* command : {"5", "K3C", "2905041321170", "JD", "0Ahoj", "L00FF"}) {
        EXPECT_TRUE(AskBoard('3', command).size() > 0) << command;
    }

    const std::string laps = AskBoard('3', "4");
    ASSERT_EQ(laps.size(), 63u);
    EXPECT_EQ(laps.substr(1, 3), "130");  // stopwatch 0 taking laps, mask "3"
    EXPECT_EQ(laps.substr(32, 3), "0C0");
    EXPECT_EQ(AskBoard('3', "1").substr(7), "321170");  // 23.11.07

    const sim::DateTime today = sim::LocalNow();
    const std::string year{static_cast<char>('0' + today.year % 10), static_cast<char>('0' + today.year / 10 % 10)};
    for (const char other : {'0', '5'}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(AskBoard(other, "4"), "M" + stopped + stopped);
        EXPECT_EQ(AskBoard(other, "3"), "S" + std::string(14, '0'));
        EXPECT_EQ(AskBoard(other, "1").substr(11), year) << "the PC's date";
    }

    const std::vector<std::string> expected = {"board 3: start 0", "board 3: mask 3C",
        "board 3: clock set 23.11.07 14:05:09", "board 3: mode D", "board 3: text Ahoj", "board 3: out0 00FF"};
    EXPECT_EQ(sim_->Events(), expected);
}

TEST_F(SeveralBoards, AnAddressWithoutABoardStaysSilent)
{
    for (const char address : {'1', '2', '4', '6', '7'}) {
        SCOPED_TRACE(address);
        ExpectIgnored(Request(address, "I"));
    }
    AskBoard('5', "H");
    const auto frames = sim_->RecordedFrames();
    ASSERT_EQ(frames.size(), 11u);  // each silent one followed by one to 0, then one to 5
    for (const auto& r : frames) {
        EXPECT_EQ(r.address_ok, r.frame.address == '0' || r.frame.address == '5') << r.frame.address;
    }
    EXPECT_TRUE(sim_->Events().empty());
}

TEST_F(SeveralBoards, FaultsStrikeTheAnswersOfEveryBoard)
{
    sim::FaultSettings f;
    f.bad_checksum = sim::FaultRate::Next(3);
    sim_->SetFaults(f);
    for (const char address : {'5', '0', '3'}) {
        const auto a = peer_->Ask(address, "I");
        ASSERT_TRUE(a) << address;
        EXPECT_EQ(a->address, address);
        EXPECT_FALSE(a->checksum_ok) << address;
    }
    AskBoard('5', "I");  // good again

    const auto dealt = sim_->DealtAnswers();
    ASSERT_EQ(dealt.size(), 4u);
    std::string order;
    for (const auto& d : dealt)
        order += std::string(1, d.address) + (d.faults.bad_checksum ? "X" : ".");
    EXPECT_EQ(order, "5X0X3X5.");

    // The wrong address is the next one, whether a board has it or not.
    for (const auto& [address, wrong] : {std::pair{'3', '4'}, std::pair{'5', '6'}}) {
        f = {};
        f.wrong_address = sim::FaultRate::Next(1);
        sim_->SetFaults(f);
        const auto a = peer_->Ask(address, "I");
        ASSERT_TRUE(a) << address;
        EXPECT_EQ(a->address, wrong);
        EXPECT_TRUE(a->checksum_ok);
    }
}

// Event lines name their board only when there are several, so that what
// reads a single board's lines reads them as it always did.
TEST(SeveralBoardsEvents, NameTheBoardOnlyWhenThereAreSeveral)
{
    struct Case {
        const char* name;
        sim::Options options;
        char address;
        const char* line;
    };
    sim::Options lone = FastOptions();
    lone.address = 3;
    const Case cases[] = {
        {"--address 3", lone, '3', "start 0"},
        {"--addresses 3", Boards({3}), '3', "start 0"},
        {"--addresses 0,3", Boards({0, 3}), '3', "board 3: start 0"},
        {"--addresses 0,3,5,7", Boards({0, 3, 5, 7}), '7', "board 7: start 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Simulator s(c.options);
        s.Start();
        PtyPeer peer(s.DevicePath());
        ASSERT_TRUE(peer.ok());
        const auto a = peer.Ask(c.address, "5");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text, "A");
        EXPECT_EQ(s.Events(), std::vector<std::string>{c.line});
    }
}

}  // namespace
