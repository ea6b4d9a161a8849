/*
 * Puts the real window and a simulated board into one test process and lets a test watch both
 * ends. StartBoard goes before StartConsole, because the settings written there name the board's
 * device and showing the window opens the port. After that the window moves on only while RunFor
 * or RunUntil handles its events. LogLines and Received then read what each side has seen, and
 * TearDown takes it all apart for the next test.
 */
#include "ConsoleFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "channels/ChnVirtW.h"
#include "channels/Units.h"
#include "platform/Events.h"
#include "platform/PortMap.h"
#include "protocol/prik_232.h"
#include "window/Memo.h"
#include "window/WindowTimer.h"

namespace {

// One application serves the whole process. The dispatcher has to be chosen before QApplication is
// constructed, and argc and argv are static because QApplication keeps referring to them.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "e2e_tests";
    static char* argv[] = {name, nullptr};
    TQtEventPump::ChooseEventDispatcher();  // as the program does
    static QApplication app(argc, argv);
    return app;
}

}  // namespace

// Text left over after the seconds is refused too. timegm reads the fields as UTC, so differences
// between two clocks don't depend on the time zone: 14:05:09 to 14:05:11 is 2.
long long ClockSeconds(const std::string& text)
{
    std::tm t{};
    const char* end = strptime(text.c_str(), "%d.%m.%y %H:%M:%S", &t);
    if (!end || *end != '\0')
        return -1;
    return timegm(&t);
}

void ConsoleTest::SetUp()
{
    App();
    static bool unitsStarted = false;
    if (!unitsStarted) {
        InitUnits();
        unitsStarted = true;
    }
    settingsPath = temp.Path("Merovin.ini");
    platform::SetEventPump(&pump);
}

void ConsoleTest::TearDown()
{
    // The window goes first, while its event pump and the board's device still exist. A test that
    // never called StartConsole has no form.
    if (form) {
        form->StopPolling = true;
        form->close();
        form.reset();
    }
    platform::SetEventPump(nullptr);
    platform::ClearPortDevices();
    board.reset();
}

void ConsoleTest::StartBoard(const sim::FaultSettings& faults, int baud)
{
    sim::Options o;
    o.baud = baud;
    o.turnaround_ms = 1;
    o.faults = faults;
    o.link = boardLink;
    board = std::make_unique<sim::Simulator>(o);
    board->Start();
}

void ConsoleTest::StartConsole(const std::string& extraSettings)
{
    std::ofstream ini(settingsPath);
    // A set boardLink wins over the started board's own path; with neither, COM1 names a device
    // missing from the test's folder.
    const std::string com1 = !boardLink.empty() ? boardLink : board ? board->DevicePath() : dir + "/no-board";
    ini << "[Ports]\nCOM1=" << com1 << "\n"
        << "COM2=" << dir << "/missing-device\n"
        << extraSettings;
    ini.close();
    form = std::make_unique<TForm1>(settingsPath);
    form->show();  // brings the link up
    // The bring-up runs right after the window appears and ends with the
    // second separator line (nine lines in all when the port opens);
    // polling starts one interval later.
    ASSERT_TRUE(RunUntil([&] { return LogLines().size() >= 9; }, 4000));
}

void ConsoleTest::RunFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        platform::WaitForInputOrEvents(-1, uint32_t(ms - t.elapsed()));
}

bool ConsoleTest::RunUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before any waiting, so one that already holds returns without
    // handling events. The wait is cut into 10 ms steps because the condition may depend on the
    // board, whose changes need not wake the window.
    while (!pred()) {
        if (t.elapsed() >= timeoutMs)
            return pred();
        platform::WaitForInputOrEvents(-1, 10);
    }
    return true;
}

bool ConsoleTest::RunUntilPollingStops(int timeoutMs)
{
    return RunUntil([&] { return !form->Timer1->Enabled(); }, timeoutMs);
}

std::vector<std::string> ConsoleTest::LogLines() const
{
    std::vector<std::string> lines;
    if (!form)
        return lines;
    for (int i = 0; i < form->Memo1->Count(); ++i)
        lines.push_back(form->Memo1->Line(i).toStdString());
    return lines;
}

std::vector<std::string> ConsoleTest::Received() const
{
    std::vector<std::string> texts;
    for (const auto& r : board->RecordedFrames())
        texts.push_back(r.frame.text);
    return texts;
}

int ConsoleTest::ReceivedCount(const std::string& text) const
{
    int n = 0;
    for (const auto& t : Received())
        n += t == text;
    return n;
}
