// Picture-in-picture: chosen units of the scene rendered with a camera of
// its own into a render texture, then shown as a flat four-point primitive
// on the screen, its corners reflected vertices the editor can move.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxMath.h"
#include "engine/render/cPrim.h"

#include <cstdint>

class KxObject;
class rRenderTargetTexture;
class uCamera;
namespace nDraw {
class Texture;
}

class uScreenSpace : public cUnit {
    KX_DECLARE_CLASS(uScreenSpace, cUnit)
public:
    static constexpr uint32_t kSizes[5] = {128, 256, 512, 1024, 2048};
    static constexpr uint32_t kPrimitiveBytes = 128;

    uScreenSpace();
    ~uScreenSpace() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void draw(cDraw* draw) override;
    void kill() override;

    virtual void createTargets(uint32_t sizeIndex);
    virtual void releaseTargets();
    virtual void createDepthTarget(rRenderTargetTexture* resource);
    virtual void drawUnits(cDraw* draw);

    void setTextureSize(uint32_t i);
    void setRenderTarget(KxObject* resource);
    rRenderTargetTexture* getRenderTarget() const { return mpRenderTarget; }
    bool renderScene(cDraw* d, nDraw::Texture* texture, nDraw::Texture* depth);
    // The camera's two matrices; a the aspect when the unit's own camera is used.
    void cameraMatrices(float aspect, matrix44& view, matrix44& proj);
    // The on-screen primitive's four 32-byte vertices (false: hidden).
    bool primitiveVertices(PrimBufferVertex (&out)[4]) const;
    // The depth the primitive draws at (negative: not drawn).
    int32_t primitiveDepth() const;

    nDraw::Texture* mpColorTarget = nullptr;
    nDraw::Texture* mpDepthTarget = nullptr;
    vector3 mCameraPos = {0.0f, 0.0f, -100.0f, 0.0f};
    vector3 mCameraUp = {0.0f, 1.0f, 0.0f, 0.0f};
    vector3 mCameraTarget = {0.0f, 0.0f, 0.0f, 0.0f};
    float mNearPlane = 1.0f;
    float mFarPlane = 1000.0f;
    float mFOV = 45.0f;
    uint32_t mSceneDrawMode = 1;
    uint32_t mSceneView = 128;
    color mClearColor = {0, 0, 0, 0};
    uint32_t mTextureSize = 2;
    bool mDraw2D = true;
    nPrim::PrimVertex mPoint[4] = {nPrim::PrimVertex(0x23), nPrim::PrimVertex(0x23), nPrim::PrimVertex(0x23),
                                   nPrim::PrimVertex(0x23)};
    uint32_t mAttribute = 12;
    int32_t mDepth = 0x7FFF;
    KxArray mPointTable;
    uCamera* mpCamera = nullptr;
    uint32_t mPass = 22;
    bool mDepthToAlpha = false;

private:
    rRenderTargetTexture* mpRenderTarget = nullptr;
};
