/*
 * Runs a Direct3D 9 style device through its calls and checks three things: the result codes, the
 * bytes left in surfaces and buffers, and the text lines of the call trace. The fixture gives each
 * test its own device, starts the trace first and, at the end, requires the device to go away with
 * no object outliving it. Faults, scripted query answers and the trace are set by free functions,
 * not through the device, so they are cleared around each test. Pixels are read either through a
 * system-memory copy or, for the clear comparison, straight from the surface memory, which also
 * brings queued clears to completion.
 */
#include "platform/gfx/Faults.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/TestAdapter.h"
#include "platform/gfx/Trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace plat::gfx;

namespace {

// The braces zero every field not set here. That matters for FullScreen_RefreshRateInHz, since a
// windowed reset with a rate of 60 is refused. The full-screen cases start from this too and
// change Windowed and the rate afterwards.
PresentParameters windowed(uint32_t w = 320, uint32_t h = 240) {
    PresentParameters p{};
    p.BackBufferWidth = w;
    p.BackBufferHeight = h;
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = 1;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

// A fatal failure in SetUp skips the test body but not TearDown, so both pointers start as null
// and TearDown checks them before use.
struct Gfx : testing::Test {
    Direct3D* d3d = nullptr;
    Device* dev = nullptr;
    void SetUp() override {
        // Runs before the device is created, so a creation failure armed earlier cannot hit the
        // fixture's own calls. A test arms its faults in its body, after this point.
        clearFaults();
        resetAdapter();
        startTrace();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        PresentParameters p = windowed();
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev), D3D_OK);
    }
    void TearDown() override {
        // Each test has to release what it created: the device's last reference must go here, and
        // the survivor count is read only after that release. A test that releases the device
        // itself sets dev to null to skip both checks.
        if (dev) {
            EXPECT_EQ(dev->Release(), 0u);
            EXPECT_EQ(lastSurvivorCount(), 0u);
        }
        if (d3d) d3d->Release();
        clearFaults();
        stopTrace();
    }
    // Matches from the start of the line and keeps the order of the calls. Ending the prefix with
    // the opening bracket keeps out functions whose names merely begin the same way. The lines are
    // copied into strings, so the result does not point into the trace.
    std::vector<std::string> lines(const char* prefix) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < traceCount(); ++i)
            if (std::strncmp(traceLine(i), prefix, std::strlen(prefix)) == 0) out.emplace_back(traceLine(i));
        return out;
    }
    // The bytes of a render target, through a system-memory copy.
    std::vector<uint32_t> readTarget(Surface* rt) {
        // Works only for formats of four bytes a texel, because the rows are copied as uint32_t.
        // The copy takes its size and format from the target, as GetRenderTargetData needs. The
        // checks are EXPECT and not ASSERT because gtest's ASSERT can only be used in functions
        // returning void.
        SurfaceDesc d{};
        rt->GetDesc(&d);
        Surface* copy = nullptr;
        EXPECT_EQ(dev->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
                  D3D_OK);
        EXPECT_EQ(dev->GetRenderTargetData(rt, copy), D3D_OK);
        LockedRect lr{};
        EXPECT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> px(size_t(d.Width) * d.Height);
        // Goes row by row because the pitch may be larger than Width * 4; the result is packed, so
        // the pixel at x, y is px[y * Width + x].
        for (uint32_t y = 0; y < d.Height; ++y)
            std::memcpy(&px[size_t(y) * d.Width], static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, d.Width * 4);
        copy->UnlockRect();
        copy->Release();
        return px;
    }
};

TEST_F(Gfx, ResetFailsWhileAnyDefaultPoolObjectLives) {
    // The lambdas capture nothing, so they convert to plain function pointers. They ignore the
    // result code of the creation and return the pointer, which stays null on failure and is
    // caught by the ASSERT_NE in the loop.
    struct Case {
        const char* what;
        Unknown* (*make)(Device*);
    };
    const Case cases[] = {
        {"dynamic texture", [](Device* d) -> Unknown* { Texture* t = nullptr; d->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr); return t; }},
        {"render-target texture", [](Device* d) -> Unknown* { Texture* t = nullptr; d->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr); return t; }},
        {"dynamic vertex buffer", [](Device* d) -> Unknown* { VertexBuffer* b = nullptr; d->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &b, nullptr); return b; }},
        {"dynamic index buffer", [](Device* d) -> Unknown* { IndexBuffer* b = nullptr; d->CreateIndexBuffer(64, D3DUSAGE_DYNAMIC, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &b, nullptr); return b; }},
        {"render target", [](Device* d) -> Unknown* { Surface* s = nullptr; d->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, 0, &s, nullptr); return s; }},
        {"depth surface", [](Device* d) -> Unknown* { Surface* s = nullptr; d->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &s, nullptr); return s; }},
        {"event query", [](Device* d) -> Unknown* { Query* q = nullptr; d->CreateQuery(D3DQUERYTYPE_EVENT, &q); return q; }},
        {"held back buffer", [](Device* d) -> Unknown* { Surface* s = nullptr; d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s); return s; }},
        {"swap chain", [](Device* d) -> Unknown* { PresentParameters p = windowed(64, 64); SwapChain* c = nullptr; d->CreateAdditionalSwapChain(&p, &c); return c; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unknown* o = c.make(dev);
        ASSERT_NE(o, nullptr);
        PresentParameters p = windowed(640, 480);
        // One object is enough to refuse the reset, and the refusal itself leaves the device
        // asking for another one. Releasing that object is all that changes before the same
        // parameters are accepted.
        EXPECT_EQ(dev->Reset(&p), D3DERR_INVALIDCALL);
        EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
        // traceFind gives an index below traceCount when the line is there. The trace is cleared
        // at the end of each round, or the line from an earlier object would satisfy this check
        // for a later one.
        EXPECT_LT(traceFind("-- Reset blocked by"), traceCount());
        o->Release();
        EXPECT_EQ(dev->Reset(&p), D3D_OK);
        EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
        clearTrace();
    }
    // Managed and system-memory objects survive a reset; so does a bound one once unbound.
    Texture* managed = nullptr;
    // A level count of 0 asks for the full chain: 8, 4, 2 and 1 texels wide, so four levels. The
    // texture is held across the resets below and released only after the last one.
    ASSERT_EQ(dev->CreateTexture(8, 8, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    EXPECT_EQ(managed->GetLevelCount(), 4u);
    Surface* rt = nullptr;
    ASSERT_EQ(dev->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &rt, nullptr), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(1, rt), D3D_OK);
    // Drops the test's own reference, so the binding at index 1 is the only thing keeping the
    // target alive. Unbinding it then destroys it, and the next reset passes.
    rt->Release();
    PresentParameters p = windowed();
    EXPECT_EQ(dev->Reset(&p), D3DERR_INVALIDCALL);   // the device still holds it
    ASSERT_EQ(dev->SetRenderTarget(1, nullptr), D3D_OK);
    EXPECT_EQ(dev->Reset(&p), D3D_OK);
    managed->Release();
}

TEST_F(Gfx, ResetRestoresTheDefaultStateAndANewBackBuffer) {
    ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1), D3D_OK);
    PresentParameters p = windowed(800, 600);
    ASSERT_EQ(dev->Reset(&p), D3D_OK);
    // Starts at 7 so that a read which stored nothing could not pass for the default 0. The second
    // read works the same way: v holds 0 by then and has to become 8.
    uint32_t v = 7;
    dev->GetRenderState(D3DRS_ALPHATESTENABLE, &v);
    EXPECT_EQ(v, 0u);
    dev->GetRenderState(D3DRS_ALPHAFUNC, &v);
    EXPECT_EQ(v, 8u);
    Surface* bb = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    SurfaceDesc d{};
    bb->GetDesc(&d);
    EXPECT_EQ(d.Width, 800u);
    EXPECT_EQ(d.Height, 600u);
    Surface* rt0 = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(0, &rt0), D3D_OK);
    EXPECT_EQ(rt0, bb);
    // Both getters hand out a reference to the same surface, so both must be given back. A back
    // buffer still held would make the full-screen resets below fail.
    rt0->Release();
    bb->Release();
    Viewport vp{};
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 800u);
    EXPECT_EQ(vp.Height, 600u);
    // Full screen takes only the adapter's modes and rates; windowed takes no rate.
    PresentParameters fs = windowed(1920, 1080);
    // 1920 x 1080 is accepted at 60 Hz and also with rate 0, which leaves the rate open. Changing
    // only the width gives 1000 x 1080, which is not one of the adapter's modes.
    fs.Windowed = 0;
    fs.FullScreen_RefreshRateInHz = 60;
    EXPECT_EQ(dev->Reset(&fs), D3D_OK);
    fs.FullScreen_RefreshRateInHz = 0;
    EXPECT_EQ(dev->Reset(&fs), D3D_OK);
    fs.BackBufferWidth = 1000;
    EXPECT_EQ(dev->Reset(&fs), D3DERR_INVALIDCALL);
    PresentParameters bad = windowed();
    bad.FullScreen_RefreshRateInHz = 60;
    EXPECT_EQ(dev->Reset(&bad), D3DERR_INVALIDCALL);
}

TEST_F(Gfx, LocksTheDeviceForbidsFail) {
    Texture *managed = nullptr, *dynamic = nullptr, *target = nullptr, *plainDefault = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dynamic, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plainDefault, nullptr), D3D_OK);
    Surface* depth = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &depth, nullptr), D3D_OK);
    VertexBuffer *staticVb = nullptr, *dynamicVb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &staticVb, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &dynamicVb, nullptr), D3D_OK);
    LockedRect lr{};
    // Edges are left, top, right, bottom, with right and bottom exclusive. On the 16 x 16 texture,
    // outside ends at column 20, and empty has left and right both at 4.
    const Rect inside{4, 2, 8, 6}, outside{4, 2, 20, 6}, empty{4, 4, 4, 6};
    struct Case {
        const char* what;
        Result got;
        Result want;
    };
    void* p = nullptr;
    // The calls run while the array is built, in the order written, and the loop only compares the
    // stored results. Every lock here is expected to fail and so leaves nothing locked; the last
    // entry depends on that for its unlock without a lock. The buffer entry asks for bytes 32 to
    // 96 of 64.
    const Case cases[] = {
        {"render-target texture", target->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL},
        {"static default-pool texture", plainDefault->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL},
        {"depth surface", depth->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL},
        {"level out of range", managed->LockRect(1, &lr, nullptr, 0), D3DERR_INVALIDCALL},
        {"rectangle outside", managed->LockRect(0, &lr, &outside, 0), D3DERR_INVALIDCALL},
        {"empty rectangle", managed->LockRect(0, &lr, &empty, 0), D3DERR_INVALIDCALL},
        {"read-only discard", dynamic->LockRect(0, &lr, nullptr, D3DLOCK_READONLY | D3DLOCK_DISCARD), D3DERR_INVALIDCALL},
        {"discard of a static buffer", staticVb->Lock(0, 0, &p, D3DLOCK_DISCARD), D3DERR_INVALIDCALL},
        {"no-overwrite of a static buffer", staticVb->Lock(0, 0, &p, D3DLOCK_NOOVERWRITE), D3DERR_INVALIDCALL},
        {"beyond the buffer", dynamicVb->Lock(32, 64, &p, 0), D3DERR_INVALIDCALL},
        {"unlock without a lock", managed->UnlockRect(0), D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    // A rectangle lock points into the level at the device's pitch.
    ASSERT_EQ(managed->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD), D3D_OK);   // discard means nothing here
    EXPECT_EQ(managed->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);     // locked twice
    uint8_t* base = static_cast<uint8_t*>(lr.pBits);
    const int32_t pitch = lr.Pitch;
    // Sixteen texels of four bytes make 64 bytes, the least a row can take. The device may pad
    // rows, so the checks below use the reported pitch and not 64.
    EXPECT_EQ(pitch % 16, 0);
    EXPECT_GE(pitch, 64);
    ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
    ASSERT_EQ(managed->LockRect(0, &lr, &inside, D3DLOCK_NOSYSLOCK), D3D_OK);
    // The rectangle starts at column 4, row 2: two rows down, then four texels of four bytes. The
    // pointer kept from the first lock is only compared, never read through, and the comparison
    // needs the level to stay at the same address between locks.
    EXPECT_EQ(static_cast<uint8_t*>(lr.pBits), base + 2 * pitch + 4 * 4);
    managed->UnlockRect(0);
    // Block formats lock on block edges.
    Texture* dxt = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 0, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &dxt, nullptr), D3D_OK);
    // DXT5 stores 4 x 4 texels in 16 bytes, and its pitch spans one row of blocks. Top 8 is
    // therefore block row 2 and left 4 is block column 1, which gives base + 2 * pitch + 16. The
    // other rectangle starts at column 2, inside a block.
    const Rect blocks{4, 8, 12, 16}, offBlock{2, 0, 8, 4};
    ASSERT_EQ(dxt->LockRect(0, &lr, nullptr, 0), D3D_OK);
    base = static_cast<uint8_t*>(lr.pBits);
    dxt->UnlockRect(0);
    ASSERT_EQ(dxt->LockRect(0, &lr, &blocks, 0), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(lr.pBits), base + 2 * lr.Pitch + 16);
    dxt->UnlockRect(0);
    EXPECT_EQ(dxt->LockRect(0, &lr, &offBlock, 0), D3DERR_INVALIDCALL);
    // Sixteen texels halve through 8, 4 and 2 to 1, so the last level is number 4. Even one texel
    // takes a whole block, hence the pitch of 16.
    ASSERT_EQ(dxt->LockRect(4, &lr, nullptr, 0), D3D_OK);   // the 1 x 1 level is one block
    EXPECT_EQ(lr.Pitch, 16);
    dxt->UnlockRect(4);
    // Buffers nest locks.
    ASSERT_EQ(dynamicVb->Lock(0, 0, &p, D3DLOCK_NOOVERWRITE), D3D_OK);
    // Unlike a texture level, a buffer can be locked again while locked. Each lock needs its own
    // unlock, so the third unlock finds none open and fails.
    ASSERT_EQ(dynamicVb->Lock(16, 16, &p, D3DLOCK_NOSYSLOCK), D3D_OK);
    EXPECT_EQ(dynamicVb->Unlock(), D3D_OK);
    EXPECT_EQ(dynamicVb->Unlock(), D3D_OK);
    EXPECT_EQ(dynamicVb->Unlock(), D3DERR_INVALIDCALL);
    for (Unknown* o : std::initializer_list<Unknown*>{managed, dynamic, target, plainDefault, depth, staticVb, dynamicVb, dxt})
        o->Release();
}

TEST_F(Gfx, DiscardHandsOutPatternUnderTest) {
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(32, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memset(p, 0x11, 32);
    vb->Unlock();
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_NOOVERWRITE), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(p)[31], 0x11);   // no-overwrite keeps the contents
    vb->Unlock();
    // With the fill on, a discard lock hands out memory full of 0xA5 in place of the 0x11 written
    // before. Code that wrongly counts on old contents after a discard then shows up. First and
    // last byte are checked to cover the whole buffer.
    setDiscardFill(true, 0xA5);
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(p)[0], 0xA5);
    EXPECT_EQ(static_cast<uint8_t*>(p)[31], 0xA5);
    vb->Unlock();
    vb->Release();
}

TEST_F(Gfx, ClearWritesTheBoundTargetsWithinTheViewport) {
    Surface *a = nullptr, *b = nullptr, *depth = nullptr;
    ASSERT_EQ(dev->CreateRenderTarget(8, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &a, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateRenderTarget(8, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &b, nullptr), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(0, a), D3D_OK);
    Viewport vp{};
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 8u);   // a new target 0 resets the viewport
    ASSERT_EQ(dev->SetRenderTarget(1, b), D3D_OK);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);   // no depth bound
    // Still the full 8 x 4 viewport, so every pixel of both targets gets a known colour. The
    // second clear, through the smaller viewport, can then be told apart from pixels it should
    // leave alone.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    const Viewport part{2, 1, 4, 2, 0.0f, 1.0f};
    ASSERT_EQ(dev->SetViewport(&part), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF4020u, 1.0f, 0), D3D_OK);
    for (Surface* s : {a, b}) {
        const std::vector<uint32_t> px = readTarget(s);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                // The viewport starts at 2, 1 and is 4 x 2, so it covers columns 2 to 5 and rows 1
                // to 2. Both bound targets must show the same rectangle.
                const bool in = x >= 2 && x < 6 && y >= 1 && y < 3;
                EXPECT_EQ(px[y * 8 + x], in ? 0x80FF4020u : 0xFF000000u) << x << "," << y;
            }
    }
    // Starts at column 4 and is 8 wide, so it would end at 12 on a target 8 wide. It is refused
    // and not clipped.
    const Viewport tooLarge{4, 0, 8, 4, 0.0f, 1.0f};
    EXPECT_EQ(dev->SetViewport(&tooLarge), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->CreateDepthStencilSurface(8, 4, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &depth, nullptr), D3D_OK);
    ASSERT_EQ(dev->SetDepthStencilSurface(depth), D3D_OK);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.5f, 3), D3D_OK);
    Surface* bb = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    // Puts the back buffer in place of the test's target and unbinds the others, so the device no
    // longer refers to these surfaces when they are released.
    dev->SetRenderTarget(0, bb);
    dev->SetRenderTarget(1, nullptr);
    dev->SetDepthStencilSurface(nullptr);
    for (Surface* s : {a, b, depth, bb}) s->Release();
}

// The row fills of Clear against the texel-by-texel clear the device first
// had: every colour target format, the depth formats, viewport, scissor,
// rectangle lists and flag combinations, on seeded memory, byte for byte;
// a target large enough for the workers too. Depth alone keeps a D24S8
// word's stencil bits, stencil alone its depth.
TEST_F(Gfx, ClearFillsRowsAsThePerPixelClearDid) {
    const D3DFORMAT colours[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2B10G10R10, D3DFMT_A8B8G8R8,
                                 D3DFMT_X8B8G8R8, D3DFMT_G16R16, D3DFMT_A2R10G10B10, D3DFMT_G16R16F,
                                 D3DFMT_R32F, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                                 D3DFMT_A4R4G4B4, D3DFMT_R16F, D3DFMT_A8, D3DFMT_A16B16G16R16,
                                 D3DFMT_A16B16G16R16F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F};
    const D3DFORMAT depths[] = {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8};
    const uint32_t flagSets[] = {D3DCLEAR_TARGET, D3DCLEAR_ZBUFFER, D3DCLEAR_STENCIL,
                                 D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                                 D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL};
    // The empty list is passed as a null pointer and clears the whole viewport. The others
    // overlap, run past the target, start at negative coordinates or have no width. {-5, -5, 2, 2}
    // reaches pixels 0 and 1 of the full viewport but none of the partial one, which starts at 3,
    // 2.
    const std::vector<Rect> rectLists[] = {
        {}, {{0, 0, 10, 10}, {5, 5, 900, 9}}, {{-5, -5, 2, 2}}, {{60, 40, 900, 600}, {7, 3, 7, 20}}};
    // Gives the part of a row that holds texels, without the padding. A format added to the lists
    // above needs a case here unless it takes four bytes; otherwise the comparison would cover too
    // little of a row or read past it.
    const auto texelBytes = [](D3DFORMAT f) -> uint32_t {
        switch (f) {
        case D3DFMT_A8: return 1;
        case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_R16F:
        case D3DFMT_D16: return 2;
        case D3DFMT_A16B16G16R16: case D3DFMT_A16B16G16R16F: case D3DFMT_G32R32F: return 8;
        case D3DFMT_A32B32G32R32F: return 16;
        default: return 4;
        }
    };
    // A fixed seed, so each run draws the same fills, colours, depths and stencils and a failure
    // can be repeated.
    std::mt19937 rng(7);
    struct Size {
        uint32_t w, h, workers;
    };
    for (const Size size : {Size{67, 45, 1}, Size{163, 109, 3}}) {
        setRasterWorkers(size.workers);
        const bool large = size.w > 100;
        for (uint32_t ci = 0; ci < std::size(colours); ++ci) {
            const D3DFORMAT cf = colours[ci];
            // The large size is there to share rows among workers, so one four-byte and one
            // two-byte format are enough; the small size goes through the full list.
            if (large && cf != D3DFMT_A8R8G8B8 && cf != D3DFMT_R5G6B5) continue;
            // For example R5G6B5 is colour 9, and 9 % 3 is 0, so it is paired with D16 alone. The
            // first colour format runs with all three depth formats.
            for (uint32_t di = 0; di < std::size(depths); ++di) {
                const D3DFORMAT df = depths[di];
                // Every depth format beside the first colour format; one each beside the others.
                if (ci != 0 && di != ci % std::size(depths)) continue;
                Surface *rt = nullptr, *rt1 = nullptr, *ds = nullptr;
                ASSERT_EQ(dev->CreateRenderTarget(size.w, size.h, cf, D3DMULTISAMPLE_NONE, 0, 0, &rt, nullptr), D3D_OK);
                ASSERT_EQ(dev->CreateRenderTarget(size.w, size.h, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &rt1, nullptr),
                          D3D_OK);
                ASSERT_EQ(dev->CreateDepthStencilSurface(size.w, size.h, df, D3DMULTISAMPLE_NONE, 0, 0, &ds, nullptr),
                          D3D_OK);
                Surface* all[] = {rt, rt1, ds};
                // In the same order as all, because bytes() uses one index for both arrays.
                const uint32_t bytesPerRow[] = {size.w * texelBytes(cf), size.w * 4, size.w * texelBytes(df)};
                dev->SetRenderTarget(0, rt);
                dev->SetRenderTarget(1, rt1);
                dev->SetDepthStencilSurface(ds);
                // The generator starts anew from s on each call, so two calls with the same s
                // leave identical memory in all three surfaces, padding included. An ASSERT in
                // here leaves only the lambda, not the test.
                auto seed = [&](uint32_t s) {
                    std::mt19937 g(s);
                    for (Surface* x : all) {
                        LockedRect m{};
                        ASSERT_TRUE(surfaceMemoryForTest(x, &m));
                        for (uint32_t y = 0; y < size.h; ++y)
                            for (uint32_t i = 0; i < uint32_t(m.Pitch); ++i)
                                static_cast<uint8_t*>(m.pBits)[size_t(y) * m.Pitch + i] = uint8_t(g());
                    }
                };
                // Copies the texels of each row and leaves out the padding, so only bytes that
                // belong to pixels are compared.
                auto bytes = [&] {
                    std::vector<uint8_t> out;
                    for (int k = 0; k < 3; ++k) {
                        LockedRect m{};
                        surfaceMemoryForTest(all[k], &m);
                        for (uint32_t y = 0; y < size.h; ++y) {
                            const uint8_t* row = static_cast<uint8_t*>(m.pBits) + size_t(y) * m.Pitch;
                            out.insert(out.end(), row, row + bytesPerRow[k]);
                        }
                    }
                    return out;
                };
                for (int part = 0; part < 2; ++part)
                    for (int scissor = 0; scissor < 2; ++scissor)
                        for (const std::vector<Rect>& rects : rectLists)
                            for (const uint32_t flags : flagSets) {
                                // On the 67 x 45 size the partial viewport is 47 x 35 from 3, 2,
                                // so it ends before column 50 and row 37. The scissor below
                                // crosses its edges, which makes the clear intersect viewport,
                                // scissor and rectangles.
                                const Viewport vp = part ? Viewport{3, 2, size.w - 20, size.h - 10, 0.0f, 1.0f}
                                                         : Viewport{0, 0, size.w, size.h, 0.0f, 1.0f};
                                ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
                                const Rect sc{5, 1, 50, int32_t(size.h) - 4};
                                dev->SetScissorRect(&sc);
                                dev->SetRenderState(D3DRS_SCISSORTESTENABLE, uint32_t(scissor));
                                const uint32_t s = rng();
                                const uint32_t colour = rng(), stencil = rng();
                                // The remainder is 0 to 999, so the depth covers 0 to 1 with both
                                // ends possible.
                                const float z = float(rng() % 1000) / 999.0f;
                                Result results[2];
                                std::vector<uint8_t> after[2];
                                // Pass 0 uses the row fills and pass 1 the per-pixel clear. Memory
                                // is seeded again before each, since the second pass would
                                // otherwise start from what the first one wrote.
                                for (int ref = 0; ref < 2; ++ref) {
                                    seed(s);
                                    setPerPixelClearForTest(ref == 1);
                                    results[ref] = dev->Clear(uint32_t(rects.size()), rects.empty() ? nullptr : rects.data(),
                                                              flags, colour, z, stencil);
                                    setPerPixelClearForTest(false);
                                    after[ref] = bytes();
                                }
                                // Asks only that both ways agree, not that they succeed. If a
                                // combination is refused, both must refuse it with the same code,
                                // and the byte comparison then checks that they left the same
                                // memory.
                                ASSERT_EQ(results[0], results[1]);
                                ASSERT_TRUE(after[0] == after[1])
                                    << "format " << cf << " depth " << df << " flags " << flags << " viewport part " << part
                                    << " scissor " << scissor << " rects " << rects.size() << " size " << size.w;
                            }
                dev->SetRenderTarget(1, nullptr);
                Surface* bb = nullptr;
                dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
                dev->SetRenderTarget(0, bb);
                dev->SetDepthStencilSurface(nullptr);
                bb->Release();
                for (Surface* x : all) x->Release();
            }
        }
    }
    setRasterWorkers(0);

    // The D24S8 word: depth in the top 24 bits, stencil in the low 8.
    Surface* ds = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(4, 1, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &ds, nullptr), D3D_OK);
    dev->SetDepthStencilSurface(ds);
    LockedRect m{};
    ASSERT_TRUE(surfaceMemoryForTest(ds, &m));
    // Asks for the surface memory each time instead of reusing the earlier pointer, because a
    // clear may still be waiting to be drawn when the word is read.
    auto word = [&] {   // the queued clear drawn first
        uint32_t w;
        EXPECT_TRUE(surfaceMemoryForTest(ds, &m));
        std::memcpy(&w, m.pBits, 4);
        return w;
    };
    // Four texels of four bytes. The pattern 5A makes it visible which bits a clear leaves alone.
    std::memset(m.pBits, 0x5A, 16);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0x33), D3D_OK);
    // Depth 1.0 fills the top 24 bits, while 5A remains because the stencil flag is not set and
    // 0x33 is ignored. The next clear is the reverse: its depth of 0.0 is ignored and only the low
    // byte changes.
    EXPECT_EQ(word(), 0xFFFFFF5Au);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 0.0f, 0x33), D3D_OK);
    EXPECT_EQ(word(), 0xFFFFFF33u);
    // The stencil value is cut to its low eight bits: 0x1C4 is stored as C4 and does not spill
    // into the depth bits.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.0f, 0x1C4), D3D_OK);
    EXPECT_EQ(word(), 0x000000C4u);
    dev->SetDepthStencilSurface(nullptr);
    ds->Release();
}

TEST_F(Gfx, StretchRectCopiesOneFormatWholeDepthOutsideScenes) {
    Surface *src = nullptr, *dst = nullptr, *other = nullptr, *d1 = nullptr, *d2 = nullptr;
    // The source is multisampled and the destination is not, so a copy between them has to resolve
    // the samples.
    ASSERT_EQ(dev->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_2_SAMPLES, 0, 0, &src, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &dst, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateRenderTarget(4, 4, D3DFMT_A16B16G16R16F, D3DMULTISAMPLE_NONE, 0, 0, &other, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateDepthStencilSurface(4, 4, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &d1, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateDepthStencilSurface(4, 4, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &d2, nullptr), D3D_OK);
    dev->SetRenderTarget(0, src);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
    const Rect from{0, 0, 2, 2}, to{2, 2, 4, 4};
    EXPECT_EQ(dev->StretchRect(src, &from, dst, &to, D3DTEXF_NONE), D3D_OK);   // a resolve of one corner
    const std::vector<uint32_t> px = readTarget(dst);
    // The top left 2 x 2 corner lands on columns and rows 2 to 3. Index 15 is pixel 3, 3, inside
    // it; index 0 is outside and keeps the zero of a new target.
    EXPECT_EQ(px[15], 0xFF102030u);
    EXPECT_EQ(px[0], 0u);
    EXPECT_EQ(dev->StretchRect(src, nullptr, other, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    // Depth surfaces copy only as a whole and only outside a scene: the rectangle fails here and
    // the whole copy fails after BeginScene. The colour copy still works inside the scene.
    EXPECT_EQ(dev->StretchRect(d1, nullptr, d2, nullptr, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(dev->StretchRect(d1, &from, d2, &from, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    EXPECT_EQ(dev->StretchRect(d1, nullptr, d2, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->StretchRect(src, &from, dst, &to, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
    // Render-target data needs a system-memory copy of the same size and format.
    Surface* wrong = nullptr;
    // Size and format match dst, so the refusal comes from the default pool alone.
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &wrong, nullptr), D3D_OK);
    EXPECT_EQ(dev->GetRenderTargetData(dst, wrong), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->GetRenderTargetData(src, wrong), D3DERR_INVALIDCALL);
    Surface* bb = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    dev->SetRenderTarget(0, bb);
    for (Surface* s : {src, dst, other, d1, d2, wrong, bb}) s->Release();
}

TEST_F(Gfx, QueriesAnswerWhenTheDeviceHasTheResult) {
    // A null pointer asks only whether the query type is supported, so nothing is created and
    // nothing needs a release.
    EXPECT_EQ(dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr), D3D_OK);
    refuseQueries(D3DQUERYTYPE_OCCLUSION, true);
    EXPECT_EQ(dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr), D3DERR_NOTAVAILABLE);
    refuseQueries(D3DQUERYTYPE_OCCLUSION, false);

    Query* event = nullptr;
    ASSERT_EQ(dev->CreateQuery(D3DQUERYTYPE_EVENT, &event), D3D_OK);
    EXPECT_EQ(event->GetData(nullptr, 0, D3DGETDATA_FLUSH), D3DERR_INVALIDCALL);   // never issued
    EXPECT_EQ(event->Issue(D3DISSUE_BEGIN), D3DERR_INVALIDCALL);
    // Two polls after the issue answer S_FALSE and the third delivers the result. The event has no
    // beginning, which is why D3DISSUE_BEGIN is refused above.
    setEventPolls(2);
    ASSERT_EQ(event->Issue(D3DISSUE_END), D3D_OK);
    uint32_t done = 0;
    EXPECT_EQ(event->GetData(&done, 4, D3DGETDATA_FLUSH), S_FALSE);
    EXPECT_EQ(event->GetData(&done, 4, D3DGETDATA_FLUSH), S_FALSE);
    EXPECT_EQ(event->GetData(&done, 4, D3DGETDATA_FLUSH), D3D_OK);
    EXPECT_EQ(done, 1u);
    event->Release();

    Query* occlusion = nullptr;
    ASSERT_EQ(dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &occlusion), D3D_OK);
    EXPECT_EQ(occlusion->GetDataSize(), 4u);
    // Holding the results lets the test see both waiting states: before the query is ended, and
    // after it but before the release. Only then does the scripted 1234 arrive.
    holdOcclusionResults(true);
    scriptOcclusionCount(1234);
    occlusion->Issue(D3DISSUE_BEGIN);
    uint32_t pixels = 0;
    EXPECT_EQ(occlusion->GetData(&pixels, 4, 0), S_FALSE);   // still building
    occlusion->Issue(D3DISSUE_END);
    EXPECT_EQ(occlusion->GetData(&pixels, 4, 0), S_FALSE);
    releaseOcclusionResults();
    ASSERT_EQ(occlusion->GetData(&pixels, 4, 0), D3D_OK);
    EXPECT_EQ(pixels, 1234u);
    holdOcclusionResults(false);
    // The scripted count served the first query, so this one falls back to the default of 7. With
    // holding off, the answer is there on the first poll.
    setDefaultOcclusionCount(7);
    occlusion->Issue(D3DISSUE_BEGIN);
    occlusion->Issue(D3DISSUE_END);
    ASSERT_EQ(occlusion->GetData(&pixels, 4, 0), D3D_OK);
    EXPECT_EQ(pixels, 7u);
    occlusion->Release();
}

TEST_F(Gfx, ALostDeviceWaitsForTheResetAfterItsTests) {
    // The 2 is the number of TestCooperativeLevel calls that still report the loss. The refused
    // Reset in between does not use one up: both calls after it answer DEVICELOST and the third
    // DEVICENOTRESET.
    provokeDeviceLoss(2);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    PresentParameters p = windowed();
    EXPECT_EQ(dev->Reset(&p), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Reset(&p), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    // Taken after the failed presents and compared as a difference, so the check does not depend
    // on the counter's earlier value.
    const uint64_t before = presentCount();
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(presentCount(), before + 1);
}

// A float constant upload shows its values, up to eight registers; a
// refused one and the integer kinds show none.
TEST_F(Gfx, FloatConstantUploadsShowTheirValuesInTheTrace) {
    float v[4 * 10];
    // Gives -1, -0.5, 0, 0.5 for register 0 and 1 to 2.5 for register 1. The pixel shader upload
    // starts at v + 4 and so shows 1 to 4.5.
    for (int i = 0; i < 40; ++i) v[i] = float(i) * 0.5f - 1.0f;
    const int32_t ints[4] = {1, 2, 3, 4};
    dev->SetVertexShaderConstantF(4, v, 1);
    dev->SetPixelShaderConstantF(0, v + 4, 2);
    dev->SetVertexShaderConstantF(0, v, 10);
    // The start register is far out of range. The call still leaves a line in the trace, with the
    // error code and no values.
    dev->SetVertexShaderConstantF(1000000, v, 1);
    dev->SetVertexShaderConstantI(0, ints, 1);
    const auto vs = lines("SetVertexShaderConstantF(");
    ASSERT_EQ(vs.size(), 3u);
    EXPECT_EQ(vs[0], "SetVertexShaderConstantF(4, 1) = 0x00000000 : -1 -0.5 0 0.5");
    std::string eight = "SetVertexShaderConstantF(0, 10) = 0x00000000 :";
    // Ten registers are uploaded but only the first eight are shown: 32 floats, then the dots.
    // Nine significant digits are enough to tell any two floats apart.
    for (int i = 0; i < 32; ++i) {
        char b[32];
        std::snprintf(b, sizeof b, " %.9g", double(v[i]));
        eight += b;
    }
    EXPECT_EQ(vs[1], eight + " ...");
    EXPECT_EQ(vs[2], "SetVertexShaderConstantF(1000000, 1) = 0x8876086c");
    EXPECT_EQ(lines("SetPixelShaderConstantF(").at(0),
              "SetPixelShaderConstantF(0, 2) = 0x00000000 : 1 1.5 2 2.5 3 3.5 4 4.5");
    EXPECT_EQ(lines("SetVertexShaderConstantI(").at(0), "SetVertexShaderConstantI(0, 1) = 0x00000000");
}

TEST_F(Gfx, TheKthCreationFailsAndTheTraceNamesIt) {
    // Counting starts at this call, so the objects made by the fixture do not matter. The fault
    // strikes once: the third creation succeeds again, and the failed one leaves its pointer null,
    // so only a and c are released.
    failCreation(2, E_OUTOFMEMORY);
    Texture *a = nullptr, *b = nullptr, *c = nullptr;
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a, nullptr), D3D_OK);
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &c, nullptr), D3D_OK);
    const auto created = lines("CreateTexture(4x4");
    ASSERT_EQ(created.size(), 3u);
    EXPECT_NE(created[1].find("= 0x8007000e"), std::string::npos) << created[1];
    a->Release();
    c->Release();
}

TEST_F(Gfx, AReleasedDeviceListsItsSurvivors) {
    Texture* leaked = nullptr;
    ASSERT_EQ(dev->CreateTexture(32, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &leaked, nullptr), D3D_OK);
    Texture* bound = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bound, nullptr), D3D_OK);
    dev->SetTexture(0, bound);
    bound->Release();   // the device's binding is not a survivor
    // Counted with both textures alive. Releasing the device takes three objects with it; the
    // leaked texture is the fourth and goes with its own release. The device itself is not part of
    // the count.
    const uint32_t live = liveObjectCount();
    EXPECT_EQ(dev->Release(), 0u);
    // Stops TearDown from releasing the device again and from expecting zero survivors.
    dev = nullptr;
    EXPECT_EQ(lastSurvivorCount(), 1u);
    const auto survivors = lines("Survivor(");
    ASSERT_EQ(survivors.size(), 1u);
    EXPECT_NE(survivors[0].find("32x16"), std::string::npos) << survivors[0];
    EXPECT_EQ(liveObjectCount(), live - 3);   // the bound texture, the back buffer and the swap chain
    leaked->Release();   // the device goes with its last object
    EXPECT_EQ(liveObjectCount(), live - 4);
}

TEST_F(Gfx, CallsFromManyThreadsAreSerialised) {
    // SetUp creates the device without D3DCREATE_MULTITHREADED, and all four threads share it and
    // its stream 0. The calls must not corrupt the reference counts or the binding, whatever order
    // they land in.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 200; ++i) {
                VertexBuffer* vb = nullptr;
                if (dev->CreateVertexBuffer(256, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vb, nullptr) != D3D_OK) continue;
                void* p = nullptr;
                if (vb->Lock(0, 0, &p, D3DLOCK_DISCARD) == D3D_OK) {
                    std::memset(p, i, 256);
                    vb->Unlock();
                }
                dev->SetStreamSource(0, vb, 0, 16);
                // The buffer may still be bound, in which case the stream's reference keeps it
                // alive until some thread replaces the binding. Each thread follows its own
                // binding with a null one, so the last call on the stream leaves it empty.
                vb->Release();
                dev->SetStreamSource(0, nullptr, 0, 0);
            }
        });
    for (auto& t : threads) t.join();
    PresentParameters p = windowed();
    // The buffers are dynamic and in the default pool, so a single leaked reference would make
    // this reset fail.
    EXPECT_EQ(dev->Reset(&p), D3D_OK);   // nothing left alive
}

} // namespace
