// The console end to end: bring-up, polling, one-shot commands and the
// polling buttons, against the simulated board.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "ConsoleFixture.h"
#include "protocol/prik_232.h"
#include "window/NumberEdit.h"
#include "window/RadioGroup.h"
#include "window/SpinEdit.h"
#include "window/WindowTimer.h"

namespace {

const std::string Separator(39, '-');

std::vector<std::string> Slice(const std::vector<std::string>& v, size_t from, size_t n)
{
    if (from >= v.size())
        return {};
    return {v.begin() + long(from), v.begin() + long(std::min(v.size(), from + n))};
}

TEST_F(ConsoleTest, BringUpIsLoggedStepByStep)
{
    StartBoard();
    StartConsole();
    const auto log = LogLines();
    const std::vector<std::string> expected = {
        "Start Komunikace",
        Separator,
        "Set param=0",
        "NAM=COM COM=1 BD=9600 BIT=8 PAR=N STO=1 LRB=20000 RS1=0 RS2=0 REC=OFF",
        "Get param=0",
        "PRT Open=0",
        "COM1: low latency not offered",  // a pseudo-terminal has no serial driver to ask
        "PRT Conect=0",
        Separator,
    };
    EXPECT_EQ(Slice(log, 0, expected.size()), expected);
    EXPECT_EQ(form->RadioGroup1->ItemIndex(), 0);
}

TEST_F(ConsoleTest, FirstTicksFillThePageWithTheBoardsValues)
{
    StartBoard();
    StartConsole();
    ASSERT_TRUE(RunUntil([&] { return ReceivedCount("I") >= 2; }));
    // Every default query was asked, in the order of the cycle.
    const auto got = Received();
    const std::vector<std::string> tick = {"4", "1", "3", "H", "I"};
    ASSERT_GE(got.size(), tick.size());
    EXPECT_EQ(Slice(got, 0, 5), tick);

    EXPECT_EQ(form->EditMezi00->text().size(), 9);
    EXPECT_EQ(form->EditMezi00->text()[2], ':');
    EXPECT_EQ(form->EditStop0->text(), "00:00.000") << "a board fresh from start has its stopwatches at zero";
    EXPECT_EQ(form->RadioGroupStop0->ItemIndex(), 0);
    EXPECT_EQ(form->EditMask0->text().size(), 4);
    EXPECT_EQ(form->EditCasDeska->text().size(), 17);
    EXPECT_EQ(form->EditCasPc->text().size(), 17);
    // The simulated board's clock starts from this PC's time (at any hour,
    // midnight included).
    const long long board = ClockSeconds(form->EditCasDeska->text().toStdString());
    const long long pc = ClockSeconds(form->EditCasPc->text().toStdString());
    ASSERT_NE(board, -1);
    ASSERT_NE(pc, -1);
    EXPECT_LE(std::llabs(board - pc), 10) << "the board's clock is the PC's";
    EXPECT_EQ(form->EditVstupy0->text().size(), 9);
    EXPECT_TRUE(form->EditTemp->text().startsWith("2")) << form->EditTemp->text().toStdString();
    // Nothing failed.
    for (const auto& line : LogLines())
        EXPECT_EQ(line.find("**********"), std::string::npos) << line;
}

TEST_F(ConsoleTest, PendingCommandsGoOutOnceInTheirOrder)
{
    StartBoard();
    StartConsole();
    form->Button3->click();  // "Stop": the running or next tick is the last
    ASSERT_TRUE(RunUntilPollingStops());
    const size_t before = Received().size();

    // All twelve buttons, "Mezi 00" clicked twice, and every send box.
    for (QPushButton* b : {form->ButtonMezi13, form->ButtonNuluj1, form->ButtonStart1, form->ButtonMezi00,
             form->ButtonMezi00, form->ButtonStart0, form->ButtonMezi01, form->ButtonMezi02, form->ButtonMezi03,
             form->ButtonNuluj0, form->ButtonMezi10, form->ButtonMezi11, form->ButtonMezi12})
        b->click();
    for (auto* b : {form->ButtonStart0, form->ButtonMezi00, form->ButtonMezi13})
        EXPECT_FALSE(b->isEnabled());
    form->RadioGroupModZobr->Item(3)->click();  // "D Datum"
    EXPECT_FALSE(form->RadioGroupModZobr->isEnabled());
    form->Edit1->setText("AB.CD.EF");
    form->CheckBoxText->setChecked(true);
    form->CheckBoxMaska->setChecked(true);
    form->NumberEdit1->SetValue(255);
    form->CheckBoxOut0->setChecked(true);
    for (QCheckBox* c :
        {form->CheckBoxMezi, form->CheckBoxCas, form->CheckBoxStop, form->CheckBoxVstupy, form->CheckBoxTemp})
        c->setChecked(false);

    form->Button6->click();  // "1x"
    ASSERT_TRUE(RunUntilPollingStops());
    const std::vector<std::string> expected
        = {"5", "6", "7", "8", "9", "F", "G", "A", "B", "C", "D", "E", "0AB.CD.EF", "KFF", "L00FF", "JD"};
    EXPECT_EQ(Slice(Received(), before, 100), expected);
    for (QPushButton* b : {form->ButtonStart0, form->ButtonMezi00, form->ButtonNuluj1, form->ButtonMezi13})
        EXPECT_TRUE(b->isEnabled());
    EXPECT_FALSE(form->CheckBoxText->isChecked());
    EXPECT_FALSE(form->CheckBoxMaska->isChecked());
    EXPECT_FALSE(form->CheckBoxOut0->isChecked());
    const auto events = board->Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "mode D"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "out0 00FF"), events.end());
}

TEST_F(ConsoleTest, SetClockWithTheClockQueryShowsTheSetTime)
{
    StartBoard();
    StartConsole();
    form->Button3->click();
    ASSERT_TRUE(RunUntilPollingStops());
    const size_t before = Received().size();
    form->CheckBoxNastavCas->setChecked(true);
    form->Button6->click();
    ASSERT_TRUE(RunUntilPollingStops());
    EXPECT_FALSE(form->CheckBoxNastavCas->isChecked());
    const auto got = Slice(Received(), before, 100);
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(got[1], "1") << "the clock query of step 3 comes first";
    EXPECT_EQ(got[3].substr(0, 1), "2") << "then the set-clock request of step 5";
    // The board took the digits as the PC's time (to the second, give or
    // take a little for a loaded machine; compared as times, so that a
    // minute's or a day's turn in between does not matter) ...
    const auto events = board->Events();
    const auto set = std::find_if(
        events.begin(), events.end(), [](const std::string& e) { return e.rfind("clock set ", 0) == 0; });
    ASSERT_NE(set, events.end());
    const long long pc = ClockSeconds(form->EditCasPc->text().toStdString());
    const long long sent = ClockSeconds(set->substr(10));
    ASSERT_NE(pc, -1);
    ASSERT_NE(sent, -1) << *set;
    EXPECT_LE(std::llabs(sent - pc), 2) << *set;
    // ... and its answer shows that time.
    const long long shown = ClockSeconds(form->EditCasDeska->text().toStdString());
    EXPECT_LE(std::llabs(shown - sent), 2) << form->EditCasDeska->text().toStdString();
}

TEST_F(ConsoleTest, StopThenOneTickThenStartResumes)
{
    StartBoard();
    StartConsole();
    ASSERT_TRUE(RunUntil([&] { return ReceivedCount("4") >= 1; }));
    form->Button3->click();
    ASSERT_TRUE(RunUntilPollingStops());
    const int stopped = ReceivedCount("4");
    RunFor(500);  // five polling intervals in which nothing may be sent
    EXPECT_EQ(ReceivedCount("4"), stopped) << "no tick after Stop";
    form->Button6->click();
    ASSERT_TRUE(RunUntilPollingStops());
    EXPECT_EQ(ReceivedCount("4"), stopped + 1) << "1x runs exactly one tick";
    form->Button5->click();
    EXPECT_TRUE(RunUntil([&] { return ReceivedCount("4") >= stopped + 3; })) << "Start resumes polling";
}

TEST_F(ConsoleTest, StartAndOneShotDuringATickNeverStartASecondTick)
{
    sim::FaultSettings slow;
    slow.late = sim::FaultRate::Always();
    slow.late_ms = 150;  // each answer takes a while: the tick is long
    StartBoard(slow);
    StartConsole();
    ASSERT_TRUE(RunUntil([&] { return ReceivedCount("4") >= 1; }));
    // Press "Start" and "1x" every 30 ms: the presses arrive as events, so
    // most of them are handled inside the waits of a running tick.
    QTimer presses;
    QObject::connect(&presses, &QTimer::timeout, [&] {
        form->Button5->click();
        form->Button6->click();
    });
    presses.start(30);
    RunFor(2000);
    presses.stop();
    RunFor(1000);
    // Ticks that overlapped would interleave their queries.
    const auto got = Received();
    const std::vector<std::string> order = {"4", "1", "3", "H", "I"};
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], order[i % order.size()]) << "frame " << i;
    EXPECT_EQ(LogLines().size(), 9u) << "the bring-up only: every exchange succeeded";
}

TEST_F(ConsoleTest, SilentBoardGivesFiveFailuresPerTickAndClearsRequests)
{
    sim::FaultSettings silent;
    silent.no_answer = sim::FaultRate::Always();
    StartBoard(silent);
    StartConsole();
    form->ButtonStart1->click();
    const size_t first = LogLines().size();
    // One tick: five queries and the pending "Start 1", 0.4 s each.
    ASSERT_TRUE(RunUntil([&] { return form->ButtonStart1->isEnabled(); }, 6000));
    ASSERT_TRUE(RunUntil([&] { return LogLines().size() >= first + 6; }, 3000));
    const auto lines = Slice(LogLines(), first, 6);
    for (const auto& l : lines)
        EXPECT_EQ(l, "**********  Chybi odpoved");
    EXPECT_EQ(form->EditTemp->text(), "EditTemp");
    EXPECT_EQ(form->EditMezi00->text(), "EditMezi00");
    EXPECT_EQ(ReceivedCount("A"), 1) << "a failed request is not retried";
}

TEST_F(ConsoleTest, ChangedAddressReachesTheNextFrame)
{
    StartBoard();
    StartConsole();
    ASSERT_TRUE(RunUntil([&] { return ReceivedCount("I") >= 1; }));
    form->SpinEdit1->setText("5");
    EXPECT_EQ(form->Link.BoardAddress(), '5');
    ASSERT_TRUE(RunUntil([&] {
        for (const auto& r : board->RecordedFrames())
            if (r.frame.address == '5')
                return true;
        return false;
    }));
    // The board at address 0 ignores frames for board 5: the console reports the silence.
    ASSERT_TRUE(RunUntil([&] {
        const auto log = LogLines();
        return std::count(log.begin(), log.end(), "**********  Chybi odpoved") >= 1;
    }));
}

TEST_F(ConsoleTest, PortSwitchTakesTheLinkDownAndReportsAMissingDevice)
{
    StartBoard();
    StartConsole();
    ASSERT_TRUE(RunUntil([&] { return ReceivedCount("4") >= 1; }));
    const size_t before = LogLines().size();
    form->RadioGroup1->Item(1)->click();  // "Com2": mapped to a device that does not exist
    ASSERT_TRUE(RunUntil(
        [&] {
            const auto log = LogLines();
            return std::find(log.begin() + long(before), log.end(), "PRT Conect=65535") != log.end();
        },
        6000));
    const auto log = Slice(LogLines(), before, 100);
    const auto at = [&](const std::string& s) { return std::find(log.begin(), log.end(), s) - log.begin(); };
    ASSERT_LT(size_t(at("PRT disconnect")), log.size());
    EXPECT_EQ(at("PRT close"), at("PRT disconnect") + 1);
    EXPECT_EQ(log[size_t(at("PRT disconnect")) - 1], Separator);
    EXPECT_NE(
        std::find(log.begin(), log.end(), "NAM=COM COM=2 BD=9600 BIT=8 PAR=N STO=1 LRB=20000 RS1=0 RS2=0 REC=OFF"),
        log.end());
    EXPECT_EQ(at("PRT Open=256") + 2, at("PRT Conect=65535"));
    const std::string reason = log[size_t(at("PRT Open=256")) + 1];
    EXPECT_NE(reason.find(dir + "/missing-device"), std::string::npos) << reason;
    EXPECT_NE(reason.find("does not exist"), std::string::npos) << reason;
    EXPECT_EQ(form->Link.ComIndex(), 1);
}

// What the settings file says wrongly is said once on the log page, after
// "Start Komunikace", with what was used; the console goes on with it.
TEST_F(ConsoleTest, SettingsNotUsedAsWrittenAreSaidOnceOnTheLogPage)
{
    StartBoard();
    const std::string written = "[General]\nADR=9\n[Port]\nCOM1=/dev/ttyUSB0\n";
    StartConsole(written);
    ASSERT_TRUE(RunUntil([&] { return ReceivedCount("I") >= 2; }));
    const auto log = LogLines();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "Start Komunikace");
    EXPECT_EQ(log[1], settingsPath + " line 6: [Port] is not a section of this program; it is not read");
    EXPECT_EQ(log[2], settingsPath + ": [General] ADR=9 is outside 0 to 7; 7 is used");
    EXPECT_EQ(log[3], Separator);
    EXPECT_EQ(std::count_if(
                  log.begin(), log.end(), [](const std::string& l) { return l.find("ADR=9") != std::string::npos; }),
        1);
    EXPECT_EQ(form->Link.BoardAddress(), '7');
    EXPECT_NE(ReadFile(settingsPath).find(written), std::string::npos) << "the file is not rewritten to fix it";
}

TEST_F(ConsoleTest, NoTickTouchesTheLinkBeforeTheWindowIsShown)
{
    StartBoard();
    std::ofstream(settingsPath) << "[Ports]\nCOM1=" << board->DevicePath() << "\n";
    form = std::make_unique<TForm1>(settingsPath);
    ASSERT_TRUE(form->Timer1->Enabled()) << "the timer runs from the window's creation";
    RunFor(350);  // three timer events, with no link yet
    EXPECT_EQ(form->Link.Channel(), nullptr);
    EXPECT_TRUE(Received().empty());
    form->show();
    ASSERT_TRUE(RunUntil([&] { return ReceivedCount("4") >= 1; }));
}

TEST_F(ConsoleTest, PortChosenDuringATickIsBroughtUpWhenTheTickHasEnded)
{
    sim::FaultSettings slow;
    slow.late = sim::FaultRate::Always();
    slow.late_ms = 100;  // a tick of about half a second
    StartBoard(slow);
    StartConsole();
    // Choose "Com2" as soon as the second tick has sent its first query: the
    // choice is handled inside that tick's wait for the answer.
    bool chosen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!chosen && ReceivedCount("4") >= 2) {
            chosen = true;
            form->RadioGroup1->Item(1)->click();
        }
    });
    watch.start(5);
    ASSERT_TRUE(RunUntil(
        [&] {
            const auto log = LogLines();
            return std::find(log.begin(), log.end(), "PRT Conect=65535") != log.end();
        },
        8000));
    watch.stop();
    EXPECT_EQ(form->Link.ComIndex(), 1);
    // The tick finished its five exchanges on the old link before it went down.
    EXPECT_EQ(ReceivedCount("I"), 2);
    for (const auto& line : LogLines())
        EXPECT_EQ(line.find("**********"), std::string::npos) << line;
}

TEST_F(ConsoleTest, StopwatchCommandsShowInTheLapFields)
{
    StartBoard();
    StartConsole();
    ASSERT_TRUE(RunUntil([&] { return ReceivedCount("4") >= 1; }));
    form->ButtonStart0->click();
    ASSERT_TRUE(RunUntil([&] { return ReceivedCount("5") == 1; }));
    RunFor(150);
    form->ButtonMezi01->click();
    // The lap shows in the tick after the one that took it.
    ASSERT_TRUE(RunUntil([&] { return form->EditStav0->text() == "0010"; }));
    EXPECT_EQ(form->RadioGroupStop0->ItemIndex(), 1) << "MEZICASY";
    EXPECT_NE(form->EditMezi01->text(), "00:00.000");
    EXPECT_EQ(form->EditMezi00->text(), "00:00.000");
    EXPECT_EQ(form->EditMezi02->text(), "00:00.000");
    EXPECT_EQ(form->RadioGroupStop1->ItemIndex(), 0) << "STOP";
    EXPECT_EQ(form->EditStav1->text(), "0000");
    EXPECT_EQ(form->EditMezi11->text(), "00:00.000");
    EXPECT_NE(form->EditStop0->text(), "00:00.000") << "stopwatch 0 runs";
    EXPECT_EQ(form->EditStop1->text(), "00:00.000");

    form->ButtonNuluj0->click();
    ASSERT_TRUE(RunUntil([&] { return form->EditStav0->text() == "0000"; }));
    EXPECT_EQ(form->RadioGroupStop0->ItemIndex(), 0);
    EXPECT_EQ(form->EditMezi01->text(), "00:00.000");
}

}  // namespace
