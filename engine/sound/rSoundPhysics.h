// Tables that map physical events to sound requests: rigid bodies (first
// contact, end of contact, sliding, rolling, impact force, each optionally
// per target material), soft bodies (by id and distance) and joints (by
// joint number and speed). Each entry names a sound request table and a
// request number in it. A load sorts the entries and builds index tables
// that give the first entry of a material, id or joint. The files are the
// object serialiser's binary form.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxArray.h"

#include <cstdint>

class rSoundRequest;

namespace nSoundPhysics {

// The request an entry names: a referenced table and a number in it.
struct RequestRef {
    RequestRef() = default;
    RequestRef(const RequestRef&) = delete;
    RequestRef& operator=(const RequestRef&) = delete;
    ~RequestRef() { set(nullptr); }
    // Takes a reference to the new table and drops the old one.
    void set(rSoundRequest* table);

    rSoundRequest* mpTable = nullptr;
    uint32_t mReqNo = 0;
};

// truncate(value x 10000) as an unsigned word: NaN gives 0, values beyond
// the 32-bit range are held at its ends, negative ones wrap.
uint32_t valueKey(float value);

} // namespace nSoundPhysics

class rSoundPhysicsRigidBody : public cResource {
    KX_DECLARE_CLASS(rSoundPhysicsRigidBody, cResource)
public:
    static constexpr uint32_t kMaterials = 64;
    static constexpr uint32_t kAnyMaterial = 64;   // the index entry of material -1
    static constexpr uint32_t kIndexSize = 65;
    enum Kind : uint32_t { FIRST = 0, FINISH = 1, SLIDE = 2, ROLL = 3, FORCE = 4, KIND_COUNT = 5 };

    // What every rigid-body entry holds; the value is the threshold of the
    // sliding, rolling and force kinds (0 for the others).
    class cEntry : public KxObject {
        KX_DECLARE_CLASS(cEntry, KxObject)
    public:
        virtual float getValue() const { return 0.0f; }
        int8_t mTargetMaterialNo = 0;   // 0-63, -1 any
        nSoundPhysics::RequestRef mRequest;
    };
    class cSoundFirstRequestData : public cEntry {
        KX_DECLARE_CLASS(cSoundFirstRequestData, cEntry)
    public:
        void createPropertyList(KxPropertyList* list) override;
    };
    class cSoundFinishRequestData : public cEntry {
        KX_DECLARE_CLASS(cSoundFinishRequestData, cEntry)
    public:
        void createPropertyList(KxPropertyList* list) override;
    };
    class cSoundSlideRequestData : public cEntry {
        KX_DECLARE_CLASS(cSoundSlideRequestData, cEntry)
    public:
        void createPropertyList(KxPropertyList* list) override;
        float getValue() const override { return mSpeed; }
        float mSpeed = 0.0f;
    };
    class cSoundRollRequestData : public cEntry {
        KX_DECLARE_CLASS(cSoundRollRequestData, cEntry)
    public:
        void createPropertyList(KxPropertyList* list) override;
        float getValue() const override { return mRevolution; }
        float mRevolution = 0.0f;   // radians; shown in revolutions
    };
    class cSoundPhysicsRequestData : public cEntry {
        KX_DECLARE_CLASS(cSoundPhysicsRequestData, cEntry)
    public:
        void createPropertyList(KxPropertyList* list) override;
        float getValue() const override { return mForce; }
        float mForce = 0.0f;
    };

    rSoundPhysicsRigidBody();
    ~rSoundPhysicsRigidBody() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "spr"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    // Sorts the entries and builds the index tables, as a load does.
    void buildIndex();
    KxArray& getArray(uint32_t kind) { return mArrays[kind < KIND_COUNT ? kind : 0]; }
    cEntry* getEntry(uint32_t kind, uint32_t i) { return static_cast<cEntry*>(getArray(kind).getElement(i)); }
    // The first entry of the material (-1: any) in the kind's array, or -1.
    int32_t getIndex(uint32_t kind, int32_t material) const;

    KxArray mArrays[KIND_COUNT];   // owning
    bool mIsUsingMaterialNo[KIND_COUNT];
    int8_t mMaterialNoConvTbl[kMaterials];
    int32_t mIndex[KIND_COUNT][kIndexSize];

private:
    void setDefaults();
};

class rSoundPhysicsSoftBody : public cResource {
    KX_DECLARE_CLASS(rSoundPhysicsSoftBody, cResource)
public:
    static constexpr uint32_t kIds = 64;

    class cSoundPhysicsRequestData : public KxObject {
        KX_DECLARE_CLASS(cSoundPhysicsRequestData, KxObject)
    public:
        void createPropertyList(KxPropertyList* list) override;
        uint32_t mId = 0;
        float mDistance = 0.0f;
        nSoundPhysics::RequestRef mRequest;
    };

    rSoundPhysicsSoftBody();
    ~rSoundPhysicsSoftBody() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "sps"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    void buildIndex();
    cSoundPhysicsRequestData* getEntry(uint32_t i) const {
        return static_cast<cSoundPhysicsRequestData*>(mArray.getElement(i));
    }
    // The first entry of the id, or -1.
    int32_t getIndex(uint32_t id) const { return id < kIds ? mIndex[id] : -1; }

    KxArray mArray;   // owning
    uint32_t mIdConvTbl[kIds];
    int32_t mIndex[kIds];

private:
    void setDefaults();
};

class rSoundPhysicsJoint : public cResource {
    KX_DECLARE_CLASS(rSoundPhysicsJoint, cResource)
public:
    static constexpr uint32_t kJoints = 500;

    class cSoundJointRequestData : public KxObject {
        KX_DECLARE_CLASS(cSoundJointRequestData, KxObject)
    public:
        void createPropertyList(KxPropertyList* list) override;
        uint32_t mJointNo = 0;
        float mSpeed = 0.0f;
        int32_t mSoundJointNo = -1;
        nSoundPhysics::RequestRef mRequest;
    };

    rSoundPhysicsJoint();
    ~rSoundPhysicsJoint() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "spj"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    void buildIndex();
    cSoundJointRequestData* getEntry(uint32_t i) const {
        return static_cast<cSoundJointRequestData*>(mArray.getElement(i));
    }
    int32_t getIndex(uint32_t joint) const { return joint < kJoints ? mIndex[joint] : -1; }

    KxArray mArray;   // owning
    uint32_t mJointNoConvTbl[kJoints];
    int32_t mIndex[kJoints];

private:
    void setDefaults();
};
