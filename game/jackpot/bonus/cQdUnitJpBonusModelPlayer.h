// The station's character in the bonus game, played through actions 1-10:
// ready, into the cannon, the flights and landings after a target, panel
// or all-panels result, the closing pose and the celebration. The roulette
// reads the flights' motion lengths (frames) and the current frame.
#pragma once
#include "engine/model/cUnitModelEx.h"
#include "game/jackpot/bonus/QdJpBonusModel.h"

class cQdUnitJpBonusModelPlayer : public cUnitModelEx, public QdJpBonusControl {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelPlayer, cUnitModelEx)
public:
    explicit cQdUnitJpBonusModelPlayer(int32_t station = 0);
    void start() override;
    void move() override;
    void onSequenceChannel0(uint32_t channel, uint32_t bits) override;
    void onSequenceChannel1(uint32_t channel, uint32_t bits) override;
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }

    bool requestAction(int32_t action) {
        if (!QdJpBonusControl::requestAction(action)) return false;
        mLoopCounter = 0;
        return true;
    }
    // Layer 0's frame; a motion that is not there stands past every wait.
    float currentFrame() { return mMot.started(this) ? getMotion(0).mFrame : 1e9f; }
    vector3 getJoint2Position() { return nQdJpBonus::jointWorld(this, 2); }

    int32_t mLoopCounter = 0;
    float mMotion1Length = 0.0f;
    float mMotion2Length = 0.0f;
    float mMotion3Length = 0.0f;
    QdJpBonusMotion mMot;

private:
    void stepAction();
    void celebrate();
    void landing(uint32_t motion, float soundFrame);
    void flight(uint32_t motion, bool sound);
};
