// The hidden objects of the propeller reach: the four pictures that rise,
// bob, fly to one side and then, dark, to their columns behind the
// clouds, and pop when their column is opened; the clouds above the
// columns, which dissolve when opened; and the one-shot effect of both.
#pragma once
#include "engine/effect/unit/uEffect.h"
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class qdUnitReelPicture;
class cQdGuiPropeRchPopWin;
class cQdUnitPropeRchManager;

class cQdEffectPropeRchCmnEffect : public uEffect {
    KX_DECLARE_CLASS(cQdEffectPropeRchCmnEffect, uEffect)
public:
    explicit cQdEffectPropeRchCmnEffect(int32_t station = 0) : m_iStation(station) {}
    void start() override;
    // No steps of its own: the engine's effect step alone plays it.
    void move() override { uEffect::move(); }
    void sync() override { uEffect::sync(); }

    int32_t m_iStation = 0;
};

class cQdEffectPropeRchCloud : public cQdEffectPropeRchCmnEffect {
    KX_DECLARE_CLASS(cQdEffectPropeRchCloud, cQdEffectPropeRchCmnEffect)
public:
    explicit cQdEffectPropeRchCloud(int32_t station = 0, int32_t kind = 0)
        : cQdEffectPropeRchCmnEffect(station), m_iKind(kind) {}
    void start() override;
    void move() override;

    int32_t m_iKind = 0;
    int32_t m_iState = 0;
    uint8_t m_bOpen = 0;
};

class cQdModelPropeRchReelPic : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPropeRchReelPic, cUnitModelEx)
public:
    cQdModelPropeRchReelPic() = default;
    cQdModelPropeRchReelPic(cQdUnitPropeRchManager* manager, int32_t symbol, bool win);
    ~cQdModelPropeRchReelPic() override;
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }
    void reveal();
    // The hiding point, a column's point and the reveal place of a station.
    static vector2 hidingPoint(int32_t station);
    static vector2 columnPoint(int32_t station, int32_t column);

    cUnit* m_pSubArea = nullptr;
    cQdUnitPropeRchManager* m_pManager = nullptr;
    int32_t m_iStation = 0;
    int32_t m_iSymbol = 0;
    uint8_t m_bWin = 0;
    qdUnitReelPicture* m_pPicture = nullptr;
    cQdGuiPropeRchPopWin* m_pWinWindow = nullptr;
    uEffect* m_pGotEffect = nullptr;
    int32_t m_iState = 0;
    float m_fGotTime = 0.0f;
    uint8_t m_bHideSignal = 0, m_bGoSignal = 0;
    vector2 m_vAccel = {0.0f, 0.0f};
    vector2 m_vFlightSpeed = {0.0f, 0.0f};
    float m_fFlightTime = 0.0f;
    uint16_t m_uColumn = 0;
    vector2 m_vPicturePos = {0.0f, 0.0f};
    vector2 m_vPictureScale = {0.25f, 0.25f};
    float m_fFloatAngle = 180.0f;

private:
    void beginFlight(const vector2& to);
    bool stepFlight();
    void showPicture(float bob, bool scaleOnly);
    uint8_t mGoSeen = 0;
    vector2 mTarget = {0.0f, 0.0f};
};
