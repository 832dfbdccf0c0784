// The chain files: the writer's bytes at their offsets, read back through
// the resources' loaders; the data the chain loader refuses; the collision
// shapes in both layouts; the change stamp; and a few thousand mutated files
// of each kind, each loading or refused cleanly, a refused reload leaving a
// bound chain as it was.
#include "content/SampleFigureChain.h"
#include "engine/core/KxStream.h"
#include "tests/engine/physics/ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

using namespace chaintest;

namespace {

// The values are copied in and out with memcpy because a byte vector promises no alignment for T
// at an arbitrary offset. The caller must keep at + sizeof(T) within the vector, as nothing here
// checks it.
template <class T>
T get(const std::vector<uint8_t>& b, size_t at) {
    T v;
    std::memcpy(&v, &b[at], sizeof v);
    return v;
}
template <class T>
void put(std::vector<uint8_t>& b, size_t at, T v) {
    std::memcpy(&b[at], &v, sizeof v);
}

// The second node gives its float fields values that differ from one another, so a reader that
// swapped two of them or read at a shifted offset would fail a check. The values come back as the
// same bits, so exact comparison works even for 0.8.
content::ChnChain twoNodes() {
    content::ChnChain c;
    c.kind = 2;
    c.gravityScale = 0.5f;
    c.timeScale = 0.25f;
    c.speedDumpScale = 4.0f;
    c.nodes = {node(7, {9}, true), node(9, {7})};
    c.nodes[1].angleMin[1] = -0.5f;
    c.nodes[1].angleMax[2] = 0.75f;
    c.nodes[1].stiffness = 3.0f;
    c.nodes[1].linkDamping = 0.125f;
    c.nodes[1].mass = 2.0f;
    c.nodes[1].angleLimit = 1;
    c.nodes[1].colShape = 2;
    c.nodes[1].colRadius = 0.375f;
    c.nodes[1].damping = 0.0625f;
    c.nodes[1].friction = 0.5f;
    c.nodes[1].followRatio = 0.8f;
    c.nodes[1].bendStiffness = 1.5f;
    c.nodes[1].flags = 4;
    return c;
}

// The const_cast only satisfies the stream's pointer type, as the stream is opened for reading.
// Passing a resource that already holds data makes this a reload, which the mutation test relies
// on.
bool loads(rChain& r, const std::vector<uint8_t>& file) {
    KxMemoryStream s(const_cast<uint8_t*>(file.data()), uint32_t(file.size()), KxMemoryStream::FLAG_READ);
    return r.load(&s);
}

// Makes one to three edits: a flipped bit, a random byte, a cut, a random byte among the first 16,
// or an inserted byte. A random byte may equal the old one, so the result can still be identical
// to the seed.
std::vector<uint8_t> mutate(const std::vector<uint8_t>& seed, std::mt19937& rng) {
    std::vector<uint8_t> m = seed;
    // A cut at position 0 empties the file, and the loop must then stop, since the next draw would
    // take a remainder by zero.
    for (int e = 0, n = 1 + int(rng() % 3); e < n && !m.empty(); ++e) {
        const size_t at = rng() % m.size();
        switch (rng() % 5) {
        case 0: m[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 1: m[at] = uint8_t(rng()); break;
        case 2: m.resize(at); break;
        case 3: m[rng() % std::min<size_t>(m.size(), 16)] = uint8_t(rng()); break;
        default: m.insert(m.begin() + long(at), uint8_t(rng())); break;
        }
    }
    return m;
}

} // namespace

TEST(ChainFiles, TheChainWriterIsReadBackRecordForRecord) {
    content::ChnChain tail = tailChain();
    const std::vector<uint8_t> file = content::writeChn({tail, twoNodes()});
    // Header, two chain records and seven node records, five from the tail and two from twoNodes:
    // 16 + 64 + 644 = 724 bytes.
    ASSERT_EQ(file.size(), 16u + 2 * 32 + 7 * 92);
    EXPECT_EQ(std::memcmp(file.data(), "CHN\0", 4), 0);
    EXPECT_EQ(get<uint32_t>(file, 4), 1u);
    EXPECT_EQ(get<uint32_t>(file, 8), 2u);
    rChain r;
    ASSERT_TRUE(loads(r, file));
    ASSERT_EQ(r.getChainNum(), 2u);
    EXPECT_EQ(r.getStamp(), 1u);
    const ChainInfo* c = r.getChainInfo(1);
    EXPECT_EQ(c->mNodeNum, 2u);
    EXPECT_EQ(c->mKind, 2u);
    EXPECT_EQ(c->mNodeInfoOffset, int32_t(32 + 5 * 92));   // from its own record, past the first chain's nodes
    EXPECT_EQ(c->mGravityScale, 0.5f);
    EXPECT_EQ(c->mTimeScale, 0.25f);
    EXPECT_EQ(c->mSpeedDumpScale, 4.0f);
    const ChainNodeInfo& n = r.getNodeInfo(1)[1];
    EXPECT_EQ(n.mFlags, 4u);
    EXPECT_EQ(n.mJointNo, 9u);
    EXPECT_EQ(n.mLinkNum, 1u);
    EXPECT_EQ(n.mLinkJointNo[0], 7u);
    EXPECT_EQ(n.mAngleMin[1], -0.5f);
    EXPECT_EQ(n.mAngleMax[2], 0.75f);
    EXPECT_EQ(n.mStiffness, 3.0f);
    EXPECT_EQ(n.mLinkDamping, 0.125f);
    EXPECT_EQ(n.mMass, 2.0f);
    EXPECT_EQ(n.mAngleLimit, 1u);
    EXPECT_EQ(n.mColShape, 2u);
    EXPECT_EQ(n.mColRadius, 0.375f);
    EXPECT_EQ(n.mDamping, 0.0625f);
    EXPECT_EQ(n.mFriction, 0.5f);
    EXPECT_EQ(n.mFollowRatio, 0.8f);
    EXPECT_EQ(n.mBendStiffness, 1.5f);
    // The last node of the first chain ends right where the second chain's nodes begin, so this
    // catches a slip between the two chains' records.
    EXPECT_EQ(r.getNodeInfo(0)[4].mJointNo, 14u);
    // The sample figure's tail loads too.
    rChain figure;
    // The temporary file bytes live until the end of the full expression, so they outlast the
    // load.
    EXPECT_TRUE(loads(figure, content::sampleFigureChain()));
    EXPECT_EQ(figure.getChainNum(), 1u);
    EXPECT_EQ(figure.getChainInfo(0)->mNodeNum, 5u);
}

TEST(ChainFiles, TheChainLoaderRefusesWhatItCannotUse) {
    const std::vector<uint8_t> good = content::writeChn({tailChain(), twoNodes()});
    // Byte offsets in the file: the chain records follow the 16-byte header, and the first chain's
    // nodes follow the two 32-byte records, at 80. In a chain record the node count is at +0 and
    // the node offset at +4; in a node record the link count is at +6 and the linked joints start
    // at +64.
    const size_t table = 16, nodes0 = 16 + 64;
    struct Case {
        const char* name;
        // Each lambda has a type of its own, so std::function is what lets them share one array.
        std::function<void(std::vector<uint8_t>&)> edit;
    };
    // Each edit breaks one rule and leaves the others alone where it can. 200 chains, for example,
    // pass the limit of 255 but need 6400 bytes of table in a 724-byte file, and joint 11 is the
    // edited node's own.
    const Case cases[] = {
        {"magic", [](auto& b) { b[2] = 'X'; }},
        {"version", [](auto& b) { put<uint32_t>(b, 4, 2); }},
        {"more than 255 chains", [](auto& b) { put<uint32_t>(b, 8, 256); }},
        {"a table past the end", [](auto& b) { put<uint32_t>(b, 8, 200); }},
        {"nodes past the end", [&](auto& b) { put<int32_t>(b, table + 32 + 4, int32_t(b.size())); }},
        {"nodes before the block", [&](auto& b) { put<int32_t>(b, table + 4, -64); }},
        {"a misaligned node offset", [&](auto& b) { put<int32_t>(b, table + 4, 66); }},
        {"more nodes than the block holds", [&](auto& b) { b[table + 32] = 40; }},
        {"five links", [&](auto& b) { b[nodes0 + 92 + 6] = 5; }},
        {"a link naming no node", [&](auto& b) { b[nodes0 + 92 + 64] = 99; }},
        {"a link naming only itself", [&](auto& b) { b[nodes0 + 92 + 64] = 11; }},
        {"no header", [](auto& b) { b.resize(12); }},
        {"truncated nodes", [](auto& b) { b.resize(b.size() - 1); }},
    };
    for (const Case& k : cases) {
        // A fresh copy and a fresh resource per case keep one edit from hiding behind another, and
        // make a chain count of 0 mean that nothing was taken from the refused file.
        std::vector<uint8_t> b = good;
        k.edit(b);
        rChain r;
        EXPECT_FALSE(loads(r, b)) << k.name;
        EXPECT_EQ(r.getChainNum(), 0u) << k.name;
    }
    // No chains at all is a chain file.
    rChain none;
    EXPECT_TRUE(loads(none, content::writeChn({})));
}

TEST(ChainFiles, CollisionShapesKeepTheFileAndTheUnitsLayout) {
    content::CclShape s;
    s.flags = 1;
    // 0x123 does not fit in one byte, so a loader that narrowed the joint number would be caught.
    s.jointA = 0x123;
    s.jointB = 0xFFF;
    s.kind = 3;
    s.pos0[0] = 1.5f, s.pos0[1] = -2.0f, s.pos0[2] = 3.25f;
    s.pos1[0] = 4.0f, s.pos1[2] = 6.0f;
    s.radius = 0.75f;
    s.angle[2] = 0.5f;
    const std::vector<uint8_t> file = content::writeCcl({s, content::CclShape{}});
    ASSERT_EQ(file.size(), 16u + 2 * 64);
    EXPECT_EQ(std::memcmp(file.data(), "CCL\0", 4), 0);
    EXPECT_EQ(get<float>(file, 16 + 20), 1.5f);   // the file's first point at +20
    rChainCollision r;
    KxMemoryStream st(const_cast<uint8_t*>(file.data()), uint32_t(file.size()), KxMemoryStream::FLAG_READ);
    ASSERT_TRUE(r.load(&st));
    ASSERT_EQ(r.getShapeNum(), 2u);
    // The resource offers both forms: the entries stay byte for byte as in the file, while
    // getShapes gives the unit's rearranged records.
    EXPECT_EQ(std::memcmp(r.getEntries(), file.data() + 16, 128), 0);
    const ColShapeInfo& c = r.getShapes()[0];
    EXPECT_EQ(c.mFlags, 1u);
    EXPECT_EQ(c.mJointNo, 0x123u);
    EXPECT_EQ(c.mJointNo2, 0xFFFu);
    EXPECT_EQ(c.mShapeKind, 3u);
    EXPECT_EQ(c.mPosA[0], 1.5f);   // the unit's at +16
    EXPECT_EQ(c.mPosA[2], 3.25f);
    EXPECT_EQ(c.mPosB[2], 6.0f);
    EXPECT_EQ(c.mRadius, 0.75f);
    EXPECT_EQ(c.mAngle[2], 0.5f);
    EXPECT_EQ(r.getShapes()[1].mId, 1u);
    uint8_t raw[64];
    std::memcpy(raw, &c, 64);
    EXPECT_EQ(get<float>(std::vector<uint8_t>(raw, raw + 64), 16), 1.5f);
    // Fewer entry bytes than the count needs: refused, the old data kept.
    std::vector<uint8_t> shortFile = file;
    // Three entries need 16 + 3 * 64 = 208 bytes and the file has 144.
    put<uint32_t>(shortFile, 8, 3);
    EXPECT_FALSE(r.loadImage(shortFile.data(), uint32_t(shortFile.size())));
    EXPECT_EQ(r.getShapeNum(), 2u);
    EXPECT_EQ(r.getStamp(), 1u);
}

TEST(ChainFiles, MutatedChainFilesLoadOrAreRefusedCleanly) {
    // The fixed seed makes each run produce the same mutations, so a failure can be repeated.
    std::mt19937 rng(113);
    content::ChnChain hair;
    hair.nodes = {node(20, {21}, true), node(21, {20, 31}), node(30, {31}, true), node(31, {30, 21})};
    const std::vector<std::vector<uint8_t>> seeds = {content::writeChn({tailChain(), hair}),
                                                     content::writeChn({twoNodes()}), content::sampleFigureChain()};
    // Twin units on two copies of one chain: a refused reload of one copy
    // leaves its unit stepping as the other.
    Figure fa(tailAndHair()), fb(tailAndHair());
    fa.place(at(0, 5, 0));
    fb.place(at(0, 5, 0));
    rChain* bound = nullptr;
    std::unique_ptr<uChain> a, b;
    // Puts both sides back to an equal start. The figures are placed first because set-up takes
    // node positions from the joints, and the two units get separately loaded resources so that
    // reloading one cannot touch the other.
    auto rebind = [&] {
        fa.place(at(0, 5, 0));
        fb.place(at(0, 5, 0));
        bound = loadChain({tailChain(), hair});
        a = bind(fa, bound);
        b = bind(fb, loadChain({tailChain(), hair}));
    };
    rebind();
    int loaded = 0, refused = 0;
    for (int k = 0; k < 3000; ++k) {
        const std::vector<uint8_t> m = mutate(seeds[size_t(k) % seeds.size()], rng);
        rChain r;
        if (loads(r, m)) {
            ++loaded;
            // Everything the unit reads lies in the block.
            for (uint32_t c = 0; c < r.getChainNum(); ++c) {
                const ChainInfo* info = r.getChainInfo(c);
                const ChainNodeInfo* n = r.getNodeInfo(c);
                // A chain without nodes has no records to read, so its node pointer is not held to
                // the block.
                if (!info->mNodeNum) continue;
                EXPECT_GE(reinterpret_cast<const uint8_t*>(n), r.getBlock());
                EXPECT_LE(reinterpret_cast<const uint8_t*>(n + info->mNodeNum), r.getBlock() + r.getBlockSize());
                for (uint32_t i = 0; i < info->mNodeNum; ++i) EXPECT_LE(n[i].mLinkNum, 4u);
            }
        }
        // Every tenth file also goes to the bound chain, 300 in all. As 10 leaves a remainder of 1
        // when divided by 3, these tries still cycle through all three seeds.
        if (k % 10 != 0) continue;
        const uint32_t stamp = bound->getStamp();
        if (loads(*bound, m)) {
            a->moveAfter();   // re-binds the new data on its own
            // After a successful reload the two units run on different data, so both are built
            // anew before the next comparison.
            rebind();
            continue;
        }
        ++refused;
        EXPECT_EQ(bound->getStamp(), stamp);
        // Stepping writes the joints, so both figures get the same pose again before each step.
        fa.place(at(0, 5, 0));
        fb.place(at(0, 5, 0));
        a->moveAfter();
        b->moveAfter();
        // Equal restart counts show that the refused reload did not make the first unit set itself
        // up again. The assertions end the test at the first difference, since the units would
        // stay apart from then on.
        ASSERT_EQ(a->getRestartCount(), b->getRestartCount());
        for (uint32_t c = 0; c < 2; ++c)
            ASSERT_EQ(std::memcmp(a->getNodes(c), b->getNodes(c), sizeof(ChainNode) * a->getChainSlot(c)->mNodeNum), 0);
    }
    // Both outcomes must occur often, or the checks above would pass without testing much.
    // Refusals are counted only among the 300 reloads of the bound chain, loads among all 3000
    // fresh ones.
    EXPECT_GT(refused, 100);
    EXPECT_GT(loaded, 100);
}

TEST(ChainFiles, MutatedCollisionFilesLoadOrAreRefusedCleanly) {
    std::mt19937 rng(62);
    std::vector<content::CclShape> shapes(5);
    for (size_t i = 0; i < shapes.size(); ++i) shapes[i].kind = uint8_t(i), shapes[i].jointA = uint16_t(i);
    const std::vector<uint8_t> seed = content::writeCcl(shapes);
    int loaded = 0;
    for (int k = 0; k < 3000; ++k) {
        const std::vector<uint8_t> m = mutate(seed, rng);
        rChainCollision r;
        KxMemoryStream s(const_cast<uint8_t*>(m.data()), uint32_t(m.size()), KxMemoryStream::FLAG_READ);
        if (!r.load(&s)) {
            EXPECT_EQ(r.getShapeNum(), 0u);
            continue;
        }
        ++loaded;
        // The product is taken in 64 bits because a corrupt count could wrap in 32: 0x4000000 * 64
        // would become 0 and pass. Bytes left over after the last entry are allowed.
        EXPECT_LE(uint64_t(r.getShapeNum()) * 64 + 16, m.size());
        // The id is the entry's index whatever the mutated bytes say.
        for (uint32_t i = 0; i < r.getShapeNum(); ++i) EXPECT_EQ(r.getShapes()[i].mId, i);
    }
    EXPECT_GT(loaded, 100);
}
