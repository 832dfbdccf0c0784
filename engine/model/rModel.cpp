#include "engine/model/rModel.h"

#include "engine/render/nDrawVertexBuffer.h"
#include "engine/scene/nDrawMaterial.h"

#include <new>

KX_IMPLEMENT_CLASS(rModel, cResource)

rModel::~rModel() { unload(); }

void rModel::unload() {
    delete[] mpPrimitives;
    mpPrimitives = nullptr;
    mPrimitiveCount = 0;
    setBuffers(nullptr, nullptr);
    releaseMaterials();
}

bool rModel::setPrimitives(const ModelPrimitive* records, uint32_t count) {
    ModelPrimitive* p = nullptr;
    if (count) {
        if (!records) return false;
        p = new (std::nothrow) ModelPrimitive[count];
        if (!p) return false;
        std::memcpy(p, records, sizeof(ModelPrimitive) * count);
    }
    delete[] mpPrimitives;
    mpPrimitives = p;
    mPrimitiveCount = count;
    return true;
}

void rModel::setBuffers(nDraw::VertexBuffer* vertices, nDraw::IndexBuffer* indices) {
    if (vertices) vertices->addRef();
    if (indices) indices->addRef();
    if (mpVertexBuffer) mpVertexBuffer->release();
    if (mpIndexBuffer) mpIndexBuffer->release();
    mpVertexBuffer = vertices;
    mpIndexBuffer = indices;
}

void rModel::releaseMaterials() {
    for (uint32_t i = 0; i < mMaterialCount; ++i)
        if (mpMaterials[i]) mpMaterials[i]->release();
    delete[] mpMaterials;
    mpMaterials = nullptr;
    mMaterialCount = 0;
}

bool rModel::setMaterials(nDraw::Material* const* materials, uint32_t count) {
    nDraw::Material** m = nullptr;
    if (count) {
        if (!materials) return false;
        m = new (std::nothrow) nDraw::Material*[count];
        if (!m) return false;
        for (uint32_t i = 0; i < count; ++i)
            if ((m[i] = materials[i])) m[i]->addRef();
    }
    releaseMaterials();
    mpMaterials = m;
    mMaterialCount = count;
    return true;
}
