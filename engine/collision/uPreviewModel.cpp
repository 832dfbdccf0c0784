#include "engine/collision/uPreviewModel.h"

namespace nCollision {

KX_IMPLEMENT_CLASS_FLAGS(uPreviewModel, uModel, "nCollision::uPreviewModel", 0)

void uPreviewModel::move() {
    if (mpPreviewTarget && mpPreviewTarget->isValid()) {
        uModel::move();
        return;
    }
    // Without a target the preview has nothing to show: it goes, fixed or not.
    setBits(FLAG_FIX, false);
    kill();
}

} // namespace nCollision
