// The local time zone (TZ) for as long as it lives; the old one is put back.
#pragma once
#include <cstdlib>
#include <ctime>
#include <string>

#include "ThisSystem.h"

class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
            had_ = true;
        }
        this_system::SetEnvironment("TZ", zone);
        tzset();
    }
    ~ZoneGuard()
    {
        this_system::SetEnvironment("TZ", had_ ? old_.c_str() : nullptr);
        tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    std::string old_;
    bool had_ = false;
};
