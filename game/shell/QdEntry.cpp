#include "game/shell/QdEntry.h"

#include "engine/app/sApp.h"
#include "engine/render/sRender.h"
#include "game/shell/QdHeapSetup.h"
#include "game/shell/cQdSysMainRenzilDulks.h"
#include "platform/window/Window.h"

int qd7Main(const char* commandLine) {
    // From the first moment a SIGTERM becomes a close request for the loop.
    plat::installCloseSignals();
    sApp app;
    setupGameAllocators();
    if (!app.init("RenzilDulks. by VKR", "Velkor", &cQdSysMainRenzilDulks::DTI, nullptr, commandLine, 1)) return 1;
    // The cabinet's fixed settings, over whatever config.ini held.
    sMain* main = app.getMain();
    main->mFps = 30.0f;
    main->setFrameWait(true);
    app.setBackgroundMove(true);
    if (sRender* r = IRender()) {
        r->setHDR(sRender::HDR_FLOAT);
        r->setDACCorrect(2);
        r->setAntiAlias(sRender::AA_MSAA4X);
    }
    return app.run();
}
