// The pay-out's touches go through the collision system's contact pass.
// A touchable unit keeps a sphere on a node of its own; each frame while it
// can be touched it arms the sphere at its touch point in its station's
// group. The character's capsule asks for contacts in the same group, and a
// contact marks the sphere's node, which the unit reads on its next move.
#pragma once
#include "engine/collision/sCollision.h"

#include <cstdint>

class KxGeomCapsule;
class KxGeomSphere;
struct KxHitInfo;

// The contact group of a station's pay-out: 1, 4, 16 and 64.
uint32_t jpPayTouchGroup(int32_t station);

class QdJpPayTouchSphere : public KxObject {
public:
    static constexpr uint32_t kTouchedMark = 32;

    QdJpPayTouchSphere() = default;
    QdJpPayTouchSphere(const QdJpPayTouchSphere&) = delete;
    QdJpPayTouchSphere& operator=(const QdJpPayTouchSphere&) = delete;
    // The node goes with its unit's memory, never at kill: the frame's
    // contact pass may still hold it.
    ~QdJpPayTouchSphere() override;

    // The last pass touched the sphere; the mark is taken.
    bool takeTouch();
    // At the point for the coming pass, unmarked.
    void arm(int32_t station, float x, float y, float z, float radius);
    int32_t onContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);

    KxGeomSphere* mpSphere = nullptr;
    sCollision::Node* mpNode = nullptr;
};

class QdJpPayTouchCapsule {
public:
    QdJpPayTouchCapsule() = default;
    QdJpPayTouchCapsule(const QdJpPayTouchCapsule&) = delete;
    QdJpPayTouchCapsule& operator=(const QdJpPayTouchCapsule&) = delete;
    ~QdJpPayTouchCapsule();

    // From the feet up by the height, asking the station's group.
    void request(int32_t station, float x, float y, float z, float height, float radius);

    KxGeomCapsule* mpCapsule = nullptr;
    sCollision::Node* mpNode = nullptr;
};
