// A hanging chain with angle limits whose middle rests on a contact sphere:
// the contact pushes a node out and adds the push to its speed, the limit
// puts it back on its cone. Held between the two, a node must not collect a
// push every pass (the chain flew apart after a few hundred frames).
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "tests/engine/physics/ChainTestSupport.h"


namespace chainrunaway {

using namespace chaintest;

struct HangingRig {
    explicit HangingRig(int n, bool contact) : fig(defs(n)) {
        content::ChnChain c;
        for (int i = 1; i <= n; ++i) {
            std::vector<uint8_t> links;
            if (i > 1) links.push_back(uint8_t(i - 1));
            if (i < n) links.push_back(uint8_t(i + 1));
            content::ChnNode nd = node(uint16_t(i), links, i == 1);
            nd.stiffness = 2.0f, nd.linkDamping = 0.1f, nd.damping = 0.05f, nd.colRadius = 0.3f;
            nd.angleLimit = 1;
            for (int a = 0; a < 3; ++a) nd.angleMin[a] = -0.6f, nd.angleMax[a] = 0.6f;
            c.nodes.push_back(nd);
        }
        u = bind(fig, loadChain({c}));
        u->mCP.mSolve = 2;
        if (contact) {
            u->setColliderCollision(true);
            KxGeomSphere s;
            s.mSphere = {{0.0f, -float(n) * 0.5f, -float(n) * 0.5f}, 1.0f};
            partner.addGeometry(&s, true);
            u->onColliderContact(sCollision::CONTACT_PAIR, nullptr, &partner, nullptr, 0, 0, 0, 0, 0);
        }
        u->moveAfter();
    }
    static std::vector<JointDef> defs(int n) {
        std::vector<JointDef> d;
        for (int i = 0; i <= n; ++i) d.push_back({uint8_t(i), uint8_t(i == 0 ? 0xFF : i - 1), {0, 0, i == 0 ? 0.0f : -1.0f}});
        return d;
    }
    Figure fig;
    sCollision::Node partner;
    std::unique_ptr<uChain> u;
};

// The fastest node speed over the first frames, and the largest vertical
// speed over the 20 frames after them.
struct RunSpeeds {
    float peak = 0.0f, late = 0.0f;
};

RunSpeeds runHanging(bool contact, int frames) {
    const int n = 20;
    HangingRig r(n, contact);
    RunSpeeds out;
    for (int s = 0; s < frames + 20; ++s) {
        r.u->stepChain(0);
        for (uint32_t k = 0; k < uint32_t(n); ++k) {
            const ChainNode& nd = r.u->getNodes(0)[k];
            EXPECT_TRUE(finite(nd.mPos) && finite(nd.mVelocity)) << "frame " << s;
            // Within the reach of a chain of n links stretched by its weight.
            EXPECT_LT(std::fabs(nd.mPos.y) + std::fabs(nd.mPos.z), 15.0f * float(n)) << "frame " << s;
            const vector3& v = nd.mVelocity;
            if (s < frames) out.peak = std::fmax(out.peak, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
            else out.late = std::fmax(out.late, std::fabs(v.y));
        }
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(r.u->getOverflowRestartCount(), 0u);
    return out;
}

TEST(ChainRunaway, ANodeHeldBetweenAContactAndItsLimitGainsNoSpeed) {
    const RunSpeeds free = runHanging(false, 180), held = runHanging(true, 180);
    // The contact only stops nodes: no faster than the same chain swinging free.
    EXPECT_LT(held.peak, 1.25f * free.peak) << free.peak;
    // At rest it stays still: no pass pumps the held node.
    EXPECT_LT(held.late, 1.0f);
}

} // namespace chainrunaway
