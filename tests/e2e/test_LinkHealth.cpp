// The link's health end to end, against the simulator with faults on: what
// merovin-cli watch's rows, the window's link-state panel and the metrics
// files count agrees, reason by reason, with what the simulator says it
// spoiled; and a device pulled and put back shows as a change of the link's
// state in all three while watch goes on.
#include <signal.h>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <sstream>

#include "ChildProcess.h"
#include "ConsoleFixture.h"
#include "ProgramRun.h"
#include "window/LinkPanel.h"
#include "window/WindowTimer.h"

namespace {

// What the simulator dealt per command: answers sent whole, answers it kept
// back (no_answer wins over the rest) and answers sent with a bad checksum.
struct Dealt {
    int good = 0, silent = 0, badSum = 0;
};

std::map<std::string, Dealt> DealtPerCommand(const sim::Simulator& board)
{
    std::map<std::string, Dealt> per;
    for (const auto& a : board.DealtAnswers()) {
        Dealt& d = per[a.command];
        if (a.faults.no_answer)
            ++d.silent;
        else if (a.faults.bad_checksum)
            ++d.badSum;
        else
            ++d.good;
    }
    return per;
}

// The value of the sample of the metrics text whose name and labels hold
// every part given; -1 when there is none.
double Metric(const std::string& text, const std::string& name, const std::vector<std::string>& parts = {})
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name + "{", 0) != 0)
            continue;
        bool all = true;
        for (const std::string& p : parts)
            all = all && line.find(p) != std::string::npos;
        if (all)
            return std::stod(line.substr(line.rfind(' ') + 1));
    }
    return -1;
}

std::vector<std::string> Cells(const std::string& csvLine)
{
    std::vector<std::string> cells;
    std::istringstream in(csvLine);
    for (std::string cell; std::getline(in, cell, ',');)
        cells.push_back(cell);
    return cells;
}

class LinkHealthTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        boardLink = temp.Path("ttyBOARD");
        cli = BuiltProgram("merovin-cli");
        ASSERT_FALSE(cli.empty());
    }
    sim::FaultSettings Faulty() const
    {
        sim::FaultSettings f;
        f.no_answer = sim::FaultRate::Chance(0.15);
        f.bad_checksum = sim::FaultRate::Chance(0.15);
        return f;
    }
    std::string cli;
    const std::string metrics = temp.Path("board.prom");
};

TEST_F(LinkHealthTest, WatchRowsAndMetricsAgreeWithWhatTheBoardSpoiled)
{
    StartBoard(Faulty());
    const ProgramResult r = RunProgram(cli,
        {"--port", boardLink, "--metrics", metrics, "--csv", "watch", "--every", "0.1", "--count", "30", "temp",
            "inputs"},
        60000);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 31u) << r.out;
    ASSERT_EQ(lines[0], "time,link,temp,inputs0,inputs1");

    // Per query: cells with a value, and cells with each reason.
    std::map<std::string, std::map<std::string, int>> rows;  // command -> cell -> count
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto cells = Cells(lines[i]);
        ASSERT_EQ(cells.size(), 5u) << lines[i];
        EXPECT_EQ(cells[1], "up");
        const std::pair<const char*, const std::string&> queries[] = {{"I", cells[2]}, {"H", cells[3]}};
        for (const auto& [command, cell] : queries)
            ++rows[command][std::isdigit(static_cast<unsigned char>(cell[0])) ? "value" : cell];
    }

    const auto dealt = DealtPerCommand(*board);
    const std::string text = ReadFile(metrics);
    int silent = 0, badSum = 0;
    for (const char* command : {"I", "H"}) {
        SCOPED_TRACE(command);
        const Dealt& d = dealt.at(command);
        EXPECT_EQ(d.good + d.silent + d.badSum, 30);
        EXPECT_EQ(rows[command]["value"], d.good);
        EXPECT_EQ(rows[command]["no_answer"], d.silent);
        EXPECT_EQ(rows[command]["bad_crc"], d.badSum);
        const std::string query = std::string("query=\"") + command + "\"";
        EXPECT_EQ(Metric(text, "merovin_exchanges_total", {query}), 30);
        EXPECT_EQ(Metric(text, "merovin_answers_total", {query}), d.good);
        silent += d.silent;
        badSum += d.badSum;
    }
    EXPECT_GT(silent, 0) << "the faults struck nothing: the test shows nothing";
    EXPECT_GT(badSum, 0);
    EXPECT_EQ(Metric(text, "merovin_failures_total", {"reason=\"no_answer\""}), silent);
    EXPECT_EQ(Metric(text, "merovin_failures_total", {"reason=\"bad_crc\""}), badSum);
    for (const char* other : {"no_address", "wrong_address", "no_cr", "no_crc", "device_gone"})
        EXPECT_EQ(Metric(text, "merovin_failures_total", {std::string("reason=\"") + other + "\""}), 0) << other;
    EXPECT_EQ(Metric(text, "merovin_link_up", {"port=\"" + boardLink + "\"", "address=\"0\""}), 1);
}

TEST_F(LinkHealthTest, WatchGoesOnThroughAPulledDeviceAndEndsWellOnSigterm)
{
    sim::FaultSettings replug;
    replug.hangup_after = 6;
    replug.return_after_ms = 1500;
    StartBoard(replug);
    ChildProcess watch({cli, "--port", boardLink, "--metrics", metrics, "--csv", "watch", "--every", "0.2", "temp"});
    ASSERT_TRUE(watch.ok());
    ASSERT_EQ(watch.Line(), "time,link,temp");

    // up, then waiting (the cells say why), then up again with values.
    std::vector<std::string> states;
    for (int row = 0; row < 200; ++row) {
        const auto line = watch.Line(std::chrono::milliseconds(5000));
        ASSERT_TRUE(line) << "watch stopped printing rows";
        const auto cells = Cells(*line);
        ASSERT_EQ(cells.size(), 3u) << *line;
        if (cells[1] == "waiting") {
            EXPECT_EQ(cells[2], "device_gone");
        }
        if (states.empty() || states.back() != cells[1])
            states.push_back(cells[1]);
        if (states.size() == 3 && cells[2] != "device_gone" && std::isdigit(static_cast<unsigned char>(cells[2][0])))
            break;
    }
    ASSERT_EQ(states, (std::vector<std::string>{"up", "waiting", "up"}));

    watch.Signal(SIGTERM);
    EXPECT_EQ(watch.Wait(), 0);
    const std::string text = ReadFile(metrics);
    EXPECT_EQ(Metric(text, "merovin_link_up"), 1);
    // Down at the start, up, gone, back.
    EXPECT_EQ(Metric(text, "merovin_link_state_changes_total"), 3);
    EXPECT_GE(Metric(text, "merovin_failures_total", {"reason=\"device_gone\""}), 1)
        << "the exchange that met the pulled device";
}

// The window's panel counts what the board spoiled, reason by reason, and
// so does its metrics file, written at close.
TEST_F(LinkHealthTest, PanelAndMetricsOfTheWindowAgreeWithWhatTheBoardSpoiled)
{
    StartBoard(Faulty());
    StartConsole();
    ASSERT_TRUE(form->Health.WriteMetricsTo(metrics).Ok());
    ASSERT_TRUE(RunUntil([&] { return board->DealtAnswers().size() >= 60; }, 60000));
    form->Button3Click();  // Stop: the running tick is the last
    ASSERT_TRUE(RunUntil([&] { return !form->Timer1->Enabled(); }, 10000));

    int good = 0, silent = 0, badSum = 0;
    for (const auto& [command, d] : DealtPerCommand(*board)) {
        good += d.good;
        silent += d.silent;
        badSum += d.badSum;
    }
    ASSERT_GT(silent, 0) << "the faults struck nothing: the test shows nothing";
    ASSERT_GT(badSum, 0);
    const int all = good + silent + badSum;

    TLinkPanel& panel = *form->LinkPanel1;
    panel.Refresh();
    // The test runs for well under a minute: the last minute holds it all.
    const std::string counts = std::to_string(silent) + "/" + std::to_string(silent);
    EXPECT_EQ(panel.FailureText->text().toStdString(),
        "Chyby za minutu / od startu: Chybi odpoved " + counts + ", Vadne CRC " + std::to_string(badSum) + "/"
            + std::to_string(badSum));
    const std::string share = std::to_string(good) + " z " + std::to_string(all) + ")";
    EXPECT_NE(panel.ShareText->text().toStdString().find("od startu "), std::string::npos);
    EXPECT_TRUE(panel.ShareText->text().endsWith(QString::fromStdString(share)))
        << panel.ShareText->text().toStdString() << " / " << share;
    EXPECT_TRUE(panel.StateText->text().startsWith("Spojeni v poradku od "));
    EXPECT_TRUE(panel.TimeText->text().startsWith("Doba odpovedi (posledni minuta): median "));

    form->close();  // writes the metrics as they stand
    const std::string text = ReadFile(metrics);
    EXPECT_EQ(Metric(text, "merovin_failures_total", {"reason=\"no_answer\""}), silent);
    EXPECT_EQ(Metric(text, "merovin_failures_total", {"reason=\"bad_crc\""}), badSum);
    double answers = 0, exchanges = 0;
    for (const char* query : {"\"4\"", "\"1\"", "\"3\"", "\"H\"", "\"I\""}) {
        answers += Metric(text, "merovin_answers_total", {std::string("query=") + query});
        exchanges += Metric(text, "merovin_exchanges_total", {std::string("query=") + query});
    }
    EXPECT_EQ(answers, good);
    EXPECT_EQ(exchanges, all);
    EXPECT_GT(Metric(text, "merovin_answer_seconds_sum"), 0);
}

TEST_F(LinkHealthTest, APulledDeviceIsAStateChangeOnThePanelAndInTheWindowsMetrics)
{
    sim::FaultSettings replug;
    replug.hangup_after = 60;  // more than a second of polling: the panel shows the link up first
    replug.return_after_ms = 2500;
    StartBoard(replug);
    StartConsole();
    ASSERT_TRUE(form->Health.WriteMetricsTo(metrics).Ok());
    // The states the panel shows as it refreshes, each change once; it
    // refreshes while the log page, where it stands, is shown.
    form->PageControl1->setCurrentWidget(form->TabSheet2);
    TLinkPanel& panel = *form->LinkPanel1;
    std::vector<std::string> states;
    const auto seen = [&] {
        const QString text = panel.StateText->text();
        const std::string state = text.startsWith("Spojeni v poradku od ") ? "up"
            : text.startsWith("Ceka na zarizeni od ")                      ? "waiting"
                                                                           : text.toStdString();
        if (states.empty() || states.back() != state)
            states.push_back(state);
        EXPECT_EQ(panel.StateText->accessibleDescription(), text);
        return states.size() >= 3 && states.back() == "up" && states[states.size() - 2] == "waiting"
            && std::count(states.begin(), states.end(), "up") >= 2;
    };
    ASSERT_TRUE(RunUntil(seen, 20000)) << testing::PrintToString(states);
    // Waiting before the bring-up, up, waiting for the pulled device, up.
    EXPECT_EQ(states, (std::vector<std::string>{"waiting", "up", "waiting", "up"}));

    form->close();
    const std::string text = ReadFile(metrics);
    EXPECT_EQ(Metric(text, "merovin_link_up"), 1);
    EXPECT_EQ(Metric(text, "merovin_link_state_changes_total"), 3);  // down at the start, up, gone, back
}

}  // namespace
