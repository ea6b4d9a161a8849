// Prometheus text exposition, version 0.0.4: "# HELP" and "# TYPE" before
// each family, one sample a line, label values escaped.
#include "telemetry/MetricsText.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A label value: backslash, double quote and line end escaped as the format
// asks; bytes outside printable ASCII (a device path is the user's text)
// become "?", so the file is always valid UTF-8.
std::string LabelValue(const std::string& text)
{
    std::string s;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '"')
            s += {'\\', ch};
        else if (c == '\n')
            s += "\\n";
        else
            s += c < 0x20 || c > 0x7E ? '?' : ch;
    }
    return s;
}

// The shortest of 15 or 17 digits that reads back as the same value.
std::string Number(double v)
{
    // The longest %.17g text, with sign, point and a three-digit exponent, is 24 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", v);
    // 0.1 reads back from 15 digits and stays "0.1"; the sum 0.1 + 0.2 does not and is written as
    // 0.30000000000000004.
    if (std::strtod(text, nullptr) != v)
        std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Builds the text in the order of the calls: Family first, then all samples of that family before
// the next Family, since the format wants a family's lines in one group. The port and address
// labels are escaped once, on construction, and repeated in each sample.
class Writer {
public:
    explicit Writer(const MetricsSource& source)
        : labels_(
            "port=\"" + LabelValue(source.port) + "\",address=\"" + LabelValue(std::string(1, source.address)) + "\"")
    {
    }
    void Family(const char* name, const char* type, const char* help)
    {
        // Name and help go in as they are, so a help text must hold no backslash or line end.
        text_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    // name{port=...,address=...[,extra]} value
    void Sample(const std::string& name, const std::string& extra, const std::string& value)
    {
        // The extra label comes ready made, name and quotes included; its value is escaped by the
        // caller where it needs to be.
        text_ += name + "{" + labels_ + (extra.empty() ? "" : "," + extra) + "} " + value + "\n";
    }
    std::string Text() const { return text_; }

private:
    const std::string labels_;
    std::string text_;
};

// Prometheus counts time in seconds: 75'000 becomes "0.075" and 1'000'000 becomes "1".
std::string Seconds(uint64_t micros) { return Number(double(micros) / 1e6); }

}  // namespace

// Both pointers in the source are followed without a test, so the caller must set them. Families
// about the link are always written; those about the board depend on what has been read so far.
std::string MetricsText(const MetricsSource& source)
{
    const LinkCounters& counters = *source.counters;
    // Taken once, so exchanges, answers and failures below come from the same totals.
    const CountsSummary total = counters.SinceStart();
    Writer w(source);

    w.Family("merovin_exchanges_total", "counter", "Exchanges with the board (request and answer), by query letter.");
    // Queries come in the order they were first seen. The letter is escaped, as it may be any
    // byte, even the NUL that stands for an empty command.
    for (const QueryCounts& q : total.queries)
        w.Sample("merovin_exchanges_total", "query=\"" + LabelValue(std::string(1, q.query)) + "\"",
            std::to_string(q.exchanges));
    w.Family("merovin_answers_total", "counter", "Exchanges that brought a valid answer, by query letter.");
    for (const QueryCounts& q : total.queries)
        w.Sample("merovin_answers_total", "query=\"" + LabelValue(std::string(1, q.query)) + "\"",
            std::to_string(q.answers));
    w.Family("merovin_failures_total", "counter", "Exchanges that failed, by reason.");
    // A reason that has not occurred is written as 0, so its series exists before the first
    // failure.
    for (int i = 1; i < OutcomeCount; ++i)
        w.Sample("merovin_failures_total", std::string("reason=\"") + ReasonLabel(Outcome(i)) + "\"",
            std::to_string(total.all.outcomes[i]));

    const AnswerHistogram& h = counters.AnswerTimesSinceStart();
    w.Family("merovin_answer_seconds", "histogram", "Time from the request's write to the answer's last byte.");
    // The histogram keeps separate counts, while the format wants each bucket to include those
    // below it: counts of 2, 3 and 1 are written as 2, 5 and 6.
    uint64_t below = 0;
    for (size_t i = 0; i < AnswerHistogram::BoundsMicros.size(); ++i) {
        below += h.counts[i];
        w.Sample("merovin_answer_seconds_bucket", "le=\"" + Seconds(AnswerHistogram::BoundsMicros[i]) + "\"",
            std::to_string(below));
    }
    // The overflow bucket is not added in the loop. Record raises count along with one bucket for
    // each answer, so count is already the sum of them all.
    w.Sample("merovin_answer_seconds_bucket", "le=\"+Inf\"", std::to_string(h.count));
    w.Sample("merovin_answer_seconds_sum", "", Seconds(h.sumMicros));
    w.Sample("merovin_answer_seconds_count", "", std::to_string(h.count));

    w.Family("merovin_link_up", "gauge", "1 while the link is up, 0 while it waits for the device.");
    w.Sample("merovin_link_up", "", counters.LinkUp() ? "1" : "0");
    w.Family("merovin_link_state_since_seconds", "gauge", "When the link's state last changed, in Unix time.");
    w.Sample("merovin_link_state_since_seconds", "", Number(source.stateSinceUnixSeconds));
    w.Family("merovin_link_state_changes_total", "counter", "Changes between up and waiting for the device.");
    w.Sample("merovin_link_state_changes_total", "", std::to_string(counters.StateChanges()));

    const BoardReadings& r = *source.readings;
    // Without a reading the family is left out, heading too, since a 0 would pass for a real
    // temperature.
    if (r.temperature) {
        w.Family("merovin_temperature_celsius", "gauge", "The board's last temperature reading.");
        w.Sample("merovin_temperature_celsius", "", Number(*r.temperature));
    }
    if (r.inputs[0]) {
        w.Family("merovin_inputs", "gauge", "The last reading of an 8-bit input port, 0 to 255.");
        for (int port = 0; port < 2; ++port)
            w.Sample("merovin_inputs", "input=\"" + std::to_string(port) + "\"", std::to_string(*r.inputs[port]));
    }
    // One heading serves both stopwatches, so it is written when either has a state; the loop then
    // skips the one without.
    if (r.stopwatchState[0] || r.stopwatchState[1]) {
        w.Family("merovin_stopwatch_state", "gauge", "A stopwatch's last state: 0 STOP, 1 MEZICASY, 2 HOTOVO.");
        for (int sw = 0; sw < 2; ++sw)
            if (r.stopwatchState[sw])
                w.Sample("merovin_stopwatch_state", "stopwatch=\"" + std::to_string(sw) + "\"",
                    std::to_string(*r.stopwatchState[sw]));
    }
    return w.Text();
}
