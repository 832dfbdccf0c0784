/*
 * Keeps placed quads registered with the occlusion system from construction to destruction, and
 * lets a separate mover hand that system one matrix. The mover sends its world matrix after each
 * update and restores the identity when it is destroyed. Both look the system up on each use and
 * do nothing more with it when it is absent, except that a new occluder then asks to be killed.
 */
#include "engine/light/uOccluder.h"

#include "engine/core/KxPropertyList.h"
#include "engine/light/sOccluder.h"

#include <cmath>

KX_IMPLEMENT_CLASS(uOccluder, cUnit)
KX_IMPLEMENT_CLASS(uOccluderMover, uCoord)

uOccluder::uOccluder() {
    sOccluder* s = IOccluder();
    if (!s || !s->addOccluder(this)) kill();
}

uOccluder::~uOccluder() {
    // This also runs for an occluder that was refused.
    if (sOccluder* s = IOccluder()) s->removeOccluder(this);
}

void uOccluder::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_VECTOR3, "mQuad[0]", &mQuad[0]);
    list->addField(this, PT_VECTOR3, "mQuad[1]", &mQuad[1]);
    list->addField(this, PT_VECTOR3, "mQuad[2]", &mQuad[2]);
    list->addField(this, PT_VECTOR3, "mQuad[3]", &mQuad[3]);
    list->addAccessor(this, PT_EVENT, "fitting", +[](void* o) { static_cast<uOccluder*>(o)->fitting(); }, nullptr, 10);
}

void uOccluder::fitting() {
    const vector3 &p0 = mQuad[0], &p1 = mQuad[1], &p2 = mQuad[2];
    vector3& p3 = mQuad[3];
    const float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
    const float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
    float n[3] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
    const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(l >= 1.1920929e-07f)) return;   // no plane to fit onto
    for (float& c : n) c /= l;
    // Signed distance from corner 3 to the plane: with the default corners and p3.z = 5, the
    // normal is +Z, d is -5 and z returns to 0.
    const float d = n[0] * p0.x + n[1] * p0.y + n[2] * p0.z - (n[0] * p3.x + n[1] * p3.y + n[2] * p3.z);
    p3.x += d * n[0];
    p3.y += d * n[1];
    p3.z += d * n[2];
}

uOccluderMover::~uOccluderMover() {
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (sOccluder* s = IOccluder()) s->setMoverMatrix(kIdentity);
}

void uOccluderMover::moveAfter() {
    updateLocalMatrix();
    updateWorldMatrix();
    if (sOccluder* s = IOccluder()) s->setMoverMatrix(&mWorldMatrix.m[0][0]);
}
