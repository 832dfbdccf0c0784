/*
 * Turns a model file into checked arrays and device buffers, then binds its materials. loadImage
 * walks the sections in file order with a forward-only reader, validates counts, joint links,
 * primitive ranges and indices, and unloads everything if one check fails. onLoaded follows and
 * needs the material names and count that loadImage left. The setters swap in primitives, buffers
 * or materials from outside, and unload gives up references before it frees the arrays and zeroes
 * their counts.
 */
#include "engine/model/rModel.h"

#include "engine/app/sResource.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxStreamRead.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/render/sRender.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/sShader2.h"

#include <algorithm>
#include <new>

KX_IMPLEMENT_CLASS(rModel, cResource)

namespace {

// Copied byte by byte, so a field may lie at an unaligned address in the file.
uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t u16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
float f32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// A reader that only moves forward through the file's bytes; every read and
// skip is checked against the end.
class Cursor {
public:
    // mPos never exceeds mSize, so mSize - mPos cannot wrap; every method below keeps that rule.
    Cursor(const uint8_t* bytes, uint32_t size) : mpBytes(bytes), mSize(size) {}
    // To a section offset: never behind what was read, never past the end.
    bool skipTo(uint32_t offset) {
        if (offset < mPos || offset > mSize) return false;
        mPos = offset;
        return true;
    }
    // n is 64-bit so that a count times a record size arrives whole and is refused when too large.
    // On failure neither out nor the position changes.
    bool read(void* out, uint64_t n) {
        if (n > mSize - mPos) return false;
        if (n) std::memcpy(out, mpBytes + mPos, size_t(n));
        mPos += uint32_t(n);
        return true;
    }
    // Returns a pointer into the file's bytes instead of a copy; it is good only as long as the
    // image is.
    const uint8_t* take(uint64_t n) {
        if (n > mSize - mPos) return nullptr;
        const uint8_t* p = mpBytes + mPos;
        mPos += uint32_t(n);
        return p;
    }
    uint32_t remaining() const { return mSize - mPos; }

private:
    const uint8_t* mpBytes;
    uint32_t mSize;
    uint32_t mPos = 0;
};

// Null means either no elements or failure, so callers test the count along with the pointer. The
// limit of 0x10000000 bytes an array is checked by division, which cannot overflow; for a 64-byte
// T it allows 0x400000 elements.
template <class T>
T* allocArray(uint64_t n) {
    if (n == 0) return nullptr;
    if (n > 0x10000000u / sizeof(T)) return nullptr;
    return new (std::nothrow) T[size_t(n)];
}

// The settings that must match for two neighbouring primitives to stay in one batch.
bool drawSettingsDiffer(const ModelPrimitive& a, const ModelPrimitive& b) {
    return a.getVertexFormat() != b.getVertexFormat() || a.getVertexOffset() != b.getVertexOffset() ||
           a.getMaterialNo() != b.getMaterialNo() || a.getTopology() != b.getTopology() ||
           a.getStride() != b.getStride();
}

// Getters in the form the property list calls. The entries below are registered without a setter
// and are read-only.
uint32_t propJointNum(void* o, uint32_t) { return static_cast<rModel*>(o)->mJointNum; }
uint32_t propPrimitiveNum(void* o, uint32_t) { return static_cast<rModel*>(o)->mPrimitiveNum; }
uint32_t propPolygonNum(void* o, uint32_t) { return static_cast<rModel*>(o)->mPolygonNum; }
uint32_t propVertexNum(void* o, uint32_t) { return static_cast<rModel*>(o)->mVertexNum; }
uint32_t propIndexNum(void* o, uint32_t) { return static_cast<rModel*>(o)->mIndexNum; }
uint32_t propMaterialNum(void* o, uint32_t) { return static_cast<rModel*>(o)->mMaterialNum; }

} // namespace

rModel::rModel() {
    mAttr = 0x10;
    // No joint number is mapped until a file brings its own table.
    std::memset(mJointNoTable, kNoJoint, sizeof mJointNoTable);
}

rModel::~rModel() { unload(); }

void rModel::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addAccessor(this, PT_U32, "mJointNum", &propJointNum, nullptr, PF_READONLY);
    list->addAccessor(this, PT_U32, "mPrimitiveNum", &propPrimitiveNum, nullptr, PF_READONLY);
    list->addAccessor(this, PT_U32, "mPolygonNum", &propPolygonNum, nullptr, PF_READONLY);
    list->addAccessor(this, PT_U32, "mVertexNum", &propVertexNum, nullptr, PF_READONLY);
    list->addAccessor(this, PT_U32, "mIndexNum", &propIndexNum, nullptr, PF_READONLY);
    list->addAccessor(this, PT_U32, "mMaterialNum", &propMaterialNum, nullptr, PF_READONLY);
}

bool rModel::load(KxStream* stream) {
    uint32_t size = 0, got = 0;
    uint8_t* image = readImage(stream, kHeaderSize, 0x10000000u, &size, &got);
    if (!image) return false;
    // Passes the number of bytes actually read. loadImage copies what it keeps, so the image can
    // be deleted right after.
    const bool ok = loadImage(image, got);
    delete[] image;
    return ok;
}

// Everything the units and the drawing will index is checked here, once:
// a file that fails any check loads nothing.
bool rModel::loadImage(const uint8_t* f, uint32_t size) {
    // The old model goes first, so a refused file leaves the model empty.
    unload();
    if (!f || size < kHeaderSize) return false;
    if (u32(f) != kMagic || u16(f + 4) != kVersion) return false;
    const uint32_t joints = u16(f + 6), primitives = u16(f + 8), materials = u16(f + 10);
    const uint32_t vertexSize = u32(f + 0x18), groups = u32(f + 0x20), indices = u32(f + 0x10);
    const uint32_t jointOff = u32(f + 0x24), groupOff = u32(f + 0x28), nameOff = u32(f + 0x2C);
    const uint32_t primOff = u32(f + 0x30), vertexOff = u32(f + 0x34), indexOff = u32(f + 0x38);
    if (joints > kMaxJoints) return false;
    // Arrays that cannot fit in the file are refused before anything is allocated.
    if (uint64_t(groups) * sizeof(ModelGroupRecord) > size || uint64_t(indices) * 2 > size || vertexSize > size)
        return false;

    Cursor in(f, size);
    // Moves past the header, so a section offset that points back into it is refused by skipTo.
    in.take(kHeaderSize);
    bool ok = true;
    mpRestMatrices = allocArray<matrix44>(joints);
    mpInvBindMatrices = allocArray<matrix44>(joints);
    mpJoints = allocArray<ModelJointRecord>(joints);
    mpGroups = allocArray<ModelGroupRecord>(groups);
    mpMaterialNames = allocArray<char>(uint64_t(materials) * kNameSize);
    mpPrimitives = allocArray<ModelPrimitive>(primitives);
    // A null array counts as a failure only where its count is not 0.
    if ((joints && (!mpRestMatrices || !mpInvBindMatrices || !mpJoints)) || (groups && !mpGroups) ||
        (materials && !mpMaterialNames) || (primitives && !mpPrimitives)) {
        freeArrays();
        return false;
    }
    mJointNum = joints;
    mPrimitiveNum = primitives;
    mMaterialNum = materials;
    mVertexNum = u32(f + 0x0C);
    mIndexNum = indices;
    mPolygonNum = u32(f + 0x14);
    mVertexBufferSize = vertexSize;
    mGroupNum = groups;
    mBoundingSphere = {f32(f + 0x40), f32(f + 0x44), f32(f + 0x48), f32(f + 0x4C)};
    mBoxMin = {f32(f + 0x50), f32(f + 0x54), f32(f + 0x58), 0.0f};
    mBoxMax = {f32(f + 0x60), f32(f + 0x64), f32(f + 0x68), 0.0f};
    for (int i = 0; i < 4; ++i) mLODDistance[i] = int32_t(u32(f + 0x70 + 4 * i));

    if (joints) {
        // One extent for all axes: the largest maximum minus the smallest minimum. A box from (-1,
        // 0, -2) to (1, 3, 2) gives 3 - (-2) = 5, so a cube of that edge placed at the box minimum
        // covers the box.
        const float hi = std::max(mBoxMax.x, std::max(mBoxMax.y, mBoxMax.z));
        const float lo = std::min(mBoxMin.x, std::min(mBoxMin.y, mBoxMin.z));
        mBoxExtent = hi - lo;
        mBoxOrigin = {mBoxMin.x, mBoxMin.y, mBoxMin.z, 0.0f};
        ok = in.skipTo(jointOff);
        for (uint32_t i = 0; ok && i < joints; ++i) {
            // A joint record is 24 bytes: four byte-sized fields, then radius, length and a
            // three-float offset.
            const uint8_t* r = in.take(24);
            if (!r) {
                ok = false;
                break;
            }
            ModelJointRecord& j = mpJoints[i];
            j.mNo = r[0];
            j.mParent = r[1];
            j.mSymmetry = r[2];
            j.mUnused = r[3];
            j.mRadius = f32(r + 4);
            j.mLength = f32(r + 8);
            for (int k = 0; k < 3; ++k) j.mOffset[k] = f32(r + 12 + 4 * k);
        }
        // Both matrix arrays and the 256-byte number table follow the joint records directly; they
        // have no offsets of their own in the header.
        ok = ok && in.read(mpRestMatrices, uint64_t(joints) * 64) && in.read(mpInvBindMatrices, uint64_t(joints) * 64) &&
             in.read(mJointNoTable, 256);
        // Indices into the joint array: in range (or none) and no parent cycle.
        for (uint32_t i = 0; ok && i < joints; ++i) {
            const ModelJointRecord& j = mpJoints[i];
            // Must hold before the walk below, which uses parents as array indices.
            if ((j.mParent != kNoJoint && j.mParent >= joints) || (j.mSymmetry != kNoJoint && j.mSymmetry >= joints))
                ok = false;
        }
        for (uint32_t i = 0; ok && i < 256; ++i)
            if (mJointNoTable[i] != kNoJoint && mJointNoTable[i] >= joints) ok = false;
        for (uint32_t i = 0; ok && i < joints; ++i) {
            uint32_t p = mpJoints[i].mParent, steps = 0;
            // A chain without a cycle reaches kNoJoint within as many steps as there are joints.
            // If the walk runs out of steps first, it is going round; a joint that is its own
            // parent is caught this way.
            for (; p != kNoJoint && steps <= joints; ++steps) p = mpJoints[p].mParent;
            if (p != kNoJoint) ok = false;
        }
    } else {
        // Without joints the extent is 1 and the origin zero, whatever the box says.
        mBoxExtent = 1.0f;
        mBoxOrigin = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    if (ok && groups) ok = in.skipTo(groupOff) && in.read(mpGroups, uint64_t(groups) * sizeof(ModelGroupRecord));
    ok = ok && in.skipTo(nameOff) && in.read(mpMaterialNames, uint64_t(materials) * kNameSize);
    // Ends each name inside its slot, so a name that fills all kNameSize bytes loses its last
    // character instead of running into the next.
    for (uint32_t i = 0; ok && i < materials; ++i) mpMaterialNames[i * kNameSize + kNameSize - 1] = '\0';
    ok = ok && in.skipTo(primOff) && in.read(mpPrimitives, uint64_t(primitives) * sizeof(ModelPrimitive));

    // Batches: primitives that share their draw settings share a number.
    uint32_t batch = 1;
    // Only neighbours are compared: settings A, A, B, A give batches 1, 1, 2, 3. The order of the
    // primitives therefore decides how many batches there are.
    for (uint32_t i = 0; ok && i < primitives; ++i) {
        mpPrimitives[i].setBatchNo(batch);
        if (i + 1 < primitives && drawSettingsDiffer(mpPrimitives[i], mpPrimitives[i + 1])) ++batch;
    }
    // The block count at the very end of the file reads 0.
    uint32_t blocks = 0;
    if (ok && in.remaining() >= 4) in.read(&blocks, 4);
    // Compared with what is left after the count, before anything is allocated for it.
    if (ok && uint64_t(blocks) * sizeof(ModelPrimitiveBounds) > in.remaining()) ok = false;
    if (ok && blocks) {
        mpBounds = allocArray<ModelPrimitiveBounds>(blocks);
        ok = mpBounds && in.read(mpBounds, uint64_t(blocks) * sizeof(ModelPrimitiveBounds));
    }
    mBoundsNum = ok ? blocks : 0;

    sShader2* shaders = IShader2();
    uint64_t position = 0;
    for (uint32_t i = 0; ok && i < primitives; ++i) {
        ModelPrimitive& p = mpPrimitives[i];
        // The word holds a shader handle as the file stores it; it is replaced by the one the
        // shader system resolves, or by 0 without that system.
        p.mWord[5] = shaders ? shaders->resolveHandle(p.mWord[5]) : 0;
        // Bounds blocks lie in primitive order, so each primitive's first block is the running
        // sum: block counts 2, 0 and 3 give indices 0, 2 and 2. The sum may not pass the number of
        // blocks read.
        p.setBoundsIndex(uint32_t(position));
        position += p.getBoundsNum();
        if (position > blocks) ok = false;
        if (p.getMaterialNo() >= materials || p.getPartId() >= kMaxPartId) ok = false;
    }
    // Index ranges inside the index data, checked once the indices are read.
    for (uint32_t i = 0; ok && i < primitives; ++i) {
        const ModelPrimitive& p = mpPrimitives[i];
        // The index scan further down reads exactly this range, so it has to be checked first. The
        // 64-bit sum keeps a large start from wrapping.
        if (uint64_t(p.getStartIndex()) + p.getIndexCount() > indices) ok = false;
    }

    // A file without vertex data gets no vertex buffer; any primitive with indices then fails the
    // fit test below.
    if (ok && vertexSize) {
        ok = in.skipTo(vertexOff);
        const uint8_t* data = ok ? in.take(vertexSize) : nullptr;
        ok = data != nullptr;
        if (ok) {
            mpVertexBuffer = new nDraw::VertexBuffer(vertexSize);
            void* dst = mpVertexBuffer ? mpVertexBuffer->lock(3) : nullptr;
            if (dst) {
                std::memcpy(dst, data, vertexSize);
                mpVertexBuffer->unlock();
            } else {
                ok = false;
            }
        }
    }
    const uint8_t* indexData = nullptr;
    if (ok) {
        ok = in.skipTo(indexOff);
        // Two bytes an index. The pointer stays inside the image and is used for the checks and
        // for the final copy.
        indexData = ok ? in.take(uint64_t(indices) * 2) : nullptr;
        ok = ok && (indexData || !indices);
    }
    // Every indexed vertex lies inside the vertex data; the largest index of
    // the file settles most primitives without a scan of their own range.
    uint32_t fileTop = 0;
    for (uint32_t k = 0; ok && k < indices; ++k) fileTop = std::max<uint32_t>(fileTop, u16(indexData + 2 * k));
    auto fits = [&](const ModelPrimitive& p, uint32_t top) {
        // End of the last vertex read: word 8 is added to the index before the stride applies.
        // With offset 0, word 8 at 0 and stride 32, top index 99 ends at byte 3200, so 3200 bytes
        // are just enough. A stride of 0 is refused.
        const uint64_t end = uint64_t(p.getVertexOffset()) + (uint64_t(p.mWord[8]) + top + 1) * p.getStride();
        return p.getStride() && end <= vertexSize;
    };
    for (uint32_t i = 0; ok && i < primitives; ++i) {
        const ModelPrimitive& p = mpPrimitives[i];
        // If the file's largest index fits, the primitive's own largest fits too. If it does not,
        // that proves nothing yet, and the primitive's own range is scanned.
        if (!p.getIndexCount() || fits(p, fileTop)) continue;
        uint32_t top = 0;
        for (uint32_t k = 0; k < p.getIndexCount(); ++k)
            top = std::max<uint32_t>(top, u16(indexData + 2 * (p.getStartIndex() + k)));
        ok = fits(p, top);
    }
    if (ok) {
        // The doubling cannot overflow, because indices * 2 was checked against the file size at
        // the start.
        mpIndexBuffer = new nDraw::IndexBuffer(indices * 2);
        void* dst = mpIndexBuffer ? mpIndexBuffer->lock(3) : nullptr;
        if (dst) {
            if (indices) std::memcpy(dst, indexData, size_t(indices) * 2);
            mpIndexBuffer->unlock();
        } else if (indices) {
            ok = false;   // an empty index buffer has nothing to lock
        }
    }
    if (!ok) {
        // Gives back whatever was built so far, the vertex buffer included.
        unload();
        return false;
    }
    return true;
}

bool rModel::onLoaded() {
    // Lets go of the slots of an earlier call while mMaterialNum still matches them.
    releaseMaterials();
    sResource* resources = IResource();
    if (resources && !mpMaterialResource)
        mpMaterialResource = static_cast<rMaterial*>(resources->getResource(&rMaterial::DTI, mPath, 1));
    if (mMaterialNum) {
        mpMaterials = new (std::nothrow) nDraw::Material*[mMaterialNum];
        // The model counts as loaded even without its material slots; mpMaterials stays null,
        // which releaseMaterials accepts.
        if (!mpMaterials) return true;
        sShader2* shaders = IShader2();
        nDraw::Material* fallback = shaders ? kxCast<nDraw::Material>(shaders->mpNullMaterial) : nullptr;
        for (uint32_t i = 0; i < mMaterialNum; ++i) {
            // Materials are matched by name. One that is not found takes the shared null material,
            // and without that the slot stays null.
            nDraw::Material* m = mpMaterialResource ? mpMaterialResource->findMaterial(getMaterialName(i)) : nullptr;
            if (!m) m = fallback;
            // Each filled slot holds its own reference, so a material used by three slots is
            // counted three times and released three times.
            if (m) m->addRef();
            mpMaterials[i] = m;
        }
    }
    return true;
}

// Highest part id plus one, not the number of different ids: ids 0, 2 and 2 give 3. No primitives
// give 0.
uint32_t rModel::getPartCount() const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < mPrimitiveNum; ++i)
        if (mpPrimitives[i].getPartId() >= n) n = mpPrimitives[i].getPartId() + 1;
    return n;
}

uint32_t rModel::findPrimitive(uint32_t id) const {
    // The first primitive with the id wins, in file order.
    for (uint32_t i = 0; i < mPrimitiveNum; ++i)
        if (mpPrimitives[i].getPartId() == id) return i;
    return 0;   // callers take 0 for no match as well
}

// Leaves the buffers and material slots alone. It zeroes mMaterialNum, so releaseMaterials has to
// run before it or the slots' references would never be given back.
void rModel::freeArrays() {
    delete[] mpRestMatrices;
    delete[] mpInvBindMatrices;
    delete[] mpJoints;
    delete[] mpPrimitives;
    delete[] mpBounds;
    delete[] mpGroups;
    delete[] mpMaterialNames;
    mpRestMatrices = mpInvBindMatrices = nullptr;
    mpJoints = nullptr;
    mpPrimitives = nullptr;
    mpBounds = nullptr;
    mpGroups = nullptr;
    mpMaterialNames = nullptr;
    mPrimitiveNum = mMaterialNum = mJointNum = mGroupNum = mBoundsNum = 0;
    std::memset(mJointNoTable, kNoJoint, sizeof mJointNoTable);
}

// Without the render system the device objects are left alone (their
// device is gone); the arrays are freed all the same.
void rModel::unload() {
    if (IRender()) {
        setBuffers(nullptr, nullptr);
        releaseMaterials();
    } else {
        // The pointers are dropped without a release, and of the material slots only the array
        // itself is freed.
        mpVertexBuffer = nullptr;
        mpIndexBuffer = nullptr;
        delete[] mpMaterials;
        mpMaterials = nullptr;
    }
    if (mpMaterialResource) {
        mpMaterialResource->release();
        mpMaterialResource = nullptr;
    }
    // Last, because it resets the material count that releaseMaterials walks.
    freeArrays();
}

bool rModel::setPrimitives(const ModelPrimitive* records, uint32_t count) {
    ModelPrimitive* p = nullptr;
    if (count) {
        if (!records) return false;
        p = new (std::nothrow) ModelPrimitive[count];
        if (!p) return false;
        // The copy is complete before the old array is deleted, so a failure keeps the old
        // primitives and records may point into the current array.
        std::memcpy(p, records, sizeof(ModelPrimitive) * count);
        // Clears the low half of word 9 and keeps the high half: 0x12345678 becomes 0x12340000.
        for (uint32_t i = 0; i < count; ++i) p[i].mWord[9] &= 0xFFFF0000u;   // no bounds blocks
    }
    delete[] mpPrimitives;
    mpPrimitives = p;
    mPrimitiveNum = count;
    return true;
}

void rModel::setBuffers(nDraw::VertexBuffer* vertices, nDraw::IndexBuffer* indices) {
    // New references are taken before the old ones are released. If the same buffer is passed
    // again, the other order could destroy it in between.
    if (vertices) vertices->addRef();
    if (indices) indices->addRef();
    if (mpVertexBuffer) mpVertexBuffer->release();
    if (mpIndexBuffer) mpIndexBuffer->release();
    mpVertexBuffer = vertices;
    mpIndexBuffer = indices;
}

// Runs over mMaterialNum slots, so the count may change only after this call. Null slots are
// skipped.
void rModel::releaseMaterials() {
    if (mpMaterials)
        for (uint32_t i = 0; i < mMaterialNum; ++i)
            if (mpMaterials[i]) mpMaterials[i]->release();
    delete[] mpMaterials;
    mpMaterials = nullptr;
}

bool rModel::setMaterials(nDraw::Material* const* materials, uint32_t count) {
    nDraw::Material** m = nullptr;
    if (count) {
        if (!materials) return false;
        m = new (std::nothrow) nDraw::Material*[count];
        if (!m) return false;
        // References are taken before releaseMaterials drops the old ones, so materials present in
        // both sets survive the swap. Null entries are allowed.
        for (uint32_t i = 0; i < count; ++i)
            if ((m[i] = materials[i])) m[i]->addRef();
    }
    releaseMaterials();
    mpMaterials = m;
    // Set after the release, which still needed the old count.
    mMaterialNum = count;
    return true;
}
