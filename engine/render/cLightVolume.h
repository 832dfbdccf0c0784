// Light volumes of the deferred lighting: per light, the geometry its
// lighting is drawn with (a full-screen quad, or a bounded volume drawn
// twice through the stencil) and the shapes of the bounded kinds.
#pragma once
#include "engine/core/KxMath.h"

#include <cstddef>
#include <cstdint>

class cDraw;
class uLight;

// Objects of the light drawing in the system shader table.
namespace lightobj {
constexpr uint32_t kTechnique = 0x87A4A8CC;
constexpr uint32_t kStreamFormat = 0xA0978041;   // positions only
constexpr uint32_t kWorldBlock = 319;
constexpr uint32_t kBlendAdd = 385, kDepthNone = 386, kRasterQuad = 394, kRasterBack = 395, kRasterFront = 396;
constexpr uint32_t kDepthStencilMark = 580, kDepthStencilOutside = 581, kDepthStencilInside = 582;
constexpr uint32_t kBlendSpecular = 583, kBlendLogDiffuse = 584, kBlendLogSpecular = 585;
constexpr uint32_t kMaskTexture = 795, kTarget0 = 821, kTarget1 = 785, kDepthTexture = 743, kCompare = 822;
constexpr uint32_t kShadowSelect = 1515, kStencilSelect = 1525, kFirstPassSelect = 1527;
} // namespace lightobj

// A point or spot light's volume: matrix, camera test and mesh.
class cLightShape {
public:
    static constexpr float kRadiusFactor = 1.0823922f;   // 1 / cos 22.5 degrees
    virtual const matrix44& getMatrix() const { return mMatrix; }
    virtual void drawMesh(cDraw* draw) = 0;
    virtual bool intersects(const obb& box) const = 0;
    virtual ~cLightShape() = default;
    matrix44 mMatrix{};
};

class cLightShapeSphere : public cLightShape {
public:
    void build(const vector3& centre, float radius);
    void drawMesh(cDraw* draw) override;
    bool intersects(const obb& box) const override;
    sphere mSphere{};
};

class cLightShapeCone : public cLightShape {
public:
    void build(const vector3& position, const vector3& direction, float coneDegrees, float range);
    void drawMesh(cDraw* draw) override;
    bool intersects(const obb& box) const override;
    quaternion mRotation{0, 0, 0, 1};
    KxFrustum mFrustum{};
};

class cLightVolume {
public:
    static cLightVolume* create(uLight* light);
    void draw(cDraw* draw, uLight* light);

    virtual ~cLightVolume() = default;
    virtual void update(uLight* light) = 0;
    virtual bool isCulled(cDraw*, uLight*) { return false; }
    virtual void drawLight(cDraw* draw, uLight* light) = 0;

    static void* operator new(size_t n) noexcept;
    static void operator delete(void* p) noexcept;

    // The oriented box around the camera's near-plane rectangle.
    static void getCameraBox(cDraw* draw, obb& out);
};

class cLightVolumeQuad : public cLightVolume {
public:
    void update(uLight* light) override;
    void drawLight(cDraw* draw, uLight* light) override { drawFullScreen(draw, light); }
    void drawFullScreen(cDraw* draw, uLight* light);
    static void drawQuad(cDraw* draw);
};

// The bounded kinds: drawn through the stencil in two passes.
class cLightVolumeBounded : public cLightVolume {
public:
    void update(uLight* light) override;
    bool isCulled(cDraw* draw, uLight* light) override;
    void drawLight(cDraw* draw, uLight* light) override { drawVolume(draw, light); }
    void drawVolume(cDraw* draw, uLight* light);

    virtual void buildVolume(uLight* light) = 0;
    virtual const matrix44& getVolumeMatrix() const = 0;
    virtual bool isCameraInside(cDraw* draw, uLight* light) = 0;
    virtual void drawVolumeMesh(cDraw* draw);   // the unit cube

    obb mCameraBox{};
};

class cLightVolumeBox : public cLightVolumeBounded {
public:
    void buildVolume(uLight* light) override;
    const matrix44& getVolumeMatrix() const override { return mMatrix; }
    bool isCameraInside(cDraw* draw, uLight* light) override;
    matrix44 mMatrix{};
};

class cLightVolumePoint : public cLightVolumeBounded {
public:
    void buildVolume(uLight* light) override;
    const matrix44& getVolumeMatrix() const override { return mShape.getMatrix(); }
    bool isCameraInside(cDraw* draw, uLight* light) override;
    void drawVolumeMesh(cDraw* draw) override { mShape.drawMesh(draw); }
    cLightShapeSphere mShape;
};

class cLightVolumeSpot : public cLightVolumeBounded {
public:
    void buildVolume(uLight* light) override;
    const matrix44& getVolumeMatrix() const override { return mShape.getMatrix(); }
    bool isCameraInside(cDraw* draw, uLight* light) override;
    void drawVolumeMesh(cDraw* draw) override { mShape.drawMesh(draw); }
    cLightShapeCone mShape;
};

// Capsule and cuboid: an oriented box and the matrix over it.
class cLightVolumeOriented : public cLightVolumeBounded {
public:
    const matrix44& getVolumeMatrix() const override { return mMatrix; }
    bool isCameraInside(cDraw* draw, uLight* light) override;
    obb mBox{};
    matrix44 mMatrix{};
};

class cLightVolumeCapsule : public cLightVolumeOriented {
public:
    void buildVolume(uLight* light) override;
};

class cLightVolumeCuboid : public cLightVolumeOriented {
public:
    void buildVolume(uLight* light) override;
};
