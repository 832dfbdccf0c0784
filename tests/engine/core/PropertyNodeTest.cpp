/*
 * Runs KxPropertyNode through its type table, typed reads and writes, copies, conversions, object,
 * string and property members, counts, events and custom types. A test binds a node either to raw
 * storage with initField or to an owner with plain functions through initAccessor, picks the
 * element with mIndex, then compares the bytes around it and the call counters that the owner
 * recorded. The copy tests are driven by the rows of kRows, while the last group takes its
 * expectations from kxValueType instead. The custom type tests share one process-wide registry:
 * gPairType has to hold slot 0, and the twins have to be registered before the test that fills the
 * remaining slots.
 */
#include "engine/core/KxPropertyNode.h"

#include "engine/core/KxCurve.h"
#include "engine/core/KxDTI.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxValueType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Reflected classes for the "class" member tests: the subclass is larger.
class PropNodeTestThing : public KxObject {
    KX_DECLARE_CLASS(PropNodeTestThing, KxObject)
public:
    // Set to a known value before a class copy into a field, so that an overwritten embedded
    // object would show.
    int32_t mTag = 0;
};

class PropNodeTestWideThing : public PropNodeTestThing {
    KX_DECLARE_CLASS(PropNodeTestWideThing, PropNodeTestThing)
public:
    // The extra 36 bytes make the instance size differ from the base class, so walking an array of
    // these with the base size would land inside an element instead of on the next one.
    int32_t mMore[9] = {};
};

KX_IMPLEMENT_CLASS(PropNodeTestThing, KxObject)
KX_IMPLEMENT_CLASS(PropNodeTestWideThing, PropNodeTestThing)

namespace {

// Returns the bit pattern of a float. The memcpy avoids reading a float through an integer
// pointer, which the aliasing rules forbid; 1.0f gives 0x3F800000.
uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// ---- accessor owner: three elements of raw storage at a given stride -------

struct Store {
    // Element i starts at i * stride, packed from the front, so whatever lies behind 3 * stride
    // stays as a guard area. The alignment keeps elements with a stride that is a multiple of 16
    // aligned too.
    alignas(16) uint8_t bytes[3 * 256];
    size_t stride = 0;
    // The answer of storeCount. Tests lower it to 0 to make an accessor array look empty.
    uint32_t count = 3;
    int gets = 0, sets = 0;
    // ~0u means that the function has not run yet, which differs from the valid indices 0 to 2.
    uint32_t getIndex = ~0u, setIndex = ~0u;
    // Cleared by getValue at the first misaligned scratch buffer and never set again, so one bad
    // call during a test is enough to show.
    bool scratchAligned = true;
};

// Getter for scalar types, which return their value directly instead of through a buffer. The
// memcpy lets T be read at whatever address i * stride yields.
template <class T>
T getT(void* o, uint32_t i) {
    // The owner pointer arrives untyped, so a node that uses these functions has to be bound to a
    // Store and nothing else.
    auto* s = static_cast<Store*>(o);
    ++s->gets;
    s->getIndex = i;
    T v;
    std::memcpy(&v, s->bytes + i * s->stride, sizeof(T));
    return v;
}

// Setter counterpart of getT. It records the index it was given, so a test can tell a call with
// the wrong element from a missing call.
template <class T>
void setT(void* o, T v, uint32_t i) {
    auto* s = static_cast<Store*>(o);
    ++s->sets;
    s->setIndex = i;
    std::memcpy(s->bytes + i * s->stride, &v, sizeof(T));
}

// Hands the value out through the scratch buffer.
const void* getValue(void* o, void* scratch, uint32_t i) {
    auto* s = static_cast<Store*>(o);
    ++s->gets;
    s->getIndex = i;
    // Vector and matrix values pass through this buffer, so it is expected on a 16-byte boundary.
    if (reinterpret_cast<uintptr_t>(scratch) % 16 != 0) s->scratchAligned = false;
    // Copies one whole stride, so the caller's scratch buffer has to hold at least one element of
    // the type under test.
    std::memcpy(scratch, s->bytes + i * s->stride, s->stride);
    return scratch;
}

// Hands out a pointer into the owner's own storage.
const void* getValueInPlace(void* o, void*, uint32_t i) {
    // The scratch parameter is ignored on purpose: a node that read its own buffer instead of the
    // returned pointer would get the wrong value.
    auto* s = static_cast<Store*>(o);
    ++s->gets;
    s->getIndex = i;
    return s->bytes + i * s->stride;
}

// Takes the value by address and stores a full stride, padding included. Padding bytes in the
// store are therefore whatever the node's temporary held, which is why some fixups ignore them.
void setValue(void* o, const void* v, uint32_t i) {
    auto* s = static_cast<Store*>(o);
    ++s->sets;
    s->setIndex = i;
    std::memcpy(s->bytes + i * s->stride, v, s->stride);
}

uint32_t storeCount(void* o) { return static_cast<Store*>(o)->count; }

// ---- the type table ----------------------------------------------------------

enum class Copy { No, Yes, Special };
// Selects which get and set functions setupMember installs. The choice has to match the signature
// used for the type, because kxPropFn turns them all into the one type KxPropFn and the compiler
// no longer checks the match.
enum class Acc { Value, U8, U16, U32, U64, F32, F64 };

using Xfer = void (*)(const KxPropertyNode& dst, const KxPropertyNode& src);
// Adjusts the expected element words: what a copy writes differently from
// the source (w words), what it keeps of the destination, what is padding.
using Fixup = void (*)(uint32_t* expected, const uint32_t* before, bool* ignore);

// Word 3, bytes 12 to 15, is w. A copy writes it as zero whatever the source held.
void fixVector3(uint32_t* e, const uint32_t*, bool*) { e[3] = 0; }
// Two vectors back to back: words 3 and 7 are their w parts.
void fixPair(uint32_t* e, const uint32_t*, bool*) { e[3] = e[7] = 0; }
// Two vectors with a zeroed w, then one copied float in word 8. Words 9 to 11 are padding and may
// hold anything.
void fixCapsule(uint32_t* e, const uint32_t*, bool* ig) {
    e[3] = e[7] = 0;
    ig[9] = ig[10] = ig[11] = true;
}
void fixTriangle(uint32_t* e, const uint32_t*, bool*) { e[3] = e[7] = e[11] = 0; }
// Words 0 to 18 are carried unchanged, and just the last word, the w of the trailing vector, is
// cleared.
void fixObb(uint32_t* e, const uint32_t*, bool*) { e[19] = 0; }
// Word indices within the 160-byte value. The listed words end up zero; words 30 and 31 are
// padding, so they are left out of the comparison.
void fixRect3dCollision(uint32_t* e, const uint32_t*, bool* ig) {
    for (int w : {3, 7, 11, 15, 23, 27, 35, 39}) e[w] = 0;
    ig[30] = ig[31] = true;
}
// The one fixup that needs the destination's old contents. Of each stored row the first two floats
// are copied, the third becomes 0, 0 and 1, and the fourth, words 3, 7 and 11, keeps what the
// destination held.
void fixMatrix33(uint32_t* e, const uint32_t* before, bool*) {
    e[2] = e[6] = 0;
    e[10] = bitsOf(1.0f);
    e[3] = before[3];
    e[7] = before[7];
    e[11] = before[11];
}
// Leaves bytes 12 to 15, 44 to 47 and 76 to 79 of the stored node uncompared. The other bytes must
// arrive exactly as in the source.
void fixProperty(uint32_t*, const uint32_t*, bool* ig) { ig[3] = ig[11] = ig[19] = true; }

// One expected row per type code. The table test checks the first columns, and checkCopy uses the
// rest to build and judge a copy.
struct TypeRow {
    uint16_t code;
    const char* name;
    uint32_t fileSize;   // the size column
    // Zero means that the table test makes no claim about the stride; setupMember then uses 16 so
    // that there is still an element to guard.
    size_t stride;       // in memory
    // No must leave the destination alone, Yes goes through checkCopy, and Special marks types
    // whose copy depends on the kind of member and is tested separately.
    Copy copy;
    Acc acc;
    // Null where the type has no typed pair to test, in which case just copyValue is checked.
    Xfer xfer;           // the type's typed get and set
    // Null means that the copied element must equal the source byte for byte.
    Fixup fix;
};

// Rows stand in ascending code order without gaps up to the 128 row, because the table test counts
// along with them. Spelling and case of the names are part of the expectation, as in "Plane" and
// "ellpsoid". File size and stride are separate facts: "string" has 4 and sizeof(KxString),
// "rect3d" has 0 and 32.
const TypeRow kRows[] = {
    {0, "undefined", 0, 0, Copy::No, Acc::Value, nullptr, nullptr},
    {1, "class", 4, 0, Copy::Special, Acc::Value, nullptr, nullptr},
    {2, "classref", 4, sizeof(void*), Copy::No, Acc::Value, nullptr, nullptr},
    {3, "bool", 1, 1, Copy::Yes, Acc::U8, [](auto& d, auto& s) { d.setU8(s.getU8()); }, nullptr},
    {4, "u8", 1, 1, Copy::Yes, Acc::U8, [](auto& d, auto& s) { d.setU8(s.getU8()); }, nullptr},
    {5, "u16", 2, 2, Copy::Yes, Acc::U16, [](auto& d, auto& s) { d.setU16(s.getU16()); }, nullptr},
    {6, "u32", 4, 4, Copy::Yes, Acc::U32, [](auto& d, auto& s) { d.setU32(s.getU32()); }, nullptr},
    {7, "u64", 8, 8, Copy::Yes, Acc::U64, [](auto& d, auto& s) { d.setU64(s.getU64()); }, nullptr},
    {8, "s8", 1, 1, Copy::Yes, Acc::U8, [](auto& d, auto& s) { d.setU8(s.getU8()); }, nullptr},
    {9, "s16", 2, 2, Copy::Yes, Acc::U16, [](auto& d, auto& s) { d.setU16(s.getU16()); }, nullptr},
    {10, "s32", 4, 4, Copy::Yes, Acc::U32, [](auto& d, auto& s) { d.setU32(s.getU32()); }, nullptr},
    {11, "s64", 8, 8, Copy::Yes, Acc::U64,
     [](auto& d, auto& s) {
         // Goes in as two halves, so that the s64 row covers setU64Parts while the u64 row covers
         // the plain setter.
         const uint64_t v = s.getU64();
         d.setU64Parts(static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32));
     },
     nullptr},
    {12, "f32", 4, 4, Copy::Yes, Acc::F32, [](auto& d, auto& s) { d.setF32(s.getF32()); }, nullptr},
    {13, "f64", 8, 8, Copy::Yes, Acc::F64, [](auto& d, auto& s) { d.setDouble(s.getF64()); }, nullptr},
    {14, "string", 4, sizeof(KxString), Copy::Special, Acc::Value, nullptr, nullptr},
    {15, "color", 4, 4, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         // A colour moves as four separate bytes, not as one u32.
         uint8_t c[4];
         s.getColor(c);
         d.setColor(c);
     },
     nullptr},
    {16, "point", 8, 8, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         point v;
         s.getValue8(&v);
         d.setValue8(&v);
     },
     nullptr},
    {17, "size", 8, 8, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         ::size v;
         s.getValue8(&v);
         d.setValue8(&v);
     },
     nullptr},
    {18, "rect", 16, 16, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         // Reads through the type's own getter but writes through the general 16-byte setter, so
         // both paths have to agree on the layout.
         rect v;
         s.getRect(&v);
         d.setValue16(&v);
     },
     nullptr},
    {19, "matrix44", 64, 64, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         matrix44 m;
         s.getMatrix(&m);
         d.setMatrix(m);
     },
     nullptr},
    {20, "vector3", 16, 16, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         vector3 v;
         s.getVector3B(&v);
         d.setVector3(v);
     },
     fixVector3},
    {21, "vector4", 16, 16, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         vector4 v;
         s.getVector4(&v);
         d.setVector4(v);
     },
     nullptr},
    {22, "quaternion", 16, 16, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         // Quaternions share the vector4 operations and keep their fourth component, hence no
         // fixup.
         vector4 v;
         s.getVector4(&v);
         d.setVector4(v);
     },
     nullptr},
    {23, "property", 40, sizeof(KxPropertyNode), Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         // The value moved here is itself a property node, copied as plain data by this pair.
         KxPropertyNode v;
         s.getProperty(&v);
         d.setProperty(v);
     },
     fixProperty},
    {24, "event", 0, 0, Copy::No, Acc::Value, nullptr, nullptr},
    {25, "group", 0, 0, Copy::No, Acc::Value, nullptr, nullptr},
    {26, "pagebegin", 0, 0, Copy::No, Acc::Value, nullptr, nullptr},
    {27, "pageend", 0, 0, Copy::No, Acc::Value, nullptr, nullptr},
    {28, "event32", 0, 0, Copy::No, Acc::Value, nullptr, nullptr},
    {29, "array", 0, 0, Copy::No, Acc::Value, nullptr, nullptr},
    {30, "propertylist", 0, 0, Copy::No, Acc::Value, nullptr, nullptr},
    {31, "groupend", 0, 0, Copy::No, Acc::Value, nullptr, nullptr},
    {32, "cstring", 4, sizeof(char*), Copy::Special, Acc::Value, nullptr, nullptr},
    {33, "time", 8, 8, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         int64_t t;
         s.getValue8(&t);
         d.setValue8(&t);
     },
     nullptr},
    {34, "float2", 8, 8, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         vector2 v;
         s.getValue8(&v);
         d.setValue8(&v);
     },
     nullptr},
    {35, "float3", 12, 12, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         float3 v;
         s.getFloat3(&v);
         d.setFloat3(v);
     },
     nullptr},
    {36, "float4", 16, 16, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         vector4 v;
         s.getFloat4(&v);
         d.setValue16(&v);
     },
     nullptr},
    {37, "float3x3", 36, 36, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         // The in-between value is a full 4x4 matrix, but just nine floats may reach the
         // destination. The guard checks in checkCopy catch a setter that writes all sixteen.
         matrix44 m;
         s.getMatrix(&m);
         d.setMatrix(m);
     },
     nullptr},
    {38, "float4x3", 48, 48, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         matrix44 m;
         s.getMatrix(&m);
         d.setMatrix(m);
     },
     nullptr},
    {39, "float4x4", 64, 64, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         matrix44 m;
         s.getMatrix44(&m);
         d.setMatrix44(m);
     },
     nullptr},
    {40, "easecurve", 8, 8, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         easecurve v;
         s.getValue8(&v);
         d.setValue8(&v);
     },
     nullptr},
    {41, "line", 32, 32, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         // Line, linesegment and ray share the pair operations, each of which clears the w of both
         // vectors.
         vector3 v[2];
         s.getVector3Pair(v);
         d.setVector3Pair(v);
     },
     fixPair},
    {42, "linesegment", 32, 32, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         vector3 v[2];
         s.getVector3Pair(v);
         d.setVector3Pair(v);
     },
     fixPair},
    {43, "ray", 32, 32, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         vector3 v[2];
         s.getVector3Pair(v);
         d.setVector3Pair(v);
     },
     fixPair},
    {44, "Plane", 16, 16, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         // Read with the raw 16-byte getter and written by setPlane; all four floats survive,
         // unlike a vector3 of the same size.
         Plane p;
         s.getValue16(&p);
         d.setPlane(p);
     },
     nullptr},
    {45, "sphere", 16, 16, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         sphere v;
         s.getValue16(&v);
         d.setValue16(&v);
     },
     nullptr},
    {46, "capsule", 48, 48, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         capsule v;
         s.getCapsule(&v);
         d.setCapsule(v);
     },
     fixCapsule},
    {47, "aabb", 32, 32, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         // There is no separate setter in this pair: what getAABB hands out is stored by
         // setVector3Pair.
         vector3 v[2];
         s.getAABB(v);
         d.setVector3Pair(v);
     },
     fixPair},
    {48, "obb", 80, 80, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         obb v;
         s.getOBB(&v);
         d.setOBB(v);
     },
     fixObb},
    {49, "cylinder", 48, 48, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         // A cylinder is moved through the capsule operations and so follows the same zero and
         // padding rules.
         capsule v;
         s.getCapsule(&v);
         d.setCapsule(v);
     },
     fixCapsule},
    {50, "triangle", 48, 48, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         triangle v;
         s.getTriangle(&v);
         d.setTriangle(v);
     },
     fixTriangle},
    {51, "cone", 32, 32, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         cone v;
         s.getValue32(&v);
         d.setValue32(&v);
     },
     nullptr},
    {52, "torus", 32, 32, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         torus v;
         s.getValue32(&v);
         d.setValue32(&v);
     },
     nullptr},
    {53, "ellpsoid", 32, 32, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         // Uses the box getter and the pair setter, so the last word of each half ends as zero.
         vector3 v[2];
         s.getAABB(v);
         d.setVector3Pair(v);
     },
     fixPair},
    {54, "range", 8, 8, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         range r;
         s.getRangeB(&r);
         d.setValue8(&r);
     },
     nullptr},
    {55, "rangef", 8, 8, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         rangef r;
         s.getRangeF(&r);
         d.setValue8(&r);
     },
     nullptr},
    {56, "rangeu16", 4, 4, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         // Start and length are two 16-bit halves, so the four-byte setColor can store the whole
         // range.
         rangeu16 r;
         s.getRangeU16(&r);
         d.setColor(&r);
     },
     nullptr},
    {57, "hermitecurve", 64, 64, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         hermitecurve h;
         s.getHermiteCurve(&h);
         d.setHermiteCurve(h);
     },
     nullptr},
    {58, "enumlist", 0, 0, Copy::No, Acc::Value, nullptr, nullptr},
    {59, "float3x4", 48, 48, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         matrix44 m;
         s.getMatrix(&m);
         d.setMatrix(m);
     },
     nullptr},
    {60, "linesegment4", 96, 96, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         linesegment4 v;
         s.getLineSegment4(&v);
         d.setValue96(&v);
     },
     nullptr},
    {61, "aabb4", 96, 96, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         aabb4 v;
         s.getAABB4(&v);
         d.setValue96(&v);
     },
     nullptr},
    {62, "oscillator", 4, sizeof(KxOscillator), Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         // The file size column says 4 although the value in memory is a whole KxOscillator, and
         // the copy has to carry all of it.
         KxOscillator v;
         s.getOscillator(&v);
         d.setOscillator(v);
     },
     nullptr},
    {63, "variable", 4, 8, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         KxVariable v;
         s.getVariable(&v);
         d.setVariable(v);
     },
     nullptr},
    {64, "vector2", 8, 8, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         vector2 v;
         s.getVector2(&v);
         d.setVector2(v);
     },
     nullptr},
    {65, "matrix33", 48, 48, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         // The round trip through a 4x4 matrix loses the third and fourth float of each stored
         // row; fixMatrix33 describes what the destination gets in their place.
         matrix44 m;
         s.getMatrix(&m);
         d.setMatrix(m);
     },
     fixMatrix33},
    {66, "rect3d_xz", 0, 48, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         rect3d_xz v;
         s.getRect3dXZ(&v);
         d.setRect3dXZ(v);
     },
     nullptr},
    {67, "rect3d", 0, 32, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         rect3d v;
         s.getRect3d(&v);
         d.setRect3d(v);
     },
     nullptr},
    {68, "rect3d_collision", 0, 160, Copy::Yes, Acc::Value,
     [](auto& d, auto& s) {
         rect3d_collision v;
         s.getRect3dCollision(&v);
         d.setRect3dCollision(v);
     },
     fixRect3dCollision},
    {128, "custom", 4, sizeof(void*), Copy::Special, Acc::Value, nullptr, nullptr},
};

TEST(PropertyNodeTypes, TableOfNamesSizesAndStrides) {
    // Counts along with the codes, so a missing, repeated or misplaced row fails at the first
    // wrong entry. The 128 row lies outside the counted range and is skipped.
    uint16_t next = 0;
    for (const TypeRow& r : kRows) {
        SCOPED_TRACE(r.name);
        if (r.code < PT_TYPE_COUNT) {
            EXPECT_EQ(r.code, next++);   // every code of the table has a row
        }
        // Name to code and code to name are checked on the same row, which also proves that no two
        // rows share a name.
        EXPECT_STREQ(KxPropertyNode::getTypeNameOf(r.code), r.name);
        EXPECT_EQ(KxPropertyNode::getTypeCode(r.name), r.code);
        EXPECT_EQ(KxPropertyNode::getElementSizeOf(r.code), r.fileSize);
        // The member versions are asked on a node that has nothing but its type set, so they may
        // not depend on a bound value.
        KxPropertyNode n;
        n.mType = r.code;
        EXPECT_STREQ(n.getTypeName(), r.name);
        EXPECT_EQ(n.getElementSize(), r.fileSize);
        if (r.stride != 0) {
            EXPECT_EQ(KxPropertyNode::getStrideOf(r.code), r.stride);
        }
    }
    // Fails when the engine gains a type code that has no row here.
    EXPECT_EQ(next, PT_TYPE_COUNT);
}

TEST(PropertyNodeTypes, NamesAreExactAndCodesOutsideTheTableAreSafe) {
    EXPECT_EQ(KxPropertyNode::getTypeCode("vector3"), 20);
    // Case, a trailing blank and the empty string all count. Each miss yields 0, the same code as
    // "undefined", so a caller can't tell a failed lookup from that name.
    for (const char* name : {"Vector3", "VECTOR3", "plane", "Ellpsoid", "vector3 ", "", "Custom"})
        EXPECT_EQ(KxPropertyNode::getTypeCode(name), 0) << name;
    EXPECT_EQ(KxPropertyNode::getTypeCode(nullptr), 0);
    // Codes in the gap between the last table entry and 128 read as "undefined" with no size and
    // no stride.
    for (uint16_t code : {69, 100, 127}) {
        EXPECT_STREQ(KxPropertyNode::getTypeNameOf(code), "undefined");
        EXPECT_EQ(KxPropertyNode::getElementSizeOf(code), 0u);
        EXPECT_EQ(KxPropertyNode::getStrideOf(code), 0u);
    }
    // Above 128 the name is "custom" whatever the code, but the size is 0, while 128 itself
    // reports 4.
    for (uint16_t code : {129, 143, 200, 0xFFFF}) {
        EXPECT_STREQ(KxPropertyNode::getTypeNameOf(code), "custom");
        EXPECT_EQ(KxPropertyNode::getElementSizeOf(code), 0u);
    }
}

// ---- copying every type, through copyValue and through its typed ops -------

enum class Mode { Field, Accessor };
// CopyValue is the generic copy by type code; TypedOps calls the row's own get and set. Both must
// leave the same bytes.
enum class Via { CopyValue, TypedOps };

// In field mode the node points into this object's own store, so a Member must stay where it is
// after setupMember. Snapshots are taken of the Store alone for that reason.
struct Member {
    Store store;
    KxPropertyNode node;
};

// Fills the whole buffer, binds the node in the wanted mode and selects element 1. Source and
// destination get different patterns, so a write that did not happen can be told from one that
// did.
void setupMember(Member& m, const TypeRow& r, Mode mode, bool source) {
    m.store.stride = r.stride ? r.stride : 16;
    for (size_t i = 0; i < sizeof(m.store.bytes); i += 4) {
        // Word k of a source holds the float k + 2: for vector3, element 1 starts at byte 16, word
        // 4, and reads 6, 7, 8, 9. Those non-zero floats make a cleared w visible. The destination
        // is 0xEE in each byte.
        const uint32_t w = source ? bitsOf(static_cast<float>(i / 4 + 2)) : 0xEEEEEEEEu;
        std::memcpy(m.store.bytes + i, &w, 4);
    }
    if (mode == Mode::Field) {
        // A field array carries its count of 3 in the node itself; the accessor branch below gets
        // it by calling storeCount.
        m.node.initField(nullptr, r.code, "m", m.store.bytes, PF_ARRAY, 3);
    } else {
        // The by-address pair is the default, and scalar types replace both functions together.
        KxPropFn get = kxPropFn(&getValue), set = kxPropFn(&setValue);
        switch (r.acc) {
        case Acc::U8: get = kxPropFn(&getT<uint8_t>), set = kxPropFn(&setT<uint8_t>); break;
        case Acc::U16: get = kxPropFn(&getT<uint16_t>), set = kxPropFn(&setT<uint16_t>); break;
        case Acc::U32: get = kxPropFn(&getT<uint32_t>), set = kxPropFn(&setT<uint32_t>); break;
        case Acc::U64: get = kxPropFn(&getT<uint64_t>), set = kxPropFn(&setT<uint64_t>); break;
        case Acc::F32: get = kxPropFn(&getT<float>), set = kxPropFn(&setT<float>); break;
        case Acc::F64: get = kxPropFn(&getT<double>), set = kxPropFn(&setT<double>); break;
        case Acc::Value: break;
        }
        m.node.initAccessor(&m.store, r.code, "m", get, set, PF_ARRAY, &storeCount, nullptr);
    }
    // The middle element leaves a neighbour on each side to show a wrong offset.
    m.node.mIndex = 1;
}

// Copies element 1 from src to dst, then checks in turn the source, the destination's neighbours,
// the copied element and, for accessors, the calls made.
void checkCopy(const TypeRow& r, Mode mode, Via via) {
    Member src, dst;
    setupMember(src, r, mode, true);
    setupMember(dst, r, mode, false);
    // Taken after setup and before the copy, because some fixups keep destination bytes that can't
    // be recovered later.
    Store before = dst.store;
    const Store srcBefore = src.store;
    if (via == Via::CopyValue) KxPropertyNode::copyValue(dst.node, src.node);
    else r.xfer(dst.node, src.node);

    const size_t st = dst.store.stride;
    EXPECT_EQ(std::memcmp(src.store.bytes, srcBefore.bytes, sizeof(src.store.bytes)), 0) << "source written";
    // Element 0 and everything behind element 1 must be unchanged. For float3x3 with a stride of
    // 36 these are bytes 0 to 35 and 72 to 767.
    EXPECT_EQ(std::memcmp(dst.store.bytes, before.bytes, st), 0) << "element 0 written";
    EXPECT_EQ(std::memcmp(dst.store.bytes + 2 * st, before.bytes + 2 * st, sizeof(dst.store.bytes) - 2 * st), 0)
        << "written past element 1";

    const uint8_t* got = dst.store.bytes + st;
    if (r.copy == Copy::No) {
        EXPECT_EQ(std::memcmp(got, before.bytes + st, st), 0) << "a type that is not copied was written";
        // For types that are not copied, the getter must not even be called, so the source owner
        // sees no side effect.
        if (mode == Mode::Accessor) {
            EXPECT_EQ(src.store.gets, 0);
            EXPECT_EQ(dst.store.sets, 0);
        }
        return;
    }
    // Starts from the source element as it is; the row's fixup then changes the places where a
    // copy is meant to differ.
    std::vector<uint8_t> expected(src.store.bytes + st, src.store.bytes + 2 * st);
    std::vector<bool> ignoreByte(st, false);
    if (r.fix) {
        std::vector<uint32_t> e(st / 4), b(st / 4);
        // One flag per word, enough for 64 words or 256 bytes, the largest element the store can
        // hold three of.
        bool ignore[64] = {};
        // Works in whole words. The rows that have a fixup are the wider types; for a 48-byte
        // capsule this is twelve words.
        std::memcpy(e.data(), expected.data(), st / 4 * 4);
        std::memcpy(b.data(), before.bytes + st, st / 4 * 4);
        r.fix(e.data(), b.data(), ignore);
        std::memcpy(expected.data(), e.data(), st / 4 * 4);
        // Each word flag covers its four bytes, so flag 9 excludes bytes 36 to 39.
        for (size_t i = 0; i < st; ++i) ignoreByte[i] = ignore[i / 4];
    }
    for (size_t i = 0; i < st; ++i) {
        if (ignoreByte[i]) continue;
        EXPECT_EQ(got[i], expected[i]) << "byte " << i;
    }
    if (mode == Mode::Accessor) {
        EXPECT_EQ(src.store.getIndex, 1u);
        EXPECT_EQ(dst.store.setIndex, 1u);
        // One copy means exactly one setter call. Getter calls are not counted here, just the
        // index they used.
        EXPECT_EQ(dst.store.sets, 1);
        EXPECT_TRUE(src.store.scratchAligned);
    }
}

TEST(PropertyNodeCopy, EveryTypeAtArrayIndexOneFollowsTheCopiedColumn) {
    for (const TypeRow& r : kRows) {
        // Class, string, cstring and custom have their own tests further down, since their result
        // depends on fields versus accessors.
        if (r.copy == Copy::Special) continue;
        for (Mode mode : {Mode::Field, Mode::Accessor}) {
            SCOPED_TRACE(std::string(r.name) + (mode == Mode::Field ? " field" : " accessor"));
            checkCopy(r, mode, Via::CopyValue);
            if (r.xfer) checkCopy(r, mode, Via::TypedOps);
        }
    }
}

TEST(PropertyNodeCopy, DifferentTypesCopyNothing) {
    // The two types have the same width, so a copy by size alone would succeed. It must be refused
    // in both directions because the codes differ.
    uint8_t u = 200;
    int8_t s = -5;
    KxPropertyNode nu, ns;
    nu.initField(nullptr, PT_U8, "u", &u, 0);
    ns.initField(nullptr, PT_S8, "s", &s, 0);
    KxPropertyNode::copyValue(ns, nu);
    KxPropertyNode::copyValue(nu, ns);
    EXPECT_EQ(u, 200);
    EXPECT_EQ(s, -5);
}

// ---- element access ---------------------------------------------------------

TEST(PropertyNodeAccess, SingleMembersUseElementZero) {
    uint32_t field[2] = {11, 22};
    KxPropertyNode f;
    f.initField(nullptr, PT_U32, "f", field, 0);
    f.mIndex = 1;   // ignored for a single member
    EXPECT_EQ(f.getU32(), 11u);
    f.setU32(33);
    EXPECT_EQ(field[0], 33u);
    EXPECT_EQ(field[1], 22u);

    Store st;
    st.stride = 4;
    const uint32_t v = 77;
    std::memcpy(st.bytes, &v, 4);
    KxPropertyNode a;
    a.initAccessor(&st, PT_U32, "a", kxPropFn(&getT<uint32_t>), kxPropFn(&setT<uint32_t>), 0, nullptr, nullptr);
    // Without PF_ARRAY the functions must be handed index 0, although mIndex says 2 and the store
    // does have such an element.
    a.mIndex = 2;
    EXPECT_EQ(a.getU32(), 77u);
    EXPECT_EQ(st.getIndex, 0u);
    a.setU32(5);
    EXPECT_EQ(st.setIndex, 0u);

    // A getter may hand out its own storage instead of the scratch buffer.
    st.stride = 16;
    const vector4 stored{1, 2, 3, 4};
    std::memcpy(st.bytes + 16, &stored, 16);
    KxPropertyNode g;
    g.initAccessor(&st, PT_VECTOR4, "g", kxPropFn(&getValueInPlace), kxPropFn(&setValue), PF_ARRAY, &storeCount,
                   nullptr);
    g.mIndex = 1;
    vector4 out{};
    g.getVector4(&out);
    // The 4 can only come from the pointer the getter returned, as that getter leaves the scratch
    // buffer alone.
    EXPECT_EQ(out.w, 4.0f);
    EXPECT_EQ(st.getIndex, 1u);
}

TEST(PropertyNodeAccess, UnreachableElementsAreNeitherReadNorWritten) {
    uint32_t field[3] = {1, 2, 0xABCD};   // the third word guards past a two-element array
    KxPropertyNode f;
    // The array is declared one shorter than the storage, so index 2 is out of range for the node
    // and yet harmless for the test to look at.
    f.initField(nullptr, PT_U32, "f", field, PF_ARRAY, 2);
    f.mIndex = 2;
    // Reading past the count gives 0 and writing past it does nothing. Lowering mIndex to 1
    // afterwards makes the node usable again.
    EXPECT_EQ(f.getU32(), 0u);
    f.setU32(99);
    EXPECT_EQ(field[2], 0xABCDu);
    f.mIndex = 1;
    EXPECT_EQ(f.getU32(), 2u);

    KxPropertyNode none;
    none.initField(nullptr, PT_VECTOR3, "none", nullptr, 0);
    vector3 v{7, 7, 7, 7};
    // With no storage the getter leaves the output as it was: v still holds 7, it is not zeroed.
    none.getVector3(&v);
    none.setVector3(v);
    EXPECT_EQ(v.x, 7.0f);

    KxPropertyNode bare;
    // No owner, no getter and no setter: reads give zero and writes do nothing, which half-filled
    // nodes rely on.
    bare.initAccessor(nullptr, PT_F64, "bare", nullptr, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(bare.getF64(), 0.0);
    bare.setF64(1.0);
    EXPECT_EQ(bare.getInteger(), 0);
}

TEST(PropertyNodeAccess, VectorPartsHandOutAndStoreWAsZero) {
    // One value type with its size in floats, the indices that have to read and store as zero, and
    // the getter and setter under test behind a common signature.
    struct Row {
        const char* name;
        size_t words;
        std::vector<int> wWords;
        std::vector<int> skip;   // padding that no copy needs to carry
        void (*get)(const KxPropertyNode&, void*);
        void (*set)(const KxPropertyNode&, const void*);
    };
    const Row rows[] = {
        {"vector3", 4, {3}, {}, [](auto& n, void* o) { n.getVector3(static_cast<vector3*>(o)); },
         [](auto& n, const void* i) { n.setVector3(*static_cast<const vector3*>(i)); }},
        {"pair", 8, {3, 7}, {}, [](auto& n, void* o) { n.getVector3Pair(static_cast<vector3*>(o)); },
         [](auto& n, const void* i) { n.setVector3Pair(static_cast<const vector3*>(i)); }},
        {"aabb", 8, {3, 7}, {}, [](auto& n, void* o) { n.getAABB(static_cast<vector3*>(o)); },
         [](auto& n, const void* i) { n.setVector3Pair(static_cast<const vector3*>(i)); }},
        {"capsule", 12, {3, 7}, {9, 10, 11}, [](auto& n, void* o) { n.getCapsule(static_cast<capsule*>(o)); },
         [](auto& n, const void* i) { n.setCapsule(*static_cast<const capsule*>(i)); }},
        {"triangle", 12, {3, 7, 11}, {}, [](auto& n, void* o) { n.getTriangle(static_cast<triangle*>(o)); },
         [](auto& n, const void* i) { n.setTriangle(*static_cast<const triangle*>(i)); }},
        {"obb", 20, {19}, {}, [](auto& n, void* o) { n.getOBB(static_cast<obb*>(o)); },
         [](auto& n, const void* i) { n.setOBB(*static_cast<const obb*>(i)); }},
        {"rect3d_collision", 40, {3, 7, 11, 15, 23, 27, 35, 39}, {30, 31},
         [](auto& n, void* o) { n.getRect3dCollision(static_cast<rect3d_collision*>(o)); },
         [](auto& n, const void* i) { n.setRect3dCollision(*static_cast<const rect3d_collision*>(i)); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Four floats more than the largest row, which needs 40, so that there is a word behind
        // each value to check.
        alignas(16) float stored[44], io[44];
        auto isW = [&](size_t w) { return std::find(r.wWords.begin(), r.wWords.end(), int(w)) != r.wWords.end(); };
        auto isSkip = [&](size_t w) { return std::find(r.skip.begin(), r.skip.end(), int(w)) != r.skip.end(); };
        KxPropertyNode n;
        // The type code is 0 on purpose: these typed operations work on the address and must not
        // need the node to name their type.
        n.initField(nullptr, 0, "v", stored, 0);

        // Stored and output floats start with different values, so after the read 5 means copied,
        // 0 means cleared and 7 means left alone.
        for (float& f : stored) f = 5.0f;
        for (float& f : io) f = 7.0f;
        r.get(n, io);
        for (size_t w = 0; w < r.words; ++w) {
            if (isSkip(w)) continue;
            EXPECT_EQ(io[w], isW(w) ? 0.0f : 5.0f) << "get word " << w;
        }

        // Now the other way round: 9 marks storage that the setter did not touch, and the w in the
        // input is 5, so a zero must come from the setter.
        for (float& f : stored) f = 9.0f;
        for (float& f : io) f = 5.0f;
        r.set(n, io);
        for (size_t w = 0; w < r.words; ++w) {
            if (isSkip(w)) continue;
            EXPECT_EQ(stored[w], isW(w) ? 0.0f : 5.0f) << "set word " << w;
        }
        EXPECT_EQ(stored[r.words], 9.0f) << "written past the value";
    }
}

TEST(PropertyNodeAccess, U64PartsJoinLowAndHigh) {
    uint64_t field = 0;
    KxPropertyNode f;
    f.initField(nullptr, PT_U64, "f", &field, 0);
    // The low half comes first: 0x89ABCDEF and 0x01234567 join to 0x0123456789ABCDEF.
    f.setU64Parts(0x89ABCDEFu, 0x01234567u);
    EXPECT_EQ(field, 0x0123456789ABCDEFull);

    Store st;
    st.stride = 8;
    KxPropertyNode a;
    a.initAccessor(&st, PT_U64, "a", kxPropFn(&getT<uint64_t>), kxPropFn(&setT<uint64_t>), 0, nullptr, nullptr);
    // An accessor gets the two halves as one joined value in a single setter argument. A high half
    // with its top bit set catches a signed shift or extension.
    a.setU64Parts(0xFFFFFFFFu, 0x80000000u);
    EXPECT_EQ(a.getU64(), 0x80000000FFFFFFFFull);
}

TEST(PropertyNodeAccess, GetF32ReadsAccessorArraysOnlyWhenACountGetterReportsElements) {
    Store st;
    st.stride = 4;
    const float v = 2.5f;
    // Byte 8 is element 2 at a stride of 4.
    std::memcpy(st.bytes + 8, &v, 4);
    KxPropertyNode a;
    // An array flag without a count getter. getF32 then treats the array as empty and must not
    // call the getter, while getF32Simple makes no such check and reads element 2.
    a.initAccessor(&st, PT_F32, "a", kxPropFn(&getT<float>), kxPropFn(&setT<float>), PF_ARRAY, nullptr, nullptr);
    a.mIndex = 2;
    EXPECT_EQ(a.getF32(), 0.0f);
    EXPECT_EQ(st.gets, 0);
    EXPECT_EQ(a.getF32Simple(), 2.5f);
    EXPECT_EQ(st.getIndex, 2u);

    // With a count getter the answer decides on each call: 0 still keeps the getter from running,
    // 3 lets index 2 through.
    a.mCountGetter = &storeCount;
    st.count = 0;
    st.gets = 0;
    EXPECT_EQ(a.getF32(), 0.0f);
    EXPECT_EQ(st.gets, 0);
    st.count = 3;
    EXPECT_EQ(a.getF32(), 2.5f);
    EXPECT_EQ(st.gets, 1);
}

TEST(PropertyNodeAccess, CopyBlock96MovesExactlyNinetySixBytes) {
    alignas(16) uint8_t src[96], dst[112];
    // The values 1 to 96 are all different, so blocks moved in the wrong order fail as well.
    for (int i = 0; i < 96; ++i) src[i] = static_cast<uint8_t>(i + 1);
    std::memset(dst, 0xEE, sizeof(dst));
    copyBlock96(dst, src);
    EXPECT_EQ(std::memcmp(dst, src, 96), 0);
    // Sixteen bytes behind the target must keep 0xEE.
    for (int i = 96; i < 112; ++i) EXPECT_EQ(dst[i], 0xEE);
    // Source and target may be the same block.
    copyBlock96(dst, dst);
    EXPECT_EQ(std::memcmp(dst, src, 96), 0);
}

// ---- integers and reals -----------------------------------------------------

TEST(PropertyNodeConvert, GetIntegerReadsEachNumericType) {
    // Narrow types widen by their own signedness, so the byte 0xFF is 255 as u8 and -1 as s8. A
    // u32 keeps its bits and may come out negative, and 64-bit types give their low half. Floats
    // truncate toward zero, 1e20 stops at INT32_MAX and NaN gives 0. Non-numeric types give 0 even
    // when their bytes are not zero.
    struct Row {
        uint16_t type;
        uint64_t bits;   // the stored bytes, lowest first
        int32_t expected;
    };
    const Row rows[] = {
        {PT_BOOL, 1, 1},
        {PT_U8, 255, 255},
        {PT_S8, 0xFF, -1},
        {PT_U16, 0xFFFF, 65535},
        {PT_S16, 0x8000, -32768},
        {PT_U32, 0xFFFFFFFF, -1},
        {PT_S32, 0x7FFFFFFF, 0x7FFFFFFF},
        {PT_U64, 0x1234567800000005ull, 5},
        {PT_S64, 0xFFFFFFFFFFFFFFFEull, -2},
        {PT_F32, bitsOf(-2.75f), -2},
        {PT_F32, bitsOf(1e20f), INT32_MAX},
        {PT_F32, bitsOf(__builtin_nanf("")), 0},
        {PT_VECTOR3, 0x12345678, 0},
        {PT_STRING, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(KxPropertyNode::getTypeNameOf(r.type));
        alignas(16) uint8_t field[16] = {};
        // Writes eight bytes for narrower types too, lowest first, so the leading bytes form the
        // value; this counts on a little-endian machine.
        std::memcpy(field, &r.bits, 8);
        KxPropertyNode n;
        n.initField(nullptr, r.type, "n", field, 0);
        EXPECT_EQ(n.getInteger(), r.expected);
    }
    double d = 3.99;
    KxPropertyNode n;
    n.initField(nullptr, PT_F64, "d", &d, 0);
    // Doubles truncate toward zero in both directions: 3.99 gives 3 and -3.99 gives -3, not -4.
    EXPECT_EQ(n.getInteger(), 3);
    d = -3.99;
    EXPECT_EQ(n.getInteger(), -3);
}

TEST(PropertyNodeConvert, SetIntegerAndSetRealWriteOnlyNumericTypes) {
    // A type, the integer to store and the bytes it must leave. An empty list means that the type
    // refuses integers, as vectors and colours do.
    struct Row {
        uint16_t type;
        int32_t v;
        std::vector<uint8_t> stored;   // the bytes afterwards; the rest stays 0xEE
    };
    const float f7 = 7.0f;
    const double dm3 = -3.0;
    // The float and double patterns are taken from real values, so the rows don't depend on
    // hand-written bytes.
    std::vector<uint8_t> f7b(4), dm3b(8);
    std::memcpy(f7b.data(), &f7, 4);
    std::memcpy(dm3b.data(), &dm3, 8);
    // Integers are cut to the member's width: 0x12345 leaves 0x2345 in a u16, stored as 0x45,
    // 0x23. For u64 the -1 is sign-extended to eight 0xFF bytes. A bool stores 1 for whatever is
    // not 0.
    const Row rows[] = {
        {PT_BOOL, 5, {1}},
        {PT_BOOL, 0, {0}},
        {PT_U8, 0x1FF, {0xFF}},
        {PT_S8, -1, {0xFF}},
        {PT_U16, 0x12345, {0x45, 0x23}},
        {PT_S32, -2, {0xFE, 0xFF, 0xFF, 0xFF}},
        {PT_U64, -1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {PT_S64, 1, {1, 0, 0, 0, 0, 0, 0, 0}},
        {PT_F32, 7, f7b},
        {PT_F64, -3, dm3b},
        {PT_VECTOR3, -1, {}},
        {PT_COLOR, 3, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(KxPropertyNode::getTypeNameOf(r.type));
        alignas(16) uint8_t field[16];
        std::memset(field, 0xEE, sizeof(field));
        KxPropertyNode n;
        n.initField(nullptr, r.type, "n", field, 0);
        n.setInteger(r.v);
        // Checks all sixteen bytes, so a store wider than the type fails at the first byte behind
        // it.
        for (size_t i = 0; i < sizeof(field); ++i)
            EXPECT_EQ(field[i], i < r.stored.size() ? r.stored[i] : 0xEE) << "byte " << i;
    }
    uint8_t boolField = 0;
    KxPropertyNode b;
    // Bool members have their own init function; the same rule applies, so 5 is stored and read
    // back as 1.
    b.initBoolField(nullptr, "b", &boolField, 0, 0);
    b.setInteger(5);
    EXPECT_EQ(b.getInteger(), 1);

    float f = 0;
    double d = 0;
    uint32_t u = 9;
    KxPropertyNode nf, nd, nu;
    nf.initField(nullptr, PT_F32, "f", &f, 0);
    nd.initField(nullptr, PT_F64, "d", &d, 0);
    nu.initField(nullptr, PT_U32, "u", &u, 0);
    nf.setReal(1.25f);
    nd.setReal(-0.5f);
    // setReal is limited to float and double members. The u32 must keep 9 rather than take 4.
    nu.setReal(4.0f);
    EXPECT_EQ(f, 1.25f);
    EXPECT_EQ(d, -0.5);
    EXPECT_EQ(u, 9u);
}

// ---- four floats ------------------------------------------------------------

TEST(PropertyNodeConvert, FourFloatsForFloatMembers) {
    // Four floats go in through setFromFloat4, the field is compared, and then getAsFloat4 reads
    // them back. Parts the type lacks read as 0.
    struct Row {
        uint16_t type;
        float in[4];
        std::vector<float> stored;   // the floats afterwards; the rest stays 99
        float read[4];
    };
    // The rangef row takes two ends in either order: 3.5 and 1.0 are stored as start 1.0 and
    // length 2.5, and read back as the ends 1.0 and 3.5. Quaternion and matrix members take no
    // part: they are not written and read as zeros.
    const Row rows[] = {
        {PT_VECTOR3, {1, 2, 3, 4}, {1, 2, 3, 0}, {1, 2, 3, 0}},
        {PT_VECTOR4, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {PT_FLOAT4, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {PT_SPHERE, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {PT_FLOAT2, {1, 2, 3, 4}, {1, 2}, {1, 2, 0, 0}},
        {PT_VECTOR2, {1, 2, 3, 4}, {1, 2}, {1, 2, 0, 0}},
        {PT_EASECURVE, {0.25f, 0.75f, 3, 4}, {0.25f, 0.75f}, {0.25f, 0.75f, 0, 0}},
        {PT_FLOAT3, {1, 2, 3, 4}, {1, 2, 3}, {1, 2, 3, 0}},
        {PT_RANGEF, {3.5f, 1.0f, 0, 0}, {1.0f, 2.5f}, {1.0f, 3.5f, 0, 0}},
        {PT_QUATERNION, {1, 2, 3, 4}, {}, {0, 0, 0, 0}},
        {PT_MATRIX44, {1, 2, 3, 4}, {}, {0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(KxPropertyNode::getTypeNameOf(r.type));
        alignas(16) float field[8];
        for (float& f : field) f = 99.0f;
        KxPropertyNode n;
        n.initField(nullptr, r.type, "n", field, 0);
        n.setFromFloat4(r.in);
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(field[i], i < r.stored.size() ? r.stored[i] : 99.0f) << i;
        if (r.stored.empty()) {
            // Nothing was written: the read must not see the 99s either.
            for (size_t i = 0; i < 4; ++i) field[i] = static_cast<float>(i + 1);
        }
        // The -1 fill proves that all four outputs are written, even for types that supply fewer.
        float out[4] = {-1, -1, -1, -1};
        n.getAsFloat4(out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], r.read[i]) << i;
    }
    alignas(16) vector3 v{1, 2, 3, 9};   // a w that someone else stored
    KxPropertyNode n;
    n.initField(nullptr, PT_VECTOR3, "v", &v, 0);
    float out[4];
    n.getAsFloat4(out);
    EXPECT_EQ(out[2], 3.0f);
    EXPECT_EQ(out[3], 0.0f);
}

TEST(PropertyNodeConvert, FourFloatsForIntegerRangesAndColours) {
    range rg{0, 0};
    KxPropertyNode nr;
    nr.initField(nullptr, PT_RANGE, "r", &rg, 0);
    // The ends come in reversed. The smaller one becomes the start, so 15 and 10 are stored as
    // start 10 and length 5, and the read gives 10 and 15.
    const float in1[4] = {15, 10, 0, 0};
    nr.setFromFloat4(in1);
    EXPECT_EQ(rg.start, 10);
    EXPECT_EQ(rg.length, 5);
    float out[4];
    nr.getAsFloat4(out);
    EXPECT_EQ(out[0], 10.0f);
    EXPECT_EQ(out[1], 15.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], 0.0f);
    const float in2[4] = {-2.9f, 4.9f, 0, 0};   // truncated toward zero: -2 and 4
    nr.setFromFloat4(in2);
    EXPECT_EQ(rg.start, -2);
    EXPECT_EQ(rg.length, 6);

    // The guard sits right behind the four bytes of the range and catches a store made with the
    // width of the 32-bit range.
    struct {
        rangeu16 r;
        uint16_t guard;
    } ru{{0, 0}, 0xEEEE};
    KxPropertyNode nu;
    nu.initField(nullptr, PT_RANGEU16, "u", &ru.r, 0);
    const float in3[4] = {7, 3, 0, 0};
    nu.setFromFloat4(in3);
    EXPECT_EQ(ru.r.start, 3);
    EXPECT_EQ(ru.r.length, 4);
    EXPECT_EQ(ru.guard, 0xEEEE);
    nu.getAsFloat4(out);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], 7.0f);
    // Equal ends make an empty range of length 0, which is valid.
    const float in4[4] = {5, 5, 0, 0};
    nu.setFromFloat4(in4);
    EXPECT_EQ(ru.r.start, 5);
    EXPECT_EQ(ru.r.length, 0);

    uint8_t c[4] = {};
    KxPropertyNode nc;
    nc.initField(nullptr, PT_COLOR, "c", c, 0);
    // Components are limited to 0 to 1 and scaled by 255 with truncation: 1.5 gives 255, and 0.5
    // gives 127.5, so 127.
    const float in5[4] = {1.5f, 0.5f, 0, 1};
    nc.setFromFloat4(in5);
    EXPECT_EQ(c[0], 255);
    EXPECT_EQ(c[1], 127);
    EXPECT_EQ(c[2], 0);
    EXPECT_EQ(c[3], 255);
    const float in6[4] = {-0.5f, __builtin_nanf(""), 0.2f, 2.0f};   // not positive gives 0
    nc.setFromFloat4(in6);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], 0);
    // 0.2 * 255 is 51, the same byte that reads back as 0.2 below.
    EXPECT_EQ(c[2], 51);
    EXPECT_EQ(c[3], 255);
    const uint8_t bytes[4] = {255, 0, 51, 255};
    std::memcpy(c, bytes, 4);
    nc.getAsFloat4(out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[2], 0.2f);
    EXPECT_FLOAT_EQ(out[3], 1.0f);
}

// ---- matrices ---------------------------------------------------------------

matrix44 counting() {
    // Each value names its own place: 32 stands in row 2, column 2. A swapped row or column
    // therefore shows in the failure message.
    matrix44 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = static_cast<float>(10 * (r + 1) + c);   // 10..13, 20..23, ...
    return m;
}

TEST(PropertyNodeConvert, MatricesReadByType) {
    struct Row {
        uint16_t type;
        float expected[4][4];   // stored floats are 1, 2, 3, ...
    };
    // A type with fewer rows or columns fills the rest from the identity. matrix33 stores rows of
    // four floats and uses the first two of each; its third stored row, 9 and 10, lands in matrix
    // row 3, and matrix row 2 stays an identity row. Types that are no matrix give a plain
    // identity.
    const Row rows[] = {
        {PT_MATRIX44, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}},
        {PT_FLOAT4X4, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}},
        {PT_HERMITECURVE, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}},
        {PT_FLOAT3X3, {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {0, 0, 0, 1}}},
        {PT_FLOAT4X3, {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 1}}},
        {PT_FLOAT3X4, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {0, 0, 0, 1}}},
        {PT_MATRIX33, {{1, 2, 0, 0}, {5, 6, 0, 0}, {0, 0, 1, 0}, {9, 10, 0, 1}}},
        {PT_STRING, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        {PT_VECTOR4, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(KxPropertyNode::getTypeNameOf(r.type));
        alignas(16) float field[16];
        for (int i = 0; i < 16; ++i) field[i] = static_cast<float>(i + 1);
        KxPropertyNode n;
        n.initField(nullptr, r.type, "m", field, 0);
        // Prefilled so that a cell which getMatrix leaves unwritten holds an old value instead of
        // a lucky zero.
        matrix44 m = counting();
        n.getMatrix(&m);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], r.expected[i][j]) << i << "," << j;
    }
}

TEST(PropertyNodeConvert, MatricesWrittenByType) {
    struct Row {
        uint16_t type;
        std::vector<float> stored;   // the field afterwards (it held 0, -1, -2, ...); the rest is untouched
    };
    // Types with fewer columns are stored tightly: for float3x3 the 20 of row 1 follows directly
    // after the 12 of row 0. For matrix33 the third stored row comes from matrix row 3, so 40 and
    // 41, and matrix row 2 is dropped.
    const Row rows[] = {
        {PT_MATRIX44, {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33, 40, 41, 42, 43}},
        {PT_FLOAT3X3, {10, 11, 12, 20, 21, 22, 30, 31, 32}},
        {PT_FLOAT4X3, {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42}},
        {PT_FLOAT3X4, {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33}},
        // The fourth float of each stored row keeps its value (-3, -7, -11).
        {PT_MATRIX33, {10, 11, 0, -3, 20, 21, 0, -7, 40, 41, 1, -11}},
        {PT_STRING, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(KxPropertyNode::getTypeNameOf(r.type));
        // Four floats more than a full 4x4 matrix, which must keep their negative fill.
        alignas(16) float field[20];
        for (int i = 0; i < 20; ++i) field[i] = static_cast<float>(-i);
        KxPropertyNode n;
        n.initField(nullptr, r.type, "m", field, 0);
        n.setMatrix(counting());
        for (size_t i = 0; i < 20; ++i)
            EXPECT_EQ(field[i], i < r.stored.size() ? r.stored[i] : static_cast<float>(-int(i))) << i;
    }
}

// ---- objects ----------------------------------------------------------------

struct ObjectOwner {
    // What getObjectAt hands out. setObjectAt does not write here, so reads and writes can be
    // checked independently.
    KxObject* objects[3] = {};
    int gets = 0, sets = 0;
    uint32_t index = ~0u;
    uint32_t count = 3;
    // The pointer from the last setter call, kept to check that the very same object arrives and
    // no copy of it.
    KxObject* received = nullptr;
};

KxObject* getObjectAt(void* o, uint32_t i) {
    // Does no range check of its own; the node has to keep the index below the count.
    auto* w = static_cast<ObjectOwner*>(o);
    ++w->gets;
    w->index = i;
    return w->objects[i];
}

// Records the call and nothing more: the object is neither stored in the array nor owned.
void setObjectAt(void* o, KxObject* v, uint32_t i) {
    auto* w = static_cast<ObjectOwner*>(o);
    ++w->sets;
    w->index = i;
    w->received = v;
}

uint32_t objectCount(void* o) { return static_cast<ObjectOwner*>(o)->count; }

TEST(PropertyNodeObject, ClassFieldArraysStepByTheFirstElementsInstanceSize) {
    PropNodeTestWideThing things[3];
    // Without a difference in size the loop below would pass even with the wrong step.
    ASSERT_GT(sizeof(PropNodeTestWideThing), sizeof(PropNodeTestThing));
    KxPropertyNode n;
    // The node is told just PT_CLASS and an address, no element size, so the step has to come from
    // the object found there.
    n.initField(nullptr, PT_CLASS, "mThings", &things[0], PF_ARRAY, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        n.mIndex = i;
        // Element i has to start i * sizeof(PropNodeTestWideThing) behind the first.
        EXPECT_EQ(n.getObject(), static_cast<KxObject*>(&things[i]));
    }
    // One past the end gives null, and so does index 0 once the count is 0, although the objects
    // still exist.
    n.mIndex = 3;
    EXPECT_EQ(n.getObject(), nullptr);
    n.mIndex = 0;
    n.setCount(0);
    EXPECT_EQ(n.getObject(), nullptr);

    KxPropertyNode single;
    single.initField(nullptr, PT_CLASS, "mThing", &things[1], 0);
    EXPECT_EQ(single.getObject(), static_cast<KxObject*>(&things[1]));
    KxPropertyNode empty;
    // A count of 3 with no storage: null has to be noticed before the first element is asked for
    // its size.
    empty.initField(nullptr, PT_CLASS, "mNone", nullptr, PF_ARRAY, 3);
    EXPECT_EQ(empty.getObject(), nullptr);
}

TEST(PropertyNodeObject, ReferencesAndAccessors) {
    PropNodeTestThing a, b, c;
    KxObject* refs[3] = {&a, &b, &c};
    KxPropertyNode arr;
    // A reference array holds pointers, so its step is the pointer size and setPointer exchanges
    // the entry, not the object behind it.
    arr.initField(nullptr, PT_CLASSREF, "mRefs", refs, PF_ARRAY, 3);
    arr.mIndex = 2;
    EXPECT_EQ(arr.getObject(), &c);
    arr.setPointer(&a);
    EXPECT_EQ(refs[2], &a);
    EXPECT_EQ(refs[1], &b);

    KxPropertyNode one;
    one.initField(nullptr, PT_CLASSREF, "mRef", &refs[1], 0);
    EXPECT_EQ(one.getObject(), &b);
    KxPropertyNode custom;
    // A custom member in a field is read as an object pointer here, the same way as a reference.
    custom.initField(nullptr, PT_CUSTOM, "mRes", &refs[0], 0);
    EXPECT_EQ(custom.getObject(), &a);
    KxPropertyNode notObject;
    // The same storage under a plain number type gives null: the type code decides, not the
    // contents.
    notObject.initField(nullptr, PT_U32, "mWord", &refs[0], 0);
    EXPECT_EQ(notObject.getObject(), nullptr);

    ObjectOwner w;
    w.objects[0] = &a;
    w.objects[1] = &b;
    KxPropertyNode acc;
    acc.initAccessor(&w, PT_CLASSREF, "mAcc", kxPropFn(&getObjectAt), kxPropFn(&setObjectAt), PF_ARRAY, nullptr,
                     nullptr);
    acc.mIndex = 1;
    EXPECT_EQ(acc.getObject(), nullptr);   // no count getter: empty
    // Without a known count, or with a count of 0, the getter must not run at all, since it would
    // index the owner's array unchecked.
    EXPECT_EQ(w.gets, 0);
    acc.mCountGetter = &objectCount;
    w.count = 0;
    EXPECT_EQ(acc.getObject(), nullptr);
    EXPECT_EQ(w.gets, 0);
    w.count = 3;
    EXPECT_EQ(acc.getObject(), &b);
    EXPECT_EQ(w.index, 1u);
    acc.setPointer(&c);
    EXPECT_EQ(w.received, &c);
    EXPECT_EQ(w.index, 1u);

    KxPropertyNode accOne;
    accOne.initAccessor(&w, PT_CLASS, "mOne", kxPropFn(&getObjectAt), kxPropFn(&setObjectAt), 0, nullptr, nullptr);
    // The member is no array, so index 1 is ignored and the getter is asked for element 0.
    accOne.mIndex = 1;
    EXPECT_EQ(accOne.getObject(), &a);
    EXPECT_EQ(w.index, 0u);
}

// A class field is an embedded object, and copying bytes over it would destroy it. Such a copy is
// therefore skipped, while a setter can decide for itself what to do with the pointer.
TEST(PropertyNodeObject, ClassCopiesOnlyIntoAccessors) {
    PropNodeTestThing src, dstThing;
    dstThing.mTag = 5;
    KxPropertyNode from;
    from.initField(nullptr, PT_CLASS, "mFrom", &src, 0);
    KxPropertyNode intoField;
    intoField.initField(nullptr, PT_CLASS, "mInto", &dstThing, 0);
    KxPropertyNode::copyValue(intoField, from);
    EXPECT_EQ(dstThing.getDTI(), &PropNodeTestThing::DTI);   // the embedded object is intact
    EXPECT_EQ(dstThing.mTag, 5);

    ObjectOwner w;
    KxPropertyNode intoAccessor;
    intoAccessor.initAccessor(&w, PT_CLASS, "mInto", kxPropFn(&getObjectAt), kxPropFn(&setObjectAt), 0, nullptr,
                              nullptr);
    KxPropertyNode::copyValue(intoAccessor, from);
    // The setter gets the address of the source object itself, once.
    EXPECT_EQ(w.received, &src);
    EXPECT_EQ(w.sets, 1);

    KxObject* r1 = &src;
    KxObject* r2 = nullptr;
    KxPropertyNode ref1, ref2;
    ref1.initField(nullptr, PT_CLASSREF, "r1", &r1, 0);
    ref2.initField(nullptr, PT_CLASSREF, "r2", &r2, 0);
    // References are not copied by copyValue, not even from field to field; r2 stays null.
    KxPropertyNode::copyValue(ref2, ref1);
    EXPECT_EQ(r2, nullptr);
}

// ---- strings ----------------------------------------------------------------

struct TextOwner {
    // What getTextAt returns; null stands for an owner without a text.
    const char* text = nullptr;
    std::string received;
    // The string block seen by the setter, compared with the caller's to tell a shared string from
    // a copied one.
    const void* receivedBlock = nullptr;
    bool receivedNull = false;
    uint32_t index = ~0u;
    int sets = 0;
};

// Serves string and cstring members alike, since both getters return a plain text pointer.
const char* getTextAt(void* o, uint32_t i) {
    auto* t = static_cast<TextOwner*>(o);
    t->index = i;
    return t->text;
}

// Setter form for PT_STRING members, which get a KxString pointer, whereas PT_CSTRING members get
// plain text through setCStringAt.
void setStringAt(void* o, KxString* v, uint32_t i) {
    auto* t = static_cast<TextOwner*>(o);
    ++t->sets;
    t->index = i;
    t->received = v->c_str();
    t->receivedBlock = v->getBlock();
}

void setCStringAt(void* o, const char* v, uint32_t i) {
    auto* t = static_cast<TextOwner*>(o);
    ++t->sets;
    t->index = i;
    t->receivedNull = v == nullptr;
    // A null is recorded as a marker text, so it can't be mistaken for an empty string.
    t->received = v ? v : "(null)";
}

TEST(PropertyNodeString, FieldStringsShareOnSetAndCopyIntoANewBlock) {
    KxString strings[2];
    KxPropertyNode n;
    n.initField(nullptr, PT_STRING, "mNames", strings, PF_ARRAY, 2);
    n.mIndex = 1;
    // Compares addresses, not text: an unset string has to return the shared kxEmptyText constant,
    // never null.
    EXPECT_EQ(n.getString(), kxEmptyText);   // the null string reads as the empty text

    const KxString name("通常ゲーム");
    n.setString(name);
    // setString shares the block, so two strings, name and strings[1], now refer to it and the
    // count is 2.
    EXPECT_EQ(strings[1].getBlock(), name.getBlock());
    EXPECT_EQ(name.getRefCount(), 2);
    EXPECT_TRUE(strings[0].isEmpty());
    EXPECT_STREQ(n.getString(), "通常ゲーム");

    KxString other("zzz");
    KxPropertyNode dst;
    dst.initField(nullptr, PT_STRING, "mOther", &other, 0);
    KxPropertyNode::copyValue(dst, n);
    EXPECT_STREQ(other.c_str(), "通常ゲーム");
    // copyValue, in contrast, builds a block of its own: the new one has a count of 1, and the
    // original stays at 2.
    EXPECT_NE(other.getBlock(), name.getBlock());
    EXPECT_EQ(other.getRefCount(), 1);
    EXPECT_EQ(name.getRefCount(), 2);

    uint32_t word = 7;
    KxPropertyNode wrong;
    wrong.initField(nullptr, PT_U32, "mWord", &word, 0);
    // A string given to a number member is dropped, and reading text from it gives an empty
    // string.
    wrong.setString(name);
    EXPECT_EQ(word, 7u);
    EXPECT_STREQ(wrong.getString(), "");
}

TEST(PropertyNodeString, CStringsAndAccessors) {
    const char* texts[2] = {"first", nullptr};
    KxPropertyNode c;
    c.initField(nullptr, PT_CSTRING, "mTexts", texts, PF_ARRAY, 2);
    EXPECT_STREQ(c.getString(), "first");
    c.mIndex = 1;
    EXPECT_EQ(c.getString(), kxEmptyText);
    c.setCString(KxString("new"));   // field cstrings are left as they are
    EXPECT_EQ(texts[1], nullptr);

    TextOwner t;
    t.text = "from getter";
    KxPropertyNode s;
    // An array accessor without a count getter. Strings are still read and written at index 2
    // here, unlike getF32 and getObject, which treat such an array as empty.
    s.initAccessor(&t, PT_STRING, "mName", kxPropFn(&getTextAt), kxPropFn(&setStringAt), PF_ARRAY, nullptr,
                   nullptr);
    s.mIndex = 2;
    EXPECT_STREQ(s.getString(), "from getter");
    EXPECT_EQ(t.index, 2u);
    const KxString v("abc");
    s.setString(v);
    EXPECT_EQ(t.received, "abc");
    // The same block arrives at the setter, so the string was passed on and not rebuilt.
    EXPECT_EQ(t.receivedBlock, v.getBlock());
    EXPECT_EQ(t.index, 2u);
    t.text = nullptr;
    EXPECT_EQ(s.getString(), kxEmptyText);

    TextOwner ct;
    KxPropertyNode cs;
    cs.initAccessor(&ct, PT_CSTRING, "mLabel", kxPropFn(&getTextAt), kxPropFn(&setCStringAt), 0, nullptr, nullptr);
    // A KxString without a text still has to reach the setter as an empty string, so setters for
    // cstrings need no null check for this case.
    cs.setCString(KxString());
    EXPECT_FALSE(ct.receivedNull);
    EXPECT_EQ(ct.received, "");
    EXPECT_EQ(ct.index, 0u);
    c.mIndex = 0;
    KxPropertyNode::copyValue(cs, c);   // "first", through a temporary string
    EXPECT_EQ(ct.received, "first");
    // One call came from setCString and one from the copy.
    EXPECT_EQ(ct.sets, 2);
    c.mIndex = 1;   // a null pointer copies as the empty text
    KxPropertyNode::copyValue(cs, c);
    EXPECT_EQ(ct.sets, 3);
    EXPECT_EQ(ct.received, "");
    EXPECT_FALSE(ct.receivedNull);

    const char* target = "kept";
    KxPropertyNode cf;
    cf.initField(nullptr, PT_CSTRING, "mKept", &target, 0);
    // A cstring field can't own a text, so a copy into it is skipped and the pointer stays.
    KxPropertyNode::copyValue(cf, c);
    EXPECT_STREQ(target, "kept");
}

// ---- properties -------------------------------------------------------------

KxPropertyNode namedNode(const char* name, uint16_t type) {
    // A node with a name and a type but no value, enough where the node itself is the data being
    // moved.
    KxPropertyNode n;
    n.initField(nullptr, type, name, nullptr, 0);
    return n;
}

TEST(PropertyNodeProperty, PropertyListMembersReplaceOrAppend) {
    KxPropertyList list;
    list.addProperty(namedNode("a", PT_U8));
    list.addProperty(namedNode("b", PT_U16));
    KxPropertyNode member;
    // No PF_ARRAY is set: for a list member mIndex picks the entry within the list.
    member.initField(nullptr, PT_PROPERTYLIST, "mList", &list, 0);

    member.mIndex = 1;
    KxPropertyNode out;
    member.getProperty(&out);
    EXPECT_STREQ(out.mName, "b");
    EXPECT_EQ(out.mType, PT_U16);

    // Kept to show that the replacement happens in the existing node, so pointers to it and its
    // place in the chain stay valid.
    KxPropertyNode* b = list.getAt(1);
    KxPropertyNode* olderOfB = b->mpOlder;
    KxPropertyNode replacement = namedNode("b2", PT_F32);
    replacement.mpNewer = replacement.mpOlder = &replacement;   // its own links are not taken
    member.setProperty(replacement);
    EXPECT_EQ(list.getCount(), 2u);
    EXPECT_EQ(list.getAt(1), b);
    EXPECT_STREQ(b->mName, "b2");
    EXPECT_EQ(b->mType, PT_F32);
    EXPECT_EQ(b->mpOlder, olderOfB);
    // b was added last, so it has no newer neighbour; the replacement's self-link must not have
    // come along.
    EXPECT_EQ(b->mpNewer, nullptr);

    // An index equal to the count appends, so a list can be filled by counting up.
    member.mIndex = 2;
    member.setProperty(namedNode("c", PT_S32));
    ASSERT_EQ(list.getCount(), 3u);
    EXPECT_STREQ(list.getAt(2)->mName, "c");

    // Beyond the count: a default node, not what the caller held before.
    member.mIndex = 7;
    out = namedNode("stale", PT_U32);
    // A non-null value pointer in the stale node makes it visible whether the whole node is reset
    // or just its name and type.
    out.mpValue = &out;
    member.getProperty(&out);
    EXPECT_EQ(out.mType, PT_UNDEFINED);
    EXPECT_EQ(out.mpValue, nullptr);
    EXPECT_STREQ(out.mName, "");
}

TEST(PropertyNodeProperty, PropertyArraysAndAccessors) {
    KxPropertyNode nodes[3] = {namedNode("x", PT_U8), namedNode("y", PT_U16), namedNode("z", PT_U32)};
    KxPropertyNode member;
    // Here the nodes lie side by side in an array, and the step is the size of a node.
    member.initField(nullptr, PT_PROPERTY, "mNodes", nodes, PF_ARRAY, 3);
    member.mIndex = 2;
    KxPropertyNode out;
    member.getProperty(&out);
    EXPECT_STREQ(out.mName, "z");
    member.mIndex = 1;
    member.setProperty(namedNode("w", PT_F64));
    EXPECT_STREQ(nodes[1].mName, "w");
    EXPECT_EQ(nodes[1].mType, PT_F64);
    EXPECT_STREQ(nodes[0].mName, "x");
    EXPECT_STREQ(nodes[2].mName, "z");

    Store st;
    // The store acts as three raw nodes. Element 1 is written by the setter first and read
    // afterwards, so the unset bytes are never taken for a node.
    st.stride = sizeof(KxPropertyNode);
    KxPropertyNode acc;
    acc.initAccessor(&st, PT_PROPERTY, "mAcc", kxPropFn(&getValue), kxPropFn(&setValue), PF_ARRAY, &storeCount,
                     nullptr);
    acc.mIndex = 1;
    acc.setProperty(namedNode("q", PT_TIME));
    EXPECT_EQ(st.setIndex, 1u);
    acc.getProperty(&out);
    EXPECT_STREQ(out.mName, "q");
    EXPECT_EQ(out.mType, PT_TIME);
    EXPECT_EQ(st.getIndex, 1u);

    KxPropertyList list;
    list.addProperty(namedNode("only", PT_U8));
    KxPropertyNode lists;
    lists.initField(nullptr, PT_PROPERTYLIST, "mList", &list, 0);
    // Both sides have the same type, so the copy is refused because of the list type and not
    // because of a mismatch.
    KxPropertyNode into = namedNode("into", PT_PROPERTYLIST);
    KxPropertyNode::copyValue(into, lists);   // lists are not copied
    EXPECT_EQ(into.mpValue, nullptr);
    EXPECT_EQ(list.getCount(), 1u);
}

// ---- counts and events ------------------------------------------------------

struct Counted {
    uint32_t count = 4;
    uint32_t resizedTo = 0;
    int events = 0;
    void* seen = nullptr;
    uint32_t arg = 0;
};

uint32_t countedCount(void* o) { return static_cast<Counted*>(o)->count; }
// Only records the request; count stays 4, so what setCount asks for and what getCount reports
// remain separate.
void countedResize(void* o, uint32_t n) { static_cast<Counted*>(o)->resizedTo = n; }
void onNodeEvent(void* o) {
    auto* c = static_cast<Counted*>(o);
    ++c->events;
    c->seen = o;
}
// An event32 handler gets the owner and one number.
void onEvent32(void* o, uint32_t arg) {
    auto* c = static_cast<Counted*>(o);
    ++c->events;
    c->seen = o;
    c->arg = arg;
}

TEST(PropertyNodeCount, FieldsStoreAndAccessorsAsk) {
    uint8_t field[5] = {};
    KxPropertyNode f;
    f.initField(nullptr, PT_U8, "f", field, PF_ARRAY, 5);
    EXPECT_EQ(f.getCount(), 5u);
    // On a field the count is kept in the node, so setCount takes effect at once and leaves the
    // storage alone.
    f.setCount(2);
    EXPECT_EQ(f.getCount(), 2u);

    Counted c;
    KxPropertyNode a;
    // Counting works without a getter and setter for the elements; the count and resize functions
    // are used on their own.
    a.initAccessor(&c, PT_U8, "a", nullptr, nullptr, PF_ARRAY, &countedCount, &countedResize);
    EXPECT_EQ(a.getCount(), 4u);
    a.setCount(9);
    EXPECT_EQ(c.resizedTo, 9u);
    KxPropertyNode noCount;
    // With neither function the count reads 0 and a new count goes nowhere: the owner still shows
    // the earlier 9.
    noCount.initAccessor(&c, PT_U8, "n", nullptr, nullptr, PF_ARRAY, nullptr, nullptr);
    EXPECT_EQ(noCount.getCount(), 0u);
    noCount.setCount(3);
    EXPECT_EQ(c.resizedTo, 9u);
}

TEST(PropertyNodeCount, EventsCallTheirFunctionWithTheOwner) {
    Counted c;
    KxPropertyNode e;
    // The event function travels in the getter's place.
    e.initAccessor(&c, PT_EVENT, "Reset", kxPropFn(&onNodeEvent), nullptr, 0, nullptr, nullptr);
    e.fireEvent();
    EXPECT_EQ(c.events, 1);
    EXPECT_EQ(c.seen, &c);

    KxPropertyNode e32;
    e32.initAccessor(&c, PT_EVENT32, "Select", kxPropFn(&onEvent32), nullptr, 0, nullptr, nullptr);
    // For event32 the node's mCount is not a count but the argument handed to the function, here
    // 77.
    e32.mCount = 77;
    e32.fireEvent();
    EXPECT_EQ(c.events, 2);
    EXPECT_EQ(c.arg, 77u);

    KxPropertyNode other;
    // fireEvent looks at the type first, so a number member's function is not called by mistake.
    other.initAccessor(&c, PT_U32, "NotAnEvent", kxPropFn(&onNodeEvent), nullptr, 0, nullptr, nullptr);
    other.fireEvent();
    KxPropertyNode noFunction;
    noFunction.initAccessor(&c, PT_EVENT, "Nothing", nullptr, nullptr, 0, nullptr, nullptr);
    noFunction.fireEvent();
    // Neither a different type nor a missing function may raise the count above the two real
    // events.
    EXPECT_EQ(c.events, 2);
}

// ---- custom types -----------------------------------------------------------

// Carries an s32 field as one pair ("value", decimal text).
class IntPairType : public KxCustomPropertyType {
public:
    // Keeps the pointer and not a copy of the name, so the text has to live as long as the
    // handler.
    explicit IntPairType(const char* name) : mName(name) {}
    const char* getName() override { return mName; }
    // Writes names and texts alternately into pairs and returns the number of pairs, not of
    // pointers. pairs[1] points into this handler, so it is valid until the next call of toFields
    // on the same handler.
    int toFields(const KxPropertyNode* node, const char** pairs) override {
        ++toCalls;
        int32_t v;
        std::memcpy(&v, node->mpValue, 4);
        // The longest result, "-2147483648", needs 12 bytes with its end mark, so 16 are enough.
        std::snprintf(mText, sizeof(mText), "%d", v);
        pairs[0] = "value";
        pairs[1] = mText;
        return 1;
    }
    // The node is const but the value it points to is not; the parsed number is written through
    // mpValue.
    void fromFields(const KxPropertyNode* node, const char* const* pairs, int pairCount) override {
        ++fromCalls;
        lastNode = node;
        lastCount = pairCount;
        for (int i = 0; i < pairCount; ++i) {
            // Pair i has its name at 2 * i and its text at 2 * i + 1. Names it does not know are
            // skipped, so additional pairs do no harm.
            if (std::strcmp(pairs[2 * i], "value") != 0) continue;
            const int32_t v = std::atoi(pairs[2 * i + 1]);
            std::memcpy(node->mpValue, &v, 4);
        }
    }
    int toCalls = 0, fromCalls = 0, lastCount = -1;
    const KxPropertyNode* lastNode = nullptr;

private:
    const char* mName;
    char mText[16] = {};
};

// Registered during static initialisation, so it holds slot 0 (code 128).
IntPairType gPairType("testpair");
// The comma expression turns the call into an initialiser, so it runs before the tests start.
// gPairType is defined above it in the same source file and is therefore already constructed.
const bool gPairRegistered = (registerCustomPropertyType(&gPairType), true);

// Two handlers with one name, to show which one a lookup by name picks.
IntPairType gTwinA("twin"), gTwinB("twin");

// Finds the slot of a handler by asking for each code from PT_CUSTOM on, or -1 if it is in none.
// Passing null finds the first empty slot.
int slotOf(const KxCustomPropertyType* h) {
    for (int i = 0; i < kMaxCustomPropertyTypes; ++i)
        if (getCustomPropertyType(static_cast<uint16_t>(PT_CUSTOM + i)) == h) return i;
    return -1;
}

int firstFreeSlot() { return slotOf(nullptr); }

// Can be called from several tests in whatever order: a twin that already has a slot is not
// registered again. The order within the loop puts gTwinA ahead of gTwinB.
void registerTwins() {
    for (IntPairType* h : {&gTwinA, &gTwinB})
        if (slotOf(h) < 0) registerCustomPropertyType(h);
}

TEST(PropertyNodeCustom, ResolutionTakesTheFirstMatchingSlot) {
    ASSERT_TRUE(gPairRegistered);
    registerTwins();
    const int a = slotOf(&gTwinA), b = slotOf(&gTwinB);
    ASSERT_GE(a, 0);
    // The lookup below proves something just when gTwinA has the lower slot.
    ASSERT_GT(b, a);

    int32_t field = 0;
    KxPropertyNode n;
    n.initCustom(nullptr, "mTwin", "twin", &field, PF_ARRAY, 2);
    // The type code of a custom member is PT_CUSTOM plus the slot of the first handler with that
    // name.
    EXPECT_EQ(n.mType, PT_CUSTOM + a);
    EXPECT_EQ(n.mpValue, &field);
    EXPECT_EQ(n.mCount, 2u);
    EXPECT_STREQ(n.getTypeName(), "custom");
    EXPECT_EQ(findCustomPropertyType("twin"), &gTwinA);
    EXPECT_EQ(getCustomPropertyType(n.mType), &gTwinA);

    KxPropertyNode acc;
    acc.initCustomAccessor(nullptr, "mPair", "testpair", nullptr, nullptr, 0, nullptr, nullptr);
    // "testpair" is in slot 0, so its code is PT_CUSTOM itself.
    EXPECT_EQ(acc.mType, PT_CUSTOM);
    EXPECT_TRUE(acc.isAccessor());

    KxPropertyNode unknown;
    // The name differs in case and so matches no handler. Unknown and null names fall back to
    // PT_CUSTOM, the same code that slot 0 has, so the code alone does not prove that a name was
    // found.
    unknown.initCustom(nullptr, "mUnknown", "TestPair", &field, 0, 0);
    EXPECT_EQ(unknown.mType, PT_CUSTOM);
    unknown.initCustom(nullptr, "mUnknown", nullptr, &field, 0, 0);
    EXPECT_EQ(unknown.mType, PT_CUSTOM);

    EXPECT_EQ(findCustomPropertyType("TWIN"), nullptr);
    EXPECT_EQ(findCustomPropertyType(nullptr), nullptr);
    // One code below the custom range and one behind its last slot both give null.
    EXPECT_EQ(getCustomPropertyType(127), nullptr);
    EXPECT_EQ(getCustomPropertyType(PT_CUSTOM + kMaxCustomPropertyTypes), nullptr);
}

TEST(PropertyNodeCustom, SixteenSlotsThenRegistrationIsQuietlyRefused) {
    // The twins have to get their slots before the fillers use them up, as the other custom tests
    // look them up by name.
    registerTwins();
    // Static, because the registry hands back these very pointers and keeps them after this test
    // has ended.
    static IntPairType fillers[kMaxCustomPropertyTypes] = {
        IntPairType("f0"),  IntPairType("f1"),  IntPairType("f2"),  IntPairType("f3"),
        IntPairType("f4"),  IntPairType("f5"),  IntPairType("f6"),  IntPairType("f7"),
        IntPairType("f8"),  IntPairType("f9"),  IntPairType("f10"), IntPairType("f11"),
        IntPairType("f12"), IntPairType("f13"), IntPairType("f14"), IntPairType("f15")};
    for (IntPairType& f : fillers) {
        // Skips handlers that hold a slot from an earlier run in the same process.
        if (slotOf(&f) >= 0) continue;
        const int free = firstFreeSlot();
        // There are as many fillers as slots, but some slots are already taken, so the loop
        // normally stops here before it reaches the last filler.
        if (free < 0) break;
        registerCustomPropertyType(&f);
        // Each registration must take the lowest empty slot.
        EXPECT_EQ(slotOf(&f), free);
    }
    ASSERT_EQ(firstFreeSlot(), -1);

    // A snapshot of the full table, to show that a refused registration replaces no handler.
    KxCustomPropertyType* before[kMaxCustomPropertyTypes];
    for (int i = 0; i < kMaxCustomPropertyTypes; ++i) before[i] = getCustomPropertyType(uint16_t(PT_CUSTOM + i));
    static IntPairType extra("seventeenth");
    registerCustomPropertyType(&extra);
    EXPECT_EQ(slotOf(&extra), -1);
    EXPECT_EQ(findCustomPropertyType("seventeenth"), nullptr);
    for (int i = 0; i < kMaxCustomPropertyTypes; ++i)
        EXPECT_EQ(getCustomPropertyType(uint16_t(PT_CUSTOM + i)), before[i]);
    EXPECT_EQ(getCustomPropertyType(PT_CUSTOM), &gPairType);
}

TEST(PropertyNodeCustom, CopyValueGoesThroughTheHandlersFields) {
    // Copies go through the handler just for the code of slot 0, so the rest of the test depends
    // on this.
    ASSERT_EQ(slotOf(&gPairType), 0);
    int32_t from = -42, to = 0;
    KxPropertyNode src, dst;
    src.initCustom(nullptr, "mFrom", "testpair", &from, 0, 0);
    dst.initCustom(nullptr, "mTo", "testpair", &to, 0, 0);
    ASSERT_EQ(src.mType, PT_CUSTOM);
    // The handler is shared by the whole process, so the calls are measured as a difference.
    const int toBefore = gPairType.toCalls, fromBefore = gPairType.fromCalls;
    KxPropertyNode::copyValue(dst, src);
    // The value travels as text: -42 is printed by toFields as "-42" and parsed back by
    // fromFields.
    EXPECT_EQ(to, -42);
    EXPECT_EQ(gPairType.toCalls, toBefore + 1);
    EXPECT_EQ(gPairType.fromCalls, fromBefore + 1);
    EXPECT_EQ(gPairType.lastCount, 1);
    // The handler gets the destination node itself, not a temporary one, and may write to its
    // value.
    EXPECT_EQ(gPairType.lastNode, &dst);

    // Codes above 128 are not copied.
    registerTwins();
    int32_t t1 = 5, t2 = 6;
    KxPropertyNode twin1, twin2;
    twin1.initCustom(nullptr, "t1", "twin", &t1, 0, 0);
    twin2.initCustom(nullptr, "t2", "twin", &t2, 0, 0);
    // Makes sure that the twins are not in slot 0, where the copy would take place.
    ASSERT_GT(twin1.mType, PT_CUSTOM);
    KxPropertyNode::copyValue(twin2, twin1);
    EXPECT_EQ(t2, 6);
    EXPECT_EQ(gTwinA.toCalls, 0);
    KxPropertyNode::copyValue(dst, twin1);   // different codes
    EXPECT_EQ(to, -42);
}


// ---- the conversions follow the value-type table --------------------------

// Element 1 of a three-element field array; the bytes around it must stay.
struct TableMember {
    alignas(16) uint8_t bytes[3 * 256];
    KxPropertyNode node;
    size_t stride;
    // Binds the node to this object's own bytes, so a TableMember must not be copied or moved
    // after construction.
    explicit TableMember(uint16_t code) {
        std::memset(bytes, 0xA5, sizeof bytes);
        const uint32_t st = kxValueType(code).stride;
        // Types without a stride are given 16 bytes, so that there is an element to watch for
        // unwanted writes.
        stride = st ? st : 16;
        node.initField(nullptr, code, "m", bytes, PF_ARRAY, 3);
        node.mIndex = 1;
    }
    // For a stride of 4, bytes 4 to 7 are the element; the others of the 768 must still hold 0xA5.
    bool outsideUntouched() const {
        for (size_t i = 0; i < sizeof bytes; ++i)
            if ((i < stride || i >= 2 * stride) && bytes[i] != 0xA5) return false;
        return true;
    }
    // A value that happened to consist of 0xA5 bytes would pass as untouched, so tests have to
    // store something else.
    bool elementUntouched() const {
        for (size_t i = stride; i < 2 * stride; ++i)
            if (bytes[i] != 0xA5) return false;
        return true;
    }
    // The element as the bytes of its binary form.
    std::vector<uint8_t> form() const {
        // Calls the table's get without a check, so a caller has to know that the type has a
        // binary form. The buffer is sized by formSize, not by the stride.
        const KxValueType& t = kxValueType(node.mType);
        std::vector<uint8_t> out(t.formSize, 0);
        t.get(node, out.data());
        return out;
    }
};

std::vector<uint16_t> everyCode() {
    std::vector<uint16_t> codes;
    for (uint16_t c = 0; c < PT_TYPE_COUNT; ++c) codes.push_back(c);
    // The first custom code lies outside the counted range and is added by hand.
    codes.push_back(PT_CUSTOM);
    return codes;
}

TEST(PropertyNodeTable, IntegersAndRealsFollowTheScalarKind) {
    for (uint16_t code : everyCode()) {
        const KxValueType& t = kxValueType(code);
        SCOPED_TRACE(t.name);
        TableMember m(code);
        // A negative number shows sign extension, cutting and the bool rule in one go.
        m.node.setInteger(-3);
        EXPECT_TRUE(m.outsideUntouched());
        // Types without a scalar kind have to ignore both setters and read as 0.
        if (t.scalar == SK_NONE) {
            EXPECT_TRUE(m.elementUntouched());
            EXPECT_EQ(m.node.getInteger(), 0);
            m.node.setReal(2.5f);
            EXPECT_TRUE(m.elementUntouched());
            continue;
        }
        ASSERT_EQ(t.copy, CK_SCALAR);
        ASSERT_EQ(t.form, VF_FIXED);
        ASSERT_EQ(t.formSize, t.stride);
        // The binary form holds what the conversion stored, at the member's width.
        const std::vector<uint8_t> f = m.form();
        uint64_t raw = 0;
        // The buffer starts at zero and the form is at most eight bytes, so raw is the value
        // extended with zeros.
        std::memcpy(&raw, f.data(), f.size());
        int32_t expected = -3;
        switch (t.scalar) {
        case SK_BOOL:
            expected = 1;
            EXPECT_EQ(raw, 1u);
            break;
        case SK_UNSIGNED:
        case SK_SIGNED:
            // The mask keeps the member's width: with a stride of 2 the shift is 48, the mask is
            // 0xFFFF and -3 becomes 0xFFFD.
            EXPECT_EQ(raw, uint64_t(int64_t(-3)) & (~uint64_t(0) >> (64 - 8 * t.stride)));
            // Narrow unsigned members read back as positive numbers, 253 for one byte and 65533
            // for two. At four bytes and more the result is -3 again.
            if (t.scalar == SK_UNSIGNED && t.stride < 4) expected = int32_t(uint32_t(raw));
            break;
        case SK_FLOAT:
            if (t.stride == 4) {
                float v;
                std::memcpy(&v, f.data(), 4);
                EXPECT_EQ(v, -3.0f);
            } else {
                double v;
                std::memcpy(&v, f.data(), 8);
                EXPECT_EQ(v, -3.0);
            }
            break;
        }
        EXPECT_EQ(m.node.getInteger(), expected);
        m.node.setReal(2.5f);
        // Float members take 2.5 and give 2 as an integer; integer members keep what setInteger
        // stored.
        EXPECT_EQ(m.node.getInteger(), t.scalar == SK_FLOAT ? 2 : expected) << "only float members take reals";
        EXPECT_TRUE(m.outsideUntouched());
    }
}

TEST(PropertyNodeTable, FourFloatsFollowTheLanes) {
    for (uint16_t code : everyCode()) {
        const KxValueType& t = kxValueType(code);
        SCOPED_TRACE(t.name);
        TableMember m(code);
        // Colours hold fractions of 255 exactly only at 0 and 1.
        const float in[4] = {3, 1, 5, 7}, unit[4] = {1, 0, 1, 1};
        // Byte lanes get values that survive the scaling; 3 or 5 would be limited to 1 and could
        // not be read back.
        const float* given = t.laneForm == LF_VECTOR && t.laneKind == AK_U8 ? unit : in;
        m.node.setFromFloat4(given);
        EXPECT_TRUE(m.outsideUntouched());
        // The 9s must be gone afterwards: lanes that a type lacks are written as 0, not skipped.
        float out[4] = {9, 9, 9, 9};
        m.node.getAsFloat4(out);
        float expected[4] = {0, 0, 0, 0};
        if (t.laneForm == LF_NONE) {
            EXPECT_TRUE(m.elementUntouched());
        } else if (t.laneForm == LF_VECTOR) {
            ASSERT_LE(t.lanes, 4);
            for (int i = 0; i < t.lanes; ++i) expected[i] = given[i];
            // The lanes stand at the start of the binary form, in order.
            if (t.laneKind == AK_F32) {
                // Also compares the raw floats, since a setter and a getter that made the same
                // ordering mistake would cancel out.
                const std::vector<uint8_t> f = m.form();
                ASSERT_GE(f.size(), t.lanes * 4u);
                for (int i = 0; i < t.lanes; ++i) {
                    float v;
                    std::memcpy(&v, f.data() + 4 * i, 4);
                    EXPECT_EQ(v, given[i]) << "lane " << i;
                }
            }
        } else {
            // A range: start 1, length 2, read as start and end.
            expected[0] = 1;
            expected[1] = 3;
            ASSERT_EQ(t.attrCount, 2);
            // The length takes the second half of the stride, at byte 4 of 8 or byte 2 of 4.
            EXPECT_EQ(t.attrs[1].offset, t.stride / 2);
        }
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], expected[i]) << "lane " << i;
    }
}

TEST(PropertyNodeTable, MatricesFollowTheRowsAndColumns) {
    matrix44 given;
    // Counts from 1, so that no cell holds a 0 and a cell filled from the identity can't be taken
    // for a copied one, except for the 1 in the corner.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) given.m[r][c] = float(10 * r + c + 1);
    for (uint16_t code : everyCode()) {
        const KxValueType& t = kxValueType(code);
        SCOPED_TRACE(t.name);
        TableMember m(code);
        m.node.setMatrix(given);
        EXPECT_TRUE(m.outsideUntouched());
        matrix44 out;
        m.node.getMatrix(&out);
        matrix44 expected;
        // The starting point for all types: cells that a type does not store must read as
        // identity, and a type without a matrix form gives it unchanged.
        expected.setIdentity();
        switch (t.matrix) {
        case MX_NONE:
            EXPECT_TRUE(m.elementUntouched());
            break;
        case MX_ROWS: {
            ASSERT_EQ(t.copy, CK_MATRIX);
            // Rows are stored without padding: three rows of four floats make 48 bytes.
            EXPECT_EQ(size_t(t.rows) * t.cols * 4, t.stride);
            const std::vector<uint8_t> f = m.form();
            ASSERT_EQ(f.size(), size_t(t.rows) * t.cols * 4);
            // Runs over the stored floats in row order, whereas r and c address the 4x4 matrix.
            // For three columns, k = 3 is row 1, column 0.
            int k = 0;
            for (int r = 0; r < t.rows; ++r)
                for (int c = 0; c < t.cols; ++c, ++k) {
                    expected.m[r][c] = given.m[r][c];
                    float v;
                    std::memcpy(&v, f.data() + 4 * k, 4);
                    EXPECT_EQ(v, given.m[r][c]) << r << "," << c;
                }
            break;
        }
        case MX_AFFINE2D:
            // Rows 0, 1 and 3 with their first two columns are carried; row 2 and the columns 2
            // and 3 come back from the identity.
            for (int r : {0, 1, 3})
                for (int c : {0, 1}) expected.m[r][c] = given.m[r][c];
            break;
        }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(out.m[r][c], expected.m[r][c]) << r << "," << c;
    }
}

TEST(PropertyNodeTable, CopiesMoveTheStrideAndKeepTheBinaryForm) {
    for (uint16_t code : everyCode()) {
        const KxValueType& t = kxValueType(code);
        if (t.copy == CK_OWN) continue;   // texts, objects, nodes and custom types: their own tests
        SCOPED_TRACE(t.name);
        TableMember src(code), dst(code);
        // Types without a fixed form or a set function keep the 0xA5 fill, which is enough to show
        // that they are not copied.
        if (t.form == VF_FIXED && t.set) {
            std::vector<uint8_t> value(t.formSize);
            for (size_t i = 0; i + 4 <= value.size(); i += 4) {
                // Each word gets a different float, so words in the wrong place are noticed.
                const float f = 1.5f + float(i);
                std::memcpy(value.data() + i, &f, 4);
            }
            // Fills the one to three bytes that do not make up a whole word: a two-byte type gets
            // 0x31 and 0x32.
            for (size_t i = value.size() & ~size_t(3); i < value.size(); ++i) value[i] = uint8_t(0x31 + i);
            t.set(src.node, value.data());
        }
        // Taken after the value has been set, so it holds exactly what the copy gets to read.
        const std::vector<uint8_t> before(src.bytes, src.bytes + sizeof src.bytes);
        KxPropertyNode::copyValue(dst.node, src.node);
        EXPECT_EQ(std::memcmp(before.data(), src.bytes, sizeof src.bytes), 0) << "source written";
        EXPECT_TRUE(dst.outsideUntouched());
        if (t.copy == CK_NONE) {
            EXPECT_TRUE(dst.elementUntouched());
            continue;
        }
        ASSERT_EQ(t.form, VF_FIXED);
        // Compares the binary forms rather than memory, because a write may clear or keep bytes
        // that are not part of the value.
        EXPECT_EQ(dst.form(), src.form());
        // Bytes are moved as they are unless the type's write settles parts of them.
        if (t.copy == CK_BYTES && !t.store) {
            EXPECT_EQ(std::memcmp(dst.bytes + dst.stride, src.bytes + src.stride, src.stride), 0);
        }
    }
}

} // namespace
