// Two short-lived objects of the reel presentations that fly an effect
// across the station's screen with constant acceleration and end
// themselves: the medal counter, which shows a won number beside its
// flight, and the star flight of the super-star chance.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cUnitGuiEx;
class uEffect;

class cQdUnitMobReelMedal : public cUnit {
    KX_DECLARE_CLASS(cQdUnitMobReelMedal, cUnit)
public:
    static constexpr const char* kLayout = "QD/cmn/txt/gui/get_dmg";
    static constexpr const char* kCountEffect = "QD/cmn/eff/efl/eff_tib_b";
    static constexpr const char* kPlainEffect = "QD/cmn/eff/efl/eff_tib_e";
    // 1 + 2 + ... + 18: from rest onto the target in 18 frames.
    static constexpr float kFlightFrames = 18.0f;
    static constexpr float kFlightSum = 171.0f;
    enum : int32_t { PHASE_BEGIN = 0, PHASE_FLY = 1, PHASE_END = 4 };

    cQdUnitMobReelMedal() = default;
    explicit cQdUnitMobReelMedal(int32_t station) : m_iStation(station) {}
    ~cQdUnitMobReelMedal() override = default;
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;

    // Where a flight of this station ends: counted wins and plain markers
    // have their own points. A station outside 0-3 keeps its start.
    static bool flightTarget(int32_t station, bool counted, float* x, float* y);
    // The number display's screen position for a win at (x, y) of the reel area.
    static void displayPosition(int32_t station, float x, float y, int32_t* sx, int32_t* sy);

    int32_t m_iStation = 0;
    cUnitGuiEx* m_pGui = nullptr;
    float m_fSrcX = 0.0f, m_fSrcY = 0.0f;
    int32_t m_iGuiX = 0, m_iGuiY = 0;
    float m_fStartX = 0.0f, m_fStartY = 0.0f;
    float m_fPosX = 0.0f, m_fPosY = 0.0f, m_fPosZ = 0.0f;
    uint32_t m_uPriority = 0;
    bool m_bFly = false;
    int32_t m_iCount = 0;
    bool m_bFinished = false;
    int32_t m_iPhase = PHASE_BEGIN;
    float m_fTime = 0.0f;
    float m_fAccelX = 0.0f, m_fAccelY = 0.0f;
    float m_fVelX = 0.0f, m_fVelY = 0.0f;
    uEffect* m_pEffect = nullptr;

private:
    void startFlight(bool counted);
    void advanceFlight(float dt);
    bool displayEnded() const;
    void finish();
};

class cQdUnitMobReelSuperStarChanceStar : public cUnit {
    KX_DECLARE_CLASS(cQdUnitMobReelSuperStarChanceStar, cUnit)
public:
    static constexpr const char* kEffect = "QD/cmn/eff/efl/eff_stage_a";
    static constexpr float kMaxFrames = 200.0f;

    cQdUnitMobReelSuperStarChanceStar() = default;
    explicit cQdUnitMobReelSuperStarChanceStar(int32_t station) : m_iStation(station) {}
    ~cQdUnitMobReelSuperStarChanceStar() override = default;
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;

    int32_t m_iStation = 0;
    float m_fBaseX = 0.0f, m_fBaseY = 0.0f;
    float m_fPosX = 0.0f, m_fPosY = 0.0f, m_fPosZ = 0.0f;
    bool m_bFinished = false;
    int32_t m_iPhase = 0;
    float m_fFrames = 0.0f;
    float m_fAccelX = 0.0f, m_fAccelY = 0.0f;
    float m_fVelX = 0.0f, m_fVelY = 0.0f;
    uEffect* m_pEffect = nullptr;

private:
    bool mEffectEnded = false;   // its effect ended before the flight did
};
