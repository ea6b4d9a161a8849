// The end of a session (SIGINT, SIGTERM, SIGHUP): the window closes as at the
// operator's close, from the event loop or from inside a wait of the core,
// and an unwritable settings file neither shows the error box nor holds the end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <memory>

#include "WindowTestSupport.h"
#include "platform/Events.h"
#include "platform/PortMap.h"
#include "window/QtEventPump.h"
#include "window/SessionEnd.h"
#include "window/SpinEdit.h"
#include "window/UHlav.h"
#include "window/WindowTimer.h"

namespace {

const std::string Kept = "; the operator's own\n[Ports]\nCOM1=/dev/serial/by-id/usb-board\n";
const std::string Written = Kept + "\n[General]\nCOM=0\nADR=5\n";

// What the program's start would do to end at once, seen from the test.
struct EndNow {
    int calls = 0;
    int status = -1;
    bool insideWait = false;
    int loopLevel = 0;
    std::string settings;  // the file's text at that moment
};

struct SessionEndTest : ::testing::Test {
    TempDir dir;
    std::string settings = dir.Path("Merovin.ini");
    std::unique_ptr<TForm1> form;
    TQtEventPump pump;
    EndNow ended;

    // A window that is never shown (showing starts the link set-up), with the
    // address 5 set by the operator.
    void Create()
    {
        form = std::make_unique<TForm1>(settings);
        form->Timer1->SetEnabled(false);
        form->SpinEdit1->SetValue(5);
    }
    std::unique_ptr<TSessionEnd> Catch()
    {
        return std::make_unique<TSessionEnd>(*form, [this](int status) {
            ++ended.calls;
            ended.status = status;
            ended.insideWait = platform::InsideWait();
            ended.loopLevel = QThread::currentThread()->loopLevel();
            ended.settings = ReadFile(settings);
            QCoreApplication::exit(42);  // the program's own function does not return
        });
    }
    // The event loop, until something ends it; 99 when nothing does in 10 s.
    static int RunLoop()
    {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(10000);
        return QCoreApplication::exec();
    }
    void SetUp() override
    {
        WriteFile(settings, Kept);
        platform::SetEventPump(&pump);
    }
    void TearDown() override
    {
        platform::SetEventPump(nullptr);
        form.reset();
        platform::ClearPortDevices();
    }
};

TEST_F(SessionEndTest, SignalInTheEventLoopClosesTheWindowAndEndsTheLoop)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        WriteFile(settings, Kept);
        Create();
        auto session = Catch();
        QTimer::singleShot(0, [sig] { std::raise(sig); });
        EXPECT_EQ(RunLoop(), 0);
        EXPECT_EQ(session->ExitStatus(), 0);
        EXPECT_EQ(ended.calls, 0) << "the loop ended, and with it the program's start goes on as usual";
        EXPECT_EQ(ReadFile(settings), Written);
        EXPECT_EQ(form->SettingsFile, nullptr);
    }
}

// A tick waits for an answer; the signal comes meanwhile. The window closes
// inside the wait and the program ends from there, without waiting for the
// rest of the tick.
TEST_F(SessionEndTest, SignalDuringAWaitEndsTheProgramFromInsideIt)
{
    Create();
    auto session = Catch();
    bool waitReturned = false;
    QTimer::singleShot(0, [&] {
        std::raise(SIGTERM);
        platform::WaitForInputOrEvents(-1, 5000);
        waitReturned = true;
    });
    EXPECT_EQ(RunLoop(), 42);
    ASSERT_EQ(ended.calls, 1);
    EXPECT_TRUE(ended.insideWait);
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.settings, Written) << "written before the end";
    EXPECT_EQ(session->ExitStatus(), 0);
    EXPECT_TRUE(waitReturned);
}

TEST_F(SessionEndTest, UnwritableSettingsShowNoBoxAndDoNotHoldTheEnd)
{
    ErrorBoxRecorder box;
    WriteFile(dir.Path("file"), "");  // a plain file where the directory belongs
    settings = dir.Path("file/Merovin.ini");
    Create();
    auto session = Catch();
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    EXPECT_EQ(RunLoop(), 1);
    EXPECT_EQ(session->ExitStatus(), 1);
    EXPECT_TRUE(box.shown.isEmpty());
    EXPECT_EQ(form->SettingsFile, nullptr);
}

// The operator's close failed and its error box waits for a click, in a loop
// of its own; the session ends meanwhile.
TEST_F(SessionEndTest, SignalWhileTheErrorBoxIsOpenEndsTheProgram)
{
    WriteFile(dir.Path("file"), "");  // a plain file where the directory belongs
    settings = dir.Path("file/Merovin.ini");
    Create();
    auto session = Catch();
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(100, [] { std::raise(SIGTERM); });
        form->close();  // shows the box and returns when its loop has ended
    });
    EXPECT_EQ(RunLoop(), 42);
    ASSERT_EQ(ended.calls, 1);
    EXPECT_GT(ended.loopLevel, 1) << "inside the box's loop";
    EXPECT_EQ(ended.status, 1);
}

}  // namespace
