// The collision system's per-element sweeps: a sphere against one mesh
// triangle (with its stored normal and edge flags), and a sphere or a
// capsule against one flat or sloped height-field cell. The plane first;
// the element's border only when the plane contact lies outside it. The
// record is required; its mRayDist is the distance travelled.
#pragma once
#include "engine/core/KxMath.h"

#include <cstdint>

struct KxHitInfo;

bool sweepSphereMeshTriangle(const sphere& s, const triangle& t, const vector3& normal, const vector3& move,
                             KxHitInfo* info, bool edge01, bool edge12, bool edge20);
bool sweepSphereFlatCell(const sphere& s, const rect3d_xz& cell, const vector3& move, KxHitInfo* info,
                         uint32_t* outCode, bool oneSided);
bool sweepSphereSlopeCell(const sphere& s, const rect3d_collision& cell, const vector3& move, KxHitInfo* info,
                          uint32_t* outCode, bool oneSided);
bool sweepCapsuleFlatCell(const capsule& c, const rect3d_xz& cell, const vector3& move, KxHitInfo* info,
                          uint32_t* outCode, bool oneSided);
bool sweepCapsuleSlopeCell(const capsule& c, const rect3d_collision& cell, const vector3& move, KxHitInfo* info,
                           uint32_t* outCode, bool oneSided);
