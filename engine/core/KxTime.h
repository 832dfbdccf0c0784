// The engine's time value (signed seconds since 1970-01-01 UTC) and the
// shared cache of its local broken-down form.
#pragma once
#include <cstdint>

struct KxTime {
    int64_t value = 0;

    void setNow();
    // Calendar fields in local time, read through the shared cache.
    int getYear() const;     // e.g. 2026
    int getMonth() const;    // 1-12
    int getDay() const;
    int getHour() const;
    int getMinute() const;
    int getSecond() const;
};

struct KxLocalTimeCache {
    int second, minute, hour, day, month, year, weekday, yearDay, isDst;   // month from 0, year since 1900
    int64_t value;
};

// The time of a local date (daylight saving not applied).
int64_t makeTime(int year, int month, int day, int hour, int minute, int second);
// Converts into the cache; a value the library cannot convert leaves it.
void cacheLocalTime(int64_t t);
const KxLocalTimeCache& getLocalTimeCache();
