// The darkening of a station's view while the danger warning runs: a black
// veil faded in over 20 frames to alpha 180, held, and faded out over 20
// frames when told. Its state advances in its draw, the one call it has.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitPtJmpFade : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpFade, cUnit)
public:
    enum State : int32_t { OFF = 0, FADE_IN = 1, HOLD = 2, FADE_OUT = 3 };
    static constexpr float kFrames = 20.0f;
    cQdUnitPtJmpFade() = default;
    explicit cQdUnitPtJmpFade(int32_t station);
    void draw(cDraw* context) override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }

    void fadeIn() { begin(FADE_IN); }
    void fadeOut() { begin(FADE_OUT); }
    // One step of the fade by the frame delta; the veil's alpha, or -1 for none.
    int32_t advance(float frames);

    int32_t mStation = 0;
    int32_t mState = OFF;
    uint8_t mDone = 0;
    float mTime = 0.0f;
    // The alpha of the last veil drawn (-1: none), for the debug views.
    int32_t mLastAlpha = -1;

private:
    void begin(int32_t state) {
        mState = state;
        mTime = 0.0f;
        mDone = 0;
    }
};
