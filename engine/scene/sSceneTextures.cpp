// The scene manager's system textures (lookup tables, constant colours,
// noise and dither) and utility meshes (screen quad, spheres, rounded box,
// cone), made once at construction.
#include "engine/app/sResource.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxAllocator.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/render/rTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/V3.h"
#include "engine/scene/nDrawState.h"
#include "engine/scene/sScene.h"
#include "engine/scene/sShader2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// These numbers go to createEx as the format. The texel size handed to fillFace has to agree with
// them: 1 byte for kFmtA8, 4 bytes for kFmtG16R16 and kFmtA8R8G8B8.
constexpr uint32_t kFmtFloat4 = 1, kFmtG16R16 = 12, kFmtA8 = 18, kFmtA8R8G8B8 = 39;
constexpr float kPi = 3.14159265358979f;

// A cube gets six array slices, one per face. No initial data is passed, so the contents come from
// fillFace afterwards.
nDraw::Texture* makeTexture(uint32_t w, uint32_t h, uint32_t format, bool cube, int32_t usage = 0) {
    const uint32_t misc = cube ? uint32_t(nDraw::Texture::MISC_CUBE) : 0u;
    return nDraw::Texture::createEx(w, h, 1, cube ? 6 : 1, format, usage, misc, nullptr, nullptr);
}

// Locks face f (level 0) in mode 3 and lets fill write the rows.
template <class Fill>
void fillFace(nDraw::Texture* t, uint32_t face, uint32_t w, uint32_t h, uint32_t texelBytes, Fill fill) {
    // A texture that could not be made is skipped here, so callers may pass the result of
    // makeTexture unchecked.
    if (!t) return;
    const nDraw::Texture::LockInfo li = t->lock(face, 3, nullptr);
    if (!li.pData) return;
    for (uint32_t y = 0; y < h; ++y) {
        // Rows are stepped by the pitch the lock reports, because it may be larger than w *
        // texelBytes.
        uint8_t* row = static_cast<uint8_t*>(li.pData) + size_t(y) * li.RowPitch;
        for (uint32_t x = 0; x < w; ++x) fill(row + x * texelBytes, x, y);
    }
    t->unlock(face);
}

// memcpy avoids any alignment or aliasing demand on p. The word is stored in native byte order, so
// on a little-endian machine 0xAARRGGBB lies in memory as B, G, R, A.
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put16x2(uint8_t* p, uint32_t r, uint32_t g) {
    const uint16_t v[2] = {uint16_t(r), uint16_t(g)};
    std::memcpy(p, v, 4);
}

using namespace nV3;
V3 scale(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// A zero vector comes back unchanged instead of being divided by zero. The sphere tangent relies
// on this where the position lies on the y axis and the cross product vanishes.
V3 normalise(V3 a) {
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0.0f ? scale(a, 1.0f / l) : a;
}
V3 mid(V3 a, V3 b) { return scale(add(a, b), 0.5f); }
// Any index other than 0 or 1 selects z, so callers reduce the index modulo 3 first.
float at(const V3& v, uint32_t i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
float& ref(V3& v, uint32_t i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// Triangles in a KxAllocator array.
struct Tris {
    V3* v = nullptr;
    uint32_t n = 0;   // vertices
    uint32_t cap = 0;
    explicit Tris(uint32_t capacity) : cap(capacity) {
        v = static_cast<V3*>(kxGetAllocator(5)->alloc(size_t(capacity) * sizeof(V3), 16));
        // With no memory the capacity becomes 0, so push drops everything, n stays 0 and writeMesh
        // returns null for the mesh.
        if (!v) cap = 0;
    }
    ~Tris() {
        if (v) kxGetAllocator(5)->free(v);
    }
    Tris(const Tris&) = delete;
    Tris& operator=(const Tris&) = delete;
    void push(V3 a, V3 b, V3 c) {
        // A triangle that does not fit is dropped whole, which keeps n a multiple of 3. Capacities
        // must therefore be worked out for the final split level.
        if (n + 3 > cap) return;
        v[n++] = a, v[n++] = b, v[n++] = c;
    }
};

// Four-way split of every triangle, in place order (A,P,R) (P,B,Q) (P,Q,R) (Q,C,R).
void split4(const Tris& in, Tris& out, bool normalised) {
    // With normalised set, edge midpoints are pushed out to the unit sphere; without it they stay
    // on the flat face, as the box needs.
    auto m = [&](V3 a, V3 b) { return normalised ? normalise(mid(a, b)) : mid(a, b); };
    // Results are appended to out, so the caller empties it first and must not pass the same
    // object as in.
    for (uint32_t t = 0; t + 2 < in.n; t += 3) {
        const V3 A = in.v[t], B = in.v[t + 1], C = in.v[t + 2];
        const V3 P = m(A, B), Q = m(B, C), R = m(C, A);
        // The four children keep the winding of their parent and are written next to each other.
        // All descendants of one starting triangle thus form one contiguous block, which lets
        // attribute find a box face from the vertex index alone.
        out.push(A, P, R);
        out.push(P, B, Q);
        out.push(P, Q, R);
        out.push(Q, C, R);
    }
}

const V3 kE0{-1, -1, 0}, kE1{1, -1, 0}, kE2{1, 1, 0}, kE3{-1, 1, 0}, kN{0, 0, 1}, kS{0, 0, -1};

// The ring corners lie in the z = 0 plane and become unit length here, e.g. (-1,-1,0) turns into
// (-0.707,-0.707,0). The lower four triangles list their corners in reverse ring order so that
// they also wind counter-clockwise seen from outside.
void octahedron(Tris& t) {
    const V3 f[8][3] = {{kE0, kE1, kN}, {kE1, kE2, kN}, {kE2, kE3, kN}, {kE3, kE0, kN},
                        {kS, kE1, kE0}, {kS, kE2, kE1}, {kS, kE3, kE2}, {kS, kE0, kE3}};
    for (const auto& tri : f) t.push(normalise(tri[0]), normalise(tri[1]), normalise(tri[2]));
}

bool nameIs(const char* name, const char* want) {
    if (!name) return false;
    for (; *name && *want; ++name, ++want)
        if (std::tolower(uint8_t(*name)) != std::tolower(uint8_t(*want))) return false;
    // Both strings must end together, so a mere prefix does not match.
    return !*name && !*want;
}
bool startsUV(const char* name) {
    // The tests run left to right and stop at the first mismatch, so a name shorter than three
    // characters is not read past its terminator.
    return name && (name[0] == 'U' || name[0] == 'u') && (name[1] == 'V' || name[1] == 'v') && name[2] == '_';
}

// The mesh layout: element names and packed words.
struct Layout {
    // The pointers are borrowed from the shader object or from string literals; Layout does not
    // free them.
    const char* names[16];
    uint32_t words[16];
    uint32_t count = 0;
    uint32_t stride = 0;
};

// Packs component type 1 at bit 6, the component count at bit 11 and the byte offset at bit 22.
// For example element(3, 12) is 0x40 + 0x1800 + 0x3000000 = 0x03001840. meshLayout reads the
// offset back through a 9-bit mask, so it must stay below 512.
constexpr uint32_t element(uint32_t comps, uint32_t offset) { return 1u << 6 | comps << 11 | offset << 22; }

Layout meshLayout() {
    Layout l;
    const sShader2* sh = IShader2();
    const ShaderObject* o = sh ? sh->getObject(sScene::meshLayoutObject()) : nullptr;
    if (o && o->mKind == ShaderObject::KIND_INPUT_LAYOUT && o->mpElements && o->mpElementNames && o->mElementCount) {
        // Elements beyond the sixteenth are ignored, since the arrays hold no more.
        for (uint32_t k = 0; k < o->mElementCount && l.count < 16; ++k) {
            l.names[l.count] = o->mpElementNames[k];
            // Each element takes two words in the table, and the second is the packed one that
            // holds type, count and offset.
            l.words[l.count++] = o->mpElements[2 * k + 1];
        }
    } else {
        // Without the shader table: position, normal, tangent, texture coordinates, colour.
        static const char* const kNames[5] = {"Position", "Normal", "Tangent", "TexCoord", "Color"};
        // The offsets are running sums for 4-byte components: 12 + 12 = 24, 24 + 16 = 40, 40 + 8 =
        // 48. A change to one element's size moves all those after it.
        const uint32_t w[5] = {element(3, 0), element(3, 12), element(4, 24), element(2, 40), element(4, 48)};
        for (uint32_t k = 0; k < 5; ++k) l.names[k] = kNames[k], l.words[k] = w[k];
        l.count = 5;
    }
    for (uint32_t k = 0; k < l.count; ++k) {
        const uint32_t w = l.words[k];
        // The stride comes from the furthest element end, not from a sum of sizes, so elements may
        // be listed in any order and may leave gaps.
        const uint32_t end = ((w >> 22) & 0x1FF) + ((w >> 11) & 0x7F) * nDraw::InputLayout::componentBytes((w >> 6) & 0x1F);
        l.stride = std::max(l.stride, end);
    }
    // Rounds up to a multiple of 4, e.g. 30 becomes 32.
    l.stride = (l.stride + 3) & ~3u;
    return l;
}

enum MeshKind { SPHERE, BOX, CONE };

// The four floats of one element of vertex k.
void attribute(MeshKind kind, const char* name, const Tris& t, const V3* rounded, const V3* normals, uint32_t k,
               float out[4]) {
    // rounded and normals are read for BOX only; the other kinds pass null for them.
    const uint32_t n = t.n;
    const V3 p = t.v[k];
    // The cone carries positions only, and every other element is written as zeros.
    if (kind == CONE) {
        if (nameIs(name, "Position")) out[0] = p.x, out[1] = p.y, out[2] = p.z, out[3] = 0;
        else out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    if (nameIs(name, "Position")) {
        // The rounded cube is shrunk by 1/sqrt(2), so its flat faces lie at about 0.707 from the
        // centre instead of 1.
        const V3 q = kind == BOX ? scale(rounded[k], 0.70710677f) : p;
        out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = 0;
    } else if (nameIs(name, "Normal")) {
        const V3 q = kind == BOX ? normals[k] : normalise(p);
        out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = 0;
    } else if (nameIs(name, "Tangent")) {
        if (kind == SPHERE) {
            // The cross product with the y axis gives a direction that runs around the sphere
            // horizontally, at right angles to the normal.
            const V3 q = normalise(cross({0, 1, 0}, p));
            out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = 1;
        } else {
            // The box has 9216 vertices, so n / 6 is 1536 per face in the order +z, -z, +x, -x,
            // +y, -y. Vertex 3100, for example, is on face 2 (+x). The axis picked below differs
            // from the face's own axis, so the cross product does not vanish at the middle of a
            // face.
            const uint32_t face = k / (n / 6);
            const V3 axis = face < 2 ? V3{0, 1, 0} : face < 4 ? V3{0, 0, 1} : V3{1, 0, 0};
            const V3 q = normalise(cross(axis, normals[k]));
            out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = 0;
        }
    } else if (nameIs(name, "TexCoord") || startsUV(name)) {
        if (kind == SPHERE) {
            auto turn = [&](V3 q) { return std::atan2(q.z, q.x) / (2.0f * kPi) + 0.5f; };
            float u = turn(p);
            // u is exactly 1 on the seam where z is 0 and x is negative. If another corner of the
            // same triangle lies more than half a turn away, e.g. at 0.03, this vertex takes 0
            // instead; otherwise the triangle would stretch across nearly the whole texture.
            if (u == 1.0f) {
                const uint32_t base = k - k % 3;
                for (uint32_t j = base; j < base + 3; ++j)
                    if (j != k && std::fabs(u - turn(t.v[j])) > 0.5f) {
                        u = 0.0f;
                        break;
                    }
            }
            out[0] = 1.0f - u;
            // The elevation runs from -pi/2 to pi/2, so v is 1 at the top (+y), 1.5 at the equator
            // and 2 at the bottom.
            out[1] = 1.5f - std::atan2(p.y, std::sqrt(p.x * p.x + p.z * p.z)) / kPi;
        } else {
            // a is 0 for the z faces, 1 for the x faces and 2 for the y faces, and u and v follow
            // axes a and a + 1. They use the position before rounding, so the texture spans the
            // full 0..1 on each face.
            const uint32_t a = k / (n / 3);
            float u = (at(p, a) + 1.0f) / 2.0f;
            const float v = 1.0f - (at(p, (a + 1) % 3) + 1.0f) / 2.0f;
            const uint32_t face = k / (n / 6);
            // The faces on the negative side are seen from the opposite direction, so u is
            // mirrored there.
            if (face == 1 || face == 3 || face == 5) u = 1.0f - u;
            out[0] = u, out[1] = v;
        }
        out[2] = 0, out[3] = 0;
    } else if (nameIs(name, "Color") && kind == SPHERE) {
        const V3 q = normalise(p);
        // Grey level by upward direction: 0.5 at the top, falling to 0 at the equator and staying
        // 0 below it.
        const float c = 0.5f * std::max(0.0f, q.y);
        out[0] = out[1] = out[2] = c, out[3] = 1;
    } else {
        // Unknown element names, and the colour of the box, get ones.
        out[0] = out[1] = out[2] = out[3] = 1;
    }
}

// The stride is stored even when no buffer results. The caller owns the returned buffer, which
// releaseSystemObjects later releases through mpMesh.
nDraw::VertexBuffer* writeMesh(MeshKind kind, const Tris& t, const V3* rounded, const V3* normals, uint32_t* stride) {
    const Layout l = meshLayout();
    *stride = l.stride;
    if (!t.n || !l.stride) return nullptr;
    const size_t bytes = size_t(t.n) * l.stride;
    auto* data = static_cast<uint8_t*>(kxGetAllocator(5)->alloc(bytes, 16));
    if (!data) return nullptr;
    // Bytes that no element covers stay zero instead of holding leftover heap contents.
    std::memset(data, 0, bytes);
    for (uint32_t k = 0; k < t.n; ++k)
        for (uint32_t e = 0; e < l.count; ++e) {
            float f[4];
            attribute(kind, l.names[e], t, rounded, normals, k, f);
            nDraw::InputLayout::writeElement(data + size_t(k) * l.stride, l.words[e], f);
        }
    auto* vb = new nDraw::VertexBuffer(uint32_t(bytes), 0, data);
    kxGetAllocator(5)->free(data);
    return vb;
}

// Two buffers swap roles at each level. Their capacity of 24576 vertices equals 8 * 3 * 4^5, so up
// to five levels fit. The result is copied to out at the end because both buffers die with this
// function.
void sphereTris(Tris& out, uint32_t levels) {
    Tris a(8 * 3 * 1024), b(8 * 3 * 1024);
    octahedron(a);
    Tris* cur = &a;
    Tris* next = &b;
    for (uint32_t i = 0; i < levels; ++i) {
        next->n = 0;
        split4(*cur, *next, true);
        std::swap(cur, next);
    }
    for (uint32_t k = 0; k + 2 < cur->n; k += 3) out.push(cur->v[k], cur->v[k + 1], cur->v[k + 2]);
}

} // namespace

uint32_t sScene::meshLayoutObject() { return shobj::kMeshLayout; }

void sScene::createSystemTextures() {
    for (uint32_t i = 0; i < 3; ++i) {
        mpPalette[i] = makeTexture(kPaletteWidth, kPaletteRows, kFmtFloat4, false, 4);
        // Each palette texture has a zeroed copy in main memory. It comes from the allocator of
        // this class's category, and releaseSystemObjects must free it through the same one.
        mpCopy[i] = static_cast<uint8_t*>(kxGetAllocator(DTI.getCategory())->alloc(size_t(kPaletteRows) * kRowBytes, 16));
        if (mpCopy[i]) std::memset(mpCopy[i], 0, size_t(kPaletteRows) * kRowBytes);
    }
    static const char* const kPaths[3] = {"system\\texture\\sysfont_AM_NOMIP", "system\\texture\\DefaultCube_CM",
                                          "system\\texture\\compare_BM_NOMIP"};
    sResource* res = IResource();
    for (uint32_t i = 0; i < 3; ++i) {
        cResource* r = res ? res->getResource(&rTexture::DTI, kPaths[i], sResource::FLAG_NOW) : nullptr;
        mpTextureResource[i] = kxCast<rTexture>(r);
        // A resource that is not an rTexture is not stored anywhere, so its reference is given
        // back here.
        if (r && !mpTextureResource[i]) r->release();
        nDraw::Texture* t = mpTextureResource[i] ? mpTextureResource[i]->getTexture() : nullptr;
        // The slot and the resource are released separately in releaseSystemObjects, so the slot
        // needs a reference of its own.
        if (t) t->addRef();
        // Relies on the three slots from TEX_FONT onwards being consecutive and in the order of
        // kPaths.
        mpSystemTexture[TEX_FONT + i] = t;
        // Without the font or the default cube the rest is not made.
        if (i < 2 && !t) return;
    }
    auto solid = [&](uint32_t slot, uint32_t value) {
        mpSystemTexture[slot] = makeTexture(1, 1, kFmtA8R8G8B8, false);
        fillFace(mpSystemTexture[slot], 0, 1, 1, 4, [&](uint8_t* p, uint32_t, uint32_t) { put32(p, value); });
    };
    solid(TEX_WHITE, 0xFFFFFFFFu);
    solid(TEX_GREY, 0xFF808080u);
    // Unlike white and grey, this texel also has an alpha of zero.
    solid(TEX_BLACK, 0x00000000u);
    mpSystemTexture[TEX_NOISE] = makeTexture(32, 32, kFmtA8R8G8B8, false);
    // The fixed seed makes the noise pattern the same on every run.
    KxRandom rnd(12345);
    fillFace(mpSystemTexture[TEX_NOISE], 0, 32, 32, 4, [&](uint8_t* p, uint32_t, uint32_t) {
        const uint32_t b = (rnd.next() >> 8) & 0xFF;
        // The multiplication copies the byte into all four channels, e.g. 0x5A becomes 0x5A5A5A5A.
        put32(p, b * 0x01010101u);
    });
    // Sixteen thresholds from 8 to 248 in steps of 16, each used once and scattered so that
    // neighbouring texels differ strongly.
    static constexpr uint8_t kDither[16] = {8, 200, 56, 248, 136, 72, 184, 120, 40, 232, 24, 216, 168, 104, 152, 88};
    mpSystemTexture[TEX_DITHER] = makeTexture(4, 4, kFmtA8R8G8B8, false);
    fillFace(mpSystemTexture[TEX_DITHER], 0, 4, 4, 4,
             [&](uint8_t* p, uint32_t x, uint32_t y) { put32(p, kDither[4 * y + x] * 0x01010101u); });
    mpSystemTexture[TEX_ANGLE] = makeTexture(256, 256, kFmtA8, false);
    fillFace(mpSystemTexture[TEX_ANGLE], 0, 256, 256, 1, [&](uint8_t* p, uint32_t x, uint32_t y) {
        // Maps the texel grid to -1..1 with the outermost texels exactly on the ends. Texel (0, 0)
        // gives the angle -3pi/4, which is 1/8 of a turn from -pi and is stored as floor(31.875) =
        // 31.
        const float u = float(x) / 255.0f * 2.0f - 1.0f, v = float(y) / 255.0f * 2.0f - 1.0f;
        *p = uint8_t(std::floor((std::atan2(v, u) + kPi) * (1.0f / (2.0f * kPi)) * 255.0f));
    });
    mpSystemTexture[TEX_DIRECTION] = makeTexture(256, 256, kFmtA8R8G8B8, false);
    fillFace(mpSystemTexture[TEX_DIRECTION], 0, 256, 256, 4, [&](uint8_t* p, uint32_t x, uint32_t y) {
        // Rows set the height z and columns the angle around the z axis, so each texel stands for
        // one unit direction, stored as 0.5 + 0.5 * component.
        const float z = float(y) / 255.0f * 2.0f - 1.0f, phi = (float(x) / 255.0f * 2.0f - 1.0f) * kPi;
        // s is the radius of the circle at height z. The test keeps rounding at the two end rows
        // from putting a negative number under the root; the last row gives 0xFF7F7FFF.
        const float s = (z > -1.0f && z < 1.0f) ? std::sqrt(1.0f - z * z) : 0.0f;
        const uint32_t r = uint32_t(std::floor((0.5f + 0.5f * std::cos(phi) * s) * 255.0f));
        const uint32_t g = uint32_t(std::floor((0.5f + 0.5f * std::sin(phi) * s) * 255.0f));
        const uint32_t b = uint32_t(std::floor((0.5f + 0.5f * z) * 255.0f));
        put32(p, 0xFF000000u | r << 16 | g << 8 | b);
    });
    mpSystemTexture[TEX_FACE_COLOR] = makeTexture(1, 1, kFmtA8R8G8B8, true);
    mpSystemTexture[TEX_FACE_OFFSET] = makeTexture(1, 1, kFmtG16R16, true);
    mpSystemTexture[TEX_FACE_COORD] = makeTexture(64, 64, kFmtG16R16, true);
    for (uint32_t f = 0; f < 6; ++f) {
        // Faces are coloured in pairs by axis: red for 0 and 1, green for 2 and 3, blue for 4 and
        // 5, with zero alpha.
        const uint32_t colour = f < 2 ? 0x00FF0000u : f < 4 ? 0x0000FF00u : 0x000000FFu;
        fillFace(mpSystemTexture[TEX_FACE_COLOR], f, 1, 1, 4, [&](uint8_t* p, uint32_t, uint32_t) { put32(p, colour); });
        fillFace(mpSystemTexture[TEX_FACE_OFFSET], f, 1, 1, 4, [&](uint8_t* p, uint32_t, uint32_t) {
            // Places the faces in a grid of three columns and two rows. Face 4 is in column 1, row
            // 1, and gets 1/3 and 1/2 of the range: 21845 and 32767.
            put16x2(p, uint32_t(float(f % 3) / 3.0f * 65535.0f), uint32_t(float(f / 3) * 0.5f * 65535.0f));
        });
        fillFace(mpSystemTexture[TEX_FACE_COORD], f, 64, 64, 4, [&](uint8_t* p, uint32_t x, uint32_t y) {
            // Dividing by 63 instead of 64 lets the coordinate run from edge to edge of the face,
            // with the last texel at the top of the range.
            put16x2(p, uint32_t(float(x) * (1.0f / 63.0f) * 65535.0f), uint32_t(float(y) * (1.0f / 63.0f) * 65535.0f));
        });
    }
}

void sScene::createMeshes() {
    // The screen quad: position, colour, texture coordinates (24 bytes).
    {
        struct QuadVertex {
            float x, y, z;
            uint32_t colour;
            float u, v;
        };
        // Ordered top left, bottom left, top right, bottom right, so a triangle strip covers the
        // quad. v grows downwards while y grows upwards.
        const QuadVertex q[4] = {{-1, 1, 0, 0xFFFFFFFFu, 0, 0},
                                 {-1, -1, 0, 0xFFFFFFFFu, 0, 1},
                                 {1, 1, 0, 0xFFFFFFFFu, 1, 0},
                                 {1, -1, 0, 0xFFFFFFFFu, 1, 1}};
        mpMesh[MESH_SCREEN_QUAD] = new nDraw::VertexBuffer(sizeof q, 0, q);
        mMeshVertexCount[MESH_SCREEN_QUAD] = 4;
        // Must equal sizeof(QuadVertex). The quad has this fixed layout and does not go through
        // meshLayout.
        mMeshStride[MESH_SCREEN_QUAD] = 24;
    }
    // Three levels give 8 * 64 * 3 = 1536 vertices and two levels give 384.
    for (uint32_t levels : {3u, 2u}) {
        Tris t(8 * 3 * 1024);
        sphereTris(t, levels);
        const uint32_t slot = levels == 3 ? MESH_SPHERE3 : MESH_SPHERE2;
        mpMesh[slot] = writeMesh(SPHERE, t, nullptr, nullptr, &mMeshStride[slot]);
        mMeshVertexCount[slot] = t.n;
    }
    {
        // Two triangles per face, in the face order +z, -z, +x, -x, +y, -y. attribute and the
        // rounding below derive face and axes from the vertex index, so this order must not change
        // without them.
        static const V3 kCube[12][3] = {
            {{-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}},   {{-1, 1, 1}, {1, -1, 1}, {1, 1, 1}},
            {{-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}}, {{1, 1, -1}, {1, -1, -1}, {-1, 1, -1}},
            {{1, -1, -1}, {1, 1, -1}, {1, -1, 1}},   {{1, -1, 1}, {1, 1, -1}, {1, 1, 1}},
            {{-1, -1, 1}, {-1, 1, -1}, {-1, -1, -1}}, {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, 1}},
            {{-1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},   {{1, 1, 1}, {1, 1, -1}, {-1, 1, 1}},
            {{-1, -1, -1}, {1, -1, -1}, {-1, -1, 1}}, {{-1, -1, 1}, {1, -1, -1}, {1, -1, 1}}};
        // Exactly the size after four splits: 12 * 3 * 4^4 = 9216. A further split needs more
        // room, or push drops triangles.
        Tris a(9216), b(9216);
        for (const auto& tri : kCube) a.push(tri[0], tri[1], tri[2]);
        Tris* cur = &a;
        Tris* next = &b;
        for (uint32_t i = 0; i < 4; ++i) {
            // Without this reset the triangles of two levels earlier would remain in front of the
            // new ones.
            next->n = 0;
            split4(*cur, *next, false);
            std::swap(cur, next);
        }
        const uint32_t n = cur->n;
        KxAllocator* al = kxGetAllocator(5);
        auto* rounded = static_cast<V3*>(al->alloc(size_t(n) * sizeof(V3), 16));
        auto* normals = static_cast<V3*>(al->alloc(size_t(n) * sizeof(V3), 16));
        auto* order = static_cast<uint32_t*>(al->alloc(size_t(n) * 4, 16));
        if (rounded && normals && order && n) {
            for (uint32_t k = 0; k < n; ++k) {
                V3 p = cur->v[k];
                const uint32_t a0 = k / (n / 3);
                for (uint32_t pair = 0; pair < 2; ++pair) {
                    // j is the axis the face looks along and i is each of the two in-face axes in
                    // turn, e.g. x with z and then y with z on the z faces. The second pass starts
                    // from the result of the first.
                    const uint32_t i = (a0 + pair) % 3, j = (a0 + 2) % 3;
                    const float len = std::sqrt(at(p, i) * at(p, i) + at(p, j) * at(p, j));
                    // Points further than 1.3 from the axis along an edge are pulled back onto
                    // that radius. An edge point (1, 1) has length 1.414 and moves to about
                    // (0.919, 0.919), while (0, 1) stays where it is.
                    if (len > 1.3f) {
                        ref(p, i) *= 1.3f / len;
                        ref(p, j) *= 1.3f / len;
                    }
                }
                rounded[k] = p;
                order[k] = k;
            }
            // Vertices of one position share the normals of every triangle at it.
            auto less = [&](uint32_t x, uint32_t y) {
                const V3 &p = rounded[x], &q = rounded[y];
                return p.x != q.x ? p.x < q.x : p.y != q.y ? p.y < q.y : p.z < q.z;
            };
            // Sorting the indices puts equal positions side by side, so the scan below finds each
            // group in one pass. Positions are compared exactly, without a tolerance.
            std::sort(order, order + n, less);
            for (uint32_t s = 0; s < n;) {
                uint32_t e = s + 1;
                while (e < n && !less(order[s], order[e]) && !less(order[e], order[s])) ++e;
                V3 sum{0, 0, 0};
                for (uint32_t i = s; i < e; ++i) {
                    // Steps back to the first vertex of the triangle that holds this one; vertex
                    // 7, for example, belongs to the triangle starting at 6.
                    const uint32_t t0 = order[i] - order[i] % 3;
                    // Each triangle normal is made unit length before adding, so small and large
                    // triangles count equally.
                    sum = add(sum, normalise(cross(sub(rounded[t0 + 1], rounded[t0]), sub(rounded[t0 + 2], rounded[t0]))));
                }
                sum = normalise(sum);
                for (uint32_t i = s; i < e; ++i) normals[order[i]] = sum;
                s = e;
            }
            // The unrounded cube is passed as the triangle list because the texture coordinates
            // come from it, while position and normal come from the two extra arrays.
            mpMesh[MESH_ROUNDED_BOX4] = writeMesh(BOX, *cur, rounded, normals, &mMeshStride[MESH_ROUNDED_BOX4]);
            mMeshVertexCount[MESH_ROUNDED_BOX4] = n;
        }
        if (rounded) al->free(rounded);
        if (normals) al->free(normals);
        if (order) al->free(order);
    }
    {
        // Room for eight triangles split in two twice: 8 * 3 * 4 = 96 vertices.
        Tris a(96), b(96);
        const V3 O{0, 0, 0};
        const V3 up[4][3] = {{kE0, kE1, kN}, {kE1, kE2, kN}, {kE2, kE3, kN}, {kE3, kE0, kN}};
        for (const auto& tri : up) a.push(normalise(tri[0]), normalise(tri[1]), normalise(tri[2]));
        // The base edges run opposite to the ring order, so the disc around O faces -z, away from
        // the tip at (0, 0, 1).
        const V3 base[4][2] = {{kE1, kE0}, {kE2, kE1}, {kE3, kE2}, {kE0, kE3}};
        for (const auto& tri : base) a.push(normalise(tri[0]), normalise(tri[1]), O);
        Tris* cur = &a;
        Tris* next = &b;
        for (uint32_t i = 0; i < 2; ++i) {
            next->n = 0;
            for (uint32_t k = 0; k + 2 < cur->n; k += 3) {
                const V3 A = cur->v[k], B = cur->v[k + 1], C = cur->v[k + 2];
                // Only the edge A-B, which lies on the rim, is halved, and its midpoint is pushed
                // out to the unit circle. C is the tip or the base centre and stays shared, so two
                // rounds turn the 4 rim edges into 16.
                const V3 M = normalise(mid(A, B));
                next->push(A, M, C);
                next->push(M, B, C);
            }
            std::swap(cur, next);
        }
        mpMesh[MESH_CONE2] = writeMesh(CONE, *cur, nullptr, nullptr, &mMeshStride[MESH_CONE2]);
        mMeshVertexCount[MESH_CONE2] = cur->n;
    }
}

// Pointers are cleared as they are released, so a second call finds nothing left to do.
void sScene::releaseSystemObjects() {
    for (nDraw::Texture*& t : mpPalette)
        if (t) t->release(), t = nullptr;
    for (uint8_t*& c : mpCopy)
        if (c) kxGetAllocator(DTI.getCategory())->free(c), c = nullptr;
    for (nDraw::VertexBuffer*& m : mpMesh)
        if (m) m->release(), m = nullptr;
    // This drops the slot references, including the ones added for the three loaded textures; the
    // loop after it drops the references to the resources themselves.
    for (nDraw::Texture*& t : mpSystemTexture)
        if (t) t->release(), t = nullptr;
    for (rTexture*& r : mpTextureResource)
        if (r) r->release(), r = nullptr;
    mpLocked = mpPrevLocked = nullptr;
}
