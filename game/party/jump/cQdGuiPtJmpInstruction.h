// The party jump game's rules pages on a station screen: a first page of
// four seconds that cannot be skipped, then four pages that a press or
// four seconds turn, with the station's skip button shown meanwhile.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdUnitJpLotGuiSkipButton;

class cQdGuiPtJmpInstruction : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtJmpInstruction, cUnitGuiEx)
public:
    explicit cQdGuiPtJmpInstruction(int32_t station = 0) : mStation(station) {}
    void start() override;
    void move() override;
    void kill() override;

    int32_t mStation = 0;
    cQdUnitJpLotGuiSkipButton* mpSkipButton = nullptr;
    int32_t mState = 0;
    uint8_t mDone = 0;
    float mTime = 0.0f;

private:
    bool turned() const;
};
