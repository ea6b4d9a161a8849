// Every program against one failed system call at a time: the window
// offscreen, merovin-cli read, a one-shot command, scan, watch, serve with its
// broker and serve with its browser console (a page's event stream open and
// an operator's command over HTTP, the HTTP library's own calls among those
// failed), each in its usual scenario against build/boardsim (never
// touched), with the faultsite library preloaded into the program alone.
//
// A first run of a scenario records the call sites it reaches; then one run
// per site and errno fails that site's first call (the file replacement's
// second call as well) with that errno, or makes that read or write short.
// Each run must show: no death by a signal; an end within 10 s of SIGTERM (or
// of its start, for a command that ends by itself); the settings, log and
// metrics files whole; a failure that changed what the program did said with
// its file or device and its reason; and after a failure that passes (EINTR,
// EAGAIN, a short count, an EIO of the device) the polling going on, for the
// first three with no exchange lost.
//
// FAULT_MATRIX=full runs every site with every errno its call gives, and the
// libfiu runs; without it, the subset: the calls of src/platform and
// src/transport with the failures that pass (EINTR, EAGAIN, short counts)
// and an EIO of the serial device's read and write. FAULT_TABLE=FILE appends
// one line per run, tab-separated, for scripts/fault-matrix.sh. Each
// scenario runs as pieces, tests of their own (window_0, window_1 ...), each
// with the pairs of site and errno whose hash falls to it, so that ctest runs
// them beside the other tests; FAULT_SHARD=i/n divides each piece's pairs
// further, to shard i of n.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "HttpClient.h"
#include "MqttBroker.h"
#include "Ser2net.h"
#include "TempDir.h"
#include "transport/MqttClient.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Scenario {
    const char* name;
    const char* program;  // merovin or merovin-cli
    bool window = false;
    bool net = false;      // the board behind ser2net, tcp://127.0.0.1:PORT
    bool mqtt = false;     // serve: a broker, and a command published to it
    bool endsItself = false;
    std::vector<std::string> command;  // merovin-cli's command and its words
    bool http = false;  // serve: the browser console, a page's stream and a command from an operator
    int pieces = 2;                    // the tests its runs are divided into
    int piece = 0;                     // which of them
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name << '_' << s.piece; }

const Scenario Programs[] = {
    {"window", "merovin", true, false, false, false, {}, false, 4},  // the most sites, and the slowest start
    {"read", "merovin-cli", false, false, false, true, {"read", "all"}},
    {"command", "merovin-cli", false, false, false, true, {"text", "FAULT"}},
    {"scan", "merovin-cli", false, true, false, true, {"scan"}},
    {"watch", "merovin-cli", false, true, false, false, {"watch", "--every", "0.1", "all"}},
    {"serve", "merovin-cli", false, false, true, false, {"serve"}},
    {"serve_http", "merovin-cli", false, false, false, false, {"serve"}, true},
};

// Each scenario as its tests, piece by piece: about 20 s each for the subset.
std::vector<Scenario> Pieces()
{
    std::vector<Scenario> pieces;
    for (const Scenario& program : Programs)
        for (int p = 0; p < program.pieces; ++p) {
            pieces.push_back(program);
            pieces.back().piece = p;
        }
    return pieces;
}

struct Site {
    std::string call, module, offset;  // as faultsite records it
    std::string where;                 // file:line (function), from addr2line
    std::string Key() const { return call + " " + module + " " + offset; }
};

// The errnos each call gives in real use; SHORT is a read or write of half
// the bytes asked for.
std::vector<std::string> ErrnosOf(const std::string& call, const std::string& where)
{
    // A device or a socket has no disk to fill.
    const bool device = where.find("SerialDevice") != std::string::npos || where.find("NetDevice") != std::string::npos
        || where.find("EndSignals") != std::string::npos || where.find("MqttClient") != std::string::npos
        || where.find("NetConnect") != std::string::npos || where.find("libmosquitto") != std::string::npos;
    // The signal handler's one byte to its own non-blocking pipe: EAGAIN only
    // when the pipe is full (a byte is waiting already), never EIO.
    if (where.find("EndSignals") != std::string::npos && call == "write")
        return {"EINTR"};
    if (device && call == "write")
        return {"EINTR", "EAGAIN", "EIO", "SHORT"};
    // A regular file never makes a read or write wait, so never gives EAGAIN.
    if (!device && call == "read")
        return {"EINTR", "EIO", "SHORT"};
    if (!device && call == "write")
        return {"EINTR", "EIO", "ENOSPC", "SHORT"};
    static const std::map<std::string, std::vector<std::string>> table = {
        {"open", {"EINTR", "EACCES", "EMFILE", "ENOSPC", "EIO"}},
        {"openat", {"EINTR", "EACCES", "EMFILE", "ENOSPC", "EIO"}},
        {"read", {"EINTR", "EAGAIN", "EIO", "SHORT"}},
        {"write", {"EINTR", "EAGAIN", "EIO", "ENOSPC", "SHORT"}},
        {"send", {"EINTR", "EAGAIN", "EPIPE", "SHORT"}},
        {"recv", {"EINTR", "EAGAIN", "ECONNRESET", "SHORT"}},
        {"ioctl", {"EINTR", "EIO", "ENOTTY", "EINVAL"}},
        {"poll", {"EINTR", "ENOMEM"}},
        {"ppoll", {"EINTR", "ENOMEM"}},
        {"epoll_wait", {"EINTR", "ENOMEM"}},
        {"fsync", {"EINTR", "EIO", "ENOSPC"}},
        {"fdatasync", {"EINTR", "EIO", "ENOSPC"}},
        {"rename", {"EIO", "ENOSPC", "EACCES"}},
        {"renameat", {"EIO", "ENOSPC", "EACCES"}},
        {"flock", {"EINTR", "EWOULDBLOCK", "ENOLCK"}},
        {"connect", {"EINTR", "ECONNREFUSED", "ETIMEDOUT", "ENETUNREACH"}},
        {"getaddrinfo", {"EAI_AGAIN", "EAI_NONAME", "EAI_SYSTEM"}},
        {"tcgetattr", {"EINTR", "EIO", "EINVAL"}},
        {"tcsetattr", {"EINTR", "EIO", "EINVAL"}},
        {"tcflush", {"EINTR", "EIO"}},
        {"tcdrain", {"EINTR", "EIO"}},
    };
    const auto it = table.find(call);
    return it == table.end() ? std::vector<std::string>{} : it->second;
}

bool Passes(const std::string& err) { return err == "EINTR" || err == "EAGAIN" || err == "SHORT"; }

// Words a program may say for each reason: the C library's text and the
// programs' own.
std::vector<std::string> ReasonWords(const std::string& err)
{
    static const std::map<std::string, std::vector<std::string>> words = {
        {"EIO", {"input/output error", "gone away", "hung up"}},
        {"ENOSPC", {"no space left"}},
        {"EACCES", {"permission denied", "no permission", "not permitted"}},
        {"EMFILE", {"too many open files"}},
        {"ENOTTY", {"inappropriate ioctl", "not a serial", "not a terminal"}},
        {"EINVAL", {"invalid argument"}},
        {"ENOMEM", {"cannot allocate memory", "out of memory"}},
        {"EPIPE", {"broken pipe", "gone away"}},
        {"ECONNRESET", {"connection reset", "gone away"}},
        {"ECONNREFUSED", {"connection refused", "refused"}},
        {"ETIMEDOUT", {"timed out", "no answer within"}},
        {"ENETUNREACH", {"network is unreachable", "no route"}},
        {"EWOULDBLOCK", {"held by", "busy", "in use"}},
        {"ENOLCK", {"no locks available"}},
        {"EAI_AGAIN", {"temporary failure in name resolution", "name not found", "name lookup"}},
        {"EAI_NONAME", {"name not found", "not known"}},
        {"EAI_SYSTEM", {"too many open files", "name lookup"}},
    };
    const auto it = words.find(err);
    return it == words.end() ? std::vector<std::string>{} : it->second;
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string Capture(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// file:line (function) of each offset into the program, by one addr2line for
// them all: the place in the function that holds the call, after the calls
// inlined into it (the C++ library's, the platform's small helpers). An
// offset addr2line was not given (not hex) maps to "".
std::map<std::string, std::string> Where(const std::string& program, const std::vector<std::string>& offsets)
{
    std::vector<std::string> asked;
    std::string command = "addr2line -a -i -f -C -e '" + program + "'";
    for (const auto& o : offsets)
        if (o.size() > 2 && o.rfind("0x", 0) == 0 && o.find_first_not_of("0123456789abcdef", 2) == std::string::npos) {
            asked.push_back(o);
            command += " " + o;
        }
    std::map<std::string, std::string> where;
    if (asked.empty())
        return where;
    // -a starts each offset's lines with the address; then pairs of function
    // and place, the outermost (the function that holds the call) last.
    std::istringstream in(Capture(command + " 2>/dev/null"));
    std::vector<std::vector<std::string>> groups;
    std::string l;
    while (std::getline(in, l))
        if (l.rfind("0x", 0) == 0)
            groups.emplace_back();
        else if (!groups.empty())
            groups.back().push_back(l);
    for (size_t i = 0; i < asked.size() && i < groups.size(); ++i) {
        const auto& g = groups[i];
        const size_t pairs = g.size() / 2;
        if (pairs == 0)
            continue;
        std::string function = g[2 * pairs - 2], place = g[2 * pairs - 1];
        const auto src = place.find("/src/");
        if (src != std::string::npos)
            place = place.substr(src + 1);
        else if (const auto slash = place.rfind('/'); slash != std::string::npos)
            place = place.substr(slash + 1);
        const auto paren = function.find('(');
        if (paren != std::string::npos)
            function = function.substr(0, paren);
        const auto disc = place.find(" (discriminator");
        if (disc != std::string::npos)
            place = place.substr(0, disc);
        where[asked[i]] = place + " " + function;
    }
    return where;
}

std::string OneLine(std::string s)
{
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\t', ' ');
    return s;
}

// The file or device of the failed call, as faultsite logged it.
std::string FiredPath(const std::string& faultLog)
{
    std::istringstream in(ReadFile(faultLog));
    std::string call, module, offset, err, path;
    in >> call >> module >> offset >> err;
    std::getline(in, path);
    if (!path.empty() && path[0] == ' ')
        path.erase(0, 1);
    return path;
}

size_t LineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

bool Exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// The log's lines written by the program: after the zeros of the sparse
// start the test gave the file (to reach the rotation size at once).
std::string LogText(const std::string& path)
{
    const std::string text = ReadFile(path);
    const auto zero = text.find_last_of('\0');
    return zero == std::string::npos ? text : text.substr(zero + 1);
}

struct FaultRun {
    std::string scenario, call, where, err;
    int nth = 1;
    bool fired = false;
    int status = -1;
    std::vector<std::string> findings;  // empty: everything held
    std::vector<std::string> notes;     // what happened that the checks allow
    std::string firedPath;
    std::string said;  // the start of standard error, kept when something did not hold
    size_t outLines = 0;
    bool metricsWritten = false;
};

class FaultMatrix : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override
    {
        boardsim_ = BuiltProgram("boardsim");
        program_ = BuiltProgram(GetParam().program);
        ASSERT_FALSE(boardsim_.empty() || program_.empty()) << "the programs are built with the tests";
        if (GetParam().net && !Ser2net::Installed())
            GTEST_SKIP() << "ser2net is not installed";
        if (GetParam().mqtt && !MqttBroker::Installed())
            GTEST_SKIP() << "mosquitto is not installed";
        full_ = std::getenv("FAULT_MATRIX") && std::string(std::getenv("FAULT_MATRIX")) == "full";
        int index = 0, count = 1;
        if (const char* shard = std::getenv("FAULT_SHARD"))
            std::sscanf(shard, "%d/%d", &index, &count);
        // The piece's own shard of FAULT_SHARD's: pieces * count in all.
        shardIndex_ = GetParam().piece + GetParam().pieces * index;
        shardCount_ = GetParam().pieces * count;
        if (const char* table = std::getenv("FAULT_TABLE"))
            table_ = table;
    }

    // One run of the scenario; with site empty, the recording run.
    FaultRun RunOnce(const Site* site, const std::string& err, int nth, const std::string& recordFile,
        const std::vector<std::string>& libfiu = {});

    bool InSubset(const Site& s, const std::string& err) const
    {
        if (full_)
            return true;
        const bool platform = s.where.rfind("src/platform/", 0) == 0 || s.where.rfind("src/transport/", 0) == 0;
        if (!platform)
            return false;
        if (Passes(err))
            return true;
        return err == "EIO" && s.where.rfind("src/platform/SerialDevice.cpp", 0) == 0
            && (s.call == "read" || s.call == "write");
    }

    std::string boardsim_, program_;
    bool full_ = false;
    int shardIndex_ = 0, shardCount_ = 1;
    std::string table_;
    // What the run without a fault gave.
    size_t cleanOutLines_ = 0;
    bool cleanMetrics_ = false;
};

const MqttBroker::User Service{"hall", "service-secret"};

FaultRun FaultMatrix::RunOnce(
    const Site* site, const std::string& err, int nth, const std::string& recordFile, const std::vector<std::string>& libfiu)
{
    const Scenario& sc = GetParam();
    FaultRun run{sc.name, site ? site->call : "", site ? site->where : "", err, nth, false, -1, {}, {}, "", "", 0, false};
    TempDir dir;
    const std::string link = dir.Path("board");
    const std::string frames = dir.Path("frames");
    std::vector<std::string> boardArgs
        = {boardsim_, "--link", link, "--record", frames, "--baud", "0", "--turnaround", "1", "--steady"};
    const std::string verb = sc.command.empty() ? "" : sc.command[0];
    if (sc.mqtt || verb == "scan")
        boardArgs.insert(boardArgs.end(), {"--addresses", "0,3"});
    ChildProcess board(boardArgs);
    if (!board.ok() || !board.Line()) {
        run.findings.push_back("the simulator did not start");
        return run;
    }
    std::unique_ptr<Ser2net> server;
    std::string port = link;
    if (sc.net) {
        server = std::make_unique<Ser2net>(dir.Dir(), link, Ser2net::Mode::Raw);
        if (!server->Start()) {
            run.findings.push_back("ser2net did not start");
            return run;
        }
        port = server->DeviceText();
    }
    std::unique_ptr<MqttBroker> broker;
    if (sc.mqtt) {
        ::mkdir(dir.Path("broker").c_str(), 0700);
        broker = std::make_unique<MqttBroker>(
            dir.Path("broker"), MqttBroker::Options{{Service}, "user hall\ntopic readwrite site/#\n"});
        if (!broker->Start()) {
            run.findings.push_back("the broker did not start");
            return run;
        }
        WriteFile(dir.Path("password"), Service.password + "\n");
        ::chmod(dir.Path("password").c_str(), 0600);
    }

    // The settings the operator keeps; the window adds ADR=0 at its close.
    const std::string settings = dir.Path("Merovin.ini");
    const std::string before = "[General]\nCOM=0\n\n[Ports]\nCOM1=" + port + "\n\n[Bench]\nnote=keep me\n";
    std::string after = before;
    after.insert(after.find("COM=0\n") + 6, "ADR=0\n");
    WriteFile(settings, before);
    // A log 200 bytes short of the 10 MiB at which it is rotated, sparse.
    const std::string log = dir.Path("merovin.log");
    if (sc.window || sc.mqtt || sc.http) {
        WriteFile(log, "");
        (void)!::truncate(log.c_str(), 10 * 1024 * 1024 - 200);
    }
    const std::string metrics = dir.Path("merovin.prom");

    // The files: as they were or as they were meant to be, at the end and,
    // for a program that runs on, while it runs (a collector reads the
    // metrics file at any time, and the end writes it anew).
    auto checkFiles = [&](const std::string& when) {
    auto found = [&](const std::string& what) {
        if (std::find(run.findings.begin(), run.findings.end(), what) == run.findings.end())
            run.findings.push_back(what);
    };
    const std::string text0 = ReadFile(settings);
    if (text0 != before && text0 != after)
        found("settings file damaged" + when + ": " + OneLine(text0.substr(0, 80)));
    for (const std::string& logFile : {log, log + ".1"}) {
        if (!Exists(logFile))
            continue;
        const std::string text = LogText(logFile);
        static const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} .*)");
        std::istringstream in(text);
        std::string l;
        while (std::getline(in, l))
            if (!std::regex_match(l, line)) {
                found("log line cut or mixed" + when + ": " + l.substr(0, 80));
                break;
            }
        if (!text.empty() && text.back() != '\n')
            found("log ends mid-line" + when);
    }
    if (Exists(metrics)) {
        const std::string text = ReadFile(metrics);
        static const std::regex line(R"((#.*|[a-zA-Z_:][a-zA-Z0-9_:]*(\{.*\})? [-+0-9.eEinfNa]+)?)");
        std::istringstream in(text);
        std::string l;
        while (std::getline(in, l))
            if (!std::regex_match(l, line)) {
                found("metrics line cut" + when + ": " + l.substr(0, 80));
                break;
            }
        if (text.empty() || text.back() != '\n')
            found("metrics file empty or cut" + when);
    }
    };

    std::vector<std::string> args = {"/usr/bin/env", "QT_QPA_PLATFORM=offscreen"};
    if (libfiu.empty())
        args.push_back(std::string("LD_PRELOAD=") + FAULT_LIBRARY);
    const std::string faultLog = dir.Path("fault.log");
    if (!recordFile.empty())
        args.push_back("FAULT_RECORD=" + recordFile);
    if (site) {
        args.push_back("FAULT_SITE=" + site->Key());
        args.push_back("FAULT_ERRNO=" + err);
        args.push_back("FAULT_NTH=" + std::to_string(nth));
        args.push_back("FAULT_LOG=" + faultLog);
    }
    if (sc.mqtt)
        args.push_back("FAULT_MODULES=,libmosquitto.so.1");
    if (sc.http)
        args.push_back("FAULT_MODULES=,libmicrohttpd.so.12");
    const std::string operatorToken = "fault-operator-0123456789abcdef";
    const int httpPort = sc.http ? FreeLoopbackPort() : 0;
    if (sc.http) {
        WriteFile(dir.Path("tokens"), "anna operator " + operatorToken + "\n");
        ::chmod(dir.Path("tokens").c_str(), 0600);
    }
    // A sanitizer build's runtime wants to come first among the libraries;
    // the preloaded one comes before it and is harmless to it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    args.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (asan && *asan ? ":" : "")
        + "verify_asan_link_order=0");
    // A program that runs on gets libfiu's failures once it polls (through
    // fiu-ctrl), so that its start (Qt's platform plugin, which ends the
    // program when it cannot be loaded) is not what is tried.
    if (!libfiu.empty() && sc.endsItself) {
        args.insert(args.end(), {"fiu-run", "-x"});
        for (const auto& c : libfiu)
            args.insert(args.end(), {"-c", c});
    } else if (!libfiu.empty())
        args.insert(args.end(), {"fiu-run", "-x", "-f", dir.Path("fiu-ctrl")});
    args.push_back(program_);
    args.insert(args.end(), {"--settings", settings});
    if (sc.window) {
        args.insert(args.end(), {"--log", log, "--metrics", metrics});
    } else {
        args.insert(args.end(), {"--port", port});
        if (sc.mqtt)
            args.insert(args.end(), {"--addresses", "0,3", "--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker->Port()),
                "--mqtt-user", Service.name, "--mqtt-password-file", dir.Path("password"), "--topic", "site/line",
                "--discovery-prefix", "", "--log", log});
        if (sc.http)
            args.insert(args.end(), {"--http", std::to_string(httpPort), "--http-tokens", dir.Path("tokens"), "--log", log});
        if (verb == "watch")
            args.insert(args.end(), {"--metrics", metrics});
        args.insert(args.end(), sc.command.begin(), sc.command.end());
    }
    // Standard error to a file, so that what the program says is kept.
    const std::string errFile = dir.Path("stderr");
    ChildProcess program(args, errFile);
    if (!program.ok()) {
        run.findings.push_back("the program did not start");
        return run;
    }
    // libfiu says nothing of the calls it failed; its failures are taken as given.
    auto firedNow = [&] { return !libfiu.empty() || (Exists(faultLog) && !ReadFile(faultLog).empty()); };
    std::string out;

    if (sc.endsItself) {
        run.status = program.Wait(10s);
    } else {
        // Polling, and once the fault has been given, polling on after it.
        const auto end = Clock::now() + 12s;
        size_t firedAt = 0;
        // Under libfiu a longer stretch of polling, the failures on.
        const size_t after = libfiu.empty() ? 4 : 30;
        bool published = false;
        // The browser console: a page's stream open from the start of the
        // polling to the end, and one command from an operator.
        std::atomic<bool> pageGone{false};
        std::atomic<int> pageRounds{0};
        std::thread page;
        std::future<std::optional<HttpReply>> command;
        std::unique_ptr<platform::MqttClient> client;
        if (sc.mqtt) {
            platform::MqttSettings s;
            s.host = "127.0.0.1";
            s.port = broker->Port();
            s.user = Service.name;
            s.password = Service.password;
            client = std::make_unique<platform::MqttClient>(s);
            (void)client->Start();
        }
        while (Clock::now() < end) {
            const size_t n = LineCount(ReadFile(frames));
            if (!firedAt && !libfiu.empty() && n >= 8) {
                std::string control = "fiu-ctrl -f '" + dir.Path("fiu-ctrl") + "'";
                for (const auto& c : libfiu)
                    control += " -c '" + c + "'";
                control += " " + std::to_string(program.Pid());
                if (::system(control.c_str()) == 0)
                    firedAt = n + 1;
            } else if (!firedAt && libfiu.empty() && firedNow())
                firedAt = n + 1;
            // A one-shot: serve gets a command once it polls.
            if (client && !published && n >= 4) {
                (void)client->TakeEvents();
                published = client->Publish("site/line/0/set/text", "FAULT", false).Ok();
            }
            if (sc.http && n >= 4 && !page.joinable()) {
                page = std::thread([&] {
                    HttpStream(httpPort, "/api/events", {{"Authorization", "Bearer " + operatorToken}},
                        [&](const std::string& piece) {
                            pageRounds += piece.find("event: round") != std::string::npos;
                            return true;
                        },
                        pageGone);
                });
                command = std::async(std::launch::async, [&] {
                    return HttpCall(httpPort, "POST", "/api/boards/0/commands",
                        {{"Authorization", "Bearer " + operatorToken}, {"Content-Type", "application/json"}},
                        R"({"command":"text","args":"FAULT"})", 8s);
                });
            }
            const bool asked = !sc.http
                || (command.valid() && command.wait_for(0s) == std::future_status::ready && pageRounds >= 2);
            if (n >= 8 && (libfiu.empty() ? !firedAt || n >= firedAt + after : firedAt && n >= firedAt + after)
                && (!client || published) && asked)
                break;
            std::this_thread::sleep_for(20ms);
        }
        // Polling must go on by itself after a failure that passes, and after
        // one EIO of the device (a line that came back); after a hard failure
        // elsewhere (a settings file that cannot be read leaves the port
        // unmapped) it is noted only.
        const size_t n = LineCount(ReadFile(frames));
        const std::string path = firedNow() ? FiredPath(faultLog) : "";
        if (!libfiu.empty() && !firedAt)
            run.findings.push_back("fiu-ctrl could not turn the failures on");
        const bool mustPoll = !firedAt || Passes(err)
            || (err == "EIO" && (path.rfind("/dev/pts/", 0) == 0 || path.rfind("socket:", 0) == 0));
        std::string stopped;
        if (firedAt && n < firedAt + after)
            stopped = "polling stopped after the fault (" + std::to_string(n + 1 - firedAt) + " frames after it)";
        else if (n < 8)
            stopped = "polling did not begin (" + std::to_string(n) + " frames)";
        if (!stopped.empty())
            (mustPoll ? run.findings : run.notes).push_back(stopped);
        checkFiles(" while running");
        // The page and the operator: answered, and the page's rounds coming,
        // unless a failure that does not pass was given.
        if (sc.http) {
            const auto answer = command.valid() ? command.get() : std::nullopt;
            std::string missed;
            if (!answer || answer->status != 200)
                missed = "the operator's command was not answered 200"
                    + (answer ? " (" + std::to_string(answer->status) + " " + answer->body.substr(0, 80) + ")" : std::string());
            else if (pageRounds < 2)
                missed = "the page's stream stopped (" + std::to_string(pageRounds) + " rounds)";
            // A client's connection that the HTTP library saw fail ends, as a
            // reset one does; a browser's page then connects again.
            const bool clientsConnection = site && site->module.find("libmicrohttpd") != std::string::npos;
            if (!missed.empty() && firedAt && !Passes(err) && clientsConnection)
                run.notes.push_back(missed + ", the connection it came on failed");
            else if (!missed.empty())
                (!firedAt || Passes(err) ? run.findings : run.notes).push_back(missed);
        }
        program.Signal(SIGTERM);
        run.status = program.Wait(10s);
        pageGone = true;
        if (page.joinable())
            page.join();
    }
    if (run.status == -1) {
        run.findings.push_back("still running 10 s after it was asked to end");
        program.Signal(SIGKILL);
        program.Wait(5s);
    } else if (run.status >= 128) {
        run.findings.push_back("ended by signal " + std::to_string(run.status - 128));
    }
    while (auto line = program.Line(0ms))
        out += *line + "\n";
    // What it said: standard error and output, and the log (the rotated
    // part too: the first lines come before the rotation).
    const std::string said = ReadFile(errFile) + out + (Exists(log) ? LogText(log) : "")
        + (Exists(log + ".1") ? LogText(log + ".1") : "");

    const std::string nowSettings = ReadFile(settings);
    checkFiles("");
    if (DIR* d = ::opendir(dir.Dir().c_str())) {
        while (const dirent* e = ::readdir(d))
            for (const char* f : {".Merovin.ini.", ".merovin.prom."})
                if (std::strstr(e->d_name, f))
                    run.findings.push_back(std::string("a temporary file was left: ") + f + "*");
        ::closedir(d);
    }

    run.said = ReadFile(errFile).substr(0, 300);
    run.fired = firedNow();
    if (run.fired)
        run.firedPath = FiredPath(faultLog);
    if (run.fired && Passes(err)) {
        if (said.find("**********") != std::string::npos)
            run.findings.push_back("an exchange failed after a fault that passes");
        if (sc.window && nowSettings != after)
            run.findings.push_back("settings not written after a fault that passes");
        if (run.status != 0)
            run.findings.push_back("status " + std::to_string(run.status) + " after a fault that passes: "
                + ReadFile(errFile).substr(0, 160));
    }
    run.outLines = LineCount(out);
    run.metricsWritten = Exists(metrics);
    if (run.fired && !Passes(err)) {
        // A failure the program got over by itself (a second attempt, a
        // step that may fail) needs no word; one that changed what it did
        // must be said: the reason in its words, and which file or device.
        std::vector<std::string> effects;
        if (said.find("**********") != std::string::npos)
            effects.push_back("an exchange failed");
        for (const auto& note : run.notes)
            if (note.rfind("polling", 0) == 0)
                effects.push_back("polling stopped");
            else if (note.find("the connection it came on failed") == std::string::npos)
                effects.push_back(note);
        if (run.status != 0)
            effects.push_back("status " + std::to_string(run.status));
        if (nowSettings != (sc.window ? after : before))
            effects.push_back("settings not written");
        if (cleanMetrics_ && !run.metricsWritten)
            effects.push_back("no metrics file");
        if (sc.endsItself && run.outLines != cleanOutLines_)
            effects.push_back("output differs");
        const bool logFile = run.firedPath.find("merovin.log") != std::string::npos;
        if (logFile)
            effects.push_back("the log file");
        const std::string low = Lower(said);
        bool reason = false;
        for (const auto& w : ReasonWords(err))
            reason = reason || low.find(w) != std::string::npos;
        std::vector<std::string> names = {"COM1", link, port, "Merovin.ini", "merovin.log", "merovin.prom"};
        const std::string base = run.firedPath.substr(run.firedPath.rfind('/') + 1);
        if (base.size() >= 3 && run.firedPath.rfind("/proc/self/fd/", 0) != 0)
            names.push_back(base);
        if (run.firedPath.find("/dev/pts/") == 0 || run.firedPath.find("socket:") == 0 || run.firedPath == "-")
            names.insert(names.end(), {"127.0.0.1", "mqtt", "broker"});
        bool named = false;
        for (const auto& n : names)
            named = named || said.find(n) != std::string::npos;
        std::string effect;
        for (const auto& e : effects)
            effect += (effect.empty() ? "" : ", ") + e;
        if (reason && named)
            run.notes.push_back("said (" + (effect.empty() ? std::string("no lasting effect") : effect) + ")");
        else if (effects.empty())
            run.notes.push_back("got over it without a word");
        else if (sc.window && logFile)
            // The window tells of its log file on its log page, which an
            // offscreen run cannot read.
            run.notes.push_back("the log file's failure goes to the log page, not checked offscreen");
        else
            run.findings.push_back(std::string("not said: ") + (reason ? "" : "the reason ") + (named ? "" : "the file or device ")
                + "(" + run.firedPath + "; " + effect + ")");
    }
    return run;
}

TEST_P(FaultMatrix, EveryCallSiteFailsOnceInTurn)
{
    const Scenario& sc = GetParam();
    TempDir work;
    const std::string record = work.Path("sites");
    const FaultRun clean = RunOnce(nullptr, "", 1, record);
    ASSERT_TRUE(clean.findings.empty()) << "without a fault: " << ::testing::PrintToString(clean.findings);
    cleanOutLines_ = clean.outLines;
    cleanMetrics_ = clean.metricsWritten;

    std::vector<Site> recorded;
    std::vector<std::string> offsets;
    std::set<std::string> keys;
    std::istringstream in(ReadFile(record));
    std::string line;
    while (std::getline(in, line)) {
        Site s;
        std::istringstream words(line);
        words >> s.call >> s.module >> s.offset;
        if (!keys.insert(s.Key()).second)
            continue;
        recorded.push_back(s);
        if (s.module == "main")
            offsets.push_back(s.offset);
    }
    const auto where = Where(program_, offsets);
    std::vector<Site> sites;
    for (Site& s : recorded) {
        if (s.module == "main") {
            const auto it = where.find(s.offset);
            s.where = it == where.end() ? "" : it->second;
        } else {
            s.where = s.module + "+" + s.offset;
        }
        if (!ErrnosOf(s.call, s.where).empty())
            sites.push_back(s);
    }
    ASSERT_FALSE(sites.empty()) << "no call site was recorded: is the library preloaded?";

    int runs = 0, reached = 0, inSubset = 0;
    for (const Site& s : sites)
        for (const std::string& err : ErrnosOf(s.call, s.where))
            // The file replacement serves the metrics file and the settings
            // in turn (the window writes its metrics at the start, its
            // settings at the close): its second call is failed too.
            for (int nth = 1; nth <= (s.where.find("FileReplace") != std::string::npos ? 2 : 1); ++nth) {
            if (!InSubset(s, err))
                continue;
            ++inSubset;
            // The shard follows from the pair itself, not from its place in
            // this shard's list: the shards record their sites each in a run
            // of their own, and a site one of them missed must not shift the rest.
            if (std::hash<std::string>{}(s.Key() + " " + err + " " + std::to_string(nth)) % size_t(shardCount_)
                != size_t(shardIndex_))
                continue;
            const FaultRun r = RunOnce(&s, err, nth, "");
            ++runs;
            reached += r.fired;
            std::string findings, notes;
            for (const auto& f : r.findings)
                findings += (findings.empty() ? "" : "; ") + f;
            for (const auto& f : r.notes)
                notes += (notes.empty() ? "" : "; ") + f;
            const std::string errNth = err + (nth > 1 ? " (call " + std::to_string(nth) + ")" : "");
            EXPECT_TRUE(r.findings.empty()) << sc.name << ": " << s.call << " at " << s.where << " (" << s.Key()
                                            << ") with " << errNth << ": " << findings;
            if (!table_.empty()) {
                std::ofstream t(table_, std::ios::app);
                t << sc.name << '\t' << s.call << '\t' << s.where << '\t' << errNth << '\t' << (r.fired ? "fired" : "not-reached")
                  << '\t' << r.status << '\t' << (findings.empty() ? "ok" : OneLine(findings)) << '\t' << OneLine(notes) << '\t' << OneLine(findings.empty() ? "" : r.said) << '\n';
            }
        }
    std::printf("%s: %zu call sites, %d runs, %d reached their site\n", sc.name, sites.size(), runs, reached);
    EXPECT_GT(inSubset, 0) << "no call site of src/platform was named: is addr2line (binutils) installed?";
    if (!table_.empty()) {
        std::ofstream t(table_ + ".sites", std::ios::app);
        for (const Site& s : sites)
            t << sc.name << '\t' << s.call << '\t' << s.where << '\t' << s.Key() << '\n';
    }
}

// libfiu's POSIX preload (fiu-run -x) interrupts the whole program's I/O
// calls (open, close, read, write, fsync, connect, send, recv, poll), Qt's and
// the MQTT library's included, with EINTR at random, one call in five, and
// makes reads and writes short as often: nothing may be lost and nothing said.
TEST_P(FaultMatrix, LibfiuInterruptsOneCallInFiveAndShortensAsMany)
{
    // Random: in the full matrix only, the subset stays the same run to run.
    if (!full_)
        GTEST_SKIP() << "with FAULT_MATRIX=full (scripts/fault-matrix.sh)";
    if (::system("command -v fiu-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "fiu-run (Debian package fiu-utils) is not installed";
    // Random: three runs, all in the first piece's first shard.
    if (shardIndex_ != 0)
        GTEST_SKIP() << "in shard 0";
    const FaultRun clean = RunOnce(nullptr, "", 1, "");
    ASSERT_TRUE(clean.findings.empty()) << "without a fault: " << ::testing::PrintToString(clean.findings);
    cleanOutLines_ = clean.outLines;
    cleanMetrics_ = clean.metricsWritten;
    for (int i = 0; i < 3; ++i) {
        // EINTR is 4 on Linux; fiu-run's failinfo is the errno given. The
        // calls that a signal can interrupt; posix/io/rw/* takes in libfiu's
        // .../reduce points as well, which make reads and writes short.
        std::vector<std::string> storm;
        for (const char* name : {"posix/io/oc/*", "posix/io/rw/*", "posix/io/sync/*", "posix/io/net/connect",
                 "posix/io/net/send*", "posix/io/net/recv*", "posix/io/net/poll", "posix/io/net/select"})
            storm.push_back(std::string("enable_random name=") + name + ",probability=0.2,failinfo=4");
        const FaultRun r = RunOnce(nullptr, "EINTR", 1, "", storm);
        std::string findings;
        for (const auto& f : r.findings)
            findings += (findings.empty() ? "" : "; ") + f;
        EXPECT_TRUE(r.findings.empty()) << GetParam().name << " under libfiu: " << findings;
        if (!table_.empty()) {
            std::ofstream t(table_, std::ios::app);
            t << GetParam().name << "\tevery I/O call\tlibfiu, probability 0.2\tEINTR and short counts\tfired\t" << r.status
              << '\t' << (findings.empty() ? "ok" : OneLine(findings)) << "\t\t" << OneLine(findings.empty() ? "" : r.said)
              << '\n';
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, FaultMatrix, ::testing::ValuesIn(Pieces()),
    [](const ::testing::TestParamInfo<Scenario>& info) {
        return std::string(info.param.name) + "_" + std::to_string(info.param.piece);
    });

}  // namespace
