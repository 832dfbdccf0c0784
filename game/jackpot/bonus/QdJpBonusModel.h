// The common body of the bonus game's models as far as the game drives
// them so far: an action is asked only while the model is idle and is done
// at the model's next move; a frozen model does nothing. Their pictures,
// motions and timings come with the models themselves.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class QdJpBonusModel : public uCoord {
    KX_DECLARE_CLASS(QdJpBonusModel, uCoord)
public:
    explicit QdJpBonusModel(int32_t station = 0);
    void move() override;
    bool requestAction(int32_t action);
    bool isActionDone(int32_t action) const { return !mBusy && mAction == action; }
    bool isIdle() const { return !mBusy; }
    virtual KxDTI* getParentDTI() { return &uCoord::DTI; }

    int32_t mStation = 0;
    int32_t mAction = 0;
    uint8_t mBusy = 0;
    uint8_t mFrozen = 0;

protected:
    // The asked action is carried out.
    virtual void actionDone() {}
};
