// The party jump game's background manager: it owns the stage scene and
// the four station cameras, shows the scene on a station's screen when the
// station's sub-area asks, and ends it when the area asks. So far it
// stands in for the scene: ready at once, finished as soon as asked.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uOrthoCamera;

class cQdUnitPtJmpBgManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpBgManager, cUnit)
public:
    cQdUnitPtJmpBgManager();
    void move() override;
    void assignStation(int32_t) {}
    // Kills whatever of the scene still lives.
    void removeAll();

    cUnit* mpBg = nullptr;
    uOrthoCamera* mpCamera[4] = {};
    uint8_t mFinishRequest = 0;
    uint8_t mReady = 0;
    uint8_t mFinished = 0;
};
