// The party jump game's title on a station screen: "begin", three seconds
// of "loop", "end", then its done flag for the sub-area.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiPtJmpTitle : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtJmpTitle, cUnitGuiEx)
public:
    explicit cQdGuiPtJmpTitle(int32_t station = 0) : mStation(station) {}
    void start() override;
    void move() override;

    int32_t mStation = 0;
    int32_t mState = 0;
    uint8_t mDone = 0;
    float mTime = 0.0f;
};

namespace nQdPtJmp {
// A station's GUI starts: the layout, the station's view, the priority,
// one animation slot, playing.
void startGui(cUnitGuiEx* gui, int32_t station, const char* layout, uint32_t priority);
// Slot 0 back to frame 0 and the animation played `loops` times (-1 for ever).
void restartGui(cUnitGuiEx* gui, const char* anim, int32_t loops);
// The seconds of a frame of this unit.
float guiSeconds(const cUnitGuiEx* gui);
} // namespace nQdPtJmp
