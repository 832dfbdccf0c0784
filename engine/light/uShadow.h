// The shadow-map unit base and the shadow region. Both register with the
// scene manager for their life; the scene applies a shadow per shadow
// group and finds dedicated shadows and the regions around a draw.
#pragma once
#include "engine/app/cUnit.h"

#include <cstddef>
#include <cstring>
#include <cstdint>

class uLight;
struct cDrawRect;
namespace nDraw {
class Texture;
}

// The shadow-map unit base. Map side: a draw context with its shadow-pass
// flag draws the unit, which renders its map(s) through the kind's
// renderShadowMap. Receive side: setShadowStates writes the receiver blocks
// into a draw context, setReceiveTechnique selects the receive technique.
class uShadow : public cUnit {
    KX_DECLARE_CLASS(uShadow, cUnit)
public:
    // Draw-context objects of the shadows.
    static constexpr uint32_t kLightDirBlock = 557;    // floats 5-7: the light's travel
    static constexpr uint32_t kKindBlock = 558;        // {kind, cascade count}
    static constexpr uint32_t kPassBlock = 559;        // word 0: more than one shadow
    static constexpr uint32_t kCasterBlock = 562;      // {depth bias, slope bias, alpha threshold}
    static constexpr uint32_t kReceiverBlock = 564;    // the receiver constants (88 floats)
    static constexpr uint32_t kReceiverFloats = 88;
    static constexpr uint32_t kDeferredRanBlock = 560;   // word 0: the deferred pass ran
    // The deferred pass: the receive technique over a screen strip of
    // position-only vertices, its deferred variant, the scene's depth.
    static constexpr uint32_t kDeferredTechnique = 0x66F2A8CAu;
    static constexpr uint32_t kDeferredVariant = 0x6710C784u;
    static constexpr uint32_t kReceiveSlot = 0x5AA;
    static constexpr uint32_t kReceiveRangeBox = 0x9F3045ABu;
    static constexpr uint32_t kCasterSlot = 0x629;
    static constexpr uint32_t kDirectionalCaster = 0x541BA62Au;
    // The receive parameters P1-P5.
    static constexpr uint32_t kReceiveParams[5] = {0x5C6, 0x5C7, 0x5C3, 0x5A3, 0x5AE};
    // The variance blur: its block (clamp rectangle, then the taps' offsets
    // from word 4 and weights from word 48, one per 16 bytes), the tap
    // count, the technique, the pass parameter and its two variants, and
    // the quads' source texture.
    static constexpr uint32_t kBlurBlock = 463;
    static constexpr uint32_t kBlurBlockWords = 92;
    static constexpr uint32_t kBlurTapBlock = 610;
    static constexpr uint32_t kBlurTechnique = 0x943858D6u;
    static constexpr uint32_t kBlurSlot = 0x647;
    static constexpr uint32_t kBlurFirst = 0x881E864Au, kBlurSecond = 0x7BC8B64Bu;
    static constexpr uint32_t kBlurSource = 741;
    // The mip chain: the source level's block and the variance maps'
    // down-sample technique.
    static constexpr uint32_t kMipSourceBlock = 323;
    static constexpr uint32_t kDownSampleTechnique = 0x753AD650u;

    uShadow();
    ~uShadow() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void draw(cDraw* draw) override;

    virtual void setShadowStates(cDraw* draw) { setKindStates(draw); }
    virtual void renderShadowMap(cDraw*) {}
    virtual void setCasterStates(cDraw* draw);
    virtual void createTargets() {}
    virtual void cropCasterPass(cDraw*, const vector3*) {}
    // The variance blur of one map rectangle: across into the second map,
    // then down back into the rectangle.
    virtual void postProcessMap(cDraw* draw, nDraw::Texture* map, const cDrawRect& rect);
    // Blocks 463 and 610: the clamp rectangle, the taps (offsets in texels
    // over size) and their weights, and the tap count.
    void setBlurStates(cDraw* draw, uint32_t size, const float* clampMin, const float* clampMax);
    // Levels 1 and down of the map, each from the one above through the
    // down-sample technique, into the level (or into single when given).
    void buildMipChain(cDraw* draw, nDraw::Texture* map, nDraw::Texture* single, uint32_t technique);

    // The caster pass of one map rectangle ("ShadowCast"): the units draw
    // themselves as casters into the map under the light's camera.
    void renderCasters(cDraw* draw, nDraw::Texture* map, const matrix44& view, const matrix44& proj,
                       const cDrawRect& rect, const vector3* corners);
    // The context's frustum planes (block 318) for view x proj with its far
    // plane moved to view depth -range: the receivers cull against the
    // shadow's reach. Nothing is written for a frustum that is not finite.
    static void setShadowRangeFrustum(cDraw* draw, const matrix44& view, const matrix44& proj, float range);
    // The receive pass: with mDeferredShadow (directional kinds, a scene
    // with a depth to read) first one screen strip; then the units draw
    // again with this shadow's states.
    void finishShadowMap(cDraw* draw);
    // The receive pass's set-up: set 6, a whole state entry, the pass value.
    bool beginReceive(cDraw* draw);
    // The map (count cascades stacked), its depth stencil and, for a variance
    // map, the blur's second map; none for a size of 0.
    void createMaps(uint32_t count, uint32_t levels);
    // Selects the receive technique: the range-box variant when the light
    // limits its range and the caller asks for it, else the plain one.
    void setReceiveTechnique(cDraw* draw, bool variant);
    // Block 558: the kind and its cascade count.
    void setKindStates(cDraw* draw);
    // The base fields of the receiver block (88 floats).
    void writeReceiverConstants(float* block) const;
    // Block 559 of the map side.
    void writePassConstants(cDraw* draw);
    void releaseTargets();
    // Releases and recreates the maps (as a setter does).
    void recreateTargets();
    void computeBlurWeights();
    // The largest map edge the device takes (8192 without a device).
    static uint32_t largestMapEdge();
    // The scissor rectangle of the context's target (and its halved copy).
    static void setScissor(cDraw* draw, const cDrawRect& r);
    // Pass modes: the map side's targets (0x20) and the receive pass (0x40).
    static constexpr uint32_t kTargetPassMode = 1, kReceivePassMode = 2;

    // Setters of the page; each does nothing for an unchanged value.
    void setShadowMapType(uint32_t v);
    void setMapSize(uint32_t v);
    void setVSMHighPrecision(bool v);
    void setStandBy(bool v);
    void setManagedType(uint32_t type);
    void setDispersion(float v);
    void setVSMBlurType(uint32_t v);
    void setPCFType(uint32_t v) { mPCFType = v; }
    // Reads 0 while the map is a variance map.
    uint32_t getPCFType() const { return mShadowMapType == 0 ? mPCFType : 0u; }

    bool isMappedTo(const void* object) const { return mMappedToLight && object && object == mpTargetLight; }
    // Cascades stacked in the map (the directional kinds).
    virtual uint32_t cascadeCount() const { return 1; }
    // What the shadow system rates: the sphere the shadow reaches and, when
    // the kind has one, the box of its volume.
    virtual void getShadowSphere(sphere* out) { *out = {{0, 0, 0}, 0.0f}; }
    virtual bool getVolumeOBB(obb*) { return false; }
    // Before a view is drawn: type 1 takes its attenuation and visibility
    // from the shadow system, type 2 its assigned maps as well.
    void acquireManagedMaps(uint32_t view);

    float mBlurWeights[11] = {};
    uint32_t mBlurTaps = 0;
    float mBlurOffsets[11] = {};
    float mDispersion = 1.0f;
    nDraw::Texture* mpDepthMap = nullptr;
    nDraw::Texture* mpTempMap = nullptr;
    nDraw::Texture* mpDepthStencil = nullptr;
    uint32_t mShadowGroup = 0;   // 0 or 1
    float mShadowDepthBias = 0.0f;
    float mShadowSlopeScaledDepthBias = 0.0f;
    float mShadowDistanceScaledDepthBias = 0.0f;
    float mShadowViewDistance = 8192.0f;
    vector4 mShadowViewSize = {1000.0f, 1000.0f, 0.0f, 0.0f};
    float mBackforwardViewDistance = 4000.0f;
    float mAlphaThreshold = 0.125f;
    uint32_t mShadowKind = 0;
    uint32_t mShadowMapType = 0;
    float mBorderGradation = 0.35f;
    uint32_t mPCFType = 1;
    uint32_t mVSMBlurType = 0;
    uLight* mpTargetLight = nullptr;
    bool mTargetLightEnable = false;
    bool mForceHiZ = false;
    bool mVSMHighPrecision = false;
    float mPmaxPower = 4.0f;
    float mVarianceEpsilon = 0.0001f;
    uint32_t mMapSize = 512;
    bool mStandBy = false;
    bool mStarted = false;
    bool mLightRange = false;
    bool mMappedToLight = false;
    bool mDeferredShadow = false;
    bool mDrawEnable = true;
    float mShadowAttn = 1.0f;
    uint32_t mManagedType = 0;
    float mPriorityBias = 0.0f;
    // The range box's inverse rows (world to box space) of a bounded light.
    float mRangeInverse[12] = {};
};

// The box volume of a cuboid region or cube-map light: faces around a
// centre in a rotated frame, fading from mDecayStart to the faces.
struct cCuboidVolume {
    vector3 mCenter = {0, 0, 0, 0};
    quaternion mQuat = {0, 0, 0, 1};
    float mTopFace = 500.0f, mBottomFace = 500.0f, mFrontFace = 500.0f, mBackFace = 500.0f;
    float mLeftFace = 500.0f, mRightFace = 500.0f;
    vector3 mDecayStart = {0.8f, 0.8f, 0.8f, 0};
    matrix44 mLocalMatrix = {{{500, 0, 0, 0}, {0, 500, 0, 0}, {0, 0, 500, 0}, {0, 0, 0, 1}}};
    matrix44 mWorldMatrix = mLocalMatrix;
    matrix44 mInvWorldMatrix = {{{1.0f / 500, 0, 0, 0}, {0, 1.0f / 500, 0, 0}, {0, 0, 1.0f / 500, 0}, {0, 0, 0, 1}}};
    vector3 mDecayFactor = {5, 5, 5, 0};

    vector3 boxCenter() const;
    vector3 halfExtents() const;
    // Moves the centre to the box's and makes each pair of faces equal.
    void adjustCenter();
    vector3 getAngle() const;
    void setAngle(const vector3& angles);
    // The matrices and decay factors, with the box carried by parent (when
    // given); the sphere round the box and the box round the sphere.
    void update(const matrix44* parent, sphere& s, aabb& box);
    // The product of the three axis fades at world point p.
    float decayAt(const vector3& p) const;

    // "mAngle" and "Adjust center" of an owner T that holds the volume as mCuboid.
    struct Access {
        const void* (*getAngle)(void*, void*, uint32_t);
        void (*setAngle)(void*, const void*, uint32_t);
        void (*adjust)(void*);
    };
    template <class T>
    static Access access() {
        return {[](void* o, void*, uint32_t) -> const void* {
                    cCuboidVolume& v = static_cast<T*>(o)->mCuboid;
                    v.mAngleShown = v.getAngle();
                    return &v.mAngleShown;
                },
                [](void* o, const void* a, uint32_t) {
                    vector3 angles;
                    std::memcpy(&angles, a, sizeof angles);
                    static_cast<T*>(o)->mCuboid.setAngle(angles);
                },
                [](void* o) { static_cast<T*>(o)->mCuboid.adjustCenter(); }};
    }
    // Group "Coord" members and "Adjust center"; "Attenuation" with mDecayStart.
    void addProperties(KxPropertyList* list, void* owner, const Access& access);

    vector3 mAngleShown = {0, 0, 0, 0};   // what the "mAngle" getter read last
};

// A volume in which objects count as shadowed; the scene asks the regions
// near an object for their intensity and keeps the largest per group.
class uShadowRegion : public cUnit {
    KX_DECLARE_CLASS(uShadowRegion, cUnit)
public:
    uShadowRegion();
    ~uShadowRegion() override;

    // The region's shadow intensity on the sphere.
    virtual float getIntensity(const sphere& s);
    // Groups "Shadow" ("mShadowGroup", "mAttr", "mIntensity") and "Coord"
    // ("mpParent", "mParentNo").
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw*) override {}
    bool getBoundingSphere(sphere* out) override;
    void notify(uintptr_t, uintptr_t) override {}

    uint16_t mAttr = 0;
    uint16_t mShadowGroup = 0;
    float mIntensity = 1.0f;
    uCoord* mpParent = nullptr;
    int32_t mParentNo = -1;
    aabb mBox = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    sphere mBoundingSphere = {{0, 0, 0}, 0};

protected:
    void addAttenuation(KxPropertyList* list, float* start, float* end);
};

class uPointShadowRegion : public uShadowRegion {
    KX_DECLARE_CLASS(uPointShadowRegion, uShadowRegion)
public:
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    float getIntensity(const sphere& s) override;

    vector3 mPos = {0, 0, 0, 0};
    float mStart = 100.0f;
    float mEnd = 3000.0f;
    vector3 mWorldPos = {0, 0, 0, 0};
};

class uSpotShadowRegion : public uShadowRegion {
    KX_DECLARE_CLASS(uSpotShadowRegion, uShadowRegion)
public:
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    float getIntensity(const sphere& s) override;

    vector3 mPos = {0, 0, 0, 0};
    vector3 mDir = {0, 0, 1, 0};
    vector3 mTargetPos = {0, 0, 1, 0};
    bool mTargetMode = false;
    uCoord* mpTarget = nullptr;
    int32_t mTargetNo = -1;
    float mStart = 100.0f;
    float mEnd = 3000.0f;
    float mCone = 30.0f;     // degrees
    float mSpread = 10.0f;   // degrees
    vector3 mWorldPos = {0, 0, 0, 0};
    vector3 mWorldDir = {0, 0, 1, 0};
};

class uCapsuleShadowRegion : public uShadowRegion {
    KX_DECLARE_CLASS(uCapsuleShadowRegion, uShadowRegion)
public:
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    float getIntensity(const sphere& s) override;

    vector3 mPosA = {0, 0, 0, 0};
    vector3 mPosB = {0, 0, 0, 0};
    float mStart = 100.0f;
    float mEnd = 3000.0f;
    vector3 mWorldPosA = {0, 0, 0, 0};
    vector3 mWorldPosB = {0, 0, 0, 0};
};

class uCuboidShadowRegion : public uShadowRegion {
    KX_DECLARE_CLASS(uCuboidShadowRegion, uShadowRegion)
public:
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    float getIntensity(const sphere& s) override;

    cCuboidVolume mCuboid;
};

// The second base of the shadows that follow a bounded light: what the
// manager asks of a spot or point shadow.
class cBoundedShadow {
public:
    virtual uint32_t getFaceCount() const = 0;   // shadow maps rendered per update
    virtual float getRange() const = 0;          // the light's reach
    virtual bool isLimitRange() const = 0;
    virtual ~cBoundedShadow() = default;

    // Storage of objects that have no allocator of their own: the GLOBAL one.
    static void* operator new(size_t n) noexcept;
    static void operator delete(void* p) noexcept;
};

class uSpotShadow : public uShadow, public cBoundedShadow {
    KX_DECLARE_CLASS(uSpotShadow, uShadow)
public:
    // Registered with the shadow system for its life.
    uSpotShadow();
    ~uSpotShadow() override;
    // Page "LimitRange": "LimitRangeEnable", a whole byte.
    void createPropertyList(KxPropertyList* list) override;
    // The maps of one spot shadow of the size and type (0 depth, 1
    // variance); none for a size of 0.
    static void createMapSet(uint32_t type, uint32_t size, nDraw::Texture** depth, nDraw::Texture** temp,
                             nDraw::Texture** depthStencil);
    void createTargets() override;
    uint32_t getFaceCount() const override { return 1; }
    float getRange() const override { return mRange; }
    bool isLimitRange() const override { return mLimitRange != 0; }
    // Follows a target spot light.
    void moveAfter() override;
    void getShadowSphere(sphere* out) override;
    bool getVolumeOBB(obb* out) override;
    void setLightRange(const obb& box) { mRangeOBB = box; }
    void setCasterStates(cDraw* draw) override;
    void renderShadowMap(cDraw* draw) override;
    // The receivers' block, the light block, P1-P5 and the map (none when
    // the camera is singular or the shadow does not draw).
    void setShadowStates(cDraw* draw) override;
    // A variance map's blur, then its chain of halvings.
    void postProcessMap(cDraw* draw, nDraw::Texture* map, const cDrawRect& rect) override;
    // The light's view and projection; false when they would be singular
    // (a range of 16 or less, a cone outside (0, 180) degrees, no
    // direction), and then nothing is rendered or received.
    bool lightCamera(matrix44& view, matrix44& proj) const;

    uint8_t mLimitRange = 0;
    float mRange = 1.0f;
    vector3 mLightPos = {0, 0, 0, 0};
    vector3 mLightDir = {0, 0, 1, 0};
    float mLightCone = 45.0f;     // full angle, degrees
    float mLightSpread = 15.0f;   // degrees
    obb mRangeOBB = {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, {200, 200, 200, 0}};
};

class uPointShadow : public uShadow, public cBoundedShadow {
    KX_DECLARE_CLASS(uPointShadow, uShadow)
public:
    uPointShadow();
    ~uPointShadow() override;
    void createPropertyList(KxPropertyList* list) override;   // as uSpotShadow's
    // The six faces' maps in one atlas of 3 x 2 sizes.
    static void createMapSet(uint32_t type, uint32_t size, nDraw::Texture** depth, nDraw::Texture** temp,
                             nDraw::Texture** depthStencil);
    void createTargets() override;
    uint32_t getFaceCount() const override { return 6; }
    float getRange() const override { return mRange; }
    bool isLimitRange() const override { return mLimitRange != 0; }
    // Follows a target point light.
    void moveAfter() override;
    void getShadowSphere(sphere* out) override;
    bool getVolumeOBB(obb* out) override;
    void setLightRange(const obb& box) { mRangeOBB = box; }
    // Face n of the atlas (column n mod 3, row n div 3) for the size: the
    // whole cell, or the inner part that the face renders into (8 texels in).
    static cDrawRect faceRect(uint32_t face, uint32_t size, bool inner);
    // The margin fill's triangle list: per face its four border strips and
    // four corner squares, 288 vertices of clip x, clip y, u, v.
    static constexpr uint32_t kMarginVertices = 288;
    static void marginFillVertices(uint32_t size, float* out);
    // Face n's view from the light and the 90-degree projection; false for
    // a range of 16 or less or a face past 5.
    bool faceCamera(uint32_t face, matrix44& view, matrix44& proj) const;
    void setCasterStates(cDraw* draw) override;
    // The six faces into their inner rectangles, the margins, the cube blur
    // of a variance map, then the receive pass.
    void renderShadowMap(cDraw* draw) override;
    // The whole map into the second map, then the borders of each face
    // from its neighbours' texels there (marginFillVertices).
    void fillMargins(cDraw* draw);
    // The variance blur of each face cell, clamped to the cell.
    void blurCube(cDraw* draw);
    // The cube blur replaces the base's blur.
    void postProcessMap(cDraw*, nDraw::Texture*, const cDrawRect&) override {}
    void setShadowStates(cDraw* draw) override;

    uint8_t mLimitRange = 0;
    float mRange = 1.0f;
    vector3 mLightPos = {0, 0, 0, 0};
    obb mRangeOBB = {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, {200, 200, 200, 0}};
    float mShadowDistanceBias = 0.0f;
};
