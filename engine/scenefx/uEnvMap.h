// The environment cube: the scene captured around one point into a shared
// cube render texture, its lower levels blurred into glossy copies. A
// capture can be spread over the frames of an update interval, showing
// meanwhile a blend of the two newest complete captures.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxMath.h"
#include "platform/base/Sync.h"

#include <cstdint>

class KxObject;
class rRenderTargetTexture;
namespace nDraw {
class Texture;
class Scene;
}

class uEnvMap : public cUnit {
    KX_DECLARE_CLASS(uEnvMap, cUnit)
public:
    static constexpr uint32_t kMaxSize = 4096;
    static constexpr const char* kDefaultPath = "system\\texture\\ZvEnvCube";

    uEnvMap();
    ~uEnvMap() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void sync() override;
    void draw(cDraw* draw) override;
    void notify(uintptr_t offset, uintptr_t) override;

    void setCubeMap(KxObject* resource);
    rRenderTargetTexture* getCubeMap() const { return mpCubeMap; }
    void setUpdateInterval(uint32_t n);
    void setTimeSharedRendering(bool on);
    void setSceneEnable(bool on);
    void createScene();

    // This frame's share of the capture.
    struct Work {
        uint32_t faces, levels;
    };
    Work work() const;
    // Step 8 of the frame: the counter within the cycle, and the cycle end.
    void endFrame(cDraw* d);
    // Face f's quad of the cube-face table with the passes' output states,
    // in the stream format of the technique drawing it.
    static constexpr uint32_t kCubeFaceFormat = 0x50217042;
    static void drawFaceQuad(cDraw* d, uint32_t face, uint32_t format = kCubeFaceFormat);
    // The face quad's states: opaque, no depth, the quad's rasterizer.
    static void setQuadStates(cDraw* d);
    // A capture centre carried by a parent's joint: c as a point through it.
    static vector3 jointPoint(uCoord* parent, uint32_t joint, const vector3& c);
    // The blur kernel's width for a specular power.
    static float kernelWidth(float power);
    // The history cube a capture renders into (-1: the visible cube itself).
    int32_t captureCube() const { return mFramesPerUpdate > 1 ? int32_t(mCycleCount % 3) : -1; }

    nDraw::Texture* mpCubeMapSource[3] = {};
    nDraw::Texture* mpCubeMapFace = nullptr;
    nDraw::Texture* mpCubeMapDepth = nullptr;
    vector3 mCenterPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mCapturePos = {0.0f, 0.0f, 0.0f, 0.0f};
    float mNear = 1.0f;
    float mFar = 500000.0f;
    color mBkColor = {0, 0, 0, 255};
    uint32_t mMSAA = 2;
    bool mCameraTarget = true;
    bool mTimeSharedRendering = false;
    bool mSliFlag = false;
    float mCubicBlurPow = 4096.0f;
    uint32_t mUpdateInterval = 1;
    uint32_t mFramesPerUpdate = 1;
    uint32_t mFrameInCycle = 0;
    uint32_t mSliWait = 0;
    uint32_t mCycleCount = 0;
    uint32_t mFacesDone = 0;
    uint32_t mMipsDone = 0;
    uCoord* mpParent = nullptr;
    uint32_t mParentNo = 0;
    bool mFogEnable = false;
    bool mCaptureDirty = true;
    nDraw::Scene* mpScene = nullptr;
    bool mSceneEnable = false;
    // The cube's edge and level count, from the resource.
    uint32_t mSize = 0, mLevels = 0;

private:
    rRenderTargetTexture* mpCubeMap = nullptr;
    // A capture's draw changes the counters and the centre: drawn by two
    // job threads at once, the draws take turns.
    plat::CriticalSection mDrawLock;
    bool mCapturing = false;
    void releaseTargets();
    void restartSchedule();
    bool targetsReady() const;
    nDraw::Texture* captureTarget() const;
    void updateCapturePos(cDraw* d);
    void renderFace(cDraw* d, uint32_t face);
    void filterMip(cDraw* d, float power, uint32_t level);
    void blendHistory(cDraw* d);
};
