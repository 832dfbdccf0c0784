// The princess of the happy show: she idles beside the characters.
#pragma once
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class cQdModelJpHappyVesna : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelJpHappyVesna, cUnitModelEx)
public:
    cQdModelJpHappyVesna() = default;
    void start() override;
    void move() override;
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }

    uint32_t mState = 0;
    uint32_t mStartMotion = 0;
};
