// A scene view: every render target one view of the scene is drawn into,
// and the table of 24 target sets the draw context selects by number.
#pragma once
#include "engine/render/nDrawResource.h"
#include "platform/base/Sync.h"

#include <cstdint>

namespace nDraw {

class Texture;
class RenderTargetView;

class Scene : public Resource {
    KX_DECLARE_CLASS(Scene, Resource)
public:
    static constexpr uint32_t kSetCount = 24;

    // Creation flags.
    enum : uint32_t {
        FLAG_LIGHT_MASK = 0x4,
        FLAG_HDR = 0x8,
        FLAG_READABLE_DEPTH = 0x10,
        FLAG_REDUCTION = 0x20,
        FLAG_RENDERER = 0x40,
        FLAG_SCREEN_RELATIVE = 0x100,
        FLAG_HISTORY = 0x200,   // pass 20 keeps a copy of the viewport
        FLAG_HIGH_PRECISION = 0x800,
        FLAG_HALF_TRANSLUCENT = 0x2000,
        FLAG_DEFERRED = 0x4000,
        FLAG_BACK_FACE_DEPTH = 0x10000,
        FLAG_AMBIENT_MASK = 0x20000,
    };

    struct TargetSet {
        Texture* mpColor[4];
        Texture* mpDepth;
        Texture* mpResult;
    };

    Scene(uint32_t width = 0, uint32_t height = 0, uint32_t type = 0, uint32_t multisample = 0, uint32_t flags = 0,
          float hdrEmphasis = 0.0f, uint32_t clearColor = 0xFF000000u, uint32_t lightAccumulationCount = 1,
          uint32_t lightAccumulationFormatMode = 3);
    ~Scene() override;

    void createPropertyList(KxPropertyList* list) override;

    // The level-0 render-target view of colour target index of the set, or null.
    RenderTargetView* getTargetTexture(uint32_t set, uint32_t index) const;
    // Width and height of the main render target.
    void getTargetSize(uint32_t* width, uint32_t* height) const;
    const TargetSet& getSet(uint32_t set) const { return mSets[set < kSetCount ? set : 0]; }
    // The set-23 result texture: what a scene texture shows.
    Texture* getResultTexture() const { return mSets[23].mpResult; }
    // The history texture, made at its first use: the size of the scene's
    // targets and the format of pass 20's target, which it copies. Null when
    // it cannot be made.
    Texture* ensureHistoryTexture();
    // The copy texture of a target set, made at its first use: the size of
    // the set's first colour target, 8-bit RGBA encoded as it is (sRGB or
    // not). Filters copy the picture into it to draw it back through a
    // pass. Null when it cannot be made.
    Texture* ensureCopyTexture(uint32_t set);

    // The light-accumulation format for a format mode, target count and the
    // render-target capability bits; the mode may fall back to 3.
    static uint32_t lightAccumulationFormat(uint32_t* mode, int32_t count, uint32_t caps);

    float mHDREmphasis = 0.0f;
    uint32_t mFlags = 0;
    uint32_t mType = 0;
    uint32_t mMultisample = 0;
    uint32_t mClearColor = 0;
    uint32_t mLightAccumulationCount = 1;
    uint32_t mLightAccumulationFormatMode = 3;
    bool mReduction = false;
    // Read by the scene drawing of the draw context.
    uint32_t mColorMode = 0;
    float mBlendValue = 0.0f;
    uint32_t mPass2Switch = 0;
    uint32_t mPass6Switch = 0;
    uint32_t mDepthClear = 1;
    Texture* mpHistoryTexture = nullptr;
    // The light mask that pass 6 draws (null without one): the composition
    // quads of passes 8 and 18, effect primitives with a scene value and the
    // models' shading read it.
    Texture* mpMaskTexture = nullptr;
    // The deferred-lighting light mode (2: separate specular) and HDR mode
    // (3: integer log) this view was made for; read by the light drawing.
    uint32_t mDeferredLightingLight = 1;
    uint32_t mDeferredLightingHDR = 3;

    Texture* mpDepthStencil = nullptr;
    Texture* mpStencil = nullptr;
    Texture* mpRTMainTarget = nullptr;
    Texture* mpRTPostTarget = nullptr;
    Texture* mpMainTarget = nullptr;
    Texture* mpMainTargetReduction = nullptr;
    Texture* mpPostTarget = nullptr;
    Texture* mpHDRTarget = nullptr;
    Texture* mpLightMask = nullptr;
    Texture* mpAmbientMask = nullptr;
    Texture* mpBlendTarget = nullptr;
    Texture* mpGBuffer = nullptr;
    Texture* mpLightAccumulation0 = nullptr;
    Texture* mpLightAccumulation1 = nullptr;
    Texture* mpGBufferTrans = nullptr;
    Texture* mpDSFBufferTrans = nullptr;
    Texture* mpLightAccumulationTrans0 = nullptr;
    Texture* mpLightAccumulationTrans1 = nullptr;
    Texture* mpBackFaceDepthStencil = nullptr;
    Texture* mpRenderDepth = nullptr;
    Texture* mpDepthStencilCopy = nullptr;
    Texture* mpZPrepass = nullptr;
    Texture* mpReductionDepth = nullptr;
    Texture* mpHDRQuarterTarget = nullptr;

private:
    void buildSets();

    uint32_t mHistoryFormat = 0, mHistoryMisc = 0;

    TargetSet mSets[kSetCount] = {};
    Texture* mpCopyTexture[kSetCount] = {};
    // Units on two job threads may ask for a copy or the history at once:
    // the first makes it, the other takes it.
    plat::CriticalSection mEnsureLock;
};

} // namespace nDraw
