// The number of chance coins shown over a bumped block of the party jump
// game; it only shows, the coins pay themselves.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cUnitGuiEx;
class cQdUnitSubAreaPtJmp;

class cQdUnitPtJmpGetChanceCoin : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpGetChanceCoin, cUnit)
public:
    enum State : int32_t { START = 0, PLAYING = 1, FINISHED = 4 };
    cQdUnitPtJmpGetChanceCoin() = default;
    cQdUnitPtJmpGetChanceCoin(int32_t station, int32_t value);
    void start() override;
    void move() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }

    int32_t mStation = 0;
    cQdUnitSubAreaPtJmp* mpSubArea = nullptr;
    cUnitGuiEx* mpGui = nullptr;
    int32_t mX = 0, mY = 0;
    int32_t mScreenX = 0, mScreenY = 0;
    int16_t mValue = 0;
    int32_t mState = START;
};
