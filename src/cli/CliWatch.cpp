// The rounds of watch: each asks every query once (no retries: a failed
// query is a cell with its reason, and the next round asks again), and the
// waits between rounds end early on SIGINT or SIGTERM.
#include "cli/CliWatch.h"

#include <cstdio>
#include <ctime>

#include "cli/CliAnswers.h"
#include "cli/CliRows.h"
#include "platform/EndSignals.h"
#include "platform/Ticks.h"
#include "protocol/CommandTable.h"
#include "protocol/LinkHealth.h"
#include "protocol/MetricsText.h"
#include "protocol/prik_232.h"

namespace cli {
namespace {

// The value names of an answer that does not fit its query's layout.
constexpr const char* OtherLayout = "unexpected_answer";

class Rounds {
public:
    Rounds(BoardLink& link, const Options& o, const std::string& device)
        : link_(link)
        , o_(o)
    {
        health_.SetLabels(device, link.BoardAddress());
        link_.SetExchangeObserver([this](const std::string& command, const ExchangeResult& result) {
            health_.Observe(command, result, link_.Answer());
        });
    }
    ~Rounds() { link_.SetExchangeObserver({}); }

    LinkHealth& Health() { return health_; }
    Row Round();

private:
    BoardLink& link_;
    const Options& o_;
    LinkHealth health_;
};

Row Rounds::Round()
{
    Row row;
    row.time = std::time(nullptr);
    const bool up = link_.Recover();  // costs nothing while the link is up
    health_.SetLinkUp(up);
    for (const Query query : o_.queries) {
        if (link_.WaitingForDevice()) {
            row.failures.push_back({query, ReasonLabel(Outcome::DeviceGone)});
            continue;
        }
        link_.SendCommandChar(Board::CommandOf(query).letter);
        const ExchangeResult result = link_.ReadAnswer();  // counted by the observer
        if (result.Answered() && AnswerFits(query, link_.Answer())) {
            const auto values = AnswerFields(query, link_.Answer());
            row.values.insert(row.values.end(), values.begin(), values.end());
        } else {
            row.failures.push_back({query, result.Answered() ? OtherLayout : ReasonLabel(result.outcome)});
        }
    }
    row.linkUp = !link_.WaitingForDevice();
    health_.SetLinkUp(row.linkUp);
    return row;
}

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

void Put(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int Watch(BoardLink& link, const Options& o, const std::string& device,
    const std::function<void(const std::string&)>& complain)
{
    const int signals = platform::CatchEndSignals();
    Rounds rounds(link, o, device);
    if (!o.metricsPath.empty()) {
        rounds.Health().WriteMetricsTo(o.metricsPath);
        if (!rounds.Health().MetricsFailure().empty())
            complain("the metrics file cannot be written: " + rounds.Health().MetricsFailure());
    }
    const RowFormat format = WatchFormat(o);
    if (format == RowFormat::Csv)
        Put(CsvHeader(o.queries));
    for (int round = 0; o.watchCount == 0 || round < o.watchCount; ++round) {
        const uint64_t start = platform::GetMicros();
        Put(RowLine(rounds.Round(), o.queries, format));
        const bool last = o.watchCount != 0 && round + 1 == o.watchCount;
        if (last || !WaitUntil(start + uint64_t(o.watchEveryMs) * 1000, signals))
            break;
    }
    if (rounds.Health().MetricsAsked() && !rounds.Health().WriteMetrics())
        complain("the metrics file cannot be written: " + rounds.Health().MetricsFailure());
    platform::StopCatchingEndSignals();
    return 0;
}

}  // namespace cli
