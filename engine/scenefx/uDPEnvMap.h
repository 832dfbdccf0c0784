// The cheaper environment capture: every frame the scene around one point
// into two paraboloid images (the hemispheres towards +y and -y), each with
// its mip chain, then converted into every face and level of the shared
// cube render texture that the environment cube unit would otherwise fill.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxMath.h"
#include "platform/base/Sync.h"

#include <cstdint>

class KxObject;
class rRenderTargetTexture;
class uCamera;
namespace nDraw {
class Texture;
class Scene;
}

class uDPEnvMap : public cUnit {
    KX_DECLARE_CLASS(uDPEnvMap, cUnit)
public:
    static constexpr uint32_t kMaxSize = 4096;

    uDPEnvMap();
    ~uDPEnvMap() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void sync() override;
    void draw(cDraw* draw) override;
    void notify(uintptr_t offset, uintptr_t) override;

    void setCubeMap(KxObject* resource);
    rRenderTargetTexture* getCubeMap() const { return mpCubeMap; }
    void setParaboloidMapSize(uint32_t p);
    void setSceneEnable(bool on);
    void createTargets();
    void createScene();
    void renderHemisphere(cDraw* d, nDraw::Texture* target, const vector3& dir);
    void convertToCube(cDraw* d);

    // Blocks 578 (depth terms) and 318 (the hemisphere's six planes) for a
    // centre, a direction and the slab.
    static void depthTerms(float nearZ, float farZ, float* out2);
    static void hemispherePlanes(const vector3& c, const vector3& d, float nearZ, float farZ, float* out24);

    nDraw::Texture* mpParaboloidMap[2] = {};
    nDraw::Texture* mpParaboloidTemp = nullptr;
    nDraw::Texture* mpParaboloidDepth = nullptr;
    vector3 mCenterPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mCapturePos = {0.0f, 0.0f, 0.0f, 0.0f};
    uCamera* mpCamera = nullptr;
    float mNear = 1.0f;
    float mFar = 500000.0f;
    uint32_t mMSAA = 0;
    bool mFogEnable = false;
    uCoord* mpParent = nullptr;
    uint32_t mParentNo = 0;
    uint32_t mParaboloidMapSize = 256;
    nDraw::Scene* mpScene = nullptr;
    bool mSceneEnable = false;

private:
    rRenderTargetTexture* mpCubeMap = nullptr;
    // The draw state and the centre are shared with a nested draw on
    // another job thread: the draws take turns.
    plat::CriticalSection mDrawLock;
    bool mCapturing = false;
    void releaseTargets();
    bool targetsReady() const;
};
