// The boss junior's effect on the reel stage: per action, an effect flies
// a straight path by a timetable, bursts at its end and the bursts go out
// on their own times.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uEffect;

class cQdUnitEffectReelDraxuJr : public cUnit {
    KX_DECLARE_CLASS(cQdUnitEffectReelDraxuJr, cUnit)
public:
    static constexpr int32_t kKinds = 9;
    struct Path {
        float x0, y0, x1, y1;
        float t0, t1, t2;
        int32_t slot;   // burst killed at t2, -1 none
        float t3;
    };
    static const Path* pathOf(int32_t side, int32_t kind);

    cQdUnitEffectReelDraxuJr() = default;
    explicit cQdUnitEffectReelDraxuJr(int32_t station) : m_iStation(station) {}
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;

    void setAction(int32_t kind);

    int32_t m_iStation = 0;
    int32_t m_iActionKind = -1;
    int32_t m_iStep = 0;
    bool m_bActionDone = true;
    uEffect* m_pEffect = nullptr;
    uEffect* m_apBurst[4] = {};
    float m_fTime = 0.0f;
    int32_t m_iSide = 0;
    int32_t m_iMoveLine = 21;

private:
    void killEffects();
    void runRoutine();
};
