// "rtex" files: a render target to create (a size or a fraction of the
// back buffer, levels, format, kind) in place of stored texels.
#pragma once
#include "engine/render/rTexture.h"

class rRenderTargetTexture : public rTexture {
    KX_DECLARE_CLASS(rRenderTargetTexture, rTexture)
public:
    static constexpr uint32_t kMagic = 0x00585452;   // "RTX"
    static constexpr uint16_t kVersion = 153;
    static constexpr uint32_t kFileSize = 16;
    static constexpr uint32_t FLAG_SCREEN_RELATIVE = 1u << 29;
    static constexpr uint32_t FLAG_RENDER_TARGET = 1u << 30;

    rRenderTargetTexture() { mAttr = 16; }

    const char* getExtension() override { return "rtex"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;

    // Whether the file name holds one of the tokens that choose format 39.
    static bool nameChoosesFormat(const char* path);
};
