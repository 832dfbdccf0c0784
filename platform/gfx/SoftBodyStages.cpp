// The soft-body stages (formulas in SoftBodyStages.h).
#include "platform/gfx/SoftBodyStages.h"

#include "platform/gfx/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace plat::gfx::softbody {

namespace {

// Lengths and divisors below this count as zero, so the code skips the division or keeps a
// fallback.
constexpr float kE = 1.1920929e-7f;

struct V3 {
    float x, y, z;
};
V3 add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 mul(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float len(V3 a) { return std::sqrt(dot(a, a)); }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 load(const float* p) { return {p[0], p[1], p[2]}; }
// NaN counts as 0.
float clamp01(float x) { return !(x > 0.0f) ? 0.0f : x < 1.0f ? x : 1.0f; }

// The fourth float is mostly the input texel's own, carried along so that it survives from pass to
// pass.
void store(float* o, V3 v, float w) {
    o[0] = v.x, o[1] = v.y, o[2] = v.z, o[3] = w;
}

// (p, w) times a row-vector matrix.
V3 transform(const float* m, V3 p, float w) {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + w * m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + w * m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + w * m[14]};
}

// A position being pushed about, with the unit direction of its last real move. The direction
// stays zero until something moves the point, and collideTexel relies on that for its extra push.
struct Push {
    V3 q;
    V3 dir = {0.0f, 0.0f, 0.0f};
    void to(V3 nq) {
        const V3 d = sub(nq, q);
        const float l = len(d);
        // A move too short to normalise keeps the earlier direction.
        if (l >= kE) dir = mul(d, 1.0f / l);
        q = nq;
    }
};

// Moves a point closer than r + h out along its ray from the centre until it is exactly that far
// away. With r = 1, h = 0.1 and a distance of 0.55 the offset is doubled to 1.1. A point on the
// centre has no direction to go and stays.
void pushSphere(Push& p, V3 centre, float r, float h) {
    const V3 v = sub(p.q, centre);
    const float l = len(v);
    if (l < r + h && l >= kE) p.to(add(centre, mul(v, (r + h) / l)));
}

V3 unpackNormal(float v) {
    const V3 n = {unpackComponent(v, 0), unpackComponent(v, 1), unpackComponent(v, 2)};
    const float l = len(n);
    return l >= kE ? mul(n, 1.0f / l) : n;
}

// Resolves the shapes one after another, each test starting from where the previous push left the
// point, so the order of the blocks affects the result. Texels from vertexCount on are copied
// through unchanged.
void collideTexel(const StageRun& r, uint32_t i, const float* bt, float* o) {
    const CollideConstants& k = r.collide;
    const float h = k.vtxSize;
    Push p{load(bt)};
    if (i < k.vertexCount) {
        for (uint32_t s = 0; s < std::min(k.sphereCount, kMaxShapes); ++s) {
            const float* e = k.spheres + 4 * s;
            pushSphere(p, load(e), e[3], h);
        }
        for (uint32_t s = 0; s < std::min(k.capsuleCount, kMaxShapes); ++s) {
            const float* e = k.capsules + 8 * s;
            const V3 p0 = load(e), u = load(e + 4);
            // The nearest point on the capsule's axis: the projection onto u, held between 0 and
            // the length e[3]. For length 2 a projection of 3 gives t = 2, the end cap. What
            // remains is a sphere test with radius e[7].
            const float t = std::fmin(std::fmax(dot(sub(p.q, p0), u), 0.0f), e[3]);
            pushSphere(p, add(p0, mul(u, t)), e[7], h);
        }
        for (uint32_t s = 0; s < std::min(k.boxCount, kMaxShapes); ++s) {
            // Three texels per box, one for each axis: packed normal, plane offset, half extent.
            // The point is inside only if it overlaps on all three axes, and it leaves along the
            // axis of least overlap. With half extent 1, h = 0.1 and d = 0.9 the overlap is 0.2,
            // and the push brings d to 1.1.
            const float* e = k.boxes + 12 * s;
            V3 n[3];
            float d[3], best = INFINITY;
            int axis = -1;
            for (int a = 0; a < 3; ++a) {
                n[a] = unpackNormal(e[4 * a]);
                d[a] = dot(n[a], p.q) + e[4 * a + 1];
                const float depth = e[4 * a + 2] + h - std::fabs(d[a]);
                // Written as a negation so that a NaN overlap also counts as outside.
                if (!(depth > 0.0f)) {
                    axis = -1;
                    break;
                }
                if (depth < best) best = depth, axis = a;
            }
            if (axis >= 0) p.to(add(p.q, mul(n[axis], d[axis] >= 0.0f ? best : -best)));
        }
        for (uint32_t s = 0; s < std::min(k.triangleCount, kMaxTriangles); ++s) {
            const float* e = k.triangles + 12 * s;
            const V3 v0 = load(e), v1 = load(e + 4), v2 = load(e + 8);
            V3 n = cross(sub(v1, v0), sub(v2, v0));
            const float l = len(n);
            // A triangle without area has no normal to push along.
            if (l < kE) continue;
            n = mul(n, 1.0f / l);
            const float sd = dot(sub(p.q, v0), n);
            // The point is caught from h in front of the plane to 4h behind it, so one that has
            // slipped slightly through is brought back to the front. With h = 0.1 a distance of
            // -0.3 is moved by 0.4, while -0.5 is left alone.
            if (!(sd < h && sd > -4.0f * h)) continue;
            const float e0 = dot(cross(sub(v1, v0), sub(p.q, v0)), n);
            const float e1 = dot(cross(sub(v2, v1), sub(p.q, v1)), n);
            const float e2 = dot(cross(sub(v0, v2), sub(p.q, v2)), n);
            // The three edge values agree in sign when the point's projection lies within the
            // triangle; zero, on an edge, counts as inside.
            if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) p.to(add(p.q, mul(n, h - sd)));
        }
        if (k.mapBuilt && k.map.p && k.map.width >= 32 && k.map.height >= 32) {
            // The map is a 32 by 32 grid over x and z, with one plane (normal, offset) per cell.
            // Points beyond the grid use its border cells: with origin 0 and cell 0.5, x = 3.2
            // gives column 6 and x = 100 gives column 31.
            const float fx = std::floor((p.q.x - k.mapOrigin[0]) / k.mapCell[0]);
            const float fz = std::floor((p.q.z - k.mapOrigin[1]) / k.mapCell[1]);
            // Limited while still a float, because converting an out-of-range value to an integer
            // is undefined. NaN fails the comparison and gives 0.
            const uint32_t j = fx > 0.0f ? uint32_t(std::fmin(fx, 31.0f)) : 0;
            const uint32_t row = fz > 0.0f ? uint32_t(std::fmin(fz, 31.0f)) : 0;
            const float* m = k.map.at(j, row);
            const V3 n = load(m);
            const float sd = dot(n, p.q) + m[3];
            if (sd < h && sd > -40.0f * h) p.to(add(p.q, mul(n, h - sd)));
        }
        if (k.nCollision && r.anchor.p && r.side.p) {
            const float* at = r.anchor.index(i);
            const float* sd = r.side.index(i);
            if (at && sd) {
                const V3 n = load(sd);
                // A zero side vector, such as STAGE_ANCHOR writes when the blended one vanishes,
                // turns the plane test off for this vertex.
                if (dot(n, n) >= kE) {
                    const float s = dot(sub(p.q, load(at)), n);
                    // Behind the plane through the anchor, s is negative, so subtracting n * s
                    // moves the point forward. With a unit normal, a weight of 1 puts it on the
                    // plane and 0.5 halves the distance.
                    if (s < 0.0f) p.to(sub(p.q, mul(n, s * k.nWeight)));
                }
            }
        }
        // An extra push along the last move's direction. It adds nothing for a vertex that no
        // shape touched, as dir is still zero.
        p.q = add(p.q, mul(p.dir, k.avoid));
    }
    store(o, p.q, bt[3]);
}

// Projects the point into each view in turn and, where it lies behind the stored depth, moves it
// along the stored normal. A later view sees the point as moved by the earlier ones.
void imageTexel(const StageRun& r, const float* bt, float* o) {
    const ImageConstants& k = r.image;
    V3 q = load(bt);
    for (uint32_t v = 0; v < std::min(k.viewCount, kMaxViews); ++v) {
        const ConstTexels& t = k.depthNormal[v];
        if (!t.p || t.width < 64 || t.height < 64) continue;
        const float* m = k.view[v];
        const V3 c = transform(m, q, 1.0f);
        // The fourth column of the product, which transform leaves out. The test below skips
        // values near zero and NaN before the divide.
        const float w = q.x * m[3] + q.y * m[7] + q.z * m[11] + m[15];
        if (!(std::fabs(w) >= kE)) continue;
        const float x = c.x / w, y = c.y / w, z = c.z / w;
        if (!(x >= -1.0f && x <= 1.0f && y >= -1.0f && y <= 1.0f)) continue;
        // Maps -1..1 to 0..64, so x = 0.5 gives column 48. The limit of 63 is for x = 1 exactly.
        // Rows run the other way: y = 1 is row 0.
        const uint32_t col = std::min(uint32_t((x + 1.0f) * 32.0f), 63u);
        const uint32_t row = std::min(uint32_t((1.0f - y) * 32.0f), 63u);
        // (normal x, depth, normal y, normal z): a cleared texel reads as far.
        const float* s = t.at(col, row);
        const V3 n = {s[0], s[2], s[3]};
        // The push grows with the depth gap and the view's own scale in viewVector[v][3]. A depth
        // of 1 or more means nothing was drawn there.
        if (z > s[1] && s[1] < 1.0f) q = add(q, mul(n, (z - s[1]) * k.viewVector[v][3]));
    }
    store(o, q, bt[3]);
}

// Computes one output texel. Vertex i sits at column i % 64 of row i / 64 in the output. Where a
// required input has no texel for i, the function returns without writing and the output keeps its
// old contents.
void texel(const StageRun& r, uint32_t x, uint32_t y) {
    const uint32_t i = y * kWidth + x;
    float* o = r.out.at(x, y);
    const float* bt = r.b.p ? r.b.index(i) : nullptr;
    switch (r.stage) {
    case STAGE_INIT:
    case STAGE_WARP: {
        const float* s = r.src.index(i);
        if (!s) return;
        store(o, add(load(s), r.stage == STAGE_WARP ? V3{r.warp[0], r.warp[1], r.warp[2]} : V3{0, 0, 0}), s[3]);
        return;
    }
    case STAGE_ANCHOR: {
        const float* s0 = r.skin[0].index(i);
        const float* s1 = r.skin[1].index(i);
        const float* s2 = r.skin[2].index(i);
        const float* s3 = r.skin[3].index(i);
        if (!s0 || !s1 || !s2 || !s3) return;
        V3 pos = {0, 0, 0}, side = {0, 0, 0};
        // Blends up to four joints: s1 holds their indices, s2 their weights. An index that is
        // negative, NaN or past the palette is skipped, and its weight is not shared out among the
        // others.
        for (int k = 0; k < 4; ++k) {
            const float jn = s1[k];
            if (!(jn >= 0.0f) || !(jn < float(r.paletteCount)) || !r.palette) continue;
            const float* m = r.palette[uint32_t(jn)];
            pos = add(pos, mul(transform(m, load(s0), 1.0f), s2[k]));
            side = add(side, mul(transform(m, load(s3), 0.0f), s2[k]));
        }
        const float l = len(side);
        store(o, pos, s0[3]);
        // The blended side vector is normalised for the second target, or written as zero if it is
        // too short.
        if (r.out2.p) store(r.out2.at(x, y), l >= kE ? mul(side, 1.0f / l) : V3{0, 0, 0}, 0.0f);
        return;
    }
    case STAGE_DISPLAY: {
        const float* at = r.a.index(i);
        if (!at || !bt) return;
        const V3 a = load(at), b = load(bt), d = sub(b, a);
        // Blends from a to b, but jumps straight to b when the two are further apart than
        // display[1], so a large jump isn't drawn as a slide.
        store(o, len(d) > r.display[1] ? b : add(a, mul(d, clamp01(r.display[0]))), bt[3]);
        return;
    }
    case STAGE_INTEGRATE: {
        const float* at = r.a.index(i);
        if (!at || !bt) return;
        const IntegrateConstants& k = r.integrate;
        const V3 a = load(at), b = load(bt);
        if (i >= k.vertexCount) {
            store(o, b, bt[3]);
            return;
        }
        const float* wt = r.windWeight.index(i);
        // Without a wind weight both kinds of wind have no effect on the vertex; gravity still
        // acts.
        const float ww = wt ? wt[0] : 0.0f;
        V3 f = {k.gravity[0], k.gravity[1], k.gravity[2]};
        if (k.grassWind) f = add(f, mul(V3{k.windDir[0], k.windDir[1], k.windDir[2]}, ww * k.windStrength));
        for (uint32_t w = 0; w < std::min(k.pointCount, 8u); ++w) {
            const V3 d = sub(b, load(k.point[w]));
            const float l = len(d), rad = k.point[w][3];
            if (l < kE || !(rad > 0.0f)) continue;
            // The strength falls off linearly to zero at the radius: with radius 4 and distance 1
            // it is 0.75. Dividing by l below makes d a unit direction, hence the skip for a point
            // at the very centre.
            const float fall = std::fmax(0.0f, 1.0f - l / rad);
            f = add(f, mul(d, ww * k.pointStrength[w] * fall / l));
        }
        // A Verlet step: a is the previous position, b the current one, and their difference
        // stands for the velocity. Along one axis, a = 0, b = 1, damping 0.1, force -10 and dt 0.1
        // give 1 + 0.9 - 0.1 = 1.8.
        const V3 c = add(add(b, mul(sub(b, a), 1.0f - k.damping)), mul(f, k.dt * k.dt));
        store(o, c, bt[3]);
        return;
    }
    case STAGE_CONSTRAIN: {
        if (!bt) return;
        const V3 b = load(bt);
        V3 q = b;
        // A link texel holds the neighbour's index, the rest length and a strength; a negative
        // index means no link. constrainRow repeats this arithmetic, so a change here has to be
        // made there too.
        const float* lk = r.link.index(i);
        if (lk && lk[0] >= 0.0f) {
            const float* nb = r.b.index(int64_t(lk[0]));
            if (nb) {
                const V3 d = sub(load(nb), b);
                const float l = len(d);
                // The 0.5 leaves the other half of the correction to the neighbour's own link.
                // With full strength, rest length 1 and distance 1.5, this end moves 0.25 towards
                // the neighbour; a link that is too short pushes it away.
                if (l >= kE) q = add(b, mul(d, r.constrain.alpha * lk[2] * 0.5f * (l - lk[1]) / l));
            }
        }
        // The anchor pull comes after the link and starts from its result, so a full pull
        // overrides the link altogether.
        if (const float* an = r.anchor.index(i)) {
            const float u = clamp01(an[3] + r.constrain.weightOffset);
            q = add(q, mul(sub(load(an), q), u * r.constrain.anchorScale));
        }
        store(o, q, bt[3]);
        return;
    }
    case STAGE_COLLIDE:
        if (bt) collideTexel(r, i, bt, o);
        return;
    case STAGE_IMAGE:
        if (bt) imageTexel(r, bt, o);
        return;
    }
}

} // namespace

// Takes three fields out of one whole number: the low 8 bits, the next 8, and the rest, scaled for
// 7 bits. That makes 23 bits, which a float holds exactly. For example 8355711 is 127, 127 and
// 127, giving 0, 0 and about 1.008, which normalises to the z axis.
float unpackComponent(float packed, uint32_t which) {
    const float v = std::floor(packed);
    const float x = std::fmod(v, 256.0f), y = std::fmod(std::floor(v / 256.0f), 256.0f), z = std::floor(v / 65536.0f);
    // The middle of each step: an axis packs and unpacks to itself once normalised.
    switch (which) {
    case 0: return (x + 0.5f) / 255.0f * 2.0f - 1.0f;
    case 1: return (y + 0.5f) / 255.0f * 2.0f - 1.0f;
    default: return (z + 0.5f) / 127.0f * 2.0f - 1.0f;
    }
}

namespace {

// The constraint pass row by row (the bulk of a step): the same arithmetic
// as texel(), its own inputs looked up once per row.
void constrainRow(const StageRun& r, uint32_t y) {
    const uint64_t texels = uint64_t(r.b.width) * r.b.height;
    // A row missing from the input leaves the output row untouched, as texel() does for a missing
    // b.
    const bool rowIn = r.b.p && r.b.width == kWidth && y < r.b.height;
    if (!rowIn) return;
    const float* brow = r.b.at(0, y);
    // A null link or anchor row just leaves that part of the step out.
    const float* lrow = r.link.p && r.link.width == kWidth && y < r.link.height ? r.link.at(0, y) : nullptr;
    const float* arow = r.anchor.p && r.anchor.width == kWidth && y < r.anchor.height ? r.anchor.at(0, y) : nullptr;
    float* o = r.out.at(0, y);
    const ConstrainConstants& k = r.constrain;
    for (uint32_t x = 0; x < kWidth; ++x, brow += 4, o += 4) {
        const V3 b = load(brow);
        V3 q = b;
        if (lrow) {
            const float* lk = lrow + 4 * x;
            // Checked before the conversion below, so the index is in range of the texture; NaN
            // fails the first comparison.
            if (lk[0] >= 0.0f && double(lk[0]) < double(texels)) {
                const int64_t n = int64_t(lk[0]);
                // The width is 64, so the shift gives the row and the mask the column: index 130
                // is row 2, column 2. The neighbour is read from the input, never from the row
                // being written, so the result doesn't depend on the order of the texels.
                const V3 d = sub(load(r.b.p + size_t(n >> 6) * r.b.pitch + size_t(n & 63) * 4), b);
                const float l = len(d);
                if (l >= kE) q = add(b, mul(d, k.alpha * lk[2] * 0.5f * (l - lk[1]) / l));
            }
        }
        if (arow) {
            const float* an = arow + 4 * x;
            const float u = clamp01(an[3] + k.weightOffset);
            q = add(q, mul(sub(load(an), q), u * k.anchorScale));
        }
        store(o, q, brow[3]);
    }
}

} // namespace

// Runs the rows from top up to, but not including, bottom, which may lie past the target's end and
// is cut back here.
void runRows(const StageRun& r, uint32_t top, uint32_t bottom) {
    if (!r.out.p || r.out.width < kWidth) return;
    bottom = std::min(bottom, r.out.height);
    for (uint32_t y = top; y < bottom; ++y) {
        // The row version relies on b being 64 wide; other widths go through texel().
        if (r.stage == STAGE_CONSTRAIN && r.b.width == kWidth) {
            constrainRow(r, y);
            continue;
        }
        for (uint32_t x = 0; x < kWidth; ++x) texel(r, x, y);
    }
}

// Splits the target into bands of four rows: 10 rows make 3 parts, the last with 2 rows. The bands
// write separate rows and read only inputs, so they don't depend on one another.
void run(const StageRun& r) {
    if (!r.out.p) return;
    const uint32_t rows = r.out.height;
    // Work per texel grows with the shapes each one tests.
    const uint64_t shapes = 1 + r.collide.sphereCount + r.collide.capsuleCount + r.collide.boxCount +
                            r.collide.triangleCount + r.image.viewCount + r.integrate.pointCount;
    const uint64_t cost = uint64_t(rows) * kWidth * shapes * 4;
    constexpr uint32_t kBand = 4;
    const uint32_t parts = (rows + kBand - 1) / kBand;
    detail::forEachPart(parts, cost, [&](uint32_t k) { runRows(r, k * kBand, k * kBand + kBand); });
}

} // namespace plat::gfx::softbody

namespace plat::gfx::detail {

namespace {

using namespace softbody;

// A surface without bits or in another format becomes an empty view, which the stages treat as not
// bound. The pitch changes from bytes to floats.
ConstTexels floatTexels(const RSurface& s) {
    if (!s.bits || s.format != D3DFMT_A32B32G32R32F) return {};
    return {reinterpret_cast<const float*>(s.bits), s.width, s.height, s.pitch / 4};
}

// Entries a 64-texel list row holds, of `texels` each.
uint32_t listCount(float count, const ConstTexels& t, uint32_t texels, uint32_t limit) {
    if (!t.p || !(count > 0.0f)) return 0;
    const uint32_t n = count < float(limit) ? uint32_t(count) : limit;
    return std::min(n, t.width / texels);
}

// The scene's wind entries for the box (the grass draws' block: counts, then
// per entry the scaled amplitude, shape 0 and shape 1): the direction winds
// summed into one direction and strength, the point winds as the list.
void grassWinds(const float (*g)[4], IntegrateConstants* k) {
    auto count = [](float v) { return v > 0.0f ? uint32_t(std::min(v, 8.0f)) : 0u; };
    // g[0][0] counts the direction winds and g[0][1] the entries of both kinds, with the direction
    // winds first. Counts of 2 and 5 mean entries 0 and 1 are summed and 2 to 4 become three point
    // winds. The max keeps p - d from wrapping below zero.
    const uint32_t d = count(g[0][0]), p = std::max(d, count(g[0][1]));
    V3 sum = {0, 0, 0};
    for (uint32_t i = 0; i < d; ++i) sum = add(sum, mul(load(g[9 + i]), g[1 + i][0]));
    const float l = len(sum);
    // Winds that cancel out leave no direction; the x axis stands in, with strength 0, so it adds
    // no force.
    const V3 dir = l > kE ? mul(sum, 1.0f / l) : V3{1, 0, 0};
    k->windDir[0] = dir.x, k->windDir[1] = dir.y, k->windDir[2] = dir.z;
    k->windStrength = l > kE ? l : 0.0f;
    k->pointCount = p - d;
    // Fills all eight slots, clearing the unused ones, because the caller has already copied other
    // constants into them.
    for (uint32_t i = 0; i < 8; ++i) {
        const bool on = i < p - d;
        for (int j = 0; j < 4; ++j) k->point[i][j] = on ? g[9 + d + i][j] : 0.0f;
        k->pointStrength[i] = on ? g[1 + d + i][0] : 0.0f;
    }
}

// A vertex count from a constant, held to the texels of the target; negative and NaN give 0. The
// comparison is made in double so that the conversion can't overflow.
uint32_t vertexCountOf(float v, const Texels& out) {
    const uint64_t all = uint64_t(out.width) * out.height;
    return v > 0.0f ? uint32_t(std::min<double>(double(v), double(all))) : 0;
}

} // namespace

uint32_t softStageReads(uint32_t stage) {
    // The grass wind block follows directly on the integrate stage's own rows, where softStageDraw
    // passes it to grassWinds.
    return softStageRows(stage) + (stage == STAGE_INTEGRATE ? softbody::kGrassWindRows : 0);
}

// Constant rows by stage, matching what softStageDraw reads: integrate has 4 rows, 8 points and 2
// rows of strengths, 14 in all; image has 1 count row, 8 matrices of 4 rows and 8 view vectors,
// 41. The anchor's single row leaves out the palette after it.
uint32_t softStageRows(uint32_t stage) {
    switch (stage) {
    case STAGE_WARP:
    case STAGE_DISPLAY:
    case STAGE_ANCHOR:
    case STAGE_CONSTRAIN: return 1;
    case STAGE_INTEGRATE: return 14;
    case STAGE_COLLIDE: return 4;
    case STAGE_IMAGE: return 41;
    default: return 0;   // init takes none
    }
}

} // namespace plat::gfx::detail

namespace plat::gfx::softbody {
static_assert((kPixelShaderConstants - 1) / 4 == kPaletteJoints, "the palette fills the constants after its count");
uint32_t constantRows(uint32_t stage) { return detail::softStageRows(stage); }
// One bit per sampler: 0x71 is samplers 0, 4, 5 and 6. softStageDraw leaves a sampler missing from
// the mask empty, so a stage that starts to read another one needs its bit here.
uint32_t samplersRead(uint32_t stage) {
    switch (stage) {
    case STAGE_INIT:
    case STAGE_WARP: return 0x1;
    case STAGE_DISPLAY: return 0x3;
    case STAGE_ANCHOR: return 0x71;
    case STAGE_INTEGRATE: return 0x13;
    case STAGE_CONSTRAIN: return 0x16;
    case STAGE_COLLIDE: return 0x1FE;
    case STAGE_IMAGE: return 0xFF06;
    default: return 0;
    }
}
} // namespace plat::gfx::softbody

namespace plat::gfx::detail {

// Turns the bound surfaces and constants into a StageRun and runs it over the whole target. On
// false, *why holds the reason and nothing has been written.
bool softStageDraw(const SoftBinding& b, const PixelProgram& ps, const char** why) {
    const RSurface& t0 = b.targets[0];
    if (!t0.bits || t0.format != D3DFMT_A32B32G32R32F || t0.width != kWidth || (t0.pitch & 15)) {
        *why = "soft-body target not 64 float texels wide";
        return false;
    }
    StageRun r;
    r.stage = Stage(ps.softStage);
    r.out = {reinterpret_cast<float*>(t0.bits), t0.width, t0.height, t0.pitch / 4};
    // The second target is used only if it matches the first in format, width and height;
    // otherwise the anchor stage drops its side vectors.
    const RSurface& t1 = b.targets[1];
    if (t1.bits && t1.format == D3DFMT_A32B32G32R32F && t1.width == kWidth && t1.height == t0.height)
        r.out2 = {reinterpret_cast<float*>(t1.bits), t1.width, t1.height, t1.pitch / 4};
    // Only the samplers the stage reads count: an earlier pass's texture may
    // still sit on another one, even the target.
    ConstTexels s[kPixelSamplers];
    const uint32_t read = samplersRead(ps.softStage);
    for (uint32_t i = 0; i < kPixelSamplers; ++i)
        if (read >> i & 1) s[i] = floatTexels(b.textures[i]);
    // Outputs are never inputs: a stage reads its neighbours' old values.
    for (const ConstTexels& in : s)
        if (in.p && (in.p == r.out.p || (r.out2.p && in.p == r.out2.p))) {
            *why = "soft-body target bound as an input";
            return false;
        }
    const float(*c)[4] = b.psConst + ps.softConst;
    r.a = r.src = s[0];
    r.b = s[1];
    r.anchor = s[2];
    r.side = s[3];
    switch (r.stage) {
    case STAGE_WARP:
        for (int k = 0; k < 3; ++k) r.warp[k] = c[0][k];
        break;
    case STAGE_DISPLAY:
        r.display[0] = c[0][0], r.display[1] = c[0][1];
        break;
    case STAGE_ANCHOR: {
        r.skin[0] = s[0], r.skin[1] = s[4], r.skin[2] = s[5], r.skin[3] = s[6];
        // Whole matrices that fit after the count row: with 21 rows left from c there is room for
        // 5 joints.
        const uint32_t room = (kPixelShaderConstants - ps.softConst - 1) / 4;
        const float n = c[0][0];
        r.paletteCount = n > 0.0f ? std::min(uint32_t(std::min(n, 4096.0f)), std::min(room, kMaxJoints)) : 0;
        r.palette = reinterpret_cast<const float(*)[16]>(&c[1][0]);
        break;
    }
    case STAGE_INTEGRATE: {
        IntegrateConstants& k = r.integrate;
        r.windWeight = s[4];
        k.grassWind = c[0][0] != 0.0f;
        k.vertexCount = vertexCountOf(c[0][1], r.out);
        k.detailedWind = c[0][2] != 0.0f;
        k.pointCount = k.detailedWind && c[0][3] > 0.0f ? uint32_t(std::min(c[0][3], 8.0f)) : 0;
        for (int i = 0; i < 3; ++i) k.windDir[i] = c[1][i], k.gravity[i] = c[2][i];
        k.windStrength = c[1][3];
        k.damping = c[2][3];
        k.dt = c[3][0];
        for (int i = 0; i < 8; ++i) {
            std::memcpy(k.point[i], c[4 + i], 16);
            // Strengths are packed four to a row: point 5 is c[13][1].
            k.pointStrength[i] = c[12 + i / 4][i % 4];
        }
        // Must come after the copies above, as it replaces the wind direction, strength and points
        // with those of the scene.
        if (k.grassWind && !k.detailedWind) grassWinds(c + softStageRows(STAGE_INTEGRATE), &k);
        break;
    }
    case STAGE_CONSTRAIN:
        r.link = s[4];
        r.constrain = {c[0][0], c[0][1], c[0][2]};
        break;
    case STAGE_COLLIDE: {
        CollideConstants& k = r.collide;
        k.spheres = s[5].p, k.sphereCount = listCount(c[0][0], s[5], 1, kMaxShapes);
        k.triangles = s[6].p, k.triangleCount = listCount(c[0][1], s[6], 3, kMaxTriangles);
        k.boxes = s[7].p, k.boxCount = listCount(c[0][2], s[7], 3, kMaxShapes);
        k.capsules = s[8].p, k.capsuleCount = listCount(c[0][3], s[8], 2, kMaxShapes);
        k.vertexCount = vertexCountOf(c[1][0], r.out);
        k.mapBuilt = c[1][1] != 0.0f && s[4].p && s[4].width >= 32 && s[4].height >= 32;
        k.map = s[4];
        k.vtxSize = c[1][2], k.avoid = c[1][3];
        k.mapOrigin[0] = c[2][0], k.mapOrigin[1] = c[2][1], k.mapCell[0] = c[2][2], k.mapCell[1] = c[2][3];
        k.nCollision = c[3][0] != 0.0f, k.nWeight = c[3][1];
        break;
    }
    case STAGE_IMAGE: {
        ImageConstants& k = r.image;
        k.viewCount = c[0][0] > 0.0f ? uint32_t(std::min(c[0][0], 8.0f)) : 0;
        // Holds the converted views that depthNormal points into. It ends with this case, which is
        // why the stage runs here and not after the switch.
        std::vector<std::vector<float>> views(kMaxViews);
        for (uint32_t v = 0; v < k.viewCount; ++v) {
            for (int i = 0; i < 4; ++i) std::memcpy(&k.view[v][4 * i], c[1 + 4 * v + i], 16);
            std::memcpy(k.viewVector[v], c[33 + v], 16);
            // The views are half floats: read into floats once.
            const RSurface& t = b.textures[8 + v];
            // A view that is unbound, too small or in another format is passed over, and its
            // depthNormal entry isn't set.
            if (!t.bits || t.format != D3DFMT_A16B16G16R16F || t.width < 64 || t.height < 64) continue;
            views[v].resize(size_t(64) * 64 * 4);
            for (uint32_t y = 0; y < 64; ++y)
                for (uint32_t x = 0; x < 64 * 4; ++x) {
                    uint16_t h;
                    std::memcpy(&h, t.bits + size_t(y) * t.pitch + size_t(x) * 2, 2);
                    views[v][size_t(y) * 256 + x] = halfToFloat(h);
                }
            k.depthNormal[v] = {views[v].data(), 64, 64, 256};
        }
        softbody::run(r);
        return true;
    }
    default: break;
    }
    softbody::run(r);
    return true;
}

} // namespace plat::gfx::detail
