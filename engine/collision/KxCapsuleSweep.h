// Capsule sweeps: a capsule moving by a vector against a sphere, capsule,
// box, oriented box or triangle, and a sphere and a capsule both moving.
// The capsule is advanced conservatively by its record tests to within
// 1e-4 of its size of the other shape, never past the first contact; the
// axis point nearest the other there picks one sphere of the capsule at
// its start pose, whose exact sphere sweep gives the answer, the distance
// and the records when it leaves the capsule touching, else the advanced
// pose's records do.
#pragma once
#include "engine/core/KxMath.h"

struct KxHitInfo;

bool sweepCapsuleSphere(const capsule& c, const vector3& move, const sphere& other, float* outDist,
                        KxHitInfo* capsuleInfo, KxHitInfo* otherInfo);
bool sweepCapsuleCapsule(const capsule& c, const vector3& move, const capsule& other, float* outDist,
                         KxHitInfo* capsuleInfo, KxHitInfo* otherInfo);
bool sweepCapsuleAABB(const capsule& c, const vector3& move, const aabb& other, float* outDist,
                      KxHitInfo* capsuleInfo, KxHitInfo* otherInfo);
bool sweepCapsuleOBB(const capsule& c, const vector3& move, const obb& other, float* outDist,
                     KxHitInfo* capsuleInfo, KxHitInfo* otherInfo);
bool sweepCapsuleTriangle(const capsule& c, const vector3& move, const triangle& other, float* outDist,
                          KxHitInfo* capsuleInfo, KxHitInfo* otherInfo);

bool sweepBothSphereCapsule(const sphere& s, const vector3& moveS, const capsule& c, const vector3& moveC,
                            float* outFraction, KxHitInfo* sphereInfo, KxHitInfo* capsuleInfo);
bool sweepBothCapsuleSphere(const capsule& c, const vector3& moveC, const sphere& s, const vector3& moveS,
                            float* outFraction, KxHitInfo* capsuleInfo, KxHitInfo* sphereInfo);
