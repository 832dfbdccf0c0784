// The party jump game's result with the medals won: "begin", then more
// than eight seconds of "loop_c" beside the count, "end", then its done
// flag. It pays nothing: the game's models paid during the game.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiPtJmpResult : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtJmpResult, cUnitGuiEx)
public:
    explicit cQdGuiPtJmpResult(int32_t station = 0, int32_t medals = 0) : mStation(station), mMedal(medals) {}
    void start() override;
    void move() override;
    void kill() override;

    int32_t mStation = 0;
    cUnitGuiEx* mpCountGui = nullptr;
    int32_t mState = 0;
    uint8_t mDone = 0;
    float mTime = 0.0f;
    int32_t mMedal = 0;
};
