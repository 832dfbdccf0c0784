/*
 * Checks which adapter modes are offered, how a wanted size is matched to one of them, and which
 * change flags each display setting records. Most tests install a mode list first and then call
 * make(), which builds the renderer from it. Setters only record flags; the next frame() acts on
 * them and resets the device, which the tests read back from the call trace. Clearing the flags or
 * the trace between steps keeps each expectation tied to the last call.
 */
#include "tests/engine/render/RenderFixture.h"

namespace {

using namespace plat::gfx;

using DisplayModes = RenderFixture;

// Walks a list that ends at the entry with a null text, and checks on the way that each entry's
// value equals its position, since the index setters and getters rely on that numbering.
std::vector<std::string> texts(const sRender::ValueEntry* list) {
    std::vector<std::string> out;
    for (int32_t i = 0; list[i].mpText; ++i) {
        EXPECT_EQ(list[i].mValue, i);
        out.emplace_back(list[i].mpText);
    }
    return out;
}

TEST_F(DisplayModes, OnlyWideEnoughModesOnEightPixelEdgesAreListed) {
    const DisplayMode modes[] = {{640, 480, 60, D3DFMT_X8R8G8B8},   {600, 480, 60, D3DFMT_X8R8G8B8},
                                 {640, 400, 60, D3DFMT_X8R8G8B8},   {1366, 768, 60, D3DFMT_X8R8G8B8},
                                 {1360, 768, 60, D3DFMT_X8R8G8B8},  {1280, 720, 59, D3DFMT_X8R8G8B8},
                                 {1280, 720, 60, D3DFMT_X8R8G8B8},  {1920, 1080, 60, D3DFMT_X8R8G8B8}};
    setAdapterModes(modes, 8);
    make();
    // Three of the eight drop out: 600 is too narrow, 400 is too low, and 1366 leaves 6 when
    // divided by 8, while 1360 is exactly 170 times 8.
    ASSERT_EQ(render->getModeCount(), 5u);
    EXPECT_STREQ(render->getMode(1)->mResolution, "1360x768");
    EXPECT_STREQ(render->getMode(2)->mRefresh, "59.00Hz");
    // One size at two rates: one "Resolution" entry, two "RefreshRate" entries.
    EXPECT_EQ(texts(render->getResolutionList()),
              (std::vector<std::string>{"640x480", "1360x768", "1280x720", "1920x1080"}));
    // Rates stand in order of first appearance: 60 comes with the first mode, 59 only with
    // 1280x720.
    EXPECT_EQ(texts(render->getRefreshRateList()), (std::vector<std::string>{"60.00Hz", "59.00Hz"}));
    // Entry 2 is 1280x720, the size the renderer starts with.
    EXPECT_EQ(render->getResolutionIndex(), 2);
    EXPECT_EQ(render->getRefreshRateIndex(), 0);
}

TEST(DisplayAspect, TheScreenIsTheLargestRectangleOfTheAspectInTheBackBuffer) {
    // w and h are the back buffer, sw and sh the expected screen. 1280x1024 at 16:9 is limited by
    // its width and gives 720 lines; 1920x1080 at 16:10 is limited by its height and gives 1728
    // columns. Fractions go down, but not always to the next integer: 1000 lines at 16:9 make
    // 1777.7 columns and 1776 is expected. The unknown aspect 9 leaves the size as it is.
    struct Case {
        int32_t w, h;
        uint32_t aspect;
        int32_t sw, sh;
    } const cases[] = {
        {1920, 1080, sRender::ASPECT_16_10, 1728, 1080}, {1280, 1024, sRender::ASPECT_16_9, 1280, 720},
        {1280, 720, sRender::ASPECT_4_3, 960, 720},      {1280, 720, sRender::ASPECT_DEFAULT, 1280, 720},
        {1280, 1024, sRender::ASPECT_4_3, 1280, 960},    {1000, 700, sRender::ASPECT_16_9, 1000, 562},
        {1920, 1000, sRender::ASPECT_16_9, 1776, 1000},  {1280, 720, 9, 1280, 720},
        {1024, 768, sRender::ASPECT_16_10, 1024, 640},
    };
    for (const Case& c : cases) {
        const size s = sRender::fitAspect({c.w, c.h}, c.aspect);
        EXPECT_EQ(s.width, c.sw) << c.w << "x" << c.h << " aspect " << c.aspect;
        EXPECT_EQ(s.height, c.sh) << c.w << "x" << c.h << " aspect " << c.aspect;
    }
}

TEST_F(DisplayModes, TheNearestSizeWinsOverTheRefreshRate) {
    const DisplayMode modes[] = {{800, 600, 60, D3DFMT_X8R8G8B8},
                                 {1024, 768, 75, D3DFMT_X8R8G8B8},
                                 {1280, 720, 60, D3DFMT_X8R8G8B8},
                                 {1920, 1080, 60, D3DFMT_X8R8G8B8}};
    setAdapterModes(modes, 4);
    make();
    // 1024x768 is off by 24 and 68, closer than 800x600 or 1280x720, and wins although it runs at
    // 75 Hz only.
    const sRender::DisplayMode* m = render->findDisplayMode(1000, 700);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->mResolution, "1024x768");
    EXPECT_STREQ(render->findDisplayMode(1280, 720)->mRefresh, "60.00Hz");   // the exact mode first
    render->mRefreshRate = 75.0f;
    EXPECT_STREQ(render->findDisplayMode(1024, 768)->mRefresh, "75.00Hz");
}

TEST_F(DisplayModes, WindowedSizesOutsideTheModesHaveNoResolutionIndex) {
    make();
    // Written straight into the field, so no change flag is recorded and the flags checked below
    // come from the setters.
    render->mBackBufferSize = {1000, 700};
    EXPECT_EQ(render->getResolutionIndex(), -1);
    render->setResolutionIndex(99);   // outside the list: ignored
    EXPECT_EQ(render->mBackBufferSize.width, 1000);
    render->setResolutionIndex(1);    // "800x600" in windowed mode
    EXPECT_EQ(render->mBackBufferSize.width, 800);
    EXPECT_EQ(render->mScreenSize.height, 600);
    EXPECT_EQ(render->getChanges(), sRender::CHANGE_SIZE);
    render->clearChange(~0u);
    render->setAspect(sRender::ASPECT_4_3);
    // 800x600 is already 4:3, so the screen fills the back buffer.
    EXPECT_EQ(render->mScreenSize.height, 600);
    render->setAspect(sRender::ASPECT_16_9);
    // 800 * 9 / 16 = 450; the back buffer keeps its size and only the screen inside it shrinks.
    EXPECT_EQ(render->mScreenSize.height, 450);
    EXPECT_EQ(render->getChanges(), sRender::CHANGE_SIZE);
}

TEST_F(DisplayModes, RefreshChangesResetTwiceInFullScreenOnly) {
    const DisplayMode modes[] = {{1920, 1080, 60, D3DFMT_X8R8G8B8}, {1920, 1080, 75, D3DFMT_X8R8G8B8}};
    setAdapterModes(modes, 2);
    make();   // windowed
    render->setRefreshRateIndex(0);   // the current rate: nothing
    EXPECT_EQ(render->getChanges(), 0u);
    render->setRefreshRateIndex(1);
    // The rate is stored even in windowed mode, where it causes no reset.
    EXPECT_FLOAT_EQ(render->mRefreshRate, 75.0f);
    EXPECT_EQ(render->getChanges(), 0u);   // windowed: no reset
    frame();
    EXPECT_TRUE(lines("Reset(").empty());

    // Put back directly, without a flag, so that index 1 is a real change again once in full
    // screen.
    render->mRefreshRate = 60.0f;
    render->setFullScreen(true);
    EXPECT_EQ(render->getChanges(), sRender::CHANGE_FULLSCREEN | sRender::CHANGE_SIZE);
    frame();   // 1280 x 720 is no mode of this adapter: the nearest one is taken
    EXPECT_EQ(render->mBackBufferSize.width, 1920);
    EXPECT_EQ(render->mScreenSize.height, 1080);
    // Drops the reset of the switch to full screen, leaving only those of the refresh change to be
    // counted.
    clearTrace();
    render->setRefreshRateIndex(1);
    EXPECT_EQ(render->getChanges() & sRender::CHANGE_REFRESH, sRender::CHANGE_REFRESH);
    frame();
    const auto resets = lines("Reset(");
    // The first reset asks for rate 0, which in Direct3D 9 means the adapter's default, and the
    // second for the chosen 75 Hz. The order matters, so both lines are checked by position.
    ASSERT_EQ(resets.size(), 2u);
    EXPECT_TRUE(has(resets[0], "windowed=0 refresh=0 ")) << resets[0];
    EXPECT_TRUE(has(resets[1], "windowed=0 refresh=75 ")) << resets[1];
}

TEST_F(DisplayModes, SwitchesRecordTheirFlagsAndALostDeviceKeepsTheMode) {
    make();
    render->setFullScreen(true);
    EXPECT_EQ(render->mFullScreen, 1);
    EXPECT_EQ(render->getChanges(), sRender::CHANGE_FULLSCREEN | sRender::CHANGE_SIZE);
    render->clearChange(~0u);
    // A pending refresh change must not survive the switch to a window: the flags expected below
    // do not contain it.
    render->addChange(sRender::CHANGE_REFRESH);
    render->setFullScreen(false);
    EXPECT_EQ(render->mFullScreen, 0);
    EXPECT_EQ(render->getChanges(), sRender::CHANGE_FULLSCREEN | sRender::CHANGE_SIZE | sRender::CHANGE_WINDOWED);
    render->clearChange(~0u);
    provokeDeviceLoss(5);
    render->setFullScreen(true);   // through setDisplayMode: the lost device says no
    EXPECT_EQ(render->mFullScreen, 0);
    // The same lost device refuses the unforced switch above; the third argument lets this one
    // through, so the size and flags are taken over.
    render->setDisplayMode(false, {1024, 768}, true);   // forced: a windowed restore
    EXPECT_EQ(render->getChanges(), sRender::CHANGE_RESTORE_STYLE | sRender::CHANGE_SIZE | sRender::CHANGE_FULLSCREEN |
                                        sRender::CHANGE_WINDOWED);
    EXPECT_EQ(render->mBackBufferSize.width, 1024);
}

} // namespace
