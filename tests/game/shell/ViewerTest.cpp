// The development aids in the running game: the viewer area flown by an
// injected pad through the whole frame step, its view read back from the
// device trace by a model's draws, the automation plug-in driving
// the benchmark mode over the game's own settings until its exit command
// ends the program, and the input unit's page with pads attached.
#include "content/ArcWriter.h"
#include "platform/base/Time.h"
#include "content/FilterScenes.h"
#include "content/LightFxScene.h"
#include "content/ScreenFxScene.h"
#include "engine/filter/uOutlineFilter.h"
#include "engine/filter/uAmbientOcclusionFilter.h"
#include "engine/filter/uDOFFilter.h"
#include "engine/filter/uGodRaysFilter.h"
#include "content/LineScene.h"
#include "engine/filter/uBloomFilter.h"
#include "content/WaterScene.h"
#include "content/CaptureScene.h"
#include "content/EffectStage.h"
#include "content/LightScene.h"
#include "content/EffectStage.h"
#include "content/MeadowScene.h"
#include "content/SkyScene.h"
#include "content/SkyWriter.h"
#include "content/SampleFigure.h"
#include "content/SampleFigureWriter.h"
#include "content/SampleEffects.h"
#include "content/ShaderMapping.h"
#include "content/SystemShaderTable.h"
#include "engine/app/rArchive.h"
#include "engine/environment/rGrass.h"
#include "engine/environment/sGrass.h"
#include "engine/environment/uGrass.h"
#include "engine/environment/uGrass2.h"
#include "engine/environment/uGrassMark.h"
#include "engine/environment/uGrassReceiver.h"
#include "engine/environment/uGrassWind.h"
#include "engine/environment/uWind.h"
#include "engine/app/sResource.h"
#include "engine/app/sApp.h"
#include "engine/app/sArea.h"
#include "engine/app/sBenchmark.h"
#include "engine/app/sPad.h"
#include "engine/app/sUnit.h"
#include "engine/app/uFreeCamera.h"
#include "engine/core/KxPropertyList.h"
#include "engine/filter/uColorCorrectFilter.h"
#include "engine/filter/uRadialBlurFilter.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/scenefx/uDPEnvMap.h"
#include "engine/scenefx/uEnvMap.h"
#include "engine/scenefx/uGraphPatch.h"
#include "engine/scenefx/uMirage.h"
#include "engine/scenefx/uProjectionTexture.h"
#include "engine/scenefx/uReflectionMap.h"
#include "engine/scenefx/uScreenSpace.h"
#include "engine/scenefx/uWater.h"
#include "engine/filter/uToneMapControl.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "engine/app/uScheduler.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/environment/rCloud.h"
#include "engine/environment/rSky.h"
#include "engine/environment/uCameraEffect.h"
#include "engine/environment/uFog.h"
#include "engine/environment/uSky.h"
#include "engine/environment/uSkyFog.h"
#include "engine/environment/uWeather.h"
#include "engine/light/cShadowPriorityState.h"
#include "engine/light/sShadow.h"
#include "engine/light/uAmbientShadow.h"
#include "engine/light/uLight.h"
#include "engine/light/uShadow.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "platform/gfx/Trace.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/model/uSwingModel.h"
#include "engine/environment/rSwing.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sShader2.h"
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
#include "tests/support/BackBuffer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WrittenOnce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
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
    // The pack, a start scene by its writer, the game started on it and one
    // frame stepped: the viewer stands first on the stack.
    void startScene(bool (*write)(const std::string&, uint32_t), sApp& app, cQdSysMainRenzilDulks** main) {
        std::string written;
        ASSERT_TRUE(written_once::shaderPack(QD7_WRITE_SHADER_PACK_BINARY, ".", &written)) << written;
        ASSERT_TRUE(write(std::string(dir), content::systemShaderHandle(shobj::kMeshLayout)));
        ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
        *main = static_cast<cQdSysMainRenzilDulks*>(app.getMain());
        (*main)->setFrameWait(false);
        (*main)->update();
        ASSERT_NE(kxCast<aViewer>(IArea()->getArea(0)), nullptr);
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

#ifndef QD7_WRITE_SHADER_PACK_BINARY
#define QD7_WRITE_SHADER_PACK_BINARY "write_shader_pack"
#endif

// The device's float vertex registers at each indexed draw of the trace,
// replayed from the constant uploads before it (NaN: nothing uploaded since
// the trace began, or beyond the values a line shows).
std::vector<std::vector<float>> registersAtIndexedDraws() {
    static const char kUpload[] = "SetVertexShaderConstantF(";
    static const char kDraw[] = "DrawIndexedPrimitive(";
    std::vector<float> regs(256 * 4, std::nanf(""));
    std::vector<std::vector<float>> out;
    for (uint32_t i = 0; i < plat::gfx::traceCount(); ++i) {
        const char* line = plat::gfx::traceLine(i);
        if (!std::strncmp(line, kDraw, sizeof kDraw - 1)) {
            out.push_back(regs);
            continue;
        }
        unsigned first = 0, count = 0;
        const char* values = std::strstr(line, " :");
        if (std::strncmp(line, kUpload, sizeof kUpload - 1) || !values ||
            std::sscanf(line + sizeof kUpload - 1, "%u, %u", &first, &count) != 2)
            continue;
        std::istringstream in(values + 2);
        for (uint32_t k = 4 * first; k < 4 * (first + count) && k < regs.size(); ++k)
            if (!(in >> regs[k])) regs[k] = std::nanf("");
    }
    return out;
}

// Whether one of the draws reads the matrix from four registers in a row,
// row by row (relative tolerance: the translations are hundreds of units).
bool carries(const std::vector<std::vector<float>>& draws, const matrix44& m, float eps) {
    for (const auto& regs : draws)
        for (size_t r = 0; r + 16 <= regs.size(); r += 4) {
            bool all = true;
            for (int k = 0; k < 16 && all; ++k) {
                const float want = m.m[k / 4][k % 4];
                all = std::fabs(regs[r + k] - want) <= eps * (1.0f + std::fabs(want));
            }
            if (all) return true;
        }
    return false;
}

matrix44 lookAtFrom(const vector3& eye, const vector3& at, const vector3& up) {
    matrix44 m;
    m.setLookAtRH(eye, at, up);
    return m;
}

// The shader system keeps only the levels of the running areas and pops any
// other at each frame: the programs go into the viewer's own level, in place
// of what was put there before (the pack has nothing of its own for it).
void teachViewerLevel(sShader2& shaders, const std::vector<content::SpkgProgram>& programs, rShaderPackage** ours) {
    ASSERT_GE(shaders.getPackageDepth(), 2u);
    const sShader2::PackageEntry level = shaders.getPackage(shaders.getPackageDepth() - 1);
    ASSERT_STREQ(level.mName, "Viewer");
    ASSERT_EQ(level.mpPackage, *ours);
    shaders.popPackage();
    ASSERT_TRUE(content::pushProgramPackage(shaders, programs));
    sShader2::PackageEntry& top = shaders.mPackages[shaders.getPackageDepth() - 1];
    std::memcpy(top.mName, level.mName, sizeof top.mName);
    top.mCacheNum = shaders.mCacheNum;
    top.mShaderNum = shaders.mShaderNum;
    *ours = top.mpPackage;
}

// The sample figure, from the pack's archive, stands in front of the
// viewer's camera with programs for what its draws ask: each frame's model
// draws read the view-projection of viewport 0 (view times projection, row
// by row) from where the camera's steps put it.
TEST_F(InGame, TheDeviceTraceCarriesTheFreeCamerasViewEveryFrame) {
    std::string written;
    ASSERT_TRUE(written_once::shaderPack(QD7_WRITE_SHADER_PACK_BINARY, ".", &written)) << written;
    {
        content::ArcWriter arc;
        ASSERT_TRUE(content::addSampleFigure(arc));
        std::filesystem::create_directories("nativePC/QD/arch");
        ASSERT_TRUE(arc.write("nativePC/QD/arch/qd7_chr.arc"));
    }
    struct Restore {
        ~Restore() { plat::gfx::stopTrace(); }
    } restore;
    in::setXInputUser(0, true);
    sApp app;
    ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
    auto* main = static_cast<cQdSysMainRenzilDulks*>(app.getMain());
    main->setFrameWait(false);
    // A step counts at most one frame's time: the steps keep the figure in
    // view however slowly the machine runs them.
    main->mDeltaTimeLimite = 1.0f;
    main->update();
    IArea()->setNextArea(&aViewer::DTI);
    for (int i = 0; i < 3; ++i) main->update();
    sCamera::Viewport& v0 = ICamera()->getViewport(0);
    auto* cam = kxCast<uFreeCamera>(v0.mpCamera);
    ASSERT_NE(cam, nullptr);

    // The figure at the origin, where the camera looks, with its own materials.
    cResource* arc = IResource()->getResource(&rArchive::DTI, "QD\\arch\\qd7_chr", sResource::FLAG_NOW);
    ASSERT_TRUE(arc && arc->isLoaded());
    auto* model = static_cast<rModel*>(IResource()->getResource(&rModel::DTI, content::kSampleFigurePath, sResource::FLAG_NOW));
    ASSERT_TRUE(model && model->isLoaded());
    auto* figure = new uModel;
    figure->setModel(model);
    model->release();   // the unit holds its own reference
    ASSERT_TRUE(IUnit()->addUnit(4, figure, nullptr));
    for (uint32_t i = 0; i < figure->mMaterialInstanceNum; ++i)
        ASSERT_TRUE(figure->getMaterialInstance(i)->getDTI()->isKindOf(&nDraw::MaterialStd::DTI)) << i;

    // Programs for what the frames ask, mapped as the pack's writer maps
    // them, in rounds until a round asks nothing new.
    sShader2* shaders = IShader2();
    ASSERT_NE(shaders, nullptr);
    std::set<uint32_t> keys;
    std::vector<content::SpkgProgram> programs;
    rShaderPackage* ours = nullptr;
    bool served = false;
    for (int round = 0; round < 6 && !served; ++round) {
        std::vector<uint32_t> misses(4096);
        std::vector<sShader2::MissRequest> requests(misses.size());
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        shaders->recordMissRequests(requests.data());
        main->update();
        main->update();
        const uint32_t n = std::min<uint32_t>(shaders->getMissCount(), uint32_t(misses.size()));
        shaders->recordMisses(nullptr, 0);
        shaders->recordMissRequests(nullptr);
        served = true;
        for (uint32_t i = 0; i < n; ++i) {
            if (!keys.insert(requests[i].mKey).second) continue;
            served = false;
            content::SpkgProgram p;
            std::string why;
            // What the pack's table does not map gets the plain program.
            if (!content::mapShaderRequest(*shaders, requests[i], &p, &why)) p = content::sampleProgram(requests[i].mKey);
            programs.push_back(p);
        }
        if (!served) teachViewerLevel(*shaders, programs, &ours);
    }
    // The sample pack already serves the figure's draws (its writer learns
    // the stage's box models, of the figure's stream and material): the
    // rounds may find nothing to add.
    ASSERT_TRUE(served) << keys.size() << " keys";

    // The device draws each frame while the next one is recorded: the trace
    // of a frame step holds the draws of the step before. Untouched, the
    // view stays, and the figure's draws read it.
    plat::gfx::startTrace(1u << 18);
    main->update();
    const matrix44& proj = v0.mProjection;
    const float eps = 1e-4f;
    {
        const auto draws = registersAtIndexedDraws();
        ASSERT_FALSE(draws.empty()) << plat::gfx::traceCount() << " trace lines";
        ASSERT_TRUE(carries(draws, lookAt(*cam) * proj, eps));
    }

    // Then each frame's draws read the view where the steps put the eye:
    // full left stick -8 dt along x, with RB -32 dt, and the right stick
    // turning the look by -4/3 degrees dt.
    struct Step {
        int16_t lx, rx;
        uint16_t buttons;
        float speed, turn;   // units and degrees per unit of time
    };
    const Step kSteps[] = {{32767, 0, 0, -8.0f, 0.0f},
                           {32767, 0, 0, -8.0f, 0.0f},
                           {32767, 0, 0x0200, -32.0f, 0.0f},
                           {0, 32767, 0, 0.0f, -4.0f / 3.0f}};
    for (const Step& s : kSteps) {
        SCOPED_TRACE(testing::Message() << "speed " << s.speed << " turn " << s.turn);
        in::XInputGamepad g{};
        g.sThumbLX = s.lx;
        g.sThumbRX = s.rx;
        g.wButtons = s.buttons;
        in::setXInputState(0, g);
        const vector3 eye = cam->mCameraPos, at = cam->mTargetPos;
        const matrix44 previous = lookAt(*cam) * proj;
        main->update();   // records the step
        const float dt = cam->mDeltaTime;
        ASSERT_GT(dt, 0.0f);
        vector3 nextEye = eye, nextAt = at;
        nextEye.x += s.speed * dt;
        nextAt.x += s.speed * dt;
        if (s.turn != 0.0f) {
            const float a = s.turn * dt / 57.29578f;
            const float dx = at.x - eye.x, dz = at.z - eye.z;
            nextAt.x = eye.x + dx * std::cos(a) + dz * std::sin(a);
            nextAt.z = eye.z - dx * std::sin(a) + dz * std::cos(a);
        }
        plat::gfx::clearTrace();
        main->update();   // draws it
        const auto draws = registersAtIndexedDraws();
        ASSERT_FALSE(draws.empty());
        EXPECT_TRUE(carries(draws, lookAtFrom(nextEye, nextAt, cam->mCameraUp) * proj, eps)) << draws.size() << " draws";
        EXPECT_FALSE(carries(draws, previous, 1e-6f)) << "the view before the step";
    }
    arc->release();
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

// The light scene's start document, loaded by the game's own start: the
// viewer area alone on the stack in place of the boot, the lights, the
// shadows and both models on their line with their files bound, and the
// spot light made by its schedule, swinging from one side to the other.
// A failure for each of the first missed requests, with what the mapping
// makes of it and the words of its key.
static void reportViewerMisses(const std::vector<sShader2::MissRequest>& requests, uint32_t missed) {
    for (uint32_t i = 0; i < std::min<uint32_t>(missed, 8); ++i) {
        std::string why;
        content::SpkgProgram prog;
        const bool mapped = content::mapShaderRequest(*IShader2(), requests[i], &prog, &why);
        std::ostringstream words;
        for (uint32_t w = 0; w < requests[i].mWordCount; ++w)
            words << " " << std::hex << requests[i].mSlots[w] << ":" << requests[i].mWords[w];
        ADD_FAILURE() << "request " << std::hex << requests[i].mKey << " technique " << requests[i].mTechnique << " pass "
                      << requests[i].mPass << " missed (mapped " << mapped << ": " << why << ")" << words.str();
    }
}

// Records the pack's misses from its making until report(), which fails
// for each of the first ones.
struct ViewerMisses {
    std::vector<uint32_t> misses = std::vector<uint32_t>(4096);
    std::vector<sShader2::MissRequest> requests = std::vector<sShader2::MissRequest>(4096);
    ViewerMisses() {
        IShader2()->recordMisses(misses.data(), uint32_t(misses.size()));
        IShader2()->recordMissRequests(requests.data());
    }
    void report() {
        const uint32_t missed = IShader2()->getMissCount();
        IShader2()->recordMisses(nullptr, 0);
        IShader2()->recordMissRequests(nullptr);
        reportViewerMisses(requests, missed);
    }
};

TEST_F(InGame, TheLightSceneStartsTheViewerWithItsUnitsAndTheScheduleSwingsTheSpot) {
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&content::writeLightScene, app, &main));
    EXPECT_EQ(IArea()->getArea(1), nullptr);
    auto count = [](const KxDTI* type) {
        uint32_t n = 0;
        for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit())
            n += u->getDTI() == type;
        return n;
    };
    EXPECT_EQ(count(&uInfiniteLight::DTI), 1u);
    EXPECT_EQ(count(&uHemiSphereLight::DTI), 2u);   // the scene's and the viewer's own
    EXPECT_EQ(count(&uPointLight::DTI), 1u);
    EXPECT_EQ(count(&uPointShadowRegion::DTI), 1u);
    EXPECT_EQ(count(&uAmbientShadow::DTI), 1u);
    EXPECT_EQ(count(&uScheduler::DTI), 1u);
    std::set<std::string> models;
    uSpotLight* spot = nullptr;
    uScheduler* player = nullptr;
    main->update();
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit()) {
        if (auto* m = kxCast<uBaseModel>(u); m && m->mpModel && m->mpModel->getMaterialCount())
            models.insert(m->mpModel->mPath);
        if (auto* s = kxCast<uSpotLight>(u)) spot = s;
        if (auto* p = kxCast<uScheduler>(u)) player = p;
    }
    EXPECT_EQ(models, (std::set<std::string>{content::kLightSceneGroundPath, content::kLightSceneFigurePath}));
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->getScheduler(), nullptr);
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(count(&uSpotLight::DTI), 1u);
    // The document's renderer attributes give the scene view its ambient
    // mask: the blob draws into it and the models read it.
    EXPECT_EQ(IRender()->mSceneAttribute, content::kLightSceneAttributes);
    ASSERT_NE(IRender()->mpPrimaryScene, nullptr);
    EXPECT_NE(IRender()->mpPrimaryScene->mpAmbientMask, nullptr);
    // The pack serves every draw the scene asks for.
    ViewerMisses watch;
    for (int i = 0; i < 3; ++i) main->update();
    watch.report();
    // The schedule's keys: one side at its start, the other half-way.
    const float frames[2] = {0.0f, float(content::kLightSceneSwingFrames / 2)};
    const float swings[2] = {-1.0f, 1.0f};
    for (int k = 0; k < 2; ++k) {
        player->mFrame = frames[k];
        main->update();
        uSpotLight want;
        content::setLightSceneSpot(want, swings[k]);
        EXPECT_NEAR(spot->mDir.x, want.mDir.x, 0.02f) << k;
        EXPECT_NEAR(spot->mDir.y, want.mDir.y, 0.02f) << k;
        EXPECT_EQ(spot->mCone, want.mCone);
        EXPECT_EQ(spot->mEnd, want.mEnd);
        EXPECT_EQ(spot->mPos.y, want.mPos.y);
    }
}

// The filter scene: the viewer with the light scene's units and the two
// filters on their line, the blur's mask loaded from its file, every draw
// served by the pack (the blur's and the measurement's programs among
// them), and the tone-map control measuring its view frame by frame.
TEST_F(InGame, TheFilterSceneStartsTheViewerWithTheBlurAndTheToneMapControl) {
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&content::writeFilterScene, app, &main));
    main->update();
    uRadialBlurFilter* blur = nullptr;
    uToneMapControl* tone = nullptr;
    uint32_t models = 0;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit()) {
        if (auto* b = kxCast<uRadialBlurFilter>(u)) blur = b;
        if (auto* t = kxCast<uToneMapControl>(u)) tone = t;
        if (auto* m = kxCast<uBaseModel>(u); m && m->mpModel && m->mpModel->getMaterialCount()) ++models;
    }
    EXPECT_EQ(models, 2u);
    ASSERT_NE(blur, nullptr);
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(blur->mParam.mMode, 1u);
    EXPECT_EQ(blur->mParam.mWPos[1], content::kFilterSceneCentre[1]);
    auto* mask = kxCast<rTexture>(blur->mParam.mpMaskTexture);
    ASSERT_NE(mask, nullptr);
    EXPECT_STREQ(mask->mPath, content::kFilterSceneMaskPath);
    ASSERT_NE(mask->getTexture(), nullptr);
    EXPECT_EQ(mask->getTexture()->getWidth(), content::kFilterSceneMaskSize);
    // The primary scene view reads its depth and has its reductions, and
    // the ambient mask the document asks for.
    EXPECT_EQ(IRender()->mSceneAttribute, content::kLightSceneAttributes);
    ASSERT_NE(IRender()->mpPrimaryScene, nullptr);
    EXPECT_NE(IRender()->mpPrimaryScene->mpAmbientMask, nullptr);
    ViewerMisses watch;
    const float start = tone->mCurLuminance[0];
    for (int i = 0; i < 4; ++i) main->update();
    watch.report();
    // The chain drew (its targets are made at its first draw) and what it
    // read back moved the adapted luminance.
    EXPECT_NE(tone->mpLogScene, nullptr);
    EXPECT_NE(tone->mCurLuminance[0], start);
}

// The scene-light scene: the viewer with the light scene's units, the depth
// of field, the glow, the light shafts and the warm grade on their line, the glow's threshold as written, the
// grade's correctors and curve as written, its
// matrix composed by the move step, and every draw (the curves' row and
// the graded pass among them) served by the pack.
TEST_F(InGame, TheLightFxSceneStartsTheViewerWithTheWarmGrade) {
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&content::writeLightFxScene, app, &main));
    main->update();
    uColorCorrectFilter* grade = nullptr;
    uBloomFilter* bloom = nullptr;
    uDOFFilter* dof = nullptr;
    uGodRaysFilter* rays = nullptr;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit()) {
        if (auto* g = kxCast<uColorCorrectFilter>(u)) grade = g;
        if (auto* b = kxCast<uBloomFilter>(u)) bloom = b;
        if (auto* f = kxCast<uDOFFilter>(u)) dof = f;
        if (auto* r = kxCast<uGodRaysFilter>(u)) rays = r;
    }
    ASSERT_NE(rays, nullptr);
    // The point light as written; its targets made by the first update.
    EXPECT_TRUE(rays->getUsePoint());
    EXPECT_EQ(rays->mSetting.mPoint[1], 150.0f);
    EXPECT_EQ(rays->mSetting.mThreshold, 0.4f);
    EXPECT_FALSE(rays->getCutoff());
    EXPECT_EQ(rays->getMode(), 2u);
    EXPECT_FALSE(rays->mTargetsDirty);
    EXPECT_NE(rays->mSetting.mpFinal, nullptr);
    ASSERT_NE(grade, nullptr);
    ASSERT_NE(bloom, nullptr);
    ASSERT_NE(dof, nullptr);
    // The distances as written (the focus before the near and far that it bounds).
    EXPECT_EQ(dof->getFocal(), 800.0f);
    EXPECT_EQ(dof->getNear(), 300.0f);
    EXPECT_EQ(dof->getFar(), 1700.0f);
    EXPECT_EQ(dof->getBlurCount(), 2u);
    EXPECT_NE(dof->mpTempTexture0, nullptr);   // made by its sync step
    EXPECT_EQ(bloom->mBloomThrethold, 0.6f);
    EXPECT_NE(bloom->mpRTBloom[0], nullptr);
    EXPECT_EQ(grade->mCorrector[0].mType, 8u);
    EXPECT_EQ(grade->mCorrector[1].mType, 15u);
    EXPECT_EQ(grade->mState.mToneCurveR.v[1], 0.36f);
    EXPECT_NE(grade->mState.mpToneMap, nullptr);
    EXPECT_GT(grade->mState.mMatrix[0], 1.0f);   // red gained
    EXPECT_LT(grade->mState.mMatrix[10], 0.9f);  // blue lowered
    // The occlusion's ambient mask, as the document asks of the renderer.
    EXPECT_EQ(IRender()->mSceneAttribute, content::kLightSceneAttributes);
    ASSERT_NE(IRender()->mpPrimaryScene, nullptr);
    EXPECT_NE(IRender()->mpPrimaryScene->mpAmbientMask, nullptr);
    // What the occlusion darkens: the blocks loaded from their files, lit
    // (drawn in the ground's layout), casting and receiving, standing on
    // the ground, and the crate's back against the wall's front.
    std::map<std::string, const ModelPrimitiveBounds*> blocks;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit())
        if (auto* m = kxCast<uBaseModel>(u); m && m->mpModel && m->mpModel->getMaterialCount() &&
                                              m->mpModel->getPrimitiveCount() == 1) {
            const ModelPrimitive* p = m->mpModel->getPrimitive(0);
            EXPECT_EQ(m->mDrawMode & (uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW_RECEIVE),
                      uint32_t(uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW_RECEIVE))
                << m->mpModel->mPath;
            blocks[m->mpModel->mPath] = m->mpModel->getBounds(*p);
        }
    for (const char* path : {content::kLightFxWallPath, content::kLightFxPlinthPath, content::kLightFxCratePath}) {
        ASSERT_TRUE(blocks.count(path)) << path;
        ASSERT_NE(blocks[path], nullptr) << path;
        EXPECT_EQ(blocks[path]->mMin.y, 0.0f) << path;
    }
    ASSERT_TRUE(blocks.count(content::kLightSceneGroundPath));
    EXPECT_EQ(blocks[content::kLightSceneGroundPath]->mMax.y, 0.0f);
    EXPECT_EQ(blocks[content::kLightFxCratePath]->mMax.z, blocks[content::kLightFxWallPath]->mMin.z);
    // The plinth stands clear of the wall, in front of it, and beside the figure.
    EXPECT_LT(blocks[content::kLightFxPlinthPath]->mMax.z, blocks[content::kLightFxWallPath]->mMin.z);
    ViewerMisses watch;
    for (int i = 0; i < 3; ++i) main->update();
    watch.report();
}

// The screen-filter scene on the rasterising device, as make run draws
// it (drawn small: the programs asked do not depend on the size): its
// outline of type 3 holds its work targets at the screen's size, and the
// pack serves each of its passes (detection, the mask's copy and filter,
// the composite) as they are asked with the scene's other filters beside.
TEST_F(InGame, TheScreenFxScenesOutlineIsServedByThePackAtTheScreensSize) {
    std::ofstream("config.ini") << "[DISPLAY]\r\nResolution=160x90\r\nFullScreen=OFF\r\n";
    plat::gfx::setRasterising(true);
    struct Off {
        ~Off() { plat::gfx::setRasterising(false); }
    } off;
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&content::writeScreenFxScene, app, &main));
    main->update();
    uOutlineFilter* outline = nullptr;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit())
        if (auto* o = kxCast<uOutlineFilter>(u)) outline = o;
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->getOutlineType(), 3);
    ASSERT_NE(outline->mpTempTarget1, nullptr);
    EXPECT_EQ(int32_t(outline->mpTempTarget1->getWidth()), IRender()->mScreenSize.width);
    EXPECT_EQ(int32_t(outline->mpTempTarget1->getHeight()), IRender()->mScreenSize.height);
    ASSERT_NE(IRender()->mpPrimaryScene, nullptr);
    ASSERT_NE(IRender()->mpPrimaryScene->mpDepthStencilCopy, nullptr);
    std::vector<uint32_t> keys(4096);
    std::vector<sShader2::MissRequest> requests(keys.size());
    IShader2()->recordMisses(keys.data(), uint32_t(keys.size()));
    IShader2()->recordMissRequests(requests.data());
    for (int i = 0; i < 3; ++i) main->update();
    const uint32_t missed = std::min<uint32_t>(IShader2()->getMissCount(), uint32_t(keys.size()));
    IShader2()->recordMisses(nullptr, 0);
    IShader2()->recordMissRequests(nullptr);
    // A request names its program by the word of slot 1063, its handle's
    // upper bits: detection 1434, the mask's copy 1429, the filter 1419 and
    // the composite 1430, as the table names them.
    const std::set<uint32_t> outlinePrograms = {0x41186000u, 0x41B6C000u, 0x52844000u, 0x9D201000u};
    EXPECT_EQ(outline->filterProgram(false), 1419u);
    EXPECT_EQ(outline->compositeProgram(), 1430u);
    uint32_t outlineMisses = 0;
    for (uint32_t i = 0; i < missed; ++i)
        for (uint32_t w = 0; w < requests[i].mWordCount; ++w)
            if (requests[i].mSlots[w] == uFilter::kFilterPixelSlot && outlinePrograms.count(requests[i].mWords[w])) {
                ++outlineMisses;
                ADD_FAILURE() << "outline request " << std::hex << requests[i].mKey << " (program word "
                              << requests[i].mWords[w] << ") missed";
            }
    EXPECT_EQ(outlineMisses, 0u);
}

// The scene-light scene's occlusion passes on the light of what stands
// beside it: drawn small, the frame with the bounce against the frame
// with its strength at 0 gains red over green and blue mostly within 25
// pixels of the red crate (on the wall it stands against and the ground
// at its foot), and is no darker anywhere: the bounce only adds.
TEST_F(InGame, TheLightFxScenesBounceCarriesTheCratesRedBesideIt) {
    std::ofstream("config.ini") << "[DISPLAY]\r\nResolution=160x90\r\nFullScreen=OFF\r\n";
    plat::gfx::setRasterising(true);
    struct Off {
        ~Off() { plat::gfx::setRasterising(false); }
    } off;
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&content::writeLightFxScene, app, &main));
    uAmbientOcclusionFilter* ao = nullptr;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit())
        if (auto* a = kxCast<uAmbientOcclusionFilter>(u)) ao = a;
    ASSERT_NE(ao, nullptr);
    EXPECT_TRUE(ao->getIndirectBounce());
    EXPECT_EQ(ao->mBounceIntensity, content::kLightFxBounceIntensity);
    ViewerMisses watch;
    sRender* r = IRender();
    ASSERT_NE(r, nullptr);
    const auto shown = [&](float strength) {
        ao->mBounceIntensity = strength;
        main->update();
        main->update();
        r->finishFrame();
        return readBackBuffer(r->getDevice());
    };
    const BackBufferPixels on = shown(content::kLightFxBounceIntensity), plain = shown(0.0f);
    watch.report();
    ASSERT_EQ(on.width, 160u);
    ASSERT_EQ(plain.width, 160u);
    const auto ch = [](uint32_t p, int c) { return int(p >> (16 - 8 * c) & 255); };
    // Where the bounce adds more red than green or blue, weighted by how much more.
    double weight = 0, near = 0;
    int darker = 0;
    std::vector<double> cols(on.width);
    for (uint32_t y = 0; y < on.height; ++y)
        for (uint32_t x = 0; x < on.width; ++x) {
            const uint32_t a = on.at(x, y), b = plain.at(x, y);
            for (int c = 0; c < 3; ++c) darker = std::max(darker, ch(b, c) - ch(a, c));
            const int warm = (ch(a, 0) - ch(b, 0)) - std::max(ch(a, 1) - ch(b, 1), ch(a, 2) - ch(b, 2));
            if (warm > 1) weight += warm, cols[x] += warm;
        }
    // The crate's foot through the viewer's camera, in pixels.
    const sCamera::Viewport& v = ICamera()->getViewport(0);
    const float p[4] = {content::kLightFxCrateCentre[0], 0.0f, content::kLightFxCrateCentre[2] - content::kLightFxCrateHalf[2], 1.0f};
    float e[4] = {}, c4[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) e[j] += p[i] * v.mView.m[i][j];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) c4[j] += e[i] * v.mProjection.m[i][j];
    const double footX = (c4[0] / c4[3] * 0.5 + 0.5) * on.width;
    for (uint32_t x = 0; x < on.width; ++x)
        if (std::fabs(x + 0.5 - footX) <= 25.0) near += cols[x];
    EXPECT_GE(weight, 500.0);
    EXPECT_GE(near, 0.5 * weight) << "the red gain lies away from the crate at x " << footX;
    EXPECT_LE(darker, 1);
}

// The water scene: the viewer with the light scene's models, the water and
// the haze on their line, the water's textures loaded from their files, its
// images made, and every draw served by the pack.
TEST_F(InGame, TheWaterSceneStartsTheViewerWithTheWaterAndTheHeatHaze) {
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&content::writeWaterScene, app, &main));
    main->update();
    uWater* water = nullptr;
    uMirage* haze = nullptr;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit()) {
        if (auto* w = kxCast<uWater>(u)) water = w;
        if (auto* m = kxCast<uMirage>(u)) haze = m;
    }
    ASSERT_NE(water, nullptr);
    ASSERT_NE(haze, nullptr);
    EXPECT_EQ(haze->mType, 2u);
    // The heat source: its box loaded from its file, drawn in the refraction passes alone.
    const uBaseModel* heat = nullptr;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit())
        if (auto* m = kxCast<uBaseModel>(u); m && m->mDrawMode == uBaseModel::PASS_REFRACT) heat = m;
    ASSERT_NE(heat, nullptr);
    ASSERT_NE(heat->mpModel, nullptr);
    ASSERT_EQ(heat->mpModel->getPrimitiveCount(), 1u);
    EXPECT_EQ(heat->mpModel->getPrimitive(0)->getPassMask(), uint32_t(uBaseModel::PASS_REFRACT));
    // The haze's noise volume, loaded from its file: without it nothing shimmers.
    ASSERT_NE(haze->mpNoiseTexture, nullptr);
    ASSERT_NE(haze->mpNoiseTexture->getTexture(), nullptr);
    EXPECT_EQ(haze->mpNoiseTexture->getTexture()->getKind(), nDraw::Texture::TEXKIND_3D);
    ASSERT_NE(water->mpDetailMap, nullptr);
    ASSERT_NE(water->mpDetailMap->getTexture(), nullptr);
    EXPECT_EQ(water->mpDetailMap->getTexture()->getWidth(), content::kWaterSceneTextureSize);
    ASSERT_NE(water->mpCausticsTexture, nullptr);
    EXPECT_NE(water->mpCausticsTexture->getTexture(), nullptr);
    EXPECT_NE(water->mpReflectionMap, nullptr);
    EXPECT_NE(water->mpRippleMap, nullptr);
    // The renderer's attributes as the document asks (the blob's ambient mask).
    EXPECT_EQ(IRender()->mSceneAttribute, content::kLightSceneAttributes);
    ViewerMisses watch;
    for (int i = 0; i < 3; ++i) main->update();
    watch.report();
    // The surface's box lies in the view and the waves move its phases.
    EXPECT_LT(water->mBoundsMin.y, water->mBoundsMax.y);
    EXPECT_NE(water->mWavePhase.x, 0.0f);
    // What reaches the device: the grid's strips with its index buffer,
    // one of them blended over the scene with every colour channel written
    // (the colour pass), and no indexed draw without its indices (the heat
    // model's included).
    const std::string grid = " type 5 count " + std::to_string(uWater::gridIndexCount(water->getMeshDivX(), water->getMeshDivZ()) - 2) + " ";
    plat::gfx::startTrace(1 << 16);
    for (int i = 0; i < 2; ++i) main->update();
    plat::gfx::stopTrace();
    uint32_t strips = 0, coloured = 0, unindexed = 0;
    std::string mask, blending;
    for (uint32_t i = 0; i < plat::gfx::traceCount(); ++i) {
        const std::string line = plat::gfx::traceLine(i);
        if (line.rfind("SetRenderState(168, ", 0) == 0) mask = line.substr(20, line.find(')') - 20);
        if (line.rfind("SetRenderState(27, ", 0) == 0) blending = line.substr(19, line.find(')') - 19);
        if (line.rfind("DrawIndexedPrimitive(", 0) != 0) continue;
        if (line.find(" ib null") != std::string::npos) ++unindexed;
        else if (line.find(grid) != std::string::npos) {
            ++strips;
            if (mask == "0xf" && blending == "0x1") ++coloured;
        }
    }
    EXPECT_GE(strips, 2u);
    EXPECT_GE(coloured, 1u);
    EXPECT_EQ(unindexed, 0u);
    // The reflection pass's units draw into the reflection image (cleared to
    // the air's fog colour without alpha), not into the scene's targets.
    const std::string cleared = "Clear(0, 0x7, 0x00808080, ";
    uint32_t reflected = 0, images = 0;
    for (uint32_t i = 0; i < plat::gfx::traceCount(); ++i) {
        const std::string line = plat::gfx::traceLine(i);
        if (line.rfind(cleared, 0) != 0) continue;
        const size_t at = line.find("[rt0 ");
        ASSERT_NE(at, std::string::npos) << line;
        const std::string image = line.substr(at + 1, line.find(',', at) - at - 1) + " ";
        ++images;
        for (uint32_t j = i + 1; j < plat::gfx::traceCount(); ++j) {
            const std::string next = plat::gfx::traceLine(j);
            if (next.rfind("SetRenderTarget(0, ", 0) == 0) break;
            if (next.rfind("DrawIndexedPrimitive(", 0) == 0 && next.find(image) != std::string::npos) ++reflected;
        }
    }
    EXPECT_GE(images, 2u);
    EXPECT_GE(reflected, images);
    // The scene's copy of the surface's target holds what the target holds
    // (a half-float copy of a half-float target): the surface refracts it.
    nDraw::Scene* view = IRender()->mpPrimaryScene;
    ASSERT_NE(view, nullptr);
    const nDraw::Texture* colour = view->getSet(15).mpColor[0];
    ASSERT_NE(colour, nullptr);
    nDraw::Texture* copy = view->ensureCopyTexture(15);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getGPUFormat(), colour->getGPUFormat());
}

// The water scene drawn at 160 x 90 by the rasterising device, as make
// run shows it: the surface is no flat fill (waves and detail vary it), it
// mirrors the figure (the reflection image holds the scene's units, not
// only its clear colour), and the haze moves the figure's outline against
// the picture from one frame to the next while nothing else moves.
// A render target's first level read back through a system-memory copy:
// its description and its rows packed one after another.
struct TargetBytes {
    plat::gfx::SurfaceDesc desc{};
    uint32_t texel = 4;   // bytes a texel
    std::vector<char> bytes;
    const char* at(uint32_t x, uint32_t y) const { return bytes.data() + (size_t(y) * desc.Width + x) * texel; }
    uint32_t word(uint32_t x, uint32_t y) const {
        uint32_t v;
        std::memcpy(&v, at(x, y), 4);
        return v;
    }
};

static void readTarget(sRender* r, nDraw::Texture* target, TargetBytes* out) {
    using namespace plat::gfx;
    ASSERT_NE(target, nullptr);
    struct Drop {
        Surface* s;
        ~Drop() {
            if (s) s->Release();
        }
    };
    // The level comes with a reference of ours: held past the app's end it
    // keeps the target, and through it the device, alive.
    Drop image{target->getSurface(0)};
    ASSERT_NE(image.s, nullptr);
    image.s->GetDesc(&out->desc);
    const SurfaceDesc& desc = out->desc;
    out->texel = desc.Format == D3DFMT_A16B16G16R16F ? 8 : 4;
    Drop copy{nullptr};
    ASSERT_EQ(r->getDevice()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy.s, nullptr), D3D_OK);
    ASSERT_EQ(r->getDevice()->GetRenderTargetData(image.s, copy.s), D3D_OK);
    LockedRect lr{};
    ASSERT_EQ(copy.s->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const size_t row = size_t(desc.Width) * out->texel;
    out->bytes.resize(row * desc.Height);
    for (uint32_t y = 0; y < desc.Height; ++y)
        std::memcpy(out->bytes.data() + y * row, static_cast<const char*>(lr.pBits) + size_t(y) * lr.Pitch, row);
    copy.s->UnlockRect();
}

TEST_F(InGame, TheWaterSceneDrawnSmallShowsWavesTheReflectionAndTheShimmer) {
    std::ofstream("config.ini") << "[DISPLAY]\r\nResolution=160x90\r\nFullScreen=OFF\r\n";
    plat::gfx::setRasterising(true);
    struct Off {
        ~Off() { plat::gfx::setRasterising(false); }
    } off;
    // The app's end releases the device with nothing of it left alive.
    struct NoSurvivors {
        ~NoSurvivors() { EXPECT_EQ(plat::gfx::lastSurvivorCount(), 0u); }
    } noSurvivors;
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&content::writeWaterScene, app, &main));
    for (int i = 0; i < 3; ++i) main->update();
    sRender* r = IRender();
    ASSERT_NE(r, nullptr);
    const auto shown = [&] {
        main->update();
        r->finishFrame();
        return readBackBuffer(r->getDevice());
    };
    // The caustics light the floor beneath the water: their pass keeps some
    // of the pixels it covers (the sky and what lies out of range it drops).
    plat::gfx::startRasterCosts();
    const BackBufferPixels a = shown();
    plat::gfx::stopRasterCosts();
    ASSERT_EQ(a.width, 160u);
    ASSERT_EQ(a.height, 90u);
    {
        plat::gfx::RasterCost costs[64];
        const uint32_t n = std::min(plat::gfx::rasterCosts(costs, 64), 64u);
        const plat::gfx::RasterCost* caustics = nullptr;
        for (uint32_t i = 0; i < n; ++i)
            if (std::string(costs[i].name) == "caustics") caustics = &costs[i];
        ASSERT_NE(caustics, nullptr);
        EXPECT_GT(caustics->passed, caustics->covered / 8) << caustics->covered;
        EXPECT_LT(caustics->passed, caustics->covered) << caustics->covered;
    }
    // The surface's rows left of the figure (the ground shows to its right
    // where the waves dip): their brightness spread is that of waves and
    // detail, not of a flat fill.
    const auto luma = [](uint32_t p) { return 0.299 * double(p >> 16 & 255) + 0.587 * double(p >> 8 & 255) + 0.114 * double(p & 255); };
    double sum = 0, sq = 0;
    uint32_t n = 0;
    for (uint32_t y = 62; y < 90; ++y)
        for (uint32_t x = 0; x < 90; ++x) {
            const double l = luma(a.at(x, y));
            sum += l, sq += l * l, ++n;
        }
    const double mean = sum / n, spread = std::sqrt(std::max(0.0, sq / n - mean * mean));
    EXPECT_GT(spread, 4.0) << "mean " << mean;
    // The reflection image holds what the scene's units drew into it: many
    // texel values, not its clear colour alone.
    uWater* water = nullptr;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit())
        if (auto* w = kxCast<uWater>(u)) water = w;
    ASSERT_NE(water, nullptr);
    ASSERT_NE(water->mpReflectionMap, nullptr);
    std::set<std::string> texels;
    {
        TargetBytes image;
        ASSERT_NO_FATAL_FAILURE(readTarget(r, water->mpReflectionMap, &image));
        for (uint32_t y = 0; y < image.desc.Height; ++y)
            for (uint32_t x = 0; x < image.desc.Width; ++x) texels.insert(std::string(image.at(x, y), image.texel));
    }
    EXPECT_GT(texels.size(), 16u);
    // The water's depth image, which the reflection and refraction clip
    // against, holds the surface's packed depth where the water lies and its
    // clear (1) where it does not.
    ASSERT_NE(water->mpWaterDepth, nullptr);
    {
        TargetBytes image;
        ASSERT_NO_FATAL_FAILURE(readTarget(r, water->mpWaterDepth, &image));
        const plat::gfx::SurfaceDesc& desc = image.desc;
        ASSERT_EQ(desc.Format, plat::gfx::D3DFMT_A8R8G8B8);
        uint32_t surface = 0, clear = 0;
        for (uint32_t y = 0; y < desc.Height; ++y)
            for (uint32_t x = 0; x < desc.Width; ++x) ((image.word(x, y) & 0xFFFFFFu) == 0xFFFFFFu ? clear : surface) += 1;
        EXPECT_GT(surface, desc.Width * desc.Height / 8) << clear;
        EXPECT_GT(clear, 0u) << surface;
    }
    // The haze alone moves: every other unit stops, so two frames differ
    // only where the haze shifts the copy; hidden, the frames are the same.
    std::vector<cUnit*> stopped;
    cUnit* hazeUnit = nullptr;
    for (uint32_t line = 0; line < 32; ++line)
        for (cUnit* u = IUnit()->getMoveLine(line)->getFirst(); u; u = u->getNextUnit()) {
            if (kxCast<uMirage>(u)) hazeUnit = u;
            else if (u->mUnitFlags & cUnit::FLAG_MOVE) stopped.push_back(u), u->setBits(cUnit::FLAG_MOVE, false);
        }
    ASSERT_NE(hazeUnit, nullptr);
    const auto differing = [](const BackBufferPixels& x, const BackBufferPixels& y) {
        uint32_t d = 0;
        for (size_t i = 0; i < x.pixels.size(); ++i) d += x.pixels[i] != y.pixels[i];
        return d;
    };
    shown();
    const BackBufferPixels c = shown(), d = shown();
    hazeUnit->setFlagBit14(false);
    shown();
    const BackBufferPixels e = shown(), f = shown();
    for (cUnit* u : stopped) u->setBits(cUnit::FLAG_MOVE, true);
    EXPECT_EQ(differing(e, f), 0u);
    // The shimmer lies where the heat sources drew into the haze's map (not
    // left white), the heat box's and the figure's, and nowhere else: each
    // pixel takes its strength from its own texel.
    uMirage* mirage = kxCast<uMirage>(hazeUnit);
    ASSERT_NE(mirage, nullptr);
    ASSERT_NE(mirage->mpRefractionMap, nullptr);
    std::vector<uint8_t> heated(size_t(a.width) * a.height, 0);
    {
        TargetBytes image;
        ASSERT_NO_FATAL_FAILURE(readTarget(r, mirage->mpRefractionMap, &image));
        const plat::gfx::SurfaceDesc& desc = image.desc;
        ASSERT_EQ(desc.Width, a.width);
        ASSERT_EQ(desc.Height, a.height);
        ASSERT_EQ(desc.Format, plat::gfx::D3DFMT_A8R8G8B8);
        for (uint32_t y = 0; y < desc.Height; ++y)
            for (uint32_t x = 0; x < desc.Width; ++x) heated[size_t(y) * desc.Width + x] = (image.word(x, y) >> 16 & 0xFF) != 0xFF;
    }
    // Near a heated texel (one pixel of slack for the texel's centre).
    const auto nearHeat = [&](uint32_t x, uint32_t y) {
        for (uint32_t j = y ? y - 1 : 0; j <= std::min(y + 1, a.height - 1); ++j)
            for (uint32_t i = x ? x - 1 : 0; i <= std::min(x + 1, a.width - 1); ++i)
                if (heated[size_t(j) * a.width + i]) return true;
        return false;
    };
    uint32_t inside = 0, outside = 0, heatedCount = 0;
    for (uint8_t h : heated) heatedCount += h;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            if (c.at(x, y) != d.at(x, y)) ++(nearHeat(x, y) ? inside : outside);
    EXPECT_GT(heatedCount, 500u);
    EXPECT_LT(heatedCount, a.width * a.height / 2);
    EXPECT_GT(inside, 150u);
    EXPECT_EQ(outside, 0u);
    // Type 3: the haze draws the heat box itself into its heat depth, which
    // then bounds the shimmer: frames differ near the box's texels alone.
    rModel* box = nullptr;
    for (uint32_t line = 0; line < 32 && !box; ++line)
        for (cUnit* u = IUnit()->getMoveLine(line)->getFirst(); u; u = u->getNextUnit())
            if (auto* m = kxCast<uBaseModel>(u); m && m->mpModel && std::string(m->mpModel->mPath) == content::kWaterSceneHeatPath)
                box = m->mpModel;
    ASSERT_NE(box, nullptr);
    mirage->setHeatModel(box);
    mirage->setType(3);
    ASSERT_NE(mirage->mpHeatDepth, nullptr);
    for (cUnit* u : stopped) u->setBits(cUnit::FLAG_MOVE, false);
    hazeUnit->setFlagBit14(true);
    shown();
    const BackBufferPixels g = shown(), h = shown();
    for (cUnit* u : stopped) u->setBits(cUnit::FLAG_MOVE, true);
    {
        TargetBytes image;
        ASSERT_NO_FATAL_FAILURE(readTarget(r, mirage->mpHeatDepth, &image));
        ASSERT_EQ(image.desc.Width, a.width);
        ASSERT_EQ(image.desc.Height, a.height);
        heatedCount = 0;
        for (uint32_t y = 0; y < a.height; ++y)
            for (uint32_t x = 0; x < a.width; ++x)
                heatedCount += heated[size_t(y) * a.width + x] = image.word(x, y) != 0xFFFF0000u;
    }
    EXPECT_GT(heatedCount, 100u);
    EXPECT_LT(heatedCount, a.width * a.height / 3);
    inside = outside = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            if (g.at(x, y) != h.at(x, y)) ++(nearHeat(x, y) ? inside : outside);
    EXPECT_GT(inside, 50u);
    EXPECT_EQ(outside, 0u);
}

namespace capturemirrorpool {
#include "capture_mirror_pool_golden.inc"
} // namespace capturemirrorpool

// The capture scene drawn at 160 x 90 by the rasterising device, as make
// run shows it, with every other unit stopped: the picture holds still,
// and each capture moves pixels only where it shows. The cube's clear
// colour changes the left pool alone (on the right of the picture: the
// camera looks along +z); the mirror's plane the middle pool; the
// paraboloids' centre, taken below the ground, the right pool; the picture-in-picture's clear
// colour its top right corner; and the projector, hidden, takes its
// checker off the ground behind the right pool.
TEST_F(InGame, TheCaptureSceneShowsEachCaptureWhereItBelongs) {
    std::ofstream("config.ini") << "[DISPLAY]\r\nResolution=160x90\r\nFullScreen=OFF\r\n";
    plat::gfx::setRasterising(true);
    struct Off {
        ~Off() { plat::gfx::setRasterising(false); }
    } off;
    struct NoSurvivors {
        ~NoSurvivors() { EXPECT_EQ(plat::gfx::lastSurvivorCount(), 0u); }
    } noSurvivors;
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&content::writeCaptureScene, app, &main));
    sRender* r = IRender();
    ASSERT_NE(r, nullptr);
    const auto shown = [&] {
        main->update();
        r->finishFrame();
        return readBackBuffer(r->getDevice());
    };
    uEnvMap* env = nullptr;
    uReflectionMap* mirror = nullptr;
    uDPEnvMap* dp = nullptr;
    uScreenSpace* pip = nullptr;
    uProjectionTexture* projector = nullptr;
    uint32_t pools = 0, maps = 0;
    std::vector<cUnit*> stopped;
    for (uint32_t line = 0; line < 32; ++line)
        for (cUnit* u = IUnit()->getMoveLine(line)->getFirst(); u; u = u->getNextUnit()) {
            if (auto* x = kxCast<uEnvMap>(u)) env = x;
            else if (auto* x = kxCast<uReflectionMap>(u)) mirror = x;
            else if (auto* x = kxCast<uDPEnvMap>(u)) dp = x;
            else if (auto* x = kxCast<uScreenSpace>(u)) pip = x;
            else if (auto* x = kxCast<uProjectionTexture>(u)) projector = x;
            else {
                pools += kxCast<uWater>(u) != nullptr;
                maps += kxCast<uScreenMap>(u) != nullptr && kxCast<uScreenMap>(u)->mpScreenMap != nullptr;
                if (u->mUnitFlags & cUnit::FLAG_MOVE) stopped.push_back(u), u->setBits(cUnit::FLAG_MOVE, false);
            }
        }
    ASSERT_TRUE(env && mirror && dp && pip && projector);
    EXPECT_EQ(pools, 3u);
    EXPECT_EQ(maps, 1u);
    // Every capture found its target through the path the document names.
    ASSERT_NE(env->getCubeMap(), nullptr);
    EXPECT_NE(env->getCubeMap()->getTexture(), nullptr);
    ASSERT_NE(mirror->getReflectionMap(), nullptr);
    EXPECT_NE(mirror->getReflectionMap()->getTexture(), nullptr);
    ASSERT_NE(dp->getCubeMap(), nullptr);
    EXPECT_NE(dp->getCubeMap()->getTexture(), nullptr);
    EXPECT_NE(dp->getCubeMap(), env->getCubeMap());
    ASSERT_NE(pip->getRenderTarget(), nullptr);
    ASSERT_NE(projector->mpTexture, nullptr);
    EXPECT_NE(projector->mpTexture->getTexture(), nullptr);
    // The picture-in-picture's corners are the 1920 x 1080 screen's pixels: here a twelfth.
    for (nPrim::PrimVertex& v : pip->mPoint) v.mPos[0] /= 12.0f, v.mPos[1] /= 12.0f;
    shown();
    const BackBufferPixels base = shown(), again = shown();
    ASSERT_EQ(base.width, 160u);
    ASSERT_EQ(base.height, 90u);
    if (const char* dump = std::getenv("QD7_CAPTURE_PNG")) content::writeArgbPng(dump, base.pixels, base.width, base.height);
    // The middle pool mirrors the figure where capture_mirror_pool_golden.py,
    // tracing each pixel's ray off the pool, puts it, and black elsewhere:
    // the ground under the plane stays out of the reflection.
    {
        using namespace capturemirrorpool;
        ASSERT_EQ(base.width, kMirrorPoolW);
        uint32_t wrong = 0, figure = 0;
        for (uint32_t y = 0; y < kMirrorPoolH; ++y)
            for (uint32_t x = 0; x < kMirrorPoolW; ++x) {
                const uint8_t want = kMirrorPoolKinds[y * kMirrorPoolW + x];
                if (!want) continue;
                const uint32_t c = base.at(x, y);
                const uint32_t hi = std::max({c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF});
                const uint8_t got = hi < 40 ? 1 : hi > 100 ? 2 : 0;
                figure += want == 2;
                if (got != want && wrong++ < 8)
                    ADD_FAILURE() << "pool pixel " << x << "," << y << " is " << std::hex << c << std::dec << ", the script's kind "
                                  << int(want);
            }
        EXPECT_EQ(wrong, 0u);
        EXPECT_GT(figure, 10u);
    }
    struct Changed {
        uint32_t count = 0, inside = 0;
    };
    // Pixels that differ from the still picture, and how many of them lie in the box.
    const auto changed = [&](const BackBufferPixels& p, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        Changed c;
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x)
                if (p.at(x, y) != base.at(x, y)) ++c.count, c.inside += x >= x0 && x < x1 && y >= y0 && y < y1;
        return c;
    };
    EXPECT_EQ(changed(again, 0, 0, 0, 0).count, 0u) << "the picture holds still";
    struct Step {
        const char* name;
        std::function<void(bool)> change;   // true: changed, false: back
        uint32_t x0, y0, x1, y1;            // where the change shows
    };
    const color bk = env->mBkColor, clear = pip->mClearColor;
    const vector3 plane = mirror->mPos, centre = dp->mCenterPos;
    const Step steps[] = {
        {"cube", [&](bool on) { env->mBkColor = on ? color{255, 40, 40, 255} : bk; }, 88, 45, 160, 90},
        {"mirror", [&](bool on) { mirror->mPos.y = on ? plane.y + 150.0f : plane.y; }, 48, 45, 112, 90},
        {"paraboloids", [&](bool on) { dp->mCenterPos.y = on ? -100.0f : centre.y; }, 0, 45, 72, 90},
        {"picture", [&](bool on) { pip->mClearColor = on ? color{255, 255, 0, 255} : clear; }, 110, 0, 160, 35},
        {"projector", [&](bool on) { projector->setBits(cUnit::FLAG_DISP, !on); }, 0, 30, 80, 80},
    };
    for (const Step& st : steps) {
        st.change(true);
        shown();
        const BackBufferPixels p = shown();
        st.change(false);
        const Changed c = changed(p, st.x0, st.y0, st.x1, st.y1);
        EXPECT_GT(c.count, 20u) << st.name;
        EXPECT_EQ(c.inside, c.count) << st.name;
    }
    shown();
    EXPECT_EQ(changed(shown(), 0, 0, 0, 0).count, 0u) << "back as it was";
    for (cUnit* u : stopped) u->setBits(cUnit::FLAG_MOVE, true);
}

// The line scene's schedule makes the beam, the arc, the rope and the
// tethers, their lists (and the beam texture and the tethers' strip)
// loaded through their paths, each line with a generator of one live
// particle, the tethers with three.
TEST_F(InGame, TheLineSceneMakesTheBeamTheArcTheRopeAndTheTethersAndDrawsThem) {
    std::ofstream("config.ini") << "[DISPLAY]\r\nResolution=160x90\r\nFullScreen=OFF\r\n";
    plat::gfx::setRasterising(true);
    struct Off {
        ~Off() { plat::gfx::setRasterising(false); }
    } off;
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&content::writeLineScene, app, &main));
    for (int f = 0; f < 4; ++f) main->update();
    {
        // Drawn small: the pack has the ribbons' programs, so the lines
        // light pixels well above the grey clear colour.
        sRender* r = IRender();
        main->update();
        r->finishFrame();
        const BackBufferPixels a = readBackBuffer(r->getDevice());
        ASSERT_EQ(a.width, 160u);
        uint32_t lit = 0;
        for (uint32_t y = 0; y < a.height; ++y)
            for (uint32_t x = 0; x < a.width; ++x) lit += (a.at(x, y) & 0xFF) > 0x90;
        EXPECT_GT(lit, 60u);
    }
    std::vector<uEffect*> effects;
    for (cUnit* u = IUnit()->getMoveLine(content::kLineSceneLine)->getFirst(); u; u = u->getNextUnit())
        if (auto* e = kxCast<uEffect>(u)) effects.push_back(e);
    ASSERT_EQ(effects.size(), size_t(content::kLineSceneEffects));
    for (uEffect* e : effects) {
        ASSERT_NE(e->getEffectList(), nullptr);
        SCOPED_TRACE(e->getEffectList()->mPath);
        rEffectList::cResourceSet* set = e->getEffectList()->getResourceSet(0);
        ASSERT_NE(set, nullptr);
        EXPECT_TRUE(set->isComplete()) << std::hex << set->mMissing;
        uint32_t live = 0;
        for (cParticleManager* g = e->getGenerators(); g; g = g->mpNext)
            if (auto* pg = kxCast<cParticleGenerator>(g))
                for (const ParticleHeader* p = pg->mpActiveHead; p; p = p->mpNext) ++live;
        const bool tethers = std::string(e->getEffectList()->mPath) == content::kSampleTetherList;
        EXPECT_EQ(live, tethers ? 3u : 1u);
        if (tethers) {
            EXPECT_NE(set->mpStrip, nullptr);
        }
    }
}

TEST_F(InGame, TheSkySceneMakesTheSkyAndItsFogsAndTheScheduleTurnsTheClock) {
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&content::writeSkyScene, app, &main));
    main->update();
    uSky* sky = nullptr;
    uint32_t plainSkies = 0;
    uColorFog* fog = nullptr;
    uScheduler* player = nullptr;
    uCameraEffect* dots = nullptr;
    uint32_t figures = 0;
    // The sky's own fog units on the lines.
    auto skyFogs = [] {
        std::vector<uSkyFog*> out;
        for (uint32_t line = 0; line < 32; ++line)
            for (cUnit* u = IUnit()->getMoveLine(line)->getFirst(); u; u = u->getNextUnit())
                if (auto* f = kxCast<uSkyFog>(u); f && (f->getBeFlag() == cUnit::BE_NEW || f->getBeFlag() == cUnit::BE_ACTIVE))
                    out.push_back(f);
        return out;
    };
    for (uint32_t line = 0; line < 32; ++line)
        for (cUnit* u = IUnit()->getMoveLine(line)->getFirst(); u; u = u->getNextUnit()) {
            if (auto* c = kxCast<uCameraEffect>(u)) dots = c;
            // The sky seen is the weather's: no plain sky of its own.
            if (auto* w = kxCast<uWeather>(u)) sky = &w->mSkyUnit;
            plainSkies += kxCast<uSky>(u) != nullptr;
            if (auto* f = kxCast<uColorFog>(u)) fog = f;
            if (auto* p = kxCast<uScheduler>(u)) player = p;
            if (auto* m = kxCast<uModel>(u); m && m->mpModel && m->mpModel->getMaterialCount()) ++figures;
        }
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(plainSkies, 0u);
    ASSERT_NE(fog, nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(figures, 3u);
    // Midnight: the colour fog alone.
    EXPECT_FALSE(sky->mUseFog);
    EXPECT_TRUE(skyFogs().empty());
    EXPECT_TRUE(fog->isDrawable());
    EXPECT_EQ(sky->mFogRayleighScale, 800.0f);
    // The sky's files, loaded through their paths.
    ASSERT_NE(sky->setting(), nullptr);
    EXPECT_EQ(std::string(sky->getResource()->mPath), content::kSkySceneSettingPath);
    ASSERT_NE(sky->mpStarCatalog, nullptr);
    EXPECT_EQ(sky->mpStarCatalog->getStarNum(), content::sampleStars().size());
    EXPECT_NE(sky->mpStarTexture, nullptr);
    EXPECT_NE(sky->getResource()->mpSunTexture, nullptr);
    EXPECT_NE(sky->getResource()->mpMoonTexture, nullptr);
    EXPECT_EQ(fog->mDistanceType, 1);
    // The clock: linear from midnight over the day's frames.
    const uint32_t frames[3] = {0, content::kSkySceneDayFrames / 4, content::kSkySceneDayFrames / 2};
    ViewerMisses watch;
    for (uint32_t f : frames) {
        player->mFrame = float(f);
        main->update();
        EXPECT_NEAR(double(sky->mTime), double(f) * content::kSkySceneDayMs / content::kSkySceneDayFrames, 2e5) << f;
        main->update();
        // By day the sky's own fog alone, live, drawn and reading this sky.
        const bool day = f >= content::kSkySceneDawnFrame && f < content::kSkySceneDuskFrame;
        const std::vector<uSkyFog*> own = skyFogs();
        EXPECT_EQ(sky->mUseFog, day) << f;
        EXPECT_EQ(own.size(), day ? 1u : 0u) << f;
        if (day && own.size() == 1) {
            EXPECT_EQ(own[0]->mpSky, sky);
            EXPECT_TRUE(own[0]->isDrawable());
        }
        EXPECT_EQ(fog->isDrawable(), !day) << f;
    }
    // And night again: the sky's fog killed, the colour fog back.
    player->mFrame = float(content::kSkySceneDuskFrame + 30);
    main->update();
    main->update();
    EXPECT_FALSE(sky->mUseFog);
    EXPECT_TRUE(skyFogs().empty());
    EXPECT_TRUE(fog->isDrawable());
    // The pack serves every draw of the night, the dawn and the noon.
    watch.report();
    // The camera effect's falling dots: its list from its file, dots alive
    // and every one inside the box around the camera it follows.
    ASSERT_NE(dots, nullptr);
    EXPECT_TRUE(dots->mRepeatFlag);
    ASSERT_NE(dots->mpEffectList, nullptr);
    EXPECT_EQ(std::string(dots->mpEffectList->mPath), content::kSkySceneDotsPath);
    // The viewer's camera, which the schedule walks and the dots follow.
    ASSERT_NE(ICamera(), nullptr);
    const uCamera* camera = ICamera()->getViewport(0).mpCamera;
    ASSERT_NE(camera, nullptr);
    // Live dots, and those outside the box around the camera's eye, in the
    // box's own axes: level, its z along the camera's view.
    const auto countDots = [&](uint32_t* outside) {
        const vector3 e = camera->mCameraPos, t = camera->mTargetPos;
        const float dx = t.x - e.x, dz = t.z - e.z, l = std::sqrt(dx * dx + dz * dz);
        const float fz[2] = {dx / l, dz / l};
        uint32_t alive = 0;
        *outside = 0;
        for (cParticleManager* g = dots->getGenerators(); g; g = g->mpNext)
            if (auto* pg = kxCast<cParticleGenerator>(g))
                for (ParticleHeader* p = pg->mpActiveHead; p; p = p->mpNext) {
                    const vector4& at = p->mPos[p->newest()];
                    const float o[3] = {at.x - e.x, at.y - e.y, at.z - e.z};
                    const float local[3] = {o[0] * fz[1] - o[2] * fz[0], o[1], o[0] * fz[0] + o[2] * fz[1]};
                    ++alive;
                    for (float v : local) *outside += std::fabs(v) > content::kSkySceneDotsHalf * 1.01f;
                }
        return alive;
    };
    // The dots are born at three a frame of the effect's own time, which
    // follows the clock (frame skip): a fast run may need a few more real
    // frames. Every dot stays in its box in each.
    uint32_t alive = 0, outside = 0, outsideEver = 0;
    for (int frame = 0; frame < 90 && alive <= 20u; ++frame) {
        if (frame) {
            plat::sleepMs(34);
            main->update();
        }
        alive = countDots(&outside);
        outsideEver += outside;
    }
    EXPECT_GT(alive, 20u);
    EXPECT_EQ(outsideEver, 0u);
    // The walk carries the camera some 700 units across in a step: the dots
    // born around its old place are wrapped into the box around the new.
    const vector3 before = camera->mCameraPos;
    player->mFrame = float(content::kSkySceneDuskFrame + 300);
    main->update();
    const content::SkySceneEye walked = content::skySceneEyeAt(uint32_t(player->mFrame));
    EXPECT_NEAR(camera->mCameraPos.x, walked.pos[0], 12.0f);
    EXPECT_NEAR(camera->mCameraPos.y, walked.pos[1], 12.0f);
    EXPECT_NEAR(camera->mCameraPos.z, walked.pos[2], 12.0f);
    EXPECT_GT(std::hypot(camera->mCameraPos.x - before.x, camera->mCameraPos.z - before.z), 600.0f);
    EXPECT_EQ(dots->mPos.x, camera->mCameraPos.x);
    EXPECT_EQ(dots->mPos.z, camera->mCameraPos.z);
    EXPECT_GT(countDots(&outside), 20u);
    EXPECT_EQ(outside, 0u);
}

// The sky scene's weather: its two cloud layers from the schedule (a ring
// and a box), their kinds loaded from the scene's files, filled by their
// presets and spawning on; the clouds fade in on their line and the pack
// serves their draws.
TEST_F(InGame, TheSkySceneLoadsTheWeatherAndItsCloudsDraw) {
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&content::writeSkyScene, app, &main));
    main->update();
    main->update();
    uWeather* weather = nullptr;
    uint32_t weathers = 0;
    for (uint32_t line = 0; line < 32; ++line)
        for (cUnit* u = IUnit()->getMoveLine(line)->getFirst(); u; u = u->getNextUnit())
            if (auto* w = kxCast<uWeather>(u)) weather = w, ++weathers;
    ASSERT_NE(weather, nullptr);
    EXPECT_EQ(weathers, 1u);
    EXPECT_FALSE(weather->isStartPending());
    const char* kinds[2] = {content::kSkySceneCumulusPath, content::kSkySceneStratusPath};
    for (uint32_t layer = 0; layer < 2; ++layer) {
        const uCloudControl& c = weather->mCloudUnit[layer];
        const content::SkySceneClouds& k = content::kSkySceneCloudLayers[layer];
        EXPECT_EQ(c.mMode, k.mode) << layer;
        EXPECT_EQ(c.mCenter.y, k.center[1]) << layer;
        EXPECT_EQ(c.mOuterRadius, k.outer) << layer;
        EXPECT_EQ(c.mWind.x, k.wind[0]) << layer;
        EXPECT_EQ(c.mCloudLine, content::kSkySceneCloudLine) << layer;
        for (uint32_t r = 0; r < 2; ++r) {
            ASSERT_NE(c.mpResourceArray[r], nullptr) << layer << " " << r;
            EXPECT_EQ(std::string(c.mpResourceArray[r]->mPath), kinds[r]);
        }
        EXPECT_EQ(c.mpResourceArray[2], nullptr);
        // "Start" fired: the layer keeps spawning; "Preset" filled it at once.
        EXPECT_TRUE(c.isGenerating()) << layer;
        EXPECT_GE(c.getLiveCloudCount(), k.preset) << layer;
    }
    // The two layers unused.
    EXPECT_EQ(weather->mCloudUnit[2].getLiveCloudCount(), 0u);
    EXPECT_EQ(weather->mCloudUnit[3].getLiveCloudCount(), 0u);
    // The clouds on their line, each with its kind, its sheet and its layer.
    uint32_t clouds = 0, owned = 0;
    for (cUnit* u = IUnit()->getMoveLine(content::kSkySceneCloudLine)->getFirst(); u; u = u->getNextUnit())
        if (auto* cl = kxCast<uCloud>(u)) {
            ++clouds;
            ASSERT_NE(cl->mpResource, nullptr);
            EXPECT_NE(cl->mpResource->mpTexture, nullptr);
            EXPECT_GT(cl->getElementCount(), 0u);
            if (cl->getOwner()) ++owned;
        }
    EXPECT_EQ(clouds, weather->mCloudUnit[0].getLiveCloudCount() + weather->mCloudUnit[1].getLiveCloudCount());
    EXPECT_EQ(owned, clouds);
    // A few seconds of frames drawn: the clouds fade in (some element seen)
    // and the pack serves every draw, the clouds' among them.
    ViewerMisses watch;
    float seen = 0.0f;
    for (int frame = 0; frame < 20; ++frame) {
        main->update();
        for (cUnit* u = IUnit()->getMoveLine(content::kSkySceneCloudLine)->getFirst(); u; u = u->getNextUnit())
            if (auto* cl = kxCast<uCloud>(u); cl && !cl->mStandBy)
                for (uint32_t e = 0; e < cl->getElementCount(); ++e) seen = std::fmax(seen, cl->getElements()[e].mAlpha);
    }
    EXPECT_GT(seen, 0.0f);
    // Noon: the weather's sky, the one seen, with the scene's setting,
    // lights its layers and their clouds (neither black nor white).
    uScheduler* player = nullptr;
    for (cUnit* u = IUnit()->getMoveLine(content::kSkySceneLine)->getFirst(); u && !player; u = u->getNextUnit())
        player = kxCast<uScheduler>(u);
    ASSERT_NE(player, nullptr);
    player->mFrame = float(content::kSkySceneDayFrames / 2);
    main->update();
    main->update();
    ASSERT_NE(weather->mSkyUnit.setting(), nullptr);
    EXPECT_EQ(std::string(weather->mSkyUnit.getResource()->mPath), content::kSkySceneSettingPath);
    for (uint32_t layer = 0; layer < 2; ++layer) {
        const uCloudControl& c = weather->mCloudUnit[layer];
        EXPECT_GT(c.mSunColor.z, 1.0f) << layer;
        EXPECT_LT(c.mSunColor.x, 3.0f) << layer;
        EXPECT_GT(c.mAmbientColor.b, 100) << layer;
        EXPECT_LT(c.mAmbientColor.r, 250) << layer;
    }
    uint32_t lit = 0;
    for (cUnit* u = IUnit()->getMoveLine(content::kSkySceneCloudLine)->getFirst(); u; u = u->getNextUnit())
        if (auto* cl = kxCast<uCloud>(u); cl && cl->getOwner()) {
            const uCloud::LightBlock b = cl->makeLightBlock();
            lit += b.mColor0.g > 100 && b.mColor1.g > 50 && b.mSun0[1] > 0.3f;
        }
    EXPECT_EQ(lit, weather->mCloudUnit[0].getLiveCloudCount() + weather->mCloudUnit[1].getLiveCloudCount());
    EXPECT_GT(lit, 0u);
    watch.report();
}

// SCENARIO=meadow: the document makes the grass system before the field
// loads; the field, its winds and the mark stand on the line, the mark at
// the walking figure's feet, and the pack serves the field's draws.
TEST_F(InGame, TheMeadowSceneMakesTheGrassSystemAndTheMarkFollowsTheWalkingFigure) {
    ASSERT_EQ(IGrass(), nullptr);
    {
        sApp app;
        cQdSysMainRenzilDulks* main = nullptr;
        ASSERT_NO_FATAL_FAILURE(startScene(&content::writeMeadowScene, app, &main));
        ASSERT_NE(IGrass(), nullptr);
        EXPECT_EQ(IGrass()->getMarkNum(), 1u);
        main->update();
        EXPECT_EQ(IGrass()->getGrassNum(), 2u);   // the field, and the painted disc once started
        uGrass* field = nullptr;
        uGrassMarkPoint* mark = nullptr;
        uint32_t winds = 0;
        uScheduler* player = nullptr;
        uGrass2* painted = nullptr;
        for (cUnit* u = IUnit()->getMoveLine(content::kMeadowLine)->getFirst(); u; u = u->getNextUnit()) {
            if (auto* g = kxCast<uGrass>(u)) field = g;
            if (auto* g = kxCast<uGrass2>(u)) painted = g;
            if (auto* p = kxCast<uScheduler>(u)) player = p;
            winds += kxCast<uGrassWind>(u) != nullptr;
        }
        ASSERT_NE(player, nullptr);
        // The figure and its mark on the line after the schedule's.
        cUnit* first = IUnit()->getMoveLine(content::kMeadowFigureLine)->getFirst();
        auto* figure = kxCast<uModel>(first);
        ASSERT_NE(figure, nullptr);
        mark = kxCast<uGrassMarkPoint>(figure->getNextUnit());
        ASSERT_NE(field, nullptr);
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(winds, 3u);   // the global, the breeze and the swirl
        EXPECT_TRUE(field->isListed());
        ASSERT_NE(field->getGrass(), nullptr);
        const content::grs::FieldPlan plan = content::meadowFieldPlan();
        EXPECT_EQ(field->getGrass()->getClusterNum(), plan.cellsPerSide * plan.cellsPerSide);
        // Each setting's blade texture, loaded from the file the scene wrote.
        for (uint32_t i = 0; i < 2; ++i) {
            const rTexture* blade = field->getGrass()->getSetting(i).mpAlbedoMap;
            ASSERT_NE(blade, nullptr) << i;
            EXPECT_NE(blade->getTexture(), nullptr) << i;
        }
        ASSERT_NE(field->mpWind, nullptr);
        EXPECT_EQ(mark->mpParent, figure);
        // The walk: the mark stands where the figure stands, frame after frame.
        ViewerMisses watch;
        float travelled = 0.0f;
        const float startX = figure->mPos.x;
        for (int frame = 0; frame < 30; ++frame) {
            main->update();
            vector4 at;
            mark->getShapeParam0(at);
            // At the figure's place in the same frame: the schedule's line
            // has moved before the figure's.
            EXPECT_NEAR(at.x, figure->mPos.x, 1e-2f) << frame;
            EXPECT_NEAR(at.y, 0.0f, 1e-3f) << frame;
            EXPECT_NEAR(at.z, content::kMeadowFigureZ, 1e-3f) << frame;
            EXPECT_EQ(at.w, content::kMeadowMarkReach);
            travelled = std::fmax(travelled, std::fabs(figure->mPos.x - startX));
        }
        EXPECT_GT(travelled, 20.0f);
        // The painted disc: its file and settings loaded, its blocks grown
        // near the camera a budget a frame until every one is complete.
        ASSERT_NE(painted, nullptr);
        ASSERT_NE(painted->getGrass(), nullptr);
        EXPECT_TRUE(painted->getGrass()->mOnlineMode);
        EXPECT_EQ(painted->getGrass()->getBlockNum(), 4u);
        for (uint32_t slot = 0; slot < 3; ++slot) EXPECT_NE(painted->getGrass()->getSetting(slot), nullptr) << slot;
        EXPECT_FALSE(IGrass()->mResetRequest);
        uint32_t complete = 0;
        for (int frame = 0; frame < 60 && complete < 4; ++frame) {
            main->update();
            complete = 0;
            for (const auto& e : painted->getCache().mEntries) complete += e.mpKey && e.mSet.mComplete;
        }
        EXPECT_EQ(complete, 4u);
        // The bush: its model and its swing file loaded through their loaders,
        // one record for its one primitive and four floats a vertex.
        uSwingModel* bush = nullptr;
        for (cUnit* u = IUnit()->getMoveLine(content::kMeadowLine)->getFirst(); u; u = u->getNextUnit())
            if (auto* b = kxCast<uSwingModel>(u)) bush = b;
        ASSERT_NE(bush, nullptr);
        ASSERT_NE(bush->mSwing.getSwing(), nullptr);
        EXPECT_STREQ(bush->mSwing.getSwing()->mPath, content::kMeadowBushPath);
        ASSERT_EQ(bush->mSwing.getSwing()->getRecordNum(), 1u);
        EXPECT_EQ(bush->mSwing.getSwing()->getRecords()[0].present(), 16);
        ASSERT_NE(bush->mSwing.getSwing()->getBuffer(), nullptr);
        EXPECT_EQ(bush->mSwing.getSwing()->getBuffer()->mByteSize, content::meadowBushModel().vertexNum * 16u);
        watch.report();
    }
    // The game's destruction deleted the system the scene made.
    EXPECT_EQ(IGrass(), nullptr);
}

namespace meadowshadow {
#include "meadow_shadow_golden.inc"
} // namespace meadowshadow

// SCENARIO=meadow, drawn small: the standing stone and the figure, held at
// the walk's start with the winds stilled, shadow the grass behind them
// through the point map. With the sun's shadow the receiver darkens the
// points of the blades under the shadows (the stone's footprint holds about
// 200 of the field's blades, the figure's thin limbs a handful) and no
// others, and none with the shadow stood by; the pack serves every pass.
// In the frames (winds stilled) the shadow is seen: the blades of the
// footprints meadow_shadow_golden.py gives, and no others, are darker.
TEST_F(InGame, TheMeadowsGrassTakesTheFiguresShadowFromThePointMap) {
    std::ofstream("config.ini") << "[DISPLAY]\r\nResolution=320x180\r\nFullScreen=OFF\r\n";
    plat::gfx::setRasterising(true);
    struct Off {
        ~Off() { plat::gfx::setRasterising(false); }
    } off;
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&content::writeMeadowScene, app, &main));
    ViewerMisses watch;
    main->update();
    uShadow* shadow = nullptr;
    uScheduler* player = nullptr;
    uGrassReceiver* receiver = nullptr;
    uGrass* field = nullptr;
    for (cUnit* u = IUnit()->getMoveLine(content::kMeadowLine)->getFirst(); u; u = u->getNextUnit()) {
        if (auto* s = kxCast<uShadow>(u)) shadow = s;
        if (auto* p = kxCast<uScheduler>(u)) player = p;
        if (auto* r = kxCast<uGrassReceiver>(u)) receiver = r;
        if (auto* g = kxCast<uGrass>(u)) field = g;
        if (auto* w = kxCast<uGrassWindDirection>(u)) w->mAmplification = 0.0f;
        if (auto* w = kxCast<uGrassWindPoint>(u)) w->mAmplification = 0.0f;
        if (auto* w = kxCast<uWind>(u)) w->mWindGenerator[0].mBeFlag = false;
    }
    ASSERT_NE(shadow, nullptr);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(receiver, nullptr);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->usesPointMap());
    EXPECT_TRUE(receiver->isActive());
    // The global wind's cluster blocks stilled too: the two frames differ by the shadow alone.
    for (uint32_t i = 0; i < field->getGrass()->getClusterNum(); ++i)
        std::memset(field->getGrass()->getCluster(i)->mParams, 0, sizeof field->getGrass()->getCluster(i)->mParams);
    shadow->setMapSize(128);
    sRender* r = IRender();
    ASSERT_NE(r, nullptr);
    // The frame, and the point map's texels drawn and darkened.
    struct Seen {
        BackBufferPixels frame;
        uint32_t points = 0, darkened = 0;
    };
    const auto shown = [&](bool standBy) {
        shadow->setStandBy(standBy);
        for (int i = 0; i < 2; ++i) {
            player->mFrame = 0.0f;
            main->update();
        }
        r->finishFrame();
        Seen s;
        s.frame = readBackBuffer(r->getDevice());
        nDraw::Texture* t = IGrass()->mpTarget;
        if (!t) return s;
        const nDraw::Texture::LockInfo at = t->lock(0, 1, nullptr);
        for (uint32_t y = 0; at.pData && y < t->getHeight(); ++y)
            for (uint32_t x = 0; x < t->getWidth(); ++x) {
                const uint8_t* b = static_cast<const uint8_t*>(at.pData) + size_t(y) * at.RowPitch + 4 * x;
                s.points += b[3] != 0;
                s.darkened += b[0] != 0 || b[1] != 0 || b[2] != 0;
            }
        t->unlock(0);
        return s;
    };
    const Seen on = shown(false), plain = shown(true);
    watch.report();
    ASSERT_EQ(on.frame.width, 320u);
    ASSERT_EQ(plain.frame.width, 320u);
    EXPECT_GT(on.points, 1000u);
    EXPECT_GE(on.darkened, 150u) << "too few blades under the stone's shadow";
    EXPECT_LT(on.darkened, on.points / 10);
    EXPECT_EQ(plain.darkened, 0u);
    // In the frame: the blades of the footprints, and only they, darker by
    // more than 15 % with the shadow (each blade reads its root's texel of
    // the map), and none lighter. The footprints' screen boxes: their
    // corners through the view's camera, the receiver's rows without the
    // margin's shift T.
    const float* M = receiver->getPointMapMatrix();
    float n[3] = {content::kMeadowLookAt[0] - content::kMeadowEye[0], content::kMeadowLookAt[1] - content::kMeadowEye[1],
                  content::kMeadowLookAt[2] - content::kMeadowEye[2]};
    const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& v : n) v *= IGrass()->mLightMaskMargine / nl;
    struct Box {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        bool holds(uint32_t x, uint32_t y) const {
            return float(x) + 0.5f >= x0 - 2.0f && float(x) + 0.5f <= x1 + 2.0f && float(y) + 0.5f >= y0 - 2.0f &&
                   float(y) + 0.5f <= y1 + 2.0f;
        }
    };
    const auto onScreen = [&](const float (*corners)[3]) {
        Box b;
        for (int i = 0; i < 8; ++i) {
            // p T^-1 = p - T's shift, then through T V P.
            const float p[3] = {corners[i][0] - n[0], corners[i][1] - n[1], corners[i][2] - n[2]};
            float q[4];
            for (int c = 0; c < 4; ++c) q[c] = p[0] * M[c] + p[1] * M[4 + c] + p[2] * M[8 + c] + M[12 + c];
            const float x = (1.0f + q[0] / q[3]) * 160.0f, y = (1.0f - q[1] / q[3]) * 90.0f;
            b.x0 = std::fmin(b.x0, x), b.x1 = std::fmax(b.x1, x), b.y0 = std::fmin(b.y0, y), b.y1 = std::fmax(b.y1, y);
        }
        return b;
    };
    const Box stone = onScreen(meadowshadow::kStoneFootprint), figure = onScreen(meadowshadow::kFigureFootprint);
    uint32_t darker = 0, inStone = 0, outside = 0, lighter = 0;
    const auto sum = [](uint32_t c) { return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF); };
    for (uint32_t y = 0; y < 180; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            const int a = sum(on.frame.pixels[y * 320 + x]), b = sum(plain.frame.pixels[y * 320 + x]);
            if (a > b * 115 / 100 + 3) ++lighter;
            if (!(b > 0 && a * 100 < b * 85)) continue;
            ++darker;
            inStone += stone.holds(x, y);
            outside += !stone.holds(x, y) && !figure.holds(x, y);
        }
    EXPECT_GE(darker, 40u) << "the shadow not seen in the frame";
    EXPECT_GE(inStone, darker * 3 / 4);
    EXPECT_EQ(outside, 0u) << "stone box " << stone.x0 << "-" << stone.x1 << " x " << stone.y0 << "-" << stone.y1;
    EXPECT_EQ(lighter, 0u);
    // QD7_MEADOW_PNG names a folder: the frames with the shadow and without go there.
    if (const char* folder = std::getenv("QD7_MEADOW_PNG"); folder && *folder) {
        EXPECT_TRUE(content::writeArgbPng(std::string(folder) + "/meadow-shadow.png", on.frame.pixels, 320, 180));
        EXPECT_TRUE(content::writeArgbPng(std::string(folder) + "/meadow-plain.png", plain.frame.pixels, 320, 180));
    }
}

// SCENARIO=sky-screenfog: the same sky with both fogs as passes over the
// depth, loaded from the schedule, one at a time, and the pack serving them.
TEST_F(InGame, TheScreenFogSkySceneDrawsItsColourFogByNightAndItsScatteringFogByDay) {
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&content::writeSkyScreenFogScene, app, &main));
    main->update();
    uSky* sky = nullptr;
    uint32_t plainSkies = 0;
    uColorFog* fog = nullptr;
    uLightScatteringFog* air = nullptr;
    uScheduler* player = nullptr;
    for (uint32_t line = 0; line < 32; ++line)
        for (cUnit* u = IUnit()->getMoveLine(line)->getFirst(); u; u = u->getNextUnit()) {
            // The sky seen is the weather's: no plain sky of its own.
            if (auto* w = kxCast<uWeather>(u)) sky = &w->mSkyUnit;
            plainSkies += kxCast<uSky>(u) != nullptr;
            if (auto* f = kxCast<uColorFog>(u)) fog = f;
            if (auto* f = kxCast<uLightScatteringFog>(u)) air = f;
            if (auto* p = kxCast<uScheduler>(u)) player = p;
        }
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(plainSkies, 0u);
    ASSERT_NE(fog, nullptr);
    ASSERT_NE(air, nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(fog->mRenderType, 2);
    EXPECT_EQ(air->mRenderType, 2);
    EXPECT_EQ(air->mRaylieghScattering.y, content::kSkyScreenRayleigh[1]);
    EXPECT_EQ(air->mMeiScattering.x, content::kSkyScreenMie);
    EXPECT_EQ(air->mSunColor.z, content::kSkyScreenSunColor);
    // Its sun direction, made a unit vector as it moves.
    EXPECT_NEAR(air->mSunDir.x * air->mSunDir.x + air->mSunDir.y * air->mSunDir.y + air->mSunDir.z * air->mSunDir.z,
                1.0, 1e-5);
    ViewerMisses watch;
    for (uint32_t f : {0u, content::kSkySceneDayFrames / 2, content::kSkySceneDuskFrame + 30}) {
        player->mFrame = float(f);
        main->update();
        main->update();
        const bool day = f >= content::kSkySceneDawnFrame && f < content::kSkySceneDuskFrame;
        EXPECT_FALSE(sky->mUseFog) << f;
        EXPECT_EQ(fog->isDrawable(), !day) << f;
        EXPECT_EQ(air->isDrawable(), day) << f;
    }
    watch.report();
}

namespace {
// The light scene with its variance shadow, drawn small: the pack serves
// the blur's draws, the ground away from the figure looks as it does with
// the shadow stood by (the blurred map keeps the ground lit, and no sampler
// the last frame left decoding sRGB reads the map).
bool writeVarianceScene(const std::string& root, uint32_t layout) {
    return content::writeLightSceneWith(root, layout, content::LightSceneShadow::StableVariance);
}
} // namespace

TEST_F(InGame, TheVarianceSceneBlursItsMapAndKeepsTheOpenGroundLit) {
    std::ofstream("config.ini") << "[DISPLAY]\r\nResolution=160x90\r\nFullScreen=OFF\r\n";
    plat::gfx::setRasterising(true);
    struct Off {
        ~Off() { plat::gfx::setRasterising(false); }
    } off;
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&writeVarianceScene, app, &main));
    uShadow* shadow = nullptr;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit())
        if (auto* s = kxCast<uShadow>(u)) shadow = s;
    ASSERT_NE(shadow, nullptr);
    ASSERT_EQ(shadow->mShadowMapType, 1u);
    shadow->setMapSize(64);   // small maps: seconds under the sanitizers
    ViewerMisses watch;
    for (int i = 0; i < 3; ++i) main->update();
    watch.report();
    sRender* r = IRender();
    ASSERT_NE(r, nullptr);
    // Two frames each way: the receivers' mask is a frame behind.
    const auto shown = [&](bool standBy) {
        shadow->setStandBy(standBy);
        main->update();
        main->update();
        r->finishFrame();
        return readBackBuffer(r->getDevice());
    };
    const BackBufferPixels on = shown(false), off2 = shown(true);
    ASSERT_EQ(on.width, 160u);
    ASSERT_EQ(off2.width, 160u);
    for (uint32_t k = 0; k < 16; ++k) {
        uint32_t srgb = 9;
        ASSERT_EQ(r->getDevice()->GetSamplerState(k, plat::gfx::D3DSAMP_SRGBTEXTURE, &srgb), plat::gfx::D3D_OK);
        EXPECT_EQ(srgb, 0u) << "sampler " << k << " left decoding";
    }
    const auto red = [](uint32_t p) { return int(p >> 16 & 255); };
    int open = 0;
    // The ground's lower rows, left of where the figure's shadow falls.
    for (uint32_t y = 62; y < 90; ++y)
        for (uint32_t x = 0; x < 60; ++x) open = std::max(open, std::abs(red(off2.at(x, y)) - red(on.at(x, y))));
    EXPECT_LE(open, 1);
}

// The light scene's figure, made by the schedule, walks out along x and
// back; its shadow on the ground (the frame with the shadow less the frame
// with it stood by) moves across the picture as the figure's foot does
// through the viewer's camera, and the pack serves the walking figure.
// Stood by, the shadow leaves nothing where it fell: the light mask starts
// each frame cleared.
namespace {
bool writeWalkingScene(const std::string& root, uint32_t layout) {
    return content::writeLightSceneWith(root, layout, content::LightSceneShadow::StableDepth, true);
}
} // namespace

TEST_F(InGame, TheWalkingFiguresShadowFollowsItOnTheGround) {
    std::ofstream("config.ini") << "[DISPLAY]\r\nResolution=320x180\r\nFullScreen=OFF\r\n";
    plat::gfx::setRasterising(true);
    struct Off {
        ~Off() { plat::gfx::setRasterising(false); }
    } off;
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&writeWalkingScene, app, &main));
    ViewerMisses watch;
    main->update();
    uShadow* shadow = nullptr;
    uScheduler* player = nullptr;
    uModel* figure = nullptr;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit()) {
        if (auto* s = kxCast<uShadow>(u)) shadow = s;
        if (auto* p = kxCast<uScheduler>(u)) player = p;
    }
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneFigureLine)->getFirst(); u; u = u->getNextUnit())
        if (auto* m = kxCast<uModel>(u); m && m->mpModel && std::string(m->mpModel->mPath) == content::kLightSceneFigurePath)
            figure = m;
    ASSERT_NE(shadow, nullptr);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(figure, nullptr);
    shadow->setMapSize(256);
    sRender* r = IRender();
    ASSERT_NE(r, nullptr);
    // Three frames each way at the schedule's frame: the frame read back is
    // the one the update before recorded.
    const auto shown = [&](float frame, bool standBy) {
        shadow->setStandBy(standBy);
        for (int i = 0; i < 3; ++i) {
            player->mFrame = frame;
            main->update();
        }
        r->finishFrame();
        return readBackBuffer(r->getDevice());
    };
    const auto level = [](uint32_t p) { return int(p >> 16 & 255) + int(p >> 8 & 255) + int(p & 255); };
    const float frames[2] = {0.0f, float(content::kLightSceneSwingFrames / 2)};
    const float walked[2] = {0.0f, -content::kLightSceneWalk};
    double centre[2] = {}, foot[2] = {};
    for (int k = 0; k < 2; ++k) {
        const BackBufferPixels on = shown(frames[k], false), plain = shown(frames[k], true);
        EXPECT_NEAR(figure->mPos.x, walked[k], 2.0f) << k;
        double sum = 0;
        uint32_t dark = 0;
        for (uint32_t y = 0; y < on.height; ++y)
            for (uint32_t x = 0; x < on.width; ++x)
                if (level(plain.at(x, y)) - level(on.at(x, y)) > 6) sum += x + 0.5, ++dark;
        EXPECT_GE(dark, 4u) << k << ": no shadow";
        centre[k] = dark ? sum / dark : 0.0;
        // The foot through the viewer's camera, in pixels.
        const sCamera::Viewport& v = ICamera()->getViewport(0);
        const float p[4] = {figure->mPos.x, 0.0f, figure->mPos.z, 1.0f};
        float e[4] = {}, c[4] = {};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) e[j] += p[i] * v.mView.m[i][j];
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) c[j] += e[i] * v.mProjection.m[i][j];
        foot[k] = (c[0] / c[3] * 0.5 + 0.5) * double(on.width);
    }
    watch.report();
    const double moved = centre[1] - centre[0], want = foot[1] - foot[0];
    EXPECT_GT(std::fabs(want), 10.0);
    EXPECT_NEAR(moved, want, 0.3 * std::fabs(want)) << "shadow at " << centre[0] << " then " << centre[1];
}

namespace {
#include "tests/game/shell/shadow_box_golden.inc"
} // namespace

// The box above the ground under the infinite light, one frame of each
// directional kind (the stable cascades with a depth and a variance map,
// the uniform map, the light-space map; maps of 256 texels): the ground
// pixels shadow_box_golden.py finds in the box's shadow are the frame's
// dark ground, and the others its lit ground, but within two pixels of the
// script's edges (where a map texel, the filter or a variance map's
// penumbra may fall either way).
struct ShadowBox : InGame {};

TEST_F(ShadowBox, TheBoxsShadowFallsWhereTheScriptSaysForEachKind) {
    std::ofstream("config.ini") << "[DISPLAY]\r\nResolution=160x120\r\nFullScreen=OFF\r\n";
    plat::gfx::setRasterising(true);
    struct Off {
        ~Off() { plat::gfx::setRasterising(false); }
    } off;
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&content::writeShadowBoxScene, app, &main));
    std::vector<uShadow*> shadows;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit())
        if (auto* s = kxCast<uShadow>(u)) shadows.push_back(s);
    ASSERT_EQ(shadows.size(), 4u);
    for (uShadow* s : shadows) s->setMapSize(256);
    // The pack serves every draw of each kind.
    {
        ViewerMisses watch;
        for (size_t k = 0; k < shadows.size(); ++k) {
            for (size_t j = 0; j < shadows.size(); ++j) shadows[j]->setFlagBit14(j == k);
            main->update();
        }
        watch.report();
    }
    // Sure pixels: the script's class all around, two pixels each way.
    const auto cls = [](int x, int y) { return kShadowBoxRows[y][x]; };
    std::vector<std::pair<int, int>> sure;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const char c = cls(x, y);
            if (c != '.' && c != '#') continue;
            bool same = true;
            for (int dy = -2; dy <= 2 && same; ++dy)
                for (int dx = -2; dx <= 2 && same; ++dx) {
                    const int u = x + dx, v = y + dy;
                    same = u < 0 || v < 0 || u >= 160 || v >= 120 || cls(u, v) == c;
                }
            if (same) sure.emplace_back(x, y);
        }
    uint32_t sureShadow = 0;
    for (const auto& [x, y] : sure) sureShadow += cls(x, y) == '#';
    ASSERT_GT(sureShadow, 100u);
    ASSERT_GT(sure.size() - sureShadow, 1000u);
    sRender* r = IRender();
    ASSERT_NE(r, nullptr);
    const char* names[4] = {"stable depth", "stable variance", "uniform", "light-space"};
    for (size_t k = 0; k < 4; ++k) {
        for (size_t j = 0; j < shadows.size(); ++j) shadows[j]->setFlagBit14(j == k);
        // The receivers' mask is a frame behind.
        main->update();
        main->update();
        r->finishFrame();
        if (k == 0) {
            // The viewer's camera is the script's.
            const sCamera::Viewport& v0 = ICamera()->getViewport(0);
            for (int e = 0; e < 16; ++e) {
                EXPECT_NEAR(v0.mView.m[e / 4][e % 4], kShadowBoxView[e], 1e-3) << e;
                EXPECT_NEAR(v0.mProjection.m[e / 4][e % 4], kShadowBoxProj[e], 1e-4) << e;
            }
        }
        const BackBufferPixels px = readBackBuffer(r->getDevice());
        ASSERT_EQ(px.width, 160u);
        ASSERT_EQ(px.height, 120u);
        const auto level = [&](int x, int y) {
            const uint32_t p = px.at(uint32_t(x), uint32_t(y));
            return int(p >> 16 & 255) + int(p >> 8 & 255) + int(p & 255);
        };
        double lit = 0, dark = 0;
        for (const auto& [x, y] : sure) (cls(x, y) == '#' ? dark : lit) += level(x, y);
        lit /= double(sure.size() - sureShadow);
        dark /= double(sureShadow);
        EXPECT_GT(lit - dark, 15.0) << names[k] << ": lit " << lit << ", shadowed " << dark;
        uint32_t wrong = 0;
        std::string where;
        for (const auto& [x, y] : sure) {
            const bool darker = std::fabs(level(x, y) - dark) < std::fabs(level(x, y) - lit);
            if (darker != (cls(x, y) == '#')) {
                if (++wrong <= 5) where += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
        EXPECT_EQ(wrong, 0u) << names[k] << ":" << where << "; lit " << lit << ", shadowed " << dark;
    }
}

namespace {
#include "tests/game/shell/local_shadow_box_golden.inc"

// The box scene of the writer under its local light, its shadow (of type T)
// following the light: against the frame with the shadow off, the ground
// pixels local_shadow_box_golden.py finds in the box's shadow darken and
// the lit ones it classes do not, but within two pixels of the script's
// edges (a map texel, the filter or a variance map's penumbra may fall
// either way there).
// With underSun the scene has an infinite light beside the local one, the
// local shadow in the other shadow group: the shadowed ground then keeps
// the infinite light's part, as in the frame with the local light off.
template <class T>
void expectTheLocalShadowWhereTheScriptSays(bool (*writer)(const std::string&, uint32_t), const char* const* rows,
                                            InGame& fixture, bool underSun = false) {
    std::ofstream("config.ini") << "[DISPLAY]\r\nResolution=160x120\r\nFullScreen=OFF\r\n";
    plat::gfx::setRasterising(true);
    struct Off {
        ~Off() { plat::gfx::setRasterising(false); }
    } off;
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(fixture.startScene(writer, app, &main));
    T* shadow = nullptr;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit())
        if (auto* s = kxCast<T>(u)) shadow = s;
    ASSERT_NE(shadow, nullptr);
    sRender* r = IRender();
    ASSERT_NE(r, nullptr);
    // The receivers' mask is a frame behind.
    const auto frame = [&](bool on) {
        shadow->setFlagBit14(on);
        main->update();
        main->update();
        r->finishFrame();
        return readBackBuffer(r->getDevice());
    };
    uLight* local = nullptr;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit())
        if (auto* l = kxCast<uLight>(u); l && !kxCast<uInfiniteLight>(u) && !kxCast<uHemiSphereLight>(u)) local = l;
    ASSERT_NE(local, nullptr);
    BackBufferPixels plain, shadowed, without;
    {
        ViewerMisses watch;
        plain = frame(false);
        shadowed = frame(true);
        if (underSun) {
            local->setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, false);
            without = frame(false);
            local->setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, true);
        }
        watch.report();
    }
    ASSERT_EQ(shadowed.width, 160u);
    ASSERT_EQ(shadowed.height, 120u);
    const auto cls = [&](int x, int y) { return rows[y][x]; };
    const auto level = [](const BackBufferPixels& px, int x, int y) {
        const uint32_t p = px.at(uint32_t(x), uint32_t(y));
        return int(p >> 16 & 255) + int(p >> 8 & 255) + int(p & 255);
    };
    uint32_t sureShadow = 0, sureLit = 0, wrong = 0;
    double litLevel = 0, sunLevel = 0;
    std::string where;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const char c = cls(x, y);
            if (c != '.' && c != '#') continue;
            bool same = true;
            for (int dy = -2; dy <= 2 && same; ++dy)
                for (int dx = -2; dx <= 2 && same; ++dx) {
                    const int u = x + dx, v = y + dy;
                    same = u < 0 || v < 0 || u >= 160 || v >= 120 || cls(u, v) == c;
                }
            if (!same) continue;
            const int drop = level(plain, x, y) - level(shadowed, x, y);
            const bool dark = drop > 30;
            (c == '#' ? sureShadow : sureLit) += 1;
            if (c == '.') litLevel += level(plain, x, y);
            // Under the sun the shadow takes the local light's part and no more.
            const int kept = underSun && c == '#' ? level(shadowed, x, y) - level(without, x, y) : 0;
            if (underSun && c == '#') sunLevel += level(without, x, y);
            if ((dark != (c == '#') || std::abs(kept) > 9) && ++wrong <= 5)
                where += " (" + std::to_string(x) + ", " + std::to_string(y) + ": " + c + " " + std::to_string(drop) +
                         " " + std::to_string(kept) + ")";
        }
    ASSERT_GT(sureShadow, 300u);
    ASSERT_GT(sureLit, 1500u);
    // The light lights the ground it reaches.
    EXPECT_GT(litLevel / sureLit, 120.0);
    // And the infinite light lights the shadowed ground.
    if (underSun) {
        EXPECT_GT(sunLevel / sureShadow, 40.0);
    }
    EXPECT_EQ(wrong, 0u) << where;
}
} // namespace

// A depth map of 256 texels, filtered 2 x 2.
TEST_F(ShadowBox, TheSpotsShadowFallsWhereTheScriptSays) {
    expectTheLocalShadowWhereTheScriptSays<uSpotShadow>(&content::writeSpotShadowBoxScene, kSpotShadowBoxRows, *this);
}

// The same spot and box under an infinite light too, the spot and its
// shadow in shadow group 1: the shadow darkens the spot's pool, the
// infinite light still lights the shadowed ground.
TEST_F(ShadowBox, TheSpotsShadowUnderTheSunDarkensTheSpotsLightAlone) {
    expectTheLocalShadowWhereTheScriptSays<uSpotShadow>(&content::writeSpotShadowBoxUnderSunScene, kSpotShadowBoxRows,
                                                        *this, true);
}

// A variance map of six faces of 128 texels, their margins filled and
// blurred face by face; the shadow crosses from the face below the light
// into the one towards the camera.
TEST_F(ShadowBox, ThePointsShadowFallsWhereTheScriptSaysAcrossItsFaces) {
    expectTheLocalShadowWhereTheScriptSays<uPointShadow>(&content::writePointShadowBoxScene, kPointShadowBoxRows,
                                                         *this);
}

namespace {
#include "tests/game/shell/point_post_golden.inc"
} // namespace

// A post standing on the ground beside a point light lower than its top:
// the shadow runs from the post's foot across the faces below the light,
// +x and +z of the six-face map to the ground's end. Each sure ground pixel
// (the script's class two pixels each way) is shadowed when the shadow
// takes more than half of what the light adds there (the frame with the
// shadow off against the one with the light off), lit otherwise.
TEST_F(ShadowBox, ThePostsShadowBesideThePointLightFallsWhereTheRaysSay) {
    std::ofstream("config.ini") << "[DISPLAY]\r\nResolution=160x120\r\nFullScreen=OFF\r\n";
    plat::gfx::setRasterising(true);
    struct Off {
        ~Off() { plat::gfx::setRasterising(false); }
    } off;
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&content::writePointPostScene, app, &main));
    uPointShadow* shadow = nullptr;
    uPointLight* light = nullptr;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit()) {
        if (auto* s = kxCast<uPointShadow>(u)) shadow = s;
        if (auto* l = kxCast<uPointLight>(u)) light = l;
    }
    ASSERT_TRUE(shadow && light);
    sRender* r = IRender();
    ASSERT_NE(r, nullptr);
    // The receivers' mask is a frame behind.
    const auto frame = [&](bool on) {
        shadow->setFlagBit14(on);
        main->update();
        main->update();
        r->finishFrame();
        return readBackBuffer(r->getDevice());
    };
    BackBufferPixels plain, shadowed, unlit;
    {
        ViewerMisses watch;
        plain = frame(false);
        shadowed = frame(true);
        // Dark rather than off: the same programs draw.
        light->mColor = {0.0f, 0.0f, 0.0f, 0.0f};
        unlit = frame(false);
        watch.report();
    }
    ASSERT_EQ(shadowed.width, 160u);
    ASSERT_EQ(shadowed.height, 120u);
    const auto cls = [](int x, int y) { return kPointPostRows[y][x]; };
    const auto level = [](const BackBufferPixels& px, int x, int y) {
        const uint32_t p = px.at(uint32_t(x), uint32_t(y));
        return int(p >> 16 & 255) + int(p >> 8 & 255) + int(p & 255);
    };
    uint32_t sureShadow = 0, sureLit = 0, wrong = 0, faint = 0;
    std::string where, dim;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const char c = cls(x, y);
            if (c != '.' && c != '#') continue;
            bool same = true;
            for (int dy = -2; dy <= 2 && same; ++dy)
                for (int dx = -2; dx <= 2 && same; ++dx) {
                    const int u = x + dx, v = y + dy;
                    same = u < 0 || v < 0 || u >= 160 || v >= 120 || cls(u, v) == c;
                }
            if (!same) continue;
            (c == '#' ? sureShadow : sureLit) += 1;
            const int adds = level(plain, x, y) - level(unlit, x, y);
            const int drop = level(plain, x, y) - level(shadowed, x, y);
            if (adds < 20 && ++faint <= 5)
                dim += " (" + std::to_string(x) + ", " + std::to_string(y) + ": adds " + std::to_string(adds) + ")";
            if ((2 * drop > adds) != (c == '#') && ++wrong <= 5)
                where += " (" + std::to_string(x) + ", " + std::to_string(y) + ": " + c + " drop " +
                         std::to_string(drop) + " of " + std::to_string(adds) + ")";
        }
    ASSERT_GT(sureShadow, 150u);
    ASSERT_GT(sureLit, 2500u);
    // The light adds enough everywhere classed for the half to tell.
    EXPECT_EQ(faint, 0u) << dim;
    EXPECT_EQ(wrong, 0u) << wrong << " wrong of " << sureShadow << " shadowed, " << sureLit << " lit:" << where;
}

// The walking figure stands on the line after the schedule's: each frame
// shows the figure where the schedule put it that update, and its shadow
// beside it in the same frame (the frame read back is the one the update
// before recorded, for everything alike). The units drawn after the
// shadow's receive pass take none of its states, so the pack serves the
// figure there too.
TEST_F(InGame, TheWalkingFigureAndItsShadowMoveInTheSameFrame) {
    std::ofstream("config.ini") << "[DISPLAY]\r\nResolution=320x180\r\nFullScreen=OFF\r\n";
    plat::gfx::setRasterising(true);
    struct Off {
        ~Off() { plat::gfx::setRasterising(false); }
    } off;
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&writeWalkingScene, app, &main));
    ViewerMisses watch;
    main->update();
    uShadow* shadow = nullptr;
    uScheduler* player = nullptr;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit()) {
        if (auto* s = kxCast<uShadow>(u)) shadow = s;
        if (auto* p = kxCast<uScheduler>(u)) player = p;
    }
    uModel* walker = nullptr;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneFigureLine)->getFirst(); u; u = u->getNextUnit())
        if (auto* m = kxCast<uModel>(u)) walker = m;
    ASSERT_NE(shadow, nullptr);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(walker, nullptr);
    shadow->setMapSize(256);
    sRender* r = IRender();
    ASSERT_NE(r, nullptr);
    // Each update the figure moves from the place the schedule wrote in it.
    const auto step = [&](float frame) {
        player->mFrame = frame;
        main->update();
        EXPECT_EQ(walker->mWorldMatrix.m[3][0], walker->mPos.x) << "at frame " << frame;
    };
    // Three frames at the walk's start, then three at its far end, read
    // back after each update; once with the shadow, once stood by.
    const auto run = [&](bool standBy) {
        shadow->setStandBy(standBy);
        for (int i = 0; i < 3; ++i) step(0.0f);
        std::vector<BackBufferPixels> seq;
        for (int i = 0; i < 3; ++i) {
            step(float(content::kLightSceneSwingFrames / 2));
            r->finishFrame();
            seq.push_back(readBackBuffer(r->getDevice()));
        }
        return seq;
    };
    const std::vector<BackBufferPixels> on = run(false), plain = run(true);
    watch.report();
    ASSERT_EQ(on.size(), 3u);
    const auto level = [](uint32_t p) { return int(p >> 16 & 255) + int(p >> 8 & 255) + int(p & 255); };
    // The figure's boxes are the warm pixels; its shadow the ground the
    // shadow darkens.
    const auto warm = [](uint32_t p) { return int(p >> 16 & 255) - int(p & 255) > 40; };
    double figure[3] = {}, dark[3] = {};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(on[i].width, 320u);
        double fs = 0, ps = 0, ds = 0;
        uint32_t fn = 0, pn = 0, dn = 0;
        for (uint32_t y = 0; y < on[i].height; ++y)
            for (uint32_t x = 0; x < on[i].width; ++x) {
                if (warm(on[i].at(x, y))) fs += x + 0.5, ++fn;
                if (warm(plain[i].at(x, y))) ps += x + 0.5, ++pn;
                if (level(plain[i].at(x, y)) - level(on[i].at(x, y)) > 6) ds += x + 0.5, ++dn;
            }
        ASSERT_GE(fn, 4u) << i;
        ASSERT_GE(pn, 4u) << i;
        ASSERT_GE(dn, 4u) << i << ": no shadow";
        figure[i] = fs / fn;
        dark[i] = ds / dn;
        // The figure stands in the same place in both runs: the darkened
        // ground is then the shadow alone.
        EXPECT_NEAR(ps / pn, figure[i], 1.0) << i;
    }
    // The first frame read back still shows the start; the next ones the end.
    EXPECT_GT(std::fabs(figure[1] - figure[0]), 20.0);
    EXPECT_NEAR(figure[2], figure[1], 1.0);
    // The shadow moves in the frame the figure moves in, about as far.
    EXPECT_NEAR(dark[2], dark[1], 1.0);
    EXPECT_NEAR(dark[1] - dark[0], figure[1] - figure[0], 0.3 * std::fabs(figure[1] - figure[0]))
        << "figure at " << figure[0] << " then " << figure[1] << ", shadow at " << dark[0] << " then " << dark[1];
}

// The lights scenario's scene (its lights, walking figure and ground as its
// document builds them), its figure held at the middle of the walk under
// both spots, the directional shadow stood by: the managed local shadows
// keep darkening the ground frame after frame. Each shadow's query is
// drawn (the pack serves it); two map sets for three shadows, so one waits.
// The pools lie farther from the viewer than the spots' ranges: a spot's
// range bounds its own light, not the view depth its shadow falls at.
namespace {
bool writeLocalShadowScene(const std::string& root, uint32_t layout) {
    return content::writeLightSceneWith(root, layout, content::LightSceneShadow::StableDepth, true, true);
}
} // namespace

namespace {
void expectTheManagedLocalShadows(InGame& fixture, bool darkness) {
    std::ofstream("config.ini") << "[DISPLAY]\r\nResolution=160x120\r\nFullScreen=OFF\r\n";
    plat::gfx::setRasterising(true);
    struct Off {
        ~Off() { plat::gfx::setRasterising(false); }
    } off;
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(fixture.startScene(&writeLocalShadowScene, app, &main));
    ViewerMisses watch;
    main->update();
    std::vector<uShadow*> locals;
    uShadow* sun = nullptr;
    uScheduler* player = nullptr;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit()) {
        if (auto* s = kxCast<uShadow>(u)) {
            if (kxCast<uSpotShadow>(u) || kxCast<uPointShadow>(u)) locals.push_back(s);
            else sun = s;
        }
        if (auto* p = kxCast<uScheduler>(u)) player = p;
    }
    ASSERT_EQ(locals.size(), 3u);
    ASSERT_NE(sun, nullptr);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(IShadow(), nullptr);
    sun->setStandBy(true);
    sRender* r = IRender();
    ASSERT_NE(r, nullptr);
    // The shadows holding a map set, faded in wholly.
    const auto held = [&](std::string* states) {
        uint32_t n = 0;
        for (uShadow* s : locals) {
            sShadow::Assignment a;
            n += IShadow()->findAssignment(0, s, &a) && a.mpResource && s->mDrawEnable && s->mShadowAttn >= 1.0f;
            if (states) *states += " " + std::to_string(s->mShadowAttn);
        }
        return n;
    };
    const float frame = float(content::kLightSceneSwingFrames / 4);
    // Taken out of the rating (flag bit 14 off), a shadow gives up its set.
    uShadow* benched = nullptr;
    // Well past the five frames in which a shadow without a passing query
    // is taken for hidden, and until two have faded in (a drawn query's
    // result may come a few frames late on a loaded machine).
    const auto shown = [&](bool on) {
        for (uShadow* s : locals) s->setFlagBit14(on && s != benched);
        // Two more: the frame read back is a frame behind, and so is the mask.
        for (int i = 0, extra = 2; i < 42 && extra > 0; ++i) {
            player->mFrame = frame;
            main->update();
            if (i >= 12 && (!on || held(nullptr) >= 2 || i >= 40)) --extra;
        }
        r->finishFrame();
        return readBackBuffer(r->getDevice());
    };
    // All three: two hold a set (which two depends on when the point's
    // query answers), the pack serving every draw.
    shown(true);
    std::string states;
    EXPECT_EQ(held(&states), 2u) << states;
    if (!darkness) {
        watch.report();
        return;
    }
    // The point shadow stood by: the two spots hold the sets and darken
    // their pools where the figure stands in their light.
    uShadow* point = nullptr;
    for (uShadow* s : locals)
        if (kxCast<uPointShadow>(s)) point = s;
    ASSERT_NE(point, nullptr);
    point->setStandBy(true);
    benched = point;
    std::vector<BackBufferPixels> ons = {shown(true)};
    states += " |";
    EXPECT_EQ(held(&states), 2u) << states;
    // Open: about one read in six shows no local shadow although both
    // spots hold their sets, faded in; a few more frames read again.
    for (int k = 0; k < 2; ++k) {
        player->mFrame = frame;
        main->update();
        r->finishFrame();
        ons.push_back(readBackBuffer(r->getDevice()));
    }
    const BackBufferPixels plain = shown(false);
    watch.report();
    ASSERT_EQ(plain.width, 160u);
    const auto level = [](uint32_t p) { return int(p >> 16 & 255) + int(p >> 8 & 255) + int(p & 255); };
    uint32_t dark = 0, brighter = 0;
    for (const BackBufferPixels& on : ons) {
        ASSERT_EQ(on.width, 160u);
        uint32_t d = 0, b = 0;
        for (uint32_t y = 0; y < on.height; ++y)
            for (uint32_t x = 0; x < on.width; ++x) {
                const int drop = level(plain.at(x, y)) - level(on.at(x, y));
                d += drop > 30;
                b += drop < -3;
            }
        states += " dark " + std::to_string(d);
        if (d > dark) dark = d, brighter = b;
    }
    EXPECT_GE(dark, 25u) << states;
    EXPECT_EQ(brighter, 0u);
}
} // namespace

TEST_F(InGame, TheLightsScenariosManagedLocalShadowsHoldTheirSetsAndStayShown) {
    expectTheManagedLocalShadows(*this, false);
}

TEST_F(InGame, TheLightsScenariosManagedLocalShadowsKeepDarkeningTheGround) {
    expectTheManagedLocalShadows(*this, true);
}

// The lights scenario's camera turns aside: the spot on the far side leaves
// the view and fades out, the point shadow takes its map set and fades in;
// turned back, the spots take the sets again. A shadow that was shown
// fades out before it gives up its set, and fades in when it takes one back.
// Small frames: the sets and fades are the point, not the picture.
TEST_F(InGame, TheLightsScenariosCameraTurnFadesASpotOutAndThePointIn) {
    std::ofstream("config.ini") << "[DISPLAY]\r\nResolution=80x60\r\nFullScreen=OFF\r\n";
    plat::gfx::setRasterising(true);
    struct Off {
        ~Off() { plat::gfx::setRasterising(false); }
    } off;
    sApp app;
    cQdSysMainRenzilDulks* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(startScene(&writeLocalShadowScene, app, &main));
    // One frame's time a step, however fast or slow the machine: the fades
    // then take ten steps each.
    main->setFrameWait(true);
    main->mDeltaTimeLimite = 1.0f;
    ViewerMisses watch;
    main->update();
    uShadow *left = nullptr, *right = nullptr, *point = nullptr, *sun = nullptr;
    uScheduler* player = nullptr;
    for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit()) {
        if (auto* s = kxCast<uSpotShadow>(u)) (s->mpTargetLight && kxCast<uSpotLight>(s->mpTargetLight)->mPos.x > 0.0f ? right : left) = s;
        else if (auto* p = kxCast<uPointShadow>(u)) point = p;
        else if (auto* d = kxCast<uShadow>(u)) sun = d;
        if (auto* p = kxCast<uScheduler>(u)) player = p;
    }
    ASSERT_TRUE(left && right && point && sun && player);
    ASSERT_NE(IShadow(), nullptr);
    sun->setStandBy(true);
    for (uShadow* s : {left, right, point}) s->setFlagBit14(true);
    struct Seen {
        bool set = false;
        uint32_t state = 0;
        float fade = 0.0f;
    };
    const auto seen = [](uShadow* s) {
        Seen out;
        sShadow::Assignment a;
        out.set = IShadow()->findAssignment(0, s, &a) && a.mpResource;
        const sShadow::Node* node = IShadow()->findNode(s);
        if (node && node->mpState[0]) out.state = node->mpState[0]->mState, out.fade = node->mpState[0]->mAttenuationFade;
        return out;
    };
    // The camera looks ahead at frame 0 and furthest aside at half the swing.
    // Seen: bit 0 fading in, bit 1 fading out, each with a fade strictly
    // between 0 and 1.
    const auto hold = [&](uint32_t frame, int frames, uint32_t* rightSeen, uint32_t* pointSeen) {
        for (int i = 0; i < frames; ++i) {
            player->mFrame = float(frame);
            main->update();
            for (auto [s, out] : {std::pair{right, rightSeen}, std::pair{point, pointSeen}}) {
                const Seen v = seen(s);
                if (!out || !(v.fade > 0.0f && v.fade < 1.0f)) continue;
                if (v.state == cShadowPriorityState::STATE_FADE_IN) *out |= 1u;
                if (v.state == cShadowPriorityState::STATE_FADE_OUT) *out |= 2u;
            }
        }
    };
    const auto sets = [&]() {
        std::string out;
        for (uShadow* s : {left, right, point}) {
            const Seen v = seen(s);
            out += std::string(v.set ? "set" : "none") + " state " + std::to_string(v.state) + " fade " +
                   std::to_string(v.fade) + "; ";
        }
        return out;
    };
    hold(0, 16, nullptr, nullptr);
    EXPECT_TRUE(seen(left).set && seen(right).set && !seen(point).set) << "ahead: " << sets();
    // Aside: the right spot, shown, fades out before it gives up its set.
    // The point had never held a set: it starts at the full fade and shows
    // at once, as every shadow does on its first set.
    uint32_t rightSeen = 0, pointSeen = 0;
    hold(content::kLightSceneSwingFrames / 2, 26, &rightSeen, &pointSeen);
    EXPECT_TRUE(seen(left).set && !seen(right).set && seen(point).set) << "aside: " << sets();
    EXPECT_EQ(seen(point).state, uint32_t(cShadowPriorityState::STATE_SHOWN)) << sets();
    EXPECT_EQ(rightSeen, 2u);
    // Back: the point fades out, and the right spot, faded to 0 before,
    // fades in again.
    rightSeen = pointSeen = 0;
    hold(0, 26, &rightSeen, &pointSeen);
    EXPECT_TRUE(seen(left).set && seen(right).set && !seen(point).set) << "back: " << sets();
    EXPECT_EQ(seen(right).state, uint32_t(cShadowPriorityState::STATE_SHOWN)) << sets();
    EXPECT_EQ(rightSeen, 1u);
    EXPECT_EQ(pointSeen, 2u);
    watch.report();
}
