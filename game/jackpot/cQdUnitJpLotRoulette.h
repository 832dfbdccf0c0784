// The stage director of one station's jackpot lottery: it builds the stage
// (schedules, camera, light, the roulette body with its disc and ten
// segments, the star, the aim, the JP medal counter and the battle scene)
// and plays the presentation in the phases the lottery sub-area asks for.
// It decides nothing: the sub-area gives the number of slow turns and
// whether the spin ends on a hit; the decided flag goes up when the
// outcome is on screen.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uScheduler;
class uOrthoCamera;
class cQdUnitJpLotCamera;
class cQdUnitJpLotLight;
class cQdUnitJpLotModelRoulette;
class cQdUnitJpLotModelAxis;
class cQdUnitJpLotModelRot;
class cQdUnitJpLotModelTarget;
class cQdUnitJpLotModelStar;
class cQdUnitJpLotModelAim;
class cQdUnitJpLotGuiJpMedal;
class cQdUnitJpLotScene;
class cQdUnitSubAreaBase;

class cQdUnitJpLotRoulette : public cUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotRoulette, cUnit)
public:
    static constexpr int32_t kEndStep = 12;
    static constexpr uint32_t kSegments = 10;
    explicit cQdUnitJpLotRoulette(int32_t station = 0, int32_t kind = 0, uint16_t amount = 0);
    void start() override;
    void move() override;
    void kill() override;

    bool requestPhase(int32_t n);
    bool hasFinished(int32_t n) const { return !mBusy && mPhase == n; }
    bool requestSceneFinish();
    void abort();

    uScheduler* mpCamSchedule = nullptr;
    uScheduler* mpLightSchedule = nullptr;
    uScheduler* mpStationLightSchedule = nullptr;
    uOrthoCamera* mpStageCamera = nullptr;
    cQdUnitJpLotCamera* mpCamera = nullptr;
    cQdUnitJpLotLight* mpLight = nullptr;
    cQdUnitJpLotModelRoulette* mpBody = nullptr;
    cQdUnitJpLotModelAxis* mpAxis = nullptr;
    cQdUnitJpLotModelRot* mpDisc = nullptr;
    cQdUnitJpLotModelTarget* mpSegment[kSegments] = {};
    cQdUnitJpLotModelStar* mpStar = nullptr;
    cQdUnitJpLotModelAim* mpAim = nullptr;
    cQdUnitJpLotGuiJpMedal* mpJpMedal = nullptr;
    cQdUnitJpLotScene* mpScene = nullptr;
    cQdUnitSubAreaBase* mpOwner = nullptr;
    int32_t mStation = 0;
    int32_t mKind = 0;
    uint16_t mAmount = 0;
    uint32_t mView = 2;
    int32_t mPhase = 0;
    int32_t mStep = 0;
    uint8_t mBusy = 0;
    uint8_t mMiss = 0;
    int32_t mParam = 0;
    uint8_t mDecided = 0;
    int32_t mCounter = 0;
    uint8_t mPause = 0;
    uint8_t mAbort = 0;
    float mDelta = 1.0f;
    float mTimer = 0.0f;
    int32_t mCounter2 = 0;
    cUnit* mpLights[11] = {};

private:
    bool addOwned(cUnit* unit, uint32_t line);
    bool wheel(int32_t mode, float speed, float angle);
    bool wheelDone(int32_t mode) const;
    void segmentsMode(int32_t mode);
    bool segmentsDone(int32_t mode) const;
    void shake(int32_t mode, float seconds);
    void se(int32_t no) const;
    void lightOn(bool on);
    void outcomeSteps(int32_t sound, bool star);
    void phase1();
    void phase2();
    void phase4();
    void phase5();
    void phase6();
    void phase7();
    void phase89();
    void phaseEnding();
};
