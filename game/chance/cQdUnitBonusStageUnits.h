// The scene units of the bonus stage on one station: the character that
// enters, rides the cloud, jumps when pressed and falls away at the end,
// whose body collects the coins it touches; the spinning coins; the cloud
// that smokes and blinks in the last seconds; and the instruction panel.
// They freeze while the stage's station is blocked.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/core/KxMath.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/model/cUnitModelEx.h"
#include "game/chance/cQdUnitChanceSpeedUnits.h"

#include <cstdint>

class KxGeomCapsule;
class KxGeomSphere;
class KxPropertyList;
struct KxHitInfo;

namespace chbonusunits {
constexpr uint32_t kTouched = 0x20;
// Stations 0-3: channel bits 1, 4, 16, 64.
uint32_t channel(int32_t station);
// The bonus stage running at the station is held (its station blocked).
bool stagePaused(int32_t station);
} // namespace chbonusunits

class cQdModelBonusStagePlayer : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelBonusStagePlayer, cUnitModelEx)
public:
    enum State : int32_t { WAITING = 0, ENTERING = 1, STANDING = 2, JUMPING = 3, FALLING = 4, DONE = 5 };
    static constexpr float kFacing = 1.0821042f;
    static constexpr uint32_t kEntrance = 256;

    cQdModelBonusStagePlayer() = default;
    explicit cQdModelBonusStagePlayer(int32_t station);
    ~cQdModelBonusStagePlayer() override;
    void start() override;
    void move() override;
    void kill() override;
    int32_t onContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);

    bool jumping() const { return mState == JUMPING; }
    void stepIntro();
    void stepStand();
    void stepJump();
    void stepFall();
    void requestCoinContact();

    int32_t mStation = 0;
    int32_t mState = WAITING;
    uint8_t mEnterRequest = 0, mJumpRequest = 0, mEndRequest = 0, mReady = 0, mDone = 0;
    float mCapsuleHeight = 25.0f, mCapsuleRadius = 6.0f, mJumpHeight = 75.0f, mGravity = 0.65f;
    uint32_t mJumpMotion = 10;
    vector4 mVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t mEntranceFlags = 0;
    KxGeomCapsule* mpCapsule = nullptr;
    sCollision::Node* mpNode = nullptr;
    QdChanceMotion mMotion;

private:
    void play(uint32_t no);
};

class cQdModelBonusStageCoin : public uModel {
    KX_DECLARE_CLASS(cQdModelBonusStageCoin, uModel)
public:
    cQdModelBonusStageCoin() = default;
    explicit cQdModelBonusStageCoin(int32_t station);
    ~cQdModelBonusStageCoin() override;
    void start() override;
    void move() override;
    void kill() override;
    int32_t onTouched(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);
    void registerCollision();

    int32_t mStation = 0;
    uint8_t mRed = 0, mCollected = 0;
    float mRadius = 6.0f;
    KxGeomSphere* mpSphere = nullptr;
    sCollision::Node* mpNode = nullptr;
};

class cQdModelBonusStageCloud : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelBonusStageCloud, cUnitModelEx)
public:
    cQdModelBonusStageCloud() = default;
    explicit cQdModelBonusStageCloud(int32_t station);
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    // A smoke puff attached to the cloud.
    void puff(const char* list);

    int32_t mStation = 0;
    uint8_t mSmoking = 0, mBlinking = 0, mStopped = 0, mShown = 1;
    float mEffectInterval = 0.3f, mBlinkInterval = 0.1f;
    float mEffectTimer = 0.0f, mBlinkTimer = 0.0f;
};

class cQdGuiBonusStageInstruction : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiBonusStageInstruction, cUnitGuiEx)
public:
    cQdGuiBonusStageInstruction() = default;
    explicit cQdGuiBonusStageInstruction(int32_t station) : mStation(station) {}
    void start() override;
    void move() override;

    int32_t mStation = 0;
    int32_t mState = 0;
    uint8_t mDone = 0;
    float mTimer = 0.0f;
};
