// The name tag that marks a station's player at the start of the shooting
// game, following the point the sub-area writes, placed through the
// station camera of the screen-draw unit.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdUnitSubAreaPtStg;

class cQdGuiPtStgPlayer : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtStgPlayer, cUnitGuiEx)
public:
    explicit cQdGuiPtStgPlayer(int32_t station = 0);
    void start() override;
    void move() override;
    // The field point on the station's 960 x 540 frame for a camera looking
    // at (tx, ty) over a w x h viewport; false (nothing written) for a view
    // without a size, whose mapping would divide by zero.
    static bool screenPos(float targetX, float targetY, float viewHeight, float scale, float w, float h, int32_t worldX,
                          int32_t worldY, int32_t* x, int32_t* y);
    // Through the station camera; false (the last place kept) without one.
    bool updateScreenPos();

    int32_t mStation = 0;
    cQdUnitSubAreaPtStg* mpSubArea = nullptr;
    int32_t mWorldX = 0;
    int32_t mWorldY = 0;
    int32_t mScreenX = 0;
    int32_t mScreenY = 0;
    uint8_t mShow = 0;
    int32_t mMode = 0;   // 0 off, 1 start, 2 following
};
