/*
 * Converts compact engine state descriptions into packed words of Direct3D 9 values, and builds
 * vertex declarations from lists of element words. Each state constructor copies its raw
 * description into mDesc, translates the coded fields through the small device functions, packs
 * them by shifts and takes a CRC of the packed result. InputLayout takes its CRC from the raw
 * pairs instead, marks the bytes the pairs cover, and turns runs of one type into elements through
 * emitRun. writeElement decodes the same element word to encode source floats into a vertex, so
 * the bit positions in both places must stay equal.
 */
#include "engine/scene/nDrawState.h"

#include <cmath>
#include <cstring>

namespace nDraw {

KX_IMPLEMENT_CLASS(SamplerState, Resource)
KX_IMPLEMENT_CLASS(RasterizerState, Resource)
KX_IMPLEMENT_CLASS(DepthStencilState, Resource)
KX_IMPLEMENT_CLASS(BlendState, Resource)
KX_IMPLEMENT_CLASS(InputLayout, Resource)

uint32_t deviceAddress(uint32_t code) { return code <= 4 ? code + 1 : 0; }
// The results 0-5 fit the 3 bits that BlendState gives each operation.
uint32_t deviceBlendOp(uint32_t code) { return code <= 4 ? code + 1 : 0; }
uint32_t deviceCompare(uint32_t code) { return code <= 7 ? code + 1 : 0; }
uint32_t deviceStencilOp(uint32_t code) { return code <= 7 ? code + 1 : 0; }
// Codes 0-10 sit one below their D3DBLEND value; 11 and 12 jump to 14 and 15, the constant blend
// factor and its inverse; 13-16 fall back to 1, D3DBLEND_ZERO. The largest result, 15, fits the
// 5-bit fields of BlendState.
uint32_t deviceBlendFactor(uint32_t code) {
    if (code <= 10) return code + 1;
    if (code == 11) return 14;
    if (code == 12) return 15;
    return code <= 16 ? 1 : 0;
}
// In D3DFILLMODE terms code 0 is wireframe (2) and code 1 is solid (3).
uint32_t deviceFill(uint32_t code) { return code == 0 ? 2 : code == 1 ? 3 : 0; }
uint32_t deviceCull(uint32_t code) { return code <= 2 ? code + 1 : 0; }

namespace {

// A null description becomes all zero words, which the constructors then translate as usual.
// Otherwise the caller must supply the full byte count; the copy allows any alignment.
void readWords(uint32_t* out, const void* p, uint32_t bytes) {
    if (p) std::memcpy(out, p, bytes);
    else std::memset(out, 0, bytes);
}

float wordFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

uint32_t floatWord(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Truncation toward zero into 0-255, in the low 8 bits as the table asks.
uint32_t channel(float v) {
    // Nothing is saturated here: 0.5 gives 127, while 2.0 gives 510, which the mask turns into
    // 254. The range test sends NaN to 0 and keeps the conversion to int defined.
    const float s = v * 255.0f;
    if (!(s > -2147483648.0f && s < 2147483648.0f)) return 0;
    return uint32_t(int32_t(s)) & 0xFF;
}

// Values are D3DTEXTUREFILTERTYPE: 1 point, 2 linear, 3 anisotropic.
constexpr uint8_t kFilters[9][3] = {{1, 1, 1}, {1, 1, 2}, {2, 1, 1}, {2, 1, 2}, {1, 2, 1},
                                    {1, 2, 2}, {2, 2, 1}, {2, 2, 2}, {2, 3, 2}};

// Exchanges clockwise (2) and counter-clockwise (3) culling; 1, no culling, and the invalid 0 stay
// as they are.
uint32_t swapCull(uint32_t cull) { return cull == 2 ? 3 : cull == 3 ? 2 : cull; }

} // namespace

// The word holds three address modes in bits 0-8, three filters in bits 9-20, anisotropy in bits
// 21-25 and the mip level in bits 26-29.
SamplerState::SamplerState(const void* description) {
    readWords(mDesc, description, kDescriptionSize);
    const uint32_t d = mDesc[0];
    const uint32_t filter = d & 0xFF;
    uint32_t w = deviceAddress((d >> 8) & 7) | deviceAddress((d >> 11) & 7) << 3 | deviceAddress((d >> 14) & 7) << 6;
    if (filter <= 17) {
        // Codes 9-17 repeat rows 0-8, so code 10 uses row 1. Codes from 18 up leave the filter
        // bits zero.
        const uint8_t* f = kFilters[filter % 9];
        w |= uint32_t(f[0]) << 9 | uint32_t(f[1]) << 13 | uint32_t(f[2]) << 17;
    }
    w |= ((d >> 17) & 0x1F) << 21;
    // The level arrives as a float: 2.7 packs as 2, and NaN or a value outside the int range packs
    // as 0.
    const float b = wordFloat(mDesc[2]);
    const uint32_t level = (b > -2147483648.0f && b < 2147483648.0f) ? uint32_t(int32_t(b)) : 0;
    w |= (level & 0xF) << 26;
    mWord = w;
    const float r = wordFloat(mDesc[4]), g = wordFloat(mDesc[5]), bl = wordFloat(mDesc[6]), a = wordFloat(mDesc[7]);
    mBorder = channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(bl);
    mLodBias = float(mDesc[1]);
    // Descriptions that differ just in bits the packing drops get the same CRC.
    const uint32_t form[3] = {mWord, mBorder, floatWord(mLodBias)};
    computeCRC(form, sizeof form);
}

RasterizerState::RasterizerState(const void* description) {
    readWords(mDesc, description, kDescriptionSize);
    const uint32_t d = mDesc[0];
    const uint32_t fill = deviceFill(d & 7), cull = deviceCull((d >> 3) & 7);
    const bool ccw = (d >> 6) & 1;
    const uint32_t flags = (d >> 7) & 0xF;
    const float bias = float(int32_t(mDesc[1]));
    for (uint32_t v = 0; v < 2; ++v) {
        // The two forms differ in their cull value alone. With cull code 2 (device 3) and the ccw
        // bit clear, form 0 keeps 3 and form 1 gets 2; with the bit set they trade places.
        const bool swap = v == 0 ? ccw : !ccw;
        mForm[v][0] = fill | (swap ? swapCull(cull) : cull) << 8 | flags << 16;
        mForm[v][1] = floatWord(bias);
        mForm[v][2] = mDesc[3];
    }
    // Form 1 is enough for the CRC, because form 0 follows from it by swapping the cull value
    // back.
    computeCRC(mForm[1], 12);
}

DepthStencilState::DepthStencilState(const void* description) {
    readWords(mDesc, description, kDescriptionSize);
    const uint32_t d0 = mDesc[0], d1 = mDesc[1];
    const uint32_t frontFail = (d0 >> 23) & 0xF, frontDepthFail = (d0 >> 27) & 0xF;
    const uint32_t frontPass = d1 & 0xF, frontFunc = (d1 >> 4) & 0xF;
    const uint32_t backFail = (d1 >> 8) & 0xF, backDepthFail = (d1 >> 12) & 0xF;
    const uint32_t backPass = (d1 >> 16) & 0xF, backFunc = (d1 >> 20) & 0xF;
    // Two-sided mode is derived, not read from the description: one differing back-face code sets
    // it.
    const bool twoSided =
        backFail != frontFail || backDepthFail != frontDepthFail || backPass != frontPass || backFunc != frontFunc;
    // Device compare and stencil values reach 8, so each needs 4 bits. This word is full: the
    // front pass operation takes bits 28-31.
    mWord[0] = (d0 & 3) | deviceCompare((d0 >> 2) & 0xF) << 2 | ((d0 >> 6) & 1) << 6 | uint32_t(twoSided) << 7 |
               ((d0 >> 7) & 0xFF) << 8 | ((d0 >> 15) & 0xFF) << 16 | deviceStencilOp(frontFail) << 24 |
               deviceStencilOp(frontPass) << 28;
    mWord[1] = deviceStencilOp(frontDepthFail) | deviceCompare(frontFunc) << 4 | deviceStencilOp(backFail) << 8 |
               deviceStencilOp(backPass) << 12 | deviceStencilOp(backDepthFail) << 16 | deviceCompare(backFunc) << 20;
    computeCRC(mWord, 8);
}

BlendState::BlendState(const void* description) {
    readWords(mDesc, description, kDescriptionSize);
    const uint32_t d0 = mDesc[0], d1 = mDesc[1], masks = mDesc[2];
    // Bit 0 must stay the blend enable, since getAlphaVariant reads it from here. The first
    // target's write mask fills bits 27-30.
    mWord[0] = ((d0 >> 1) & 1) | deviceBlendFactor((d0 >> 9) & 0xFF) << 1 | deviceBlendFactor((d0 >> 17) & 0xFF) << 6 |
               deviceBlendOp((d0 >> 25) & 0x7F) << 11 | deviceBlendFactor(d1 & 0xFF) << 14 |
               deviceBlendFactor((d1 >> 8) & 0xFF) << 19 | deviceBlendOp((d1 >> 16) & 0x7F) << 24 |
               (masks & 0xF) << 27;
    // Write masks of the other three targets, 4 bits each; the description keeps one mask per
    // byte.
    mWord[1] = ((masks >> 8) & 0xF) | ((masks >> 16) & 0xF) << 4 | ((masks >> 24) & 0xF) << 8;
    computeCRC(mWord, 8);
}

// ---- input layouts ----

uint32_t InputLayout::componentBytes(uint32_t type) {
    // For types 11, 12 and 14 one component is a whole 4-byte vector, not a single scalar.
    static constexpr uint8_t kBytes[15] = {0, 4, 2, 2, 2, 2, 2, 1, 1, 1, 1, 4, 4, 1, 4};
    return type < 15 ? kBytes[type] : 0;
}

namespace {
enum : uint8_t {
    DECL_FLOAT1 = 0,
    DECL_UBYTE4 = 5,
    DECL_SHORT2 = 6,
    DECL_SHORT4 = 7,
    DECL_UBYTE4N = 8,
    DECL_SHORT2N = 9,
    DECL_SHORT4N = 10,
    DECL_FLOAT16_2 = 15,
    DECL_FLOAT16_4 = 16,
    DECL_UNUSED = 17,
};
// Pairs of D3DDECLUSAGE and usage index: position, normal, tangent, binormal, then texture
// coordinates 0-11. An element takes its pair by its place in mElements, so the names in the input
// pairs have no effect on it.
constexpr uint8_t kUsage[16][2] = {{0, 0}, {3, 0}, {6, 0}, {7, 0}, {5, 0}, {5, 1}, {5, 2},  {5, 3},
                                   {5, 4}, {5, 5}, {5, 6}, {5, 7}, {5, 8}, {5, 9}, {5, 10}, {5, 11}};
} // namespace

void InputLayout::emitRun(uint32_t type, uint32_t components, uint32_t start) {
    const uint32_t size = componentBytes(type);
    uint32_t offset = start;
    auto add = [&](uint8_t declType, uint32_t bytes) {
        // Elements past the sixteenth are dropped, which also leaves the last entry free for the
        // end marker.
        if (mElementCount >= kMaxElements) return;
        VertexElementDesc& e = mElements[mElementCount];
        e = {0, uint16_t(offset), declType, 0, kUsage[mElementCount][0], kUsage[mElementCount][1]};
        ++mElementCount;
        offset += bytes;
    };
    uint32_t left = components;
    switch (type) {
    case 1:
        // Six floats become a FLOAT4 at the start and a FLOAT2 16 bytes on.
        while (left) {
            const uint32_t n = left >= 4 ? 4 : left;
            add(uint8_t(DECL_FLOAT1 + n - 1), n * 4);
            left -= n;
        }
        break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: {
        const uint8_t two = type == 2 ? DECL_FLOAT16_2 : type <= 4 ? DECL_SHORT2 : DECL_SHORT2N;
        const uint8_t four = type == 2 ? DECL_FLOAT16_4 : type <= 4 ? DECL_SHORT4 : DECL_SHORT4N;
        while (left) {
            // Three left-over components take a four-component element, as there is no
            // three-component one here. Five become a four and a two.
            if (left >= 3) {
                add(four, 8);
                left = left >= 4 ? left - 4 : 0;
            } else {
                add(two, 4);
                left = 0;
            }
        }
        break;
    }
    case 7:
    case 8:
    case 9:
    case 10:
    case 13: {
        const uint8_t t = type <= 8 ? DECL_UBYTE4 : DECL_UBYTE4N;
        // Byte types are cut into groups of four, rounded up: five bytes give two elements.
        for (uint32_t n = 0; n < (components * size + 3) / 4; ++n) add(t, 4);
        break;
    }
    case 11:
    case 12:
    case 14:
        for (uint32_t n = 0; n < components; ++n) add(DECL_UBYTE4N, 4);
        break;
    default:
        break;
    }
}

InputLayout::InputLayout(const void* pairs, uint32_t count) {
    if (count > kMaxPairs) count = kMaxPairs;
    if (!pairs) count = 0;
    if (count) std::memcpy(mPairs, pairs, size_t(count) * 8);
    mPairCount = count;
    // Taken after the count is capped, so pairs beyond kMaxPairs do not affect the CRC.
    computeCRC(mPairs, count * 8);
    uint8_t types[kMaxBytes] = {}, flags[kMaxBytes] = {};
    uint32_t covered = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t w = mPairs[i][1];
        const uint32_t type = (w >> 6) & 0x1F, comps = (w >> 11) & 0x7F, at = (w >> 22) & 0x1FF;
        const uint32_t size = componentBytes(type);
        if (!size) continue;
        const uint32_t end = at + comps * size;
        // Where pairs overlap, the later one wins. Bytes from kMaxBytes on are left out of the
        // map, though an offset can reach 511.
        for (uint32_t b = at; b < end && b < kMaxBytes; ++b) {
            types[b] = uint8_t(type);
            flags[b] = uint8_t(w >> 31);
        }
        const uint32_t capped = end < kMaxBytes ? end : kMaxBytes;
        if (capped > covered) covered = capped;
    }
    // Walks the map in 4-byte slots. Three floats at 0 and two type-3 shorts at 12 give a run of 3
    // floats, then a run of 2 shorts: FLOAT3 at 0 and SHORT2 at 12, with a stride of 16.
    uint32_t runType = 0, runComps = 0, runStart = 0;
    for (uint32_t slot = 0; slot < covered; slot += 4) {
        uint32_t t = 0;
        // The first typed byte of a slot decides the type of the whole slot.
        for (uint32_t k = 0; k < 4 && !t && slot + k < kMaxBytes; ++k) t = types[slot + k];
        mFlag = flags[slot];
        const uint32_t size = componentBytes(t);
        const uint32_t runSize = componentBytes(runType);
        if (t && runType && ((runComps * runSize < 4 && size == runSize) || t == runType)) {
            // Neighbouring pairs of one type merge here, so elements need not match pairs one to
            // one.
            runComps += 4 / size;
            continue;
        }
        if (runType && runComps) emitRun(runType, runComps, runStart);
        if (t) {
            runType = t;
            runComps = 4 / size;
            runStart = slot;
        } else {
            // A gap ends the run and produces no element.
            runType = 0;
            runComps = 0;
            runStart = slot + 4;
        }
    }
    if (runType && runComps) emitRun(runType, runComps, runStart);
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t w = mPairs[i][1];
        const uint32_t end = ((w >> 22) & 0x1FF) + ((w >> 11) & 0x7F) * componentBytes((w >> 6) & 0x1F);
        if (end > largest) largest = end;
    }
    // Rounded up to a multiple of 4: an end at 14 gives 16.
    mStride = (largest + 3) & ~3u;
    // The D3DDECL_END marker; it is not counted in mElementCount.
    mElements[mElementCount] = {0xFF, 0, DECL_UNUSED, 0, 0, 0};
}

uint16_t InputLayout::toHalf(float v) {
    const uint32_t f = floatWord(v);
    const uint16_t sign = uint16_t((f >> 16) & 0x8000);
    const uint32_t exp = (f >> 23) & 0xFF, man = f & 0x7FFFFF;
    if (exp == 0xFF) return uint16_t(sign | 0x7C00 | (man ? 0x200 | (man >> 13) : 0));
    const int32_t e = int32_t(exp) - 127;
    if (e > 15) return uint16_t(sign | 0x7C00);
    // Rebiases the exponent from 127 to 15: 1.0 becomes 0x3C00.
    if (e >= -14) return uint16_t(sign | uint32_t(e + 15) << 10 | man >> 13);
    if (e < -24) return 0;   // below the smallest denormal: +0
    const uint32_t full = man | 0x800000;
    // Denormal results shift the mantissa with its hidden bit made explicit: 2^-15 has e = -15,
    // shifts by 14 and gives 0x200.
    return uint16_t(sign | full >> (uint32_t(-e) - 14 + 13));
}

namespace {

float clampf(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;   // NaN too
    return v > hi ? hi : v;
}

// Callers clamp first, so the conversion stays in range.
int32_t truncTo(float v) { return int32_t(v); }

} // namespace

// Returns the floats consumed, not counting the skipped source offset, or 0 for an unknown type or
// a null pointer. The buffer's size is not checked.
uint32_t InputLayout::writeElement(void* vertex, uint32_t w, const float* source) {
    const uint32_t type = (w >> 6) & 0x1F, comps = (w >> 11) & 0x7F;
    const uint32_t srcOffset = (w >> 18) & 0xF, at = (w >> 22) & 0x1FF;
    const uint32_t size = componentBytes(type);
    if (!size || !vertex || !source) return 0;
    // Source floats per component; the source offset counts in these units too.
    const uint32_t per = (type == 11 || type == 12) ? 3 : type == 14 ? 4 : 1;
    const float* s = source + srcOffset * per;
    uint8_t* out = static_cast<uint8_t*>(vertex) + at;
    for (uint32_t c = 0; c < comps; ++c) {
        const float v = s[c * per];
        switch (type) {
        case 1:
            std::memcpy(out + 4 * c, &v, 4);
            break;
        case 2: {
            const uint16_t h = toHalf(v);
            std::memcpy(out + 2 * c, &h, 2);
            break;
        }
        case 3:
        case 4:
        case 5:
        case 6: {
            float x = v;
            if (type == 4) x = v - 32768.0f;
            if (type == 5) x = clampf(v, -1.0f, 1.0f) * 32767.0f;
            // Maps 0..1 onto the signed range: 0.5 gives 0 and 1 gives 32767.
            if (type == 6) x = clampf((v - 0.5f) * 2.0f, -1.0f, 1.0f) * 32767.0f;
            const int16_t i = int16_t(truncTo(clampf(x, -32768.0f, 32767.0f)));
            std::memcpy(out + 2 * c, &i, 2);
            break;
        }
        case 7:
            out[c] = uint8_t(truncTo(clampf(v + 128.0f, 0.0f, 255.0f)));
            break;
        case 8:
            out[c] = uint8_t(truncTo(clampf(v, 0.0f, 255.0f)));
            break;
        case 9:
            out[c] = uint8_t(truncTo(clampf(v * 127.0f + 127.0f, 0.0f, 255.0f)));
            break;
        case 10:
            out[c] = uint8_t(truncTo(clampf(v, 0.0f, 1.0f) * 255.0f));
            break;
        case 13:
            // Compresses an open-ended value into 0..1: 1 is stored as 127, 3 as 191.
            out[c] = uint8_t(truncTo(clampf(v / (v + 1.0f), 0.0f, 1.0f) * 255.0f));
            break;
        case 11:
        case 12:
            for (uint32_t k = 0; k < 3; ++k) {
                const float x = s[c * 3 + k];
                // Signed values are biased: -1 gives 0, 0 gives 127 and 1 gives 254.
                out[4 * c + k] = type == 11 ? uint8_t(truncTo((clampf(x, -1.0f, 1.0f) + 1.0f) * 127.0f))
                                            : uint8_t(truncTo(clampf(x, 0.0f, 1.0f) * 255.0f));
            }
            out[4 * c + 3] = 255;
            break;
        case 14:
            for (uint32_t k = 0; k < 4; ++k) out[4 * c + k] = uint8_t(truncTo(clampf(s[c * 4 + k], 0.0f, 1.0f) * 255.0f));
            break;
        default:
            break;
        }
    }
    return comps * per;
}

} // namespace nDraw
