/*
 * Tests windows that show a region of the rendered picture through a swap chain of their own. Each
 * test writes its settings, brings up an application and a renderer through start(), then creates
 * regions and checks their window, swap chain and traced presents. A region has its window from
 * construction, but a swap chain only when the display is windowed and the rectangle has an area.
 */
#include "engine/app/sApp.h"
#include "engine/app/sMain.h"
#include "engine/render/nDrawExternalRegion.h"
#include "engine/render/nDrawTexture.h"
#include "platform/window/Window.h"
#include "tests/engine/render/RenderFixture.h"

namespace {

using namespace plat::gfx;

struct ExternalRegions : RenderFixture {
    std::unique_ptr<sApp> app;
    void start(const char* settings) {
        // The temporary stream closes at the end of this statement, so the settings are on disk
        // before the application is built.
        std::ofstream("config.ini") << settings;
        app = std::make_unique<sApp>();
        ASSERT_TRUE(app->init("t", "RegionVelkor", &sMain::DTI, nullptr, "", 1));
        render = std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, 2, 0, 0x23E);
        frame();
    }
    void TearDown() override {
        app.reset();
        RenderFixture::TearDown();
    }
};

TEST_F(ExternalRegions, AFullScreenRegionGetsItsSwapChainOnceWindowed) {
    start("");
    ASSERT_EQ(render->mFullScreen, 1);
    // Edges are left, top, right, bottom: 420 - 100 = 320 wide and 290 - 50 = 240 high, the view
    // size expected below.
    auto* region = new nDraw::ExternalRegion({100, 50, 420, 290});
    ASSERT_NE(region->mpWindow, nullptr);
    EXPECT_EQ(plat::getWindowOwner(region->mpWindow), app->getWindowHandle());
    // Masked, so other style bits may be set; the class style below must match exactly.
    EXPECT_EQ(plat::getWindowStyle(region->mpWindow) & plat::WS_POPUP, plat::WS_POPUP);
    EXPECT_EQ(plat::getWindowClassStyle("ExternalRegion"), plat::CS_VREDRAW | plat::CS_HREDRAW | plat::CS_DROPSHADOW);
    const plat::WindowRect r = plat::getWindowRect(region->mpWindow);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.bottom, 290);
    EXPECT_EQ(region->mpSwapChain, nullptr);
    render->setFullScreen(false);
    frame();
    ASSERT_NE(region->mpSwapChain, nullptr);
    ASSERT_NE(region->mpView, nullptr);
    EXPECT_EQ(region->mpView->getWidth(), 320u);
    EXPECT_EQ(region->mpView->getHeight(), 240u);
    EXPECT_EQ(region->mpView->isSRGB(), true);
    // Presented after every frame and at a repaint, into its own window.
    clearTrace();
    frame();
    plat::sendMessage(app->getWindowHandle(), plat::WM_PAINT, 0, 0);
    EXPECT_EQ(lines("SwapChain::Present(").size(), 2u);
    region->release();
}

TEST_F(ExternalRegions, ARegionWithoutWidthNeverPresents) {
    // Windowed from the start, so full screen cannot be why the swap chain is missing.
    start("[DISPLAY]\r\nFullScreen=OFF\r\n");
    // Left equals right: width 0, height 190.
    auto* region = new nDraw::ExternalRegion({10, 10, 10, 200});
    EXPECT_NE(region->mpWindow, nullptr);
    EXPECT_EQ(region->mpSwapChain, nullptr);
    clearTrace();
    frame();
    EXPECT_TRUE(lines("SwapChain::Present(").empty());
    region->release();
    // One made through its type record has an empty rectangle.
    auto* made = static_cast<nDraw::ExternalRegion*>(nDraw::ExternalRegion::DTI.newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mpSwapChain, nullptr);
    made->release();
}

TEST_F(ExternalRegions, ActivatingARegionActivatesTheMainWindow) {
    start("[DISPLAY]\r\nFullScreen=OFF\r\n");
    auto* region = new nDraw::ExternalRegion({0, 0, 64, 64});
    plat::setActiveWindow(region->mpWindow);   // a click on it
    EXPECT_EQ(plat::getActiveWindow(), app->getWindowHandle());
    // Saved first, because the region must not be read after its release.
    plat::Window* window = region->mpWindow;
    region->release();
    EXPECT_FALSE(plat::isWindow(window));
}

} // namespace
