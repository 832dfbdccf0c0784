// The local time zone set to UTC while the object lives, so that dates
// of stored times read the same on every machine.
#pragma once
#include <cstdlib>
#include <ctime>
#include <string>
#include <cstdint>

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

// A stored time as UTC text, for what a page shows of it.
inline std::string utcText(int64_t t, const char* format) {
    const time_t v = time_t(t);
    std::tm b{};
    gmtime_r(&v, &b);
    char out[64];
    std::strftime(out, sizeof out, format, &b);
    return out;
}

} // namespace menurig
