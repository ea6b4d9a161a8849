// Faults the board can be made to show on demand, drawn per answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Frame.h"
#include "Random.h"

namespace sim {

// How often a fault strikes: never, with a probability per answer, or on
// each of the next `count` answers.
struct FaultRate {
    double probability = 0.0;  // 0..1, used when count is 0
    int count = 0;             // > 0: the next `count` answers

    static FaultRate Never() { return {}; }
    static FaultRate Always() { return {1.0, 0}; }
    static FaultRate Next(int n) { return {0.0, n}; }
    static FaultRate Chance(double p) { return {p, 0}; }
    bool Off() const { return count <= 0 && probability <= 0.0; }
};

// "0.25" is a probability, "3x" the next three answers, "0" never.
std::optional<FaultRate> ParseFaultRate(std::string_view text);
std::string FormatFaultRate(const FaultRate& r);

struct FaultSettings {
    FaultRate no_answer;      // the board stays silent
    FaultRate bad_checksum;   // the checksum byte is off by one
    FaultRate wrong_address;  // the answer carries the next address (7 wraps to 0), summed right
    FaultRate stray;          // stray_count bytes (never ETX) go before the answer
    FaultRate truncate;       // the answer stops after a random part of the frame
    FaultRate no_cr;          // the CR is left out; the checksum covers address and text
    FaultRate noise;          // a stream of stray bytes for noise_ms, then the answer
    FaultRate late;           // the answer leaves late_ms after the request instead of at once
    int stray_count = 4;
    int noise_ms = 1000;
    int late_ms = 600;
    int hangup_after = 0;      // hang up once after this many frames; 0: never
    int return_after_ms = -1;  // come back on a new device this long after a hang-up; < 0: never
};

// The faults drawn for one answer.
struct AnswerFaults {
    bool no_answer = false;
    bool bad_checksum = false;
    bool wrong_address = false;
    bool stray = false;
    bool truncate = false;
    bool no_cr = false;
    bool noise = false;
    bool late = false;
};

// Draws the faults answer by answer. Every draw takes the same amount from
// the random source whatever strikes, so a seed replays a run exactly.
class FaultPlan {
public:
    FaultPlan(const FaultSettings& settings, std::uint64_t seed);
    AnswerFaults Draw();
    const FaultSettings& Settings() const { return settings_; }
    Random& Rng() { return rng_; }

private:
    bool Strike(FaultRate& rate);
    FaultSettings settings_;  // counts are used up here
    Random rng_;
};

// The answer frame as it goes on the line with the frame faults applied
// (address, checksum, CR, truncation, stray bytes in front). Timing faults
// (late, noise) and no_answer are the sender's business.
Bytes ShapeAnswer(
    char address, std::string_view text, const AnswerFaults& faults, const FaultSettings& settings, Random& rng);

// Stray bytes: random values, never ETX.
Bytes StrayBytes(std::size_t count, Random& rng);

}  // namespace sim
