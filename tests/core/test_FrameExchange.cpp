// Request framing and answer reading over a scripted channel.
#include <gtest/gtest.h>

#include "FakeClock.h"
#include "MemoLog.h"
#include "ScriptedChannel.h"
#include "protocol/prik_232.h"

namespace {

class FrameExchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        BindLog(memo);
        link.UseChannel(channel);
    }
    void TearDown() override { AssignMemo(LogFile, nullptr); }

    std::string Sent(size_t i = 0) const { return HexText(channel.written.at(i)); }

    FakeClock clock;
    MemoLog memo;
    ScriptedChannel channel;
    BoardLink link;
};

struct FrameCase {
    char address;
    std::string command;
    const char* frame;
};

TEST_F(FrameExchange, RequestFramesAreByteExact)
{
    const std::vector<FrameCase> cases = {
        {'0', "I", "01 30 49 0D 86"},
        {'0', "1", "01 30 31 0D 6E"},
        {'0', "4", "01 30 34 0D 71"},
        {'3', "I", "01 33 49 0D 89"},
        {'0', "JA", "01 30 4A 41 0D C8"},
        {'0', "KFF", "01 30 4B 46 46 0D 14"},  // the checksum wraps modulo 256
        {'0', "L0032", "01 30 4C 30 30 33 32 0D 4E"},
        {'7', "", "01 37 0D 44"},
    };
    for (const auto& c : cases) {
        channel.written.clear();
        link.SetBoardAddress(c.address);
        link.SendCommand(c.command);
        EXPECT_EQ(Sent(), c.frame) << "command '" << c.command << "' to " << c.address;
        if (c.command.size() == 1) {
            link.SendCommandChar(c.command[0]);
            EXPECT_EQ(Sent(1), c.frame) << "single character form";
        }
    }
}

TEST_F(FrameExchange, SendingPausesThenDiscardsStaleInputBeforeWriting)
{
    channel.Feed({0x03, 0x30, 0x4F});
    const uint32_t before = clock.now;
    link.SendCommandChar('I');
    EXPECT_EQ(clock.now - before, 2u);
    EXPECT_EQ(channel.purges, 1);
    EXPECT_TRUE(channel.RxEmpty()) << "bytes left from an earlier answer are discarded";
}

TEST_F(FrameExchange, SetClockFrameCarriesTheDigitsUnitsFirst)
{
    std::tm t{};
    t.tm_hour = 14, t.tm_min = 5, t.tm_sec = 9, t.tm_mday = 23, t.tm_mon = 10, t.tm_year = 107;
    link.BuildSetTimeFrame(t);
    EXPECT_EQ(HexText(Bytes(link.TxBuffer(), link.TxBuffer() + link.TxLength())),
        "01 30 32 39 30 35 30 34 31 33 32 31 31 37 30 0D D0");
}

TEST_F(FrameExchange, OverlongCommandTextIsCutToOneFrame)
{
    const std::string text(200, 'x');
    link.SendCommand("0" + text);
    const Bytes& f = channel.written.at(0);
    ASSERT_EQ(f.size(), 128u);
    EXPECT_EQ(f[1], '0');
    EXPECT_EQ(f[126], 0x0D);
    unsigned sum = 0;
    for (size_t i = 1; i <= 126; ++i)
        sum += f[i];
    EXPECT_EQ(f[127], uint8_t(sum));
}

struct AnswerCase {
    const char* name;
    const char* bytes;
    bool accepted;
    std::string answer;
    std::string logLine;  // empty: nothing logged
};

TEST_F(FrameExchange, AnswersAreCheckedAndRejectionsLogged)
{
    const std::vector<AnswerCase> cases = {
        {"temperature", "03 30 54 34 43 39 30 0D 71", true, "T4C90", ""},
        {"ack", "03 30 4F 0D 8C", true, "O", ""},
        {"stray bytes first", "FF 00 41 0D 03 30 4F 0D 8C", true, "O", ""},
        {"control bytes summed not kept", "03 30 4F 07 0D 93", true, "O", ""},
        {"bad checksum", "03 30 4F 0D 8D", false, "", "**********  Vadne CRC"},
        {"other address", "03 31 4F 0D 8D", false, "", "**********  Spatna Adresa"},
        {"silence", "", false, "", "**********  Chybi odpoved"},
        {"only stray bytes", "41 42 43", false, "", "**********  Chybi odpoved"},
        {"no address", "03", false, "", "**********  Chybi adresa"},
        {"no CR", "03 30 4F", false, "", "**********  Chybi CR"},
        {"no checksum", "03 30 4F 0D", false, "", "**********  Chybi CRC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel.Feed(HexBytes("03 30 54 30 30 30 30 0D 51"));  // leaves "T0000" as the last answer
        ASSERT_TRUE(link.ReadAnswer());
        memo.lines.clear();
        channel.Feed(HexBytes(c.bytes));
        EXPECT_EQ(link.ReadAnswer(), c.accepted);
        EXPECT_EQ(link.Answer(), c.answer);
        if (c.logLine.empty())
            EXPECT_TRUE(memo.lines.empty());
        else
            EXPECT_EQ(memo.lines, std::vector<std::string>{c.logLine});
        channel.PurgeRx();
    }
}

TEST_F(FrameExchange, ValidAnswersAreLoggedOnRequest)
{
    link.SetLogAnswers(true);
    channel.Feed(HexBytes("03 30 4F 0D 8C 03 30 4F 0D 8D"));
    EXPECT_TRUE(link.ReadAnswer());
    EXPECT_FALSE(link.ReadAnswer());
    EXPECT_EQ(memo.lines, (std::vector<std::string>{"O", "**********  Vadne CRC"}));
}

TEST_F(FrameExchange, SilentBoardIsGivenUpAfterTheFullAllowance)
{
    const uint32_t start = clock.now;
    EXPECT_FALSE(link.ReadAnswer());
    EXPECT_EQ(link.ReplyTimeout(), 200);
    EXPECT_EQ(clock.now - start, 402u) << "201 waits of 2 ms";
}

TEST_F(FrameExchange, ByteArrivingAtTheEndOfTheAllowanceIsTaken)
{
    link.SendCommandChar('O');
    channel.Reply(HexBytes("03 30 4F 0D 8C"), 402);
    link.SendCommandChar('O');
    EXPECT_TRUE(link.ReadAnswer());

    channel.Reply(HexBytes("03 30 4F 0D 8C"), 403);
    link.SendCommandChar('O');
    EXPECT_FALSE(link.ReadAnswer());
    EXPECT_EQ(memo.lines.back(), "**********  Chybi odpoved");
}

TEST_F(FrameExchange, EachAwaitedByteGetsItsOwnAllowance)
{
    // The answer dribbles in, 400 ms between bytes: slow, but each byte comes
    // within its own allowance of 402 ms.
    channel.Reply(HexBytes("03 30 4F 0D 8C"), 400, 400);
    link.SendCommandChar('O');
    EXPECT_TRUE(link.ReadAnswer());

    // A pause longer than the allowance before the checksum byte.
    channel.Reply(HexBytes("03 30 4F 0D"), 0, 0);
    link.SendCommandChar('O');
    EXPECT_FALSE(link.ReadAnswer());
    EXPECT_EQ(memo.lines.back(), "**********  Chybi CRC");
}

TEST_F(FrameExchange, VirtualChannelNeverAnswers)
{
    tChnVirt virt;
    virt.Open();
    virt.Connect();
    link.UseChannel(virt);
    link.SendCommandChar('I');
    EXPECT_FALSE(link.ReadAnswer());
    EXPECT_EQ(memo.lines, std::vector<std::string>{"**********  Chybi odpoved"});
}

TEST_F(FrameExchange, AddressChangedDuringTheWaitAppliesToTheCheck)
{
    link.SendCommandChar('I');
    link.SetBoardAddress('1');
    channel.Feed(HexBytes("03 30 4F 0D 8C"));
    EXPECT_FALSE(link.ReadAnswer());
    EXPECT_EQ(memo.lines.back(), "**********  Spatna Adresa");
}

TEST_F(FrameExchange, EndlessTextWithoutCRIsGivenUp)
{
    Bytes stream = {0x03, 0x30};
    stream.insert(stream.end(), 5000, 'A');
    channel.Feed(stream);
    EXPECT_FALSE(link.ReadAnswer());
    EXPECT_EQ(memo.lines.back(), "**********  Chybi CR");
    EXPECT_TRUE(link.Answer().empty());
    EXPECT_FALSE(channel.RxEmpty()) << "reading stopped at the bound, not at the end of the stream";
}

TEST_F(FrameExchange, AnswerAsLongAsTheBoundIsAccepted)
{
    const std::string text = "M" + std::string(AnswerMax - 1, '0');
    const std::string body = "\x03"
                             "0"
        + text + "\r";
    Bytes frame(body.begin(), body.end());
    unsigned sum = 0;
    for (size_t i = 1; i < frame.size(); ++i)
        sum += frame[i];
    frame.push_back(uint8_t(sum));
    channel.Feed(frame);
    EXPECT_TRUE(link.ReadAnswer());
    EXPECT_EQ(link.Answer(), text);
}

TEST_F(FrameExchange, EndlessNoiseBeforeTheStartByteIsGivenUp)
{
    channel.Feed(Bytes(StraySkipMax + 10, 0x55));
    EXPECT_FALSE(link.ReadAnswer());
    EXPECT_EQ(memo.lines.back(), "**********  Chybi odpoved");

    // Noise up to the bound still lets a following answer through.
    channel.PurgeRx();
    Bytes noisy(StraySkipMax, 0x55);
    for (uint8_t b : HexBytes("03 30 4F 0D 8C"))
        noisy.push_back(b);
    channel.Feed(noisy);
    EXPECT_TRUE(link.ReadAnswer());
}

}  // namespace
