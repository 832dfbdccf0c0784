// The party steps and the two shared JP meters on the centre screen: a
// ring of seven step plates in the colours of the stations that registered
// them, turning slowly around the screen centre, and the M and P meters
// turning the other way. In its consume mode the plates leave, flying
// toward their stations' sides, and the cockpit reports when all are gone.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cUnitGuiEx;

struct CnCockpitStep {
    enum : int32_t { IDLE = 0, APPEARING = 1, SHOWN = 2, LEAVING = 4, FLYING = 5 };
    int32_t state = IDLE;
    int32_t index = 0;
    int32_t station = -1;
    cUnitGuiEx* layout = nullptr;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float velocityX = 0.0f;
    float velocityY = 0.0f;
};

class cQdUnitCnCockpit : public cUnit {
    KX_DECLARE_CLASS(cQdUnitCnCockpit, cUnit)
public:
    static constexpr int32_t kSteps = 7;
    enum Mode : int32_t { MODE_NORMAL = 0, MODE_HIDDEN = 1, MODE_HIDDEN_2 = 2, MODE_CONSUME = 3, MODE_CONSUMED = 4 };
    static constexpr int32_t kJpSwitch = 500;

    cQdUnitCnCockpit();
    ~cQdUnitCnCockpit() override = default;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;

    void setSteps(const int32_t* stations, int32_t count);
    void setJpValues(int32_t m, int32_t p);

    int32_t m_nMode = MODE_NORMAL;
    cUnitGuiEx* mpRingGui = nullptr;
    cUnitGuiEx* mpMeterMGui = nullptr;
    cUnitGuiEx* mpMeterPGui = nullptr;
    CnCockpitStep mSteps[kSteps];
    uint8_t m_aFlyOut[4] = {1, 1, 1, 1};
    int32_t mJpM = kJpSwitch;
    int32_t mJpP = kJpSwitch;
    float mInnerAngle = 0.0f;
    float mOuterAngle = 0.0f;
    float mInnerCycle = 30.0f;
    float mOuterCycle = 30.0f;
    int32_t mFrameCount = 0;

private:
    void screenCentre(int32_t* cx, int32_t* cy);
    void moveStep(CnCockpitStep& s, bool& done, bool animate, bool full, int32_t cx, int32_t cy);
    void playSe(int32_t station, uint32_t bank, int32_t no);
};
