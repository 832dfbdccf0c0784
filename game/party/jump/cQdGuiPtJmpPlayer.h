// The name tag that marks a station's player at the start of the party
// jump game: it follows the point the sub-area writes, mapped from the
// station's scene onto its screen.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiPtJmpPlayer : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtJmpPlayer, cUnitGuiEx)
public:
    explicit cQdGuiPtJmpPlayer(int32_t station = 0);
    void start() override;
    void move() override;
    // The screen place of the point; false (the place kept) when the view
    // has no size to map through.
    bool updateScreenPos();
    // The mapping alone: the camera's target, view height and scale, and the
    // viewport's width and height in pixels.
    static bool screenPos(int32_t station, float targetX, float targetY, float viewHeight, float scale, float w, float h,
                          int32_t worldX, int32_t worldY, int32_t* x, int32_t* y);

    int32_t mStation = 0;
    cUnit* mpSubArea = nullptr;
    int32_t mWorldX = 0;
    int32_t mWorldY = 0;
    int32_t mScreenX = 0;
    int32_t mScreenY = 0;
    uint8_t mShow = 0;
    int32_t mMode = 0;   // 0 off, 1 start, 2 following
};
