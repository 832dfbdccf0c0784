// The darkening of a station's whole reel view for the fever scenes: a
// translucent black quad over exactly what the station's reel camera
// shows. It has no move: its state steps in its draw, once per frame, and
// a done flag tells the presentation a darkening or lightening is over.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitReelFade : public cUnit {
    KX_DECLARE_CLASS(cQdUnitReelFade, cUnit)
public:
    enum : int32_t { FADE_IDLE = 0, FADE_DARKEN = 1, FADE_DARK = 2, FADE_LIGHTEN = 3 };
    static constexpr float kFrames = 20.0f;
    static constexpr int32_t kDarkAlpha = 180;
    static constexpr float kDepth = -110.0f;

    cQdUnitReelFade() = default;
    explicit cQdUnitReelFade(int32_t station) : m_iStation(station) { mDrawMode = 1; }
    ~cQdUnitReelFade() override = default;
    void draw(cDraw* context) override;

    // Darkening only from idle, lightening only from dark; false otherwise.
    bool startDarken();
    bool startLighten();

    int32_t m_iStation = 0;
    int32_t m_iFadeState = FADE_IDLE;
    uint8_t m_bFadeDone = 0;
    float m_fFadeTime = 0.0f;

private:
    int32_t stepAlpha();
};
