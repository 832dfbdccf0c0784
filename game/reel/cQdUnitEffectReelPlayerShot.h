// The player's two shots: the fire shot, which falls, bounces along the
// stage towards its shot number's target and bursts there, and the ice
// shot, which bounces towards the station's edge asking for contacts
// until the penguin reel takes its hit.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/effect/unit/uEffect.h"

#include <cstdint>

class KxGeomSphere;

class cQdUnitEffectReelPlayerFire : public uEffect {
    KX_DECLARE_CLASS(cQdUnitEffectReelPlayerFire, uEffect)
public:
    cQdUnitEffectReelPlayerFire() = default;
    cQdUnitEffectReelPlayerFire(const vector3& launch, int32_t station, int32_t kind);
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;

    // Target x, launch offset and end, by side and shot number 0-6.
    struct Row {
        float target, dx, dy;
    };
    static const Row* rowOf(int32_t side, int32_t kind);

    int32_t m_iStation = 0;
    int32_t m_iShotKind = 0;
    vector3 m_vLaunch = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_iSide = 0;
    int32_t m_iMoveLine = 21;
    vector4 m_vVel = {0.0f, 0.0f, 0.0f, 0.0f};
    bool m_bEnd = false;
    bool m_bLanded = false;

private:
    void flight(float dt);
    void finishShot();
};

class cQdUnitEffectReelPlayerIce : public uEffect {
    KX_DECLARE_CLASS(cQdUnitEffectReelPlayerIce, uEffect)
public:
    static constexpr uint32_t kHitValue = 32;

    cQdUnitEffectReelPlayerIce() = default;
    explicit cQdUnitEffectReelPlayerIce(int32_t station);
    ~cQdUnitEffectReelPlayerIce() override;
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;

    int32_t onContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);

    int32_t m_iStation = 0;
    vector3 m_vLaunch = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_iSide = 0;
    int32_t m_iMoveLine = 21;
    vector4 m_vVel = {0.0f, 0.0f, 0.0f, 0.0f};
    bool m_bEnd = false;   // hit
    bool m_bLanded = false;
    float m_fTargetX = 0.0f;
    KxGeomSphere* m_pSphere = nullptr;
    float m_fRadius = 4.0f;
    sCollision::Node* m_pNode = nullptr;

private:
    void releaseNode();
};

// A plain effect of a reel unit at a point, owned by the station's
// sub-area on the line; false when it could not be placed there.
bool spawnReelEffect(int32_t station, const char* list, const vector3& at, uint32_t view, uint32_t line,
                     uEffect** out = nullptr);
