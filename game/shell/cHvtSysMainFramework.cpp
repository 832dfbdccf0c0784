#include "game/shell/cHvtSysMainFramework.h"

#include "engine/app/sArea.h"
#include "engine/app/sResource.h"
#include "engine/app/sSyncPoint.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/effect/sEffect.h"
#include "engine/render/sRender.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scene/sScene.h"
#include "engine/sound/sSound.h"

#include <cstdio>

KX_IMPLEMENT_ABSTRACT(cHvtSysMainFramework, sMain)

namespace {
template <class T>
void destroy(T*& p) {
    delete p;
    p = nullptr;
}
} // namespace

cHvtSysMainFramework::cHvtSysMainFramework() = default;

cHvtSysMainFramework::~cHvtSysMainFramework() { destroySystems(); }

void cHvtSysMainFramework::createSystems() {
    setSharedAllocatorsLocked();
    setupHeaps();
    mpResource = new sResource(0x100000);
    onResourceCreated();
    mpUnit = new sUnit(32, 32);
    mpRender = new sRender(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE, 0x23E);
    mpShader2 = new sShader2();
    createTool();
    mpScene = new sScene(2048, 2048);
    mpEffect = new sEffect();
    mpArea = new sArea();
    mpSound = new sSound();
    // One primitive system: an instance already registered is replaced.
    delete IPrimitive();
    mpPrimitive = new sPrimitive(0x600000, 0x400000);
    // One sync-point system: an existing one is kept.
    mpSyncPoint = ISyncPoint();
    if (!mpSyncPoint) {
        mpSyncPoint = new sSyncPoint();
        if (mpSyncPoint && !mpSyncPoint->setup(0x6000)) destroy(mpSyncPoint);
    }
    createGameSystem();
    onGameSystemCreated();
    openWatchdog();
    loadConfigFile("vini2.xml");
    startBoot();
    char path[260];
    std::snprintf(path, sizeof path, "%s\\%s", mpResource ? mpResource->mRootDirectory.c_str() : ".", "startup.xfw");
    if (fileExists(path)) {
        KxFile file;
        if (file.open(path, 1)) {
            KxFileStream stream(&file);
            reset();
            loadScene(&stream);
            file.close();
        }
    }
}

void cHvtSysMainFramework::destroySystems() {
    closeWatchdog();
    stopThreads();
    if (mpRender) mpRender->reset();
    if (mpResource) mpResource->stopThreads();
    destroy(mpSyncPoint);
    destroy(mpPrimitive);
    destroy(mpArea);
    destroyGameSystem();
    destroyTool();
    destroy(mpUnit);
    destroy(mpEffect);
    destroy(mpSound);
    destroy(mpShader2);
    destroy(mpScene);
    destroy(mpRender);
    destroy(mpResource);
}

void cHvtSysMainFramework::update() {
    mStepTraceCount = 0;
    sMain::update();
    step(1);
    if (mpResource) {
        mpResource->frameStart();
        step(2);
    }
    preUpdateTool();
    if (mpEffect) {
        mpEffect->frameStart();
        step(4);
    }
    if (mpPrimitive) {
        mpPrimitive->beginFrame();
        step(6);
    }
    if (mpRender) {
        mpRender->kickFrame();
        step(8);
    }
    updateGameSystem();
    step(10);
    if (mpArea) {
        mpArea->update();
        step(11);
    }
    if (mpShader2) {
        mpShader2->update();
        step(16);
    }
    if (mpUnit) {
        mpUnit->update();
        step(17);
        mpUnit->sync();
        step(20);
        mpUnit->moveAfter();
        step(21);
    }
    if (mpEffect) {
        mpEffect->update();
        step(23);
    }
    if (mpSound) {
        mpSound->update();
        step(26);
    }
    if (mpScene) {
        mpScene->update();
        step(28);
    }
    updateTool();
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
    if (mpPrimitive) {
        mpPrimitive->endFrame();
        step(37);
    }
    if (mpRender) {
        mpRender->syncFrame();
        step(38);
    }
    kickWatchdog();
    step(40);
}

void cHvtSysMainFramework::reset() {
    if (mpArea) mpArea->reset();
    if (mpRender) mpRender->reset();
    resetTool();
    if (mpEffect) mpEffect->reset();
    if (mpResource) mpResource->reset();
    if (mpShader2) mpShader2->reset();
    if (mpScene) mpScene->reset();
    if (mpSound) mpSound->reset();
    if (mpUnit) mpUnit->reset();
    onReset();
}

void cHvtSysMainFramework::notify(uintptr_t a, uintptr_t b) {
    // The second word of most notifications is the zero vector.
    const uintptr_t zero = reinterpret_cast<uintptr_t>(&kZeroVector);
    if (mpArea) mpArea->notify(a, zero);
    if (mpRender) mpRender->notify(a, zero);
    notifyTool(a);
    if (mpEffect) mpEffect->notify(a, zero);
    if (mpResource) mpResource->notify(a, zero);
    if (mpShader2) mpShader2->notify(a, zero);
    if (mpScene) mpScene->notify(a, zero);
    if (mpSound) mpSound->notify(a, zero);
    if (mpUnit) mpUnit->notify(a, b);
    notifyGameSystem(a);
}

void cHvtSysMainFramework::createSysMenu(KxPropertyList* list) {
    toolMenu(list);
    if (mpArea) mpArea->createSysMenu(list);
    if (mpResource) mpResource->createSysMenu(list);
    if (mpRender) mpRender->createSysMenu(list);
    sMain::createSysMenu(list);
    if (mpUnit) mpUnit->createSysMenu(list);
    if (mpEffect) mpEffect->createSysMenu(list);
    if (mpShader2) mpShader2->createSysMenu(list);
    if (mpSound) mpSound->createSysMenu(list);
    if (mpPrimitive) mpPrimitive->createSysMenu(list);
    if (mpSyncPoint) mpSyncPoint->createSysMenu(list);
    gameSystemMenu(list);
}

void cHvtSysMainFramework::createPropertyList(KxPropertyList* list) {
    sMain::createPropertyList(list);
    auto ref = [&]<class T>(const char* name, T** member) { list->addClassRef(this, name, member, PF_REFONLY); };
    // Systems this program does not build: any system may stand there.
    auto refSystem = [&](const char* name, void* member) {
        KxPropertyList::withPointee(list->addField(this, PT_CLASSREF, name, member, PF_REFONLY), &cSystem::DTI);
    };
    ref("mpRender", &mpRender);
    ref("mpShader2", &mpShader2);
    ref("mpUnit", &mpUnit);
    listTool(list);
    refSystem("HVT Utility", &mpUtility);
    ref("mpArea", &mpArea);
    ref("mpResource", &mpResource);
    ref("mpCamera", &mpCamera);
    refSystem("mpPad", &mpPad);
    refSystem("mpMouse", &mpMouse);
    refSystem("mpKeyboard", &mpKeyboard);
    ref("mpEffect", &mpEffect);
    refSystem("mpCollision", &mpCollision);
    refSystem("mpGpuParticle", &mpGpuParticle);
    ref("mpSound", &mpSound);
    refSystem("mpCapture", &mpCapture);
    refSystem("mpVibration", &mpVibration);
    refSystem("mpBenchmark", &mpBenchmark);
    ref("mpScene", &mpScene);
    ref("mpPrimitive", &mpPrimitive);
    refSystem("mpOccluder", &mpOccluder);
    refSystem("mpGUI", &mpGUI);
    ref("mpSyncPoint", &mpSyncPoint);
    refSystem("mpShadow", &mpShadow);
    listGameSystem(list);
}
