/*
 * Turns a 16-byte description into a render target texture, and writes such a description back
 * from a live texture. Loading unpacks four little-endian words, fits the size to the back buffer,
 * lets the file name override the format of kind 2, and puts size, levels and format to the device
 * before creating anything. The held texture is swapped last, so a refused description leaves it
 * in place. Both directions take the back buffer size from the render system, which must exist
 * first.
 */
#include "engine/scene/rRenderTargetTexture.h"

#include "engine/core/KxEndian.h"
#include "engine/core/KxStream.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "platform/gfx/Gfx.h"

#include <algorithm>
#include <cstring>

KX_IMPLEMENT_CLASS(rRenderTargetTexture, rTexture)

using namespace plat::gfx;

namespace {

bool isCut(char c) { return c == '_' || c == '-' || (c >= '0' && c <= '9'); }

} // namespace

// Cuts the part after the last slash at '_', '-' and digits, upper-cases each token and compares
// it whole. "wall_nm01" yields WALL and NM and matches; "wall_nm.x" yields NM.X, since a dot does
// not cut, and does not.
bool rRenderTargetTexture::nameChoosesFormat(const char* path) {
    if (!path) return false;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    char token[64];
    size_t n = 0;
    auto matches = [&] {
        token[n] = 0;
        return !std::strcmp(token, "NM") || !std::strcmp(token, "PM") || !std::strcmp(token, "DM");
    };
    for (const char* p = name;; ++p) {
        if (!*p || isCut(*p)) {
            if (n && matches()) return true;
            n = 0;
            if (!*p) return false;
            continue;
        }
        char c = *p;
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        // Characters past the 63rd are dropped to leave room for the ending zero; a token that
        // long could not equal a two-letter one anyway.
        if (n + 1 < sizeof token) token[n++] = c;
    }
}

// The size is checked before the device sees it: none, or beyond the
// device, fails the resource; the render-target format must be one the
// device can draw into.
bool rRenderTargetTexture::load(KxStream* stream) {
    sRender* render = IRender();
    if (!stream || !render || !render->getDevice() || !render->getCore()) return false;
    uint8_t f[kFileSize];
    if (stream->read(f, kFileSize) != kFileSize) return false;
    const uint32_t magic = loadLE<uint32_t>(f), a = loadLE<uint32_t>(f + 4), b = loadLE<uint32_t>(f + 8), c = loadLE<uint32_t>(f + 12);
    const uint32_t kind = a >> 28;
    if (magic != kMagic || (a & 0xFFFF) != kVersion || !(b & FLAG_RENDER_TARGET)) return false;
    if (kind != 1 && kind != 2 && kind != 6) return false;
    uint32_t format = (b >> 8) & 0xFF;
    uint32_t levels = c & 0x3F;
    // The fourth word packs 6 bits of levels, 13 of width and 13 of height, so a stored edge is at
    // most 8191.
    const uint32_t storedW = (c >> 6) & 0x1FFF, storedH = c >> 19;
    const bool relative = (b & FLAG_SCREEN_RELATIVE) != 0;
    const size bb = render->mBackBufferSize;
    uint32_t w, h;
    if (relative) {
        // A relative size counts 4096ths of the back buffer: 2048 on a width of 1280 gives 640.
        w = uint32_t(float(storedW) / 4096.0f * float(bb.width));
        h = uint32_t(float(storedH) / 4096.0f * float(bb.height));
    } else {
        w = storedW;
        h = storedH;
    }
    // Taken before the halving, so the full size and its inverses describe the stored size, not
    // the smaller texture that may be made.
    const uint32_t fullW = w, fullH = h;
    if (!relative) {
        // Halving keeps one level; a count of 0 (the full chain) stays 0.
        while ((int64_t(w) > bb.width || int64_t(h) > bb.height) && (w > 1 || h > 1)) {
            // A stored 2048 x 1024 with 3 levels on a 1280 x 720 back buffer is halved once, to
            // 1024 x 512 with 2 levels.
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
            if (levels > 1) --levels;
        }
    }
    uint32_t flags = relative ? uint32_t(nDraw::Texture::MISC_SCREEN_RELATIVE) : 0u;
    if (kind == 2 && nameChoosesFormat(mPath)) {
        format = 39;
        flags |= 0x60F000;
    }
    if (kind == 6) flags |= 0x208008;
    Caps caps{};
    if (render->getDevice()->GetDeviceCaps(&caps) != D3D_OK) return false;
    if (!w || !h || w > caps.MaxTextureWidth || h > caps.MaxTextureHeight) return false;
    // Cube faces are created w x w, so the width has to fit the height limit as well.
    if (kind == 6 && w > caps.MaxTextureHeight) return false;
    if (format >= nDraw::Texture::kFormatCount) return false;
    const uint32_t edgeH = kind == 6 ? w : h;
    if (levels > nDraw::Texture::fullChain(std::max(w, edgeH))) return false;
    if (render->getCore()->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                             kind == 6 ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE,
                                             D3DFORMAT(nDraw::Texture::gpuFormatOf(format))) != D3D_OK)
        return false;
    nDraw::Texture* t = kind == 6 ? nDraw::Texture::createEx(w, w, levels, 6, format, nDraw::Buffer::USAGE_RENDERTARGET,
                                                             flags, nullptr, nullptr)
                                  : nDraw::Texture::createEx(w, h, levels, 1, format, nDraw::Buffer::USAGE_RENDERTARGET,
                                                             flags, nullptr, nullptr);
    if (!t) return false;
    // The old texture is released only once the new one exists; the failures above keep it.
    if (mpTexture) mpTexture->release();
    mpTexture = t;
    mFullWidth = fullW;
    mFullHeight = fullH;
    mFullDepth = 0;
    mInvWidth = fullW ? 1.0f / float(fullW) : 0.0f;
    mInvHeight = fullH ? 1.0f / float(fullH) : 0.0f;
    return mpTexture->getHandle() != nullptr;
}

bool rRenderTargetTexture::save(KxStream* stream) {
    sRender* render = IRender();
    if (!stream || !mpTexture || !render) return false;
    const nDraw::Texture* t = mpTexture;
    const bool relative = (t->MiscFlags & nDraw::Texture::MISC_SCREEN_RELATIVE) != 0;
    uint8_t f[kFileSize];
    storeLE<uint32_t>(f, kMagic);
    storeLE<uint32_t>(f + 4, kVersion | t->getKind() << 28);
    storeLE<uint32_t>(f + 8, (t->MiscFlags & 0xFF) | (t->Format & 0xFF) << 8 | (relative ? FLAG_SCREEN_RELATIVE : 0) |
                    (t->UsageType == nDraw::Buffer::USAGE_RENDERTARGET ? FLAG_RENDER_TARGET : 0));
    uint32_t w = t->getWidth(), h = t->getHeight();
    const size bb = render->mBackBufferSize;
    // Reverses the scaling of load: a width of 640 on a back buffer of 1280 is written as 2048.
    // The zero test guards the divisions.
    if (relative && bb.width && bb.height) {
        w = uint32_t(float(w) / float(bb.width) * 4096.0f);
        h = uint32_t(float(h) / float(bb.height) * 4096.0f);
    }
    storeLE<uint32_t>(f + 12, (t->getLevelCount() & 0x3F) | (w & 0x1FFF) << 6 | (h & 0x1FFF) << 19);
    return stream->write(f, kFileSize) == kFileSize;
}
