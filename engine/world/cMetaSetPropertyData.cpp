/*
 * Keeps the values of one property, described by type code, name and element count, apart from the
 * object they belong to. They sit in a raw block, an array of strings or an array of resource
 * pointers, depending on the type. While an object with a matching property is bound, the value,
 * string and object accessors work on that live property instead of the storage. Capture brings
 * live values into the storage and apply writes stored ones out, both through the type table that
 * kindOf returns. Changing the count or making new storage first releases the old one, so its
 * values are lost.
 */
#include "engine/world/cMetaSetPropertyData.h"

#include "engine/app/cResource.h"
#include "engine/app/sResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxPropertyList.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(cMetaSetPropertyData, KxObject)

namespace {

using Self = cMetaSetPropertyData;

// Bounds the byte size of the storage this code allocates or adopts. Sizes are multiplied out in
// 64 bits before the comparison, so a huge element count cannot wrap round to a small size.
constexpr uint64_t kMaxStorageBytes = cMetaSetPropertyData::kMaxStorageBytes;
// The largest stored element (obb).
constexpr uint32_t kMaxElement = 80;
// Strings keep their element count in front of the first handle.
constexpr size_t kStringHeader = 16;

// Chooses the accessor signature of a type. The A_U8 to A_F64 kinds pass a scalar by value and
// A_VALUE passes a pointer to the value, while the last three have their own getters and setters
// further down.
enum Access : uint8_t { A_NONE, A_U8, A_U16, A_U32, A_U64, A_F32, A_F64, A_VALUE, A_STRING, A_CLASSREF, A_RESOURCE };

// Live property to stored element, stored element to live property.
using ReadFn = void (*)(const KxPropertyNode&, uint8_t*);
using WriteFn = void (*)(const KxPropertyNode&, const uint8_t*);

// Describes the stored form of a type. For strings, classrefs and resources both functions are
// null, so code has to branch on those types before it calls read or write.
struct Kind {
    // Bytes per element in a raw block. Strings and resources give 4 here although their arrays
    // hold larger elements; for them it serves the count limit, not the layout.
    uint16_t size;
    Access access;
    ReadFn read;
    WriteFn write;
};

// Copies by memcpy because the target is a plain byte buffer with no alignment promise for T. A
// smaller n stores only the front of the value, as for capsules.
template <class T>
void put(uint8_t* e, const T& v, size_t n = sizeof(T)) {
    std::memcpy(e, &v, n);
}
template <class T>
T take(const uint8_t* e, size_t n = sizeof(T)) {
    T v{};
    std::memcpy(&v, e, n);
    return v;
}
// Clears the four bytes at offset at. In 16-byte vectors that is the fourth float, which carries
// no part of a three-component value; zeroing it makes equal values give equal stored bytes.
void zeroW(uint8_t* e, size_t at) { std::memset(e + at, 0, 4); }

void r8(const KxPropertyNode& n, uint8_t* e) { e[0] = n.getU8(); }
void w8(const KxPropertyNode& n, const uint8_t* e) { n.setU8(e[0]); }
void r16(const KxPropertyNode& n, uint8_t* e) { put(e, n.getU16()); }
void w16(const KxPropertyNode& n, const uint8_t* e) { n.setU16(take<uint16_t>(e)); }
void r32(const KxPropertyNode& n, uint8_t* e) { put(e, n.getU32()); }
void w32(const KxPropertyNode& n, const uint8_t* e) { n.setU32(take<uint32_t>(e)); }
void r64(const KxPropertyNode& n, uint8_t* e) { put(e, n.getU64()); }
// Hands the eight bytes over as two 32-bit words, the one at offset 0 first.
void w64(const KxPropertyNode& n, const uint8_t* e) { n.setU64Parts(take<uint32_t>(e), take<uint32_t>(e + 4)); }
void rF32(const KxPropertyNode& n, uint8_t* e) { put(e, n.getF32Simple()); }
void wF32(const KxPropertyNode& n, const uint8_t* e) { n.setF32(take<float>(e)); }
void rF64(const KxPropertyNode& n, uint8_t* e) { put(e, n.getF64()); }
void wF64(const KxPropertyNode& n, const uint8_t* e) { n.setDouble(take<double>(e)); }
void rColor(const KxPropertyNode& n, uint8_t* e) {
    uint8_t v[4] = {};
    n.getColor(v);
    std::memcpy(e, v, 4);
}
void wColor(const KxPropertyNode& n, const uint8_t* e) { n.setColor(e); }
void rRangeU16(const KxPropertyNode& n, uint8_t* e) {
    rangeu16 v{};
    n.getRangeU16(&v);
    put(e, v, 4);
}
void rPair32(const KxPropertyNode& n, uint8_t* e) {
    range v{};
    n.getRangeB(&v);
    put(e, v, 8);
}
void rRange(const KxPropertyNode& n, uint8_t* e) {
    range v{};
    n.getRange(&v);
    put(e, v, 8);
}
void rRangeF(const KxPropertyNode& n, uint8_t* e) {
    rangef v{};
    n.getRangeF(&v);
    put(e, v, 8);
}
// Shared by the 8-byte types: their readers use different getters, but all of them are written
// back as the same eight raw bytes.
void w8Bytes(const KxPropertyNode& n, const uint8_t* e) { n.setValue8(e); }
void rRect(const KxPropertyNode& n, uint8_t* e) {
    rect v{};
    n.getRect(&v);
    put(e, v, 16);
}
void rFloat4(const KxPropertyNode& n, uint8_t* e) {
    vector4 v{};
    n.getFloat4(&v);
    put(e, v, 16);
}
void r16Bytes(const KxPropertyNode& n, uint8_t* e) {
    alignas(16) uint8_t v[16] = {};
    n.getValue16(v);
    std::memcpy(e, v, 16);
}
void w16Bytes(const KxPropertyNode& n, const uint8_t* e) { n.setValue16(e); }
void wPlane(const KxPropertyNode& n, const uint8_t* e) { n.setPlane(take<Plane>(e)); }
void rFloat3(const KxPropertyNode& n, uint8_t* e) {
    float3 v{};
    n.getFloat3(&v);
    put(e, v, 12);
}
void wFloat3(const KxPropertyNode& n, const uint8_t* e) { n.setFloat3(take<float3>(e)); }
void rVector3(const KxPropertyNode& n, uint8_t* e) {
    vector3 v{};
    n.getVector3B(&v);
    put(e, v, 16);
    // The vector was copied as 16 bytes, so the unused fourth float is cleared after the copy;
    // before it, the copy would overwrite the zero.
    zeroW(e, 12);
}
void wVector3(const KxPropertyNode& n, const uint8_t* e) { n.setVector3(take<vector3>(e)); }
void rVector4(const KxPropertyNode& n, uint8_t* e) {
    vector4 v{};
    n.getVector4(&v);
    put(e, v, 16);
}
void wVector4(const KxPropertyNode& n, const uint8_t* e) { n.setVector4(take<vector4>(e)); }
void rMatrix(const KxPropertyNode& n, uint8_t* e) {
    matrix44 m;
    n.getMatrix44(&m);
    put(e, m, 64);
}
void wMatrix(const KxPropertyNode& n, const uint8_t* e) { n.setMatrix44(take<matrix44>(e)); }
void rHermite(const KxPropertyNode& n, uint8_t* e) {
    hermitecurve v{};
    n.getHermiteCurve(&v);
    put(e, v, 64);
}
void wHermite(const KxPropertyNode& n, const uint8_t* e) { n.setHermiteCurve(take<hermitecurve>(e)); }
void rV3Pair(const KxPropertyNode& n, uint8_t* e) {
    vector3 v[2] = {};
    n.getVector3Pair(v);
    std::memcpy(e, v, 32);
    // Two vectors lie back to back, at 0 and 16, so their fourth floats are at 12 and 28.
    zeroW(e, 12);
    zeroW(e, 28);
}
void rAABB(const KxPropertyNode& n, uint8_t* e) {
    vector3 v[2] = {};
    n.getAABB(v);
    std::memcpy(e, v, 32);
    zeroW(e, 12);
    zeroW(e, 28);
}
void wV3Pair(const KxPropertyNode& n, const uint8_t* e) {
    vector3 v[2];
    std::memcpy(v, e, 32);
    n.setVector3Pair(v);
}
// Capsules keep 36 bytes: the last 12 of the element are neither read nor written.
void rCapsule(const KxPropertyNode& n, uint8_t* e) {
    capsule v{};
    n.getCapsule(&v);
    put(e, v, 36);
    zeroW(e, 12);
    zeroW(e, 28);
}
void wCapsule(const KxPropertyNode& n, const uint8_t* e) {
    // The value starts zeroed because only 36 bytes are copied in; whatever lies behind them in
    // the struct would otherwise be undefined.
    capsule v{};
    std::memcpy(static_cast<void*>(&v), e, 36);
    n.setCapsule(v);
}
void rOBB(const KxPropertyNode& n, uint8_t* e) {
    obb v{};
    n.getOBB(&v);
    put(e, v, 80);
    zeroW(e, 76);
}
void wOBB(const KxPropertyNode& n, const uint8_t* e) { n.setOBB(take<obb>(e)); }
void rTriangle(const KxPropertyNode& n, uint8_t* e) {
    triangle v{};
    n.getTriangle(&v);
    put(e, v, 48);
    zeroW(e, 12);
    zeroW(e, 28);
    zeroW(e, 44);
}
void wTriangle(const KxPropertyNode& n, const uint8_t* e) { n.setTriangle(take<triangle>(e)); }
void r32Bytes(const KxPropertyNode& n, uint8_t* e) {
    alignas(16) uint8_t v[32] = {};
    n.getValue32(v);
    std::memcpy(e, v, 32);
}
void w32Bytes(const KxPropertyNode& n, const uint8_t* e) { n.setValue32(e); }

// The readers and writers copy these types with fixed sizes. A change to one of the structs has to
// stop the build here rather than shift the stored bytes.
static_assert(sizeof(hermitecurve) == 64 && sizeof(matrix44) == 64 && sizeof(obb) == 80);

// Size 0 together with A_NONE marks a code without a stored form. makeBlock refuses the zero size
// and isSupported tests the access.
constexpr Kind kNone{0, A_NONE, nullptr, nullptr};

// Constexpr so that accessorsOf can pick a signature at compile time, while the storage code calls
// it with run-time codes. A new type needs a case here, and a fixed-size one also an entry in
// kTemplateCodes, or fixedAccessors finds no functions for it.
constexpr Kind kindOf(uint32_t code) {
    switch (code) {
    case PT_BOOL: case PT_U8: case PT_S8: return {1, A_U8, r8, w8};
    case PT_U16: case PT_S16: return {2, A_U16, r16, w16};
    case PT_U32: case PT_S32: return {4, A_U32, r32, w32};
    case PT_U64: case PT_S64: return {8, A_U64, r64, w64};
    case PT_F32: return {4, A_F32, rF32, wF32};
    case PT_F64: return {8, A_F64, rF64, wF64};
    case PT_COLOR: return {4, A_VALUE, rColor, wColor};
    // A rangeu16 fills four bytes like a color and goes back through the same raw four-byte
    // writer.
    case PT_RANGEU16: return {4, A_VALUE, rRangeU16, wColor};
    case PT_POINT: case PT_SIZE: case PT_TIME: case PT_FLOAT2: case PT_EASECURVE: return {8, A_VALUE, rPair32, w8Bytes};
    case PT_RANGE: return {8, A_VALUE, rRange, w8Bytes};
    case PT_RANGEF: return {8, A_VALUE, rRangeF, w8Bytes};
    case PT_RECT: return {16, A_VALUE, rRect, w16Bytes};
    case PT_FLOAT4: return {16, A_VALUE, rFloat4, w16Bytes};
    case PT_SPHERE: return {16, A_VALUE, r16Bytes, w16Bytes};
    case PT_PLANE: return {16, A_VALUE, r16Bytes, wPlane};
    case PT_FLOAT3: return {12, A_VALUE, rFloat3, wFloat3};
    case PT_VECTOR3: return {16, A_VALUE, rVector3, wVector3};
    case PT_VECTOR4: case PT_QUATERNION: return {16, A_VALUE, rVector4, wVector4};
    case PT_MATRIX44: case PT_FLOAT3X3: case PT_FLOAT4X3: case PT_FLOAT4X4: return {64, A_VALUE, rMatrix, wMatrix};
    case PT_HERMITECURVE: return {64, A_VALUE, rHermite, wHermite};
    case PT_LINE: case PT_LINESEGMENT: case PT_RAY: return {32, A_VALUE, rV3Pair, wV3Pair};
    case PT_AABB: case PT_ELLPSOID: return {32, A_VALUE, rAABB, wV3Pair};
    case PT_CAPSULE: case PT_CYLINDER: return {48, A_VALUE, rCapsule, wCapsule};
    case PT_OBB: return {80, A_VALUE, rOBB, wOBB};
    case PT_TRIANGLE: return {48, A_VALUE, rTriangle, wTriangle};
    case PT_CONE: case PT_TORUS: return {32, A_VALUE, r32Bytes, w32Bytes};
    case PT_STRING: return {4, A_STRING, nullptr, nullptr};
    // A classref is stored as a 4-byte position in mpObjectList, not as a pointer.
    case PT_CLASSREF: return {4, A_CLASSREF, nullptr, nullptr};
    case PT_CUSTOM: return {4, A_RESOURCE, nullptr, nullptr};
    default: return kNone;
    }
}

// The template list's fixed-size kinds, in their order.
constexpr uint16_t kTemplateCodes[] = {
    PT_BOOL, PT_U8, PT_U16, PT_U32, PT_U64, PT_S8, PT_S16, PT_S32, PT_S64, PT_F32, PT_F64,
    PT_COLOR, PT_POINT, PT_SIZE, PT_RECT, PT_MATRIX44, PT_FLOAT3X3, PT_FLOAT4X3, PT_FLOAT4X4, PT_VECTOR3,
    PT_VECTOR4, PT_QUATERNION, PT_TIME, PT_FLOAT2, PT_FLOAT3, PT_FLOAT4, PT_EASECURVE, PT_LINE,
    PT_LINESEGMENT, PT_RAY, PT_PLANE, PT_SPHERE, PT_CAPSULE, PT_AABB, PT_OBB, PT_CYLINDER, PT_TRIANGLE,
    PT_CONE, PT_TORUS, PT_ELLPSOID, PT_RANGE, PT_RANGEF, PT_RANGEU16, PT_HERMITECURVE};
static_assert(sizeof(kTemplateCodes) / sizeof(kTemplateCodes[0]) == 44);

// The single-value accessors act on element 0 whatever the count.
uint32_t limitOf(const Self* s) { return s->mCount ? s->mCount : 1; }

// A property that is not an array counts as one element, so callers can loop over both sorts
// alike.
uint32_t liveCount(const KxPropertyNode& n) { return n.isArray() ? n.getCount() : 1; }

// Element i in the stored form: from the live property while bound (when it
// exists), else from the storage; zero when neither has it.
void loadElement(Self* s, uint16_t code, uint32_t i, uint8_t* e) {
    // The buffer is cleared in full first, so each early return below leaves a zero value for the
    // caller to convert.
    const Kind k = kindOf(code);
    std::memset(e, 0, kMaxElement);
    if (i >= limitOf(s)) return;
    KxPropertyList list;
    // A live property wins over the storage even when i lies past its end; the result is then
    // zero, not an older stored value.
    if (KxPropertyNode* live = s->findLive(&list, code)) {
        if (i >= liveCount(*live)) return;
        live->mIndex = i;
        k.read(*live, e);
        return;
    }
    if (const uint8_t* p = s->element(i, k.size)) std::memcpy(e, p, k.size);
}

void storeElement(Self* s, uint16_t code, uint32_t i, const uint8_t* e) {
    const Kind k = kindOf(code);
    if (i >= limitOf(s)) return;
    // The block is made even if the value goes to a live property, because capture does nothing
    // without storage. Classrefs are filled with 0xFF bytes, which makes each index -1.
    if (s->storage() == Self::STORE_NONE) s->makeBlock(k.size, code == PT_CLASSREF ? 0xFF : -1);
    KxPropertyList list;
    if (KxPropertyNode* live = s->findLive(&list, code)) {
        // The storage catches up on the next capture.
        if (i < liveCount(*live)) {
            live->mIndex = i;
            k.write(*live, e);
        }
        return;
    }
    if (uint8_t* p = s->element(i, k.size)) std::memcpy(p, e, k.size);
}

// A value in the property's own layout as a field node of that type.
KxPropertyNode fieldOver(uint16_t code, void* at) {
    // The node treats the memory at the given address as a field of an object, so the same read
    // and write functions that serve live properties also convert a lone value.
    KxPropertyNode f;
    f.initField(nullptr, code, "", at, 0);
    return f;
}

// Loads the stored form, then lets the type's writer set the local v through a field node. The
// direction looks reversed, but for the writer v is the live property.
template <uint16_t C, class T>
T getScalar(void* o, uint32_t i) {
    alignas(16) uint8_t e[kMaxElement];
    loadElement(static_cast<Self*>(o), C, i, e);
    T v{};
    kindOf(C).write(fieldOver(C, &v), e);
    return v;
}

// The mirror of getScalar: the type's reader turns v into the stored form and storeElement puts it
// in the live property or the storage.
template <uint16_t C, class T>
void setScalar(void* o, T v, uint32_t i) {
    alignas(16) uint8_t e[kMaxElement] = {};
    kindOf(C).read(fieldOver(C, &v), e);
    storeElement(static_cast<Self*>(o), C, i, e);
}

template <uint16_t C>
const void* getValue(void* o, void* scratch, uint32_t i) {
    alignas(16) uint8_t e[kMaxElement];
    loadElement(static_cast<Self*>(o), C, i, e);
    // The scratch memory comes from the caller and needs room for the type's full stride. It is
    // cleared because a writer may not touch all of it, and the same pointer is returned.
    std::memset(scratch, 0, KxPropertyNode::getStrideOf(C));
    kindOf(C).write(fieldOver(C, scratch), e);
    return scratch;
}

template <uint16_t C>
void setValue(void* o, const void* v, uint32_t i) {
    alignas(16) uint8_t e[kMaxElement] = {};
    // The const_cast only satisfies the node, which takes a plain pointer; the reader does not
    // write through it.
    kindOf(C).read(fieldOver(C, const_cast<void*>(v)), e);
    storeElement(static_cast<Self*>(o), C, i, e);
}

// Both stay null when fixedAccessors finds no entry for a code.
struct Accessors {
    KxPropFn get = nullptr;
    KxPropFn set = nullptr;
};

template <uint16_t C>
constexpr Accessors accessorsOf() {
    // Functions of different signatures end up in the same KxPropFn type, so the compiler no
    // longer checks them once stored. The C++ type in each branch has to match the width of its
    // access kind.
    constexpr Access a = kindOf(C).access;
    if constexpr (a == A_U8) return {kxPropFn(&getScalar<C, uint8_t>), kxPropFn(&setScalar<C, uint8_t>)};
    else if constexpr (a == A_U16) return {kxPropFn(&getScalar<C, uint16_t>), kxPropFn(&setScalar<C, uint16_t>)};
    else if constexpr (a == A_U32) return {kxPropFn(&getScalar<C, uint32_t>), kxPropFn(&setScalar<C, uint32_t>)};
    else if constexpr (a == A_U64) return {kxPropFn(&getScalar<C, uint64_t>), kxPropFn(&setScalar<C, uint64_t>)};
    else if constexpr (a == A_F32) return {kxPropFn(&getScalar<C, float>), kxPropFn(&setScalar<C, float>)};
    else if constexpr (a == A_F64) return {kxPropFn(&getScalar<C, double>), kxPropFn(&setScalar<C, double>)};
    else return {kxPropFn(&getValue<C>), kxPropFn(&setValue<C>)};
}

// Turns a run-time code into template instances: the fold compares the code with each table entry
// and takes the accessors of the one that matches. With no match the result stays empty.
template <size_t... I>
Accessors fixedAccessors(uint32_t code, std::index_sequence<I...>) {
    Accessors out;
    ((kTemplateCodes[I] == code ? (out = accessorsOf<kTemplateCodes[I]>(), 0) : 0), ...);
    return out;
}
Accessors fixedAccessors(uint32_t code) {
    return fixedAccessors(code, std::make_index_sequence<sizeof(kTemplateCodes) / sizeof(kTemplateCodes[0])>());
}

const char* stringGet(void* o, uint32_t i) { return static_cast<Self*>(o)->getStringAt(i); }
void stringSet(void* o, KxString* v, uint32_t i) { static_cast<Self*>(o)->setStringAt(v, i); }
KxObject* objectGet(void* o, uint32_t i) { return static_cast<Self*>(o)->getObjectAt(i); }
void objectSet(void* o, KxObject* v, uint32_t i) { static_cast<Self*>(o)->setObjectAt(v, i); }
uint32_t indexGet(void* o, uint32_t i) { return uint32_t(static_cast<Self*>(o)->getIndexAt(i)); }
void indexSet(void* o, uint32_t v, uint32_t i) { static_cast<Self*>(o)->setIndexAt(int32_t(v), i); }
KxObject* resourceGet(void* o, uint32_t i) { return static_cast<Self*>(o)->getResourceAt(i); }
void resourceSet(void* o, KxObject* v, uint32_t i) { static_cast<Self*>(o)->setResourceAt(kxCast<cResource>(v), i); }
// Reports 0 for a count whose storage would exceed the limit, so a reader of the array property
// does not walk elements that could never be allocated.
uint32_t countGet(void* o) {
    auto* s = static_cast<Self*>(o);
    return s->countFits() ? s->mCount : 0;
}
void countSet(void* o, uint32_t n) { static_cast<Self*>(o)->setCount(n); }

// The custom type of the node when it is the resource type.
KxCustomPropertyType* resourceType(const KxPropertyNode& n) {
    // Custom types are told apart by name. For any other custom type the result is null, and
    // capture and apply of resources then leave everything as it is.
    KxCustomPropertyType* t = getCustomPropertyType(n.mType);
    const char* name = t ? t->getName() : nullptr;
    return name && std::strcmp(name, "resource") == 0 ? t : nullptr;
}

// Gives the first position if the object is listed more than once, and -1 for null or an object
// outside the list.
int32_t positionIn(const KxArray* list, const KxObject* o) {
    if (!o) return -1;
    for (uint32_t k = 0; k < list->getLength(); ++k)
        if (list->getElement(k) == o) return int32_t(k);
    return -1;
}

} // namespace

// ---- storage ----

bool Self::countFits() const {
    // An unsupported type has size 0, which would let any count pass, so it is counted as one byte
    // per element.
    const uint32_t size = kindOf(mType).size ? kindOf(mType).size : 1;
    return uint64_t(mCount) * size <= kMaxStorageBytes;
}

bool Self::isSupported(uint32_t code) { return kindOf(code).access != A_NONE; }
uint32_t Self::elementSizeOf(uint32_t code) { return kindOf(code).size; }

uint8_t* Self::element(uint32_t i, uint32_t size) const {
    // Only raw blocks are reachable here. String and resource arrays hold elements of another size
    // and have their own accessors.
    if (mStorage != STORE_BLOCK || !mpData || i >= mCount) return nullptr;
    // The whole element must fit. With size 16 and 40 bytes of data, element 1 ends at 32 and
    // passes, while element 2 would end at 48 and gives null.
    if (uint64_t(i) * size + size > mDataSize) return nullptr;
    return static_cast<uint8_t*>(mpData) + size_t(i) * size;
}

// Allocates room for every element, at least one: 3 elements of 16 bytes take 48. The old storage
// is released first, so it is gone even when this returns false. A fill of 0 or more is repeated
// over all bytes; a negative one writes nothing.
bool Self::makeBlock(uint32_t size, int fill) {
    releaseStorage();
    const uint64_t bytes = uint64_t(limitOf(this)) * size;
    KxAllocator* a = DTI.getAllocator();
    if (!bytes || bytes > kMaxStorageBytes || !a) return false;
    mpData = a->alloc(size_t(bytes), 16);
    if (!mpData) return false;
    if (fill >= 0) std::memset(mpData, fill, size_t(bytes));
    mDataSize = uint32_t(bytes);
    mStorage = STORE_BLOCK;
    return true;
}

bool Self::makeStrings() {
    releaseStorage();
    const uint32_t n = limitOf(this);
    const uint64_t bytes = kStringHeader + uint64_t(n) * sizeof(KxString);
    // String blocks come from the global category, unlike the other storage, and releaseStorage
    // has to free them through the same allocator.
    KxAllocator* a = kxGetAllocator(kGlobalCategory);
    if (bytes > kMaxStorageBytes || !a) return false;
    auto* block = static_cast<uint8_t*>(a->alloc(size_t(bytes), 16));
    if (!block) return false;
    // The number of constructed strings travels with the block, since mCount may differ from it: a
    // count of 0 still makes one string.
    std::memcpy(block, &n, sizeof n);
    auto* s = reinterpret_cast<KxString*>(block + kStringHeader);
    for (uint32_t k = 0; k < n; ++k) new (&s[k]) KxString();
    mpData = s;
    // Not the byte size of the array: strings and resources record 4 per element, so mDataSize / 4
    // gives their number. Three strings give 12.
    mDataSize = n * 4;
    mStorage = STORE_STRINGS;
    return true;
}

bool Self::makeResources() {
    releaseStorage();
    const uint32_t n = limitOf(this);
    const uint64_t bytes = uint64_t(n) * sizeof(cResource*);
    KxAllocator* a = DTI.getAllocator();
    if (bytes > kMaxStorageBytes || !a) return false;
    mpData = a->alloc(size_t(bytes), 16);
    if (!mpData) return false;
    // Null marks an empty slot; the code that replaces or frees entries releases every pointer
    // that is not null.
    std::memset(mpData, 0, size_t(bytes));
    mDataSize = n * 4;
    mStorage = STORE_RESOURCES;
    return true;
}

KxString* Self::strings() const { return mStorage == STORE_STRINGS ? static_cast<KxString*>(mpData) : nullptr; }
cResource** Self::resources() const {
    return mStorage == STORE_RESOURCES ? static_cast<cResource**>(mpData) : nullptr;
}

void Self::releaseStorage() {
    // In-place data belongs to whoever passed it in, so it is only forgotten, never freed.
    if (!mpData || mInPlace) {
        mpData = nullptr;
        mInPlace = false;
        mStorage = STORE_NONE;
        mDataSize = 0;
        return;
    }
    if (mStorage == STORE_STRINGS) {
        // mpData points at the first string, so the address that was allocated lies one header
        // earlier.
        auto* block = reinterpret_cast<uint8_t*>(mpData) - kStringHeader;
        uint32_t n;
        std::memcpy(&n, block, sizeof n);
        auto* s = static_cast<KxString*>(mpData);
        for (uint32_t k = n; k-- > 0;) s[k].~KxString();
        if (KxAllocator* a = kxGetAllocator(kGlobalCategory)) a->free(block);
    } else {
        if (mStorage == STORE_RESOURCES) {
            // The array holds a reference on each resource, which has to be given up before the
            // memory goes.
            cResource** r = resources();
            for (uint32_t k = 0; k < mDataSize / 4; ++k)
                if (r[k]) r[k]->release();
        }
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpData);
    }
    mpData = nullptr;
    mDataSize = 0;
    mStorage = STORE_NONE;
}

// Copies the given bytes into a block of its own. Strings start empty whatever bytes are passed.
// If nothing can be copied, the object has no storage until a setter makes some.
Self::cMetaSetPropertyData(const char* name, uint32_t type, uint32_t count, const void* bytes, uint32_t size)
    : mName(name ? name : ""), mType(type), mCount(count) {
    if (type == PT_STRING) makeStrings();
    // File bytes never become pointers: every element is a null resource.
    else if (type == PT_CUSTOM) makeResources();
    else if (bytes && size && size <= kMaxStorageBytes) {
        KxAllocator* a = DTI.getAllocator();
        mpData = a ? a->alloc(size, 16) : nullptr;
        if (mpData) {
            std::memcpy(mpData, bytes, size);
            mDataSize = size;
            mStorage = STORE_BLOCK;
        }
    }
}

// Uses the bytes where they are instead of copying them. They must outlive this object or its next
// releaseStorage, and be writable, since setters and capture write through the same pointer.
// Strings and resources still get arrays of their own.
Self::cMetaSetPropertyData(InPlace, uint32_t type, uint32_t count, const void* bytes, uint32_t size)
    : mType(type), mCount(count) {
    if (type == PT_STRING) makeStrings();
    else if (type == PT_CUSTOM) makeResources();
    else if (bytes && size && size <= kMaxStorageBytes) {
        mpData = const_cast<void*>(bytes);
        mDataSize = size;
        mStorage = STORE_BLOCK;
        mInPlace = true;
    }
}

Self::~cMetaSetPropertyData() { releaseStorage(); }

// While bound, the request goes to the bound object, otherwise to the base class.
void* Self::getReserved(void* arg) { return mpObject ? mpObject->getReserved(arg) : KxObject::getReserved(arg); }

// Builds the bound object's property list anew on each call and looks for this type and name in
// it. The caller supplies the list and must keep it alive while it uses the node.
KxPropertyNode* Self::findLive(KxPropertyList* list, uint32_t type) const {
    if (!mpObject) return nullptr;
    mpObject->createPropertyList(list);
    return list->findByTypeAndName(uint16_t(type), mName.c_str());
}

void Self::setCount(uint32_t count) {
    // Setting the same count keeps the values. Any other count drops them, growth included: going
    // from 3 to 5 does not carry the three over. New storage appears with a later setter.
    if (count == mCount) return;
    releaseStorage();
    mCount = count;
}

// ---- capture and apply ----

void Self::capture(const KxPropertyNode& node) {
    // There must already be storage of the right type; capture fills it but does not create it.
    if (!mpData || node.mType != mType || !isSupported(mType)) return;
    if (mType == PT_CLASSREF) return captureObjectIndices(node);
    if (mType == PT_CUSTOM) return captureResources(node);
    KxPropertyNode n = node;
    // Stops at the shorter side. With 5 live elements and mCount 3, three are taken; with 2 live
    // ones, the third stored element keeps its old value.
    const uint32_t end = liveCount(node) < mCount ? liveCount(node) : mCount;
    if (KxString* s = strings()) {
        for (uint32_t i = 0; i < end; ++i) {
            n.mIndex = i;
            s[i] = KxString(n.getString());
        }
        return;
    }
    const Kind k = kindOf(mType);
    for (uint32_t i = 0; i < end; ++i) {
        uint8_t* p = element(i, k.size);
        if (!p) break;
        n.mIndex = i;
        alignas(16) uint8_t e[kMaxElement];
        std::memcpy(e, p, k.size);   // what the read leaves alone stays
        // Capsules show why the old bytes were loaded first: their reader fills bytes 0 to 35, so
        // 36 to 47 go back unchanged.
        k.read(n, e);
        std::memcpy(p, e, k.size);
    }
}

// Writes the stored values into the given property, which need not belong to the bound object.
// Elements past the shorter of the two counts are left alone.
void Self::apply(const KxPropertyNode& node) {
    if (!mpData || node.mType != mType) return;
    if (mType == PT_CLASSREF) return applyObjectIndices(node);
    if (mType == PT_CUSTOM) return applyResources(node);
    if (!isSupported(mType)) return;
    KxPropertyNode n = node;
    const uint32_t end = liveCount(node) < mCount ? liveCount(node) : mCount;
    if (KxString* s = strings()) {
        for (uint32_t i = 0; i < end; ++i) {
            n.mIndex = i;
            n.setString(s[i]);   // shared, not copied
        }
        return;
    }
    const Kind k = kindOf(mType);
    // Data shorter than its elements is not applied at all.
    if (mStorage != STORE_BLOCK || uint64_t(mCount) * k.size > mDataSize) return;
    for (uint32_t i = 0; i < end; ++i) {
        n.mIndex = i;
        // element cannot return null here: the check above has shown that all mCount elements lie
        // inside the block.
        k.write(n, element(i, k.size));
    }
}

void Self::captureFromBound() {
    KxPropertyList list;
    if (KxPropertyNode* live = findLive(&list, mType)) capture(*live);
}

// Takes the last values from the old object before letting go of it, so the order matters. The new
// object is not written to; that takes an apply. Binding null detaches and leaves the captured
// values in the storage. No reference is taken, so the object has to outlive the binding.
KxObject* Self::bind(KxObject* object) {
    captureFromBound();
    mpObject = object;
    return object;
}

// ---- classref ----

void Self::captureObjectIndices(const KxPropertyNode& node) {
    // Without a list there is nothing to turn pointers into positions with, so the stored indices
    // stay as they are.
    if (!mpObjectList) return;
    KxPropertyNode n = node;
    const uint32_t end = liveCount(node) < mCount ? liveCount(node) : mCount;
    for (uint32_t i = 0; i < end; ++i) {
        uint8_t* p = element(i, 4);
        if (!p) break;
        n.mIndex = i;
        put(p, positionIn(mpObjectList, n.getObject()));
    }
}

void Self::applyObjectIndices(const KxPropertyNode& node) {
    if (!mpObjectList) return;
    KxPropertyNode n = node;
    const uint32_t end = liveCount(node) < mCount ? liveCount(node) : mCount;
    for (uint32_t i = 0; i < end; ++i) {
        const uint8_t* p = element(i, 4);
        if (!p) break;
        // Read as unsigned, so that -1 becomes 0xFFFFFFFF and one comparison rejects both it and
        // positions past the end.
        const uint32_t at = take<uint32_t>(p);
        if (at >= mpObjectList->getLength()) continue;   // -1 or outside: the element stays
        n.mIndex = i;
        n.setPointer(mpObjectList->getElement(at));
    }
}

KxObject* Self::getObjectAt(uint32_t i) {
    if (!mpObjectList || i >= mpObjectList->getLength() || i >= limitOf(this)) return nullptr;
    KxPropertyList list;
    if (KxPropertyNode* live = findLive(&list, PT_CLASSREF)) {
        if (i >= liveCount(*live)) return nullptr;
        live->mIndex = i;
        return live->getObject();
    }
    const uint8_t* p = element(i, 4);
    const uint32_t at = p ? take<uint32_t>(p) : 0xFFFFFFFFu;
    return at < mpObjectList->getLength() ? mpObjectList->getElement(at) : nullptr;
}

void Self::setObjectAt(KxObject* object, uint32_t i) {
    if (!mpObjectList || i >= mpObjectList->getLength() || i >= limitOf(this)) return;
    // Made before the live property is tried, so that a later capture has indices to fill. All of
    // them begin as -1.
    if (!mpData) makeBlock(4, 0xFF);
    KxPropertyList list;
    if (KxPropertyNode* live = findLive(&list, PT_CLASSREF)) {
        if (i < liveCount(*live)) {
            live->mIndex = i;
            live->setPointer(object);
        }
        return;
    }
    const int32_t at = positionIn(mpObjectList, object);
    uint8_t* p = element(i, 4);
    // An object that is not in the list has no position to store, so the element keeps its old
    // index.
    if (p && at >= 0) put(p, at);
}

// Works on the storage alone, even while an object is bound. -1 stands for no object as well as
// for an element that is not there.
int32_t Self::getIndexAt(uint32_t i) const {
    const uint8_t* p = element(i, 4);
    return p ? take<int32_t>(p) : -1;
}

// The index is not checked against the list. One that lies outside is passed over by
// applyObjectIndices and read as null by getObjectAt.
void Self::setIndexAt(int32_t value, uint32_t i) {
    if (i >= limitOf(this)) return;
    if (!mpData) makeBlock(4, 0xFF);
    if (uint8_t* p = element(i, 4)) put(p, value);
}

// ---- resources ----

void Self::captureResources(const KxPropertyNode& node) {
    KxCustomPropertyType* type = resourceType(node);
    cResource** r = resources();
    if (!type || !r) return;
    KxPropertyNode n = node;
    const uint32_t stored = mDataSize / 4;
    uint32_t end = liveCount(node) < mCount ? liveCount(node) : mCount;
    // mCount is also exposed as a plain field, so it can change without new storage; the number of
    // slots really allocated has the last word.
    if (end > stored) end = stored;
    for (uint32_t i = 0; i < end; ++i) {
        n.mIndex = i;
        if (r[i]) r[i]->release();
        r[i] = nullptr;
        // Keys and values alternate: pair k has its key at 2k and its value at 2k + 1.
        const char* pairs[2 * kCustomPairCapacity] = {};
        const int count = type->toFields(&n, pairs);
        const char* rtype = nullptr;
        const char* path = "";
        for (int k = 0; k < count && k < kCustomPairCapacity; ++k) {
            const char* key = pairs[2 * k] ? pairs[2 * k] : "";
            if (std::strcmp(key, "rtype") == 0) rtype = pairs[2 * k + 1];
            else if (std::strcmp(key, "path") == 0 && pairs[2 * k + 1]) path = pairs[2 * k + 1];
        }
        KxDTI* cls = rtype ? KxDTI::findByName(rtype, &cResource::DTI) : nullptr;
        sResource* m = IResource();
        // The array keeps this result as its own reference, with no addRef here, and releases it
        // when the slot is replaced or the storage goes.
        if (cls && m) r[i] = m->getResource(cls, path, sResource::FLAG_NOW);
    }
}

void Self::applyResources(const KxPropertyNode& node) {
    KxCustomPropertyType* type = resourceType(node);
    cResource** r = resources();
    if (!type || !r) return;
    KxPropertyNode n = node;
    const uint32_t stored = mDataSize / 4;
    uint32_t end = liveCount(node) < mCount ? liveCount(node) : mCount;
    if (end > stored) end = stored;
    for (uint32_t i = 0; i < end; ++i) {
        n.mIndex = i;
        // An empty slot is written as type "null" with an empty path, so the live element is
        // cleared rather than skipped.
        const char* pairs[4] = {"rtype", r[i] ? r[i]->getDTI()->getName() : "null", "path",
                                r[i] ? r[i]->mPath : ""};
        type->fromFields(&n, pairs, 2);
    }
}

// While bound, this first captures the whole live array, which releases the pointers held so far.
// The returned pointer carries no extra reference, so a caller that keeps it past the next call
// needs an addRef of its own.
cResource* Self::getResourceAt(uint32_t i) {
    KxPropertyList list;
    if (KxPropertyNode* live = findLive(&list, PT_CUSTOM)) captureResources(*live);
    cResource** r = resources();
    return r && i < mCount && i < mDataSize / 4 ? r[i] : nullptr;
}

void Self::setResourceAt(cResource* resource, uint32_t i) {
    if (i >= limitOf(this)) return;
    if (!mpData) makeResources();
    cResource** r = resources();
    if (!r || i >= mDataSize / 4) return;
    if (r[i]) r[i]->release();
    r[i] = resource;
    // The slot holds a reference besides the caller's, which stays with the caller.
    if (resource) resource->addRef();
    KxPropertyList list;
    // The live property receives the whole array, not just element i, because applyResources works
    // on all slots.
    if (KxPropertyNode* live = findLive(&list, PT_CUSTOM)) applyResources(*live);
}

// ---- strings ----

const char* Self::getStringAt(uint32_t i) {
    if (i >= limitOf(this)) return "";
    KxPropertyList list;
    if (KxPropertyNode* live = findLive(&list, PT_STRING)) {
        if (i >= liveCount(*live)) return "";
        live->mIndex = i;
        return live->getString();
    }
    KxString* s = strings();
    return s && i < mDataSize / 4 ? s[i].c_str() : "";
}

void Self::setStringAt(const KxString* string, uint32_t i) {
    if (i >= limitOf(this)) return;
    // A null argument is stored as an empty string.
    const KxString empty;
    const KxString& v = string ? *string : empty;
    KxPropertyList list;
    if (KxPropertyNode* live = findLive(&list, PT_STRING)) {
        if (i < liveCount(*live)) {
            live->mIndex = i;
            live->setString(v);
        }
        return;
    }
    if (!mpData) makeStrings();
    KxString* s = strings();
    if (s && i < mDataSize / 4) s[i].copyAssign(v);
}

// ---- presented properties ----

KxPropertyNode* Self::buildValueNode(KxPropertyNode* node) {
    const Kind k = kindOf(mType);
    const uint16_t type = uint16_t(mType);
    const bool many = mCount >= 2;
    const uint16_t arrayFlags = many ? PF_ARRAY : 0;
    const char* name = mType == PT_STRING ? "string" : mName.c_str();
    switch (k.access) {
    case A_NONE:
        *node = KxPropertyNode();
        break;
    case A_STRING:
        node->initAccessor(this, type, name, kxPropFn(&stringGet), kxPropFn(&stringSet), arrayFlags,
                           many ? &countGet : nullptr, many ? &countSet : nullptr);
        break;
    case A_CLASSREF:
        node->initAccessor(this, type, name, kxPropFn(&objectGet), kxPropFn(&objectSet), arrayFlags,
                           many ? &countGet : nullptr, many ? &countSet : nullptr);
        break;
    case A_RESOURCE:
        node->initCustomAccessor(this, name, "resource", kxPropFn(&resourceGet), kxPropFn(&resourceSet),
                                 arrayFlags, many ? &countGet : nullptr, many ? &countSet : nullptr);
        break;
    default: {
        const Accessors a = fixedAccessors(mType);
        node->initAccessor(this, type, name, a.get, a.set, arrayFlags, many ? &countGet : nullptr,
                           many ? &countSet : nullptr);
        break;
    }
    }
    return node;
}

void Self::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_STRING, "mName", &mName, 0);
    list->addField(this, PT_U32, "mType", &mType, 0);
    list->addField(this, PT_U32, "mCount", &mCount, 0);
    // Type 0 works as a template: every known type is listed as an array, each over the same
    // element count, so that any of them can be looked up by type name.
    if (mType == 0) {
        for (uint16_t code : kTemplateCodes) {
            const Accessors a = fixedAccessors(code);
            KxPropertyNode n;
            n.initAccessor(this, code, KxPropertyNode::getTypeNameOf(code), a.get, a.set, PF_ARRAY, &countGet,
                           &countSet);
            list->addProperty(n);
        }
        list->addAccessor(this, PT_STRING, "string", &stringGet, &stringSet, PF_ARRAY, &countGet, &countSet);
        // In the template list classrefs appear as signed indices, not as object pointers.
        list->addAccessor(this, PT_S32, "classref", &indexGet, &indexSet, PF_ARRAY, &countGet, &countSet);
        KxPropertyNode c;
        c.initCustomAccessor(this, "custom", "resource", kxPropFn(&resourceGet), kxPropFn(&resourceSet), PF_ARRAY,
                             &countGet, &countSet);
        list->addProperty(c);
        return;
    }
    // Codes without a stored form present nothing.
    if (!isSupported(mType)) return;
    KxPropertyNode v;
    if (mType == PT_CLASSREF) {
        // The saved indices, straight over the storage.
        const uint32_t held = mStorage == STORE_BLOCK ? mDataSize / 4 : 0;
        // Never more than the block holds: with mCount 4 and 8 bytes of data, only 2 indices are
        // shown.
        const uint32_t n = held < mCount ? held : mCount;
        list->addField(this, PT_S32, "classref", mStorage == STORE_BLOCK ? mpData : nullptr,
                       mCount >= 2 ? PF_ARRAY : 0, mCount >= 2 ? n : 0);
    } else {
        buildValueNode(&v);
        // This copy is named after its type and is the one that gets saved, since it lacks the
        // flags set below.
        v.mName = KxPropertyNode::getTypeNameOf(uint16_t(mType));
        list->addProperty(v);
    }
    buildValueNode(&v);
    v.mName = mName.c_str();
    // The second copy carries the property's own name, for display only. Saving it too would write
    // the same values twice.
    v.mFlags = uint16_t(v.mFlags | PF_READONLY | PF_NOSAVE);
    list->addProperty(v);
}
