// The medal-get popup of the shooting results: it shows the bonus medals
// the result pays, at the station's screen edge a little lower than the
// result, then holds until the result ends it.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiPtStgResultMedalGet : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtStgResultMedalGet, cUnitGuiEx)
public:
    enum State : int32_t { BEGIN = 0, OPENING = 1, SHOWING = 2, CLOSED = 3 };
    explicit cQdGuiPtStgResultMedalGet(int32_t station = 0, int32_t count = 0) : mStation(station), mCount(count) {}
    void start() override;
    void move() override;
    // Its place in the satellite frame for the station and edge offset.
    static void place(int32_t station, float edge, float* x, float* y, float* rotation);

    int32_t mStation = 0;
    int32_t mCount = 0;
    int32_t mState = BEGIN;
    float mTime = 0.0f;
    float mEdgeOffset = 60.0f;
};
