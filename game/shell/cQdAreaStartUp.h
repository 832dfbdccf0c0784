// The last step of the boot: closes the station screens, plays the title
// schedule and the title logo, closes the centre screen, and enters the
// area the resume record names (the main area when it names none).
#pragma once
#include "engine/app/cArea.h"
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class uScheduler;

// The title logo: its begin animation from the 6th frame, the loop for
// three seconds and more, then its end.
class cQdGuiTitleLogo : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiTitleLogo, cUnitGuiEx)
public:
    static constexpr const char* kLayout = "QD/demo/gui/title";
    static constexpr uint32_t kBeginAfter = 5;
    static constexpr int64_t kLoopSeconds = 3;

    cQdGuiTitleLogo();
    void start() override;
    void move() override;

    uint32_t mStep = 0;
    uint8_t mFinished = 0;
    int64_t mLoopEnd = 0;
    uint32_t mFrameCount = 0;

private:
    bool slotEnded();
};

class cQdAreaStartUp : public cArea {
    KX_DECLARE_CLASS(cQdAreaStartUp, cArea)
public:
    static constexpr const char* kTitleSchedule = "logo\\title\\title";
    static constexpr uint32_t kTitleLine = 16;

    cQdAreaStartUp() = default;
    KxDTI* getParentAreaDTI() override;
    void move() override;

    // The area class of a resume area code; null for a code outside 1-6.
    static KxDTI* areaOfCode(uint32_t code);

    uint32_t mStep = 0;
    uScheduler* mpTitleSchedule = nullptr;
    cQdGuiTitleLogo* mpTitleLogo = nullptr;
};
