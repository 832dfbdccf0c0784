// Small helpers the particle draw routines share: copy blends at the frame
// fraction, fade weights and the LOD walk of the live list.
#pragma once
#include "engine/core/KxMath.h"

#include <cstddef>
#include <cstdint>

struct ParticleHeader;
struct SpriteParticle;
struct SimpleSpriteParticle;
struct ColorPointParticle;
struct PlainSubtypedParticle;
struct OrientedParticle;
struct ModelPrimitiveParticle;
struct AxisScaledParticle;
struct ShapeParticle;
struct RectParticle;
struct DirectedParticle;
struct TrailParticle;
struct SubtypedParticle;
struct cFrameCounter;
class rEffectAnim;
class rTexture;

// One packed colour per channel from + (((to - from) x w) >> 8), w 0-256.
inline uint32_t lerpPackedColor(uint32_t from, uint32_t to, uint32_t w) {
    uint32_t out = 0;
    for (uint32_t i = 0; i < 32; i += 8) {
        const int32_t a = int32_t((from >> i) & 0xFF), b = int32_t((to >> i) & 0xFF);
        // The shift rounds toward minus infinity: 255 to 0 at 128 gives 127.
        out |= (uint32_t(a + ((b - a) * int32_t(w) >> 8)) & 0xFF) << i;
    }
    return out;
}
// The colour pair of move types 22, 8 and 0, from the previous copy to the current.
uint8_t* lerpColorA(const ColorPointParticle* p, uint8_t* out, uint32_t w);
uint8_t* lerpColorB(const SimpleSpriteParticle* p, uint8_t* out, uint32_t w);
uint8_t* lerpColorC(const SpriteParticle* p, uint8_t* out, uint32_t w);
// Colour A and colour B of the two-colour move types, the same way.
uint8_t* lerpColorPairA(const PlainSubtypedParticle* p, uint8_t* out, uint32_t w);
uint8_t* lerpColorPairB(const PlainSubtypedParticle* p, uint8_t* out, uint32_t w);
// The colour pair of move type 2 (18 and 23 share its record) and of move
// type 5.
uint8_t* lerpColorE(const OrientedParticle* p, uint8_t* out, uint32_t w);
uint8_t* lerpColorE(const ModelPrimitiveParticle* p, uint8_t* out, uint32_t w);
// The rotation pair (A) and the flight direction pair (B) of move types 2,
// 5 and 23, every lane blended at t.
vector4* lerpVectorA(const OrientedParticle* p, vector4* out, float t);
vector4* lerpVectorA(const ModelPrimitiveParticle* p, vector4* out, float t);
vector4* lerpVectorB(const OrientedParticle* p, vector4* out, float t);
vector4* lerpVectorB(const ModelPrimitiveParticle* p, vector4* out, float t);
// Move type 5's axis scale times the header's size, per copy, blended at t
// (w 0).
vector4* lerpScaledVectorB(const ModelPrimitiveParticle* p, vector4* out, float t);
// The same for move type 23's and move type 6's axis scale.
vector4* lerpScaledVectorC(const AxisScaledParticle* p, vector4* out, float t);
vector4* lerpScaledVectorA(const ShapeParticle* p, vector4* out, float t);
// Move type 20: its colour pair, and its rectangle pair times the header's
// size, every lane of each copy scaled, blended at t.
uint8_t* lerpColorD(const RectParticle* p, uint8_t* out, uint32_t w);
vector4* lerpScaledVectorD(const RectParticle* p, vector4* out, float t);
// What the shape vertex emitters take for one particle: a vector, two
// colours (their alpha bytes decide visibility) and alpha x 256.
struct ShapeVertexAttributes {
    float mVector[4];
    uint32_t mColor[2];
    uint32_t mAlpha;
};
static_assert(sizeof(ShapeVertexAttributes) == 28);
// Move type 21: colour 0 from its colour pair at w; when that shows, the
// alpha at w, the size at t in the vector's x and colour 1 cleared. 1 when
// visible; an invisible colour leaves the other fields as they were.
uint32_t fillVertexAttributesColor200(const DirectedParticle* p, ShapeVertexAttributes* out, uint32_t w, float t);
// Move type 6: both colours of its colour pairs at w; when either shows,
// the alpha at w and the shape parameters at t. Move type 19 the same from
// its shared head's colours and its draw vector (size, angle, shape value,
// pattern frame). Move type 15 fills the colours and, when shown, the
// alpha. 1 when visible; hidden colours leave the other fields alone.
uint32_t fillVertexAttributesColor256(const ShapeParticle* p, ShapeVertexAttributes* out, uint32_t w, float t);
uint32_t fillVertexAttributesColor96F(const SubtypedParticle* p, ShapeVertexAttributes* out, uint32_t w, float t);
uint32_t fillVertexAttributesColor96(const TrailParticle* p, ShapeVertexAttributes* out, uint32_t w);
// Move type 21's cell at t (x, y, w, h), all zeros without an animation or
// for a pattern of no cells.
int16_t* getUvEntryB(const DirectedParticle* p, const rEffectAnim* anim, float t, int16_t rect[4]);
// The header's alpha pair blended as one value.
uint32_t lerpParticleAlpha(const ParticleHeader* p, uint32_t w);

// Fade weight (0-256 for c inside the ramp) of position c on the ramp of
// mode (a, b), divisions truncated toward zero; an empty ramp
// (a zero divisor) is passed at once: rising sides give 256, the falling
// side of mode 2 gives 0.
int32_t computeFadeWeight256(int32_t mode, int32_t a, int32_t b, int32_t c);

// The first particle from p on whose pool index has no bit of level & 3.
ParticleHeader* findNextDrawnParticle(ParticleHeader* p, uint32_t level);

// Move type 5's start frame: bits 12-21 of v, plus r modulo (bits 22-31 + 1)
// when that range is not 0.
uint32_t pickPackedRange(uint32_t v, uint32_t r);

// Each vertex's colour alpha (the top byte of the word at 12) becomes
// (alpha x w) >> 8; 64-byte and 32-byte vertices.
void scaleVertexAlpha(void* vertices, uint32_t count, uint32_t w);
void scaleVertexAlpha32(void* vertices, uint32_t count, uint32_t w);

// A segment: start edge points A and B, end edge points A and B; and the
// 0-256 weights of those four points.
struct ParticleSegment {
    float mPoint[4][4];
};
struct ParticleSegmentAlpha {
    uint32_t mWeight[4];
};
// Positions of the four vertices (64-byte stride) of step a of size s:
// vertices 0 and 1 at f = a s along edges A and B, 2 and 3 at (a + 1) s.
void lerpSegmentPoint(void* vertices, const ParticleSegment& seg, uint32_t a, float s);
// The same, then each vertex's alpha scaled by its edge's weight at f.
void lerpParticleVertexPair(void* vertices, const ParticleSegment& seg, const ParticleSegmentAlpha& alpha,
                            uint32_t a, float s);

// The post-move record's vector4 pair (after its leading vector4), from
// copy a xor 1 to copy a.
vector4 lerpVector4Pair(const vector4* record, uint32_t a, float t);

// The fractional segment of distance d on a table of n ascending cumulative
// lengths, searched from segment s (held to 0..n); n past the end.
float findPathSegment(const float* table, uint32_t n, float d, float s);
// A path's total length: entry subdivisions x m - 1 of its length table, m
// the point count on a closed path and one less on an open one; a path of
// no segment or no subdivision has length 0.
float getPathLength(const float* table, uint32_t subdivisions, uint32_t points, bool closed);

// Cell `frame` of pattern p as texels x, y, w, h, the frame held to the
// pattern's last cell; false without an animation or for a pattern of no
// cells.
bool lookupPatternCell(const rEffectAnim* anim, uint32_t pattern, uint32_t frame, int16_t rect[4]);
// One pattern's cells, found once for a walk whose particles mostly share
// the pattern: cell(frame) is lookupPatternCell on them.
struct PatternCells {
    const uint8_t* mpFirst = nullptr;   // 8 bytes a cell: x, y, w, h (s16, little-endian)
    uint32_t mCount = 0;
    static PatternCells of(const rEffectAnim* anim, uint32_t pattern);
    bool cell(uint32_t frame, int16_t rect[4]) const {
        if (!mCount) return false;
        const uint8_t* c = mpFirst + std::size_t(frame < mCount ? frame : mCount - 1) * 8;
        for (uint32_t i = 0; i < 4; ++i) rect[i] = int16_t(uint16_t(c[2 * i] | c[2 * i + 1] << 8));
        return true;
    }
};
// The rectangle a track (its pattern index in the user word) shows between
// its frame copies prev and cur at t.
bool findPatternRect(const rEffectAnim* anim, const cFrameCounter& track, float prev, float cur, float t,
                     int16_t rect[4]);
// The same for the line lookups, which always give a rectangle: without an
// animation the first texture's whole one (0, 0, width, height), zeros
// without a texture.
void getPatternRectOrWhole(const rEffectAnim* anim, const rTexture* first, const cFrameCounter& track, float prev,
                           float cur, float t, int16_t rect[4]);
// The whole rectangle of a texture (0, 0, width, height), zeros without one.
int16_t* wholeTextureRect(const rTexture* texture, int16_t rect[4]);
// The cell of a shape (move type 6) or trail (move type 15) particle at t,
// from its previous frame copy to its current one: rect, or null without an
// animation or for a pattern of no cells.
int16_t* findShapePatternRect(const ShapeParticle* p, const rEffectAnim* anim, float t, int16_t rect[4]);
int16_t* findStripPatternRect(const TrailParticle* p, const rEffectAnim* anim, float t, int16_t rect[4]);
