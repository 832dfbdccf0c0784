// Test control of the recording device: what adapter 0 reports. Settings
// made here apply to objects created afterwards.
#pragma once
#include "platform/gfx/Gfx.h"

namespace plat::gfx {

void setAdapterDescription(const char* text);
void setDesktopMode(uint32_t width, uint32_t height, uint32_t refreshRate);
// The X8R8G8B8 display modes, in enumeration order.
void setAdapterModes(const DisplayMode* modes, uint32_t count);
// Raw version words (shaderVersionVS / shaderVersionPS); 0 for no vertex shaders.
void setShaderVersions(uint32_t vertexShader, uint32_t pixelShader);
void setMaxTextureSize(uint32_t size);
// CheckDeviceFormat answers D3DERR_NOTAVAILABLE for the format with any of
// the usage bits (0 matches every check of the format) and the resource type.
void refuseFormat(D3DFORMAT format, uint32_t usage, D3DRESOURCETYPE type, bool refuse);
// Back to the default adapter: 1920 x 1080 at 60 Hz, shader model 3.0,
// textures up to 8192, every format but "R2VB".
void resetAdapter();

} // namespace plat::gfx
