// The game's main system against the orders its framework is written to:
// creation, the 40-step frame, the reset, notify and menu fan-outs, the
// property page and the destruction, with the systems there are so far
// (the rest are null and skipped) and the least forms of the GPU-particle,
// shadow, occluder and grass systems.
#include "engine/scene/sCamera.h"
#include "engine/app/sApp.h"
#include "engine/app/sBenchmark.h"
#include "engine/app/sKeyboard.h"
#include "engine/app/sPad.h"
#include "engine/app/sTool.h"
#include "engine/app/sVibration.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxPropertyList.h"
#include "engine/effect/system/sGpuParticle.h"
#include "engine/environment/sGrass.h"
#include "engine/light/sOccluder.h"
#include "engine/light/sShadow.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdSysMainRenzilDulks.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdToolRenzilDulks.h"
#include "platform/window/Window.h"

#include "tests/support/ShaderTable.h"
#include "tests/support/TempFolder.h"

#include "engine/gui/sGUI.h"
#include "engine/app/sUnit.h"
#include "engine/sound/sSound.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using M = cHvtSysMainFramework;
using Ids = std::vector<int>;

// Kept by the main system's creator, which finds it registered.
class TracingOccluder : public sOccluder {
    KX_DECLARE_CLASS(TracingOccluder, sOccluder)
public:
    void notify(uintptr_t a, uintptr_t b) override {
        lastA = a;
        lastB = b;
    }
    ~TracingOccluder() override { destroyed = true; }
    uintptr_t lastA = 0, lastB = 0;
    static bool destroyed;
};
bool TracingOccluder::destroyed = false;

class OldGpuParticle : public sGpuParticle {
    KX_DECLARE_CLASS(OldGpuParticle, sGpuParticle)
public:
    OldGpuParticle() : sGpuParticle(1, 2) {}
    ~OldGpuParticle() override { destroyed = true; }
    static bool destroyed;
};
bool OldGpuParticle::destroyed = false;

} // namespace

KX_IMPLEMENT_CLASS(TracingOccluder, sOccluder)
KX_IMPLEMENT_CLASS(OldGpuParticle, sGpuParticle)

namespace {

Ids traced(M::TraceKind kind) {
    const M::CallTrace& t = M::getCallTrace(kind);
    return Ids(t.ids, t.ids + t.count);
}

struct MainSystem : TempFolderTest {
    void onEnter() override {
        for (const char* port : {"QD7_COM1", "QD7_COM2", "QD7_COM3"})
            setenv(port, (std::string(dir) + "/no-" + port).c_str(), 1);
        setenv("QD7_DRIVE_D", (std::string(dir) + "/d").c_str(), 1);
        writeSystemShaderTable();
    }
    void TearDown() override {
        unsetenv("QD7_DRIVE_D");
        TempFolderTest::TearDown();
    }
};

TEST_F(MainSystem, CreationFrameAndFanOutsFollowTheFixedOrders) {
    auto* occluder = new TracingOccluder;
    auto* old = new OldGpuParticle;
    OldGpuParticle::destroyed = false;
    TracingOccluder::destroyed = false;
    {
        sApp app;
        ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
        auto* main = static_cast<cQdSysMainRenzilDulks*>(app.getMain());
        main->setFrameWait(false);

        EXPECT_EQ(traced(M::TRACE_CREATE),
                  (Ids{M::ID_SHARED_ALLOCATORS, M::ID_HEAPS, M::ID_RESOURCE, M::ID_ON_RESOURCE, M::ID_UNIT, M::ID_RENDER,
                       M::ID_CAMERA, M::ID_SHADER2, M::ID_TOOL, M::ID_UTILITY, M::ID_PAD, M::ID_MOUSE, M::ID_KEYBOARD,
                       M::ID_SCENE, M::ID_GUI, M::ID_EFFECT, M::ID_COLLISION, M::ID_CAPTURE, M::ID_AREA, M::ID_GPUPARTICLE, M::ID_SOUND, M::ID_VIBRATION,
                       M::ID_BENCHMARK, M::ID_PRIMITIVE, M::ID_OCCLUDER, M::ID_SYNCPOINT, M::ID_SHADOW,
                       M::ID_GAME, M::ID_ON_GAME, M::ID_WATCHDOG, M::ID_CONFIG, M::ID_BOOT}));
        // The creators: an old GPU-particle system is replaced, an occluder kept.
        EXPECT_TRUE(OldGpuParticle::destroyed);
        (void)old;
        ASSERT_NE(main->mpGpuParticle, nullptr);
        EXPECT_EQ(main->mpGpuParticle, IGpuParticle());
        // Budgets 0x300000 and 0x100000: two thirds to each frame buffer, a third to staging.
        EXPECT_EQ(main->mpGpuParticle->mVBSize, 2097152u);
        EXPECT_EQ(main->mpGpuParticle->mIBSize, 699050u);
        EXPECT_EQ(main->mpGpuParticle->mTempVBSize, 1048576u);
        EXPECT_EQ(main->mpGpuParticle->mTempIBSize, 349525u);
        EXPECT_EQ(static_cast<sOccluder*>(main->mpOccluder), occluder);
        ASSERT_NE(main->mpShadow, nullptr);
        EXPECT_EQ(main->mpShadow, IShadow());
        EXPECT_EQ(main->mpUtility, cHvtSysUtility::getInstance());
        ASSERT_NE(main->mpGameSystem, nullptr);
        EXPECT_EQ(main->mpGameSystem, cQdSysSystem::getInstance());
        EXPECT_EQ(main->mpCamera, ICamera());
        ASSERT_NE(main->mpGUI, nullptr);
        EXPECT_EQ(main->mpGUI, IGUI());
        EXPECT_EQ(main->mpGUI->getFreeNodes(), 4096);
        ASSERT_NE(main->mpCollision, nullptr);
        EXPECT_EQ(main->mpCollision, sCollision::get());
        EXPECT_EQ(main->mpPad, IPad());
        EXPECT_EQ(main->mpMouse, IMouse());
        EXPECT_EQ(main->mpKeyboard, IKeyboard());
        EXPECT_EQ(main->mpVibration, IVibration());
        EXPECT_EQ(main->mpBenchmark, IBenchmark());
        ASSERT_NE(main->mpTool, nullptr);
        EXPECT_EQ(static_cast<sToolBase*>(main->mpTool), ITool());
        EXPECT_EQ(main->mpTool->mFlags, 0x10000u);

        // The frame: every step whose system is there, the hooks always.
        // The shadow system's step shows while its management is on.
        main->mpShadow->mManagementEnable = true;
        const uint32_t shadowIndex = main->mpShadow->getBufferIndex();
        const uint32_t particleBuffer = main->mpGpuParticle->getBuffers()->mVBIndex;
        KxRandom expect = gRandom;
        main->update();
        expect.next();   // the game system's one step; nothing else draws here
        EXPECT_EQ(std::vector<uint8_t>(main->mStepTrace, main->mStepTrace + main->mStepTraceCount),
                  (std::vector<uint8_t>{1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 14, 15, 16, 17, 18, 20,
                                        21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 36, 37, 38, 39, 40}));
        EXPECT_TRUE(gRandom.x == expect.x && gRandom.y == expect.y && gRandom.z == expect.z && gRandom.w == expect.w);
        EXPECT_EQ(main->mpShadow->getBufferIndex(), shadowIndex ^ 1);
        // The particle buffers were locked and handed back within the frame.
        const sGpuParticle::BufferSet* particles = main->mpGpuParticle->getBuffers();
        EXPECT_EQ(particles->mVBIndex, particleBuffer ^ 1);
        EXPECT_FALSE(particles->mVBLocked[0] || particles->mVBLocked[1] || particles->mIBLocked[0] || particles->mIBLocked[1]);
        main->update();
        EXPECT_EQ(main->mpShadow->getBufferIndex(), shadowIndex);
        main->mpShadow->mManagementEnable = false;
        main->update();
        EXPECT_EQ(main->mpShadow->getBufferIndex(), shadowIndex);   // off: the step does nothing

        main->reset();
        EXPECT_EQ(traced(M::TRACE_RESET),
                  (Ids{M::ID_GPUPARTICLE, M::ID_AREA, M::ID_CAPTURE, M::ID_RENDER, M::ID_TOOL, M::ID_UTILITY, M::ID_CAMERA, M::ID_PAD,
                       M::ID_MOUSE, M::ID_KEYBOARD, M::ID_EFFECT, M::ID_COLLISION, M::ID_RESOURCE, M::ID_SHADER2, M::ID_SCENE,
                       M::ID_SOUND, M::ID_OCCLUDER, M::ID_VIBRATION, M::ID_BENCHMARK, M::ID_UNIT, M::ID_SHADOW, M::ID_ON_RESET}));

        const vector3 shift = {1.0f, 2.0f, 3.0f, 0.0f};
        main->notify(7, reinterpret_cast<uintptr_t>(&shift));
        EXPECT_EQ(traced(M::TRACE_NOTIFY),
                  (Ids{M::ID_GPUPARTICLE, M::ID_AREA, M::ID_CAPTURE, M::ID_RENDER, M::ID_TOOL, M::ID_CAMERA, M::ID_PAD, M::ID_MOUSE,
                       M::ID_KEYBOARD, M::ID_EFFECT, M::ID_COLLISION, M::ID_RESOURCE, M::ID_SHADER2, M::ID_SCENE, M::ID_SOUND,
                       M::ID_OCCLUDER, M::ID_VIBRATION, M::ID_BENCHMARK, M::ID_UNIT, M::ID_GAME}));
        EXPECT_EQ(occluder->lastA, 7u);   // the occluders get both words unchanged
        EXPECT_EQ(occluder->lastB, reinterpret_cast<uintptr_t>(&shift));

        KxPropertyList menu;
        main->createSysMenu(&menu);
        EXPECT_EQ(traced(M::TRACE_MENU),
                  (Ids{M::ID_GPUPARTICLE, M::ID_TOOL, M::ID_UTILITY, M::ID_AREA, M::ID_RESOURCE, M::ID_RENDER, M::ID_MAIN,
                       M::ID_BENCHMARK, M::ID_UNIT, M::ID_CAMERA, M::ID_PAD, M::ID_MOUSE, M::ID_KEYBOARD, M::ID_EFFECT,
                       M::ID_COLLISION, M::ID_SHADER2, M::ID_SOUND, M::ID_CAPTURE, M::ID_VIBRATION, M::ID_PRIMITIVE, M::ID_OCCLUDER, M::ID_SYNCPOINT,
                       M::ID_SHADOW, M::ID_GAME}));

        // A scene made the grass: the end takes it down before the occluders.
        new sGrass;
        ASSERT_NE(IGrass(), nullptr);
    }
    EXPECT_EQ(traced(M::TRACE_DESTROY),
              (Ids{M::ID_WATCHDOG, M::ID_STOP_THREADS, M::ID_SYNCPOINT, M::ID_PRIMITIVE, M::ID_BENCHMARK,
                   M::ID_VIBRATION, M::ID_AREA, M::ID_CAPTURE, M::ID_COLLISION, M::ID_PAD, M::ID_MOUSE, M::ID_KEYBOARD, M::ID_GAME,
                   M::ID_UTILITY, M::ID_TOOL, M::ID_CAMERA, M::ID_UNIT, M::ID_GRASS, M::ID_OCCLUDER, M::ID_SHADOW, M::ID_EFFECT,
                   M::ID_SOUND, M::ID_GPUPARTICLE, M::ID_SHADER2, M::ID_GUI, M::ID_SCENE, M::ID_RENDER, M::ID_RESOURCE}));
    EXPECT_TRUE(TracingOccluder::destroyed);
    for (const void* p : {(const void*)IGrass(), (const void*)IOccluder(), (const void*)IShadow(),
                          (const void*)IPad(), (const void*)IMouse(), (const void*)IKeyboard(),
                          (const void*)IVibration(), (const void*)IBenchmark(), (const void*)ITool(),
                          (const void*)IGpuParticle(), (const void*)sCollision::get(), (const void*)cHvtSysUtility::getInstance(),
                          (const void*)cQdSysSystem::getInstance()})
        EXPECT_EQ(p, nullptr);
}

TEST_F(MainSystem, ThePropertyPageListsTheSystemsInItsOrder) {
    sApp app;
    ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
    auto* main = static_cast<cQdSysMainRenzilDulks*>(app.getMain());
    KxPropertyList list;
    main->createPropertyList(&list);
    std::vector<std::string> refs;
    for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer) {
        if (n->mType != PT_CLASSREF) continue;
        refs.push_back(n->mName);
        // A document never replaces a system; "mpGrass" is the start scene's way to make the
        // grass system, and its setter keeps nothing (the system registers itself).
        if (refs.back() != "mpGrass") {
            EXPECT_TRUE(n->mFlags & PF_REFONLY) << n->mName;
        }
    }
    EXPECT_EQ(refs, (std::vector<std::string>{"mpRender", "mpShader2", "mpGrass", "mpUnit", "QD7 Tool", "HVT Utility", "mpArea", "mpResource",
                                              "mpCamera", "mpPad", "mpMouse", "mpKeyboard", "mpEffect", "mpCollision",
                                              "mpGpuParticle", "mpSound", "mpCapture", "mpVibration", "mpBenchmark",
                                              "mpScene", "mpPrimitive", "mpOccluder", "mpGUI", "mpSyncPoint",
                                              "mpShadow", "QD7 System"}));
    KxPropertyNode* last = list.findByName("QD7 System");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->mpValue, &main->mpGameSystem);
}

// Every classref a loader takes (neither PF_NOSAVE nor PF_NOLOAD, whatever
// PF_READONLY says) names the class its member points to: the loaders
// refuse a document that sets one that names none. Every registered class
// is made once and its list read; the systems are read where the booted
// main system holds them (a second one would take over the first's
// accessor).
void collectClassrefs(KxObject* o, std::vector<std::string>* bare) {
    KxPropertyList list;
    o->createPropertyList(&list);
    for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer)
        if (n->mType == PT_CLASSREF && !(n->mFlags & (PF_NOSAVE | PF_NOLOAD)) && !n->mpPointee)
            bare->push_back(std::string(o->getDTI()->getName()) + "::" + (n->mName ? n->mName : "?"));
}

void walkClasses(KxDTI* record, uint32_t* made, std::vector<std::string>* bare) {
    for (KxDTI* d = record; d; d = d->getNext()) {
        if (!d->isAbstract() && !d->isKindOf(&cSystem::DTI))
            if (KxObject* o = d->newInstance()) {
                ++*made;
                collectClassrefs(o, bare);
                delete o;
            }
        walkClasses(d->getChild(), made, bare);
    }
}

TEST_F(MainSystem, EveryLoadedClassrefNamesItsClass) {
    sApp app;
    ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
    std::vector<std::string> bare;
    uint32_t made = 0, systems = 0;
    walkClasses(KxDTI::root()->getChild(), &made, &bare);
    KxPropertyList list;
    app.getMain()->createPropertyList(&list);
    collectClassrefs(app.getMain(), &bare);
    for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer)
        if (n->mType == PT_CLASSREF)
            if (KxObject* system = n->getObject()) {
                ++systems;
                collectClassrefs(system, &bare);
            }
    EXPECT_GT(made, 300u);
    EXPECT_GT(systems, 20u);
    EXPECT_EQ(bare, std::vector<std::string>{});
}

// Before a start scene is loaded the systems are reset, the unit and shadow
// systems last; without the file nothing is loaded.
// Knows when it is deleted, and holds the sound system while it lives.
class EndUnit : public cUnit {
public:
    static bool deleted;
    static bool soundThere;
    ~EndUnit() override {
        deleted = true;
        soundThere = ISound() != nullptr;
    }
};
bool EndUnit::deleted = false;
bool EndUnit::soundThere = false;

TEST_F(MainSystem, UnitsLeftOnTheLinesAreDeletedBeforeTheSystemsTheyUse) {
    EndUnit::deleted = EndUnit::soundThere = false;
    {
        sApp app;
        ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
        auto* killed = new EndUnit;
        ASSERT_TRUE(IUnit()->addUnit(5, killed, nullptr));
        app.getMain()->update();
        killed->kill();   // as an owner kills its units on the way out
    }
    EXPECT_TRUE(EndUnit::deleted);
    EXPECT_TRUE(EndUnit::soundThere);
}

TEST_F(MainSystem, AStartSceneIsLoadedAfterAReset) {
    {
        sApp app;
        ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
        const Ids create = traced(M::TRACE_CREATE);
        EXPECT_EQ(create.back(), M::ID_BOOT);
    }
    ASSERT_EQ(chdir(dir), 0);   // the resource manager moved into resource/
    std::ofstream("startup.xfw") << "<?xml version=\"1.0\"?>\n"
                                    "<class name=\"Orvex Scene 1.0\" type=\"cQdSysMainRenzilDulks\"></class>\n";
    sApp app;
    ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
    const Ids create = traced(M::TRACE_CREATE);
    ASSERT_GE(create.size(), 2u);
    EXPECT_EQ(create[create.size() - 2], M::ID_BOOT);
    EXPECT_EQ(create.back(), M::ID_START_SCENE);
    const Ids reset = traced(M::TRACE_RESET);
    ASSERT_GE(reset.size(), 3u);
    EXPECT_EQ((Ids(reset.end() - 3, reset.end())), (Ids{M::ID_UNIT, M::ID_SHADOW, M::ID_ON_RESET}));
}

} // namespace
