// The lottery battle's projectiles: the boss's flame, the player's fireball
// and the paying medal that flies to the station's credit. The flame and
// the fireball keep a sphere on a contact node in group 8; the node goes
// with the unit's memory, never at kill (the frame's contact pass may still
// hold it).
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/effect/unit/uEffect.h"

#include <cstdint>

class KxGeomSphere;
class uModel;
class cQdUnitSubAreaBase;
class cQdUnitJpLotModelDraxo;
class cQdUnitJpLotModelPlayer;
class cQdUnitJpLotCamera;
struct KxHitInfo;

namespace nQdJpLot {
constexpr uint32_t kContactGroup = 8;
constexpr uint32_t kTouched = 0x20;
// An effect of the lottery's kind (T derives from uEffect), in its own
// aligned storage.
template <class T, class... A>
T* newLotEffect(A&&... args) {
    void* storage = uEffect::allocate(sizeof(T), 16);
    return storage ? new (storage) T(static_cast<A&&>(args)...) : nullptr;
}
} // namespace nQdJpLot

// Shared by the flame and the fireball: the sphere node, armed each move.
class QdJpLotShot : public uEffect {
    KX_DECLARE_CLASS(QdJpLotShot, uEffect)
public:
    ~QdJpLotShot() override;
    int32_t onContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);
    bool touched() const;
    vector3 mVelocity = {0, 0, 0, 0};
    vector3 mStart = {0, 0, 0, 0};
    vector3 mTarget = {0, 0, 0, 0};
    int32_t mStation = 0;
    int32_t mStep = 0;
    float mRadius = 24.0f;
    cQdUnitSubAreaBase* mpOwnerArea = nullptr;
    KxGeomSphere* mpSphere = nullptr;
    sCollision::Node* mpNode = nullptr;

protected:
    void makeNode();
    // The sphere at the place, unmarked, for the coming pass: registered
    // (the flame, touched by others) or asking (the fireball).
    void arm(const vector3& at, bool ask);
    void burst(const char* list, const vector3& at);
};

class cQdUnitJpLotEffectDraxoFlame : public QdJpLotShot {
    KX_DECLARE_CLASS(cQdUnitJpLotEffectDraxoFlame, QdJpLotShot)
public:
    cQdUnitJpLotEffectDraxoFlame(const vector3& target = {0, 0, 0, 0}, cQdUnitJpLotModelDraxo* owner = nullptr,
                                 cQdUnitJpLotCamera* shaker = nullptr, int32_t station = 0,
                                 const vector3& start = {0, 0, 0, 0});
    void start() override;
    void move() override;
    // One flight move; true when the flight has ended.
    bool fly();
    cQdUnitJpLotModelDraxo* mpBoss = nullptr;
    cQdUnitJpLotCamera* mpShaker = nullptr;
    float mRoll = 0.0f;   // degrees about z
};

class cQdUnitJpLotEffectPlayerFire : public QdJpLotShot {
    KX_DECLARE_CLASS(cQdUnitJpLotEffectPlayerFire, QdJpLotShot)
public:
    static const float kBounce;   // sqrt(78)
    cQdUnitJpLotEffectPlayerFire(cQdUnitJpLotModelPlayer* owner = nullptr, uModel* target = nullptr,
                                 int32_t station = 0);
    // The flight from a start towards an end (tests give both).
    void aim(const vector3& start, const vector3& end);
    void start() override;
    void move() override;
    // One flight move; true when the end has been passed.
    bool fly();
    cQdUnitJpLotModelPlayer* mpPlayer = nullptr;
};

class cQdUnitJpLotEffectMedal : public uEffect {
    KX_DECLARE_CLASS(cQdUnitJpLotEffectMedal, uEffect)
public:
    cQdUnitJpLotEffectMedal(const vector3& start = {0, 0, 0, 0}, int32_t station = 0, uint16_t amount = 0);
    void start() override;
    void move() override;
    vector3 mEnd = {0, 0, 0, 0};
    vector3 mAccel = {0, 0, 0, 0};
    vector3 mVelocity = {0, 0, 0, 0};
    float mElapsed = 0.0f;
    int32_t mStation = 0;
    uint16_t mAmount = 0;
    int32_t mStep = 0;
    uint8_t mArrived = 0;
};
