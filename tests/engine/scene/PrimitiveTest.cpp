// The immediate-primitive recorders and the primitive system's batching.
// Expected orders, batches and index lists are computed here from the
// rules as written, independently of the code under test.
#include "content/SystemShaderTable.h"
#include "engine/app/sMain.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sPrimitive.h"
#include "platform/base/System.h"
#include "platform/base/TestClock.h"
#include "tests/support/ShaderTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

// A system that keeps what each batch would draw instead of drawing it.
struct Batch {
    uint32_t pass, key;
    std::vector<uint32_t> ids;   // the first vertex's tag of each item
    uint32_t vertices, indices;
    std::vector<uint16_t> indexList;
};

struct RecordingPrimitive : sPrimitive {
    RecordingPrimitive(uint32_t v = 0x600000, uint32_t c = 0x400000) : sPrimitive(v, c) {}
    std::vector<Batch> batches;
    std::mutex lock;
    uint32_t emitBatchGeometry(cDraw* context, const PrimIndexEntry* items, uint32_t n, uint32_t vertices,
                               uint32_t indices) override {
        Batch b{context->getPass(), context->mSortKey, {}, vertices, indices, {}};
        for (uint32_t i = 0; i < n; ++i) b.ids.push_back(commandOf(items[i])->mpVertices[0].mExtra[0]);
        std::vector<PrimBufferVertex> v(vertices + 8);
        b.indexList.resize(indices + 8);
        uint32_t vc = 0, ic = 0;
        writeBatchGeometry(mpCommandPool->mpCommands, items, n, v.data(), b.indexList.data(), &vc, &ic);
        EXPECT_EQ(vc, vertices);   // the sizing counts exactly what is written
        EXPECT_EQ(ic, indices);
        b.indexList.resize(ic);
        std::lock_guard<std::mutex> g(lock);
        batches.push_back(std::move(b));
        return n;
    }
};

PrimBufferVertex vertex(uint32_t id, float x = 0.0f) {
    PrimBufferVertex v{};
    v.mX = x;
    v.mColor = 0xFFFFFFFF;
    v.mExtra[0] = id;
    return v;
}

// Queues one primitive of n vertices tagged id with the given key parts.
bool queue(cPrim* r, uint32_t id, uint32_t kind, uint32_t depth, uint32_t n = 4, uint32_t state = 0,
           uint32_t technique = 0) {
    std::vector<PrimBufferVertex> v(n, vertex(id));
    return r->queue(kind | technique << 5, state, int32_t(depth), v.data(), n, n + 2);
}

struct Recorders : testing::Test {
    void TearDown() override { plat::setProcessorCountForTest(0); }
};

TEST_F(Recorders, SectionsNestFiveDeepAndPopOnlyWhatIsOpen) {
    RecordingPrimitive p;
    cPrim* r = p.getRecorder(0);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(r->pushTag(uint8_t(i)), 0u);
    EXPECT_EQ(r->pushTag(9), 9u);   // base tag and five more
    EXPECT_EQ(r->mDepth, 5u);
    EXPECT_EQ(r->getTagFlag(), 4u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(r->popTag(), 0u);
    EXPECT_EQ(r->popTag(), 10u);
    EXPECT_EQ(r->mpTagList->popTag(), 10u);   // the base tag stays
    // Popping an inner section gives its commands back to the next one.
    cDraw c;
    ASSERT_EQ(r->pushTag(0), 0u);
    r->setDrawContext(&c);
    EXPECT_TRUE(queue(r, 1, 2, 10));
    ASSERT_EQ(r->pushTag(1), 0u);
    EXPECT_TRUE(queue(r, 2, 2, 10));
    EXPECT_TRUE(queue(r, 3, 2, 10));
    EXPECT_EQ(r->mpTagList->mTotal, 3u);
    EXPECT_EQ(r->popTag(), 0u);
    EXPECT_EQ(r->mpTagList->mTotal, 1u);
    EXPECT_EQ(r->openCommandCount(), 1u);
    // Bits 30-31 of the material word never reach the queue.
    EXPECT_TRUE(r->queue(0xC0000002u, 0, 1, std::vector<PrimBufferVertex>(4).data(), 4, 6));
    EXPECT_EQ(r->mpTagList->mpCommandWrite[-1].mMaterial, 2u);
}

TEST_F(Recorders, TheSortIsADescendingStableMergeSort) {
    RecordingPrimitive p;
    cPrim* r = p.getRecorder(0);
    cDraw c;
    std::vector<PrimIndexEntry> temp(4000);
    for (uint32_t count : {0u, 1u, 2u, 7u, 1000u, 3001u}) {
        p.beginFrame();
        ASSERT_EQ(r->pushTag(0), 0u);
        r->setDrawContext(&c);
        std::mt19937 g(count);
        std::vector<std::pair<uint32_t, uint32_t>> expected;   // key, queue position
        for (uint32_t i = 0; i < count; ++i) {
            r->mPass = g() % 3 ? 16 : 11;
            r->mOwnerKey = g() % 4;
            const uint32_t depth = g() % 8;   // many equal keys
            ASSERT_TRUE(queue(r, i, 2, depth));
            expected.push_back({r->sortKey(int32_t(depth)), i});
        }
        std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first > b.first; });
        r->sortTopTag(temp.data());
        const PrimTag& t = r->mpTagList->top();
        ASSERT_EQ(t.mCount, count);
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(t.mpIndices[i].mKey, expected[i].first) << count << " " << i;
            EXPECT_EQ(p.commandOf(t.mpIndices[i])->mpVertices[0].mExtra[0], expected[i].second) << count << " " << i;
        }
    }
}

TEST_F(Recorders, AnExhaustedVertexPoolFailsUntilTheNextFrame) {
    RecordingPrimitive p(200000, 0x400000);
    cPrim* r = p.getRecorder(0);
    cDraw c;
    r->pushTag(0);
    r->setDrawContext(&c);
    ASSERT_NE(r->mpBuffer->alloc(100000), nullptr);
    r->mpBuffer->commit();
    EXPECT_EQ(r->mpBuffer->mGranted, 131072u);
    // The next chunk is what is left of the pool, and too short for this.
    EXPECT_EQ(r->mpBuffer->alloc(70000), nullptr);
    EXPECT_EQ(r->mpBuffer->mGranted, 200000u - 131072u);
    EXPECT_EQ(r->mpBuffer->mPending, 0u);
    ASSERT_NE(r->mpBuffer->alloc(60000), nullptr);
    r->mpBuffer->commit();
    EXPECT_EQ(r->mpBuffer->alloc(20000), nullptr);
    EXPECT_FALSE(queue(r, 1, 2, 5, 1000));   // dropped
    EXPECT_EQ(r->openCommandCount(), 0u);
    p.beginFrame();
    r->pushTag(0);
    r->setDrawContext(&c);
    EXPECT_TRUE(queue(r, 1, 2, 5, 1000));
}

TEST_F(Recorders, CommandRangesPerRecorderAndAFullRange) {
    // One drawing thread: everything; sixteen: 5461 each.
    RecordingPrimitive p;
    EXPECT_EQ(p.getRecorder(0)->mpTagList->mTagSize, 87381u);
    EXPECT_EQ(p.getRecorder(1)->mpTagList->mTagSize, 0u);
    p.mpCommandPool->distribute(p.mpRecorders, 16);
    for (uint32_t i = 0; i < 16; ++i) {
        const cPrimTagList& t = *p.getRecorder(i)->mpTagList;
        EXPECT_EQ(t.mTagSize, 5461u);
        EXPECT_EQ(t.mpCommandBase, p.mpCommandPool->mpCommands + i * 5461);
        EXPECT_EQ(t.mpIndexBase, p.mpCommandPool->mpIndices + i * 5461);
    }
    RecordingPrimitive small(0x10000, 48 * 10);
    cPrim* r = small.getRecorder(0);
    cDraw c;
    r->pushTag(0);
    r->setDrawContext(&c);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_TRUE(queue(r, i, 2, 1));
    std::vector<PrimBufferVertex> v(4);
    PrimCommand cmd{};
    cmd.init(2, 0, r->mpBuffer, nullptr, v.data(), 0, 4, 6);
    EXPECT_EQ(r->mpTagList->addPrims(&cmd, 1), 12u);
    EXPECT_EQ(r->mpTagList->mTotal, 10u);
}

TEST_F(Recorders, SixteenTextureBlocksAFrameAndTheLastHandleReadsAsNone) {
    RecordingPrimitive p;
    cPrim* r = p.getRecorder(0);
    alignas(16) static uint8_t textures[2048];
    std::vector<uint32_t> handles;
    for (uint32_t i = 0; i < 16 * 64; ++i) {
        r->setTexture(textures + i, nullptr, nullptr, nullptr);
        handles.push_back(r->mTexHandle);
    }
    for (uint32_t i = 0; i < handles.size(); ++i) ASSERT_EQ(handles[i], i + 1);
    EXPECT_EQ(handles.back() & 0x3FF, 0u);   // 1024: no texture in the material word
    r->setTexture(textures + 2000, nullptr, nullptr, nullptr);
    EXPECT_EQ(r->mTexHandle, 0u);   // a seventeenth block gets nothing
    // The same entry within a block shares one handle; in an earlier block it is not seen.
    p.beginFrame();
    r->setTexture(textures, textures + 1, nullptr, nullptr);
    const uint32_t first = r->mTexHandle;
    EXPECT_EQ(p.mpTexHandles->mpEntries[first].mFlags, 1u | 4u);
    r->setTexture(textures, textures + 1, nullptr, nullptr);
    EXPECT_EQ(r->mTexHandle, first);
    for (uint32_t i = 0; i < 64; ++i) r->setTexture(textures + 100 + i, nullptr, nullptr, nullptr);
    EXPECT_EQ(r->mTexHandle, 65u);   // the first of a new block
    r->setTexture(textures, textures + 1, nullptr, nullptr);
    EXPECT_EQ(r->mTexHandle, 66u);
}

TEST_F(Recorders, DepthKeysInFrontOfAndBehindTheCamera) {
    RecordingPrimitive p;
    cPrim* r = p.getRecorder(0);
    cDraw c;
    c.reset();
    alignas(16) static float matrices[80] = {};
    for (int i = 0; i < 4; ++i) matrices[5 * i] = 1.0f;   // identity view: depth is -z
    c.setEntry(shobj::kCameraMatrices, matrices, 0);
    r->pushTag(0);
    r->setDrawContext(&c);
    EXPECT_EQ(r->mDepthPlane[2], -1.0f);
    struct Case {
        uint32_t pass;
        float z;
        int32_t key;
    } const cases[] = {
        {16, -100.5f, 100}, {20, -100.5f, 100}, {11, -100.5f, 100},
        {16, 5.0f, 0},      {20, 5.0f, 0},      {11, 5.0f, -5},      {22, 5.0f, -5},
        {16, -40000.0f, 32767}, {11, -40000.0f, 32765},
    };
    for (const Case& k : cases) {
        r->mPass = k.pass;
        const float point[3] = {3.0f, 4.0f, k.z};
        EXPECT_EQ(r->getDepthSortKey(point), k.key) << k.pass << " " << k.z;
    }
    EXPECT_FALSE(queue(r, 1, 2, uint32_t(-5)));   // a negative depth drops the primitive
    EXPECT_EQ(r->openCommandCount(), 0u);
    const float ahead[3] = {0, 0, -10};
    EXPECT_EQ(planeDepthKey(ahead, r->mDepthPlane, 2.5f), 25);
}

TEST_F(Recorders, AnInstanceMadeThroughItsRecordHasNoRecorders) {
    std::unique_ptr<KxObject> o(sPrimitive::DTI.newInstance());
    auto* p = static_cast<sPrimitive*>(o.get());
    ASSERT_NE(p, nullptr);
    cDraw c;
    EXPECT_EQ(p->beginPrim(&c, 16, nullptr), nullptr);
    EXPECT_NE(p->pushTag(&c, nullptr, false, 0), 0u);
    EXPECT_NE(p->pushTag(&c, nullptr, true, 0), 0u);
    EXPECT_NE(p->flush(&c, nullptr, 0), 0u);
    EXPECT_EQ(p->mState, 0u);
    EXPECT_TRUE(p->init(0x10000, 0x10000));
    EXPECT_EQ(p->mState, 1u);
    EXPECT_NE(p->beginPrim(&c, 16, nullptr), nullptr);
}

TEST_F(Recorders, ModeTwoRecordsIntoTheAlternativePass) {
    RecordingPrimitive p;
    cDraw c;
    EXPECT_EQ(p.beginPrimByMode(&c, 2, nullptr)->mPass, 22u);
    EXPECT_EQ(p.beginPrimByMode(&c, 0, nullptr)->mPass, 16u);
    EXPECT_EQ(p.beginPrimByMode(&c, 1, reinterpret_cast<void*>(0x12345678))->mOwnerKey, 0x123456u);
    c.mThreadNo = 16;
    EXPECT_EQ(p.beginPrim(&c, 16, nullptr), nullptr);
}

// The inline quad path against queue itself, step for step over the same
// frame: what each call returns and everything left behind (commands,
// index entries, vertices, the chunk's state) are the same, through the
// drops (negative depth, a full tag, the vertex pool running out), the
// depth clamp, chunk changes and a state word that carries constants.
TEST_F(Recorders, TheInlineQuadPathRecordsWhatQueueRecords) {
    struct Snapshot {
        std::vector<int> returned;
        std::vector<PrimCommand> commands;
        std::vector<PrimIndexEntry> indices;
        std::vector<PrimBufferVertex> vertices;
        std::vector<int> constants;   // whether each command carries the batch data
        uint32_t used = 0, granted = 0, pending = 0, total = 0;
        const uint8_t* write = nullptr;
    };
    RecordingPrimitive p(200000);   // one chunk, then 68928 bytes, then none
    cDraw c;
    PrimBatchData data{};
    data.mLightGroup = 7;
    auto run = [&](bool inline_) {
        c.reset();
        p.beginFrame();
        EXPECT_EQ(p.pushTag(&c, nullptr, false, 0), 0u);
        cPrim* r = p.beginPrimByMode(&c, 1, nullptr);
        EXPECT_EQ(r, p.getRecorder(0));
        r->setConstants(data);
        Snapshot s;
        for (uint32_t i = 0; i < 1700; ++i) {
            int32_t depth = int32_t(i % 50);
            uint32_t state = 12;
            if (i == 3) depth = -5;
            if (i == 4) depth = 40000;
            if (i == 5 || i == 1030) state = 12 | 0x20;   // a constants bit
            if (i == 1200) r->mpTagList->mTagSize = r->mpTagList->mTotal + 2;
            if (i == 1300) r->mpTagList->mTagSize = 87381;
            const uint32_t material = 11 | 1 << 5 | (i % 3) << 16;
            PrimBufferVertex v[4] = {vertex(i, 1), vertex(i, 2), vertex(i, 3), vertex(i, 4)};
            const bool ok = inline_ ? r->queueQuad(material, state, depth, [&](PrimBufferVertex* out) {
                for (int k = 0; k < 4; ++k) out[k] = v[k];
            })
                                    : r->queue(material, state, depth, v, 4, 6);
            s.returned.push_back(ok);
        }
        const PrimTag& t = r->mpTagList->top();
        for (uint32_t i = 0; i < t.mCount; ++i) {
            const PrimCommand& k = t.mpCommands[i];
            s.commands.push_back(k);
            s.indices.push_back(t.mpIndices[i]);
            s.constants.push_back(k.mpConstants && static_cast<const PrimBatchData*>(k.mpConstants)->mLightGroup == 7);
            for (uint32_t j = 0; j < k.mVertexCount; ++j) s.vertices.push_back(k.mpVertices[j]);
        }
        s.used = r->mpBuffer->mUsed, s.granted = r->mpBuffer->mGranted, s.pending = r->mpBuffer->mPending;
        s.write = r->mpBuffer->mpWrite, s.total = r->mpTagList->mTotal;
        r->popTag();
        return s;
    };
    const Snapshot a = run(false), b = run(true);
    EXPECT_EQ(a.returned, b.returned);
    // Kept: calls 0-1201 but the negative depth, and 1300 up to the 1562nd
    // quad of vertices (1024 in the first chunk, 538 in the rest).
    EXPECT_EQ(std::count(a.returned.begin(), a.returned.end(), 1), 1199 + 2 + 263);
    EXPECT_FALSE(a.returned[3]);
    EXPECT_EQ(a.constants, b.constants);
    ASSERT_EQ(a.commands.size(), b.commands.size());
    for (size_t i = 0; i < a.commands.size(); ++i) {
        const PrimCommand &x = a.commands[i], &y = b.commands[i];
        EXPECT_EQ(x.mMaterial, y.mMaterial) << i;
        EXPECT_EQ(x.mState, y.mState) << i;
        EXPECT_EQ(x.mSortKey, y.mSortKey) << i;
        EXPECT_EQ(x.mpBuffer, y.mpBuffer) << i;
        EXPECT_EQ(x.mpVertices, y.mpVertices) << i;
        EXPECT_EQ(x.mWord6, y.mWord6) << i;
        EXPECT_EQ(x.mVertexCount, y.mVertexCount) << i;
        EXPECT_EQ(x.mIndexCount, y.mIndexCount) << i;
        EXPECT_EQ(a.indices[i].mCommand, b.indices[i].mCommand) << i;
        EXPECT_EQ(a.indices[i].mKey, b.indices[i].mKey) << i;
    }
    EXPECT_EQ(a.commands[3].mSortKey >> 12 & 0x7FFF, 32766u);   // the fifth call, clamped (the fourth was dropped)
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    EXPECT_EQ(std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(PrimBufferVertex)), 0);
    EXPECT_EQ(a.used, b.used);
    EXPECT_EQ(a.granted, b.granted);
    EXPECT_EQ(a.pending, b.pending);
    EXPECT_EQ(a.write, b.write);
    EXPECT_EQ(a.total, b.total);
}

// ---- geometry, as golden lists ----

TEST(PrimitiveGeometry, StripAndLinePathGoldenLists) {
    std::vector<PrimCommand> pool(4);
    std::vector<PrimBufferVertex> a{vertex(1, 1), vertex(1, 2), vertex(1, 3)};
    std::vector<PrimBufferVertex> b{vertex(2, 4), vertex(2, 5), vertex(2, 6), vertex(2, 7)};
    std::vector<PrimBufferVertex> l{vertex(3, 8), vertex(3, 9)};
    pool[0].init(2, 0, nullptr, nullptr, a.data(), 0, 3, 5);
    pool[1].init(2, 0, nullptr, nullptr, b.data(), 0, 4, 6);
    pool[2].init(1, 0, nullptr, nullptr, l.data(), 0, 2, 4);
    const PrimIndexEntry strip[2] = {{0, 0}, {1, 0}};
    PrimBufferVertex v[16];
    uint16_t idx[16];
    uint32_t nv = 0, ni = 0;
    sPrimitive::writeBatchGeometry(pool.data(), strip, 2, v, idx, &nv, &ni);
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + ni), (std::vector<uint16_t>{0, 1, 2, 2, 2, 3, 3, 4, 5, 6, 6}));
    EXPECT_EQ(nv, 7u);
    EXPECT_EQ(v[3].mX, 4.0f);
    const PrimIndexEntry line[1] = {{2, 0}};
    sPrimitive::writeBatchGeometry(pool.data(), line, 1, v, idx, &nv, &ni);
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + ni), (std::vector<uint16_t>{0, 1, 2, 3}));
    ASSERT_EQ(nv, 4u);
    const float xs[4] = {8, 8, 9, 9};
    const uint32_t colours[4] = {0, 0xFFFFFFFF, 0xFFFFFFFF, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].mX, xs[i]) << i;
        EXPECT_EQ(v[i].mColor, colours[i]) << i;
    }
}

TEST(PrimitiveGeometry, TheSizingCountsWhatEveryKindWrites) {
    std::vector<PrimBufferVertex> src(9, vertex(1));
    for (uint32_t kind = 0; kind < 32; ++kind)
        for (uint32_t n : {1u, 2u, 3u, 4u, 9u}) {
            std::vector<PrimCommand> pool(3);
            for (auto& c : pool) c.init(kind, 0, nullptr, nullptr, src.data(), 0, n, 0);   // index count 0: not trusted
            const PrimIndexEntry items[3] = {{0, 0}, {1, 0}, {2, 0}};
            uint32_t v = 0, i = 0, tv, ti;
            sPrimitive::itemSize(pool[0], true, &tv, &ti);
            v += tv, i += ti;
            for (int k = 0; k < 2; ++k) sPrimitive::itemSize(pool[1], false, &tv, &ti), v += tv, i += ti;
            std::vector<PrimBufferVertex> out(v);
            std::vector<uint16_t> idx(i);
            uint32_t wv = 0, wi = 0;
            sPrimitive::writeBatchGeometry(pool.data(), items, 3, out.data(), idx.data(), &wv, &wi);
            EXPECT_EQ(wv, v) << kind << " " << n;
            EXPECT_EQ(wi, i) << kind << " " << n;
            for (uint16_t x : idx) EXPECT_LT(x, wv) << kind << " " << n;
        }
}

// ---- batching ----

struct Batching : testing::Test {
    RecordingPrimitive p;
    cDraw c;
    cPrim* r = nullptr;
    void SetUp() override {
        c.reset();
        r = p.getRecorder(0);
        open();
    }
    void open() {
        ASSERT_EQ(p.pushTag(&c, nullptr, false, 0), 0u);
        r = p.beginPrim(&c, 16, reinterpret_cast<void*>(0x4200));
    }
    void flush() { ASSERT_EQ(p.flush(&c, nullptr, 0), 0u); }
};

TEST_F(Batching, DepthBucketsFollowTheDepthDivisor) {
    for (uint32_t div : {4u, 0u}) {
        p.batches.clear();
        p.mDepthDiv = div;
        open();
        queue(r, 1, 2, 0x100);
        queue(r, 2, 2, 0x10F);
        flush();
        ASSERT_EQ(p.batches.size(), div == 4 ? 1u : 2u) << div;
    }
    // The farthest first, and the key counts from the near end.
    ASSERT_EQ(p.batches[0].ids, std::vector<uint32_t>{2});
    EXPECT_EQ(p.batches[0].key, (32766u - 0x10F) << 12);
    EXPECT_EQ(p.batches[0].pass, 16u);
}

TEST_F(Batching, BatchesCutAtTheSixteenBitLimit) {
    // Quads: the first takes 5 indices, every further one 6.
    for (uint32_t i = 0; i < 12000; ++i) queue(r, i, 2, 7);
    flush();
    ASSERT_EQ(p.batches.size(), 2u);
    EXPECT_EQ(p.batches[0].ids.size(), 10922u);   // 5 + 6 * 10921 = 65531
    EXPECT_EQ(p.batches[0].indices, 65531u);
    EXPECT_EQ(p.batches[1].ids.size(), 12000u - 10922u);
    // Line paths (n + 2 each): fifteen of 4096 and one of 4094 reach 65534
    // vertices exactly; the next starts a draw.
    p.batches.clear();
    open();
    for (uint32_t i = 0; i < 15; ++i) ASSERT_TRUE(queue(r, i, 1, 7, 4094));
    ASSERT_TRUE(queue(r, 15, 1, 7, 4092));
    ASSERT_TRUE(queue(r, 16, 1, 7, 2));
    flush();
    ASSERT_EQ(p.batches.size(), 2u);
    EXPECT_EQ(p.batches[0].vertices, 65534u);
    EXPECT_EQ(p.batches[0].indices, 65534u);
    EXPECT_EQ(p.batches[1].ids, std::vector<uint32_t>{16});
}

TEST_F(Batching, StatesSplitBatchesAndFlagsMoveThePass) {
    queue(r, 1, 2, 900, 4, 1u << 21);          // pass 20
    queue(r, 2, 2, 800, 4, 1u | 1u << 21);     // pass 20 as well, other flags: a new batch
    queue(r, 3, 2, 700, 4, 0, 3);              // technique 3
    queue(r, 4, 2, 600, 4, 0, 0);
    queue(r, 5, 2, 600, 4, 0, 0);              // joins 4
    flush();
    ASSERT_EQ(p.batches.size(), 4u);
    EXPECT_EQ(p.batches[0].pass, 20u);
    const uint32_t key = (32766u - 900) << 12;
    EXPECT_EQ(p.batches[0].key, (key >> 4) & 0x7FF000u);
    EXPECT_EQ(p.batches[1].pass, 20u);
    EXPECT_EQ(p.batches[2].pass, 16u);
    EXPECT_EQ(p.batches[3].ids, (std::vector<uint32_t>{4, 5}));
}

TEST_F(Batching, NearPrimitivesMoveToTheReductionBuffer) {
    nDraw::Scene scene;
    alignas(16) static uint8_t fake[64];
    scene.mpMainTargetReduction = reinterpret_cast<nDraw::Texture*>(fake);
    c.mpScene = &scene;
    struct Case {
        bool autoReduction;
        uint32_t dist, depth, state, technique, pass;
    } const cases[] = {
        {true, 100, 50, 0, 0, 18},    // near, technique 0
        {true, 100, 50, 0, 1, 18},
        {true, 100, 500, 0, 0, 16},   // far
        {true, 100, 50, 2, 0, 16},    // flag 1 keeps it
        {true, 100, 50, 0, 2, 16},    // other techniques stay
        {true, 0, 50, 0, 0, 16},      // no reduction distance
        {false, 100, 50, 0, 0, 16},
    };
    for (const Case& k : cases) {
        p.batches.clear();
        p.mAutoReduction = k.autoReduction;
        p.mReductionDist = k.dist;
        open();
        queue(r, 1, 2, k.depth, 4, k.state, k.technique);
        flush();
        ASSERT_EQ(p.batches.size(), 1u);
        EXPECT_EQ(p.batches[0].pass, k.pass) << k.dist << " " << k.depth << " " << k.state << " " << k.technique;
    }
    scene.mpMainTargetReduction = nullptr;
    c.mpScene = nullptr;
}

// Sixteen threads queue into their own recorders; the frame's flush over
// three contexts must draw what an independent sort, merge, slicing and
// batching of the same commands gives.
TEST(PrimitiveFrame, SixteenThreadsAreMergedSlicedAndBatchedAsComputed) {
    plat::setProcessorCountForTest(4);
    std::unique_ptr<sMain> main(new sMain);
    RecordingPrimitive p;
    p.mOwnLock = 1;   // the test's threads share the pools without the job system
    p.mpCommandPool->distribute(p.mpRecorders, 16);
    cDraw contexts[16];
    for (uint32_t i = 0; i < 16; ++i) {
        contexts[i].reset();
        contexts[i].mThreadNo = i;
    }
    ASSERT_EQ(p.pushTag(&contexts[0], nullptr, true, 0), 0u);
    struct Item {
        uint32_t key, recorder, seq, id, kind, state, n;
    };
    std::vector<std::vector<Item>> queued(16);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 g(t + 1);
            cPrim* r = p.beginPrim(&contexts[t], 16, reinterpret_cast<void*>(uintptr_t(t) << 8));
            for (uint32_t s = 0; s < 300; ++s) {
                const uint32_t depth = g() % 40 * 16, kind = g() % 4 == 0 ? 1 : 2, state = g() % 8 == 0 ? 1u << 21 : 0;
                const uint32_t n = kind == 1 ? 2 + g() % 3 : 4;
                const uint32_t id = t * 1000 + s;
                if (queue(r, id, kind, depth, n, state)) queued[t].push_back({r->sortKey(int32_t(depth)), t, s, id, kind, state, n});
            }
        });
    for (auto& th : threads) th.join();
    ASSERT_EQ(p.flush(&contexts[0], contexts, 3), 0u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(p.getSectionDepth(i), 0u);

    // The expected order: larger key first; equal keys: the higher recorder, then queue order.
    std::vector<Item> all;
    for (auto& q : queued) all.insert(all.end(), q.begin(), q.end());
    std::stable_sort(all.begin(), all.end(), [](const Item& a, const Item& b) {
        if (a.key != b.key) return a.key > b.key;
        if (a.recorder != b.recorder) return a.recorder > b.recorder;
        return a.seq < b.seq;
    });
    std::vector<Batch> expected;
    const uint32_t per = uint32_t(all.size()) / 3;
    for (uint32_t s = 0; s < 3; ++s) {
        const uint32_t first = s * per, end = s == 2 ? uint32_t(all.size()) : first + per;
        const Item* head = nullptr;
        for (uint32_t i = first; i < end; ++i) {
            const Item& it = all[i];
            const bool strip = it.kind == 2;
            const uint32_t v = strip ? it.n : it.n + 2;
            const uint32_t joinIdx = strip ? 1 + it.n + 1 : it.n + 2;
            if (head && (head->key >> 27) == (it.key >> 27) && head->kind == it.kind && head->state == it.state &&
                ((head->key >> 12 & 0x7FFF) >> 4) == ((it.key >> 12 & 0x7FFF) >> 4) &&
                expected.back().vertices + v <= 65534 && expected.back().indices + joinIdx <= 65534) {
                expected.back().ids.push_back(it.id);
                expected.back().vertices += v;
                expected.back().indices += joinIdx;
                continue;
            }
            head = &it;
            const uint32_t d = it.key >> 12 & 0x7FFF;
            uint32_t key = (32766 - std::min(d, 32766u)) << 12 | s;
            uint32_t pass = it.key >> 27;
            if (it.state & 1u << 21) pass = 20, key = (key & 0xFFF) | ((key >> 4) & 0x7FF000);
            expected.push_back({pass, key, {it.id}, v, strip ? it.n + 1 : it.n + 2, {}});
        }
    }
    // Slices may be drawn in any order across the job threads: compare per slice.
    auto bySlice = [](std::vector<Batch> b) {
        std::stable_sort(b.begin(), b.end(), [](const Batch& x, const Batch& y) { return (x.key & 0xFFF) < (y.key & 0xFFF); });
        return b;
    };
    const std::vector<Batch> got = bySlice(p.batches), want = bySlice(expected);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].pass, want[i].pass) << i;
        EXPECT_EQ(got[i].key, want[i].key) << i;
        EXPECT_EQ(got[i].ids, want[i].ids) << i;
        EXPECT_EQ(got[i].vertices, want[i].vertices) << i;
        EXPECT_EQ(got[i].indices, want[i].indices) << i;
    }
    main.reset();
    plat::setProcessorCountForTest(0);
}

} // namespace

// ---- batch states ----

namespace {

struct Shading : testing::Test {
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<RecordingPrimitive> p;
    cDraw c;
    PrimCommand cmd{};
    std::vector<PrimBufferVertex> v = std::vector<PrimBufferVertex>(4);
    void SetUp() override {
        shaders.reset(new sShader2(nullptr, makeShaderTable(content::systemShaderTable(), content::kSystemRendererId)));
        p.reset(new RecordingPrimitive);
        c.reset();
    }
    void TearDown() override {
        p.reset();
        shaders.reset();
    }
    uint32_t slot(uint32_t s) { return c.entry(s).mWord & 0xFFF; }
    uint32_t shade(uint32_t kind, uint32_t technique, uint32_t flags) {
        cmd.init(uint64_t(flags) << 32 | (kind | technique << 5), 16u << 27, nullptr, nullptr, v.data(), 0, 4, 6);
        const uint32_t m = p->setupBatchShading(&c, &cmd, 0);
        p->selectTechnique(&c, &cmd, m);
        return m;
    }
};

TEST_F(Shading, PixelAndOutputModesPickTheirFunctions) {
    // Flags 0 and 21: pixel mode 12; without a main texture 1757 ends on 1767.
    EXPECT_EQ(shade(2, 0, 1u | 1u << 21), 2u);
    EXPECT_EQ(slot(1757), 1767u);
    EXPECT_EQ(slot(1748), 1748u);
    EXPECT_EQ(slot(1753), 1754u);
    EXPECT_EQ(slot(1777), 1778u);
    EXPECT_EQ(slot(1729), 1730u);
    // Header bit 3 forces output mode 0 whatever the technique.
    EXPECT_EQ(shade(10, 1, 0), 0u);
    EXPECT_EQ(slot(1828), 1828u);
    EXPECT_EQ(c.state().mStreamFormat[0], 0x55CE2048u);
    EXPECT_EQ(slot(1880), 1881u);
    // Technique 1: output mode 1; numbers above 33 take entry 1 and its mode.
    for (uint32_t t : {1u, 40u}) {
        EXPECT_EQ(shade(2, t, 0), 1u) << t;
        EXPECT_EQ(slot(1828), 1829u);
        EXPECT_EQ(slot(1832), 1833u);
        EXPECT_EQ(c.state().mTechnique, 0x0F09B1AFu);
    }
    EXPECT_EQ(shade(4, 14, 1u << 22), 3u);
    EXPECT_EQ(slot(1781), 1782u);
    EXPECT_EQ(slot(1808), 1810u);
    EXPECT_EQ(slot(1812), 1813u);
    EXPECT_EQ(c.state().mStreamFormat[0], 0xCCC74046u);
    // The draw-mode mask's bit 1 moves to the second half of the table.
    c.state().mGroupMask = 2;
    shade(2, 0, 0);
    EXPECT_EQ(c.state().mTechnique, 0x627FB1BBu);
    EXPECT_EQ(slot(1828), 1828u + 2);   // output mode of technique 0
}

// The strip kinds 17 and 18 without flag 3 set the context's pair with its
// alternate flag; every other case sets its pair with the flag clear.
TEST_F(Shading, TheAlternatePairFlagFollowsKindAndFlagThree) {
    struct Case {
        uint32_t kind;
        bool flag3;
        uint32_t first;
        bool alternate;
    };
    const Case cases[] = {
        {17, false, 0xDEA6D8DC, true},  {18, false, 0xDEA6D8DC, true}, {17, true, 0xD26598DD, false},
        {18, true, 0xD26598DD, false},  {2, false, 0xDEA6D8DC, false}, {2, true, 0xD26598DD, false},
        {16, false, 0xDEA6D8DC, false}, {19, false, 0xDEA6D8DC, false}, {1, true, 0xD26598DD, false},
    };
    for (bool before : {false, true}) {
        for (const Case& k : cases) {
            c.state().mAlternatePair = before;   // whatever the last batch left
            cmd.init(uint64_t(k.flag3 ? 1u << 3 : 0u) << 32 | k.kind, 16u << 27, nullptr, nullptr, v.data(), 0, 4, 6);
            p->setupBatchShading(&c, &cmd, 0);
            EXPECT_EQ(c.state().mAlternatePair, k.alternate) << k.kind << " " << k.flag3;
            EXPECT_EQ(c.state().mTechnique, k.first) << k.kind << " " << k.flag3;
            EXPECT_EQ(c.state().mTechniqueArg, 0x53E9B8C4u) << k.kind << " " << k.flag3;
        }
    }
}

TEST_F(Shading, AlphaClipAndSuppressedDraws) {
    p->mPrimAlphaClip = 0.5f;
    shade(2, 0, 0);
    EXPECT_EQ((c.state().mShaderFlags >> 11) & 0xFF, 127u);
    EXPECT_TRUE(c.state().mShaderFlags & cDraw::SF_ALPHA_TEST);
    p->mPrimAlphaClip = 0.0f;
    shade(2, 0, 0);
    EXPECT_FALSE(c.state().mShaderFlags & cDraw::SF_ALPHA_TEST);
    // No primitive draws, but the states are still chosen.
    p->mDrawPrimitive = false;
    PrimIndexEntry items[1] = {{0, 0}};
    EXPECT_EQ(p->sPrimitive::emitBatchGeometry(&c, items, 1, 4, 5), 0u);
    shade(2, 0, 1u << 19);
    EXPECT_EQ(slot(1846), 1847u);
}

TEST_F(Shading, BatchDataSelectsTheDirectionalVariants) {
    const uint32_t record[6] = {0, 0, 0, 0, 0, 0};
    PrimBatchData d{};
    d.mpRecord29 = record;
    struct Case {
        int32_t selector;
        uint32_t flags, object;
    } const cases[] = {{-3, 1u << 29, 1797}, {0, 1u << 29, 1796}, {5, 1u << 29, 1798},
                       {-3, 1u << 30, 1800}, {0, 1u << 30, 1799}, {5, 1u << 30, 1801}, {5, 0, 1795}};
    for (const Case& k : cases) {
        uint32_t r[6] = {0, 0, uint32_t(k.selector), 0, 0, 0};
        d.mpRecord29 = r;
        cmd.init(uint64_t(k.flags) << 32 | 2, 0, nullptr, &d, v.data(), 0, 4, 6);
        p->bindBatchData(&c, &cmd, 0);
        EXPECT_EQ(slot(1795), k.object) << k.selector << " " << k.flags;
        p->mSlices[0] = {};   // a new slice sends again
    }
}

} // namespace

// ---- the scene's fog and lights in the batch stage ----

#include "engine/environment/uFog.h"
#include "engine/light/uLight.h"
#include "engine/scene/sScene.h"

namespace {

// A global ambient light that notes every sphere it is asked about.
struct AskedLight : uLight {
    std::vector<sphere> asked;
    bool getAmbient(cDraw*, const sphere& s, float out[36]) override {
        asked.push_back(s);
        for (int i = 0; i < 36; ++i) out[i] = 0.0f;
        return true;
    }
    std::vector<uint32_t> states;
    void setLightStates(cDraw* d, uint32_t i) override {
        states.push_back(i);
        uLight::setLightStates(d, i);
    }
};

struct SceneHooks : testing::Test {
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sScene> scene;
    std::unique_ptr<RecordingPrimitive> p;
    cDraw c;
    void SetUp() override {
        shaders.reset(new sShader2(nullptr, makeShaderTable(content::systemShaderTable(), content::kSystemRendererId)));
        scene = std::make_unique<sScene>();
        p.reset(new RecordingPrimitive);
        c.reset();
        c.mS.mView = 0;
        c.mS.mGroupMask = 1;
    }
    void TearDown() override {
        p.reset();
        scene.reset();
        shaders.reset();
        plat::setProcessorCountForTest(0);
    }
    uint32_t slot(uint32_t s) { return c.entry(s).mWord & 0xFFF; }
    // One frame of one primitive, drawn.
    void frame() {
        ASSERT_EQ(p->pushTag(&c, nullptr, false, 0), 0u);
        cPrim* r = p->beginPrim(&c, 16, reinterpret_cast<void*>(0x4200));
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(queue(r, 1, 2, 0x100));
        ASSERT_EQ(p->flush(&c, nullptr, 0), 0u);
    }
};

// A fog that marks its three selectors with their own values, so the
// draw shows which fog the scene picked.
struct HookMarkFog : uFog {
    explicit HookMarkFog(uint32_t mask) : uFog(mask) {}
    void apply(cDraw* d) override {
        for (uint32_t slot : {1084u, 1092u, 1069u}) d->selectDefault(slot, slot);
    }
};

// The batch stage asks the scene for the fog of mask 1: a fog of that bit
// writes its functions, any other leaves the no-fog functions bound.
TEST_F(SceneHooks, BatchesTakeTheFogOfMaskOne) {
    struct Case {
        uint32_t fogMask;
        bool drawable;
        uint32_t bound1084, bound1069;
    } const cases[] = {
        {1, true, 1084, 1069},
        {0xFFFFFFFFu, true, 1084, 1069},
        {2, true, 1085, 1070},
        {0xFFFFFFFEu, true, 1085, 1070},
        {1, false, 1085, 1070},   // a fog of another draw mode
    };
    for (const Case& k : cases) {
        auto fog = std::make_unique<HookMarkFog>(k.fogMask);
        fog->setBeFlag(cUnit::BE_ACTIVE);
        fog->mDrawMode = k.drawable ? 1 : 4;
        scene->update();
        p->batches.clear();
        // Marks that neither outcome writes: the hook must overwrite them.
        c.selectDefault(1084, 1092);
        c.selectDefault(1069, 1092);
        frame();
        ASSERT_EQ(p->batches.size(), 1u);
        EXPECT_EQ(slot(1084), k.bound1084) << std::hex << k.fogMask << " " << k.drawable;
        EXPECT_EQ(slot(1092), k.bound1084 == 1084 ? 1092u : 1085u) << std::hex << k.fogMask;
        EXPECT_EQ(slot(1069), k.bound1069) << std::hex << k.fogMask << " " << k.drawable;
        fog.reset();
        scene->update();
    }
}

// Flag 7 sets up the scene's ambient light for the lighting point (radius
// 10, the point's group) and no local light, and only when the point moved.
TEST_F(SceneHooks, FlagSevenLightsTheBatchOnlyWhenThePointMoves) {
    auto* light = new AskedLight;
    std::unique_ptr<AskedLight> keep(light);
    light->setBeFlag(cUnit::BE_ACTIVE);
    light->mAttrWord |= uLight::ATTR_AMBIENT;
    light->mGroup = 2;
    light->mShaderHandle = 0xc129348e;   // a point light's function: selectable as a local light
    scene->update();
    std::vector<PrimBufferVertex> v(4);
    PrimCommand cmd{};
    auto bindWith = [&](const PrimBatchData* d, uint32_t flags) {
        cmd.init(uint64_t(flags) << 32 | 2, 16u << 27, nullptr, d, v.data(), 0, 4, 6);
        p->bindBatchData(&c, &cmd, 0);
    };
    PrimBatchData a{};
    a.mPoint[0] = 1, a.mPoint[1] = 2, a.mPoint[2] = 3;
    a.mLightGroup = 2;
    c.selectDefault(1145, 1145);
    bindWith(&a, 1u << 7);
    ASSERT_EQ(light->asked.size(), 1u);
    EXPECT_EQ(light->asked[0].pos.x, 1.0f);
    EXPECT_EQ(light->asked[0].pos.y, 2.0f);
    EXPECT_EQ(light->asked[0].pos.z, 3.0f);
    EXPECT_EQ(light->asked[0].r, 10.0f);
    EXPECT_EQ(slot(1124), 1124u);   // the summed ambient
    EXPECT_TRUE(light->states.empty());   // a maximum of 0 local lights
    EXPECT_EQ(slot(1145), 1161u);
    // The same point again, even from another record: nothing new.
    PrimBatchData same = a;
    bindWith(&same, 1u << 7);
    bindWith(&a, 1u << 7);
    EXPECT_EQ(light->asked.size(), 1u);
    // A moved point, or a new group at the same place, asks again.
    PrimBatchData moved = a;
    moved.mPoint[1] = 2.5f;
    bindWith(&moved, 1u << 7);
    ASSERT_EQ(light->asked.size(), 2u);
    EXPECT_EQ(light->asked[1].pos.y, 2.5f);
    PrimBatchData other = moved;
    other.mLightGroup = 1;   // not the light's group
    bindWith(&other, 1u << 7);
    EXPECT_EQ(light->asked.size(), 2u);
    EXPECT_EQ(slot(1124), 1125u);   // asked, and nothing summed
    // Without flag 7 the point is not looked at.
    PrimBatchData far = a;
    far.mPoint[0] = 500;
    bindWith(&far, 0);
    EXPECT_EQ(light->asked.size(), 2u);
    EXPECT_TRUE(light->states.empty());
}

} // namespace
