// What wakes the window's event loop for a descriptor turning readable
// (QSocketNotifier): the core's waits on POSIX, and the end signals. On
// Windows the end signals' event, through QWinEventNotifier (no socket); the
// core's waits there wait on their handles themselves (win/QtEventPumpWin.cpp).
#pragma once
#include <functional>
#include <memory>

class QObject;

class TReadyNotifier {
public:
    // handle: a descriptor, or on Windows the number of a platform wait.
    // fired runs in the event loop when input waits; the notifier has then
    // switched itself off, so input that stays cannot wake the loop again.
    TReadyNotifier(int handle, std::function<void()> fired);
    ~TReadyNotifier();
    TReadyNotifier(const TReadyNotifier&) = delete;
    TReadyNotifier& operator=(const TReadyNotifier&) = delete;

    int Handle() const { return handle_; }
    // Switches watching on (readied anew each time) or off.
    void Watch(bool on);

private:
    int handle_;
    std::function<void()> fired_;
    std::unique_ptr<QObject> notifier_;
};
