// The real window, offscreen, against the board simulator on a
// pseudo-terminal: what the operator sees and what the board received.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Simulator.h"
#include "TempDir.h"
#include "window/QtEventPump.h"
#include "window/UHlav.h"

// "dd.mm.yy hh:mm:ss", as the window and the tool show a clock, as seconds;
// -1 when the text is not a time.
long long ClockSeconds(const std::string& text);

// Whether a line (of the log page, say) holds part.
inline bool Contains(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the board (with the given faults) and the window on COM1; COM1 is
    // boardLink when that is set (the board keeps it pointing at its device).
    void StartBoard(const sim::FaultSettings& faults = {}, int baud = 0);
    void StartConsole(const std::string& extraSettings = "");

    // Handles window events for ms milliseconds.
    void RunFor(int ms);
    // Handles window events until pred holds or timeoutMs passes; returns pred().
    bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
    // After "Stop" or "1x": handles window events until the last tick has
    // ended and the timer stays off (a tick runs inside the event handling,
    // so between two rounds of it none is running).
    bool RunUntilPollingStops(int timeoutMs = 5000);

    std::vector<std::string> LogLines() const;
    // Texts of the frames the board received, in order.
    std::vector<std::string> Received() const;
    // How many frames with this text the board received.
    int ReceivedCount(const std::string& text) const;

    TempDir temp;  // private folder of the test: settings file, device links
    const std::string& dir = temp.Dir();
    std::string settingsPath;
    std::string boardLink;
    std::unique_ptr<sim::Simulator> board;
    std::unique_ptr<TForm1> form;
    TQtEventPump pump;
};
