// The simulator over its pseudo-terminal, as the console meets it.
#include <termios.h>

#include <fstream>
#include <regex>

#include "SimFixture.h"

namespace {

using namespace simtest;

// The request is spelled out in bytes instead of built with Request(), so an error in that helper
// cannot hide here: 30 + 49 + 0D gives the checksum 86.
TEST_F(SimTest, AnswersTheTemperatureQueryWithAGoodFrame)
{
    StartSim();
    ASSERT_TRUE(peer_->Send(Hex("01 30 49 0D 86")));
    const auto a = peer_->ReadAnswer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->skipped, 0u);
    EXPECT_EQ(a->address, '0');
    EXPECT_TRUE(a->checksum_ok);
    ASSERT_EQ(a->text.size(), 5u);
    EXPECT_EQ(a->text[0], 'T');
    // Least significant digit first, somewhere near 23 degrees.
    const unsigned value = std::stoul(std::string{a->text[4], a->text[3], a->text[2], a->text[1]}, nullptr, 16);
    // The value counts hundredths of a degree. 23.00 degrees is 2300, or 08FC in hexadecimal, and
    // would arrive as "TCF80".
    EXPECT_GT(value, 2000u);
    EXPECT_LT(value, 2600u);
}

TEST_F(SimTest, DeviceIsRawFromTheStartAndStaysSoAcrossReopen)
{
    // No peer is opened because PtyPeer makes the device raw by default, and the test would then
    // see its own settings instead of the simulator's.
    StartSim(FastOptions(), /*open_peer=*/false);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PtyPeer untouched(sim_->DevicePath(), /*set_raw=*/false);
        ASSERT_TRUE(untouched.ok());
        termios t{};
        ASSERT_EQ(tcgetattr(untouched.fd(), &t), 0);
        // Each of these flags would spoil the binary protocol. ECHO would send the board's answers
        // back to it, ICANON would hold bytes until a line ends, ICRNL would turn the CR that
        // ReadAnswer() looks for into a newline, and IXON would swallow checksums equal to the XON
        // or XOFF character.
        EXPECT_FALSE(t.c_lflag & (ECHO | ICANON | ISIG));
        EXPECT_FALSE(t.c_oflag & OPOST);
        EXPECT_FALSE(t.c_iflag & (ICRNL | IXON));
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB));
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
        // A CR in the request arrives as a CR, and nothing is echoed.
        ASSERT_TRUE(untouched.Send(Hex("01 30 31 0D 6E")));
        const auto a = untouched.ReadAnswer();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->skipped, 0u);
        EXPECT_EQ(a->text[0], 'C');
    }
}

TEST_F(SimTest, SetClockThenReadClock)
{
    StartSim();
    // 14:05:09 on 23 November 2007 to address 0.
    ASSERT_TRUE(peer_->Send(Hex("01 30 32 39 30 35 30 34 31 33 32 31 31 37 30 0D D0")));
    auto a = peer_->ReadAnswer();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->checksum_ok);
    // The answer echoes the twelve digits that were set, each pair units first: 90 is second 09,
    // 50 minute 05, 41 hour 14, then 32 11 70 for 23.11.07.
    EXPECT_EQ(a->text, "C905041321170");

    a = peer_->Ask('0', "1");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->text.size(), 13u);
    EXPECT_EQ(a->text.substr(0, 1), "C");
    // Skips the C, both digits of the seconds and the units of the minutes, which may change
    // between the two requests.
    EXPECT_EQ(a->text.substr(4), "041321170");  // 14:0x on 23.11.07
    // Seconds past 14:05:00; they may have moved on, not a lot.
    const int seconds = (a->text[1] - '0') + 10 * (a->text[2] - '0') + 60 * (a->text[3] - '5');
    // The units of the minutes count from 5, so "C215..." gives 2 + 10 + 0 = 12 seconds. The lower
    // bound is the 9 seconds that were set; the upper one leaves 30 seconds for a slow machine.
    EXPECT_GE(seconds, 9);
    EXPECT_LE(seconds, 9 + 30);
    EXPECT_TRUE(Eventually([&] {
        const auto ev = sim_->Events();
        return !ev.empty() && ev.front() == "clock set 23.11.07 14:05:09";
    }));
}

TEST_F(SimTest, StopwatchCommandsChangeTheLapAnswer)
{
    StartSim();
    // The answer is one letter and two blocks of 31 characters, 63 in all. A block holds three
    // characters of state and four laps of seven digits. Without an answer the lambda returns an
    // empty string instead of dereferencing nothing.
    auto block = [&](int w) {
        const auto a = peer_->Ask('0', "4");
        EXPECT_TRUE(a && a->checksum_ok);
        EXPECT_EQ(a ? a->text.size() : 0u, 63u);
        return a ? a->text.substr(1 + 31 * w, 31) : std::string();
    };
    // A failed ASSERT leaves only this lambda, so the test goes on to the next command.
    auto ack = [&](const char* command) {
        const auto a = peer_->Ask('0', command);
        ASSERT_TRUE(a) << command;
        EXPECT_EQ(a->text, "A") << command;
    };
    // mm:ss.mmm of a lap field, for ordering.
    auto lap = [](const std::string& b, int i) {
        // Lap digits come units first. Reversed, they have the most significant digit in front and
        // a fixed width, so comparing the strings compares the times.
        const std::string f = b.substr(3 + 7 * i, 7);
        return std::string{f[6], f[5], f[4], f[3], f[2], f[1], f[0]};
    };

    // The three state characters are the run state (0 reset, 1 taking laps, 2 all laps taken), the
    // mask of laps to take, and the laps taken so far, one bit each.
    EXPECT_EQ(block(0), "0F0" + std::string(28, '0'));
    ack("5");
    EXPECT_EQ(block(0).substr(0, 3), "1F0");
    ack("6");
    ack("8");
    std::string b = block(0);
    // Commands 6 to 9 take laps 0 to 3 of the first stopwatch. After 6 and 8, bits 0 and 2 are
    // set: 1 + 4 = 5.
    EXPECT_EQ(b.substr(0, 3), "1F5");
    EXPECT_EQ(lap(b, 1), "0000000");
    ack("7");
    ack("9");
    b = block(0);
    EXPECT_EQ(b.substr(0, 3), "2FF");
    // Equal times are allowed, since the simulator answers without delay and two laps can fall in
    // the same millisecond.
    EXPECT_LE(lap(b, 0), lap(b, 2));  // taken in the order 0, 2, 1, 3
    EXPECT_LE(lap(b, 2), lap(b, 1));
    EXPECT_LE(lap(b, 1), lap(b, 3));
    EXPECT_EQ(block(1), "0F0" + std::string(28, '0'));

    // The first digit of the mask belongs to stopwatch 0 and the second to stopwatch 1. A then
    // starts stopwatch 1 and D takes its lap 2, bit value 4, hence "1C4"; stopwatch 0 keeps its
    // laps and shows only the new mask, "23F".
    ack("K3C");
    ack("A");
    ack("D");
    b = block(1);
    EXPECT_EQ(b.substr(0, 3), "1C4");
    EXPECT_EQ(block(0).substr(0, 3), "23F");

    // A reset clears the run state and the laps but keeps the mask, so the blocks differ from the
    // initial one in their second character.
    ack("F");
    EXPECT_EQ(block(0), "030" + std::string(28, '0'));
    ack("G");
    EXPECT_EQ(block(1), "0C0" + std::string(28, '0'));
}

TEST_F(SimTest, IgnoresWhatIsNotAGoodFrameForItsAddress)
{
    StartSim();
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes overlong{0x01, '0'};
    overlong.insert(overlong.end(), 130, 'x');
    overlong.push_back(0x0D);
    overlong.push_back(0x00);
    // The frames for another address and with an unknown command carry correct checksums (31 + 49
    // + 0D = 87, 30 + 5A + 0D = 97), so only the address or the command can be the reason they are
    // ignored.
    const Case cases[] = {
        {"bad checksum", Hex("01 30 49 0D 87")},
        {"other address", Hex("01 31 49 0D 87")},
        {"unknown command", Hex("01 30 5A 0D 97")},
        {"payload on a query", Request('0', "I1")},
        {"bytes without a start", Hex("30 49 0D 86 03 30")},
        {"frame broken off", Hex("01 30 49")},
        {"text longer than the buffer", overlong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The good query sent after each case also shows that the receiver recovers: the
        // broken-off frame, for one, is ended by the query's SOH.
        ExpectIgnored(c.bytes);
    }
}

TEST(SimAddress, AnswersOnlyItsOwnAddress)
{
    sim::Options o = FastOptions();
    o.address = 3;
    sim::Simulator s(o);
    s.Start();
    PtyPeer peer(s.DevicePath());
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.Send(Hex("01 30 49 0D 86")));  // to address 0
    ASSERT_TRUE(peer.Send(Hex("01 33 49 0D 89")));  // to address 3
    // Both frames have valid checksums. Had the first been answered, its answer would be read here
    // with address 0.
    const auto a = peer.ReadAnswer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->skipped, 0u);
    EXPECT_EQ(a->address, '3');
    EXPECT_TRUE(a->checksum_ok);
    EXPECT_TRUE(peer.ReadUntilQuiet().empty());
}

TEST_F(SimTest, ReportsWhatTheConsoleChanged)
{
    StartSim();
    for (const char* command : {"0  .  .  ", "JD", "KFF", "L0032", "5", "F", "Z", "JZ"}) {
        ASSERT_TRUE(peer_->Send(Request('0', command)));
    }
    const std::vector<std::string> expected
        = {"text   .  .  ", "mode D", "mask FF", "out0 0032", "start 0", "reset 0", "unknown Z", "bad JZ"};
    // Waiting for at least the expected number lets surplus events through to the comparison
    // below, and if the wait fails the comparison still prints what did arrive.
    EXPECT_TRUE(Eventually([&] { return sim_->Events().size() >= expected.size(); }));
    EXPECT_EQ(sim_->Events(), expected);
}

TEST_F(SimTest, RecordsEveryFrameWithItsFields)
{
    TempDir dir;
    sim::Options o = FastOptions();
    o.record = dir.Path("frames.log");
    StartSim(o);
    ASSERT_TRUE(peer_->Send(Hex("01 30 49 0D 86")));
    ASSERT_TRUE(peer_->Send(Hex("01 30 49 0D 87")));
    ASSERT_TRUE(peer_->Send(Hex("01 31 4A 41 0D C9")));
    ASSERT_TRUE(peer_->Send(Hex("01 30 30 22")));  // broken off by the next SOH
    ASSERT_TRUE(peer_->Send(Hex("01 30 31 0D 6E")));
    // The broken-off frame gets an entry of its own, so five sends make five records.
    ASSERT_TRUE(Eventually([&] { return sim_->RecordedFrames().size() >= 5; }));

    const auto frames = sim_->RecordedFrames();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].frame.text, "I");
    EXPECT_TRUE(frames[0].frame.checksum_ok);
    EXPECT_TRUE(frames[0].address_ok);
    EXPECT_FALSE(frames[1].frame.checksum_ok);
    EXPECT_TRUE(frames[1].address_ok);
    EXPECT_EQ(frames[2].frame.text, "JA");
    EXPECT_TRUE(frames[2].frame.checksum_ok);
    EXPECT_FALSE(frames[2].address_ok);
    EXPECT_FALSE(frames[3].frame.complete);
    EXPECT_EQ(frames[4].frame.bytes, Hex("01 30 31 0D 6E"));

    sim_->Stop();
    std::ifstream in(dir.Path("frames.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // This must stop the test on a mismatch, because the loop below uses the line number as an
    // index into the five patterns.
    ASSERT_EQ(lines.size(), 5u);
    // The stamp is anchored at the start and each pattern at the end, so regex_search has to match
    // the whole line. In the broken-off frame the quote character 22 is logged as \x22, which
    // keeps it apart from the quotes around the text.
    const std::string stamp = R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )";
    const char* rest[] = {
        R"(01 30 49 0D 86 text="I" checksum=ok address=ok$)",
        R"(01 30 49 0D 87 text="I" checksum=bad address=ok$)",
        R"(01 31 4A 41 0D C9 text="JA" checksum=ok address=other$)",
        R"(01 30 30 22 text="0\\x22" incomplete address=ok$)",
        R"(01 30 31 0D 6E text="1" checksum=ok address=ok$)",
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_search(lines[i], std::regex(stamp + rest[i]))) << lines[i];
    }
}

TEST_F(SimTest, KeepsServingWhenThePortIsClosedAndReopened)
{
    StartSim();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        PtyPeer peer(sim_->DevicePath());
        ASSERT_TRUE(peer.ok());
        const auto a = peer.Ask('0', "H");
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->checksum_ok);
        EXPECT_EQ(a->text.substr(0, 1), "V");
        peer_->Close();  // from the second round on, nobody else holds the port
        peer.Close();
        // A close counts when the last holder has gone, so the first round, with two descriptors
        // open, adds one like the others. Waiting here keeps the next round from reopening the
        // port before the board has noticed.
        ASSERT_TRUE(Eventually([&] { return sim_->PortCloses() == round + 1; })) << "the board sees the port closed";
    }
}

TEST_F(SimTest, AnswerPendingWhenThePortClosesIsNotSentToTheNextOpener)
{
    StartSim();
    sim::FaultSettings f;
    // Only the next answer is delayed, by a second, which leaves time to close the port while it
    // is pending. The temperature query at the end is no longer affected.
    f.late = sim::FaultRate::Next(1);
    f.late_ms = 1000;
    sim_->SetFaults(f);
    ASSERT_TRUE(peer_->Send(Request('0', "1")));
    // The port may close only after the board has taken the request in; otherwise there might be
    // no pending answer to drop.
    ASSERT_TRUE(Eventually([&] { return sim_->RecordedFrames().size() == 1; }));
    peer_->Close();
    ASSERT_TRUE(Eventually([&] { return sim_->PortCloses() == 1; })) << "the board notices that nobody is there";
    peer_ = std::make_unique<PtyPeer>(sim_->DevicePath());
    ASSERT_TRUE(peer_->ok());
    ExpectIgnored({});  // the clock answer never comes
}

TEST(SimLifecycle, StopRemovesTheLinkAndTheDevice)
{
    TempDir dir;
    sim::Options o = FastOptions();
    o.link = dir.Path("ttyBOARD");
    std::string device;
    {
        // The inner scope destroys the peer first and then the simulator, so the link is checked
        // after the board has stopped.
        sim::Simulator s(o);
        s.Start();
        device = s.DevicePath();
        EXPECT_EQ(std::filesystem::read_symlink(o.link).string(), device);
        PtyPeer peer(o.link);
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(peer.Ask('0', "I"));
        // The destructor stops the board.
    }
    // is_symlink looks at the link itself, so a link left behind would be found even if its device
    // is gone.
    EXPECT_FALSE(std::filesystem::is_symlink(o.link));
}

}  // namespace

namespace {

using namespace simtest;

// What the board spoiled is kept per answer it owed, with the command; the
// no-answer fault wins, so an answer it struck counts as silent only.
TEST_F(SimTest, KeepsEveryAnswerItOwedWithTheFaultsThatSpoiledIt)
{
    sim::Options o = FastOptions();
    // Both counts run down over the same answers: the first is struck by both faults, the second
    // by the bad checksum alone, the third by neither.
    o.faults.no_answer = sim::FaultRate::Next(1);
    o.faults.bad_checksum = sim::FaultRate::Next(2);  // the first is under the silence
    StartSim(o);
    // Silence is expected here, so a short limit saves waiting out the default three seconds.
    EXPECT_FALSE(peer_->Ask('0', "I", std::chrono::milliseconds(300)));
    const auto spoiled = peer_->Ask('0', "H");
    ASSERT_TRUE(spoiled);
    EXPECT_FALSE(spoiled->checksum_ok);
    const auto good = peer_->Ask('0', "1");
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->checksum_ok);

    const auto dealt = sim_->DealtAnswers();
    // The silent answer is listed too, so there are three entries although the console read only
    // two answers.
    ASSERT_EQ(dealt.size(), 3u);
    EXPECT_EQ(dealt[0].command, "I");
    EXPECT_TRUE(dealt[0].faults.no_answer);
    EXPECT_EQ(dealt[1].command, "H");
    EXPECT_FALSE(dealt[1].faults.no_answer);
    EXPECT_TRUE(dealt[1].faults.bad_checksum);
    EXPECT_EQ(dealt[2].command, "1");
    EXPECT_FALSE(dealt[2].faults.no_answer || dealt[2].faults.bad_checksum);
}

}  // namespace
