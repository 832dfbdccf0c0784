// Materials: the technique, states, blend colour, shader parameters and
// parameter animations of one model primitive, and what each class writes
// into the draw context per pass.
#pragma once
#include "engine/render/nDrawResource.h"

#include <cstdint>

class cDraw;

namespace nDraw {

class Texture;
class BlendState;
class RasterizerState;
class DepthStencilState;

// One shader parameter: kind 0-4 in bits 0-3 and the object index in bits
// 20-31 of the word; the value (kind 1: its 16-byte-aligned data; kind 3:
// a texture with a reference held); the word the draw's table takes.
struct MaterialParam {
    uint32_t mWord;
    const void* mpValue;
    uint32_t mParamWord;
};

// One parameter animation: curve 0-3, wrap 4-7, timer 8-9 and float index
// 22-31 in the packed word.
struct MaterialAnim {
    uint32_t mTarget;
    uint32_t mWord;
    uint32_t mPeriod;
    float mStart;
    float mEnd;
    const float* mpCurve;   // exponent, frequency or the 16 points of a curve
    float* mpData;          // the target constant's data
};

// A texture the material made for a render-texture request.
struct MaterialRenderTexture {
    Texture* mpTexture;
    uint32_t mFlag;
    uint32_t mCount;
    MaterialParam mBindings[4];
};

class Material : public Resource {
    KX_DECLARE_CLASS(Material, Resource)
public:
    static constexpr uint32_t kColorHandle = 0x121901F8;
    static constexpr uint32_t kAlphaHandle = 0xFF624210;
    static constexpr uint32_t kBaseTextureHandle = 0xCD06F312;
    static constexpr uint32_t kDefaultBlendHandle = 0x4D2C8151;
    static constexpr uint32_t kMaxRenderTexturesPerShape = 4;
    // The fixed render-texture tables, square and one texel high: four
    // texture slots by request number, then sixteen functions by request
    // number and format class.
    static constexpr uint32_t kRenderTextureTable[2] = {3600, 3620};
    static constexpr uint32_t kCurvePoints = 16;
    enum Kind : uint32_t { PARAM_BIND = 0, PARAM_CONSTANT = 1, PARAM_COPY = 2, PARAM_TEXTURE = 3, PARAM_RENDER_TEXTURE = 4 };

    Material();
    ~Material() override;

    virtual Material* clone();
    virtual void update(float delta);
    virtual void setColor(const float* colour);
    virtual void getColor(float* out);
    // The base map's colour and alpha multiplier: (1, 1, 1, 1) where the
    // material lacks the constants; writes only those it has.
    virtual void getBaseMapFactor(float* out);
    virtual void setBaseMapFactor(const float* factor);
    virtual void setTexture(Texture* texture);
    virtual Texture* getTexture();
    // 0: not drawn in this pass.
    virtual uint32_t setDrawStates(cDraw* draw);
    virtual bool setPassStates(cDraw* draw, uint32_t pass);
    virtual void drawPasses(cDraw* draw, uint32_t pass);
    virtual void onParametersSet() {}

    float* findConstant(uint32_t handle);
    Texture* findTexture(uint32_t handle);
    bool replaceTexture(uint32_t handle, Texture* texture);
    // Copies of the records; kind-1 values and curve pointers that lie in
    // data are moved into the material's own copy of data. False (nothing
    // installed) on a fifth render-texture request of one shape or no memory.
    bool setParameters(const MaterialParam* records, uint32_t count, const void* data, uint32_t dataSize);
    bool setAnimations(const MaterialAnim* records, uint32_t count, const void* data, uint32_t dataSize);
    void setBlend(uint32_t handle, const float* colour);
    void setRasterizer(uint32_t handle);
    void setDepthStencil(uint32_t handle, uint32_t stencilReference);
    // Base states of pass p into the context.
    void applyBaseStates(cDraw* draw, uint32_t pass);
    // The states of pass flag 12; false when the material is not drawn.
    bool setStencilMaskStates(cDraw* draw);
    // The engine's default mask: no channel.
    static constexpr float kDefaultMask[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    uint32_t getDrawKind() const { return (mFlags >> 26) & 31; }
    void setDrawKind(uint32_t kind) { mFlags = (mFlags & ~(31u << 26)) | (kind & 31) << 26; }
    uint32_t getParamCount() const { return mCounts & 0x1FF; }
    uint32_t getAnimCount() const { return (mCounts >> 9) & 0x1FF; }
    uint32_t getRenderTextureCount() const { return (mCounts >> 18) & 31; }
    // The cull mode of its rasterizer state (description bits 3-5); 0 without one.
    uint32_t getCullMode() const;
    // The 8-bit id control units address the material by.
    uint32_t getControlId() const { return (mCounts >> 23) & 0xFF; }
    void setControlId(uint32_t id) { mCounts = (mCounts & ~(0xFFu << 23)) | (id & 0xFF) << 23; }
    // The frames of animation channels 0-3.
    float getAnimFrame(uint32_t channel) const { return mTimer[channel & 3]; }
    void setAnimFrame(uint32_t channel, float frame) { mTimer[channel & 3] = frame; }
    // Blend colour bytes R, G, B, A as the context's blend factor.
    static uint32_t packColor(const float* colour);

    uint32_t mTechnique = 0;
    uint32_t mFlags = 0;
    uint32_t mCounts = 0;
    uint32_t mFurther = 4;
    const BlendState* mpBlend = nullptr;
    const RasterizerState* mpRasterizer = nullptr;
    const DepthStencilState* mpDepthStencil = nullptr;
    uint32_t mBlendHandle = kDefaultBlendHandle;
    MaterialParam* mpParams = nullptr;
    float mBlendColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    MaterialAnim* mpAnims = nullptr;
    float mTimer[4] = {};
    int32_t mTimerMode[4] = {2, 2, 2, 2};
    MaterialRenderTexture* mpRenderTextures = nullptr;

protected:
    void releaseParameters();
    uint8_t* mpParamData = nullptr;   // the parameters' block
    uint8_t* mpAnimData = nullptr;
    uint32_t mParamDataSize = 0;
    uint32_t mAnimDataSize = 0;
};

class MaterialNull : public Material {
    KX_DECLARE_CLASS(MaterialNull, Material)
public:
    MaterialNull() { mTechnique = 0x4AF708C2; }
};

class MaterialStd : public Material {
    KX_DECLARE_CLASS(MaterialStd, Material)
public:
    MaterialStd() { mTechnique = 0x25FCF8CD; }
    uint32_t setDrawStates(cDraw* draw) override;
    bool setPassStates(cDraw* draw, uint32_t pass) override;
};

class MaterialStdDM : public MaterialStd {
    KX_DECLARE_CLASS(MaterialStdDM, MaterialStd)
public:
    MaterialStdDM() { mTechnique = 0xE73FA8D2; }
};
class MaterialStdPN : public MaterialStd {
    KX_DECLARE_CLASS(MaterialStdPN, MaterialStd)
public:
    MaterialStdPN() { mTechnique = 0x9F5158D1; }
};
class MaterialStdEst : public MaterialStd {
    KX_DECLARE_CLASS(MaterialStdEst, MaterialStd)
public:
    MaterialStdEst() { mTechnique = 0xC111E8D0; }
};

class MaterialSSS : public Material {
    KX_DECLARE_CLASS(MaterialSSS, Material)
public:
    static constexpr uint32_t kSettingsHandle = 0x97D31253;
    static constexpr uint32_t kMaxLevels = 6;
    static constexpr uint32_t kLevelSlots[kMaxLevels] = {0x47A64338, 0x34AF2339, 0xA1B4833A,
                                                         0xD2BDE33B, 0x9BE7D33C, 0xE8EEB33D};
    // The colour pass's level weights: (R, G, B, 0) per level.
    static constexpr uint32_t kWeightBlock = 596;
    static constexpr uint32_t kLightMaskSlot = 0xC496E31B;   // the system light-mask texture
    static constexpr uint32_t kDistortionSlot = 0x931B733F;
    // Blur directions (pixel operations of the system technique): level 0,
    // then the further levels, which also read the distortion texture.
    static constexpr uint32_t kFirstBlur[2] = {0xFCF33615, 0x0F250616};
    static constexpr uint32_t kFurtherBlur[2] = {0xF7868617, 0x0450B618};
    MaterialSSS();
    ~MaterialSSS() override;
    void createPropertyList(KxPropertyList* list) override;
    void update(float delta) override;
    uint32_t setDrawStates(cDraw* draw) override;
    bool setPassStates(cDraw* draw, uint32_t pass) override;
    void drawPasses(cDraw* draw, uint32_t pass) override;

    Texture* mpDistortionTexture = nullptr;
    Texture* mpTempTexture = nullptr;
    Texture* mpDiffuseTexture[kMaxLevels] = {};
    Texture* mpLightMaskTexture = nullptr;
    int32_t mSize = 0;
    int32_t mLevels = 0;
    float mRecords[6][4] = {};

private:
    void releaseTextures();
    void blur(cDraw* draw, Texture* source, Texture* destination, bool first);
};

// The curve through 16 evenly spaced points, at x in 0..1.
float materialCurve(const float* points, float x);

} // namespace nDraw
