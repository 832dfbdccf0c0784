/*
 * Maps small state numbers to object indices of the shader system's GUI set and language numbers
 * to three-letter codes, keeping no state between calls.
 */
#include "engine/gui/GUITables.h"

#include "engine/scene/ShaderObjects.h"

namespace nGUI {

KX_IMPLEMENT_CLASS_FLAGS(BlendState, KxObject, "BlendState", 0)
KX_IMPLEMENT_CLASS_FLAGS(SamplerState, KxObject, "SamplerState", 0)
KX_IMPLEMENT_CLASS_FLAGS(Language, KxObject, "Language", 0)

uint32_t GUIBlendStateTable(uint32_t index) { return shobj::kGuiBlend + (index < kBlendStateCount ? index : 0); }

uint32_t GUISamplerStateTable(uint32_t index) {
    // With a count of 4, index 3 is the last one used as it is; index 4 already falls back to
    // entry 0.
    return shobj::kGuiSampler + (index < kSamplerStateCount ? index : 0);
}

uint32_t GUIDepthStencilTable(uint32_t depthState, uint32_t stencilMode) {
    return shobj::guiDepthStencil(depthState, stencilMode);
}

const char* GUILanguageCode(uint32_t index) {
    static const char* const kCodes[kLanguageCount] = {"jpn", "eng", "fre", "spa", "ger", "ita", "kor",
                                                       "chT", "chS", "por", "rus", "pol", "dut", "fin",
                                                       "swe", "dan", "nor", "cze", "hun", "slo", "oth"};
    // Index 20 gives "oth" and 21 gives null, so callers must test before using the result as a
    // string.
    return index < kLanguageCount ? kCodes[index] : nullptr;
}

} // namespace nGUI
