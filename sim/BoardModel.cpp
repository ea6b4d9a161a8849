/*
 * Keeps the state of one simulated board and turns a command into an answer and a list of event
 * texts. Handle picks the action by the first character: commands with a payload are checked and
 * carried out first, then the single-character ones; a refused or unknown command leaves the
 * answer empty. Nothing runs in the background. The clock and the stopwatches are worked out from
 * stored start points when asked for, while temperature and inputs are caught up by Drift just
 * before they are read. Numbers in answers go out lowest digit first.
 */
#include "BoardModel.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "Frame.h"
#include "Windows1250.h"

namespace sim {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
// The month must be 1 to 12, as it indexes the table; SetClock checks that before it calls.
int DaysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// The board's calendar counted in milliseconds as if it were UTC, so that
// adding elapsed time and breaking it down again needs no time zone.
std::int64_t ToMs(const DateTime& t)
{
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

DateTime FromMs(std::int64_t ms)
{
    // Division rounds towards zero, so times before 1970 need one second less: -1500 ms gives -1,
    // then -2, the second that contains it.
    std::int64_t secs = ms / 1000;
    if (ms < 0 && ms % 1000)
        --secs;
    const auto tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Two decimal digits, units first.
void PutUnitsFirst(std::string& out, int value)
{
    out.push_back(static_cast<char>('0' + value % 10));
    out.push_back(static_cast<char>('0' + (value / 10) % 10));
}

// Undoes PutUnitsFirst: "73" gives 37. The caller must have checked that both characters exist and
// are digits.
int TwoDigitsUnitsFirst(std::string_view s, std::size_t at) { return (s[at] - '0') + 10 * (s[at + 1] - '0'); }

}  // namespace

DateTime LocalNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t tt = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string FormatDateTime(const DateTime& t)
{
    char buf[32];
    std::snprintf(
        buf, sizeof buf, "%02d.%02d.%02d %02d:%02d:%02d", t.day, t.month, t.year % 100, t.hour, t.minute, t.second);
    return buf;
}

// Seven digits, units first: milliseconds, seconds, minutes. 83456 ms is 1 min 23.456 s and gives
// "6543210". Negative times count as zero, and minutes start again from 0 at 100.
std::string TimeField(std::int64_t ms)
{
    if (ms < 0)
        ms = 0;
    const int millis = static_cast<int>(ms % 1000);
    const int seconds = static_cast<int>((ms / 1000) % 60);
    const int minutes = static_cast<int>((ms / 60000) % 100);
    std::string out;
    out.push_back(static_cast<char>('0' + millis % 10));
    out.push_back(static_cast<char>('0' + (millis / 10) % 10));
    out.push_back(static_cast<char>('0' + millis / 100));
    PutUnitsFirst(out, seconds);
    PutUnitsFirst(out, minutes);
    return out;
}

BoardModel::BoardModel(std::uint64_t seed, NowFn now, std::optional<DateTime> clock_start)
    : now_(std::move(now))
    , rng_(seed)
{
    // One reading serves both, so the clock and the drift count from the same instant.
    const auto t0 = now_();
    clock_set_at_ = t0;
    drifted_to_ = t0;
    clock_ms_at_set_ = ToMs(clock_start ? *clock_start : LocalNow());
    // The starting inputs take the first two draws of the generator; moving them would change what
    // Drift draws for a given seed.
    inputs_[0] = static_cast<std::uint8_t>(rng_.Next());
    inputs_[1] = static_cast<std::uint8_t>(rng_.Next());
}

// The clock never ticks: it is the time last set plus what has passed since.
DateTime BoardModel::Clock() const
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - clock_set_at_).count();
    return FromMs(clock_ms_at_set_ + since);
}

std::int64_t BoardModel::Elapsed(const Stopwatch& w) const
{
    if (!w.running)
        return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_() - w.started).count();
}

// Makes up for the time since the last read in steps of one second, so how often the values are
// read does not set how fast they wander.
void BoardModel::Drift()
{
    if (held_)
        return;
    const auto now = now_();
    auto steps = std::chrono::duration_cast<std::chrono::seconds>(now - drifted_to_).count();
    if (steps <= 0)
        return;
    // Moves on by whole steps, not to now, so the fraction is kept: reads at 1.7 s and 2.2 s each
    // make one step. It must come before the cap, or the seconds beyond 3600 would be replayed at
    // the next read.
    drifted_to_ += std::chrono::seconds(steps);
    steps = std::min<std::int64_t>(steps, 3600);  // after a long quiet spell, an hour's worth
    for (std::int64_t i = 0; i < steps; ++i) {
        // Temperature: a small random step, pulled back towards the centre.
        temperature_ += static_cast<int>(rng_.Between(-4, 4)) + (centre_ - temperature_) / 50;
        // The pull above is a whole-number division: nothing within 49 of the centre, 2 a step at
        // 120 away. The clamp is the hard limit.
        temperature_ = std::clamp(temperature_, centre_ - kWander, centre_ + kWander);
        // Inputs: now and then one bit of one port flips.
        if (rng_.Between(0, 2) == 0) {
            const auto port = rng_.Between(0, 1);
            inputs_[port] ^= static_cast<std::uint8_t>(1u << rng_.Between(0, 7));
        }
    }
}

void BoardModel::CentreTemperature(int hundredths)
{
    // Both are set, so the value starts at its new centre instead of creeping there or being
    // clamped.
    centre_ = hundredths;
    temperature_ = hundredths;
}

BoardModel BoardAt(int address, std::uint64_t seed, NowFn now)
{
    // The address shifts both seed and centre, so boards sharing a seed differ: address 3 adds 3
    // to the seed and 300 hundredths to the centre.
    BoardModel board(seed + static_cast<std::uint64_t>(address), std::move(now));
    board.CentreTemperature(BoardModel::kTemperatureCentre + 100 * address);
    return board;
}

std::uint16_t BoardModel::Temperature()
{
    Drift();
    // A value below zero goes out in two's complement: -100 becomes 0xFF9C.
    return static_cast<std::uint16_t>(temperature_);
}

std::array<std::uint8_t, 2> BoardModel::Inputs()
{
    Drift();
    return inputs_;
}

std::string BoardModel::ClockAnswer() const
{
    // Read once, so all the fields belong to the same second. 31.12.2024 23:59:58 gives
    // "C859532132142".
    const DateTime t = Clock();
    std::string out = "C";
    PutUnitsFirst(out, t.second);
    PutUnitsFirst(out, t.minute);
    PutUnitsFirst(out, t.hour);
    PutUnitsFirst(out, t.day);
    PutUnitsFirst(out, t.month);
    PutUnitsFirst(out, t.year % 100);
    return out;
}

std::string BoardModel::StopwatchAnswer() const
{
    return "S" + TimeField(Elapsed(watches_[0])) + TimeField(Elapsed(watches_[1]));
}

std::string BoardModel::LapAnswer() const
{
    std::string out = "M";
    for (int i = 0; i < 2; ++i) {
        const Stopwatch& w = watches_[i];
        // 0 is not running, 1 is running with laps left, 2 is all four laps taken.
        out.push_back(!w.running ? '0' : w.taken == 0xF ? '2' : '1');
        out.push_back(mask_[i]);
        // One bit per lap taken: laps 0 and 2 give 5.
        out.push_back(kHex[w.taken & 0xF]);
        for (std::int64_t lap : w.lap_ms)
            out += TimeField(lap);
    }
    return out;
}

std::string BoardModel::InputsAnswer()
{
    const auto in = Inputs();
    std::string out = "V";
    for (std::uint8_t port : in) {
        // Low half first: 0x3A goes out as "A3".
        out.push_back(kHex[port & 0xF]);
        out.push_back(kHex[port >> 4]);
    }
    return out;
}

std::string BoardModel::TemperatureAnswer()
{
    const std::uint16_t t = Temperature();
    std::string out = "T";
    // Lowest hex digit first: 2350 is 0x092E and gives "TE290".
    for (int shift = 0; shift < 16; shift += 4)
        out.push_back(kHex[(t >> shift) & 0xF]);
    return out;
}

bool BoardModel::SetClock(std::string_view d)
{
    // The fixed offsets below rely on exactly 12 digits.
    if (d.size() != 12 || !std::all_of(d.begin(), d.end(), IsDigit))
        return false;
    DateTime t;
    t.second = TwoDigitsUnitsFirst(d, 0);
    t.minute = TwoDigitsUnitsFirst(d, 2);
    t.hour = TwoDigitsUnitsFirst(d, 4);
    t.day = TwoDigitsUnitsFirst(d, 6);
    t.month = TwoDigitsUnitsFirst(d, 8);
    t.year = 2000 + TwoDigitsUnitsFirst(d, 10);
    // The month is tested before the day, since DaysInMonth indexes by it. 29.02.24 passes,
    // 29.02.23 does not. A refused time leaves the clock untouched.
    if (t.second > 59 || t.minute > 59 || t.hour > 23 || t.month < 1 || t.month > 12 || t.day < 1
        || t.day > DaysInMonth(t.year, t.month)) {
        return false;
    }
    // These two belong together: Clock adds the time since the second to the first.
    clock_ms_at_set_ = ToMs(t);
    clock_set_at_ = now_();
    return true;
}

void BoardModel::StartWatch(int w, Reply& r)
{
    Stopwatch& s = watches_[w];
    if (s.running)
        return;  // already running: start again changes nothing
    // Clears the laps of the earlier run before the new one starts.
    s = Stopwatch{};
    s.running = true;
    s.started = now_();
    r.events.push_back("start " + std::to_string(w));
}

void BoardModel::TakeLap(int w, int lap, Reply& r)
{
    Stopwatch& s = watches_[w];
    const unsigned bit = 1u << lap;
    if (!s.running || (s.taken & bit))
        return;  // not started, or this lap already taken
    // Measured from the start of the watch, not from the previous lap, so laps may be taken in any
    // order.
    s.lap_ms[lap] = Elapsed(s);
    s.taken |= bit;
    const std::string f = TimeField(s.lap_ms[lap]);
    // Turns the units-first field round for reading: "6543210" is shown as 01:23.456.
    r.events.push_back("lap " + std::to_string(w) + " " + std::to_string(lap) + " "
        + std::string{f[6], f[5], ':', f[4], f[3], '.', f[2], f[1], f[0]});
}

void BoardModel::ResetWatch(int w, Reply& r)
{
    watches_[w] = Stopwatch{};
    r.events.push_back("reset " + std::to_string(w));
}

Reply BoardModel::Handle(std::string_view command)
{
    Reply r;
    const std::string shown = PrintableText(command);
    // Must come before the first character is split off: substr(1) throws on an empty command.
    if (command.empty()) {
        r.events.push_back("unknown");
        return r;
    }
    const char c = command[0];
    const std::string_view payload = command.substr(1);
    auto bad = [&] { r.events.push_back("bad " + shown); };
    auto ack = [&] { r.answer = "A"; };

    // Commands with a payload.
    switch (c) {
    case '0':
        text_ = std::string(payload);
        r.events.push_back("text " + DisplayTextShown(payload));
        r.answer = "O";
        return r;
    case '2':
        if (!SetClock(payload)) {
            bad();
            return r;
        }
        r.events.push_back("clock set " + FormatDateTime(Clock()));
        // Answers with the clock as just set, in the form command 1 uses, not with a plain "A".
        r.answer = ClockAnswer();
        return r;
    case 'J':
        if (payload.size() != 1 || payload[0] < 'A' || payload[0] > 'O') {
            bad();
            return r;
        }
        mode_ = payload[0];
        r.events.push_back(std::string("mode ") + mode_);
        ack();
        return r;
    case 'K':
        // The cast lets characters from 128 up pass where char is signed. Control characters are
        // refused; LapAnswer sends the mask as it is, and a CR there would look like the end of
        // the frame.
        if (payload.size() != 2 || static_cast<unsigned char>(payload[0]) < 32
            || static_cast<unsigned char>(payload[1]) < 32) {
            bad();
            return r;
        }
        mask_ = std::string(payload);
        r.events.push_back("mask " + PrintableText(mask_));
        ack();
        return r;
    case 'L':
        if (payload.size() != 4 || !std::all_of(payload.begin(), payload.end(), IsHexDigit)) {
            bad();
            return r;
        }
        out0_ = std::string(payload);
        r.events.push_back("out0 " + out0_);
        ack();
        return r;
    default:
        break;
    }

    // The rest are single characters.
    const bool known = (c >= '1' && c <= '9') || (c >= 'A' && c <= 'I');
    // A character outside the set is "unknown"; a known one with extra characters, such as "1x",
    // is "bad". Neither gets an answer.
    if (!known) {
        r.events.push_back("unknown " + shown);
        return r;
    }
    if (!payload.empty()) {
        bad();
        return r;
    }
    switch (c) {
    case '1':
        r.answer = ClockAnswer();
        break;
    case '3':
        r.answer = StopwatchAnswer();
        break;
    case '4':
        r.answer = LapAnswer();
        break;
    case '5':
        StartWatch(0, r);
        ack();
        break;
    case '6':
    case '7':
    case '8':
    case '9':
        // 6 to 9 are laps 0 to 3 of watch 0, as B to E are for watch 1. The acknowledgement
        // follows even when TakeLap changes nothing.
        TakeLap(0, c - '6', r);
        ack();
        break;
    case 'A':
        StartWatch(1, r);
        ack();
        break;
    case 'B':
    case 'C':
    case 'D':
    case 'E':
        TakeLap(1, c - 'B', r);
        ack();
        break;
    case 'F':
        ResetWatch(0, r);
        ack();
        break;
    case 'G':
        ResetWatch(1, r);
        ack();
        break;
    case 'H':
        r.answer = InputsAnswer();
        break;
    case 'I':
        r.answer = TemperatureAnswer();
        break;
    default:
        break;
    }
    return r;
}

}  // namespace sim
