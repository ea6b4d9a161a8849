// The soak: many exchanges through the real link (BoardLink over the serial
// channel on a pseudo-terminal) against the board simulator running as its
// own process with every fault switched on at a low rate, the line at full
// speed (--baud 0). Checks, and exits non-zero when one fails:
//   - every exchange ends in a valid answer or exactly one failure line with
//     one of the six reasons;
//   - no exchange lasts longer than its bound: the pause before the request
//     plus one byte allowance (402 ms) for each byte read and one more;
//   - resident memory grows by at most 1 MB after the warm-up;
//   - a hang-up (the adapter pulled once, put back after 300 ms) is recovered.
//   soak [exchanges (default 100000)] [fault rate (default 0.004)]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "channels/ChnComW.h"
#include "channels/Units.h"
#include "platform/PortMap.h"
#include "protocol/CommandTable.h"
#include "protocol/Exchange.h"
#include "protocol/prik_232.h"
#include "support/CRTmemo.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t ByteAllowanceMs = 402;  // 201 waits of 2 ms
constexpr double SlackMs = 150;            // scheduling on a shared machine
constexpr long WarmUp = 5000;
constexpr long RssGrowthLimitKb = 1024;

// Counts the bytes an exchange reads, for its time bound.
class CountingCom : public TChnCom {
public:
    uint8_t ReadChar() override
    {
        ++reads;
        return TChnCom::ReadChar();
    }
    uint64_t reads = 0;
};

long RssKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 10, '\n');
    }
    return -1;
}

// The simulator as a child process; its first output line is its device.
struct SimulatedBoard {
    pid_t pid = -1;
    FILE* out = nullptr;

    bool Start(const std::string& program, const std::string& link, double rate)
    {
        int pipeFd[2];
        if (::pipe(pipeFd) != 0)
            return false;
        const std::string r = std::to_string(rate);
        std::vector<std::string> args = {program, "--baud", "0", "--turnaround", "0", "--link", link, "--seed", "11",
            "--no-answer", r, "--bad-checksum", r, "--wrong-address", r, "--stray", r, "--truncate", r, "--no-cr", r,
            "--noise", r, "--noise-ms", "50", "--late", r, "--late-ms", "450", "--hangup-after", "20000",
            "--return-after", "300"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFd[1]);
        if (rc != 0)
            return false;
        out = ::fdopen(pipeFd[0], "r");
        char line[512];
        return out && std::fgets(line, sizeof line, out);  // the device path: the link points at it
    }
    ~SimulatedBoard()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (out)
            std::fclose(out);
    }
};

// The names the figures give each outcome.
const char* OutcomeName(Outcome outcome)
{
    return outcome == Outcome::Answered  ? "answer"
        : outcome == Outcome::DeviceGone ? "device gone"
                                         : FailureReason(outcome);
}

}  // namespace

int main(int argc, char* argv[])
{
    const long exchanges = argc > 1 ? std::atol(argv[1]) : 100000;
    const double rate = argc > 2 ? std::atof(argv[2]) : 0.004;
    const std::string self = argv[0];
    const std::string dir = self.substr(0, self.rfind('/') + 1);
    char tmpl[] = "/tmp/merovin-soak-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 2;
    const std::string link = std::string(tmpl) + "/board";

    SimulatedBoard board;
    if (!board.Start(dir + "../boardsim", link, rate)) {
        std::fprintf(stderr, "soak: cannot start %s../boardsim\n", dir.c_str());
        return 2;
    }
    InitUnits();
    platform::SetPortDevice(1, link);
    TMemoList log;  // the lines of the running exchange
    AssignMemo(LogFile, &log);
    LogFile.Rewrite();

    CountingCom channel;
    BoardLink bl;
    bl.SetLineSink(LogLine);
    bl.UseChannel(channel);
    channel.SetParam("NAM=COM COM=1 BD=9600 PAR=N BIT=8 STOP=1 LRB=20000 REC=OFF");
    channel.Open();
    channel.Connect();
    if (channel.GetCtlError() != 0) {
        std::fprintf(stderr, "soak: cannot open %s: %s\n", link.c_str(), channel.OpenFailure().c_str());
        return 2;
    }

    const auto& queries = Board::StandingQueries;
    std::map<std::string, long> outcomes;
    long tried = 0, overBound = 0, badEndings = 0, recoveries = 0;
    double longestMs = 0, worstOverMs = 0;
    long rssWarm = -1, rssEnd = -1;
    const auto start = Clock::now();
    for (long i = 0; tried < exchanges; ++i) {
        if (!bl.Recover()) {
            ::usleep(50'000);  // as the window's ticks look for the device
            continue;
        }
        log.lines.clear();
        const uint64_t readsBefore = channel.reads;
        const auto t0 = Clock::now();
        const ExchangeResult result
            = Board::RunExchange(bl, Board::CommandOf(queries[i % 5]), {}, bl.BoardAddress()).result;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        ++tried;

        const uint64_t reads = channel.reads - readsBefore;
        const double bound = 2.0 + double(ByteAllowanceMs) * double(reads + 1) + SlackMs;
        longestMs = std::max(longestMs, ms);
        if (ms > bound) {
            ++overBound;
            worstOverMs = std::max(worstOverMs, ms - bound);
        }

        // One of: a valid answer with no line; a failure with its one line;
        // the device gone, after a failure line and the line that says so.
        // The outcome is the value; the lines are checked against it.
        const std::string failureLine = "**********  ";
        const bool failureLined = !log.lines.empty() && log.lines[0].rfind(failureLine, 0) == 0;
        bool sound;
        if (result.Answered())
            sound = log.lines.empty();
        else if (result.outcome == Outcome::DeviceGone)
            sound = log.lines.size() == 2 && failureLined && bl.WaitingForDevice();
        else
            sound = log.lines.size() == 1 && log.lines[0] == failureLine + FailureReason(result.outcome);
        if (!sound)
            ++badEndings;
        if (result.outcome == Outcome::DeviceGone)
            ++recoveries;
        ++outcomes[sound ? OutcomeName(result.outcome) : "other"];

        if (tried == WarmUp)
            rssWarm = RssKb();
        if (tried % 10000 == 0)
            std::fprintf(stderr, "soak: %ld exchanges, %.0f s, RSS %ld kB\n", tried,
                std::chrono::duration<double>(Clock::now() - start).count(), RssKb());
    }
    rssEnd = RssKb();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::printf("exchanges            %ld in %.0f s\n", tried, seconds);
    for (const auto& [name, n] : outcomes)
        std::printf("  %-18s %ld\n", name.c_str(), n);
    std::printf("device lost and back %ld\n", recoveries);
    std::printf("longest exchange     %.1f ms\n", longestMs);
    std::printf("over their bound     %ld (worst by %.1f ms)\n", overBound, worstOverMs);
    std::printf("RSS after warm-up    %ld kB, at the end %ld kB (growth %ld kB)\n", rssWarm, rssEnd, rssEnd - rssWarm);
    const bool pass
        = badEndings == 0 && overBound == 0 && recoveries >= 1 && rssWarm > 0 && rssEnd - rssWarm <= RssGrowthLimitKb;
    std::printf("%s\n", pass ? "soak passed" : "soak FAILED");
    return pass ? 0 : 1;
}
