// The jackpot-stock flight of the join presentation: after a second it
// takes the stations' JP entries for the jackpot event, then sends an
// effect up the station's screen with two sounds.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uEffect;

class cQdUnitEffectJpStockUse : public cUnit {
    KX_DECLARE_CLASS(cQdUnitEffectJpStockUse, cUnit)
public:
    static constexpr const char* kEffectList = "QD/cmn/eff/efl/eff_tib_c";

    cQdUnitEffectJpStockUse() = default;
    explicit cQdUnitEffectJpStockUse(int32_t station) : m_iStation(station) {}
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;

    int32_t m_iStation = 0;
    uEffect* m_pEffect = nullptr;
    int32_t m_iStep = 0;
    float m_fTimer = 0.0f;
    int32_t m_iMoveLine = 21;
    float m_vPos[3] = {};
    float m_vVel[2] = {};
    float m_vAcc[2] = {};
};
