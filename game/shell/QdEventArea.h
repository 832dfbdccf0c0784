// What the jackpot and party areas do so far: a fresh area takes the
// event's registrations from the centre (the jackpot's once, the party's
// seven times), keeps that it has in its area bytes so a resumed area never
// takes them again, lets its stations run their sub-areas and returns to
// the area it interrupted with its end request. The event games come with
// their own areas; this class has no record of its own.
#pragma once
#include "game/shell/cQdAreaBase.h"

class QdEventArea : public cQdAreaBase {
public:
    enum Kind : uint8_t { KIND_JACKPOT, KIND_PARTY };
    static constexpr uint32_t kPartyTakes = 7;

    QdEventArea(Kind kind, uint32_t stationCode) : mKind(kind), mStationCode(stationCode) {}

    void start() override { beginPrepare(); }
    void initState() override;
    void restoreState(const uint8_t* bytes) override { mFresh = bytes[0]; }
    void saveState(uint8_t* bytes) override { bytes[0] = mFresh; }
    void endMain() override;
    bool requestAreaChange(uint32_t) override { return true; }

    Kind mKind;
    uint32_t mStationCode;   // the stations' sub-area code in this area
    uint8_t mFresh = 0;
};
