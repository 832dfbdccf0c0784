/*
 * Keeps a triangle collision mesh in step with an animated model. setOwner() takes or looks up the
 * static data, and build() sizes the buffers and registers the unit with sCollision. From then on
 * notify() drives runStages(): joint matrices become skin matrices, these move the vertices, the
 * vertices give triangle boxes and a tree per chunk, and the trees give one bounding box. The
 * stages share mBlocks, so each needs the one before it finished. release() frees those blocks at
 * once, or hands them to the collision system's queue while sCollision::mustDefer() holds.
 */
#include "engine/collision/uDynamicSbc.h"

#include "engine/app/sMain.h"
#include "engine/app/sResource.h"
#include "engine/collision/cBVHCollision.h"
#include "engine/collision/rDynamicSbc.h"
#include "engine/collision/sCollisionSkin.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

KX_IMPLEMENT_CLASS_FLAGS(uDynamicSbc, cUnit, "uDynamicSbc", 0)

namespace {

// The starting value for growBox(): the minimum lies above and the maximum below any real
// coordinate, so the first box merged in replaces both. A box that nothing was merged into stays
// inverted.
constexpr aabb kNoBox = {{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};

void growBox(aabb& out, const aabb& b) {
    out.minpos.x = std::min(out.minpos.x, b.minpos.x), out.maxpos.x = std::max(out.maxpos.x, b.maxpos.x);
    out.minpos.y = std::min(out.minpos.y, b.minpos.y), out.maxpos.y = std::max(out.maxpos.y, b.maxpos.y);
    out.minpos.z = std::min(out.minpos.z, b.minpos.z), out.maxpos.z = std::max(out.maxpos.z, b.maxpos.z);
}

// Vertices, part records and skin matrices come from this allocator, triangle boxes from the one
// below. freeBlocks() has to return each block to the allocator it came from.
KxAllocator* unitAllocator() { return uDynamicSbc::DTI.getAllocator(); }
KxAllocator* boxAllocator() { return sResource::DTI.getAllocator(); }

void skinJob(void* o, uint32_t r) { static_cast<uDynamicSbc*>(o)->skinVertexRange(r); }
// The argument packs the chunk number above bit 16 and the part index below it; rebuildChunk()
// unpacks it.
void chunkJob(void* o, uint32_t a) { static_cast<uDynamicSbc*>(o)->rebuildChunk(a); }

} // namespace

// Parts count as shown until the first move() with an owner copies the real flags.
uDynamicSbc::uDynamicSbc() {
    mBoundingAABB = kNoBox;
    std::memset(mFlgPartsActive, 1, sizeof mFlgPartsActive);
}

uDynamicSbc::~uDynamicSbc() {
    // Outside the passes: the registry forgets the unit now, and requests
    // still queued for it go with their blocks.
    if (sCollision* sys = sCollision::get()) {
        sys->dropSkinRequests(this);
        if (sys->getSkinMesh()) sys->getSkinMesh()->unregisterDynamicSbc(this);
    }
    // Blocks owned by a queued request are dropped from view first, so that freeBlocks() does not
    // free them a second time.
    forgetHandedOver();
    freeBlocks(mBlocks);
    mBuilt = false;
    freeSkinMatrices();
}

// Clears the pointers without freeing anything, because the queued request owns the blocks and the
// data reference.
void uDynamicSbc::forgetHandedOver() {
    if (mBlocksHandedOver) mBlocks = {};
    mBlocksHandedOver = false;
}

// The pointers are compared because a unit can be released, rebuilt and released again before the
// queue is applied. The first request then frees older blocks, and the pointers to the second set
// must stay.
void uDynamicSbc::onBlocksFreed(const Blocks& freed) {
    if (mBlocksHandedOver && mBlocks.mpSkinVertex == freed.mpSkinVertex && mBlocks.mpPartRecord == freed.mpPartRecord &&
        mBlocks.mpStaticData == freed.mpStaticData)
        forgetHandedOver();
}

// Also cleans up after a build that stopped halfway, and leaves b empty, so a second call does
// nothing.
void uDynamicSbc::freeBlocks(Blocks& b) {
    for (uint32_t i = b.mPartRecordNum; b.mpPartRecord && i-- > 0;) {
        PartRecord& p = b.mpPartRecord[i];
        // All four slots are visited, not just mChunkNum of them: build() writes that count after
        // a part's chunks have succeeded, so a part that failed midway still says 0.
        for (uint32_t j = 4; j-- > 0;) {
            delete p.mChunk[j].mpBVH;
            if (p.mChunk[j].mpTriangleBoxes)
                if (KxAllocator* a = boxAllocator()) a->free(p.mChunk[j].mpTriangleBoxes);
            p.mChunk[j] = {};
        }
    }
    if (KxAllocator* a = unitAllocator()) {
        if (b.mpPartRecord) a->free(b.mpPartRecord);
        if (b.mpSkinVertex) a->free(b.mpSkinVertex);
    }
    if (b.mpStaticData) b.mpStaticData->release();
    b = {};
}

bool uDynamicSbc::allocSkinMatrices() {
    freeSkinMatrices();
    const rDynamicSbc* d = mBlocks.mpStaticData;
    // Having nothing to allocate counts as success. mpSkinMatrix stays null, and skinVertexRange()
    // then returns without writing.
    if (!d || !d->mBindRecordNum) return true;
    KxAllocator* a = unitAllocator();
    mpSkinMatrix = a ? static_cast<SkinMatrix*>(a->alloc(sizeof(SkinMatrix) * d->mBindRecordNum, 16)) : nullptr;
    if (!mpSkinMatrix) return false;
    mSkinMatrixNum = d->mBindRecordNum;
    // A bind record whose joint the owner lacks is never written: zeros,
    // not what the heap held.
    std::memset(mpSkinMatrix, 0, sizeof(SkinMatrix) * mSkinMatrixNum);
    return true;
}

void uDynamicSbc::freeSkinMatrices() {
    if (mpSkinMatrix)
        if (KxAllocator* a = unitAllocator()) a->free(mpSkinMatrix);
    mpSkinMatrix = nullptr;
    mSkinMatrixNum = 0;
}

// On a built unit this goes through setOwner(), whose release() clears mBuilt before it calls back
// here; the second pass therefore takes the lower half and the recursion ends.
void uDynamicSbc::setStaticData(rDynamicSbc* data) {
    if (mBuilt && mpOwner) {
        // Ranges, vertices and part records were sized for the old data:
        // rebuilt for the new, or released without any.
        if (data) {
            setOwner(mpOwner, data);
        } else {
            mpOwner = nullptr;
            release();
        }
        return;
    }
    // The new reference is taken before the old one is dropped, so setting the same data again
    // does not destroy it.
    if (data) data->addRef();
    // After a deferred release the old data reference belongs to the queue. Forgetting it here
    // keeps the next line from giving it back twice.
    forgetHandedOver();
    if (mBlocks.mpStaticData) mBlocks.mpStaticData->release();
    mBlocks.mpStaticData = data;
    freeSkinMatrices();
    // A failure is not reported here; build() sees the null mpSkinMatrix and tries the allocation
    // again.
    if (data) allocSkinMatrices();
}

// Looks up the collision data under the model's own path. If the lookup fails, data set earlier on
// an unbuilt unit stays, and setOwner() can still build from it.
void uDynamicSbc::findStaticData() {
    sResource* res = IResource();
    const cResource* model = mpOwner ? mpOwner->mpModel : nullptr;
    if (!res || !model) return;
    auto* found = static_cast<rDynamicSbc*>(res->getResource(&rDynamicSbc::DTI, model->mPath, sResource::FLAG_NOW));
    if (!found) return;
    if (found->isKindOf(&rDynamicSbc::DTI)) setStaticData(found);
    // setStaticData() took its own reference, so the one that came with the lookup is given back.
    found->release();
}

void uDynamicSbc::setOwner(uModel* owner, rDynamicSbc* data) {
    mpOwner = owner;
    // Without an owner the blocks stay allocated and only the ready flag drops. The next
    // setOwner() with a model releases them before it builds anew.
    if (!owner) {
        setReady(false);
        return;
    }
    // Held across the release: the data may be the unit's own.
    if (data) data->addRef();
    if (mBuilt) release();
    mpOwner = owner;
    if (data) {
        setStaticData(data);
        data->release();
    } else if (owner->mpModel) {
        findStaticData();
    } else {
        return;
    }
    // build() sets mBuilt before its first block allocation, so a partial build is released here.
    // The owner is cleared as well, which makes move() and runStages() do nothing.
    if (!mBlocks.mpStaticData || !build()) {
        if (mBuilt) release();
        mpOwner = nullptr;
    }
}

bool uDynamicSbc::build() {
    // Has to come before d is read: pointers left from a deferred release belong to the queue.
    // Once forgotten they read as null, and the build fails instead of reusing them.
    forgetHandedOver();
    const rDynamicSbc* d = mBlocks.mpStaticData;
    KxAllocator* a = unitAllocator();
    if (!d || !a) return false;
    if (!mpSkinMatrix && !allocSkinMatrices()) return false;
    mBuilt = true;   // from here a failure releases what was built
    const uint32_t n = d->mVertexNum;
    if (n && !(mBlocks.mpSkinVertex = static_cast<vector4*>(a->alloc(sizeof(vector4) * n, 16)))) return false;
    // skinVertexRange() writes x, y and z only, so w keeps this 0.
    if (n) std::memset(mBlocks.mpSkinVertex, 0, sizeof(vector4) * n);
    // Four ranges for the jobs, the last taking the remainder, and a fifth over the whole mesh for
    // the serial path. With n = 10, q is 2 and the ranges are 0-2, 2-4, 4-6, 6-10 and 0-10.
    const uint32_t q = n / 4;
    const uint32_t ranges[5][2] = {{0, q}, {q, 2 * q}, {2 * q, 3 * q}, {3 * q, n}, {0, n}};
    std::memcpy(mSkinRange, ranges, sizeof ranges);
    if (d->mPartNum) {
        mBlocks.mpPartRecord = static_cast<PartRecord*>(a->alloc(sizeof(PartRecord) * d->mPartNum, 16));
        if (!mBlocks.mpPartRecord) return false;
        // Zeroed before the loop so that freeBlocks() finds null pointers in chunks a failed build
        // did not reach.
        std::memset(mBlocks.mpPartRecord, 0, sizeof(PartRecord) * d->mPartNum);
        mBlocks.mPartRecordNum = d->mPartNum;
    }
    for (uint32_t i = 0; i < d->mPartNum; ++i) {
        PartRecord& p = mBlocks.mpPartRecord[i];
        const uint32_t count = d->mpParts[i].count;
        const uint32_t f = count / 4;
        // 1000 triangles stay in one chunk. 1001 give f = 250 and chunks of 250, 250, 250 and 251,
        // starting at 0, 250, 500 and 750.
        const uint32_t chunks = count > kChunkSplit ? 4 : 1;
        for (uint32_t j = 0; j < chunks; ++j) {
            Chunk& c = p.mChunk[j];
            c.mPartIndex = i;
            c.mFirst = chunks == 1 ? 0 : j * f;
            c.mCount = chunks == 1 ? count : j < 3 ? f : count - 3 * f;
            c.mpBVH = new cBVHCollision;
            KxAllocator* b = boxAllocator();
            // A part without triangles still gets a tree but no boxes, so a null box pointer is a
            // failure only when mCount is not 0.
            if (c.mCount)
                c.mpTriangleBoxes = b ? static_cast<aabb*>(b->alloc(sizeof(aabb) * c.mCount, 16)) : nullptr;
            if (!c.mpBVH || (c.mCount && !c.mpTriangleBoxes)) return false;
            c.mpBVH->setItems(this, c.mCount);
        }
        p.mPartId = d->mpParts[i].id;
        p.mChunkNum = chunks;
    }
    // Registered last, when all blocks exist. The ready flag is left to runStages().
    if (sCollision* sys = sCollision::get()) sys->registerDynamicSbc(this);
    return true;
}

void uDynamicSbc::release() {
    setReady(false);
    sCollision* sys = sCollision::get();
    if (mBuilt && sys && sCollision::mustDefer()) {
        // Other units of a parallel line may be walking these blocks: the
        // update unregisters the unit and frees them when no query runs.
        // The leaf and the blocks go with the applied request; the pointers
        // stay as they are for the queries that passed the ready test.
        sys->queueSkinRequest(this, sCollision::SKIN_UNREGISTER, &mBlocks);
        mBlocksHandedOver = true;
    } else {
        // The registry clears the leaf when it forgets the unit, now or,
        // from inside the passes, in the update.
        if (sys) sys->unregisterDynamicSbc(this);
        else mpSkinLeaf = nullptr;
        // A second release() after a deferred one also lands here, since mBuilt is already false.
        // The queue's pointers are cleared first, so only blocks the unit still owns get freed.
        forgetHandedOver();
        freeBlocks(mBlocks);
    }
    mBuilt = false;
    // The skin matrices are not part of Blocks, so both paths free them here.
    freeSkinMatrices();
}

// The first three flags choose the stages. With jobs, wait runs the queued ones to their end
// before the next stage reads their output; a caller that passes 0 has to see to that itself.
void uDynamicSbc::runStages(uint8_t skin, uint8_t chunks, uint8_t bound, uint8_t wait) {
    const rDynamicSbc* d = mBlocks.mpStaticData;
    if (!mpOwner || !mBuilt || !d) return;
    setReady(mpOwner->mpModel != nullptr);
    // A null main selects the serial path in the stages below.
    sMain* main = mFlgMultiThread ? IMain() : nullptr;
    if (skin) {
        if (main) {
            pushSkinJobs(wait);
        } else {
            computeSkinMatrices();
            skinVertexRange(4);
        }
    }
    if (chunks) {
        for (uint32_t i = 0; i < mBlocks.mPartRecordNum; ++i) {
            const PartRecord& p = mBlocks.mpPartRecord[i];
            // The mask keeps the index inside the 256 flags: id 0x105 uses flag 5. A hidden part
            // is not rebuilt, so its trees keep the boxes from when it was last shown.
            if (!mFlgPartsActive[p.mPartId & 0xFF]) continue;
            for (uint32_t j = 0; j < p.mChunkNum; ++j) {
                // Chunk 2 of part 5 travels as 0x20005.
                if (main) main->addJob(this, &chunkJob, (j << 16) | i);
                else rebuildChunk((j << 16) | i);
            }
        }
        if (main && wait) main->runJobs(sMain::JOB_VALUE);
    }
    if (bound) {
        // Started afresh so that parts hidden since the last run drop out. With no part shown the
        // box stays inverted.
        mBoundingAABB = kNoBox;
        for (uint32_t i = 0; i < mBlocks.mPartRecordNum; ++i) {
            const PartRecord& p = mBlocks.mpPartRecord[i];
            if (!mFlgPartsActive[p.mPartId & 0xFF]) continue;
            for (uint32_t j = 0; j < p.mChunkNum; ++j)
                if (p.mChunk[j].mpBVH) growBox(mBoundingAABB, p.mChunk[j].mpBVH->getAABB());
        }
    }
}

void uDynamicSbc::pushSkinJobs(uint8_t wait) {
    // Done on the calling thread before any job is pushed, because all four jobs read these
    // matrices. The jobs write separate vertex ranges and need no lock among themselves.
    computeSkinMatrices();
    sMain* main = IMain();
    for (uint32_t r = 0; r < 4; ++r) {
        if (main) main->addJob(this, &skinJob, r);
        else skinVertexRange(r);
    }
    if (main && wait) main->runJobs(sMain::JOB_VALUE);
}

void uDynamicSbc::computeSkinMatrices() {
    const rDynamicSbc* d = mBlocks.mpStaticData;
    if (!d || !mpOwner || !mpSkinMatrix || !mpOwner->mpJointNoTable) return;
    for (uint32_t n = 0; n < 256; ++n) {
        const uint32_t a = mpOwner->mpJointNoTable[n], c = d->mJointTable[n];
        // Number n is used only if the owner has a joint and the data a bind record for it. A
        // skipped record keeps its earlier matrix, or the zeros from allocSkinMatrices(), which
        // put a vertex bound to it alone at the origin.
        if (a == 0xFF || c == rDynamicSbc::kNoRecord || a >= mpOwner->mJointNum || c >= mSkinMatrixNum) continue;
        const matrix44 p = d->mpBindRecords[c].matrix * mpOwner->mJoint[a].WorldMat;
        // Stores the first three columns of the product as rows, so each output coordinate is one
        // row times (x, y, z, w). p.m[3][0], for instance, lands in m[0][3], where the vertex's w
        // multiplies it.
        for (int k = 0; k < 3; ++k)
            for (int e = 0; e < 4; ++e) mpSkinMatrix[c].m[k][e] = p.m[e][k];
    }
}

void uDynamicSbc::skinVertexRange(uint32_t range) {
    const rDynamicSbc* d = mBlocks.mpStaticData;
    if (!d || range > 4 || !mBlocks.mpSkinVertex || !mpSkinMatrix) return;
    // This is 1/255, so a weight of 255 becomes 1.0, and weights of 128 and 127 become about 0.502
    // and 0.498.
    constexpr float kWeight = 0.003921569f;
    for (uint32_t v = mSkinRange[range][0]; v < mSkinRange[range][1]; ++v) {
        const rDynamicSbc::SkinRecord& s = d->mpSkin[v];
        SkinMatrix m;
        const SkinMatrix& s0 = mpSkinMatrix[s.matrix[0]];
        for (int k = 0; k < 3; ++k)
            for (int e = 0; e < 4; ++e) m.m[k][e] = s.weight[0] * kWeight * s0.m[k][e];
        // Each further weight counts only while the ones before it do.
        for (int w = 1; w < 4 && s.weight[w]; ++w) {
            const SkinMatrix& sw = mpSkinMatrix[s.matrix[w]];
            for (int k = 0; k < 3; ++k)
                for (int e = 0; e < 4; ++e) m.m[k][e] += s.weight[w] * kWeight * sw.m[k][e];
        }
        const vector4& p = d->mpRestPositions[v];
        vector4& out = mBlocks.mpSkinVertex[v];
        out.x = p.x * m.m[0][0] + p.y * m.m[0][1] + p.z * m.m[0][2] + p.w * m.m[0][3];
        out.y = p.x * m.m[1][0] + p.y * m.m[1][1] + p.z * m.m[1][2] + p.w * m.m[1][3];
        out.z = p.x * m.m[2][0] + p.y * m.m[2][1] + p.z * m.m[2][2] + p.w * m.m[2][3];
    }
}

void uDynamicSbc::rebuildChunk(uint32_t arg) {
    const rDynamicSbc* d = mBlocks.mpStaticData;
    const uint32_t i = arg & 0xFFFF, j = arg >> 16;
    if (!d || i >= mBlocks.mPartRecordNum || j >= mBlocks.mpPartRecord[i].mChunkNum) return;
    Chunk& c = mBlocks.mpPartRecord[i].mChunk[j];
    if (!c.mpBVH) return;
    const rDynamicSbc::Part& part = d->mpParts[i];
    aabb u = kNoBox;
    for (uint32_t t = 0; t < c.mCount; ++t) {
        // Two lookups: the part's list gives an index into the mesh's triangles. In chunk 2 of a
        // 1001-triangle part, t = 0 reads list entry 500. Box t therefore stands for list entry
        // mFirst + t.
        const rDynamicSbc::Triangle& tri = d->mpTriangles[part.mpTriangles[c.mFirst + t]];
        aabb b = kNoBox;
        for (int k = 0; k < 3; ++k) {
            const vector4& p = mBlocks.mpSkinVertex[tri.vertex[k]];
            b.minpos.x = std::min(b.minpos.x, p.x), b.maxpos.x = std::max(b.maxpos.x, p.x);
            b.minpos.y = std::min(b.minpos.y, p.y), b.maxpos.y = std::max(b.maxpos.y, p.y);
            b.minpos.z = std::min(b.minpos.z, p.z), b.maxpos.z = std::max(b.maxpos.z, p.z);
        }
        // One unit of padding on each side gives flat triangles some thickness: one lying in the
        // plane y = 5 gets a box from 4 to 6.
        b.minpos.x -= 1.0f, b.minpos.y -= 1.0f, b.minpos.z -= 1.0f;
        b.maxpos.x += 1.0f, b.maxpos.y += 1.0f, b.maxpos.z += 1.0f;
        c.mpTriangleBoxes[t] = b;
        growBox(u, b);
    }
    // u encloses the padded boxes. For an empty chunk it is still kNoBox and the box pointer is
    // null.
    c.mpBVH->build(u, c.mpTriangleBoxes, false);
}

// Copies the part flags and watches for the end of the owner; the skinning itself waits for
// notify().
void uDynamicSbc::move() {
    if (!mpOwner) return;
    for (uint32_t n = 0; n < kPartFlags; ++n) mFlgPartsActive[n] = mpOwner->getPartsDisp(n) ? 1 : 0;
    if (mpOwner->getBeFlag() >= BE_KILL) {
        mpOwner = nullptr;
        release();
    }
}

void uDynamicSbc::notify(uintptr_t, uintptr_t) { runStages(1, 1, 1, 1); }

// The kill flag is set only on a new or active unit without FLAG_FIX, but the collision blocks are
// released in any case.
void uDynamicSbc::kill() {
    if (!(mUnitFlags & FLAG_FIX) && (getBeFlag() == BE_NEW || getBeFlag() == BE_ACTIVE)) setBeFlag(BE_KILL);
    release();
}

namespace {
uDynamicSbc* asDsbc(void* o) { return static_cast<uDynamicSbc*>(o); }
uint32_t dsbcGetType(void* o, uint32_t) { return asDsbc(o)->mFilter.mType; }
void dsbcSetType(void* o, uint32_t v, uint32_t) { asDsbc(o)->setSbcType(v); }
// The page carries the group number both ways, so a saved group reloads as itself.
uint32_t dsbcGetGroup(void* o, uint32_t) { return asDsbc(o)->mFilter.getGroupNo(); }
// Takes a group number, which setSbcGroup() turns into a bit: 3 is stored as 8, and 32 or more as
// 1.
void dsbcSetGroup(void* o, uint32_t v, uint32_t) { asDsbc(o)->setSbcGroup(v); }
KxObject* dsbcGetOwner(void* o, uint32_t) { return asDsbc(o)->mpOwner; }
// Passes no data, so setOwner() looks it up by the model's path.
void dsbcSetOwner(void* o, KxObject* v, uint32_t) { asDsbc(o)->setOwnerProperty(kxCast<uModel>(v)); }
KxObject* dsbcGetData(void* o, uint32_t) { return asDsbc(o)->getStaticData(); }
void dsbcSetData(void* o, KxObject* v, uint32_t) {
    // Null clears the data, while an object of another class is ignored and the current data
    // stays.
    if (!v) asDsbc(o)->setStaticData(nullptr);
    else if (auto* d = kxCast<rDynamicSbc>(v)) asDsbc(o)->setStaticData(d);
}
} // namespace

void uDynamicSbc::createPropertyList(KxPropertyList* list) {
    list->addAccessor(this, PT_U32, "mSbcType", &dsbcGetType, &dsbcSetType);
    list->addAccessor(this, PT_U32, "mSbcGroup", &dsbcGetGroup, &dsbcSetGroup);
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "mpOwner", &dsbcGetOwner, &dsbcSetOwner),
                                &uModel::DTI);
    KxPropertyNode data;
    data.initCustomAccessor(this, "mpStaticData", "resource", kxPropFn(&dsbcGetData), kxPropFn(&dsbcSetData), 0x80,
                            nullptr, nullptr);
    list->addProperty(data);
    list->addField(this, PT_BOOL, "mFlgMultiThread", &mFlgMultiThread);
    list->addMarker(PT_GROUP, "PartsActive", 6);
    // Bound straight to the flags; while there is an owner, the next move() overwrites an edited
    // value.
    list->addField(this, PT_BOOL, "mFlgPartsActive", mFlgPartsActive, 0, kPartFlags);
    list->addMarker(PT_GROUPEND, "");
    cUnit::createPropertyList(list);
}
