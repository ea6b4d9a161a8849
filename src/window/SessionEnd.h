// The end of a session (SIGINT, SIGTERM, SIGHUP) seen by the window: the
// window closes as at the operator's close, and the program ends.
#pragma once
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class TReadyNotifier;
class TForm1;

class TSessionEnd : public QObject {
    Q_OBJECT
public:
    // Catches the signals (platform/EndSignals) for as long as it lives.
    // endNow finishes the program when a signal comes while the window waits
    // inside an exchange, a bring-up or a modal box, from where the event
    // loop would only be reached once that wait is over; the program's start
    // passes a function that does not return.
    TSessionEnd(TForm1& form, std::function<void(int status)> endNow);
    ~TSessionEnd() override;

    // The program's exit status once a signal has closed the window: 0 when
    // the settings were written, 1 when they could not be.
    std::optional<int> ExitStatus() const { return status_; }

private:
    void SignalCame();

    TForm1& form_;
    std::function<void(int)> endNow_;
    std::unique_ptr<TReadyNotifier> notifier_;
    std::optional<int> status_;
};
