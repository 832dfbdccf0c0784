#include "engine/render/cDraw.h"
#include "engine/scene/sPrimitive.h"

// The primitive objects are techniques whose pass 0 names the blend state
// (the batch stage reads the same table as techniques): the blend state
// is the one that pass names.
void cDraw::setPrimitiveBlendState(uint32_t materialWord) {
    sPrimitive* p = IPrimitive();
    if (!p) return;
    uint32_t mode = (materialWord >> 5) & 0x7FF;
    if (mode >= cBlendState::kModes) mode = 1;
    setTechniqueBlendState(p->mTechniqueTable.mHandles[mode]);
}

void cDraw::setTechniqueBlendState(uint32_t technique) {
    const uint32_t t = shaderIndex(technique);
    const nDraw::BlendState* state = nullptr;
    if (mpObjects && mObjectTable && t < mObjectCount && mpObjects[t].mKind == ShaderObject::KIND_TECHNIQUE &&
        mpObjects[t].mPassCount > 0) {
        const uint32_t s = mpObjects[t].mpPasses[0].mStateWord & 0x3FF;
        if (s) state = static_cast<const nDraw::BlendState*>(mObjectTable[s].mpValue);
    }
    if (state == mS.mRender.mpBlend && mS.mRender.mBlendFactor == 0xFFFFFFFFu) return;
    mS.mRender.mpBlend = state;
    mS.mRender.mBlendFactor = 0xFFFFFFFFu;
    mS.mRender.mRenderFlags = (mS.mRender.mRenderFlags & 0xFFF) | RF_DIRTY;
}
