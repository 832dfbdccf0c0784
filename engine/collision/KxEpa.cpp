// The expanding polytope of the penetration queries.
#include "engine/collision/KxEpa.h"

#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxGjk.h"
#include "engine/collision/KxMinkowski.h"
#include "engine/core/KxAllocator.h"

#include <cstring>

using namespace kxcontact;

// Turns the final simplex of an overlapping pair into the direction and depth of least penetration
// by growing a polytope of support points. build makes a starting polytope of four to eight faces,
// and expand then takes the nearest face, asks for a support point along its normal and replaces
// the faces that the point lies beyond. faceList stays sorted by mSeparation, so its head is the
// next face to try. Vertices, faces and list nodes share one block, which build takes anew, so
// pointers from an earlier build no longer hold. expand needs a build before it, and getDepth and
// getFootWeights report the face expand took last.
KX_IMPLEMENT_CLASS(KxCollisionEpa, KxObject)

namespace {

// A squared length: at magnitude 1 and above, edges shorter than about 0.001 are refused.
constexpr float kShortEdgeSq = 1.0000001e-6f;
// Converged when the support along the face's normal lies within 1e-4 of
// the face's own depth beyond it (and within rounding of the polytope's
// magnitude for faces through the origin).
constexpr float kStopRelative = 1e-4f;
constexpr float kStopMagnitude = 1e-6f;
constexpr float kHalfTurnSin = 0.25881904f;   // sin(pi/12): turns of 30 degrees
constexpr float kHalfTurnCos = 0.96592583f;

// Rounds up to a multiple of 16: 1 and 16 give 16, 17 gives 32. Sizes cut this way keep each item
// on the 16-byte alignment asked of the allocator.
constexpr uint32_t round16(uint32_t n) { return (n + 15u) & ~15u; }
constexpr uint32_t kVertexBytes = round16(sizeof(EpaVertex));
constexpr uint32_t kFaceBytes = round16(sizeof(EpaFace));
constexpr uint32_t kNodeBytes = round16(sizeof(EpaNode));

// v turned by the unit quaternion (axis * sin, cos).
vector3 rotate(const vector3& v, const vector3& axis, float s, float c) {
    // The quaternion product written out as v + c*t + u x t with t = 2(u x v). It is a pure
    // rotation only while axis is unit and s, c are the sine and cosine of half the angle.
    const vector3 u = scale(axis, s);
    const vector3 t = scale(cross(u, v), 2.0f);
    return add(add(v, scale(t, c)), cross(u, t));
}

} // namespace

// ---------------------------------------------------------------------------
// Block and lists

bool EpaBlock::acquire(uint32_t bytes) {
    // The old block goes first, so a repeated acquire does not leak it. On failure capacity stays
    // 0 and later cuts return null.
    release();
    allocator = kxGetAllocator(kGlobalCategory);
    block = allocator ? static_cast<uint8_t*>(allocator->alloc(bytes, 16)) : nullptr;
    capacity = block ? bytes : 0;
    used = 0;
    return block != nullptr;
}

// The pointer is cleared after the free because the destructors of KxCollisionEpa and of EpaBlock
// both end up here; the second call finds nothing to free.
void EpaBlock::release() {
    if (block && allocator) allocator->free(block);
    block = nullptr;
    used = capacity = 0;
}

void* EpaBlock::cut(uint32_t bytes) {
    bytes = round16(bytes);
    // used never passes capacity, so the subtraction cannot wrap. The memory handed out is not
    // initialised.
    if (!block || bytes > capacity - used) return nullptr;
    void* p = block + used;
    used += bytes;
    return p;
}

// Forgets the nodes, the spare ones included, without touching them. It has to run whenever the
// block is replaced, or freeNodes would still lead into released memory.
void EpaList::clear(EpaBlock* b) {
    pool = b;
    head = tail = freeNodes = nullptr;
    count = 0;
}

// Spare nodes are used before new ones are cut, since the block cannot take single items back. The
// list holds the item's pointer and does not own it.
EpaNode* EpaList::takeNode(void* item) {
    EpaNode* n = freeNodes;
    if (n) freeNodes = n->next;
    else n = static_cast<EpaNode*>(pool->cut(kNodeBytes));
    if (!n) return nullptr;
    n->item = item;
    n->prev = n->next = nullptr;
    return n;
}

bool EpaList::pushFront(void* item) {
    EpaNode* n = takeNode(item);
    if (!n) return false;
    n->next = head;
    if (head) head->prev = n;
    else tail = n;
    head = n;
    ++count;
    return true;
}

bool EpaList::pushBack(void* item) { return insertAt(nullptr, item); }

bool EpaList::insertAt(EpaNode* before, void* item) {
    // Inserting before the head goes through pushFront, so before->prev is non-null in the last
    // branch. With an empty list and a null before, the tail branch sets both ends.
    if (before == head && before) return pushFront(item);
    EpaNode* n = takeNode(item);
    if (!n) return false;
    if (!before) {
        n->prev = tail;
        if (tail) tail->next = n;
        else head = n;
        tail = n;
    } else {
        n->prev = before->prev;
        n->next = before;
        before->prev->next = n;
        before->prev = n;
    }
    ++count;
    return true;
}

void* EpaList::popFront() {
    EpaNode* n = head;
    if (!n) return nullptr;
    head = n->next;
    if (head) head->prev = nullptr;
    else tail = nullptr;
    --count;
    void* item = n->item;
    // The node joins this list's own spares, chained through next; the item itself is left alone
    // and handed to the caller.
    n->next = freeNodes;
    freeNodes = n;
    return item;
}

// ---------------------------------------------------------------------------
// Face helpers

void EpaFace::update(const vector3& ref) {
    // The face's plane: its outward unit normal, the signed distance of the
    // reference point below it (positive inside) and that point's foot on
    // it. The nearest plane of a polytope round the point is the face of
    // least penetration, and the foot lies in that face.
    record = freshHitInfo();
    const vector3 raw = cross(sub(c[1]->w, c[0]->w), sub(c[2]->w, c[0]->w));
    const float l = floatSqrt(lengthSq(raw));
    // Set ahead of the early return, so a face without a plane also counts as live.
    removed = 0;
    if (!(l > 0.0f)) return;   // no plane: it sorts last and is never taken
    const vector3 n = scale(raw, 1.0f / l);
    // With the reference point at the origin and a face in the plane x = 2 facing outward, n is
    // (1, 0, 0), d is 2 and the foot is (2, 0, 0).
    const float d = dot(n, sub(c[0]->w, ref));
    record.mNormal = n;
    record.mSeparation = d;
    record.mPos = add(ref, scale(n, d));
}

void EpaFace::orient(const vector3& interior) {
    // Corners turn so that their cross product points away from the inside.
    const vector3 n = cross(sub(c[1]->w, c[0]->w), sub(c[2]->w, c[0]->w));
    // The swap renumbers edges 0 and 2, so a face must be oriented before those edges are linked.
    // Edge 1 joins the same two corners either way.
    if (dot(n, sub(interior, c[0]->w)) > 0.0f) {
        EpaVertex* t = c[1];
        c[1] = c[2];
        c[2] = t;
    }
}

void linkFaceEdge(EpaFace* f, uint32_t k, EpaFace* g, uint32_t j) {
    // Edge j of g may still be joined to another face. That face's link back is cut first, so it
    // does not go on pointing at g after g has changed partner.
    if (EpaFace* old = g->neighbour[j]; old && old != f) {
        const uint32_t e = g->neighbourEdge[j];
        if (old->neighbour[e] == g) old->neighbour[e] = nullptr;
    }
    f->neighbour[k] = g;
    f->neighbourEdge[k] = static_cast<uint8_t>(j);
    g->neighbour[j] = f;
    g->neighbourEdge[j] = static_cast<uint8_t>(k);
}

namespace {

// Clears only the neighbours' links to f. f keeps its own links, which floodSilhouette still needs
// to cross its edges after the face is removed.
void unlinkFace(EpaFace* f) {
    for (uint32_t k = 0; k < 3; ++k) {
        EpaFace* g = f->neighbour[k];
        if (g && g->neighbour[f->neighbourEdge[k]] == f) g->neighbour[f->neighbourEdge[k]] = nullptr;
    }
}

// Compares corner pointers in both directions, so adjoining faces must share the same EpaVertex
// objects; equal coordinates are not enough.
bool sameEdge(const EpaFace* f, uint32_t k, const EpaFace* g, uint32_t j) {
    const EpaVertex* a = f->c[k];
    const EpaVertex* b = f->c[(k + 1) % 3];
    const EpaVertex* c = g->c[j];
    const EpaVertex* d = g->c[(j + 1) % 3];
    return (a == c && b == d) || (a == d && b == c);
}

} // namespace

// Each pass writes only the side of faces[i]; the other side is written when the loop reaches that
// face. An edge without a partner keeps what it had, so the faces must come in with null links.
void linkInitialFaces(EpaFace* const* faces, int n) {
    for (int i = 0; i < n; ++i) {
        for (uint32_t k = 0; k < 3; ++k) {
            for (int o = 0; o < n; ++o) {
                if (o == i) continue;
                bool found = false;
                for (uint32_t j = 0; j < 3 && !found; ++j) {
                    if (sameEdge(faces[i], k, faces[o], j)) {
                        faces[i]->neighbour[k] = faces[o];
                        faces[i]->neighbourEdge[k] = static_cast<uint8_t>(j);
                        found = true;
                    }
                }
                if (found) break;
            }
        }
    }
}

// Fills order with indices and leaves faces as it is. Separations 3, 1, 2 give first 1, 0, 2 and
// then the final order 1, 2, 0.
void sortFacesByDistance(EpaFace* const* faces, int n, int* order) {
    for (int i = 0; i < n; ++i) order[i] = i;
    // Selection of the nearest, moving the others back in order, so that
    // equal distances keep the older face first.
    for (int i = 0; i < n; ++i) {
        int best = i;
        for (int j = i + 1; j < n; ++j) {
            if (faces[order[j]]->record.mSeparation < faces[order[best]]->record.mSeparation) best = j;
        }
        const int picked = order[best];
        for (int j = best; j > i; --j) order[j] = order[j - 1];
        order[i] = picked;
    }
}

namespace {

void setFace(EpaFace* f, EpaVertex* a, EpaVertex* b, EpaVertex* c) {
    f->c[0] = a;
    f->c[1] = b;
    f->c[2] = c;
}

} // namespace

// The faces leave out p3, p0, p2 and p1 in turn. Whether this winding points outward depends on
// how the four points lie, so placeFaces has to orient the faces afterwards.
void buildTetrahedron(EpaFace* const* f, EpaVertex* p0, EpaVertex* p1, EpaVertex* p2, EpaVertex* p3) {
    setFace(f[0], p0, p2, p1);
    setFace(f[1], p1, p2, p3);
    setFace(f[2], p0, p1, p3);
    setFace(f[3], p0, p3, p2);
}

// Three faces meet at each apex. The triangle p0, p1, p2 is the equator inside the solid and gets
// no face of its own.
void buildBipyramid(EpaFace* const* f, EpaVertex* p0, EpaVertex* p1, EpaVertex* p2, EpaVertex* apex1,
                    EpaVertex* apex2) {
    setFace(f[0], p0, apex1, p1);
    setFace(f[1], p1, apex1, p2);
    setFace(f[2], p0, p2, apex1);
    setFace(f[3], p0, p1, apex2);
    setFace(f[4], p1, p2, apex2);
    setFace(f[5], p0, apex2, p2);
}

// Each face takes one corner from each of the pairs a/a2, b/b2 and c/c2, which makes the eight
// combinations. The two corners of a pair never share a face, so they should lie opposite each
// other.
void buildOctahedron(EpaFace* const* f, EpaVertex* a, EpaVertex* a2, EpaVertex* b, EpaVertex* b2, EpaVertex* c,
                     EpaVertex* c2) {
    setFace(f[0], a, b, c);
    setFace(f[1], b, c, a2);
    setFace(f[2], a, b, c2);
    setFace(f[3], b, a2, c2);
    setFace(f[4], a, b2, c);
    setFace(f[5], c, b2, a2);
    setFace(f[6], a, c2, b2);
    setFace(f[7], c2, a2, b2);
}

// For each face, the origin must not lie on the other side of its plane from the fourth corner. A
// zero product passes, so an origin on a face counts as inside.
bool isOriginInTetrahedron(const vector3& a, const vector3& b, const vector3& c, const vector3& d) {
    const vector3* p[4] = {&a, &b, &c, &d};
    static constexpr int kFaces[4][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 3, 1}, {1, 2, 3, 0}};
    for (const auto& f : kFaces) {
        const vector3& q = *p[f[0]];
        const vector3 n = cross(sub(*p[f[1]], q), sub(*p[f[2]], q));
        const float origin = -dot(n, q);
        const float fourth = dot(n, sub(*p[f[3]], q));
        if (origin * fourth < 0.0f) return false;
    }
    return true;
}

// Face connection of the merge: h's side edges 0 (c0, c1) and 2 (c2, c0)
// meet the new faces that share c1 or c2 with it.
void connectNewFace(EpaFace* h, EpaNode* first) {
    // Relies on c[0] being the new support point in every face of the list, which orient leaves in
    // place. If h is (p, u, v) and q is (p, v, w), then q's c[1] equals h's c[2], and h's edge 2
    // is joined to q's edge 0.
    for (EpaNode* n = first; n && (!h->neighbour[0] || !h->neighbour[2]); n = n->next) {
        EpaFace* q = static_cast<EpaFace*>(n->item);
        if (q->c[1] == h->c[1]) linkFaceEdge(h, 0, q, 0);
        else if (q->c[2] == h->c[1]) linkFaceEdge(h, 0, q, 2);
        else if (q->c[1] == h->c[2]) linkFaceEdge(h, 2, q, 0);
        else if (q->c[2] == h->c[2]) linkFaceEdge(h, 2, q, 2);
    }
}

// ---------------------------------------------------------------------------
// KxCollisionEpa

uint32_t KxCollisionEpa::defaultBlockBytes() {
    // The block is sized for the largest of the three totals, not their sum, and all three kinds
    // of item draw on it. At 48, 96 and 16 bytes an item, each total is 30720.
    const uint32_t v = 640u * kVertexBytes, f = 320u * kFaceBytes, n = 1920u * kNodeBytes;
    return v > f ? (v > n ? v : n) : (f > n ? f : n);
}

KxCollisionEpa::KxCollisionEpa() : KxCollisionEpa(defaultBlockBytes(), kDefaultStack) {}

// The entry count is capped because silhouetteStack is a fixed array of kDefaultStack entries. No
// memory is taken until build.
KxCollisionEpa::KxCollisionEpa(uint32_t blockBytes, uint32_t stackEntries)
    : mBlockBytes(blockBytes), mStackEntries(stackEntries < kDefaultStack ? stackEntries : kDefaultStack) {
    referencePoint = kZeroVector;
    vertexList.clear(&block);
    faceList.clear(&block);
    freeFaceList.clear(&block);
    newFaceList.clear(&block);
}

KxCollisionEpa::~KxCollisionEpa() { block.release(); }

EpaFace* KxCollisionEpa::allocFace() {
    EpaFace* f = static_cast<EpaFace*>(freeFaceList.popFront());
    if (!f) f = static_cast<EpaFace*>(block.cut(kFaceBytes));
    // A recycled face still carries old links and its removed flag. Clearing it stops a later walk
    // from following them.
    if (f) std::memset(static_cast<void*>(f), 0, sizeof(EpaFace));
    return f;
}

EpaVertex* KxCollisionEpa::newVertex() { return static_cast<EpaVertex*>(block.cut(kVertexBytes)); }

// The two support points are read from the difference right after the query, before another query
// can replace them.
bool KxCollisionEpa::addSupportVertex(const vector3& dir, EpaVertex* vertex) {
    if (!vertex) return false;
    difference->getSupportMarginMinkowski(vertex->w, dir);
    vertex->w.w = 0.0f;
    vertex->pA = difference->supportA;
    vertex->pB = difference->supportB;
    return true;
}

bool KxCollisionEpa::pushFaces(EpaFace* const* faces, const int* order, int n) {
    // Pushed from farthest to nearest, so the nearest face ends up at the head.
    for (int i = n - 1; i >= 0; --i) {
        if (!faceList.pushFront(faces[order[i]])) return false;
    }
    return true;
}

void KxCollisionEpa::placeFaces(EpaFace* const* faces, int n) {
    // The mean of the starting corners lies inside every later polytope,
    // which only grows: the faces turn outward from it, whether or not the
    // origin lies on the boundary.
    vector3 sum = kZeroVector;
    float magSq = 0.0f;
    for (int i = 0; i < n; ++i)
        for (const EpaVertex* c : faces[i]->c) {
            sum = add(sum, c->w);
            magSq = floatMax(magSq, lengthSq(sub(c->w, referencePoint)));
        }
    // A corner is summed once for each face it belongs to. In a bipyramid the three equator
    // corners count four times and the two apexes three times, 18 = 3 * 6 in all. The weights are
    // positive, so the mean stays within the corners' hull.
    interiorPoint = scale(sum, 1.0f / float(3 * n));
    // The largest distance of a starting corner from the reference point. It scales the tolerances
    // and is not raised as the polytope grows.
    magnitude = floatSqrt(magSq);
    for (int i = 0; i < n; ++i) {
        // update takes the normal from the winding, so the face has to be turned first.
        faces[i]->orient(interiorPoint);
        faces[i]->update(referencePoint);
    }
}

namespace {

// Six times the signed volume of the tetrahedron formed by the origin and the three points.
float det3(const vector3& a, const vector3& b, const vector3& c) { return dot(a, cross(b, c)); }

} // namespace

bool KxCollisionEpa::finishInitial(EpaFace* const* faces, int n) {
    placeFaces(faces, n);
    // A bipyramid or octahedron whose apexes do not straddle its equator is
    // not convex, and its planes would not bound it: the largest
    // tetrahedron of its corners that holds the origin starts instead.
    EpaVertex* corners[6];
    int nc = 0;
    for (int i = 0; i < n; ++i)
        for (EpaVertex* c : faces[i]->c) {
            bool known = false;
            for (int k = 0; k < nc; ++k) known = known || corners[k] == c;
            if (!known && nc < 6) corners[nc++] = c;
        }
    bool convex = true;
    const float slack = 1e-5f * magnitude;
    // Convex here means that no corner lies beyond the plane of a face by more than the slack.
    for (int i = 0; i < n && convex; ++i)
        for (int k = 0; k < nc && convex; ++k)
            convex = dot(faces[i]->record.mNormal, sub(corners[k]->w, faces[i]->c[0]->w)) <= slack;
    int count = n;
    if (!convex) {
        float best = 0.0f;
        int pick[4] = {-1, -1, -1, -1};
        // Tries every choice of four corners: 5 for a bipyramid, 15 for an octahedron.
        for (int a = 0; a < nc; ++a)
            for (int b = a + 1; b < nc; ++b)
                for (int c = b + 1; c < nc; ++c)
                    for (int d = c + 1; d < nc; ++d) {
                        const vector3 pa = sub(corners[a]->w, referencePoint), pb = sub(corners[b]->w, referencePoint),
                                      pc = sub(corners[c]->w, referencePoint), pd = sub(corners[d]->w, referencePoint);
                        const float v = det3(sub(pb, pa), sub(pc, pa), sub(pd, pa));
                        if (!(absFloat(v) > best)) continue;
                        // The origin's share of each corner, by the volumes
                        // it makes in that corner's place.
                        const float shares[4] = {det3(pb, pc, pd), -det3(pa, pc, pd), det3(pa, pb, pd),
                                                 -det3(pa, pb, pc)};
                        bool inside = true;
                        for (const float sh : shares) inside = inside && sh * (v > 0.0f ? 1.0f : -1.0f) >= -1e-5f * absFloat(v);
                        if (!inside) continue;
                        best = absFloat(v), pick[0] = a, pick[1] = b, pick[2] = c, pick[3] = d;
                    }
        if (pick[0] < 0) return false;
        buildTetrahedron(faces, corners[pick[0]], corners[pick[1]], corners[pick[2]], corners[pick[3]]);
        // The tetrahedron reuses the first four faces; the rest become spares for expand.
        for (int i = 4; i < n; ++i) freeFaceList.pushFront(faces[i]);
        count = 4;
        placeFaces(faces, 4);
    }
    // Linking waits until the winding is final, because it records edge numbers.
    linkInitialFaces(faces, count);
    int order[8];
    sortFacesByDistance(faces, count, order);
    return pushFaces(faces, order, count);
}

bool KxCollisionEpa::build(const KxGeomMinkowskiDiffBase* diff, const KxGjkSimplex& simplex) {
    block.release();
    vertexList.clear(&block);
    faceList.clear(&block);
    freeFaceList.clear(&block);
    newFaceList.clear(&block);
    iterationCount = 0;
    referencePoint = kZeroVector;
    for (EpaVertex*& c : lastCorners) c = nullptr;
    lastDistance = 0.0f;
    difference = diff;
    const uint32_t n = simplex.count;
    // Without a block there is no face, and the caller falls back on the
    // closest points; the flag still answers for the simplex.
    const bool fourInside = n == 4 && isOriginInTetrahedron(simplex.w[2], simplex.w[1], simplex.w[0], simplex.w[3]);
    if (!block.acquire(mBlockBytes)) return n == 4 ? fourInside : true;

    EpaVertex* L[4] = {};
    // L holds the simplex in reverse: with three points, w[0] becomes L[2] and w[2] becomes L[0].
    for (uint32_t i = 0; i < n && i < 4; ++i) {
        EpaVertex* vx = newVertex();
        if (!vx || !vertexList.pushFront(vx)) return n == 4 ? fourInside : true;
        vx->w = simplex.w[i];
        vx->pA = simplex.pA[i];
        vx->pB = simplex.pB[i];
        L[n - 1 - i] = vx;
    }
    auto newVertices = [&](EpaVertex** out, int count) {
        for (int i = 0; i < count; ++i) {
            out[i] = newVertex();
            if (!out[i]) return false;
        }
        return true;
    };
    auto newFaces = [&](EpaFace** out, int from, int count) {
        for (int i = from; i < count; ++i) {
            out[i] = allocFace();
            if (!out[i]) return false;
        }
        return true;
    };
    // Emptying the face list makes a later expand return false, while the flag still answers
    // whether the pair overlaps.
    auto giveUp = [&](bool flag) {
        faceList.clear(&block);
        return flag;
    };
    EpaFace* faces[8] = {};
    switch (n) {
    case 2: {
        const vector3 d = sub(L[1]->w, L[0]->w);
        const float ax = absFloat(d.x), ay = absFloat(d.y), az = absFloat(d.z);
        vector3 axis;
        // Takes the axis along which d is smallest, which keeps the cross product below away from
        // zero. For d = (3, 1, 2) that is y.
        if (az <= ax && az <= ay) axis = make(0.0f, 0.0f, 1.0f);
        else if (ay <= ax) axis = make(0.0f, 1.0f, 0.0f);
        else axis = make(1.0f, 0.0f, 0.0f);
        const vector3 e = unitGuarded(cross(d, axis));
        EpaVertex* V[4];
        if (!newVertices(V, 4)) return giveUp(true);
        // Turning d about e keeps f perpendicular to e, so the supports along e and f spread in
        // two independent directions.
        const vector3 f = unitGuarded(rotate(d, e, kHalfTurnSin, kHalfTurnCos));
        addSupportVertex(e, V[0]);
        addSupportVertex(neg(e), V[1]);
        addSupportVertex(f, V[2]);
        addSupportVertex(neg(f), V[3]);
        for (EpaVertex* vx : V) {
            if (!vertexList.pushBack(vx)) return giveUp(true);
        }
        if (!newFaces(faces, 0, 8)) return giveUp(true);
        // The ends of the segment form one opposite pair, and the supports along e and f form the
        // other two.
        buildOctahedron(faces, L[0], L[1], V[0], V[1], V[2], V[3]);
        if (!finishInitial(faces, 8)) return giveUp(true);
        return true;
    }
    case 3: {
        // The triangle becomes the equator, and the supports on both sides of its plane become the
        // apexes.
        const vector3 nn = unitGuarded(cross(sub(L[1]->w, L[0]->w), sub(L[2]->w, L[0]->w)));
        EpaVertex* V[2];
        if (!newVertices(V, 2)) return giveUp(true);
        addSupportVertex(nn, V[0]);
        addSupportVertex(neg(nn), V[1]);
        for (EpaVertex* vx : V) {
            if (!vertexList.pushBack(vx)) return giveUp(true);
        }
        if (!newFaces(faces, 0, 6)) return giveUp(true);
        buildBipyramid(faces, L[0], L[1], L[2], V[0], V[1]);
        if (!finishInitial(faces, 6)) return giveUp(true);
        return true;
    }
    case 4: {
        if (!newFaces(faces, 0, 4)) return giveUp(fourInside);
        buildTetrahedron(faces, L[0], L[1], L[2], L[3]);
        placeFaces(faces, 4);
        linkInitialFaces(faces, 4);
        int order[4];
        sortFacesByDistance(faces, 4, order);
        // The origin on a face: within FLT_EPSILON of the polytope's
        // magnitude of its plane.
        if (absFloat(faces[order[0]]->record.mSeparation) >= FLT_EPSILON * magnitude) {
            if (!pushFaces(faces, order, 4)) return giveUp(fourInside);
            // L is reversed, so these are the same corners in the same order as in the test for
            // fourInside.
            return isOriginInTetrahedron(L[1]->w, L[2]->w, L[3]->w, L[0]->w);
        }
        // The origin lies on a face: an octahedron round it instead.
        for (int i = 0; i < 4; ++i) std::memset(static_cast<void*>(faces[i]), 0, sizeof(EpaFace));
        const vector3 d = sub(L[1]->w, L[0]->w);
        const vector3 g = unitGuarded(rotate(d, make(0.0f, 1.0f, 0.0f), kHalfTurnSin, kHalfTurnCos));
        EpaVertex* V[2];
        if (!newVertices(V, 2)) return giveUp(true);
        addSupportVertex(g, V[0]);
        addSupportVertex(neg(g), V[1]);
        for (EpaVertex* vx : V) {
            if (!vertexList.pushBack(vx)) return giveUp(true);
        }
        if (!newFaces(faces, 4, 8)) return giveUp(true);
        buildOctahedron(faces, L[0], L[1], L[2], L[3], V[0], V[1]);
        if (!finishInitial(faces, 8)) return giveUp(true);
        return true;
    }
    // Any other simplex count reports a hit but leaves no faces, so expand returns false.
    default:
        return true;
    }
}

bool KxCollisionEpa::addHorizonFace(EpaFace* g, uint32_t k, EpaVertex* p, EpaList& newFaces) {
    EpaFace* a = g->neighbour[k];
    const uint32_t j = g->neighbourEdge[k];
    EpaFace* h = allocFace();
    if (!h) return false;
    h->c[0] = p;
    h->c[1] = a->c[j];
    h->c[2] = a->c[(j + 1) % 3];
    // The shortest edge holds at unit magnitude and above, and shrinks with
    // a smaller polytope, whose every edge it would otherwise refuse.
    const float shortSq = magnitude < 1.0f ? kShortEdgeSq * magnitude * magnitude : kShortEdgeSq;
    if (lengthSq(sub(h->c[1]->w, p->w)) < shortSq || lengthSq(sub(h->c[2]->w, p->w)) < shortSq ||
        lengthSq(sub(h->c[2]->w, h->c[1]->w)) < shortSq) {
        // Returning true tells the walk that nothing ran out. unlinkFace has already cleared a's
        // link across this edge, so the edge stays open.
        return true;   // a hole that later walks stop at
    }
    h->orient(interiorPoint);
    h->update(referencePoint);
    // Edge 1 of h is the edge shared with a, whichever way orient has turned the corners.
    linkFaceEdge(h, 1, a, j);
    // Goes in before the first face that is strictly farther, which keeps the list sorted for the
    // merge in expand.
    EpaNode* at = newFaces.head;
    while (at && !(static_cast<EpaFace*>(at->item)->record.mSeparation > h->record.mSeparation)) at = at->next;
    return newFaces.insertAt(at, h);
}

bool KxCollisionEpa::floodSilhouette(EpaFace* face, uint32_t edge, EpaVertex* p, EpaList& newFaces) {
    if (mStackEntries == 0) return false;
    uint32_t top = 0;
    // A depth-first walk outward from one edge of the taken face. Faces that p lies beyond are
    // removed and crossed; the others stay and mark the horizon.
    silhouetteStack[top++] = {face, edge};
    while (top > 0) {
        const StackEntry e = silhouetteStack[--top];
        EpaFace* a = e.face->neighbour[e.edge];
        const uint32_t j = e.face->neighbourEdge[e.edge];
        if (!a) return true;
        if (a->removed) continue;
        // Not beyond a's plane: a stays, and the edge is on the horizon.
        if (!(dot(a->record.mNormal, sub(p->w, referencePoint)) > a->record.mSeparation)) {
            if (!addHorizonFace(e.face, e.edge, p, newFaces)) return false;
            continue;
        }
        unlinkFace(a);
        a->removed = 1;
        // Both remaining edges must fit before either is pushed. A false result makes expand stop
        // with the face it took last.
        if (top + 2 > mStackEntries) return false;
        // The next edge round is pushed last and so crossed first. Entering by j = 1 pushes edge
        // 0, then edge 2, and edge 2 is popped first.
        silhouetteStack[top++] = {a, (j + 2) % 3};
        silhouetteStack[top++] = {a, (j + 1) % 3};
    }
    return true;
}

bool KxCollisionEpa::expand(vector3* outNormal, vector3 outTriA[3], vector3 outTriB[3]) {
    iterationCount = 0;
    float bound = FLT_MAX;   // the least support height seen: the depth lies below it
    EpaFace* takenFace = nullptr;
    for (EpaVertex*& c : lastCorners) c = nullptr;
    vector3 nf = kZeroVector;
    for (;;) {
        EpaFace* f = static_cast<EpaFace*>(faceList.popFront());
        // The flood only flags faces, which stay in the sorted list until they reach its head.
        // They are recycled here and not earlier, so a face still listed is not handed out again.
        while (f && f->removed) {
            freeFaceList.pushFront(f);
            f = static_cast<EpaFace*>(faceList.popFront());
        }
        if (!f) break;
        // The nearest plane lies beyond a support seen already: no face
        // left can be nearer.
        if (bound < f->record.mSeparation) break;
        if (lengthSq(f->record.mNormal) == 0.0f) break;   // only faces without a plane are left
        // The corners are copied out because f itself is recycled below. Vertices are never
        // reused, so these pointers hold until the block is released.
        for (int i = 0; i < 3; ++i) lastCorners[i] = f->c[i];
        takenFace = f;
        lastDistance = f->record.mSeparation;
        lastFoot = f->record.mPos;
        nf = f->record.mNormal;
        // Kept in a local first, so a step that converges uses no vertex from the block.
        EpaVertex p;
        addSupportVertex(nf, &p);
        unlinkFace(f);
        f->removed = 1;
        const float height = dot(sub(p.w, referencePoint), nf);
        // With depth 2 and magnitude 3 the allowance is 0.0002 + 0.000003. A support at height
        // 2.0001 stops the search, and one at 2.01 goes on.
        if (height - lastDistance <= kStopRelative * absFloat(lastDistance) + kStopMagnitude * magnitude) break;
        EpaVertex* pv = newVertex();
        if (!pv) break;
        *pv = p;
        if (!vertexList.pushBack(pv)) break;
        bool room = true;
        for (uint32_t k = 0; k < 3 && room; ++k) room = floodSilhouette(f, k, pv, newFaceList);
        // Only now may f be reused: the floods read its corners and links while allocating new
        // faces, and allocFace clears whatever it takes.
        freeFaceList.pushFront(f);
        // The new faces arrive sorted; one walk merges them.
        EpaNode* pos = faceList.head;
        // pos never moves back, because the new faces come nearest first. Merging 2 and 5 into 1,
        // 4, 6 puts 2 before 4, moves on to 6 and puts 5 before it.
        while (EpaFace* h = static_cast<EpaFace*>(newFaceList.popFront())) {
            // h is compared only with the new faces still waiting. Links are written on both
            // sides, so each pair needs to meet just once.
            connectNewFace(h, newFaceList.head);
            while (pos && !(static_cast<EpaFace*>(pos->item)->record.mSeparation > h->record.mSeparation)) {
                pos = pos->next;
            }
            if (!faceList.insertAt(pos, h)) {
                room = false;
                break;
            }
        }
        if (!room) break;
        // Stops after the 32nd completed step; the result is then the face taken in that step.
        if (++iterationCount > kMaxSteps - 1) break;
        // No later face can improve on a support height already seen. After a height of 2.5, a
        // nearest remaining face at 2.6 ends the loop, and the face taken before it is kept.
        bound = floatMin(bound, height);
    }
    if (!takenFace) {
        *outNormal = kZeroVector;
        return false;
    }
    *outNormal = nf;
    // The support points follow the corner order of getFootWeights, so the same weights give the
    // contact point on A and on B.
    for (int i = 0; i < 3; ++i) {
        outTriA[i] = lastCorners[i]->pA;
        outTriB[i] = lastCorners[i]->pB;
    }
    return true;
}

void KxCollisionEpa::getFootWeights(float outWeights[3]) const {
    // The answer when no face was taken or the triangle has no area: all the weight on the first
    // corner.
    outWeights[0] = 1.0f, outWeights[1] = outWeights[2] = 0.0f;
    if (!lastCorners[0]) return;
    // Areas of the sub-triangles the foot makes, signed along the face;
    // a foot outside (rounding) keeps the part inside.
    const vector3 a = lastCorners[0]->w, b = lastCorners[1]->w, c = lastCorners[2]->w;
    const vector3 n = cross(sub(b, a), sub(c, a));
    // Each weight comes from the sub-triangle opposite its corner. A foot midway between a and b
    // makes w zero and u equal to v, which gives 0.5, 0.5, 0.
    float u = dot(n, cross(sub(b, lastFoot), sub(c, lastFoot)));
    float v = dot(n, cross(sub(c, lastFoot), sub(a, lastFoot)));
    float w = dot(n, cross(sub(a, lastFoot), sub(b, lastFoot)));
    u = floatMax(u, 0.0f), v = floatMax(v, 0.0f), w = floatMax(w, 0.0f);
    const float sum = u + v + w;
    if (!(sum > 0.0f)) return;
    outWeights[0] = u / sum, outWeights[1] = v / sum, outWeights[2] = w / sum;
}
