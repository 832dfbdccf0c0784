/*
 * Loads a convex hull into three flat arrays and writes it back. The neighbour table is a
 * rectangle of mRowWidth slots per vertex, of which the vertex's count tells how many are in use.
 * load checks the head, empties the hull and fills it in stream order, checking sizes and
 * neighbour indices on the way; later failures empty it again through unload.
 */
#include "engine/collision/rConvexHull.h"

#include "engine/collision/KxCollisionRead.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxEndian.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rConvexHull, cResource)

namespace {

// Gives null for n 0 as well as for a failed allocation, so callers test the count together with
// the pointer. No constructors run, which limits T to plain data.
template <class T>
T* hulAllocArray(uint64_t n) {
    return n ? static_cast<T*>(rConvexHull::DTI.getAllocator()->alloc(size_t(n) * sizeof(T), 16)) : nullptr;
}

// Takes the pointer by reference to null it, so unload can run any number of times.
template <class T>
void hulFreeArray(T*& p) {
    if (p) rConvexHull::DTI.getAllocator()->free(p);
    p = nullptr;
}

// The buffer holds 16 bytes, so n must not be above 4.
bool hulReadFloats(KxDataReader& r, float* out, uint32_t n) {
    uint8_t b[16];
    if (!nCollision::readBytes(r, b, 4 * n)) return false;
    for (uint32_t i = 0; i < n; ++i) out[i] = loadLE<float>(b + 4 * i);
    return true;
}

} // namespace

rConvexHull::rConvexHull() { mAttr = 22; }

rConvexHull::~rConvexHull() { unload(); }

void rConvexHull::unload() {
    hulFreeArray(mpVertices);
    hulFreeArray(mpNeighbourCounts);
    hulFreeArray(mpNeighbours);
    mVertexNum = 0;
    mRowWidth = 0;
    mBoxMin = mBoxMax = {0.0f, 0.0f, 0.0f, 0.0f};
    mSphere = {{0.0f, 0.0f, 0.0f}, 0.0f};
}

bool rConvexHull::load(KxStream* stream) {
    if (!stream) return false;
    KxDataReader r(stream, 4096);
    uint8_t b[16];
    // Only the low byte of the version is compared.
    if (!nCollision::readBytes(r, b, 8) || loadLE<uint32_t>(b) != kMagic || b[4] != kVersion) return false;
    // Comes after the head check, so a stream of another kind leaves the present hull alone.
    unload();
    auto fail = [this] {
        unload();
        return false;
    };
    if (!nCollision::readBytes(r, b, 4)) return fail();
    const uint32_t n = loadLE<uint32_t>(b);
    // Vertices and counts first, then the row width: each must fit.
    if (!nCollision::fitsLeft(r, n, 12 + 4)) return fail();
    mpVertices = hulAllocArray<vector3>(n);
    mpNeighbourCounts = hulAllocArray<uint32_t>(n);
    if (n && (!mpVertices || !mpNeighbourCounts)) return fail();
    mVertexNum = n;
    float f[4];
    for (uint32_t i = 0; i < n; ++i) {
        if (!hulReadFloats(r, f, 3)) return fail();
        mpVertices[i] = {f[0], f[1], f[2], 0.0f};
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (!nCollision::readBytes(r, b, 4)) return fail();
        mpNeighbourCounts[i] = loadLE<uint32_t>(b);
    }
    if (!nCollision::readBytes(r, b, 4)) return fail();
    const uint32_t k = loadLE<uint32_t>(b);
    // The table takes at most four times the bytes left; a row holds at
    // most K neighbours, each a vertex.
    if (uint64_t(n) * k > nCollision::bytesLeft(r)) return fail();
    mpNeighbours = hulAllocArray<uint32_t>(uint64_t(n) * k);
    if (n && k && !mpNeighbours) return fail();
    // Slots past a vertex's count stay 0, but 0 is also a valid vertex, so readers must stop at
    // the count and not at a zero.
    if (mpNeighbours) std::memset(mpNeighbours, 0, size_t(n) * k * 4);
    mRowWidth = k;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = mpNeighbourCounts[i];
        if (c > k || !nCollision::fitsLeft(r, c, 4)) return fail();
        for (uint32_t j = 0; j < c; ++j) {
            if (!nCollision::readBytes(r, b, 4)) return fail();
            const uint32_t v = loadLE<uint32_t>(b);
            if (v >= n) return fail();
            // With a row width of 6, neighbour 1 of vertex 2 lands in slot 2 * 6 + 1 = 13, where
            // getNeighbours(2)[1] finds it.
            mpNeighbours[size_t(i) * k + j] = v;
        }
    }
    // The maximum comes before the minimum in the stream, and save keeps that order.
    if (!hulReadFloats(r, f, 3)) return fail();
    mBoxMax = {f[0], f[1], f[2], 0.0f};
    if (!hulReadFloats(r, f, 3)) return fail();
    mBoxMin = {f[0], f[1], f[2], 0.0f};
    if (!hulReadFloats(r, f, 4)) return fail();
    mSphere = {{f[0], f[1], f[2]}, f[3]};
    return true;
}

// Writes only the used slots of each row. The row width goes out with them, so that loading
// rebuilds the same table layout.
bool rConvexHull::save(KxStream* stream) {
    if (!stream) return false;
    KxDataWriter w(stream, 4096, 4096);
    w.writeU32(mMagic);
    w.writeU32(mVersion);
    w.writeU32(mVertexNum);
    for (uint32_t i = 0; i < mVertexNum; ++i) {
        w.writeF32(mpVertices[i].x);
        w.writeF32(mpVertices[i].y);
        w.writeF32(mpVertices[i].z);
    }
    for (uint32_t i = 0; i < mVertexNum; ++i) w.writeU32(mpNeighbourCounts[i]);
    w.writeU32(mRowWidth);
    for (uint32_t i = 0; i < mVertexNum; ++i)
        for (uint32_t j = 0; j < mpNeighbourCounts[i]; ++j) w.writeU32(getNeighbours(i)[j]);
    for (float v : {mBoxMax.x, mBoxMax.y, mBoxMax.z, mBoxMin.x, mBoxMin.y, mBoxMin.z, mSphere.pos.x, mSphere.pos.y,
                    mSphere.pos.z, mSphere.r})
        w.writeF32(v);
    return nCollision::finishWrite(w);
}
