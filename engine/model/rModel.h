// Model resources ("mod" files): the skeleton, groups, material names,
// primitives with their bounds blocks, and the vertex and index data moved
// into device buffers. Model units and the effect draws read the members.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxMath.h"

#include <cstdint>
#include <cstring>

namespace nDraw {
class Material;
class VertexBuffer;
class IndexBuffer;
} // namespace nDraw
class rMaterial;

// One joint record as the file stores it (24 bytes).
struct ModelJointRecord {
    uint8_t mNo;         // joint number
    uint8_t mParent;     // parent index, 0xFF = root
    uint8_t mSymmetry;   // mirrored partner index
    uint8_t mUnused;
    float mRadius;       // bounding radius around the joint
    float mLength;       // bone length
    float mOffset[3];    // offset from the parent
};
static_assert(sizeof(ModelJointRecord) == 24);

struct ModelGroupRecord {
    uint8_t mBytes[32];
};

// Bounding data of a primitive, model space (144 bytes).
struct ModelPrimitiveBounds {
    uint8_t mReserved[16];
    vector4 mSphere;   // centre, radius in w
    vector4 mMin;
    vector4 mMax;
    matrix44 mOBB;     // rows 0-2 axes, row 3 centre
    vector4 mExtent;   // half extents
};
static_assert(sizeof(ModelPrimitiveBounds) == 144);

// One primitive record: the file's 48 bytes. The loader writes the batch
// number at +38 and the index of the first bounds block at +44.
struct ModelPrimitive {
    uint32_t mWord[12];

    enum : uint8_t { FLAG_ENABLE = 0x1, FLAG_OWN_SORT = 0x4 };

    uint8_t byte(uint32_t n) const {
        uint8_t b[48];
        std::memcpy(b, mWord, 48);
        return b[n % 48];
    }
    uint32_t getPassMask() const { return mWord[0]; }
    uint32_t getPartId() const { return mWord[1] & 0xFFF; }
    uint32_t getMaterialNo() const { return (mWord[1] >> 12) & 0xFFF; }
    uint32_t getLODMask() const { return mWord[1] >> 24; }
    uint32_t getFlags() const { return byte(8); }
    bool isEnabled() const { return (byte(8) & FLAG_ENABLE) != 0; }
    bool hasOwnSortCenter() const { return (byte(8) & FLAG_OWN_SORT) != 0; }
    uint32_t getSkinningKind() const { return byte(8) >> 3; }
    uint32_t getSortBias() const { return byte(9); }   // the sort sub-key
    uint32_t getStride() const { return byte(10); }
    uint32_t getTopology() const { return byte(11) & 0x3F; }
    bool isDepthDrawSkipped() const { return (byte(11) & 0x80) != 0; }
    // Byte offset of the primitive's vertices in the vertex data.
    uint32_t getVertexDecl() const { return mWord[4]; }
    uint32_t getVertexOffset() const { return mWord[4]; }
    // The vertex declaration handle (resolved at load).
    uint32_t getVertexFormat() const { return mWord[5]; }
    uint32_t getStartIndex() const { return mWord[6]; }
    uint32_t getIndexCount() const { return mWord[7]; }
    int32_t getBaseVertex() const { return int32_t(mWord[8]); }
    uint32_t getBoundsNum() const { return mWord[9] & 0xFFFF; }
    uint32_t getBatchNo() const { return mWord[9] >> 16; }
    uint32_t getBoundsIndex() const { return mWord[11]; }
    void setBatchNo(uint32_t n) { mWord[9] = (mWord[9] & 0xFFFF) | (n & 0xFFFF) << 16; }
    void setBoundsIndex(uint32_t i) { mWord[11] = i; }
};
static_assert(sizeof(ModelPrimitive) == 48);

class rModel : public cResource {
    KX_DECLARE_CLASS(rModel, cResource)
public:
    static constexpr uint32_t kMagic = 0x00444F4D;   // "MOD"
    static constexpr uint32_t kVersion = 205;
    static constexpr uint32_t kHeaderSize = 128;
    static constexpr uint32_t kNameSize = 128;
    static constexpr uint32_t kMaxJoints = 255;
    static constexpr uint32_t kMaxPartId = 512;
    static constexpr uint8_t kNoJoint = 0xFF;

    rModel();
    ~rModel() override;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "mod"; }
    bool onLoaded() override;
    bool load(KxStream* stream) override;
    void unload() override;

    // The loader on the file's bytes (what load does once it has read them).
    bool loadImage(const uint8_t* bytes, uint32_t size);

    // Copies of the records (no bounds blocks).
    bool setPrimitives(const ModelPrimitive* records, uint32_t count);
    // References are taken; the previous ones released.
    void setBuffers(nDraw::VertexBuffer* vertices, nDraw::IndexBuffer* indices);
    bool setMaterials(nDraw::Material* const* materials, uint32_t count);

    uint32_t getPrimitiveCount() const { return mPrimitiveNum; }
    // Null past the last record.
    const ModelPrimitive* getPrimitive(uint32_t index) const {
        return index < mPrimitiveNum ? &mpPrimitives[index] : nullptr;
    }
    // The primitive's first bounds block; null for a primitive without blocks.
    const ModelPrimitiveBounds* getBounds(const ModelPrimitive& p) const {
        return p.getBoundsNum() && p.getBoundsIndex() < mBoundsNum ? &mpBounds[p.getBoundsIndex()] : nullptr;
    }
    nDraw::VertexBuffer* getVertexBuffer() const { return mpVertexBuffer; }
    nDraw::IndexBuffer* getIndexBuffer() const { return mpIndexBuffer; }
    uint32_t getMaterialCount() const { return mMaterialNum; }
    // Null for a number the model does not have.
    nDraw::Material* getMaterial(uint32_t number) const {
        return number < mMaterialNum && mpMaterials ? mpMaterials[number] : nullptr;
    }
    rMaterial* getMaterialResource() const { return mpMaterialResource; }
    const char* getMaterialName(uint32_t i) const {
        return i < mMaterialNum && mpMaterialNames ? mpMaterialNames + i * kNameSize : nullptr;
    }
    // One past the highest part id of the primitives (0 without any).
    uint32_t getPartCount() const;
    // The first primitive with this part id; 0 also when none has it.
    uint32_t findPrimitive(uint32_t id) const;
    // Joint index of a joint number, 0xFF for none.
    uint8_t getJointIndex(uint32_t no) const { return no < 256 ? mJointNoTable[no] : kNoJoint; }

    ModelJointRecord* mpJoints = nullptr;
    uint32_t mJointNum = 0;
    matrix44* mpRestMatrices = nullptr;     // local rest matrix per joint
    matrix44* mpInvBindMatrices = nullptr;  // model space to joint space
    ModelPrimitive* mpPrimitives = nullptr;
    uint32_t mPrimitiveNum = 0;
    ModelPrimitiveBounds* mpBounds = nullptr;
    uint32_t mBoundsNum = 0;
    uint32_t mMaterialNum = 0;
    uint32_t mPolygonNum = 0;
    uint32_t mVertexNum = 0;
    uint32_t mIndexNum = 0;
    uint32_t mGroupNum = 0;
    ModelGroupRecord* mpGroups = nullptr;
    uint32_t mVertexBufferSize = 0;
    nDraw::IndexBuffer* mpIndexBuffer = nullptr;
    nDraw::VertexBuffer* mpVertexBuffer = nullptr;
    vector4 mBoundingSphere = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mBoxMin = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mBoxMax = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t mLODDistance[4] = {};
    float mBoxExtent = 0.0f;
    vector4 mBoxOrigin = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t mJointNoTable[256];
    rMaterial* mpMaterialResource = nullptr;
    nDraw::Material** mpMaterials = nullptr;
    char* mpMaterialNames = nullptr;   // mMaterialNum x 128 bytes

private:
    void releaseMaterials();
    void freeArrays();
};
