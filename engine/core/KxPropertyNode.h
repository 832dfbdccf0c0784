// One reflected member: its name, type code, flags and the way to reach its
// value, either at a field address or through accessor functions of the
// owner, for a single value or one element of an array at a time.
#pragma once
#include "engine/core/KxMath.h"
#include "engine/core/KxString.h"

#include <cstdint>

class KxDTI;
class KxObject;
class KxPropertyList;
struct KxOscillator;
struct KxVariable;

enum KxPropType : uint16_t {
    PT_UNDEFINED = 0,
    PT_CLASS = 1,
    PT_CLASSREF = 2,
    PT_BOOL = 3,
    PT_U8 = 4,
    PT_U16 = 5,
    PT_U32 = 6,
    PT_U64 = 7,
    PT_S8 = 8,
    PT_S16 = 9,
    PT_S32 = 10,
    PT_S64 = 11,
    PT_F32 = 12,
    PT_F64 = 13,
    PT_STRING = 14,
    PT_COLOR = 15,
    PT_POINT = 16,
    PT_SIZE = 17,
    PT_RECT = 18,
    PT_MATRIX44 = 19,
    PT_VECTOR3 = 20,
    PT_VECTOR4 = 21,
    PT_QUATERNION = 22,
    PT_PROPERTY = 23,
    PT_EVENT = 24,
    PT_GROUP = 25,
    PT_PAGEBEGIN = 26,
    PT_PAGEEND = 27,
    PT_EVENT32 = 28,
    PT_ARRAY = 29,
    PT_PROPERTYLIST = 30,
    PT_GROUPEND = 31,
    PT_CSTRING = 32,
    PT_TIME = 33,
    PT_FLOAT2 = 34,
    PT_FLOAT3 = 35,
    PT_FLOAT4 = 36,
    PT_FLOAT3X3 = 37,
    PT_FLOAT4X3 = 38,
    PT_FLOAT4X4 = 39,
    PT_EASECURVE = 40,
    PT_LINE = 41,
    PT_LINESEGMENT = 42,
    PT_RAY = 43,
    PT_PLANE = 44,
    PT_SPHERE = 45,
    PT_CAPSULE = 46,
    PT_AABB = 47,
    PT_OBB = 48,
    PT_CYLINDER = 49,
    PT_TRIANGLE = 50,
    PT_CONE = 51,
    PT_TORUS = 52,
    PT_ELLPSOID = 53,
    PT_RANGE = 54,
    PT_RANGEF = 55,
    PT_RANGEU16 = 56,
    PT_HERMITECURVE = 57,
    PT_ENUMLIST = 58,
    PT_FLOAT3X4 = 59,
    PT_LINESEGMENT4 = 60,
    PT_AABB4 = 61,
    PT_OSCILLATOR = 62,
    PT_VARIABLE = 63,
    PT_VECTOR2 = 64,
    PT_MATRIX33 = 65,
    PT_RECT3D_XZ = 66,
    PT_RECT3D = 67,
    PT_RECT3D_COLLISION = 68,
    PT_TYPE_COUNT = 69,
    PT_CUSTOM = 128,   // 128 + slot of the custom type's handler
};

enum KxPropFlag : uint16_t {
    PF_READONLY = 0x0001,
    PF_NOSAVE = 0x0002,
    PF_REFONLY = 0x0010,
    PF_ARRAY = 0x0020,
    PF_ACCESSOR = 0x0080,
    PF_SET1 = 0x0100,
    PF_SET2 = 0x0200,
    PF_SET0 = 0x0400,
    PF_RESOURCE_EXTRA = 0x1000,
    // Flags of the high byte, never written to files.
    PF_NOLOAD = 0x2000,   // written, but never taken from a file: the owner decides it
    PF_OWNING = 0x4000,   // the slot owns the object it holds and destroys it
};

// Any accessor; it is cast back to the signature of its type before a call.
using KxPropFn = void (*)();
template <class F>
inline KxPropFn kxPropFn(F f) {
    return reinterpret_cast<KxPropFn>(f);
}

// Accessor signatures. The owner is the object the node names; the index is
// the node's element index (0 for single members).
namespace KxPropAccess {
using GetU8 = uint8_t (*)(void* owner, uint32_t index);   // bool, u8, s8
using SetU8 = void (*)(void* owner, uint8_t value, uint32_t index);
using GetU16 = uint16_t (*)(void* owner, uint32_t index);
using SetU16 = void (*)(void* owner, uint16_t value, uint32_t index);
using GetU32 = uint32_t (*)(void* owner, uint32_t index);
using SetU32 = void (*)(void* owner, uint32_t value, uint32_t index);
using GetU64 = uint64_t (*)(void* owner, uint32_t index);
using SetU64 = void (*)(void* owner, uint64_t value, uint32_t index);
using GetF32 = float (*)(void* owner, uint32_t index);
using SetF32 = void (*)(void* owner, float value, uint32_t index);
using GetF64 = double (*)(void* owner, uint32_t index);
using SetF64 = void (*)(void* owner, double value, uint32_t index);
using GetText = const char* (*)(void* owner, uint32_t index);   // string, cstring
using SetString = void (*)(void* owner, KxString* value, uint32_t index);
using SetCString = void (*)(void* owner, const char* value, uint32_t index);
using GetObject = KxObject* (*)(void* owner, uint32_t index);   // class, classref
using SetObject = void (*)(void* owner, KxObject* value, uint32_t index);
// Every other type: the getter may return the scratch buffer.
using GetValue = const void* (*)(void* owner, void* scratch, uint32_t index);
using SetValue = void (*)(void* owner, const void* value, uint32_t index);
using Count = uint32_t (*)(void* owner);
using Resize = void (*)(void* owner, uint32_t count);
using Event = void (*)(void* owner);
using Event32 = void (*)(void* owner, uint32_t arg);
} // namespace KxPropAccess

// Scratch space handed to value getters: large enough for any value type.
constexpr uint32_t kPropScratchSize = 256;

struct KxPropertyNode {
    const char* mName = kxEmptyText;
    uint16_t mType = 0;
    uint16_t mFlags = 0;
    void* mpOwner = nullptr;
    void* mpValue = nullptr;                        // field access: the member (first element)
    KxPropFn mGetter = nullptr;                     // accessor getter, or the event function
    uint32_t mCount = 0;                            // field array count, or the event32 argument
    KxPropAccess::Count mCountGetter = nullptr;     // accessor array count
    KxPropFn mSetter = nullptr;
    KxPropAccess::Resize mResize = nullptr;
    uint32_t mIndex = 0;
    KxPropertyNode* mpNewer = nullptr;
    KxPropertyNode* mpOlder = nullptr;
    // class and classref: the class the member points to (null: any object).
    const KxDTI* mpPointee = nullptr;

    constexpr KxPropertyNode() = default;

    bool isAccessor() const { return (mFlags & PF_ACCESSOR) != 0; }
    bool isArray() const { return (mFlags & PF_ARRAY) != 0; }

    // Builders; each clears the index and the links.
    void initField(void* owner, uint16_t type, const char* name, void* field, uint16_t flags, uint32_t count = 0);
    void initAccessor(void* owner, uint16_t type, const char* name, KxPropFn getter, KxPropFn setter, uint16_t flags,
                      KxPropAccess::Count countGetter, KxPropAccess::Resize resize);
    void initBoolField(void* owner, const char* name, void* field, uint16_t flags, uint32_t count);
    void initS32Field(void* owner, const char* name, void* field, uint16_t flags, uint32_t count);
    void initCustom(void* owner, const char* name, const char* customTypeName, void* field, uint16_t flags,
                    uint32_t count);
    void initCustomAccessor(void* owner, const char* name, const char* customTypeName, KxPropFn getter,
                            KxPropFn setter, uint16_t flags, KxPropAccess::Count countGetter,
                            KxPropAccess::Resize resize);
    // Markers: "group" (flags 2 or 6), "groupend", "pagebegin", "pageend".
    void initMarker(uint16_t type, const char* name, uint16_t flags = PF_NOSAVE);

    // Type information.
    const char* getTypeName() const;
    static const char* getTypeNameOf(uint16_t code);
    static uint16_t getTypeCode(const char* name);
    uint32_t getElementSize() const;   // size stored in files
    static uint32_t getElementSizeOf(uint16_t code);
    static uint32_t getStrideOf(uint16_t code);   // distance between field array elements in memory

    // Counts and events.
    uint32_t getCount() const;
    void setCount(uint32_t count);
    void fireEvent() const;

    // Typed value operations: none checks the type.
    uint8_t getU8() const;
    void setU8(uint8_t v) const;
    uint16_t getU16() const;
    void setU16(uint16_t v) const;
    uint32_t getU32() const;
    void setU32(uint32_t v) const;
    // class and classref: the object at pointer width.
    void setPointer(KxObject* v) const;
    uint64_t getU64() const;
    void setU64(uint64_t v) const;
    void setU64Parts(uint32_t low, uint32_t high) const;
    float getF32() const;
    float getF32Simple() const;
    void setF32(float v) const;
    double getF64() const;
    void setF64(double v) const;
    void setDouble(double v) const { setF64(v); }
    void getColor(void* out4) const;
    void setColor(const void* in4) const;
    void getValue8(void* out8) const;
    void setValue8(const void* in8) const;
    void getVector2(vector2* out) const;
    void setVector2(const vector2& v) const;
    void getRange(range* out) const;
    void getRangeB(range* out) const { getRange(out); }
    void getRangeF(rangef* out) const;
    void getRangeU16(rangeu16* out) const;
    void getFloat3(float3* out) const;
    void setFloat3(const float3& v) const;
    void getVector3(vector3* out) const;
    void getVector3B(vector3* out) const { getVector3(out); }
    void setVector3(const vector3& v) const;
    void getVector4(vector4* out) const;
    void setVector4(const vector4& v) const;
    void getFloat4(vector4* out) const;
    void getRect(rect* out) const;
    void setValue16(const void* in16) const;
    void getValue16(void* out16) const;
    void setPlane(const Plane& v) const;
    void getVector3Pair(vector3 out[2]) const;
    void getAABB(vector3 out[2]) const;
    void setVector3Pair(const vector3 in[2]) const;
    void getCapsule(capsule* out) const;
    void setCapsule(const capsule& v) const;
    void getTriangle(triangle* out) const;
    void setTriangle(const triangle& v) const;
    void getOBB(obb* out) const;
    void setOBB(const obb& v) const;
    void getValue32(void* out32) const;
    void setValue32(const void* in32) const;
    void getHermiteCurve(hermitecurve* out) const;
    void setHermiteCurve(const hermitecurve& v) const;
    void getLineSegment4(linesegment4* out) const;
    void getAABB4(aabb4* out) const;
    void setValue96(const void* in96) const;
    void getOscillator(KxOscillator* out) const;
    void setOscillator(const KxOscillator& v) const;
    void getVariable(KxVariable* out) const;
    void setVariable(const KxVariable& v) const;
    void getRect3dXZ(rect3d_xz* out) const;
    void setRect3dXZ(const rect3d_xz& v) const;
    void getRect3d(rect3d* out) const;
    void setRect3d(const rect3d& v) const;
    void getRect3dCollision(rect3d_collision* out) const;
    void setRect3dCollision(const rect3d_collision& v) const;

    // Converting operations: they choose by the node's type.
    int32_t getInteger() const;
    void setInteger(int32_t v) const;
    void setReal(float v) const;
    void getAsFloat4(float out[4]) const;
    void setFromFloat4(const float in[4]) const;
    void getMatrix(matrix44* out) const;
    void getMatrix44(matrix44* out) const { getMatrix(out); }
    void setMatrix(const matrix44& m) const;
    void setMatrix44(const matrix44& m) const { setMatrix(m); }
    KxObject* getObject() const;
    const char* getString() const;   // never null
    void setString(const KxString& v) const;
    void setCString(const KxString& v) const;
    void getProperty(KxPropertyNode* out) const;
    void setProperty(const KxPropertyNode& v) const;
    static void copyValue(const KxPropertyNode& dest, const KxPropertyNode& src);
};

// Custom property types (16 slots); code 128 + slot.
class KxCustomPropertyType {
public:
    virtual ~KxCustomPropertyType() = default;
    virtual const char* getName() = 0;
    // Writes the value as (name, value) text pairs, two pointers a pair, at
    // most kCustomPairCapacity pairs; returns the pair count.
    virtual int toFields(const KxPropertyNode* node, const char** pairs) = 0;
    virtual void fromFields(const KxPropertyNode* node, const char* const* pairs, int pairCount) = 0;
};

constexpr int kMaxCustomPropertyTypes = 16;
constexpr int kCustomPairCapacity = 32;
void registerCustomPropertyType(KxCustomPropertyType* handler);
KxCustomPropertyType* findCustomPropertyType(const char* name);
KxCustomPropertyType* getCustomPropertyType(uint16_t code);

// Moves a 96-byte value as six 16-byte blocks.
void copyBlock96(void* dest, const void* src);
