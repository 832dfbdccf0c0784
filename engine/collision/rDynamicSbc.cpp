/*
 * Reads, checks and writes the skinned collision mesh as a set of tables that refer to each other
 * by index. load sizes the fixed tables from the five counts in the head, fills them in stream
 * order, then reads the parts with their triangle lists. checkIndices runs last, when every table
 * an index can point into is there. The tables come from different heaps, so unload must name for
 * each one the category load used. Failures after the allocations start go through unload.
 */
#include "engine/collision/rDynamicSbc.h"

#include "engine/collision/KxCollisionRead.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rDynamicSbc, cResource)

namespace {


// Null means a zero count, a missing allocator or a failed allocation; load tells them apart by
// testing the count beside the pointer.
template <class T>
T* dscAllocFrom(uint32_t category, uint32_t n) {
    KxAllocator* a = kxGetAllocator(category);
    return n && a ? static_cast<T*>(a->alloc(size_t(n) * sizeof(T), 16)) : nullptr;
}

// The category must be the one the block was allocated from, as the block is handed to that
// category's allocator.
template <class T>
void dscFreeFrom(uint32_t category, T*& p) {
    if (p) kxGetAllocator(category)->free(p);
    p = nullptr;
}

} // namespace

rDynamicSbc::rDynamicSbc() {
    mAttr = 18;
    // Every byte becomes kNoRecord, so before a load no joint has a bind record.
    std::memset(mJointTable, kNoRecord, sizeof mJointTable);
}

rDynamicSbc::~rDynamicSbc() { unload(); }

void rDynamicSbc::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addField(this, PT_U32, "mTriListNum", &mTriListNum, 3);
}

void rDynamicSbc::unload() {
    dscFreeFrom(nCollision::kResourceHeapCategory, mpSkin);
    dscFreeFrom(nCollision::kResourceHeapCategory, mpTriangles);
    dscFreeFrom(nCollision::kGlobalCategory, mpRestPositions);
    dscFreeFrom(nCollision::kResourceHeapCategory, mpBindRecords);
    dscFreeFrom(nCollision::kCollisionCategory, mpAttributes);
    // The triangle lists belong to the class's own allocator, unlike the part array, and must go
    // before it because the array holds their pointers.
    if (mpParts) {
        KxAllocator* a = DTI.getAllocator();
        for (uint32_t i = 0; i < mPartNum; ++i)
            if (mpParts[i].mpTriangles) a->free(mpParts[i].mpTriangles);
        dscFreeFrom(nCollision::kResourceHeapCategory, mpParts);
    }
    mVertexNum = mTriListNum = mBindRecordNum = mAttributeNum = mPartNum = 0;
}

// Unloads before looking at the stream, so a null stream or a wrong magic also drops the mesh held
// before.
bool rDynamicSbc::load(KxStream* stream) {
    unload();
    if (!stream) return false;
    KxDataReader r(stream, 4096);
    uint8_t h[28];
    if (!nCollision::readBytes(r, h, 8) || loadLE<uint32_t>(h) != kMagic || loadLE<uint32_t>(h + 4) != kVersion)
        return false;
    auto fail = [this] {
        unload();
        return false;
    };
    if (!nCollision::readBytes(r, h + 8, 20)) return false;
    const uint32_t V = loadLE<uint32_t>(h + 8), T = loadLE<uint32_t>(h + 12), J = loadLE<uint32_t>(h + 16),
                   A = loadLE<uint32_t>(h + 20), P = loadLE<uint32_t>(h + 24);
    // The tables, the joint table and the part words must fit the bytes left.
    const uint64_t need = uint64_t(V) * (8 + 16) + uint64_t(T) * 8 + uint64_t(J) * 80 + uint64_t(A) * 32 +
                          kJointTableSize + uint64_t(P) * 8;
    // Nothing is allocated yet, so a plain return is enough. For 100 vertices, 50 triangles, 10
    // bind records, 2 attributes and 3 parts the need is 2400 + 400 + 800 + 64 + 256 + 24 = 3944
    // bytes; the parts' triangle lists are tested one by one later.
    if (need > nCollision::bytesLeft(r)) return false;
    mpSkin = dscAllocFrom<SkinRecord>(nCollision::kResourceHeapCategory, V);
    mpTriangles = dscAllocFrom<Triangle>(nCollision::kResourceHeapCategory, T);
    mpRestPositions = dscAllocFrom<vector4>(nCollision::kGlobalCategory, V);
    mpBindRecords = dscAllocFrom<BindRecord>(nCollision::kResourceHeapCategory, J);
    mpAttributes = dscAllocFrom<AttributeRecord>(nCollision::kCollisionCategory, A);
    mpParts = dscAllocFrom<Part>(nCollision::kResourceHeapCategory, P);
    if ((V && (!mpSkin || !mpRestPositions)) || (T && !mpTriangles) || (J && !mpBindRecords) || (A && !mpAttributes) ||
        (P && !mpParts))
        return fail();
    // Clears the parts before mPartNum is set, because unload frees the list pointer of each
    // counted part and the raw memory holds garbage. If an allocation above fails, the count is
    // still 0 and the parts are not looked at.
    for (uint32_t i = 0; i < P; ++i) mpParts[i] = {0, nullptr, 0};
    mVertexNum = V;
    mTriListNum = T;
    mBindRecordNum = J;
    mAttributeNum = A;
    mPartNum = P;
    uint8_t b[80];
    for (uint32_t i = 0; i < V; ++i) {
        if (!nCollision::readBytes(r, b, 8)) return fail();
        std::memcpy(mpSkin[i].weight, b, 4);
        std::memcpy(mpSkin[i].matrix, b + 4, 4);
    }
    for (uint32_t i = 0; i < T; ++i) {
        if (!nCollision::readBytes(r, b, 8)) return fail();
        for (int k = 0; k < 3; ++k) mpTriangles[i].vertex[k] = loadLE<uint16_t>(b + 2 * k);
        mpTriangles[i].attribute = loadLE<uint16_t>(b + 6);
    }
    for (uint32_t i = 0; i < V; ++i) {
        if (!nCollision::readBytes(r, b, 16)) return fail();
        mpRestPositions[i] = {loadLE<float>(b), loadLE<float>(b + 4), loadLE<float>(b + 8), loadLE<float>(b + 12)};
    }
    for (uint32_t i = 0; i < J; ++i) {
        if (!nCollision::readBytes(r, b, 80)) return fail();
        // The 16 floats are stored row by row: k = 14 goes to m[3][2].
        for (int k = 0; k < 16; ++k) mpBindRecords[i].matrix.m[k / 4][k % 4] = loadLE<float>(b + 4 * k);
        std::memcpy(mpBindRecords[i].rest, b + 64, 16);
    }
    for (uint32_t i = 0; i < A; ++i) {
        if (!nCollision::readBytes(r, b, 32)) return fail();
        mpAttributes[i].mAttribute = loadLE<uint32_t>(b);
        std::memcpy(mpAttributes[i].mRest, b + 4, 28);
    }
    if (!nCollision::readBytes(r, mJointTable, kJointTableSize)) return fail();
    KxAllocator* a = DTI.getAllocator();
    for (uint32_t i = 0; i < P; ++i) {
        if (!nCollision::readBytes(r, b, 8)) return fail();
        Part& p = mpParts[i];
        p.id = loadLE<uint32_t>(b);
        const uint32_t n = loadLE<uint32_t>(b + 4);
        if (!nCollision::fitsLeft(r, n, 4)) return fail();
        // An empty part keeps a null list, and count stays 0 until the list exists.
        if (n && !(p.mpTriangles = static_cast<uint32_t*>(a->alloc(size_t(n) * 4, 16)))) return fail();
        p.count = n;
        for (uint32_t k = 0; k < n; ++k) {
            if (!nCollision::readBytes(r, b, 4)) return fail();
            p.mpTriangles[k] = loadLE<uint32_t>(b);
        }
    }
    // Must wait for all the tables, since triangles name vertices and attributes, and parts name
    // triangles.
    if (!checkIndices()) return fail();
    return true;
}

// Lets users of the mesh follow its indices without testing them again. An index equal to a
// table's count is already outside.
bool rDynamicSbc::checkIndices() const {
    for (uint32_t i = 0; i < mTriListNum; ++i) {
        const Triangle& t = mpTriangles[i];
        if (t.vertex[0] >= mVertexNum || t.vertex[1] >= mVertexNum || t.vertex[2] >= mVertexNum ||
            t.attribute >= mAttributeNum)
            return false;
    }
    // The skinning reads the first matrix, then each next one while the
    // weights stay non-zero.
    for (uint32_t i = 0; i < mVertexNum; ++i) {
        const SkinRecord& s = mpSkin[i];
        // The first matrix is checked even when its weight is 0, so a mesh with vertices needs at
        // least one bind record.
        if (s.matrix[0] >= mBindRecordNum) return false;
        // Weights 200, 55, 0, 0 have matrices 0 and 1 checked; the last two may hold any value.
        for (int k = 1; k < 4 && s.weight[k]; ++k)
            if (s.matrix[k] >= mBindRecordNum) return false;
    }
    // 0xFF marks a joint without a record, so the table can name only records 0 to 254.
    for (uint8_t e : mJointTable)
        if (e != kNoRecord && e >= mBindRecordNum) return false;
    for (uint32_t i = 0; i < mPartNum; ++i) {
        const Part& p = mpParts[i];
        if (p.id >= kJointTableSize) return false;
        for (uint32_t k = 0; k < p.count; ++k)
            if (p.mpTriangles[k] >= mTriListNum) return false;
    }
    return true;
}

// Writes the constants for magic and version, then the tables in the order load reads them. The
// part lists go last, each behind its own id and count.
bool rDynamicSbc::save(KxStream* stream) {
    if (!stream) return false;
    KxDataWriter w(stream, 4096, 4096);
    w.writeU32(kMagic);
    w.writeU32(kVersion);
    for (uint32_t v : {mVertexNum, mTriListNum, mBindRecordNum, mAttributeNum, mPartNum}) w.writeU32(v);
    for (uint32_t i = 0; i < mVertexNum; ++i) {
        w.write(mpSkin[i].weight, 4);
        w.write(mpSkin[i].matrix, 4);
    }
    for (uint32_t i = 0; i < mTriListNum; ++i) {
        for (uint16_t v : mpTriangles[i].vertex) w.writeU16(v);
        w.writeU16(mpTriangles[i].attribute);
    }
    for (uint32_t i = 0; i < mVertexNum; ++i) {
        const vector4& p = mpRestPositions[i];
        for (float f : {p.x, p.y, p.z, p.w}) w.writeF32(f);
    }
    for (uint32_t i = 0; i < mBindRecordNum; ++i) {
        for (int k = 0; k < 16; ++k) w.writeF32(mpBindRecords[i].matrix.m[k / 4][k % 4]);
        w.write(mpBindRecords[i].rest, 16);
    }
    for (uint32_t i = 0; i < mAttributeNum; ++i) {
        w.writeU32(mpAttributes[i].mAttribute);
        w.write(mpAttributes[i].mRest, 28);
    }
    w.write(mJointTable, kJointTableSize);
    for (uint32_t i = 0; i < mPartNum; ++i) {
        w.writeU32(mpParts[i].id);
        w.writeU32(mpParts[i].count);
        for (uint32_t k = 0; k < mpParts[i].count; ++k) w.writeU32(mpParts[i].mpTriangles[k]);
    }
    return nCollision::finishWrite(w);
}
