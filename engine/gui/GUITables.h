// The GUI's fixed state tables (blend, sampler and depth-stencil states of
// the renderer's GUI set) and its language codes.
#pragma once
#include "engine/core/KxDTI.h"

#include <cstdint>

namespace nGUI {

constexpr uint32_t kBlendStateCount = 18;
constexpr uint32_t kSamplerStateCount = 4;
constexpr uint32_t kLanguageCount = 21;

// Object indices of the shader system's table; out-of-range indices give
// the first entry.
uint32_t GUIBlendStateTable(uint32_t index);
uint32_t GUISamplerStateTable(uint32_t index);
uint32_t GUIDepthStencilTable(uint32_t depthState, uint32_t stencilMode);
// "jpn" ... "oth"; null above 20.
const char* GUILanguageCode(uint32_t index);

// Reflection names of the three enumerations.
class BlendState : public KxObject {
    KX_DECLARE_CLASS(BlendState, KxObject)
};
class SamplerState : public KxObject {
    KX_DECLARE_CLASS(SamplerState, KxObject)
};
class Language : public KxObject {
    KX_DECLARE_CLASS(Language, KxObject)
};

} // namespace nGUI
