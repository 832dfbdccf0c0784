// The medal-game framework's main system: creates the engine systems in a
// fixed order, runs the frame step that calls them in a fixed order, fans
// the system-wide operations out to them and destroys them in a fixed
// order. Systems that arrive with later parts of the program are null
// until then and are skipped.
#pragma once
#include "engine/app/sMain.h"

class sRender;
class sUnit;
class sResource;
class sCamera;
class sEffect;
class sShader2;
class sSound;
class sArea;
class sGUI;
class sShadow;
class sPrimitive;
class sCollision;
class sPad;
class sMouse;
class sKeyboard;
class sCapture;
class cHvtSysUtility;
class sGpuParticle;
class sVibration;
class sBenchmark;
class sScene;
class sOccluder;
class sSyncPoint;

class cHvtSysMainFramework : public sMain {
    KX_DECLARE_CLASS(cHvtSysMainFramework, sMain)
public:
    cHvtSysMainFramework();
    ~cHvtSysMainFramework() override;

    void createPropertyList(KxPropertyList* list) override;
    void reset() override;
    void update() override;
    void createSysMenu(KxPropertyList* list) override;
    void notify(uintptr_t a, uintptr_t b) override;

    // Hooks of the game's main system.
    virtual void createGameSystem() {}
    virtual void destroyGameSystem() {}
    virtual void startBoot() {}
    virtual void setupHeaps() {}
    virtual void onReset() {}
    virtual void updateGameSystem() {}
    virtual void listGameSystem(KxPropertyList*) {}
    virtual void gameSystemMenu(KxPropertyList*) {}
    virtual void notifyGameSystem(uintptr_t) {}
    virtual void createTool() {}
    virtual void destroyTool() {}
    virtual void resetTool() {}
    virtual void preUpdateTool() {}
    virtual void updateTool() {}
    virtual void listTool(KxPropertyList*) {}
    virtual void toolMenu(KxPropertyList*) {}
    virtual void notifyTool(uintptr_t) {}
    virtual void commitBackup() {}
    virtual void onGameSystemCreated() {}
    virtual void onResourceCreated() {}
    virtual void openWatchdog() {}
    virtual void closeWatchdog() {}
    virtual void kickWatchdog() {}

    sRender* mpRender = nullptr;
    sUnit* mpUnit = nullptr;
    sResource* mpResource = nullptr;
    sCamera* mpCamera = nullptr;
    sEffect* mpEffect = nullptr;
    sShader2* mpShader2 = nullptr;
    sSound* mpSound = nullptr;
    sArea* mpArea = nullptr;
    sGUI* mpGUI = nullptr;
    sShadow* mpShadow = nullptr;
    sPrimitive* mpPrimitive = nullptr;
    sCollision* mpCollision = nullptr;
    sPad* mpPad = nullptr;
    sMouse* mpMouse = nullptr;
    sKeyboard* mpKeyboard = nullptr;
    sCapture* mpCapture = nullptr;
    cHvtSysUtility* mpUtility = nullptr;
    sGpuParticle* mpGpuParticle = nullptr;
    sVibration* mpVibration = nullptr;
    sBenchmark* mpBenchmark = nullptr;
    sScene* mpScene = nullptr;
    sOccluder* mpOccluder = nullptr;
    sSyncPoint* mpSyncPoint = nullptr;

    // The steps of the last frame, for tests of the frame order: every step
    // whose system exists (or whose hook was called) is listed.
    static constexpr uint32_t kTraceCapacity = 64;
    uint8_t mStepTrace[kTraceCapacity] = {};
    uint32_t mStepTraceCount = 0;

    // Who was called, in order, by the last creation, destruction, reset,
    // notify and menu fan-out; kept past the main system's end for tests.
    enum TraceKind : uint32_t { TRACE_CREATE, TRACE_DESTROY, TRACE_RESET, TRACE_NOTIFY, TRACE_MENU, TRACE_KINDS };
    enum TraceId : uint8_t {
        ID_RESOURCE = 1, ID_UNIT, ID_RENDER, ID_CAMERA, ID_SHADER2, ID_TOOL, ID_UTILITY, ID_PAD, ID_MOUSE,
        ID_KEYBOARD, ID_SCENE, ID_GUI, ID_EFFECT, ID_COLLISION, ID_CAPTURE, ID_AREA, ID_GPUPARTICLE, ID_SOUND,
        ID_VIBRATION, ID_BENCHMARK, ID_PRIMITIVE, ID_OCCLUDER, ID_SYNCPOINT, ID_SHADOW, ID_GRASS,
        ID_GAME,                 // the game system's hook
        ID_MAIN,                 // the sMain part
        ID_SHARED_ALLOCATORS, ID_HEAPS, ID_ON_RESOURCE, ID_ON_GAME, ID_WATCHDOG, ID_CONFIG, ID_BOOT,
        ID_START_SCENE, ID_STOP_THREADS, ID_ON_RESET,
    };
    struct CallTrace {
        uint8_t ids[64];
        uint32_t count;
    };
    static const CallTrace& getCallTrace(TraceKind kind);

protected:
    void createSystems();
    void destroySystems();
    // The renderer's scene attributes the start scene at the path asks for.
    void applyStartSceneAttribute(const char* path);
    void step(uint8_t n) {
        if (mStepTraceCount < kTraceCapacity) mStepTrace[mStepTraceCount++] = n;
    }
    static void traceBegin(TraceKind kind);
    static void trace(TraceKind kind, uint8_t id);

private:
    bool mSystemsDestroyed = false;   // the game's destructor and this one both take them down
};
