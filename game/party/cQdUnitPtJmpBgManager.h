// The party jump game's backgrounds: the manager owns the stage scene and
// the four station cameras, shows the scene on a station's screen when the
// station's sub-area asks, and ends it when the area asks. The background
// plays the stage and light schedules and finds their pieces by name;
// until every piece is there the manager is not ready.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uModel;
class uOrthoCamera;
class uScheduler;
class cUnit;

class cQdUnitPtJmpBg : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpBg, cUnit)
public:
    static constexpr const char* kStagePath = "QD/p_jmp/sch/bg/bg_pa00/bg_pa00_bg";
    static constexpr const char* kLightPath = "QD/cmn/sch/play/play_lgt";
    cQdUnitPtJmpBg();
    void start() override;
    void move() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }
    void showOnStation(int32_t station);

    uScheduler* mpLightPlayer = nullptr;
    uScheduler* mpStagePlayer = nullptr;
    cUnit* mpStageModel = nullptr;
    cUnit* mpLight1 = nullptr;
    cUnit* mpLight2 = nullptr;
    uint8_t mFinishRequest = 0;
    uint8_t mReady = 0;
    uint8_t mFinished = 0;
    uint8_t mShown[4] = {};
    uint32_t mSearches = 0;   // frames the current piece has been looked for
};

class cQdUnitPtJmpBgManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpBgManager, cUnit)
public:
    cQdUnitPtJmpBgManager();
    void start() override;
    void move() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }
    static uOrthoCamera* createStationCamera(int32_t station);
    void assignStation(int32_t station);
    // Kills whatever of the scene still lives.
    void removeAll();

    cQdUnitPtJmpBg* mpBg = nullptr;
    uOrthoCamera* mpCamera[4] = {};
    uint8_t mFinishRequest = 0;
    uint8_t mReady = 0;
    uint8_t mFinished = 0;
};
