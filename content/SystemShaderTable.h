// The recipe of the system shader object table (the system's
// "ShaderPackage"): every object the engine addresses by index or handle
// constant, with kind, size and defaults, named so that each name's CRC
// gives its handle constant.
//
// How the draw preparation reads the state objects of this table:
// - depth-stencil option word: the description's word 0 (bit 0 depth test,
//   bit 1 depth write, bit 6 stencil, bits 15-22 stencil write mask);
// - stencil function: description word 1 bits 4-7, as a device value;
// - alpha-variant bit: the blend state's device word 0 bit 0 (blending on);
// - depth-output bits: the rasterizer's further flags (description bits 7-9).
#pragma once
#include "content/ShaderWriter.h"

#include <cstdint>
#include <vector>

namespace content {

constexpr uint32_t kSystemRendererId = 0x51D70009;

struct HandleConstant {
    const char* name;
    uint32_t handle;
    uint32_t kind;
};
// The handle constants the table must resolve.
const std::vector<HandleConstant>& systemHandleConstants();

std::vector<MfxObject> systemShaderTable();
// The device stage a pass of the soft body's technique runs (0: none, as
// for the depth-normal views' passes 0 and 1).
uint32_t softBodyStageOfPass(uint32_t pass);
// A program for a key of the system table: shader-model-3 byte code that
// reads the viewport and view-projection blocks, over the quad format.
SpkgProgram sampleProgram(uint32_t key);
std::vector<uint8_t> systemShaderTableFile();

} // namespace content
