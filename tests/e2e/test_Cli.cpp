// merovin-cli end to end: the built program against the simulated board, its
// values beside what the window shows for the same board, the board clock it
// sets, the scan, and its exit statuses.
#include <poll.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>

#include <atomic>
#include <ctime>
#include <map>
#include <regex>
#include <thread>

#include "BoardModel.h"
#include "CaseTable.h"
#include "ChildProcess.h"
#include "ConsoleFixture.h"
#include "DisplayTexts.h"
#include "Frame.h"
#include "ProgramRun.h"
#include "PtyPair.h"
#include "window/RadioGroup.h"

namespace {

using Values = std::map<std::string, std::string>;

// "name value" lines.
Values ParseValues(const std::string& out)
{
    Values values;
    for (const std::string& line : Lines(out)) {
        const size_t space = line.find(' ');
        values[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return values;
}

// "mm:ss.mmm" as milliseconds.
long long TimeFieldMs(const std::string& text)
{
    int m = 0, s = 0, ms = 0;
    if (std::sscanf(text.c_str(), "%2d:%2d.%3d", &m, &s, &ms) != 3)
        return -1;
    return (m * 60LL + s) * 1000 + ms;
}

std::string LocalNowText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%y %H:%M:%S", &local);
    return text;
}

class CliTest : public ConsoleTest {
protected:
    void StartBoardWith(sim::Options o)
    {
        o.baud = 0;
        o.turnaround_ms = 1;
        board = std::make_unique<sim::Simulator>(o);
        board->Start();
    }
    // The tool on the board's device; the settings file is the test's own
    // (absent until StartConsole writes it).
    ProgramResult Cli(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"--settings", settingsPath, "--port", board->DevicePath()});
        return RunProgram(BuiltProgram("merovin-cli"), args);
    }
    int Sent(const std::string& text, char address) const
    {
        int n = 0;
        for (const auto& r : board->RecordedFrames())
            n += r.frame.text == text && r.frame.address == address;
        return n;
    }
    bool BoardEvent(const std::string& line) const
    {
        const auto events = board->Events();
        return std::find(events.begin(), events.end(), line) != events.end();
    }
};

// The window's text of every value the tool prints.
Values WindowValues(const TForm1& f)
{
    auto state = [](const TRadioGroup* g) {
        return g->ItemIndex() < 0 ? std::string() : g->Item(g->ItemIndex())->text().toStdString();
    };
    const std::pair<const char*, const QLineEdit*> edits[]
        = {{"temp", f.EditTemp}, {"clock", f.EditCasDeska}, {"stopwatch0", f.EditStop0}, {"stopwatch1", f.EditStop1},
            {"inputs0", f.EditVstupy0}, {"inputs1", f.EditVstupy1}, {"mask0", f.EditMask0}, {"mask1", f.EditMask1},
            {"bits0", f.EditStav0}, {"bits1", f.EditStav1}, {"lap00", f.EditMezi00}, {"lap01", f.EditMezi01},
            {"lap02", f.EditMezi02}, {"lap03", f.EditMezi03}, {"lap10", f.EditMezi10}, {"lap11", f.EditMezi11},
            {"lap12", f.EditMezi12}, {"lap13", f.EditMezi13}};
    Values values = {{"state0", state(f.RadioGroupStop0)}, {"state1", state(f.RadioGroupStop1)}};
    for (const auto& [name, edit] : edits)
        values[name] = edit->text().toStdString();
    return values;
}

// A board whose two stopwatches, masks, state bits, laps and input ports all
// differ, read by the tool and then shown by the window: the same texts, but
// for the clock and the running stopwatch, which the window reads later.
TEST_F(CliTest, ReadAllGivesWhatTheWindowShows)
{
    sim::Options o;
    o.steady = true;  // inputs and temperature as the tool saw them
    StartBoardWith(o);
    for (const std::vector<std::string>& command :
        {std::vector<std::string>{"mask", "5C"}, {"start", "1"}, {"lap", "1", "1"}, {"lap", "1", "3"}}) {
        const ProgramResult r = Cli(command);
        ASSERT_EQ(r.status, 0) << command[0] << ": " << r.err;
        EXPECT_EQ(r.out, "");
    }
    const ProgramResult r = Cli({"read", "all"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> names;
    for (const std::string& line : Lines(r.out))
        names.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(names,
        (std::vector<std::string>{"temp", "clock", "stopwatch0", "stopwatch1", "inputs0", "inputs1", "state0", "state1",
            "mask0", "mask1", "bits0", "bits1", "lap00", "lap01", "lap02", "lap03", "lap10", "lap11", "lap12",
            "lap13"}));
    const Values cli = ParseValues(r.out);
    // The laps as the board itself reported taking them.
    EXPECT_TRUE(BoardEvent("lap 1 1 " + cli.at("lap11"))) << cli.at("lap11");
    EXPECT_TRUE(BoardEvent("lap 1 3 " + cli.at("lap13"))) << cli.at("lap13");

    const QLocale systemLocale;
    QLocale::setDefault(QLocale::c());  // the window's decimal separator is the system's; the tool's is "."
    const int asked = Sent("I", '0');
    StartConsole();
    ASSERT_TRUE(RunUntil([&] { return Sent("I", '0') >= asked + 2; }));  // a whole tick of the window
    const Values window = WindowValues(*form);
    QLocale::setDefault(systemLocale);

    for (const auto& [name, text] : window) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(cli.count(name));
        if (name == "clock") {
            EXPECT_LE(ClockSeconds(cli.at(name)), ClockSeconds(text));
            EXPECT_LE(ClockSeconds(text), ClockSeconds(cli.at(name)) + 10);
        } else if (name == "stopwatch1") {
            EXPECT_LE(TimeFieldMs(cli.at(name)), TimeFieldMs(text));
            EXPECT_LE(TimeFieldMs(text), TimeFieldMs(cli.at(name)) + 10'000);
            EXPECT_GT(TimeFieldMs(cli.at(name)), TimeFieldMs(cli.at("lap13")));
        } else {
            EXPECT_EQ(cli.at(name), text);
        }
    }
    EXPECT_EQ(cli.at("state0"), "STOP");
    EXPECT_EQ(cli.at("state1"), "MEZICASY");
    EXPECT_EQ(cli.at("temp"), "23.00");
}

// set-clock: the answer is the board's clock, and a read afterwards finds the
// board clock running on from the time sent.
TEST_F(CliTest, SetClockReachesTheBoardClock)
{
    StartBoardWith({});
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"set-clock", "--at", "2007-11-23 14:05:09"}, "23.11.07 14:05:09"},
        {{"set-clock", "--at", "2032-02-29 23:59:58"}, "29.02.32 23:59:58"},
        {{"set-clock"}, ""},  // this PC's local time
    };
    for (const auto& [args, at] : cases) {
        SCOPED_TRACE(args.back());
        const std::string before = LocalNowText();
        const ProgramResult set = Cli(args);
        ASSERT_EQ(set.status, 0) << set.err;
        const std::string sent = at.empty() ? ParseValues(set.out)["clock"] : at;
        if (at.empty()) {
            EXPECT_LE(ClockSeconds(before), ClockSeconds(sent));
            EXPECT_LE(ClockSeconds(sent), ClockSeconds(LocalNowText()));
        }
        EXPECT_EQ(set.out, "clock " + sent + "\n");
        EXPECT_TRUE(BoardEvent("clock set " + sent));

        const ProgramResult read = Cli({"read", "clock"});
        ASSERT_EQ(read.status, 0) << read.err;
        const std::string now = ParseValues(read.out)["clock"];
        EXPECT_LE(ClockSeconds(sent), ClockSeconds(now)) << now;
        EXPECT_LE(ClockSeconds(now), ClockSeconds(sent) + 2) << now;
    }
    EXPECT_TRUE(std::regex_match(
        Cli({"--json", "read", "clock"}).out, std::regex(R"(\{"clock": "\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d"\}\n)")));
}

// Each one-shot of tests/tables/one-shots.txt puts its one frame on the line,
// byte for byte. tests/windows/run-cli.sh puts the same table through the
// Windows back end (merovin-cli.exe under Wine).
TEST_F(CliTest, EachOneShotPutsItsFrameOnTheLine)
{
    StartBoardWith({});
    for (const CaseRow& row : ReadCaseTable("one-shots.txt")) {
        SCOPED_TRACE(row.back());
        const size_t before = board->RecordedFrames().size();
        const ProgramResult r = Cli({row.begin(), row.end() - 1});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        const auto frames = board->RecordedFrames();
        ASSERT_EQ(frames.size(), before + 1) << "one frame";
        EXPECT_EQ(sim::HexBytes(frames.back().frame.bytes), row.back());
    }
}

TEST_F(CliTest, ScanFindsTheOneBoardAtItsAddress)
{
    sim::Options o;
    o.address = 3;
    StartBoardWith(o);
    const ProgramResult r = Cli({"scan"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(address 3 clock \d\d\.\d\d\.\d\d \d\d:\d\d:\d\d\n)"))) << r.out;
    for (char address = '0'; address <= '7'; ++address)
        EXPECT_EQ(Sent("1", address), 1) << "address " << address << ": a silent address is asked once";
}

// Two boards on one line, played on a pseudo-terminal: board 2 answers the
// clock query, board 5 answers it with a wrong checksum every time.
class TwoBoardLine {
public:
    TwoBoardLine()
        : answerer_([this] { Serve(); })
    {
    }
    ~TwoBoardLine()
    {
        stop_ = true;
        answerer_.join();
    }
    const std::string& Port() const { return line_.SlavePath(); }
    int Asked(char address) const { return asked_[address - '0']; }

private:
    void Serve()
    {
        sim::RequestParser parser;
        while (!stop_) {
            pollfd p{line_.MasterFd(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                continue;
            std::uint8_t buf[256];
            const ssize_t n = ::read(line_.MasterFd(), buf, sizeof buf);
            if (n <= 0)
                continue;
            for (const sim::RequestFrame& f : parser.Feed(buf, size_t(n))) {
                if (!f.checksum_ok || f.text != "1" || f.address < '0' || f.address > '7')
                    continue;
                ++asked_[f.address - '0'];
                sim::Bytes answer = sim::BuildAnswerFrame(f.address, ClockAnswer);
                if (f.address == '5')
                    ++answer.back();
                if (f.address == '2' || f.address == '5')
                    line_.WriteMaster(std::string(answer.begin(), answer.end()));
            }
        }
    }

    // 16.12.26 09:30:00, from a board model whose clock stands still.
    const std::string ClockAnswer = *sim::BoardModel(
        1, [] { return sim::SteadyClock::time_point{}; }, sim::DateTime{2026, 12, 16, 9, 30, 0})
                                         .Handle("1")
                                         .answer;
    PtyPair line_;
    std::atomic<int> asked_[8] = {};
    std::atomic<bool> stop_{false};
    std::thread answerer_;
};

// A scan that finds a board but has an address that gave only damaged
// answers ends with status 1, after printing the board it found.
TEST(CliScan, OneBoardFoundAndAnotherAddressOnlyDamagedEndsWithStatusOne)
{
    TwoBoardLine line;
    TempDir dir;
    const ProgramResult r = RunProgram(
        BuiltProgram("merovin-cli"), {"--settings", dir.Path("Merovin.ini"), "--port", line.Port(), "scan"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "address 2 clock 16.12.26 09:30:00\n");
    EXPECT_NE(r.err.find("address 5"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Vadne CRC"), std::string::npos) << r.err;
    EXPECT_EQ(line.Asked('2'), 1);
    EXPECT_EQ(line.Asked('5'), 3) << "a damaged answer is asked again, twice by default";
    EXPECT_EQ(line.Asked('4'), 1) << "a silent address is asked once";
}

// No answer or a damaged one: status 1, the reason in the log's words and in
// English; queries are asked again, commands never.
TEST_F(CliTest, FailedExchangesGiveStatusOneAndTheReason)
{
    sim::FaultSettings silent, damaged, damagedOnce;
    silent.no_answer = sim::FaultRate::Always();
    damaged.bad_checksum = sim::FaultRate::Always();
    damagedOnce.bad_checksum = sim::FaultRate::Next(1);
    struct Case {
        sim::FaultSettings faults;
        std::vector<std::string> args;
        std::string text;  // the command text the board receives
        int sent;          // how often
        int status;
        std::string out;
        std::vector<std::string> reason;  // words on standard error
    };
    const Case cases[] = {
        {silent, {"read", "temp"}, "I", 3, 1, "", {"Chybi odpoved", "no answer", "asked 3 times"}},
        {silent, {"start", "0"}, "5", 1, 1, "", {"Chybi odpoved", "no answer", "sent once"}},
        {silent, {"--json", "scan"}, "1", 8, 1, "{\"scan\": []}\n", {"no board answered"}},
        {damaged, {"--retries", "1", "read", "temp"}, "I", 2, 1, "", {"Vadne CRC", "checksum", "asked 2 times"}},
        {damaged, {"lap", "0", "2"}, "8", 1, 1, "", {"Vadne CRC", "checksum", "sent once"}},
        {damaged, {"set-clock"}, "2", 1, 1, "", {"Vadne CRC", "sent once"}},
        {damagedOnce, {"read", "temp"}, "I", 2, 0, "temp 23.00\n", {}},
    };
    for (const Case& c : cases) {
        std::string typed;
        for (const std::string& a : c.args)
            typed += a + " ";
        SCOPED_TRACE(typed);
        sim::Options o;
        o.faults = c.faults;
        o.steady = true;
        StartBoardWith(o);
        const ProgramResult r = Cli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        for (const std::string& words : c.reason)
            EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
        if (c.reason.empty()) {
            EXPECT_EQ(r.err, "");
        }
        int sent = 0;
        for (const auto& f : board->RecordedFrames())
            sent += f.frame.text.rfind(c.text, 0) == 0;
        EXPECT_EQ(sent, c.sent);
        board.reset();
    }
}

// A full disk under a script's redirection, for the commands that talk to
// the board: the board is asked, but output that was lost is never reported
// as success. watch stops at the first row it cannot write, instead of
// polling on for nobody.
TEST_F(CliTest, OutputThatCouldNotBeWrittenIsAFailureWhenTheBoardWasAsked)
{
    StartBoardWith({});
    const struct {
        std::vector<std::string> args;
        int status;
    } runs[] = {
        {{"read", "temp"}, 4}, {{"--json", "read", "all"}, 4}, {{"scan"}, 4}, {{"watch", "--every", "0.1", "temp"}, 4},
        {{"set-clock"}, 4},   // the board's clock that it answers with
        {{"start", "0"}, 0},  // prints nothing, so nothing was lost
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.args[0] == "--json" ? run.args[1] : run.args[0]);
        std::vector<std::string> all = {"--settings", settingsPath, "--port", board->DevicePath()};
        all.insert(all.end(), run.args.begin(), run.args.end());
        const size_t framesBefore = board->RecordedFrames().size();
        const ProgramResult r = RunProgram(BuiltProgram("merovin-cli"), all, 20000, "/dev/full");
        EXPECT_EQ(r.status, run.status) << r.err;
        EXPECT_EQ(r.err.find("merovin-cli: write error") != std::string::npos, run.status == 4) << r.err;
        EXPECT_GT(board->RecordedFrames().size(), framesBefore) << "the board was asked";
    }
}

// The other way output is lost: a pipe whose reader has gone (the end of
// "watch ... | head -1"). watch ends at the next row with status 4 and says
// so, instead of dying by SIGPIPE or polling on for nobody.
TEST_F(CliTest, WatchWhoseReaderWentAwayEndsWithStatusFour)
{
    StartBoardWith({});
    const std::string err = dir + "/stderr";
    ChildProcess watch({"/bin/sh", "-c",
        "exec 2>'" + err + "' '" + BuiltProgram("merovin-cli") + "' --settings '" + settingsPath + "' --port '"
            + board->DevicePath() + "' watch --every 0.1 temp"});
    ASSERT_TRUE(watch.ok());
    ASSERT_TRUE(watch.Line(std::chrono::milliseconds(10000))) << "the first row";
    watch.CloseStdout();
    const int status = watch.Wait(std::chrono::milliseconds(10000));
    EXPECT_EQ(status, 4) << ReadFile(err);
    EXPECT_NE(ReadFile(err).find("merovin-cli: write error"), std::string::npos) << ReadFile(err);
}

TEST_F(CliTest, PortThatCannotBeOpenedGivesStatusThree)
{
    StartBoardWith({});
    StartConsole();  // the window holds the board's port
    ProgramResult r = Cli({"read", "temp"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(board->DevicePath() + ": busy"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(pid " + std::to_string(getpid()) + ")"), std::string::npos) << "who holds it: " << r.err;

    r = RunProgram(BuiltProgram("merovin-cli"), {"--settings", settingsPath, "--port", dir + "/gone", "read", "temp"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(dir + "/gone: does not exist"), std::string::npos) << r.err;
}

// The settings are read as the window reads them: what is not used as
// written is said on standard error, once, and the board is asked all the same.
TEST_F(CliTest, SettingsNotUsedAsWrittenAreSaidOnStandardError)
{
    sim::Options board7;
    board7.address = 7;
    StartBoardWith(board7);
    const std::string written = "[General]\nCOM=1x\nADR=9\n";
    WriteFile(settingsPath, written);
    const ProgramResult r = Cli({"read", "temp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
        "merovin-cli: " + settingsPath + ": [General] COM=1x is not a number; 0 is used\n"
            + "merovin-cli: " + settingsPath + ": [General] ADR=9 is outside 0 to 7; 7 is used\n");
    EXPECT_EQ(Sent("I", '7'), 1) << "ADR=9 asks board 7";
    EXPECT_EQ(ReadFile(settingsPath), written);
}

TEST_F(CliTest, HelpAndUsageErrors)
{
    ProgramResult r = RunProgram(BuiltProgram("merovin-cli"), {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: merovin-cli ", 0), 0u) << r.out;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"read"}, {"--address", "8", "scan"}}) {
        r = RunProgram(BuiltProgram("merovin-cli"), args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Lines(r.err).size(), 1u) << "one line: the error and the way to --help, not the usage: " << r.err;
        EXPECT_NE(r.err.find("Try 'merovin-cli --help'."), std::string::npos) << r.err;
    }
}

// Czech display texts reach the line in the board's Windows-1250, as iconv
// encodes them, from the tool and from the window's step (typed into Edit1),
// and the simulator reads them back; texts the board cannot show send
// nothing: the tool ends with status 2 naming the character, the window's
// field does not take them, and one set past its check is refused on the
// log page.
TEST_F(CliTest, DisplayTextsTravelInWindows1250AndWhatCannotBeShownIsRefused)
{
    StartBoardWith({});
    for (const std::string& text : CzechTexts) {
        SCOPED_TRACE(text);
        const ProgramResult r = Cli({"text", text});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(LastTextIsWindows1250(*board, text));
    }
    const auto sent = TextFrames(*board);
    EXPECT_EQ(sent.size(), CzechTexts.size());
    for (const UnshowableText& u : UnshowableTexts) {
        SCOPED_TRACE(u.what);
        const ProgramResult r = Cli({"text", u.text});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("text: " + u.named), std::string::npos) << r.err;
        EXPECT_EQ(TextFrames(*board), sent) << "nothing sent";
    }

    StartConsole();
    form->Button3->click();  // "Stop": the steps run on "1x" only
    ASSERT_TRUE(RunUntilPollingStops());
    auto step = [&] {
        form->CheckBoxText->setChecked(true);
        form->Button6->click();  // "1x"
        return RunUntilPollingStops();
    };
    for (const std::string& text : CzechTexts) {
        SCOPED_TRACE(text);
        form->Edit1->clear();
        form->Edit1->insert(QString::fromStdString(text));  // as typed, through the field's check
        ASSERT_EQ(form->Edit1->text().toStdString(), text);
        ASSERT_TRUE(step());
        EXPECT_TRUE(LastTextIsWindows1250(*board, text));
    }
    const auto sentByBoth = TextFrames(*board);
    EXPECT_EQ(sentByBoth.size(), 2 * CzechTexts.size());
    for (const UnshowableText& u : UnshowableTexts) {
        SCOPED_TRACE(u.what);
        form->Edit1->setText(QStringLiteral("Start"));
        form->Edit1->insert(QString::fromStdString(u.text));
        EXPECT_EQ(form->Edit1->text(), QStringLiteral("Start")) << "the field does not take it";
        // Text that is not UTF-8 cannot stand in a field at all; the rest is
        // set past the field's check.
        if (QString::fromStdString(u.text).toStdString() != u.text)
            continue;
        form->Edit1->setText(QString::fromStdString(u.text));
        ASSERT_TRUE(step());
        EXPECT_FALSE(form->CheckBoxText->isChecked()) << "the request is done";
        EXPECT_EQ(TextFrames(*board), sentByBoth) << "nothing sent";
        const auto log = LogLines();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(),
            [&](const std::string& line) { return line.rfind("Text refused: " + u.named, 0) == 0; }));
    }
}

}  // namespace
