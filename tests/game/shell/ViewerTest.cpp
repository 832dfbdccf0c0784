// The development aids in the running game: the viewer area flown by an
// injected pad through the whole frame step, the automation plug-in driving
// the benchmark mode over the game's own settings until its exit command
// ends the program, and the input unit's page with pads attached.
#include "content/SystemShaderTable.h"
#include "engine/app/sApp.h"
#include "engine/app/sArea.h"
#include "engine/app/sBenchmark.h"
#include "engine/app/sPad.h"
#include "engine/app/sUnit.h"
#include "engine/app/uFreeCamera.h"
#include "engine/core/KxPropertyList.h"
#include "engine/light/uLight.h"
#include "engine/scene/sCamera.h"
#include "game/shell/aViewer.h"
#include "game/shell/cQdSysMainRenzilDulks.h"
#include "game/shell/cQdUnitInput.h"
#include "platform/automation/TestPlugin.h"
#include "platform/base/TestClock.h"
#include "platform/gfx/Trace.h"
#include "platform/input/TestInput.h"
#include "platform/window/TestDesktop.h"
#include "platform/window/Window.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace in = plat::input;
namespace oa = plat::automation;

namespace {

// Somewhere to go after the viewer.
class aLeaveViewer : public cArea {
    KX_DECLARE_CLASS(aLeaveViewer, cArea)
public:
    KxDTI* getParentAreaDTI() override { return &cArea::DTI; }
};

} // namespace

KX_IMPLEMENT_CLASS(aLeaveViewer, cArea)

namespace {

struct InGame : TempFolderTest {
    void onEnter() override {
        plat::clearMessagesForTest();
        in::resetInputForTest();
        // The shader system needs its object table.
        std::filesystem::create_directories("resource/system/shader");
        const std::vector<uint8_t> table = content::systemShaderTableFile();
        std::ofstream("resource/system/shader/ShaderPackage.mfx", std::ios::binary)
            .write(reinterpret_cast<const char*>(table.data()), std::streamsize(table.size()));
        for (const char* port : {"QD7_COM1", "QD7_COM2", "QD7_COM3"})
            setenv(port, (std::string(dir) + "/no-" + port).c_str(), 1);
    }
    void TearDown() override {
        in::resetInputForTest();
        oa::installPluginForTest(nullptr);
        plat::setCommandLineForTest("");
        plat::clearMessagesForTest();
        TempFolderTest::TearDown();
    }
};

matrix44 lookAt(const uCamera& c) {
    matrix44 m;
    m.setLookAtRH(c.mCameraPos, c.mTargetPos, c.mCameraUp);
    return m;
}

bool same(const matrix44& a, const matrix44& b, float eps = 1e-3f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > eps) return false;
    return true;
}

float yawOf(const uCamera& c) {
    return std::atan2(c.mTargetPos.x - c.mCameraPos.x, c.mTargetPos.z - c.mCameraPos.z) * 57.29578f;
}

TEST_F(InGame, AnInjectedPadFliesTheViewersCameraAndViewportZeroFollowsIt) {
    in::setXInputUser(0, true);   // there from the start: found at the first detection
    sApp app;
    ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
    auto* main = static_cast<cQdSysMainRenzilDulks*>(app.getMain());
    main->setFrameWait(false);
    main->update();
    IArea()->setNextArea(&aViewer::DTI);
    for (int i = 0; i < 3; ++i) main->update();
    ASSERT_NE(kxCast<aViewer>(IArea()->getArea(0)), nullptr);
    sCamera::Viewport& v0 = ICamera()->getViewport(0);
    auto* cam = kxCast<uFreeCamera>(v0.mpCamera);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->getMoveLine(), 1u);
    EXPECT_EQ(cam->mControlPad, 0);
    EXPECT_EQ(ICamera()->mBGColor.r, 0x40);
    EXPECT_EQ(ICamera()->mBGColor.a, 0xFF);
    uint32_t lights = 0;
    for (cUnit* u = IUnit()->getMoveLine(2)->getFirst(); u; u = u->getNextUnit()) lights += kxCast<uHemiSphereLight>(u) != nullptr;
    EXPECT_EQ(lights, 1u);
    ASSERT_TRUE(IPad()->getPad(0).Be_flag);

    // Untouched, the camera stays and so does the view.
    const vector3 start = cam->mCameraPos;
    main->update();
    EXPECT_EQ(cam->mCameraPos.x, start.x);
    EXPECT_TRUE(same(v0.mView, lookAt(*cam)));

    // Full left stick to the right: four steps of two units per unit of time
    // along the camera's right, which looks down +z from its start and is -x.
    plat::gfx::startTrace(1u << 16);
    in::XInputGamepad g{};
    g.sThumbLX = 32767;
    in::setXInputState(0, g);
    for (int i = 0; i < 3; ++i) {
        const vector3 before = cam->mCameraPos, target = cam->mTargetPos;
        const uint64_t presents = plat::gfx::presentCount();
        const matrix44 viewBefore = v0.mView;
        main->update();
        const float dt = cam->mDeltaTime;
        ASSERT_GT(dt, 0.0f);
        EXPECT_NEAR(cam->mCameraPos.x, before.x - 8.0f * dt, 1e-3) << i;
        EXPECT_NEAR(cam->mCameraPos.y, before.y, 1e-4);
        EXPECT_NEAR(cam->mCameraPos.z, before.z, 1e-4);
        EXPECT_NEAR(cam->mTargetPos.x, target.x - 8.0f * dt, 1e-3);
        // Viewport 0 takes the camera's view of this frame: the eye's x in its translation.
        EXPECT_TRUE(same(v0.mView, lookAt(*cam))) << i;
        EXPECT_NEAR(v0.mView.m[3][0] - viewBefore.m[3][0], -8.0f * dt, 1e-3) << i;
        EXPECT_GT(plat::gfx::presentCount(), presents);   // the frame reached the device
    }
    plat::gfx::stopTrace();
    EXPECT_LT(cam->mCameraPos.x, start.x);
    // RB on top: four times as fast.
    g.wButtons = 0x0200;   // right shoulder
    in::setXInputState(0, g);
    main->update();
    const vector3 before = cam->mCameraPos;
    main->update();
    EXPECT_NEAR(cam->mCameraPos.x, before.x - 32.0f * cam->mDeltaTime, 1e-2);
    // The right stick fully right: four steps of a third of a degree per unit, toward the right.
    g = {};
    g.sThumbRX = 32767;
    in::setXInputState(0, g);
    main->update();
    const float yaw = yawOf(*cam);
    main->update();
    EXPECT_NEAR(yawOf(*cam) - yaw, -4.0f / 3.0f * cam->mDeltaTime, 1e-2);
    EXPECT_TRUE(same(v0.mView, lookAt(*cam)));

    // Leaving the viewer kills every unit that is not fixed.
    g = {};
    in::setXInputState(0, g);
    IArea()->setNextArea(&aLeaveViewer::DTI);
    for (int i = 0; i < 4; ++i) main->update();
    EXPECT_EQ(v0.mpCamera, nullptr);
    for (uint32_t line = 0; line < IUnit()->getLineCount(); ++line)
        for (cUnit* u = IUnit()->getMoveLine(line)->getFirst(); u; u = u->getNextUnit())
            EXPECT_TRUE((u->mUnitFlags & cUnit::FLAG_FIX) || u->getBeFlag() != cUnit::BE_ACTIVE) << u->getDTI()->getName();
}

TEST_F(InGame, ThePluginListsAndSetsTheGamesOptionsAndEndsTheProgram) {
    oa::ScriptedPlugin plugin;
    oa::installPluginForTest(&plugin);
    plat::setCommandLineForTest("qd7.exe -openautomate \"bench-plugin\"");
    using S = oa::ScriptedPlugin::Setting;
    plugin.script = {{oa::CMD_GET_ALL_OPTIONS, ""},
                     {oa::CMD_SET_OPTIONS, ""},
                     {oa::CMD_GET_CURRENT_OPTIONS, ""},
                     {oa::CMD_GET_BENCHMARKS, ""},
                     {oa::CMD_RUN, ""},
                     {oa::CMD_EXIT, ""}};
    plugin.toSet = {S{"VSYNC", oa::TYPE_BOOL, "", 0, 0, true}, S{"HDR", oa::TYPE_ENUM, "SEPARATE"}};
    sApp app;
    ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
    auto* main = static_cast<cQdSysMainRenzilDulks*>(app.getMain());
    main->setFrameWait(false);
    EXPECT_EQ(plugin.initText, "bench-plugin");
    ASSERT_TRUE(main->mpBenchmark->mOAEnable);
    main->update();   // the command loop runs until "run"

    auto offered = [&](const std::string& name, const std::string& value = "") {
        for (const auto& o : plugin.options)
            if (o.name == name && o.enumValue == value) return true;
        return false;
    };
    EXPECT_TRUE(offered("HDR", "SEPARATE"));
    EXPECT_TRUE(offered("Resolution", "1280x1024") || offered("Resolution", "1280x720"));
    EXPECT_TRUE(offered("VSYNC"));
    EXPECT_FALSE(offered("JobThread"));   // a CPU item is reported, not offered
    auto current = [&](const std::string& name) -> const oa::ScriptedPlugin::Offered* {
        for (const auto& o : plugin.current)
            if (o.name == name) return &o;
        return nullptr;
    };
    ASSERT_NE(current("VSYNC"), nullptr);
    EXPECT_TRUE(current("VSYNC")->boolValue);
    ASSERT_NE(current("HDR"), nullptr);
    EXPECT_EQ(current("HDR")->enumValue, "SEPARATE");
    EXPECT_NE(current("JobThread"), nullptr);
    EXPECT_TRUE(plugin.benchmarks.empty());   // the game lists none
    EXPECT_EQ(main->mpBenchmark->mBenchmarkState, sBenchmark::STATE_IDLE);

    // Closing the window hands control back to the plug-in, whose exit ends the program.
    plat::Window* w = app.getWindowHandle();
    plat::sendMessage(w, plat::WM_CLOSE, 0, 0);
    ASSERT_TRUE(plat::isWindow(w));
    main->update();
    EXPECT_FALSE(plat::isWindow(w));
    EXPECT_FALSE(main->mpBenchmark->mOAEnable);
    plat::Message m;
    ASSERT_TRUE(plat::peekMessage(&m, false));
    bool quit = false;
    while (plat::peekMessage(&m, true)) quit |= m.message == plat::WM_QUIT;
    EXPECT_TRUE(quit);
    EXPECT_EQ(plugin.calls.back(), "command 0");
}

TEST_F(InGame, TheInputUnitShowsAPageForEachAttachedPad) {
    sMain main;
    sPad pads;
    for (uint32_t p : {1u, 3u}) {
        pads.mPad[p].Be_flag = 1;
        pads.mPad[p].Kind = sPad::KIND_XINPUT_FIRST;
    }
    pads.mPad[2].Be_flag = 1;   // enabled, but no device
    cQdUnitInput input;
    KxPropertyList unitOnly;
    input.cUnit::createPropertyList(&unitOnly);
    KxPropertyList list;
    input.createPropertyList(&list);
    std::vector<std::string> groups;
    std::vector<uint16_t> flags;
    uint32_t i = 0, rows = 0;
    for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer, ++i) {
        if (i < unitOnly.getCount()) continue;
        if (n->mType == PT_GROUP) {
            groups.push_back(n->mName);
            flags.push_back(n->mFlags);
        }
        ++rows;
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"パッドNo2", "パッドNo4", "表示色"}));
    EXPECT_EQ(flags, (std::vector<uint16_t>{6, 2, 2}));
    EXPECT_EQ(rows, 2u * (1 + 4 + 10 + 1) + 6);
    // The first pad's rows reach pad 1's members.
    auto first = [&](const char* name) {
        for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer)
            if (std::string(n->mName) == name) return n;
        return static_cast<KxPropertyNode*>(nullptr);
    };
    ASSERT_NE(first("選択プレイヤー"), nullptr);
    first("選択プレイヤー")->setU32(2);
    EXPECT_EQ(input.mPadStation[1], 2u);
    first("選択プレイヤー")->setU32(4);   // past the four stations: refused
    EXPECT_EQ(input.mPadStation[1], 2u);
    first("レバー右")->setU8(1);
    EXPECT_EQ(input.mPadInput[1].mInput[cQdUnitInput::LEVER_RIGHT].level, 1);
    EXPECT_EQ(input.mPadInput[3].mInput[cQdUnitInput::LEVER_RIGHT].level, 0);
}

} // namespace
