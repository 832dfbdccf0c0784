// The particle vertex formats and the writers that turn finished particle
// geometry into them: the 64-byte CPU vertex, the 32-byte ribbon point the
// line writers leave, and the two 32-byte formats that leave the generator
// (ribbon strips into the GPU context's streams, quad strips into the
// primitive recorder).
#pragma once
#include "engine/effect/EffectMath.h"

#include <cstdint>

class cDraw;
class cPrim;

struct ParticleVertex {
    float mPos[3];
    uint32_t mColor;   // alpha in bits 24-31
    float mWidth;
    uint16_t mAlpha;   // alpha x 256 at the frame fraction
    uint8_t mFlip;     // flip U xor flip V of the billboard's texture
    uint8_t mUnused;
    float mU, mV;
    float mNormal[4];
    float mTangent[4];
};
static_assert(sizeof(ParticleVertex) == 64);

struct RibbonPoint {
    float mPos[3];
    uint32_t mColor;
    uint16_t mAlpha;   // alpha + 0x8000
    uint8_t mOther[9];
    uint8_t mByte27;
    float mWidth;
};
static_assert(sizeof(RibbonPoint) == 32);

struct RibbonVertex {
    float mPos[3];
    uint32_t mColor;
    uint16_t mAlpha;
    uint16_t mWidth;   // trunc(width - 32768)
    uint16_t mU, mV;   // texels
    uint8_t mDir[3];
    uint8_t mByte27;
    float mSide;       // -16 first of the pair, +16 second
};
static_assert(sizeof(RibbonVertex) == 32);

struct PackedPrimVertex {
    float mPos[3];
    uint32_t mColor;
    uint16_t mU, mV;   // x 4096
    uint16_t mParam16;
    uint16_t mAlpha;   // a + 0x8000
    uint8_t mNormal[3];
    uint8_t mFlag;
    uint8_t mTangent[3];
    uint8_t mParam8;
};
static_assert(sizeof(PackedPrimVertex) == 32);

// What a billboard draw reads of its entry: the first texture's inverse
// size, the block's words and corner values, and the packed word whose
// bits 4-7 are the pivot mode.
struct BillboardDrawParams {
    float mInvWidth, mInvHeight;
    uint32_t mWordA, mWordB;
    float mValues[4];
    uint32_t mPacked;
    uint32_t mWordC;
};
static_assert(sizeof(BillboardDrawParams) == 40);

// One ParticleVertex packed for the recorder; normal and tangent bytes only
// with `normals` (else they keep what they held).
void packPrimVertex(const ParticleVertex& in, PackedPrimVertex& out, uint16_t param16, uint8_t param8, bool normals);
// A texture coordinate as the packed vertex holds it: x 4096, truncated.
inline uint16_t packTexCoord(float c) { return uint16_t(effectTruncate(c * 4096.0f)); }

// Top edge (x, y, x + w, y) and bottom edge (x, y + h, x + w, y + h) of a
// texel rectangle x, y, w, h.
void unpackUvRect(float top[4], float bottom[4], const uint16_t rect[4]);

// The contexts are the generator's GPU particle context (sGpuParticle::Context).
// Two 32-byte line vertices as one item of the view's line list: 0
// appended, 1 full.
uint32_t appendLineVertexPair(void* context, cDraw* d, const void* first, const void* second);

// A ribbon of n points as one strip of the view's ribbon stream: 0
// written, 4 vertex stream full, 7 index stream full. Fewer than two
// points write nothing.
enum : uint32_t { RIBBON_OK = 0, RIBBON_VERTICES_FULL = 4, RIBBON_INDICES_FULL = 7 };
uint32_t reserveParticleVertexSpace(void* context, cDraw* d, const RibbonPoint* points, uint32_t n,
                                    const uint16_t rect[4]);

// A quad subdivided into s + 1 rows (s 0-3) as one strip command. v holds
// the four corners (0 and 1 one edge, 2 and 3 the opposite one) and room
// for the 2 (s + 2) strip vertices whose colour, alpha, flag, normal and
// tangent the caller filled.
enum class QuadStrip { Recorded, Skipped, Full };
QuadStrip submitQuadStrip(cPrim* r, ParticleVertex* v, const uint32_t key[2], uint16_t param16, int32_t depthKey,
                          uint8_t param8, bool normals, uint32_t s);

// ---- the per-particle parts the vertex writers fill ----

// A pattern rectangle (texels x, y, w, h) as the four corner coordinates in
// vertex order, through the first texture's inverse size: flag bit 8 flips
// U, bit 9 flips V, and with `turn` bit 12 turns the rectangle a quarter
// (the result is then true).
bool patternRectUvs(const int16_t rect[4], float invWidth, float invHeight, uint32_t patternFlags, bool turn,
                    float uv[4][2]);

// A count writer's gradient or taper bound over k built points of a
// particle of n points: bound x (k - 1) / (n - 1); one point keeps it.
uint32_t scaleLineBound(uint32_t bound, uint32_t k, uint32_t n);
// Colours of k vertices: c0 everywhere with mode 0, else the gradient from
// c0 to c1 by the fade ratio of (mode, bound) over k - 1; the alpha at 20.
void writeLineColours(ParticleVertex* v, uint32_t k, uint32_t c0, uint32_t c1, uint32_t mode, uint32_t bound,
                      uint16_t alpha);
// The same on ribbon points, alpha biased by 0x8000.
void writeRibbonColours(RibbonPoint* v, uint32_t k, uint32_t c0, uint32_t c1, uint32_t mode, uint32_t bound,
                        uint16_t alpha);
// Widths a + r(j) (b - a) of k vertices (mode 0: a everywhere).
void writeLineWidths(ParticleVertex* v, uint32_t k, float a, float b, uint32_t mode, uint32_t bound);
void writeRibbonWidths(RibbonPoint* v, uint32_t k, float a, float b, uint32_t mode, uint32_t bound);
// A line's texture coordinates along the rectangle's edge: without bit 12
// u = left and v runs top to bottom (bit 9 swaps), with it v = top and u
// runs left to right (bit 8 swaps).
void fillLineUvRange(ParticleVertex* v, uint32_t k, const int16_t rect[4], float invWidth, float invHeight,
                     uint32_t patternFlags);
// Length coordinates: u grows by each step's length x (aspect / 256) / width,
// held at 255; v = 1.
void writeLengthUvs(ParticleVertex* v, uint32_t k, uint32_t aspect, float width);

// The texture-offset list a model draw hands on: four (u, v) pairs and
// their count; appends past the fourth are dropped.
struct ParticleUvList {
    float mPair[4][2];
    uint32_t mCount;
};
void appendParticleUv(ParticleUvList& list, float u, float v);
// An unblended offset wrapped into -1..1: below -1 by c + 1 - trunc(c),
// above 1 by c - (trunc(c) + 1).
float wrapParticleUv(float c);
