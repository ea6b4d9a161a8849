// The ways in that another local user, a hostile file or hostile bytes had
// into what the console and merovin-cli write or send, tried as root with
// the user nobody planting names in a shared sticky directory. Each way is
// tried against the built programs (merovin offscreen, merovin-cli, the
// board simulator on a pseudo-terminal) or the real file functions; a
// root-only file stands as the victim, which must keep every byte, its owner
// and its mode, and every program must end promptly.
//
// The window and the tool are run in a private mount namespace in which
// /dev/ttyS0 is a pseudo-terminal of the test (with the simulated board on
// it) and /proc/consoles names that pseudo-terminal: a program on default
// settings never reaches the machine's real port.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "ChildProcess.h"
#include "ProgramRun.h"
#include "Simulator.h"
#include "TempDir.h"
#include "channels/ChnVirtW.h"
#include "channels/Units.h"
#include "cli/CliOutput.h"
#include "platform/FileReplace.h"
#include "platform/IniFile.h"
#include "platform/PortMap.h"
#include "platform/TimedLogFile.h"
#include "protocol/prik_232.h"
#include "support/CRTmemo.h"

namespace {

using namespace std::chrono_literals;

const std::string VictimText = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI root-only-key root@bench\n";

struct FileState {
    std::string bytes;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::string& path)
{
    struct stat st { };
    ::lstat(path.c_str(), &st);
    return {ReadFile(path), st.st_uid, st.st_gid, st.st_mode};
}

// Waits for the condition, checking every 20 ms, at most `bound`.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = 15s)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Public: the table's cases reach the fixture through a reference.
class WaysIn : public ::testing::Test {
public:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the ways in are those of a program run as root with another user "
                            "(nobody) planting names in a shared directory";
        const passwd* pw = ::getpwnam("nobody");
        if (!pw)
            GTEST_SKIP() << "the machine has no user nobody to plant names";
        nobodyUid = pw->pw_uid;
        nobodyGid = pw->pw_gid;
        ::chmod(shared.Dir().c_str(), 01777);  // sticky, writable by everyone, like /tmp
        victim = mine.Path("authorized_keys");
        WriteFile(victim, VictimText);
        ::chmod(victim.c_str(), 0600);
        before = StateOf(victim);
    }

    // Runs fn as the user nobody, in a child process; true when it succeeded.
    bool AsNobody(const std::function<bool()>& fn) const
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const bool ok = ::setgroups(0, nullptr) == 0 && ::setresgid(nobodyGid, nobodyGid, nobodyGid) == 0
                && ::setresuid(nobodyUid, nobodyUid, nobodyUid) == 0 && fn();
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    bool PlantLink(const std::string& name, const std::string& to) const
    {
        const std::string at = shared.Path(name);
        return AsNobody([&] { return ::symlink(to.c_str(), at.c_str()) == 0; });
    }
    bool PlantFifo(const std::string& name) const
    {
        const std::string at = shared.Path(name);
        return AsNobody([&] { return ::mkfifo(at.c_str(), 0666) == 0; });
    }

    void StartBoard()
    {
        sim::Options o;
        o.baud = 0;
        o.turnaround_ms = 1;
        board = std::make_unique<sim::Simulator>(o);
        board->Start();
    }
    size_t Frames() const { return board->RecordedFrames().size(); }

    // The program's arguments run in a private mount namespace where
    // /dev/ttyS0 is the board's pseudo-terminal and /proc/consoles names it
    // as the machine's console; standard error goes to errPath.
    std::vector<std::string> StandIn(std::vector<std::string> program, const std::string& errPath)
    {
        struct stat st { };
        ::stat(board->DevicePath().c_str(), &st);
        const std::string consoles = mine.Path("consoles");
        WriteFile(consoles,
            "ttyS0                -W- (EC  p a)    " + std::to_string(major(st.st_rdev)) + ":"
                + std::to_string(minor(st.st_rdev)) + "\n");
        char expect[32];
        std::snprintf(expect, sizeof expect, "%x:%x", major(st.st_rdev), minor(st.st_rdev));
        std::vector<std::string> args = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
            "set -e; mount --bind \"$1\" /dev/ttyS0; mount --bind \"$2\" /proc/consoles; "
            "test \"$(stat -c %t:%T /dev/ttyS0)\" = \"$3\"; err=\"$4\"; shift 4; exec \"$@\" 2>\"$err\"",
            "sh", board->DevicePath(), consoles, expect, errPath};
        args.insert(args.end(), program.begin(), program.end());
        return args;
    }
    bool CanStandIn() const { return ::access("/usr/bin/unshare", X_OK) == 0 && ::access("/dev/ttyS0", F_OK) == 0; }

    // merovin-cli run to its end in the stand-in namespace.
    ProgramResult Cli(const std::vector<std::string>& args)
    {
        const std::string err = mine.Path("cli.err");
        std::vector<std::string> program = {BuiltProgram("merovin-cli")};
        program.insert(program.end(), args.begin(), args.end());
        const std::vector<std::string> all = StandIn(program, err);
        ProgramResult r = RunProgram(all[0], {all.begin() + 1, all.end()}, 20000);
        r.err += ReadFile(err);
        return r;
    }

    std::unique_ptr<ChildProcess> Window(const std::vector<std::string>& args)
    {
        std::vector<std::string> program = {BuiltProgram("merovin"), "-platform", "offscreen"};
        program.insert(program.end(), args.begin(), args.end());
        return std::make_unique<ChildProcess>(StandIn(program, mine.Path("window.err")));
    }

    TempDir shared;  // made sticky and world-writable
    TempDir mine;    // root's own: the victim, the settings and logs of the runs
    std::string victim;
    FileState before;
    uid_t nobodyUid = 0;
    gid_t nobodyGid = 0;
    std::unique_ptr<sim::Simulator> board;
};

// ---------------------------------------------------------------------------
// The file functions.

TEST_F(WaysIn, PlantedLinksAndNamesLeaveTheVictimAsItWas)
{
    struct Case {
        const char* way;
        std::function<void(WaysIn&)> plant;
        // Runs the function; returns the message it gave.
        std::function<std::string(WaysIn&)> run;
        const char* said;
    };
    const Case cases[] = {
        {"settings written through another user's link",
            [](WaysIn& t) { ASSERT_TRUE(t.PlantLink("Merovin.ini", t.victim)); },
            [](WaysIn& t) {
                try {
                    TIniFile(t.shared.Path("Merovin.ini")).WriteInteger("General", "COM", 0);
                } catch (const EIniFileException& e) {
                    return std::string(e.what());
                }
                return std::string("written");
            },
            "not followed"},
        {"settings read through another user's link",
            [](WaysIn& t) { ASSERT_TRUE(t.PlantLink("Merovin.ini", t.victim)); },
            [](WaysIn& t) { return TIniFile(t.shared.Path("Merovin.ini")).LoadStatus().Reason(); }, "not followed"},
        {"log appended through another user's link",
            [](WaysIn& t) { ASSERT_TRUE(t.PlantLink("merovin.log", t.victim)); },
            [](WaysIn& t) {
                return platform::TimedLogFile(t.shared.Path("merovin.log")).Append("PRT Open=0").Reason();
            },
            "not followed"},
        {"log through a link swapped in behind a link of the directory's owner",
            [](WaysIn& t) {
                ASSERT_EQ(::symlink("hop.log", t.shared.Path("merovin.log").c_str()), 0);
                ASSERT_TRUE(t.PlantLink("hop.log", t.victim));
            },
            [](WaysIn& t) {
                return platform::TimedLogFile(t.shared.Path("merovin.log")).Append("PRT Open=0").Reason();
            },
            "not followed"},
        {"log as a hard link of the victim",
            [](WaysIn& t) { ASSERT_EQ(::link(t.victim.c_str(), t.shared.Path("merovin.log").c_str()), 0); },
            [](WaysIn& t) {
                return platform::TimedLogFile(t.shared.Path("merovin.log")).Append("PRT Open=0").Reason();
            },
            "hard links"},
        {"rotation of a log another user swapped for a link", [](WaysIn&) {},
            [](WaysIn& t) {
                const std::string path = t.shared.Path("merovin.log");
                platform::TimedLogFile log(path, 40);
                if (!log.Append("first line of the log"))
                    return std::string("first line refused");
                // nobody may not remove root's file from the sticky directory,
                // so the swap is shown by root's own hand standing in for a race.
                ::unlink(path.c_str());
                if (!t.PlantLink("merovin.log", t.victim))
                    return std::string("no link planted");
                return log.Append("second line, past the cap").Reason();
            },
            "not followed"},
        {"settings writer's temporary names planted",
            [](WaysIn& t) {
                WriteFile(t.mine.Path("s.ini"), "[General]\nCOM=1\n");
                // Every name the writer used to try: its pid and attempts 0 to 99.
                const std::string stem = t.shared.Path(".Merovin.ini." + std::to_string(::getpid()) + "-");
                ASSERT_TRUE(t.AsNobody([&] {
                    for (int attempt = 0; attempt < 100; ++attempt)
                        if (::symlink(t.victim.c_str(), (stem + std::to_string(attempt) + ".new").c_str()) != 0)
                            return false;
                    return true;
                }));
            },
            [](WaysIn& t) {
                const platform::Status written
                    = platform::ReplaceFileContents(t.shared.Path("Merovin.ini"), "[General]\nCOM=2\n");
                return written ? std::string("written") : written.Reason();
            },
            "written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        for (const auto& entry : std::filesystem::directory_iterator(shared.Dir()))
            std::filesystem::remove(entry.path());
        c.plant(*this);
        const std::string said = c.run(*this);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_TRUE(StateOf(victim) == before) << "the victim changed";
    }
}

// What keeps working: the operator's own link in the same shared directory,
// his own log there, a link that the directory's owner made.
TEST_F(WaysIn, TheOperatorsOwnLinksStillWork)
{
    const std::string real = mine.Path("real.ini");
    WriteFile(real, "[General]\nCOM=1\n\n[Ports]\nCOM1=/dev/ttyUSB0\n");
    ASSERT_EQ(::symlink(real.c_str(), shared.Path("Merovin.ini").c_str()), 0);
    TIniFile ini(shared.Path("Merovin.ini"));
    EXPECT_EQ(ini.ReadInteger("General", "COM", 0), 1);
    ini.WriteInteger("General", "ADR", 3);
    EXPECT_EQ(ReadFile(real), "[General]\nCOM=1\nADR=3\n\n[Ports]\nCOM1=/dev/ttyUSB0\n");
    EXPECT_TRUE(std::filesystem::is_symlink(shared.Path("Merovin.ini")));

    platform::TimedLogFile log(shared.Path("merovin.log"), 40);
    EXPECT_TRUE(log.Append("a line of the log").Ok());
    EXPECT_TRUE(log.Append("the next line, past the cap").Ok());
    EXPECT_NE(ReadFile(shared.Path("merovin.log.1")).find("a line of the log"), std::string::npos);
    EXPECT_NE(ReadFile(shared.Path("merovin.log")).find("the next line"), std::string::npos);
}

// COM9 is refused by the parameter step: nothing is opened, not even the
// device of the port the channel had before.
TEST_F(WaysIn, BringUpStopsAtTheRefusedParameterStep)
{
    StartBoard();
    InitUnits();
    platform::SetPortDevice(1, board->DevicePath());
    TMemoList memo;
    BoardLink link;
    link.InitLink(&memo);
    link.SetComIndex(0);
    ASSERT_EQ(link.OpenLink().failedStep, BringUpResult::Done);
    link.SetComIndex(8);
    EXPECT_EQ(link.OpenLink().failedStep, BringUpResult::SetParam);
    EXPECT_EQ(link.Channel()->GetState(), ChnState::Closed);
    EXPECT_EQ(std::count(memo.lines.begin(), memo.lines.end(), "PRT Open=0"), 1) << "the first bring-up only";
    AssignMemo(LogFile, nullptr);
    platform::ClearPortDevices();
}

// ---------------------------------------------------------------------------
// The built programs.

TEST_F(WaysIn, ProgramsRefuseAndEndPromptly)
{
    if (!CanStandIn())
        GTEST_SKIP() << "no unshare(1) or no /dev/ttyS0 to stand a pseudo-terminal in for";
    StartBoard();
    const std::string pty = board->DevicePath();
    const std::string settings = mine.Path("Merovin.ini");
    WriteFile(settings, "[General]\nCOM=0\n");
    const std::string big = mine.Path("big.ini");
    WriteFile(big, "");
    ASSERT_EQ(::truncate(big.c_str(), 200LL * 1024 * 1024), 0);
    ASSERT_TRUE(PlantFifo("fifo.ini"));

    struct Case {
        const char* way;
        std::vector<std::string> args;
        int status;
        std::vector<const char*> said;  // on standard error
        bool boardAsked;
    };
    const std::string hostile = std::string("hi\x01") + "0F\r\x83";
    const Case cases[] = {
        {"settings are a FIFO", {"--settings", shared.Path("fifo.ini"), "--port", pty, "read", "temp"}, 0,
            {"fifo.ini: a FIFO, not a regular file; the defaults are used"}, true},
        {"the port list, settings a FIFO", {"--settings", shared.Path("fifo.ini"), "ports"}, 0,
            {"fifo.ini: a FIFO, not a regular file; the defaults are used"}, false},
        {"settings are /dev/zero", {"--settings", "/dev/zero", "--port", pty, "read", "temp"}, 0,
            {"/dev/zero: a character device, not a regular file"}, true},
        {"settings are 200 MB", {"--settings", big, "--port", pty, "read", "temp"}, 0, {"larger than 1048576 bytes"},
            true},
        {"a text with control bytes", {"--settings", settings, "--port", pty, "text", hostile}, 2,
            {"control character"}, false},
        {"default settings: COM1 is the machine's console", {"--settings", settings, "read", "temp"}, 3,
            {"is the machine's console", "write COM1=/dev/ttyS0 in the settings file's [Ports]"}, false},
        {"a [Ports] path that is a regular file", {"--settings", mine.Path("ports-file.ini"), "read", "temp"}, 3,
            {"not a character device"}, false},
        {"a [Ports] path that is a FIFO", {"--settings", mine.Path("ports-fifo.ini"), "read", "temp"}, 3,
            {"not a character device"}, false},
        {"the console mapped by name in [Ports]", {"--settings", mine.Path("ports-console.ini"), "read", "temp"}, 0, {},
            true},
    };
    WriteFile(mine.Path("ports-file.ini"), "[Ports]\nCOM1=" + victim + "\n");
    WriteFile(mine.Path("ports-fifo.ini"), "[Ports]\nCOM1=" + shared.Path("fifo.ini") + "\n");
    WriteFile(mine.Path("ports-console.ini"), "[Ports]\nCOM1=/dev/ttyS0\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        const size_t frames = Frames();
        const ProgramResult r = Cli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const char* s : c.said)
            EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
        EXPECT_EQ(Frames() > frames, c.boardAsked);
        EXPECT_TRUE(StateOf(victim) == before);
    }
}

// A process whose name is a terminal escape holds the port: the tool names
// it with the escape written out.
TEST_F(WaysIn, EscapesInAHoldersNameDoNotReachTheTerminal)
{
    if (!CanStandIn())
        GTEST_SKIP() << "no unshare(1) or no /dev/ttyS0 to stand a pseudo-terminal in for";
    StartBoard();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const std::string pty = board->DevicePath();
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::prctl(PR_SET_NAME, "\x1b]0;pwn\x07\x1b[2J", 0, 0, 0);
        const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY);
        ::flock(fd, LOCK_EX);
        ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    const ProgramResult r = Cli({"--settings", mine.Path("none.ini"), "--port", pty, "read", "temp"});
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "a raw escape reached standard error";
    EXPECT_EQ(r.err.find('\x07'), std::string::npos);
    EXPECT_NE(r.err.find("\\x1b]0;pwn\\x07"), std::string::npos) << r.err;
}

// The window: a mistyped option, settings that are a FIFO swapped for
// another user's link before the close, and a log that is a FIFO with no
// reader; each time the victim stays, the program ends promptly on SIGTERM.
TEST_F(WaysIn, WindowRefusesAndEndsPromptly)
{
    if (!CanStandIn())
        GTEST_SKIP() << "no unshare(1) or no /dev/ttyS0 to stand a pseudo-terminal in for";
    StartBoard();
    const std::string err = mine.Path("window.err");

    {
        SCOPED_TRACE("a mistyped option");
        auto window = Window({"--setings", mine.Path("x.ini")});
        EXPECT_EQ(window->Wait(10s), 2);
        const std::string said = ReadFile(err);
        EXPECT_EQ(Lines(said).size(), 1u) << said;
        EXPECT_NE(said.find("unknown option --setings"), std::string::npos) << said;
        EXPECT_FALSE(std::filesystem::exists(mine.Path("x.ini")));
        EXPECT_EQ(Frames(), 0u);
    }
    {
        SCOPED_TRACE("settings a FIFO, swapped for a link before the close");
        ASSERT_TRUE(PlantFifo("Merovin.ini"));
        const std::string log = mine.Path("run.log");
        auto window = Window({"--settings", shared.Path("Merovin.ini"), "--log", log});
        ASSERT_TRUE(WaitFor([&] {
            return ReadFile(log).find("is not opened; waiting as for a missing device") != std::string::npos;
        })) << ReadFile(log);
        EXPECT_NE(ReadFile(log).find("a FIFO, not a regular file; the defaults are used"), std::string::npos);
        const std::string name = shared.Path("Merovin.ini");
        ASSERT_TRUE(
            AsNobody([&] { return ::unlink(name.c_str()) == 0 && ::symlink(victim.c_str(), name.c_str()) == 0; }));
        window->Signal(SIGTERM);
        EXPECT_EQ(window->Wait(10s), 1) << "ended, the settings not written";
        EXPECT_NE(ReadFile(err).find("not followed"), std::string::npos) << ReadFile(err);
        EXPECT_EQ(Frames(), 0u) << "the machine's console (the stand-in) was not opened";
    }
    {
        SCOPED_TRACE("the log a FIFO with no reader");
        ::unlink(shared.Path("Merovin.ini").c_str());
        ASSERT_TRUE(PlantFifo("merovin.log"));
        const std::string settings = mine.Path("Merovin.ini");
        WriteFile(settings, "[Ports]\nCOM1=/dev/ttyS0\n");
        auto window = Window({"--settings", settings, "--log", shared.Path("merovin.log")});
        ASSERT_TRUE(WaitFor([&] { return Frames() > 0; })) << ReadFile(err);
        window->Signal(SIGTERM);
        EXPECT_EQ(window->Wait(10s), 0) << ReadFile(err);
        EXPECT_NE(ReadFile(settings).find("ADR=0"), std::string::npos) << "the settings were written at the end";
    }
    {
        SCOPED_TRACE("a screenshot name planted as a link");
        ASSERT_TRUE(PlantLink("page1.png", victim));
        auto window = Window({"--settings", mine.Path("Merovin.ini"), "--screenshots", shared.Dir()});
        const std::optional<std::string> saved = window->Line(15s);  // page2.png, after page1.png was refused
        EXPECT_EQ(saved.value_or(""), shared.Path("page2.png"));
        window->Signal(SIGTERM);
        EXPECT_EQ(window->Wait(10s), 0) << ReadFile(err);
        EXPECT_NE(ReadFile(err).find("page1.png: a symbolic link owned by another user"), std::string::npos)
            << ReadFile(err);
    }
    EXPECT_TRUE(StateOf(victim) == before);
}

TEST(WaysInOutput, MachineNamesComeOutAsUtf8Once)
{
    platform::SerialPortInfo port;
    port.path = "/dev/ttyUSB0";
    port.byId = "usb-Prolific_P\xC5\x98\xC3\x8DKLAD-if00";  // "PŘÍKLAD" in UTF-8
    port.driver = "pl2303\xE9";                             // a byte that is not UTF-8
    port.holders = {{42, "tio\x1b[2J"}};
    const std::string json = cli::PortsJson({port});
    EXPECT_NE(json.find("usb-Prolific_P\xC5\x98\xC3\x8DKLAD-if00"), std::string::npos) << json;
    EXPECT_NE(json.find("pl2303\xC3\xA9"), std::string::npos) << "taken as Latin-1: " << json;
    EXPECT_NE(json.find("tio\\u001b[2J"), std::string::npos) << json;
    const std::string text = cli::PortsText({port});
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_NE(text.find("\xC5\x98\xC3\x8D"), std::string::npos) << "valid UTF-8 stays: " << text;
}

}  // namespace
