// The Pelkwit on its stage in a station's shooting field, whose hits make
// the bonus grade. So far it stands in for the character: it is never
// hit (grade 0, the bonus of 10), stops when told, and gives the point
// the bonus text stands at.
#pragma once
#include "engine/core/KxMath.h"
#include "game/party/shooting/cQdModelPtStgCharacterBase.h"

#include <cstdint>

class cUnit;

class cQdModelPtStgPelkwit : public cQdModelPtStgCharacterBase {
    KX_DECLARE_CLASS(cQdModelPtStgPelkwit, cQdModelPtStgCharacterBase)
public:
    explicit cQdModelPtStgPelkwit(int32_t station = 0) : cQdModelPtStgCharacterBase(station) {}
    // Its x and the top of its stage.
    vector3 getStandPoint() const;
    // The way its stage moves: 1 toward +x, 2 toward -x.
    int32_t getStageDirection() const { return mStageDirection; }

    int32_t mHitCount = 0;   // 0, 1, or 2 once knocked off its stage
    uint8_t mStopped = 0;
    cUnit* mpStage = nullptr;
    float mStageTop = 24.0f;
    int32_t mStageDirection = 1;
};
