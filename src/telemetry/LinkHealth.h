// One link's health as the window and the command-line tool keep it: its
// counters, the board's last readings, and the metrics file written from
// them every ten seconds and at the end. Times come from the platform clock.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Result.h"
#include "telemetry/BoardReadings.h"
#include "telemetry/LinkCounters.h"

class BoardLink;

class LinkHealth {
public:
    static constexpr uint64_t MetricsIntervalMicros = 10'000'000;

    LinkHealth();

    // One exchange for the command text (letter first) that ended now; the
    // answer's readings are taken when it was answered.
    void Observe(const std::string& command, const ExchangeResult& result, const std::string& answer);
    // Observes every exchange the link ends, from now on.
    void Follow(BoardLink& link);
    // The link's state now; writes the metrics file when it is due.
    void SetLinkUp(bool up);

    // From now on the metrics file at path, written at once (what that
    // write came to is returned) and then every ten seconds.
    platform::Status WriteMetricsTo(const std::string& path);
    bool MetricsAsked() const { return !metricsPath_.empty(); }
    // The labels of the metrics: the port's device and the board's address.
    void SetLabels(const std::string& port, char address);
    // Writes the metrics file now (at the end); fails when it could not be
    // written or none was asked for.
    platform::Status WriteMetrics();
    // The file's text as it would be written now.
    std::string MetricsNow() const;

    const LinkCounters& Counters() const { return counters_; }
    const BoardReadings& Readings() const { return readings_; }
    // Seconds since 1970 of a time on the platform clock.
    static double UnixSeconds(uint64_t micros);

private:
    LinkCounters counters_;
    BoardReadings readings_;
    std::string metricsPath_;
    std::string port_;
    char address_ = '0';
    uint64_t lastWrite_ = 0;
};
