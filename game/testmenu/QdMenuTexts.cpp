/*
 * Supplies the test menu's pages with time texts, income sums and station lookups. The lookups go
 * through the system singleton on each call and answer -1 or null when a link in the chain is
 * absent, so pages can ask at any time but must test the result.
 */
#include "game/testmenu/QdMenuTexts.h"

#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/shell/cQdSysSystem.h"
#include "game/testmenu/cQdUnitTestMenuBase.h"
#include "platform/base/Time.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace qdmenu {

const char* formatLocalTime(int64_t seconds, const char* format, char* out, uint32_t size, const char* unknown) {
    if (!out || size == 0) return out;
    plat::LocalTime lt{};
    // The tests stop at the first failure, so lt.year is read only after a successful conversion.
    // It counts from 1900: 8099 is the year 9999 and still passes.
    const bool ok = seconds >= 0 && plat::toLocalTime(seconds, &lt) && lt.year + 1900 <= 9999;
    size_t n = 0;
    if (ok) {
        std::tm b{};
        b.tm_sec = lt.second;
        b.tm_min = lt.minute;
        b.tm_hour = lt.hour;
        b.tm_mday = lt.day;
        b.tm_mon = lt.month;
        b.tm_year = lt.year;
        b.tm_wday = lt.weekday;
        b.tm_yday = lt.yearDay;
        b.tm_isdst = lt.isDst;
        // %a is the C locale's weekday abbreviation: the program sets no locale.
        n = std::strftime(out, size, format, &b);
    }
    // strftime returns 0 when the text does not fit and leaves the buffer's contents undefined, so
    // the substitute is written then too.
    if (!ok || n == 0) std::snprintf(out, size, "%s", unknown ? unknown : kNoTime);
    return out;
}

void Income::add(const uint32_t c[4]) { add(c[0], c[1], c[2], c[3]); }

void Income::add(uint32_t i, uint32_t w, uint32_t iDu, uint32_t wDu) {
    in += uint64_t(i) + iDu;
    out += uint64_t(w) + wDu;
}

double Income::po() const {
    if (in == 0 || out == 0) return 0.0;
    return double(cQdUnitTestMenuBase::calcPercent(out, in));
}

const char* sectionReasonText(int32_t reason) {
    switch (reason) {
    case 0: return "稼働開始";
    case 1: return "区間データクリア";
    default: return "不明";
    }
}

int32_t managerStation(uint32_t i) {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    const cQdUnitSatelliteManager* m = sys && i < 4 ? sys->mpSatelliteManager[i] : nullptr;
    return m && m->hasStation() ? m->mStation : -1;
}

int32_t stationRecord(int32_t station) {
    for (uint32_t i = 0; i < 4; ++i)
        if (managerStation(i) == station && station >= 0) return station;
    return -1;
}

cQdBackupDataSatellite* satelliteRecord() {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpBackup ? sys->mpBackup->mpSatellite : nullptr;
}

uint32_t historyInUse(const int64_t* times, uint32_t size) {
    uint32_t n = 0;
    while (times && n < size && times[n] != 0) ++n;
    return n;
}

} // namespace qdmenu
