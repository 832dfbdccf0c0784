// The shadow-map unit base and the shadow region. Both register with the
// scene manager for their life; the scene applies a shadow per shadow
// group and finds dedicated shadows and the regions around a draw.
#pragma once
#include "engine/app/cUnit.h"

#include <cstddef>
#include <cstring>
#include <cstdint>

class uShadow : public cUnit {
    KX_DECLARE_CLASS(uShadow, cUnit)
public:
    uShadow();
    ~uShadow() override;

    // Writes the shadow's parameters into the draw.
    virtual void apply(cDraw* draw);
    // The shadow's states for a light drawn with it: its parameters.
    virtual void setShadowStates(cDraw* draw) { apply(draw); }
    // Selects the receive technique entry: the variant when the shadow uses
    // its variant mode and the caller asks for it, else the plain one.
    virtual void setReceiveTechnique(cDraw* draw, bool variant);
    // Group "Management": "mManagedType" (read here, set by the manager).
    void createPropertyList(KxPropertyList* list) override;

    bool isMappedTo(const void* object) const { return mMappedToLight && object && object == mpTargetLight; }
    void setManagedType(uint32_t type) { mManagedType = type; }

    uint32_t mShadowGroup = 0;   // 0 or 1
    bool mMappedToLight = false;
    const void* mpTargetLight = nullptr;
    uint32_t mManagedType = 0;
    bool mVariantMode = false;
    // The receive-technique entry and the objects it takes (0: none).
    uint32_t mReceiveSlot = 0;
    uint32_t mReceivePlain = 0;
    uint32_t mReceiveVariant = 0;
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
    uSpotShadow() = default;
    // Page "LimitRange": "LimitRangeEnable", a whole byte.
    void createPropertyList(KxPropertyList* list) override;
    uint32_t getFaceCount() const override { return 1; }
    float getRange() const override { return mRange; }
    bool isLimitRange() const override { return mLimitRange != 0; }

    uint8_t mLimitRange = 0;
    float mRange = 1.0f;
};

class uPointShadow : public uShadow, public cBoundedShadow {
    KX_DECLARE_CLASS(uPointShadow, uShadow)
public:
    uPointShadow() = default;
    void createPropertyList(KxPropertyList* list) override;   // as uSpotShadow's
    uint32_t getFaceCount() const override { return 6; }
    float getRange() const override { return mRange; }
    bool isLimitRange() const override { return mLimitRange != 0; }

    uint8_t mLimitRange = 0;
    float mRange = 1.0f;
};
