// uEffect: the particle effect unit. It builds one generator per enabled
// list entry through the generators' type records, keeps the joint records
// they emit from, steps and draws them, serves them curves, colours and
// hooks, runs effect-unit mode with child effects, and ends when nothing
// lives or its kill number falls in the effect system's range.
#pragma once
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/unit/uBaseEffect.h"

#include <cstddef>
#include <cstdint>

class cParticleManager;
struct cFollowedParticle;

class uEffect : public uBaseEffect {
    KX_DECLARE_CLASS(uEffect, uBaseEffect)
public:
    using cJoint = uEffectJoint;

    uEffect();
    ~uEffect() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void moveAfter() override { update(); }
    void sync() override { updateChildLink(); }
    void draw(cDraw* context) override;
    bool getBoundingSphere(sphere* out) override;
    void notify(uintptr_t a, uintptr_t b) override;
    const matrix44& getJointMatrix(int32_t joint) override;
    void setParent(uCoord* parent) override;
    void setEffectList(rEffectList* list) override;
    void finish() override;
    void restart() override;
    void clear() override;
    void keepHoldOff() override;
    void resetState() override;

    // Raw storage for an effect (or a derived class) from the allocator of
    // uEffect's record, tagged with its class id; null when it gives none.
    static void* allocate(size_t size, size_t alignment);
    virtual uEffect* createEffectInstance();
    virtual bool buildGenerators();
    virtual void releaseGenerators();
    virtual bool checkParents();
    virtual bool isListEntryEnabled(uint32_t entry);
    virtual void prepareUnitGeneratorFrame();
    virtual void prepareGeneratorsFrame();
    virtual void updateJoints(cJoint* joint);
    virtual const matrix44& getJointMatrix(int32_t joint, bool symmetric);
    virtual const matrix44& getJointSecondMatrix(int32_t joint, bool symmetric);
    // The views the effect's particles are drawn into: the unit's view bits.
    virtual uint32_t getViewMask() { return getDrawView(); }
    virtual void noOperation(void*, void*, void*, void*, uint32_t) {}
    // Asked by a generator's update for each live particle whose parameter
    // record carries 1 or 2 in the low two flag bits; false removes it.
    virtual bool keepParticle(void* generator, void* particle, const void* parameters, uint32_t reserved) {
        (void)generator, (void)particle, (void)parameters, (void)reserved;
        return true;
    }

    // The 23 hook slots the particle system calls, in their order; every
    // effect class of the cabinet keeps these defaults.
    virtual void filterParticleColors(cParticleManager* generator, uint32_t* colours, uint32_t count,
                                      uint32_t* alpha);
    virtual float filterParticleValue(cParticleManager*, const vector4*, float value) { return value; }
    virtual void filterParticleVector4(vector4& out, cParticleManager*, const vector4*, const vector4& colour) {
        out = colour;
    }
    virtual void filterParticleVector3(vector3& out, cParticleManager*, const vector4*, const vector3& v) {
        out = {v.x, v.y, v.z, 0.0f};
    }
    virtual uint32_t getParticleViewMask() { return getDrawView(); }
    virtual uint32_t getParticleDrawView() { return getDrawView(); }
    virtual uint32_t getCustomParticleSize(const uint8_t*) { return 0; }
    virtual uint32_t getCustomGeneratorSize(const uint8_t*) { return 0; }
    virtual uint32_t integrateParticleMotion(uint8_t kind, float strength, const vector4* force, vector4* position);
    // Collision hooks: their casts come with particle collision; until then
    // they report no hit.
    virtual uint32_t testParticleCollisionLine(void* hit, uint32_t* flags, const vector4* segment, const void* block);
    virtual uint32_t testParticleCollisionSphere(void* hit, uint32_t* flags, vector4* end, const vector4* start,
                                                 float radius, const void* block);
    virtual uint32_t onParticleHit(const void*, void*, uint32_t) { return 0; }
    virtual uint32_t onParticleEnd(const void*, void*, uint32_t) { return 0; }
    virtual uint32_t getBounceEffectValue(void*) { return mChildValue[1]; }
    virtual uint32_t getEndEffectValue(void*) { return mChildValue[1]; }
    virtual void initCustomParticle(cParticleManager*, void*, uint32_t) {}
    virtual bool moveCustomParticle(cParticleManager*, void*) { return false; }
    virtual void initCustomLineParticle(cParticleManager*, void*) {}
    virtual void updateCustomLineParticle(cParticleManager*, void*) {}
    virtual void placeCustomParticle(cParticleManager*, void*, const void*, const void*, uint32_t) {}
    virtual bool advanceCustomParticle(cParticleManager*, void*, const void*, uint32_t) { return true; }
    virtual void updateCustomParticles(cParticleManager*) {}
    virtual void drawCustomParticles(cParticleManager*, cDraw*, void*) {}

    // Curve services (the curve by its record; generator or joint gives the age).
    uint32_t getCurveTime(const void* curve, uint32_t age) const;
    uint32_t getCurveFrame(const void* curve, uint32_t age) const;
    uint32_t getJointCurveFrame(const void* curve, const cJoint* joint) const {
        return getCurveFrame(curve, joint->mFramesRunning);
    }
    float evalFloatCurve(const void* curve, uint32_t age, float random) const;
    uint32_t evalColorCurve(const void* curve, uint32_t age, float random) const;
    void evalVector3Curve(vector3& out, const void* curve, uint32_t age, const float (&random)[3]) const;
    void evalJointVector3Curve(vector3& out, const void* curve, const cJoint* joint, const float (&random)[3]) const;

    // Spawning.
    void spawnAsChild(rEffectList* list, uint32_t groupMask, uint32_t materialMask, uEffect* parent,
                      int32_t particle, float birthFraction);
    void setupOnParent(rEffectList* list, uint32_t group, uint32_t material, const quaternion& q, uCoord* parent,
                       int32_t joint, const vector3& pos, uint32_t order);
    void setupStandalone(rEffectList* list, uint32_t group, uint32_t material, const quaternion& q,
                         const vector3& pos, uint32_t order);
    void setupByMatrix(rEffectList* list, uint32_t group, uint32_t material, const matrix44& m, const vector3& ofs,
                       uint32_t order);
    void setupOnParentWithDirection(rEffectList* list, uint32_t group, uint32_t material, const vector3& dir,
                                    uCoord* parent, int32_t joint, const vector3& pos, uint32_t order,
                                    uint32_t axisType);
    void setupStandaloneWithDirection(rEffectList* list, uint32_t group, uint32_t material, const vector3& dir,
                                      const vector3& pos, uint32_t order, uint32_t axisType);
    uEffect* spawnChildEffect(rEffectList* list, uint32_t groupMask, uint32_t materialMask, const vector3& dir,
                              const vector3& pos, uint32_t order, uint32_t axisType);

    void update();
    void updateChildLink();
    void setOfs(const vector3& v) { mOfs = {v.x, v.y, v.z, 0.0f}; }
    void setLifeFrame(uint32_t n);
    void setConstUpdateMode(bool on);
    void refreshJointFlags();
    bool isParentEffectValid() const;
    cParticleManager* getGenerators() const { return mpGenerators; }
    cJoint* getJoint(uint32_t slot) const { return slot < mJointNum ? &mpJoints[slot] : nullptr; }
    cFollowedParticle* getFollowedParticle() const { return mpFollowed; }

    vector3 mParticle3DScale = {1.0f, 1.0f, 1.0f, 0.0f};
    float mParticleScale = 1.0f;
    uint16_t mLifeCounter = 0;
    uint16_t mLifeFrame = 0;
    uint16_t mWaitFrame = 0;
    uint8_t mLightPriority = 0;
    float mGravityCoef = 1.0f;
    uint32_t mDrawWorkSize = 0;
    int32_t mFollowedParticleNo = -1;
    uint32_t mGroupMask = 0xFFFFFFFFu;
    uint32_t mMaterialMask = 0xFFFFFFFFu;
    uEffect* mpParentEffect = nullptr;
    uint32_t mGeneration = 0;
    uint16_t mLiveChildren = 0;
    uint16_t mChildLoopFrame = 1;
    uint16_t mChildLifeFrame = 0;
    uint16_t mChildWaitFrame = 0;
    uint16_t mGeneratorNum = 0;
    uint16_t mGeneratorMoveNum = 0;
    uint16_t mJointNum = 0;
    uint16_t mJointMoveNum = 0;
    uint32_t mGeneratorBuffSize = 0;
    cParticleManager* mpGenerators = nullptr;
    cJoint* mpJoints = nullptr;
    cFollowedParticle* mpFollowed = nullptr;
    float mBirthFraction = 0.0f;
    uint32_t mSerialNo = 0;
    float mBoundingRadius = 50.0f;
    // The two child values spawnChildEffect gives a particle's child.
    uint32_t mChildValue[2] = {};

private:
    bool allocateJoints();
    bool setupJoints();
    void advanceJoints();
    void countJoints();
    void refreshJoints();
    void followParticle();
    void setupPlacedCommon(rEffectList* list, uint32_t group, uint32_t material);
    cParticleManager* newGenerator(uint32_t kind);
    void updateJointFrame(cJoint* j, bool second);
};
