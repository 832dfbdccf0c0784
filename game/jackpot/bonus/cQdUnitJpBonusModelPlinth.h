// The stand the bonus scene's set rests on: 0 hides it, 1 shows its rest
// pose, 2 plays its motion 1 once.
#pragma once
#include "engine/model/cUnitModelEx.h"
#include "game/jackpot/bonus/QdJpBonusModel.h"

class cQdUnitJpBonusModelPlinth : public cUnitModelEx, public QdJpBonusControl {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelPlinth, cUnitModelEx)
public:
    explicit cQdUnitJpBonusModelPlinth(int32_t station = 0);
    void start() override;
    void move() override;
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }

    QdJpBonusMotion mMot;
};
