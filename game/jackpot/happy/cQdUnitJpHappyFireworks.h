// The happy show's fireworks on the centre screen: state 1 starts them,
// 0 stops them. A firework of a random kind goes up every 10 to 24 frames
// at the next of twenty places.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitJpHappyFireworks : public cUnit {
    KX_DECLARE_CLASS(cQdUnitJpHappyFireworks, cUnit)
public:
    static constexpr uint32_t kViewBits = 0x20000;   // in the unit flags: view 1
    static constexpr uint32_t kView = kViewBits >> cUnit::FLAG_VIEW_SHIFT;
    static const float kPlaces[20][3];

    cQdUnitJpHappyFireworks() = default;
    void move() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }

    uint32_t mState = 0;
    float mTimer = 0.0f;
    float mWait = 0.0f;
    int16_t mPosIndex = 0;
    // The kind of the last launch (-1 none yet) and the launches so far.
    int32_t mLastKind = -1;
    uint32_t mLaunched = 0;
};
