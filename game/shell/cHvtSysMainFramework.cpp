/*
 * Owns the engine's systems: creates them in a fixed order, runs them once per frame, passes
 * reset, notify and menu calls on to them, and destroys them in a separate fixed order. The tool,
 * game and watchdog calls are set at fixed places among them, so their position decides which
 * systems they find. A system may be missing, so calls are guarded by null checks. Each pass notes
 * what it reached in a trace for its kind, while update notes step numbers instead. Creation ends
 * by loading an optional start scene, which fills the existing systems through the property list.
 */
#include "game/shell/cHvtSysMainFramework.h"

#include "engine/app/sArea.h"
#include "engine/app/sBenchmark.h"
#include "engine/app/sKeyboard.h"
#include "engine/app/sPad.h"
#include "engine/app/sResource.h"
#include "engine/app/sSyncPoint.h"
#include "engine/app/sUnit.h"
#include "engine/app/sVibration.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxXmlReader.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/system/sGpuParticle.h"
#include "engine/environment/sGrass.h"
#include "engine/light/sOccluder.h"
#include "engine/light/sShadow.h"
#include "engine/render/sRender.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scene/sScene.h"
#include "engine/sound/sCapture.h"
#include "engine/gui/sGUI.h"
#include "engine/sound/sSound.h"
#include "game/shell/cHvtSysUtility.h"

#include <cstdio>
#include <cstring>

KX_IMPLEMENT_ABSTRACT(cHvtSysMainFramework, sMain)

namespace {

// One trace for each kind, shared by all instances; each pass overwrites the one before it.
cHvtSysMainFramework::CallTrace gTraces[cHvtSysMainFramework::TRACE_KINDS];

// Clears the pointer as well, so that later null checks see the system as gone.
template <class T>
void destroy(T*& p) {
    delete p;
    p = nullptr;
}

// Every class reference of the main system's page: reference only, so a
// loaded document may fill the system but never replace it. The pointee
// class is T.
template <class T>
void addSystemRef(KxPropertyList* list, void* owner, const char* name, T** member) {
    // A system with its own type record gets a reference typed by T; for the others the pointee is
    // set to cSystem by hand.
    if constexpr (requires { T::DTI; })
        list->addClassRef(owner, name, member, PF_REFONLY);
    else   // a system this program does not build yet: any system may stand there
        KxPropertyList::withPointee(list->addField(owner, PT_CLASSREF, name, member, PF_REFONLY), &cSystem::DTI);
}

// The grass system: no one creates it by name. A start scene that names
// one makes it through its type record when there is none (its
// constructor registers it), or fills the one there is; the destruction
// deletes it through its global, so the page holds nothing.
KxObject* grassGet(void*, uint32_t) { return IGrass(); }
void grassSet(void*, KxObject*, uint32_t) {}

// The renderer's scene attributes a start scene asks for: the "u32"
// "SceneAttribute" directly inside the root's "mpRender" class reference.
// The renderer never saves that word, so the scene load passes it over;
// the start step applies it through the renderer's setter, which marks the
// draw targets for re-creation (an ambient mask, say).
class StartSceneAttribute final : public KxXmlHandler {
public:
    bool mFound = false;
    uint32_t mValue = 0;

    void startElement(const char* name, const char* const* attributes, int count) override {
        // The level of this element before it is counted: 0 for the root, 1 for its direct
        // children, 2 for theirs. In root, classref, u32 the wanted u32 is therefore at depth 2.
        const uint32_t depth = mDepth++;
        if (depth == 1) {
            // Attributes are read by position, not by name: [1] is compared with the expected
            // name, and [3] is taken as the class here and as the value below. The flag is worked
            // out again for each direct child of the root.
            mInRender = std::strcmp(name, "classref") == 0 && count >= 2 &&
                        std::strcmp(attributes[1], "mpRender") == 0 && rendererIs(attributes[3]);
        } else if (depth == 2 && mInRender && std::strcmp(name, "u32") == 0 && count >= 2 &&
                   std::strcmp(attributes[1], "SceneAttribute") == 0) {
            // Digits accumulated as the scene load reads every "u32".
            uint32_t v = 0;
            // For "26" this gives 2, then 2 x 10 + 6 = 26. An empty value gives 0.
            for (const char* t = attributes[3]; *t; ++t) v = v * 10 + uint32_t(uint8_t(*t) - uint8_t('0'));
            // A later match replaces an earlier one, so the last value in the document counts.
            mValue = v;
            mFound = true;
        }
    }
    void endElement(const char*) override {
        // A return to depth 1 means that a direct child of the root has ended, so the flag must
        // not carry over to its siblings. The first test keeps the unsigned depth from wrapping
        // below 0.
        if (mDepth && --mDepth == 1) mInRender = false;
    }

private:
    // The reference keeps the renderer there is when the document names its
    // class or a base of it.
    static bool rendererIs(const char* type) {
        // False for a class name without a type record, and while there is no renderer.
        const KxDTI* named = KxDTI::findByName(type, KxDTI::root());
        return IRender() && named && IRender()->isKindOf(named);
    }

    uint32_t mDepth = 0;
    bool mInRender = false;
};

} // namespace

const cHvtSysMainFramework::CallTrace& cHvtSysMainFramework::getCallTrace(TraceKind kind) { return gTraces[kind]; }

// Only the count goes back to 0; entries past it still hold ids from earlier passes, so readers
// must stop at the count.
void cHvtSysMainFramework::traceBegin(TraceKind kind) { gTraces[kind].count = 0; }

void cHvtSysMainFramework::trace(TraceKind kind, uint8_t id) {
    CallTrace& t = gTraces[kind];
    // Entries beyond the array are dropped. The sizeof is a number of bytes, so it equals the
    // number of entries only while an entry is one byte.
    if (t.count < sizeof t.ids) t.ids[t.count++] = id;
}

cHvtSysMainFramework::cHvtSysMainFramework() = default;

// Does nothing if destroySystems has already run. Virtual calls made from here no longer reach a
// derived class, so one that needs its own hooks in the tear-down must call destroySystems from
// its own destructor.
cHvtSysMainFramework::~cHvtSysMainFramework() { destroySystems(); }

void cHvtSysMainFramework::createSystems() {
    constexpr TraceKind k = TRACE_CREATE;
    traceBegin(k);
    // Takes the pointer as just assigned, so a system that came out null leaves no entry in the
    // trace.
    auto made = [&](void* p, uint8_t id) {
        if (p) trace(k, id);
    };
    // The allocators and heaps are set up before the first system is created.
    setSharedAllocatorsLocked();
    trace(k, ID_SHARED_ALLOCATORS);
    setupHeaps();
    trace(k, ID_HEAPS);
    made(mpResource = new sResource(0x100000), ID_RESOURCE);
    onResourceCreated();
    trace(k, ID_ON_RESOURCE);
    made(mpUnit = new sUnit(32, 32), ID_UNIT);
    made(mpRender = new sRender(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE, 0x23E),
         ID_RENDER);
    made(mpCamera = new sCamera(), ID_CAMERA);
    made(mpShader2 = new sShader2(), ID_SHADER2);
    createTool();
    trace(k, ID_TOOL);
    // A utility already registered stays the registered one.
    made(mpUtility = new cHvtSysUtility(), ID_UTILITY);
    made(mpPad = new sPad(), ID_PAD);
    made(mpMouse = new sMouse(), ID_MOUSE);
    made(mpKeyboard = new sKeyboard(), ID_KEYBOARD);
    made(mpScene = new sScene(2048, 2048), ID_SCENE);
    made(mpGUI = new sGUI(4096), ID_GUI);
    made(mpEffect = new sEffect(), ID_EFFECT);
    // Memory and construction are separate steps here, because the memory comes from the class's
    // own allocate call. When that gives null, nothing is constructed and nothing is noted.
    if (void* p = sCollision::allocate(sizeof(sCollision), 16)) mpCollision = new (p) sCollision;
    made(mpCollision, ID_COLLISION);
    made(mpCapture = new sCapture(), ID_CAPTURE);
    made(mpArea = new sArea(), ID_AREA);
    // One GPU-particle and one primitive system: an instance already
    // registered is replaced.
    delete IGpuParticle();
    made(mpGpuParticle = new sGpuParticle(0x300000, 0x100000), ID_GPUPARTICLE);
    made(mpSound = new sSound(), ID_SOUND);
    made(mpVibration = new sVibration(), ID_VIBRATION);
    made(mpBenchmark = new sBenchmark(), ID_BENCHMARK);
    delete IPrimitive();
    made(mpPrimitive = new sPrimitive(0x600000, 0x400000), ID_PRIMITIVE);
    // One occluder, sync-point and shadow system: an existing one is kept.
    mpOccluder = IOccluder();
    if (!mpOccluder) mpOccluder = new sOccluder();
    made(mpOccluder, ID_OCCLUDER);
    mpSyncPoint = ISyncPoint();
    // Only a new sync-point system is set up. If that fails it is destroyed and the member goes
    // back to null, so no entry is noted.
    if (!mpSyncPoint) {
        mpSyncPoint = new sSyncPoint();
        if (mpSyncPoint && !mpSyncPoint->setup(0x6000)) destroy(mpSyncPoint);
    }
    made(mpSyncPoint, ID_SYNCPOINT);
    mpShadow = IShadow();
    if (!mpShadow) mpShadow = new sShadow();
    made(mpShadow, ID_SHADOW);
    // Comes after the engine systems, so the game's own creation code can use them.
    createGameSystem();
    trace(k, ID_GAME);
    onGameSystemCreated();
    trace(k, ID_ON_GAME);
    openWatchdog();
    trace(k, ID_WATCHDOG);
    loadConfigFile("vini2.xml");
    trace(k, ID_CONFIG);
    startBoot();
    trace(k, ID_BOOT);
    char path[260];
    // Gives the resource root followed by \startup.xfw, or .\startup.xfw without a resource
    // system. snprintf cuts a path longer than 259 characters.
    std::snprintf(path, sizeof path, "%s\\%s", mpResource ? mpResource->mRootDirectory.c_str() : ".", "startup.xfw");
    if (fileExists(path)) {
        KxFile file;
        if (file.open(path, 1)) {
            KxFileStream stream(&file);
            // Comes before the load, because a reset afterwards would run on systems the scene has
            // just filled.
            reset();
            const bool loaded = loadScene(&stream);
            file.close();
            // Opens the same path a second time, so the first handle is closed before it. A scene
            // that failed to load has no attribute applied.
            if (loaded) applyStartSceneAttribute(path);
            // Noted once the file could be opened, even when the load itself failed.
            trace(k, ID_START_SCENE);
        }
    }
}

// Reads the start scene a second time, only for the attribute that the scene load passes over.
// Without a renderer the file is not even opened.
void cHvtSysMainFramework::applyStartSceneAttribute(const char* path) {
    KxFile file;
    if (!mpRender || !file.open(path, 1)) return;
    KxFileStream stream(&file);
    KxXmlReader reader(&stream, KxXmlReader::CONVERT_NONE);
    StartSceneAttribute asked;
    // The value is applied only after the whole document has parsed, so one that breaks off after
    // the attribute changes nothing.
    if (reader.parse(&asked) && asked.mFound) mpRender->setSceneAttribute(asked.mValue);
    file.close();
}

void cHvtSysMainFramework::destroySystems() {
    if (mSystemsDestroyed) return;
    // Set before any work, so a second call returns at once, even one made during the tear-down.
    mSystemsDestroyed = true;
    constexpr TraceKind k = TRACE_DESTROY;
    traceBegin(k);
    auto drop = [&](auto*& p, uint8_t id) {
        // Noted first, because destroy leaves the pointer null.
        if (p) trace(k, id);
        destroy(p);
    };
    closeWatchdog();
    trace(k, ID_WATCHDOG);
    stopThreads();
    trace(k, ID_STOP_THREADS);
    // The renderer is reset and the resource system's threads are stopped while all the systems
    // still exist; the first deletion comes after that.
    if (mpRender) mpRender->reset();
    if (mpResource) mpResource->stopThreads();
    drop(mpSyncPoint, ID_SYNCPOINT);
    drop(mpPrimitive, ID_PRIMITIVE);
    drop(mpBenchmark, ID_BENCHMARK);
    drop(mpVibration, ID_VIBRATION);
    drop(mpArea, ID_AREA);
    drop(mpCapture, ID_CAPTURE);
    drop(mpCollision, ID_COLLISION);
    drop(mpPad, ID_PAD);
    drop(mpMouse, ID_MOUSE);
    drop(mpKeyboard, ID_KEYBOARD);
    // The game's part goes while the units, renderer and resource system are still there.
    destroyGameSystem();
    trace(k, ID_GAME);
    drop(mpUtility, ID_UTILITY);
    destroyTool();
    trace(k, ID_TOOL);
    drop(mpCamera, ID_CAMERA);
    // Units still on the lines (those their owners killed on the way out)
    // go now, while the systems whose resources they hold are still there.
    if (mpUnit) mpUnit->reset();
    drop(mpUnit, ID_UNIT);
    // A scene may have made the grass; it goes before the occluders.
    if (sGrass* grass = IGrass()) {
        delete grass;
        trace(k, ID_GRASS);
    }
    drop(mpOccluder, ID_OCCLUDER);
    drop(mpShadow, ID_SHADOW);
    drop(mpEffect, ID_EFFECT);
    drop(mpSound, ID_SOUND);
    drop(mpGpuParticle, ID_GPUPARTICLE);
    drop(mpShader2, ID_SHADER2);
    drop(mpGUI, ID_GUI);
    drop(mpScene, ID_SCENE);
    drop(mpRender, ID_RENDER);
    // Created first and destroyed last, so the destructors above can still give back what they
    // hold from it.
    drop(mpResource, ID_RESOURCE);
}

// Runs one frame. Each part keeps its own step number and notes it only if it exists, so a gap in
// the trace points to a missing system; 9, 19 and 35 are not used here.
void cHvtSysMainFramework::update() {
    mStepTraceCount = 0;
    sMain::update();
    step(1);
    if (mpResource) {
        mpResource->frameStart();
        step(2);
    }
    preUpdateTool();
    step(3);
    if (mpEffect) {
        mpEffect->beginFrame();
        step(4);
    }
    if (mpCollision) {
        mpCollision->beginFrame();
        step(5);
    }
    if (mpPrimitive) {
        mpPrimitive->beginFrame();
        step(6);
    }
    if (mpGpuParticle) {
        mpGpuParticle->beginFrame();
        step(7);
    }
    // Frame starts come before this call and the updates after it; the renderer's own update
    // follows near the end, once the game, units and cameras have run.
    if (mpRender) {
        mpRender->kickFrame();
        step(8);
    }
    updateGameSystem();
    step(10);
    // Areas run ahead of the units, so what an area changes reaches the units in the same frame.
    if (mpArea) {
        mpArea->update();
        step(11);
    }
    if (mpVibration) {
        mpVibration->update();
        step(12);
    }
    // What the input systems refresh here reaches the units in this frame, but the areas only in
    // the next, since those have already run.
    if (mpPad) {
        mpPad->update();
        step(13);
    }
    if (mpKeyboard) {
        mpKeyboard->update();
        step(14);
    }
    if (mpMouse) {
        mpMouse->update();
        step(15);
    }
    if (mpShader2) {
        mpShader2->update();
        step(16);
    }
    if (mpUnit) {
        mpUnit->update();
        step(17);
    }
    if (mpCollision) {
        mpCollision->update();
        step(18);
    }
    // Units run in two passes around the collision update. The second, moveAfter, comes after it
    // and after sync, so it can work with that update's results.
    if (mpUnit) {
        mpUnit->sync();
        step(20);
        mpUnit->moveAfter();
        step(21);
    }
    // Contacts are finished only after the units' second pass.
    if (mpCollision) {
        mpCollision->finishContacts();
        step(22);
    }
    if (mpEffect) {
        mpEffect->update();
        step(23);
    }
    if (mpGpuParticle) {
        mpGpuParticle->update();
        step(24);
    }
    // Runs after both unit passes, so a camera that follows a unit sees its position for this
    // frame.
    if (mpCamera) {
        mpCamera->update();
        step(25);
    }
    if (mpSound) {
        mpSound->update();
        step(26);
    }
    if (mpBenchmark) {
        mpBenchmark->update();
        step(27);
    }
    if (mpScene) {
        mpScene->update();
        step(28);
    }
    if (mpShadow) {
        mpShadow->update();
        step(29);
    }
    updateTool();
    step(30);
    if (mpUtility) {
        mpUtility->update();
        step(31);
    }
    // Comes after the game, areas and units, so the changes they make in this frame are included.
    commitBackup();
    step(32);
    if (mpPrimitive) {
        mpPrimitive->update();
        step(33);
    }
    if (mpRender) {
        mpRender->update();
        step(34);
    }
    // The particle and primitive systems end their frame only after the renderer's update; moving
    // these calls above it would end the frame before it is drawn.
    if (mpGpuParticle) {
        mpGpuParticle->endFrame();
        step(36);
    }
    if (mpPrimitive) {
        mpPrimitive->endFrame();
        step(37);
    }
    if (mpRender) {
        mpRender->syncFrame();
        step(38);
    }
    if (mpCapture) {
        mpCapture->update();
        step(39);
    }
    // Comes last, so a frame that hangs on the way never reaches it.
    kickWatchdog();
    step(40);
}

namespace {
// Calls op on a system that exists and notes it.
template <class T, class Op>
void fan(T* system, cHvtSysMainFramework::TraceKind kind, uint8_t id, Op op,
         void (*note)(cHvtSysMainFramework::TraceKind, uint8_t)) {
    if (!system) return;
    // The cast to the common base lets one lambda serve systems of different types.
    op(static_cast<cSystem*>(system));
    note(kind, id);
}
} // namespace

// Also run by createSystems just before the start scene loads. The GUI, primitive and sync-point
// systems are not reset here.
void cHvtSysMainFramework::reset() {
    constexpr TraceKind k = TRACE_RESET;
    traceBegin(k);
    auto r = [](cSystem* s) { s->reset(); };
    fan(mpGpuParticle, k, ID_GPUPARTICLE, r, &trace);
    fan(mpArea, k, ID_AREA, r, &trace);
    fan(mpCapture, k, ID_CAPTURE, r, &trace);
    fan(mpRender, k, ID_RENDER, r, &trace);
    resetTool();
    trace(k, ID_TOOL);
    fan(mpUtility, k, ID_UTILITY, r, &trace);
    fan(mpCamera, k, ID_CAMERA, r, &trace);
    fan(mpPad, k, ID_PAD, r, &trace);
    fan(mpMouse, k, ID_MOUSE, r, &trace);
    fan(mpKeyboard, k, ID_KEYBOARD, r, &trace);
    fan(mpEffect, k, ID_EFFECT, r, &trace);
    fan(mpCollision, k, ID_COLLISION, r, &trace);
    fan(mpResource, k, ID_RESOURCE, r, &trace);
    fan(mpShader2, k, ID_SHADER2, r, &trace);
    fan(mpScene, k, ID_SCENE, r, &trace);
    fan(mpSound, k, ID_SOUND, r, &trace);
    fan(mpOccluder, k, ID_OCCLUDER, r, &trace);
    fan(mpVibration, k, ID_VIBRATION, r, &trace);
    fan(mpBenchmark, k, ID_BENCHMARK, r, &trace);
    fan(mpUnit, k, ID_UNIT, r, &trace);
    fan(mpShadow, k, ID_SHADOW, r, &trace);
    onReset();
    trace(k, ID_ON_RESET);
}

void cHvtSysMainFramework::notify(uintptr_t a, uintptr_t b) {
    constexpr TraceKind k = TRACE_NOTIFY;
    traceBegin(k);
    // The second word of most notifications is the zero vector.
    const uintptr_t zero = reinterpret_cast<uintptr_t>(&kZeroVector);
    // Passes the address of the zero vector as an integer, in place of the caller's second word.
    auto n = [&](cSystem* s) { s->notify(a, zero); };
    // Used for the occluder and unit systems only; they receive both words unchanged. The tool and
    // game calls are given the first word alone.
    auto pass = [&](cSystem* s) { s->notify(a, b); };
    fan(mpGpuParticle, k, ID_GPUPARTICLE, n, &trace);
    fan(mpArea, k, ID_AREA, n, &trace);
    fan(mpCapture, k, ID_CAPTURE, n, &trace);
    fan(mpRender, k, ID_RENDER, n, &trace);
    notifyTool(a);
    trace(k, ID_TOOL);
    fan(mpCamera, k, ID_CAMERA, n, &trace);
    fan(mpPad, k, ID_PAD, n, &trace);
    fan(mpMouse, k, ID_MOUSE, n, &trace);
    fan(mpKeyboard, k, ID_KEYBOARD, n, &trace);
    fan(mpEffect, k, ID_EFFECT, n, &trace);
    fan(mpCollision, k, ID_COLLISION, n, &trace);
    fan(mpResource, k, ID_RESOURCE, n, &trace);
    fan(mpShader2, k, ID_SHADER2, n, &trace);
    fan(mpScene, k, ID_SCENE, n, &trace);
    fan(mpSound, k, ID_SOUND, n, &trace);
    fan(mpOccluder, k, ID_OCCLUDER, pass, &trace);
    fan(mpVibration, k, ID_VIBRATION, n, &trace);
    fan(mpBenchmark, k, ID_BENCHMARK, n, &trace);
    fan(mpUnit, k, ID_UNIT, pass, &trace);
    notifyGameSystem(a);
    trace(k, ID_GAME);
}

void cHvtSysMainFramework::createSysMenu(KxPropertyList* list) {
    constexpr TraceKind k = TRACE_MENU;
    traceBegin(k);
    // The systems all work on the same list, so the order of the calls below is the order in which
    // they add to it. The scene and GUI systems are not asked.
    auto m = [&](cSystem* s) { s->createSysMenu(list); };
    fan(mpGpuParticle, k, ID_GPUPARTICLE, m, &trace);
    toolMenu(list);
    trace(k, ID_TOOL);
    fan(mpUtility, k, ID_UTILITY, m, &trace);
    fan(mpArea, k, ID_AREA, m, &trace);
    fan(mpResource, k, ID_RESOURCE, m, &trace);
    fan(mpRender, k, ID_RENDER, m, &trace);
    // The base class adds its part in the middle, after the renderer and before the benchmark.
    sMain::createSysMenu(list);
    trace(k, ID_MAIN);
    fan(mpBenchmark, k, ID_BENCHMARK, m, &trace);
    fan(mpUnit, k, ID_UNIT, m, &trace);
    fan(mpCamera, k, ID_CAMERA, m, &trace);
    fan(mpPad, k, ID_PAD, m, &trace);
    fan(mpMouse, k, ID_MOUSE, m, &trace);
    fan(mpKeyboard, k, ID_KEYBOARD, m, &trace);
    fan(mpEffect, k, ID_EFFECT, m, &trace);
    fan(mpCollision, k, ID_COLLISION, m, &trace);
    fan(mpShader2, k, ID_SHADER2, m, &trace);
    fan(mpSound, k, ID_SOUND, m, &trace);
    fan(mpCapture, k, ID_CAPTURE, m, &trace);
    fan(mpVibration, k, ID_VIBRATION, m, &trace);
    fan(mpPrimitive, k, ID_PRIMITIVE, m, &trace);
    fan(mpOccluder, k, ID_OCCLUDER, m, &trace);
    fan(mpSyncPoint, k, ID_SYNCPOINT, m, &trace);
    fan(mpShadow, k, ID_SHADOW, m, &trace);
    gameSystemMenu(list);
    trace(k, ID_GAME);
}

void cHvtSysMainFramework::createPropertyList(KxPropertyList* list) {
    sMain::createPropertyList(list);
    // StartSceneAttribute looks for this same name in the start scene, so the two must be changed
    // together.
    addSystemRef(list, this, "mpRender", &mpRender);
    addSystemRef(list, this, "mpShader2", &mpShader2);
    // Before the units: the grass resources they load need the system.
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "mpGrass", &grassGet, &grassSet, PF_ACCESSOR),
                                &sGrass::DTI);
    addSystemRef(list, this, "mpUnit", &mpUnit);
    listTool(list);
    // Listed under a name that differs from the member's, and a scene document has to use the
    // listed one.
    addSystemRef(list, this, "HVT Utility", &mpUtility);
    addSystemRef(list, this, "mpArea", &mpArea);
    addSystemRef(list, this, "mpResource", &mpResource);
    addSystemRef(list, this, "mpCamera", &mpCamera);
    addSystemRef(list, this, "mpPad", &mpPad);
    addSystemRef(list, this, "mpMouse", &mpMouse);
    addSystemRef(list, this, "mpKeyboard", &mpKeyboard);
    addSystemRef(list, this, "mpEffect", &mpEffect);
    addSystemRef(list, this, "mpCollision", &mpCollision);
    addSystemRef(list, this, "mpGpuParticle", &mpGpuParticle);
    addSystemRef(list, this, "mpSound", &mpSound);
    addSystemRef(list, this, "mpCapture", &mpCapture);
    addSystemRef(list, this, "mpVibration", &mpVibration);
    addSystemRef(list, this, "mpBenchmark", &mpBenchmark);
    addSystemRef(list, this, "mpScene", &mpScene);
    addSystemRef(list, this, "mpPrimitive", &mpPrimitive);
    addSystemRef(list, this, "mpOccluder", &mpOccluder);
    addSystemRef(list, this, "mpGUI", &mpGUI);
    addSystemRef(list, this, "mpSyncPoint", &mpSyncPoint);
    addSystemRef(list, this, "mpShadow", &mpShadow);
    // The game's entries come last, after the references to the engine systems.
    listGameSystem(list);
}
