#include "window/WindowTimer.h"

TWindowTimer::TWindowTimer(QObject* parent, int intervalMs)
    : QObject(parent)
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(false);
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &TWindowTimer::Timer);
}

void TWindowTimer::SetEnabled(bool enabled)
{
    if (!enabled)
        timer_.stop();
    else if (!timer_.isActive())
        timer_.start();  // start() would also restart a running timer
}

void TWindowTimer::SetInterval(int ms)
{
    const bool running = timer_.isActive();
    timer_.setInterval(ms);
    if (running)
        timer_.start();
}

// moc's code for the Qt class of WindowTimer.h, compiled with this file (cmake/BuildSpeed.cmake).
#include "moc_WindowTimer.cpp"
