// The help balloon over the Pelkwit's stage. The stage shows it, writes the
// scene point it follows every frame and hides it; while shown it plays
// its balloon, waits a second and plays it again, following the point on
// the station's screen. It holds still while the field is paused.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdUnitSubAreaPtStg;

class cQdGuiPtStgHelp : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtStgHelp, cUnitGuiEx)
public:
    enum State : int32_t { HIDDEN = 0, BEGIN = 1, PLAYING = 2, PAUSE = 3 };
    explicit cQdGuiPtStgHelp(int32_t station = 0);
    void start() override;
    void move() override;
    void setVisible(uint8_t value);
    // The screen place of a scene point of a shooting station: false (the
    // place kept) without a station camera or when the view has no size.
    static bool scenePlacement(int32_t station, int32_t worldX, int32_t worldY, int32_t* x, int32_t* y);
    // The mapping alone, from the camera's target, view height and scale and
    // the viewport's width and height in pixels.
    static bool screenPos(float targetX, float targetY, float viewHeight, float scale, float w, float h, int32_t worldX,
                          int32_t worldY, int32_t* x, int32_t* y);

    int32_t mStation = 0;
    cQdUnitSubAreaPtStg* mpSubArea = nullptr;
    int32_t mWorldX = 0, mWorldY = 0;
    int32_t mScreenX = 0, mScreenY = 0;
    float mTime = 0.0f;
    uint8_t mVisible = 0;
    int32_t mState = HIDDEN;

private:
    void follow();
};
