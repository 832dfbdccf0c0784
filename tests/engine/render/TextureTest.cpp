/*
 * Checks the engine's texture class against hand-worked numbers: which device object a description
 * leads to, how rows are sized, where initial data lands, and what locks, views and a screen
 * resize give back. The fixture tests call make() before they create a texture, while the pitch
 * test uses functions that need no texture object at all. Results are read back through the device
 * handle, through a view's surface or through a lock and unlock pair, and in one test from the
 * trace of device calls. The tests own what the create calls return, so each one ends by releasing
 * its textures.
 */
#include "engine/core/KxPropertyList.h"
#include "engine/render/nDrawTexture.h"
#include "tests/engine/render/RenderFixture.h"

namespace {

using namespace plat::gfx;
using nDraw::Buffer;
using nDraw::Texture;

using Textures = RenderFixture;

// The kind follows from the creating call, the slice count, the cube flag and the sample bits in
// the misc argument. The same 16 x 8 description is a 2D texture with one slice and a 2D array
// with two. Arrays and multisampled textures keep their kind but have no device texture behind
// them, so code that calls getHandle() on them has to expect null.
TEST_F(Textures, TheDescriptionChoosesTheKindAndTheDeviceObject) {
    make();
    struct Case {
        const char* what;
        Texture* t;
        uint32_t kind;
        D3DRESOURCETYPE device;   // 0: no device texture
    };
    const Case cases[] = {
        {"one slice", Texture::createEx(16, 8, 1, 1, 39, 0, 0, nullptr, nullptr), Texture::TEXKIND_2D, D3DRTYPE_TEXTURE},
        {"six slices, cube", Texture::createEx(16, 16, 1, 6, 39, 0, Texture::MISC_CUBE, nullptr, nullptr),
         Texture::TEXKIND_CUBE, D3DRTYPE_CUBETEXTURE},
        {"two slices", Texture::createEx(16, 8, 1, 2, 39, 0, 0, nullptr, nullptr), Texture::TEXKIND_2DARRAY,
         D3DRESOURCETYPE(0)},
        {"one line", Texture::create1D(16, 1, 1, 39, 0, 0, nullptr, nullptr), Texture::TEXKIND_1D, D3DRTYPE_TEXTURE},
        {"lines", Texture::create1D(16, 1, 3, 39, 0, 0, nullptr, nullptr), Texture::TEXKIND_1DARRAY, D3DRESOURCETYPE(0)},
        {"volume", Texture::create3D(8, 8, 4, 1, 1, 39, 0, 0, nullptr, nullptr), Texture::TEXKIND_3D,
         D3DRTYPE_VOLUMETEXTURE},
        {"multisampled", Texture::createEx(16, 8, 1, 1, 39, Buffer::USAGE_RENDERTARGET, 0x100, nullptr, nullptr),
         Texture::TEXKIND_2DMS, D3DRESOURCETYPE(0)},
        {"multisampled slices", Texture::createEx(16, 8, 1, 3, 39, Buffer::USAGE_RENDERTARGET, 0x200, nullptr, nullptr),
         Texture::TEXKIND_2DMSARRAY, D3DRESOURCETYPE(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.t, nullptr);
        EXPECT_EQ(c.t->getKind(), c.kind);
        // No device resource type has the value 0, so 0 is free to mean that the handle must be
        // null.
        if (c.device) {
            ASSERT_NE(c.t->getHandle(), nullptr);
            EXPECT_EQ(c.t->getHandle()->GetType(), c.device);
        } else {
            EXPECT_EQ(c.t->getHandle(), nullptr);
        }
    }
    // A multisampled target draws into 2-sample surfaces of its own.
    const Texture* ms = cases[6].t;
    // The indices 6 and 7 name the two multisampled rows of the table, so new rows belong after
    // them. There is one view per slice: one for row 6, three for row 7.
    ASSERT_EQ(ms->getViewCount(), 1u);
    SurfaceDesc d{};
    ms->getRenderTargetView(0)->getHandle()->GetDesc(&d);
    EXPECT_EQ(d.MultiSampleType, D3DMULTISAMPLE_2_SAMPLES);
    EXPECT_EQ(d.Width, 16u);
    EXPECT_EQ(cases[7].t->getViewCount(), 3u);
    for (const Case& c : cases) c.t->release();
}

// Sizes are halved per level and kept at 1 or more, then rounded up to whole blocks or to a pitch
// of 4 bytes. Level 8 of 256 x 64 is 1 x 1, as 64 >> 8 would be 0. A 13 texel row of 2 bytes each
// takes 26 bytes and becomes 28. For format 41, level 1 of 10 x 10 is 5 x 5, which needs 2 x 2
// blocks of 8 bytes: pitch 16, 2 rows.
TEST(TexturePitch, RowsFollowTheBitsOrTheBlocksOfTheFormat) {
    struct Case {
        uint32_t w, h, level, format, pitch, rows;
    } const cases[] = {
        {256, 64, 0, 39, 1024, 64}, {256, 64, 8, 39, 4, 1},  {256, 64, 0, 19, 512, 16}, {256, 64, 8, 19, 8, 1},
        {256, 64, 8, 23, 16, 1},    {13, 7, 0, 16, 28, 7},   {5, 5, 0, 18, 8, 5},       {3, 1, 0, 10, 8, 1},
        {3, 1, 0, 38, 24, 1},       {6, 6, 1, 1, 48, 3},     {1, 1, 0, 0, 4, 1},        {10, 10, 1, 41, 16, 2},
    };
    for (const Case& c : cases) {
        uint32_t pitch = 0, rows = 0;
        Texture::calcPitch(c.w, c.h, c.level, c.format, &pitch, &rows);
        EXPECT_EQ(pitch, c.pitch) << c.w << "x" << c.h << " level " << c.level << " format " << c.format;
        EXPECT_EQ(rows, c.rows) << c.w << "x" << c.h << " level " << c.level << " format " << c.format;
    }
    // The chain counts both ends: 256, 128 and so on down to 1 makes 9 levels.
    EXPECT_EQ(Texture::fullChain(256), 9u);
    EXPECT_EQ(Texture::fullChain(1), 1u);
}

TEST_F(Textures, ModesSrgbAndTheFullChainAreFilledIn) {
    make();
    // A level count of 0 asks for the full chain, and the longer side sets its length: 256 gives 9
    // levels, although 64 alone would give 7.
    Texture* chain = Texture::createEx(256, 64, 0, 1, 39, 0, 0, nullptr, nullptr);
    EXPECT_EQ(chain->getLevelCount(), 9u);
    // The using declaration makes plain Texture mean the engine's class here, so the device's
    // class needs its full name.
    EXPECT_EQ(static_cast<plat::gfx::Texture*>(chain->getHandle())->GetLevelCount(), 9u);
    // Misc carries the decode mode from bit 12 and the encode mode from bit 20. A mode left at 0
    // is filled in from the format: format 37 gives 15 and 6, while 0x3000 replaces only the
    // decode mode with 3. The key is the decode mode with 0x800 added for sRGB, so 24 becomes
    // 0x818. The encode mode stays out of it, as the last row shows: encode 5, key 0.
    struct Case {
        uint32_t format, misc;
        uint32_t decode, encode;
        bool srgb;
        uint32_t key;
    } const cases[] = {
        {37, 0, 15, 6, false, 15},     {37, 0x3000, 3, 6, false, 3}, {15, 0, 10, 1, false, 10},
        {9, 0, 0, 0, true, 0x800},     {40, 0, 0, 0, true, 0x800},   {47, 0, 24, 0, true, 0x818},
        {39, 0x500000, 0, 5, false, 0},
    };
    for (const Case& c : cases) {
        // Format 15 is the one depth format in the table and is created with the depth usage.
        const int32_t usage = c.format == 15 ? Buffer::USAGE_DEPTHSTENCIL : Buffer::USAGE_DEFAULT;
        Texture* t = Texture::createEx(8, 8, 1, 1, c.format, usage, c.misc, nullptr, nullptr);
        EXPECT_EQ(t->getDecodeMode(), c.decode) << c.format;
        EXPECT_EQ(t->getEncodeMode(), c.encode) << c.format;
        EXPECT_EQ(t->isSRGB(), c.srgb) << c.format;
        EXPECT_EQ((t->MiscFlags & Texture::MISC_SRGB) != 0, c.srgb) << c.format;
        EXPECT_EQ(t->mCRC, c.key) << c.format;
        t->release();
    }
    // The mode fields of the property page are read and written in place.
    KxPropertyList l;
    chain->createPropertyList(&l);
    KxPropertyNode* decode = l.findByTypeAndName(PT_U32, "DecodeMode");
    ASSERT_NE(decode, nullptr);
    // Only the bits of the mode's own field are taken. From 0x5123 the 0x5000 stays and the low
    // 0x123 is dropped, and the node reads back the unshifted bits while getDecodeMode() returns
    // 5.
    decode->setU32(0x5123);
    EXPECT_EQ(chain->getDecodeMode(), 5u);
    EXPECT_EQ(decode->getU32(), 0x5000u);
    KxPropertyNode* width = l.findByTypeAndName(PT_U32, "Width");
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->getU32(), 256u);
    // Width, Height and MiscFlags: saved, read-only, their setter does nothing.
    struct Shown {
        const char* name;
        uint32_t value;
    };
    for (const Shown s : {Shown{"Width", chain->getWidth()}, Shown{"Height", chain->getHeight()},
                          Shown{"MiscFlags", chain->MiscFlags}}) {
        KxPropertyNode* n = l.findByTypeAndName(PT_U32, s.name);
        ASSERT_NE(n, nullptr) << s.name;
        EXPECT_EQ(n->mFlags, 0x81) << s.name;
        EXPECT_EQ(n->getU32(), s.value) << s.name;
        // Adding 3 makes the written value differ from the current one, so a setter that did store
        // it would show in the next read.
        n->setU32(s.value + 3);
        EXPECT_EQ(n->getU32(), s.value) << s.name;
    }
    // The nodes read and write the texture itself, so it is released only after the last of them
    // has been used.
    chain->release();
}

TEST_F(Textures, InitialDataLandsInTheLockedRowsOfEveryLevelSliceAndFace) {
    make();
    // The step of 3 runs through all 256 byte values before it repeats, so a row copied from the
    // wrong offset does not match by accident.
    auto bytes = [](uint32_t n, uint8_t seed) {
        std::vector<uint8_t> v(n);
        for (uint32_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 3);
        return v;
    };
    // The source is packed with no gaps between rows or slices, while the locked memory is walked
    // by the pitches the lock reports. The lambda must return void, because a failing ASSERT
    // leaves it with a plain return.
    auto checkLevel = [](Texture* t, uint32_t index, const uint8_t* data, uint32_t pitch, uint32_t rows,
                         uint32_t slices) {
        const Texture::LockInfo l = t->lock(index, 0, nullptr);
        ASSERT_NE(l.pData, nullptr);
        for (uint32_t s = 0; s < slices; ++s)
            for (uint32_t y = 0; y < rows; ++y)
                ASSERT_EQ(std::memcmp(static_cast<uint8_t*>(l.pData) + s * l.SlicePitch + y * l.RowPitch,
                                      data + (s * rows + y) * pitch, pitch),
                          0)
                    << "index " << index << " slice " << s << " row " << y;
        t->unlock(index);
    };
    // 5 x 3 A8R8G8B8, two levels: rows of 20 and 8 bytes, the device's pitch is wider.
    const std::vector<uint8_t> plain = bytes(20 * 3 + 8 * 1, 1);
    Texture* t = Texture::createEx(5, 3, 2, 1, 39, 0, 0, nullptr, plain.data());
    checkLevel(t, 0, plain.data(), 20, 3, 1);
    checkLevel(t, 1, plain.data() + 60, 8, 1, 1);
    t->release();
    // A volume of A8: slices of each level follow each other.
    const std::vector<uint8_t> vol = bytes(4 * 4 * 4 + 4 * 2 * 2 + 4 * 1 * 1, 7);
    // Level 1 is 2 x 2 x 2, and its 2 byte rows are padded to 4 in the source too. That makes 4 *
    // 2 * 2 = 16 bytes, so the levels start at 0, 64 and 80.
    Texture* v = Texture::create3D(4, 4, 4, 3, 1, 18, 0, 0, nullptr, vol.data());
    checkLevel(v, 0, vol.data(), 4, 4, 4);
    checkLevel(v, 1, vol.data() + 64, 4, 2, 2);
    checkLevel(v, 2, vol.data() + 80, 4, 1, 1);
    v->release();
    // A cube: face after face, each face level after level.
    const uint32_t face = 16 * 4 + 8 * 2;
    const std::vector<uint8_t> cube = bytes(face * 6, 9);
    Texture* c = Texture::createEx(4, 4, 2, 6, 39, 0, Texture::MISC_CUBE, nullptr, cube.data());
    // The lock index is face * levels + level. Face 5, level 1 is index 11, and its data starts at
    // 5 * 80 + 64 = 464.
    for (uint32_t f = 0; f < 6; ++f) {
        checkLevel(c, f * 2, cube.data() + f * face, 16, 4, 1);
        checkLevel(c, f * 2 + 1, cube.data() + f * face + 64, 8, 2, 1);
    }
    c->release();
}

TEST_F(Textures, ARenderTargetLocksAsAReadOnlySnapshot) {
    make();
    Texture* t = Texture::createEx(16, 8, 1, 1, 39, Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    Device* dev = render->getDevice();
    ASSERT_EQ(dev->SetRenderTarget(0, t->getRenderTargetView(0)->getHandle()), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0), D3D_OK);
    Texture::LockInfo l = t->lock(0, 3, nullptr);
    ASSERT_NE(l.pData, nullptr);
    EXPECT_EQ(l.pData, t->mLockCopy);
    // Texel 16 * 7 + 15 = 127 is the last of the 16 x 8 target. The index counts on the copy
    // having rows of exactly 16 texels.
    EXPECT_EQ(static_cast<uint32_t*>(l.pData)[16 * 7 + 15], 0xFF336699u);
    static_cast<uint32_t*>(l.pData)[0] = 0;
    t->unlock(0);
    EXPECT_EQ(t->mLockCopy, nullptr);
    l = t->lock(0, 0, nullptr);
    EXPECT_EQ(static_cast<uint32_t*>(l.pData)[0], 0xFF336699u);   // nothing went back
    t->unlock(0);
    // The back buffer is bound again first, so that the device no longer draws into the texture
    // about to be released.
    dev->SetRenderTarget(0, render->mpBackBuffer->getRenderTargetView(0)->getHandle());
    t->release();
}

// Modes 3 and 4 become the device's discard (0x2000) and no-overwrite (0x1000) flags, but only on
// a dynamic texture. Direct3D 9 accepts discard only there, so on the default usage mode 3 locks
// with no flags.
TEST_F(Textures, LockFlagsFollowTheUsageKind) {
    make();
    Texture* dynamic = Texture::createEx(8, 8, 1, 1, 39, Buffer::USAGE_DYNAMIC, 0, nullptr, nullptr);
    Texture* managed = Texture::createEx(8, 8, 1, 1, 39, Buffer::USAGE_DEFAULT, 0, nullptr, nullptr);
    struct Case {
        Texture* t;
        uint32_t mode;
        const char* flags;
    } const cases[] = {{dynamic, 3, "0x2000"}, {dynamic, 4, "0x1000"}, {dynamic, 0, "0x0"}, {managed, 3, "0x0"}};
    for (const Case& c : cases) {
        // The trace is emptied for each case, so the single LockRect line found below belongs to
        // this lock.
        clearTrace();
        const Rect r{0, 0, 4, 4};
        ASSERT_NE(c.t->lock(0, c.mode, &r).pData, nullptr);
        c.t->unlock(0);
        const auto locks = lines("LockRect(");
        ASSERT_EQ(locks.size(), 1u);
        EXPECT_TRUE(has(locks[0], (std::string("{0,0,4,4}, ") + c.flags + ")").c_str())) << locks[0];
    }
    dynamic->release();
    managed->release();
}

TEST_F(Textures, DepthTargetsHaveDepthViewsAndOnRequestAColourTexture) {
    make();
    // Without the extra bit a depth target is just a surface: it has a depth view, no device
    // texture, and null for its colour view.
    Texture* depth = Texture::createEx(16, 16, 1, 1, 15, Buffer::USAGE_DEPTHSTENCIL, 0, nullptr, nullptr);
    EXPECT_EQ(depth->getHandle(), nullptr);
    ASSERT_NE(depth->getDepthStencilView(0), nullptr);
    EXPECT_EQ(depth->getRenderTargetView(0), nullptr);
    SurfaceDesc d{};
    depth->getDepthStencilView(0)->getHandle()->GetDesc(&d);
    EXPECT_EQ(d.Format, D3DFMT_D24S8);
    // The misc bit 0x80 adds the colour texture. The description and the view's mFormat then both
    // give the colour format, not the depth format asked for.
    Texture* readable = Texture::createEx(16, 16, 1, 1, 15, Buffer::USAGE_DEPTHSTENCIL, 0x80, nullptr, nullptr);
    ASSERT_NE(readable->getHandle(), nullptr);
    ASSERT_NE(readable->getRenderTargetView(0), nullptr);
    readable->getRenderTargetView(0)->getHandle()->GetDesc(&d);
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(readable->getRenderTargetView(0)->mFormat, uint32_t(D3DFMT_A8R8G8B8));
    depth->release();
    readable->release();
}

TEST_F(Textures, AScreenRelativeTargetFollowsTheScreenAtAReset) {
    make();
    // The screen size has to be set before the texture is created, because the rate is taken at
    // that moment: 320 / 640 = 0.5. After the change it gives 1280 * 0.5 = 640.
    render->mScreenSize = {640, 360};
    Texture* half = Texture::createEx(320, 180, 1, 1, 39, Buffer::USAGE_RENDERTARGET, Texture::MISC_SCREEN_RELATIVE,
                                      nullptr, nullptr);
    EXPECT_FLOAT_EQ(half->mWidthRate, 0.5f);
    render->mScreenSize = {1280, 720};
    // The new size alone moves nothing. The change is queued here and takes effect during frame().
    render->addChange(sRender::CHANGE_SIZE);
    frame();
    EXPECT_EQ(half->getWidth(), 640u);
    EXPECT_EQ(half->getHeight(), 360u);
    // The surface is asked as well, since a new width in the texture object would not prove that
    // the device's surface was made again.
    SurfaceDesc d{};
    half->getRenderTargetView(0)->getHandle()->GetDesc(&d);
    EXPECT_EQ(d.Width, 640u);
    half->release();
}

} // namespace
