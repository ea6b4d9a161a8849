// The window's event processing as the core's waits use it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "window/QtEventPump.h"

namespace {

// A wait that is ended by the watchdog below did not end for its own reason.
struct EventPumpTest : ::testing::Test {
    TQtEventPump pump;
    bool watchdogFired = false;
    QTimer watchdog;
    void SetUp() override
    {
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [this] { watchdogFired = true; });
        watchdog.start(5000);
    }
};

TEST_F(EventPumpTest, ProcessPendingHandlesQueuedEvents)
{
    bool ran = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
    pump.ProcessPending();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(watchdogFired);
}

TEST_F(EventPumpTest, WaitEndsWhenTheDescriptorIsReadable)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    pump.WaitForEvents(fds[0], 60000);
    EXPECT_FALSE(watchdogFired);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(EventPumpTest, WaitEndsWhenAnEventWasHandled)
{
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    pump.WaitForEvents(-1, 60000);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(watchdogFired);
}

TEST_F(EventPumpTest, HungUpDescriptorDoesNotTurnTheWaitIntoASpin)
{
    // A pipe whose writer is gone reports a hang-up for ever, as a serial
    // adapter does once it is pulled out.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    QElapsedTimer t;
    t.start();
    int waits = 0;
    while (t.elapsed() < 200) {
        pump.WaitForEvents(fds[0], 50);
        ++waits;
    }
    EXPECT_LT(waits, 50) << "each wait should last its time, not return at once";
    close(fds[0]);
}

TEST_F(EventPumpTest, WaitEndsWhenItsTimeIsUp)
{
    pump.WaitForEvents(-1, 1);
    EXPECT_FALSE(watchdogFired);
}

}  // namespace
