// Local time as the tools and serve read and write it.
#pragma once
#include <ctime>
#include <optional>
#include <string>

namespace words {

// "YYYY-MM-DD hh:mm:ss" as a calendar time; nothing when the text is not in
// that form or names no real moment (month 13, 30 February, hour 24, ...).
std::optional<std::tm> ParseLocalTime(const std::string& text);

// "2026-12-16T09:12:33+01:00": local time as ISO 8601 with the offset from UTC.
std::string IsoLocalTime(std::time_t time);

}  // namespace words
