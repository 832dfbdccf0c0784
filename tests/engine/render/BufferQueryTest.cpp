/*
 * Checks vertex buffers, index buffers and occlusion queries through the device calls recorded in
 * a text trace. The buffer tests read creation and lock lines and compare what a device reset
 * leaves of each kind of buffer. The query tests script pixel counts, issue begin/end pairs and
 * take the results back oldest first. The trace accumulates, so lock lines are counted only after
 * clearTrace.
 */
#include "engine/render/nDrawQuery.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "tests/engine/render/RenderFixture.h"

namespace {

using namespace plat::gfx;
using nDraw::Buffer;

using Buffers = RenderFixture;

// Each expected value is 0x800 plus what the mode adds: mode 3 gives 0x2800 and mode 4 gives
// 0x1800 on a dynamic buffer, mode 0 adds nothing. The managed buffer asked for mode 3 still gets
// plain 0x800, because discard is valid for dynamic buffers only.
TEST_F(Buffers, LockFlagsFollowTheUsageKindAndTheMode) {
    make();
    auto* dynamic = new nDraw::VertexBuffer(64, Buffer::USAGE_DYNAMIC, nullptr);
    auto* managed = new nDraw::VertexBuffer(64, Buffer::USAGE_DEFAULT, nullptr);
    auto* indices = new nDraw::IndexBuffer(64, Buffer::USAGE_DYNAMIC, nullptr);
    const auto created = lines("CreateIndexBuffer(64");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_TRUE(has(created[0], "usage 0x200, fmt 101, pool 0")) << created[0];   // 16-bit indices
    struct Case {
        const char* what;
        void* (*lock)(Buffer*, uint32_t);
        void (*unlock)(Buffer*);
        Buffer* b;
        uint32_t mode;
        const char* flags;
    };
    // Lambdas without captures convert to the function pointers in Case. Each one casts to a
    // concrete type, so a row must pair the vertex lambdas with a vertex buffer and the index
    // lambdas with an index buffer.
    auto vlock = [](Buffer* b, uint32_t m) { return static_cast<nDraw::VertexBuffer*>(b)->lock(m); };
    auto vunlock = [](Buffer* b) { static_cast<nDraw::VertexBuffer*>(b)->unlock(); };
    auto ilock = [](Buffer* b, uint32_t m) { return static_cast<nDraw::IndexBuffer*>(b)->lock(m); };
    auto iunlock = [](Buffer* b) { static_cast<nDraw::IndexBuffer*>(b)->unlock(); };
    const Case cases[] = {
        {"dynamic, discard", vlock, vunlock, dynamic, 3, "0x2800"},
        {"dynamic, no overwrite", vlock, vunlock, dynamic, 4, "0x1800"},
        {"dynamic, plain", vlock, vunlock, dynamic, 0, "0x800"},
        {"managed, discard asked", vlock, vunlock, managed, 3, "0x800"},
        {"dynamic indices, discard", ilock, iunlock, indices, 3, "0x2800"},
    };
    for (const Case& c : cases) {
        clearTrace();
        ASSERT_NE(c.lock(c.b, c.mode), nullptr) << c.what;
        c.unlock(c.b);
        const auto l = lines("Lock(");
        ASSERT_EQ(l.size(), 1u) << c.what;
        // The closing parenthesis is part of the search text, so a longer number that merely
        // starts with the expected digits does not match.
        EXPECT_TRUE(has(l[0], (std::string(", 0, 0, ") + c.flags + ")").c_str())) << c.what << ": " << l[0];
    }
    for (Buffer* b : std::initializer_list<Buffer*>{dynamic, managed, indices}) b->release();
}

TEST_F(Buffers, InitialDataIsUploadedAndOnlyDynamicBuffersAreRestored) {
    make();
    uint8_t data[48];
    // The bytes run 1, 6, 11 up to 47 * 5 + 1 = 236, so none wraps, repeats or is zero, and a
    // shifted or cleared copy cannot compare equal.
    for (int i = 0; i < 48; ++i) data[i] = uint8_t(i * 5 + 1);
    clearTrace();
    auto* managed = new nDraw::VertexBuffer(48, Buffer::USAGE_DEFAULT, data);
    auto* dynamic = new nDraw::IndexBuffer(48, Buffer::USAGE_DYNAMIC, data);
    const auto locks = lines("Lock(");
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_TRUE(has(locks[0], ", 0, 0, 0x0)")) << locks[0];      // a managed buffer: flags 0
    EXPECT_TRUE(has(locks[1], ", 0, 0, 0x2000)")) << locks[1];   // a dynamic one: discard
    const auto* m = static_cast<const uint8_t*>(managed->lock(0));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::memcmp(m, data, 48), 0);
    managed->unlock();
    plat::gfx::VertexBuffer* managedHandle = managed->getHandle();
    plat::gfx::IndexBuffer* oldDynamic = dynamic->getHandle();
    // Cleared by hand so that the 1 read after the frame can only have been set by the restore.
    dynamic->mContentLost = 0;
    render->addChange(sRender::CHANGE_ANTIALIAS);
    frame();
    EXPECT_EQ(managed->getHandle(), managedHandle);
    m = static_cast<const uint8_t*>(managed->lock(0));
    EXPECT_EQ(std::memcmp(m, data, 48), 0);
    managed->unlock();
    ASSERT_NE(dynamic->getHandle(), nullptr);
    // The old pointer serves only as an address to compare with; the reset has already released
    // what it pointed to.
    EXPECT_NE(dynamic->getHandle(), oldDynamic);
    EXPECT_EQ(dynamic->mContentLost, 1);
    BufferDesc d{};
    dynamic->getHandle()->GetDesc(&d);
    EXPECT_EQ(d.Size, 48u);
    managed->release();
    dynamic->release();
}

TEST_F(Buffers, ABufferMadeThroughItsTypeRecordHasNoDeviceBuffer) {
    make();
    auto* v = static_cast<nDraw::VertexBuffer*>(nDraw::VertexBuffer::DTI.newInstance());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getHandle(), nullptr);
    EXPECT_EQ(v->lock(3), nullptr);
    v->unlock();
    v->release();
}

using Queries = RenderFixture;

// mIssue wraps from 3 to 0, so there are four slots, of which one stays free to tell a full ring
// from an empty one. With three results unread the next pair is refused, and reading one makes
// room for it.
TEST_F(Queries, TheRingHoldsThreeUnreadResults) {
    make();
    auto* q = new nDraw::OcclusionQuery;
    ASSERT_NE(q->mpQuery[0], nullptr);
    EXPECT_EQ(q->mDataSize, 4u);
    Device* dev = render->getDevice();
    dev->BeginScene();
    for (uint32_t i = 0; i < 4; ++i) {
        scriptOcclusionCount(100 + i);
        q->begin();
        q->end();
    }
    dev->EndScene();
    EXPECT_EQ(q->mIssue, 3);   // the fourth pair did nothing
    int32_t frame = -5;
    EXPECT_EQ(q->getPixelCount(&frame), 100);
    EXPECT_EQ(frame, nDraw::getResourceFrame());
    q->begin();   // room again
    q->end();
    EXPECT_EQ(q->mIssue, 0);
    EXPECT_EQ(q->getPixelCount(nullptr), 101);
    EXPECT_EQ(q->getPixelCount(nullptr), 102);
    EXPECT_EQ(q->getPixelCount(nullptr), 103);   // the script moved on past the dropped pair
    EXPECT_EQ(q->getPixelCount(nullptr), -1);
    q->release();
}

TEST_F(Queries, AResultArrivesWhenTheDeviceHasItWithItsIssueFrame) {
    make();
    auto* q = new nDraw::OcclusionQuery;
    holdOcclusionResults(true);
    scriptOcclusionCount(42);
    frame();
    // Taken before begin, and another frame runs before the successful read, so the result has to
    // carry the frame of its issue.
    const int32_t issued = nDraw::getResourceFrame();
    q->begin();
    q->end();
    EXPECT_EQ(q->getPixelCount(nullptr), -1);
    EXPECT_EQ(q->getPixelCount(nullptr), -1);
    frame();
    releaseOcclusionResults();
    int32_t frameOut = 0;
    EXPECT_EQ(q->getPixelCount(&frameOut), 42);
    EXPECT_EQ(frameOut, issued);
    q->release();
}

TEST_F(Queries, WithoutOcclusionQueriesEveryReadFails) {
    make();
    // Must precede the constructor, which creates the device queries; begin and end then have to
    // cope with null entries.
    refuseQueries(D3DQUERYTYPE_OCCLUSION, true);
    auto* q = new nDraw::OcclusionQuery;
    for (auto* p : q->mpQuery) EXPECT_EQ(p, nullptr);
    q->begin();
    q->end();
    EXPECT_EQ(q->getPixelCount(nullptr), -1);
    q->release();
}

// Slots issued before a reset were issued to queries that are gone: the
// ring starts empty with the new ones.
TEST_F(Queries, ARestoreStartsTheRingAgain) {
    make();
    auto* q = new nDraw::OcclusionQuery;
    q->begin();
    q->end();
    q->begin();
    q->end();
    EXPECT_EQ(q->mIssue, 2);
    render->addChange(sRender::CHANGE_SIZE);
    frame();
    EXPECT_EQ(q->mIssue, 0);
    EXPECT_EQ(q->mRead, 0);
    ASSERT_NE(q->mpQuery[0], nullptr);
    EXPECT_EQ(q->getPixelCount(nullptr), -1);
    q->begin();
    q->end();
    // No count was scripted here, so 0 is a real result, unlike the -1 that means nothing is
    // ready.
    EXPECT_EQ(q->getPixelCount(nullptr), 0);
    q->release();
}

} // namespace
