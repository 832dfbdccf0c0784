// The mapping table of the sample pack: each shader request of the
// cabinet's frame (technique, pass, the functions bound and the stream
// format in its key) becomes a program for the drawing device, with the
// configuration block and the binding words that feed its registers.
// A request no row maps is an error: the pack build fails on it.
#pragma once
#include "content/ShaderWriter.h"
#include "engine/scene/sShader2.h"

#include <string>

namespace content {

// Objects the mapped programs read beyond the engine's own: samplers for
// the copies.
constexpr uint32_t kLinearClampSampler = 3889;
constexpr uint32_t kPointClampSampler = 3892;
// Linear and repeating: textures laid along a distance.
constexpr uint32_t kLinearWrapSampler = 3895;

bool mapShaderRequest(const sShader2& shaders, const sShader2::MissRequest& request, SpkgProgram* out,
                      std::string* why);

// A package of these programs on top of the shader system's stack, so that
// the frame that asked for them draws with them; false when it cannot load
// or the stack is full.
bool pushProgramPackage(sShader2& shaders, const std::vector<SpkgProgram>& programs);

} // namespace content
