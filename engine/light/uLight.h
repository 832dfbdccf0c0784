// The light unit base and the ambient light. Every light registers with the
// scene manager for its life; the scene selects lights per draw and lets
// them write their own values.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class rTexture;
class KxPropertyList;
class cLightVolume;
class cLightBlock;

// Twelve 4-float registers read by the light shaders (register n at byte 16 n).
struct alignas(16) LightConstants {
    float r[12][4];
};

class uLight : public cUnit {
    KX_DECLARE_CLASS(uLight, cUnit)
public:
    // Flag word: mAttr in bits 0-7, the kind number in 8-13, the local bit
    // 14 and the current constant half in bit 15.
    enum : uint32_t {
        ATTR_AMBIENT = 0x2,        // contributes ambient light only
        ATTR_NEGATIVE = 0x4,       // the colour written into the constants is negated
        ATTR_LIMIT_RANGE = 0x80,
        ATTR_LOCAL = 0x4000,       // a local light: lies in the scene's light tree
        STATUS_BOUNDED = 0x4000,   // the same bit: the light has a bounded volume
        FLAG_HALF = 0x8000,
    };
    enum Kind : uint32_t { KIND_NONE = 0, KIND_INFINITE, KIND_POINT, KIND_SPOT, KIND_AMBIENT, KIND_CAPSULE, KIND_CUBOID };
    static constexpr uint32_t kNoLightShader = 0x8ca51489;

    uLight();
    ~uLight() override;
    uLight(const uLight&) = delete;
    uLight& operator=(const uLight&) = delete;

    // Group "Light": "mGroup", "mAttr", "mPriority", "mColor", "mBalance" and
    // "mDiffuseFactor" (a view of mBalance: mBalance + 1).
    void createPropertyList(KxPropertyList* list) override;

    // Flips the current constant half.
    void move() override;
    // Writes the range matrix into the current half when the range bit is
    // set, then creates (once there is a shader handle) and updates the
    // light volume. Kinds call it last.
    void moveAfter() override;
    // Records the light volume into the draw context.
    void draw(cDraw* draw) override;
    bool getBoundingSphere(sphere* out) override;

    // The light's band-2 spherical-harmonic ambient for the sphere: 12 floats
    // per channel R, G, B (nine coefficients, three unused). False when the
    // light gives none.
    virtual bool getAmbient(cDraw* draw, const sphere& s, float out[36]);
    // Writes light slot index (0-7) of the draw: its shader, its current
    // constant block, its projection texture and the hybrid pass's pair.
    virtual void setLightStates(cDraw* draw, uint32_t index);
    virtual bool getRangeOBB(obb* out);
    virtual void setRangeOBB(const obb* box);

    // The low byte of the flag word; bit 3 does not stay on a light of kind 0.
    void setAttr(uint32_t attr);
    uint32_t getAttr() const { return mAttrWord & 0xFF; }
    uint32_t getKind() const { return (mAttrWord >> 8) & 0x3F; }
    bool isLimitRange() const { return (mAttrWord & ATTR_LIMIT_RANGE) != 0; }
    void setLimitRange(bool on) { mAttrWord = on ? (mAttrWord | ATTR_LIMIT_RANGE) : (mAttrWord & ~uint32_t(ATTR_LIMIT_RANGE)); }
    bool isLocal() const { return (mAttrWord & ATTR_LOCAL) != 0; }
    bool isBounded() const { return (mAttrWord & STATUS_BOUNDED) != 0; }
    uint32_t getLightGroup() const { return mGroup & 0xFF; }
    uint32_t getHalf() const { return (mAttrWord & FLAG_HALF) ? 1 : 0; }
    LightConstants& current() { return mConstants[getHalf()]; }
    const LightConstants& current() const { return mConstants[getHalf()]; }

    uint32_t mAttrWord = 0;
    uint16_t mPriority = 0;
    uint32_t mGroup = 1;
    float mBalance = 0.0f;
    float mShadowGroup0 = 1.0f;
    float mShadowGroup1 = 0.0f;
    vector4 mColor = {1.0f, 1.0f, 1.0f, 0.0f};
    // Both halves live in a block of their own: a frame recorded before the
    // light was deleted still reads them when it is drawn, so the block goes
    // through the renderer's deferred release (marked used by every bind).
    LightConstants* mConstants = nullptr;
    cLightBlock* mpBlock = nullptr;
    // The light shader chosen by the last moveAfter; 0: no direct light.
    uint32_t mShaderHandle = 0;
    aabb mVolume = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    sphere mBoundingSphere = {{0, 0, 0}, 0};
    rTexture* mpProjectionTexture = nullptr;   // one reference held
    cLightVolume* mpLightVolume = nullptr;     // owned

    void setProjectionTexture(rTexture* texture);

protected:
    void setKind(uint32_t kind, bool local, uint32_t attr);
    // Registers 0.w, 1.w and 2 of the current half: the shadow-group weights,
    // the colour (negated by bit 2) and the diffuse factor.
    void writeCommonConstants();
    // 0 with bit 1; else the handle of the balance column (0, 1, -1, other),
    // scaling register 2 by (1 - |balance| / 2) in the general case.
    uint32_t chooseByBalance(const uint32_t handles[4]);
    // "ShadowGroup0" and "ShadowGroup1", the first properties of a direct light.
    void addShadowGroups(KxPropertyList* list);
};

// The bounded light kinds: the world-space shape values their volumes are
// built from.
class uPointLight : public uLight {
    KX_DECLARE_CLASS(uPointLight, uLight)
public:
    uPointLight();
    // "ShadowGroup0/1", groups "Coord" ("mPos"), "Attenuation" ("mStart",
    // "mEnd"), "Projection" ("mProjectionAngle") and the page "LimitRange".
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    bool getAmbient(cDraw* draw, const sphere& s, float out[36]) override;
    void notify(uintptr_t offset, uintptr_t extra) override;
    bool getRangeOBB(obb* out) override;
    void setRangeOBB(const obb* box) override;
    // The world position moveAfter gives mWorldPos this frame, from the
    // light's own settings: a shadow following the light on a job thread
    // reads it without waiting for the light's moveAfter.
    vector3 worldPosition() const;

    vector3 mPos = {0, 0, 0, 0};
    uCoord* mpParent = nullptr;
    int32_t mParentNo = -1;
    float mStart = 100.0f;
    float mEnd = 3000.0f;                      // range
    vector3 mProjectionAngle = {0, 0, 0, 0};   // Euler angles, radians
    obb mRangeOBB;
    vector3 mWorldPos = {0, 0, 0, 0};
};

class uSpotLight : public uLight {
    KX_DECLARE_CLASS(uSpotLight, uLight)
public:
    uSpotLight();
    // "ShadowGroup0/1", groups "Coord", "Attenuation", "Projection" and the
    // page "LimitRange".
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    bool getAmbient(cDraw* draw, const sphere& s, float out[36]) override;
    void notify(uintptr_t offset, uintptr_t extra) override;
    bool getRangeOBB(obb* out) override;
    void setRangeOBB(const obb* box) override;
    // The world position and direction moveAfter gives mWorldPos and
    // mWorldDir this frame (see uPointLight::worldPosition).
    void worldPlacement(vector3* pos, vector3* dir) const;

    vector3 mPos = {0, 0, 0, 0};
    vector3 mDir = {0, 0, 1, 0};
    vector3 mTargetPos = {0, 0, 1, 0};
    bool mTargetMode = false;
    uCoord* mpParent = nullptr;
    int32_t mParentNo = -1;
    uCoord* mpTarget = nullptr;
    int32_t mTargetNo = -1;
    float mStart = 100.0f;
    float mEnd = 3000.0f;
    float mCone = 30.0f;     // full angle, degrees
    float mSpread = 10.0f;   // degrees of the soft edge inside the cone
    float mFalloff = 1.0f;
    float mProjectionWrap = 1.0f;
    obb mRangeOBB;
    vector3 mWorldPos = {0, 0, 0, 0};
    vector3 mWorldDir = {0, 0, 1, 0};
};

class uCapsuleLight : public uLight {
    KX_DECLARE_CLASS(uCapsuleLight, uLight)
public:
    uCapsuleLight() { setKind(KIND_CAPSULE, true, 0x48); }
    // "ShadowGroup0/1", groups "Coord" ("mPos0", "mPos1", "mpParent",
    // "mParentNo") and "Attenuation".
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    void notify(uintptr_t offset, uintptr_t extra) override;

    vector3 mPos0 = {0, 0, 0, 0};
    vector3 mPos1 = {1, 1, 1, 0};
    uCoord* mpParent = nullptr;
    int32_t mParentNo = -1;
    float mStart = 100.0f;
    float mEnd = 3000.0f;   // radius
    vector3 mWorldPos0 = {0, 0, 0, 0};
    vector3 mWorldPos1 = {1, 1, 1, 0};
};

// A box of light projected along mDir over mWidth x mHeight, fading in and
// out along the axis.
class uCuboidLight : public uLight {
    KX_DECLARE_CLASS(uCuboidLight, uLight)
public:
    uCuboidLight() { setKind(KIND_CUBOID, true, 0x40); }
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    void notify(uintptr_t offset, uintptr_t extra) override;
    virtual bool getProjection(void*, void*) { return false; }

    vector3 mPos = {0, 1000, 0, 0};
    vector3 mDir = {0, 0, 1, 0};
    vector3 mUpDir = {0, 1, 0, 0};
    float mWidth = 1000.0f;
    float mHeight = 1000.0f;
    float mIncreaseStart = 50.0f;
    float mIncreaseEnd = 100.0f;
    float mDecreaseStart = 2000.0f;
    float mDecreaseEnd = 3000.0f;
    float mSpread = 0.2f;
    float mProjectionWrap = 1.0f;
};

// The directional light of the background and demo schedules' light tracks.
class uInfiniteLight : public uLight {
    KX_DECLARE_CLASS(uInfiniteLight, uLight)
public:
    uInfiniteLight();
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    bool getAmbient(cDraw* draw, const sphere& s, float out[36]) override;

    vector3 mDir = {0.0f, 0.0f, 1.0f, 0.0f};   // as given, not normalised
};

// The hemisphere ambient light: mColor on the mDir side, mRevColor opposite.
class uHemiSphereLight : public uLight {
    KX_DECLARE_CLASS(uHemiSphereLight, uLight)
public:
    uHemiSphereLight() { setKind(KIND_NONE, false, ATTR_AMBIENT); }
    void createPropertyList(KxPropertyList* list) override;
    void move() override {}
    void moveAfter() override { uLight::moveAfter(); }
    bool getAmbient(cDraw* draw, const sphere& s, float out[36]) override;

    vector3 mRevColor = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mDir = {0.0f, 1.0f, 0.0f, 0.0f};
};

// An ambient light that follows the camera: it lights what the camera sees
// from behind the viewer.
class uBackLight : public uLight {
    KX_DECLARE_CLASS(uBackLight, uLight)
public:
    uBackLight() { setKind(KIND_NONE, false, ATTR_AMBIENT); }
    void move() override {}
    bool getAmbient(cDraw* draw, const sphere& s, float out[36]) override;
};

class uAmbientLight : public uLight {
    KX_DECLARE_CLASS(uAmbientLight, uLight)
public:
    // Asks for the default environment cube at once.
    uAmbientLight();
    ~uAmbientLight() override;
    // Resource "mpEnvCubeTexture", group "Shadow Atten".
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override {}
    // Adds nothing, but counts as an ambient answer.
    bool getAmbient(cDraw*, const sphere&, float*) override { return true; }

    void setEnvCubeTexture(rTexture* texture);

    float mLightMapAtten = 1.0f;
    float mEnvMapAtten = 0.75f;
    rTexture* mpEnvCubeTexture = nullptr;   // one reference held
};
