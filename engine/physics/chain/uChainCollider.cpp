// The chain's part in the node contacts: a collider node whose one shape is
// the box around every node, and the contact list the pass fills for it.
#include "engine/collision/sCollisionNode.h"
#include "engine/model/chain/rChain.h"
#include "engine/physics/chain/ChainMath.h"
#include "engine/physics/chain/uChain.h"

#include <cassert>
#include <cfloat>
#include <cmath>

void uChain::createColliderNode() {
    delete mpColliderNode;
    mpColliderNode = new sCollision::Node(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    if (!mpColliderNode) {
        mForcedInvalid = true;
        return;
    }
    mpColliderNode->setAttribute(mColliderFilter);
    // The box stays the unit's: borrowed, never deleted by the node.
    mpColliderNode->addGeometryWithParam(&mBounds, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    mColliderCollision = true;
}

void uChain::setColliderCollision(bool on) {
    if (on) {
        createColliderNode();
        return;
    }
    if (mColliderCollision) {
        delete mpColliderNode;
        mpColliderNode = nullptr;
    }
    mColliderCollision = false;
}

void uChain::updateCollisionBounds() {
    if (!mScrCollision && !mColliderCollision) return;
    // Data being replaced is not read: the box stays the last one.
    if (mpChain && !chainCurrent()) return;
    vector3 lo = {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, hi = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    for (uint32_t c = 0; c < mSlotNum; ++c) {
        const ChainSlot& s = mpSlots[c];
        if (!s.mLive) continue;
        const ChainNodeInfo* infos = mpChain->getNodeInfo(c);
        for (uint32_t k = 0; k < s.mNodeNum; ++k) {
            const vector3& p = s.mpNodes[k].mPos;
            const float r = infos[k].mColRadius;
            lo = {std::fmin(lo.x, p.x - r), std::fmin(lo.y, p.y - r), std::fmin(lo.z, p.z - r), 0.0f};
            hi = {std::fmax(hi.x, p.x + r), std::fmax(hi.y, p.y + r), std::fmax(hi.z, p.z + r), 0.0f};
        }
    }
    mBounds.mAABB.minpos = {lo.x, lo.y, lo.z, 0.0f};
    mBounds.mAABB.maxpos = {hi.x, hi.y, hi.z, 0.0f};
    if (mScrCollision) queryStaticWorld();
}

int32_t uChain::onColliderContact(uint32_t kind, sCollision::Node*, sCollision::Node* partner, KxHitInfo*, uint32_t,
                                  uint32_t, int32_t, int32_t partnerEntry, uint32_t) {
    // The list takes no lock: the pass must hand one node's contacts to one thread at a time.
    [[maybe_unused]] const uint32_t inside = mContactEntries.fetch_add(1, std::memory_order_acq_rel);
    assert(inside == 0 && "one collider node's contacts delivered on two threads at once");
    if (!mForcedInvalid && kind == sCollision::CONTACT_PAIR && partner && partnerEntry >= 0) {
        if (KxGeometry* g = partner->getGeometryObject(uint32_t(partnerEntry))) {
            // After the eighth, each contact replaces the eighth.
            if (mContactNum < kMaxContacts) mpContacts[mContactNum++] = g;
            else mpContacts[kMaxContacts - 1] = g;
        }
    }
    mContactEntries.fetch_sub(1, std::memory_order_acq_rel);
    return 0;
}
