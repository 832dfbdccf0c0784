// The shape vertex emitters of draw types 6 and 29: ring bands, spheroids
// and flat bands cut into grids of cells, each cell one primitive with its
// own depth key. Angles are steps of the 4096-entry sine table.
#include "engine/effect/EffectMath.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/ParticleVertices.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/render/cPrim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr float kShapeEpsilon = 1.1920929e-07f;
enum : uint32_t { FORM_TEXTURED = 1, FORM_BAND = 2, FORM_PROJECTED = 4 };

float sinStep(uint32_t k) { return gSineTable[k & 4095]; }
// A quarter turn is 1024 of the 4096 steps, so the cosine is the sine read 1024 entries ahead; the
// mask wraps it past the end.
float cosStep(uint32_t k) { return gSineTable[(k + 1024) & 4095]; }

// Angle index of ring point i: a full ring closes exactly on its first point.
uint32_t ringAngleIndex(uint32_t i, uint32_t n, uint32_t s0) {
    // The division truncates toward zero, so a point one whole turn later can miss by a step. With
    // n = 3 and s0 = 0, point 0 gives -4096 / 3 = -1365, masked to 2731, while point 3 would give
    // 8192 / 3 = 2730 and leave a crack; taking it as point 0 closes the ring. The signed 64-bit
    // steps keep negative offsets intact until the mask. n must not be 0.
    const int64_t ii = i == n ? 0 : int64_t(i);
    return uint32_t(((ii - int64_t(n / 2) + int64_t(s0)) * 4096) / int64_t(n)) & 4095;
}

// The local vector of sine, cosine and height parts placed by the axis code.
vector4 placeOnAxes(uint32_t axis, float sine, float cosine, float height) {
    if (axis == 0) return {height, cosine, sine, 0.0f};
    if (axis == 1) return {sine, height, cosine, 0.0f};
    return {cosine, sine, height, 0.0f};
}

vector4 toWorld(const matrix44& m, const vector4& l) {
    vector4 o;
    o.x = l.x * m.m[0][0] + l.y * m.m[1][0] + l.z * m.m[2][0] + m.m[3][0];
    o.y = l.x * m.m[0][1] + l.y * m.m[1][1] + l.z * m.m[2][1] + m.m[3][1];
    o.z = l.x * m.m[0][2] + l.y * m.m[1][2] + l.z * m.m[2][2] + m.m[3][2];
    o.w = 0.0f;
    return o;
}

vector4 turnOnly(const float rows[3][4], const vector4& l) {
    return {l.x * rows[0][0] + l.y * rows[1][0] + l.z * rows[2][0], l.x * rows[0][1] + l.y * rows[1][1] + l.z * rows[2][1],
            l.x * rows[0][2] + l.y * rows[1][2] + l.z * rows[2][2], 0.0f};
}

vector4 unitOrAsIs(const vector4& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len < kShapeEpsilon) return v;
    return {v.x / len, v.y / len, v.z / len, 0.0f};
}

// Angles are in radians, as they are compared with the result of acos(): up to full the weight is
// 1, from zero onward it is 0. The bits of word pick the variants in viewWeight().
struct ViewFade {
    uint32_t word;
    float full, zero;
    easecurve ease;
    vector4 eye;
};

// Weight 0-256 of a point P whose outward direction is n.
int32_t viewWeight(const ViewFade& v, const vector4& P, const vector4& direction) {
    const vector4 n = unitOrAsIs(direction);
    const vector4 e = unitOrAsIs({v.eye.x - P.x, v.eye.y - P.y, v.eye.z - P.z, 0.0f});
    float c = std::clamp(e.x * n.x + e.y * n.y + e.z * n.z, -1.0f, 1.0f);
    // Without this bit a surface facing away counts like one facing the eye, so the angle stays
    // within a quarter turn.
    if (!(v.word & 0x20000000u)) c = std::fabs(c);
    const float angle = float(std::acos(double(c)));
    float f;
    // The ease runs only for full < angle < zero; equal or swapped limits never reach it, so the
    // divisor stays positive. With full 0.5, zero 1.5 and angle 1.25 the ease gets 0.25; if it
    // returns 0.25, the weight is 64, or 192 once the bit below inverts it.
    if (angle <= v.full) f = 1.0f;
    else if (angle >= v.zero) f = 0.0f;
    else f = v.ease.evaluate((v.zero - angle) / (v.zero - v.full));
    if (v.word & 0x40000000u) f = 1.0f - f;
    // Angles or an ease from bad data can give no number: no weight then.
    if (!(f == f)) return 0;
    return effectTruncate(f * 256.0f);
}

uint32_t clearAlpha(uint32_t c) { return c & 0x00FFFFFFu; }
// A weight of 256 leaves the alpha as it is; alpha 200 with weight 64 becomes 12800 >> 8 = 50.
uint32_t scaleAlpha(uint32_t c, int32_t w) {
    const int64_t a = int64_t(c >> 24);
    return (c & 0x00FFFFFFu) | (uint32_t((a * w) >> 8) & 0xFF) << 24;
}

void stagingStart(ParticleVertex& v, uint32_t colour, uint16_t value) {
    std::memset(&v, 0, sizeof v);
    v.mColor = colour;
    v.mAlpha = value;
}
void setPos(ParticleVertex& v, const vector4& p) { v.mPos[0] = p.x, v.mPos[1] = p.y, v.mPos[2] = p.z; }

enum class Submit { Done, Dropped, Full };

// Turns staged vertices into one recorded primitive. The emitters ignore the result of submit()
// and watch full instead: it is set once there is no room left and ends their loops, whereas a
// dropped cell only skips itself.
struct ShapeOut {
    cPrim* r;
    const ParticleHeader* p;
    int32_t key;
    uint16_t tag;
    bool textured, normals;
    bool full = false;

    // One cell or cap triangle, vertices in strip order.
    Submit submit(const ParticleVertex* const* v, uint32_t count) {
        int32_t k = key;
        // 0x7FFF asks for a depth key per cell, taken at the first vertex handed in, so the vertex
        // order also picks the point that is sorted by. A negative key drops the cell, and larger
        // ones stop at 0x7FFE, below the marker value.
        if (k == 0x7FFF) k = r->getDepthSortKey(v[0]->mPos);
        if (k < 0) return Submit::Dropped;
        if (k > 0x7FFE) k = 0x7FFE;
        if (!hasParticleTagRoom(r)) {
            full = true;
            return Submit::Full;
        }
        auto* out = static_cast<PackedPrimVertex*>(r->mpBuffer->alloc(32 * count));
        if (!out) return Submit::Dropped;
        const uint8_t tagByte = uint8_t(p->mFlags >> 16);
        for (uint32_t i = 0; i < count; ++i) {
            std::memset(&out[i], 0, sizeof out[i]);
            packPrimVertex(*v[i], out[i], tag, tagByte, normals);
        }
        cDraw* memory = r->getDrawContext();
        const PrimRecord done =
            recordParticleCommand(r, memory, p->mPattern, p->mValue, 3, out, count, 6, k, textured);
        if (done == PrimRecord::Full) full = true;
        return done == PrimRecord::Recorded ? Submit::Done : Submit::Dropped;
    }
};

// Row line colour n of the fade: A moved toward B by the fade weight.
uint32_t rowColour(uint32_t a, uint32_t b, uint32_t mode, uint32_t bound, uint32_t m, uint32_t n) {
    if (!mode) return a;
    return lerpPackedColor(a, b, uint32_t(computeFadeWeight256(int32_t(mode), int32_t(bound), int32_t(m), int32_t(n))));
}

} // namespace

// Reads the cell layout out of the parameter block: N columns make a full turn and M rows the full
// height, S0 to S1 and R0 to R1 are the inclusive ranges drawn, and a tiled texture repeats every
// span + 1 cells.
cParticleGenerator::ShapeGrid cParticleGenerator::readShapeGrid() const {
    ShapeGrid g;
    g.mWord = particle32(368);
    g.mN = particle16(388), g.mSpanU = particle16(390), g.mS0 = particle16(392), g.mS1 = particle16(394);
    g.mM = particle16(396), g.mSpanV = particle16(398), g.mR0 = particle16(400), g.mR1 = particle16(402);
    return g;
}

// Bytes one emitter call needs in work, with K = S1 - S0 + 2 points per row: two rows of 16-byte
// points, two rows of 4-byte weights when faded, and two rows of float pairs when projected.
// Columns 0 to 7 give K = 9, so 288 bytes plain, 360 faded, and 504 faded and projected. This must
// follow the pointer layout in emitShapeGrid() and emitShapeRings(); too small a result lets them
// write past the block.
uint32_t cParticleGenerator::shapeEmitterNeed() const {
    const ShapeGrid g = readShapeGrid();
    const int64_t k = int64_t(g.mS1) - int64_t(g.mS0) + 2;
    if (k < 1) return 0;
    const uint32_t sub = g.mWord & 0xF;
    const bool faded = (g.mWord >> 28) != 0 && sub <= 3;
    uint32_t per = 32 + (faded ? 8 : 0);
    if (sub == 3 && particle8(376)) per += 16;
    return uint32_t(k) * per;
}

// The size to reserve, counted from m = 2K points. It is never less than shapeEmitterNeed(): with
// columns 0 to 7, m is 18 and the plain size 288, and the fade adds 72 rounded up to 80, giving
// 368 against a need of 360.
uint32_t cParticleGenerator::shapeWorkSize() const {
    const ShapeGrid g = readShapeGrid();
    const int64_t span = int64_t(g.mS1) - int64_t(g.mS0);
    const int64_t m = 2 * span + 4;
    if (m <= 0) return 0;
    const uint32_t sub = g.mWord & 0xF;
    // Any non-zero projected byte selects the projected emitters, whose
    // pairs need the larger area.
    int64_t bytes = (sub == 3 && particle8(376)) ? 24 * m : 16 * m;
    if (g.mWord >> 28) bytes += (4 * m + 15) & ~int64_t(15);
    return uint32_t(bytes);
}

// Fills the four texture corners in the order of a cell's vertices: (u0, v0), (u1, v0), (u0, v1),
// (u1, v1). A pattern rectangle wins over a scrolling offset, and with neither the entire texture
// is used. The result tells the caller that the rectangle is turned, so that u and v have changed
// places along columns and rows.
bool cParticleGenerator::getParticleUvRect(const ParticleHeader* p, float uv[4][2]) const {
    const auto* s = static_cast<const ShapeParticle*>(p);
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    const float t = mInterpRate;
    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    int16_t cell[4];
    const rEffectAnim* anim = (p->mFlags & ParticleHeader::FLAG_PATTERN) ? getPatternAnim() : nullptr;
    if (findShapePatternRect(s, anim, t, cell)) {
        // Texel edges become fractions of the texture: a cell at x 64 with width 32 on a 256-wide
        // texture gives u 0.25 to 0.375.
        const float iw = set ? set->getInvWidth() : 0.0f, ih = set ? set->getInvHeight() : 0.0f;
        u0 = float(cell[0]) * iw, v0 = float(cell[1]) * ih;
        u1 = float(cell[0] + cell[2]) * iw, v1 = float(cell[1] + cell[3]) * ih;
    } else if (s->mUvOffset) {
        const auto* r = reinterpret_cast<const UvScroll*>(reinterpret_cast<const uint8_t*>(p) + s->mUvOffset);
        const uint32_t cur = p->newest(), prev = cur ^ 1;
        u0 = r->mUv[2 * prev] + (r->mUv[2 * cur] - r->mUv[2 * prev]) * t;
        v0 = r->mUv[2 * prev + 1] + (r->mUv[2 * cur + 1] - r->mUv[2 * prev + 1]) * t;
        u1 = u0 + 1.0f, v1 = v0 + 1.0f;
    }
    const uint32_t w = p->mPattern;
    if (w & (1u << 26)) std::swap(u0, u1);
    if (w & (1u << 27)) std::swap(v0, v1);
    const bool turned = (w & (1u << 28)) != 0;
    const float plain[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
    const float rotated[4][2] = {{u1, v0}, {u1, v1}, {u0, v0}, {u0, v1}};
    std::memcpy(uv, turned ? rotated : plain, sizeof plain);
    return turned;
}

// Draws a surface that runs straight between two edges: row A at radius (or band width) sh.x and
// height sh.z, row B at sh.y and sh.w. Both edges are computed once into work, and each cell is
// interpolated between them by its row. The caller must have checked work against
// shapeEmitterNeed(), as drawShapeParticles() does.
void cParticleGenerator::emitShapeGrid(cPrim* r, const ParticleHeader* p, void* work, const matrix44& world,
                                       const ShapeAttributes& at, const vector4* eye, uint32_t form) {
    const ShapeGrid g = readShapeGrid();
    // Columns and rows divide the turn and the height: a zero count draws nothing.
    if (!g.mN || !g.mM) return;
    const int64_t kk = int64_t(g.mS1) - int64_t(g.mS0) + 2;
    if (kk < 1) return;
    const uint32_t K = uint32_t(kk), N = g.mN, M = g.mM, S0 = g.mS0, S1 = g.mS1, R0 = g.mR0, R1 = g.mR1;
    const uint32_t axis = g.axis();
    const bool band = (form & FORM_BAND) != 0, textured = (form & FORM_TEXTURED) != 0;
    auto* A = static_cast<vector4*>(work);
    vector4* B = A + K;
    auto* wA = reinterpret_cast<int32_t*>(B + K);
    int32_t* wB = wA + K;
    const vector4& sh = at.mShape;
    ViewFade vf = {};
    if (eye) vf = {g.mWord, particleF(564), particleF(568), {particleF(572), particleF(576)}, *eye};
    // The band's outward direction in its own terms (radial, axial).
    float radial = 0.0f, axialPart = 0.0f;
    if (eye) {
        const float dr = std::fabs(sh.y - sh.x), dh = std::fabs(sh.w - sh.z);
        if (dr < 0.01f) radial = 1.0f;
        else if (dh < 0.01f) axialPart = 1.0f;
        else {
            // (radial, axial) must be at right angles to the profile from A to B. For radii 1 to 3
            // and heights 0 to 4, dr is 2 and dh is 4, so the axial part is 4 / 4 = 1, negated
            // once because the height rises: (2, -1) against the slope (2, 4) gives 4 - 4 = 0. The
            // flat case above keeps dh from being a near-zero divisor.
            radial = dr, axialPart = dr * dr / dh;
            if (sh.x > sh.y) axialPart = -axialPart;
            if (sh.w > sh.z) axialPart = -axialPart;
        }
    }
    const float rows3[3][4] = {{world.m[0][0], world.m[0][1], world.m[0][2], world.m[0][3]},
                               {world.m[1][0], world.m[1][1], world.m[1][2], world.m[1][3]},
                               {world.m[2][0], world.m[2][1], world.m[2][2], world.m[2][3]}};
    const float invN = 1.0f / float(N);
    for (uint32_t i = 0; i < K; ++i) {
        if (band) {
            // A band is spread flat across its width: with N = 4 and S0 = 0 the factor runs from
            // -0.5 at point 0 to 0.5 at point 4.
            const float s = float(int64_t(S0) - int64_t(N / 2) + int64_t(i)) * invN;
            A[i] = toWorld(world, placeOnAxes(axis, s * sh.x, 0.0f, sh.z));
            B[i] = toWorld(world, placeOnAxes(axis, s * sh.y, 0.0f, sh.w));
            continue;
        }
        const uint32_t k = ringAngleIndex(i, N, S0);
        const float s = sinStep(k), c = cosStep(k);
        A[i] = toWorld(world, placeOnAxes(axis, s * sh.x, c * sh.x, sh.z));
        B[i] = toWorld(world, placeOnAxes(axis, s * sh.y, c * sh.y, sh.w));
        if (eye) {
            const vector4 n = unitOrAsIs(turnOnly(rows3, placeOnAxes(axis, s * radial, c * radial, axialPart)));
            wA[i] = viewWeight(vf, A[i], n);
            wB[i] = viewWeight(vf, B[i], n);
        }
    }
    // A last column one below the first still gives K = 1, a point but no cell, so empty ranges
    // are caught here.
    if (S0 > S1 || R0 > R1) return;
    const auto* s = static_cast<const ShapeParticle*>(p);
    const uint32_t mode = s->fadeMode(), bound = s->mFadeBound;
    const bool soft = (mDrawFlags & 0x80000u) != 0;
    // Side edges exist on a band or a partial ring; a ring from column 0 to N - 1 meets itself and
    // must not be faded at the seam.
    const bool open = band || S0 > 0 || S1 < N - 1;
    float uv[4][2] = {};
    bool turned = false;
    if (textured) turned = getParticleUvRect(p, uv);
    // On a turned rectangle the columns step through v and the rows through u.
    const uint32_t colC = turned ? 1 : 0, rowC = turned ? 0 : 1;
    const float hu = g.mSpanU ? 1.0f / float(g.mSpanU + 1) : 0.0f;
    const float hv = g.mSpanV ? 1.0f / float(g.mSpanV + 1) : 0.0f;
    float q[4][2];
    std::memcpy(q, uv, sizeof q);
    ShapeOut out{r, p, at.mSortKey, uint16_t(at.mVertexTag), textured, textured && (mDrawFlags & 0x80) != 0};
    const float h = 1.0f / float(M);
    ParticleVertex v[4];
    for (uint32_t j = S0; j <= S1 && !out.full; ++j) {
        const uint32_t a = j - S0;
        ParticleSegment seg;
        // Corners 0 and 1 come from edge A, 2 and 3 from edge B; the colours, texture corners and
        // edge fades below count on this order.
        const vector4* pts[4] = {&A[a], &A[a + 1], &B[a], &B[a + 1]};
        for (uint32_t c = 0; c < 4; ++c) seg.mPoint[c][0] = pts[c]->x, seg.mPoint[c][1] = pts[c]->y,
                                         seg.mPoint[c][2] = pts[c]->z, seg.mPoint[c][3] = 0.0f;
        ParticleSegmentAlpha weights = {};
        if (eye) weights = {{uint32_t(wA[a]), uint32_t(wA[a + 1]), uint32_t(wB[a]), uint32_t(wB[a + 1])}};
        // With mSpanU = 3 the rectangle covers four columns: column 5 has m = 1 and takes the
        // stretch from 0.25 to 0.5. A span of 0 leaves the whole width of the rectangle on each
        // cell.
        if (textured && g.mSpanU) {
            const uint32_t m = j % (g.mSpanU + 1);
            const float t0 = float(m) * hu, t1 = float(m + 1) * hu;
            q[0][colC] = uv[0][colC] + (uv[1][colC] - uv[0][colC]) * t0;
            q[1][colC] = uv[0][colC] + (uv[1][colC] - uv[0][colC]) * t1;
            q[2][colC] = uv[2][colC] + (uv[3][colC] - uv[2][colC]) * t0;
            q[3][colC] = uv[2][colC] + (uv[3][colC] - uv[2][colC]) * t1;
        }
        for (uint32_t row = R0; row <= R1 && !out.full; ++row) {
            const uint32_t c0 = rowColour(at.mColorA, at.mColorB, mode, bound, M, row);
            const uint32_t c1 = rowColour(at.mColorA, at.mColorB, mode, bound, M, row + 1);
            for (uint32_t c = 0; c < 4; ++c) stagingStart(v[c], c < 2 ? c0 : c1, uint16_t(at.mValue));
            if (eye) lerpParticleVertexPair(v, seg, weights, row, h);
            else lerpSegmentPoint(v, seg, row, h);
            if (textured && g.mSpanV) {
                const uint32_t m = row % (g.mSpanV + 1);
                const float t0 = float(m) * hv, t1 = float(m + 1) * hv;
                q[0][rowC] = uv[0][rowC] + (uv[2][rowC] - uv[0][rowC]) * t0;
                q[2][rowC] = uv[0][rowC] + (uv[2][rowC] - uv[0][rowC]) * t1;
                q[1][rowC] = uv[1][rowC] + (uv[3][rowC] - uv[1][rowC]) * t0;
                q[3][rowC] = uv[1][rowC] + (uv[3][rowC] - uv[1][rowC]) * t1;
            }
            if (textured)
                for (uint32_t c = 0; c < 4; ++c) v[c].mU = q[c][0], v[c].mV = q[c][1];
            bool turn = false;
            if (soft) {
                if (open) {
                    if (j == S0) v[0].mColor = clearAlpha(v[0].mColor), v[2].mColor = clearAlpha(v[2].mColor);
                    else if (j == S1) v[1].mColor = clearAlpha(v[1].mColor), v[3].mColor = clearAlpha(v[3].mColor);
                }
                if (row == R0) v[0].mColor = clearAlpha(v[0].mColor), v[1].mColor = clearAlpha(v[1].mColor);
                else if (row == R1) v[2].mColor = clearAlpha(v[2].mColor), v[3].mColor = clearAlpha(v[3].mColor);
                // With open sides, three of the four vertices are cleared in these corners. At S0
                // and R0 only v[3] keeps its alpha, and the usual strip would make v[0], v[1],
                // v[2] a fully transparent triangle; the order below splits the cell along v[0] to
                // v[3], so both triangles share the visible vertex.
                turn = (j == S0 && row == R0) || (j == S1 && row == R1);
            }
            const ParticleVertex* order[4] = {&v[0], &v[1], &v[2], &v[3]};
            if (turn) order[0] = &v[1], order[1] = &v[3], order[2] = &v[0], order[3] = &v[2];
            out.submit(order, 4);
        }
    }
}

// Draws a spheroid ring by ring from the north pole down, with triangles at the poles and quads
// between. Only two rings are held at a time, so the size of work depends on the columns and not
// on the rows. The caller must have checked work against shapeEmitterNeed().
void cParticleGenerator::emitShapeRings(cPrim* r, const ParticleHeader* p, void* work, const matrix44& world,
                                        const ShapeAttributes& at, const vector4* eye, uint32_t form) {
    const ShapeGrid g = readShapeGrid();
    // A spheroid needs a ring between its poles: M below 2 draws nothing.
    if (!g.mN || g.mM < 2) return;
    const int64_t kk = int64_t(g.mS1) - int64_t(g.mS0) + 2;
    if (kk < 1) return;
    const uint32_t K = uint32_t(kk), N = g.mN, M = g.mM, S0 = g.mS0, S1 = g.mS1, R0 = g.mR0;
    // Rows past the south cap have no ring of their own.
    const uint32_t R1 = std::min<uint32_t>(g.mR1, M - 1);
    const uint32_t axis = g.axis();
    const bool textured = (form & FORM_TEXTURED) != 0, projected = (form & FORM_PROJECTED) != 0;
    auto* rowA = static_cast<vector4*>(work);
    vector4* rowB = rowA + K;
    auto* pairA = reinterpret_cast<float*>(rowB + K);   // projected: K (a, b) pairs each
    float* pairB = pairA + 2 * K;
    auto* wA = reinterpret_cast<int32_t*>(projected ? pairB + 2 * K : pairA);
    int32_t* wB = wA + K;
    const vector4& sh = at.mShape;
    ViewFade vf = {};
    float normal[3][4] = {};
    if (eye) {
        vf = {g.mWord, particleF(564), particleF(568), {particleF(572), particleF(576)}, *eye};
        // Directions are carried by each axis divided by its squared length, which keeps them at
        // right angles to an unevenly scaled surface: an axis of length 2 contributes with length
        // 2 / 4 = 0.5. An axis shorter than 0.01 gets a fixed 100, the value 1 / L has at that
        // limit, instead of a division by almost nothing.
        for (int i = 0; i < 3; ++i) {
            const float* w = world.m[i];
            const float L = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3]);
            if (L < 0.01f) {
                for (int c = 0; c < 4; ++c) normal[i][c] = c == i ? 100.0f : 0.0f;
            } else {
                const float inv = 1.0f / L;
                for (int c = 0; c < 4; ++c) normal[i][c] = w[c] * inv * inv;
            }
        }
    }
    const float invM = 1.0f / float(M);
    // Ring `ring` into a point row, its projection pairs and its weights.
    auto computeRing = [&](uint32_t ring, vector4* pts, float* pairs, int32_t* weights) {
        // The two factors multiply to 2048 steps, half a turn, from pole to pole. With M = 4, ring
        // 1 is step 512 and ring 2 is step 1024, the equator, where the radius is sh.x and the
        // height sh.w.
        const float x = float(ring) * invM * 3.14159274f * 651.898621f;
        const uint32_t t = uint32_t(int64_t(std::nearbyint(x))) & 4095;
        const float st = sinStep(t), ct = cosStep(t);
        const float q = st * sh.x, hgt = ct * sh.z + sh.w;
        for (uint32_t k = 0; k < K; ++k) {
            const uint32_t pk = ringAngleIndex(k, N, S0);
            const vector4 l = placeOnAxes(axis, q * sinStep(pk), q * cosStep(pk), hgt);
            pts[k] = toWorld(world, l);
            if (projected) {
                // Maps the unit sphere seen along its axis onto 0 to 1. At a pole st is 0 and the
                // pair would be (0.5, 0.5), which is why the projected caps use the halfway
                // texture point.
                pairs[2 * k] = (sinStep(pk) * st + 1.0f) * 0.5f;
                pairs[2 * k + 1] = (cosStep(pk) * st + 1.0f) * 0.5f;
            }
            if (eye) weights[k] = viewWeight(vf, pts[k], turnOnly(normal, l));
        }
    };
    // The row loop swaps first, so the ring above the first row has to wait in rowB. For R0 = 0
    // that ring is the pole, which needs no row.
    if (R0 >= 1) computeRing(R0, rowB, pairB, wB);
    const vector4 northL = placeOnAxes(axis, 0.0f, 0.0f, sh.w + sh.z);
    const vector4 southL = placeOnAxes(axis, 0.0f, 0.0f, sh.w - sh.z);
    const vector4 north = toWorld(world, northL), south = toWorld(world, southL);
    const auto* s = static_cast<const ShapeParticle*>(p);
    const uint32_t mode = s->fadeMode(), bound = s->mFadeBound;
    const bool soft = (mDrawFlags & 0x80000u) != 0;
    const bool open = S0 > 0 || S1 < N - 1;
    float uv[4][2] = {};
    bool turned = false;
    if (textured) turned = getParticleUvRect(p, uv);
    // Tiled: the horizontal coordinate runs along the columns.
    const uint32_t hc = turned ? 1 : 0, vc = turned ? 0 : 1;
    const float gc = g.mSpanU ? 1.0f / float(g.mSpanU + 1) : 0.0f;
    const float gr = g.mSpanV ? 1.0f / float(g.mSpanV + 1) : 0.0f;
    float q[4][2];   // P0, P1, Q0, Q1
    std::memcpy(q, uv, sizeof q);
    ShapeOut out{r, p, at.mSortKey, uint16_t(at.mVertexTag), textured, textured && (mDrawFlags & 0x80) != 0};
    for (uint32_t row = R0; row <= R1 && !out.full; ++row) {
        // The lower ring of the previous row becomes the upper ring of this one, so each is
        // computed once. Points, pairs and weights have to be swapped together. In row M - 1 the
        // lower ring is the south pole and nothing is computed.
        std::swap(rowA, rowB), std::swap(pairA, pairB), std::swap(wA, wB);
        if (row < M - 1) computeRing(row + 1, rowB, pairB, wB);
        const uint32_t c0 = rowColour(at.mColorA, at.mColorB, mode, bound, M, row);
        const uint32_t c1 = rowColour(at.mColorA, at.mColorB, mode, bound, M, row + 1);
        const bool northCap = row == 0, southCap = !northCap && row == M - 1;
        int32_t poleWeight = 256;
        if (eye && (northCap || southCap))
            poleWeight = viewWeight(vf, northCap ? north : south, turnOnly(normal, northCap ? northL : southL));
        if (textured && !projected && g.mSpanV) {
            const uint32_t m = row % (g.mSpanV + 1);
            const float a = float(m) * gr, b = float(m + 1) * gr;
            q[0][vc] = uv[0][vc] + (uv[2][vc] - uv[0][vc]) * a;
            q[1][vc] = uv[1][vc] + (uv[3][vc] - uv[1][vc]) * a;
            q[2][vc] = uv[0][vc] + (uv[2][vc] - uv[0][vc]) * b;
            q[3][vc] = uv[1][vc] + (uv[3][vc] - uv[1][vc]) * b;
        }
        for (uint32_t j = S0; j <= S1 && !out.full; ++j) {
            const uint32_t k = j - S0;
            ParticleVertex P0, P1, Q0, Q1, pole;
            stagingStart(P0, c0, uint16_t(at.mValue)), stagingStart(P1, c0, uint16_t(at.mValue));
            stagingStart(Q0, c1, uint16_t(at.mValue)), stagingStart(Q1, c1, uint16_t(at.mValue));
            stagingStart(pole, northCap ? c0 : c1, uint16_t(at.mValue));
            // In the north cap row rowA holds no ring, and in the south cap row rowB holds none.
            // There only the other pair and the pole may be submitted.
            setPos(P0, rowA[k]), setPos(P1, rowA[k + 1]), setPos(Q0, rowB[k]), setPos(Q1, rowB[k + 1]);
            setPos(pole, northCap ? north : south);
            if (eye) {
                P0.mColor = scaleAlpha(P0.mColor, wA[k]), P1.mColor = scaleAlpha(P1.mColor, wA[k + 1]);
                Q0.mColor = scaleAlpha(Q0.mColor, wB[k]), Q1.mColor = scaleAlpha(Q1.mColor, wB[k + 1]);
                pole.mColor = scaleAlpha(pole.mColor, poleWeight);
            }
            if (textured && !projected) {
                if (g.mSpanU) {
                    const uint32_t m = j % (g.mSpanU + 1);
                    const float a = float(m) * gc, e = float(m + 1) * gc;
                    q[0][hc] = uv[0][hc] + (uv[1][hc] - uv[0][hc]) * a;
                    q[1][hc] = uv[0][hc] + (uv[1][hc] - uv[0][hc]) * e;
                    q[2][hc] = uv[2][hc] + (uv[3][hc] - uv[2][hc]) * a;
                    q[3][hc] = uv[2][hc] + (uv[3][hc] - uv[2][hc]) * e;
                } else {
                    for (uint32_t c = 0; c < 4; ++c) q[c][hc] = uv[c][hc];
                }
                ParticleVertex* grid[4] = {&P0, &P1, &Q0, &Q1};
                for (uint32_t c = 0; c < 4; ++c) grid[c]->mU = q[c][0], grid[c]->mV = q[c][1];
                // The tip sits halfway along the cell's horizontal coordinate and on its edge at
                // the pole, so each cap triangle shows its tile centred. The copied corner
                // supplies the vertical part, and the halved sum replaces the horizontal one.
                if (northCap) {
                    pole.mU = q[1][0], pole.mV = q[1][1];
                    (hc ? pole.mV : pole.mU) = (q[0][hc] + q[1][hc]) * 0.5f;
                } else if (southCap) {
                    pole.mU = q[2][0], pole.mV = q[2][1];
                    (hc ? pole.mV : pole.mU) = (q[2][hc] + q[3][hc]) * 0.5f;
                }
            } else if (projected) {
                const float* pa = pairA + 2 * k;
                const float* pb = pairB + 2 * k;
                const auto set = [&](ParticleVertex& v, const float* pr, bool second, bool end) {
                    const float a = pr[0], b = pr[1];
                    v.mU = second ? uv[2][0] + (uv[3][0] - uv[2][0]) * a : uv[0][0] + (uv[1][0] - uv[0][0]) * a;
                    v.mV = end ? uv[1][1] + (uv[3][1] - uv[1][1]) * b : uv[0][1] + (uv[2][1] - uv[0][1]) * b;
                };
                set(P0, pa, false, false), set(P1, pa + 2, false, true);
                set(Q0, pb, true, false), set(Q1, pb + 2, true, true);
                if (northCap)
                    pole.mU = uv[0][0] + (uv[1][0] - uv[0][0]) * 0.5f, pole.mV = uv[1][1] + (uv[3][1] - uv[1][1]) * 0.5f;
                else if (southCap)
                    pole.mU = uv[2][0] + (uv[3][0] - uv[2][0]) * 0.5f, pole.mV = uv[0][1] + (uv[2][1] - uv[0][1]) * 0.5f;
            }
            // A cap is a quad whose edge at the pole has shrunk to a point. Q0, pole, Q1 keeps the
            // winding of a strip's second triangle, and P0, P1, pole below that of its first.
            if (northCap) {
                if (soft && open) {
                    if (j == S0) Q0.mColor = clearAlpha(Q0.mColor);
                    else if (j == S1) Q1.mColor = clearAlpha(Q1.mColor);
                }
                const ParticleVertex* tri[3] = {&Q0, &pole, &Q1};
                out.submit(tri, 3);
            } else if (southCap) {
                if (soft) {
                    if (open) {
                        if (j == S0) P0.mColor = clearAlpha(P0.mColor);
                        else if (j == S1) P1.mColor = clearAlpha(P1.mColor);
                    }
                    if (row == R0) P0.mColor = clearAlpha(P0.mColor), P1.mColor = clearAlpha(P1.mColor);
                }
                const ParticleVertex* tri[3] = {&P0, &P1, &pole};
                out.submit(tri, 3);
            } else {
                bool turn = false;
                if (soft) {
                    if (open) {
                        if (j == S0) P0.mColor = clearAlpha(P0.mColor), Q0.mColor = clearAlpha(Q0.mColor);
                        else if (j == S1) P1.mColor = clearAlpha(P1.mColor), Q1.mColor = clearAlpha(Q1.mColor);
                    }
                    if (row == R0) P0.mColor = clearAlpha(P0.mColor), P1.mColor = clearAlpha(P1.mColor);
                    else if (row == R1) Q0.mColor = clearAlpha(Q0.mColor), Q1.mColor = clearAlpha(Q1.mColor);
                    turn = (j == S0 && row == R1) || (j == S1 && row == R0);
                }
                const ParticleVertex* quad[4] = {&P0, &P1, &Q0, &Q1};
                if (turn) quad[0] = &P1, quad[1] = &Q1, quad[2] = &P0, quad[3] = &Q0;
                out.submit(quad, 4);
            }
        }
    }
}

// The emitters from here on differ in two arguments: a null eye turns the view fade off and leaves
// the weight rows unwritten, and form picks texture, band and projection.
void cParticleGenerator::emitRing(cPrim* r, const ParticleHeader* p, void* w, const matrix44& m, const ShapeAttributes& a) {
    emitShapeGrid(r, p, w, m, a, nullptr, 0);
}
void cParticleGenerator::emitRingViewFaded(cPrim* r, const ParticleHeader* p, void* w, const matrix44& m,
                                           const ShapeAttributes& a, const vector4& eye) {
    emitShapeGrid(r, p, w, m, a, &eye, 0);
}
void cParticleGenerator::emitTexturedRing(cPrim* r, const ParticleHeader* p, void* w, const matrix44& m,
                                          const ShapeAttributes& a) {
    emitShapeGrid(r, p, w, m, a, nullptr, FORM_TEXTURED);
}
void cParticleGenerator::emitTexturedRingViewFaded(cPrim* r, const ParticleHeader* p, void* w, const matrix44& m,
                                                   const ShapeAttributes& a, const vector4& eye) {
    emitShapeGrid(r, p, w, m, a, &eye, FORM_TEXTURED);
}
void cParticleGenerator::emitSpheroid(cPrim* r, const ParticleHeader* p, void* w, const matrix44& m,
                                      const ShapeAttributes& a) {
    emitShapeRings(r, p, w, m, a, nullptr, 0);
}
void cParticleGenerator::emitSpheroidViewFaded(cPrim* r, const ParticleHeader* p, void* w, const matrix44& m,
                                               const ShapeAttributes& a, const vector4& eye) {
    emitShapeRings(r, p, w, m, a, &eye, 0);
}
void cParticleGenerator::emitTiledSpheroid(cPrim* r, const ParticleHeader* p, void* w, const matrix44& m,
                                           const ShapeAttributes& a) {
    emitShapeRings(r, p, w, m, a, nullptr, FORM_TEXTURED);
}
void cParticleGenerator::emitTiledSpheroidViewFaded(cPrim* r, const ParticleHeader* p, void* w, const matrix44& m,
                                                    const ShapeAttributes& a, const vector4& eye) {
    emitShapeRings(r, p, w, m, a, &eye, FORM_TEXTURED);
}
void cParticleGenerator::emitProjectedSpheroid(cPrim* r, const ParticleHeader* p, void* w, const matrix44& m,
                                               const ShapeAttributes& a) {
    emitShapeRings(r, p, w, m, a, nullptr, FORM_TEXTURED | FORM_PROJECTED);
}
void cParticleGenerator::emitProjectedSpheroidViewFaded(cPrim* r, const ParticleHeader* p, void* w, const matrix44& m,
                                                        const ShapeAttributes& a, const vector4& eye) {
    emitShapeRings(r, p, w, m, a, &eye, FORM_TEXTURED | FORM_PROJECTED);
}
// Both band emitters must pass a null eye, because the band branch of emitShapeGrid() fills no
// weights for the cells to read.
void cParticleGenerator::emitBand(cPrim* r, const ParticleHeader* p, void* w, const matrix44& m, const ShapeAttributes& a) {
    emitShapeGrid(r, p, w, m, a, nullptr, FORM_BAND);
}
void cParticleGenerator::emitTexturedBand(cPrim* r, const ParticleHeader* p, void* w, const matrix44& m,
                                          const ShapeAttributes& a) {
    emitShapeGrid(r, p, w, m, a, nullptr, FORM_BAND | FORM_TEXTURED);
}
