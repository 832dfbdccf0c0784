/*
 * Turns occluder quads into volumes of space hidden from a camera and tests bounding shapes
 * against them. For each camera, setupView transforms the quads of the units and the resource,
 * builds five planes per quad, drops or grows the overlapping ones and appends the rest to one
 * shared plane store. The view number it returns picks that view's slice of the store through
 * mRanges, and 0 means no volumes. reset records the finished frame's figures and restarts the
 * numbering, so a number is good only until the next reset. Adding and removing units, changing
 * the matrices and setting up views happen under the system lock.
 */
#include "engine/light/sOccluder.h"

#include "engine/core/KxPropertyList.h"
#include "engine/light/uOccluder.h"
#include "engine/scenefx/rOccluder.h"

#include <atomic>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(sOccluder, cSystem)

namespace {
constinit sOccluder* gOccluder = nullptr;

constexpr float kEpsilon = 1.1920929e-07f;

void occSetIdentity(float* m) {
    // In a flat 4x4 matrix the diagonal sits at 0, 5, 10 and 15, the indexes divisible by 5.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}
bool occIsIdentity(const float* m) {
    // The comparison is exact, so a matrix that is off by a rounding error counts as a real
    // transform and setupView will apply it.
    for (int i = 0; i < 16; ++i)
        if (m[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
    return true;
}
// Row vector (p, 1) times m.
void occProject(const float* p, const float* m, float* out) {
    for (int c = 0; c < 4; ++c) out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
}
float occDot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void occCross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
void occSub(const float* a, const float* b, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}
bool occNormalise(float* v) {
    const float len = std::sqrt(occDot(v, v));
    // Written as a negated test so that a NaN length fails along with zero. The vector is then
    // left as it was.
    if (!(len > 0.0f)) return false;
    for (int i = 0; i < 3; ++i) v[i] /= len;
    return true;
}
// Normals point out of the volume, so a point is inside while n . p <= d holds for all five
// planes. A point exactly on a plane counts as inside.
bool occPointInVolume(const float* p, const float* planes) {
    for (int i = 0; i < 5; ++i)
        if (occDot(planes + 4 * i, p) > planes[4 * i + 3]) return false;
    return true;
}
// The nearest side plane of j ahead of the ray; false when a plane runs
// along it.
bool occSearchSide(const float* planesJ, const float* origin, const float* dir, float* t) {
    *t = 1e11f;
    for (int k = 1; k < 5; ++k) {
        const float* n = planesJ + 4 * k;
        const float den = occDot(n, dir);
        // One parallel plane fails the whole search, and inflateVolume then leaves the quad and
        // its planes alone.
        if (std::fabs(den) < kEpsilon) return false;
        // The result is in multiples of dir, not in world units: with n . origin = 4, n . dir = 2
        // and d = 10 the plane is hit at t = 3. The small negative limit below still accepts a
        // corner that lies on the plane or just past it through rounding.
        const float tk = (n[3] - occDot(n, origin)) / den;
        if (tk > -0.001f && tk < *t) *t = tk;
    }
    return true;
}
// The rebuilt normal of a side plane whose edge e becomes e2.
bool occRebuiltNormal(const float* oldNormal, const float* e, const float* e2, float* out) {
    float c[3];
    // c lies in the old plane at right angles to its edge. Crossing the new edge with it tilts the
    // plane to hold that edge while keeping the outward side: with e2 equal to e, the result is
    // the old normal again.
    occCross(oldNormal, e, c);
    occCross(e2, c, out);
    if (std::sqrt(occDot(out, out)) < kEpsilon) return false;
    return occNormalise(out);
}
} // namespace

sOccluder* IOccluder() { return gOccluder; }

sOccluder::sOccluder() {
    if (!gOccluder) gOccluder = this;   // the first one made is the system's
    mpPlanes = new float[kMaxPlanes][4]();
    // Neither matrix has a default initialiser, and setupView compares both with the identity to
    // decide whether the quads need a transform at all.
    occSetIdentity(mMover);
    occSetIdentity(mOffset);
}

sOccluder::~sOccluder() {
    if (mpOccluder) mpOccluder->release();
    delete[] mpPlanes;
    if (gOccluder == this) gOccluder = nullptr;
}

uint32_t sOccluder::selectOccluders(const float* viewProj, const float* invViewProj) {
    const uint32_t view = setupView(viewProj, invViewProj);
    // A view the context cannot hold would name another camera's volumes.
    return view <= kMaxContextView ? view : 0;
}

bool sOccluder::buildQuadVolume(const float* quad, const float* m, const float* mi, float* planes) {
    float r[4][3];
    for (int i = 0; i < 4; ++i) {
        const float* q = quad + 4 * i;
        float h[4];
        occProject(q, m, h);
        // A zero w gives a zero factor in place of a division by zero. A negative depth after the
        // divide means the corner is in front of the near plane, and the quad is refused.
        const float iw = h[3] != 0.0f ? 1.0f / h[3] : 0.0f;
        if (h[2] * iw < 0.0f) return false;
        // The corner's screen position is put back at depth 0, which is its point on the near
        // plane. r[i] then runs from there to the corner, along the line of sight, and spans the
        // side plane together with the quad's edge.
        const float s[3] = {h[0] * iw, h[1] * iw, 0.0f};
        float g[4];
        occProject(s, mi, g);
        const float igw = g[3] != 0.0f ? 1.0f / g[3] : 0.0f;
        for (int c = 0; c < 3; ++c) r[i][c] = q[c] - g[c] * igw;
    }
    float e1[3], e2[3], n[3];
    occSub(quad + 4, quad, e1);
    occSub(quad + 8, quad, e2);
    occCross(e1, e2, n);
    // The sign tells which way the quad is wound as seen from the camera. Zero means that it is
    // seen edge-on or has no area, so it hides nothing.
    const float s = occDot(n, r[0]);
    if (std::fabs(s) == 0.0f) return false;
    float out[20];
    // The front plane's normal has to face the camera, so that points behind the quad satisfy n .
    // p <= d whatever the winding.
    if (s > 0.0f)
        for (float& v : n) v = -v;
    occNormalise(n);
    out[0] = n[0];
    out[1] = n[1];
    out[2] = n[2];
    out[3] = occDot(n, quad);
    for (int i = 0; i < 4; ++i) {
        // Side plane 1 + i holds the edge from corner i to corner i + 1, and the last edge wraps
        // from corner 3 to 0. inflateVolume relies on this numbering.
        const int j = (i + 1) % 4;
        float e[3], p[3];
        // The edge is reversed together with the front normal, which keeps the side normals
        // pointing outwards for both windings.
        if (s > 0.0f) occSub(quad + 4 * i, quad + 4 * j, e);
        else occSub(quad + 4 * j, quad + 4 * i, e);
        occCross(r[i], e, p);
        occNormalise(p);
        float* pl = out + 4 * (1 + i);
        pl[0] = p[0];
        pl[1] = p[1];
        pl[2] = p[2];
        pl[3] = occDot(p, quad + 4 * i);
    }
    // The planes are written only after every check has passed, so a refused quad leaves the
    // caller's array untouched.
    std::memcpy(planes, out, sizeof out);
    return true;
}

void sOccluder::inflateVolume(const float* pj, uint32_t mask, float* q, float* pi) {
    auto corner = [q](int i) { return q + 4 * ((i + 4) % 4); };
    int a = -1, b = -1, plane = 0;
    // Two neighbouring corners behind j: a and b are the ends of the hidden edge and plane is the
    // side plane through it. Mask 6 has bits 1 and 2 set, so the edge runs from corner 1 to 2 and
    // belongs to plane 2. A single corner or two opposite ones match neither switch and change
    // nothing.
    switch (mask) {
    case 3: a = 0, b = 1, plane = 1; break;
    case 6: a = 1, b = 2, plane = 2; break;
    case 12: a = 2, b = 3, plane = 3; break;
    case 9: a = 3, b = 0, plane = 4; break;
    default: break;
    }
    if (a >= 0) {
        float da[3], db[3], ta, tb;
        // Each corner slides outwards along the edge that joins it to its visible neighbour. Those
        // two edges only get longer on their own lines, so their side planes stay valid and just
        // one plane is rebuilt.
        occSub(corner(a), corner(a - 1), da);
        occSub(corner(b), corner(b + 1), db);
        if (!occSearchSide(pj, corner(a), da, &ta) || !occSearchSide(pj, corner(b), db, &tb)) return;
        float ma[3], mb[3], e[3], e2[3];
        for (int c = 0; c < 3; ++c) {
            ma[c] = ta * da[c];
            mb[c] = tb * db[c];
        }
        occSub(corner(a), corner(b), e);
        for (int c = 0; c < 3; ++c) e2[c] = (ma[c] - mb[c]) + e[c];
        // The moved corners have crossed over or met, which would turn the edge round and the
        // plane inside out.
        if (occDot(e2, e) <= 0.0f) return;
        float n[3];
        if (!occRebuiltNormal(pi + 4 * plane, e, e2, n)) return;
        for (int c = 0; c < 3; ++c) {
            corner(a)[c] += ma[c];
            corner(b)[c] += mb[c];
        }
        float* pl = pi + 4 * plane;
        pl[0] = n[0];
        pl[1] = n[1];
        pl[2] = n[2];
        pl[3] = occDot(n, corner(a));
        return;
    }
    int o = -1;
    // Three corners behind j: o is the one still outside. Mask 14 has bits 1 to 3 set, so o is 0.
    switch (mask) {
    case 14: o = 0; break;
    case 13: o = 1; break;
    case 11: o = 2; break;
    case 7: o = 3; break;
    default: return;
    }
    float d[3][3], t[3], m[3][3];
    for (int k = 0; k < 3; ++k) {
        // All three corners move straight away from o, so the two edges that meet at o keep their
        // lines and their planes.
        occSub(corner(o + 1 + k), corner(o), d[k]);
        if (!occSearchSide(pj, corner(o + 1 + k), d[k], &t[k])) return;
        for (int c = 0; c < 3; ++c) m[k][c] = t[k] * d[k][c];
    }
    float e1[3], e1b[3], e2[3], e2b[3];
    occSub(corner(o + 2), corner(o + 1), e1);
    occSub(corner(o + 3), corner(o + 2), e2);
    for (int c = 0; c < 3; ++c) {
        e1b[c] = (m[1][c] - m[0][c]) + e1[c];
        e2b[c] = (m[2][c] - m[1][c]) + e2[c];
    }
    // The two edges not touching o need new planes. For o = 3 they run from corner 0 to 1 and from
    // 1 to 2, which are planes 1 and 2.
    const int p1 = 1 + (o + 1) % 4, p2 = 1 + (o + 2) % 4;
    float n1[3], n2[3];
    // Both normals are computed before a corner moves, so a failure here leaves the quad and the
    // planes in step.
    if (!occRebuiltNormal(pi + 4 * p1, e1, e1b, n1) || !occRebuiltNormal(pi + 4 * p2, e2, e2b, n2)) return;
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) corner(o + 1 + k)[c] += m[k][c];
    const float* mid = corner(o + 2);
    for (int c = 0; c < 3; ++c) {
        pi[4 * p1 + c] = n1[c];
        pi[4 * p2 + c] = n2[c];
    }
    pi[4 * p1 + 3] = occDot(n1, mid);
    pi[4 * p2 + 3] = occDot(n2, mid);
}

uint32_t sOccluder::setupView(const float* m, const float* mi) {
    if (!mUseOccluder || !m || !mi || occIsIdentity(m) || !mpPlanes) return 0;
    cSystemLock lock(this);
    // Numbers start at 1. mRanges[0] stays empty and gives the first view a start of 0, and each
    // later view begins where the one before it ended.
    const uint32_t n = ++mInfoCount;
    if (n > kMaxViews) return 0;
    mRanges[n].mFirst = mRanges[n].mEnd = mRanges[n - 1].mEnd;
    // A mover matrix other than the identity replaces the offset; the two are never combined.
    const float* t = !occIsIdentity(mMover) ? mMover : mOffset;
    const bool plain = occIsIdentity(t);

    float quads[kMaxOccluders][16];
    float planes[kMaxOccluders][20];
    uint32_t count = 0;
    auto candidate = [&](const vector3* corners) {
        if (count >= kMaxOccluders) return;
        float* q = quads[count];
        for (int i = 0; i < 4; ++i) {
            const float p[3] = {corners[i].x, corners[i].y, corners[i].z};
            if (plain) {
                q[4 * i] = p[0], q[4 * i + 1] = p[1], q[4 * i + 2] = p[2];
            } else {
                float h[4];
                occProject(p, t, h);
                const float iw = h[3] != 0.0f ? 1.0f / h[3] : 0.0f;
                q[4 * i] = h[0] * iw, q[4 * i + 1] = h[1] * iw, q[4 * i + 2] = h[2] * iw;
            }
            q[4 * i + 3] = 0.0f;
        }
        // The count moves on only when a volume was built, so the next candidate overwrites a
        // refused one.
        if (buildQuadVolume(q, m, mi, planes[count])) ++count;
    };
    // Units first: a resource with many quads fills only what is left.
    for (uint32_t i = 0; i < mOccluderCount && count < kMaxOccluders; ++i)
        if (mpUnits[i] && (mpUnits[i]->mUnitFlags & cUnit::FLAG_DISP)) candidate(mpUnits[i]->mQuad);
    if (mpOccluder)
        for (uint32_t i = 0; i < mpOccluder->mOccluderCount && count < kMaxOccluders; ++i)
            candidate(mpOccluder->mpOccluder[i].mQuad);

    Range& r = mRanges[n];
    for (uint32_t i = 0; i < count; ++i) {
        bool dropped = false;
        if (mInflateOccluder) {
            // Growth works on a copy of the corners, but it changes planes[i] itself, so later
            // quads are tested against volumes that have already grown.
            float copy[16];
            std::memcpy(copy, quads[i], sizeof copy);
            for (int c = 0; c < 4; ++c) copy[4 * c + 3] = 0.0f;
            for (uint32_t j = 0; j < count && !dropped; ++j) {
                // The corners lie on their own planes, so a test against itself could drop the
                // quad.
                if (j == i) continue;
                const uint32_t mask = getQuadCornersInVolume(copy, planes[j]);
                // All four corners are behind j: whatever this quad hides, j hides as well, and
                // its five planes would be wasted.
                if (mask == 15) dropped = true;
                else inflateVolume(planes[j], mask, copy, planes[i]);
            }
        } else {
            for (uint32_t j = 0; j < count && !dropped; ++j)
                dropped = j != i && isQuadInVolume(quads[i], planes[j]);
        }
        if (dropped) continue;
        if (uint32_t(r.mEnd) + 5 > kMaxPlanes) break;   // the store is full: keep what fits
        std::memcpy(mpPlanes[r.mEnd], planes[i], sizeof planes[i]);
        r.mEnd = uint16_t(r.mEnd + 5);
    }
    if (r.mEnd == r.mFirst) {
        // A view without volumes gives its number back, so the next call reuses it and the ranges
        // stay consecutive.
        --mInfoCount;
        return 0;
    }
    return n;
}

bool sOccluder::isSphereHidden(const float* s, const float* planes) {
    for (int i = 0; i < 5; ++i) {
        const float* p = planes + 4 * i;
        // The planes have unit normals, so the radius adds directly to the distance. With n . c =
        // 4 and d = 6, a radius of 2 is still hidden and 2.5 is not.
        if (p[0] * s[0] + p[1] * s[1] + p[2] * s[2] + s[3] > p[3]) return false;
    }
    return true;
}

bool sOccluder::isOBBHidden(const float* o, const float* planes) {
    for (int i = 0; i < 5; ++i) {
        const float* p = planes + 4 * i;
        const float c = p[0] * o[12] + p[1] * o[13] + p[2] * o[14];
        float r = 0;
        // Each axis row is projected on the normal and scaled by its half extent from o[16] on.
        // The sum is the box's reach towards the plane.
        for (int a = 0; a < 3; ++a) r += std::fabs(p[0] * o[4 * a] + p[1] * o[4 * a + 1] + p[2] * o[4 * a + 2]) * o[16 + a];
        if (c + r > p[3]) return false;
    }
    return true;
}

bool sOccluder::isAABBHidden(const float* b, const float* planes) {
    for (int i = 0; i < 5; ++i) {
        const float* p = planes + 4 * i;
        float c = 0, r = 0;
        for (int a = 0; a < 3; ++a) {
            // The low corner is at b[0] and the high one at b[4]: 2 and 6 give centre 4 and half
            // 2.
            const float centre = (b[a] + b[4 + a]) * 0.5f, half = b[4 + a] - centre;
            c += p[a] * centre;
            r += std::fabs(p[a] * half);
        }
        if (c + r > p[3]) return false;
    }
    return true;
}

bool sOccluder::isQuadInVolume(const float* quad, const float* planes) {
    return getQuadCornersInVolume(quad, planes) == 15;
}

uint32_t sOccluder::getQuadCornersInVolume(const float* quad, const float* planes) {
    uint32_t mask = 0;
    // Bit i stands for corner i, so 15 means all four. The volume is convex, so the whole quad is
    // then inside.
    for (int i = 0; i < 4; ++i)
        if (occPointInVolume(quad + 4 * i, planes)) mask |= 1u << i;
    return mask;
}

void sOccluder::reset() {
    cSystemLock lock(this);
    // Refused calls past the limit still raise mInfoCount, so it is clamped before it is used as
    // an index. The last view's end plane divided by 5 is the volume count of the entire frame.
    const uint32_t views = mInfoCount < kMaxViews ? mInfoCount : kMaxViews;
    mLast.mViews = views;
    mLast.mVolumes = mRanges[views].mEnd / 5u;
    mLast.mHidden = std::atomic_ref<uint32_t>(mHidden).exchange(0, std::memory_order_relaxed);
    mInfoCount = 0;
}

// Only the total matters and nothing else is published through it, so relaxed order is enough.
void sOccluder::countHidden() { std::atomic_ref<uint32_t>(mHidden).fetch_add(1, std::memory_order_relaxed); }

void sOccluder::notify(uintptr_t, uintptr_t offset) {
    const auto* v = reinterpret_cast<const float*>(offset);
    // setupView reads the matrix under the lock on job threads.
    cSystemLock lock(this);
    // The second argument carries a pointer to three floats. Null leaves the identity, which
    // removes the offset.
    occSetIdentity(mOffset);
    if (v) {
        mOffset[12] = v[0];
        mOffset[13] = v[1];
        mOffset[14] = v[2];
    }
}

void sOccluder::setMoverMatrix(const float* m16) {
    if (!m16) return;
    cSystemLock lock(this);
    std::memcpy(mMover, m16, sizeof mMover);
}

bool sOccluder::addOccluder(uOccluder* unit) {
    if (!unit) return false;
    cSystemLock lock(this);
    if (!acceptsUnit()) return false;
    mpUnits[mOccluderCount++] = unit;
    return true;
}

void sOccluder::removeOccluder(uOccluder* unit) {
    cSystemLock lock(this);
    for (uint32_t i = 0; i < mOccluderCount; ++i) {
        if (mpUnits[i] != unit) continue;
        // The last unit fills the gap, so the order of the units is not kept.
        mpUnits[i] = mpUnits[--mOccluderCount];
        mpUnits[mOccluderCount] = nullptr;
        return;
    }
}

namespace {
KxObject* occluderGet(void* o, uint32_t) { return static_cast<sOccluder*>(o)->getOccluder(); }
void occluderSet(void* o, KxObject* v, uint32_t) {
    static_cast<sOccluder*>(o)->setOccluder(v ? kxCast<rOccluder>(v) : nullptr);
}
} // namespace

void sOccluder::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    list->addMarker(PT_GROUP, "setting", 6);
    list->addField(this, PT_BOOL, "mUseOccluder", &mUseOccluder);
    list->addField(this, PT_BOOL, "mInflateOccluder", &mInflateOccluder);
    list->addField(this, PT_U32, "mDrawMode", &mDrawMode);
    KxPropertyNode n;
    // The resource goes through accessors so that a change from the property list reaches
    // setOccluder and its reference counting.
    n.initCustomAccessor(this, "mpOccluder", "resource", kxPropFn(&occluderGet), kxPropFn(&occluderSet), 0x80, nullptr,
                         nullptr);
    list->addProperty(n);
    list->addField(this, PT_F32, "mDiv", &mDiv);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "debug", 6);
    list->addField(this, PT_U32, "mInfoCount", &mInfoCount, 1);
    list->addField(this, PT_BOOL, "mDebug", &mDebug);
    list->addMarker(PT_GROUPEND, nullptr);
}

void sOccluder::setOccluder(rOccluder* occluder) {
    // Passing the resource already held must not drop its last reference, hence the order.
    if (occluder) occluder->addRef();
    if (mpOccluder) mpOccluder->release();
    mpOccluder = occluder;
}

uint32_t sOccluder::resourceQuadCount() const { return mpOccluder ? mpOccluder->mOccluderCount : 0; }

bool sOccluder::acceptsUnit() const {
    if (mOccluderCount >= kMaxOccluders) return false;
    // The sum must leave room for one more: 20 units and 11 quads make 31 and pass, 12 quads make
    // 32 and do not. It takes no lock itself; addOccluder holds one so that the check and the
    // append go together.
    return uint64_t(mOccluderCount) + resourceQuadCount() <= kMaxOccluders - 1;
}
