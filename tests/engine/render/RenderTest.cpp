/*
 * Runs the renderer on the recording device and checks its start-up from config.ini, its device
 * resets, its gamma table and ramp, its settings and its fatal errors. A test usually makes a
 * renderer, changes it through a setter, a property or a field, and then reads back its state, the
 * change flags or the recorded trace lines. Recorded changes reach the device when a frame runs,
 * so frame() comes before a look for Reset lines. Cases that end the program run as gtest exit
 * tests in a child process, so what they alter there does not reach the tests that follow.
 */
#include "engine/app/sApp.h"
#include "engine/core/KxAllocator.h"
#include "tests/support/FailingAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "tests/engine/render/RenderFixture.h"

#include <cmath>

namespace {

using namespace plat::gfx;

using RenderDevice = RenderFixture;

TEST_F(RenderDevice, WithoutASettingsFileTheDeviceStartsFullScreenWithoutVsync) {
    // This writes an empty config.ini, so every value checked below is a default and not a setting
    // read from the text.
    make("");
    EXPECT_EQ(render->mFullScreen, 1);
    EXPECT_EQ(render->mScreenSize.width, 1920);
    EXPECT_EQ(render->mScreenSize.height, 1080);
    EXPECT_EQ(render->mPresentInterval, 0u);
    EXPECT_EQ(render->mSLI, 0);
    EXPECT_EQ(render->mStereo, 0);
    EXPECT_FALSE(render->mFrameSkip);
    const auto created = lines("CreateDevice(");
    ASSERT_EQ(created.size(), 1u);
    // The renderer's interval of 0 reaches the device as 0x80000000, which is Direct3D 9's
    // immediate present.
    EXPECT_TRUE(has(created[0], "1920x1080 fmt=21 windowed=0 refresh=60 interval=0x80000000")) << created[0];
    // The full-screen switch recorded at creation resets the device once.
    EXPECT_EQ(render->getChanges() & (sRender::CHANGE_FULLSCREEN | sRender::CHANGE_SIZE),
              sRender::CHANGE_FULLSCREEN | sRender::CHANGE_SIZE);
    frame();
    // The second frame shows that the reset is not repeated: the first one used up the recorded
    // changes, so only one Reset line may appear.
    frame();
    const auto resets = lines("Reset(");
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_TRUE(has(resets[0], "1920x1080 fmt=21 count=1 ms=0 windowed=0 refresh=60")) << resets[0];
    EXPECT_EQ(render->getChanges(), 0u);
    const rect pr = render->mPresentRect;
    EXPECT_EQ(pr.right - pr.left, 1920);
}

// The cabinet script turns frame skip on through the settings file.
TEST_F(RenderDevice, FrameSkipComesFromTheSettingsFile) {
    for (const char* value : {"ON", "OFF"}) {
        // The value is read while the renderer is built, so each setting needs a new renderer.
        make(std::string("[DISPLAY]\r\nFullScreen=OFF\r\n[GRAPHICS]\r\nmFrameSkip=") + value + "\r\n");
        EXPECT_EQ(render->mFrameSkip, std::string(value) == "ON") << value;
        // Released here because make() would otherwise construct the next renderer while this one
        // still exists, and only then drop it.
        render.reset();
    }
}

TEST_F(RenderDevice, OneProcessorDrawsOnTheUpdateThreadUnlessTheSettingsAskForTheThread) {
    // The count has to be set before make(), since the renderer picks its drawing mode as it is
    // built. TearDown puts the override back to 0.
    plat::setProcessorCountForTest(1);
    make();
    EXPECT_FALSE(render->mParallelRendering);
    const uint64_t before = presentCount();
    render->kickFrame();
    EXPECT_EQ(render->mThreadedFrame, 0);
    EXPECT_EQ(presentCount(), before);   // drawn at the sync, on this thread
    render->syncFrame();
    EXPECT_EQ(presentCount(), before + 1);
    render.reset();

    std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n[CPU]\r\nRenderingThread=ON\r\n";
    sApp app;
    render = std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, 2, 0, 0x23E);
    EXPECT_FALSE(render->mParallelRendering);
    // The setting takes effect here and not at construction: mParallelRendering is still false on
    // the finished renderer, and loading the CPU group turns it on.
    app.loadConfigItems(sApp::GROUP_CPU);
    EXPECT_TRUE(render->mParallelRendering);
}

TEST_F(RenderDevice, ShaderModelsBelowThreeEndTheProgram) {
    // The versions are set inside the braces, so they change in the child process alone and each
    // case starts from the adapter's defaults. The dots and brackets in the messages are escaped
    // because gtest matches them as a regular expression.
    EXPECT_EXIT(
        {
            setShaderVersions(shaderVersionVS(3, 0), shaderVersionPS(2, 0));
            make();
        },
        testing::ExitedWithCode(1), "ERR06 : Unsupported pixel shader version detected\\. 2\\.0");
    EXPECT_EXIT(
        {
            setShaderVersions(shaderVersionVS(2, 0), shaderVersionPS(3, 0));
            make();
        },
        testing::ExitedWithCode(1), "ERR07 : Unsupported vertex shader version detected\\. 2\\.0");
    EXPECT_EXIT(
        {
            refuseDirect3D(true);
            make();
        },
        testing::ExitedWithCode(1), "ERR05 : Failed to initialize DirectX9\\.");
    // No vertex shaders at all: software vertex processing.
    setShaderVersions(0, shaderVersionPS(3, 0));
    make();
    const auto created = lines("CreateDevice(");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_TRUE(has(created[0], ", 0x26, ")) << created[0];
}

TEST_F(RenderDevice, PresentIntervalsAndVsync) {
    make();
    KxPropertyList l;
    render->createPropertyList(&l);
    KxPropertyNode* interval = l.findByTypeAndName(PT_U32, "PresentInterval");
    ASSERT_NE(interval, nullptr);
    // With vsync off the property write is dropped: the interval stays 0 and no change is flagged,
    // so a later reset cannot bring vsync in by this way.
    interval->setU32(7);
    EXPECT_EQ(render->mPresentInterval, 0u);
    EXPECT_EQ(render->getChanges() & sRender::CHANGE_PRESENT, 0u);
    // Turning vsync on starts at interval 1. From then on the property accepts a value, as the 3
    // below shows.
    render->setVSync(true);
    EXPECT_EQ(render->mPresentInterval, 1u);
    EXPECT_NE(render->getChanges() & sRender::CHANGE_PRESENT, 0u);
    interval->setU32(3);
    EXPECT_EQ(render->mPresentInterval, 3u);
    frame();
    const auto resets = lines("Reset(");
    ASSERT_FALSE(resets.empty());
    EXPECT_TRUE(has(resets.back(), "interval=0x1)")) << resets.back();   // every retrace, not every third
}

TEST_F(RenderDevice, SettersFlagOnlyChanges) {
    make();
    // One row per setter. With changed false the callback writes the current value back, and with
    // true it writes a different one. The lambdas capture nothing, which is what lets them convert
    // to plain function pointers.
    struct Case {
        const char* what;
        void (*set)(sRender*, bool changed);
        uint32_t flag;
    };
    const Case cases[] = {
        {"HDR", [](sRender* r, bool c) { r->setHDR(c ? 4 : r->mHDR); }, sRender::CHANGE_TARGETS},
        {"AntiAlias", [](sRender* r, bool c) { r->setAntiAlias(c ? 2 : r->mAntiAlias); }, sRender::CHANGE_ANTIALIAS},
        {"DeferredLightingLight", [](sRender* r, bool c) { r->setDeferredLightingLight(c ? 2 : r->mDeferredLightingLight); }, sRender::CHANGE_TARGETS},
        {"DeferredLightingHDR", [](sRender* r, bool c) { r->setDeferredLightingHDR(c ? 0 : r->mDeferredLightingHDR); }, sRender::CHANGE_TARGETS},
        {"SceneAttribute", [](sRender* r, bool c) { r->setSceneAttribute(c ? 0x4000 : r->mSceneAttribute); }, sRender::CHANGE_TARGETS},
        {"SLI", [](sRender* r, bool c) { r->setSLI(c ? !r->mSLI : r->mSLI); }, sRender::CHANGE_STEREO},
        {"Stereo", [](sRender* r, bool c) { r->setStereo(c ? !r->mStereo : r->mStereo); }, sRender::CHANGE_STEREO},
        {"VSYNC", [](sRender* r, bool c) { r->setVSync(c ? !r->mPresentInterval : r->mPresentInterval != 0); }, sRender::CHANGE_PRESENT},
    };
    for (const Case& c : cases) {
        // The flags are cleared before each row so that none is left from construction or from the
        // row before. The first call must leave them at zero, and the second must give exactly the
        // row's flag, so a setter that marks something extra fails too. All rows share one
        // renderer, and new values stay in place for later rows.
        render->clearChange(~0u);
        c.set(render.get(), false);
        EXPECT_EQ(render->getChanges(), 0u) << c.what << " unchanged";
        c.set(render.get(), true);
        EXPECT_EQ(render->getChanges(), c.flag) << c.what;
    }
}

// Golden bytes from dac_golden.py.
TEST_F(RenderDevice, DacTableAndRampAtGammaOne) {
    make();
    auto table = [&] {
        // The 1024 texels are copied out under the lock, so the checks work on a snapshot and the
        // table is unlocked again before the next frame updates it.
        const nDraw::Texture::LockInfo l = render->mpDACTable->lock(0, 0, nullptr);
        std::vector<uint32_t> t(static_cast<uint32_t*>(l.pData), static_cast<uint32_t*>(l.pData) + 1024);
        render->mpDACTable->unlock(0);
        return t;
    };
    frame();   // the kick applies the dirty gamma
    std::vector<uint32_t> t = table();
    for (uint32_t i = 0; i < 1024; ++i) {
        // A 10-bit input is scaled to 8 bits with the fraction cut off: 512 x 255 / 1023 = 127.6
        // gives 127. The multiplication repeats the byte in all four channels, here 0x7F7F7F7F.
        const uint32_t b = i * 255 / 1023;
        ASSERT_EQ(t[i], b * 0x01010101u) << i;
    }
    GammaRamp ramp{};
    // At gamma one the ramp entries match i / 256 x 65535, cut to an integer: 128 gives 32767.5,
    // stored as 32767, and 255 gives 65279.
    render->getDevice()->GetGammaRamp(0, &ramp);
    EXPECT_EQ(ramp.red[0], 0);
    EXPECT_EQ(ramp.green[128], 32767);
    EXPECT_EQ(ramp.blue[255], 65279);

    const uint32_t rows[] = {0, 1, 64, 256, 512, 768, 1020, 1023};
    // One line of golden values for each correction curve, with columns in the order of rows
    // above. Curve 1 at input 256 is 48, so that texel must read 0x30303030.
    const uint32_t golden[2][8] = {{0, 0, 5, 48, 115, 184, 254, 255}, {0, 0, 31, 79, 139, 198, 254, 255}};
    for (uint32_t c = 1; c <= 2; ++c) {
        render->setDACCorrect(c);
        // setDACCorrect alone does not rewrite the table. The kick of this frame does, so the
        // table is read again only afterwards.
        frame();
        t = table();
        for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(t[rows[k]], golden[c - 1][k] * 0x01010101u) << c << " " << rows[k];
        // The golden rows sample eight inputs. This walks the whole curve and requires that it
        // never falls from one input to the next.
        for (uint32_t i = 1; i < 1024; ++i) ASSERT_GE(sRender::dacCurve(c, i), sRender::dacCurve(c, i - 1)) << c << " " << i;
    }
    // Full screen: the ramp carries the gamma, the table only the curve.
    render->mFullScreen = 1;
    // Only the field says full screen here, and the device itself stays windowed. applyGamma is
    // therefore called directly, with the exponent 1 / 2.0 = 0.5, and no frame is run.
    render->setDACCorrect(0);
    render->setGamma(2.0f);
    render->applyGamma(1.0f / render->mGamma);
    t = table();
    EXPECT_EQ(t[512], (512u * 255 / 1023) * 0x01010101u);
    render->getDevice()->GetGammaRamp(0, &ramp);
    // Entry 128 stands for 0.5, and 0.5 to the power 0.5 is 0.7071, which gives 46340. The table
    // texel above stays at 127, so the gamma is not applied twice.
    EXPECT_EQ(ramp.red[128], uint16_t(std::pow(0.5f, 0.5f) * 65535.0f));
    // Put back to match the windowed device before the fixture takes the renderer down.
    render->mFullScreen = 0;
}

TEST_F(RenderDevice, GammaAndDacPropertiesMarkTheRamp) {
    make();
    KxPropertyList l;
    render->createPropertyList(&l);
    KxPropertyNode* dac = l.findByTypeAndName(PT_U32, "DACCorrect");
    KxPropertyNode* gamma = l.findByTypeAndName(PT_F32, "Gamma");
    ASSERT_NE(dac, nullptr);
    ASSERT_NE(gamma, nullptr);
    // The dirty mark is cleared by hand before each write, so the 1 that follows can only come
    // from the property's own setter.
    render->mGammaDirty = 0;
    dac->setU32(2);
    EXPECT_EQ(render->mDACCorrect, 2u);
    EXPECT_EQ(render->mGammaDirty, 1);
    render->mGammaDirty = 0;
    gamma->setF32(2.2f);
    EXPECT_FLOAT_EQ(render->mGamma, 2.2f);
    EXPECT_EQ(render->mGammaDirty, 1);
}

TEST_F(RenderDevice, ItemsAreRegisteredInOrderWithTheAdaptersModes) {
    std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
    // The app is made before the renderer, and the twelve items are read back from it in order
    // once the renderer is up.
    sApp app;
    render = std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, 2, 0, 0x23E);
    const char* names[] = {"RenderingThread", "HDR",     "AntiAlias", "Resolution", "Aspect",     "DeferredLightingLight",
                           "DeferredLightingHDR", "RefreshRate", "SLI", "Stereo", "FullScreen", "VSYNC"};
    ASSERT_EQ(app.getItemCount(), 12u);
    for (uint32_t i = 0; i < 12; ++i) EXPECT_STREQ(app.getItem(i)->getKey(), names[i]);
    char text[64];
    // Items 3 and 7 are Resolution and RefreshRate in the list above. A new item placed before
    // them moves these indexes as well.
    app.getItem(3)->toText(text, sizeof text);
    EXPECT_STREQ(text, "1280x720");
    app.getItem(7)->toText(text, sizeof text);
    EXPECT_STREQ(text, "60.00Hz");
    EXPECT_STREQ(app.getGroupDescription(1), "Recording Display Adapter");
}

} // namespace

KX_IMPLEMENT_CLASS_FLAGS(FailingAllocator, KxAllocator, "FailingAllocator", KxDTI::FLAG_ABSTRACT)

namespace {

// The renderer's own objects are never left null: a failed allocation at
// construction or at a reset ends the program and names the object.
TEST_F(RenderDevice, AFailedAllocationOfItsOwnObjectsIsFatal) {
    constexpr uint32_t kSlot = 62;
    // Static, so that the pointer handed to the allocator table stays valid after this test
    // returns.
    static FailingAllocator allocator;
    // Moves one class to slot 62 and puts the failing allocator there, so other classes keep their
    // own memory. Allocations are counted from 1 after the reset of count: failFrom 1 fails the
    // very first, and ~0u lets a normal run through and just counts it.
    auto withFailing = [&](KxDTI& record, uint32_t failFrom) {
        allocator.failFrom = failFrom;
        allocator.count = 0;
        record.setCategory(kSlot);
        kxSetAllocator(kSlot, &allocator);
    };
    EXPECT_EXIT(
        {
            withFailing(nDraw::Texture::DTI, 1);
            make();
        },
        testing::ExitedWithCode(1), "ERR08 : Memory overrun\\. \\(mpBackBuffer\\)");
    EXPECT_EXIT(
        {
            withFailing(nDraw::VertexBuffer::DTI, 1);
            make();
        },
        testing::ExitedWithCode(1), "ERR08 : Memory overrun\\. \\(mpTempVertexBuffer\\)");
    // The DAC table is the last texture the constructor makes.
    const uint32_t category = nDraw::Texture::DTI.getCategory();
    // This counting run happens in the test's own process, unlike the exit tests, so the class's
    // category and the slot's allocator are saved and restored by hand.
    KxAllocator* before = kxGetAllocator(kSlot);
    withFailing(nDraw::Texture::DTI, ~0u);
    make();
    const uint32_t textures = allocator.count;
    // The renderer goes before the slot is restored, while its textures' class still points at the
    // allocator that made them.
    render.reset();
    nDraw::Texture::DTI.setCategory(category);
    kxSetAllocator(kSlot, before);
    ASSERT_GT(textures, 2u);
    // The count of a full construction is also the number of its last texture, so failing from
    // there lets all earlier ones succeed and hits the DAC table.
    EXPECT_EXIT(
        {
            withFailing(nDraw::Texture::DTI, textures);
            make();
        },
        testing::ExitedWithCode(1), "ERR08 : Memory overrun\\. \\(mpDACTable\\)");
    // At a reset the back-buffer texture is made again.
    EXPECT_EXIT(
        {
            make();
            withFailing(nDraw::Texture::DTI, 1);
            render->addChange(sRender::CHANGE_SIZE);
            frame();
        },
        testing::ExitedWithCode(1), "ERR08 : Memory overrun\\. \\(mpBackBuffer\\)");
}

TEST_F(RenderDevice, DestructionLeavesNoDeviceObjectBehind) {
    // Taken before make(), so the final comparison concerns only what this renderer created.
    const uint32_t live = liveObjectCount();
    make();
    frame();
    // Has the targets made again in the second frame, so the count also covers objects replaced
    // during the renderer's life and not just those from construction.
    render->addChange(sRender::CHANGE_TARGETS);
    frame();
    render.reset();
    EXPECT_EQ(lastSurvivorCount(), 0u);
    EXPECT_EQ(liveObjectCount(), live);
    EXPECT_EQ(IRender(), nullptr);
}

} // namespace
