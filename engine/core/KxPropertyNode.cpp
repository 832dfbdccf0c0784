/*
 * Reads and writes reflected members through nodes that describe them. A node reaches its member
 * either directly, by address, index and stride, or through getter and setter functions cast back
 * to the signature its type calls for. readRaw(), writeRaw(), readScalar() and writeScalar() make
 * that choice, and nearly all typed and converting methods end in them; there, a read that reaches
 * no element fails and such a write does nothing. The converting methods and copyValue() take
 * strides, scalar kinds, lanes and matrix shapes from the table behind kxValueType(). Custom types
 * must be registered before nodes that name them are built.
 */
#include "engine/core/KxPropertyNode.h"

#include "engine/core/KxCurve.h"
#include "engine/core/KxDTI.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxValueType.h"

#include <cstring>
#include <type_traits>

// Whatever an earlier use left in the node is reset first. The field's address is kept, not its
// value, so the member must outlive the node. A null name becomes kxEmptyText.
void KxPropertyNode::initField(void* owner, uint16_t type, const char* name, void* field, uint16_t flags,
                               uint32_t count) {
    *this = KxPropertyNode();
    mName = name ? name : kxEmptyText;
    mType = type;
    mFlags = flags;
    mpOwner = owner;
    mpValue = field;
    mCount = count;
}

// PF_ACCESSOR is added here, so callers need not pass it. The functions arrive as plain KxPropFn
// and lose their signatures; type is what later decides how they are called, so it must match
// them.
void KxPropertyNode::initAccessor(void* owner, uint16_t type, const char* name, KxPropFn getter, KxPropFn setter,
                                  uint16_t flags, KxPropAccess::Count countGetter, KxPropAccess::Resize resize) {
    *this = KxPropertyNode();
    mName = name ? name : kxEmptyText;
    mType = type;
    mFlags = static_cast<uint16_t>(flags | PF_ACCESSOR);
    mpOwner = owner;
    mGetter = getter;
    mSetter = setter;
    mCountGetter = countGetter;
    mResize = resize;
}

void KxPropertyNode::initBoolField(void* owner, const char* name, void* field, uint16_t flags, uint32_t count) {
    initField(owner, PT_BOOL, name, field, flags, count);
}

void KxPropertyNode::initS32Field(void* owner, const char* name, void* field, uint16_t flags, uint32_t count) {
    initField(owner, PT_S32, name, field, flags, count);
}

// A marker has no owner and no value, so reads find no element and writes do nothing.
void KxPropertyNode::initMarker(uint16_t type, const char* name, uint16_t flags) {
    initField(nullptr, type, name, nullptr, flags, 0);
}

// Nodes are values too: readValue() and writeValue() move them as raw bytes for PT_PROPERTY
// members.
static_assert(std::is_trivially_copyable_v<KxPropertyNode>);
// An accessor may build its result in the scratch buffer of readRaw(), and copyValue() holds an
// element in one of the same size, so the largest types must fit.
static_assert(sizeof(KxPropertyNode) <= kPropScratchSize && sizeof(rect3d_collision) <= kPropScratchSize &&
              sizeof(KxOscillator) <= kPropScratchSize);
// Operations that serve several types move them at one stride.
static_assert(sizeof(cylinder) == sizeof(capsule) && sizeof(ellpsoid) == 32 && sizeof(aabb) == 32 &&
              sizeof(line) == 32 && sizeof(ray) == 32 && sizeof(linesegment) == 32);
// The block operations move a fixed 96 bytes, and matrices are moved as packed rows of floats, so
// these sizes must hold.
static_assert(sizeof(aabb4) == 96 && sizeof(float3x4) == 48 && sizeof(float4x3) == 48 && sizeof(float3x3) == 36);

namespace {

// Written once at start-up, possibly from other static initialisers.
constinit KxCustomPropertyType* gCustomTypes[kMaxCustomPropertyTypes] = {};

// A single member passes 0, whatever mIndex holds. For an array the index is not compared with the
// count here; that is left to the accessor.
uint32_t accessIndex(const KxPropertyNode& n) { return n.isArray() ? n.mIndex : 0; }

// The element a field node names, or null when there is none. An index at
// or beyond a field array's count reaches nothing, and a single member is
// always its element 0, so no node can lead an access outside its member.
void* fieldElement(const KxPropertyNode& n, size_t stride) {
    // With stride 8 and mCount 3, index 2 gives the address 16 bytes in and index 3 gives null.
    if (!n.mpValue) return nullptr;
    size_t index = 0;
    if (n.isArray()) {
        if (n.mIndex >= n.mCount) return nullptr;
        index = n.mIndex;
    }
    return static_cast<char*>(n.mpValue) + index * stride;
}

// One element of `size` bytes out of the member; false when none was reached.
bool readRaw(const KxPropertyNode& n, void* out, size_t size) {
    if (n.isAccessor()) {
        auto get = reinterpret_cast<KxPropAccess::GetValue>(n.mGetter);
        if (!get) return false;
        // The getter may fill scratch and return it, or return an address of its own. Scratch ends
        // with this call, so the bytes are copied out before returning.
        alignas(16) unsigned char scratch[kPropScratchSize];
        const void* p = get(n.mpOwner, scratch, accessIndex(n));
        if (!p) return false;
        // memmove, since the address returned may overlap out.
        std::memmove(out, p, size);
        return true;
    }
    const void* p = fieldElement(n, size);
    if (!p) return false;
    std::memmove(out, p, size);
    return true;
}

void writeRaw(const KxPropertyNode& n, const void* in, size_t size) {
    if (n.isAccessor()) {
        // An accessor without a setter is read-only: the write is dropped and the caller is not
        // told.
        if (auto set = reinterpret_cast<KxPropAccess::SetValue>(n.mSetter)) set(n.mpOwner, in, accessIndex(n));
        return;
    }
    if (void* p = fieldElement(n, size)) std::memmove(p, in, size);
}

template <class T>
bool readValue(const KxPropertyNode& n, T* out) {
    static_assert(std::is_trivially_copyable_v<T>);
    return readRaw(n, out, sizeof(T));
}

template <class T>
void writeValue(const KxPropertyNode& n, const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    writeRaw(n, &v, sizeof(T));
}

// Scalars: accessors return them and take them by value.
template <class T, class Get>
bool readScalar(const KxPropertyNode& n, T* out) {
    if (n.isAccessor()) {
        // Get must be the signature the accessor was built with, as the cast is not checked.
        auto get = reinterpret_cast<Get>(n.mGetter);
        if (!get) return false;
        *out = get(n.mpOwner, accessIndex(n));
        return true;
    }
    const void* p = fieldElement(n, sizeof(T));
    if (!p) return false;
    // memcpy asks nothing of the member's alignment or declared type.
    std::memcpy(out, p, sizeof(T));
    return true;
}

template <class T, class Set>
void writeScalar(const KxPropertyNode& n, T v) {
    if (n.isAccessor()) {
        if (auto set = reinterpret_cast<Set>(n.mSetter)) set(n.mpOwner, v, accessIndex(n));
        return;
    }
    if (void* p = fieldElement(n, sizeof(T))) std::memcpy(p, &v, sizeof(T));
}

bool readF32(const KxPropertyNode& n, float* out) {
    // An accessor array without a count getter, or an empty one, reads as empty.
    if (n.isAccessor() && n.isArray() && (!n.mCountGetter || n.mCountGetter(n.mpOwner) == 0)) return false;
    return readScalar<float, KxPropAccess::GetF32>(n, out);
}

inline vector3 withW0(const vector3& v) { return {v.x, v.y, v.z, 0.0f}; }

// Truncation toward zero that stays defined for NaN and out-of-range values.
int32_t truncToS32(double v) {
    // Compared as doubles, because a float cannot hold 2147483647 exactly. So 2.9 gives 2, -2.9
    // gives -2 and 3e9 gives INT32_MAX.
    if (v != v) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}


// Reading the text of a string or cstring member; null when no element was reached.
const char* readText(const KxPropertyNode& n) {
    // Null and empty text mean different things to callers: copyValue() skips the write on null
    // but does copy an empty text.
    if (n.mType != PT_STRING && n.mType != PT_CSTRING) return nullptr;
    if (n.isAccessor()) {
        auto get = reinterpret_cast<KxPropAccess::GetText>(n.mGetter);
        if (!get) return nullptr;
        const char* t = get(n.mpOwner, accessIndex(n));
        return t ? t : kxEmptyText;
    }
    if (n.mType == PT_STRING) {
        const void* p = fieldElement(n, sizeof(KxString));
        return p ? static_cast<const KxString*>(p)->c_str() : nullptr;
    }
    const void* p = fieldElement(n, sizeof(const char*));
    if (!p) return nullptr;
    const char* t;
    std::memcpy(&t, p, sizeof(t));
    return t ? t : kxEmptyText;
}

bool readProperty(const KxPropertyNode& n, KxPropertyNode* out) {
    if (n.mType != PT_PROPERTY && n.mType != PT_PROPERTYLIST) return false;
    if (n.isAccessor() || n.mType == PT_PROPERTY) return readValue(n, out);
    if (!n.mpValue) return false;
    // mpValue is one list, not an array of lists, so mIndex counts its nodes, from the oldest. The
    // node copied out still carries its links in that list.
    const KxPropertyNode* at = static_cast<const KxPropertyList*>(n.mpValue)->getAt(n.mIndex);
    if (!at) return false;
    *out = *at;
    return true;
}

bool readMatrix(const KxPropertyNode& n, matrix44* out) {
    const KxValueType& t = kxValueType(n.mType);
    if (t.matrix == MX_ROWS) {
        // The packed floats, at most 16, fill the matrix row by row over an identity. With 4 rows
        // and 3 columns f[3] goes to m[1][0], f[9] to f[11] become the translation, and column 3
        // stays 0, 0, 0, 1.
        float f[16];
        if (!readRaw(n, f, size_t(t.rows) * t.cols * sizeof(float))) return false;
        out->setIdentity();
        int k = 0;
        for (int r = 0; r < t.rows; ++r)
            for (int c = 0; c < t.cols; ++c) out->m[r][c] = f[k++];
        return true;
    }
    if (t.matrix == MX_AFFINE2D) {
        // Row 2 of the stored form is the 2D translation and moves to row 3; the z axis stays as
        // in the identity.
        matrix33 s;
        if (!readValue(n, &s)) return false;
        out->setIdentity();
        out->m[0][0] = s.m[0][0];
        out->m[0][1] = s.m[0][1];
        out->m[1][0] = s.m[1][0];
        out->m[1][1] = s.m[1][1];
        out->m[3][0] = s.m[2][0];
        out->m[3][1] = s.m[2][1];
        return true;
    }
    return false;
}

// A number member's value, widened; false when no element was reached.
bool readNumber(const KxPropertyNode& n, const KxValueType& t, int64_t* i, double* d) {
    // Only the output that fits the scalar kind is set, *d for floats and *i for the rest, so
    // callers give both a value beforehand.
    switch (t.stride) {
    case 1: {
        // One-byte members go through the unsigned accessor type and get their sign back here:
        // 0xFF reads as -1 when signed, otherwise as 255.
        uint8_t v;
        if (!readScalar<uint8_t, KxPropAccess::GetU8>(n, &v)) return false;
        *i = t.scalar == SK_SIGNED ? int8_t(v) : v;
        return true;
    }
    case 2: {
        uint16_t v;
        if (!readScalar<uint16_t, KxPropAccess::GetU16>(n, &v)) return false;
        *i = t.scalar == SK_SIGNED ? int16_t(v) : v;
        return true;
    }
    case 4:
        if (t.scalar == SK_FLOAT) {
            float v;
            if (!readF32(n, &v)) return false;
            *d = v;
            return true;
        } else {
            uint32_t v;
            if (!readScalar<uint32_t, KxPropAccess::GetU32>(n, &v)) return false;
            *i = t.scalar == SK_SIGNED ? int32_t(v) : int64_t(v);
            return true;
        }
    case 8:
        if (t.scalar == SK_FLOAT) return readScalar<double, KxPropAccess::GetF64>(n, d);
        else {
            // Values above INT64_MAX turn negative in *i, but no bit is lost and writeNumber()
            // turns them back.
            uint64_t v;
            if (!readScalar<uint64_t, KxPropAccess::GetU64>(n, &v)) return false;
            *i = int64_t(v);
            return true;
        }
    default:
        return false;
    }
}

// Stores an integer (or, for float members, `d`) at the member's width; a
// bool takes 0 or 1 unless `raw` (a copy moves the byte as it is).
void writeNumber(const KxPropertyNode& n, const KxValueType& t, int64_t i, double d, bool raw = false) {
    switch (t.stride) {
    case 1:
        // The whole integer is tested before it is narrowed: 256 stored in a bool gives 1, where
        // its low byte alone would give 0.
        n.setU8(t.scalar == SK_BOOL && !raw ? (i != 0 ? 1 : 0) : uint8_t(i));
        return;
    case 2:
        // Keeps the low 16 bits: 70000 is stored as 4464.
        n.setU16(uint16_t(i));
        return;
    case 4:
        if (t.scalar == SK_FLOAT) n.setF32(float(d));
        else n.setU32(uint32_t(i));
        return;
    case 8:
        if (t.scalar == SK_FLOAT) n.setF64(d);
        else n.setU64(uint64_t(i));
        return;
    default:
        return;
    }
}

} // namespace

// ---- custom types ---------------------------------------------------------

void registerCustomPropertyType(KxCustomPropertyType* handler) {
    if (!handler) return;
    // The slot taken decides the type code, PT_CUSTOM plus its index, so codes follow the order of
    // registration and, as no slot is ever emptied, stay fixed. With the table full the handler is
    // not registered.
    for (KxCustomPropertyType*& slot : gCustomTypes) {
        if (!slot) {
            slot = handler;
            return;
        }
    }
}

// When two handlers share a name, the one registered first is found.
KxCustomPropertyType* findCustomPropertyType(const char* name) {
    if (!name) return nullptr;
    for (KxCustomPropertyType* h : gCustomTypes) {
        if (!h) continue;
        const char* n = h->getName();
        if (n && std::strcmp(n, name) == 0) return h;
    }
    return nullptr;
}

KxCustomPropertyType* getCustomPropertyType(uint16_t code) {
    // The range is checked before the table is read; a code in range whose slot is empty gives
    // null as well.
    if (code < PT_CUSTOM || code - PT_CUSTOM >= kMaxCustomPropertyTypes) return nullptr;
    return gCustomTypes[code - PT_CUSTOM];
}

namespace {
uint16_t resolveCustomType(const char* name) {
    if (name) {
        for (int i = 0; i < kMaxCustomPropertyTypes; ++i) {
            KxCustomPropertyType* h = gCustomTypes[i];
            if (!h) continue;
            const char* n = h->getName();
            if (n && std::strcmp(n, name) == 0) return static_cast<uint16_t>(PT_CUSTOM + i);
        }
    }
    // A null or unregistered name gets the code of slot 0.
    return PT_CUSTOM;
}
} // namespace

// The type name is resolved once, here; a handler registered later does not change the node's
// type.
void KxPropertyNode::initCustom(void* owner, const char* name, const char* customTypeName, void* field,
                                uint16_t flags, uint32_t count) {
    initField(owner, resolveCustomType(customTypeName), name, field, flags, count);
}

void KxPropertyNode::initCustomAccessor(void* owner, const char* name, const char* customTypeName, KxPropFn getter,
                                        KxPropFn setter, uint16_t flags, KxPropAccess::Count countGetter,
                                        KxPropAccess::Resize resize) {
    initAccessor(owner, resolveCustomType(customTypeName), name, getter, setter, flags, countGetter, resize);
}

// ---- type information ------------------------------------------------------

const char* KxPropertyNode::getTypeName() const { return getTypeNameOf(mType); }

const char* KxPropertyNode::getTypeNameOf(uint16_t code) {
    // Unused codes name no type.
    return kxValueType(code).name;
}

// Of the custom codes only PT_CUSTOM's own table name is tried; the names of registered handlers
// are looked up by findCustomPropertyType() instead.
uint16_t KxPropertyNode::getTypeCode(const char* name) {
    if (!name) return PT_UNDEFINED;
    for (uint16_t c = 0; c < PT_TYPE_COUNT; ++c)
        if (std::strcmp(kxValueType(c).name, name) == 0) return c;
    if (std::strcmp(name, kxValueType(PT_CUSTOM).name) == 0) return PT_CUSTOM;
    return PT_UNDEFINED;
}

uint32_t KxPropertyNode::getElementSize() const { return getElementSizeOf(mType); }

uint32_t KxPropertyNode::getElementSizeOf(uint16_t code) {
    // Only the first custom code has a size in files.
    if (code > PT_CUSTOM) return 0;
    return kxValueType(code).fileSize;
}

// The step between elements in memory, where getElementSizeOf() gives the size in files. Codes
// beyond the custom table give 0.
uint32_t KxPropertyNode::getStrideOf(uint16_t code) {
    if (code >= PT_CUSTOM && code - PT_CUSTOM >= kMaxCustomPropertyTypes) return 0;
    return kxValueType(code).stride;
}

// ---- counts and events -----------------------------------------------------

uint32_t KxPropertyNode::getCount() const {
    // For a field this is the count the node was given. An accessor without a count getter reports
    // 0, even when it does have a single value.
    if (!isAccessor()) return mCount;
    return mCountGetter ? mCountGetter(mpOwner) : 0;
}

// For a field only the node's count changes, not the member, so count must not exceed the elements
// really there: fieldElement() relies on it. An accessor passes the request on to its owner.
void KxPropertyNode::setCount(uint32_t count) {
    if (!isAccessor()) {
        mCount = count;
        return;
    }
    if (mResize) mResize(mpOwner, count);
}

void KxPropertyNode::fireEvent() const {
    // Events keep their function in mGetter. PT_EVENT32 hands over mCount as the argument.
    if (!mGetter) return;
    if (mType == PT_EVENT) reinterpret_cast<KxPropAccess::Event>(mGetter)(mpOwner);
    else if (mType == PT_EVENT32) reinterpret_cast<KxPropAccess::Event32>(mGetter)(mpOwner, mCount);
}

// ---- typed value operations ------------------------------------------------

uint8_t KxPropertyNode::getU8() const {
    // Stays 0 when no element is reached, so a result of 0 can also mean that there was nothing to
    // read.
    uint8_t v = 0;
    readScalar<uint8_t, KxPropAccess::GetU8>(*this, &v);
    return v;
}

// const, like the other value setters: the member changes, the node does not.
void KxPropertyNode::setU8(uint8_t v) const { writeScalar<uint8_t, KxPropAccess::SetU8>(*this, v); }

uint16_t KxPropertyNode::getU16() const {
    uint16_t v = 0;
    readScalar<uint16_t, KxPropAccess::GetU16>(*this, &v);
    return v;
}

void KxPropertyNode::setU16(uint16_t v) const { writeScalar<uint16_t, KxPropAccess::SetU16>(*this, v); }

uint32_t KxPropertyNode::getU32() const {
    uint32_t v = 0;
    readScalar<uint32_t, KxPropAccess::GetU32>(*this, &v);
    return v;
}

void KxPropertyNode::setU32(uint32_t v) const { writeScalar<uint32_t, KxPropAccess::SetU32>(*this, v); }

// The type code is not checked. On a field this stores a pointer at the member's address, so the
// member must itself be a pointer and not an embedded object.
void KxPropertyNode::setPointer(KxObject* v) const { writeScalar<KxObject*, KxPropAccess::SetObject>(*this, v); }

uint64_t KxPropertyNode::getU64() const {
    uint64_t v = 0;
    readScalar<uint64_t, KxPropAccess::GetU64>(*this, &v);
    return v;
}

void KxPropertyNode::setU64(uint64_t v) const { writeScalar<uint64_t, KxPropAccess::SetU64>(*this, v); }

void KxPropertyNode::setU64Parts(uint32_t low, uint32_t high) const {
    // Widened before the shift, since a 32-bit value cannot be shifted by 32. Low 1 and high 2
    // give 0x200000001.
    setU64((static_cast<uint64_t>(high) << 32) | low);
}

float KxPropertyNode::getF32() const {
    float v = 0.0f;
    readF32(*this, &v);
    return v;
}

// Unlike getF32() it does not ask for the count, so the getter is called even when an accessor
// array is empty.
float KxPropertyNode::getF32Simple() const {
    float v = 0.0f;
    readScalar<float, KxPropAccess::GetF32>(*this, &v);
    return v;
}

void KxPropertyNode::setF32(float v) const { writeScalar<float, KxPropAccess::SetF32>(*this, v); }

double KxPropertyNode::getF64() const {
    double v = 0.0;
    readScalar<double, KxPropAccess::GetF64>(*this, &v);
    return v;
}

void KxPropertyNode::setF64(double v) const { writeScalar<double, KxPropAccess::SetF64>(*this, v); }

// The getters of this group leave their output untouched when no element is reached, so the caller
// presets it. The size moved is fixed by the method and not by mType, so the member must be at
// least that large.
void KxPropertyNode::getColor(void* out4) const { readRaw(*this, out4, 4); }
void KxPropertyNode::setColor(const void* in4) const { writeRaw(*this, in4, 4); }
void KxPropertyNode::getValue8(void* out8) const { readRaw(*this, out8, 8); }
void KxPropertyNode::setValue8(const void* in8) const { writeRaw(*this, in8, 8); }
void KxPropertyNode::getVector2(vector2* out) const { readValue(*this, out); }
void KxPropertyNode::setVector2(const vector2& v) const { writeValue(*this, v); }
void KxPropertyNode::getRange(range* out) const { readValue(*this, out); }
void KxPropertyNode::getRangeF(rangef* out) const { readValue(*this, out); }
void KxPropertyNode::getRangeU16(rangeu16* out) const { readValue(*this, out); }
// float3 has no w and steps by 12 bytes; getVector3() would read 16 and run into the next element.
void KxPropertyNode::getFloat3(float3* out) const { readValue(*this, out); }
void KxPropertyNode::setFloat3(const float3& v) const { writeValue(*this, v); }

// Read into a local first, so that out changes only on success and its w is 0 even when the
// member's is not.
void KxPropertyNode::getVector3(vector3* out) const {
    vector3 v;
    if (readValue(*this, &v)) *out = withW0(v);
}

void KxPropertyNode::setVector3(const vector3& v) const { writeValue(*this, withW0(v)); }
void KxPropertyNode::getVector4(vector4* out) const { readValue(*this, out); }
void KxPropertyNode::setVector4(const vector4& v) const { writeValue(*this, v); }
void KxPropertyNode::getFloat4(vector4* out) const { readValue(*this, out); }
void KxPropertyNode::getRect(rect* out) const { readValue(*this, out); }
void KxPropertyNode::setValue16(const void* in16) const { writeRaw(*this, in16, 16); }
void KxPropertyNode::getValue16(void* out16) const { readRaw(*this, out16, 16); }
void KxPropertyNode::setPlane(const Plane& v) const { writeValue(*this, v); }

void KxPropertyNode::getVector3Pair(vector3 out[2]) const {
    // aabb stands for a pair of vector3 values, which a line, a ray or a segment is too; the
    // assertions above hold them all at 32 bytes.
    aabb v;
    if (!readValue(*this, &v)) return;
    out[0] = withW0(v.minpos);
    out[1] = withW0(v.maxpos);
}

void KxPropertyNode::getAABB(vector3 out[2]) const { getVector3Pair(out); }

void KxPropertyNode::setVector3Pair(const vector3 in[2]) const {
    const aabb v{withW0(in[0]), withW0(in[1])};
    writeValue(*this, v);
}

void KxPropertyNode::getCapsule(capsule* out) const {
    // Also fits a cylinder, which has the same layout: two points, then the radius. Only the two w
    // lanes are cleaned; the radius passes unchanged.
    capsule v;
    if (!readValue(*this, &v)) return;
    v.p0 = withW0(v.p0);
    v.p1 = withW0(v.p1);
    *out = v;
}

void KxPropertyNode::setCapsule(const capsule& v) const {
    capsule s = v;
    s.p0 = withW0(s.p0);
    s.p1 = withW0(s.p1);
    writeValue(*this, s);
}

void KxPropertyNode::getTriangle(triangle* out) const {
    triangle v;
    if (readValue(*this, &v)) out->copy(v);
}

void KxPropertyNode::setTriangle(const triangle& v) const {
    // What is stored is the result of the type's own copy(), not the raw bytes of v.
    triangle s;
    s.copy(v);
    writeValue(*this, s);
}

void KxPropertyNode::getOBB(obb* out) const {
    obb v;
    if (readValue(*this, &v)) out->copy(v);
}

void KxPropertyNode::setOBB(const obb& v) const {
    obb s;
    s.copy(v);
    writeValue(*this, s);
}

void KxPropertyNode::getValue32(void* out32) const { readRaw(*this, out32, 32); }
void KxPropertyNode::setValue32(const void* in32) const { writeRaw(*this, in32, 32); }
void KxPropertyNode::getHermiteCurve(hermitecurve* out) const { readValue(*this, out); }
void KxPropertyNode::setHermiteCurve(const hermitecurve& v) const { writeValue(*this, v); }

void KxPropertyNode::getLineSegment4(linesegment4* out) const {
    alignas(16) unsigned char v[96];
    if (readRaw(*this, v, 96)) copyBlock96(out, v);
}

void KxPropertyNode::getAABB4(aabb4* out) const {
    alignas(16) unsigned char v[96];
    if (readRaw(*this, v, 96)) copyBlock96(out, v);
}

void KxPropertyNode::setValue96(const void* in96) const { writeRaw(*this, in96, 96); }
void KxPropertyNode::getOscillator(KxOscillator* out) const { readValue(*this, out); }
void KxPropertyNode::setOscillator(const KxOscillator& v) const { writeValue(*this, v); }
void KxPropertyNode::getVariable(KxVariable* out) const { readValue(*this, out); }
void KxPropertyNode::setVariable(const KxVariable& v) const { writeValue(*this, v); }
void KxPropertyNode::getRect3dXZ(rect3d_xz* out) const { readValue(*this, out); }
void KxPropertyNode::setRect3dXZ(const rect3d_xz& v) const { writeValue(*this, v); }
void KxPropertyNode::getRect3d(rect3d* out) const { readValue(*this, out); }
void KxPropertyNode::setRect3d(const rect3d& v) const { writeValue(*this, v); }

void KxPropertyNode::getRect3dCollision(rect3d_collision* out) const {
    rect3d_collision v;
    if (readValue(*this, &v)) out->copy(v);
}

void KxPropertyNode::setRect3dCollision(const rect3d_collision& v) const {
    rect3d_collision s;
    std::memset(static_cast<void*>(&s), 0, sizeof(s));   // the padding copy() skips
    s.copy(v);
    writeValue(*this, s);
}

void copyBlock96(void* dest, const void* src) {
    if (dest == src) return;
    std::memmove(dest, src, 96);
}

// ---- converting operations -------------------------------------------------

int32_t KxPropertyNode::getInteger() const {
    const KxValueType& t = kxValueType(mType);
    if (t.scalar == SK_NONE) return 0;
    int64_t i = 0;
    double d = 0.0;
    // An unsigned 4000000000 comes back as -294967296, and a float of -1.5 as -1.
    if (!readNumber(*this, t, &i, &d)) return 0;
    // Wider integers give their low 32 bits; floats truncate toward zero.
    return t.scalar == SK_FLOAT ? truncToS32(d) : static_cast<int32_t>(static_cast<uint32_t>(i));
}

void KxPropertyNode::setInteger(int32_t v) const {
    const KxValueType& t = kxValueType(mType);
    // The value is then passed both as an integer and as a double, so that one call serves both
    // kinds. A float member rounds it: 16777217 is stored as 16777216.
    if (t.scalar == SK_NONE) return;
    // Narrower members take the low bits; 64-bit ones the sign-extended value.
    writeNumber(*this, t, v, static_cast<double>(v));
}

void KxPropertyNode::setReal(float v) const {
    const KxValueType& t = kxValueType(mType);
    // Integer members are left alone; setInteger() is the method that serves both kinds.
    if (t.scalar == SK_FLOAT) writeNumber(*this, t, 0, static_cast<double>(v));
}

namespace {

// A lane of `kind` at `p`, widened.
int64_t laneInteger(const uint8_t* p, uint8_t kind) {
    // Kinds other than AK_U16 are read as four bytes, signed.
    if (kind == AK_U16) {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void putLaneInteger(uint8_t* p, uint8_t kind, int64_t v) {
    if (kind == AK_U16) {
        const uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(p, &w, sizeof w);
    } else {
        const uint32_t w = static_cast<uint32_t>(v);
        std::memcpy(p, &w, sizeof w);
    }
}

// An integer lane of `kind` taken from a float: truncated, then cut to the width.
int64_t toLane(float f, uint8_t kind) {
    const int32_t v = truncToS32(f);
    // For AK_U16, -1.0 becomes 65535 and 70000.0 becomes 4464.
    return kind == AK_U16 ? static_cast<uint16_t>(v) : v;
}

} // namespace

void KxPropertyNode::getAsFloat4(float out[4]) const {
    // Cleared first, so that lanes the type does not have, and a member that is not reached, read
    // as 0.
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    const KxValueType& t = kxValueType(mType);
    if (t.laneForm == LF_NONE) return;
    // A type with a lane form must fit these 16 bytes, as its whole stride is read into them.
    alignas(16) uint8_t v[16];
    if (!readRaw(*this, v, t.stride)) return;
    if (t.laneForm == LF_VECTOR) {
        for (int i = 0; i < t.lanes; ++i) {
            if (t.laneKind == AK_U8) {
                out[i] = v[i] * (1.0f / 255.0f);
            } else {
                std::memcpy(&out[i], v + 4 * i, sizeof(float));
            }
        }
        return;
    }
    // A range reads as its start and its end.
    if (t.laneKind == AK_F32) {
        float start, length;
        std::memcpy(&start, v, sizeof start);
        std::memcpy(&length, v + 4, sizeof length);
        out[0] = start;
        out[1] = start + length;
        return;
    }
    // Start and length take half the element each. Start 10 and length 5 give 10 and 15; the sum
    // is taken in 64 bits, so it cannot overflow.
    const size_t w = t.stride / 2;
    const int64_t start = laneInteger(v, t.laneKind), length = laneInteger(v + w, t.laneKind);
    out[0] = static_cast<float>(start);
    out[1] = static_cast<float>(start + length);
}

void KxPropertyNode::setFromFloat4(const float in[4]) const {
    const KxValueType& t = kxValueType(mType);
    if (t.laneForm == LF_NONE) return;
    alignas(16) uint8_t v[16] = {};
    if (t.laneForm == LF_VECTOR) {
        if (t.laneKind == AK_U8) {
            // The conversion to bytes is left to color, whose layout puts r in the lowest byte, as
            // getAsFloat4() expects.
            color c;
            c.setFromFloats(in[0], in[1], in[2], in[3]);
            std::memcpy(v, &c, sizeof c);
        } else {
            // Lanes the member does not hold (a vector3's w) are stored as zero.
            std::memcpy(v, in, size_t(t.lanes) * sizeof(float));
        }
        writeRaw(*this, v, t.stride);
        return;
    }
    // A range takes the smaller of the two as its start and the distance as its length.
    if (t.laneKind == AK_F32) {
        // The ends may come in either order: 8 and 3 give start 3 and length 5, which
        // getAsFloat4() reads back as 3 and 8.
        const float lo = in[0] < in[1] ? in[0] : in[1];
        const float hi = in[0] < in[1] ? in[1] : in[0];
        const float length = hi - lo;
        std::memcpy(v, &lo, sizeof lo);
        std::memcpy(v + 4, &length, sizeof length);
    } else {
        // Ordered only after the cut to the lane's width: for AK_U16 the ends -1 and 2 become
        // 65535 and 2, which gives start 2 and length 65533.
        const int64_t a = toLane(in[0], t.laneKind), b = toLane(in[1], t.laneKind);
        const int64_t lo = a < b ? a : b, hi = a < b ? b : a;
        const size_t w = t.stride / 2;
        putLaneInteger(v, t.laneKind, lo);
        putLaneInteger(v + w, t.laneKind, hi - lo);
    }
    writeRaw(*this, v, t.stride);
}

void KxPropertyNode::getMatrix(matrix44* out) const {
    // Unlike the plain getters this one always writes out, with the identity when the type is no
    // matrix or no element is reached. copyValue() calls readMatrix() instead, so that it can tell
    // and leave its destination alone.
    matrix44 m;
    if (readMatrix(*this, &m)) *out = m;
    else out->setIdentity();
}

void KxPropertyNode::setMatrix(const matrix44& m) const {
    const KxValueType& t = kxValueType(mType);
    if (t.matrix == MX_ROWS) {
        // The reverse of readMatrix(): the rows and columns the type has are packed without gaps,
        // and what lies outside them is dropped.
        float f[16];
        int k = 0;
        for (int r = 0; r < t.rows; ++r)
            for (int c = 0; c < t.cols; ++c) f[k++] = m.m[r][c];
        writeRaw(*this, f, size_t(k) * sizeof(float));
        return;
    }
    if (t.matrix == MX_AFFINE2D) {
        // The fourth float of each stored row is kept: read the element first.
        matrix33 s;
        // A failed read, for instance from an accessor with only a setter, leaves these zeros, and
        // the write still goes ahead.
        std::memset(&s, 0, sizeof(s));
        readValue(*this, &s);
        s.m[0][0] = m.m[0][0];
        s.m[0][1] = m.m[0][1];
        s.m[0][2] = 0.0f;
        s.m[1][0] = m.m[1][0];
        s.m[1][1] = m.m[1][1];
        s.m[1][2] = 0.0f;
        s.m[2][0] = m.m[3][0];
        s.m[2][1] = m.m[3][1];
        s.m[2][2] = 1.0f;
        writeValue(*this, s);
    }
}

KxObject* KxPropertyNode::getObject() const {
    // Codes from PT_CUSTOM up are let through too; their fields are read as object pointers at the
    // end.
    if (mType != PT_CLASS && mType != PT_CLASSREF && mType < PT_CUSTOM) return nullptr;
    if (isAccessor()) {
        auto get = reinterpret_cast<KxPropAccess::GetObject>(mGetter);
        if (!get) return nullptr;
        if (isArray() && (!mCountGetter || mCountGetter(mpOwner) == 0)) return nullptr;
        return get(mpOwner, accessIndex(*this));
    }
    if (!mpValue) return nullptr;
    if (mType == PT_CLASS) {
        // An embedded object: the address is the object; array elements step by
        // the instance size of the first element's record.
        if (!isArray()) return static_cast<KxObject*>(mpValue);
        if (mIndex >= mCount) return nullptr;   // also the empty array
        // Asked of element 0, so the count had to be checked first. The elements must all have
        // that size: with 48, index 2 lies 96 bytes in.
        const size_t step = static_cast<KxObject*>(mpValue)->getDTI()->getSize();
        return reinterpret_cast<KxObject*>(static_cast<char*>(mpValue) + mIndex * step);
    }
    // Here the member holds a pointer, which may itself be null.
    const void* p = fieldElement(*this, sizeof(KxObject*));
    if (!p) return nullptr;
    KxObject* o;
    std::memcpy(&o, p, sizeof(o));
    return o;
}

const char* KxPropertyNode::getString() const {
    // The pointer leads to text held elsewhere, not to a copy, so use it before the member
    // changes.
    const char* t = readText(*this);
    return t ? t : kxEmptyText;
}

void KxPropertyNode::setString(const KxString& v) const {
    if (mType != PT_STRING) return;
    if (isAccessor()) {
        auto set = reinterpret_cast<KxPropAccess::SetString>(mSetter);
        if (!set) return;
        KxString arg(v);   // the setter takes a mutable string; hand it a share, not the caller's
        set(mpOwner, &arg, accessIndex(*this));
        return;
    }
    if (void* p = fieldElement(*this, sizeof(KxString))) static_cast<KxString*>(p)->copyAssign(v);
}

void KxPropertyNode::setCString(const KxString& v) const {
    if (mType != PT_CSTRING) return;
    // Field cstrings point at text the node does not own; a write could only
    // leave a pointer to a block that dies with its string. Left untouched.
    if (!isAccessor()) return;
    // The setter gets a pointer into v and must copy the text to keep it: copyValue() passes a
    // string that ends with its own call.
    if (auto set = reinterpret_cast<KxPropAccess::SetCString>(mSetter)) set(mpOwner, v.c_str(), accessIndex(*this));
}

void KxPropertyNode::getProperty(KxPropertyNode* out) const {
    // No element (a list index beyond its count among them) gives a default
    // node, so that no stale node is later written through.
    KxPropertyNode v;
    readProperty(*this, &v);
    *out = v;
}

void KxPropertyNode::setProperty(const KxPropertyNode& v) const {
    // These take the node as a plain value; only a list field needs the lookup below.
    if (mType == PT_PROPERTY || (mType == PT_PROPERTYLIST && isAccessor())) {
        writeValue(*this, v);
        return;
    }
    if (mType != PT_PROPERTYLIST || !mpValue) return;
    auto* list = static_cast<KxPropertyList*>(mpValue);
    KxPropertyNode* at = list->getAt(mIndex);
    if (!at) {
        // An index beyond the end leaves no gap: index 10 on a list of 3 adds the node as index 3.
        list->addProperty(v);
        return;
    }
    // The links belong to the node's place in this list. They are saved around the assignment,
    // because the links that v brings along would break the chain.
    KxPropertyNode* newer = at->mpNewer;
    KxPropertyNode* older = at->mpOlder;
    *at = v;
    at->mpNewer = newer;
    at->mpOlder = older;
}

void KxPropertyNode::copyValue(const KxPropertyNode& dest, const KxPropertyNode& src) {
    // Copies one element, the one that each node's own mIndex selects; counts are left alone.
    // Nodes of different types are ignored, not converted.
    if (dest.mType != src.mType) return;
    const KxValueType& t = kxValueType(src.mType);
    switch (t.copy) {
    case CK_SCALAR:
        if (t.scalar == SK_FLOAT && t.stride == 4) {
            // Not through a double: the bits, NaNs included, go across as they are.
            float v;
            if (readF32(src, &v)) dest.setF32(v);
        } else {
            int64_t i = 0;
            double d = 0.0;
            if (readNumber(src, t, &i, &d)) writeNumber(dest, t, i, d, true);
        }
        return;
    case CK_BYTES: {
        alignas(16) unsigned char v[kPropScratchSize];
        if (!readRaw(src, v, t.stride)) return;
        // A type with a store function in the table is written by it rather than byte for byte.
        if (t.store) t.store(dest, v);
        else writeRaw(dest, v, t.stride);
        return;
    }
    case CK_MATRIX: {
        matrix44 m;
        if (readMatrix(src, &m)) dest.setMatrix(m);
        return;
    }
    case CK_OWN:
        break;
    default:
        return;
    }
    switch (src.mType) {
    case PT_STRING:
    case PT_CSTRING: {
        // A field cstring takes no write, so nothing is read for it either.
        if (src.mType == PT_CSTRING && !dest.isAccessor()) return;
        const char* t = readText(src);
        if (!t) return;
        const KxString tmp(t);   // a block of our own, so the destination never shares the source's
        if (src.mType == PT_STRING) dest.setString(tmp);
        else dest.setCString(tmp);
        return;
    }
    case PT_CLASS:
        // Only an accessor can take an object; a pointer written into an
        // embedded object would overwrite the object itself.
        if (dest.isAccessor()) dest.setPointer(src.getObject());
        return;
    case PT_PROPERTY: {
        KxPropertyNode v;
        if (readProperty(src, &v)) dest.setProperty(v);
        return;
    }
    case PT_CUSTOM: {
        KxCustomPropertyType* h = getCustomPropertyType(PT_CUSTOM);
        if (!h) return;
        // Two pointers per pair, and n counts pairs. Only pointers are passed on, so the texts
        // behind them must last until fromFields() returns.
        const char* pairs[2 * kCustomPairCapacity] = {};
        int n = h->toFields(&src, pairs);
        if (n < 0) n = 0;
        // Held to the array's capacity, since n tells fromFields() how many pairs to read. With n
        // at 0 it is still called.
        if (n > kCustomPairCapacity) n = kCustomPairCapacity;
        h->fromFields(&dest, pairs, n);
        return;
    }
    default:
        // The other custom codes.
        return;
    }
}
