// Random chains on random skeletons under the sanitizers: 1 to 255 nodes,
// random links (also to joints that are no node, counts past four), every
// chain kind, zero and huge scales, node joints the model lacks. No access
// leaves its records and every node position stays finite.
#include "engine/core/KxAllocator.h"
#include "tests/engine/physics/ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace chaintest;

namespace {

// The block as written, handed to the resource without the loader's rules.
rChain* unchecked(const std::vector<content::ChnChain>& chains, std::mt19937& rng) {
    std::vector<uint8_t> file = content::writeChn(chains);
    const uint32_t size = uint32_t(file.size()) - rChain::kHeaderSize;
    auto* r = new rChain;
    r->mpBlock = static_cast<uint8_t*>(rChain::DTI.getAllocator()->alloc(size, 16));
    std::memcpy(r->mpBlock, file.data() + rChain::kHeaderSize, size);
    // Some link counts past four.
    for (uint32_t c = 0; c < chains.size(); ++c) {
        int32_t off;
        std::memcpy(&off, r->mpBlock + 32 * c + 4, 4);
        for (size_t i = 0; i < chains[c].nodes.size(); ++i)
            if (rng() % 8 == 0) r->mpBlock[32 * c + off + 92 * i + 6] = uint8_t(5 + rng() % 250);
    }
    r->mBlockSize = size;
    r->mChainNum = uint8_t(chains.size());
    return r;
}

} // namespace

TEST(ChainRandom, DegenerateChainsStayInBoundsAndFinite) {
    std::mt19937 rng(31);
    const float scales[] = {0.0f, 1e-3f, 1.0f, 1e3f, 1e6f};
    int live = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const bool big = trial == 0;   // one chain of 255 nodes, every joint the model's
        const uint32_t jointNum = big ? 255 : 1 + rng() % 255;
        std::vector<uint8_t> numbers(256);
        for (uint32_t i = 0; i < 256; ++i) numbers[i] = uint8_t(i);
        std::shuffle(numbers.begin(), numbers.end(), rng);
        std::vector<JointDef> joints(jointNum);
        std::uniform_real_distribution<float> off(-2.0f, 2.0f);
        for (uint32_t i = 0; i < jointNum; ++i)
            joints[i] = {numbers[i], i == 0 ? uint8_t(0xFF) : uint8_t(rng() % i), {off(rng), off(rng), off(rng)}};
        Figure fig(joints);
        const float scale = scales[rng() % 5];
        fig.place(at(off(rng), off(rng), off(rng)), scale);
        // Chains over the joints; a few node joints the model lacks (numbers past the model's).
        std::vector<content::ChnChain> chains(1 + rng() % 3);
        for (content::ChnChain& c : chains) {
            c.kind = uint8_t(rng() % 4);
            const uint32_t n = big ? 255 : 1 + rng() % 24;
            for (uint32_t k = 0; k < n; ++k) {
                content::ChnNode nd;
                nd.jointNo = !big && rng() % 16 == 0 ? numbers[255 - rng() % 8] : numbers[big ? k : rng() % jointNum];
                nd.flags = rng() % 4 == 0 ? 1u : uint32_t(rng() % 8);
                for (uint32_t l = 0, links = rng() % 5; l < links; ++l) nd.links.push_back(uint8_t(rng()));
                for (uint32_t l = 0; l < nd.links.size(); ++l)
                    if (rng() % 2) nd.links[l] = numbers[rng() % jointNum];
                nd.angleLimit = uint8_t(rng() % 2);
                nd.stiffness = std::uniform_real_distribution<float>(0.0f, 5.0f)(rng);
                nd.mass = std::uniform_real_distribution<float>(-1.0f, 3.0f)(rng);
                nd.colShape = uint8_t(rng() % 3);
                nd.colRadius = std::uniform_real_distribution<float>(0.0f, 0.5f)(rng);
                nd.damping = 0.1f;
                nd.bendStiffness = 1.0f;
                c.nodes.push_back(nd);
            }
        }
        if (big) chains.resize(1);
        auto u = bind(fig, unchecked(chains, rng));
        for (uint32_t c = 0; c < u->getChainSlotNum(); ++c) live += u->getChainSlot(c)->mLive ? 1 : 0;
        if (big) {
            EXPECT_TRUE(u->getChainSlot(0)->mLive);
        }
        u->mCP.mBendRegistRatio = 0.5f;
        u->mCP.mExforceFlag = rng() % 2;
        u->mCP.mRandomExforce = {1.0f, 1.0f, 1.0f, 0.0f};
        u->mCP.mTransApplyWorld = rng() % 2;
        u->mCP.mMotionBlendRatio = rng() % 2 ? 0.5f : 0.0f;
        u->mCP.mSolve = big ? 1 : 1 + rng() % 3;
        u->setColliderCollision(rng() % 2);
        for (int f = 0; f < (big ? 1 : 4); ++f) {
            fig.place(at(off(rng), off(rng), off(rng)), scale);
            u->move();
            u->moveAfter();
            const vector3 d = {off(rng), off(rng), off(rng), 0.0f};
            u->notify(reinterpret_cast<uintptr_t>(&d), 0);
            for (uint32_t c = 0; c < u->getChainSlotNum(); ++c) {
                const uChain::ChainSlot* s = u->getChainSlot(c);
                if (!s->mLive) continue;
                for (uint32_t k = 0; k < s->mNodeNum; ++k)
                    ASSERT_TRUE(finite(s->mpNodes[k].mPos)) << "trial " << trial << " chain " << c << " node " << k;
            }
        }
    }
    EXPECT_GT(live, 20);   // most chains really step
}
