// Pieces of the primitive loop that the plain and the jointed model draw alike.
#pragma once
#include "engine/app/sUnit.h"
#include "engine/model/uBaseModel.h"
#include "engine/render/cDraw.h"
#include "engine/scene/nDrawMaterial.h"

#include <cstdint>

namespace modeldraw {

// What a model class adds to its base's primitive loop: before the loop,
// at each primitive before its tests, after its material switch (changed:
// a new batch began), right before its draw is recorded, and after the
// last batch ended.
class PrimitiveHook {
public:
    virtual void begin(cDraw*) {}
    virtual void select(uint32_t) {}
    virtual void material(cDraw*, bool, uint32_t) {}
    virtual void beforeDraw(cDraw*, const ModelPrimitive&) {}
    virtual void end(cDraw*) {}

protected:
    ~PrimitiveHook() = default;
};

// The material instance as the batch's pass provider.
class MaterialPasses final : public cDraw::PassProvider {
public:
    nDraw::Material* mpMaterial = nullptr;
    uint32_t getPassCount(cDraw* c) override { return mpMaterial ? mpMaterial->setDrawStates(c) : 0; }
    bool beginPass(cDraw* c, uint32_t i) override { return mpMaterial && mpMaterial->setPassStates(c, i); }
    void endPass(cDraw* c, uint32_t i) override {
        if (mpMaterial) mpMaterial->drawPasses(c, i);
    }
};

inline float viewDepth(const float* v, float x, float y, float z) {
    return v ? -(x * v[2] + y * v[6] + z * v[10] + v[14]) : 0.0f;
}

inline int32_t clampKey(float value, int32_t top) {
    if (!(value > 0.0f)) return 0;
    if (value >= float(top)) return top;
    return int32_t(value);
}

inline bool isShown(const uBaseModel& model, const cDraw* draw, const ModelPrimitive& p, uint32_t lod) {
    return model.getPartsDisp(p.getPartId()) && p.isEnabled() && (p.getLODMask() & lod) &&
           (p.getPassMask() & sUnit::unitModeOf(draw->mGroupMask));
}

// A new batch each time the material changes; count bounds the instances.
inline void switchMaterial(cDraw* draw, MaterialPasses& passes, bool& batch, uint32_t& current,
                           uint32_t materialNo, nDraw::Material** materials, uint32_t count) {
    if (materialNo == current) return;
    if (batch) draw->endMultiPass();
    current = materialNo;
    passes.mpMaterial = materials && current < count ? materials[current] : nullptr;
    draw->beginMultiPass(passes.mpMaterial ? &passes : nullptr);
    batch = true;
}

// Queues the primitive's indices under the sort pass already set.
inline void addDraw(cDraw* draw, const ModelPrimitive& p, uint32_t kind) {
    draw->beginDraw();
    const uint32_t word = cDraw::sortWord(kind, draw->mSortPass >> 5, draw->mSortKey);
    draw->addIndexedDraw(p.getIndexCount(), p.getStartIndex(), p.getBaseVertex(), word);
    draw->endDraw();
}

} // namespace modeldraw
