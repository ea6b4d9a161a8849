// The rounds of watch: each asks every query once (no retries: a failed
// query is a cell with its reason, and the next round asks again), and the
// waits between rounds end early on SIGINT or SIGTERM.
#include "cli/CliWatch.h"

#include <cstdio>
#include <ctime>

#include "words/Fields.h"
#include "platform/EndSignals.h"
#include "platform/Ticks.h"
#include "protocol/Exchange.h"
#include "protocol/prik_232.h"

namespace cli {
using namespace words;


WatchRounds::WatchRounds(BoardLink& link, const Options& o, const std::string& device)
    : link_(link)
    , o_(o)
{
    health_.SetLabels(device, link.BoardAddress());
    health_.Follow(link_);
}

WatchRounds::~WatchRounds() { link_.SetExchangeObserver({}); }

Row WatchRounds::Round()
{
    Row row;
    row.time = std::time(nullptr);
    const bool up = link_.Recover();  // costs nothing while the link is up
    health_.SetLinkUp(up);
    for (const Query query : o_.queries) {
        const Board::Exchange x = Board::RunExchange(link_, Board::CommandOf(query), {}, link_.BoardAddress());
        if (x.fits) {
            const auto values = AnswerFields(query, x.readings);
            row.values.insert(row.values.end(), values.begin(), values.end());
        } else {
            row.failures.push_back(
                {query, x.result.Answered() ? Board::OtherLayout.label : ReasonLabel(x.result.outcome)});
        }
    }
    row.linkUp = !link_.WaitingForDevice();
    health_.SetLinkUp(row.linkUp);
    return row;
}

namespace {

// Waits until the platform clock reaches dueMicros; false when an ending
// signal came first.
bool WaitUntil(uint64_t dueMicros, int signals)
{
    for (;;) {
        if (platform::TakeEndSignal() != 0)
            return false;
        const uint64_t now = platform::GetMicros();
        if (now >= dueMicros)
            return true;
        const uint32_t ms = uint32_t(std::min<uint64_t>((dueMicros - now + 999) / 1000, 1000));
        if (signals >= 0)
            platform::CurrentClock().WaitReadable(signals, ms);
        else
            platform::SleepMs(ms);
    }
}

// False when the text could not be written (a full disk, a closed pipe):
// the rows would only be lost, so watch stops and the exit status says so.
bool Put(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

}  // namespace

int Watch(BoardLink& link, const Options& o, const std::string& device,
    const std::function<void(const std::string&)>& complain)
{
    const int signals = platform::CatchEndSignals();
    WatchRounds rounds(link, o, device);
    if (!o.metricsPath.empty()) {
        if (const platform::Status written = rounds.Health().WriteMetricsTo(o.metricsPath); !written)
            complain("the metrics file cannot be written: " + written.Reason());
    }
    const RowFormat format = WatchFormat(o);
    bool written = format != RowFormat::Csv || Put(CsvHeader(o.queries));
    for (int round = 0; written && (o.watchCount == 0 || round < o.watchCount); ++round) {
        const uint64_t start = platform::GetMicros();
        written = Put(RowLine(rounds.Round(), o.queries, format));
        const bool last = o.watchCount != 0 && round + 1 == o.watchCount;
        if (!written || last || !WaitUntil(start + uint64_t(o.watchEveryMs) * 1000, signals))
            break;
    }
    if (rounds.Health().MetricsAsked())
        if (const platform::Status written = rounds.Health().WriteMetrics(); !written)
            complain("the metrics file cannot be written: " + written.Reason());
    platform::StopCatchingEndSignals();
    return 0;
}

}  // namespace cli
