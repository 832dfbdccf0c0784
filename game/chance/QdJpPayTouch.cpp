/*
 * Lets a pay-out unit feel a character through the collision system: a sphere is registered in the
 * station's contact group, a capsule asks for contacts in that group, and a hit leaves a bit in
 * the sphere node's user value. Shapes and nodes are built on first use and reused on later calls.
 * The unit has to call takeTouch before it arms the sphere again, because arm wipes the bit.
 */
#include "game/chance/QdJpPayTouch.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"

// A station outside 0-3 gives 0, which arm and request take as nothing to do.
uint32_t jpPayTouchGroup(int32_t station) { return station >= 0 && station < 4 ? 1u << (2 * station) : 0u; }

QdJpPayTouchSphere::~QdJpPayTouchSphere() {
    // The node goes first, as it was built on the sphere.
    delete mpNode;
    delete mpSphere;
}

bool QdJpPayTouchSphere::takeTouch() {
    if (!mpNode) return false;
    const bool touched = (mpNode->mUserValue & kTouchedMark) != 0;
    mpNode->setUserDataU32(0);
    return touched;
}

void QdJpPayTouchSphere::arm(int32_t station, float x, float y, float z, float radius) {
    sCollision* c = sCollision::get();
    const uint32_t group = jpPayTouchGroup(station);
    if (!c || !group) return;
    if (!mpSphere) mpSphere = new KxGeomSphere;
    if (mpSphere && !mpNode) {
        mpNode = new sCollision::Node(mpSphere, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
        if (mpNode) mpNode->setOwner(this, static_cast<sCollision::ContactFn>(&QdJpPayTouchSphere::onContact));
    }
    if (!mpSphere || !mpNode) return;
    mpSphere->mSphere = {{x, y, z}, radius};
    mpNode->setUserDataU32(0);
    c->registerNode(mpNode, group);
}

int32_t QdJpPayTouchSphere::onContact(uint32_t kind, sCollision::Node* self, sCollision::Node*, KxHitInfo*, uint32_t,
                                      uint32_t, int32_t, int32_t, uint32_t) {
    if (kind != sCollision::CONTACT_PARTNER || !self) return 0;
    // The OR makes several contacts in one pass count as one touch.
    self->setUserDataU32(self->mUserValue | kTouchedMark);
    return 1;
}

QdJpPayTouchCapsule::~QdJpPayTouchCapsule() {
    delete mpNode;
    delete mpCapsule;
}

void QdJpPayTouchCapsule::request(int32_t station, float x, float y, float z, float height, float radius) {
    sCollision* c = sCollision::get();
    const uint32_t group = jpPayTouchGroup(station);
    if (!c || !group) return;
    if (!mpCapsule) mpCapsule = new KxGeomCapsule;
    if (mpCapsule && !mpNode) mpNode = new sCollision::Node(mpCapsule, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    if (!mpCapsule || !mpNode) return;
    mpCapsule->mCapsule = {{x, y, z, 0.0f}, {x, y + height, z, 0.0f}, radius};
    c->requestContact(mpNode, group, nullptr, nullptr, 0, 0);
}
