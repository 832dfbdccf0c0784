// Meta-set property values: one table over every supported code (capture
// and apply through a live property, the presented value property unbound
// and bound, reads without storage, w 0 where the stored form says so),
// the template and typed lists, shared strings, classref indices, counts
// and rebinding.
#include "engine/core/KxArray.h"
#include "engine/core/KxPropertyList.h"
#include "engine/world/cMetaSetPropertyData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A live object with one member "mTarget" of the code under test (or an
// array of them), over raw memory.
class MsvProbe : public KxObject {
    KX_DECLARE_CLASS(MsvProbe, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override {
        if (mCode == PT_STRING) list->addField(this, PT_STRING, "mTarget", mStrings, mArray ? PF_ARRAY : 0, mArray);
        else if (mCode == PT_CLASSREF) list->addField(this, PT_CLASSREF, "mTarget", mObjects, mArray ? PF_ARRAY : 0, mArray);
        else list->addField(this, mCode, "mTarget", mBytes, mArray ? PF_ARRAY : 0, mArray);
    }
    uint16_t mCode = PT_U32;
    uint32_t mArray = 0;   // 0: a single value
    alignas(16) uint8_t mBytes[256] = {};
    KxString mStrings[3];
    KxObject* mObjects[3] = {};
};

} // namespace

KX_IMPLEMENT_CLASS(MsvProbe, KxObject)

namespace {

// From the table of value kinds: bytes of the member compared, and the
// float lanes that the stored form keeps as 0 (the w of each vector3).
struct KindRow {
    uint16_t code;
    uint32_t bytes;
    std::vector<int> wLanes;
};
const KindRow kKinds[] = {
    {PT_BOOL, 1, {}}, {PT_U8, 1, {}}, {PT_S8, 1, {}}, {PT_U16, 2, {}}, {PT_S16, 2, {}}, {PT_U32, 4, {}},
    {PT_S32, 4, {}}, {PT_U64, 8, {}}, {PT_S64, 8, {}}, {PT_F32, 4, {}}, {PT_F64, 8, {}}, {PT_COLOR, 4, {}},
    {PT_RANGEU16, 4, {}}, {PT_POINT, 8, {}}, {PT_SIZE, 8, {}}, {PT_TIME, 8, {}}, {PT_FLOAT2, 8, {}},
    {PT_EASECURVE, 8, {}}, {PT_RANGE, 8, {}}, {PT_RANGEF, 8, {}}, {PT_RECT, 16, {}}, {PT_FLOAT4, 16, {}},
    {PT_SPHERE, 16, {}}, {PT_PLANE, 16, {}}, {PT_FLOAT3, 12, {}}, {PT_VECTOR3, 16, {3}}, {PT_VECTOR4, 16, {}},
    {PT_QUATERNION, 16, {}}, {PT_MATRIX44, 64, {}}, {PT_FLOAT3X3, 36, {}}, {PT_FLOAT4X3, 48, {}},
    {PT_FLOAT4X4, 64, {}}, {PT_HERMITECURVE, 64, {}}, {PT_LINE, 32, {3, 7}}, {PT_LINESEGMENT, 32, {3, 7}},
    {PT_RAY, 32, {3, 7}}, {PT_AABB, 32, {3, 7}}, {PT_ELLPSOID, 32, {3, 7}}, {PT_CAPSULE, 36, {3, 7}},
    {PT_CYLINDER, 36, {3, 7}}, {PT_OBB, 80, {19}}, {PT_TRIANGLE, 48, {3, 7, 11}}, {PT_CONE, 32, {}},
    {PT_TORUS, 32, {}},
};

// Random floats across scales; integer kinds take their bits.
void fill(MsvProbe& p, uint32_t seed, uint32_t bytes, uint16_t code) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> exp10(-3.0f, 3.0f);
    for (uint32_t k = 0; k < bytes / 4; ++k) {
        const float f = std::pow(10.0f, exp10(rng)) * ((rng() & 1) ? 1.0f : -1.0f);
        std::memcpy(p.mBytes + 4 * k, &f, 4);
    }
    for (uint32_t k = bytes / 4 * 4; k < bytes; ++k) p.mBytes[k] = uint8_t(rng());
    if (code == PT_BOOL) p.mBytes[0] = 1;
    if (code == PT_F64) {
        const double d = std::pow(10.0, double(exp10(rng)));
        std::memcpy(p.mBytes, &d, 8);
    }
}

// What the member holds once it went through the stored form.
std::vector<uint8_t> expected(const MsvProbe& p, const KindRow& k) {
    std::vector<uint8_t> v(p.mBytes, p.mBytes + k.bytes);
    for (int lane : k.wLanes) std::memset(&v[size_t(lane) * 4], 0, 4);
    return v;
}

std::vector<uint8_t> member(const MsvProbe& p, uint32_t bytes) { return {p.mBytes, p.mBytes + bytes}; }

KxPropertyNode* target(MsvProbe& p, KxPropertyList& l) {
    p.createPropertyList(&l);
    return l.findByName("mTarget");
}

// The saved value property: the one named by the type name.
KxPropertyNode* presented(cMetaSetPropertyData& v, KxPropertyList& l) {
    v.createPropertyList(&l);
    return l.findByName(KxPropertyNode::getTypeNameOf(uint16_t(v.mType)));
}

TEST(MetaSetValues, EveryKindCrossesBetweenStorageAndALiveProperty) {
    uint32_t seed = 1;
    for (const KindRow& k : kKinds) {
        SCOPED_TRACE(KxPropertyNode::getTypeNameOf(k.code));
        ASSERT_TRUE(cMetaSetPropertyData::isSupported(k.code));
        MsvProbe a, b;
        a.mCode = b.mCode = k.code;
        fill(a, seed++, k.bytes, k.code);
        const std::vector<uint8_t> want = expected(a, k);
        KxPropertyList la, lb;
        KxPropertyNode* na = target(a, la);
        KxPropertyNode* nb = target(b, lb);
        ASSERT_TRUE(na && nb);

        // Raw construction, capture and apply.
        std::vector<uint8_t> zeros(cMetaSetPropertyData::elementSizeOf(k.code), 0);
        cMetaSetPropertyData raw(nullptr, k.code, 1, zeros.data(), uint32_t(zeros.size()));
        raw.capture(*na);
        raw.apply(*nb);
        EXPECT_EQ(member(b, k.bytes), want);

        // The presented property: reads without storage give zero, a
        // write makes the storage, apply carries it.
        cMetaSetPropertyData v;
        v.mType = k.code;
        v.mCount = 1;
        v.mName = "mTarget";
        KxPropertyList lv;
        KxPropertyNode* pv = presented(v, lv);
        ASSERT_NE(pv, nullptr);
        MsvProbe c;
        c.mCode = k.code;
        fill(c, 999, k.bytes, k.code);
        KxPropertyList lc;
        KxPropertyNode* nc = target(c, lc);
        KxPropertyNode::copyValue(*nc, *pv);
        EXPECT_EQ(member(c, k.bytes), std::vector<uint8_t>(k.bytes, 0));
        EXPECT_EQ(v.getData(), nullptr);
        KxPropertyNode::copyValue(*pv, *na);
        ASSERT_NE(v.getData(), nullptr);
        std::memset(c.mBytes, 0, sizeof c.mBytes);
        v.apply(*nc);
        EXPECT_EQ(member(c, k.bytes), want);

        // Bound: the presented property reaches the live object, not the storage.
        MsvProbe live;
        live.mCode = k.code;
        v.bind(&live);
        std::vector<uint8_t> before(static_cast<const uint8_t*>(v.getData()),
                                    static_cast<const uint8_t*>(v.getData()) + v.getDataSize());
        MsvProbe d;
        d.mCode = k.code;
        fill(d, seed++, k.bytes, k.code);
        KxPropertyList ld;
        KxPropertyNode::copyValue(*pv, *target(d, ld));
        EXPECT_EQ(member(live, k.bytes), expected(d, k));
        EXPECT_EQ(std::memcmp(v.getData(), before.data(), before.size()), 0);
        // A capture (here through unbinding) takes it into the storage.
        v.bind(nullptr);
        std::memset(c.mBytes, 0, sizeof c.mBytes);
        v.apply(*nc);
        EXPECT_EQ(member(c, k.bytes), expected(d, k));
    }
}

TEST(MetaSetValues, CodesWithoutAStoredFormReachNothing) {
    for (uint16_t code : {uint16_t(PT_UNDEFINED), uint16_t(PT_CLASS), uint16_t(PT_EVENT), uint16_t(PT_CSTRING),
                          uint16_t(PT_ENUMLIST), uint16_t(PT_VECTOR2), uint16_t(PT_CUSTOM + 1)}) {
        EXPECT_FALSE(cMetaSetPropertyData::isSupported(code)) << code;
        if (code == PT_UNDEFINED) continue;
        const uint8_t bytes[16] = {1, 2, 3, 4};
        cMetaSetPropertyData v(nullptr, code, 1, bytes, 16);
        MsvProbe p;
        p.mCode = code;
        KxPropertyList l;
        v.apply(*target(p, l));
        EXPECT_EQ(p.mBytes[0], 0);
        KxPropertyList lv;
        v.createPropertyList(&lv);
        EXPECT_EQ(lv.getCount(), 3u) << code;   // mName, mType, mCount only
    }
}

std::vector<std::string> names(KxObject& o) {
    KxPropertyList l;
    o.createPropertyList(&l);
    std::vector<std::string> out;
    for (const KxPropertyNode* n = l.getFirst(); n; n = n->mpNewer) out.push_back(n->mName);
    return out;
}

TEST(MetaSetValues, TheTemplateAndTheTypedLists) {
    cMetaSetPropertyData fresh;
    const std::vector<std::string> t = names(fresh);
    const std::vector<std::string> want = {
        "mName", "mType", "mCount", "bool", "u8", "u16", "u32", "u64", "s8", "s16", "s32", "s64", "f32", "f64",
        "color", "point", "size", "rect", "matrix44", "float3x3", "float4x3", "float4x4", "vector3", "vector4",
        "quaternion", "time", "float2", "float3", "float4", "easecurve", "line", "linesegment", "ray", "Plane",
        "sphere", "capsule", "aabb", "obb", "cylinder", "triangle", "cone", "torus", "ellpsoid", "range",
        "rangef", "rangeu16", "hermitecurve", "string", "classref", "custom"};
    EXPECT_EQ(t, want);

    cMetaSetPropertyData f;
    f.mType = PT_F32;
    f.mCount = 1;
    f.mName = "mSpeed";
    EXPECT_EQ(names(f), (std::vector<std::string>{"mName", "mType", "mCount", "f32", "mSpeed"}));
    KxPropertyList l;
    f.createPropertyList(&l);
    EXPECT_FALSE(l.findByName("f32")->isArray());
    EXPECT_EQ(l.findByName("mSpeed")->mFlags & (PF_READONLY | PF_NOSAVE), PF_READONLY | PF_NOSAVE);
    f.setCount(2);
    KxPropertyList l2;
    f.createPropertyList(&l2);
    EXPECT_TRUE(l2.findByName("f32")->isArray());
    f.setCount(0);
    KxPropertyList l0;
    f.createPropertyList(&l0);
    EXPECT_FALSE(l0.findByName("f32")->isArray());

    cMetaSetPropertyData r;
    r.mType = PT_CLASSREF;
    r.mCount = 1;
    r.mName = "mLink";
    EXPECT_EQ(names(r), (std::vector<std::string>{"mName", "mType", "mCount", "classref", "mLink"}));
    KxPropertyList lr;
    r.createPropertyList(&lr);
    EXPECT_EQ(lr.findByName("classref")->mType, PT_S32);
    EXPECT_EQ(lr.findByName("mLink")->mType, PT_CLASSREF);
}

TEST(MetaSetValues, StringsAreSharedAndMadeOnFirstWrite) {
    cMetaSetPropertyData v;
    v.mType = PT_STRING;
    v.mCount = 3;
    v.mName = "mTarget";
    const KxString hello("hello");
    v.setStringAt(&hello, 1);
    EXPECT_STREQ(v.getStringAt(0), "");
    EXPECT_STREQ(v.getStringAt(1), "hello");
    EXPECT_STREQ(v.getStringAt(2), "");
    v.setStringAt(&hello, 3);   // past the count: ignored
    EXPECT_STREQ(v.getStringAt(3), "");
    MsvProbe p;
    p.mCode = PT_STRING;
    p.mArray = 3;
    KxPropertyList l;
    v.apply(*target(p, l));
    EXPECT_EQ(p.mStrings[1].c_str(), hello.c_str());   // the same characters, not a copy
    // A count change lets them go; the live copy stays.
    v.setCount(1);
    EXPECT_EQ(v.getData(), nullptr);
    EXPECT_STREQ(p.mStrings[1].c_str(), "hello");
    // Raw construction never reads the bytes of strings.
    const uint32_t junk[2] = {0xDEADBEEF, 0x12345678};
    cMetaSetPropertyData raw(nullptr, PT_STRING, 2, junk, 8);
    EXPECT_STREQ(raw.getStringAt(0), "");
    EXPECT_STREQ(raw.getStringAt(1), "");
}

TEST(MetaSetValues, ClassrefIndicesIntoTheObjectList) {
    MsvProbe o0, o1, stranger;
    KxArray objects;
    objects.add(&o0);
    objects.add(&o1);
    const int32_t idx[3] = {1, -1, 7};
    cMetaSetPropertyData v(nullptr, PT_CLASSREF, 3, idx, 12);
    MsvProbe p;
    p.mCode = PT_CLASSREF;
    p.mArray = 3;
    p.mObjects[1] = &stranger;
    p.mObjects[2] = &stranger;
    KxPropertyList l;
    KxPropertyNode* n = target(p, l);
    v.apply(*n);   // without a list: nothing
    EXPECT_EQ(p.mObjects[0], nullptr);
    v.setObjectList(&objects);
    v.apply(*n);
    EXPECT_EQ(p.mObjects[0], &o1);
    EXPECT_EQ(p.mObjects[1], &stranger);   // -1 leaves it
    EXPECT_EQ(p.mObjects[2], &stranger);   // beyond the list leaves it
    v.capture(*n);
    EXPECT_EQ(v.getIndexAt(0), 1);
    EXPECT_EQ(v.getIndexAt(1), -1);   // not in the list
    EXPECT_EQ(v.getObjectAt(0), &o1);
    v.setObjectAt(&o0, 2);   // an index not below the list's length: nothing
    EXPECT_EQ(v.getIndexAt(2), -1);
    v.setObjectAt(&o0, 1);
    EXPECT_EQ(v.getIndexAt(1), 0);
    // Short data is not applied at all.
    cMetaSetPropertyData shortData(nullptr, PT_CLASSREF, 3, idx, 8);
    shortData.setObjectList(&objects);
    p.mObjects[0] = nullptr;
    shortData.apply(*n);
    EXPECT_EQ(p.mObjects[0], &o1);   // elements inside the data still resolve
    EXPECT_EQ(p.mObjects[2], &stranger);
    objects.setLength(0);
}

TEST(MetaSetValues, RebindingStoresTheOldObjectsValuesFirst) {
    MsvProbe a, b;
    a.mCode = b.mCode = PT_U32;
    uint32_t va = 11, vb = 22;
    std::memcpy(a.mBytes, &va, 4);
    std::memcpy(b.mBytes, &vb, 4);
    const uint32_t zero = 0;
    cMetaSetPropertyData v("mTarget", PT_U32, 1, &zero, 4);
    v.bind(&a);
    v.bind(&b);   // A's value stored
    uint32_t stored;
    std::memcpy(&stored, v.getData(), 4);
    EXPECT_EQ(stored, 11u);
    v.captureFromBound();
    std::memcpy(&stored, v.getData(), 4);
    EXPECT_EQ(stored, 22u);
    // A capture into a vector3 drops the live w.
    MsvProbe w;
    w.mCode = PT_VECTOR3;
    const float xyzw[4] = {1, 2, 3, 5};
    std::memcpy(w.mBytes, xyzw, 16);
    cMetaSetPropertyData vec(nullptr, PT_VECTOR3, 1, xyzw, 16);
    KxPropertyList l;
    vec.capture(*target(w, l));
    float back[4];
    std::memcpy(back, vec.getData(), 16);
    EXPECT_EQ(back[3], 0.0f);
    v.bind(nullptr);
}

} // namespace
