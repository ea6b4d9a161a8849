/*
 * Turns rate texts into fault rates, draws which faults strike an answer, and builds the answer
 * bytes with those faults in them. FaultPlan works on its own copy of the settings, because Strike
 * uses up their counts, and holds the random source of its rolls. What Draw returns goes into
 * ShapeAnswer, which does not act on no_answer, noise or late.
 */
#include "Faults.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace sim {

std::optional<FaultRate> ParseFaultRate(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    if (text.back() == 'x') {
        int n = 0;
        const auto digits = text.substr(0, text.size() - 1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || n < 0) {
            return std::nullopt;
        }
        return FaultRate::Next(n);
    }
    // from_chars for double is not in every library of this age; strtod on a copy.
    const std::string copy(text);
    char* end = nullptr;
    const double p = std::strtod(copy.c_str(), &end);
    // The negated range test also refuses NaN, which compares false with everything.
    if (end != copy.c_str() + copy.size() || !(p >= 0.0 && p <= 1.0))
        return std::nullopt;
    return FaultRate::Chance(p);
}

std::string FormatFaultRate(const FaultRate& r)
{
    if (r.count > 0)
        return std::to_string(r.count) + "x";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", r.probability);
    return buf;
}

FaultPlan::FaultPlan(const FaultSettings& settings, std::uint64_t seed)
    : settings_(settings)
    , rng_(seed ^ 0xFA017u)
{
}

bool FaultPlan::Strike(FaultRate& rate)
{
    const double roll = rng_.Unit();  // drawn always, so the sequence does not depend on the rates
    // A count goes before the probability: Next(3) strikes three times, then its probability of
    // 0.0 decides.
    if (rate.count > 0) {
        --rate.count;
        return true;
    }
    return roll < rate.probability;
}

AnswerFaults FaultPlan::Draw()
{
    AnswerFaults f;
    // The order of these calls decides which roll each fault gets; changing it changes what a
    // given seed replays.
    f.no_answer = Strike(settings_.no_answer);
    f.bad_checksum = Strike(settings_.bad_checksum);
    f.wrong_address = Strike(settings_.wrong_address);
    f.stray = Strike(settings_.stray);
    f.truncate = Strike(settings_.truncate);
    f.no_cr = Strike(settings_.no_cr);
    f.noise = Strike(settings_.noise);
    f.late = Strike(settings_.late);
    return f;
}

Bytes StrayBytes(std::size_t count, Random& rng)
{
    Bytes out;
    out.reserve(count);
    while (out.size() < count) {
        const auto b = static_cast<std::uint8_t>(rng.Next());
        if (b != kEtx)
            out.push_back(b);
    }
    return out;
}

Bytes ShapeAnswer(
    char address, std::string_view text, const AnswerFaults& faults, const FaultSettings& settings, Random& rng)
{
    // The address changes before the frame is built, so the checksum covers the new one: '7' gives
    // (7 + 1) % 8, hence '0'.
    if (faults.wrong_address) {
        const int a = address >= '0' && address <= '7' ? address - '0' : 0;
        address = static_cast<char>('0' + (a + 1) % 8);
    }
    Bytes frame = faults.no_cr ? BuildAnswerFrameWithoutCr(address, text) : BuildAnswerFrame(address, text);
    if (faults.bad_checksum)
        frame.back() = static_cast<std::uint8_t>(frame.back() + 1);
    // Truncation comes after the checksum fault, which needs the checksum still to be the last
    // byte.
    if (faults.truncate && frame.size() > 1) {
        frame.resize(static_cast<std::size_t>(rng.Between(1, static_cast<std::int64_t>(frame.size()) - 1)));
    }
    if (faults.stray && settings.stray_count > 0) {
        Bytes out = StrayBytes(static_cast<std::size_t>(settings.stray_count), rng);
        out.insert(out.end(), frame.begin(), frame.end());
        return out;
    }
    return frame;
}

}  // namespace sim
