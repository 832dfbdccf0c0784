// Device state objects: the shader table's compact render-state and vertex
// layout descriptions, converted once into packed words of Direct3D 9
// values, with a CRC of the packed form so that the executor compares
// states by one word and sends only what changed.
#pragma once
#include "engine/render/nDrawResource.h"

#include <cstdint>

namespace nDraw {

// Engine codes to device values; codes outside a table give 0.
uint32_t deviceAddress(uint32_t code);
uint32_t deviceBlendOp(uint32_t code);
uint32_t deviceCompare(uint32_t code);
uint32_t deviceStencilOp(uint32_t code);
uint32_t deviceBlendFactor(uint32_t code);
uint32_t deviceFill(uint32_t code);
uint32_t deviceCull(uint32_t code);

class SamplerState : public Resource {
    KX_DECLARE_CLASS(SamplerState, Resource)
public:
    static constexpr uint32_t kDescriptionSize = 32;
    // From the 32-byte description (little-endian bytes); none: all zero.
    explicit SamplerState(const void* description = nullptr);

    uint32_t mDesc[8] = {};
    uint32_t mWord = 0;     // address modes, filters, anisotropy, mip level
    uint32_t mBorder = 0;   // A8R8G8B8
    float mLodBias = 0.0f;
};

class RasterizerState : public Resource {
    KX_DECLARE_CLASS(RasterizerState, Resource)
public:
    static constexpr uint32_t kDescriptionSize = 16;
    explicit RasterizerState(const void* description = nullptr);

    // Form 0 for front-facing drawing, form 1 for mirrored drawing (render
    // flags bit 8): fill | cull << 8 | flags << 16; depth bias; further value.
    const uint32_t* getForm(uint32_t variant) const { return mForm[variant & 1]; }
    // The depth-output bits the draw preparation reads: the first three of
    // the four further flags (description bits 7-9).
    uint32_t getDepthOutputBits() const { return (mDesc[0] >> 7) & 7; }

    uint32_t mDesc[4] = {};
    uint32_t mForm[2][3] = {};
};

class DepthStencilState : public Resource {
    KX_DECLARE_CLASS(DepthStencilState, Resource)
public:
    static constexpr uint32_t kDescriptionSize = 8;
    explicit DepthStencilState(const void* description = nullptr);

    // What the draw preparation reads: the description's word 0, and the
    // front stencil function as a device value (1 never - 8 always).
    uint32_t getOptionWord() const { return mDesc[0]; }
    uint32_t getStencilFunc() const { return deviceCompare((mDesc[1] >> 4) & 0xF); }

    uint32_t mDesc[2] = {};
    uint32_t mWord[2] = {};
};

class BlendState : public Resource {
    KX_DECLARE_CLASS(BlendState, Resource)
public:
    static constexpr uint32_t kDescriptionSize = 16;
    explicit BlendState(const void* description = nullptr);

    // The alpha-variant bit of the draw preparation: blending enabled.
    uint32_t getAlphaVariant() const { return mWord[0] & 1; }

    uint32_t mDesc[4] = {};
    uint32_t mWord[2] = {};
};

// Device vertex element: stream, offset, type, method, usage, usage index.
struct VertexElementDesc {
    uint16_t Stream;
    uint16_t Offset;
    uint8_t Type;
    uint8_t Method;
    uint8_t Usage;
    uint8_t UsageIndex;
};

class InputLayout : public Resource {
    KX_DECLARE_CLASS(InputLayout, Resource)
public:
    static constexpr uint32_t kMaxPairs = 64;
    static constexpr uint32_t kMaxElements = 16;   // the usage order names 16
    static constexpr uint32_t kMaxBytes = 256;

    // Element types, bytes per component (0 outside 1-14).
    static uint32_t componentBytes(uint32_t type);
    // pairs: count x (u32 name, u32 packed element word), little-endian.
    InputLayout(const void* pairs = nullptr, uint32_t count = 0);

    // Writes one element of one vertex; the number of source floats read.
    static uint32_t writeElement(void* vertex, uint32_t elementWord, const float* source);
    // Half float with the mantissa truncated.
    static uint16_t toHalf(float v);

    uint32_t mPairs[kMaxPairs][2] = {};
    VertexElementDesc mElements[kMaxElements + 1] = {};
    uint32_t mElementCount = 0;
    uint32_t mPairCount = 0;
    uint32_t mStride = 0;
    uint8_t mFlag = 0;

private:
    void emitRun(uint32_t type, uint32_t components, uint32_t start);
};

} // namespace nDraw
