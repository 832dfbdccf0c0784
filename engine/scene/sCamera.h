// The camera system: eight viewports, each with a camera unit, a region of
// the screen or of a scene texture, a priority and a visibility flag. Each
// frame it takes the cameras' matrices and builds their frusta; while the
// frame records it records every visible viewport and clears what none
// covers.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/core/KxMath.h"

class cDraw;
class uCamera;
class rSceneTexture;
namespace nDraw {
class Scene;
} // namespace nDraw

class sCamera : public cSystem {
    KX_DECLARE_CLASS(sCamera, cSystem)
public:
    static constexpr uint32_t kViewportCount = 8;

    class Viewport : public KxObject {
        KX_DECLARE_CLASS(Viewport, KxObject)
    public:
        Viewport() = default;
        ~Viewport() override;
        void createPropertyList(KxPropertyList* list) override;

        void setSceneTexture(rSceneTexture* texture);
        void updateRegion();
        bool setupDraw(cDraw* draw);

        uCamera* mpCamera = nullptr;
        uCamera* mpTestCamera = nullptr;
        rSceneTexture* mpSceneTexture = nullptr;
        bool mVisible = false;
        uint8_t mNo = 0;
        uint8_t mPriority = 0;
        uint8_t mMode = 0;
        rect mRegion{0, 0, 0, 0};
        Plane mFrustumPlane[6] = {};   // top, left, bottom, right, near, far
        matrix44 mView{};
        matrix44 mProjection{};
        matrix44 mPrevView{};
        matrix44 mPrevProjection{};
        sCamera* mpOwner = nullptr;
    };

    sCamera();
    ~sCamera() override;

    void createPropertyList(KxPropertyList* list) override;
    void reset() override;
    void update() override;
    virtual void drawViewports(cDraw* context, nDraw::Scene* defaultScene);
    void clearBlankAreas(cDraw* context, const rect& screen);

    void setViewportCamera(int index, uCamera* camera);
    void setViewportMode(int index, uint8_t mode);
    bool isSphereInView(int index, const sphere& s) const;
    bool isAabbInView(int index, const aabb& box) const;
    // Stored when the rectangle has a width and a height.
    void setScreenRect(const rect& r);
    rect getScreenRect() const { return mScreenRect; }
    Viewport& getViewport(uint32_t i) { return mViewport[i < kViewportCount ? i : 0]; }

    // The viewport cameras' positions as the update thread saw them at the
    // end of the last camera update, before the next frame's move lines ran
    // (bit v of mHas: viewport v had a live camera). Units moving on job
    // threads read these, not the cameras.
    struct CameraPositions {
        uint32_t mHas = 0;
        vector3 mPos[kViewportCount] = {};
    };
    void snapshotCameraPositions();
    const CameraPositions& getCameraPositions() const { return mCameraPositions; }

    float mSubPixelOffsetX = 0.0f;
    float mSubPixelOffsetY = 0.0f;
    float mCameraBlend = 0.0f;
    float mSceneBlend = 0.0f;
    Viewport mViewport[kViewportCount];
    rect mScreenRect{0, 0, 1280, 720};
    color mBlankColor{0, 0, 0, 0xFF};
    color mBGColor{0x40, 0x40, 0x40, 0xFF};
    bool mPause = false;
    CameraPositions mCameraPositions;

private:
    void buildFrustum(Viewport& v);
};

sCamera* ICamera();
