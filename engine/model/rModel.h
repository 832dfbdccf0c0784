// Model resources, as far as the effect draws read them: the 48-byte
// primitive records, the vertex and index buffers and the materials by
// number. Loading the model files grows this class.
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>
#include <cstring>

namespace nDraw {
class Material;
class VertexBuffer;
class IndexBuffer;
} // namespace nDraw

// One primitive record as the model file stores it.
struct ModelPrimitive {
    uint32_t mWord[12];

    uint8_t byte(uint32_t n) const {
        uint8_t b[48];
        std::memcpy(b, mWord, 48);
        return b[n % 48];
    }
    uint32_t getMaterialNo() const { return (mWord[1] >> 12) & 0xFFF; }
    uint32_t getSortBias() const { return byte(9); }
    uint32_t getStride() const { return byte(10); }
    uint32_t getTopology() const { return byte(11) & 0x3F; }
    bool isDepthDrawSkipped() const { return (byte(11) & 0x80) != 0; }
    uint32_t getVertexDecl() const { return mWord[4]; }
    uint32_t getVertexFormat() const { return mWord[5]; }
    uint32_t getStartIndex() const { return mWord[6]; }
    uint32_t getIndexCount() const { return mWord[7]; }
    int32_t getBaseVertex() const { return int32_t(mWord[8]); }
};
static_assert(sizeof(ModelPrimitive) == 48);

class rModel : public cResource {
    KX_DECLARE_CLASS(rModel, cResource)
public:
    rModel() = default;
    ~rModel() override;

    void unload() override;

    // Copies of the records.
    bool setPrimitives(const ModelPrimitive* records, uint32_t count);
    // References are taken; the previous ones released.
    void setBuffers(nDraw::VertexBuffer* vertices, nDraw::IndexBuffer* indices);
    bool setMaterials(nDraw::Material* const* materials, uint32_t count);

    uint32_t getPrimitiveCount() const { return mPrimitiveCount; }
    // Null past the last record.
    const ModelPrimitive* getPrimitive(uint32_t index) const {
        return index < mPrimitiveCount ? &mpPrimitives[index] : nullptr;
    }
    nDraw::VertexBuffer* getVertexBuffer() const { return mpVertexBuffer; }
    nDraw::IndexBuffer* getIndexBuffer() const { return mpIndexBuffer; }
    uint32_t getMaterialCount() const { return mMaterialCount; }
    // Null for a number the model does not have.
    nDraw::Material* getMaterial(uint32_t number) const {
        return number < mMaterialCount ? mpMaterials[number] : nullptr;
    }

private:
    void releaseMaterials();
    ModelPrimitive* mpPrimitives = nullptr;
    uint32_t mPrimitiveCount = 0;
    nDraw::VertexBuffer* mpVertexBuffer = nullptr;
    nDraw::IndexBuffer* mpIndexBuffer = nullptr;
    nDraw::Material** mpMaterials = nullptr;
    uint32_t mMaterialCount = 0;
};
