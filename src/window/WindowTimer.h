// A repeating window timer that is switched on and off. Switching on a
// timer that is already on changes nothing (its next expiry stays where it
// was); switching it off stops it.
#pragma once
#include <QObject>
#include <QTimer>

class TWindowTimer : public QObject {
    Q_OBJECT
public:
    explicit TWindowTimer(QObject* parent = nullptr, int intervalMs = 100);

    bool Enabled() const { return timer_.isActive(); }
    void SetEnabled(bool enabled);

    int Interval() const { return timer_.interval(); }
    // A running timer starts its interval anew.
    void SetInterval(int ms);

    // Milliseconds to the next expiry, -1 when off.
    int RemainingTime() const { return timer_.remainingTime(); }

signals:
    void Timer();

private:
    QTimer timer_;
};
