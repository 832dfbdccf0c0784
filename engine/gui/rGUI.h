// The GUI layout resource ("gui"): its animations with their object trees
// and tracks, instances, variables, sequences, textures, fonts, messages,
// font filters and nested layouts. The file image stays read-only; native
// tables of records and resources are built beside it.
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>

class rTexture;

struct GUITextureEntry {
    uint32_t mId = 0;
    int16_t mRect[4] = {};   // texels: first x, first y, second x, second y
    rTexture* mpTexture = nullptr;
};

class rGUI : public cResource {
    KX_DECLARE_CLASS(rGUI, cResource)
public:
    rGUI();
    ~rGUI() override;
    const char* getExtension() override { return "gui"; }

    const GUITextureEntry* findTexture(uint32_t id) const;

    GUITextureEntry* mpTextures = nullptr;
    uint32_t mTextureNum = 0;
};
