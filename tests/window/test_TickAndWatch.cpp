// The window's tick and merovin-cli watch run their exchanges the one way:
// the same board, answering and failing the same way, with its device pulled
// in the middle of a cycle and put back, is asked the same frames and counted
// alike, every exchange and every failure reason.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "ScriptedChannel.h"
#include "TempDir.h"
#include "WindowTestSupport.h"
#include "cli/CliWatch.h"
#include "platform/PortMap.h"
#include "protocol/CommandTable.h"
#include "telemetry/LinkHealth.h"
#include "window/UHlav.h"
#include "window/WindowTimer.h"

namespace {

// The frame with its checksum off by one.
Bytes BadSum(Bytes frame)
{
    ++frame.back();
    return frame;
}

const std::string Laps = "M1a5" + std::string(28, '0') + "2Fz" + std::string(28, '9');
const std::string Clock = "C" + std::string(12, '1');
const std::string Times = "S" + std::string(14, '2');
const std::string Inputs = "V5A3C";
const std::string Temp = "T4C90";
const Bytes Silence = {};

// One polling cycle of the board: whether its device is there, and its
// reply to each request that goes out (laps, clock, stopwatches, inputs,
// temperature, in the tick's order), as many as are asked.
struct Cycle {
    const char* what;
    bool deviceThere;
    std::vector<Bytes> replies;
};

const std::vector<Cycle> Script = {
    {"all answer", true,
        {AnswerFrame(Laps), AnswerFrame(Clock), AnswerFrame(Times), AnswerFrame(Inputs), AnswerFrame(Temp)}},
    {"each spoiled its own way", true,
        {BadSum(AnswerFrame(Laps)), AnswerFrame(Clock, '1'), Silence, {0x03, 0x30, 'V', '5'}, AnswerFrame("A")}},
    // The device goes while the stopwatch query waits: the two queries after
    // it are not tried.
    {"pulled in mid-cycle", false, {AnswerFrame(Laps), AnswerFrame(Clock), Silence}},
    {"still away", false, {}},
    {"back", true, {AnswerFrame(Laps), AnswerFrame(Clock), AnswerFrame(Times), AnswerFrame(Inputs), AnswerFrame(Temp)}},
};

// What one program made of the script: the frames it wrote and its counts.
struct Seen {
    std::vector<Bytes> frames;
    CountsSummary counts;
};

// Plays the script to a program that runs one cycle per call.
template<typename RunCycle> Seen Play(ScriptedChannel& channel, FakeClock& clock, LinkHealth& health, RunCycle runCycle)
{
    for (const Cycle& cycle : Script) {
        SCOPED_TRACE(cycle.what);
        channel.hungUp = !cycle.deviceThere;
        for (const Bytes& reply : cycle.replies)
            channel.Reply(reply);
        const size_t before = channel.written.size();
        runCycle();
        EXPECT_EQ(channel.written.size() - before, cycle.replies.size()) << "requests that went out";
        clock.Advance(2000);  // past the wait between attempts to reopen
    }
    return {channel.written, health.Counters().SinceStart()};
}

struct TickAndWatch : ::testing::Test {
    TempDir dir;
    void SetUp() override
    {
        // The port's device is there for the link to reopen once the
        // scripted channel says it is back.
        WriteFile(dir.Path("board"), "");
        platform::SetPortDevice(1, dir.Path("board"));
    }
    void TearDown() override { platform::ClearPortDevices(); }
};

TEST_F(TickAndWatch, CountEveryExchangeAndEveryReasonAlike)
{
    Seen window;
    {
        FakeClock clock(1000);
        ScriptedChannel channel;
        TForm1 form(dir.Path("Merovin.ini"));
        form.Timer1->SetEnabled(false);
        form.Link.UseChannel(channel);
        form.Health.Follow(form.Link);
        window = Play(channel, clock, form.Health, [&form] { form.Timer1Timer(); });
    }
    Seen watch;
    {
        FakeClock clock(1000);
        ScriptedChannel channel;
        BoardLink link;
        link.UseChannel(channel);
        cli::Options options;
        options.queries.assign(std::begin(Board::StandingQueries), std::end(Board::StandingQueries));
        cli::WatchRounds rounds(link, options, "board");
        watch = Play(channel, clock, rounds.Health(), [&rounds] { rounds.Round(); });
    }

    EXPECT_EQ(window.frames, watch.frames);
    const struct {
        Outcome outcome;
        uint64_t count;
    } expected[] = {
        {Outcome::Answered, 13},  // the acknowledgement in place of a temperature is an answer too
        {Outcome::NoAnswer, 1}, {Outcome::NoAddress, 0}, {Outcome::WrongAddress, 1}, {Outcome::NoCR, 1},
        {Outcome::NoCRC, 0}, {Outcome::BadCRC, 1}, {Outcome::DeviceGone, 1},  // the one exchange that met the pull
    };
    for (const auto& e : expected) {
        EXPECT_EQ(window.counts.all.outcomes[int(e.outcome)], e.count) << "window: " << int(e.outcome);
        EXPECT_EQ(watch.counts.all.outcomes[int(e.outcome)], e.count) << "watch: " << int(e.outcome);
    }
    ASSERT_EQ(window.counts.queries.size(), watch.counts.queries.size());
    for (size_t i = 0; i < window.counts.queries.size(); ++i) {
        EXPECT_EQ(window.counts.queries[i].query, watch.counts.queries[i].query);
        EXPECT_EQ(window.counts.queries[i].exchanges, watch.counts.queries[i].exchanges)
            << window.counts.queries[i].query;
        EXPECT_EQ(window.counts.queries[i].answers, watch.counts.queries[i].answers) << window.counts.queries[i].query;
    }
}

}  // namespace
