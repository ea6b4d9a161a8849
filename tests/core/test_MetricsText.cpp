// The metrics file, read back by real readers: the Prometheus client
// library's parser (what the values and labels come to) and promtool (the
// format's rules); and a reader that opens the file over and over while it
// is rewritten, which must find a whole file every time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "ProgramRun.h"
#include "TempDir.h"
#include "platform/FileReplace.h"
#include "protocol/BoardCommands.h"
#include "telemetry/MetricsText.h"

namespace {

constexpr const char* Python = "/usr/bin/python3";

// Prints every sample the parser finds as "name{label=value,...} value",
// labels sorted; exits 3 when the library is not installed.
constexpr const char* ParseScript = R"(
import sys
try:
    from prometheus_client.parser import text_string_to_metric_families
except ImportError:
    sys.exit(3)
for family in text_string_to_metric_families(open(sys.argv[1], encoding='utf-8').read()):
    for s in family.samples:
        labels = ','.join('%s=%s' % (k, v.replace('\n', '\\n')) for k, v in sorted(s.labels.items()))
        print('%s %s{%s} %r' % (family.type, s.name, labels, s.value))
)";

// Opens and parses the file until the writer's flag file goes; every read
// must parse and hold the last family. Prints "reads N bad M".
constexpr const char* LoopScript = R"(
import os, sys
try:
    from prometheus_client.parser import text_string_to_metric_families
except ImportError:
    sys.exit(3)
path, flag = sys.argv[1], sys.argv[2]
reads = bad = 0
while os.path.exists(flag) or reads < 200:
    try:
        text = open(path, encoding='utf-8').read()
        names = [f.name for f in text_string_to_metric_families(text)]
        if 'merovin_link_state_changes' not in names or not text.endswith('\n'):
            raise ValueError('cut short')
    except Exception as e:
        bad += 1
        print('bad read: %r' % e, file=sys.stderr)
    reads += 1
print('reads %d bad %d' % (reads, bad))
)";

bool ParserInstalled() { return RunProgram(Python, {"-c", "import prometheus_client"}).status == 0; }

struct Fixture {
    LinkCounters counters{0};
    BoardReadings readings;
    MetricsSource Source(const std::string& port = "/dev/ttyUSB0")
    {
        return {port, '3', &counters, &readings, 1'700'000'000.5};
    }
};

std::vector<std::string> Parsed(const std::string& text)
{
    TempDir dir;
    const std::string path = dir.Path("merovin.prom");
    WriteFile(path, text);
    const ProgramResult r = RunProgram(Python, {"-c", ParseScript, path});
    EXPECT_EQ(r.status, 0) << r.err;
    return Lines(r.out);
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class MetricsText : public testing::Test {
protected:
    void SetUp() override
    {
        if (!ParserInstalled())
            GTEST_SKIP() << "python3-prometheus-client is not installed (scripts/debian-packages.sh installs it)";
    }
};

TEST_F(MetricsText, ParsesToTheCountsLabelsAndReadings)
{
    Fixture f;
    f.counters.Record('I', {Outcome::Answered, 15'000}, 1);
    f.counters.Record('I', {Outcome::Answered, 250'000}, 2);
    f.counters.Record('4', {Outcome::BadCRC, 0}, 3);
    f.counters.Record('4', {Outcome::NoAnswer, 0}, 4);
    f.counters.Record('4', {Outcome::NoAnswer, 0}, 5);
    f.counters.SetLinkUp(true, 6);
    f.readings.Take(Board::Decode("T4C90"));  // 0x09C4 = 25.00
    f.readings.Take(Board::Decode("V1F00"));  // port 0 0xF1, port 1 0x00
    const auto lines = Parsed(::MetricsText(f.Source()));

    // The parser's labels come sorted by name.
    const std::string l = "address=3,port=/dev/ttyUSB0";
    const auto Le = [](const std::string& le) { return "address=3,le=" + le + ",port=/dev/ttyUSB0"; };
    const std::vector<std::string> expected = {
        "counter merovin_exchanges_total{" + l + ",query=I} 2.0",
        "counter merovin_exchanges_total{" + l + ",query=4} 3.0",
        "counter merovin_answers_total{" + l + ",query=I} 2.0",
        "counter merovin_answers_total{" + l + ",query=4} 0.0",
        "counter merovin_failures_total{" + l + ",reason=no_answer} 2.0",
        "counter merovin_failures_total{" + l + ",reason=bad_crc} 1.0",
        "counter merovin_failures_total{" + l + ",reason=device_gone} 0.0",
        "histogram merovin_answer_seconds_bucket{" + Le("0.01") + "} 0.0",
        "histogram merovin_answer_seconds_bucket{" + Le("0.02") + "} 1.0",
        "histogram merovin_answer_seconds_bucket{" + Le("0.2") + "} 1.0",
        "histogram merovin_answer_seconds_bucket{" + Le("0.3") + "} 2.0",
        "histogram merovin_answer_seconds_bucket{" + Le("+Inf") + "} 2.0",
        "histogram merovin_answer_seconds_sum{" + l + "} 0.265",
        "histogram merovin_answer_seconds_count{" + l + "} 2.0",
        "gauge merovin_link_up{" + l + "} 1.0",
        "gauge merovin_link_state_since_seconds{" + l + "} 1700000000.5",
        "counter merovin_link_state_changes_total{" + l + "} 1.0",
        "gauge merovin_temperature_celsius{" + l + "} 25.0",
        "gauge merovin_inputs{address=3,input=0,port=/dev/ttyUSB0} 241.0",
        "gauge merovin_inputs{address=3,input=1,port=/dev/ttyUSB0} 0.0",
    };
    for (const std::string& e : expected)
        EXPECT_TRUE(Has(lines, e)) << e;
    // No stopwatch state was read: no such gauge rather than a made-up one.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("merovin_stopwatch_state"), std::string::npos) << line;
}

TEST_F(MetricsText, StopwatchStatesFromTheLapAnswer)
{
    Fixture f;
    // State digit, mask digit, state-bits digit and four laps of seven digits, twice.
    const std::string block0 = "1F3" + std::string(28, '0');
    const std::string block1 = "2F0" + std::string(28, '0');
    f.readings.Take(Board::Decode("M" + block0 + block1));
    f.readings.Take(Board::Decode("M" + block0));  // cut short: changes nothing
    const auto lines = Parsed(::MetricsText(f.Source()));
    EXPECT_TRUE(Has(lines, "gauge merovin_stopwatch_state{address=3,port=/dev/ttyUSB0,stopwatch=0} 1.0"));
    EXPECT_TRUE(Has(lines, "gauge merovin_stopwatch_state{address=3,port=/dev/ttyUSB0,stopwatch=1} 2.0"));
}

TEST_F(MetricsText, ALabelValueFromOutsideCannotBreakTheFile)
{
    Fixture f;
    f.counters.Record('I', {Outcome::Answered, 1}, 1);
    const std::string port = "/dev/a\"b\\c\nd\xC3\xA9";
    const auto lines = Parsed(::MetricsText(f.Source(port)));
    EXPECT_TRUE(Has(lines, "gauge merovin_link_up{address=3,port=/dev/a\"b\\c\\nd??} 0.0"))
        << testing::PrintToString(lines);
}

TEST_F(MetricsText, PromtoolFindsNoFault)
{
    if (access("/usr/bin/promtool", X_OK) != 0)
        GTEST_SKIP() << "promtool is not installed";
    Fixture f;
    f.counters.Record('I', {Outcome::Answered, 15'000}, 1);
    f.readings.Take(Board::Decode(std::string("M") + std::string(62, '1')));
    TempDir dir;
    const std::string path = dir.Path("merovin.prom");
    WriteFile(path, ::MetricsText(f.Source()));
    const ProgramResult r = RunProgram("/bin/sh", {"-c", "promtool check metrics < " + path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(MetricsText, ParsesAtEveryMomentAReaderCouldOpenIt)
{
    TempDir dir;
    const std::string path = dir.Path("merovin.prom");
    const std::string flag = dir.Path("writing");
    Fixture f;
    WriteFile(path, ::MetricsText(f.Source()));
    WriteFile(flag, "");

    // The writer grows and shrinks the file while the reader reads it: a
    // query letter more or fewer changes its length every round.
    std::atomic<bool> stop = false;
    std::atomic<int> writes = 0;
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            f.counters.Record(char('A' + i % 26), {Outcome::Answered, uint64_t(i) * 100}, uint64_t(i));
            if (const platform::Status written = platform::ReplaceFileContents(path, ::MetricsText(f.Source()));
                !written)
                ADD_FAILURE() << written.Reason();
            ++writes;
        }
    });
    std::thread ender([&] {
        while (writes < 500 && !stop)
            std::this_thread::yield();
        unlink(flag.c_str());
    });
    const ProgramResult r = RunProgram(Python, {"-c", LoopScript, path, flag}, 120000);
    stop = true;
    writer.join();
    ender.join();
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Lines(r.out).size(), 1u) << r.out;
    int reads = 0, bad = -1;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "reads %d bad %d", &reads, &bad), 2) << r.out;
    EXPECT_GE(reads, 200);
    EXPECT_EQ(bad, 0) << r.err;
    EXPECT_GE(writes.load(), 500);
}

}  // namespace
