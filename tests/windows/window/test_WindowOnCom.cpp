// The window on Windows, run under Wine against the board simulator, whose
// pseudo-terminal the Wine prefix maps as a COM port
// (tests/windows/run-window.sh). The environment names the port and the
// simulator's record of request frames and its event lines, as Windows paths:
//   MEROVIN_TEST_PORT=COM5
//   MEROVIN_TEST_RECORD=Z:\...\frames.log   MEROVIN_TEST_EVENTS=Z:\...\board.out
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "channels/Units.h"
#include "platform/Events.h"
#include "platform/SerialDevice.h"
#include "protocol/Frames.h"
#include "window/QtEventPump.h"
#include "window/UHlav.h"

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// How many times the simulator recorded a request frame, given as the hex
// bytes its record writes ("01 30 35 0D 72").
int FramesRecorded(const std::string& hex)
{
    std::istringstream lines(ReadAll(Env("MEROVIN_TEST_RECORD")));
    int n = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find(" " + hex + " ") != std::string::npos)
            ++n;
    return n;
}

std::string Hex(const std::string& bytes)
{
    std::string text;
    char byte[4];
    for (unsigned char b : bytes) {
        std::snprintf(byte, sizeof byte, "%02X ", b);
        text += byte;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

// Handles window events until pred holds or ms pass.
bool RunUntil(const std::function<bool()>& pred, int ms = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// ---- The wait of the core on the COM port's handle ---------------------------

struct ComWaitTest : ::testing::Test {
    TQtEventPump pump;
    platform::SerialDevice port;
    bool watchdogFired = false;
    QTimer watchdog;

    void SetUp() override
    {
        ASSERT_TRUE(port.Open(Env("MEROVIN_TEST_PORT")));
        ASSERT_TRUE(port.ApplyLine({9600, 8, platform::SerialParity::None, 1}));
        port.PurgeInput();
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [this] { watchdogFired = true; });
        watchdog.start(10000);
    }
};

TEST_F(ComWaitTest, EndsWhenTheBoardsAnswerComes)
{
    const std::string query = Board::RequestFrame('0', "I");  // the temperature
    size_t taken = 0;
    ASSERT_TRUE(port.WriteBlock(reinterpret_cast<const uint8_t*>(query.data()), query.size(), taken));
    // As the core waits: again after each window event, until the port has input.
    bool readable = false;
    while (!readable && !watchdogFired)
        readable = pump.WaitForEvents(port.Handle(), 60000);
    EXPECT_TRUE(readable) << "ended by the answer";
    EXPECT_FALSE(watchdogFired);
    // The whole answer is taken (up to its CR and checksum), so that the
    // next test finds a silent line.
    std::string answer;
    uint8_t b = 0;
    while (!watchdogFired && (answer.size() < 2 || answer[answer.size() - 2] != '\r')) {
        if (port.ReadByte(b))
            answer += char(b);
        else
            pump.WaitForEvents(port.Handle(), 1000);
    }
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0], Board::AnswerFrame('0', "I")[0]) << "an answer frame begins with its start byte";
}

TEST_F(ComWaitTest, EndsForAWindowEventWhileTheLineIsSilent)
{
    for (const bool micros : {false, true}) {
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        const bool readable = micros ? pump.WaitForEventsMicros(port.Handle(), 60'000'000)
                                     : pump.WaitForEvents(port.Handle(), 60000);
        EXPECT_FALSE(readable) << (micros ? "fine wait" : "wait");
        EXPECT_TRUE(ran);
        EXPECT_FALSE(watchdogFired);
    }
}

TEST_F(ComWaitTest, EndsAtItsTimeOnASilentLine)
{
    EXPECT_FALSE(pump.WaitForEvents(port.Handle(), 30));
    EXPECT_FALSE(pump.WaitForEventsMicros(port.Handle(), 2500));
    EXPECT_FALSE(watchdogFired);
}

// ---- The window on the board --------------------------------------------------

struct WindowOnComTest : ::testing::Test {
    TQtEventPump pump;
    std::string settings = Env("MEROVIN_TEST_SETTINGS");
    std::unique_ptr<TForm1> form;

    void SetUp() override
    {
        std::ofstream(settings, std::ios::binary)
            << "[General]\r\nCOM=0\r\nADR=0\r\n[Ports]\r\nCOM1=" << Env("MEROVIN_TEST_PORT") << "\r\n";
        platform::SetEventPump(&pump);
        form = std::make_unique<TForm1>(settings);
        form->show();  // showing starts the link's set-up and the polling
    }
    void TearDown() override
    {
        form.reset();
        platform::SetEventPump(nullptr);
    }
};

TEST_F(WindowOnComTest, FieldsShowTheBoardsValues)
{
    bool number = false;
    ASSERT_TRUE(RunUntil([&] {
        form->EditTemp->text().toDouble(&number);
        return number;
    })) << "temperature field: " << form->EditTemp->text().toStdString();
    // The simulated board 0 starts at 23.00 degrees and wanders 2.50 either side.
    const double temp = form->EditTemp->text().toDouble();
    EXPECT_GE(temp, 20.5);
    EXPECT_LE(temp, 25.5);
    const QRegularExpression clock(QStringLiteral(R"(^\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d$)"));
    EXPECT_TRUE(RunUntil([&] { return clock.match(form->EditCasDeska->text()).hasMatch(); }))
        << "board's clock: " << form->EditCasDeska->text().toStdString();
}

TEST_F(WindowOnComTest, APressSendsExactlyOneFrameAndTheLapComesBack)
{
    const std::string start = Hex(Board::RequestFrame('0', "5"));
    const std::string lap = Hex(Board::RequestFrame('0', "6"));
    ASSERT_TRUE(RunUntil([&] { return FramesRecorded(Hex(Board::RequestFrame('0', "I"))) > 0; })) << "the polling runs";
    const int startsBefore = FramesRecorded(start);
    const std::string temperature = Hex(Board::RequestFrame('0', "I"));
    form->ButtonStart0->click();
    ASSERT_TRUE(RunUntil([&] { return FramesRecorded(start) > startsBefore; }));
    // A request goes out in the tick after the press; two whole ticks later
    // a repeat would have gone out too.
    const int queriesThen = FramesRecorded(temperature);
    ASSERT_TRUE(RunUntil([&] { return FramesRecorded(temperature) >= queriesThen + 2; }));
    EXPECT_EQ(FramesRecorded(start), startsBefore + 1);

    const int lapsBefore = FramesRecorded(lap);
    form->ButtonMezi00->click();
    // The board's own word for the lap it took, and the window's field.
    const QRegularExpression lapEvent(QStringLiteral(R"(lap 0 0 (\d\d:\d\d\.\d\d\d))"));
    QString taken;
    ASSERT_TRUE(RunUntil([&] {
        const auto match = lapEvent.match(QString::fromStdString(ReadAll(Env("MEROVIN_TEST_EVENTS"))));
        taken = match.hasMatch() ? match.captured(1) : QString();
        return !taken.isEmpty();
    }));
    EXPECT_TRUE(RunUntil([&] { return form->EditMezi00->text() == taken; }))
        << "board: " << taken.toStdString() << ", window: " << form->EditMezi00->text().toStdString();
    EXPECT_EQ(FramesRecorded(lap), lapsBefore + 1);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    InitUnits();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
