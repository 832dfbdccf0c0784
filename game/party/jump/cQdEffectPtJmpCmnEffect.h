// The party jump game's effects, each of one station: drawn in its view
// and held while the station's stage is frozen. The common one plays an
// effect list at a place or on a unit; the bolter's smoke ends with its
// bolter; the propeller's ends with the player's propeller power.
#pragma once
#include "engine/effect/unit/uEffect.h"

#include <cstdint>

class cQdUnitSubAreaPtJmp;
class cUnit;

class cQdEffectPtJmpCmnEffect : public uEffect {
    KX_DECLARE_CLASS(cQdEffectPtJmpCmnEffect, uEffect)
public:
    static constexpr uint32_t kLine = 21;
    cQdEffectPtJmpCmnEffect() = default;
    cQdEffectPtJmpCmnEffect(int32_t station, bool pausable);
    // With the list of the path when it is there, in the station's view; null without storage.
    static cQdEffectPtJmpCmnEffect* create(int32_t station, bool pausable, const char* path);
    void start() override;
    void move() override;
    virtual KxDTI* getParentDTI() { return &uEffect::DTI; }
    // 0 while the station's stage holds a pausable effect, else 1.
    void updateTimeRate();

    int32_t mStation = 0;
    cQdUnitSubAreaPtJmp* mpSubArea = nullptr;
    uint8_t mPausable = 0;
};

class cQdEffectPtJmpBolterEffect : public uEffect {
    KX_DECLARE_CLASS(cQdEffectPtJmpBolterEffect, uEffect)
public:
    cQdEffectPtJmpBolterEffect() = default;
    explicit cQdEffectPtJmpBolterEffect(int32_t station);
    static cQdEffectPtJmpBolterEffect* create(int32_t station, const char* path);
    void start() override;
    void move() override;
    void moveAfter() override;
    virtual KxDTI* getParentDTI() { return &uEffect::DTI; }

    int32_t mStation = 0;
    cQdUnitSubAreaPtJmp* mpSubArea = nullptr;
    // The enemies it watches: it ends when the one it watches is defeated.
    cUnit* mpFollowA = nullptr;
    cUnit* mpFollowB = nullptr;
};
