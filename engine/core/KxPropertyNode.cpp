#include "engine/core/KxPropertyNode.h"

#include "engine/core/KxCurve.h"
#include "engine/core/KxDTI.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxValueType.h"

#include <cstring>
#include <type_traits>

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

void KxPropertyNode::initMarker(uint16_t type, const char* name, uint16_t flags) {
    initField(nullptr, type, name, nullptr, flags, 0);
}

static_assert(std::is_trivially_copyable_v<KxPropertyNode>);
static_assert(sizeof(KxPropertyNode) <= kPropScratchSize && sizeof(rect3d_collision) <= kPropScratchSize &&
              sizeof(KxOscillator) <= kPropScratchSize);
// Operations that serve several types move them at one stride.
static_assert(sizeof(cylinder) == sizeof(capsule) && sizeof(ellpsoid) == 32 && sizeof(aabb) == 32 &&
              sizeof(line) == 32 && sizeof(ray) == 32 && sizeof(linesegment) == 32);
static_assert(sizeof(aabb4) == 96 && sizeof(float3x4) == 48 && sizeof(float4x3) == 48 && sizeof(float3x3) == 36);

namespace {

// Written once at start-up, possibly from other static initialisers.
constinit KxCustomPropertyType* gCustomTypes[kMaxCustomPropertyTypes] = {};

uint32_t accessIndex(const KxPropertyNode& n) { return n.isArray() ? n.mIndex : 0; }

// The element a field node names, or null when there is none. An index at
// or beyond a field array's count reaches nothing, and a single member is
// always its element 0, so no node can lead an access outside its member.
void* fieldElement(const KxPropertyNode& n, size_t stride) {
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
        alignas(16) unsigned char scratch[kPropScratchSize];
        const void* p = get(n.mpOwner, scratch, accessIndex(n));
        if (!p) return false;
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
        auto get = reinterpret_cast<Get>(n.mGetter);
        if (!get) return false;
        *out = get(n.mpOwner, accessIndex(n));
        return true;
    }
    const void* p = fieldElement(n, sizeof(T));
    if (!p) return false;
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
    if (v != v) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}


// Reading the text of a string or cstring member; null when no element was reached.
const char* readText(const KxPropertyNode& n) {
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
    const KxPropertyNode* at = static_cast<const KxPropertyList*>(n.mpValue)->getAt(n.mIndex);
    if (!at) return false;
    *out = *at;
    return true;
}

bool readMatrix(const KxPropertyNode& n, matrix44* out) {
    switch (n.mType) {
    case PT_MATRIX44:
    case PT_FLOAT4X4:
    case PT_HERMITECURVE:
        return readValue(n, out);
    case PT_FLOAT3X3:
    case PT_FLOAT4X3: {
        const bool four = n.mType == PT_FLOAT4X3;
        float4x3 s;   // a float3x3 fills its first three rows
        if (!readRaw(n, &s, four ? sizeof(float4x3) : sizeof(float3x3))) return false;
        out->setIdentity();
        for (int r = 0; r < (four ? 4 : 3); ++r)
            for (int c = 0; c < 3; ++c) out->m[r][c] = s.m[r][c];
        return true;
    }
    case PT_FLOAT3X4: {
        float3x4 s;
        if (!readValue(n, &s)) return false;
        out->setIdentity();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) out->m[r][c] = s.m[r][c];
        return true;
    }
    case PT_MATRIX33: {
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
    default:
        return false;
    }
}

} // namespace

// ---- custom types ---------------------------------------------------------

void registerCustomPropertyType(KxCustomPropertyType* handler) {
    if (!handler) return;
    for (KxCustomPropertyType*& slot : gCustomTypes) {
        if (!slot) {
            slot = handler;
            return;
        }
    }
}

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
    return PT_CUSTOM;
}
} // namespace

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

uint32_t KxPropertyNode::getStrideOf(uint16_t code) {
    if (code >= PT_CUSTOM && code - PT_CUSTOM >= kMaxCustomPropertyTypes) return 0;
    return kxValueType(code).stride;
}

// ---- counts and events -----------------------------------------------------

uint32_t KxPropertyNode::getCount() const {
    if (!isAccessor()) return mCount;
    return mCountGetter ? mCountGetter(mpOwner) : 0;
}

void KxPropertyNode::setCount(uint32_t count) {
    if (!isAccessor()) {
        mCount = count;
        return;
    }
    if (mResize) mResize(mpOwner, count);
}

void KxPropertyNode::fireEvent() const {
    if (!mGetter) return;
    if (mType == PT_EVENT) reinterpret_cast<KxPropAccess::Event>(mGetter)(mpOwner);
    else if (mType == PT_EVENT32) reinterpret_cast<KxPropAccess::Event32>(mGetter)(mpOwner, mCount);
}

// ---- typed value operations ------------------------------------------------

uint8_t KxPropertyNode::getU8() const {
    uint8_t v = 0;
    readScalar<uint8_t, KxPropAccess::GetU8>(*this, &v);
    return v;
}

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

void KxPropertyNode::setPointer(KxObject* v) const { writeScalar<KxObject*, KxPropAccess::SetObject>(*this, v); }

uint64_t KxPropertyNode::getU64() const {
    uint64_t v = 0;
    readScalar<uint64_t, KxPropAccess::GetU64>(*this, &v);
    return v;
}

void KxPropertyNode::setU64(uint64_t v) const { writeScalar<uint64_t, KxPropAccess::SetU64>(*this, v); }

void KxPropertyNode::setU64Parts(uint32_t low, uint32_t high) const {
    setU64((static_cast<uint64_t>(high) << 32) | low);
}

float KxPropertyNode::getF32() const {
    float v = 0.0f;
    readF32(*this, &v);
    return v;
}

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

void KxPropertyNode::getColor(void* out4) const { readRaw(*this, out4, 4); }
void KxPropertyNode::setColor(const void* in4) const { writeRaw(*this, in4, 4); }
void KxPropertyNode::getValue8(void* out8) const { readRaw(*this, out8, 8); }
void KxPropertyNode::setValue8(const void* in8) const { writeRaw(*this, in8, 8); }
void KxPropertyNode::getVector2(vector2* out) const { readValue(*this, out); }
void KxPropertyNode::setVector2(const vector2& v) const { writeValue(*this, v); }
void KxPropertyNode::getRange(range* out) const { readValue(*this, out); }
void KxPropertyNode::getRangeF(rangef* out) const { readValue(*this, out); }
void KxPropertyNode::getRangeU16(rangeu16* out) const { readValue(*this, out); }
void KxPropertyNode::getFloat3(float3* out) const { readValue(*this, out); }
void KxPropertyNode::setFloat3(const float3& v) const { writeValue(*this, v); }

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
    std::memset(&s, 0, sizeof(s));   // the padding copy() skips
    s.copy(v);
    writeValue(*this, s);
}

void copyBlock96(void* dest, const void* src) {
    if (dest == src) return;
    std::memmove(dest, src, 96);
}

// ---- converting operations -------------------------------------------------

int32_t KxPropertyNode::getInteger() const {
    switch (mType) {
    case PT_BOOL:
    case PT_U8:
        return getU8();
    case PT_S8:
        return static_cast<int8_t>(getU8());
    case PT_U16:
        return getU16();
    case PT_S16:
        return static_cast<int16_t>(getU16());
    case PT_U32:
    case PT_S32:
        return static_cast<int32_t>(getU32());
    case PT_U64:
    case PT_S64:
        return static_cast<int32_t>(static_cast<uint32_t>(getU64()));
    case PT_F32:
        return truncToS32(getF32());
    case PT_F64:
        return truncToS32(getF64());
    default:
        return 0;
    }
}

void KxPropertyNode::setInteger(int32_t v) const {
    switch (mType) {
    case PT_BOOL:
        setU8(v != 0 ? 1 : 0);
        break;
    case PT_U8:
    case PT_S8:
        setU8(static_cast<uint8_t>(v));
        break;
    case PT_U16:
    case PT_S16:
        setU16(static_cast<uint16_t>(v));
        break;
    case PT_U32:
    case PT_S32:
        setU32(static_cast<uint32_t>(v));
        break;
    case PT_U64:
    case PT_S64:
        setU64(static_cast<uint64_t>(static_cast<int64_t>(v)));
        break;
    case PT_F32:
        setF32(static_cast<float>(v));
        break;
    case PT_F64:
        setF64(static_cast<double>(v));
        break;
    default:
        break;
    }
}

void KxPropertyNode::setReal(float v) const {
    if (mType == PT_F32) setF32(v);
    else if (mType == PT_F64) setF64(static_cast<double>(v));
}

void KxPropertyNode::getAsFloat4(float out[4]) const {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    switch (mType) {
    case PT_COLOR: {
        uint8_t c[4];
        if (!readRaw(*this, c, 4)) return;
        for (int i = 0; i < 4; ++i) out[i] = c[i] * (1.0f / 255.0f);
        return;
    }
    case PT_VECTOR3:
    case PT_VECTOR4:
    case PT_FLOAT4:
    case PT_SPHERE: {
        vector4 v;
        if (!readValue(*this, &v)) return;
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
        out[3] = mType == PT_VECTOR3 ? 0.0f : v.w;
        return;
    }
    case PT_FLOAT2:
    case PT_VECTOR2:
    case PT_EASECURVE: {
        vector2 v;
        if (!readValue(*this, &v)) return;
        out[0] = v.x;
        out[1] = v.y;
        return;
    }
    case PT_FLOAT3: {
        float3 v;
        if (!readValue(*this, &v)) return;
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
        return;
    }
    case PT_RANGE: {
        range r;
        if (!readValue(*this, &r)) return;
        out[0] = static_cast<float>(r.start);
        out[1] = static_cast<float>(static_cast<int64_t>(r.start) + r.length);
        return;
    }
    case PT_RANGEF: {
        rangef r;
        if (!readValue(*this, &r)) return;
        out[0] = r.start;
        out[1] = r.start + r.length;
        return;
    }
    case PT_RANGEU16: {
        rangeu16 r;
        if (!readValue(*this, &r)) return;
        out[0] = r.start;
        out[1] = static_cast<float>(r.start + r.length);
        return;
    }
    default:
        return;
    }
}

void KxPropertyNode::setFromFloat4(const float in[4]) const {
    switch (mType) {
    case PT_COLOR: {
        color c;
        c.setFromFloats(in[0], in[1], in[2], in[3]);
        setColor(&c);
        return;
    }
    case PT_VECTOR3:
        setVector3({in[0], in[1], in[2], 0.0f});
        return;
    case PT_VECTOR4:
        setVector4({in[0], in[1], in[2], in[3]});
        return;
    case PT_FLOAT4:
    case PT_SPHERE: {
        const vector4 v{in[0], in[1], in[2], in[3]};
        setValue16(&v);
        return;
    }
    case PT_FLOAT2:
    case PT_VECTOR2:
    case PT_EASECURVE:
        setVector2({in[0], in[1]});
        return;
    case PT_FLOAT3:
        setFloat3({in[0], in[1], in[2]});
        return;
    case PT_RANGE: {
        const int32_t a = truncToS32(in[0]);
        const int32_t b = truncToS32(in[1]);
        const int32_t lo = a < b ? a : b;
        const int32_t hi = a < b ? b : a;
        const range r{lo, static_cast<int32_t>(static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo))};
        setValue8(&r);
        return;
    }
    case PT_RANGEF: {
        const float lo = in[0] < in[1] ? in[0] : in[1];
        const float hi = in[0] < in[1] ? in[1] : in[0];
        const rangef r{lo, hi - lo};
        setValue8(&r);
        return;
    }
    case PT_RANGEU16: {
        const uint16_t a = static_cast<uint16_t>(truncToS32(in[0]));
        const uint16_t b = static_cast<uint16_t>(truncToS32(in[1]));
        const uint16_t lo = a < b ? a : b;
        const uint16_t hi = a < b ? b : a;
        const rangeu16 r{lo, static_cast<uint16_t>(hi - lo)};
        setColor(&r);
        return;
    }
    default:
        return;
    }
}

void KxPropertyNode::getMatrix(matrix44* out) const {
    matrix44 m;
    if (readMatrix(*this, &m)) *out = m;
    else out->setIdentity();
}

void KxPropertyNode::setMatrix(const matrix44& m) const {
    switch (mType) {
    case PT_MATRIX44:
    case PT_FLOAT4X4:
    case PT_HERMITECURVE:
        writeValue(*this, m);
        return;
    case PT_FLOAT3X3: {
        float3x3 s;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) s.m[r][c] = m.m[r][c];
        writeValue(*this, s);
        return;
    }
    case PT_FLOAT4X3: {
        float4x3 s;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) s.m[r][c] = m.m[r][c];
        writeValue(*this, s);
        return;
    }
    case PT_FLOAT3X4: {
        float3x4 s;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) s.m[r][c] = m.m[r][c];
        writeValue(*this, s);
        return;
    }
    case PT_MATRIX33: {
        // The fourth float of each stored row is kept: read the element first.
        matrix33 s;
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
        return;
    }
    default:
        return;
    }
}

KxObject* KxPropertyNode::getObject() const {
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
        const size_t step = static_cast<KxObject*>(mpValue)->getDTI()->getSize();
        return reinterpret_cast<KxObject*>(static_cast<char*>(mpValue) + mIndex * step);
    }
    const void* p = fieldElement(*this, sizeof(KxObject*));
    if (!p) return nullptr;
    KxObject* o;
    std::memcpy(&o, p, sizeof(o));
    return o;
}

const char* KxPropertyNode::getString() const {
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
    if (mType == PT_PROPERTY || (mType == PT_PROPERTYLIST && isAccessor())) {
        writeValue(*this, v);
        return;
    }
    if (mType != PT_PROPERTYLIST || !mpValue) return;
    auto* list = static_cast<KxPropertyList*>(mpValue);
    KxPropertyNode* at = list->getAt(mIndex);
    if (!at) {
        list->addProperty(v);
        return;
    }
    KxPropertyNode* newer = at->mpNewer;
    KxPropertyNode* older = at->mpOlder;
    *at = v;
    at->mpNewer = newer;
    at->mpOlder = older;
}

void KxPropertyNode::copyValue(const KxPropertyNode& dest, const KxPropertyNode& src) {
    if (dest.mType != src.mType) return;
    switch (src.mType) {
    case PT_BOOL:
    case PT_U8:
    case PT_S8: {
        uint8_t v;
        if (readScalar<uint8_t, KxPropAccess::GetU8>(src, &v)) dest.setU8(v);
        return;
    }
    case PT_U16:
    case PT_S16: {
        uint16_t v;
        if (readScalar<uint16_t, KxPropAccess::GetU16>(src, &v)) dest.setU16(v);
        return;
    }
    case PT_U32:
    case PT_S32: {
        uint32_t v;
        if (readScalar<uint32_t, KxPropAccess::GetU32>(src, &v)) dest.setU32(v);
        return;
    }
    case PT_U64:
    case PT_S64: {
        uint64_t v;
        if (readScalar<uint64_t, KxPropAccess::GetU64>(src, &v)) dest.setU64(v);
        return;
    }
    case PT_F32: {
        float v;
        if (readF32(src, &v)) dest.setF32(v);
        return;
    }
    case PT_F64: {
        double v;
        if (readScalar<double, KxPropAccess::GetF64>(src, &v)) dest.setF64(v);
        return;
    }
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
    case PT_COLOR:
    case PT_RANGEU16: {
        uint8_t v[4];
        if (readRaw(src, v, 4)) dest.setColor(v);
        return;
    }
    case PT_POINT:
    case PT_SIZE:
    case PT_TIME:
    case PT_FLOAT2:
    case PT_EASECURVE:
    case PT_RANGE:
    case PT_RANGEF:
    case PT_VECTOR2:
    case PT_VARIABLE: {
        uint64_t v;
        if (readRaw(src, &v, 8)) writeRaw(dest, &v, 8);
        return;
    }
    case PT_RECT:
    case PT_VECTOR4:
    case PT_QUATERNION:
    case PT_FLOAT4:
    case PT_PLANE:
    case PT_SPHERE: {
        vector4 v;
        if (readValue(src, &v)) writeValue(dest, v);
        return;
    }
    case PT_FLOAT3: {
        float3 v;
        if (readValue(src, &v)) dest.setFloat3(v);
        return;
    }
    case PT_VECTOR3: {
        vector3 v;
        if (readValue(src, &v)) dest.setVector3(v);
        return;
    }
    case PT_MATRIX44:
    case PT_FLOAT3X3:
    case PT_FLOAT4X3:
    case PT_FLOAT4X4:
    case PT_FLOAT3X4:
    case PT_MATRIX33:
    case PT_HERMITECURVE: {
        matrix44 m;
        if (readMatrix(src, &m)) dest.setMatrix(m);
        return;
    }
    case PT_LINE:
    case PT_LINESEGMENT:
    case PT_RAY:
    case PT_AABB:
    case PT_ELLPSOID: {
        aabb v;
        if (readValue(src, &v)) dest.setVector3Pair(&v.minpos);
        return;
    }
    case PT_CAPSULE:
    case PT_CYLINDER: {
        capsule v;
        if (readValue(src, &v)) dest.setCapsule(v);
        return;
    }
    case PT_OBB: {
        obb v;
        if (readValue(src, &v)) dest.setOBB(v);
        return;
    }
    case PT_TRIANGLE: {
        triangle v;
        if (readValue(src, &v)) dest.setTriangle(v);
        return;
    }
    case PT_CONE:
    case PT_TORUS:
    case PT_RECT3D: {
        alignas(16) unsigned char v[32];
        if (readRaw(src, v, 32)) writeRaw(dest, v, 32);
        return;
    }
    case PT_LINESEGMENT4:
    case PT_AABB4: {
        alignas(16) unsigned char v[96];
        if (readRaw(src, v, 96)) dest.setValue96(v);
        return;
    }
    case PT_OSCILLATOR: {
        KxOscillator v;
        if (readValue(src, &v)) dest.setOscillator(v);
        return;
    }
    case PT_RECT3D_XZ: {
        rect3d_xz v;
        if (readValue(src, &v)) dest.setRect3dXZ(v);
        return;
    }
    case PT_RECT3D_COLLISION: {
        rect3d_collision v;
        if (readValue(src, &v)) dest.setRect3dCollision(v);
        return;
    }
    case PT_CUSTOM: {
        KxCustomPropertyType* h = getCustomPropertyType(PT_CUSTOM);
        if (!h) return;
        const char* pairs[2 * kCustomPairCapacity] = {};
        int n = h->toFields(&src, pairs);
        if (n < 0) n = 0;
        if (n > kCustomPairCapacity) n = kCustomPairCapacity;
        h->fromFields(&dest, pairs, n);
        return;
    }
    default:
        // Markers, events, lists, references and the other custom codes.
        return;
    }
}
