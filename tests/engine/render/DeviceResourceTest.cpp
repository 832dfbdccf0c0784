/*
 * Checks how failed device calls are reported, how resource checksums are formed, and when
 * released resources are really deleted. The result tests run each check in a child process,
 * because a fatal code ends the program, and match its exit code and error output. The resource
 * tests share one static deletion counter, which each sets to zero before it creates the objects
 * it counts. The deferred tests call make() before using the renderer, then step it by hand with
 * kickFrame() and syncFrame(), so that deletions can be counted between the steps.
 */
#include "engine/core/KxCrc.h"
#include "engine/render/nDrawResource.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "tests/engine/render/RenderFixture.h"

#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

// A resource that counts its deletions.
class CountedResource : public nDraw::Resource {
    KX_DECLARE_CLASS(CountedResource, nDraw::Resource)
public:
    // Atomic because either thread of the concurrent release test may run the deletion.
    ~CountedResource() override { sDeleted.fetch_add(1); }
    static inline std::atomic<int> sDeleted{0};
};

} // namespace

// Stands between the two unnamed namespace blocks, at global scope; the class name still resolves
// because members of an unnamed namespace are visible in the enclosing scope.
KX_IMPLEMENT_CLASS(CountedResource, nDraw::Resource)

namespace {

using namespace plat::gfx;

// Codes from d3d_codes_golden.py.
struct Named {
    const char* name;
    uint32_t code;
};
// Codes whose report carries their own name. Out of memory and invalid call are left out since
// they print fixed messages, tested separately below.
const Named kFatalNamed[] = {
    {"E_FAIL", 0x80004005u},
    {"E_NOINTERFACE", 0x80004002u},
    {"E_NOTIMPL", 0x80004001u},
    {"E_INVALIDARG", 0x80070057u},
    {"D3DERR_WASSTILLDRAWING", 0x8876021Cu},
    {"D3DERR_WRONGTEXTUREFORMAT", 0x88760818u},
    {"D3DERR_UNSUPPORTEDCOLOROPERATION", 0x88760819u},
    {"D3DERR_UNSUPPORTEDCOLORARG", 0x8876081Au},
    {"D3DERR_UNSUPPORTEDALPHAOPERATION", 0x8876081Bu},
    {"D3DERR_UNSUPPORTEDALPHAARG", 0x8876081Cu},
    {"D3DERR_TOOMANYOPERATIONS", 0x8876081Du},
    {"D3DERR_CONFLICTINGTEXTUREFILTER", 0x8876081Eu},
    {"D3DERR_UNSUPPORTEDFACTORVALUE", 0x8876081Fu},
    {"D3DERR_CONFLICTINGRENDERSTATE", 0x88760821u},
    {"D3DERR_UNSUPPORTEDTEXTUREFILTER", 0x88760822u},
    {"D3DERR_CONFLICTINGTEXTUREPALETTE", 0x88760826u},
    {"D3DERR_DRIVERINTERNALERROR", 0x88760827u},
    {"D3DERR_NOTFOUND", 0x88760866u},
    {"D3DERR_MOREDATA", 0x88760867u},
    {"D3DERR_DEVICELOST", 0x88760868u},
    {"D3DERR_DEVICENOTRESET", 0x88760869u},
    {"D3DERR_NOTAVAILABLE", 0x8876086Au},
    {"D3DERR_INVALIDDEVICE", 0x8876086Bu},
    {"D3DERR_DRIVERINVALIDCALL", 0x8876086Du},
};

TEST(ResultCheckDeathTest, EveryNamedFailureEndsWithItsNameAndTheCallText) {
    for (const Named& n : kFatalNamed) {
        // The pattern is a regular expression, so the dot and parentheses are escaped. For E_FAIL
        // it matches "Fatal error." and, on the next line, "E_FAIL : pd->Call(1,2)".
        const std::string expect = std::string("Fatal error\\.\n") + n.name + " : pd->Call\\(1,2\\)";
        EXPECT_EXIT(sRender::checkResult(int32_t(n.code), "pd->Call(1,2)"), testing::ExitedWithCode(1), expect)
            << n.name;
    }
}

TEST(ResultCheckDeathTest, MemoryAndInvalidCallsHaveTheirOwnMessages) {
    EXPECT_EXIT(sRender::checkResult(int32_t(0x8007000Eu), "any"), testing::ExitedWithCode(1), "ERR08 : Memory overrun\\.");
    EXPECT_EXIT(sRender::checkResult(int32_t(0x8876017Cu), "other text"), testing::ExitedWithCode(1),
                "ERR08 : Memory overrun\\.");
    // 0x8876086C lies between two codes of the named table, 0x8876086B and 0x8876086D, yet must
    // give the ERR09 text instead of a name.
    EXPECT_EXIT(sRender::checkResult(int32_t(0x8876086Cu), "x"), testing::ExitedWithCode(1),
                "ERR09 : Unsupported function\\.");
}

TEST(ResultCheckDeathTest, SuccessesAndUnknownCodesPass) {
    // D3DOK_NOAUTOGEN is a success code: it passes like the others. The
    // program goes on past the check and nothing is reported.
    for (uint32_t code : {0u, 1u, 0x0876086Fu, 0x80004444u, 0x88760001u}) {
        // Exit code 0 is reached only if checkResult returns, and "^$" demands empty error output.
        // The last two codes have the failure bit set but no name, so the sign alone must not end
        // the program.
        EXPECT_EXIT(
            {
                sRender::checkResult(int32_t(code), "call");
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), "^$")
            << std::hex << code;
    }
    // A named failure beside them does end the program (the check can fail).
    EXPECT_EXIT(
        {
            sRender::checkResult(int32_t(0x88760868u), "call");
            std::_Exit(0);
        },
        testing::ExitedWithCode(1), "D3DERR_DEVICELOST : call");
}

// Golden values: "abc" byte by byte; "abcd" as one word fed
// high byte first, which is the byte-wise CRC of "dcba".
TEST(DeviceResource, ComputeCrcFeedsWholeWordsHighByteFirst) {
    // Lives on the stack with its initial reference and is never released. Its destructor still
    // raises sDeleted at the end of the scope, one reason why the counting tests start from zero.
    CountedResource r;
    r.computeCRC("abc", 3);
    // The standard CRC-32 of "abc" is 0x352441C2; this is its complement, so the seed is all ones
    // and no final inversion takes place.
    EXPECT_EQ(r.mCRC, 0xCADBBE3Du);
    r.computeCRC("abcd", 4);
    EXPECT_EQ(r.mCRC, 0x4D106D25u);
    // This is what "abcd" gives when fed in written order. Read as a little-endian word it is
    // 0x64636261, whose high byte is 'd', hence the order "dcba".
    EXPECT_NE(r.mCRC, 0x127D32EEu);
    EXPECT_EQ(crc32UpdateBytes("dcba", 4, 0xFFFFFFFFu), 0x4D106D25u);
    // With no bytes the seed comes back unchanged, and the earlier checksum does not carry over.
    r.computeCRC(nullptr, 0);
    EXPECT_EQ(r.mCRC, 0xFFFFFFFFu);
    EXPECT_EQ(r.mRefFrame, -1);
    EXPECT_EQ(r.RefCount, 1);
}

TEST(DeviceResource, ConcurrentLastReleasesDeleteOnce) {
    CountedResource::sDeleted = 0;
    constexpr int kRounds = 5000;
    CountedResource* shared = nullptr;
    // Each round passes the barrier three times: once the object is published, once both threads
    // have copied the pointer, and once both releases are done. Without the last wait the maker
    // could overwrite the shared pointer while the other thread is still in its round.
    std::barrier sync(2);
    auto run = [&](bool maker) {
        for (int i = 0; i < kRounds; ++i) {
            if (maker) {
                shared = new CountedResource;
                // Raises the count from 1 to 2, one reference for each thread, so whichever
                // release comes second must delete.
                shared->addRef();
            }
            sync.arrive_and_wait();   // both hold one reference
            CountedResource* r = shared;
            sync.arrive_and_wait();
            r->release();
            sync.arrive_and_wait();
        }
    };
    std::thread other(run, false);
    run(true);
    other.join();
    // A lower total would mean a leaked object, a higher one a double deletion.
    EXPECT_EQ(CountedResource::sDeleted.load(), kRounds);
}

using DeferredRelease = RenderFixture;

TEST_F(DeferredRelease, AResourceReleasedInFrameNIsDeletedAtTheSyncOfNPlus2) {
    make();
    CountedResource::sDeleted = 0;
    render->kickFrame();   // frame N
    auto* used = new CountedResource;
    used->markUsed();      // recorded in frame N: needed up to N + 1
    // If the frame count is 10 here, the mark is 11: the resource stays needed through the
    // following frame.
    EXPECT_EQ(used->mRefFrame, int32_t(render->mFrameCount) + 1);
    used->release();
    EXPECT_EQ(CountedResource::sDeleted.load(), 0);
    EXPECT_EQ(render->getReleaseCount(), 1u);
    auto* never = new CountedResource;   // never recorded: deleted at once
    never->release();
    EXPECT_EQ(CountedResource::sDeleted.load(), 1);
    render->syncFrame();   // sync of N
    EXPECT_EQ(CountedResource::sDeleted.load(), 1);
    frame();               // N + 1
    EXPECT_EQ(CountedResource::sDeleted.load(), 1);
    render->kickFrame();   // N + 2
    auto* late = new CountedResource;
    // Set by hand to one below the current count, so release() deletes it at once instead of
    // queueing it: the total goes from 1 to 2 before the sync, and the sync then deletes the
    // queued one, making 3.
    late->mRefFrame = int32_t(render->mFrameCount) - 1;   // used in N + 1, released in N + 2
    late->release();
    EXPECT_EQ(CountedResource::sDeleted.load(), 2);
    render->syncFrame();
    EXPECT_EQ(CountedResource::sDeleted.load(), 3);
    EXPECT_EQ(render->getReleaseCount(), 0u);
}

// The list grows past its 8192 entries; everything in it is deleted in order.
TEST_F(DeferredRelease, AFullReleaseListGrows) {
    make();
    CountedResource::sDeleted = 0;
    render->kickFrame();
    constexpr uint32_t kMany = sRender::kReleaseListSize + 100;
    for (uint32_t i = 0; i < kMany; ++i) {
        auto* r = new CountedResource;
        // Without this mark release() would delete at once and the list would stay empty.
        r->markUsed();
        r->release();
    }
    EXPECT_EQ(render->getReleaseCount(), kMany);
    render->reset();   // deletes every queued resource whatever its frame
    EXPECT_EQ(CountedResource::sDeleted.load(), int(kMany));
    EXPECT_EQ(render->getReleaseCount(), 0u);
    render->syncFrame();
}

TEST_F(DeferredRelease, OnlyDefaultPoolKindsAreToldAboutAReset) {
    make();
    const uint32_t before = render->getListenerCount();
    auto* managed = new nDraw::VertexBuffer(64, nDraw::Buffer::USAGE_DEFAULT, nullptr);
    auto* dynamic = new nDraw::VertexBuffer(96, nDraw::Buffer::USAGE_DYNAMIC, nullptr);
    EXPECT_EQ(render->getListenerCount(), before + 1);
    // The new listener is appended, so it sits at the index that was the count before. The managed
    // buffer adds no entry.
    EXPECT_EQ(render->getListener(before), dynamic);
    EXPECT_EQ(managed->mContentLost, 0);
    // Cleared so that the 1 expected after the frame can come only from the reset.
    dynamic->mContentLost = 0;
    plat::gfx::VertexBuffer* managedHandle = managed->getHandle();
    render->addChange(sRender::CHANGE_SIZE);
    frame();
    EXPECT_EQ(managed->getHandle(), managedHandle);
    // Only non-null is required: the buffer is created again, and a new object may happen to get
    // the old address.
    EXPECT_NE(dynamic->getHandle(), nullptr);
    EXPECT_EQ(dynamic->mContentLost, 1);
    EXPECT_EQ(dynamic->mDeviceLost, 0);
    BufferDesc d{};
    dynamic->getHandle()->GetDesc(&d);
    // The recreated buffer keeps its size of 96 bytes, though its contents are marked lost.
    EXPECT_EQ(d.Size, 96u);
    // A listener that is not registered: nothing changes, the count comes back.
    CountedResource stranger;
    EXPECT_EQ(render->removeDeviceListener(&stranger), render->getListenerCount());
    dynamic->release();
    managed->release();
    EXPECT_EQ(render->getListenerCount(), before);
}

} // namespace
