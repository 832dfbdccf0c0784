// Reflected classes shared by the binary and XML serialiser tests. Every
// object of them is tracked, so that a test can find and delete whatever a
// load created. The records live in SerializerTest.cpp.
#pragma once
#include "engine/core/KxArray.h"
#include "engine/core/KxCurve.h"
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxString.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

// Every tracked object alive; embedded ones are deleted with their owner.
std::set<KxObject*>& serLive();
std::set<KxObject*>& serEmbedded();
// Deletes every tracked object that no other one embeds.
void serDeleteLive();

class SerTracked : public KxObject {
    KX_DECLARE_CLASS(SerTracked, KxObject)
public:
    SerTracked() { serLive().insert(this); }
    ~SerTracked() override {
        serLive().erase(this);
        serEmbedded().erase(this);
    }
    void markEmbedded() { serEmbedded().insert(this); }
};

// A small object to point at.
class SerLeaf : public SerTracked {
    KX_DECLARE_CLASS(SerLeaf, SerTracked)
public:
    SerLeaf() = default;
    explicit SerLeaf(uint32_t v) : mValue(v) {}
    void createPropertyList(KxPropertyList* list) override;
    uint32_t mValue = 0;
    float mWeight = 0;
    KxString mName;
};

// The custom type of the tests: two integers as two texts.
struct SerPair {
    int32_t a, b;
};

// One member of every value type that has a fixed value form.
struct SerValues {
    bool mBool;
    uint8_t mU8;
    uint16_t mU16;
    uint32_t mU32;
    uint64_t mU64;
    int8_t mS8;
    int16_t mS16;
    int32_t mS32;
    int64_t mS64;
    float mF32;
    double mF64;
    color mColor;
    point mPoint;
    ::size mSize;
    rect mRect;
    matrix44 mMatrix44;
    vector3 mVector3;
    vector4 mVector4;
    quaternion mQuaternion;
    int64_t mTime;
    vector2 mFloat2;
    float3 mFloat3;
    vector4 mFloat4;
    float3x3 mFloat3x3;
    float4x3 mFloat4x3;
    float4x4 mFloat4x4;
    easecurve mEase;
    line mLine;
    linesegment mSegment;
    ray mRay;
    Plane mPlane;
    sphere mSphere;
    capsule mCapsule;
    aabb mAabb;
    obb mObb;
    cylinder mCylinder;
    triangle mTriangle;
    cone mCone;
    torus mTorus;
    ellpsoid mEllipsoid;
    range mRange;
    rangef mRangeF;
    rangeu16 mRangeU16;
    hermitecurve mHermite;
    float3x4 mFloat3x4;
    linesegment4 mSegment4;
    aabb4 mAabb4;
    KxOscillator mOscillator;
    KxVariable mVariable;
    vector2 mVector2;
    matrix33 mMatrix33;
    rect3d_xz mRect3dXZ;
    rect3d mRect3d;
    rect3d_collision mRect3dCollision;
    SerPair mPair;
};

struct SerMember {
    const char* name;
    uint16_t type;
    size_t offset;
    size_t size;
    bool xml;   // has an XML value form
};

extern const SerMember kSerMembers[];
extern const size_t kSerMemberCount;

// Fills every member with values that differ from member to member and
// from seed to seed, and that survive every value form unchanged.
void serFill(SerValues* v, int seed);
// Compares what the value forms carry; the message names the members that
// differ, empty when none does. Members named in skip are not compared.
std::string serCompare(const SerValues& a, const SerValues& b, const std::set<std::string>& skip = {});

// Field members, one per type, plus the object and text types.
class SerAll : public SerTracked {
    KX_DECLARE_CLASS(SerAll, SerTracked)
public:
    SerAll();
    void createPropertyList(KxPropertyList* list) override;

    SerLeaf* mLeaf = nullptr;   // classref
    SerLeaf mEmbedded;          // class
    KxString mString;
    const char* mCString = nullptr;
    KxPropertyNode mProperty;     // "property": a member of mLeaf
    KxPropertyList mProperties;   // "propertylist", stored whole
    SerValues v;
};

// The same values reached through accessors, and accessor arrays.
class SerAcc : public SerTracked {
    KX_DECLARE_CLASS(SerAcc, SerTracked)
public:
    SerAcc();
    void createPropertyList(KxPropertyList* list) override;

    SerValues v;
    std::string mText;
    std::string mLabel;   // cstring
    KxObject* mOther = nullptr;
    std::vector<float> mWeights;
    std::vector<vector3> mPoints;
    std::vector<KxObject*> mKids;
    std::vector<std::string> mTags;
    int sets = 0;
};

// Field arrays.
class SerArrays : public SerTracked {
    KX_DECLARE_CLASS(SerArrays, SerTracked)
public:
    SerArrays();
    void createPropertyList(KxPropertyList* list) override;

    uint32_t mU32s[4] = {};
    vector3 mPoints[3] = {};
    KxString mNames[3];
    SerLeaf* mLeaves[3] = {};
    SerLeaf mInline[2];
    bool mFlags[5] = {};
    KxOscillator mOscillators[2];
    matrix33 mTransforms[2] = {};
    uint32_t mTrailer = 0;
};

// A later version of SerArrays whose arrays hold fewer elements.
class SerArraysSmall : public SerTracked {
    KX_DECLARE_CLASS(SerArraysSmall, SerTracked)
public:
    SerArraysSmall();
    void createPropertyList(KxPropertyList* list) override;

    uint32_t mU32s[2] = {};
    vector3 mPoints[1] = {};
    KxString mNames[2];
    SerLeaf* mLeaves[1] = {};
    SerLeaf mInline[1];
    bool mFlags[2] = {};
    KxOscillator mOscillators[1];
    matrix33 mTransforms[1] = {};
    uint32_t mTrailer = 0;
};

// A KxArray whose objects are tracked.
class SerList : public KxArray {
    KX_DECLARE_CLASS(SerList, KxArray)
public:
    SerList() { serLive().insert(this); }
    ~SerList() override {
        mAutoDelete = false;   // the tests delete the elements themselves
        serLive().erase(this);
    }
};

// A chain of nodes, for depth.
class SerNode : public SerTracked {
    KX_DECLARE_CLASS(SerNode, SerTracked)
public:
    void createPropertyList(KxPropertyList* list) override;
    uint32_t mDepth = 0;
    SerNode* mNext = nullptr;
};

// Holds objects of several kinds: a list, an array of references, a
// reference-only one and a trailing value.
class SerMix : public SerTracked {
    KX_DECLARE_CLASS(SerMix, SerTracked)
public:
    SerMix();
    ~SerMix() override { mList.mAutoDelete = false; }
    void createPropertyList(KxPropertyList* list) override;

    SerAll* mAll = nullptr;
    SerAcc* mAcc = nullptr;
    SerTracked* mItems[4] = {};
    KxArray mList;   // embedded, its elements not owned
    SerArrays mArrays;
    SerNode* mChain = nullptr;
    SerLeaf* mWatched = nullptr;   // reference only
    KxPropertyNode mTarget;        // a property of mAll's leaf
    uint32_t mTrailer = 0;
};

// A chain of n nodes, depths 1 to n.
inline SerNode* serMakeChain(uint32_t n) {
    SerNode* head = nullptr;
    for (uint32_t i = n; i > 0; --i) {
        SerNode* node = new SerNode;
        node->mDepth = i;
        node->mNext = head;
        head = node;
    }
    return head;
}

// Every mutation either loads or fails, with nothing left behind and no
// sanitizer report; what loads can be saved again. load(root) loads the
// mutated bytes, into a new root when intoRoot is set; save(ser, out, o)
// saves what loaded.
template <class Load, class Save>
void serLoadMutation(bool intoRoot, Load load, Save save) {
    SerMix* root = intoRoot ? new SerMix : nullptr;
    const size_t before = serLive().size();
    KxObject* o = load(root);
    if (!o) {
        EXPECT_EQ(serLive().size(), before) << "a failed load left objects";
        if (root) {
            EXPECT_EQ(root->mTrailer, 0u);
        }
    } else {
        KxMemoryStream out;
        KxSerializer ser(256);
        save(ser, &out, o);
    }
    serDeleteLive();
}

// save(stream) -> bool: a save into a fixed stream that cannot take the
// whole file fails; into one that can, it succeeds.
template <class Save>
void serExpectSaveFailsWhenItDoesNotFit(Save save) {
    KxMemoryStream grown;
    ASSERT_TRUE(save(&grown));
    const uint32_t size = grown.tell();   // what was written, not the room it grew to
    ASSERT_GT(size, 16u);
    std::vector<uint8_t> buffer(size);
    for (uint32_t room : {1u, size / 2, size - 1, size}) {
        SCOPED_TRACE(room);
        KxMemoryStream fixed(buffer.data(), room, KxMemoryStream::FLAG_WRITE);
        EXPECT_EQ(save(&fixed), room == size);
    }
}
