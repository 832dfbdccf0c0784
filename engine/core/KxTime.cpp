#include "engine/core/KxTime.h"

#include "platform/base/Time.h"

#include <cstdint>

namespace {
constinit KxLocalTimeCache gCache = {0, 0, 0, 1, 0, 70, 4, 0, 0, 0};
constinit bool gCacheValid = false;

const KxLocalTimeCache& fieldsOf(int64_t t) {
    if (!gCacheValid || gCache.value != t) cacheLocalTime(t);
    return gCache;
}
} // namespace

void KxTime::setNow() { value = plat::wallClockSeconds(); }

int KxTime::getYear() const { return fieldsOf(value).year + 1900; }
int KxTime::getMonth() const { return fieldsOf(value).month + 1; }
int KxTime::getDay() const { return fieldsOf(value).day; }
int KxTime::getHour() const { return fieldsOf(value).hour; }
int KxTime::getMinute() const { return fieldsOf(value).minute; }
int KxTime::getSecond() const { return fieldsOf(value).second; }

int64_t makeTime(int year, int month, int day, int hour, int minute, int second) {
    // In 64 bits: the fields come from files and may be anything. The months
    // are folded into the year as the library would fold them.
    int64_t months = int64_t(month) - 1;
    int64_t years = int64_t(year) - 1900 + months / 12;
    months %= 12;
    if (months < 0) {
        months += 12;
        --years;
    }
    if (years < INT32_MIN || years > INT32_MAX) return -1;   // the library's answer for a time it cannot hold
    plat::LocalTime lt{};
    lt.year = int(years);
    lt.month = int(months);
    lt.day = day;
    lt.hour = hour;
    lt.minute = minute;
    lt.second = second;
    lt.isDst = 0;
    return plat::fromLocalTime(lt);
}

void cacheLocalTime(int64_t t) {
    plat::LocalTime lt;
    if (!plat::toLocalTime(t, &lt)) return;
    gCache = {lt.second, lt.minute, lt.hour, lt.day, lt.month, lt.year, lt.weekday, lt.yearDay, lt.isDst, t};
    gCacheValid = true;
}

const KxLocalTimeCache& getLocalTimeCache() { return gCache; }
