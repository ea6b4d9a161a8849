// The serial channel: against pseudo-terminals standing in for a port (the
// master side plays the board), and against a scripted device where a pty
// cannot show the case (output queue counts, refusals, the order of calls).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "PtyPair.h"
#include "StatusCheck.h"
#include "TempDir.h"
#include "channels/ChnComW.h"
#include "platform/Events.h"
#include "platform/PortMap.h"
#include "platform/SerialDevice.h"

namespace {

// Takes a serial channel through its life: settings given as text to SetParam, then Open, Connect,
// data calls and Close, with the outcome of each step read from the channel's error words.
// ChnComPty maps a port number to a pseudo-terminal, so real descriptors and termios settings are
// checked. ChnComDevice instead hands the channel a ScriptedDevice, which takes its behaviour from
// a DeviceScript shared with the test and logs its calls there. Tests therefore set the script
// before the step it should affect and clear the log or the written bytes between steps. FakeClock
// supplies the ticks where timing matters.
std::string AllByteValues()
{
    std::string s;
    for (int i = 0; i < 256; ++i)
        s.push_back(char(i));
    return s;
}

// Write takes a 16-bit count, so the cast would cut a string of more than 65535 bytes without
// notice; the longest one passed here has 20001.
void WriteText(TChnCom& ch, const std::string& bytes)
{
    ch.Write(reinterpret_cast<const uint8_t*>(bytes.data()), uint16_t(bytes.size()));
}

// Reads what waits, byte by byte, the way the frame exchange does.
std::string ReadWaiting(TChnCom& ch)
{
    std::string got;
    // The loop ends at the first moment nothing waits, so callers must first make sure that all
    // expected bytes have arrived, or the result comes out short.
    while (!ch.RxEmpty()) {
        const uint8_t b = ch.ReadChar();
        EXPECT_EQ(ch.GetCtlError(), 0u);
        got.push_back(char(b));
    }
    return got;
}

// ---------------------------------------------------------------------------
// Against a pseudo-terminal. COM2 is mapped to the pty's port side; no test
// opens a default port.

class ChnComPty : public ::testing::Test {
protected:
    static constexpr int Com = 2;

    void SetUp() override { platform::SetPortDevice(Com, pty.SlavePath()); }
    // The port map is not part of the fixture and outlives it, so the entry is removed lest a
    // later test reach a pty that is gone.
    void TearDown() override { platform::ClearPortDevices(); }

    // A channel on the mapped port, configured, opened and connected.
    std::unique_ptr<TChnCom> Connected(const std::string& params = "LRB=1000")
    {
        // Connect is refused on a closed channel, so Open has to come first. The default gives LRB
        // a value because without one every non-empty write is refused. The checks are EXPECT and
        // not ASSERT since a gtest ASSERT can only be used in a function returning void.
        auto ch = std::make_unique<TChnCom>();
        ch->SetParam("COM=2 " + params);
        EXPECT_EQ(ch->GetCtlError(), 0u) << params;
        ch->Open();
        EXPECT_EQ(ch->GetCtlError(), 0u) << ch->OpenFailure();
        ch->Connect();
        EXPECT_EQ(ch->GetCtlError(), 0u);
        return ch;
    }

    PtyPair pty;
};

struct LineCase {
    const char* params;
    uint32_t speed;
    bool twoStopBits;
};

TEST_F(ChnComPty, OpenPutsThePortIntoRawModeWithTheLineSettings)
{
    const std::vector<LineCase> cases = {
        {"", 9600, false},  // the construction values
        {"BD=300 STO=2", 300, true},
        {"BD=38400 BIT=7 PAR=E", 38400, false},
        {"BD=56000", 56000, false},
        {"BD=128000 STO=2", 128000, true},
        {"BD=256000", 256000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        // Leave the port the way a terminal program would: cooked, echoing,
        // translating CR, with XON/XOFF and RTS/CTS handshake.
        termios t{};
        // Terminal settings belong to the terminal and not to one descriptor. What is set here
        // through the pty's own descriptor is what the channel finds on Open, and what the channel
        // sets can be read back the same way. Starting from the opposite of each expected flag
        // makes the checks below mean something.
        ASSERT_EQ(tcgetattr(pty.SlaveFd(), &t), 0);
        t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
        t.c_iflag |= ICRNL | IXON | IXOFF | IXANY | INPCK;
        t.c_oflag |= OPOST | ONLCR;
        t.c_cflag |= CRTSCTS;
        t.c_cflag &= ~tcflag_t(CLOCAL);
        // Both values differ from the 1 and 0 expected after Open, so a channel that left them
        // alone would be noticed.
        t.c_cc[VMIN] = 4;
        t.c_cc[VTIME] = 5;
        cfsetspeed(&t, B1200);
        ASSERT_EQ(tcsetattr(pty.SlaveFd(), TCSANOW, &t), 0);

        TChnCom ch;
        ch.SetParam(std::string("COM=2 ") + c.params);
        ch.Open();
        ASSERT_EQ(ch.GetCtlError(), 0u) << ch.OpenFailure();
        EXPECT_EQ(ch.OpenFailure(), "");

        ASSERT_EQ(tcgetattr(pty.SlaveFd(), &t), 0);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | IXANY | INPCK | ISTRIP | PARMRK), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(t.c_cc[VMIN], 1);  // on the non-blocking descriptor: EAGAIN when empty
        EXPECT_EQ(t.c_cc[VTIME], 0);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
        // The speed is compared as a plain number because 56000, 128000 and 256000 are not among
        // the speeds that POSIX termios has constants for.
        uint32_t speed = 0;
        ASSERT_TRUE(platform::ReadLineSpeed(pty.SlaveFd(), speed));
        EXPECT_EQ(speed, c.speed);

        ch.Close();
        EXPECT_EQ(ch.GetCtlError(), 0u);
    }
}

TEST_F(ChnComPty, EveryByteValuePassesUnchangedBothWays)
{
    auto ch = Connected();
    const std::string all = AllByteValues();

    WriteText(*ch, all);
    EXPECT_EQ(ch->GetCtlError(), 0u);
    EXPECT_EQ(pty.ReadMaster(all.size()), all);

    // CR, NUL, XON/XOFF, DEL and 0xFF included: nothing translated or swallowed.
    ASSERT_TRUE(pty.WriteMaster(all));
    // Waits until all 256 bytes have reached the port side; otherwise ReadWaiting could meet a
    // short gap, take it for the end and return only the first part.
    ASSERT_TRUE(pty.WaitPortInput(all.size()));
    EXPECT_EQ(ReadWaiting(*ch), all);
    EXPECT_TRUE(ch->RxEmpty());
}

TEST_F(ChnComPty, SecondChannelOnTheSamePortIsRefusedAndDisturbsNothing)
{
    auto first = Connected("LRB=100 BD=9600");
    // These bytes are bait: a successful Open purges the input, so an opener that purged before it
    // held the port would swallow them. The second channel's different baud rate does the same for
    // the line settings.
    ASSERT_TRUE(pty.WriteMaster("ab"));
    ASSERT_TRUE(pty.WaitPortInput(2));

    TChnCom second;
    second.SetParam("COM=2 BD=1200 LRB=100");
    second.Open();
    EXPECT_EQ(second.GetCtlError(), ChnError::OpenFailed);
    EXPECT_EQ(second.GetState(), ChnState::Closed);
    EXPECT_NE(second.OpenFailure().find(pty.SlavePath()), std::string::npos) << second.OpenFailure();
    EXPECT_NE(second.OpenFailure().find("busy"), std::string::npos) << second.OpenFailure();

    // The refused opener changed no line setting and purged nothing.
    uint32_t speed = 0;
    ASSERT_TRUE(platform::ReadLineSpeed(pty.SlaveFd(), speed));
    EXPECT_EQ(speed, 9600u);
    EXPECT_EQ(ReadWaiting(*first), "ab");
    WriteText(*first, "cd");
    EXPECT_EQ(first->GetCtlError(), 0u);
    EXPECT_EQ(pty.ReadMaster(2), "cd");

    // Once the first lets go, the port is free.
    first->Close();
    // The same object is opened again without a new SetParam: a refused Open keeps the settings,
    // and a successful one empties the failure text.
    second.Open();
    EXPECT_EQ(second.GetCtlError(), 0u) << second.OpenFailure();
    EXPECT_EQ(second.OpenFailure(), "");
}

TEST_F(ChnComPty, CloseReleasesThePortAndASecondCloseReports1000)
{
    TChnCom ch;
    ch.SetParam("COM=2");
    ch.Connect();
    EXPECT_EQ(ch.GetCtlError(), ChnError::Refused) << "connect while closed";

    ch.Open();
    ch.Open();
    EXPECT_EQ(ch.GetCtlError(), 0u) << "open while open is no error";
    ch.Connect();
    ASSERT_EQ(ch.GetState(), ChnState::Connected);

    ch.Close();
    EXPECT_EQ(ch.GetCtlError(), 0u);
    EXPECT_EQ(ch.GetState(), ChnState::Closed);
    EXPECT_EQ(ch.GetTargetState(), ChnState::Closed);
    // A closed channel offers no descriptor, so a waiter has nothing to poll.
    EXPECT_EQ(ch.ReadyHandle(), -1);
    ch.Close();
    EXPECT_EQ(ch.GetCtlError(), ChnError::NotOpen);

    platform::SerialDevice other;
    EXPECT_TRUE(Done(other.Open(pty.SlavePath())));
    // Must happen before the channel reopens, because the port admits one holder at a time and the
    // channel would be refused as busy.
    other.Close();

    // Opened again as it was left (odd parity, which a pty cannot keep).
    ch.Open();
    EXPECT_EQ(ch.GetCtlError(), 0u) << ch.OpenFailure();
}

TEST_F(ChnComPty, ReadyHandleWakesAWaiterWhenAByteComes)
{
    auto ch = Connected();
    ASSERT_GE(ch->ReadyHandle(), 0);
    ASSERT_TRUE(pty.WriteMaster("x"));
    // Waits up to two seconds on the channel's own descriptor; poll returns 1, the number of ready
    // descriptors, as soon as the byte is there, and 0 if time runs out.
    pollfd p{ch->ReadyHandle(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_FALSE(ch->RxEmpty());
}

TEST_F(ChnComPty, BytesTakenFromTheDeviceAreHeldUntilRead)
{
    auto ch = Connected();
    ASSERT_TRUE(pty.WriteMaster("abc"));
    ASSERT_TRUE(pty.WaitPortInput(3));
    EXPECT_EQ(ch->RxHeld(), 0u) << "nothing taken from the device yet";
    // RxEmpty is more than a query: it draws the waiting bytes into the channel, so RxHeld goes
    // from 0 to 3 here and to 2 after one ReadChar. PurgeRx therefore has to empty this store as
    // well as the device's queue, or "bc" would still be readable.
    EXPECT_FALSE(ch->RxEmpty());
    EXPECT_EQ(ch->RxHeld(), 3u);
    EXPECT_EQ(ch->ReadChar(), uint8_t('a'));
    EXPECT_EQ(ch->RxHeld(), 2u);
    ch->PurgeRx();
    EXPECT_EQ(ch->RxHeld(), 0u);
    EXPECT_TRUE(ch->RxEmpty());
}

TEST_F(ChnComPty, LrbBoundsTheBlockThatMayBeWritten)
{
    // LRB never set: every byte is refused, an empty write is not.
    TChnCom fresh;
    fresh.SetParam("COM=2");
    fresh.Open();
    ASSERT_EQ(fresh.GetCtlError(), 0u);
    WriteText(fresh, "x");
    EXPECT_EQ(fresh.GetCtlError(), ChnError::TxFailed);
    // Reading the transmit error also clears it. Left pending, it would make the next write fail
    // whatever its size, and the empty write below could not show that zero bytes fit into zero
    // room.
    EXPECT_EQ(fresh.GetTxError(), ChnError::TxFailed);
    fresh.Write(nullptr, 0);
    EXPECT_EQ(fresh.GetCtlError(), 0u);
    EXPECT_EQ(pty.DrainMaster(), "");
    fresh.Close();

    // LRB=20000: a block of 20000 bytes goes out whole, even though the pty
    // takes it in pieces while the far end reads; one byte more is refused.
    auto ch = Connected("LRB=20000");
    std::string block(20000, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char('A' + i % 26);
    // The reader has to run alongside Write, which comes back only when the whole block has been
    // taken; reading afterwards would leave nobody to empty the pty meanwhile. The block stays
    // untouched until get() has returned, since the thread refers to it.
    auto reader = std::async(std::launch::async, [&] { return pty.ReadMaster(block.size(), 5000); });
    WriteText(*ch, block);
    EXPECT_EQ(ch->GetCtlError(), 0u);
    EXPECT_EQ(reader.get(), block);

    // 20001 bytes against a room of 20000: the block is refused as a whole, and the empty master
    // side shows that not even its first part was sent.
    WriteText(*ch, block + "!");
    EXPECT_EQ(ch->GetCtlError(), ChnError::TxFailed);
    EXPECT_EQ(pty.DrainMaster(), "");
}

TEST_F(ChnComPty, PurgesDiscardWaitingInput)
{
    auto ch = Connected();
    ASSERT_TRUE(pty.WriteMaster("stale"));
    ASSERT_TRUE(pty.WaitPortInput(5));
    EXPECT_FALSE(ch->RxEmpty());
    ch->PurgeRx();
    EXPECT_EQ(ch->GetCtlError(), 0u);
    EXPECT_TRUE(ch->RxEmpty());

    ch->PurgeTx();
    EXPECT_EQ(ch->GetCtlError(), 0u);
    EXPECT_EQ(ch->GetTxError(), 0u);
    EXPECT_FALSE(ch->TxBusy());
}

TEST_F(ChnComPty, ReadBlockFillsTheAreaAndStopsAtItsSize)
{
    auto ch = Connected();
    uint8_t area[4] = {};
    // Starts at a value no call here can yield, so the zero below proves that ReadBlock sets the
    // count even when it fails.
    uint16_t count = 99;

    ch->ReadBlock(count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ch->GetCtlError(), ChnError::RxFailed) << "no area attached";

    ch->SetRxBuffer(area, sizeof area);
    ASSERT_TRUE(pty.WriteMaster("0123456789"));
    ASSERT_TRUE(pty.WaitPortInput(10));
    std::string got;
    // Ten waiting bytes through an area of four come as 4, 4 and 2. The fourth call finds nothing
    // and reports a count of 0 without an error, unlike ReadChar, which fails when nothing waits.
    for (uint16_t expected : {4, 4, 2, 0}) {
        ch->ReadBlock(count);
        EXPECT_EQ(ch->GetCtlError(), 0u);
        ASSERT_EQ(count, expected);
        got.append(reinterpret_cast<char*>(area), count);
    }
    EXPECT_EQ(got, "0123456789");

    ASSERT_TRUE(pty.WriteMaster("z"));
    ASSERT_TRUE(pty.WaitPortInput(1));
    // Disconnect leaves the port open. ReadBlock insists on a connected channel, but RxEmpty still
    // works, which is how the untouched byte can be seen.
    ch->Disconnect();
    ch->ReadBlock(count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ch->GetCtlError(), ChnError::NotReady) << "open but not connected";
    EXPECT_FALSE(ch->RxEmpty()) << "nothing was read";
}

TEST_F(ChnComPty, ReadCharNotesTheTickAndReportsAFailedRead)
{
    auto ch = Connected();
    FakeClock clock(12345);
    ASSERT_TRUE(pty.WriteMaster("k"));
    ASSERT_TRUE(pty.WaitPortInput(1));
    EXPECT_EQ(ch->ReadChar(), uint8_t('k'));
    EXPECT_EQ(ch->GetCtlError(), 0u);
    EXPECT_EQ(ch->GetRxError(), 0u);
    EXPECT_EQ(ch->LastRxTick, 12345u);

    clock.now = 20000;
    // A failed read moves the tick as well, so the pause that Write keeps after the last reception
    // also counts from an attempt that brought no byte.
    ch->ReadChar();  // nothing waits
    EXPECT_EQ(ch->GetCtlError(), ChnError::RxFailed);
    EXPECT_EQ(ch->GetRxError(), 0u) << "passed on to CtlError";
    EXPECT_EQ(ch->LastRxTick, 20000u) << "noted whether or not the read succeeded";
}

TEST_F(ChnComPty, PortThatVanishesWhileOpenGivesErrorsWithoutHanging)
{
    auto ch = Connected("LRB=100");
    pty.CloseMaster();  // the adapter is pulled

    // Three bytes are well within the LRB of 100, so this failure comes from the dead port and not
    // from a lack of room.
    WriteText(*ch, "abc");
    EXPECT_EQ(ch->GetCtlError(), ChnError::TxFailed);
    ch->ReadChar();
    EXPECT_EQ(ch->GetCtlError(), ChnError::RxFailed);
    EXPECT_TRUE(ch->RxEmpty()) << "no status: counted as nothing waiting";
    // The gone port's descriptor polls readable for ever; a waiter must not
    // be woken by it, or it would spin.
    EXPECT_EQ(ch->ReadyHandle(), -1);
    EXPECT_FALSE(ch->TxBusy());
    EXPECT_EQ(ch->GetTxError(), ChnError::TxFailed) << "the write failure stays pending";

    // Closing a channel whose port has gone still succeeds, so it can be tried again later. The
    // new Open fails because the pty's path disappeared with its master side.
    ch->Close();
    EXPECT_EQ(ch->GetCtlError(), 0u);
    ch->Open();
    EXPECT_EQ(ch->GetCtlError(), ChnError::OpenFailed);
    EXPECT_NE(ch->OpenFailure().find("does not exist"), std::string::npos) << ch->OpenFailure();
}

TEST_F(ChnComPty, OpenChannelsAreEnteredForShutdownUntilClosedOrDestroyed)
{
    auto ch = Connected();
    EXPECT_TRUE(IsEnteredForShutdown(ch.get()));
    ch->Close();
    EXPECT_FALSE(IsEnteredForShutdown(ch.get()));

    ch->Open();
    ASSERT_TRUE(IsEnteredForShutdown(ch.get()));
    // Kept only to look up the address after the object is destroyed; it must not be dereferenced
    // from then on.
    const tChnVirt* gone = ch.get();
    ch.reset();  // destroyed while open: closed first
    EXPECT_FALSE(IsEnteredForShutdown(gone));
    platform::SerialDevice other;
    EXPECT_TRUE(Done(other.Open(pty.SlavePath())));

    // A channel is entered only once Open has succeeded, so a refused one leaves nothing behind
    // for the shutdown step to close.
    TChnCom refused;  // the port is held by `other`
    refused.SetParam("COM=2");
    refused.Open();
    EXPECT_EQ(refused.GetCtlError(), ChnError::OpenFailed);
    EXPECT_FALSE(IsEnteredForShutdown(&refused));
}

struct FailureCase {
    const char* what;
    // A function rather than a fixed path, because the temporary directory is known only at run
    // time and some cases must first create what the path names.
    std::function<std::string(const TempDir&)> makePath;
    const char* reason;
};

TEST(ChnComOpenFailure, NamesTheDeviceAndTheReason)
{
    TempDir dir;
    const std::vector<FailureCase> cases = {
        {"missing device", [](const TempDir& d) { return d.Dir() + "/ttyUSB7"; }, "does not exist"},
        {"missing directory", [](const TempDir& d) { return d.Dir() + "/no/ttyS0"; }, "does not exist"},
        {"plain file",
            [](const TempDir& d) {
                const std::string p = d.Dir() + "/file";
                FILE* f = std::fopen(p.c_str(), "w");
                std::fclose(f);
                return p;
            },
            "not a serial device"},
        {"directory", [](const TempDir& d) { return d.Dir(); }, "not a serial device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.makePath(dir);
        // Each pass replaces the mapping of port 3. There is no fixture here, so the map is
        // cleared by hand after the loop.
        platform::SetPortDevice(3, path);
        TChnCom ch;
        ch.SetParam("COM=3");
        ch.Open();
        EXPECT_EQ(ch.GetCtlError(), ChnError::OpenFailed);
        EXPECT_EQ(ch.GetState(), ChnState::Closed);
        EXPECT_NE(ch.OpenFailure().find(path), std::string::npos) << ch.OpenFailure();
        EXPECT_NE(ch.OpenFailure().find(c.reason), std::string::npos) << ch.OpenFailure();
    }
    platform::ClearPortDevices();
}

// ---------------------------------------------------------------------------
// Against a scripted device.

struct DeviceScript {
    int failingOpens = 0;  // opens that fail before one succeeds
    bool applyOk = true;
    int failingApplies = 0;  // line settings refused before they are taken
    bool purgeOk = true;
    bool statusOk = true;
    uint32_t outQueue = 0;
    uint32_t outBound = UINT32_MAX;  // what the queue may hold at most; UINT32_MAX: not known
    // At the default the device takes every block whole; a smaller value makes it accept just the
    // front of a longer block and report failure.
    size_t takeAtMost = SIZE_MAX;
    std::deque<uint8_t> input;
    FakeClock* clock = nullptr;

    // One entry per logged call, in order. ReadQueues, ReadInputQueue and ReadByte leave no entry,
    // so tests can compare the whole list without counting how often the channel looks for input.
    std::vector<std::string> calls;
    std::string written;
    platform::SerialLine line;
    // Filled in only while clock is set; otherwise it keeps its old value.
    uint32_t writeStartedAt = 0;
};

// Keeps only a reference to the script, which must outlive the device; the fixture's member does,
// as the channels are locals of the tests. Channels made in the same test share one script and one
// log, while the open flag belongs to each device, so two of them can be open on the same path at
// once.
class ScriptedDevice : public platform::SerialDevice {
public:
    explicit ScriptedDevice(DeviceScript& s)
        : s(s)
    {
    }

    platform::Status Open(const std::string& path) override
    {
        s.calls.push_back("open " + path);
        // Counts down with each refusal: with 1 the first attempt fails and the second succeeds,
        // with 2 both fail.
        if (s.failingOpens > 0) {
            --s.failingOpens;
            return platform::Failure{path + ": busy (scripted)"};
        }
        open = true;
        return {};
    }
    bool IsOpen() const override { return open; }
    int Handle() const override { return -1; }
    platform::Status ApplyLine(const platform::SerialLine& l) override
    {
        s.calls.push_back("apply");
        s.line = l;
        // The counter is used up only while applyOk holds, because the || stops at the first true
        // part. With failingApplies at 1 the comparison sees 1 and refuses, leaving 0, so the next
        // call is accepted. The settings are recorded above in either case.
        if (!s.applyOk || (s.failingApplies > 0 && s.failingApplies-- > 0))
            return platform::Failure{"scripted port: line settings refused"};
        return {};
    }
    bool PurgeInput() override
    {
        s.calls.push_back("purge in");
        return open && s.purgeOk;
    }
    bool PurgeOutput() override
    {
        s.calls.push_back("purge out");
        return open && s.purgeOk;
    }
    bool SetDtr(bool on) override
    {
        s.calls.push_back(on ? "dtr on" : "dtr off");
        return open;
    }
    bool ReadQueues(platform::SerialQueues& q) override
    {
        // Zeroed before the check, so a caller that gets false finds both counts at 0 rather than
        // old values.
        q = {};
        if (!open || !s.statusOk)
            return false;
        q.InQueue = uint32_t(s.input.size());
        q.OutQueue = s.outQueue;
        return true;
    }
    bool ReadInputQueue(uint32_t& count) override
    {
        platform::SerialQueues q;
        const bool ok = ReadQueues(q);
        count = q.InQueue;
        return ok;
    }
    bool ReadOutputQueue(uint32_t& count) override
    {
        s.calls.push_back("count out");
        platform::SerialQueues q;
        const bool ok = ReadQueues(q);
        count = q.OutQueue;
        return ok;
    }
    uint32_t OutputQueueBound() const override { return s.outBound; }
    bool WriteBlock(const uint8_t* data, size_t count, size_t& taken) override
    {
        s.calls.push_back("write " + std::to_string(count));
        if (s.clock)
            s.writeStartedAt = s.clock->now;
        // A closed device takes nothing. The part that fits is recorded even when the call then
        // returns false, so written shows what really went out.
        taken = open ? std::min(count, s.takeAtMost) : 0;
        s.written.append(reinterpret_cast<const char*>(data), taken);
        return open && taken == count;
    }
    bool ReadByte(uint8_t& b) override
    {
        if (!open || s.input.empty())
            return false;
        b = s.input.front();
        s.input.pop_front();
        return true;
    }
    bool Close() override
    {
        s.calls.push_back("close");
        // Returns whether the device was open, so a second Close gives false.
        const bool was = open;
        open = false;
        return was;
    }

private:
    DeviceScript& s;
    bool open = false;
};

class ChnComDevice : public ::testing::Test {
protected:
    // The path need not exist: the scripted device only logs it and never touches the file system.
    void SetUp() override { platform::SetPortDevice(5, "/scripted/com5"); }
    void TearDown() override { platform::ClearPortDevices(); }

    std::unique_ptr<TChnCom> NewChannel(const std::string& params = "COM=5 LRB=100")
    {
        auto ch = std::make_unique<TChnCom>(std::make_unique<ScriptedDevice>(s));
        ch->SetParam(params);
        EXPECT_EQ(ch->GetCtlError(), 0u) << params;
        return ch;
    }
    std::unique_ptr<TChnCom> Connected(const std::string& params = "COM=5 LRB=100")
    {
        auto ch = NewChannel(params);
        ch->Open();
        EXPECT_EQ(ch->GetCtlError(), 0u);
        ch->Connect();
        // Drops the entries made while opening, so a test sees only the calls it causes itself.
        // The other fields of the script stay as they were set.
        s.calls.clear();
        return ch;
    }

    DeviceScript s;
};

TEST_F(ChnComDevice, OpenLocksThePortBeforeTouchingTheLineAndRaisesDtr)
{
    auto ch = NewChannel();
    ch->Open();
    EXPECT_EQ(ch->GetCtlError(), 0u);
    // Opening comes first because it is what secures the port; a refused opener stops there and
    // has changed nothing. DTR comes last, once the line settings are in force. On Close it has to
    // drop before the device is closed, since SetDtr fails on a closed one.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"open /scripted/com5", "purge out", "purge in", "apply", "dtr on"}));
    s.calls.clear();
    ch->Close();
    EXPECT_EQ(s.calls, (std::vector<std::string>{"dtr off", "close"}));
}

struct LineMapCase {
    const char* params;
    platform::SerialLine line;
};

TEST_F(ChnComDevice, OpenHandsTheChannelsLineSettingsToTheDevice)
{
    using P = platform::SerialParity;
    // A row lists all four settings, so those its text leaves out must keep their construction
    // values: "BD=600" has to give 600, 8 data bits, odd parity and 1 stop bit.
    const std::vector<LineMapCase> cases = {
        {"", {9600, 8, P::Odd, 1}},  // construction: odd parity
        {"BD=300 BIT=7 PAR=E STO=2", {300, 7, P::Even, 2}},
        {"PAR=N", {9600, 8, P::None, 1}},
        {"BD=600", {600, 8, P::Odd, 1}},
        {"BD=1200", {1200, 8, P::Odd, 1}},
        {"BD=2400", {2400, 8, P::Odd, 1}},
        {"BD=4800", {4800, 8, P::Odd, 1}},
        {"BD=19200", {19200, 8, P::Odd, 1}},
        {"BD=38400", {38400, 8, P::Odd, 1}},
        {"BD=56000", {56000, 8, P::Odd, 1}},
        {"BD=128000", {128000, 8, P::Odd, 1}},
        {"BD=256000", {256000, 8, P::Odd, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        auto ch = NewChannel(std::string("COM=5 ") + c.params);
        ch->Open();
        ASSERT_EQ(ch->GetCtlError(), 0u);
        EXPECT_EQ(s.line.BaudRate, c.line.BaudRate);
        EXPECT_EQ(s.line.DataBits, c.line.DataBits);
        EXPECT_EQ(s.line.Parity, c.line.Parity);
        EXPECT_EQ(s.line.StopBits, c.line.StopBits);
    }
}

struct UnsupportedCase {
    const char* what;
    std::function<void(TChnCom&)> set;
    const char* named;  // the failure text names the setting
};

TEST_F(ChnComDevice, UnsupportedSettingsFailWithoutTouchingTheDevice)
{
    // The last four rows set the fields directly and so bypass SetParam, which means that Open
    // itself has to check the port number, the parity and the stop bits.
    const std::vector<UnsupportedCase> cases = {
        {"115200", [](TChnCom& c) { c.SetParam("BD=115200"); }, "115200"},
        {"57600", [](TChnCom& c) { c.SetParam("BD=57600"); }, "57600"},
        {"14400", [](TChnCom& c) { c.SetParam("BD=14400"); }, "14400"},
        {"110", [](TChnCom& c) { c.SetParam("BD=110"); }, "110"},
        {"5 bits", [](TChnCom& c) { c.SetParam("BIT=5"); }, "5 data bits"},
        {"6 bits", [](TChnCom& c) { c.SetParam("BIT=6"); }, "6 data bits"},
        {"port 0", [](TChnCom& c) { c.ComNumber = 0; }, "COM0"},
        {"port 9", [](TChnCom& c) { c.ComNumber = 9; }, "COM9"},
        {"parity 3", [](TChnCom& c) { c.Parity = 3; }, "parity"},
        {"3 stop bits", [](TChnCom& c) { c.StopBits = 3; }, "3 stop bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s.calls.clear();
        auto ch = NewChannel();
        c.set(*ch);
        ch->Open();
        EXPECT_EQ(ch->GetCtlError(), ChnError::OpenFailed);
        EXPECT_EQ(ch->GetState(), ChnState::Closed);
        // The checks must all come before the device is opened. Calling front() is no problem
        // here, since gtest evaluates the streamed text only if the check fails, and then the list
        // is not empty.
        EXPECT_TRUE(s.calls.empty()) << s.calls.front();
        EXPECT_NE(ch->OpenFailure().find(c.named), std::string::npos) << ch->OpenFailure();
    }
}

TEST_F(ChnComDevice, OpenWhileOpenClearsTheErrorWordsAndMakesNoDeviceCall)
{
    auto ch = Connected();
    // Sets errors by hand to show that Open on an open channel wipes both words while leaving the
    // connection as it is.
    ch->TxError = ChnError::TxFailed;
    ch->RxError = ChnError::RxFailed;
    ch->Open();
    EXPECT_TRUE(s.calls.empty());
    EXPECT_EQ(ch->GetCtlError(), 0u);
    EXPECT_EQ(ch->GetTxError(), 0u);
    EXPECT_EQ(ch->GetRxError(), 0u);
    EXPECT_EQ(ch->GetState(), ChnState::Connected);
}

TEST_F(ChnComDevice, OpenTriesTheDeviceTwice)
{
    // The first refusal is made good by the second attempt and leaves no failure text. With two
    // refusals both attempts are spent, and the device's own text is passed on unchanged.
    s.failingOpens = 1;
    auto ch = NewChannel();
    ch->Open();
    EXPECT_EQ(ch->GetCtlError(), 0u);
    EXPECT_EQ(ch->OpenFailure(), "");
    EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "open /scripted/com5"), 2);

    s.failingOpens = 2;
    s.calls.clear();
    auto other = NewChannel();
    other->Open();
    EXPECT_EQ(other->GetCtlError(), ChnError::OpenFailed);
    EXPECT_EQ(other->GetState(), ChnState::Closed);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"open /scripted/com5", "open /scripted/com5"}));
    EXPECT_EQ(other->OpenFailure(), "/scripted/com5: busy (scripted)");
}

// One refused request (an EIO of the device) must not leave the port closed.
TEST_F(ChnComDevice, LineSettingsAreTriedTwice)
{
    s.failingApplies = 1;
    auto ch = NewChannel();
    ch->Open();
    EXPECT_EQ(ch->GetCtlError(), 0u);
    EXPECT_EQ(ch->OpenFailure(), "");
    EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "apply"), 2);

    s.failingApplies = 2;
    s.calls.clear();
    auto other = NewChannel();
    other->Open();
    EXPECT_EQ(other->GetCtlError(), ChnError::OpenFailed);
    EXPECT_EQ(other->GetState(), ChnState::Closed);
    EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "apply"), 2);
    // Here the port had already been opened, so after the second refusal it must be given back or
    // nobody else could use it.
    EXPECT_EQ(s.calls.back(), "close");
}

TEST_F(ChnComDevice, RefusedLineSettingsReleaseTheDevice)
{
    s.applyOk = false;
    auto ch = NewChannel();
    ch->Open();
    EXPECT_EQ(ch->GetCtlError(), ChnError::OpenFailed);
    EXPECT_EQ(ch->GetState(), ChnState::Closed);
    EXPECT_EQ(s.calls.back(), "close");
    // DTR is raised only after the settings are accepted, so a failed Open does not signal the far
    // end.
    EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "dtr on"), 0);
    EXPECT_EQ(ch->OpenFailure(), "scripted port: line settings refused");
    EXPECT_FALSE(IsEnteredForShutdown(ch.get()));

    s.applyOk = true;
    ch->Open();
    EXPECT_EQ(ch->GetCtlError(), 0u);
    EXPECT_EQ(ch->OpenFailure(), "");
}

TEST_F(ChnComDevice, DestroyingAnOpenChannelDropsDtrAndClosesTheDevice)
{
    auto ch = Connected();
    // Runs the channel's destructor while the port is open. The log can still be read afterwards
    // because it lives in the fixture and not in the device.
    ch.reset();
    EXPECT_EQ(s.calls, (std::vector<std::string>{"dtr off", "close"}));
}

struct RoomCase {
    uint16_t lrb;
    uint32_t outQueue;
    uint16_t count;
    bool fits;
};

TEST_F(ChnComDevice, RoomIsLrbLessTheBytesStillQueuedForOutput)
{
    // With 40 of 100 bytes still queued, 60 fit and 61 do not. Once the queue holds more than LRB
    // the room is zero and must not go below: 100 - 150 in unsigned arithmetic would wrap to a
    // huge room and let the block through. An empty block passes even with no room.
    const std::vector<RoomCase> cases = {
        {100, 0, 100, true},
        {100, 0, 101, false},
        {100, 40, 60, true},
        {100, 40, 61, false},
        {100, 100, 0, true},
        {100, 100, 1, false},
        {100, 150, 0, true},
        {100, 150, 1, false},
        {1, 70000, 1, false},
    };
    auto ch = Connected();
    const std::string block(200, 'w');
    for (const auto& c : cases) {
        SCOPED_TRACE("LRB " + std::to_string(c.lrb) + ", queued " + std::to_string(c.outQueue) + ", block "
            + std::to_string(c.count));
        ch->LRB = c.lrb;
        s.outQueue = c.outQueue;
        s.written.clear();
        ch->Write(reinterpret_cast<const uint8_t*>(block.data()), c.count);
        EXPECT_EQ(ch->GetCtlError(), c.fits ? 0u : ChnError::TxFailed);
        EXPECT_EQ(s.written.size(), c.fits ? c.count : 0u);
        // Clears the error that a refused row leaves pending, which would otherwise make the next
        // row fail whatever its numbers.
        ch->GetTxError();
    }
}

struct BoundCase {
    uint32_t bound;  // what the output queue may hold at most, as the device keeps count
    uint32_t outQueue;
    uint16_t count;
    bool asks;  // the device is asked for its output queue
    bool fits;
};

TEST_F(ChnComDevice, OutputQueueIsCountedOnlyWhenWhatItMayHoldLeavesNoRoom)
{
    // The channel first reckons with the bound, which costs no device call. With LRB 100 and a
    // bound of 40, a block of 60 surely fits and nothing is asked. For 61 the real count is
    // needed: 40 queued leaves 60 and refuses it, 0 queued leaves 100 and accepts it. With an
    // unknown bound even one byte needs the count.
    const std::vector<BoundCase> cases = {
        {0, 0, 100, false, true},
        {40, 40, 60, false, true},
        {40, 40, 61, true, false},
        {40, 0, 61, true, true},  // the device's own count decides
        {UINT32_MAX, 0, 1, true, true},
        {UINT32_MAX, 100, 1, true, false},
    };
    auto ch = Connected();  // LRB 100
    const std::string block(200, 'w');
    for (const auto& c : cases) {
        SCOPED_TRACE("bound " + std::to_string(c.bound) + ", queued " + std::to_string(c.outQueue) + ", block "
            + std::to_string(c.count));
        s.outBound = c.bound;
        s.outQueue = c.outQueue;
        s.calls.clear();
        ch->Write(reinterpret_cast<const uint8_t*>(block.data()), c.count);
        EXPECT_EQ(ch->GetCtlError(), c.fits ? 0u : ChnError::TxFailed);
        EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "count out"), c.asks ? 1 : 0);
        ch->GetTxError();
    }
}

TEST_F(ChnComDevice, ADeviceThatTakesPartOfTheBlockFailsTheWrite)
{
    auto ch = Connected();
    s.takeAtMost = 3;
    WriteText(*ch, "12345");
    EXPECT_EQ(ch->GetCtlError(), ChnError::TxFailed);
    // The write is reported as failed although three bytes have gone out, so a caller must not
    // take TxFailed to mean that nothing was sent.
    EXPECT_EQ(s.written, "123");
}

TEST_F(ChnComDevice, WithoutAReadableStatusBothQueuesCountAsEmpty)
{
    auto ch = Connected();
    s.input = {1, 2, 3};
    s.outQueue = 100;
    ASSERT_FALSE(ch->RxEmpty());
    ASSERT_TRUE(ch->TxBusy());

    s.statusOk = false;
    EXPECT_TRUE(ch->RxEmpty());
    EXPECT_FALSE(ch->TxBusy());
    // The script still has 100 bytes queued, which would leave no room at all. The block passes
    // only because an unreadable status counts as an empty queue.
    WriteText(*ch, std::string(100, 'x'));
    EXPECT_EQ(ch->GetCtlError(), 0u) << "the whole of LRB is room";
}

struct UnblockCase {
    const char* what;
    std::function<void(TChnCom&)> clear;
};

TEST_F(ChnComDevice, PendingTransmitErrorBlocksWritesUntilCleared)
{
    const std::vector<UnblockCase> cases = {
        {"reading it", [](TChnCom& c) { EXPECT_EQ(c.GetTxError(), ChnError::TxFailed); }},
        {"a successful PurgeTx", [](TChnCom& c) { c.PurgeTx(); }},
        {"Open", [](TChnCom& c) { c.Open(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto ch = Connected();
        WriteText(*ch, std::string(101, 'x'));  // more than LRB
        ASSERT_EQ(ch->GetCtlError(), ChnError::TxFailed);
        // One byte would fit easily, so only the pending error can refuse it. Reading CtlError
        // just above did not lift the block; the transmit error itself has to be cleared.
        WriteText(*ch, "a");
        EXPECT_EQ(ch->GetCtlError(), ChnError::TxFailed);
        EXPECT_TRUE(s.written.empty()) << "nothing sent while the error is pending";

        c.clear(*ch);
        WriteText(*ch, "b");
        EXPECT_EQ(ch->GetCtlError(), 0u);
        EXPECT_EQ(s.written, "b");
        // The script outlives the channel of this pass, and the next pass expects to start with
        // nothing written.
        s.written.clear();
    }
}

TEST_F(ChnComDevice, RefusedPurgeTxIsReported400)
{
    auto ch = Connected();
    s.purgeOk = false;
    ch->PurgeTx();
    EXPECT_EQ(ch->GetCtlError(), ChnError::NotReady);
    // Also takes the transmit error away, so that the PurgeRx below is judged on its own result.
    EXPECT_EQ(ch->GetTxError(), ChnError::NotReady);
    ch->PurgeRx();
    EXPECT_EQ(ch->GetCtlError(), 0u) << "a refused PurgeRx is not reported";
}

struct StickyCase {
    const char* op;
    std::function<void(TChnCom&)> run;
    uint16_t tx;   // TxError afterwards
    uint16_t rx;   // RxError afterwards
    uint16_t ctl;  // CtlError afterwards
};

TEST_F(ChnComDevice, PendingErrorsGainTheMarkOfTheirSide)
{
    // Pending errors are combined by OR with 0x0200 on the transmit side and 0x2000 on the receive
    // side, so 0x0400 becomes 0x0600 or 0x2400. An operation marks both words but reports the one
    // of its own side in CtlError. ReadChar also hands its word over and leaves 0 behind, while
    // Close marks neither and reports success.
    const std::vector<StickyCase> cases = {
        {"Write", [](TChnCom& c) { WriteText(c, "x"); }, 0x0600, 0x2400, 0x0600},
        {"TxBusy", [](TChnCom& c) { c.TxBusy(); }, 0x0600, 0x2400, 0x0600},
        {"RxEmpty", [](TChnCom& c) { c.RxEmpty(); }, 0x0600, 0x2400, 0x2400},
        {"PurgeRx", [](TChnCom& c) { c.PurgeRx(); }, 0x0600, 0x2400, 0x2400},
        {"ReadChar", [](TChnCom& c) { c.ReadChar(); }, 0x0600, 0x0000, 0x2400},
        {"Close", [](TChnCom& c) { c.Close(); }, 0x0400, 0x0400, 0x0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        auto ch = Connected();
        s.input = {0x42};
        s.purgeOk = false;
        ch->PurgeTx();  // the device refuses: 0x0400 pending on the transmit side
        // The device works again before the operation under test runs, so what the operation
        // reports comes from the pending words and not from a new refusal.
        s.purgeOk = true;
        ch->RxError = 0x0400;
        c.run(*ch);
        // Looks at the fields directly because GetTxError would clear the word while reading it.
        EXPECT_EQ(ch->TxError, c.tx);
        EXPECT_EQ(ch->RxError, c.rx);
        EXPECT_EQ(ch->CtlError, c.ctl);
    }

    // Values that already carry the mark, or all bits, stay as they are.
    for (uint16_t pending : {uint16_t(0x0200), uint16_t(0xFFFF)}) {
        auto ch = Connected();
        // Shows that the mark is combined by OR and not added: 0x0200 plus 0x0200 would give
        // 0x0400, and 0xFFFF would overflow.
        ch->TxError = pending;
        ch->TxBusy();
        EXPECT_EQ(ch->GetTxError(), pending);
    }
    auto ch = Connected();
    ch->RxError = 0x2000;
    ch->RxEmpty();
    EXPECT_EQ(ch->GetRxError(), 0x2000u);
}

TEST_F(ChnComDevice, DataOperationsOnAClosedChannelFail)
{
    auto ch = NewChannel();
    WriteText(*ch, "x");
    EXPECT_EQ(ch->GetCtlError(), ChnError::TxFailed);
    // Clears the error left by the write, so that PurgeTx starts without one.
    ch->GetTxError();
    ch->PurgeTx();
    EXPECT_EQ(ch->GetCtlError(), ChnError::NotReady);
    ch->ReadChar();
    EXPECT_EQ(ch->GetCtlError(), ChnError::RxFailed);
    EXPECT_TRUE(ch->RxEmpty());
}

struct GapCase {
    const char* what;
    uint32_t lastRx;    // tick of the last ReadChar
    uint32_t issuedAt;  // tick at which Write is called
    int32_t rs1;
    uint32_t startsAt;  // the write may not start before this tick
};

TEST_F(ChnComDevice, WriteWaitsForTheGapAfterTheLastReceivedByte)
{
    // The earliest start is lastRx plus the gap, with the gap held between 0 and 1000, or issuedAt
    // if that is later. Ticks wrap at 32 bits: 0xFFFFFFF0 + 50 gives 0x22, so a write issued at
    // 0x5 still waits. 0xFFFFFFC0 + 50 gives 0xFFFFFFF2, which is already past at 0x10, so that
    // write starts at once. A plain comparison of ticks would get both wrong.
    const std::vector<GapCase> cases = {
        {"gap still running", 1000, 1010, 50, 1050},
        {"gap over", 1000, 1060, 50, 1060},
        {"no gap", 1000, 1000, 0, 1000},
        {"negative gap counts as none", 1000, 1001, -100, 1001},
        {"gap ends after the counter wraps", 0xFFFFFFF0u, 0xFFFFFFFAu, 50, 0x22},
        {"issued after the wrap, gap running", 0xFFFFFFF0u, 0x5, 50, 0x22},
        {"issued after the wrap, gap over", 0xFFFFFFC0u, 0x10, 50, 0x10},
        // Longer than a line can need: held to one second after the last byte.
        {"gap of a second", 1000, 1010, 1000, 2000},
        {"gap of five seconds", 1000, 1010, 5000, 2000},
        {"largest gap the text takes", 1000, 1010, INT32_MAX, 2000},
        {"largest gap across the wrap", 0xFFFFFF00u, 0xFFFFFF10u, INT32_MAX, 0x2E8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock;
        clock.SetStepPerRead(1);  // the busy wait sees time pass, one ms per look
        s.clock = &clock;
        auto ch = Connected("COM=5 LRB=100 RS1=" + std::to_string(c.rs1));
        s.input = {0x55};
        // Set only after connecting, because each look at this clock moves it on by one and
        // opening may look at it too.
        clock.now = c.lastRx;
        ch->ReadChar();
        ASSERT_EQ(ch->LastRxTick, c.lastRx);

        clock.now = c.issuedAt;
        clock.FailAfterReads(100000);  // a wait that misses its end fails here, not hangs
        ASSERT_NO_THROW(WriteText(*ch, "go"));
        EXPECT_EQ(ch->GetCtlError(), 0u);
        EXPECT_EQ(s.written, "go");
        // Started once the gap was over, and without waiting longer than that.
        EXPECT_LT(int32_t(s.writeStartedAt - c.startsAt), 3) << s.writeStartedAt;
        // The subtraction wraps like the ticks do, and the cast turns it into a signed distance:
        // for a start due at 0x22, 0x23 gives 1 and 0x21 gives -1, which fails. Up to 2 is allowed
        // since each look at the clock costs a tick.
        EXPECT_GE(int32_t(s.writeStartedAt - c.startsAt), 0) << s.writeStartedAt;
        s.written.clear();
        // The clock ends with this pass while the script lives on, so the pointer must not be left
        // in it.
        s.clock = nullptr;
    }
}

// The gap is waited out on the window's event hook, so the window is served
// while it runs: here a window event comes every 10 ms.
TEST_F(ChnComDevice, WindowEventsAreHandledDuringTheGap)
{
    struct EveryTenMs : platform::EventPump {
        FakeClock& clock;
        int handled = 0;
        explicit EveryTenMs(FakeClock& c)
            : clock(c)
        {
        }
        void ProcessPending() override { }
        bool WaitForEvents(int, uint32_t ms) override
        {
            // Time moves on by 10 ms at most, as if an event had cut the wait short. The caller
            // therefore has to check the clock and wait again until the gap is over, instead of
            // trusting one call to last the full time.
            clock.Advance(std::min(ms, 10u));
            ++handled;
            return false;
        }
        // Rounds up to whole milliseconds: 1 µs gives 1 ms and 1001 µs gives 2. Rounded down, a
        // wait of less than a millisecond would not move the clock at all and could be repeated
        // without end.
        bool WaitForEventsMicros(int fd, uint32_t us) override { return WaitForEvents(fd, (us + 999) / 1000); }
    };
    FakeClock clock;
    s.clock = &clock;
    // This clock has no step per look, so time passes only inside the pump. That is why the start
    // tick and the number of waits below can be checked exactly.
    EveryTenMs pump(clock);
    platform::SetEventPump(&pump);
    auto ch = Connected("COM=5 LRB=100 RS1=300");
    s.input = {0x55};
    clock.now = 5000;
    ch->ReadChar();
    clock.FailAfterReads(1000);
    WriteText(*ch, "go");
    // The pump is a local, so it is taken out before it goes out of scope.
    platform::SetEventPump(nullptr);
    EXPECT_EQ(s.written, "go");
    EXPECT_EQ(s.writeStartedAt, 5300u);
    // A gap of 300 ms in steps of 10 ms makes 30 waits; a channel that spun on the clock instead
    // would leave this at 0 and run into the read limit.
    EXPECT_EQ(pump.handled, 30);
}

}  // namespace
