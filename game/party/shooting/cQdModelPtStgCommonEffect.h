// An effect of one station's shooting field: drawn in the station's view,
// held while the field is paused and ended with the station's game.
#pragma once
#include "engine/effect/unit/uEffect.h"

#include <cstdint>

class cQdUnitSubAreaPtStg;

class cQdModelPtStgCommonEffect : public uEffect {
    KX_DECLARE_CLASS(cQdModelPtStgCommonEffect, uEffect)
public:
    cQdModelPtStgCommonEffect() = default;
    explicit cQdModelPtStgCommonEffect(int32_t station);
    // With the list of the path when it is there; null without storage.
    static cQdModelPtStgCommonEffect* create(int32_t station, const char* path);
    void start() override;
    void move() override;
    void sync() override;
    virtual KxDTI* getParentDTI() { return &uEffect::DTI; }

    int32_t mStation = 0;
    cQdUnitSubAreaPtStg* mSubArea = nullptr;
    uint8_t mEnd = 0;
};
