/*
 * Keeps the parameters, animations and render states that a model part is drawn with, and turns
 * them into bindings on a cDraw according to the draw's pass flags. setParameters copies the
 * caller's records and data into blocks the material owns; setAnimations comes after it, because
 * its targets are looked up among those constants, and update then writes animated values straight
 * into them. At draw time setDrawStates picks the technique and states and returns a pass count,
 * with 0 meaning nothing is drawn. The derived materials raise that count and fill the added
 * passes through setPassStates and drawPasses.
 */
#include "engine/scene/nDrawMaterial.h"

#include "engine/core/KxCurve.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/nDrawState.h"
#include "engine/scene/sScene.h"
#include "engine/scene/sShader2.h"

#include <cmath>
#include <cstring>
#include <new>

namespace nDraw {

KX_IMPLEMENT_CLASS_FLAGS(Material, Resource, "nDraw::Material", 0)
KX_IMPLEMENT_CLASS_FLAGS(MaterialNull, Material, "nDraw::MaterialNull", 0)
KX_IMPLEMENT_CLASS_FLAGS(MaterialStd, Material, "nDraw::MaterialStd", 0)
KX_IMPLEMENT_CLASS_FLAGS(MaterialStdDM, MaterialStd, "nDraw::MaterialStdDM", 0)
KX_IMPLEMENT_CLASS_FLAGS(MaterialStdPN, MaterialStd, "nDraw::MaterialStdPN", 0)
KX_IMPLEMENT_CLASS_FLAGS(MaterialStdEst, MaterialStd, "nDraw::MaterialStdEst", 0)
KX_IMPLEMENT_CLASS_FLAGS(MaterialSSS, Material, "nDraw::MaterialSSS", 0)

namespace {

// The blur quads' pixel-operation slot and source texture slot.
constexpr uint32_t kBlurOperation = 921;
constexpr uint32_t kBlurSource = 741;

// A texture into a fixed slot (a handle, or a bare index that takes its
// table name): the name part, and bit 11 for an sRGB texture.
void bindFixed(cDraw* d, uint32_t handle, Texture* t) {
    // A handle is a 12-bit table index below a 20-bit name. A bare index such as kBlurSource (741)
    // has nothing above bit 11, so its name comes from nameHash(741).
    const uint32_t index = handle & 0xFFF;
    const uint32_t name = (handle >> 12) ? handle >> 12 : d->nameHash(index);
    // A null texture still writes the entry, with word 0, so a texture bound there earlier does
    // not stay behind.
    d->setEntry(index, t, t ? (name << 12 | (t->isSRGB() ? 0x800u : 0u)) : 0);
    if (t) t->markUsed();
}

// Parameter words hold the kind in bits 0-3 and the table index in bits 20-31; setParameters
// builds its texture words the same way, as PARAM_TEXTURE | slot << 20.
constexpr uint32_t kindOf(uint32_t word) { return word & 15; }
constexpr uint32_t indexOf(uint32_t word) { return word >> 20; }

// Without a shader system the lookups degrade instead of failing: the value is null here, and
// handleOf gives back the bare index with no name part.
const void* tableValue(uint32_t index) {
    sShader2* s = IShader2();
    return s ? s->getEntry(index).mpValue : nullptr;
}
uint32_t handleOf(uint32_t index) {
    sShader2* s = IShader2();
    return s ? s->handleOfIndex(index) : index;
}
// The size counts 32-bit words and is 0 for anything but a constant buffer, so callers that
// compare against it also turn away objects of the wrong kind.
uint32_t objectWords(uint32_t index) {
    sShader2* s = IShader2();
    const ShaderObject* o = s ? s->getObject(index) : nullptr;
    return o && o->mKind == ShaderObject::KIND_CONSTANT_BUFFER ? o->mSize : 0;
}

// A request's default words: size exponent, format class (variant in
// bit 4), dimension code, flag; null unless the object holds four words.
const uint32_t* requestData(uint32_t index) {
    return objectWords(index) >= 4 ? static_cast<const uint32_t*>(tableValue(index)) : nullptr;
}

// The order of the tests keeps the unsigned subtractions from wrapping: size - (a - b) is reached
// only once a - b is known to fit. With size 32 and offset 16, 16 bytes pass and 20 fail.
bool inside(const void* p, uint32_t bytes, const void* base, uint32_t size) {
    const auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(base);
    return a >= b && a - b <= size && bytes <= size - (a - b);
}

// The curve through 16 evenly spaced points at x in 0..1, each span a
// cubic Hermite with Catmull-Rom tangents.
float hermiteTable(const float* points, float x) {
    // Written as a negated test so that NaN also lands on the first point instead of reaching the
    // conversion to int.
    if (!(x > 0.0f)) return points[0];
    if (x >= 1.0f) return points[Material::kCurvePoints - 1];
    // Sixteen points make fifteen spans. For x = 0.5, f is 7.5, so the span runs from point 7 to
    // point 8 with t = 0.5, and points 6 and 9 shape the tangents.
    const float f = x * float(Material::kCurvePoints - 1);
    const int i = int(f);
    const float t = f - float(i);
    // The tangents reach one point beyond the span on both sides, which would be index -1 in the
    // first span and 16 in the last; the clamp repeats the end point there.
    auto at = [&](int k) { return points[k < 0 ? 0 : k > 15 ? 15 : k]; };
    const float m0 = (at(i + 1) - at(i - 1)) * 0.5f, m1 = (at(i + 2) - at(i)) * 0.5f;
    float c[4];
    KxFCurve::hermiteCoefficients(at(i), m0, at(i + 1), m1, c);
    return KxFCurve::evaluateCubic(c, t);
}

} // namespace

float materialCurve(const float* points, float x) { return hermiteTable(points, x); }

// The starting flags decode, by the shifts in applyBaseStates, to stencil reference 0, alpha test
// off, output value 4 with bit 13 set, and bit 31 set, which goes to applyFog.
Material::Material() {
    mFlags = 0x2C002800u | 0x83C00000u;
    // Default states: opaque blend, the quad's rasterizer, test and write.
    mpBlend = static_cast<const BlendState*>(tableValue(kDefaultBlendHandle & 0xFFF));
    // The state objects belong to the shared table: the material borrows the pointers and its
    // destructor does not release them. They stay null if no shader system exists yet.
    mpRasterizer = static_cast<const RasterizerState*>(tableValue(394));
    mpDepthStencil = static_cast<const DepthStencilState*>(tableValue(387));
}

// The texture references are dropped through the parameter array, so releaseParameters has to walk
// it before the array is deleted.
Material::~Material() {
    releaseParameters();
    delete[] mpAnims;
    delete[] mpAnimData;
}

// A texture made for a request is counted twice, once in the parameter list and once in
// mpRenderTextures, so both loops are needed to let it go.
void Material::releaseParameters() {
    for (uint32_t i = 0; mpParams && i < getParamCount(); ++i)
        if (kindOf(mpParams[i].mWord) == PARAM_TEXTURE && mpParams[i].mpValue)
            const_cast<Texture*>(static_cast<const Texture*>(mpParams[i].mpValue))->release();
    for (uint32_t i = 0; mpRenderTextures && i < getRenderTextureCount(); ++i)
        if (mpRenderTextures[i].mpTexture) mpRenderTextures[i].mpTexture->release();
    delete[] mpParams;
    delete[] mpParamData;
    delete[] mpRenderTextures;
    // Pointers and counts are reset together, so a second call finds nothing to release, as
    // happens when setParameters fails and the destructor follows.
    mpParams = nullptr;
    mpParamData = nullptr;
    mpRenderTextures = nullptr;
    mParamDataSize = 0;
    // Clears the parameter count (bits 0-8) and the render-texture count (bits 18-22); the
    // animation count between them in bits 9-17 is left alone.
    mCounts &= ~(0x1FFu | 31u << 18);
}

// Works in two passes: the first counts the render-texture requests to size the arrays, the second
// copies and rewrites the records. The old list goes first, so a false return leaves the material
// with no parameters. The records and data must therefore not be this material's own.
bool Material::setParameters(const MaterialParam* records, uint32_t count, const void* data, uint32_t dataSize) {
    releaseParameters();
    if (count > 0x1FF || (count && !records)) return false;
    uint32_t requests[2] = {};
    for (uint32_t i = 0; i < count; ++i) {
        if (kindOf(records[i].mWord) != PARAM_RENDER_TEXTURE) continue;
        const uint32_t* d = requestData(indexOf(records[i].mWord));
        // Shape 1 makes a texture one texel high, shape 0 a square one; both shapes number their
        // requests separately.
        const uint32_t shape = d && d[2] == 1 ? 1 : 0;
        // Four requests of a shape have their fixed slots; a fifth has none.
        if (++requests[shape] > kMaxRenderTexturesPerShape) return false;
    }
    const uint32_t rt = requests[0] + requests[1];
    // A request turns into two parameters, a binding and a texture, hence the extra rt entries:
    // five records with two requests give seven. The lower limit of 1 covers an empty list.
    auto* params = new (std::nothrow) MaterialParam[count + rt ? count + rt : 1];
    // The 16 spare bytes leave room to move the start of the copy up to a 16-byte boundary while
    // the whole of dataSize still fits.
    auto* block = dataSize ? new (std::nothrow) uint8_t[dataSize + 16] : nullptr;
    auto* textures = rt ? new (std::nothrow) MaterialRenderTexture[rt]() : nullptr;
    if (!params || (dataSize && !block) || (rt && !textures)) {
        delete[] params;
        delete[] block;
        delete[] textures;
        return false;
    }
    // Kind-1 data is 16-byte aligned in the copy.
    uint8_t* copy = block ? reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15)) : nullptr;
    if (copy) std::memcpy(copy, data, dataSize);
    uint32_t n = 0, made = 0;
    uint32_t numbered[2] = {};
    for (uint32_t i = 0; i < count; ++i) {
        MaterialParam p = records[i];
        switch (kindOf(p.mWord)) {
        case PARAM_CONSTANT: {
            // The number of bytes a constant needs comes from its shader object, not from the
            // record, so the check covers everything the shader buffer spans.
            const uint32_t bytes = objectWords(indexOf(p.mWord)) * 4;
            // The pointer is moved to the same offset in the copy, so data + 32 becomes copy + 32.
            // A value that does not lie wholly inside the data becomes null, and the material
            // keeps no pointer into the caller's memory.
            p.mpValue = data && inside(p.mpValue, bytes, data, dataSize)
                            ? copy + (static_cast<const uint8_t*>(p.mpValue) - static_cast<const uint8_t*>(data))
                            : nullptr;
            break;
        }
        case PARAM_TEXTURE:
            // The list holds its own reference, which releaseParameters or replaceTexture gives
            // back later.
            if (p.mpValue) const_cast<Texture*>(static_cast<const Texture*>(p.mpValue))->addRef();
            break;
        case PARAM_RENDER_TEXTURE: {
            const uint32_t* d = requestData(indexOf(p.mWord));
            // For example the words 8, 0x12, 0 give size exponent 8, class 2 and variant 1: a 256
            // by 256 texture of format kFormat[2][1] = 11. A request without data falls back to a
            // 1 by 1 texture of format 7.
            const uint32_t size = d ? d[0] & 15 : 0, cls = d ? d[1] & 15 : 0, variant = d ? (d[1] >> 4) & 1 : 0;
            const uint32_t shape = d && d[2] == 1 ? 1 : 0;
            static constexpr uint32_t kFormat[5][2] = {{7, 7}, {14, 16}, {5, 11}, {1, 2}, {1, 3}};
            const uint32_t format = kFormat[cls <= 4 ? cls : 0][variant];
            MaterialRenderTexture& r = textures[made++];
            r.mpTexture = Texture::createEx(1u << size, shape ? 1 : 1u << size, 1, 1, format,
                                            Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
            r.mFlag = d ? d[3] : 0;
            r.mCount = 4;
            static constexpr uint32_t kFixed[4] = {0x75DD23FB, 0xA0E113FC, 0x13F503FD, 0x0A9973FE};
            for (uint32_t b = 0; b < 4; ++b) {
                // One of the four bindings is the request's own object, at position class - 1, and
                // the others are fixed ones. Class 2 gives 1019, the request's index, 1021, 1022;
                // class 0 takes the first position, and a class above 4 leaves all four fixed.
                const uint32_t h = b == (cls ? cls - 1 : 0) ? indexOf(p.mWord) : kFixed[b] & 0xFFF;
                r.mBindings[b] = {h << 20, tableValue(h), h};
            }
            // The request's slot takes the fixed function of its number and
            // class (classes outside 1-4 that of class 1); the texture goes
            // into the fixed slot of its number.
            const uint32_t table = kRenderTextureTable[shape], number = numbered[shape];
            // Each number owns four functions, one per class, after the four texture slots at the
            // start of the table. The second request (number 1) with class 3 gets function table +
            // 10 and texture slot table + 1.
            const uint32_t function = table + 4 + 4 * number + (cls >= 1 && cls <= 4 ? cls - 1 : 0);
            const uint32_t slot = table + number;
            // Replacing the kind while keeping the index is what lets clone pass the finished list
            // through setParameters again without creating new textures.
            p.mWord = (p.mWord & ~15u) | PARAM_BIND;
            p.mpValue = tableValue(function);
            p.mParamWord = handleOf(function);
            params[n++] = p;
            MaterialParam t{PARAM_TEXTURE | slot << 20, r.mpTexture,
                            r.mpTexture ? (handleOf(slot) & 0xFFFFF000u) | r.mpTexture->mCRC : 0};
            // The creation reference belongs to mpRenderTextures; this second one is for the
            // parameter list, whose entries are released separately.
            if (r.mpTexture) r.mpTexture->addRef();
            params[n++] = t;
            ++numbered[shape];
            // Both entries have already been appended, so the shared append after the switch must
            // be skipped or the binding would appear twice.
            continue;
        }
        default: break;
        }
        params[n++] = p;
    }
    // The members are set only when the whole list is built, so onParametersSet and the find
    // methods see a complete one.
    mpParams = params;
    mpParamData = block;
    mParamDataSize = dataSize;
    mpRenderTextures = textures;
    mCounts = (mCounts & ~(0x1FFu | 31u << 18)) | (n & 0x1FF) | (made & 31) << 18;
    onParametersSet();
    return true;
}

// Like setParameters it drops the old list first, so a false return leaves no animations. An empty
// list counts as success.
bool Material::setAnimations(const MaterialAnim* records, uint32_t count, const void* data, uint32_t dataSize) {
    delete[] mpAnims;
    delete[] mpAnimData;
    mpAnims = nullptr;
    mpAnimData = nullptr;
    mCounts &= ~(0x1FFu << 9);
    if (count > 0x1FF || (count && !records)) return false;
    if (!count) return true;
    auto* anims = new (std::nothrow) MaterialAnim[count];
    auto* block = dataSize ? new (std::nothrow) uint8_t[dataSize + 16] : nullptr;
    if (!anims || (dataSize && !block)) {
        delete[] anims;
        delete[] block;
        return false;
    }
    uint8_t* copy = block ? reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15)) : nullptr;
    if (copy) std::memcpy(copy, data, dataSize);
    for (uint32_t i = 0; i < count; ++i) {
        MaterialAnim a = records[i];
        const uint32_t curve = a.mWord & 15;
        // Bytes of curve data by curve type: sixteen floats (64 bytes) for the table of type 4,
        // one float for types 2 and 3, and none for the rest, whose curve pointer is set to null.
        const uint32_t need = curve == 4 ? kCurvePoints * 4 : (curve == 2 || curve == 3) ? 4 : 0;
        a.mpCurve = need && data && inside(a.mpCurve, need, data, dataSize)
                        ? reinterpret_cast<const float*>(copy + (reinterpret_cast<const uint8_t*>(a.mpCurve) -
                                                                 static_cast<const uint8_t*>(data)))
                        : nullptr;
        // The float the animation writes must lie in its target.
        float* target = findConstant(a.mTarget);
        // The bits from 22 up give the index of the float to write. In a four-word object 0 to 3
        // are accepted; any other index, or a missing target, leaves mpData null, and update skips
        // the record.
        const uint32_t words = objectWords(a.mTarget & 0xFFF);
        a.mpData = target && (a.mWord >> 22) < words ? target : nullptr;
        anims[i] = a;
    }
    mpAnims = anims;
    mpAnimData = block;
    mAnimDataSize = dataSize;
    mCounts |= (count & 0x1FF) << 9;
    return true;
}

// Matches on the low 12 bits of the handle, so the name part plays no role, and the first match
// wins. The result points into the material's own copy, so writing through it changes this
// material alone, and it is invalid after the next setParameters.
float* Material::findConstant(uint32_t handle) {
    for (uint32_t i = 0; mpParams && i < getParamCount(); ++i)
        if (kindOf(mpParams[i].mWord) == PARAM_CONSTANT && indexOf(mpParams[i].mWord) == (handle & 0xFFF))
            return const_cast<float*>(static_cast<const float*>(mpParams[i].mpValue));
    return nullptr;
}

// The caller gets a borrowed pointer: no reference is added for it.
Texture* Material::findTexture(uint32_t handle) {
    for (uint32_t i = 0; mpParams && i < getParamCount(); ++i)
        if (kindOf(mpParams[i].mWord) == PARAM_TEXTURE && indexOf(mpParams[i].mWord) == (handle & 0xFFF))
            return const_cast<Texture*>(static_cast<const Texture*>(mpParams[i].mpValue));
    return nullptr;
}

// Swaps the texture of an existing parameter and returns false if the material has none at that
// index; it does not add one.
bool Material::replaceTexture(uint32_t handle, Texture* texture) {
    for (uint32_t i = 0; mpParams && i < getParamCount(); ++i) {
        MaterialParam& p = mpParams[i];
        if (kindOf(p.mWord) != PARAM_TEXTURE || indexOf(p.mWord) != (handle & 0xFFF)) continue;
        // Needed as more than a shortcut: the old texture is released before the new one gains its
        // reference, so setting the same texture again could free it if this were its last
        // reference.
        if (p.mpValue == texture) return true;
        if (p.mpValue) const_cast<Texture*>(static_cast<const Texture*>(p.mpValue))->release();
        if (texture) texture->addRef();
        p.mpValue = texture;
        p.mParamWord = texture ? (handle & 0xFFFFF000u) | texture->mCRC : 0;
        return true;
    }
    return false;
}

// The handle is stored beside the pointer because applyBaseStates looks the blend state up by
// handle in the draw context's table. A null colour leaves the blend colour as it was.
void Material::setBlend(uint32_t handle, const float* colour) {
    mBlendHandle = handle;
    mpBlend = static_cast<const BlendState*>(tableValue(handle & 0xFFF));
    if (colour)
        for (int i = 0; i < 4; ++i) mBlendColor[i] = colour[i];
}
void Material::setRasterizer(uint32_t handle) {
    mpRasterizer = static_cast<const RasterizerState*>(tableValue(handle & 0xFFF));
}
// The stencil reference shares mFlags with the other draw bits and is cut to the low eight.
void Material::setDepthStencil(uint32_t handle, uint32_t ref) {
    mpDepthStencil = static_cast<const DepthStencilState*>(tableValue(handle & 0xFFF));
    mFlags = (mFlags & ~0xFFu) | (ref & 0xFF);
}

// The first component ends up in the top byte and the fourth in the lowest: {1, 0, 0, 1} gives
// 0xFF0000FF. Values are clamped and then truncated, so 0.5 becomes 127, and NaN becomes 0.
uint32_t Material::packColor(const float* c) {
    auto byte = [](float v) -> uint32_t {
        if (!(v > 0.0f)) return 0;
        if (v >= 1.0f) return 255;
        return uint32_t(v * 255.0f);
    };
    return byte(c[0]) << 24 | byte(c[1]) << 16 | byte(c[2]) << 8 | byte(c[3]);
}

// Colour and alpha live in two separate constants; a material that lacks one of them silently
// ignores that part.
void Material::setBaseMapFactor(const float* c) {
    if (float* rgb = findConstant(kColorHandle)) rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
    if (float* a = findConstant(kAlphaHandle)) a[0] = c[3];
}

// A part the material has no constant for reads as 1, which is neutral for a factor.
void Material::getBaseMapFactor(float* out) {
    out[0] = out[1] = out[2] = out[3] = 1.0f;
    if (const float* rgb = findConstant(kColorHandle)) out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2];
    if (const float* a = findConstant(kAlphaHandle)) out[3] = a[0];
}

uint32_t Material::getCullMode() const { return mpRasterizer ? (mpRasterizer->mDesc[0] >> 3) & 7 : 0; }

// The colour is the base map's factor.
void Material::setColor(const float* c) { Material::setBaseMapFactor(c); }
void Material::getColor(float* out) { Material::getBaseMapFactor(out); }

// Has no effect on a material without a base-texture parameter, since the result of replaceTexture
// is dropped.
void Material::setTexture(Texture* texture) { replaceTexture(kBaseTextureHandle, texture); }
Texture* Material::getTexture() { return findTexture(kBaseTextureHandle); }

// The new object is of the same run-time class. Parameters and animations go through the normal
// setters, from the aligned start of each block because the records' pointers are offsets from
// there. Animated constants carry over with their present values, while the timers and their modes
// are not copied here.
Material* Material::clone() {
    auto* m = static_cast<Material*>(getDTI()->newInstance());
    if (!m) return nullptr;
    // Bits 22-25 keep what the new object's constructor gave them; all other bits come from the
    // source.
    m->mFlags = (mFlags & 0x3FFFFFu) | (mFlags & 0xFC000000u) | (m->mFlags & 0x03C00000u);
    m->mpBlend = mpBlend;
    m->mpRasterizer = mpRasterizer;
    m->mpDepthStencil = mpDepthStencil;
    m->mBlendHandle = mBlendHandle;
    // A per-unit copy drawn in another colour than its source is wrong: the
    // clone keeps the blend colour.
    for (int i = 0; i < 4; ++i) m->mBlendColor[i] = mBlendColor[i];
    // Copies bits 23-30 only: the setters below fill in the counts beneath them, and bit 31, which
    // makes setDrawStates swap the blend state, stays as constructed.
    m->mCounts = (m->mCounts & ~(0xFFu << 23)) | (mCounts & (0xFFu << 23));
    m->mFurther = (m->mFurther & ~3u) | (mFurther & 3u);
    // Render-texture requests were turned into bindings: the clone shares
    // nothing but the textures it takes references to.
    const bool ok = m->setParameters(mpParams, getParamCount(), mpParamData ? reinterpret_cast<const uint8_t*>(
                                         (reinterpret_cast<uintptr_t>(mpParamData) + 15) & ~uintptr_t(15)) : nullptr,
                                     mParamDataSize) &&
                    m->setAnimations(mpAnims, getAnimCount(), mpAnimData ? reinterpret_cast<const uint8_t*>(
                                         (reinterpret_cast<uintptr_t>(mpAnimData) + 15) & ~uintptr_t(15)) : nullptr,
                                     mAnimDataSize);
    if (!ok) {
        m->release();
        return nullptr;
    }
    return m;
}

// Timers in modes 1 and 2 advance, and records whose timer is in mode 0 are skipped. A timer in
// any other mode stands still but its animations are still written.
void Material::update(float delta) {
    for (int i = 0; i < 4; ++i)
        if (mTimerMode[i] == 1 || mTimerMode[i] == 2) mTimer[i] += delta;
    for (uint32_t i = 0; mpAnims && i < getAnimCount(); ++i) {
        const MaterialAnim& a = mpAnims[i];
        const uint32_t timer = (a.mWord >> 8) & 3;
        if (mTimerMode[timer] == 0 || !a.mpData) continue;
        const uint32_t curve = a.mWord & 15, wrap = (a.mWord >> 4) & 15;
        float value = a.mStart;
        // Period 0 has no position: the start value stands.
        if (a.mPeriod != 0 && curve >= 1 && curve <= 4) {
            const float period = float(a.mPeriod);
            float t = mTimer[timer];
            // Mode 1 stops at the last step while mode 2 runs round. With period 30 and timer 45,
            // mode 1 holds at 29 and mode 2 gives 45 mod 30 = 15, which is position 0.5 when wrap
            // is 0.
            if (mTimerMode[timer] == 1 && t > period - 1.0f) t = period - 1.0f;
            const float m = std::fmod(t, period);
            float l;
            if (wrap == 0) {
                l = m / period;
            } else if (wrap == 2) {
                // Wrap 2 runs the same way backwards, from 1 down towards 0.
                l = 1.0f - m / period;
            } else {
                // Other wrap values go up and back in whole steps. With period 30 the half is 15:
                // m = 7.5 gives 7/15 on the way up, and m = 20 gives 1 - 5/15 = 2/3 on the way
                // down.
                const uint32_t h = a.mPeriod / 2;
                const float k = std::floor(m);
                // Period 1 has no half period: position 0.
                l = h == 0 ? 0.0f : k <= float(h) ? k / float(h) : 1.0f - (k - float(h)) / float(h);
            }
            const float d = a.mEnd - a.mStart;
            switch (curve) {
            case 1: value = a.mStart + d * l; break;
            // The curve float is the exponent here, so 1 would match the linear case.
            case 2: value = a.mpCurve ? a.mStart + d * std::pow(l, a.mpCurve[0]) : a.mStart; break;
            case 3:
                // The curve float is the number of sine cycles over the period. Adding 1 and
                // halving brings the sine into 0 to 1, so position 0 yields the midpoint of start
                // and end, not the start.
                value = a.mpCurve ? a.mStart + d * (std::sin(2.0f * 3.14159265358979f * a.mpCurve[0] * l) + 1.0f) / 2.0f
                                  : a.mStart;
                break;
            case 4: value = a.mpCurve ? a.mStart + d * hermiteTable(a.mpCurve, l) : a.mStart; break;
            }
        }
        // The index needs no check here because setAnimations nulled mpData for those outside the
        // target.
        a.mpData[a.mWord >> 22] = value;
    }
}

// Binds the whole basic setup in one go. Callers that want a different blend, depth or rasterizer
// state must set it afterwards, since this call overwrites all three.
void Material::applyBaseStates(cDraw* draw, uint32_t pass) {
    markUsed();
    const auto& s = draw->state();
    // The technique is sent only if the technique, the pass or the argument differs from what the
    // context holds; the remaining states are passed on each time.
    if (s.mTechnique != mTechnique || s.mPassNo != uint8_t(pass) || s.mTechniqueArg != 0x10FDC8C3u)
        draw->setTechnique(mTechnique, pass, 0x10FDC8C3u);
    draw->setDepthStencilState(mpDepthStencil, mFlags & 0xFF);
    // Taken from the context's entry for the handle, not from mpBlend, so the context's own table
    // decides which state is used.
    draw->setBlendState(static_cast<const BlendState*>(draw->entry(mBlendHandle & 0xFFF).mpValue));
    draw->setBlendFactor(packColor(mBlendColor));
    draw->setRasterizerState(mpRasterizer);
    // Alpha cut-off: pass at or above the reference (function 6 of the
    // context's never ... always order).
    draw->setAlphaTest((mFlags >> 8) & 1, 6, (mFlags >> 14) & 0xFF);
    draw->setOutput((mFlags >> 9) & 15, (mFlags >> 13) & 1);
    for (uint32_t i = 0; mpParams && i < getParamCount(); ++i)
        draw->setEntry(indexOf(mpParams[i].mWord), mpParams[i].mpValue, mpParams[i].mParamWord);
}

// Branches on the group mask, and the first match wins: the colour flags, then 0x20, 0x1000, the
// caster flags 8 and 0x200, and last 4 and 0x100. The result is the number of passes, 1 in the
// branches that draw; a kind a branch does not handle gives 0.
uint32_t Material::setDrawStates(cDraw* draw) {
    const uint32_t passFlags = draw->mGroupMask;
    uint32_t kind = getDrawKind();
    // The caster pass draws into the shadow's own map and sort pass.
    if (!(passFlags & (8 | 0x200))) draw->selectSceneTargets(passFlags & (4 | 0x100) ? 6 : kind);
    // Without a light mask the function falls back to 1542 and entry 823 is cleared, so a mask
    // from an earlier draw is not sampled.
    if (kind == 11 || kind == 12) {
        Scene* scene = draw->mpScene;
        Texture* mask = scene ? scene->mpLightMask : nullptr;
        draw->selectDefault(1541, mask ? 1543 : 1542);
        draw->setEntry(823, mask, mask ? (0x0A820u << 12) | mask->mCRC : 0);
    }
    auto bound = [&](uint32_t slot) { return draw->entry(slot).mWord; };
    // A missing constant reads as 1, so the "less than 1" tests on constant 540 below treat it as
    // not faded.
    auto constant0 = [&](uint32_t index) {
        const auto* f = static_cast<const float*>(draw->entry(index).mpValue);
        return f ? f[0] : 1.0f;
    };
    auto word0 = [&](uint32_t index) {
        const auto* w = static_cast<const uint32_t*>(draw->entry(index).mpValue);
        return w ? w[0] : 0u;
    };
    auto object = [&](uint32_t index) { return draw->entry(index).mpValue; };
    if (passFlags & (1 | 2 | 16 | 0x800)) {
        sScene* scene = IScene();
        // Fog goes first, so that the material's own parameters are bound after it.
        if (scene) scene->applyFog(draw, mFlags >> 31);
        applyBaseStates(draw, 0);
        // This and the blend changes below must follow applyBaseStates, which would put the
        // material's own states back.
        if (scene && scene->mWireFrame) draw->setRasterizerState(static_cast<const RasterizerState*>(object(401)));
        if (mCounts >> 31) {
            draw->setBlendState(static_cast<const BlendState*>(object(346)));
            draw->setBlendFactor(0xFF0000FFu);
        }
        if (draw->getPass() == 11 && constant0(540) < 1.0f) {
            // Compares only the name part of the bound word, 0x62F3B, as the low 12 bits may
            // differ. A match gets target set 16 and blend state 340; otherwise only the target
            // set changes.
            if ((bound(1301) & 0xFFFFF000u) == (0x62F3B515u & 0xFFFFF000u)) {
                draw->selectSceneTargets(16);
                draw->setBlendState(static_cast<const BlendState*>(object(340)));
                draw->setBlendFactor(0xFFFFFFFFu);
            } else {
                draw->selectSceneTargets(12);
            }
        }
        return 1;
    }
    if (passFlags & 0x20) {
        // This pass uses a fixed technique and binds none of the material's parameters; of the
        // material it takes the rasterizer, the alpha reference and output bit 13.
        if (kind != 11 && kind != 12) return 0;
        draw->setTechnique(0x76B018C7, 1, 0x53E9B8C4);
        draw->setBlendState(static_cast<const BlendState*>(object(337)));
        draw->setBlendFactor(0xFFFFFFFFu);
        draw->setDepthStencilState(static_cast<const DepthStencilState*>(object(387)), 0);
        draw->setRasterizerState(mpRasterizer);
        draw->setAlphaTest(false, 6, (mFlags >> 14) & 0xFF);
        draw->setOutput(7, (mFlags >> 13) & 1);
        return 1;
    }
    if (passFlags & 0x1000) return setStencilMaskStates(draw) ? 1 : 0;
    if (passFlags & (8 | 0x200)) {
        if (kind != 11 && kind != 12 && kind != 16) return 0;
        draw->setTechnique(0x17E158D3, kind == 11 ? 0 : 1, 0x53E9B8C4);
        draw->setDepthStencilState(static_cast<const DepthStencilState*>(object(387)), 0);
        draw->setBlendState(static_cast<const BlendState*>(object(337)));
        draw->setBlendFactor(0xFFFFFFFFu);
        const auto* table = static_cast<const RasterizerState* const*>(object(561));
        // Read from bits 8-15 of the state's form 0, unlike getCullMode, which uses bits 3-5 of
        // mDesc. It is held to 2 because it indexes the rasterizer table.
        uint32_t cull = mpRasterizer ? (mpRasterizer->getForm(0)[0] >> 8) & 0xFF : 0;
        if (cull > 2) cull = 2;
        if (table) draw->setRasterizerState(table[cull]);
        // Kind 11 draws with pass 0, which gets no material parameters here; the other kinds use
        // pass 1 and have theirs bound.
        if (kind != 11)
            for (uint32_t i = 0; mpParams && i < getParamCount(); ++i)
                draw->setEntry(indexOf(mpParams[i].mWord), mpParams[i].mpValue, mpParams[i].mParamWord);
        return 1;
    }
    if (passFlags & (4 | 0x100)) {
        const uint32_t a = passFlags & 4 ? 0 : 1;
        // A kind 11 material whose constant 540 is below 1 is handled as kind 12 from here on,
        // unless slot 1301 holds the named function. This also means its parameters get bound
        // below.
        if (constant0(540) < 1.0f && (bound(1301) & 0xFFFFF000u) != (0x62F3B515u & 0xFFFFF000u)) kind = 12;
        // Bit 2 of mFurther lets a material drop out of this pass when block 560 is non-zero;
        // MaterialSSS clears the bit in its constructor and so stays in.
        if ((mFurther & 4) && (kind == 11 || kind == 12) && word0(560) != 0) return 0;
        uint32_t pass;
        // Passes come in pairs by kind, and a picks within the pair: kind 12 under flag 0x100 gets
        // pass 3. If flags 4 and 0x100 are both set, 4 decides.
        if (kind == 11) pass = a;
        else if (kind == 12) pass = 2 + a;
        else if (kind == 16) pass = 4 + a;
        else return 0;
        draw->setTechnique(0x66F2A8CA, pass, 0x53E9B8C4);
        static constexpr uint32_t kBlend[4][2] = {
            {0x0EAD2239, 0x7E51023B}, {0x7DA4423A, 0x0D58623C}, {0x44F6E23D, 0xD9B3323F}, {0x37FF823E, 0xAABA5240}};
        // The low bit of block 559 chooses the pair of rows and a the row within it. With the bit
        // set, flag 0x100 and kind 16, row 3 and column 1 give handle 0xAABA5240, of which only
        // the index 0x240 is used.
        const uint32_t row = (a + 2 * (word0(559) & 1)) & 3;
        draw->setBlendState(static_cast<const BlendState*>(object(kBlend[row][kind == 16] & 0xFFF)));
        draw->setBlendFactor(0xFFFFFFFFu);
        draw->setRasterizerState(mpRasterizer);
        if (kind != 11)
            for (uint32_t i = 0; mpParams && i < getParamCount(); ++i)
                draw->setEntry(indexOf(mpParams[i].mWord), mpParams[i].mpValue, mpParams[i].mParamWord);
        return 1;
    }
    return 0;
}

// Pass flag 12: the channels of block 554's floats 4-7 whose range in block
// 553 holds the stencil reference make the mask; no channel, no draw.
bool Material::setStencilMaskStates(cDraw* draw) {
    const uint32_t kind = getDrawKind();
    if (kind != 11 && kind != 12) return false;
    const auto* ranges = static_cast<const uint32_t*>(draw->entry(shobj::kStencilMaskRanges).mpValue);
    const auto* asked = static_cast<const float*>(draw->entry(shobj::kStencilMask).mpValue);
    if (!ranges || !asked) return false;
    // Word 41 selects the second of two phases and word 40 the depth states that go with stencil
    // use; both lie past the channel ranges in words 0 to 15.
    const bool second = ranges[41] != 0, stencil = ranges[40] != 0;
    if (std::memcmp(asked + 4, kDefaultMask, sizeof kDefaultMask) == 0) return false;
    float lo[4], hi[4], keep[4];
    // The block is typed as words but holds floats here, so they are copied bytewise instead of
    // read through a cast pointer.
    for (uint32_t c = 0; c < 4; ++c) {   // channel c's range: floats 4c and 4c + 1
        std::memcpy(&lo[c], ranges + 4 * c, 4);
        std::memcpy(&hi[c], ranges + 4 * c + 1, 4);
    }
    // Saved before writeBlock is called for the same block: all eight floats are written anew, and
    // the request in floats 4-7 has to survive for later draws.
    std::memcpy(keep, asked + 4, sizeof keep);
    // The ranges are in 0 to 1, so the 8-bit reference is scaled to match: 51 becomes 0.2, which a
    // channel with range 0.1 to 0.3 accepts.
    const float h = float(mFlags & 0xFF) / 255.0f;
    float mask[4];
    for (uint32_t c = 0; c < 4; ++c) mask[c] = keep[c] > 0.0f && h >= lo[c] && h <= hi[c] ? 1.0f : kDefaultMask[c];
    if (std::memcmp(mask, kDefaultMask, sizeof mask) == 0) return false;
    draw->setTechnique(shobj::kStencilMaskTechnique, second ? 1 : 0, 0x53E9B8C4);
    if (auto* b = static_cast<float*>(draw->writeBlock(shobj::kStencilMask))) {
        std::memcpy(b, mask, sizeof mask);
        std::memcpy(b + 4, keep, sizeof keep);
        draw->sealBlock(shobj::kStencilMask, 0x4C59C000u, 8);
    }
    auto depth = [&](uint32_t index) { return static_cast<const DepthStencilState*>(draw->entry(index).mpValue); };
    // The first phase sets its own blend state. The second changes only the depth state and leaves
    // the blend as the context has it.
    if (!second) {
        draw->setBlendState(static_cast<const BlendState*>(draw->entry(348).mpValue));
        draw->setBlendFactor(0xFFFFFFFFu);
        draw->setDepthStencilState(depth(stencil ? 555 : 388), mFlags & 0xFF);
    } else {
        draw->setDepthStencilState(depth(stencil ? 556 : 387), mFlags & 0xFF);
    }
    draw->setRasterizerState(mpRasterizer);
    return true;
}

// The basic material has no extra passes; derived classes that return a higher count from
// setDrawStates override this, and drawPasses where they draw more themselves.
bool Material::setPassStates(cDraw*, uint32_t) { return false; }
void Material::drawPasses(cDraw*, uint32_t) {}

// ---- the standard material ----

uint32_t MaterialStd::setDrawStates(cDraw* draw) {
    // The base class sets up the first pass. If the scene and the bound function at slot 1247 ask
    // for it, this override also binds scene targets as inputs and reports one pass more, which
    // setPassStates then prepares.
    const uint32_t base = Material::setDrawStates(draw);
    if (!base) return 0;
    Scene* scene = draw->mpScene;
    const uint32_t set = draw->getPass(), flags = draw->mGroupMask;
    const bool sets = set == 11 || set == 12 || (set == 16 && scene && (scene->mFlags & 0x2000));
    if (scene && (scene->mFlags & 0x4000) && sets && (flags & (1 | 16)) &&
        (draw->entry(1247).mWord & 0xFFFFF000u) == (0x1A1C74A3u & 0xFFFFF000u)) {
        // Binds texture i of scene target set s to a slot, or clears the slot if the scene has no
        // such texture.
        auto texture = [&](uint32_t slot, uint32_t namePart, uint32_t s, uint32_t i) {
            RenderTargetView* v = scene->getTargetTexture(s, i);
            Texture* t = v ? v->mpTexture : nullptr;
            draw->setEntry(slot, t, t ? namePart << 12 | t->mCRC : 0);
        };
        const uint32_t mode = scene->mColorMode;
        if (set == 16) {
            draw->selectDefault(1190, 1191);
            // Value 3 of the further bits has no row of its own: row 0.
            static constexpr float kRows[3][4] = {{1, 0, -0.4f, 0.4f}, {0, 1, 0.4f, -0.4f}, {1, 1, -0.4f, -0.4f}};
            const uint32_t row = (mFurther & 3) < 3 ? mFurther & 3 : 0;
            if (auto* b = static_cast<float*>(draw->writeBlock(476))) std::memcpy(b, kRows[row], 16);
            texture(785, 0xF0061, 8, 1);
            texture(781, 0x225B6, 9, 0);
            // Modes 0, 1 and 2 select functions 1192, 1193 and 1194; a higher mode leaves the
            // selection alone. Mode 2 is the one that also needs the second texture in slot 782.
            if (mode <= 2) draw->selectDefault(1188, 1192 + mode);
            if (mode == 2) texture(782, 0x51520, 9, 1);
        } else {
            draw->selectDefault(1190, 1190);
            texture(781, 0x225B6, 7, 0);
            if (mode <= 2) draw->selectDefault(1188, 1192 + mode);
            if (mode == 2) texture(782, 0x51520, 7, 1);
        }
        return base + 1;
    }
    // Puts the slot back to its own default, so a choice made for an earlier material does not
    // carry over into this draw.
    draw->selectDefault(1188, 1188);
    return base;
}

// Prepares the added pass according to the scene pass in progress. In all three branches
// applyBaseStates comes before the specific depth and blend states, which it would otherwise
// overwrite.
bool MaterialStd::setPassStates(cDraw* draw, uint32_t) {
    const uint32_t set = draw->getPass();
    if (set == 16) {
        draw->selectSceneTargets(8);
        applyBaseStates(draw, 2);
        const auto* table = static_cast<const DepthStencilState* const*>(draw->entry(579).mpValue);
        // The stencil reference becomes 2 plus the two low bits of mFurther, so 2 to 5, instead of
        // the reference in mFlags.
        if (table) draw->setDepthStencilState(table[0], 2 + (mFurther & 3));
        draw->setBlendState(static_cast<const BlendState*>(draw->entry(337).mpValue));
        draw->setBlendFactor(0xFFFFFFFFu);
    } else if (set == 14) {
        draw->selectSceneTargets(5);
        applyBaseStates(draw, 1);
        draw->setBlendState(static_cast<const BlendState*>(draw->entry(368).mpValue));
        draw->setBlendFactor(0xFFFFFFFFu);
        draw->selectDefault(1509, 1510);
    } else {
        draw->selectSceneTargets(4);
        applyBaseStates(draw, 1);
        draw->selectDefault(1509, 1509);
    }
    return true;
}

// ---- the subsurface material ----

MaterialSSS::MaterialSSS() {
    mTechnique = 0xA48A58CF;
    mFurther &= ~4u;
}

MaterialSSS::~MaterialSSS() { releaseTextures(); }

void MaterialSSS::createPropertyList(KxPropertyList* list) {
    Material::createPropertyList(list);
    if (!list) return;
    KxPropertyList::withPointee(
        list->addField(this, PT_CLASSREF, "mpDiffuseTexture", mpDiffuseTexture, PF_READONLY | PF_ARRAY, kMaxLevels),
        &Texture::DTI);
    list->addClassRef(this, "mpDistortionTexture", &mpDistortionTexture);
    list->addClassRef(this, "mpLightMaskTexture", &mpLightMaskTexture);
}

// Pointers are nulled after release because update may call this and then create fewer textures or
// none; setDrawStates and drawPasses rely on null for the missing ones.
void MaterialSSS::releaseTextures() {
    auto drop = [](Texture*& t) {
        if (t) t->release();
        t = nullptr;
    };
    drop(mpDistortionTexture);
    drop(mpTempTexture);
    drop(mpLightMaskTexture);
    for (Texture*& t : mpDiffuseTexture) drop(t);
}

void MaterialSSS::update(float delta) {
    // Runs first so that an animated setting already counts in the same call.
    Material::update(delta);
    const float* s = findConstant(kSettingsHandle);
    // The code below reads floats 3 and 4, so the block must hold at least five words.
    if (!s || objectWords(kSettingsHandle & 0xFFF) < 5) return;
    // The file's settings: six blur textures at most, and a size the device
    // can make (otherwise no textures: drawn as with no levels).
    const float levelsF = s[3], sizeF = s[4];
    // Range checks come before the conversions, so NaN, negative or huge values cannot reach
    // int32_t. A level setting of 3.7 gives 3; a size outside 1 to 8192 gives 0.
    const int32_t levels = !(levelsF > 0.0f) ? 0 : levelsF >= 6.0f ? 6 : int32_t(levelsF);
    const int32_t size = sizeF >= 1.0f && sizeF <= 8192.0f ? int32_t(sizeF) : 0;
    // The textures are rebuilt only when a setting really changes, since this runs on every
    // update.
    if (size == mSize && levels == mLevels) return;
    releaseTextures();
    mSize = size;
    mLevels = levels;
    if (!size) return;
    const uint32_t n = uint32_t(size);
    mpLightMaskTexture = Texture::createEx(n, n, 1, 1, 39, Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    mpDistortionTexture = Texture::createEx(n, n, 1, 1, 39, Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    mpTempTexture = Texture::createEx(n, n, 1, 1, 39, Buffer::USAGE_RENDERTARGET, 0x208000, nullptr, nullptr);
    for (int32_t i = 0; i < levels; ++i)
        mpDiffuseTexture[i] = Texture::createEx(n, n, 1, 1, 39, Buffer::USAGE_RENDERTARGET, 0x208000, nullptr, nullptr);
}

uint32_t MaterialSSS::setDrawStates(cDraw* draw) {
    const uint32_t base = Material::setDrawStates(draw);
    // Nothing is drawn until update has read a usable size and at least one level.
    if (!base || mLevels == 0 || !mSize) return 0;
    for (uint32_t i = 0; i < kMaxLevels; ++i) {
        // Goes over all slots, including unused levels, whose entries are cleared of textures left
        // by another material.
        Texture* t = mpDiffuseTexture[i];
        draw->setEntry(kLevelSlots[i] & 0xFFF, t, t ? (kLevelSlots[i] & 0xFFFFF000u) | t->mCRC : 0);
    }
    const uint32_t flags = draw->mGroupMask;
    if (flags & 1) {
        // The last used level also carries what the levels beyond it would
        // have added, so that the weights keep the profile's sum.
        const cDraw::SubsurfaceProfile& p = draw->mSubsurface;
        // With mBase 0, six level values of 0.1 and mLevels 3, last is 2 and total 0.6: levels 0
        // and 1 get 1/6 each, and level 2 gets 0.4/0.6 = 2/3, so the sum stays 1.
        const uint32_t last = uint32_t(mLevels) - 1;
        if (auto* w = static_cast<float*>(draw->writeBlock(kWeightBlock))) {
            for (uint32_t c = 0; c < 3; ++c) {
                float total = p.mBase, tail = 0.0f;
                for (uint32_t i = 0; i < kMaxLevels; ++i) total += p.mLevel[i][c];
                for (uint32_t i = last; i < kMaxLevels; ++i) tail += p.mLevel[i][c];
                // An all-zero channel gets weight 0 rather than a division by zero.
                const float scale = total != 0.0f ? 1.0f / total : 0.0f;
                for (uint32_t i = 0; i < kMaxLevels; ++i)
                    w[4 * i + c] = i < last ? p.mLevel[i][c] * scale : i == last ? tail * scale : p.mUnused[c];
            }
            for (uint32_t i = 0; i < kMaxLevels; ++i) w[4 * i + 3] = 0.0f;
        }
    }
    // With a base of 1, flag 1 alone gives three passes and flag 4 or 0x100 alone gives two.
    return base + (flags & (4 | 0x100) ? 1 : 0) + (flags & 1 ? 2 : 0);
}

// Redirects an extra pass into the material's own textures. On a true return a tag is still open,
// which drawPasses closes, so the two must be called as a pair.
bool MaterialSSS::setPassStates(cDraw* draw, uint32_t pass) {
    if (!mpLightMaskTexture) return false;
    const bool colour = draw->mGroupMask & 1;
    // Has to come after selectSceneTargets, because it replaces the chosen targets with the
    // texture and the viewport with the texture's full size.
    auto target = [&](Texture* t, bool clear) {
        RenderTargetView* v = t ? t->getRenderTargetView(0) : nullptr;
        draw->setRenderTargets(v, nullptr, 0, 0, 0);
        draw->setViewport({0, 0, mSize, mSize});
        if (clear) {
            const float black[4] = {};
            draw->clear(1, black, 1.0f, 0);
        }
    };
    // The light mask is not cleared here; that happens in colour pass 0. The setPass values 0, 20,
    // 30 and 40 follow the order of use: clear, mask, distortion, irradiance.
    if (!colour) {
        draw->setPass(0, 20);
        draw->beginTag(draw->mGroupMask, "SSSLightMask");
        draw->selectSceneTargets(11);
        target(mpLightMaskTexture, false);
        draw->setDepthStencilState(static_cast<const DepthStencilState*>(draw->entry(386).mpValue), 0);
        draw->setRasterizerState(static_cast<const RasterizerState*>(draw->entry(394).mpValue));
        return true;
    }
    if (pass == 0) {
        draw->setPass(0, 0);
        draw->beginTag(draw->mGroupMask, "SSSLightMaskClear");
        draw->selectSceneTargets(1);
        target(mpLightMaskTexture, true);
        draw->endTag();
        draw->setPass(0, 30);
        draw->beginTag(draw->mGroupMask, "SSSDist");
        draw->selectSceneTargets(1);
        applyBaseStates(draw, 2);
        target(mpDistortionTexture, true);
    } else {
        draw->setPass(0, 40);
        draw->beginTag(draw->mGroupMask, "SSSIrradiance");
        draw->selectSceneTargets(1);
        // This pass reads the light mask and writes level 0, the texture that drawPasses then
        // blurs.
        bindFixed(draw, kLightMaskSlot, mpLightMaskTexture);
        applyBaseStates(draw, 1);
        target(mpDiffuseTexture[0], true);
    }
    return true;
}

// Two full-screen quads: the source into the temporary texture along the
// first direction, then back into the destination along the second.
void MaterialSSS::blur(cDraw* draw, Texture* source, Texture* destination, bool first) {
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Four strip vertices of x, y, u, v. The corner (-1, 1) has texture coordinate (0, 0), so v
    // runs downwards; this matches the 4 vertices of 16 bytes requested below.
    static constexpr float kQuad[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
    const uint32_t* directions = first ? kFirstBlur : kFurtherBlur;
    // Because the temporary texture sits in between, source and destination may be the same
    // texture, as in the first blur of level 0, and neither step reads the texture it writes.
    Texture* from[2] = {source, mpTempTexture};
    Texture* to[2] = {mpTempTexture, destination};
    for (uint32_t k = 0; k < 2; ++k) {
        RenderTargetView* v = to[k] ? to[k]->getRenderTargetView(0) : nullptr;
        draw->setRenderTargets(v, nullptr, 0, 0, 0);
        // Divides by mSize, which is non-zero here because setDrawStates reports no passes for
        // size 0.
        draw->setCamera(kIdentity, kIdentity, {0, 0, mSize, mSize}, 100.0f / float(mSize));
        draw->setTechnique(shobj::kSystemTechnique, 0);
        draw->setStreamFormat(0, shobj::kScreenQuadFormat);
        draw->setBlendState(static_cast<const BlendState*>(draw->entry(337).mpValue));
        draw->setBlendFactor(0xFFFFFFFFu);
        draw->setRasterizerState(static_cast<const RasterizerState*>(draw->entry(394).mpValue));
        draw->setDepthStencilState(static_cast<const DepthStencilState*>(draw->entry(386).mpValue), 0);
        draw->selectDefault(kBlurOperation, directions[k] & 0xFFF);
        bindFixed(draw, kBlurSource, from[k]);
        // The distortion texture is bound for the further blurs only; the first one works without
        // it.
        if (!first) bindFixed(draw, kDistortionSlot, mpDistortionTexture);
        draw->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
        if (!(draw->mRecordFlags & cDraw::REC_SUSPENDED)) draw->beginDraw();
        if (auto* q = static_cast<float*>(draw->addPrimitive(4, 16))) std::memcpy(q, kQuad, sizeof kQuad);
        draw->endDraw();
    }
}

void MaterialSSS::drawPasses(cDraw* draw, uint32_t pass) {
    const bool colour = draw->mGroupMask & 1;
    // Of the colour passes only 0 and 1 have extra work; later ones leave at once, before the
    // endTag below.
    if (colour && pass >= 2) return;
    if (!colour) {
        draw->selectSceneTargets(23);
    } else {
        draw->selectSceneTargets(21);
        // The levels form a chain, each blurred from the one before, so the blur builds up. With
        // three levels the steps are 0 to 0, 0 to 1 and 1 to 2, six quads in all; a missing
        // texture ends the chain early.
        if (pass == 1 && mpTempTexture && mpDiffuseTexture[0]) {
            blur(draw, mpDiffuseTexture[0], mpDiffuseTexture[0], true);
            for (int32_t i = 1; i < mLevels && mpDiffuseTexture[i]; ++i)
                blur(draw, mpDiffuseTexture[i - 1], mpDiffuseTexture[i], false);
        }
    }
    // Closing the tag also gives the view back its camera and bindings.
    draw->endTag();
}

} // namespace nDraw
