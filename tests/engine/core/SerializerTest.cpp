/*
 * Checks the binary form of KxSerializer by round trips, by fixed byte images and by damaged or
 * hand-built files. The first half defines the shared test classes: their members are described by
 * property lists, either as fields or through accessor functions, and each created object is
 * tracked in a live set. saveToBytes and loadBytes run the serializer over memory, while zvsFile
 * and its helpers encode files without the saver, so that a test can state what a saver would not
 * write. The fixture deletes the remaining live objects after each test and expects the set to be
 * empty, so tests may drop loaded objects. Two custom property types must be registered before any
 * fixture test runs.
 */
#include "engine/core/KxSerializer.h"

#include "engine/core/KxStream.h"
#include "tests/engine/core/SerializerTestTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

// ---- the shared test classes -------------------------------------------------

std::set<KxObject*>& serLive() {
    // A function-local static is built at the first call, so the set exists however early an
    // object is created, whatever order the object files are linked in.
    static std::set<KxObject*> live;
    return live;
}

// Names the objects that are parts of others, such as SerAll's mEmbedded or the elements of
// mInline. They are destroyed by the object around them; a delete on one would free memory in the
// middle of its owner, so serDeleteLive passes over them.
std::set<KxObject*>& serEmbedded() {
    static std::set<KxObject*> embedded;
    return embedded;
}

// Deletes one object at a time and then starts the scan again, because a destructor takes entries
// out of the live set, the object's embedded parts included, and an iterator kept across the
// delete could be left dangling. The loop ends once nothing is left but embedded objects, so it
// depends on each destroyed object leaving the set.
void serDeleteLive() {
    for (;;) {
        KxObject* victim = nullptr;
        for (KxObject* o : serLive())
            if (!serEmbedded().count(o)) {
                victim = o;
                break;
            }
        if (!victim) return;
        delete victim;
    }
}

// Registered as abstract, so the loader has no way to create a bare SerTracked.
// AbstractAndForeignClassIdsAreRefused and SubclassSavedAsItsBaseLoadsAsTheBase both depend on
// that.
KX_IMPLEMENT_ABSTRACT(SerTracked, KxObject)
KX_IMPLEMENT_CLASS(SerLeaf, SerTracked)
KX_IMPLEMENT_CLASS(SerAll, SerTracked)
KX_IMPLEMENT_CLASS(SerAcc, SerTracked)
KX_IMPLEMENT_CLASS(SerArrays, SerTracked)
KX_IMPLEMENT_CLASS(SerArraysSmall, SerTracked)
KX_IMPLEMENT_CLASS(SerList, KxArray)
KX_IMPLEMENT_CLASS(SerNode, SerTracked)
KX_IMPLEMENT_CLASS(SerMix, SerTracked)

namespace {

// The custom type: a SerPair as two texts, taken back by position (the
// binary form stores no names).
class SerPairType : public KxCustomPropertyType {
public:
    const char* getName() override { return "serpair"; }
    // Returns the number of pairs, with the name at pairs[2 * i] and the text at pairs[2 * i + 1].
    // The texts point into mA and mB of this one shared object, so a caller has to use them before
    // the next toFields call overwrites them.
    int toFields(const KxPropertyNode* node, const char** pairs) override {
        SerPair p{};
        if (node->isAccessor()) {
            alignas(16) unsigned char scratch[kPropScratchSize];
            // The getter may fill the scratch buffer or return the address of its own storage, as
            // accGet does, so the value is copied from the pointer it returns and not from
            // scratch.
            const void* v = reinterpret_cast<KxPropAccess::GetValue>(node->mGetter)(node->mpOwner, scratch, 0);
            std::memcpy(&p, v, sizeof p);
        } else {
            std::memcpy(&p, node->mpValue, sizeof p);
        }
        // Sixteen bytes hold any int32: the longest text, -2147483648, takes 11 characters and the
        // closing zero.
        std::snprintf(mA, sizeof mA, "%d", p.a);
        std::snprintf(mB, sizeof mB, "%d", p.b);
        pairs[0] = "a";
        pairs[1] = mA;
        pairs[2] = "b";
        pairs[3] = mB;
        return 2;
    }
    // Reads only the texts at places 1 and 3 and ignores the names. A value with fewer than two
    // texts leaves the rest of the pair at 0, and the pair is then stored whole, through the
    // setter or straight into the field.
    void fromFields(const KxPropertyNode* node, const char* const* pairs, int count) override {
        SerPair p{};
        if (count > 0) p.a = toInt(pairs[1]);
        if (count > 1) p.b = toInt(pairs[3]);
        if (node->isAccessor()) reinterpret_cast<KxPropAccess::SetValue>(node->mSetter)(node->mpOwner, &p, 0);
        else std::memcpy(node->mpValue, &p, sizeof p);
    }

private:
    // Where long has 64 bits, strtol can return more than an int32 holds, so the result is
    // clamped: "3000000000" becomes 2147483647 instead of wrapping to a negative number. A text
    // without digits gives 0.
    static int32_t toInt(const char* t) {
        const long v = std::strtol(t, nullptr, 10);
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
    }
    char mA[16] = {}, mB[16] = {};
};

// Hands out as many texts, as long, as a test asks.
class SerWideType : public KxCustomPropertyType {
public:
    const char* getName() override { return "serwide"; }
    // Gives out the same text count times, without holding itself to the serializer's limit, since
    // a test wants to see the limit enforced. The caller's array needs room for 2 * count
    // pointers: ten of them when CustomValuesStayWithinTheirFourTexts sets count to 5.
    int toFields(const KxPropertyNode*, const char** pairs) override {
        mText.assign(length, 'w');
        for (int i = 0; i < count; ++i) {
            pairs[2 * i] = "t";
            pairs[2 * i + 1] = mText.c_str();
        }
        return count;
    }
    // Keeps the texts for the test to inspect and leaves the node's member alone, so SerWide's
    // mDummy is a mere address to register. The list is cleared first and thus holds the latest
    // load's texts only.
    void fromFields(const KxPropertyNode*, const char* const* pairs, int n) override {
        received.clear();
        for (int i = 0; i < n; ++i) received.push_back(pairs[2 * i + 1]);
    }
    // These settings sit in the one registered object and outlast a test, so a test that changes
    // them has to put them back to 1 and 3.
    int count = 1;
    size_t length = 3;
    std::vector<std::string> received;

private:
    std::string mText;
};

// The registry hands back these same addresses, as the search for gWideType's code shows, so both
// objects have static storage and stay valid for as long as any property refers to them.
SerPairType gBinaryPairType;
SerWideType gWideType;
// Registered before any test runs (so before one fills the table), but after
// static initialisation: the property node tests' handler must keep slot 0
// whatever order the objects are linked in.
bool gCustomTypesRegistered = false;
struct CustomTypesEnvironment final : ::testing::Environment {
    // GoogleTest can run an environment's SetUp again when the tests are repeated in one process.
    // The flag keeps the types from being registered a second time, and the fixture asserts it
    // before each test.
    void SetUp() override {
        if (gCustomTypesRegistered) return;
        registerCustomPropertyType(&gBinaryPairType);
        registerCustomPropertyType(&gWideType);
        gCustomTypesRegistered = true;
    }
};
::testing::Environment* const gCustomTypesEnvironment = ::testing::AddGlobalTestEnvironment(new CustomTypesEnvironment);

} // namespace

// Builds one row from a member of SerValues. Offset and size come from the member itself, so the
// code that fills, compares and registers the values by row keeps working when SerValues is
// rearranged.
#define SER_MEMBER(field, type, xml) {#field, type, offsetof(SerValues, field), sizeof(SerValues::field), xml}

// serFill, serCompare and SerAll::createPropertyList all walk this table. A new member needs a row
// here and a matching line in SerAcc::createPropertyList, or the tests that move values between
// the two classes find a difference. The order counts as well: serFill draws from one random
// sequence, so a row put in the middle changes the values of the rows behind it. mPair has no row,
// because it is a custom type, and is handled separately in each place.
const SerMember kSerMembers[] = {
    SER_MEMBER(mBool, PT_BOOL, true),
    SER_MEMBER(mU8, PT_U8, true),
    SER_MEMBER(mU16, PT_U16, true),
    SER_MEMBER(mU32, PT_U32, true),
    SER_MEMBER(mU64, PT_U64, true),
    SER_MEMBER(mS8, PT_S8, true),
    SER_MEMBER(mS16, PT_S16, true),
    SER_MEMBER(mS32, PT_S32, true),
    SER_MEMBER(mS64, PT_S64, true),
    SER_MEMBER(mF32, PT_F32, true),
    SER_MEMBER(mF64, PT_F64, true),
    SER_MEMBER(mColor, PT_COLOR, true),
    SER_MEMBER(mPoint, PT_POINT, true),
    SER_MEMBER(mSize, PT_SIZE, true),
    SER_MEMBER(mRect, PT_RECT, true),
    SER_MEMBER(mMatrix44, PT_MATRIX44, true),
    SER_MEMBER(mVector3, PT_VECTOR3, true),
    SER_MEMBER(mVector4, PT_VECTOR4, true),
    SER_MEMBER(mQuaternion, PT_QUATERNION, true),
    SER_MEMBER(mTime, PT_TIME, true),
    SER_MEMBER(mFloat2, PT_FLOAT2, true),
    SER_MEMBER(mFloat3, PT_FLOAT3, true),
    SER_MEMBER(mFloat4, PT_FLOAT4, true),
    SER_MEMBER(mFloat3x3, PT_FLOAT3X3, false),
    SER_MEMBER(mFloat4x3, PT_FLOAT4X3, false),
    SER_MEMBER(mFloat4x4, PT_FLOAT4X4, false),
    SER_MEMBER(mEase, PT_EASECURVE, true),
    SER_MEMBER(mLine, PT_LINE, true),
    SER_MEMBER(mSegment, PT_LINESEGMENT, true),
    SER_MEMBER(mRay, PT_RAY, true),
    SER_MEMBER(mPlane, PT_PLANE, true),
    SER_MEMBER(mSphere, PT_SPHERE, true),
    SER_MEMBER(mCapsule, PT_CAPSULE, true),
    SER_MEMBER(mAabb, PT_AABB, true),
    SER_MEMBER(mObb, PT_OBB, true),
    SER_MEMBER(mCylinder, PT_CYLINDER, true),
    SER_MEMBER(mTriangle, PT_TRIANGLE, true),
    SER_MEMBER(mCone, PT_CONE, true),
    SER_MEMBER(mTorus, PT_TORUS, true),
    SER_MEMBER(mEllipsoid, PT_ELLPSOID, true),
    SER_MEMBER(mRange, PT_RANGE, true),
    SER_MEMBER(mRangeF, PT_RANGEF, true),
    SER_MEMBER(mRangeU16, PT_RANGEU16, true),
    SER_MEMBER(mHermite, PT_HERMITECURVE, true),
    SER_MEMBER(mFloat3x4, PT_FLOAT3X4, false),
    SER_MEMBER(mSegment4, PT_LINESEGMENT4, true),
    SER_MEMBER(mAabb4, PT_AABB4, true),
    SER_MEMBER(mOscillator, PT_OSCILLATOR, true),
    SER_MEMBER(mVariable, PT_VARIABLE, true),
    SER_MEMBER(mVector2, PT_VECTOR2, true),
    SER_MEMBER(mMatrix33, PT_MATRIX33, true),
    SER_MEMBER(mRect3dXZ, PT_RECT3D_XZ, true),
    SER_MEMBER(mRect3d, PT_RECT3D, true),
    SER_MEMBER(mRect3dCollision, PT_RECT3D_COLLISION, true),
};
const size_t kSerMemberCount = sizeof(kSerMembers) / sizeof(kSerMembers[0]);

namespace {

// A xorshift generator: the same start gives the same sequence, so a failure can be repeated. Its
// state must not be 0, since the shifts and exclusive ors would then yield 0 for ever.
struct SerGen {
    uint32_t s;
    uint32_t u() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Finite floats of many magnitudes, tiny ones among them.
    float f() {
        // Bits 8 to 30 make a mantissa from 1 up to just below 2, which a float holds exactly; the
        // remainder by 61 gives an exponent from -30 to 30 and bit 0 the sign. With r = 0 the
        // result is 1 * 2^-30, about 9.3e-10. Zero, infinity and NaN cannot come out, so a loaded
        // value can be compared bit for bit.
        const uint32_t r = u();
        const float m = 1.0f + float((r >> 8) & 0x7FFFFF) / 8388608.0f;
        return std::ldexp((r & 1) ? -m : m, int(r % 61) - 30);
    }
};

// Fills whole floats only; up to three bytes left at the end of the range keep what they had. The
// copy goes through memcpy because p may point into a structure of any type.
void fillFloats(void* p, size_t bytes, SerGen& g) {
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        const float f = g.f();
        std::memcpy(static_cast<char*>(p) + i, &f, 4);
    }
}

// serCompare looks at the bytes of most members, the w of a vector3 among them. Zero is also what
// SerAll and SerAcc start with, so a w that the load does not set still compares equal.
void w0(vector3& v) { v.w = 0; }

} // namespace

// Gives every member a value that depends on the seed alone. Clearing the whole structure first
// puts known zeros into the gaps between and inside members, which would otherwise hold leftovers
// and upset a comparison by bytes.
void serFill(SerValues* v, int seed) {
    std::memset(static_cast<void*>(v), 0, sizeof *v);
    SerGen g{0x9E3779B9u ^ uint32_t(seed * 7919 + 1)};
    for (size_t k = 0; k < kSerMemberCount; ++k) {
        const SerMember& m = kSerMembers[k];
        char* p = reinterpret_cast<char*>(v) + m.offset;
        switch (m.type) {
        case PT_BOOL: *reinterpret_cast<bool*>(p) = (g.u() & 1) != 0; break;
        // The top bit is set in all the integer cases, so that an unsigned value is large and a
        // signed one negative. A byte drawn as 0x05 becomes 0x85, which is 133 as PT_U8 and -123
        // as PT_S8; a form that mixes up the sign or the width shows at once.
        case PT_U8:
        case PT_S8: *reinterpret_cast<uint8_t*>(p) = uint8_t(g.u() | 0x80); break;
        case PT_U16:
        case PT_S16: *reinterpret_cast<uint16_t*>(p) = uint16_t(g.u() | 0x8000); break;
        case PT_U32:
        case PT_S32: *reinterpret_cast<uint32_t*>(p) = g.u() | 0x80000000u; break;
        case PT_U64:
        case PT_S64: *reinterpret_cast<uint64_t*>(p) = (uint64_t(g.u()) << 32 | g.u()) | (1ull << 63); break;
        // Combines two 32-bit draws into a number of up to 64 bits and scales it by 2^-40, which
        // leaves a value of at most about 16.7 million with a long fraction. That is more
        // precision than a float has, so a detour through float would be noticed.
        case PT_F64: *reinterpret_cast<double*>(p) = std::ldexp(double(g.u()) * 4294967296.0 + g.u(), -40); break;
        case PT_COLOR:
        case PT_POINT:
        case PT_SIZE:
        case PT_RECT:
        case PT_RANGE:
        case PT_RANGEU16:
            // Writes in steps of four bytes, whatever the fields inside are, so these types must
            // have sizes that are multiples of four; otherwise the last step would run into the
            // next member.
            for (size_t i = 0; i < m.size; i += 4) {
                const uint32_t x = g.u() % 100000;   // small enough for every text form
                std::memcpy(p + i, &x, 4);
            }
            break;
        case PT_TIME: *reinterpret_cast<int64_t*>(p) = 1262304000 + int64_t(g.u() % 400000000); break;
        // The variable and the oscillator hold a type or waveform number that has to stay in
        // range. They are filled below, field by field, instead of with random bits.
        case PT_VARIABLE: break;
        case PT_OSCILLATOR: break;
        default: fillFloats(p, m.size, g); break;
        }
    }
    // The fill above gave every float of these structures a value, the fourth component of each
    // vector included; those are set back to zero here.
    w0(v->mVector3);
    w0(v->mLine.from), w0(v->mLine.dir);
    w0(v->mSegment.p0), w0(v->mSegment.p1);
    w0(v->mRay.from), w0(v->mRay.dir);
    w0(v->mAabb.minpos), w0(v->mAabb.maxpos);
    w0(v->mEllipsoid.centre), w0(v->mEllipsoid.radii);
    w0(v->mCapsule.p0), w0(v->mCapsule.p1);
    w0(v->mCylinder.p0), w0(v->mCylinder.p1);
    w0(v->mTriangle.p0), w0(v->mTriangle.p1), w0(v->mTriangle.p2);
    w0(v->mObb.extent);
    rect3d_collision& c = v->mRect3dCollision;
    for (vector3* q : {&c.c0, &c.c1, &c.c2, &c.c3, &c.e1, &c.e2, &c.axis1, &c.axis2}) w0(*q);
    // serCompare skips the same eight bytes, 120 to 127, of this structure. The three calls below
    // likewise clear bytes 36 to 47, which it skips for the capsule, the cylinder and the XZ
    // rectangle.
    std::memset(reinterpret_cast<char*>(&c) + 120, 0, 8);   // the padding
    std::memset(reinterpret_cast<char*>(&v->mCapsule) + 36, 0, 12);
    std::memset(reinterpret_cast<char*>(&v->mCylinder) + 36, 0, 12);
    std::memset(reinterpret_cast<char*>(&v->mRect3dXZ) + 36, 0, 12);
    // A 2D transform: the third column (0, 0, 1), the spare one 0.
    float3x4& t = v->mMatrix33;
    t.m[0][2] = t.m[1][2] = 0;
    t.m[2][2] = 1;
    t.m[0][3] = t.m[1][3] = t.m[2][3] = 0;
    // The type is 0, 1 or 2. For type 2 a generated float is stored through f, because random bits
    // read as a float could be a NaN or an infinity.
    v->mVariable.type = int32_t(g.u() % 3);
    v->mVariable.u = g.u();
    if (v->mVariable.type == 2) v->mVariable.f = g.f();
    // The remainder by 5 keeps the waveform within 0 to 4: the loader refuses 5, as the oscillator
    // test shows. The object is made by its constructor, and the fields the constructor takes no
    // argument for are set afterwards.
    KxOscillator o(int32_t(g.u() % 5), g.f(), g.f(), g.f());
    o.value = g.f();
    o.offset = g.f();
    o.period = g.f();
    o.phaseTime = g.f();
    o.flag = 1;
    o.flag2 = 0;
    o.oneShot = 1;
    o.finished = 0;
    o.extra0 = g.f();
    o.extra1 = g.f();
    v->mOscillator = o;
    // Both numbers lie between -100000 and 99999, so texts with and without a minus sign go
    // through SerPairType.
    v->mPair = {int32_t(g.u() % 200000) - 100000, int32_t(g.u() % 200000) - 100000};
}

// Returns the names of the members that differ, joined by commas, and an empty text when all are
// equal: if mU8 and mPair differ, the result is "mU8, mPair". A test that expects "" therefore
// prints the culprits when it fails. Names in skip are passed over.
std::string serCompare(const SerValues& a, const SerValues& b, const std::set<std::string>& skip) {
    std::string diff;
    // Compares the half-open byte range from..to of one member. Equal bytes are a stricter demand
    // than equal values: 0.0 and -0.0 count as different, and floats must come back to the last
    // bit.
    auto range = [&](const SerMember& m, size_t from, size_t to) {
        const char* pa = reinterpret_cast<const char*>(&a) + m.offset;
        const char* pb = reinterpret_cast<const char*>(&b) + m.offset;
        return std::memcmp(pa + from, pb + from, to - from) == 0;
    };
    for (size_t k = 0; k < kSerMemberCount; ++k) {
        const SerMember& m = kSerMembers[k];
        if (skip.count(m.name)) continue;
        bool same;
        switch (m.type) {
        case PT_BOOL: same = *reinterpret_cast<const bool*>(reinterpret_cast<const char*>(&a) + m.offset) ==
                             *reinterpret_cast<const bool*>(reinterpret_cast<const char*>(&b) + m.offset);
            break;
        // The bytes from 36 on are left out for these types; serFill clears them in the source,
        // but they carry no value a load has to restore.
        case PT_CAPSULE:
        case PT_CYLINDER:
        case PT_RECT3D_XZ: same = range(m, 0, 36); break;
        case PT_RECT3D_COLLISION: same = range(m, 0, 120) && range(m, 128, 160); break;
        // The first 44 bytes hold the values. update is compared by itself, because the loader
        // derives it from the waveform instead of reading it, and this way a gap in front of it
        // does not matter.
        case PT_OSCILLATOR:
            same = range(m, 0, 44) && a.mOscillator.update == b.mOscillator.update;
            break;
        default: same = range(m, 0, m.size); break;
        }
        if (!same) diff += std::string(diff.empty() ? "" : ", ") + m.name;
    }
    // mPair has no row in kSerMembers, so it needs a comparison of its own, which also honours
    // skip.
    if (std::memcmp(&a.mPair, &b.mPair, sizeof a.mPair) != 0 && !skip.count("mPair"))
        diff += std::string(diff.empty() ? "" : ", ") + "mPair";
    return diff;
}

// MalformedFilesLoadNothing spells out these names and types in a layout of its own, in this
// order; a change here has to be repeated there.
void SerLeaf::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_U32, "mValue", &mValue);
    list->addField(this, PT_F32, "mWeight", &mWeight);
    list->addField(this, PT_STRING, "mName", &mName);
}

// Marking the embedded leaf keeps serDeleteLive from deleting it apart from this object. Zeroing v
// makes a member that a load missed differ from the non-zero values of serFill.
SerAll::SerAll() { mEmbedded.markEmbedded(); std::memset(static_cast<void*>(&v), 0, sizeof v); }

void SerAll::createPropertyList(KxPropertyList* list) {
    list->addClassRef(this, "mLeaf", &mLeaf);
    list->addField(this, PT_CLASS, "mEmbedded", &mEmbedded);
    list->addField(this, PT_STRING, "mString", &mString);
    list->addField(this, PT_CSTRING, "mCString", &mCString);
    // Registers each row of the table as a plain field under its member name. SerAcc registers the
    // same names and types through accessors, which is what lets a file of one class load into the
    // other.
    for (size_t k = 0; k < kSerMemberCount; ++k) {
        const SerMember& m = kSerMembers[k];
        list->addField(this, m.type, m.name, reinterpret_cast<char*>(&v) + m.offset);
    }
    KxPropertyNode n;
    // "serpair" is the text SerPairType::getName returns, and it links the member to that handler.
    // This is why the types have to be registered before a SerAll is described.
    n.initCustom(this, "mPair", "serpair", &v.mPair, 0, 0);
    list->addProperty(n);
    list->addField(this, PT_PROPERTY, "mProperty", &mProperty);
    // The count is taken at the moment this list is built. fillAll therefore adds its entries
    // before the save asks for the properties.
    list->addField(this, PT_PROPERTYLIST, "mProperties", &mProperties, PF_ARRAY, mProperties.getCount());
}

// ---- SerAcc: every value through accessors ------------------------------------

namespace {

// The cast is unchecked: the accessors below must be called with the owner that
// SerAcc::createPropertyList registered, and with nothing else.
SerAcc* acc(void* o) { return static_cast<SerAcc*>(o); }

// Getter for values passed by address: returns the member itself and leaves the scratch buffer
// unused. The caller gets a view of the live value, which changes with the next set.
template <auto M>
const void* accGet(void* o, void*, uint32_t) {
    return &(acc(o)->v.*M);
}

// Copies as many bytes as the member has, so value must point to a complete value of that type.
// The counter records that the value came through the setter.
template <auto M>
void accSet(void* o, const void* value, uint32_t) {
    auto& dst = acc(o)->v.*M;
    std::memcpy(static_cast<void*>(&dst), value, sizeof dst);
    ++acc(o)->sets;
}

// Getter for scalars, which travel by value as T. The signed members use an unsigned T of the same
// width: an mS8 of -123 leaves as 0x85.
template <auto M, class T>
T accGetScalar(void* o, uint32_t) {
    return static_cast<T>(acc(o)->v.*M);
}

// The counterpart for scalars: the value is cast back to the member's own type, so 0x85 handed
// over as uint8_t becomes -123 again in mS8.
template <auto M, class T>
void accSetScalar(void* o, T value, uint32_t) {
    auto& dst = acc(o)->v.*M;
    dst = static_cast<std::remove_reference_t<decltype(dst)>>(value);
    ++acc(o)->sets;
}

const char* textGet(void* o, uint32_t) { return acc(o)->mText.c_str(); }
// The PT_STRING setter receives a KxString, the PT_CSTRING setter below a plain text; both getters
// return a plain text. The setters copy, so the members do not depend on the loader's buffers,
// while a text from a getter stays valid only until its member changes.
void textSet(void* o, KxString* s, uint32_t) { acc(o)->mText = s->c_str(); }
const char* labelGet(void* o, uint32_t) { return acc(o)->mLabel.c_str(); }
void labelSet(void* o, const char* s, uint32_t) { acc(o)->mLabel = s; }
KxObject* otherGet(void* o, uint32_t) { return acc(o)->mOther; }
// Stores the pointer and deletes nothing, neither here nor in kidSet: the objects are left to the
// live set and the fixture's clean-up.
void otherSet(void* o, KxObject* v, uint32_t) { acc(o)->mOther = v; }
// The array accessors index with at(), which throws for an index beyond the size. A loader that
// set an element before it called the resize function would thus fail visibly instead of writing
// past the vector.
float weightGet(void* o, uint32_t i) { return acc(o)->mWeights.at(i); }
void weightSet(void* o, float v, uint32_t i) { acc(o)->mWeights.at(i) = v; }
uint32_t weightCount(void* o) { return uint32_t(acc(o)->mWeights.size()); }
void weightResize(void* o, uint32_t n) { acc(o)->mWeights.resize(n); }
const void* pointGet(void* o, void*, uint32_t i) { return &acc(o)->mPoints.at(i); }
void pointSet(void* o, const void* v, uint32_t i) { std::memcpy(&acc(o)->mPoints.at(i), v, sizeof(vector3)); }
uint32_t pointCount(void* o) { return uint32_t(acc(o)->mPoints.size()); }
void pointResize(void* o, uint32_t n) { acc(o)->mPoints.resize(n); }
KxObject* kidGet(void* o, uint32_t i) { return acc(o)->mKids.at(i); }
void kidSet(void* o, KxObject* v, uint32_t i) { acc(o)->mKids.at(i) = v; }
uint32_t kidCount(void* o) { return uint32_t(acc(o)->mKids.size()); }
// New places are null pointers. Shrinking drops pointers without deleting their objects, unlike a
// KxArray with mAutoDelete set.
void kidResize(void* o, uint32_t n) { acc(o)->mKids.resize(n); }
const char* tagGet(void* o, uint32_t i) { return acc(o)->mTags.at(i).c_str(); }
void tagSet(void* o, KxString* s, uint32_t i) { acc(o)->mTags.at(i) = s->c_str(); }
uint32_t tagCount(void* o) { return uint32_t(acc(o)->mTags.size()); }
void tagResize(void* o, uint32_t n) { acc(o)->mTags.resize(n); }

} // namespace

SerAcc::SerAcc() { std::memset(static_cast<void*>(&v), 0, sizeof v); }

// Registers a member under its own name with the getter and setter made for it. The name must
// equal the one in kSerMembers, which turning the member into text ensures.
#define SER_ACC(member, type) \
    list->addAccessor(this, type, #member, kxPropFn(&accGet<&SerValues::member>), \
                kxPropFn(&accSet<&SerValues::member>))
// The same for scalars. T is the type the two functions are called with, so it has to fit the
// property type and not the sign of the member.
#define SER_ACC_SCALAR(member, type, T) \
    list->addAccessor(this, type, #member, kxPropFn(&accGetScalar<&SerValues::member, T>), \
                kxPropFn(&accSetScalar<&SerValues::member, T>))

// Mirrors the rows of kSerMembers, with accessors in place of fields, and adds members that have
// no counterpart in the table: texts, object references and arrays whose length is given by a
// count and a resize function.
void SerAcc::createPropertyList(KxPropertyList* list) {
    SER_ACC_SCALAR(mBool, PT_BOOL, uint8_t);
    SER_ACC_SCALAR(mU8, PT_U8, uint8_t);
    SER_ACC_SCALAR(mU16, PT_U16, uint16_t);
    SER_ACC_SCALAR(mU32, PT_U32, uint32_t);
    SER_ACC_SCALAR(mU64, PT_U64, uint64_t);
    SER_ACC_SCALAR(mS8, PT_S8, uint8_t);
    SER_ACC_SCALAR(mS16, PT_S16, uint16_t);
    SER_ACC_SCALAR(mS32, PT_S32, uint32_t);
    SER_ACC_SCALAR(mS64, PT_S64, uint64_t);
    SER_ACC_SCALAR(mF32, PT_F32, float);
    SER_ACC_SCALAR(mF64, PT_F64, double);
    SER_ACC(mColor, PT_COLOR);
    SER_ACC(mPoint, PT_POINT);
    SER_ACC(mSize, PT_SIZE);
    SER_ACC(mRect, PT_RECT);
    SER_ACC(mMatrix44, PT_MATRIX44);
    SER_ACC(mVector3, PT_VECTOR3);
    SER_ACC(mVector4, PT_VECTOR4);
    SER_ACC(mQuaternion, PT_QUATERNION);
    SER_ACC(mTime, PT_TIME);
    SER_ACC(mFloat2, PT_FLOAT2);
    SER_ACC(mFloat3, PT_FLOAT3);
    SER_ACC(mFloat4, PT_FLOAT4);
    SER_ACC(mFloat3x3, PT_FLOAT3X3);
    SER_ACC(mFloat4x3, PT_FLOAT4X3);
    SER_ACC(mFloat4x4, PT_FLOAT4X4);
    SER_ACC(mEase, PT_EASECURVE);
    SER_ACC(mLine, PT_LINE);
    SER_ACC(mSegment, PT_LINESEGMENT);
    SER_ACC(mRay, PT_RAY);
    SER_ACC(mPlane, PT_PLANE);
    SER_ACC(mSphere, PT_SPHERE);
    SER_ACC(mCapsule, PT_CAPSULE);
    SER_ACC(mAabb, PT_AABB);
    SER_ACC(mObb, PT_OBB);
    SER_ACC(mCylinder, PT_CYLINDER);
    SER_ACC(mTriangle, PT_TRIANGLE);
    SER_ACC(mCone, PT_CONE);
    SER_ACC(mTorus, PT_TORUS);
    SER_ACC(mEllipsoid, PT_ELLPSOID);
    SER_ACC(mRange, PT_RANGE);
    SER_ACC(mRangeF, PT_RANGEF);
    SER_ACC(mRangeU16, PT_RANGEU16);
    SER_ACC(mHermite, PT_HERMITECURVE);
    SER_ACC(mFloat3x4, PT_FLOAT3X4);
    SER_ACC(mSegment4, PT_LINESEGMENT4);
    SER_ACC(mAabb4, PT_AABB4);
    SER_ACC(mOscillator, PT_OSCILLATOR);
    SER_ACC(mVariable, PT_VARIABLE);
    SER_ACC(mVector2, PT_VECTOR2);
    SER_ACC(mMatrix33, PT_MATRIX33);
    SER_ACC(mRect3dXZ, PT_RECT3D_XZ);
    SER_ACC(mRect3d, PT_RECT3D);
    SER_ACC(mRect3dCollision, PT_RECT3D_COLLISION);
    KxPropertyNode n;
    n.initCustomAccessor(this, "mPair", "serpair", kxPropFn(&accGet<&SerValues::mPair>),
                         kxPropFn(&accSet<&SerValues::mPair>), 0, nullptr, nullptr);
    list->addProperty(n);
    list->addAccessor(this, PT_STRING, "mText", kxPropFn(&textGet), kxPropFn(&textSet));
    list->addAccessor(this, PT_CSTRING, "mLabel", kxPropFn(&labelGet), kxPropFn(&labelSet));
    // An accessor pair deals in KxObject pointers and does not say which class is meant, so
    // withPointee names it. KxObject admits any class of the tree, here and for mKids below.
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "mOther", kxPropFn(&otherGet), kxPropFn(&otherSet)),
                                &KxObject::DTI);
    // The last two arguments make the array resizable: the first reports the length for a save,
    // the second sets it during a load. The field arrays of SerArrays have a fixed capacity
    // instead.
    list->addAccessor(this, PT_F32, "mWeights", kxPropFn(&weightGet), kxPropFn(&weightSet), PF_ARRAY, &weightCount,
                &weightResize);
    list->addAccessor(this, PT_VECTOR3, "mPoints", kxPropFn(&pointGet), kxPropFn(&pointSet), PF_ARRAY, &pointCount,
                &pointResize);
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "mKids", kxPropFn(&kidGet), kxPropFn(&kidSet),
                                                  PF_ARRAY, &kidCount, &kidResize),
                                &KxObject::DTI);
    list->addAccessor(this, PT_STRING, "mTags", kxPropFn(&tagGet), kxPropFn(&tagSet), PF_ARRAY, &tagCount,
                &tagResize);
}

SerArrays::SerArrays() {
    // The inline leaves are part of this object's memory, so they are marked to keep serDeleteLive
    // away from them.
    for (SerLeaf& l : mInline) l.markEmbedded();
}

// SerArraysSmall has the same names and types with smaller counts, so a file of this class can be
// loaded there to test the cut. mTrailer stands last in both: it has the right value only if the
// reader passed over all the array data in step.
void SerArrays::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_U32, "mU32s", mU32s, PF_ARRAY, 4);
    list->addField(this, PT_VECTOR3, "mPoints", mPoints, PF_ARRAY, 3);
    list->addField(this, PT_STRING, "mNames", mNames, PF_ARRAY, 3);
    list->addClassRef(this, "mLeaves", mLeaves, PF_ARRAY, 3);
    list->addField(this, PT_CLASS, "mInline", mInline, PF_ARRAY, 2);
    list->addField(this, PT_BOOL, "mFlags", mFlags, PF_ARRAY, 5);
    list->addField(this, PT_OSCILLATOR, "mOscillators", mOscillators, PF_ARRAY, 2);
    list->addField(this, PT_MATRIX33, "mTransforms", mTransforms, PF_ARRAY, 2);
    list->addField(this, PT_U32, "mTrailer", &mTrailer);
}

SerArraysSmall::SerArraysSmall() {
    for (SerLeaf& l : mInline) l.markEmbedded();
}

// Each count is below the one in SerArrays: 2 instead of 4 for mU32s, 1 instead of 3 for mLeaves,
// and so on. Names and types have to stay the same, as members are matched by them.
void SerArraysSmall::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_U32, "mU32s", mU32s, PF_ARRAY, 2);
    list->addField(this, PT_VECTOR3, "mPoints", mPoints, PF_ARRAY, 1);
    list->addField(this, PT_STRING, "mNames", mNames, PF_ARRAY, 2);
    list->addClassRef(this, "mLeaves", mLeaves, PF_ARRAY, 1);
    list->addField(this, PT_CLASS, "mInline", mInline, PF_ARRAY, 1);
    list->addField(this, PT_BOOL, "mFlags", mFlags, PF_ARRAY, 2);
    list->addField(this, PT_OSCILLATOR, "mOscillators", mOscillators, PF_ARRAY, 1);
    list->addField(this, PT_MATRIX33, "mTransforms", mTransforms, PF_ARRAY, 1);
    list->addField(this, PT_U32, "mTrailer", &mTrailer);
}

void SerNode::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_U32, "mDepth", &mDepth);
    // The next node is saved inside this one's body, so a chain of n nodes nests n levels deep.
    // The depth test builds on that.
    list->addClassRef(this, "mNext", &mNext);
}

SerMix::SerMix() { mArrays.markEmbedded(); }

// The order is part of the tests. mAll, mItems and the lists come before mWatched and mTarget,
// because a reference-only pointer and a property reference can only be resolved to an object that
// was loaded earlier in the file.
void SerMix::createPropertyList(KxPropertyList* list) {
    list->addClassRef(this, "mAll", &mAll);
    list->addClassRef(this, "mAcc", &mAcc);
    list->addClassRef(this, "mItems", mItems, PF_ARRAY, 4);
    list->addField(this, PT_CLASS, "mList", &mList);
    list->addField(this, PT_CLASS, "mArrays", &mArrays);
    list->addClassRef(this, "mChain", &mChain);
    list->addClassRef(this, "mWatched", &mWatched, PF_REFONLY);
    list->addField(this, PT_PROPERTY, "mTarget", &mTarget);
    list->addField(this, PT_U32, "mTrailer", &mTrailer);
}

// ---- classes of the binary tests only ---------------------------------------------

class SerOne : public SerTracked {
    KX_DECLARE_CLASS(SerOne, SerTracked)
public:
    // kOneFile holds this class's id, its one member name and the value as fixed bytes, so a
    // change to any of them no longer matches the file.
    void createPropertyList(KxPropertyList* list) override { list->addField(this, PT_U32, "mValue", &mValue); }
    uint32_t mValue = 0;
};

// SerGRoot and SerGLeaf point to each other, which makes a cycle. The root's property list is
// therefore defined below, where both classes are complete.
class SerGLeaf;
class SerGRoot : public SerTracked {
    KX_DECLARE_CLASS(SerGRoot, SerTracked)
public:
    void createPropertyList(KxPropertyList* list) override;
    uint32_t mA = 0;
    SerGLeaf* mFirst = nullptr;
    SerGLeaf* mSecond = nullptr;
    SerGLeaf* mNull = nullptr;
    uint16_t mList[3] = {};
};

class SerGLeaf : public SerTracked {
    KX_DECLARE_CLASS(SerGLeaf, SerTracked)
public:
    void createPropertyList(KxPropertyList* list) override {
        list->addField(this, PT_STRING, "mName", &mName);
        list->addField(this, PT_F32, "mW", &mW);
        // Leads back to the object whose body is still being written or read. It has to come out
        // as a reference to the object already in the table; descending into it would not end.
        list->addClassRef(this, "mBack", &mBack);
    }
    KxString mName;
    float mW = 0;
    SerGRoot* mBack = nullptr;
};

// The order, names and types here are fixed in kGraphFile. mFirst and mSecond are given the same
// leaf there, and mNull stays null.
void SerGRoot::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_U32, "mA", &mA);
    list->addClassRef(this, "mFirst", &mFirst);
    list->addClassRef(this, "mSecond", &mSecond);
    list->addClassRef(this, "mNull", &mNull);
    list->addField(this, PT_U16, "mList", mList, PF_ARRAY, 3);
}

// Save sets: one member per combination of flags.
class SerSets : public SerTracked {
    KX_DECLARE_CLASS(SerSets, SerTracked)
public:
    void createPropertyList(KxPropertyList* list) override {
        // The place of a member in this table is its index in values, and also its place in the
        // stored columns of SaveSetsChooseTheStoredMembers. A new row needs a larger array, a new
        // loop bound and one more column there.
        const struct {
            const char* name;
            uint16_t flags;
        } members[] = {{"mPlain", 0},          {"mSet1", PF_SET1},   {"mSet2", PF_SET2},
                       {"mBoth", PF_SET1 | PF_SET2}, {"mSet1Default", PF_SET1 | PF_SET0},
                       {"mNoSave", PF_NOSAVE}, {"mNoSave1", PF_NOSAVE | PF_SET1}};
        for (size_t i = 0; i < 7; ++i) list->addField(this, PT_U32, members[i].name, &values[i], members[i].flags);
    }
    uint32_t values[7] = {};
};

// Two versions of one class: renamed, removed, retyped and added members.
class SerV1 : public SerTracked {
    KX_DECLARE_CLASS(SerV1, SerTracked)
public:
    void createPropertyList(KxPropertyList* list) override {
        // Compared with SerV2, mOldName has another name, mRetyped another type, and mRemoved and
        // mGone are missing there. mLast stands behind them all, so it arrives intact only when
        // the loader skips the others by the right length.
        list->addField(this, PT_U32, "mKeep", &mKeep);
        list->addField(this, PT_U32, "mOldName", &mOldName);
        list->addField(this, PT_F32, "mRetyped", &mRetyped);
        list->addField(this, PT_STRING, "mRemoved", &mRemoved);
        list->addClassRef(this, "mGone", &mGone);
        list->addField(this, PT_U32, "mLast", &mLast);
    }
    uint32_t mKeep = 0, mOldName = 0, mLast = 0;
    float mRetyped = 0;
    KxString mRemoved;
    SerLeaf* mGone = nullptr;
};

class SerV2 : public SerTracked {
    KX_DECLARE_CLASS(SerV2, SerTracked)
public:
    void createPropertyList(KxPropertyList* list) override {
        list->addField(this, PT_U32, "mKeep", &mKeep);
        list->addField(this, PT_U32, "mNewName", &mNewName);
        list->addField(this, PT_S32, "mRetyped", &mRetyped);
        list->addField(this, PT_U32, "mLast", &mLast);
        list->addField(this, PT_F32, "mAdded", &mAdded);
    }
    // Each default is different and unlike the values of the test's file, so a member that keeps
    // its default can be told from one that was loaded.
    uint32_t mKeep = 11, mNewName = 22, mLast = 33;
    int32_t mRetyped = 44;
    float mAdded = 55;
};

// A class that will be unknown to the loader in its file.
class SerGhost : public SerTracked {
    KX_DECLARE_CLASS(SerGhost, SerTracked)
public:
    void createPropertyList(KxPropertyList* list) override {
        // The body holds a text of variable length and a nested object, so the loader can pass it
        // only by the stored body size and not by any fixed length.
        list->addField(this, PT_STRING, "mName", &mName);
        list->addClassRef(this, "mInner", &mInner);
    }
    KxString mName;
    SerLeaf* mInner = nullptr;
};

class SerAbstract : public SerTracked {
    KX_DECLARE_CLASS(SerAbstract, SerTracked)
};

// A reference to a property of an object that comes only later.
class SerEarly : public SerTracked {
    KX_DECLARE_CLASS(SerEarly, SerTracked)
public:
    void createPropertyList(KxPropertyList* list) override {
        // Registered ahead of mLater on purpose: at the point where the reference is read, the
        // object it names does not exist yet.
        list->addField(this, PT_PROPERTY, "mRef", &mRef);
        list->addClassRef(this, "mLater", &mLater);
        list->addField(this, PT_U32, "mAfter", &mAfter);
    }
    KxPropertyNode mRef;
    SerLeaf* mLater = nullptr;
    uint32_t mAfter = 0;
};

// Registers a member only for some objects: not one layout.
class SerFickle : public SerTracked {
    KX_DECLARE_CLASS(SerFickle, SerTracked)
public:
    void createPropertyList(KxPropertyList* list) override {
        list->addField(this, PT_U32, "mA", &mA);
        // Two objects of this class can have different lists, while the file stores one layout for
        // a class. The saver has to notice this and fail.
        if (mExtra) list->addField(this, PT_U32, "mB", &mB);
        list->addClassRef(this, "mNext", &mNext);
    }
    bool mExtra = false;
    uint32_t mA = 0, mB = 0;
    SerFickle* mNext = nullptr;
};

// A member whose value is a custom type with as many texts as asked.
class SerWide : public SerTracked {
    KX_DECLARE_CLASS(SerWide, SerTracked)
public:
    void createPropertyList(KxPropertyList* list) override {
        KxPropertyNode n;
        // Any valid address will do for the value, as SerWideType neither reads nor writes it; the
        // texts come from gWideType.
        n.initCustom(this, "mWide", "serwide", &mDummy, 0, 0);
        list->addProperty(n);
    }
    uint64_t mDummy = 0;
};

KX_IMPLEMENT_CLASS(SerOne, SerTracked)
KX_IMPLEMENT_CLASS(SerGRoot, SerTracked)
KX_IMPLEMENT_CLASS(SerGLeaf, SerTracked)
KX_IMPLEMENT_CLASS(SerSets, SerTracked)
KX_IMPLEMENT_CLASS(SerV1, SerTracked)
KX_IMPLEMENT_CLASS(SerV2, SerTracked)
KX_IMPLEMENT_CLASS(SerGhost, SerTracked)
KX_IMPLEMENT_ABSTRACT(SerAbstract, SerTracked)
KX_IMPLEMENT_CLASS(SerEarly, SerTracked)
KX_IMPLEMENT_CLASS(SerFickle, SerTracked)
KX_IMPLEMENT_CLASS(SerWide, SerTracked)

namespace {

// A type record that is not a KxObject class: a sibling of KxObject's.
int gForeignCreations = 0;
// Counts its calls, so that a test can show that the loader turned the class down before it tried
// to create anything. The null result is not meant to be used.
KxObject* createForeign() {
    ++gForeignCreations;
    return nullptr;
}
// constinit makes the record complete at compile time, so it is ready when the registrar below
// runs during static initialisation.
constinit KxDTI gForeignRecord{"SerForeign", nullptr, 16, 0, 0, 0, &createForeign};
KxDTIRegistrar gForeignRegistrar{gForeignRecord};

using Bytes = std::vector<uint8_t>;
// The default tag for both directions. A load with another tag must fail, which the header test
// checks with kTag + 1.
constexpr uint16_t kTag = 0x5A31;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Puts the lowest byte first by shifts, independent of the machine's own byte order: le32(0x0102)
// gives 02 01 00 00.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes le16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
// The added 1 takes the closing zero along, as the file ends each text with it: text("n") has two
// bytes.
Bytes text(const char* t) { return Bytes(t, t + std::strlen(t) + 1); }
Bytes floatBytes(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return le32(u);
}

uint32_t readLe32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Overwrites four bytes in place and keeps the length of the file. There is no range check, so at
// + 4 must not exceed the size; the same holds for readLe32.
void writeLe32(Bytes& b, size_t at, uint32_t v) {
    const Bytes x = le32(v);
    std::copy(x.begin(), x.end(), b.begin() + long(at));
}

// An encoder of the file layout for the crafted files of the tests.
struct ZvsProp {
    std::string name;
    uint8_t type;
    // One byte in the file, next to a one-byte type and a two-byte size, so only property flags
    // that fit into eight bits can be stated here.
    uint8_t flags;
    uint16_t size;
};
struct ZvsClass {
    uint32_t id;
    std::vector<ZvsProp> props;
};

// Lays out a file as a 16-byte header, the layout block and the object bytes. The block holds a
// table with one offset per class, then the class layouts, then the names; all offsets count from
// the start of the block. The header's last two words are the number of classes and the size of
// the block. The objects are taken as given, so a test can pass bytes that do not match the
// layouts.
Bytes zvsFile(const std::vector<ZvsClass>& classes, const Bytes& objects, uint16_t tag = kTag) {
    Bytes pool;
    std::vector<std::pair<std::string, uint32_t>> names;
    // Returns a name's offset within the pool and adds the name when it is new, so a name used by
    // several classes is stored once.
    auto offsetOf = [&](const std::string& n) -> uint32_t {
        for (auto& e : names)
            if (e.first == n) return e.second;
        names.push_back({n, uint32_t(pool.size())});
        pool = pool + text(n.c_str());
        return names.back().second;
    };
    // All names are gathered before the pool is padded to a multiple of four. The layout loop
    // further down then only looks names up; adding one there would put it behind the padding.
    for (auto& c : classes)
        for (auto& p : c.props) offsetOf(p.name);
    while (pool.size() % 4) pool.push_back(0);
    // The first layout follows the table, at four bytes per class. Each layout takes 8 bytes and
    // 24 per property: with two classes of one and no properties, the first starts at 8 and the
    // second at 8 + 32 = 40.
    uint32_t at = uint32_t(4 * classes.size());
    Bytes table, layouts;
    for (auto& c : classes) {
        table = table + le32(at);
        at += uint32_t(8 + 24 * c.props.size());
    }
    const uint32_t poolStart = at;
    for (auto& c : classes) {
        layouts = layouts + le32(c.id) + le32(uint32_t(c.props.size()));
        // A record has 24 bytes: the name's offset, a word with the type in the low byte, the
        // flags above it and the size in the upper half, and 16 zero bytes.
        for (auto& p : c.props)
            layouts = layouts + le32(poolStart + offsetOf(p.name)) +
                      le32(p.type | uint32_t(p.flags) << 8 | uint32_t(p.size) << 16) + Bytes(16, 0);
    }
    const Bytes block = table + layouts + pool;
    return Bytes{'Z', 'V', 'S', 0} + le16(8) + le16(tag) + le32(uint32_t(classes.size())) +
           le32(uint32_t(block.size())) + block + objects;
}

// An object with its contents: the table index in the upper half of the word, the class index
// above bit 0, and bit 0 set to announce a body. The size counts its own four bytes, so
// withBody(1, 1, {}) is the word 0x00010003 followed by 4.
Bytes withBody(uint32_t index, uint32_t cls, const Bytes& body) {
    return le32(index << 16 | cls << 1 | 1) + le32(uint32_t(4 + body.size())) + body;
}
// The same word with bit 0 clear and nothing behind it: it refers to an object by index, and the
// class must agree with the one that object was stored with.
Bytes refTo(uint32_t index, uint32_t cls) { return le32(index << 16 | cls << 1); }
// The word of a null pointer. Bit 0 is clear, so no body follows; MalformedFilesLoadNothing checks
// that 0xFFFF, the same word with the bit set, is refused.
const Bytes kNull = le32(0xFFFE);
// A value in a body is preceded by its count, and a member that is no array has a count of 1.
Bytes element(const Bytes& value) { return le32(1) + value; }

// Returns what the stream took even if the save failed; the outcome goes to ok when the caller
// passes it. rootClass names the class whose id the root's layout is stored under, and null leaves
// the root's own.
Bytes saveToBytes(KxObject* root, uint32_t saveSet = 0, const KxDTI* rootClass = nullptr, bool* ok = nullptr,
                  uint16_t tag = kTag, uint32_t maxObjects = 65536) {
    KxMemoryStream s;
    KxSerializer ser(maxObjects);
    const bool r = ser.saveBinary(&s, tag, root, saveSet, rootClass);
    if (ok) *ok = r;
    const auto* b = static_cast<const uint8_t*>(s.getBuffer());
    return Bytes(b, b + s.tell());
}

// Takes the bytes by value, so the stream works on a private copy. An object created here belongs
// to the caller: tracked ones may be left to the fixture, a KxArray has to be deleted by the test.
KxObject* loadBytes(Bytes bytes, KxObject* root = nullptr, uint16_t tag = kTag, uint32_t maxObjects = 65536) {
    // An empty vector may have a null data(). Reserving a byte gives it a real address, so an
    // empty file reaches the loader as a readable stream of length 0 and not as one without a
    // buffer.
    if (bytes.empty()) bytes.reserve(1);
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    KxSerializer ser(maxObjects);
    return ser.loadBinary(&s, tag, root);
}

// If the load returns an object of another class, the cast gives null and the comparison fails. A
// load that returns null passes this check, since both sides are null, so the callers still test
// the result.
template <class T>
T* loadAs(const Bytes& bytes, KxObject* root = nullptr) {
    KxObject* o = loadBytes(bytes, root);
    T* t = kxCast<T>(o);
    EXPECT_EQ(o, static_cast<KxObject*>(t)) << "loaded an object of another class";
    return t;
}

// Where the layout block names a class id.
size_t classIdOffset(const Bytes& file, uint32_t classId) {
    // Walks the offset table behind the header. An offset counts from the start of the block, so
    // 16 is added to get a place in the file. When the id is missing the test is marked as failed
    // and 0 is returned, because the callers need some offset to go on with.
    const uint32_t classes = readLe32(file, 8);
    for (uint32_t i = 0; i < classes; ++i) {
        const size_t at = 16 + readLe32(file, 16 + 4 * i);
        if (readLe32(file, at) == classId) return at;
    }
    ADD_FAILURE() << "class id not in the file";
    return 0;
}

// The word at 12 is the size of the layout block, and the root's object word comes right after the
// block.
uint32_t objectSectionOffset(const Bytes& file) { return 16 + readLe32(file, 12); }

class SerializerBinary : public ::testing::Test {
protected:
    // The custom members of SerAll, SerAcc and SerWide need their handlers, so a test does not
    // start without the registration.
    void SetUp() override { ASSERT_TRUE(gCustomTypesRegistered); }
    // Runs after the test body has ended and its local objects are gone. Whatever is still in the
    // set afterwards is an embedded object whose owner was lost, or one that did not leave the set
    // when deleted.
    void TearDown() override {
        serDeleteLive();
        EXPECT_TRUE(serLive().empty());
    }
};

// ---- golden files --------------------------------------------------------------

// The worked example of the file layout, and the output of SerializerGolden.py.
const Bytes kOneFile = {
    0x5A, 0x56, 0x53, 0x00, 0x08, 0x00, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x2C, 0xAD, 0xA3, 0x69, 0x01, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00,
    0x06, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x6D, 0x56, 0x61, 0x6C, 0x75, 0x65, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
};

// Compared byte for byte with the saver's output, so it depends on the names, types and order in
// SerGRoot and SerGLeaf and on the values the test sets. It is kept as literal bytes, apart from
// zvsFile, so that neither the saver nor the helper can vouch for itself.
const Bytes kGraphFile = {
    0x5A, 0x56, 0x53, 0x00, 0x08, 0x00, 0x42, 0x00, 0x02, 0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00,
    0x08, 0x00, 0x00, 0x00, 0x88, 0x00, 0x00, 0x00, 0x1B, 0x16, 0x41, 0x23, 0x05, 0x00, 0x00, 0x00,
    0xD8, 0x00, 0x00, 0x00, 0x06, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xDB, 0x00, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xE2, 0x00, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEA, 0x00, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xF0, 0x00, 0x00, 0x00, 0x05, 0x20, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA7, 0xEF, 0x2A, 0x73, 0x03, 0x00, 0x00, 0x00,
    0xF6, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFC, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x04, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xFF, 0x00, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x6D, 0x41, 0x00, 0x6D, 0x46, 0x69, 0x72, 0x73,
    0x74, 0x00, 0x6D, 0x53, 0x65, 0x63, 0x6F, 0x6E, 0x64, 0x00, 0x6D, 0x4E, 0x75, 0x6C, 0x6C, 0x00,
    0x6D, 0x4C, 0x69, 0x73, 0x74, 0x00, 0x6D, 0x4E, 0x61, 0x6D, 0x65, 0x00, 0x6D, 0x57, 0x00, 0x6D,
    0x42, 0x61, 0x63, 0x6B, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x4B, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00,
    0x1D, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x6C, 0x65, 0x61, 0x66, 0x00, 0x01, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xC0, 0x3F, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x03, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00,
};

TEST_F(SerializerBinary, WorkedExampleIsSeventySixBytes) {
    // Checked first, so that a changed class id is reported as such and not just as a difference
    // somewhere in the bytes.
    EXPECT_EQ(SerOne::DTI.getClassId(), 0x69A3AD2Cu);
    SerOne one;
    one.mValue = 5;
    bool ok = false;
    // The 76 bytes are 16 for the header, 4 for the one class offset, 8 + 24 for the layout, 8 for
    // the padded name "mValue", and 16 for the object: its word, its size, the count 1 and the
    // value 5.
    const Bytes file = saveToBytes(&one, 0, nullptr, &ok, 0x0102);
    EXPECT_TRUE(ok);
    EXPECT_EQ(file, kOneFile);

    SerOne* back = kxCast<SerOne>(loadBytes(kOneFile, nullptr, 0x0102));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mValue, 5u);
}

TEST_F(SerializerBinary, GraphMatchesTheIndependentEncoding) {
    SerGRoot root;
    SerGLeaf leaf;
    root.mA = 7;
    // One leaf behind two pointers: the file holds its body once and then a bare reference, and
    // the load must give both pointers the same object.
    root.mFirst = root.mSecond = &leaf;
    root.mList[0] = 1, root.mList[1] = 2, root.mList[2] = 3;
    leaf.mName = "leaf";
    leaf.mW = 1.5f;
    leaf.mBack = &root;
    EXPECT_EQ(saveToBytes(&root, 0, nullptr, nullptr, 0x0042), kGraphFile);

    // Declared outside the block so that the stream and the serializer are destroyed before the
    // result is examined; the loaded graph must not depend on either.
    KxObject* o = nullptr;
    {
        KxMemoryStream s(const_cast<uint8_t*>(kGraphFile.data()), uint32_t(kGraphFile.size()), KxMemoryStream::FLAG_READ);
        KxSerializer ser(65536);
        o = ser.loadBinary(&s, 0x0042, nullptr);
    }
    auto* back = kxCast<SerGRoot>(o);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mA, 7u);
    ASSERT_NE(back->mFirst, nullptr);
    EXPECT_EQ(back->mFirst, back->mSecond);   // one object, referred to twice
    EXPECT_EQ(back->mNull, nullptr);
    EXPECT_STREQ(back->mFirst->mName.c_str(), "leaf");
    EXPECT_EQ(back->mFirst->mW, 1.5f);
    EXPECT_EQ(back->mFirst->mBack, back);
    EXPECT_EQ(back->mList[0], 1);
    EXPECT_EQ(back->mList[2], 3);
    EXPECT_EQ(serLive().size(), 4u);   // the two originals and the two loaded
}

TEST_F(SerializerBinary, NullRootIsHeaderEmptyLayoutAndNullWord) {
    bool ok = false;
    const Bytes file = saveToBytes(nullptr, 0, nullptr, &ok);
    // A null result is also what a failed load returns, so the success of this case shows in ok
    // and in the exact bytes.
    EXPECT_TRUE(ok);
    EXPECT_EQ(file, (Bytes{'Z', 'V', 'S', 0} + le16(8) + le16(kTag) + le32(0) + le32(0) + kNull));
    EXPECT_EQ(loadBytes(file), nullptr);
}

// ---- round trips -------------------------------------------------------------------

void fillAll(SerAll* a, SerLeaf* leaf, int seed) {
    serFill(&a->v, seed);
    a->mLeaf = leaf;
    leaf->mValue = 4242;
    leaf->mWeight = -0.125f;
    leaf->mName = "葉っぱ";
    a->mEmbedded.mValue = 77;
    a->mEmbedded.mName = "inside";
    a->mString = "文字列 & <text>";
    a->mCString = "not loaded back";
    KxPropertyList l;
    leaf->createPropertyList(&l);
    // The property is copied out of a list that lives only in this function. Its links to the
    // neighbouring properties are cleared next, as those vanish with the list.
    a->mProperty = *l.findByName("mWeight");
    a->mProperty.mpNewer = a->mProperty.mpOlder = nullptr;
    a->mProperties.addProperty(*l.findByName("mValue"));
    a->mProperties.addProperty(*l.findByName("mName"));
}

void expectAllLoaded(const SerAll& a, const SerAll& b) {
    EXPECT_EQ(serCompare(a.v, b.v), "");
    ASSERT_NE(b.mLeaf, nullptr);
    // The leaf must be a new object with equal contents; getting the source's pointer back would
    // pass the value checks that follow.
    EXPECT_NE(b.mLeaf, a.mLeaf);
    EXPECT_EQ(b.mLeaf->mValue, 4242u);
    EXPECT_EQ(b.mLeaf->mWeight, -0.125f);
    EXPECT_STREQ(b.mLeaf->mName.c_str(), "葉っぱ");
    EXPECT_EQ(b.mEmbedded.mValue, 77u);
    EXPECT_STREQ(b.mEmbedded.mName.c_str(), "inside");
    EXPECT_STREQ(b.mString.c_str(), "文字列 & <text>");
    // The property reference names the loaded leaf's member.
    EXPECT_EQ(b.mProperty.mpOwner, b.mLeaf);
    EXPECT_STREQ(b.mProperty.mName, "mWeight");
    // Reads through the property, which proves that it reaches the member of the loaded leaf and
    // does not just carry the right name.
    EXPECT_EQ(b.mProperty.getF32(), -0.125f);
    ASSERT_EQ(b.mProperties.getCount(), 2u);
    EXPECT_EQ(b.mProperties.getAt(0)->mpOwner, b.mLeaf);
    EXPECT_STREQ(b.mProperties.getAt(1)->mName, "mName");
}

TEST_F(SerializerBinary, EveryFieldValueRoundTrips) {
    SerAll* a = new SerAll;
    SerLeaf* leaf = new SerLeaf;
    fillAll(a, leaf, 1);
    bool ok = false;
    const Bytes file = saveToBytes(a, 0, nullptr, &ok);
    ASSERT_TRUE(ok);

    SerAll* b = loadAs<SerAll>(file);
    ASSERT_NE(b, nullptr);
    expectAllLoaded(*a, *b);
    EXPECT_EQ(b->mCString, nullptr);   // a field cstring takes nothing from a file
    EXPECT_EQ(b->v.mOscillator.update, a->v.mOscillator.update);

    // Into a given root: the same values, and the root is the result.
    SerAll* c = new SerAll;
    // A root passed in is filled and returned itself, so the result is compared with c and no
    // further root is created.
    EXPECT_EQ(loadBytes(file, c), c);
    expectAllLoaded(*a, *c);
}

TEST_F(SerializerBinary, EveryAccessorValueRoundTrips) {
    SerAcc* a = new SerAcc;
    serFill(&a->v, 2);
    a->mText = "テキスト";
    a->mLabel = "label";
    SerLeaf* other = new SerLeaf(9);
    a->mOther = other;
    a->mWeights = {0.5f, -1e-7f, 3e9f};
    a->mPoints = {{1, 2, 3, 0}, {-4, 5e-8f, 6, 0}};
    // The first entry is the object mOther refers to as well, and the second is null, so one array
    // covers sharing, a gap and an object of its own.
    a->mKids = {other, nullptr, new SerLeaf(10)};
    a->mTags = {"a", "", "ccc"};
    bool ok = false;
    const Bytes file = saveToBytes(a, 0, nullptr, &ok);
    ASSERT_TRUE(ok);

    SerAcc* b = loadAs<SerAcc>(file);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(serCompare(a->v, b->v), "");
    EXPECT_EQ(b->v.mOscillator.update, a->v.mOscillator.update);
    EXPECT_EQ(b->mText, "テキスト");
    EXPECT_EQ(b->mLabel, "label");
    EXPECT_EQ(b->mWeights, a->mWeights);
    ASSERT_EQ(b->mPoints.size(), 2u);
    EXPECT_EQ(std::memcmp(b->mPoints.data(), a->mPoints.data(), 2 * sizeof(vector3)), 0);
    ASSERT_EQ(b->mKids.size(), 3u);
    EXPECT_EQ(b->mKids[0], b->mOther);   // shared through two accessors
    EXPECT_EQ(b->mKids[1], nullptr);
    ASSERT_NE(kxCast<SerLeaf>(b->mKids[2]), nullptr);
    EXPECT_EQ(static_cast<SerLeaf*>(b->mKids[2])->mValue, 10u);
    EXPECT_EQ(b->mTags, a->mTags);
}

TEST_F(SerializerBinary, FieldAndAccessorFormsReadEachOther) {
    // The file holds values, not access paths: a field class's file loads
    // into an accessor class of the same member names and types.
    SerAll* a = new SerAll;
    fillAll(a, new SerLeaf, 3);
    // Stores the layout of a SerAll under the id of SerAcc, so the loader creates a SerAcc and
    // matches the members by name and type. Members that SerAcc lacks, such as mEmbedded, have to
    // be skipped.
    const Bytes file = saveToBytes(a, 0, &SerAcc::DTI);
    SerAcc* b = loadAs<SerAcc>(file);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(serCompare(a->v, b->v), "");

    SerAcc* c = new SerAcc;
    serFill(&c->v, 4);
    // The opposite direction: values read through getters are written straight into fields.
    SerAll* d = loadAs<SerAll>(saveToBytes(c, 0, &SerAll::DTI));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(serCompare(c->v, d->v), "");
}

TEST_F(SerializerBinary, FieldArraysRoundTrip) {
    SerArrays* a = new SerArrays;
    SerLeaf* l0 = new SerLeaf(1);
    SerLeaf* l2 = new SerLeaf(2);
    for (uint32_t i = 0; i < 4; ++i) a->mU32s[i] = 100 + i;
    for (uint32_t i = 0; i < 3; ++i) a->mPoints[i] = {float(i), -float(i), 0.5f, 0};
    a->mNames[0] = "zero", a->mNames[2] = "two";
    // A null between two objects checks that an empty place keeps its position and does not move
    // the later elements up.
    a->mLeaves[0] = l0, a->mLeaves[1] = nullptr, a->mLeaves[2] = l2;
    a->mInline[0].mValue = 5, a->mInline[1].mValue = 6;
    a->mFlags[1] = a->mFlags[4] = true;
    a->mOscillators[0] = KxOscillator(KxOscillator::WAVE_SQUARE, 1, 2, 3);
    a->mOscillators[1] = KxOscillator(KxOscillator::WAVE_RANDOM, 4, 5, 6);
    a->mTransforms[1].m[2][0] = 7;
    a->mTransforms[1].m[2][2] = 1;
    a->mTrailer = 0xABCD;
    SerArrays* b = loadAs<SerArrays>(saveToBytes(a));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::memcmp(b->mU32s, a->mU32s, sizeof a->mU32s), 0);
    EXPECT_EQ(std::memcmp(b->mPoints, a->mPoints, sizeof a->mPoints), 0);
    EXPECT_STREQ(b->mNames[0].c_str(), "zero");
    EXPECT_STREQ(b->mNames[1].c_str(), "");
    EXPECT_STREQ(b->mNames[2].c_str(), "two");
    ASSERT_NE(b->mLeaves[0], nullptr);
    EXPECT_EQ(b->mLeaves[0]->mValue, 1u);
    EXPECT_EQ(b->mLeaves[1], nullptr);
    EXPECT_EQ(b->mLeaves[2]->mValue, 2u);
    EXPECT_EQ(b->mInline[0].mValue, 5u);
    EXPECT_EQ(b->mInline[1].mValue, 6u);
    EXPECT_EQ(std::memcmp(b->mFlags, a->mFlags, sizeof a->mFlags), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(b->mOscillators[i].waveform, a->mOscillators[i].waveform);
        EXPECT_EQ(b->mOscillators[i].update, a->mOscillators[i].update);
        EXPECT_EQ(b->mOscillators[i].base, a->mOscillators[i].base);
        EXPECT_EQ(b->mOscillators[i].phaseTime, a->mOscillators[i].phaseTime);
    }
    EXPECT_EQ(b->mTransforms[1].m[2][0], 7.0f);
    EXPECT_EQ(b->mTrailer, 0xABCDu);
}

TEST_F(SerializerBinary, FieldArraysTakeNoMoreThanTheirCapacity) {
    SerArrays* a = new SerArrays;
    for (uint32_t i = 0; i < 4; ++i) a->mU32s[i] = 100 + i;
    a->mPoints[0] = {1, 2, 3, 0};
    a->mNames[0] = "zero", a->mNames[1] = "one", a->mNames[2] = "two";
    a->mLeaves[0] = new SerLeaf(1), a->mLeaves[1] = new SerLeaf(2), a->mLeaves[2] = new SerLeaf(3);
    a->mInline[0].mValue = 5, a->mInline[1].mValue = 6;
    a->mFlags[0] = a->mFlags[1] = a->mFlags[2] = true;
    a->mTransforms[0].m[0][0] = 9;
    a->mTrailer = 0xABCD;
    // Taken after the source and its three leaves exist, so the difference at the end counts only
    // what the load made.
    const size_t before = serLive().size();
    // The file has four numbers for mU32s and the target has room for two: 100 and 101 are stored,
    // 102 and 103 are read past. The same happens in each array down to mTrailer.
    SerArraysSmall* b = loadAs<SerArraysSmall>(saveToBytes(a, 0, &SerArraysSmall::DTI));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mU32s[0], 100u);
    EXPECT_EQ(b->mU32s[1], 101u);
    EXPECT_EQ(b->mPoints[0].z, 3.0f);
    EXPECT_STREQ(b->mNames[1].c_str(), "one");
    EXPECT_EQ(b->mLeaves[0]->mValue, 1u);
    EXPECT_EQ(b->mInline[0].mValue, 5u);
    EXPECT_TRUE(b->mFlags[0] && b->mFlags[1]);
    EXPECT_EQ(b->mTransforms[0].m[0][0], 9.0f);
    EXPECT_EQ(b->mTrailer, 0xABCDu);   // what follows the cut arrays is read in step
    // The leaves behind the capacity were skipped, not created.
    EXPECT_EQ(serLive().size(), before + 1 + 1 + 1);   // the root, its inline leaf, one loaded leaf
}

TEST_F(SerializerBinary, KxArrayOfObjectsRoundTrips) {
    KxArray list;
    SerLeaf* a = new SerLeaf(1);
    SerLeaf* b = new SerLeaf(2);
    list.add(a);
    list.add(b);
    list.add(nullptr);
    // The same leaf again, at place 3: the loaded array must hold one object at places 0 and 3,
    // not two equal ones.
    list.add(a);
    auto* back = kxCast<KxArray>(loadBytes(saveToBytes(&list)));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->getLength(), 4u);
    auto* a2 = kxCast<SerLeaf>(back->getElement(0));
    ASSERT_NE(a2, nullptr);
    EXPECT_EQ(a2->mValue, 1u);
    EXPECT_EQ(static_cast<SerLeaf*>(back->getElement(1))->mValue, 2u);
    EXPECT_EQ(back->getElement(2), nullptr);
    EXPECT_EQ(back->getElement(3), a2);
    delete back;   // not owning: the leaves go with the tracked objects
}

TEST_F(SerializerBinary, ReferenceOnlyObjectsAreCountedButNotDescended) {
    SerMix* m = new SerMix;
    SerLeaf* watched = new SerLeaf(31);
    m->mWatched = watched;
    m->mTrailer = 8;
    const Bytes alone = saveToBytes(m);
    SerMix* b = loadAs<SerMix>(alone);
    ASSERT_NE(b, nullptr);
    // Only referred to: a load never creates what a reference-only pointer names.
    EXPECT_EQ(b->mWatched, nullptr);
    EXPECT_EQ(b->mTrailer, 8u);

    m->mItems[3] = watched;   // now also reached with its contents, earlier in the file
    SerMix* c = loadAs<SerMix>(saveToBytes(m));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mWatched, c->mItems[3]);
    EXPECT_EQ(c->mWatched->mValue, 31u);
}

// A stream that takes less than the whole file fails the save.
TEST_F(SerializerBinary, ASaveThatDoesNotFitFails) {
    SerLeaf leaf(77);
    KxSerializer ser(65536);
    // The same serializer object is used for whatever streams the helper passes in, so a failed
    // save must not spoil it for a later one.
    serExpectSaveFailsWhenItDoesNotFit([&](KxStream* s) { return ser.saveBinary(s, kTag, &leaf, 0, nullptr); });
}

TEST_F(SerializerBinary, SaveSetsChooseTheStoredMembers) {
    // mPlain, mSet1, mSet2, mBoth, mSet1Default, mNoSave, mNoSave1
    const struct {
        uint32_t set;
        std::vector<bool> stored;
    } cases[] = {
        {0, {true, false, false, false, true, false, false}},
        {1, {false, true, false, true, true, false, false}},
        {2, {false, false, true, true, false, false, false}},
        {3, {true, true, true, true, true, false, false}},
        {9, {true, true, true, true, true, false, false}},
    };
    // The table shows how the sets select. Set 0 takes the members without a set and those marked
    // PF_SET0, sets 1 and 2 take their own, and sets 3 and 9 take all seven except the two with
    // PF_NOSAVE. mSet1Default is thus stored in sets 0 and 1 but not in set 2.
    for (const auto& c : cases) {
        SerSets src;
        for (uint32_t i = 0; i < 7; ++i) src.values[i] = 100 + i;
        SerSets* dst = new SerSets;
        // The target starts with 1 everywhere while the source holds 100 to 106, so a member
        // missing from the file reads 1 and cannot be confused with a stored value.
        for (uint32_t& v : dst->values) v = 1;
        ASSERT_EQ(loadBytes(saveToBytes(&src, c.set), dst), dst) << "set " << c.set;
        for (uint32_t i = 0; i < 7; ++i)
            EXPECT_EQ(dst->values[i], c.stored[i] ? 100 + i : 1) << "set " << c.set << " member " << i;
    }
}

TEST_F(SerializerBinary, RenamedRemovedAndRetypedMembersAreTolerated) {
    SerV1 v1;
    v1.mKeep = 1, v1.mOldName = 2, v1.mRetyped = 3.5f, v1.mLast = 4;
    v1.mRemoved = "gone";
    v1.mGone = new SerLeaf(5);
    // The leaf under mGone is already counted here. The single new object expected below is
    // therefore the SerV2; a leaf created for the removed member would make it two.
    const size_t before = serLive().size();
    SerV2* v2 = loadAs<SerV2>(saveToBytes(&v1, 0, &SerV2::DTI));
    ASSERT_NE(v2, nullptr);
    EXPECT_EQ(v2->mKeep, 1u);
    EXPECT_EQ(v2->mNewName, 22u);   // renamed: keeps its value
    EXPECT_EQ(v2->mRetyped, 44);    // retyped: keeps its value
    EXPECT_EQ(v2->mLast, 4u);       // behind the skipped ones
    EXPECT_EQ(v2->mAdded, 55.0f);   // not in the file
    EXPECT_EQ(serLive().size(), before + 1);   // the removed member's object was skipped
}

TEST_F(SerializerBinary, UnknownClassesInTheMiddleAreSkippedByBodySize) {
    SerMix* m = new SerMix;
    SerGhost* g = new SerGhost;
    g->mName = "boo";
    g->mInner = new SerLeaf(7);   // reached only through the ghost
    m->mItems[0] = new SerLeaf(1);
    m->mItems[1] = g;
    m->mItems[2] = new SerLeaf(3);
    m->mChain = serMakeChain(2);
    m->mTrailer = 99;
    Bytes file = saveToBytes(m);
    // Objects name their class by an index into the layouts, so changing the id in the layout
    // turns every object of that class into one of an unknown class.
    writeLe32(file, classIdOffset(file, SerGhost::DTI.getClassId()), 0x7123ABCD);   // a class nobody has
    ASSERT_EQ(KxDTI::findById(0x7123ABCD), nullptr);

    const size_t before = serLive().size();
    SerMix* b = loadAs<SerMix>(file);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<SerLeaf*>(b->mItems[0])->mValue, 1u);
    EXPECT_EQ(b->mItems[1], nullptr);
    EXPECT_EQ(static_cast<SerLeaf*>(b->mItems[2])->mValue, 3u);
    ASSERT_NE(b->mChain, nullptr);
    EXPECT_EQ(b->mChain->mNext->mDepth, 2u);
    EXPECT_EQ(b->mTrailer, 99u);
    // The mix, its embedded arrays and two inline leaves, two leaves and
    // two nodes; nothing of the ghost's.
    EXPECT_EQ(serLive().size(), before + 1 + 1 + 2 + 2 + 2);
}

TEST_F(SerializerBinary, AbstractAndForeignClassIdsAreRefused) {
    SerMix* m = new SerMix;
    m->mItems[0] = new SerGhost;
    m->mTrailer = 5;
    const Bytes file = saveToBytes(m);
    const size_t at = classIdOffset(file, SerGhost::DTI.getClassId());
    // Unlike an unknown id, which loads as a null pointer, these ids are found but cannot be
    // created as objects: two are abstract, one is KxObject itself and one is a record outside its
    // tree. The whole load fails, and a root passed in keeps its values.
    const uint32_t refused[] = {SerAbstract::DTI.getClassId(), SerTracked::DTI.getClassId(), KxObject::DTI.getClassId(),
                                gForeignRecord.getClassId()};
    for (uint32_t id : refused) {
        Bytes bad = file;
        writeLe32(bad, at, id);
        const size_t before = serLive().size();
        SerMix* root = new SerMix;
        EXPECT_EQ(loadBytes(bad, root), nullptr) << std::hex << id;
        EXPECT_EQ(root->mTrailer, 0u);   // nothing applied
        EXPECT_EQ(loadBytes(bad), nullptr);
        // Counted from before the root was made: the SerMix, its embedded SerArrays and that one's
        // two inline leaves are four. Anything above would be an object left behind by one of the
        // two loads.
        EXPECT_EQ(serLive().size(), before + 4);   // only the root given, with its embedded ones
    }
    EXPECT_EQ(gForeignCreations, 0);
}

TEST_F(SerializerBinary, HeadersAndRootsThatDoNotFitLeaveTheRootUntouched) {
    SerOne one;
    one.mValue = 5;
    const Bytes good = saveToBytes(&one);
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } cases[] = {{"magic", 0, 'X'}, {"magic zero", 3, 1}, {"version", 4, 7}, {"tag", 6, 0}};
    // Each case changes one byte of a good file, at the given offset in the header: 0 and 3 lie in
    // the magic, 4 in the version and 6 in the tag. The refusal can then have no other cause.
    for (const Case& c : cases) {
        Bytes bad = good;
        bad[c.at] = c.value;
        SerOne* root = new SerOne;
        EXPECT_EQ(loadBytes(bad, root), nullptr) << c.what;
        EXPECT_EQ(root->mValue, 0u) << c.what;
    }
    SerOne* root = new SerOne;
    EXPECT_EQ(loadBytes(good, root, kTag + 1), nullptr);   // another tag asked for
    EXPECT_EQ(root->mValue, 0u);
    SerLeaf* unrelated = new SerLeaf(3);
    EXPECT_EQ(loadBytes(good, unrelated), nullptr);
    EXPECT_EQ(unrelated->mValue, 3u);
    // The file's root class unknown to the program.
    Bytes unknown = good;
    writeLe32(unknown, classIdOffset(good, SerOne::DTI.getClassId()), 0x7123ABCD);
    EXPECT_EQ(loadBytes(unknown), nullptr);

    // A stream without any buffer: both directions have to report failure, as does a load from a
    // null stream pointer.
    KxMemoryStream closed(nullptr, 0, KxMemoryStream::FLAG_READ);
    KxSerializer ser(65536);
    EXPECT_EQ(ser.loadBinary(&closed, kTag, nullptr), nullptr);
    EXPECT_FALSE(ser.saveBinary(&closed, kTag, &one, 0, nullptr));
    EXPECT_EQ(ser.loadBinary(nullptr, kTag, nullptr), nullptr);
}

TEST_F(SerializerBinary, SubclassSavedAsItsBaseLoadsAsTheBase) {
    SerLeaf* leaf = new SerLeaf(12);
    SerAll* a = new SerAll;
    a->mLeaf = leaf;
    // The root's layout stands under the root class's id.
    const Bytes file = saveToBytes(a, 0, &SerTracked::DTI);
    // The first offset in the table leads to the root class's layout, and its first word is the
    // id. It shows SerTracked although the object is a SerAll.
    EXPECT_EQ(readLe32(file, 16 + readLe32(file, 16)), SerTracked::DTI.getClassId());
    EXPECT_EQ(loadBytes(file), nullptr);   // an abstract class cannot be created
    // Given, nothing has to be created: it loads.
    SerAll* given = new SerAll;
    EXPECT_EQ(loadBytes(file, given), given);
    ASSERT_NE(given->mLeaf, nullptr);
    EXPECT_EQ(given->mLeaf->mValue, 12u);

    SerOne* one = new SerOne;
    one->mValue = 6;
    SerOne* back = loadAs<SerOne>(saveToBytes(one, 0, &SerOne::DTI));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mValue, 6u);
}

TEST_F(SerializerBinary, PropertyReferenceToALaterObjectLoadsAsNothing) {
    SerEarly* e = new SerEarly;
    e->mLater = new SerLeaf(3);
    KxPropertyList l;
    e->mLater->createPropertyList(&l);
    e->mRef = *l.findByName("mValue");
    e->mAfter = 17;
    SerEarly* b = loadAs<SerEarly>(saveToBytes(e));
    ASSERT_NE(b, nullptr);
    // The reference is dropped instead of failing the load, and mLater and mAfter show that
    // reading went on at the right place behind it.
    EXPECT_EQ(b->mRef.mpOwner, nullptr);
    EXPECT_EQ(b->mLater->mValue, 3u);
    EXPECT_EQ(b->mAfter, 17u);
}

TEST_F(SerializerBinary, NestingIsBoundedOnSaveAndOnLoad) {
    const uint32_t limit = KxSerializer::kMaxDepth;
    bool ok = false;
    SerNode* deepest = serMakeChain(limit);
    const Bytes file = saveToBytes(deepest, 0, nullptr, &ok);
    EXPECT_TRUE(ok);
    SerNode* b = loadAs<SerNode>(file);
    ASSERT_NE(b, nullptr);
    uint32_t n = 0;
    for (SerNode* p = b; p; p = p->mNext) ++n;
    EXPECT_EQ(n, limit);

    saveToBytes(serMakeChain(limit + 1), 0, nullptr, &ok);
    EXPECT_FALSE(ok);

    // A crafted file one level deeper than a saver writes.
    const std::vector<ZvsClass> layout = {
        {SerNode::DTI.getClassId(), {{"mDepth", PT_U32, 0, 4}, {"mNext", PT_CLASSREF, 0, 4}}}};
    // Builds the file's objects from the innermost outwards. For depth 2 it wraps the null word
    // into node 1 with mDepth 2, then wraps that into node 0 with mDepth 1, so the outermost node
    // has table index 0.
    auto chain = [](uint32_t depth) {
        Bytes inner = kNull;
        for (uint32_t d = depth; d > 0; --d) inner = withBody(d - 1, 0, element(le32(d)) + element(inner));
        return inner;
    };
    const size_t before = serLive().size();
    EXPECT_NE(loadBytes(zvsFile(layout, chain(limit))), nullptr);
    // The chain at the limit adds one object per level. The failed load after it must leave the
    // count as it is, so the nodes it created on the way down have to be deleted again.
    EXPECT_EQ(serLive().size(), before + limit);
    EXPECT_EQ(loadBytes(zvsFile(layout, chain(limit + 1))), nullptr);
    EXPECT_EQ(serLive().size(), before + limit);
}

TEST_F(SerializerBinary, OscillatorsTravelAsFieldsAndTakeTheirUpdateFromTheWaveform) {
    const ZvsClass layout{SerArrays::DTI.getClassId(), {{"mOscillators", PT_OSCILLATOR, PF_ARRAY, 4}}};
    for (int32_t w = 0; w < 5; ++w) {
        // One oscillator takes 48 bytes in the file: the waveform, seven floats, four single
        // bytes, two floats and a last word. That word is filled with junk here, to show that the
        // loaded update does not come from it.
        Bytes osc = le32(uint32_t(w));
        for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f}) osc = osc + floatBytes(f);
        osc = osc + Bytes{1, 0, 1, 1} + floatBytes(8) + floatBytes(9) + Bytes{0xEF, 0xBE, 0xAD, 0xDE};
        SerArrays* a = loadAs<SerArrays>(zvsFile({layout}, withBody(0, 0, le32(1) + osc)));
        ASSERT_NE(a, nullptr) << w;
        const KxOscillator& o = a->mOscillators[0];
        KxOscillator reference;
        reference.setWaveform(w);
        EXPECT_EQ(o.waveform, w);
        EXPECT_EQ(o.update, reference.update);   // never the file's last word
        EXPECT_EQ(o.base, 1.0f);
        EXPECT_EQ(o.phaseTime, 7.0f);
        EXPECT_EQ(o.finished, 1);
        EXPECT_EQ(o.extra1, 9.0f);
    }
    for (uint32_t w : {5u, 0xFFFFFFFFu}) {
        // The first numbers on either side of the range 0 to 4, the second being -1 as a signed
        // value. With 44 zero bytes behind it the record has its full length, so the waveform
        // alone can cause the refusal.
        const Bytes osc = le32(w) + Bytes(44, 0);
        EXPECT_EQ(loadBytes(zvsFile({layout}, withBody(0, 0, le32(1) + osc))), nullptr) << w;
    }
    // Saved: the update's place is zero.
    SerArrays a;
    a.mOscillators[0] = KxOscillator(2, 1, 1, 1);
    const Bytes file = saveToBytes(&a);
    const Bytes zeros(4, 0);
    // The waveform and the base value side by side are enough to find the record in the saved
    // file; its last word lies 44 bytes behind the start.
    const Bytes head = le32(2) + floatBytes(1);
    auto it = std::search(file.begin(), file.end(), head.begin(), head.end());
    ASSERT_NE(it, file.end());
    EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), it + 44));
}

TEST_F(SerializerBinary, CustomValuesStayWithinTheirFourTexts) {
    SerWide w;
    bool ok = false;
    // The largest value allowed: four texts of 127 characters, each 128 bytes with its zero. One
    // text more, or one character more, must make the save fail, as the next two cases check.
    gWideType.count = 4;
    gWideType.length = 127;
    const Bytes file = saveToBytes(&w, 0, nullptr, &ok);
    EXPECT_TRUE(ok);
    SerWide* back = loadAs<SerWide>(file);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(gWideType.received.size(), 4u);
    EXPECT_EQ(gWideType.received[3], std::string(127, 'w'));

    gWideType.count = 5;
    saveToBytes(&w, 0, nullptr, &ok);
    EXPECT_FALSE(ok);
    gWideType.count = 1;
    gWideType.length = 128;
    saveToBytes(&w, 0, nullptr, &ok);
    EXPECT_FALSE(ok);
    // gWideType is shared by all tests, so its settings go back to their defaults; count is
    // already 1 again.
    gWideType.length = 3;

    // The code of a custom type depends on the order of registration, so it is looked up by
    // scanning the custom range for this handler.
    uint16_t code = PT_CUSTOM;
    while (code < PT_CUSTOM + kMaxCustomPropertyTypes && getCustomPropertyType(code) != &gWideType) ++code;
    ASSERT_EQ(getCustomPropertyType(code), &gWideType);
    const ZvsClass layout{SerWide::DTI.getClassId(), {{"mWide", uint8_t(code), 0, 0}}};
    // A custom value in the file is a byte with the number of texts, then the texts. These files
    // break the two limits from the loader's side, and the last one shows that the same encoding
    // is accepted within them.
    Bytes five = Bytes{5};
    for (int i = 0; i < 5; ++i) five = five + text("x");
    EXPECT_EQ(loadBytes(zvsFile({layout}, withBody(0, 0, element(five)))), nullptr);
    const Bytes longText = Bytes{1} + Bytes(128, 'y') + Bytes{0};
    EXPECT_EQ(loadBytes(zvsFile({layout}, withBody(0, 0, element(longText)))), nullptr);
    EXPECT_NE(loadBytes(zvsFile({layout}, withBody(0, 0, element(Bytes{1} + text("ok"))))), nullptr);
    ASSERT_EQ(gWideType.received.size(), 1u);
    EXPECT_EQ(gWideType.received[0], "ok");
}

TEST_F(SerializerBinary, GraphsALoaderCouldNotReadAreNotSaved) {
    // Two objects of one class with different members.
    SerFickle* a = new SerFickle;
    SerFickle* b = new SerFickle;
    b->mExtra = true;
    a->mNext = b;
    // Starts as true, so the false checked below must have been written by the save.
    bool ok = true;
    saveToBytes(a, 0, nullptr, &ok);
    EXPECT_FALSE(ok);
    // More objects than the table holds.
    SerNode* chain = serMakeChain(5);
    // Five nodes need five entries in the object table: a limit of 4 fails and a limit of 5 is
    // just enough.
    saveToBytes(chain, 0, nullptr, &ok, kTag, 4);
    EXPECT_FALSE(ok);
    saveToBytes(chain, 0, nullptr, &ok, kTag, 5);
    EXPECT_TRUE(ok);
}

TEST_F(SerializerBinary, MalformedFilesLoadNothing) {
    const uint32_t leafId = SerLeaf::DTI.getClassId();
    const ZvsClass leaf{leafId, {{"mValue", PT_U32, 0, 4}, {"mWeight", PT_F32, 0, 4}, {"mName", PT_STRING, 0, 4}}};
    // The body of a valid leaf. Its first 8 bytes are the count and the value of mValue; the case
    // with a count of 2 cuts them off and puts its own in front of the rest.
    const Bytes leafBody = element(le32(1)) + element(floatBytes(2)) + element(text("n"));
    const ZvsClass flags{SerArrays::DTI.getClassId(), {{"mFlags", PT_BOOL, PF_ARRAY, 1}}};
    const ZvsClass node{SerNode::DTI.getClassId(), {{"mDepth", PT_U32, 0, 4}, {"mNext", PT_CLASSREF, 0, 4}}};
    // Wraps a node's mDepth and a given mNext. Nested calls make the case in which index 1 has a
    // body inside the body of index 1.
    auto nodeBody = [](const Bytes& next) { return element(le32(1)) + element(next); };

    // Proves that the encoder's plain file loads, so the refusals below are due to the one thing
    // each case changes.
    ASSERT_NE(loadBytes(zvsFile({leaf}, withBody(0, 0, leafBody))), nullptr);   // the well-formed one

    // Places in a file with one class: 12 is the block size, 16 the class offset, 20 the class id,
    // 24 the property count, and 28 and 32 the name offset and type word of the first property.
    // The edits below are written as sums from 16, the start of the block.
    Bytes layoutCut = zvsFile({leaf}, withBody(0, 0, leafBody));
    writeLe32(layoutCut, 12, 8);   // layout size below the layouts it holds
    Bytes nameOut = zvsFile({leaf}, withBody(0, 0, leafBody));
    writeLe32(nameOut, 16 + 4 + 8, 0x1000);
    Bytes countBits = zvsFile({leaf}, withBody(0, 0, leafBody));
    writeLe32(countBits, 16 + 4 + 4, 3 | 0x8000);
    Bytes countOut = zvsFile({leaf}, withBody(0, 0, leafBody));
    writeLe32(countOut, 16 + 4 + 4, 50);   // more records than the block holds
    Bytes typeBit = zvsFile({leaf}, withBody(0, 0, leafBody));
    // The right word would be 0x00040006, a size of 4 and type 6; bit 31 is added to it.
    writeLe32(typeBit, 16 + 4 + 8 + 4, 0x80040006);
    Bytes offsetOut = zvsFile({leaf}, withBody(0, 0, leafBody));
    writeLe32(offsetOut, 16, 0xFFFFFFF0);
    Bytes manyClasses = zvsFile({leaf}, withBody(0, 0, leafBody));
    writeLe32(manyClasses, 8, 4097);

    const struct {
        const char* what;
        Bytes file;
        uint32_t maxObjects;
    } cases[] = {
        {"layout size too small", layoutCut, 65536},
        {"name outside the block", nameOut, 65536},
        {"property count with high bits", countBits, 65536},
        {"property count beyond the block", countOut, 65536},
        {"type word bit 31", typeBit, 65536},
        {"class offset outside the block", offsetOut, 65536},
        {"more classes than a table holds", manyClasses, 65536},
        {"element size of a known type",
         zvsFile({{leafId, {{"mValue", PT_U32, 0, 8}}}}, withBody(0, 0, element(le32(1) + le32(0)))), 65536},
        {"class index beyond the layouts", zvsFile({leaf}, withBody(0, 3, leafBody)), 65536},
        {"null word with a body", zvsFile({leaf}, le32(0xFFFF)), 65536},
        {"object index beyond the table", zvsFile({leaf}, withBody(7, 0, leafBody)), 4},
        {"body size beyond the file", zvsFile({leaf}, le32(1) + le32(1000) + leafBody), 65536},
        {"body size below its own word", zvsFile({leaf}, le32(1) + le32(2) + leafBody), 65536},
        {"body longer than its members", zvsFile({leaf}, withBody(0, 0, leafBody + Bytes{0})), 65536},
        {"count of a single member",
         zvsFile({leaf}, withBody(0, 0, le32(2) + le32(1) + le32(1) + Bytes(leafBody.begin() + 8, leafBody.end()))),
         65536},
        {"text without its zero", zvsFile({leaf}, withBody(0, 0, element(le32(1)) + element(floatBytes(2)) +
                                                                      element(Bytes{'a', 'b'}))), 65536},
        {"bool of 2", zvsFile({flags}, withBody(0, 0, le32(1) + Bytes{2})), 65536},
        {"array count beyond the body", zvsFile({flags}, withBody(0, 0, le32(0x7FFFFFFF) + Bytes{1})), 65536},
        {"two bodies for one object",
         zvsFile({node}, withBody(0, 0, nodeBody(withBody(1, 0, nodeBody(withBody(1, 0, nodeBody(kNull))))))),
         65536},
        {"one object of two classes", zvsFile({node, leaf}, withBody(0, 0, nodeBody(refTo(0, 1)))), 65536},
        {"property reference with a body bit",
         zvsFile({{SerEarly::DTI.getClassId(), {{"mRef", PT_PROPERTY, 0, 40}}}},
                 withBody(0, 0, element(le32(1) + Bytes{6} + text("mValue")))),
         65536},
        {"truncated object section", [&] {
             // Drops the last byte, which is the zero that closes the leaf's name, so the body
             // claims one byte more than the file has.
             Bytes f = zvsFile({leaf}, withBody(0, 0, leafBody));
             f.pop_back();
             return f;
         }(), 65536},
    };
    for (const auto& c : cases) {
        const size_t before = serLive().size();
        SerTracked* given = nullptr;
        EXPECT_EQ(loadBytes(c.file, given, kTag, c.maxObjects), nullptr) << c.what;
        // With no root given, the loader has to create each object itself; an equal count means
        // that it removed all of them after the error.
        EXPECT_EQ(serLive().size(), before) << c.what;
    }
}

TEST_F(SerializerBinary, MembersNeverSavedAreNeverLoaded) {
    // A file must not set what a class keeps to itself: an array's length
    // without its block would reach past the block.
    const ZvsClass array{KxArray::DTI.getClassId(),
                         {{"mAutoDelete", PT_BOOL, 0, 1}, {"mLength", PT_U32, PF_READONLY | PF_NOSAVE, 4}}};
    // The file claims a length of 1000 but brings no elements. Loading still succeeds, with the
    // member ignored: length and capacity stay 0, so nothing later walks over a block that is not
    // there.
    auto* a = kxCast<KxArray>(loadBytes(zvsFile({array}, withBody(0, 0, element(Bytes{0}) + element(le32(1000))))));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getLength(), 0u);
    EXPECT_EQ(a->getCapacity(), 0u);
    // A KxArray is not one of the tracked classes, so the fixture would not delete it.
    delete a;
}

// A stream that cannot tell its size.
class UnsizedStream : public KxStream {
public:
    explicit UnsizedStream(const Bytes& b) : mBytes(b) {}
    bool isReadable() override { return true; }
    uint32_t tell() override { return mAt; }
    // Returns fewer bytes than asked for at the end, and 0 once there are none. The subtraction
    // cannot wrap, because read and seek both keep mAt within the size.
    uint32_t read(void* buffer, uint32_t n) override {
        const uint32_t take = std::min<uint32_t>(n, uint32_t(mBytes.size()) - mAt);
        if (take) std::memcpy(buffer, mBytes.data() + mAt, take);
        mAt += take;
        return take;
    }
    // Works in 64 bits and clamps to the stream, so an offset of -20 from place 10 ends at 0
    // instead of wrapping to a huge position. The new position is returned.
    uint32_t seek(int32_t offset, uint32_t origin) override {
        const int64_t base = origin == ORIGIN_CURRENT ? mAt : origin == ORIGIN_END ? int64_t(mBytes.size()) : 0;
        mAt = uint32_t(std::clamp<int64_t>(base + offset, 0, int64_t(mBytes.size())));
        return mAt;
    }

private:
    Bytes mBytes;
    uint32_t mAt = 0;
};

TEST_F(SerializerBinary, StreamsWithoutASizeLoadTheSame) {
    SerMix* m = new SerMix;
    m->mChain = serMakeChain(3);
    m->mTrailer = 12;
    const Bytes file = saveToBytes(m);
    // The whole file, one byte less, a cut inside the layout block and nothing at all. Without a
    // size to check beforehand, the loader has to find out from short reads that data is missing.
    for (size_t cut : {file.size(), file.size() - 1, size_t(40), size_t(0)}) {
        UnsizedStream s(Bytes(file.begin(), file.begin() + long(cut)));
        KxSerializer ser(65536);
        KxObject* o = ser.loadBinary(&s, kTag, nullptr);
        if (cut == file.size()) {
            ASSERT_NE(kxCast<SerMix>(o), nullptr);
            EXPECT_EQ(static_cast<SerMix*>(o)->mTrailer, 12u);
            EXPECT_EQ(s.tell(), file.size());   // the reader leaves the stream behind the file
        } else {
            EXPECT_EQ(o, nullptr) << cut;
        }
    }
}

// ---- mutations ----------------------------------------------------------------------

SerMix* buildMix() {
    // Builds one graph that uses most of what the format can express: leaves shared between
    // fields, accessors and arrays, a list within a list, a chain, null places, a reference-only
    // pointer and a property reference. Mutations can then hit each kind of record.
    SerMix* m = new SerMix;
    SerLeaf* l1 = new SerLeaf(1);
    SerLeaf* l2 = new SerLeaf(2);
    SerLeaf* l3 = new SerLeaf(3);
    l2->mName = "two";
    m->mAll = new SerAll;
    fillAll(m->mAll, l1, 5);
    m->mAcc = new SerAcc;
    serFill(&m->mAcc->v, 6);
    m->mAcc->mOther = l2;
    m->mAcc->mWeights = {1, 2};
    m->mAcc->mPoints = {{1, 2, 3, 0}};
    m->mAcc->mKids = {l1, nullptr, l3};
    m->mAcc->mTags = {"x", "yy"};
    m->mItems[0] = l2, m->mItems[1] = m->mAll, m->mItems[3] = l3;
    SerList* inner = new SerList;
    inner->add(new SerLeaf(11));
    inner->add(l2);
    m->mList.add(l1);
    m->mList.add(inner);
    m->mList.add(l3);
    m->mArrays.mLeaves[0] = l1, m->mArrays.mLeaves[2] = l2;
    m->mArrays.mNames[1] = "name";
    m->mArrays.mOscillators[1] = KxOscillator(4, 1, 1, 1);
    m->mChain = serMakeChain(3);
    m->mWatched = l3;
    KxPropertyList l;
    l1->createPropertyList(&l);
    // l1 is also the leaf under mAll, the first member of SerMix, so it has been loaded when this
    // reference is read. The test checks that the target's owner is that leaf.
    m->mTarget = *l.findByName("mValue");
    m->mTrailer = 0xC0FFEE;
    return m;
}

void loadMutation(const Bytes& file, bool intoRoot) {
    // Hands the helper two ways to use the format: a load with a table of 256 objects, and a save
    // of an object with set 3. The result of that save is ignored, because a graph from a damaged
    // file may be one the saver turns down.
    serLoadMutation(
        intoRoot, [&](SerMix* root) { return loadBytes(file, root, kTag, 256); },
        [](KxSerializer& ser, KxMemoryStream* out, KxObject* o) { ser.saveBinary(out, kTag, o, 3, nullptr); });
}

TEST_F(SerializerBinary, MutatedFilesLoadOrFailCleanly) {
    SerMix* m = buildMix();
    bool ok = false;
    const Bytes file = saveToBytes(m, 0, nullptr, &ok);
    ASSERT_TRUE(ok);
    // The source graph is removed first, so that anything alive during and after the mutations
    // comes from a load.
    serDeleteLive();
    ASSERT_TRUE(serLive().empty());
    {
        SerMix* back = loadAs<SerMix>(file);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->mTrailer, 0xC0FFEEu);
        EXPECT_EQ(back->mTarget.mpOwner, back->mAll->mLeaf);
        EXPECT_EQ(back->mList.getElement(0), back->mAll->mLeaf);
        serDeleteLive();
    }

    uint32_t rng = 12345;
    auto next = [&rng] {
        // A linear congruential generator with a fixed start, so each run makes the same
        // mutations. The shift drops the lowest bits, which repeat after very few steps in such a
        // generator.
        rng = rng * 1103515245u + 12345u;
        return rng >> 8;
    };
    int loads = 0;
    auto run = [&](const Bytes& f) {
        // Every second load goes into an existing root and the others have to create one, so both
        // paths meet all kinds of damage.
        loadMutation(f, (loads & 1) != 0);
        ++loads;
    };
    const size_t n = file.size();
    // Bit flips: every bit of the header and the first layout, then spread
    // over the rest of the file, the root's object word among them.
    const size_t section = objectSectionOffset(file);
    // Three parts: all 768 bits of the first 96 bytes, the 64 bits of the root's object word and
    // body size, and then steps of 7 to 25 bits over the rest, which keeps the number of loads
    // bounded.
    std::vector<size_t> bits;
    for (size_t bit = 0; bit < 96 * 8; ++bit) bits.push_back(bit);
    for (size_t bit = section * 8; bit < section * 8 + 64; ++bit) bits.push_back(bit);
    for (size_t bit = 96 * 8; bit < n * 8; bit += 7 + next() % 19) bits.push_back(bit);
    for (size_t bit : bits) {
        Bytes f = file;
        f[bit / 8] ^= uint8_t(1u << (bit % 8));
        run(f);
    }
    // Words overwritten with edge values, at aligned and unaligned places.
    for (size_t at = 0; at + 4 <= n; at += 13 + next() % 17)
        for (uint32_t v : {0u, 0xFFFFFFFFu, 0x7FFFu << 1, uint32_t(n)}) {
            // The four values are zero, all bits set, 0xFFFE, which is the null word, and the
            // file's own length, which is too large for an offset or size within it. The step of
            // 13 to 29 bytes makes the writes fall on odd places too.
            Bytes f = file;
            writeLe32(f, at, v);
            run(f);
        }
    // Truncations.
    for (size_t len = 0; len < n; len += len < 128 || len > n - 64 ? 1 : 29) run(Bytes(file.begin(), file.begin() + long(len)));
    // Inserted, repeated and removed blocks.
    for (int i = 0; i < 900; ++i) {
        Bytes f = file;
        const size_t at = next() % n;
        const size_t len = 1 + next() % 24;
        switch (i % 3) {
        case 0: {
            Bytes junk(len);
            for (uint8_t& b : junk) b = uint8_t(next());
            f.insert(f.begin() + long(at), junk.begin(), junk.end());
            break;
        }
        case 1: {
            // Near the end fewer than len bytes are left, so the copied block is cut to what the
            // file has. It is inserted in front of itself, which repeats a record or a part of
            // one.
            const size_t take = std::min(len, n - at);
            const Bytes block(f.begin() + long(at), f.begin() + long(at + take));
            f.insert(f.begin() + long(at), block.begin(), block.end());
            break;
        }
        default:
            // Removes up to len bytes, ending at the end of the file at the latest; everything
            // behind the gap moves up, and stored sizes no longer fit.
            f.erase(f.begin() + long(at), f.begin() + long(std::min(at + len, n)));
            break;
        }
        run(f);
    }
    // Guards the test itself: if the file shrank or a loop stopped early, far fewer mutations
    // would run without any of them failing.
    EXPECT_GT(loads, 3000);
    EXPECT_TRUE(serLive().empty());
}

} // namespace

TEST_F(SerializerBinary, ObjectsAnArrayDeletesOnResizeAreNotReachedAgain) {
    // A second record of the same member would resize the auto-deleting
    // array again and delete what the first one loaded (and what is embedded
    // in it or owned by it): only the last record loads, and a later
    // reference meets no deleted object.
    const uint16_t ref = uint16_t(KxPropertyNode::getElementSizeOf(PT_CLASSREF));
    const ZvsClass array{KxArray::DTI.getClassId(),
                         {{"mAutoDelete", PT_BOOL, 0, 1},
                          {"mpArray", PT_CLASSREF, PF_ARRAY, ref},
                          {"mpArray", PT_CLASSREF, PF_ARRAY, ref}}};
    const ZvsClass leaf{SerLeaf::DTI.getClassId(), {}};
    const ZvsClass curve{KxFCurve::DTI.getClassId(),
                         {{"mKeys", PT_CLASS, 0, uint16_t(KxPropertyNode::getElementSizeOf(PT_CLASS))}}};
    // The body of an array with the layout above: the flag, then one empty record for each of the
    // two mpArray entries.
    const Bytes emptyArray = element(Bytes{1}) + le32(0) + le32(0);
    const struct {
        const char* what;
        Bytes first;   // the element the first record loads
        Bytes later;   // the reference of the second record
        const KxDTI* expected;
    } cases[] = {
        {"the element", withBody(1, 1, {}), refTo(1, 1), &SerLeaf::DTI},
        {"an object embedded in it", withBody(1, 2, element(withBody(2, 0, emptyArray))), refTo(2, 0), &KxArray::DTI},
        {"an object it owns", withBody(1, 0, element(Bytes{1}) + le32(0) + le32(1) + withBody(2, 1, {})), refTo(2, 1),
         &SerLeaf::DTI},
    };
    for (const auto& c : cases) {
        // The flag, then the two records of the same member, each with one element. In the first
        // case the later record refers to index 1, which had its body in the first record; since
        // that record is not loaded, the reference must lead to a new SerLeaf and not to freed
        // memory.
        const Bytes body = element(Bytes{1}) + le32(1) + c.first + le32(1) + c.later;
        // The owner decides that the array owns its elements; the file's flag is not loaded.
        auto* owner = new KxArray;
        owner->mAutoDelete = true;
        auto* a = kxCast<KxArray>(loadBytes(zvsFile({array, leaf, curve}, withBody(0, 0, body)), owner));
        ASSERT_NE(a, nullptr) << c.what;
        ASSERT_EQ(a->getLength(), 1u) << c.what;
        // A new one, as for any object not met before.
        ASSERT_NE(a->getElement(0), nullptr) << c.what;
        EXPECT_EQ(a->getElement(0)->getDTI(), c.expected) << c.what;
        // a is the owner made above, and since mAutoDelete is set, its element is deleted with it.
        delete a;
    }
}
