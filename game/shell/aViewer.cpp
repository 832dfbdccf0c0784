#include "game/shell/aViewer.h"

#include "engine/app/sUnit.h"
#include "engine/app/uFreeCamera.h"
#include "engine/light/uLight.h"
#include "engine/scene/sCamera.h"

KX_IMPLEMENT_CLASS(aViewer, cArea)

namespace {
void addOrDrop(sUnit* units, uint32_t line, cUnit* unit) {
    if (!unit) return;
    if (!units || !units->addUnit(line, unit, nullptr)) delete unit;
}
} // namespace

void aViewer::start() {
    sUnit* units = IUnit();
    auto* camera = new uFreeCamera;
    // Nothing else could hand the camera a pad: pad 0 flies it.
    if (camera) camera->mControlPad = 0;
    if (camera && (!units || !units->addUnit(1, camera, nullptr))) {
        delete camera;
        // Cleared so that viewport 0 is given null, not the deleted camera.
        camera = nullptr;
    }
    addOrDrop(units, 2, new uHemiSphereLight);
    if (sCamera* cameras = ICamera()) {
        cameras->reset();
        cameras->setViewportCamera(0, camera);
        cameras->mBGColor = {0x40, 0x40, 0x40, 0xFF};   // 0xFF404040
    }
}

void aViewer::finish() {
    cArea::finish();
    if (sUnit* units = IUnit()) units->killAll();
}

KxDTI* aViewer::getParentAreaDTI() { return &cArea::DTI; }
