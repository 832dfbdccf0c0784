// The party shooting game's backgrounds: the manager owns the background
// and the station cameras; the background shows four models (the near and
// far pair of each side) and the play lights, each side's pair only on the
// screens of that side's stations that asked for it.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uModel;
class uOrthoCamera;
class uScheduler;

class cQdUnitPtStgBg : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtStgBg, cUnit)
public:
    enum : uint32_t { LEFT_NEAR = 0, RIGHT_NEAR = 1, LEFT_FAR = 2, RIGHT_FAR = 3 };
    cQdUnitPtStgBg();
    void start() override;
    void move() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }
    void showOnStation(int32_t station);

    uScheduler* mpLightPlayer = nullptr;
    uModel* mpModel[4] = {};
    cUnit* mpLight1 = nullptr;
    cUnit* mpLight2 = nullptr;
    uint8_t mFinishRequest = 0;
    uint8_t mReady = 0;
    uint8_t mFinished = 0;
    uint8_t mShown[4] = {};
    uint32_t mSearches = 0;   // frames the current piece has been looked for
};

class cQdUnitPtStgBgManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtStgBgManager, cUnit)
public:
    cQdUnitPtStgBgManager();
    void start() override;
    void move() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }
    static uOrthoCamera* createStationCamera(int32_t station);
    void assignStation(int32_t station);
    // Kills whatever of the scene still lives.
    void removeAll();

    cQdUnitPtStgBg* mpBg = nullptr;
    uOrthoCamera* mpCamera[4] = {};
    uint8_t mFinishRequest = 0;
    uint8_t mReady = 0;
    uint8_t mFinished = 0;
};
