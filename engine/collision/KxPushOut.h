// Horizontal push-out tests: whether two shapes overlap and, if so, how far
// the movable one must go in the X-Z plane (Y up) until they only touch.
// A box never moves; of two round shapes the second is pushed. On overlap
// the static record's mNormal is the push direction and mSeparation minus
// the push distance; otherwise the records of the plain overlap test.
#pragma once
#include "engine/core/KxMath.h"

struct KxHitInfo;

bool testSphereSpherePushOutXZ(const sphere& a, const sphere& b, KxHitInfo* infoA, KxHitInfo* infoB);
bool testCapsuleSpherePushOutXZ(const capsule& c, const sphere& s, KxHitInfo* capsuleInfo, KxHitInfo* sphereInfo);
bool testCapsuleCapsulePushOutXZ(const capsule& a, const capsule& b, KxHitInfo* infoA, KxHitInfo* infoB);
bool testCapsuleAABBPushOutXZ(const capsule& c, const aabb& box, KxHitInfo* capsuleInfo, KxHitInfo* boxInfo);
bool testCapsuleOBBPushOutXZ(const capsule& c, const obb& box, KxHitInfo* capsuleInfo, KxHitInfo* boxInfo);
bool testAABBSpherePushOutXZ(const aabb& box, const sphere& s, KxHitInfo* boxInfo, KxHitInfo* sphereInfo);
bool testOBBSpherePushOutXZ(const obb& box, const sphere& s, KxHitInfo* boxInfo, KxHitInfo* sphereInfo);

// A horizontal direction away from a capsule's axis for a point whose
// contact normal is vertical.
vector3 getPushOutDirXZ(const vector3& p, const capsule& c);
// The nearest vertical face of the box for a point inside it.
void findNearestSideFaceInfo(const vector3& q, const aabb& box, KxHitInfo* info);
