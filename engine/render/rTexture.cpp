/*
 * Loads texture resources from a packed file, and builds textures that are the result of a
 * rendered scene. For a file, the header is decoded and checked, chooseLevels decides which stored
 * levels to keep, and only their bytes are read and handed to nDraw::Texture. The scene variant
 * reads a property description instead, works out its size and takes the result texture of a new
 * nDraw::Scene. Both keep one reference in mpTexture, which the base class releases.
 */
#include "engine/render/rTexture.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sScene.h"
#include "platform/gfx/Gfx.h"

#include <algorithm>
#include <cstring>

KX_IMPLEMENT_CLASS(rTexture, cResource)
KX_IMPLEMENT_CLASS(rSceneTexture, rTexture)

using namespace plat::gfx;

namespace {

// Blocks of one load, from the TEMPORARY allocator.
struct TempBlock {
    void* p = nullptr;
    explicit TempBlock(size_t n) : p(n ? kxGetAllocator(5)->alloc(n, 16) : nullptr) {}
    ~TempBlock() {
        if (p) kxGetAllocator(5)->free(p);
    }
    TempBlock(const TempBlock&) = delete;
    TempBlock& operator=(const TempBlock&) = delete;
};

// What the device takes: the largest edge and volume extent, and whether
// the format makes a texture of the kind.
bool deviceTakes(uint32_t kind, uint32_t w, uint32_t h, uint32_t d, uint32_t format) {
    sRender* render = IRender();
    if (!render || !render->getDevice() || !render->getCore()) return false;
    Caps caps{};
    if (render->getDevice()->GetDeviceCaps(&caps) != D3D_OK) return false;
    if (kind == rTexture::KIND_VOLUME) {
        if (w > caps.MaxVolumeExtent || h > caps.MaxVolumeExtent || d > caps.MaxVolumeExtent) return false;
    } else if (w > caps.MaxTextureWidth || h > caps.MaxTextureHeight) {
        return false;
    }
    const D3DRESOURCETYPE type = kind == rTexture::KIND_VOLUME ? D3DRTYPE_VOLUMETEXTURE
                                 : kind == rTexture::KIND_CUBE ? D3DRTYPE_CUBETEXTURE
                                                               : D3DRTYPE_TEXTURE;
    return render->getCore()->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, type,
                                                D3DFORMAT(nDraw::Texture::gpuFormatOf(format))) == D3D_OK;
}

} // namespace

// ---- rTexture ----

rTexture::rTexture() { mAttr = 0x1010; }

rTexture::~rTexture() {
    if (mpTexture) mpTexture->release();
    mpTexture = nullptr;
}

void rTexture::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    // Never read from or written to a file: the texture comes from the loader.
    list->addField(this, PT_CLASSREF, "mpTexture", &mpTexture, PF_READONLY | PF_NOSAVE);
    if (mpTexture) mpTexture->createPropertyList(list);
}

// The null pointer lets the destructor or a second unload run without another release.
void rTexture::unload() {
    if (mpTexture) mpTexture->release();
    mpTexture = nullptr;
}

// Returns the first stored level to use and how many follow it. Example: a 1024 x 1024 file with
// 11 levels, shift 0, detail 1, quality 0 and mipLimit 1 gives h = 3. The levels 1024, 512 and 256
// are dropped and the 1 x 1 level is cut, so the result is first 3, count 7: 128 down to 2.
rTexture::LevelChoice rTexture::chooseLevels(uint32_t width, uint32_t height, uint32_t depth, uint32_t stored,
                                             uint32_t shift, uint32_t detail, uint32_t quality, uint32_t mipLimit) {
    // Halvings already applied to the file (shift) count against the number of levels still to
    // drop.
    int32_t h = int32_t(detail) + 2 - int32_t(quality) - int32_t(shift);
    h = std::clamp(h, 0, 5);
    const uint32_t t = nDraw::Texture::fullChain(std::max(width, std::max(height, depth)));
    uint32_t mask = 0;
    // Bit t - i stands for level i, so a bit tells the size whatever the file's top level is: bit
    // 1 is the 1 x 1 level, bit 8 has a largest edge of 128, bit 11 one of 1024.
    for (uint32_t i = 0; i < stored && i < t; ++i) mask |= 1u << (t - i);
    uint32_t u = 0;
    // Levels of 128 and less are never dropped from the top, nor the last one.
    for (int32_t k = 0; k < h; ++k) {
        const uint32_t top = t - u;
        if (__builtin_popcount(mask) <= 1 || top <= 8) break;
        mask &= ~(1u << top);
        ++u;
    }
    // Cuts from the small end: a mipLimit of 3 removes the levels with largest edge 1, 2 and 4.
    // The bound of 32 keeps the shift defined.
    for (uint32_t b = 1; b <= mipLimit && b < 32; ++b) mask &= ~(1u << b);
    uint32_t e = uint32_t(__builtin_popcount(mask));
    const uint32_t most = stored > u ? stored - u : 1;
    // The cut above can empty the mask, as for a 4 x 4 file with mipLimit 3; one level is still
    // kept then.
    e = std::clamp(e, 1u, std::max(1u, most));
    return {u, e};
}

// Every field is checked before anything is created: a header the device
// would refuse fails the resource instead of ending the program.
bool rTexture::load(KxStream* stream) {
    sRender* render = IRender();
    if (!stream || !render || !render->getDevice()) return false;
    uint8_t head[kHeaderSize];
    if (stream->read(head, kHeaderSize) != kHeaderSize) return false;
    const uint32_t magic = loadLE<uint32_t>(head), a = loadLE<uint32_t>(head + 4), b = loadLE<uint32_t>(head + 8), c = loadLE<uint32_t>(head + 12);
    // The header is four little-endian words with packed fields. Width, height and depth have 13
    // bits each, so no edge exceeds 8191, and shifting one left by at most 15 still fits in 32
    // bits.
    const uint32_t version = a & 0xFFFF, shift = (a >> 24) & 0xF, kind = a >> 28;
    const uint32_t stored = b & 0x3F, w = (b >> 6) & 0x1FFF, h = b >> 19;
    const uint32_t images = c & 0xFF, format = (c >> 8) & 0xFF, d = (c >> 16) & 0x1FFF;
    // The version carries bit 0x8000 when the renderer is not in sRGB mode, so a file made for one
    // mode is refused in the other.
    if (magic != kMagic || version != (render->mSRGB ? kVersion : 0x8000u | kVersion)) return false;
    if (kind != KIND_2D_A && kind != KIND_2D && kind != KIND_VOLUME && kind != KIND_CUBE) return false;
    const bool volume = kind == KIND_VOLUME, cube = kind == KIND_CUBE;
    const uint32_t depth = volume ? d : 1;
    // Besides refusing empty images, the zero checks protect the divisions for mInvWidth and
    // mInvHeight at the end.
    if (!w || !h || !depth || format >= nDraw::Texture::kFormatCount) return false;
    if (cube && (images != 6 || w != h)) return false;
    if (!cube && images < 1) return false;
    const uint32_t chain = nDraw::Texture::fullChain(std::max(w, std::max(h, depth)));
    if (stored < 1 || stored > chain) return false;

    const sScene* scene = IScene();
    const uint32_t detail = scene ? scene->getTextureDetail(this) : 0;
    const uint32_t mipLimit = scene ? scene->getTextureMipLimit(this) : 1;
    const LevelChoice pick = chooseLevels(w, h, depth, stored, shift, detail, getQuality(), mipLimit);
    const uint32_t u = pick.first, levels = pick.count;
    // The shorter edge may reach 0 before the longer one: 1024 x 4 with u = 3 gives 128 x 0,
    // raised to 128 x 1.
    const uint32_t w0 = std::max(1u, w >> u), h0 = std::max(1u, h >> u), d0 = std::max(1u, depth >> u);
    // The three limits are the widths of the packed size fields in nDraw::Texture: 16, 14 and 11
    // bits.
    if (w0 > 0xFFFF || h0 > 0x3FFF || d0 > 0x7FF || !deviceTakes(kind, w0, h0, d0, format)) return false;

    // Read into a local first, so that a later failure leaves the member as it was. The block sits
    // between the header and the offset table and must be consumed here.
    float coefficients[27] = {};
    if (cube && stream->read(coefficients, kCubeBlockSize) != kCubeBlockSize) return false;
    const uint32_t entries = images * stored;
    TempBlock table(size_t(entries) * 4);
    if (!table.p || stream->read(table.p, entries * 4) != entries * 4) return false;
    const uint32_t* offsets = static_cast<const uint32_t*>(table.p);
    const uint64_t fileSize = stream->getSize();
    // Offsets may not point into the header or table, run backwards or pass the end of the file.
    // The table holds all levels of one image, then those of the next.
    uint64_t previous = kHeaderSize + (cube ? kCubeBlockSize : 0) + uint64_t(entries) * 4;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t off = loadLE<uint32_t>(&offsets[i]);
        if (off < previous || off > fileSize) return false;
        previous = off;
    }
    // The bytes of the created levels, packed as the device takes them.
    uint64_t span = 0;
    // Level sizes are taken from the full size and the stored level number u + k. A volume counts
    // its slices too: level 2 of a depth of 64 has 16.
    for (uint32_t k = 0; k < levels; ++k) {
        uint32_t pitch, rows;
        nDraw::Texture::calcPitch(w, h, u + k, format, &pitch, &rows);
        span += uint64_t(pitch) * rows * (volume ? std::max(1u, depth >> (u + k)) : 1);
    }
    const uint32_t readImages = cube ? 6 : 1;
    if (span * readImages > 0x7FFFFFFF) return false;
    TempBlock data(size_t(span * readImages));
    if (!data.p) return false;
    // One read takes all chosen levels of an image, so they must lie back to back in the file,
    // largest first. Between cube faces the skip passes over the levels not wanted. The position
    // is checked afterwards because the skip's own outcome is not looked at.
    for (uint32_t i = 0; i < readImages; ++i) {
        const uint32_t start = loadLE<uint32_t>(&offsets[i * stored + u]);
        const uint64_t at = stream->tell();
        if (start < at || start + span > fileSize) return false;
        if (start > at) stream->skip(int32_t(start - at));
        if (stream->tell() != start) return false;
        if (stream->read(static_cast<uint8_t*>(data.p) + i * span, uint32_t(span)) != span) return false;
    }

    nDraw::Texture* t = nullptr;
    if (volume) t = nDraw::Texture::create3D(w0, h0, d0, levels, 1, format, 0, 0, nullptr, data.p);
    else if (cube) t = nDraw::Texture::createEx(w0, w0, levels, 6, format, 0, nDraw::Texture::MISC_CUBE, nullptr, data.p);
    else t = nDraw::Texture::createEx(w0, h0, levels, 1, format, 0, 0, nullptr, data.p);
    if (!t) return false;
    // The old texture is given up only now, so any earlier failure leaves the resource unchanged.
    if (mpTexture) mpTexture->release();
    mpTexture = t;
    if (cube) std::memcpy(mCubeCoefficients, coefficients, sizeof coefficients);
    // Sizes are reported as before the file was reduced: a 512 wide file with shift 1 gives 1024.
    // If two more levels were dropped on loading, mLevelOffset is 3.
    mFullWidth = w << shift;
    mFullHeight = h << shift;
    mFullDepth = d << shift;
    mInvWidth = 1.0f / float(mFullWidth);
    mInvHeight = 1.0f / float(mFullHeight);
    mLevelOffset = shift + u;
    return mpTexture->getHandle() != nullptr;
}

// ---- rSceneTexture ----

rSceneTexture::rSceneTexture() { mAttr = 0x12; }

rSceneTexture::~rSceneTexture() {
    if (mpScene) mpScene->release();
    mpScene = nullptr;
}

// The scene description is the saved set (set 1); the resource's own
// members stay out of the file.
void rSceneTexture::createPropertyList(KxPropertyList* list) {
    constexpr uint16_t kDesc = PF_SET0 | PF_SET1;
    list->addMarker(PT_GROUP, "Scene Desc", 6);
    list->addField(this, PT_S32, "mHDR", &mHDR, kDesc);
    list->addField(this, PT_S32, "mAntiAlias", &mAntiAlias, kDesc);
    list->addField(this, PT_U32, "mAttributes", &mAttributes, kDesc);
    list->addField(this, PT_U32, "mWidth", &mWidth, kDesc);
    list->addField(this, PT_U32, "mHeight", &mHeight, kDesc);
    list->addField(this, PT_F32, "mWidthRate", &mWidthRate, kDesc);
    list->addField(this, PT_F32, "mHeightRate", &mHeightRate, kDesc);
    list->addField(this, PT_COLOR, "mClearColor", &mClearColor, kDesc);
    list->addMarker(PT_GROUPEND, "", PF_NOSAVE);
    rTexture::createPropertyList(list);
}

// Gives up the old scene and texture first, so after a failure the resource holds neither.
bool rSceneTexture::createScene(uint32_t width, uint32_t height, int32_t hdr, int32_t antiAlias, uint32_t attributes,
                                uint32_t clearColor) {
    if (mpScene) mpScene->release();
    mpScene = nullptr;
    if (mpTexture) mpTexture->release();
    mpTexture = nullptr;
    sRender* render = IRender();
    Caps caps{};
    if (!render || !render->getDevice() || render->getDevice()->GetDeviceCaps(&caps) != D3D_OK) return false;
    if (!width || !height || width > caps.MaxTextureWidth || height > caps.MaxTextureHeight) return false;
    mpScene = new nDraw::Scene(width, height, uint32_t(hdr), uint32_t(antiAlias), attributes, 0.0f, clearColor, 1, 3);
    if (!mpScene) return false;
    setTexture(mpScene->getResultTexture());
    // This reference belongs to mpTexture and is the one rTexture releases; the scene is held
    // separately through mpScene.
    if (mpTexture) mpTexture->addRef();
    return mpTexture != nullptr;
}

bool rSceneTexture::load(KxStream* stream) {
    // A file sets the description only, never what the resource keeps of itself.
    char path[kPathSize];
    std::memcpy(path, mPath, sizeof path);
    const int32_t refs = getRefCount();
    const uint32_t attr = mAttr, state = getState(), bytes = mSize;
    const uint64_t id = mID;
    // The serializer writes into this very object, so the pointer is put back even after a failed
    // read; createScene or unload can then release the right texture.
    nDraw::Texture* texture = mpTexture;
    KxSerializer s(0x10000);
    const bool read = s.loadBinary(stream, 1, this) != nullptr;
    std::memcpy(mPath, path, sizeof path);
    std::atomic_ref<int32_t>(mRefCount).store(refs);
    mAttr = attr;
    setState(state);
    mSize = bytes;
    mID = id;
    mpTexture = texture;
    if (!read) return false;
    sRender* render = IRender();
    if ((mAttributes & ATTR_SCREEN_RELATIVE) && render) {
        // The product is truncated, then rounded up to a multiple of 4: a screen width of 1366 at
        // rate 0.5 gives 683, then 684.
        mWidth = (uint32_t(float(render->mScreenSize.width) * mWidthRate) + 3) & ~3u;
        mHeight = (uint32_t(float(render->mScreenSize.height) * mHeightRate) + 3) & ~3u;
    }
    return createScene(mWidth, mHeight, mHDR, mAntiAlias, mAttributes, mClearColor);
}

bool rSceneTexture::save(KxStream* stream) {
    sRender* render = IRender();
    // Turns the current size back into rates so that load can scale it to another screen. With a
    // screen size of 0 the stored rates stay, which avoids a division by zero.
    if ((mAttributes & ATTR_SCREEN_RELATIVE) && render && render->mScreenSize.width && render->mScreenSize.height) {
        mWidthRate = float(mWidth) / float(render->mScreenSize.width);
        mHeightRate = float(mHeight) / float(render->mScreenSize.height);
    }
    KxSerializer s(0x10000);
    return s.saveBinary(stream, 1, this, 1, &rSceneTexture::DTI);
}

// Drops both references but keeps the description, so createScene can build the scene again from
// it.
void rSceneTexture::unload() {
    rTexture::unload();
    if (mpScene) mpScene->release();
    mpScene = nullptr;
}
