// A target of the bonus wheel: where it sits on the wheel as the roulette
// counts it (index x 45 degrees, mirrored 360 - index x 45 for stations 1
// and 3), the part its level shows and the medals it pays. It shatters at
// once or, as its action 3, after its index's wait.
#pragma once
#include "engine/model/uModel.h"
#include "game/jackpot/bonus/QdJpBonusModel.h"

class cQdUnitJpBonusGuiItemMedal;

class cQdUnitJpBonusModelTarget : public uModel, public QdJpBonusControl {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelTarget, uModel)
public:
    explicit cQdUnitJpBonusModelTarget(int32_t station = 0, int32_t index = 0, int32_t level = 0);
    void start() override;
    void move() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &uModel::DTI; }
    void shatter();
    bool requestShatter() { return requestAction(3); }
    // The part target i shows at a level (-1: none) and a part's medals.
    static int32_t partOf(int32_t level, int32_t index);
    static int32_t medalsOf(int32_t part);

    cQdUnitJpBonusGuiItemMedal* mMedalGui = nullptr;
    int32_t mLevel = 0;
    int32_t mIndex = 0;
    uint8_t mShattered = 0;
    float mWheelAngle = 0.0f;
    int32_t mPart = 0;
    int32_t mMedalValue = 3;
    float mTimer = 0.0f;
};
