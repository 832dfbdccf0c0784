// Texts and sums shared by the history and income pages: local-time texts
// of stored time values, the income of a station's four counters, and the
// record index of the station a satellite manager serves.
#pragma once
#include "game/testmenu/QdTestMenuValues.h"

#include <cstdint>

class cQdBackupDataSatellite;

namespace qdmenu {

// What a page prints for a time value the local-time conversion cannot take.
constexpr const char* kNoTime = "----/--/-- --:--";
constexpr uint32_t kTimeTextSize = 257;   // at most 256 characters

// The time formatted as local time (strftime's format); unknown (kNoTime
// unless given) when it is negative, beyond the year 9999 or not
// convertible. Returns out.
const char* formatLocalTime(int64_t seconds, const char* format, char* out, uint32_t size,
                            const char* unknown = kNoTime);

// IN (bets) and OUT (wins), double-up included, summed in 64 bits.
struct Income {
    uint64_t in = 0;
    uint64_t out = 0;

    void add(const uint32_t counters[4]);
    void add(uint32_t in, uint32_t win, uint32_t inDoubleUp, uint32_t winDoubleUp);
    long long inText() const { return (long long)in; }
    long long outText() const { return (long long)out; }
    long long hg() const { return (long long)(int64_t(in) - int64_t(out)); }
    // OUT x 100 / IN; 0.0 when either is 0.
    double po() const;
};

// "稼働開始", "区間データクリア" or "不明" for a section's reason.
const char* sectionReasonText(int32_t reason);

// The record index (0-3) of the station that satellite manager i serves;
// -1 when there is no such manager or it serves no station.
int32_t managerStation(uint32_t i);
// The manager that serves a station, its record index; -1 when none.
int32_t stationRecord(int32_t station);

// The satellite record; the system and centre records are those of
// QdTestMenuValues.h.
cQdBackupDataSatellite* satelliteRecord();

// The entries of a newest-first history in use: those before the first
// empty one (time 0), never beyond the array.
uint32_t historyInUse(const int64_t* times, uint32_t size);

} // namespace qdmenu
