// uModel, the animated model unit: a uBaseModel whose primitives are
// skinned by its joints. Joints, the joint graph and motion playback grow
// this class; until then it draws as its base with the rigid variants.
#pragma once
#include "engine/model/uBaseModel.h"

class uModel : public uBaseModel {
    KX_DECLARE_CLASS(uModel, uBaseModel)
public:
    // Shader slots of the skinning variant and their objects.
    enum : uint32_t { SKIN_SLOT_A = 1102, SKIN_SLOT_B = 1103, SKIN_32 = 1104, SKIN_32_B = 1105, SKIN_BORDER = 1106 };

    uModel() = default;
    ~uModel() override = default;

    // The skinning variant for a joint count against the render system's
    // skinning border: up to 32 joints, 33 up to the border, or beyond it.
    static void selectSkinningVariant(cDraw* draw, uint32_t jointNum, uint32_t border);
};
