// The local time zone set to UTC while the object lives, so that dates
// of stored times read the same on every machine.
#pragma once
#include <cstdlib>
#include <ctime>
#include <string>

namespace menurig {

struct UtcZone {
    std::string old;
    bool had = false;
    UtcZone() {
        if (const char* tz = std::getenv("TZ")) {
            old = tz;
            had = true;
        }
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    ~UtcZone() {
        if (had) setenv("TZ", old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    UtcZone(const UtcZone&) = delete;
    UtcZone& operator=(const UtcZone&) = delete;
};

} // namespace menurig
