#include "engine/gui/rGUI.h"

KX_IMPLEMENT_CLASS(rGUI, cResource)

rGUI::rGUI() = default;
rGUI::~rGUI() = default;

const GUITextureEntry* rGUI::findTexture(uint32_t id) const {
    for (uint32_t i = 0; i < mTextureNum; ++i)
        if (mpTextures[i].mId == id) return &mpTextures[i];
    return nullptr;
}
