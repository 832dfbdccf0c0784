// The small model classes: uActorModel (placed with an extra offset,
// playing a montage, gluing up to 64 joints to its parent's), uModelSky
// (a sky drawn with two fog rates), uModelPlaneClip (a clip plane kept in
// world space) and uModelSymmetry (drawn mirrored: one-sided materials
// turn to the context's alternate rasterizer states).
#pragma once
#include "engine/app/cResource.h"
#include "engine/model/uModel.h"

#include <cstdint>

class uActorModel;

// The resources an actor model plays as its montage: one operation, given
// the unit and its montage number. No other resource is called.
class cMontage : public cResource {
    KX_DECLARE_CLASS(cMontage, cResource)
public:
    virtual void playMontage(uActorModel* unit, uint32_t number) = 0;
};

class uActorModel : public uModel {
    KX_DECLARE_CLASS(uActorModel, uModel)
public:
    static constexpr uint32_t kConstraints = 64;
    static constexpr uint32_t kNoJoint = 255;

    // Glues the joint numbered mJntNo to the parent unit's joint mParentJntNo.
    class Constraint : public uModelConstraint {
        KX_DECLARE_CLASS(Constraint, uModelConstraint)
    public:
        Constraint() = default;
        ~Constraint() override;
        bool isValid() override { return true; }
        void createPropertyList(KxPropertyList* list) override;
        void apply(uModelJoint* joint, uModel* model) override;
        uint32_t getDependJointNum() override { return 0; }
        uModelJoint* getDependJoint(uint32_t) override { return nullptr; }
        KxObject* getOwner() override { return nullptr; }
        uModelConstraint* getNext() override { return nullptr; }
        uModelConstraint* getPrev() override { return nullptr; }

        // Unbinds the joint of the old number, binds that of the new.
        void setJntNo(uint32_t no);
        uint32_t getJntNo() const { return mJntNo; }

        uActorModel* mpModel = nullptr;
        uint32_t mParentJntNo = kNoJoint;

    private:
        uModelJoint* boundJoint() const;
        uint32_t mJntNo = kNoJoint;
    };

    uActorModel();
    ~uActorModel() override;
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void kill() override;

    void setMontage(cResource* montage);
    cResource* getMontage() const { return mpMontage; }

    Constraint mConstraint[kConstraints];
    uint32_t mMontageNo = 0;
    vector3 mOffsetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mOffsetAngle = {0.0f, 0.0f, 0.0f, 0.0f};

private:
    cResource* mpMontage = nullptr;
};

class uModelSky : public uBaseModel {
    KX_DECLARE_CLASS(uModelSky, uBaseModel)
public:
    // The draw-context objects the sky's draw writes.
    enum : uint32_t { kFogSelect = 1069, kSkyFog = 1071, kFogRates = 467 };

    uModelSky() = default;
    ~uModelSky() override;
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* draw) override;

    void setBaseMap(uint32_t n, cResource* map);
    cResource* getBaseMap(uint32_t n) const { return n < 2 ? mpBaseMap[n] : nullptr; }

    float mLerp = 0.0f;
    float mFogMulRate = 1.0f;
    float mFogAddRate = 1.0f;

private:
    cResource* mpBaseMap[2] = {};
};

class uModelPlaneClip : public uModel {
    KX_DECLARE_CLASS(uModelPlaneClip, uModel)
public:
    uModelPlaneClip() = default;
    ~uModelPlaneClip() override = default;
    void createPropertyList(KxPropertyList* list) override;
    void move() override;

    // A normal of at least 2^-23 is made unit length; a shorter one is kept.
    void setPlaneNormal(const vector3& n);
    void setPlaneOffset(const vector3& o);
    vector3 getPlaneNormal() const { return {mClipPlane.x, mClipPlane.y, mClipPlane.z, 0.0f}; }
    vector3 getPlaneOffset() const { return {mPlaneOffset.x, mPlaneOffset.y, mPlaneOffset.z, 0.0f}; }
    const vector4& getClipPlane() const { return mClipPlane; }

    bool mEnableClip = false;

private:
    void followWorld();
    vector3 mPlaneOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    vector4 mClipPlane = {0.0f, 1.0f, 0.0f, -0.0f};
};

class uModelSymmetry : public uBaseModel {
    KX_DECLARE_CLASS(uModelSymmetry, uBaseModel)
public:
    enum : uint32_t { kMirrorSelect = 1361, kMirrorObject = 1367 };
    uModelSymmetry() = default;
    ~uModelSymmetry() override = default;
    void setDrawStates(cDraw* draw, const ModelPrimitive& primitive) override;
};
