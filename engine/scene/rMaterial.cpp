/*
 * Turns a binary material image into live textures and materials in two stages. load() reads the
 * image and loadImage() keeps a private copy, has check() validate it, then fetches or generates
 * the textures; onLoaded() builds the materials from the same copy and so needs a successful
 * loadImage() first. Both stages resolve shader handles through the shader system, and onLoaded()
 * leans on limits that check() has already enforced. The copy stays in memory until unload(),
 * since parameter records point into it and findMaterial() reads its name hashes from it.
 */
#include "engine/scene/rMaterial.h"

#include "engine/app/sResource.h"
#include "engine/core/KxCrc.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxStreamRead.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/sShader2.h"

#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(rMaterial, cResource)

namespace {

uint32_t u32(const uint8_t* p) { return loadLE<uint32_t>(p); }
uint16_t u16(const uint8_t* p) { return loadLE<uint16_t>(p); }
// Goes through u32 and memcpy so the bits become a float without an aligned pointer or a
// type-punned read.
float f32(const uint8_t* p) {
    const uint32_t w = u32(p);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// [offset, offset + bytes) inside a region of size.
bool fits(uint64_t offset, uint64_t bytes, uint64_t size) { return offset <= size && bytes <= size - offset; }

// Zero stands for failure throughout: callers reject a record whose handle gives 0, which is also
// what comes back when there is no shader system.
uint32_t resolve(uint32_t handle) {
    sShader2* s = IShader2();
    return s ? s->resolveHandle(handle) : 0;
}
// The low 12 bits of a resolved handle are the object's index, so 0x00005012 looks up object
// 0x012. An unresolved 0 gives null instead of object 0.
const ShaderObject* objectOf(uint32_t resolved) {
    sShader2* s = IShader2();
    return s && resolved ? s->getObject(resolved & 0xFFF) : nullptr;
}
// A render-state handle from the file: it must name a state of its kind,
// whose table value the material takes as that state.
uint32_t resolveState(uint32_t handle, uint32_t kind) {
    const uint32_t resolved = resolve(handle);
    const ShaderObject* o = objectOf(resolved);
    return o && o->mKind == kind ? resolved : 0;
}
// Anything that is not a constant buffer counts as zero words, which lets callers reject a wrong
// kind and an empty buffer with one test.
uint32_t constantWords(uint32_t resolved) {
    const ShaderObject* o = objectOf(resolved);
    return o && o->mKind == ShaderObject::KIND_CONSTANT_BUFFER ? o->mSize : 0;
}

// Because check() applies this to each material entry, onLoaded() can call newInstance() on the
// class id without testing the lookup again.
bool isConcreteMaterial(uint32_t classId) {
    const KxDTI* t = KxDTI::findById(classId);
    return t && !t->isAbstract() && !t->isRetired() && t->isKindOf(&nDraw::Material::DTI);
}

} // namespace

rMaterial::rMaterial() = default;
rMaterial::~rMaterial() { unload(); }

// A short read fails, because got must equal size. The buffer is deleted on both outcomes, as
// loadImage() works on its own copy.
bool rMaterial::load(KxStream* stream) {
    uint32_t size = 0, got = 0;
    uint8_t* image = readImage(stream, kHeaderSize, 0x10000000u, &size, &got);
    if (!image) return false;
    const bool ok = got == size && loadImage(image, size);
    delete[] image;
    return ok;
}

// Everything the build will use, checked before anything is made.
bool rMaterial::check() const {
    const uint8_t* f = mpImage;
    const uint32_t size = mSize;
    sShader2* shaders = IShader2();
    // These reads rely on loadImage() having refused anything shorter than kHeaderSize. The
    // renderer id must match the running shader system's, or the whole image is turned down.
    if (!shaders || u32(f) != kMagic || u32(f + 4) != kVersion || u32(f + 16) != shaders->getRendererId()) return false;
    const uint32_t materials = u32(f + 8), textures = u32(f + 12);
    const uint32_t texOff = u32(f + 20), matOff = u32(f + 24);
    // The count is widened to 64 bits before multiplying, so a huge count cannot wrap round to a
    // small table size. With a count of zero the offset is not looked at.
    if (textures && !fits(texOff, uint64_t(textures) * kTextureEntrySize, size)) return false;
    if (materials && !fits(matOff, uint64_t(materials) * kMaterialEntrySize, size)) return false;
    for (uint32_t i = 0; i < textures; ++i) {
        const uint8_t* e = f + texOff + i * kTextureEntrySize;
        const uint32_t classId = u32(e);
        // A nonzero class id marks a texture resource named by path; zero marks a curve texture to
        // be computed from the entry itself.
        if (classId) {
            const KxDTI* t = KxDTI::findById(classId);
            if (!t || t->isAbstract() || !t->isKindOf(&rTexture::DTI)) return false;
            if (!std::memchr(e + 12, 0, 64)) return false;   // the path ends inside its field
        } else {
            // The float buffer holds 512 values: width / 2 samples and as many differences.
            if (u32(e + 12) > 5 || u32(e + 20) > kCurveMax) return false;
        }
    }
    for (uint32_t m = 0; m < materials; ++m) {
        const uint8_t* e = f + matOff + m * kMaterialEntrySize;
        if (!isConcreteMaterial(u32(e))) return false;
        const uint32_t paramSize = u32(e + 8), animSize = u32(e + 12);
        // Only the low 12 bits of the animation word are the count; onLoaded() must mask it the
        // same way or it would read more records than were checked.
        const uint32_t params = u16(e + 28), anims = u16(e + 30) & 0xFFF;
        const uint32_t paramOff = u32(e + 56), animOff = u32(e + 60);
        if (!resolveState(u32(e + 16), ShaderObject::KIND_BLEND) ||
            !resolveState(u32(e + 20), ShaderObject::KIND_DEPTH_STENCIL) ||
            !resolveState(u32(e + 24), ShaderObject::KIND_RASTERIZER))
            return false;
        // Two separate limits: the block must lie inside the image, and its records must fit
        // inside the block. Constant data shares this block, so its offsets are later measured
        // from paramOff and not from the start of the file.
        if (params && (!fits(paramOff, paramSize, size) || uint64_t(params) * kParamSize > paramSize)) return false;
        if (anims && (!fits(animOff, animSize, size) || uint64_t(anims) * kAnimSize > animSize)) return false;
        // Counted afresh for each material, one counter for each shape.
        uint32_t requests[2] = {};
        for (uint32_t p = 0; p < params; ++p) {
            const uint8_t* r = f + paramOff + p * kParamSize;
            const uint32_t word = u32(r), value = u32(r + 4), own = resolve(u32(r + 8));
            if (!own) return false;
            switch (word & 15) {
            case nDraw::Material::PARAM_CONSTANT: {
                // The data must cover the whole constant buffer. For a buffer of 8 words, bytes is
                // 32, so in a 64-byte block the offset may be at most 32, and it must be a
                // multiple of 4.
                const uint64_t bytes = uint64_t(constantWords(own)) * 4;
                if (!bytes || (value & 3) || !fits(value, bytes, paramSize)) return false;
                break;
            }
            case nDraw::Material::PARAM_TEXTURE:
                // Texture numbers start at 1 and 0 means none, so a value equal to the count is
                // still valid.
                if (value > textures) return false;
                break;
            case nDraw::Material::PARAM_BIND:
            case nDraw::Material::PARAM_COPY:
                if (!resolve(value)) return false;
                break;
            case nDraw::Material::PARAM_RENDER_TEXTURE: {
                const uint32_t v = resolve(value);
                if (!v) return false;
                const auto* d = static_cast<const uint32_t*>(shaders->getEntry(own & 0xFFF).mpValue);
                // The size test comes before d[2] so that the third word is read only from a
                // constant buffer of at least four words. Anything else counts as shape 0.
                const uint32_t shape = d && constantWords(own) >= 4 && d[2] == 1 ? 1 : 0;
                if (++requests[shape] > nDraw::Material::kMaxRenderTexturesPerShape) return false;
                break;
            }
            // Refusing unknown kinds here is what lets the default branch in onLoaded() assume a
            // binding or a render-texture request.
            default: return false;
            }
        }
        for (uint32_t a = 0; a < anims; ++a) {
            const uint8_t* r = f + animOff + a * kAnimSize;
            // The low 4 bits choose the curve and the top 10 bits are a word index into the target
            // buffer. A buffer of 8 words accepts 0 to 7; a target that is no constant buffer has
            // zero words and always fails.
            const uint32_t target = resolve(u32(r)), word = u32(r + 4), curve = word & 15;
            if (!target || (word >> 22) >= constantWords(target)) return false;
            // Curve 4 reads kCurvePoints floats, curves 2 and 3 read one, and the rest read none,
            // so their offset is not examined. The offset is relative to the animation block.
            const uint32_t need = curve == 4 ? nDraw::Material::kCurvePoints * 4 : (curve == 2 || curve == 3) ? 4 : 0;
            if (need && (!fits(u32(r + 20), need, animSize) || (u32(r + 20) & 3))) return false;
        }
    }
    return true;
}

// The old contents go first, so bytes must not point into this object's own image. A failure after
// that leaves the object empty, not with its previous materials.
bool rMaterial::loadImage(const uint8_t* bytes, uint32_t size) {
    unload();
    if (!bytes || size < kHeaderSize) return false;
    mpImage = new (std::nothrow) uint8_t[size];
    if (!mpImage) return false;
    std::memcpy(mpImage, bytes, size);
    mSize = size;
    if (!check()) {
        unload();
        return false;
    }
    mMaterialCount = u32(mpImage + 8);
    mTextureCount = u32(mpImage + 12);
    // The trailing parentheses zero both arrays, so unload() can walk them even when only some
    // slots were filled.
    mpTextures = new (std::nothrow) TextureSlot[mTextureCount ? mTextureCount : 1]();
    mpMaterials = new (std::nothrow) nDraw::Material*[mMaterialCount ? mMaterialCount : 1]();
    if (!mpTextures || !mpMaterials) {
        unload();
        return false;
    }
    const uint8_t* table = mpImage + u32(mpImage + 20);
    for (uint32_t i = 0; i < mTextureCount; ++i) {
        const uint8_t* e = table + i * kTextureEntrySize;
        if (const uint32_t classId = u32(e)) {
            char path[65] = {};
            std::memcpy(path, e + 12, 64);
            sResource* r = IResource();
            // A resource that cannot be had leaves a null slot and does not fail the load;
            // onLoaded() then passes on a null texture.
            mpTextures[i].mpResource = r ? r->getResource(KxDTI::findById(classId), path, sResource::FLAG_NOW) : nullptr;
            continue;
        }
        const uint32_t format = u32(e + 16), width = u32(e + 20);
        uint32_t levels = u32(e + 24);
        // An unusable width or format likewise only leaves this slot empty.
        if (!width || format >= nDraw::Texture::kFormatCount) continue;
        const uint32_t chain = nDraw::Texture::fullChain(width);
        if (levels < 1) levels = 1;
        if (levels > chain) levels = chain;
        // The data of every level: the curve in the first, zeros after it.
        uint64_t bytesNeeded = 0;
        for (uint32_t l = 0; l < levels; ++l) {
            uint32_t pitch = 0, rows = 0;
            nDraw::Texture::calcPitch(width, 1, l, format, &pitch, &rows);
            bytesNeeded += uint64_t(pitch) * rows;
        }
        // Bytes are rounded up to whole floats, so 10 bytes need 3. The buffer is never smaller
        // than kCurveMax, because that is the capacity promised to computeCurve() below.
        const uint64_t floats = (bytesNeeded + 3) / 4 > kCurveMax ? (bytesNeeded + 3) / 4 : kCurveMax;
        auto* buffer = new (std::nothrow) float[floats]();
        if (!buffer) continue;
        computeCurve(e + 12, buffer, kCurveMax);
        mpTextures[i].mpCurve = nDraw::Texture::create1D(width, levels, 1, format, 0, 0, nullptr, buffer);
        delete[] buffer;
    }
    return true;
}

// Fills the first half of out with samples and the second half with the step from each sample to
// the next, and returns the number of values written, or 0 if it wrote none. d points 12 bytes
// into the texture entry, so offsets here are 12 less than in check(). With width 8, mode 1, low 0
// and high 1, c is 4: the samples are 0, 0.25, 0.5, 0.75 and all four differences are 0.25.
uint32_t rMaterial::computeCurve(const uint8_t* d, float* out, uint32_t capacity) {
    const uint32_t mode = u32(d), format = u32(d + 4), width = u32(d + 8);
    const float low = f32(d + 16), high = f32(d + 20), p = f32(d + 24);
    const uint32_t c = width / 2;
    // Widths 0 and 1 both halve to zero and stop here, before sample() could divide by c.
    if (format != 14 || c == 0 || 2 * c > capacity) return 0;
    float points[nDraw::Material::kCurvePoints];
    // Stored points are 16-bit fractions: 0 becomes 0.0 and 65535 becomes 1.0.
    for (uint32_t k = 0; k < nDraw::Material::kCurvePoints; ++k) points[k] = float(u16(d + 32 + 2 * k)) / 65535.0f;
    auto sample = [&](uint32_t i) {
        const float x = float(i) / float(c);
        float f;
        switch (mode) {
        case 0: f = p; break;
        case 1: f = x; break;
        case 2:
        case 3: f = std::pow(x, p); break;
        case 4: f = p + (1.0f - p) * x * std::pow(1.0f - x, 5.0f); break;
        // For images that passed check() this is mode 5, the only one that uses the stored points.
        default: f = nDraw::materialCurve(points, x); break;
        }
        // Written as a negated comparison so that a NaN also becomes 0. An infinite result, such
        // as 0 raised to a negative p, becomes 1. Mode 5 is left unclamped.
        if (mode <= 4) f = !(f > 0.0f) ? 0.0f : f > 1.0f ? 1.0f : f;
        return low + (high - low) * f;
    };
    float prev = sample(0);
    // Carrying prev forward evaluates each point once. The last difference uses sample(c), where x
    // is exactly 1, so the curve's end value is kept although it has no sample of its own.
    for (uint32_t i = 0; i < c; ++i) {
        const float next = sample(i + 1);
        out[i] = prev;
        out[c + i] = next - prev;
        prev = next;
    }
    return 2 * c;
}

bool rMaterial::onLoaded() {
    if (!mpImage || !mpMaterials) return false;
    sShader2* shaders = IShader2();
    if (!shaders) return false;
    const uint8_t* table = mpImage + u32(mpImage + 24);
    for (uint32_t m = 0; m < mMaterialCount; ++m) {
        // Entries that already have a material are passed over, so calling again makes no
        // duplicates.
        if (mpMaterials[m]) continue;
        const uint8_t* e = table + m * kMaterialEntrySize;
        const uint32_t paramSize = u32(e + 8), animSize = u32(e + 12);
        const uint32_t params = u16(e + 28), anims = u16(e + 30) & 0xFFF;
        const uint8_t* pbase = params ? mpImage + u32(e + 56) : nullptr;
        const uint8_t* abase = anims ? mpImage + u32(e + 60) : nullptr;
        // check() keeps none of the handles it resolved, so they are resolved again and can still
        // fail here.
        const uint32_t blend = resolveState(u32(e + 16), ShaderObject::KIND_BLEND),
                       depth = resolveState(u32(e + 20), ShaderObject::KIND_DEPTH_STENCIL),
                       raster = resolveState(u32(e + 24), ShaderObject::KIND_RASTERIZER);
        if (!blend || !depth || !raster) return false;
        // These arrays live only until the end of this pass, so a material must not hold on to
        // pointers to them.
        auto* records = new (std::nothrow) nDraw::MaterialParam[params ? params : 1];
        auto* animRecords = new (std::nothrow) nDraw::MaterialAnim[anims ? anims : 1];
        bool ok = records && animRecords;
        for (uint32_t p = 0; ok && p < params; ++p) {
            const uint8_t* r = pbase + p * kParamSize;
            const uint32_t word = u32(r), value = u32(r + 4), own = resolve(u32(r + 8));
            const uint32_t index = own & 0xFFF;
            nDraw::MaterialParam& out = records[p];
            // The top 12 bits of the file's word give way to the resolved index: word 0xABC00001
            // with index 0x012 becomes 0x01200001. The low 4 bits keep the parameter kind.
            out.mWord = (word & 0xFFFFFu) | index << 20;
            ok = own != 0;
            switch (word & 15) {
            case nDraw::Material::PARAM_CONSTANT:
                // Points straight into the image; check() made sure the full constant buffer fits
                // there.
                out.mpValue = pbase + value;
                out.mParamWord = 0;
                break;
            case nDraw::Material::PARAM_COPY: {
                const uint32_t v = resolve(value);
                ok = ok && v;
                out.mpValue = shaders->getEntry(v & 0xFFF).mpValue;
                out.mParamWord = shaders->getEntry(v & 0xFFF).mWord;
                break;
            }
            case nDraw::Material::PARAM_TEXTURE: {
                // With no texture given, the record takes the shader's own entry for this slot.
                if (value == 0 || value > mTextureCount) {
                    out.mpValue = shaders->getEntry(index).mpValue;
                    out.mParamWord = shaders->getEntry(index).mWord;
                    out.mWord = (out.mWord & ~15u) | nDraw::Material::PARAM_COPY;   // no reference to take
                    break;
                }
                const TextureSlot& t = mpTextures[value - 1];
                const auto* res = t.mpResource && t.mpResource->getDTI()->isKindOf(&rTexture::DTI)
                                      ? static_cast<const rTexture*>(t.mpResource)
                                      : nullptr;
                // A loaded resource wins; otherwise the computed curve is used. If both are
                // missing, the value and its word are zero.
                nDraw::Texture* tex = res && res->getTexture() ? res->getTexture() : t.mpCurve;
                out.mpValue = tex;
                out.mParamWord = tex ? (own & 0xFFFFF000u) | tex->mCRC : 0;
                break;
            }
            default: {   // bindings and render-texture requests
                const uint32_t v = resolve(value);
                ok = ok && v;
                out.mpValue = shaders->getEntry(v & 0xFFF).mpValue;
                // Mixes the upper 20 bits of both handles and keeps the index of v. With own
                // 0x00005012 and v 0x00003034 the result is 0x00006034.
                out.mParamWord = ((own ^ v) & 0xFFFFF000u) | (v & 0xFFF);
                break;
            }
            }
        }
        for (uint32_t a = 0; ok && a < anims; ++a) {
            const uint8_t* r = abase + a * kAnimSize;
            nDraw::MaterialAnim& out = animRecords[a];
            out.mTarget = resolve(u32(r));
            out.mWord = u32(r + 4);
            out.mPeriod = u32(r + 8);
            out.mStart = f32(r + 12);
            out.mEnd = f32(r + 16);
            // Meaningful only for curves 2, 3 and 4, whose offsets check() has bounded.
            out.mpCurve = reinterpret_cast<const float*>(abase + u32(r + 20));
            out.mpData = nullptr;
            ok = out.mTarget != 0;
        }
        KxObject* o = ok ? KxDTI::findById(u32(e))->newInstance() : nullptr;
        auto* mat = o && o->getDTI()->isKindOf(&nDraw::Material::DTI) ? static_cast<nDraw::Material*>(o) : nullptr;
        // An instance of some other class is deleted here, since the table holds materials only.
        if (o && !mat) delete o;
        ok = mat != nullptr;
        if (ok) {
            const uint32_t flags = u32(e + 32), kindWord = u32(e + 36);
            const bool cut = (flags >> 8) & 1;
            // Clears just the fields set below and keeps the other bits the new material came
            // with. Bits 9 to 12 depend on cut: flags 0x02000100 has bit 8 set and 1 in bits 25 to
            // 27, giving 0x300, while without bit 8 the field is fixed at 7, giving 0xE00.
            uint32_t f = mat->mFlags & ~(0x100u | 0xFu << 9 | 0xFFu << 14 | 31u << 26 | 1u << 31);
            f |= uint32_t(cut) << 8 | (cut ? (flags >> 25) & 7 : 7u) << 9 | ((flags >> 17) & 0xFF) << 14;
            f |= (kindWord & 31) << 26 | ((flags >> 28) & 1) << 31;
            mat->mFlags = f;
            float colour[4];
            for (int i = 0; i < 4; ++i) colour[i] = f32(e + 40 + 4 * i);
            mat->setDepthStencil(depth, (flags >> 9) & 0xFF);
            mat->setBlend(blend, colour);
            mat->setRasterizer(raster);
            // The low byte of flags replaces bits 23 to 30; the counts around it must survive.
            mat->mCounts = (mat->mCounts & ~(0xFFu << 23)) | (flags & 0xFF) << 23;
            mat->mFurther = (mat->mFurther & ~3u) | ((kindWord >> 5) & 3);
            // Animations are set only once the parameters were accepted. Empty lists pass a null
            // base with size 0.
            ok = mat->setParameters(records, params, pbase, params ? paramSize : 0) &&
                 mat->setAnimations(animRecords, anims, abase, anims ? animSize : 0);
        }
        delete[] records;
        delete[] animRecords;
        // Stored even when the set calls failed, so that unload() releases it. Materials built
        // earlier also stay in the table after a failure.
        if (mat) mpMaterials[m] = mat;
        if (!ok) return false;
    }
    return true;
}

// Also serves as the clean-up for a half-finished loadImage(), hence the null tests. The image
// goes after the materials are released, because their parameters were given addresses inside it.
// Resetting pointers and counts makes a repeated call do nothing.
void rMaterial::unload() {
    for (uint32_t i = 0; mpTextures && i < mTextureCount; ++i) {
        if (mpTextures[i].mpResource) mpTextures[i].mpResource->release();
        if (mpTextures[i].mpCurve) mpTextures[i].mpCurve->release();
    }
    for (uint32_t i = 0; mpMaterials && i < mMaterialCount; ++i)
        if (mpMaterials[i]) mpMaterials[i]->release();
    delete[] mpTextures;
    delete[] mpMaterials;
    delete[] mpImage;
    mpTextures = nullptr;
    mpMaterials = nullptr;
    mpImage = nullptr;
    mSize = mMaterialCount = mTextureCount = 0;
}

// Null for an index out of range and for a material not built yet. No reference is added for the
// caller.
nDraw::Material* rMaterial::getMaterial(uint32_t index) const {
    return mpMaterials && index < mMaterialCount ? mpMaterials[index] : nullptr;
}

// Compares the CRC of the name with the word at offset 4 of each entry; the first match in table
// order wins. Unlike getMaterial(), a miss or a null name gives the shader system's null material,
// so a caller cannot detect a missing name by testing for null.
nDraw::Material* rMaterial::findMaterial(const char* name) const {
    const uint32_t key = name ? crc32Update(name, 0xFFFFFFFFu) : 0;
    for (uint32_t i = 0; name && mpMaterials && i < mMaterialCount; ++i)
        if (mpMaterials[i] && u32(mpImage + u32(mpImage + 24) + i * kMaterialEntrySize + 4) == key) return mpMaterials[i];
    sShader2* s = IShader2();
    return s ? static_cast<nDraw::Material*>(s->mpNullMaterial) : nullptr;
}
