// The link's health: counters and readings fed as exchanges end, and the
// metrics file replaced in one step so that a collector never reads half.
#include "telemetry/LinkHealth.h"

#include <chrono>

#include "platform/FileReplace.h"
#include "platform/Ticks.h"
#include "protocol/prik_232.h"
#include "telemetry/MetricsText.h"

// Finished exchanges flow through Observe into the counters and the readings, and MetricsNow turns
// both into text. There is no timer here: the regular write of the metrics file happens inside
// SetLinkUp, so that must be called again and again, even when the state is unchanged.
// WriteMetricsTo has to come first, since without a path no file is written.
LinkHealth::LinkHealth()
    : counters_(platform::GetMicros())
{
}

void LinkHealth::Observe(const std::string& command, const ExchangeResult& result, const std::string& answer)
{
    // An empty command is counted under the NUL letter, so the exchange still shows in the totals.
    counters_.Record(command.empty() ? '\0' : command[0], result, platform::GetMicros());
    if (result.Answered())
        readings_.Take(Board::Decode(answer));
}

void LinkHealth::Follow(BoardLink& link)
{
    // The observer holds this object and the link by address, so both must outlive its use.
    link.SetExchangeObserver([this, &link](const std::string& command, const ExchangeResult& result) {
        Observe(command, result, link.Answer());
    });
}

void LinkHealth::SetLinkUp(bool up)
{
    const uint64_t now = platform::GetMicros();
    counters_.SetLinkUp(up, now);
    if (!metricsPath_.empty() && now - lastWrite_ >= MetricsIntervalMicros)
        (void)WriteMetrics();  // the next write tells; the file keeps its last whole text
}

platform::Status LinkHealth::WriteMetricsTo(const std::string& path)
{
    // The path is kept even when the first write fails, so SetLinkUp tries again later.
    metricsPath_ = path;
    return WriteMetrics();
}

void LinkHealth::SetLabels(const std::string& port, char address)
{
    if (port != port_)
        port_ = port;
    address_ = address;
}

double LinkHealth::UnixSeconds(uint64_t micros)
{
    const double wallNow = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The subtraction is unsigned, so micros must not lie ahead of the clock. A time 30 s old
    // gives the wall clock less 30.
    return wallNow - double(platform::GetMicros() - micros) / 1e6;
}

std::string LinkHealth::MetricsNow() const
{
    return MetricsText({port_, address_, &counters_, &readings_, UnixSeconds(counters_.StateSinceMicros())});
}

platform::Status LinkHealth::WriteMetrics()
{
    if (metricsPath_.empty())
        return platform::Failure{"no metrics file was asked for"};
    // Set before the write, so a failing one also waits out the interval instead of being repeated
    // at every SetLinkUp.
    lastWrite_ = platform::GetMicros();
    return platform::ReplaceFileContents(metricsPath_, MetricsNow());
}
