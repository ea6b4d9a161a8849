// Request framing and answer reading over a scripted channel.
#include <gtest/gtest.h>

#include <functional>

#include "FakeClock.h"
#include "MemoLog.h"
#include "ScriptedChannel.h"
#include "platform/Events.h"
#include "platform/PortMap.h"
#include "protocol/BoardCommands.h"
#include "protocol/prik_232.h"

namespace {

class FrameExchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        BindLog(memo);
        link.SetLineSink(LogLine);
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

// The start byte and CR frame a request: a text holding any control byte is
// refused whole, so that no caller can start a frame of its own inside one.
TEST_F(FrameExchange, CommandTextWithAControlByteIsRefusedAndNothingIsSent)
{
    const std::vector<std::string> texts = {std::string("0hi\x01") + "0F\r\x83", std::string(1, '\x01'), "K\rF",
        std::string("0a\0b", 4), "0\x7F", "0\x1B[2J"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(HexText(Bytes(text.begin(), text.end())));
        channel.written.clear();
        EXPECT_FALSE(link.SendCommand(text));
        if (text.size() == 1) {
            EXPECT_FALSE(link.SendCommandChar(text[0]));
        }
        EXPECT_TRUE(channel.written.empty());
    }
    EXPECT_TRUE(link.SendCommand("0\xE9\x83 ~")) << "bytes above 127 are the board's own text";
    EXPECT_EQ(channel.written.size(), 1u);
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
    link.SendCommand("2" + Board::SetClockDigits(t));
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
    Outcome outcome;
    std::string answer;
    std::string logLine;  // empty: nothing logged
};

// Every exchange ends in a value: kept as the last outcome, told to the
// observer with the command it answered, and the failure line made from it.
TEST_F(FrameExchange, AnswersAreCheckedAndEndInAnOutcome)
{
    const std::vector<AnswerCase> cases = {
        {"temperature", "03 30 54 34 43 39 30 0D 71", Outcome::Answered, "T4C90", ""},
        {"ack", "03 30 4F 0D 8C", Outcome::Answered, "O", ""},
        {"stray bytes first", "FF 00 41 0D 03 30 4F 0D 8C", Outcome::Answered, "O", ""},
        {"control bytes summed not kept", "03 30 4F 07 0D 93", Outcome::Answered, "O", ""},
        {"bad checksum", "03 30 4F 0D 8D", Outcome::BadCRC, "", "**********  Vadne CRC"},
        {"other address", "03 31 4F 0D 8D", Outcome::WrongAddress, "", "**********  Spatna Adresa"},
        {"silence", "", Outcome::NoAnswer, "", "**********  Chybi odpoved"},
        {"only stray bytes", "41 42 43", Outcome::NoAnswer, "", "**********  Chybi odpoved"},
        {"no address", "03", Outcome::NoAddress, "", "**********  Chybi adresa"},
        {"no CR", "03 30 4F", Outcome::NoCR, "", "**********  Chybi CR"},
        {"no checksum", "03 30 4F 0D", Outcome::NoCRC, "", "**********  Chybi CRC"},
    };
    std::vector<std::pair<std::string, ExchangeResult>> told;
    link.SetExchangeObserver(
        [&told](const std::string& command, const ExchangeResult& r) { told.emplace_back(command, r); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel.Feed(HexBytes("03 30 54 30 30 30 30 0D 51"));  // leaves "T0000" as the last answer
        ASSERT_TRUE(link.ReadAnswer().Answered());
        memo.lines.clear();
        told.clear();
        link.SendCommand("I");
        channel.PurgeRx();
        channel.Feed(HexBytes(c.bytes));
        const ExchangeResult r = link.ReadAnswer();
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(link.LastOutcome().outcome, c.outcome);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, "I");
        EXPECT_EQ(told[0].second.outcome, c.outcome);
        EXPECT_EQ(link.Answer(), c.answer);
        if (c.logLine.empty())
            EXPECT_TRUE(memo.lines.empty());
        else
            EXPECT_EQ(memo.lines, (std::vector<std::string>{std::string(FailurePrefix) + FailureReason(c.outcome)}));
        if (!c.logLine.empty()) {
            EXPECT_EQ(memo.lines.back(), c.logLine) << "the words of the failure line stay";
        }
        channel.PurgeRx();
    }
}

// A failure that finds the device gone ends in DeviceGone after its failure
// line; while the link waits for the device, exchanges end so at once, silently.
TEST_F(FrameExchange, ADeviceGoneEndsTheExchangeInItsOwnOutcome)
{
    int told = 0;
    link.SetExchangeObserver([&told](const std::string&, const ExchangeResult&) { ++told; });
    channel.hungUp = true;
    link.SendCommandChar('I');
    EXPECT_EQ(link.ReadAnswer().outcome, Outcome::DeviceGone);
    ASSERT_EQ(memo.lines.size(), 2u);
    EXPECT_EQ(memo.lines[0], "**********  Chybi odpoved");
    EXPECT_NE(memo.lines[1].find("has gone away"), std::string::npos);
    EXPECT_TRUE(link.WaitingForDevice());

    link.SendCommandChar('I');
    EXPECT_EQ(link.ReadAnswer().outcome, Outcome::DeviceGone);
    EXPECT_EQ(memo.lines.size(), 2u) << "nothing logged while waiting";
    EXPECT_EQ(told, 2);
}

// The time of an answer runs from the request's write to its last byte.
TEST_F(FrameExchange, AnAnswerCarriesItsTimeFromTheRequest)
{
    channel.Reply(HexBytes("03 30 4F 0D 8C"), 30, 1);
    link.SendCommandChar('O');
    const uint64_t written = clock.Micros();  // the write ends the send
    const ExchangeResult answered = link.ReadAnswer();
    ASSERT_TRUE(answered.Answered());
    EXPECT_GE(answered.answerMicros, 30'000u);
    EXPECT_EQ(answered.answerMicros, clock.Micros() - written);

    channel.Feed(HexBytes("03 30 4F 0D 8C"));
    EXPECT_EQ(link.ReadAnswer().answerMicros, 0u) << "no request was written for this answer";
    link.SendCommandChar('O');
    EXPECT_EQ(link.ReadAnswer().answerMicros, 0u) << "a failure has no time";
}

TEST_F(FrameExchange, ValidAnswersAreLoggedOnRequest)
{
    link.SetLogAnswers(true);
    channel.Feed(HexBytes("03 30 4F 0D 8C 03 30 4F 0D 8D"));
    EXPECT_TRUE(link.ReadAnswer().Answered());
    EXPECT_FALSE(link.ReadAnswer().Answered());
    EXPECT_EQ(memo.lines, (std::vector<std::string>{"O", "**********  Vadne CRC"}));
}

// A frame the device would not take is said once, with its reason, and the
// next one goes out: the write's error is read, not left to refuse every
// later write.
TEST_F(FrameExchange, AFailedWriteIsSaidOnceAndTheNextFrameGoesOut)
{
    const std::string said
        = "COM1: a request could not be written to " + platform::DefaultPortDevice(1) + " (Input/output error)";
    channel.failingWrites = 2;
    link.SendCommand("I");
    link.SendCommand("I");
    EXPECT_TRUE(channel.written.empty());
    EXPECT_EQ(memo.lines, (std::vector<std::string>{said})) << "said once while the writes fail";
    link.SendCommand("I");
    ASSERT_EQ(channel.written.size(), 1u);
    EXPECT_EQ(Sent(), "01 30 49 0D 86");
    channel.failingWrites = 1;
    link.SendCommand("I");
    EXPECT_EQ(memo.lines, (std::vector<std::string>{said, said})) << "said again after a frame went out";
}

TEST_F(FrameExchange, SilentBoardIsGivenUpAfterTheFullAllowance)
{
    const uint32_t start = clock.now;
    EXPECT_FALSE(link.ReadAnswer().Answered());
    EXPECT_EQ(link.ReplyTimeout(), 200);
    EXPECT_EQ(clock.now - start, 402u) << "201 waits of 2 ms";
}

TEST_F(FrameExchange, ByteArrivingAtTheEndOfTheAllowanceIsTaken)
{
    link.SendCommandChar('O');
    channel.Reply(HexBytes("03 30 4F 0D 8C"), 402);
    link.SendCommandChar('O');
    EXPECT_TRUE(link.ReadAnswer().Answered());

    channel.Reply(HexBytes("03 30 4F 0D 8C"), 403);
    link.SendCommandChar('O');
    EXPECT_FALSE(link.ReadAnswer().Answered());
    EXPECT_EQ(memo.lines.back(), "**********  Chybi odpoved");
}

TEST_F(FrameExchange, EachAwaitedByteGetsItsOwnAllowance)
{
    // The answer dribbles in, 400 ms between bytes: slow, but each byte comes
    // within its own allowance of 402 ms.
    channel.Reply(HexBytes("03 30 4F 0D 8C"), 400, 400);
    link.SendCommandChar('O');
    EXPECT_TRUE(link.ReadAnswer().Answered());

    // A pause longer than the allowance before the checksum byte.
    channel.Reply(HexBytes("03 30 4F 0D"), 0, 0);
    link.SendCommandChar('O');
    EXPECT_FALSE(link.ReadAnswer().Answered());
    EXPECT_EQ(memo.lines.back(), "**********  Chybi CRC");
}

TEST_F(FrameExchange, VirtualChannelNeverAnswers)
{
    tChnVirt virt;
    virt.Open();
    virt.Connect();
    link.UseChannel(virt);
    link.SendCommandChar('I');
    EXPECT_FALSE(link.ReadAnswer().Answered());
    EXPECT_EQ(memo.lines, std::vector<std::string>{"**********  Chybi odpoved"});
}

// The answer is checked against the address its request went to: a board
// that answers the request it was sent is not refused because another
// address was chosen meanwhile; the new address takes the next frame.
TEST_F(FrameExchange, AddressChangedDuringTheWaitAppliesToTheNextFrame)
{
    link.SendCommandChar('I');
    link.SetBoardAddress('1');
    channel.Feed(HexBytes("03 30 4F 0D 8C"));
    EXPECT_TRUE(link.ReadAnswer().Answered());
    EXPECT_TRUE(memo.lines.empty());
    link.SendCommandChar('I');
    EXPECT_EQ(channel.written.back().at(1), '1');
    channel.Feed(HexBytes("03 30 4F 0D 8C"));
    EXPECT_EQ(link.ReadAnswer().outcome, Outcome::WrongAddress) << "board 0 answers a request to board 1";
}

TEST_F(FrameExchange, EndlessTextWithoutCRIsGivenUp)
{
    Bytes stream = {0x03, 0x30};
    stream.insert(stream.end(), 5000, 'A');
    channel.Feed(stream);
    EXPECT_FALSE(link.ReadAnswer().Answered());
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
    EXPECT_TRUE(link.ReadAnswer().Answered());
    EXPECT_EQ(link.Answer(), text);
}

TEST_F(FrameExchange, EndlessNoiseBeforeTheStartByteIsGivenUp)
{
    channel.Feed(Bytes(StraySkipMax + 10, 0x55));
    EXPECT_FALSE(link.ReadAnswer().Answered());
    EXPECT_EQ(memo.lines.back(), "**********  Chybi odpoved");

    // Noise up to the bound still lets a following answer through.
    channel.PurgeRx();
    Bytes noisy(StraySkipMax, 0x55);
    for (uint8_t b : HexBytes("03 30 4F 0D 8C"))
        noisy.push_back(b);
    channel.Feed(noisy);
    EXPECT_TRUE(link.ReadAnswer().Answered());
}

// ---------------------------------------------------------------------------
// The waits of an exchange, over a channel with a ready handle.

// The window's event pump as an exchange meets it, on the fake clock: a wait
// on the channel's handle ends, reporting it readable, when the channel's
// next byte is due (at once when the device has hung up, as a real one
// polls); no window event ever comes. Every wait is counted.
class ChannelPump : public platform::EventPump {
public:
    ChannelPump(FakeClock& clock, ScriptedChannel& channel)
        : clock(clock)
        , channel(channel)
    {
        platform::SetEventPump(this);
    }
    ~ChannelPump() override { platform::SetEventPump(nullptr); }

    void ProcessPending() override { }
    bool WaitForEvents(int fd, uint32_t ms) override
    {
        if (fd < 0)
            ++timedWaits;
        return Wait(fd, uint64_t(ms) * 1000);
    }
    bool WaitForEventsMicros(int fd, uint32_t us) override
    {
        ++fineWaits;
        if (eventAfterUs > 0 && us > eventAfterUs) {  // a window event ends the wait early
            ++events;
            clock.SleepMicros(eventAfterUs);
            return false;
        }
        return Wait(fd, us);
    }

    int Waits() const { return deviceWaits + timedWaits + fineWaits; }

    FakeClock& clock;
    ScriptedChannel& channel;
    int deviceWaits = 0;
    int timedWaits = 0;
    int fineWaits = 0;
    uint32_t eventAfterUs = 0;  // > 0: a window event comes this long into a fine wait
    int events = 0;

private:
    bool Wait(int fd, uint64_t us)
    {
        if (fd >= 0 && fd == channel.ReadyHandle()) {
            ++deviceWaits;
            if (channel.hungUp)
                return true;
            uint32_t at = 0;
            if (channel.NextByteAt(at) && uint64_t(at) * 1000 <= clock.Micros() + us) {
                if (uint64_t(at) * 1000 > clock.Micros())
                    clock.SleepMicros(uint32_t(uint64_t(at) * 1000 - clock.Micros()));
                return true;
            }
        }
        clock.SleepMicros(uint32_t(us));
        return false;
    }
};

class FramePacing : public FrameExchange {
protected:
    void SetUp() override
    {
        FrameExchange::SetUp();
        channel.SetReadyHandle(1000);
        clock.now = 1'000'000;  // a clock long running, as the system's is
    }

    // Sends the command; the board's answer starts replyMs after the request
    // and its bytes follow spacingMs apart. The waits are counted from the write.
    void Ask(char command, const std::string& answerHex, uint32_t replyMs, uint32_t spacingMs)
    {
        // The replies are scripted in whole milliseconds: start on one.
        if (clock.Micros() % 1000 != 0)
            clock.SleepMicros(uint32_t(1000 - clock.Micros() % 1000));
        channel.Reply(HexBytes(answerHex), replyMs, spacingMs);
        link.SendCommandChar(command);
        sentAt = clock.Micros();
        pump.deviceWaits = pump.timedWaits = pump.fineWaits = 0;
    }

    ChannelPump pump{clock, channel};
    uint64_t sentAt = 0;
};

// 67 bytes: the lap answer with every digit "0".
const std::string LapAnswer = "03 30 4D" + [] {
    std::string s;
    for (int i = 0; i < 62; ++i)
        s += " 30";
    return s;
}() + " 0D 2A";

TEST_F(FramePacing, AnAnswerOfKnownLengthIsTakenInOneWaitAfterItsFirstByte)
{
    // The lap answer starts 3 ms after the request and comes faster than
    // the line allows (one byte a millisecond), so it is whole when the line
    // could have brought its last byte.
    Ask('4', LapAnswer, 3, 1);
    ASSERT_TRUE(link.ReadAnswer().Answered()) << memo.lines.back();
    EXPECT_EQ(link.Answer().size(), 63u);
    EXPECT_EQ(pump.deviceWaits, 1) << "one wait for the first byte";
    EXPECT_EQ(pump.fineWaits, 1) << "one wait for the rest";
    EXPECT_EQ(pump.timedWaits, 0) << "no steps";
    // 66 characters at 9600 bit/s after the first byte: 68 750 us.
    EXPECT_EQ(clock.Micros() - sentAt, 3000u + 68750u);
}

TEST_F(FramePacing, AnAnswerThatHasArrivedWholeIsTakenWithoutWaiting)
{
    Ask('4', LapAnswer, 3, 0);  // all 67 bytes at once: a board faster than the line
    ASSERT_TRUE(link.ReadAnswer().Answered());
    EXPECT_EQ(pump.Waits(), 1) << "only the wait for the first byte";
    EXPECT_EQ(clock.Micros() - sentAt, 3000u);
}

TEST_F(FramePacing, AnAnswerFoundPartlyArrivedIsDatedByWhatHasCome)
{
    // The answer started with the request, a byte a millisecond, but the
    // reader comes 9 ms late (a long handler): ten bytes wait. Its first byte
    // came at least nine characters' time before: the rest is due 57
    // characters after the reader took them.
    Ask('4', LapAnswer, 0, 1);
    clock.Sleep(9);
    ASSERT_TRUE(link.ReadAnswer().Answered()) << memo.lines.back();
    EXPECT_EQ(clock.Micros() - sentAt, 9000u - 9375u + 68750u);
    EXPECT_EQ(pump.fineWaits, 1);
}

TEST_F(FramePacing, AnAnswerLongerThanTheCommandForetellsIsAwaitedByItsLetter)
{
    // "Z" brings an acknowledgement (5 bytes); this board sends a clock answer (17).
    Ask('Z', "03 30 43 39 30 35 30 34 31 33 32 31 31 37 30 0D E1", 2, 1);
    ASSERT_TRUE(link.ReadAnswer().Answered()) << memo.lines.back();
    EXPECT_EQ(link.Answer(), "C905041321170");
    EXPECT_EQ(clock.Micros() - sentAt, 2000u + 16667u) << "ends when the letter's layout is due";
    EXPECT_LE(pump.Waits(), 3);
}

TEST_F(FramePacing, ATailThatComesLateIsAwaitedOnTheDevice)
{
    // The first byte, then the rest 30 ms later in one piece (a USB adapter's latency).
    channel.Reply(HexBytes("03"), 2, 0);
    link.SendCommandChar('I');
    channel.Feed(HexBytes("30 54 34 43 39 30 0D 71"), 2 + 30);
    pump.deviceWaits = pump.timedWaits = pump.fineWaits = 0;
    ASSERT_TRUE(link.ReadAnswer().Answered()) << memo.lines.back();
    EXPECT_EQ(link.Answer(), "T4C90");
    EXPECT_EQ(pump.deviceWaits, 2) << "the first byte, then the tail";
    EXPECT_EQ(pump.fineWaits, 1);
}

// The temperature answer, 9 bytes.
const std::string TempAnswer = "03 30 54 34 43 39 30 0D 71";

TEST_F(FramePacing, OnceTheTurnaroundIsKnownAnAnswerIsAwaitedWholeInOneWait)
{
    for (int i = 0; i < 3; ++i) {
        Ask('I', TempAnswer, 3, 1);
        ASSERT_TRUE(link.ReadAnswer().Answered()) << memo.lines.back();
        EXPECT_EQ(pump.deviceWaits, 1) << "learning: the first byte is watched for";
    }
    // Due at the turnaround (3 ms), a margin (500 us and 1/16 of it) and the
    // line's time for the other 8 bytes (8 334 us).
    const uint64_t due = 3000 + 500 + 187 + 8334;
    struct Case {
        const char* what;
        uint32_t replyMs;
        uint32_t eventAfterUs;
        bool answered;
        int waits;
        uint64_t took;
    };
    const std::vector<Case> cases = {
        {"the board as it was: one wait", 3, 0, true, 1, due},
        {"window events during the wait: handled, the end unchanged", 3, 4000, true, 4, due},
        // The allowance is counted in whole milliseconds from the start of
        // the wait: the aimed wait ends 21 us into the thirteenth.
        {"a silent board: given up after the whole allowance", 0, 0, false, 2, 402'021},
        // Six bytes after the start byte had come: they date the rest.
        {"a slower board: one wait more", 6, 0, true, 2, due - 6250 + 8334},
        {"after that miss the next answer is measured: its first byte watched for", 3, 0, true, 2, 3000 + 8334},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.answered)
            Ask('I', TempAnswer, c.replyMs, 1);
        else
            Ask('I', "", 0, 0);
        pump.eventAfterUs = c.eventAfterUs;
        EXPECT_EQ(link.ReadAnswer().Answered(), c.answered);
        pump.eventAfterUs = 0;
        EXPECT_EQ(pump.Waits(), c.waits);
        EXPECT_EQ(clock.Micros() - sentAt, c.took);
        if (c.answered) {
            EXPECT_EQ(link.Answer(), "T4C90");
        }
    }
}

TEST_F(FramePacing, TheDeviceIsPurgedOnlyWhenItDidNotStayQuietDuringThePause)
{
    struct Case {
        const char* what;
        std::function<void()> before;
        int purges;
    };
    const std::vector<Case> cases = {
        {"quiet device, nothing held", [] {}, 0},
        {"a byte waiting in the device", [&] { channel.Feed({0x41}); }, 1},
        {"a byte arriving during the pause", [&] { channel.Feed({0x41}, 1); }, 1},
        {"a byte the channel holds",
            [&] {
                channel.Feed({0x41});
                channel.RxEmpty();  // taken from the device into the channel
            },
            1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        channel.purges = 0;
        c.before();
        channel.Reply(HexBytes("03 30 54 34 43 39 30 0D 71"), 1, 0);
        link.SendCommandChar('I');
        EXPECT_EQ(channel.purges, c.purges);
        EXPECT_EQ(channel.RxHeld(), 0u);
        ASSERT_TRUE(link.ReadAnswer().Answered());
        EXPECT_EQ(link.Answer(), "T4C90");
    }
}

// The line rests at least 2 ms between the end of an exchange and the next
// request, with window events handled meanwhile. A request soon after an
// answer waits its 2 ms; one after the line has rested that long already (the
// first of a polling cycle, after the cycle's interval) goes out at once. What
// came while the line rested is discarded either way.
TEST_F(FramePacing, TheLineRestsTwoMillisecondsBeforeARequestAndNoLonger)
{
    const struct {
        const char* what;
        uint32_t restedUs;
        uint64_t pauseUs;
    } cases[] = {
        {"right after an answer", 0, 2000},
        {"1.5 ms after an answer", 1500, 2000},
        {"after the cycle's interval", 100'000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        channel.Reply(HexBytes(TempAnswer), 1, 0);
        link.SendCommandChar('I');
        ASSERT_TRUE(link.ReadAnswer().Answered());
        clock.SleepMicros(c.restedUs);
        channel.Feed({0x41});  // noise while the line rested
        channel.purges = 0;
        const uint64_t before = clock.Micros();
        channel.Reply(HexBytes(TempAnswer), 1, 0);
        link.SendCommandChar('I');
        EXPECT_EQ(clock.Micros() - before, c.pauseUs) << "from the call to the request's write";
        EXPECT_EQ(channel.purges, 1);
        ASSERT_TRUE(link.ReadAnswer().Answered());
        EXPECT_EQ(link.Answer(), "T4C90");
    }
}

TEST_F(FramePacing, ADeviceThatHangsUpIsNotWatchedIntoASpin)
{
    channel.hungUp = true;  // readable for ever, with nothing to read
    link.SendCommandChar('I');
    const uint32_t start = clock.now;
    clock.FailAfterReads(100000);  // a spin fails here instead of hanging
    ASSERT_NO_THROW(EXPECT_FALSE(link.ReadAnswer().Answered()));
    EXPECT_EQ(memo.lines.at(0), "**********  Chybi odpoved");
    EXPECT_EQ(clock.now - start, 402u) << "the whole allowance, waited by time";
    EXPECT_LT(pump.deviceWaits, 5);
}

}  // namespace
