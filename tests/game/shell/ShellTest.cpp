#include "content/ArcWriter.h"
#include "engine/scene/rShader2.h"
#include "content/SystemShaderTable.h"
#include "engine/app/sApp.h"
#include "engine/app/sSyncPoint.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/system/sGpuParticle.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/nDrawScene.h"
#include "platform/gfx/Faults.h"
#include "platform/gfx/TestAdapter.h"
#include "platform/gfx/Trace.h"
#include "game/shell/QdHeapSetup.h"
#include "game/shell/cQdSysMainRenzilDulks.h"
#include "platform/base/System.h"
#include "platform/base/TestClock.h"
#include "platform/base/VirtualMemory.h"
#include "platform/window/TestDesktop.h"
#include "platform/window/Window.h"

#include "tests/support/BackBuffer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Xvfb.h"
#include "tests/support/WrittenOnce.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class ShellUnit : public cUnit {
    KX_DECLARE_CLASS(ShellUnit, cUnit)
};
// Stands for the effect base, which has no class of its own yet.
class ShellBaseEffect : public cUnit {
    KX_DECLARE_CLASS(ShellBaseEffect, cUnit)
};
class ShellEffectUnit : public ShellBaseEffect {
    KX_DECLARE_CLASS(ShellEffectUnit, ShellBaseEffect)
};

} // namespace

KX_IMPLEMENT_CLASS(ShellUnit, cUnit)
KX_IMPLEMENT_CLASS_FLAGS(ShellBaseEffect, cUnit, "uBaseEffect", 0)
KX_IMPLEMENT_CLASS(ShellEffectUnit, ShellBaseEffect)

namespace {

// The heap set-up changes global tables: each case runs in a child.
TEST(HeapSetupDeathTest, CategoriesFollowTheMapAndHeapsAreInstalled) {
    EXPECT_EXIT(
        {
            setupGameAllocators();
            bool ok = getAllocatorCategoryCount() == 20;
            ok = ok && std::string(getAllocatorCategoryName(9)) == "RESOURCE" &&
                 std::string(getAllocatorCategoryName(18)) == "GUI" &&
                 std::string(getAllocatorCategoryName(19)) == "TEST_UNIT" && getAllocatorCategoryName(8)[0] == 0;
            ok = ok && nDraw::Texture::DTI.getCategory() == 9;        // through its scope nDraw
            ok = ok && ShellUnit::DTI.getCategory() == 11;            // below cUnit
            ok = ok && sMain::DTI.getCategory() == 0 && sApp::DTI.getCategory() == 0;
            ok = ok && cSystem::DTI.getCategory() == 10 && KxArray::DTI.getCategory() == 3;
            ok = ok && std::string(kxGetAllocator(9)->getName()) == "Resource" && kxGetAllocator(8) == kxGetAllocator(9);
            ok = ok && kxGetAllocator(16) == kxGetAllocator(11) && kxGetAllocator(3) == kxGetAllocator(2);
            ok = ok && kxGetStringAllocator() == kxGetAllocator(2);
            ok = ok && std::string(kxGetAllocator(2)->getName()) == "Array/String";
            for (uint32_t c : {0u, 4u, 6u, 7u}) ok = ok && kxGetAllocator(c) == kxGetDefaultAllocator();
            // A unit now comes from the "Unit" heap.
            KxObject* u = ShellUnit::DTI.newInstance();
            ok = ok && u && kxGetAllocator(11)->getUsedSize() > 0;
            delete u;
            std::exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(HeapSetupDeathTest, AnEffectUnitComesFromTheEffectHeap) {
    EXPECT_EXIT(
        {
            setupGameAllocators();
            bool ok = ShellEffectUnit::DTI.getCategory() == 17 && ShellBaseEffect::DTI.getCategory() == 17;
            ok = ok && std::string(kxGetAllocator(17)->getName()) == "Effect";
            const uint32_t effectUsed = kxGetAllocator(17)->getUsedSize();
            const uint32_t unitUsed = kxGetAllocator(11)->getUsedSize();
            KxObject* u = ShellEffectUnit::DTI.newInstance();
            ok = ok && u && kxGetAllocator(17)->getUsedSize() > effectUsed && kxGetAllocator(11)->getUsedSize() == unitUsed;
            delete u;
            std::exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(HeapSetupDeathTest, AHeapWithoutMemoryIsFatalAtStartUp) {
    EXPECT_EXIT(
        {
            plat::setReserveLimitForTest(0x8000000);   // the 256 MiB "Temp" heap is refused
            setupGameAllocators();
        },
        testing::ExitedWithCode(1), "Heap \"Temp\" could not get its 268435456 bytes");
}

struct InFolder : TempFolderTest {
    void onEnter() override {
        plat::clearMessagesForTest();
        // The shader system needs its object table.
        std::filesystem::create_directories("resource/system/shader");
        const std::vector<uint8_t> table = content::systemShaderTableFile();
        std::ofstream("resource/system/shader/ShaderPackage.mfx", std::ios::binary)
            .write(reinterpret_cast<const char*>(table.data()), std::streamsize(table.size()));
        // And the platform's package archive, as the sample pack has it.
        content::ArcWriter arc;
        arc.add("sc\\DX9\\package", &rShaderPackage::DTI,
                content::writeSpkg(content::kSystemRendererId, {content::sampleProgram(0x12345678)}));
        std::filesystem::create_directories("nativePC/sa/DX9");
        arc.write("nativePC/sa/DX9/package.arc");
        // No peers here: the links find nothing, whatever the machine has as serial ports.
        for (const char* port : {"QD7_COM1", "QD7_COM2", "QD7_COM3"})
            setenv(port, (std::string(dir) + "/no-" + port).c_str(), 1);
        // The boot opens the message log in D:\QD7 (a cabinet has the folder)
        // and the card's SRAM file.
        std::filesystem::create_directories(std::string(dir) + "/d/QD7");
        setenv("QD7_DRIVE_D", (std::string(dir) + "/d").c_str(), 1);
        setenv("QD7_CARD", (std::string(dir) + "/card.sram").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QD7_DRIVE_D");
        unsetenv("QD7_CARD");
        TempFolderTest::TearDown();
    }
};

using GameMain = InFolder;

TEST_F(GameMain, FrameStepCallsTheSystemsInOrder) {
    sApp app;
    ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
    auto* main = static_cast<cQdSysMainRenzilDulks*>(app.getMain());
    ASSERT_NE(main->mpUnit, nullptr);
    ASSERT_NE(main->mpSyncPoint, nullptr);
    EXPECT_EQ(main->mpSyncPoint->getPoolSize(), 2048u);
    main->setFrameWait(false);
    main->update();
    const std::vector<uint8_t> steps(main->mStepTrace, main->mStepTrace + main->mStepTraceCount);
    EXPECT_EQ(steps, (std::vector<uint8_t>{1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 14, 15, 16, 17, 18, 20,
                                           21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 36, 37, 38, 39, 40}));
    EXPECT_EQ(kxGetAllocator(19), kxGetAllocator(11));   // "TEST_UNIT" shares the unit heap
}

// The device comes from config.ini; the full-screen switch recorded at its
// creation and the entry point's anti-aliasing reset it once in the first frames.
TEST_F(GameMain, TheDeviceComesFromTheSettingsAndResetsOnceInItsFirstFrames) {
    std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=ON\r\nVSYNC=ON\r\n";
    plat::gfx::clearFaults();
    plat::gfx::resetAdapter();
    plat::gfx::startTrace(1u << 18);
    plat::setProcessorCountForTest(4);
    {
        sApp app;
        ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
        sRender* r = IRender();
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->mParallelRendering);
        EXPECT_EQ(r->mPresentInterval, 1u);
        r->setHDR(sRender::HDR_FLOAT);
        r->setDACCorrect(2);
        r->setAntiAlias(sRender::AA_MSAA4X);
        auto* main = app.getMain();
        main->setFrameWait(false);
        const uint64_t presents = plat::gfx::presentCount();
        for (int i = 0; i < 4; ++i) main->update();
        uint32_t created = 0, resets = 0;
        for (uint32_t i = 0; i < plat::gfx::traceCount(); ++i) {
            const std::string line = plat::gfx::traceLine(i);
            if (line.rfind("CreateDevice(", 0) == 0) {
                ++created;
                EXPECT_NE(line.find("1920x1080 fmt=21 windowed=0 refresh=60 interval=0x1)"), std::string::npos) << line;
            }
            if (line.rfind("Reset(", 0) == 0) ++resets;
        }
        EXPECT_EQ(created, 1u);
        EXPECT_EQ(resets, 1u);
        EXPECT_EQ(r->mChangeFlags, 0u);
        ASSERT_NE(r->mpPrimaryScene, nullptr);
        EXPECT_EQ(r->mpPrimaryScene->mMultisample, uint32_t(sRender::AA_MSAA4X));
        EXPECT_GE(plat::gfx::presentCount(), presents + 3);   // drawn by the render thread
        // Each frame is the "Common" branch, viewport 0's scene, "Overlay" and
        // "SysMenu", drawn in a scene.
        const uint32_t b = r->mBufferIndex;
        ASSERT_GE(r->getItemCount(b), 4u);
        std::set<std::string> tags;
        for (uint32_t i = 0; i < r->getItemCount(b); ++i) {
            const auto* c = reinterpret_cast<const cDraw::BranchCommand*>(
                static_cast<const uint8_t*>(r->getDrawBuffer(b)) + r->getItems(b)[i].mOffset);
            if (cDraw::kindOf(c->mHeader) == uint32_t(cDraw::CMD_BRANCH)) tags.insert(c->mpName);
        }
        EXPECT_EQ(tags, (std::set<std::string>{"Common", "Scene", "Overlay", "SysMenu"}));
        std::string last;
        uint32_t scenes = 0;
        for (uint32_t i = 0; i < plat::gfx::traceCount(); ++i) {
            const std::string line = plat::gfx::traceLine(i);
            if (line.rfind("BeginScene", 0) == 0 || line.rfind("EndScene", 0) == 0) last = line.substr(0, 8);
            if (line.rfind("Present(Device", 0) == 0 && !last.empty()) {
                EXPECT_EQ(last, "EndScene");
                ++scenes;
            }
        }
        EXPECT_GE(scenes, 3u);
        // The platform's package came in with its archive.
        ASSERT_NE(IShader2(), nullptr);
        ASSERT_GE(IShader2()->getPackageDepth(), 1u);
        EXPECT_NE(IShader2()->getPackage(0).mpPackage, nullptr);
    }
    plat::setProcessorCountForTest(0);
    plat::gfx::stopTrace();
}

#ifndef QD7_WRITE_SHADER_PACK_BINARY
#define QD7_WRITE_SHADER_PACK_BINARY "write_shader_pack"
#endif

// On the sample pack as its writer leaves it, with rasterising on, the
// frames find a program for every draw, draw with none skipped, and the back
// buffer holds the picture: the scene's clear colour, through the scene's
// copies, composition and reductions, the final image and its DAC table.
TEST_F(GameMain, OnTheSamplePackTheFramesRasteriseWithNoDrawSkipped) {
    std::string written;
    ASSERT_TRUE(written_once::shaderPack(QD7_WRITE_SHADER_PACK_BINARY, ".", &written)) << written;
    plat::gfx::clearFaults();
    plat::gfx::resetAdapter();
    plat::gfx::setRasterising(true);
    plat::gfx::startTrace(1u << 18);
    struct Restore {   // later tests expect the pure recorder, whatever fails here
        ~Restore() {
            plat::gfx::stopTrace();
            plat::gfx::setRasterising(false);
        }
    } restore;
    std::vector<uint32_t> pixels;
    uint64_t skipped = 0, presents = 0;
    uint32_t misses = 0, expected = 0;
    {
        sApp app;
        ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
        sRender* r = IRender();
        ASSERT_NE(r, nullptr);
        ASSERT_NE(IShader2(), nullptr);
        auto* main = app.getMain();
        main->setFrameWait(false);
        std::vector<uint32_t> missed(1024);
        IShader2()->recordMisses(missed.data(), uint32_t(missed.size()));
        skipped = plat::gfx::skippedDraws();
        presents = plat::gfx::presentCount();
        for (int i = 0; i < 4; ++i) main->update();
        presents = plat::gfx::presentCount() - presents;
        skipped = plat::gfx::skippedDraws() - skipped;
        misses = IShader2()->getMissCount();
        IShader2()->recordMisses(nullptr, 0);
        // The scene's clear colour 0xFF404040, through the DAC table at entry round(c x 1023).
        ASSERT_NE(r->mpPrimaryScene, nullptr);
        EXPECT_EQ(r->mpPrimaryScene->mClearColor, 0xFF404040u);
        ASSERT_NE(r->mpDACTable, nullptr);
        const nDraw::Texture::LockInfo dac = r->mpDACTable->lock(0, 0, nullptr);
        ASSERT_NE(dac.pData, nullptr);
        const uint32_t entry = static_cast<const uint32_t*>(dac.pData)[(0x40 * 1023 + 127) / 255];
        r->mpDACTable->unlock(0);
        expected = entry & 0xFFFFFF;
        // The render thread is idle after a frame step: its back buffer is the last frame.
        const BackBufferPixels back = readBackBuffer(r->getDevice());
        ASSERT_FALSE(back.pixels.empty());
        pixels = back.pixels;
    }
    std::string skips;
    for (uint32_t i = 0; i < plat::gfx::traceCount(); ++i) {
        const std::string line = plat::gfx::traceLine(i);
        if (line.rfind("-- draw skipped", 0) == 0 && skips.size() < 2000) skips += line + "\n";
    }
    EXPECT_GE(presents, 3u);
    EXPECT_EQ(misses, 0u) << "draws without a program";
    EXPECT_EQ(skipped, 0u) << skips;
    ASSERT_FALSE(pixels.empty());
    EXPECT_NE(expected, 0u);
    const size_t off = size_t(
        std::count_if(pixels.begin(), pixels.end(), [&](uint32_t p) { return (p & 0xFFFFFF) != expected; }));
    EXPECT_EQ(off, 0u) << std::hex << "first pixel " << pixels[0] << ", expected " << expected;
}

TEST_F(GameMain, EveryRegisteredItemIsInTheSettingsFile) {
    sApp app;
    ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
    ASSERT_GT(app.getItemCount(), 15u);
    // The resource manager moved into the resource folder; the settings file
    // lies in the starting one.
    ASSERT_EQ(chdir(dir), 0);
    KxRegistry reg;
    for (uint32_t i = 0; i < app.getItemCount(); ++i) {
        sApp::Item* item = app.getItem(i);
        for (uint32_t g = 0; g < sApp::kGroupCount; ++g) {
            if (!(item->mGroupMask & sApp::getGroupMaskAt(g))) continue;
            char expect[64];
            item->toText(expect, sizeof expect);
            EXPECT_STREQ(reg.getString(sApp::getGroupName(g), item->getKey(), "<missing>").c_str(), expect)
                << item->getKey();
        }
    }
}

// Every item the game registers, with an allowed value other than the one it
// starts with (from the items' value tables). "RefreshRate" offers one rate only.
TEST_F(GameMain, EveryRegisteredItemIsReadFromTheSettingsFile) {
    std::vector<std::pair<std::string, std::string>> values = {
        {"JobThread", "2"},          {"RenderingThread", "OFF"},
        {"HDR", "SEPARATE"},         {"AntiAlias", "MSAA2X"},
        {"Resolution", "1280x1024"}, {"Aspect", "16:10"},
        {"DeferredLightingLight", "SEPARATE_SPECULAR"}, {"DeferredLightingHDR", "INTEGER_LOG"},
        {"RefreshRate", "60.00Hz"},  {"SLI", "ON"},
        {"Stereo", "ON"},            {"FullScreen", "OFF"},
        {"VSYNC", "ON"},            {"TextureDetail", "LOWEST"},
        {"TextureMipLimite", "16"},  {"EffectVolume", "LOW"},
        {"SeVoiceNum", "100"},
        {"MouseBaseSpeed", "3.500000"},
    };
    // The pad system's mapping of pad 0: code 79 ("31") is none of the starting mapping's.
    std::string joypad = "[JOYPAD]\r\n";
    for (const char* key : {"A", "B", "X", "Y", "LEFT", "RIGHT", "UP", "DOWN", "START", "BACK", "LT", "LB", "RT", "RB",
                            "LSTICK_PUSH", "LSTICK_VERT", "LSTICK_HORZ", "RSTICK_PUSH", "RSTICK_VERT", "RSTICK_HORZ"}) {
        values.emplace_back(key, "31");
        joypad += std::string(key) + "=31\r\n";
    }
    std::ofstream("config.ini")
        << joypad << "[GAME]\r\nMouseBaseSpeed=3.5\r\n"
        << "[GRAPHICS]\r\nHDR=SEPARATE\r\nAntiAlias=MSAA2X\r\nDeferredLightingLight=SEPARATE_SPECULAR\r\n"
           "DeferredLightingHDR=INTEGER_LOG\r\nSLI=ON\r\nStereo=ON\r\nTextureDetail=LOWEST\r\nTextureMipLimite=16\r\n"
           "EffectVolume=LOW\r\n[DISPLAY]\r\nResolution=1280x1024\r\nAspect=16:10\r\nRefreshRate=60.00Hz\r\n"
           "FullScreen=OFF\r\nVSYNC=ON\r\n[SOUNDS]\r\nSeVoiceNum=100\r\n[CPU]\r\nJobThread=2\r\nRenderingThread=OFF\r\n";
    // On a 1024 x 768 screen the window cannot take 1280 x 1024, so the
    // renderer's mode comes from the file, not from the window; 8 processors
    // make 7 job threads the starting count.
    plat::setScreenSize(1024, 768);
    plat::setProcessorCountForTest(8);
    {
        sApp app;
        ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
        EXPECT_EQ(app.getItemCount(), values.size());
        for (uint32_t i = 0; i < app.getItemCount(); ++i) {
            sApp::Item* item = app.getItem(i);
            auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == item->getKey(); });
            ASSERT_NE(it, values.end()) << item->getKey() << " has no case here";
            char text[64];
            item->toText(text, sizeof text);
            EXPECT_EQ(text, it->second) << item->getKey();
        }
    }
    plat::setProcessorCountForTest(0);
    plat::setScreenSize(1920, 1080);
}

// The game boots with the effect volume of its settings file, and each frame
// locks and hands back one vertex and one index buffer of the GPU particles,
// the other pair the next frame.
TEST_F(GameMain, BootsWithTheEffectVolumeAndLocksTheParticleBuffersOnceAFrame) {
    std::ofstream("config.ini") << "[GRAPHICS]\r\nEffectVolume=MEDIUM\r\n";
    plat::gfx::startTrace(1u << 16);
    struct Restore {
        ~Restore() { plat::gfx::stopTrace(); }
    } restore;
    sApp app;
    ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
    ASSERT_NE(IEffect(), nullptr);
    EXPECT_EQ(IEffect()->getEffectVolume(), uint32_t(sEffect::EFC_VOLUME_MEDIUM));
    ASSERT_NE(IGpuParticle(), nullptr);
    const sGpuParticle::BufferSet* set = IGpuParticle()->getBuffers();
    ASSERT_NE(set, nullptr);
    // The buffers' names, from their newest creation lines before the frame
    // (the device's first reset makes them anew): the system makes each vertex buffer right before its
    // index buffer (the renderer has vertex buffers of the same size).
    const std::string vbCall = "CreateVertexBuffer(" + std::to_string(set->mVBSize) + ",";
    const std::string ibCall = "CreateIndexBuffer(" + std::to_string(set->mIBSize) + ",";
    auto particleBuffers = [&](uint32_t before, std::vector<std::string>& vbs, std::vector<std::string>& ibs) {
        std::string lastVB;
        for (uint32_t i = 0; i < before; ++i) {
            const std::string l = plat::gfx::traceLine(i);
            const std::string name = l.substr(l.rfind("-> ") + 3);
            if (l.rfind(vbCall, 0) == 0) {
                lastVB = name;
            } else if (l.rfind(ibCall, 0) == 0 && !lastVB.empty()) {
                vbs.push_back(lastVB);
                ibs.push_back(name);
            }
        }
        if (vbs.size() > 2) vbs.erase(vbs.begin(), vbs.end() - 2);
        if (ibs.size() > 2) ibs.erase(ibs.begin(), ibs.end() - 2);
    };
    auto* main = app.getMain();
    main->setFrameWait(false);
    std::string lockedVB, lockedIB;
    std::vector<std::string> lastVBs;
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        const uint32_t from = plat::gfx::traceCount();
        ASSERT_LT(from + 4096, 1u << 16) << "the trace would drop lines";
        main->update();
        const uint32_t to = plat::gfx::traceCount();
        std::vector<std::string> vbs, ibs;
        particleBuffers(from, vbs, ibs);
        ASSERT_EQ(vbs.size(), 2u);
        ASSERT_EQ(ibs.size(), 2u);
        for (const auto* pair : {&vbs, &ibs}) {
            std::string locked;
            uint32_t locks = 0, unlocks = 0;
            for (const std::string& name : *pair) {
                for (uint32_t i = from; i < to; ++i) {
                    const std::string l = plat::gfx::traceLine(i);
                    if (l.rfind("Lock(" + name + ",", 0) == 0) ++locks, locked = name;
                    if (l.rfind("Unlock(" + name + ")", 0) == 0) ++unlocks;
                }
            }
            EXPECT_EQ(locks, 1u);
            EXPECT_EQ(unlocks, 1u);
            // The pair alternates while the device keeps its buffers.
            std::string& last = pair == &vbs ? lockedVB : lockedIB;
            if (vbs == lastVBs) {
                EXPECT_NE(locked, last);
            }
            last = locked;
        }
        lastVBs = vbs;
    }
}

TEST_F(GameMain, UnitsMoveThroughTheFrame) {
    sApp app;
    ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
    auto* main = static_cast<cQdSysMainRenzilDulks*>(app.getMain());
    main->setFrameWait(false);
    auto* u = static_cast<cUnit*>(ShellUnit::DTI.newInstance());
    ASSERT_TRUE(main->mpUnit->addUnit(9, u, nullptr));
    main->update();
    EXPECT_TRUE(u->isValid());
    u->kill();
    main->update();
    main->update();
    EXPECT_EQ(main->mpUnit->getLineUnitCount(main->mpUnit->getMoveLine(9)), 0u);
}

// The start folder's scene document is outside input: one that points the
// main system's unit manager at a curve key, or sets a sync point's ring
// index past the ring, changes no pointer and the frames run clean.
struct HostileStartup {
    const char* what;
    const char* members;
};

const HostileStartup kHostileStartups[] = {
    {"a unit manager that is a curve key", "<classref name=\"mpUnit\" type=\"KxFCurve::Key\"/>"},
    {"a ring index past the ring",
     "<classref name=\"mpSyncPoint\" type=\"sSyncPoint\"><array name=\"mCallbackInfo\" type=\"class\" "
     "count=\"1\"><class type=\"sSyncPoint::syncPointElement\"><u32 name=\"mCallbackRPtr\" "
     "value=\"100000\"/><u32 name=\"mCallbackWPtr\" value=\"100000\"/></class></array></classref>"},
    {"a ring index inside the ring",
     "<classref name=\"mpSyncPoint\" type=\"sSyncPoint\"><array name=\"mCallbackInfo\" type=\"class\" "
     "count=\"1\"><class type=\"sSyncPoint::syncPointElement\"><u32 name=\"mCallbackRPtr\" "
     "value=\"3\"/><u32 name=\"mCallbackWPtr\" value=\"2\"/></class></array></classref>"},
};

struct HostileStartupDocument : InFolder, testing::WithParamInterface<HostileStartup> {};

TEST_P(HostileStartupDocument, ChangesNoPointerAndTheFramesRunClean) {
    const HostileStartup& c = GetParam();
    std::ofstream("startup.xfw") << "<class name=\"Orvex Scene 1.0\" type=\"cQdSysMainRenzilDulks\">" << c.members
                                 << "</class>";
    sApp app;
    ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
    auto* main = static_cast<cQdSysMainRenzilDulks*>(app.getMain());
    main->setFrameWait(false);
    ASSERT_EQ(main->mpUnit, IUnit());
    EXPECT_EQ(main->mpUnit->getDTI(), &sUnit::DTI);
    ASSERT_EQ(main->mpSyncPoint, ISyncPoint());
    const sSyncPoint::syncPointElement& e = main->mpSyncPoint->getElement(0);
    EXPECT_LT(e.mCallbackRPtr, main->mpSyncPoint->getRingSize());
    EXPECT_LT(e.mCallbackWPtr, main->mpSyncPoint->getRingSize());
    if (std::string(c.what) == "a ring index inside the ring") {
        EXPECT_EQ(e.mCallbackRPtr, 3u);   // the document was read
    }
    for (int i = 0; i < 3; ++i) main->update();
    EXPECT_EQ(main->mpUnit, IUnit());
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileStartupDocument, testing::ValuesIn(kHostileStartups));

// The renderer never saves its scene attributes, so the scene load passes
// them over; what a start document asks for them still reaches the
// renderer, and only from its own class reference.
struct StartAttribute {
    const char* what;
    const char* members;
    uint32_t want;   // the renderer's attributes after the start
};

const StartAttribute kStartAttributes[] = {
    {"the renderer's reference", "<classref name=\"mpRender\" type=\"sRender\"><u32 name=\"SceneAttribute\" "
                                 "value=\"131646\"/></classref>", 0x2023Eu},
    {"a base class of the renderer", "<classref name=\"mpRender\" type=\"cSystem\"><u32 name=\"SceneAttribute\" "
                                     "value=\"4\"/></classref>", 0x4u},
    {"the last of two", "<classref name=\"mpRender\" type=\"sRender\"><u32 name=\"SceneAttribute\" value=\"4\"/>"
                        "<u32 name=\"SceneAttribute\" value=\"131646\"/></classref>", 0x2023Eu},
    {"no word", "<classref name=\"mpRender\" type=\"sRender\"/>", 0x23Eu},
    {"another system's reference", "<classref name=\"mpUnit\" type=\"sUnit\"><u32 name=\"SceneAttribute\" "
                                   "value=\"131646\"/></classref>", 0x23Eu},
    {"one level down", "<classref name=\"mpRender\" type=\"sRender\"><class name=\"mDraw\" type=\"cDraw\">"
                       "<u32 name=\"SceneAttribute\" value=\"131646\"/></class></classref>", 0x23Eu},
    {"a word of another type", "<classref name=\"mpRender\" type=\"sRender\"><s32 name=\"SceneAttribute\" "
                               "value=\"131646\"/></classref>", 0x23Eu},
    {"a document the load refuses", "<classref name=\"mpRender\" type=\"KxFCurve::Key\"><u32 "
                                    "name=\"SceneAttribute\" value=\"131646\"/></classref>", 0x23Eu},
};

struct StartSceneAttributes : InFolder, testing::WithParamInterface<StartAttribute> {};

TEST_P(StartSceneAttributes, ReachTheRendererFromItsReferenceAlone) {
    const StartAttribute& c = GetParam();
    std::ofstream("startup.xfw") << "<class name=\"Orvex Scene 1.0\" type=\"cQdSysMainRenzilDulks\">" << c.members
                                 << "</class>";
    sApp app;
    ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
    auto* main = static_cast<cQdSysMainRenzilDulks*>(app.getMain());
    main->setFrameWait(false);
    EXPECT_EQ(IRender()->mSceneAttribute, c.want);
    // The next frame's targets follow them: the ambient mask with 0x20000.
    main->update();
    ASSERT_NE(IRender()->mpPrimaryScene, nullptr);
    EXPECT_EQ(IRender()->mpPrimaryScene->mpAmbientMask != nullptr, (c.want & nDraw::Scene::FLAG_AMBIENT_MASK) != 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartSceneAttributes, testing::ValuesIn(kStartAttributes));

// Every classref the scene document reaches from the main system (through
// the systems it holds and the objects they hold, as a booted cabinet has
// them), set by a start document to an object of an unrelated class: the
// document is refused whole, the member keeps what a clean boot gives it,
// and the frames run clean.
struct ReachStep {
    const char* element;   // "classref" or "class"
    std::string name, type;
};
struct ReachedClassref {
    std::vector<ReachStep> path;
    std::string name, unrelated;
};

KxPropertyNode* newestOf(const KxPropertyList& list, KxPropertyNode* n) {
    return list.findByTypeAndName(n->mType, n->mName);
}

void reachClassrefs(KxObject* o, std::vector<ReachStep>& path, std::set<KxObject*>& seen,
                    std::vector<ReachedClassref>* out) {
    if (!seen.insert(o).second || path.size() > 5) return;
    KxPropertyList list;
    o->createPropertyList(&list);
    for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer) {
        if ((n->mType != PT_CLASSREF && n->mType != PT_CLASS) || !n->mName) continue;
        if ((n->mFlags & (PF_NOSAVE | PF_NOLOAD | PF_ARRAY)) || newestOf(list, n) != n) continue;
        // A member that takes any object has no unrelated class.
        if (n->mType == PT_CLASSREF && n->mpPointee != &KxObject::DTI)
            for (const char* u : {"KxFCurve::Key", "KxArray"}) {
                const KxDTI* d = KxDTI::findByName(u, KxDTI::root());
                if (d && (!n->mpPointee || !d->isKindOf(n->mpPointee))) {
                    out->push_back({path, n->mName, u});
                    break;
                }
            }
        if (KxObject* next = n->getObject()) {
            path.push_back({n->mType == PT_CLASSREF ? "classref" : "class", n->mName, next->getDTI()->getName()});
            reachClassrefs(next, path, seen, out);
            path.pop_back();
        }
    }
}

// The member at the end of a path, from the main system down; null when
// the path breaks.
KxPropertyNode* memberAt(KxObject* o, const ReachedClassref& r, KxPropertyList* lists) {
    for (size_t i = 0; i <= r.path.size() && o; ++i) {
        o->createPropertyList(&lists[i]);
        const bool last = i == r.path.size();
        KxPropertyNode* n = lists[i].findByTypeAndName(
            last || !std::strcmp(r.path[i].element, "classref") ? PT_CLASSREF : PT_CLASS,
            last ? r.name.c_str() : r.path[i].name.c_str());
        if (!n || last) return n;
        o = n->getObject();
    }
    return nullptr;
}

std::string heldClass(KxPropertyNode* n) {
    KxObject* o = n ? n->getObject() : nullptr;
    return !n ? "(no member)" : o ? o->getDTI()->getName() : "null";
}

TEST_F(InFolder, EveryReachableClassrefRefusesAnUnrelatedClass) {
    // Each boot moves the current directory into the resource folder.
    const std::filesystem::path start = std::filesystem::current_path();
    std::vector<ReachedClassref> reached;
    std::vector<std::string> clean;
    {
        sApp app;
        ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
        std::vector<ReachStep> path;
        std::set<KxObject*> seen;
        reachClassrefs(app.getMain(), path, seen, &reached);
        // A motion camera in a viewport: its parent and camera list.
        reached.push_back({{{"classref", "mpCamera", "sCamera"}, {"classref", "mpCamera", "uMotionCamera"}},
                           "mpParent", "KxFCurve::Key"});
        reached.push_back({{{"classref", "mpCamera", "sCamera"}, {"classref", "mpCamera", "uMotionCamera"}},
                           "mpCameraList", "KxFCurve::Key"});
        for (const ReachedClassref& r : reached) {
            KxPropertyList lists[8];
            clean.push_back(heldClass(memberAt(app.getMain(), r, lists)));
        }
    }
    ASSERT_GE(reached.size(), 10u);
    const auto has = [&](const char* system, const char* member) {
        return std::any_of(reached.begin(), reached.end(), [&](const ReachedClassref& r) {
            return r.path.size() == 1 && r.path[0].name == system && r.name == member;
        });
    };
    EXPECT_TRUE(has("mpCamera", "mpCamera"));
    EXPECT_TRUE(has("mpCamera", "mpSceneTexture"));
    EXPECT_TRUE(has("mpCamera", "mpTestCamera"));
    EXPECT_TRUE(has("mpScene", "mpTestTexture"));
    for (size_t i = 0; i < reached.size(); ++i) {
        const ReachedClassref& r = reached[i];
        std::string doc = "<class name=\"Orvex Scene 1.0\" type=\"cQdSysMainRenzilDulks\">";
        for (const ReachStep& s : r.path) doc += "<" + std::string(s.element) + " name=\"" + s.name + "\" type=\"" + s.type + "\">";
        doc += "<classref name=\"" + r.name + "\" type=\"" + r.unrelated + "\"/>";
        for (size_t k = r.path.size(); k-- > 0;) doc += "</" + std::string(r.path[k].element) + ">";
        doc += "</class>";
        SCOPED_TRACE(doc);
        std::filesystem::current_path(start);
        std::ofstream("startup.xfw") << doc;
        sApp app;
        ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
        auto* main = static_cast<cQdSysMainRenzilDulks*>(app.getMain());
        main->setFrameWait(false);
        {
            KxPropertyList lists[8];
            EXPECT_EQ(heldClass(memberAt(main, r, lists)), clean[i]);
        }
        for (int f = 0; f < 2; ++f) main->update();
    }
}

#ifndef QD7_BINARY
#define QD7_BINARY "qd7"
#endif

using Program = InFolder;

TEST_F(Program, SigtermEndsWithZeroAndWritesConfig) {
    std::ofstream("config.ini") << "; operator notes stay\r\n[CPU]\r\nJobThread=1\r\n";
    const pid_t pid = fork();
    if (pid == 0) {
        freopen("stderr.txt", "w", stderr);
        execl(QD7_BINARY, QD7_BINARY, static_cast<char*>(nullptr));
        _exit(99);
    }
    int status = 0;
    if (!waitForLockHolder(pid, 60)) {   // by then its signal handlers are in place
        waitBounded(pid, &status, 0);
        FAIL() << "the program never took its lock (status " << status << "): " << readFile("stderr.txt");
    }
    kill(pid, SIGTERM);
    ASSERT_TRUE(waitBounded(pid, &status, 60));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string config = readFile("config.ini");
    EXPECT_NE(config.find("; operator notes stay"), std::string::npos);
    EXPECT_NE(config.find("JobThread=1"), std::string::npos);
    EXPECT_NE(config.find("HDR=FLOAT"), std::string::npos);   // the cabinet's fixed setting
    EXPECT_NE(config.find("AntiAlias=MSAA4X"), std::string::npos);
}

TEST_F(Program, ASecondInstanceExitsWithOne) {
    const pid_t first = fork();
    if (first == 0) {
        execl(QD7_BINARY, QD7_BINARY, static_cast<char*>(nullptr));
        _exit(99);
    }
    int status = 0;
    if (!waitForLockHolder(first, 60)) {
        waitBounded(first, &status, 0);
        FAIL() << "the first instance never took the lock";
    }
    const pid_t second = fork();
    if (second == 0) {
        execl(QD7_BINARY, QD7_BINARY, static_cast<char*>(nullptr));
        _exit(99);
    }
    const bool secondEnded = waitBounded(second, &status, 60);
    EXPECT_TRUE(secondEnded);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    kill(first, SIGTERM);
    ASSERT_TRUE(waitBounded(first, &status, 60));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// qd7 with its window on a display: closing the window there ends it through
// its normal shutdown, as SIGTERM does.
pid_t startQd7(const std::string& display) {
    const pid_t pid = fork();
    if (pid == 0) {
        freopen("stderr.txt", "w", stderr);
        setenv("QD7_WINDOW", "x11", 1);
        if (display.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", display.c_str(), 1);
        execl(QD7_BINARY, QD7_BINARY, static_cast<char*>(nullptr));
        _exit(99);
    }
    return pid;
}

// The top-level windows of the display with the title.
std::vector<::Window> windowsNamed(Display* dpy, const char* title) {
    std::vector<::Window> out;
    ::Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) return out;
    for (unsigned i = 0; i < n; ++i) {
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            if (std::string(name) == title) out.push_back(children[i]);
            XFree(name);
        }
    }
    if (children) XFree(children);
    return out;
}

// Runs qd7 on the display until frames come (its window takes the 1920 x
// 1080 display mode), then closes the window; the exit status in *status.
void runUntilFramesThenClose(const std::string& display, int* status) {
    const pid_t pid = startQd7(display);
    if (!waitForLockHolder(pid, 60)) {
        waitBounded(pid, status, 0);
        FAIL() << "the program never took its lock (status " << *status << "): " << readFile("stderr.txt");
    }
    Display* dpy = XOpenDisplay(display.c_str());
    ASSERT_NE(dpy, nullptr);
    std::vector<::Window> found;
    for (int i = 0; i < 6000 && found.empty(); ++i) {
        found = windowsNamed(dpy, "RenzilDulks. by VKR");
        if (found.empty()) usleep(10000);
    }
    ASSERT_EQ(found.size(), 1u) << readFile("stderr.txt");
    // Full screen by default: once frames come, the window is the 1920 x 1080
    // display mode at the display's top left, though a fresh folder's
    // settings have no Resolution and the window started centred at 1280 x 720.
    XWindowAttributes a{};
    for (int i = 0; i < 6000; ++i) {
        ASSERT_TRUE(XGetWindowAttributes(dpy, found[0], &a));
        if (a.width == 1920 && a.height == 1080 && a.x == 0 && a.y == 0) break;
        usleep(10000);
    }
    EXPECT_EQ(a.width, 1920);
    EXPECT_EQ(a.height, 1080);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = found[0];
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    XSendEvent(dpy, found[0], False, NoEventMask, &e);
    XSync(dpy, False);
    const bool ended = waitBounded(pid, status, 120);
    XCloseDisplay(dpy);
    ASSERT_TRUE(ended) << "still running after the close: " << readFile("stderr.txt");
    ASSERT_TRUE(WIFEXITED(*status));
}

TEST_F(Program, ClosingTheWindowOnTheDisplayEndsWithZeroAndWritesConfig) {
    Xvfb server;
    QD7_NEED_XVFB(server);
    int status = 0;
    runUntilFramesThenClose(server.display(), &status);
    if (HasFatalFailure()) return;
    EXPECT_EQ(WEXITSTATUS(status), 0) << readFile("stderr.txt");
    EXPECT_NE(readFile("config.ini").find("HDR=FLOAT"), std::string::npos);
}

// Start documents that set a viewport's camera, the scene's test texture
// and a motion camera's parent to objects of unrelated classes: the whole
// program (built with the sanitizers) boots, draws and closes clean.
TEST_F(Program, HostileStartDocumentsBootDrawAndCloseClean) {
    Xvfb server;
    QD7_NEED_XVFB(server);
    for (const char* members :
         {"<classref name=\"mpCamera\" type=\"sCamera\"><classref name=\"mpCamera\" type=\"KxFCurve::Key\"/></classref>",
          "<classref name=\"mpScene\" type=\"sScene\"><classref name=\"mpTestTexture\" type=\"KxArray\"/></classref>",
          "<classref name=\"mpCamera\" type=\"sCamera\"><classref name=\"mpCamera\" type=\"uMotionCamera\">"
          "<classref name=\"mpParent\" type=\"KxFCurve::Key\"/></classref></classref>"}) {
        SCOPED_TRACE(members);
        std::ofstream("startup.xfw") << "<class name=\"Orvex Scene 1.0\" type=\"cQdSysMainRenzilDulks\">" << members
                                     << "</class>";
        int status = 0;
        runUntilFramesThenClose(server.display(), &status);
        if (HasFatalFailure()) return;
        const std::string err = readFile("stderr.txt");
        EXPECT_EQ(WEXITSTATUS(status), 0) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
        EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
    }
}

TEST_F(Program, WithoutADisplayTheWindowStaysHeadlessAndSaysSo) {
    const pid_t pid = startQd7("");
    int status = 0;
    if (!waitForLockHolder(pid, 60)) {
        waitBounded(pid, &status, 0);
        FAIL() << "the program never took its lock (status " << status << "): " << readFile("stderr.txt");
    }
    kill(pid, SIGTERM);
    ASSERT_TRUE(waitBounded(pid, &status, 60));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(readFile("stderr.txt").find("QD7_WINDOW=x11: cannot open the display (DISPLAY is not set); the window "
                                          "stays headless"),
              std::string::npos)
        << readFile("stderr.txt");
    EXPECT_NE(readFile("config.ini").find("HDR=FLOAT"), std::string::npos);
}

} // namespace
