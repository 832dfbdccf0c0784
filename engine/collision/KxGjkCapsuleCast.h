// GJK ray casts of a moving capsule against a flat height-field cell, a
// sloped cell or another capsule, each with its support mapping inlined and
// inflated by a fixed 0.08 along the search direction. The ray is the
// relative motion (B's move minus A's); the fraction found is mRayDist.
#pragma once
#include "engine/core/KxMath.h"

struct KxHitInfo;
class KxCollisionGjk;

constexpr float kCapsuleCastMargin = 0.08f;

struct CapsuleSupportPair {
    const capsule* shapeCapsule;
    const void* other;   // rect3d_xz, rect3d_collision or capsule
    vector3 supportA;
    vector3 supportB;
};

// Each stores supportA and supportB and returns the point of the inflated
// difference, supportA - supportB + 0.08 d.
vector3 supportCapsuleFlatCell(const vector3& d, CapsuleSupportPair& pair);
vector3 supportCapsuleSlopeCell(const vector3& d, CapsuleSupportPair& pair);
vector3 supportCapsuleCapsule(const vector3& d, CapsuleSupportPair& pair);

bool gjkCastCapsuleFlatCell(const vector3& r, CapsuleSupportPair& pair, const KxCollisionGjk& solver,
                            KxHitInfo* out);
bool gjkCastCapsuleSlopeCell(const vector3& r, CapsuleSupportPair& pair, const KxCollisionGjk& solver,
                             KxHitInfo* out);
bool gjkCastCapsuleCapsule(const vector3& r, CapsuleSupportPair& pair, const KxCollisionGjk& solver,
                           KxHitInfo* out);

// A capsule moving by move against a resting flat cell.
bool castCapsuleFlatCell(const vector3& move, const capsule& c, const KxCollisionGjk& solver, const rect3d_xz& cell,
                         KxHitInfo* out);
