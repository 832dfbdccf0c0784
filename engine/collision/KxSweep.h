// Sweeps: a sphere moving by a vector against a resting sphere, capsule,
// box, oriented box, plane or triangle (the distance out and mRayDist are
// the distance travelled by the centre), and two spheres or two capsules
// both moving during one step (a fraction of the step). Records and
// outputs may be null. In the moving record mNormal points toward the
// other shape; an overlap at the start reports the overlap test's records.
#pragma once
#include "engine/core/KxMath.h"

struct KxHitInfo;

bool sweepSphereSphere(const sphere& s, const sphere& other, const vector3& move, float* outDist,
                       KxHitInfo* movingInfo, KxHitInfo* otherInfo);
bool sweepSphereCapsule(const sphere& s, const capsule& c, const vector3& move, float* outDist,
                        KxHitInfo* movingInfo, KxHitInfo* capsuleInfo);
bool sweepSphereAABB(const sphere& s, const aabb& box, const vector3& move, float* outDist, KxHitInfo* movingInfo,
                     KxHitInfo* boxInfo);
bool sweepSphereOBB(const sphere& s, const obb& box, const vector3& move, float* outDist, KxHitInfo* movingInfo,
                    KxHitInfo* boxInfo);
bool sweepSpherePlane(const sphere& s, const Plane& plane, const vector3& move, float* outDist,
                      KxHitInfo* movingInfo, KxHitInfo* planeInfo);
bool sweepSphereTriangle(const sphere& s, const triangle& t, const vector3& move, float* outDist,
                         KxHitInfo* movingInfo, KxHitInfo* triangleInfo);

bool sweepBothSphereSphere(const sphere& a, const sphere& b, const vector3& moveA, const vector3& moveB,
                           float* outFraction, KxHitInfo* infoA, KxHitInfo* infoB);
bool sweepBothCapsuleCapsule(const capsule& a, const capsule& b, const vector3& moveA, const vector3& moveB,
                             float* outFraction, KxHitInfo* infoA, KxHitInfo* infoB);
