// The stage of one station's bonus game: the scene lights and the
// characters (player, cannon, enemy, plinth and the lottery bridge on the
// station's own screen), played through thirteen numbered actions, each a
// fixed order of model requests.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uScheduler;
class cQdUnitJpLotModelBridge;
class cQdUnitJpBonusModelPlayer;
class cQdUnitJpBonusModelCannon;
class cQdUnitJpBonusModelEnemy;
class cQdUnitJpBonusModelPlinth;
class cQdUnitSubAreaBase;

class cQdUnitJpBonusScene : public cUnit {
    KX_DECLARE_CLASS(cQdUnitJpBonusScene, cUnit)
public:
    static constexpr int32_t kEndStep = 8;
    explicit cQdUnitJpBonusScene(int32_t station = 0, int32_t level = 0);
    void start() override;
    void move() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }

    bool requestAction(int32_t n);
    bool isActionDone(int32_t n) const { return !mBusy && mAction == n; }
    void freeze();

    uScheduler* mLightSchedule = nullptr;
    cQdUnitJpLotModelBridge* mBridge = nullptr;
    cQdUnitJpBonusModelPlayer* mPlayer = nullptr;
    cQdUnitJpBonusModelCannon* mCannon = nullptr;
    cQdUnitJpBonusModelEnemy* mEnemy = nullptr;
    cQdUnitJpBonusModelPlinth* mPlinth = nullptr;
    cQdUnitSubAreaBase* mSubArea = nullptr;
    int32_t mStation = 0;
    int32_t mLevel = 0;
    int32_t mView = 2;
    int32_t mAction = 0;
    int32_t mStep = 0;
    uint8_t mBusy = 0;
    int32_t mSignal = 0;
    uint8_t mFrozen = 0;
    float mFrameDelta = 1.0f;

private:
    bool add(cUnit* unit, uint32_t line, uint32_t view);
    bool player(int32_t action);
    bool playerDone(int32_t action) const;
    void lights();
    void flight(int32_t playerAction, bool enemyAfter);
    void landing(int32_t playerAction);
    void landingAll();
    uint8_t mAsked = 0;   // requests of the step already accepted
};
