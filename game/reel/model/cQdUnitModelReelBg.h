// The stage background of a station's reel stage: it plays the stage's
// schedule once, gives the schedule's stage units the background's screens
// in its third move, and owns the station's stage camera.
#pragma once
#include "engine/model/uModel.h"

#include <cstdint>

class uScheduler;
class cQdUnitCameraReel;

class cQdUnitModelReelBg : public uModel {
    KX_DECLARE_CLASS(cQdUnitModelReelBg, uModel)
public:
    static constexpr const char* kScheduleSt00 = "QD/reel/sch/bg/bg_st00/bg_st00_all";
    static constexpr const char* kScheduleSt01 = "QD/reel/sch/bg/bg_st01/bg_st01_all";

    cQdUnitModelReelBg() = default;
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &uModel::DTI; }

    int32_t m_iStation = 0;
    int32_t m_iStage = 0;
    int32_t m_iSetupCount = 0;
    bool m_bSetupDone = false;
    uScheduler* m_pScheduler = nullptr;
    cQdUnitCameraReel* m_pCamera = nullptr;

private:
    void setupStageUnits();
};
