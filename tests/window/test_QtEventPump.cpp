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
    EXPECT_TRUE(pump.WaitForEvents(fds[0], 60000)) << "reported readable";
    EXPECT_FALSE(watchdogFired);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(EventPumpTest, WaitEndsWhenAnEventWasHandled)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    EXPECT_FALSE(pump.WaitForEvents(fds[0], 60000)) << "ended by the event, not by the descriptor";
    EXPECT_TRUE(ran);
    EXPECT_FALSE(watchdogFired);

    ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    EXPECT_FALSE(pump.WaitForEventsMicros(fds[0], 60'000'000));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(watchdogFired);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(EventPumpTest, HungUpDescriptorEndsTheWaitAsReadable)
{
    // A pipe whose writer is gone reports a hang-up for ever, as a serial
    // adapter does once it is pulled out. The wait ends at once and says so;
    // its reader finds nothing to read and stops watching (BoardLink).
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    EXPECT_TRUE(pump.WaitForEvents(fds[0], 60000));
    EXPECT_FALSE(watchdogFired);
    close(fds[0]);
}

TEST_F(EventPumpTest, WaitEndsWhenItsTimeIsUp)
{
    EXPECT_FALSE(pump.WaitForEvents(-1, 1));
    EXPECT_FALSE(watchdogFired);

    // The fine wait never ends before its time, and a readable timer left
    // from one wait does not end the next at once.
    for (uint32_t us : {1500u, 700u, 2300u}) {
        QElapsedTimer t;
        t.start();
        pump.WaitForEventsMicros(-1, us);
        EXPECT_GE(t.nsecsElapsed(), qint64(us) * 1000) << us << " us";
    }
    EXPECT_FALSE(watchdogFired);
}

}  // namespace
