// The station's character in the bonus game. Its owner asks an action by
// writing the fields while it is idle; its motion lengths (frames) are
// what the roulette counts the stop ahead with, 0 until it has motions.
#pragma once
#include "game/jackpot/bonus/QdJpBonusModel.h"

class cQdUnitJpBonusModelPlayer : public QdJpBonusModel {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelPlayer, QdJpBonusModel)
public:
    explicit cQdUnitJpBonusModelPlayer(int32_t station = 0) : QdJpBonusModel(station) {}
    // The owner's request: only while idle.
    bool ask(int32_t action) {
        if (mBusy) return false;
        mAction = action;
        mLoopCount = 0;
        mBusy = 1;
        return true;
    }
    float currentFrame() const { return mFrame0; }
    vector3 getJoint2Position() const { return mPos; }

    float mMotion1Length = 0.0f;
    float mMotion2Length = 0.0f;
    float mMotion3Length = 0.0f;
    int32_t mLoopCount = 0;
    float mFrame0 = 0.0f;   // current frame of motion layer 0
};
