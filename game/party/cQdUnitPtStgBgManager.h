// The party shooting game's background manager: the four background
// models, the lights and the station cameras. So far it stands in for the
// scene: ready at once, finished as soon as asked.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uOrthoCamera;

class cQdUnitPtStgBgManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtStgBgManager, cUnit)
public:
    cQdUnitPtStgBgManager();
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
