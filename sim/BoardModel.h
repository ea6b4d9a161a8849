// The board behind the serial line: its clock, two stopwatches, two input
// ports, the temperature sensor, and what the console last sent for the
// display (text, mode), the mask and OUT0. Handle() takes one command text
// (the bytes between address and CR of a good request) and gives the answer
// text, or no answer.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Random.h"

namespace sim {

using SteadyClock = std::chrono::steady_clock;
using NowFn = std::function<SteadyClock::time_point()>;

// A date and time as the board's clock counts it (year 2000..2099).
struct DateTime {
    int year = 2000;  // full year
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

DateTime LocalNow();
// "23.11.07 14:05:09"
std::string FormatDateTime(const DateTime& t);

struct Reply {
    std::optional<std::string> answer;  // nothing: the board stays silent
    std::vector<std::string> events;    // one line each, for the operator of the simulator
};

class BoardModel {
public:
    static constexpr int kLaps = 4;
    struct Stopwatch {
        bool running = false;
        SteadyClock::time_point started{};
        std::array<std::int64_t, kLaps> lap_ms{};  // captured lap times
        unsigned taken = 0;                        // bit i: lap i captured
    };

    // now: the steady time source (tests pass a hand-driven one);
    // clock_start: what the board clock shows at construction (default: the
    // PC's local time).
    explicit BoardModel(
        std::uint64_t seed, NowFn now = SteadyClock::now, std::optional<DateTime> clock_start = std::nullopt);

    Reply Handle(std::string_view command);
    // From now on the input ports and the temperature stay as they are.
    void HoldReadings() { held_ = true; }
    // Puts the temperature at `hundredths` and keeps it wandering within
    // kWander of there (default: 23.00 degrees).
    void CentreTemperature(int hundredths);
    static constexpr int kTemperatureCentre = 2300;
    static constexpr int kWander = 250;

    // Current readings, for tests and the event lines.
    DateTime Clock() const;
    std::uint16_t Temperature();  // hundredths of a degree
    std::array<std::uint8_t, 2> Inputs();
    const Stopwatch& Watch(int i) const { return watches_[i]; }
    const std::string& DisplayText() const { return text_; }
    char DisplayMode() const { return mode_; }
    const std::string& Mask() const { return mask_; }
    const std::string& Out0() const { return out0_; }

private:
    std::string ClockAnswer() const;
    std::string StopwatchAnswer() const;
    std::string LapAnswer() const;
    std::string InputsAnswer();
    std::string TemperatureAnswer();
    std::int64_t Elapsed(const Stopwatch& w) const;  // ms since start, 0 when stopped
    bool SetClock(std::string_view digits);
    void StartWatch(int w, Reply& r);
    void TakeLap(int w, int lap, Reply& r);
    void ResetWatch(int w, Reply& r);
    void Drift();  // moves inputs and temperature on, one step per elapsed second

    NowFn now_;
    Random rng_;
    // Board clock: milliseconds of the board's calendar (counted as if UTC)
    // at the steady instant clock_set_at_.
    std::int64_t clock_ms_at_set_ = 0;
    SteadyClock::time_point clock_set_at_;
    std::array<Stopwatch, 2> watches_{};
    std::array<std::uint8_t, 2> inputs_{};
    int temperature_ = kTemperatureCentre;
    int centre_ = kTemperatureCentre;
    bool held_ = false;
    SteadyClock::time_point drifted_to_;
    std::string text_;
    char mode_ = 'A';
    std::string mask_ = "FF";
    std::string out0_ = "0000";
};

// The board at `address` (0..7) of a line: its random stream starts from
// seed + address and its temperature is centred on 23.00 + address degrees,
// so that boards sharing a line answer apart, and a board answers alike
// whichever others share its line. The board at 0 is BoardModel(seed).
BoardModel BoardAt(int address, std::uint64_t seed, NowFn now = SteadyClock::now);

// Seven digits, least significant first: ms units, ms tens, ms hundreds,
// s units, s tens, min units, min tens. Minutes count modulo 100.
std::string TimeField(std::int64_t ms);

}  // namespace sim
