/*
 * Drives the renderer through lost devices and resets and checks the order of its work. Changes
 * are queued with addChange or a setter and carried out by a later frame(): listeners release
 * their device objects, the device is reset, shared textures come back, then the remaining
 * listeners. The tests read this order from the recorded device calls, and the state from the
 * change flags. Others cover the render thread, the sharing of textures, lists grown past their
 * nominal size, the window style and the trace written to a file.
 */
#include "engine/app/sApp.h"
#include "engine/app/sMain.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/scene/nDrawScene.h"
#include "platform/window/Window.h"
#include "tests/engine/render/RenderFixture.h"

namespace {

using namespace plat::gfx;
using nDraw::Buffer;
using nDraw::Texture;

using DeviceReset = RenderFixture;

// The device object a creation line names ("... -> Kind#id").
std::string createdName(const std::string& line) {
    // Searches from the end, so the last arrow counts, and skips its three characters: a line
    // ending in "-> Kind#7" yields "Kind#7". A line without an arrow yields an empty name.
    const size_t at = line.rfind("-> ");
    return at == std::string::npos ? "" : line.substr(at + 3);
}

// Callers compare the returned index with traceCount() before using it, which is how a missing
// line shows up.
uint32_t indexOf(const char* prefix, uint32_t from = 0) { return plat::gfx::traceFind(prefix, from); }

TEST_F(DeviceReset, TheTraceShowsListenersInOrderTheResetAndSharedTexturesFirst) {
    make();
    render->setDisplayMode(true, {1920, 1080}, false);
    // Applies the display mode now, so that the reset examined later answers the size change
    // alone.
    frame();
    clearTrace();
    auto* vb = new nDraw::VertexBuffer(1111, Buffer::USAGE_DYNAMIC, nullptr);
    Texture* target = Texture::createEx(12, 12, 1, 1, 39, Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    Texture* sharedA = Texture::createShared("work", "a", 20, 20, 1, 1, 39, Buffer::USAGE_RENDERTARGET, 0);
    Texture* sharedB = Texture::createShared("work", "b", 20, 20, 1, 1, 39, Buffer::USAGE_RENDERTARGET, 0);
    // The names are read before the trace is cleared again, since clearing drops the creation
    // lines. The odd sizes 1111, 12x12 and 20x20 make these lines easy to pick out.
    const std::string names[] = {createdName(lines("CreateVertexBuffer(1111")[0]),
                                 createdName(lines("CreateTexture(12x12")[0]),
                                 createdName(lines("CreateTexture(20x20")[0]),
                                 createdName(lines("CreateTexture(20x20")[1])};
    render->mScreenSize = {1600, 900};
    render->addChange(sRender::CHANGE_SIZE);
    clearTrace();
    frame();

    uint32_t previous = 0;
    // The names stand in creation order, which is also the order expected of the releases. The "=
    // 0" requires that each release drops the last reference, because a Direct3D 9 reset fails
    // while such objects are still alive.
    for (const std::string& n : names) {
        const uint32_t at = indexOf(("Release(" + n + ") = 0").c_str());
        ASSERT_LT(at, traceCount()) << n;
        EXPECT_GT(at, previous) << n << " released out of listener order";
        previous = at;
    }
    const uint32_t reset = indexOf("Reset(");
    ASSERT_LT(reset, traceCount());
    EXPECT_GT(reset, previous);
    EXPECT_TRUE(has(traceLine(reset), "1920x1080 fmt=21 count=1 ms=0 windowed=0 refresh=60 interval=0x80000000) = 0x00000000"))
        << traceLine(reset);
    // The second search starts at a + 1, or it would find the same line twice. The buffer and the
    // plain target were created before the shared textures, so creation order alone would not
    // bring the shared ones back first.
    const uint32_t a = indexOf("CreateTexture(20x20", reset), b = indexOf("CreateTexture(20x20", a + 1);
    const uint32_t v = indexOf("CreateVertexBuffer(1111", reset), t = indexOf("CreateTexture(12x12", reset);
    ASSERT_LT(b, traceCount());
    ASSERT_LT(v, traceCount());
    ASSERT_LT(t, traceCount());
    EXPECT_LT(b, v);
    EXPECT_LT(b, t);
    EXPECT_LT(v, t);   // the other listeners in their order
    // The back buffer stays 1920x1080 while the picture is 1600x900, so it is centred: left (1920
    // - 1600) / 2 = 160, top (1080 - 900) / 2 = 90, right 160 + 1600 = 1760, bottom 90 + 900 =
    // 990.
    EXPECT_EQ(render->mPresentRect.left, 160);
    EXPECT_EQ(render->mPresentRect.top, 90);
    EXPECT_EQ(render->mPresentRect.right, 1760);
    EXPECT_EQ(render->mPresentRect.bottom, 990);
    EXPECT_EQ(render->mAppliedChanges, sRender::CHANGE_SIZE);
    EXPECT_EQ(vb->mContentLost, 1);
    for (Buffer* x : std::initializer_list<Buffer*>{vb, target, sharedA, sharedB}) x->release();
}

TEST_F(DeviceReset, AChangeMadeWhileTheDeviceIsLostWaitsForTheReset) {
    make();
    frame();
    clearTrace();
    provokeDeviceLoss(2);
    // Only queues CHANGE_TARGETS. The primary scene must stay the same object through both lost
    // frames, and is expected in the new mode only after the reset.
    render->setHDR(sRender::HDR_SEPARATE);
    nDraw::Scene* before = render->mpPrimaryScene;
    frame();
    frame();
    EXPECT_TRUE(lines("Reset(").empty());
    EXPECT_NE(render->getChanges() & sRender::CHANGE_TARGETS, 0u);
    EXPECT_EQ(render->mpPrimaryScene, before);
    frame();   // the device asks for its reset now
    EXPECT_EQ(lines("Reset(").size(), 1u);
    EXPECT_EQ(render->getChanges(), 0u);
    EXPECT_NE(render->mAppliedChanges & sRender::CHANGE_TARGETS, 0u);
    ASSERT_NE(render->mpPrimaryScene, nullptr);
    EXPECT_EQ(render->mpPrimaryScene->mType, uint32_t(sRender::HDR_SEPARATE));
    frame();
    // mAppliedChanges describes the latest frame only, so a frame with nothing to do brings it
    // back to 0.
    EXPECT_EQ(render->mAppliedChanges, 0u);
    EXPECT_EQ(render->getDevice()->TestCooperativeLevel(), D3D_OK);
}

TEST_F(DeviceReset, ALostPresentRecoversAtTheNextFrames) {
    // Set before make(), because the renderer settles its threading while it is being built; the
    // render thread test sets 4 in the same place and then checks mParallelRendering.
    plat::setProcessorCountForTest(1);
    make();
    frame();
    provokeDeviceLoss(1);
    frame();   // the present finds the device lost
    EXPECT_NE(render->getChanges() & sRender::CHANGE_LOST, 0u);
    frame();
    frame();
    EXPECT_EQ(render->getChanges(), 0u);
    // Counted only after the recovery, so that the difference of 1 belongs to a single ordinary
    // frame.
    const uint64_t presents = presentCount();
    frame();
    EXPECT_EQ(presentCount(), presents + 1);
}

// With the render thread: once its present finds the device lost, every
// kick is answered at once, without a scene or a present, until the reset
// step has run; then the thread draws and presents again.
TEST_F(DeviceReset, AfterALostPresentTheRenderThreadAnswersKicksWithoutDrawing) {
    plat::setProcessorCountForTest(4);
    make();
    ASSERT_TRUE(render->mParallelRendering);
    ASSERT_NE(render->mRenderThread, nullptr);
    // The render thread presents one frame behind, so frames must already have gone through before
    // the loss is provoked.
    frame();
    frame();
    provokeDeviceLoss(3);
    const uint32_t mark = traceCount();
    frame();   // the render thread presents the previous frame: the device is lost
    const auto lost = lines("Present(", mark);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_TRUE(has(lost[0], "= 0x88760868")) << lost[0];
    EXPECT_NE(render->getChanges() & sRender::CHANGE_LOST, 0u);

    const uint32_t afterLoss = traceCount();
    int kicks = 0;
    // The limit of ten turns a reset that never comes into a failed assertion instead of an
    // endless loop. Leaving by the break keeps the reset frame out of the count: a reset in the
    // third frame gives kicks == 2. BeginScene is checked ahead of the break and so covers the
    // reset frame too, while the Present check does not.
    for (; kicks < 10; ++kicks) {
        const uint32_t from = traceCount();
        frame();   // the sync returns only once the thread has answered the kick
        EXPECT_EQ(render->mFrameBusy, 0);
        EXPECT_TRUE(lines("BeginScene(", from).empty()) << "kick " << kicks;
        if (!lines("Reset(", from).empty()) break;
        // Until the reset step runs, nothing presents (the step presents its own black frames).
        EXPECT_TRUE(lines("Present(", from).empty()) << "kick " << kicks;
    }
    ASSERT_FALSE(lines("Reset(", afterLoss).empty()) << "the reset step never ran";
    EXPECT_GE(kicks, 2);   // the device stayed lost for more than one kick
    const uint32_t reset = plat::gfx::traceFind("Reset(", afterLoss);
    EXPECT_EQ(render->getChanges(), 0u);

    // Kicked again after the reset, the thread draws and presents.
    const uint64_t presents = presentCount();
    frame();
    EXPECT_EQ(presentCount(), presents + 1);
    EXPECT_FALSE(lines("BeginScene(", reset).empty());
    EXPECT_EQ(render->getDevice()->TestCooperativeLevel(), D3D_OK);
}

// All five textures have the same description. "second" cannot share with "first" inside "views",
// but "one" from another group takes over the texture of a. "two" may not use a as well, since
// "one" of its own group has it, and goes to b. Repeating "views", "first" gives a again. Aliases
// count as entries, hence base + 5.
TEST_F(DeviceReset, SharedTexturesShareAcrossGroupsAndWithinOneNameOnly) {
    make();
    const uint32_t base = render->getSharedTextureCount();   // the primary scene view's
    auto shared = [](const char* group, const char* name) {
        return Texture::createShared(group, name, 32, 16, 1, 1, 39, Buffer::USAGE_RENDERTARGET, 0);
    };
    Texture* a = shared("views", "first");
    Texture* b = shared("views", "second");
    Texture* c = shared("filters", "one");
    Texture* d = shared("filters", "two");
    Texture* e = shared("views", "first");
    EXPECT_NE(a->getHandle(), b->getHandle());
    EXPECT_EQ(c->getParent(), a);
    EXPECT_EQ(c->getHandle(), a->getHandle());
    EXPECT_EQ(d->getParent(), b);
    EXPECT_EQ(e->getParent(), a);
    EXPECT_EQ(render->getSharedTextureCount(), base + 5);
    // Aliases are restored from their parents after a reset.
    render->addChange(sRender::CHANGE_SIZE);
    frame();
    EXPECT_EQ(c->getHandle(), a->getHandle());
    EXPECT_NE(c->getHandle(), nullptr);
    EXPECT_NE(c->getRenderTargetView(0), nullptr);
    // Released in reverse, so the aliases go before the parents whose device textures they use.
    for (Texture* t : {e, d, c, b, a}) t->release();
    EXPECT_EQ(render->getSharedTextureCount(), base);
}

TEST_F(DeviceReset, FullListsGrow) {
    make();
    const uint32_t base = render->getListenerCount(), sharedBase = render->getSharedTextureCount();
    std::vector<nDraw::VertexBuffer*> buffers;
    // Eight more than the nominal size forces the list to grow. The last buffer must sit at base +
    // kMaxListeners + 7, which shows that entries keep their order of arrival.
    for (uint32_t i = 0; i < sRender::kMaxListeners + 8; ++i)
        buffers.push_back(new nDraw::VertexBuffer(16, Buffer::USAGE_DYNAMIC, nullptr));
    EXPECT_EQ(render->getListenerCount(), base + sRender::kMaxListeners + 8);
    EXPECT_EQ(render->getListener(base + sRender::kMaxListeners + 7), buffers.back());
    std::vector<Texture*> shared;
    for (uint32_t i = 0; i < sRender::kMaxSharedTextures + 8; ++i)
        shared.push_back(Texture::createShared("many", "same", 4, 4, 1, 1, 39, Buffer::USAGE_RENDERTARGET, 0));
    EXPECT_EQ(render->getSharedTextureCount(), sharedBase + sRender::kMaxSharedTextures + 8);
    for (auto* b : buffers) b->release();
    for (auto* t : shared) t->release();
    EXPECT_EQ(render->getListenerCount(), base);
}

TEST_F(DeviceReset, TheResetStepRestylesTheWindow) {
    // The temporary stream closes at the end of this statement, so the settings are on disk before
    // init runs.
    std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
    sApp app;
    ASSERT_TRUE(app.init("t", "ResetVelkor", &sMain::DTI, nullptr, "", 1));
    // Built here instead of through make(), and after app.init, because the test needs the
    // application's window to exist for the reset step to restyle.
    render = std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, 2, 0, 0x23E);
    plat::Window* w = app.getWindowHandle();
    frame();
    // With both flags set the window ends up minimised; the restore flag alone, in the next step,
    // shows it normally again.
    render->addChange(sRender::CHANGE_MINIMISE | sRender::CHANGE_RESTORE_STYLE);
    frame();
    EXPECT_EQ(plat::getShowState(w), plat::SW_MINIMIZE);
    render->addChange(sRender::CHANGE_RESTORE_STYLE);
    frame();
    EXPECT_EQ(plat::getShowState(w), plat::SW_SHOWNORMAL);
    EXPECT_EQ(plat::getWindowStyle(w) & ~plat::WS_VISIBLE, 0xCA0000u);
}

} // namespace

namespace {

// With QD7_GFX_TRACE the trace goes to a file: the releases, the Reset and
// the restores in order, and the frames after a provoked loss. The file is
// named before the process first traces, so a child process writes it.
TEST_F(DeviceReset, TheTraceFileShowsALossRecovering) {
    const std::string path = std::string(dir) + "/gfx-trace.txt";
    setenv("QD7_GFX_TRACE", path.c_str(), 1);
    // The child inherits the variable set above and writes the file, while the parent only reads
    // it. Since _Exit runs no destructors, the child tears the renderer down itself, and the exit
    // code 0 confirms that the pointer is empty.
    EXPECT_EXIT(
        {
            plat::setProcessorCountForTest(1);
            make();
            frame();
            auto* vb = new nDraw::VertexBuffer(777, Buffer::USAGE_DYNAMIC, nullptr);
            provokeDeviceLoss(1);
            for (int i = 0; i < 4; ++i) frame();
            vb->release();
            render.reset();
            std::_Exit(render ? 3 : 0);
        },
        testing::ExitedWithCode(0), "");
    // Removed at once so that later tests do not inherit the setting.
    unsetenv("QD7_GFX_TRACE");
    std::ifstream in(path);
    std::vector<std::string> file;
    for (std::string line; std::getline(in, line);) file.push_back(line);
    // Returns the index of the first line at or after from that starts with the prefix, or
    // file.size() if there is none. A search started at file.size() returns it again, so a miss
    // carries through the chain.
    auto find = [&](const std::string& prefix, size_t from) {
        for (size_t i = from; i < file.size(); ++i)
            if (file[i].rfind(prefix, 0) == 0) return i;
        return file.size();
    };
    std::string vbName;
    const size_t created = find("CreateVertexBuffer(777", 0);
    ASSERT_LT(created, file.size());
    vbName = createdName(file[created]);
    const size_t lost = find("-- device lost", created);
    const size_t released = find("Release(" + vbName + ") = 0", lost);
    const size_t reset = find("Reset(", released);
    const size_t restored = find("CreateVertexBuffer(777", reset);
    const size_t drawn = find("Present(", restored);
    // This one check covers the whole chain from the loss to the present, since a miss at any
    // earlier step would have left drawn at file.size(). It also makes the indexing below valid.
    ASSERT_LT(drawn, file.size());
    EXPECT_NE(file[reset].find("= 0x00000000"), std::string::npos) << file[reset];
    EXPECT_NE(file[drawn].find("= 0x00000000"), std::string::npos) << file[drawn];
    EXPECT_LT(find("--- frame", drawn), file.size());
}

} // namespace
