#include "engine/model/uModel.h"

#include "engine/render/cDraw.h"

KX_IMPLEMENT_CLASS(uModel, uBaseModel)

void uModel::selectSkinningVariant(cDraw* draw, uint32_t jointNum, uint32_t border) {
    if (!draw) return;
    if (jointNum > border) {
        draw->selectDefault(SKIN_SLOT_A, SKIN_SLOT_A);
        draw->selectDefault(SKIN_SLOT_B, SKIN_SLOT_B);
    } else if (jointNum <= 32) {
        draw->selectDefault(SKIN_SLOT_A, SKIN_32);
        draw->selectDefault(SKIN_SLOT_B, SKIN_32_B);
    } else {
        draw->selectDefault(SKIN_SLOT_A, SKIN_BORDER);
        draw->selectDefault(SKIN_SLOT_B, SKIN_SLOT_B);
    }
}
