// One station's bonus wheel: it builds the wheel (base, disc, gear, board,
// eight targets and eight panels), binds lights and camera from the
// schedules, creates the scene, and plays the phases its sub-area asks
// for: 1 prepare, 2 appearance, 3 introduction, 4 one stop, 5 end, 6
// result. A stop is worked out ahead from the wheel's speed and the
// player's shot, and the slot it lands on pays.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uScheduler;
class uOrthoCamera;
class cQdUnitJpLotCamera;
class cQdUnitJpLotLight;
class cQdUnitJpLotModelRoulette;
class cQdUnitJpLotModelRot;
class cQdUnitJpBonusModelGear;
class cQdUnitJpBonusModelBoard;
class cQdUnitJpBonusModelTarget;
class cQdUnitJpBonusModelPanel;
class cQdUnitJpBonusScene;
class cQdUnitSubAreaBase;

class cQdUnitJpBonusRoulette : public cUnit {
    KX_DECLARE_CLASS(cQdUnitJpBonusRoulette, cUnit)
public:
    static constexpr int32_t kEndStep = 15;
    static constexpr uint32_t kSlots = 8;
    enum Result : int32_t { MISS = -1, TARGET = 0, PANEL = 1, COLLECT_ALL = 2 };
    struct Slot {
        uint8_t enabled = 1;
        float angle = 0.0f;
    };

    explicit cQdUnitJpBonusRoulette(int32_t station = 0, int32_t level = 0);
    void start() override;
    void move() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }

    bool requestPhase(int32_t n);
    bool isPhaseDone(int32_t n) const { return !mBusy && mPhase == n; }
    void freeze();
    int32_t decideStop();
    void showStopPrompt(bool on);
    // The panels holding a prize by level (bit i: panel i).
    static uint32_t panelMask(int32_t level);

    uScheduler* mCamSchedule = nullptr;
    uScheduler* mLightSchedule = nullptr;
    uScheduler* mLightSchedule2 = nullptr;
    uOrthoCamera* mCamera = nullptr;
    cQdUnitJpLotCamera* mCameraShaker = nullptr;
    cQdUnitJpLotLight* mLight = nullptr;
    cQdUnitJpLotModelRoulette* mWheelBase = nullptr;
    cQdUnitJpLotModelRot* mWheel = nullptr;
    cQdUnitJpBonusModelGear* mGear = nullptr;
    cQdUnitJpBonusModelBoard* mBoard = nullptr;
    cQdUnitJpBonusModelTarget* mTargets[kSlots] = {};
    cQdUnitJpBonusModelPanel* mPanels[kSlots] = {};
    cQdUnitJpBonusScene* mScene = nullptr;
    cQdUnitSubAreaBase* mSubArea = nullptr;
    int32_t mStation = 0;
    int32_t mLevel = 0;
    int32_t mView = 2;
    int32_t mPhase = 0;
    int32_t mStep = 0;
    uint8_t mBusy = 0;
    uint8_t mResultReady = 0;
    int32_t mResult = -1;
    uint32_t mMedals = 0;
    uint32_t mStepCount0 = 0;
    uint32_t mStepCount1 = 0;
    uint8_t mFrozen = 0;
    float mFrameDelta = 1.0f;
    float mTimer = 0.0f;
    int32_t mLastSecond = 0;
    Slot mSlots[kSlots];
    float mMotionLength1 = 0.0f;
    float mMotionLength2 = 0.0f;
    float mMotionLength3 = 0.0f;
    int32_t mHitSlot = 0;
    float mStopAngle = 0.0f;
    uint32_t mPanelMask = 0;

private:
    bool add(cUnit* unit, uint32_t line, cUnit* parent);
    void phasePrepare();
    void phaseAppearance();
    void phaseIntroduction();
    void phaseStop();
    void phaseEnd();
    void phaseResult();
    void countKey(const cQdUnitJpBonusModelPanel* panel);
    cUnit* findLight(uScheduler* schedule, const KxDTI* type, const char* name) const;
    void shake(float seconds, int32_t mode);
    void stationSe(uint32_t bank, int32_t no) const;
    static void allStationsSe(uint32_t bank, int32_t no);
    int32_t mSceneAction = 0;
    uint8_t mPanelsAsked = 0;
    uint8_t mAsked = 0;   // requests of the step already accepted
};
