// Local time read from "YYYY-MM-DD hh:mm:ss" and written as ISO 8601.
#include "words/LocalTime.h"

#include <cctype>
#include <cstdio>

namespace words {

std::optional<std::tm> ParseLocalTime(const std::string& text)
{
    int y, mo, d, h, mi, s, used = 0;
    if (text.size() != 19
        || std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 || used != 19)
        return std::nullopt;
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u})
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mo < 1 || mo > 12 || d < 1 || d > days[mo - 1] || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return t;
}

std::string IsoLocalTime(std::time_t time)
{
    std::tm local{};
    std::tm utc{};
    localtime_r(&time, &local);
    gmtime_r(&time, &utc);
    // The offset from the two broken-down times: strftime's %z is the offset
    // only on some C libraries (Windows' writes the zone's name).
    int days = local.tm_yday - utc.tm_yday;
    if (local.tm_year != utc.tm_year)
        days = local.tm_year > utc.tm_year ? 1 : -1;
    const int minutes = (days * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min;
    const int away = minutes < 0 ? -minutes : minutes;
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, "%c%02d:%02d", minutes < 0 ? '-' : '+', away / 60, away % 60);
    return text;
}

}  // namespace words
