// The GUI draw context: the small state machine through which GUI instances
// and objects record into the engine draw context. One lives on the stack
// for one draw of one GUI unit, so its counters start fresh each time.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class cDraw;
class rTexture;
namespace nDraw {
class Texture;
class RenderTargetView;
} // namespace nDraw

namespace nGUI {

// Recorded four at a time as a triangle strip.
struct GUIVertex {
    float x, y;
    color c;
    float u, v;
};
static_assert(sizeof(GUIVertex) == 20);

// The GUI system's alpha mask target, while a layout that uses it is shown.
struct AlphaMaskTarget {
    nDraw::Texture* mpTexture = nullptr;
    nDraw::RenderTargetView* mpView = nullptr;
};

// Writes the GUI projection block: pixels scaled by (sx, sy) to clip space.
void writeProjection(cDraw* d, float sx, float sy);

class Draw : public KxObject {
    KX_DECLARE_CLASS(Draw, KxObject)
public:
    static constexpr uint32_t kColorDepth = 32;

    explicit Draw(cDraw* context = nullptr, const AlphaMaskTarget* alphaMask = nullptr);
    ~Draw() override = default;

    bool pushColor(const vector4& scale, const vector4& offset);
    void popColor();
    void setColorMode(uint32_t mode, const vector4& value);
    void setBlendState(uint32_t stateIndex);
    void setDrawPass(uint32_t pass);
    void setDepthState(uint32_t depth);
    void setShaderMode(uint32_t mode);
    void beginMask();
    void setMaskTest(bool outside);
    void endMask();
    void beginMaskTexture();
    void setMaskTextureTest();
    void endMaskTexture();

    // Uploads shared by the drawing kinds.
    void setWorldMatrix(const matrix44& m);
    void setTexture(uint32_t slot, const nDraw::Texture* texture);
    // (a / W, b / H, c / W, d / H, 1 / W, 1 / H).
    void setTextureRect(const float rect[4], float invWidth, float invHeight);
    void setGradation(float lineTop, float invLineHeight);
    void setSamplerState(uint32_t slot, uint32_t stateIndex);
    void drawQuad(const GUIVertex v[4]);

    cDraw* getContext() const { return mpDraw; }
    uint32_t getColorDepth() const { return mState & 0xFF; }
    uint32_t getDrawPass() const { return (mState >> 8) & 0xF; }
    uint32_t getDepthState() const { return (mState >> 12) & 0xF; }
    uint32_t getStencilMode() const { return (mState >> 16) & 0xF; }
    uint32_t getMaskState() const { return mMask & 3; }
    uint32_t getMaskLevel() const { return (mMask >> 2) & 0xFF; }
    uint32_t getMaskCount() const { return (mMask >> 10) & 0xFF; }
    uint32_t getMaskBase() const { return (mMask >> 18) & 0xFF; }
    uint32_t getStencilRef() const { return (getMaskLevel() + getMaskBase()) & 0xFF; }
    bool getMaskTextureCleared() const { return mMaskTexture & 1; }
    uint32_t getMaskTextureState() const { return (mMaskTexture >> 1) & 3; }
    uint32_t getMaskTextureLevel() const { return (mMaskTexture >> 3) & 0xFF; }
    const vector4& getScale() const { return mScale[getColorDepth() ? getColorDepth() - 1 : 0]; }
    const vector4& getOffset() const { return mOffset[getColorDepth() ? getColorDepth() - 1 : 0]; }

private:
    void setStencilMode(uint32_t mode, uint32_t reference);
    void uploadColor();
    void clearQuad(uint32_t blend, uint32_t depthStencil, uint32_t raster);
    void setMaskWord(uint32_t state, uint32_t level, uint32_t count, uint32_t base) {
        mMask = (state & 3) | (level & 0xFF) << 2 | (count & 0xFF) << 10 | (base & 0xFF) << 18;
    }
    void setMaskTextureWord(bool cleared, uint32_t state, uint32_t level) {
        mMaskTexture = (cleared ? 1u : 0u) | (state & 3) << 1 | (level & 0xFF) << 3;
    }
    void writeMaskTextureSwitch(uint32_t on);

    cDraw* mpDraw = nullptr;
    uint32_t mState = 0;
    uint32_t mMask = 0;
    uint32_t mMaskTexture = 0;
    vector4 mScale[kColorDepth] = {};
    vector4 mOffset[kColorDepth] = {};
    // Refused pushes whose pops must not remove a parent's entry.
    uint32_t mRefusedPushes = 0;
    uint32_t mBlend = ~0u;
    uint32_t mRequestedBlend = ~0u;
    const AlphaMaskTarget* mpAlphaMask = nullptr;
    nDraw::RenderTargetView* mpSavedColor = nullptr;
};

} // namespace nGUI
