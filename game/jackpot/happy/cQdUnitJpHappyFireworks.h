// The happy show's fireworks on the centre screen: state 1 starts them,
// 0 stops them. So far it keeps the state.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitJpHappyFireworks : public cUnit {
    KX_DECLARE_CLASS(cQdUnitJpHappyFireworks, cUnit)
public:
    cQdUnitJpHappyFireworks() = default;
    uint32_t mState = 0;
};
