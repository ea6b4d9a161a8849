// Each fault as the console sees it on the line.
#include "SimFixture.h"

namespace {

using namespace simtest;

class FaultTest : public SimTest {
protected:
    void SetUp() override { StartSim(); }
    void Arm(sim::FaultRate sim::FaultSettings::*fault, sim::FaultSettings s = {})
    {
        s.*fault = sim::FaultRate::Next(1);
        sim_->SetFaults(s);
    }
    // The next answer is a good one again.
    void ExpectGoodAnswer()
    {
        const auto a = peer_->Ask('0', "I");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->skipped, 0u);
        EXPECT_EQ(a->address, '0');
        EXPECT_TRUE(a->checksum_ok);
        EXPECT_EQ(a->text.size(), 5u);
    }
};

TEST_F(FaultTest, NoAnswer)
{
    Arm(&sim::FaultSettings::no_answer);
    ExpectIgnored(Request('0', "1"));
}

TEST_F(FaultTest, FrameFaultsOnOneAnswerThenGoodAgain)
{
    struct Case {
        const char* name;
        sim::FaultRate sim::FaultSettings::*fault;
        Bytes expected;  // the whole answer to "O" as it comes off the line
    };
    const Case cases[] = {
        {"bad checksum", &sim::FaultSettings::bad_checksum, Hex("03 30 4F 0D 8D")},
        {"wrong address", &sim::FaultSettings::wrong_address, Hex("03 31 4F 0D 8D")},
        {"no CR", &sim::FaultSettings::no_cr, Hex("03 30 4F 7F")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Arm(c.fault);
        ASSERT_TRUE(peer_->Send(Request('0', "0hi")));
        EXPECT_EQ(peer_->ReadUntilQuiet(), c.expected);
        ExpectGoodAnswer();
    }
}

TEST_F(FaultTest, StrayBytesBeforeTheStart)
{
    sim::FaultSettings s;
    s.stray_count = 7;
    Arm(&sim::FaultSettings::stray, s);
    const auto a = peer_->Ask('0', "I");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->skipped, 7u);  // none of them an ETX
    EXPECT_TRUE(a->checksum_ok);
    EXPECT_EQ(a->text.size(), 5u);
    ExpectGoodAnswer();
}

TEST_F(FaultTest, FrameCutShort)
{
    Arm(&sim::FaultSettings::truncate);
    ASSERT_TRUE(peer_->Send(Request('0', "4")));
    const Bytes got = peer_->ReadUntilQuiet();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], 0x03);
    EXPECT_LT(got.size(), 67u);  // the whole lap answer is 67 bytes
    ExpectGoodAnswer();
}

TEST_F(FaultTest, LateAnswerComesAfterTheConsoleGaveUp)
{
    sim::FaultSettings s;
    s.late_ms = 600;
    Arm(&sim::FaultSettings::late, s);
    ASSERT_TRUE(peer_->Send(Request('0', "1")));
    // Nothing within the console's wait...
    EXPECT_FALSE(peer_->ReadAnswer(300ms));
    // ...and the console's next request finds the late answer first.
    ASSERT_TRUE(peer_->Send(Request('0', "I")));
    auto a = peer_->ReadAnswer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text.substr(0, 1), "C");
    a = peer_->ReadAnswer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text.substr(0, 1), "T");
}

TEST_F(FaultTest, SteadyStreamOfStrayBytesThenTheAnswer)
{
    sim::FaultSettings s;
    s.noise_ms = 200;  // at 960 characters a second: 192 bytes
    Arm(&sim::FaultSettings::noise, s);
    const auto a = peer_->Ask('0', "I");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->skipped, 192u);
    EXPECT_TRUE(a->checksum_ok);
    ExpectGoodAnswer();
}

TEST_F(FaultTest, ProbabilityFaultsReplayWithTheSeed)
{
    // Which answers get a wrong checksum depends on the seed alone.
    auto run = [&] {
        sim::FaultSettings s;
        s.bad_checksum = sim::FaultRate::Chance(0.5);
        sim_->SetFaults(s);
        std::string pattern;
        for (int i = 0; i < 24; ++i) {
            const auto a = peer_->Ask('0', "I");
            pattern += !a ? '?' : a->checksum_ok ? '.' : 'X';
        }
        return pattern;
    };
    const std::string first = run();
    EXPECT_NE(first.find('X'), std::string::npos) << first;
    EXPECT_NE(first.find('.'), std::string::npos) << first;
    EXPECT_EQ(run(), first);
}

}  // namespace
