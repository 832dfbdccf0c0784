/*
 * Gives the GUI objects of the shader table their names, which are formatted into a static table
 * on the first call and looked up by object index from then on.
 */
#include "engine/scene/ShaderObjects.h"

#include <cstdio>

namespace shobj {

const char* guiObjectName(uint32_t index) {
    static char names[kGuiEnd - kGuiBase][32];
    static bool made = false;
    if (!made) {
        // Takes the absolute object index and subtracts the base: kGuiBlend + 3 is 3804, so
        // "GUIBlend03" goes to slot 4. Formats without a number ignore n, and a name is cut at 31
        // characters.
        auto set = [](uint32_t i, const char* fmt, uint32_t n) { std::snprintf(names[i - kGuiBase], 32, fmt, n); };
        set(kGuiVertexFormat, "GUIVertexFormat", 0);
        for (uint32_t i = 0; i < 18; ++i) set(kGuiBlend + i, "GUIBlend%02u", i);
        set(kGuiBlendMask, "GUIBlendMask", 0);
        set(kGuiBlendMaskTexture, "GUIBlendMaskTexture%u", 1);
        set(kGuiBlendMaskTexture + 1, "GUIBlendMaskTexture%u", 2);
        for (uint32_t i = 0; i < 4; ++i) set(kGuiSampler + i, "GUISampler%u", i);
        for (uint32_t i = 0; i < 20; ++i) set(kGuiDepthStencil + i, "GUIDepthStencil%02u", i);
        set(kGuiWorld, "CBGUIWorld", 0);
        set(kGuiColor, "CBGUIColor", 0);
        set(kGuiColorMode, "CBGUIColorMode", 0);
        set(kGuiTexRect, "CBGUITexRect", 0);
        set(kGuiGradation, "CBGUIGradation", 0);
        set(kGuiMaskTextureBlock, "CBGUIMaskTexture", 0);
        set(kGuiTexture, "TXGUITexture", 0);
        set(kGuiTexture2, "TXGUITexture2", 0);
        set(kGuiMaskTexture, "TXGUIMask", 0);
        set(kGuiVertexFunction, "FGUIVertex", 0);
        set(kGuiPixelFunction, "FGUIPixel", 0);
        set(kGuiRaster, "RSGUI", 0);
        set(kGuiProjection, "CBGUIProjection", 0);
        set(kGuiSamplerSlot, "SSGUITexture", 0);
        set(kGuiSamplerSlot2, "SSGUITexture2", 0);
        for (uint32_t i = 0; i < 2; ++i) set(kGuiStage + i, "GUITextureStage%u", i);
        made = true;
    }
    // Valid indices are 3800 to 3862; others give null. The pointer refers to static storage, so
    // callers must not free it.
    return index >= kGuiBase && index < kGuiEnd ? names[index - kGuiBase] : nullptr;
}

} // namespace shobj
