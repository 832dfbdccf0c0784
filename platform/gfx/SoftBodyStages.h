// The device's soft-body stages: per-texel programs over float textures 64
// texels wide whose texels are the vertices of a deformable surface
// (xyz position, w free). Every output texel is a function of the inputs
// alone, so the rows may be spread over any number of workers and give the
// same bits.
//
// The mathematics, written down once (the golden scripts use the same). p is
// the texel's own input, i its index (row * 64 + column), a, b, c the
// previous, current and output states; clamp01(x) = min(max(x, 0), 1);
// |v| the length; e = 2^-23.
//
//   init:      c = src.
//   warp:      c = src + (w.x, w.y, w.z, 0).
//   anchor:    skin0 = (bind position, anchor weight), skin1 = four joint
//              numbers, skin2 = their weights, skin3 = (bind side vector, 0).
//              With M_j the palette's rows (row vectors, row 3 the place):
//              anchor = (sum_k w_k (bind, 1) M_j_k, anchor weight),
//              side   = (normalise(sum_k w_k (side, 0) M_j_k), 0)
//              (the side stays (0, 0, 0) when its length is below e).
//   display:   t = clamp01(k.x); c = a + (b - a) t; but where |b - a| > k.y
//              (two radii of the body: a jump) c = b. w of c is b's.
//   integrate: for i >= vertex count c = b. Else with the wind weight ww =
//              windWeight.x and the force
//                f = g + ww (grass ? dir * strength : 0)
//                      + ww (detailed ? sum_k s_k max(0, 1 - |b - q_k| / r_k) (b - q_k) / |b - q_k| : 0)
//              (a point term is 0 where |b - q_k| < e), with q_k, r_k the
//              point winds' centres and radii and s_k their strengths.
//              With grass on and detailed off, dir, strength and the point
//              winds come from the scene's wind entries (kGrassWindRows
//              registers after the block: row 0 (direction count D, D plus
//              point count P), rows 1-8 (scaled amplitude a_j, ...), rows
//              9-16 shape 0, rows 17-24 shape 1): the sum of a_j shape0_j.xyz
//              over j < D, normalised, its length the strength ((1, 0, 0) and
//              0 when the length is not above e); the points j in [D, P) with
//              q, r = shape0_j and s = a_j. Then:
//                c = b + (b - a) (1 - damping) + f dt^2, w of c is b's.
//   constrain: link.x is the index of the neighbour (negative: none),
//              link.y the rest length L, link.z the stiffness s. With
//              d = b[link.x] - b, l = |d|:
//                q = b + d alpha s 0.5 (l - L) / l   (q = b where l < e or no link)
//              then towards the anchor by u = clamp01(anchor.w + offset):
//                c = q + (anchor - q) u * k.z     (k.z the block's third value, 1),
//              w of c is b's.
//   collide:   q = b for i >= vertex count; else, in this order, each push
//              taking q out of one shape to its surface plus the vertex
//              size h (k.vtxSize):
//              spheres (centre, r): v = q - centre, l = |v|; l < r + h and
//                l >= e: q = centre + v (r + h) / l.
//              capsules (p0, length; axis u, r): t = clamp((q - p0).u, 0,
//                length), x = p0 + u t, then as a sphere at x of radius r.
//              boxes (three texels of packed axis n_k, -(n_k . centre),
//                half extent e_k): s_k = n_k . q + texel.y (the offset
//                along the axis from the centre); inside where |s_k| < e_k + h
//                for all k: pushed out along the axis of least depth
//                (e_k + h - |s_k|) to its side of the centre (s_k >= 0: +).
//                unpack(v): x = v mod 256, y = floor(v / 256) mod 256,
//                z = floor(v / 65536); n = ((x + 0.5) / 255 * 2 - 1,
//                (y + 0.5) / 255 * 2 - 1, (z + 0.5) / 127 * 2 - 1), normalised.
//              scroll triangles (v0, v1, v2): n = normalise((v1 - v0) x (v2 - v0)),
//                s = (q - v0) . n; when -h * 4 < s < h and the projection of
//                q lies in the triangle (same side of its three edges):
//                q = q + n (h - s).
//              the map (built, origin x0, z0, cells dx, dz, inverse grid
//                size g): column j = clamp(floor((q.x - x0) / dx), 0, 31),
//                row k likewise in z; entry (n, d): s = n . q + d; s < h
//                and s > -40 h: q = q + n (h - s).
//              nCollision: with the switch on and the anchor side n (non-zero),
//                s = (q - anchor) . n; s < 0: q = q - n s weight.
//              Finally q moves from the plane it was pushed to by the
//              z-fight offset along the last push's direction (none: 0):
//              c = q + dir * avoid (dir the unit direction of the last push),
//              w of c is b's.
//   image:     for each view k < count: clip = (q, 1) M_k; x, y = clip.xy /
//              clip.w; when inside [-1, 1]^2: the view texel at column
//              floor((x + 1) 32), row floor((1 - y) 32) (clamped to 63)
//              holds (normal.x, depth, normal.y, normal.z), so that the
//              views' clear (0, 1, 0, 0) is depth 1, nothing drawn;
//              z = clip.z / clip.w; where z > depth (behind the drawn
//              surface) and depth < 1:
//              q = q + normal (z - depth) viewVector_k.w. c = q, w of b.
#pragma once
#include <cstdint>

namespace plat::gfx::softbody {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kMaxShapes = 8;
constexpr uint32_t kMaxTriangles = 16;
constexpr uint32_t kMaxViews = 8;
constexpr uint32_t kMaxJoints = 256;

// A float texture of four channels, rows of `pitch` floats.
struct Texels {
    float* p = nullptr;
    uint32_t width = 0, height = 0, pitch = 0;
    float* at(uint32_t x, uint32_t y) const { return p + size_t(y) * pitch + size_t(x) * 4; }
};
struct ConstTexels {
    const float* p = nullptr;
    uint32_t width = 0, height = 0, pitch = 0;
    ConstTexels() = default;
    ConstTexels(const Texels& t) : p(t.p), width(t.width), height(t.height), pitch(t.pitch) {}
    ConstTexels(const float* q, uint32_t w, uint32_t h, uint32_t pt) : p(q), width(w), height(h), pitch(pt) {}
    const float* at(uint32_t x, uint32_t y) const { return p + size_t(y) * pitch + size_t(x) * 4; }
    // Texel i of a 64-wide row-major layout; null outside.
    [[gnu::always_inline]] const float* index(int64_t i) const {
        if (!p || i < 0 || uint64_t(i) >= uint64_t(width) * height) return nullptr;
        if (width == kWidth) return p + size_t(i >> 6) * pitch + size_t(i & 63) * 4;
        return at(uint32_t(i % width), uint32_t(i / width));
    }
};

enum Stage : uint32_t {
    STAGE_INIT = 1,
    STAGE_WARP = 2,
    STAGE_ANCHOR = 3,
    STAGE_DISPLAY = 4,
    STAGE_INTEGRATE = 5,
    STAGE_CONSTRAIN = 6,
    STAGE_COLLIDE = 7,
    STAGE_IMAGE = 8,
};

struct IntegrateConstants {
    float gravity[3] = {0.0f, -980.0f, 0.0f};
    float damping = 0.02f;
    float dt = 1.0f / 30.0f;
    bool grassWind = false, detailedWind = false;
    uint32_t vertexCount = 0;
    float windDir[3] = {1.0f, 0.0f, 0.0f};
    float windStrength = 0.0f;
    float point[8][4] = {};   // centre, radius
    float pointStrength[8] = {};
    uint32_t pointCount = 0;
};

struct ConstrainConstants {
    float alpha = 1.0f, weightOffset = 0.0f, anchorScale = 1.0f;
};

struct CollideConstants {
    uint32_t vertexCount = 0;
    // Lists: spheres (1 texel each), scroll triangles (3), boxes (3), capsules (2).
    const float* spheres = nullptr;
    uint32_t sphereCount = 0;
    const float* triangles = nullptr;
    uint32_t triangleCount = 0;
    const float* boxes = nullptr;
    uint32_t boxCount = 0;
    const float* capsules = nullptr;
    uint32_t capsuleCount = 0;
    // The 32 x 32 plane map (entries row by row) when built.
    ConstTexels map;
    bool mapBuilt = false;
    float mapOrigin[2] = {}, mapCell[2] = {1.0f, 1.0f};
    bool nCollision = false;
    float nWeight = 0.0f;
    float vtxSize = 3.0f, avoid = 1.0f;
};

struct ImageConstants {
    float view[kMaxViews][16] = {};       // row vectors: clip = (p, 1) M
    float viewVector[kMaxViews][4] = {};  // w: the push scale
    ConstTexels depthNormal[kMaxViews];
    uint32_t viewCount = 0;
};

// One stage over the rows [top, bottom) of its output(s).
struct StageRun {
    Stage stage = STAGE_INIT;
    Texels out, out2;              // out2: the anchor side (anchor stage)
    ConstTexels a, b, src, anchor, side, link, windWeight;
    ConstTexels skin[4];
    const float (*palette)[16] = nullptr;   // joint matrices, row vectors
    uint32_t paletteCount = 0;
    float warp[3] = {};
    float display[2] = {};         // t, jump limit
    IntegrateConstants integrate;
    ConstrainConstants constrain;
    CollideConstants collide;
    ImageConstants image;
};

void runRows(const StageRun& run, uint32_t top, uint32_t bottom);
// The whole output, its rows spread over the rasteriser's workers.
void run(const StageRun& run);

float unpackComponent(float packed, uint32_t which);

// The constant registers a stage's block takes (the anchor stage: before
// its palette of four registers a joint); 0 for a stage that takes none.
uint32_t constantRows(uint32_t stage);
// The samplers a stage reads, a bit per register. The layout: s0 A (or the
// source, or skin0), s1 B, s2 the anchor, s3 its side, s4 the wind weight,
// the link, the map or skin1, s5-s8 the sphere, triangle, box and capsule
// lists (skin2 and skin3 on s5 and s6), s8-s15 the eight views.
uint32_t samplersRead(uint32_t stage);
// The stage a pass of the soft-body technique runs (0: a pass of no stage).
constexpr uint32_t stageOfPass(uint32_t pass) {
    switch (pass) {
    case 3: return STAGE_ANCHOR;
    case 5: return STAGE_DISPLAY;
    case 7: return STAGE_WARP;
    case 9: return STAGE_INIT;
    case 11: return STAGE_CONSTRAIN;
    case 13: return STAGE_IMAGE;
    case 15: return STAGE_COLLIDE;
    case 17: return STAGE_INTEGRATE;
    default: return 0;
    }
}
// The scene's wind entries the integrate stage reads after its block.
constexpr uint32_t kGrassWindRows = 25;
// The joints the anchor stage's palette can hold with its block at c0.
constexpr uint32_t kPaletteJoints = 55;
// The registers of a stage's whole block: the anchor stage's with its palette.
inline uint32_t blockRows(uint32_t stage) {
    return stage == STAGE_ANCHOR ? 1 + 4 * kPaletteJoints : constantRows(stage);
}

} // namespace plat::gfx::softbody
