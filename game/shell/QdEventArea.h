// What the jackpot areas do so far: a fresh area takes the jackpot's
// registrations from the centre, keeps that it has in its area bytes so a
// resumed area never takes them again, lets its stations run their
// sub-areas and returns to the area it interrupted with its end request.
// The jackpot games come with their own areas; this class has no record of
// its own.
#pragma once
#include "game/shell/cQdAreaBase.h"

// Takes the centre's JP registrations once for the event the main area
// handed over (its pending byte set); false when none was pending.
bool takeHandedJpEntries();

class QdEventArea : public cQdAreaBase {
public:
    explicit QdEventArea(uint32_t stationCode) : mStationCode(stationCode) {}

    void start() override { beginPrepare(); }
    void initState() override;
    void restoreState(const uint8_t* bytes) override { mFresh = bytes[0]; }
    void saveState(uint8_t* bytes) override { bytes[0] = mFresh; }
    void endMain() override;
    bool requestAreaChange(uint32_t) override { return true; }

    uint32_t mStationCode;   // the stations' sub-area code in this area
    uint8_t mFresh = 0;
};
