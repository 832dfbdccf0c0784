// uBaseModel, the scene unit that shows one model resource: its own
// material instances, parts-visibility bits, lighting and render settings,
// and world bounds recomputed with every world-matrix update; and its
// drawing into a draw context (culling, sort keys, per-object constants,
// shadow receiving and one indexed draw per visible primitive).
#pragma once
#include "engine/app/cUnit.h"
#include "engine/model/rModel.h"

#include <cstdint>

class cDraw;
namespace nDraw {
class Material;
}
namespace modeldraw {
class PrimitiveHook;
}

class uBaseModel : public uCoord {
    KX_DECLARE_CLASS(uBaseModel, uCoord)
public:
    static constexpr uint32_t kPartsBits = 512;

    // Pass bits of draw contexts, mDrawMode and primitive pass masks.
    enum : uint32_t {
        PASS_COLOR = 0x1,
        PASS_REFLECT = 0x2,
        PASS_SHADOW = 0x4,
        PASS_SHADOW_RECEIVE = 0x8,
        PASS_ENVMAP = 0x10,
        PASS_VELOCITY = 0x20,
        PASS_SHADOW2 = 0x100,
        PASS_SHADOW2_RECEIVE = 0x200,
        PASS_REFRACT = 0x800,
        PASS_LIT = 0x813,
        PASS_SHADOWS = 0x104,
    };
    // Render-word bits the world-matrix update writes.
    enum : uint32_t { RW_ROTATES = 0xC0, RW_TRANSLATES = 0x100 };

    uBaseModel();
    ~uBaseModel() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void moveAfter() override;
    void draw(cDraw* draw) override;
    bool getBoundingSphere(sphere* out) override;
    const char* getClassName() override;
    void updateWorldMatrix() override;

    virtual void setModel(rModel* model);
    virtual void setupObjectDraw(cDraw* draw);
    virtual void drawPrimitives(cDraw* draw, rModel* model, nDraw::Material** materials, const vector4& sortCenter,
                                int32_t visibility, int32_t shadowResult);

    void updateMaterials();
    void computeBounds();
    nDraw::Material* getMaterialInstance(uint32_t n) const {
        return n < mMaterialInstanceNum ? mpMaterials[n] : nullptr;
    }
    // Only a material is taken; anything else (from a scene file) changes nothing.
    void setMaterialInstance(nDraw::Material* material, uint32_t n);
    void resetAllMaterial();
    void setPartsDisp(bool value, uint32_t n);
    bool getPartsDisp(uint32_t n) const { return n < kPartsBits && (mPartsDisp[n >> 5] >> (n & 31) & 1) != 0; }
    void setAllParts(uint32_t on);

    int32_t testVisibility(cDraw* draw);
    vector4 getSortCenter();
    int32_t setupShadowReceive(cDraw* draw);
    // Puts back the slots the object's draw changed (after its primitives).
    void finishObjectDraw(cDraw* draw);
    int32_t testPrimitiveVisibility(cDraw* draw, const ModelPrimitive& primitive, int32_t visibility);
    // The per-primitive states, right before its draw is recorded.
    virtual void setDrawStates(cDraw* draw, const ModelPrimitive& primitive);
    // The LOD mask drawPrimitives uses for a sort centre.
    uint32_t selectLOD(cDraw* draw, const vector4& sortCenter) const;

    // Render-word fields (signed ones sign-extended).
    int32_t getVFCullLevel() const { return field(0, 6, true); }
    void setVFCullLevel(int32_t v) { setField(0, 6, uint32_t(v)); }
    int32_t getLODType() const { return field(9, 4, true); }
    void setLODType(int32_t v) { setField(9, 4, uint32_t(v)); }
    uint32_t getDebugFlags() const { return uint32_t(field(13, 8, false)); }
    void setDebugFlags(uint32_t v) { setField(13, 8, v); }
    int32_t getShaderQuality() const { return field(21, 4, true); }
    void setShaderQuality(int32_t v) { setField(21, 4, uint32_t(v)); }
    int32_t getMaxLightNum() const { return field(25, 5, true); }
    void setMaxLightNum(int32_t v) { setField(25, 5, uint32_t(v)); }
    bool getDissolveEnable() const { return field(30, 1, false) != 0; }
    void setDissolveEnable(bool v) { setField(30, 1, v); }
    bool getFixPosition() const { return field(31, 1, false) != 0; }
    void setFixPosition(bool v) { setField(31, 1, v); }

    rModel* mpModel = nullptr;
    nDraw::Material** mpMaterials = nullptr;
    uint32_t mMaterialInstanceNum = 0;
    uint32_t mLightGroup = 1;
    uint32_t mLightAttr = 0;
    uint32_t mRenderWord;
    uint32_t mPartsDisp[kPartsBits / 32];
    int32_t mZPrepassDist = 2000;
    int32_t mPriorityBias = 0;
    float mTransparency = 1.0f;
    vector4 mWorldSphere = {0.0f, 0.0f, 0.0f, 0.0f};
    obb mWorldOBB{};
    vector4 mLightReceiver = {0.0f, 0.0f, 0.0f, 100.0f};
    vector4 mAmbientMask = {1.0f, 0.0f, 0.0f, 0.0f};

protected:
    // The primitive loop of drawPrimitives, with a class's additions.
    void drawPrimitiveLoop(cDraw* draw, rModel* model, nDraw::Material** materials, const vector4& sortCenter,
                           int32_t visibility, modeldraw::PrimitiveHook* hook);

private:
    int32_t field(uint32_t shift, uint32_t bits, bool sign) const {
        const uint32_t v = (mRenderWord >> shift) & ((1u << bits) - 1u);
        return sign && (v >> (bits - 1)) ? int32_t(v | ~((1u << bits) - 1u)) : int32_t(v);
    }
    void setField(uint32_t shift, uint32_t bits, uint32_t v) {
        const uint32_t mask = (bits == 32 ? ~0u : (1u << bits) - 1u) << shift;
        mRenderWord = (mRenderWord & ~mask) | ((v << shift) & mask);
    }
    void releaseInstances();
};
