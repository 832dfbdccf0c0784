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
