// The main area's backgrounds behind the stations' games: the stage of the
// display mode with its play, roulette and coin lights (the reel
// background), the fever stage (the fever background) and the chance
// stage with its camera pairs (the chance background), each played from
// schedules whose named nodes are put on the stations' views one by one,
// and a fixed orthographic camera per station. The manager shows one
// background per station and gives the chosen camera to the station's
// viewport. The JP-stock entry is the small effect flight shown when a
// station's JP steps become a JP registration.
#pragma once
#include "engine/app/cUnit.h"
#include "game/shell/QdMainSceneNames.h"

#include <cstdint>

class uCamera;
class uOrthoCamera;
class uScheduler;
class uEffect;
class cQdUnitModelReelDokan;

class cQdUnitReelBg : public cUnit {
    KX_DECLARE_CLASS(cQdUnitReelBg, cUnit)
public:
    enum : uint32_t { SCH_STAGE, SCH_PLAY, SCH_PLAY2, SCH_ROULETTE, SCH_COIN, SCH_COUNT };
    static constexpr uint32_t kStageNodes = nQdScene::kStageNodes;
    static constexpr uint32_t kLightNodes = nQdScene::kLightNodes;

    explicit cQdUnitReelBg(int32_t displayMode = 0);
    void start() override;
    void move() override;
    void kill() override;

    void setStationVisible(uint32_t station, bool on);
    void killSchedules();

    int32_t mDisplayMode = 0;
    uScheduler* mpSchedule[SCH_COUNT] = {};
    cUnit* mpStageNode[kStageNodes] = {};
    cUnit* mpLightNode[kLightNodes] = {};
    uint8_t mHideRequest = 0;
    uint8_t mReady = 0;
    uint8_t mHidden = 0;
    uint8_t mVisible[4] = {};

private:
    uint32_t viewBits() const;
    void writeViews();
};

class cQdUnitFeverBg : public cUnit {
    KX_DECLARE_CLASS(cQdUnitFeverBg, cUnit)
public:
    static constexpr uint32_t kNodes = 10;   // "st00", "st00b", "aurora", then the seven lights

    cQdUnitFeverBg();
    void start() override;
    void move() override;
    void kill() override;

    void setStationVisible(uint32_t station, bool on);
    void killSchedules();

    uScheduler* mpSchedule[cQdUnitReelBg::SCH_COUNT] = {};
    cUnit* mpNode[kNodes] = {};
    uint8_t mHideRequest = 0;
    uint8_t mReady = 0;
    uint8_t mHidden = 0;
    uint8_t mVisible[4] = {};

private:
    void writeViews();
};

class cQdUnitChanceBg : public cUnit {
    KX_DECLARE_CLASS(cQdUnitChanceBg, cUnit)
public:
    enum : uint32_t { SCH_STAGE, SCH_PLAY, SCH_PLAY2, SCH_CAMERA, SCH_COUNT = SCH_CAMERA + 6 };
    // The camera pairs, left then right: the chance games, the propeller game, the double-up.
    enum : uint32_t { CAM_CHANCE, CAM_PROPELLER, CAM_DOUBLEUP, CAM_PAIRS };

    explicit cQdUnitChanceBg(int32_t displayMode = 0);
    void start() override;
    void move() override;
    void kill() override;

    // Visible for the station with the cameras of the chance game (its
    // sub-area code); the station's camera follows from the game.
    void setStationVisible(uint32_t station, bool on, uint32_t game);
    uCamera* getStationCamera(uint32_t station) const { return station < 4 ? mpStationCamera[station] : nullptr; }
    void killSchedules();

    int32_t mDisplayMode = 0;
    uScheduler* mpSchedule[SCH_COUNT] = {};
    cUnit* mpStageNode[cQdUnitReelBg::kStageNodes] = {};
    cUnit* mpLightNode[3] = {};
    cUnit* mpCameraNode[CAM_PAIRS][2] = {};
    cQdUnitModelReelDokan* mpPipe = nullptr;
    uint8_t mVisible[4] = {};
    uint32_t mGame[4] = {};
    uCamera* mpStationCamera[4] = {};
    uint8_t mHideRequest = 0;
    uint8_t mReady = 0;
    uint8_t mHidden = 0;

private:
    void writeViews();
};

class cQdUnitMainBgManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitMainBgManager, cUnit)
public:
    static constexpr uint32_t kStations = 4;
    static constexpr float kCameraX = 115.5f;

    explicit cQdUnitMainBgManager(int32_t displayMode = 0);
    void start() override;
    void move() override;

    void showStationReelBg(uint32_t station);
    void showStationFeverBg(uint32_t station);
    void showStationChanceBg(uint32_t station, uint32_t game);
    void hideStationBg(uint32_t station);
    void releaseAll();

    cQdUnitReelBg* mpReelBg = nullptr;
    cQdUnitFeverBg* mpFeverBg = nullptr;
    cQdUnitChanceBg* mpChanceBg = nullptr;
    uOrthoCamera* mpStationCamera[kStations] = {};
    uCamera* mpCurrentCamera[kStations] = {};
    uint8_t mHideRequest = 0;
    uint8_t mReady = 0;
    uint8_t mHidden = 0;
    int32_t mDisplayMode = 0;

private:
    void killBackgrounds();
};

class cQdUnitEffectJpStockEntry : public cUnit {
    KX_DECLARE_CLASS(cQdUnitEffectJpStockEntry, cUnit)
public:
    enum : int32_t { STATE_SOUND = 0, STATE_WAIT = 1, STATE_FLY = 2, STATE_LANDED = 3, STATE_DONE = 4 };
    static constexpr const char* kEffectPath = "QD/cmn/eff/efl/eff_tib_c";
    static constexpr uint32_t kLine = 10;

    cQdUnitEffectJpStockEntry() = default;
    explicit cQdUnitEffectJpStockEntry(int32_t station) : mStation(station) {}
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;

    int32_t mStation = 0;
    uEffect* mpEffect = nullptr;
    uint32_t mLine = kLine;
    int32_t mState = STATE_SOUND;
    float mTimer = 0.0f;
    float mX = 0.0f, mY = 0.0f, mZ = 0.0f;
    float mVx = 0.0f, mVy = 0.0f;
    float mAx = 0.0f, mAy = 0.0f;
    uint8_t mDone = 0;

private:
    void place();
};
