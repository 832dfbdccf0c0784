// The constraint resources: rConstraint carries the priority and identifier
// every constraint takes; one subclass per kind carries that kind's values.
// "lim", "lat", "par", "scl" and "pan" are small fixed binary files (the
// kind's three letters and a zero byte, u32 version 0, u32 id, u32 priority,
// then the kind's block); "mtx" and "jof" are object-serialiser files.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class uConstraint;

class rConstraint : public cResource {
    KX_DECLARE_CLASS(rConstraint, cResource)
public:
    static constexpr uint32_t kHeaderSize = 16;

    rConstraint() = default;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return ""; }
    bool load(KxStream*) override { return false; }
    bool save(KxStream*) override { return false; }
    virtual void copyFromConstraint(uConstraint* constraint);

    uint32_t mCnsID = 0;   // "mID"
    uint32_t mPri = 1000;

protected:
    // The fixed binary form: unload, header, then block bytes into the
    // block; false on a wrong magic or version and on any short read.
    bool loadFixed(KxStream* stream, uint32_t magic, void* block, uint32_t blockSize);
};

class rCnsRotateLimit : public rConstraint {
    KX_DECLARE_CLASS(rCnsRotateLimit, rConstraint)
public:
    static constexpr uint32_t kMagic = 0x004D494Cu;   // "LIM"
    struct Data {
        uint8_t jointNo = 0, order = 0, axis = 0, reserved = 0;
        float3 rotMax = {0, 0, 0};
        float3 rotMin = {0, 0, 0};
    };
    static_assert(sizeof(Data) == 28);
    rCnsRotateLimit() { mAttr = 16; }
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "lim"; }
    bool load(KxStream* stream) override;
    Data mData;
};

class rCnsLookAt : public rConstraint {
    KX_DECLARE_CLASS(rCnsLookAt, rConstraint)
public:
    static constexpr uint32_t kMagic = 0x0054414Cu;   // "LAT"
    struct Data {
        uint8_t dir = 0, up = 0, jointNo = 0, targetJointNo = 0;
        float3 targetPos = {0, 0, 0};
    };
    static_assert(sizeof(Data) == 16);
    rCnsLookAt() { mAttr = 16; }
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "lat"; }
    bool load(KxStream* stream) override;
    void unload() override { mData = Data{}; }
    Data mData;
};

class rCnsParent : public rConstraint {
    KX_DECLARE_CLASS(rCnsParent, rConstraint)
public:
    static constexpr uint32_t kMagic = 0x00524150u;   // "PAR"
    struct Data {
        uint16_t attr = 0;
        uint8_t jointNo = 0, parentNo = 0;
    };
    static_assert(sizeof(Data) == 4);
    rCnsParent() { mAttr = 16; }
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "par"; }
    bool load(KxStream* stream) override;
    Data mData;
};

class rCnsScaleNormalize : public rConstraint {
    KX_DECLARE_CLASS(rCnsScaleNormalize, rConstraint)
public:
    static constexpr uint32_t kMagic = 0x004C4353u;   // "SCL"
    rCnsScaleNormalize() { mAttr = 16; }
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "scl"; }
    bool load(KxStream* stream) override;
    void copyFromConstraint(uConstraint*) override {}
    uint32_t mJointNo = 0;
};

class rCnsParentN : public rConstraint {
    KX_DECLARE_CLASS(rCnsParentN, rConstraint)
public:
    static constexpr uint32_t kMagic = 0x004E4150u;   // "PAN"
    struct Data {
        uint32_t jointNum = 0, attr = 0;
    };
    rCnsParentN() { mAttr = 16; }
    ~rCnsParentN() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "pan"; }
    // Also false when the joint numbers run past the stream or cannot be
    // allocated (the resource is then left cleared).
    bool load(KxStream* stream) override;
    void unload() override;
    Data mData;
    uint8_t* mpJointNo = nullptr;   // jointNum constrained joints, then jointNum parent joints
};

class rCnsMatrix : public rConstraint {
    KX_DECLARE_CLASS(rCnsMatrix, rConstraint)
public:
    rCnsMatrix() { mAttr = 16; }
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "mtx"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void copyFromConstraint(uConstraint*) override {}
    uint32_t mJoint = 0;
    matrix44 mMat = kIdentityMatrix;
};

class rCnsJointOffset : public rConstraint {
    KX_DECLARE_CLASS(rCnsJointOffset, rConstraint)
public:
    rCnsJointOffset() { mAttr = 16; }
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "jof"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void copyFromConstraint(uConstraint*) override {}
    uint32_t mOrder = 0;
    vector3 mRot = {0, 0, 0, 0};
    vector3 mScl = {1, 1, 1, 0};
    vector3 mTrans = {0, 0, 0, 0};
    uint32_t mJoint = 0;
};

// The object-serialiser form of a resource with the given caller tag; the
// manager's own fields of the resource stay as they were.
bool loadSerializedResource(cResource* r, KxStream* stream, uint16_t tag);
bool saveSerializedResource(cResource* r, KxStream* stream, uint16_t tag);
