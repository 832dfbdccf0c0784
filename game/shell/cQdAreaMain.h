// The main area, in which the four stations play. For now the least the
// boot and the stations' sub-areas need of it: its record, the base's
// phase machine with every station starting the reel game, the sub-areas
// made by their codes, and the reels' status words.
#pragma once
#include "game/shell/cQdAreaBase.h"

class cQdAreaMain : public cQdAreaBase {
    KX_DECLARE_CLASS(cQdAreaMain, cQdAreaBase)
public:
    static constexpr int32_t kReelBusy = 178;

    cQdAreaMain() = default;

    void start() override { beginPrepare(); }
    void restoreState(const uint8_t*) override {}
    void initState() override;
    void saveState(uint8_t*) override {}
    cQdUnitSubAreaBase* createSubArea(uint32_t station, uint32_t code) override;
    cQdUnitSubAreaBase* restoreSubArea(uint32_t station, uint32_t code, const uint8_t* bytes) override;
    bool requestAreaChange(uint32_t) override { return true; }

    // The current area when it is the main area (or derives from it).
    static cQdAreaMain* getCurrent();

    // Published by each station's reel: -1 ready, 148 round finished, 178 busy.
    int32_t mReelStatus[kStations] = {kReelBusy, kReelBusy, kReelBusy, kReelBusy};
};
