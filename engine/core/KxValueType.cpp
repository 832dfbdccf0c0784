/*
 * Supplies the constant row for each type code, together with the small functions and attribute
 * layouts the rows point to. A get function asks the node for a typed value and lays it down as
 * the bytes of the fixed form; a set function rebuilds the value from such bytes and hands it to
 * the node. A row begins as none, own, fixed or a plain initialiser, and wrappers such as num,
 * bytes, lanes and rows then add how the node copies and converts the type. Attribute layouts are
 * offsets into the same bytes that get writes and set reads, so a layout, its two functions and
 * its form size have to change together. Nothing here keeps state: the tables are constexpr and
 * the functions work only on the node and buffer they are given.
 */
#include "engine/core/KxValueType.h"

#include "engine/core/KxCurve.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"

#include <cstddef>
#include <cstring>

namespace {

// ---- one element in and out of a node, as the bytes of its fixed form -----

template <class T>
void put(void* out, const T& v, size_t bytes = sizeof(T)) {
    // memcpy asks nothing of the buffer's alignment, so a value can go to any byte position in a
    // record. With a count below sizeof(T) the rest of the buffer keeps the zeros the caller put
    // there.
    std::memcpy(out, &v, bytes);
}

// The counterpart of put: copies the bytes into a local T, so the typed setter gets an aligned
// object even when the input is not aligned. It reads sizeof(T) bytes, so a row may use it only
// when its form or its stride supplies that many.
template <class T>
T take(const void* in) {
    T v;
    // The cast to void* states that overwriting the object's bytes is intended, which GCC would
    // otherwise warn about for a class with constructors.
    std::memcpy(static_cast<void*>(&v), in, sizeof v);
    return v;
}

// Both directions reduce the byte to 0 or 1, so a member holding 2 goes out as 1 and an input byte
// of 2 is stored as 1.
void getBool(const KxPropertyNode& n, void* out) { *static_cast<uint8_t*>(out) = n.getU8() != 0 ? 1 : 0; }
void setBool(const KxPropertyNode& n, const void* in) { n.setU8(*static_cast<const uint8_t*>(in) != 0 ? 1 : 0); }
void getU8(const KxPropertyNode& n, void* out) { *static_cast<uint8_t*>(out) = n.getU8(); }
void setU8(const KxPropertyNode& n, const void* in) { n.setU8(*static_cast<const uint8_t*>(in)); }
// Wider numbers pass through storeLE and loadLE, which fix the byte order whatever the host uses.
// The signed rows share these unsigned functions because only the bits matter: an s16 of -2
// travels as 0xFFFE and comes back as -2.
void getU16(const KxPropertyNode& n, void* out) { storeLE(static_cast<uint8_t*>(out), n.getU16()); }
void setU16(const KxPropertyNode& n, const void* in) { n.setU16(loadLE<uint16_t>(static_cast<const uint8_t*>(in))); }
void getU32(const KxPropertyNode& n, void* out) { storeLE(static_cast<uint8_t*>(out), n.getU32()); }
void setU32(const KxPropertyNode& n, const void* in) { n.setU32(loadLE<uint32_t>(static_cast<const uint8_t*>(in))); }
void getU64(const KxPropertyNode& n, void* out) { storeLE(static_cast<uint8_t*>(out), n.getU64()); }
void setU64(const KxPropertyNode& n, const void* in) { n.setU64(loadLE<uint64_t>(static_cast<const uint8_t*>(in))); }
void getF32(const KxPropertyNode& n, void* out) { storeLE(static_cast<uint8_t*>(out), n.getF32()); }
void setF32(const KxPropertyNode& n, const void* in) { n.setF32(loadLE<float>(static_cast<const uint8_t*>(in))); }
void getF64(const KxPropertyNode& n, void* out) { storeLE(static_cast<uint8_t*>(out), n.getF64()); }
void setF64(const KxPropertyNode& n, const void* in) { n.setF64(loadLE<double>(static_cast<const uint8_t*>(in))); }

void getRaw4(const KxPropertyNode& n, void* out) { n.getColor(out); }
void setRaw4(const KxPropertyNode& n, const void* in) {
    // The input may lie at any address, so the bytes go through an aligned local before the node
    // sees them. The rangeu16 row stores through this function too, as its two 16-bit halves fill
    // the same four bytes.
    alignas(4) uint8_t v[4];
    std::memcpy(v, in, 4);
    n.setColor(v);
}
void getRangeU16(const KxPropertyNode& n, void* out) {
    // The value starts as zeros, so anything the node's getter leaves unwritten goes out as zero
    // instead of stack contents. The other typed getters that use empty braces depend on the same
    // thing.
    rangeu16 v{};
    n.getRangeU16(&v);
    put(out, v);
}
void getRaw8(const KxPropertyNode& n, void* out) { n.getValue8(out); }
void setRaw8(const KxPropertyNode& n, const void* in) {
    // Serves rows whose value is two 4-byte fields (point, size, float2, easecurve, range, rangef)
    // as well as the single 8-byte time, so it cannot assume where one field ends. The bytes are
    // passed on in the order they arrive.
    alignas(8) uint8_t v[8];
    std::memcpy(v, in, 8);
    n.setValue8(v);
}
void getRange(const KxPropertyNode& n, void* out) {
    range v{};
    n.getRange(&v);
    put(out, v);
}
void getRangeF(const KxPropertyNode& n, void* out) {
    rangef v{};
    n.getRangeF(&v);
    put(out, v);
}
void getVector2(const KxPropertyNode& n, void* out) {
    vector2 v{};
    n.getVector2(&v);
    put(out, v);
}
void setVector2(const KxPropertyNode& n, const void* in) { n.setVector2(take<vector2>(in)); }
void getVariable(const KxPropertyNode& n, void* out) {
    KxVariable v{};
    n.getVariable(&v);
    put(out, v);
}
void setVariable(const KxPropertyNode& n, const void* in) { n.setVariable(take<KxVariable>(in)); }
void getFloat3(const KxPropertyNode& n, void* out) {
    float3 v{};
    n.getFloat3(&v);
    put(out, v);
}
void setFloat3(const KxPropertyNode& n, const void* in) { n.setFloat3(take<float3>(in)); }
void getRect(const KxPropertyNode& n, void* out) {
    rect v{};
    n.getRect(&v);
    put(out, v);
}
void setRaw16(const KxPropertyNode& n, const void* in) {
    // Used by rect, float4 and sphere. All sixteen bytes reach the node, including the fourth
    // float, which for a sphere is its radius.
    alignas(16) uint8_t v[16];
    std::memcpy(v, in, 16);
    n.setValue16(v);
}
void getRaw16(const KxPropertyNode& n, void* out) {
    alignas(16) uint8_t v[16] = {};
    n.getValue16(v);
    std::memcpy(out, v, 16);
}
void getVector3(const KxPropertyNode& n, void* out) {
    vector3 v{};
    n.getVector3(&v);
    put(out, v);
}
void setVector3(const KxPropertyNode& n, const void* in) { n.setVector3(take<vector3>(in)); }
void getVector4(const KxPropertyNode& n, void* out) {
    vector4 v{};
    n.getVector4(&v);
    put(out, v);
}
void setVector4(const KxPropertyNode& n, const void* in) { n.setVector4(take<vector4>(in)); }
void getFloat4(const KxPropertyNode& n, void* out) {
    // The float4 row has the stride of a vector4, so the value is read into that type; its setter
    // takes the sixteen bytes raw.
    vector4 v{};
    n.getFloat4(&v);
    put(out, v);
}
void setPlane(const KxPropertyNode& n, const void* in) { n.setPlane(take<Plane>(in)); }
void getMatrix44(const KxPropertyNode& n, void* out) {
    matrix44 m;
    n.getMatrix(&m);
    put(out, m);
}
void setMatrix44(const KxPropertyNode& n, const void* in) { n.setMatrix(take<matrix44>(in)); }
void getHermite(const KxPropertyNode& n, void* out) {
    hermitecurve v{};
    n.getHermiteCurve(&v);
    put(out, v);
}
void setHermite(const KxPropertyNode& n, const void* in) { n.setHermiteCurve(take<hermitecurve>(in)); }

// The float matrices: the member's own floats, row by row, through its 4x4 reading.
template <int Rows, int Cols>
void getFloatMatrix(const KxPropertyNode& n, void* out) {
    // The node gives its matrix as a 4x4, and only the first Rows by Cols cells are packed without
    // gaps. For 4x3, cell [1][0] becomes f[3] at byte 12 and 48 bytes go out; for 3x4 the same
    // cell becomes f[4] at byte 16.
    matrix44 m;
    n.getMatrix(&m);
    float f[16];
    int k = 0;
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Cols; ++c) f[k++] = m.m[r][c];
    std::memcpy(out, f, size_t(k) * sizeof(float));
}
template <int Rows, int Cols>
void setFloatMatrix(const KxPropertyNode& n, const void* in) {
    float f[16];
    // Only the floats of the form are read: a 3x3 input has 36 bytes, and copying all sixteen
    // floats would run past its end.
    std::memcpy(f, in, size_t(Rows * Cols) * sizeof(float));
    matrix44 m;
    // The identity has to come first, because the loop fills only the stored cells. A 4x3 keeps 0,
    // 0, 0, 1 as its last column, and a 3x3 keeps the identity's last row and last column.
    m.setIdentity();
    int k = 0;
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Cols; ++c) m.m[r][c] = f[k++];
    n.setMatrix(m);
}
// Three rows of four floats: (m00, m01, 0, 0), (m10, m11, 0, 0), (m30, m31, 1, 0).
void getMatrix33(const KxPropertyNode& n, void* out) {
    matrix44 m;
    n.getMatrix(&m);
    // Six cells of the 4x4 are carried: the upper left 2x2 and the first two of row 3, which lands
    // in the third stored row at bytes 32 and 36. Row 2 of the 4x4 is skipped, and the remaining
    // floats are constants, not matrix cells.
    const float f[12] = {m.m[0][0], m.m[0][1], 0, 0, m.m[1][0], m.m[1][1], 0, 0, m.m[3][0], m.m[3][1], 1, 0};
    std::memcpy(out, f, sizeof f);
}
void setMatrix33(const KxPropertyNode& n, const void* in) {
    float f[12];
    std::memcpy(f, in, sizeof f);
    matrix44 m;
    // The input's constant floats, f[2], f[3], f[6], f[7], f[10] and f[11], are ignored. The
    // identity fills every cell not assigned below, so odd values in those places do not reach the
    // member.
    m.setIdentity();
    m.m[0][0] = f[0];
    m.m[0][1] = f[1];
    m.m[1][0] = f[4];
    m.m[1][1] = f[5];
    m.m[3][0] = f[8];
    m.m[3][1] = f[9];
    n.setMatrix(m);
}
void getPair(const KxPropertyNode& n, void* out) {
    // Two 16-byte vectors make up the 32 bytes shared by line, linesegment, ray, aabb and
    // ellpsoid. In these types the fourth float of both halves carries nothing the document names.
    vector3 v[2] = {};
    n.getVector3Pair(v);
    std::memcpy(out, v, sizeof v);
}
void setPair(const KxPropertyNode& n, const void* in) {
    vector3 v[2];
    std::memcpy(static_cast<void*>(v), in, sizeof v);
    n.setVector3Pair(v);
}
void getRaw32(const KxPropertyNode& n, void* out) {
    // Cone and torus cannot go through the vector pair: the cone keeps its radii at bytes 12 and
    // 28 and the torus has an axis component at 12, which are the w places of a pair. Here all 32
    // bytes are kept.
    alignas(16) uint8_t v[32] = {};
    n.getValue32(v);
    std::memcpy(out, v, sizeof v);
}
void setRaw32(const KxPropertyNode& n, const void* in) {
    alignas(16) uint8_t v[32];
    std::memcpy(v, in, 32);
    n.setValue32(v);
}
void getRect3d(const KxPropertyNode& n, void* out) {
    rect3d v{};
    n.getRect3d(&v);
    put(out, v);
}
void setRect3d(const KxPropertyNode& n, const void* in) { n.setRect3d(take<rect3d>(in)); }
// The radius ends the value; the padding behind it is written as zeros.
void getCapsule(const KxPropertyNode& n, void* out) {
    capsule v{};
    n.getCapsule(&v);
    // The count ends right after r, so whatever the getter left in the bytes behind it stays out
    // of the record. The cylinder row uses this function as well.
    put(out, v, offsetof(capsule, r) + sizeof v.r);
}
void setCapsule(const KxPropertyNode& n, const void* in) { n.setCapsule(take<capsule>(in)); }
void getTriangle(const KxPropertyNode& n, void* out) {
    triangle v{};
    n.getTriangle(&v);
    put(out, v);
}
void setTriangle(const KxPropertyNode& n, const void* in) { n.setTriangle(take<triangle>(in)); }

// The last word stood for the update function, which a file never supplies.
void getOscillator(const KxPropertyNode& n, void* out) {
    KxOscillator o;
    n.getOscillator(&o);
    auto* p = static_cast<uint8_t*>(out);
    // The fields below cover bytes 0 to 43, so clearing the whole record first is what gives the
    // remaining word its zeros.
    std::memset(p, 0, KxOscillator::kFileBytes);
    storeLE(p + 0, o.waveform);
    storeLE(p + 4, o.base);
    storeLE(p + 8, o.value);
    storeLE(p + 12, o.amplitude);
    storeLE(p + 16, o.offset);
    storeLE(p + 20, o.period);
    storeLE(p + 24, o.speed);
    storeLE(p + 28, o.phaseTime);
    // These four are single bytes and need no byte order. They fill 32 to 35, which puts extra0 at
    // 36 on a 4-byte boundary.
    p[32] = o.flag;
    p[33] = o.flag2;
    p[34] = o.oneShot;
    p[35] = o.finished;
    storeLE(p + 36, o.extra0);
    storeLE(p + 40, o.extra1);
}
// The update function comes from the waveform.
void setOscillator(const KxPropertyNode& n, const void* in) {
    const auto* p = static_cast<const uint8_t*>(in);
    KxOscillator o;
    // The waveform goes in first, so the stored numbers assigned afterwards have the last word
    // over anything setWaveform may set.
    o.setWaveform(loadLE<int32_t>(p));
    o.base = loadLE<float>(p + 4);
    o.value = loadLE<float>(p + 8);
    o.amplitude = loadLE<float>(p + 12);
    o.offset = loadLE<float>(p + 16);
    o.period = loadLE<float>(p + 20);
    o.speed = loadLE<float>(p + 24);
    o.phaseTime = loadLE<float>(p + 28);
    o.flag = p[32];
    o.flag2 = p[33];
    o.oneShot = p[34];
    o.finished = p[35];
    o.extra0 = loadLE<float>(p + 36);
    o.extra1 = loadLE<float>(p + 40);
    n.setOscillator(o);
}
void getRect3dXZ(const KxPropertyNode& n, void* out) {
    rect3d_xz v{};
    n.getRect3dXZ(&v);
    put(out, v, sizeof v.v);   // the padding, never the member's bytes
}
void setRect3dXZ(const KxPropertyNode& n, const void* in) { n.setRect3dXZ(take<rect3d_xz>(in)); }
void getOBB(const KxPropertyNode& n, void* out) {
    obb v{};
    n.getOBB(&v);
    put(out, v);
}
void setOBB(const KxPropertyNode& n, const void* in) { n.setOBB(take<obb>(in)); }
void getSegment4(const KxPropertyNode& n, void* out) {
    linesegment4 v{};
    n.getLineSegment4(&v);
    put(out, v);
}
void getAabb4(const KxPropertyNode& n, void* out) {
    aabb4 v{};
    n.getAABB4(&v);
    put(out, v);
}
void setRaw96(const KxPropertyNode& n, const void* in) {
    // Both four-lane types store through this: 96 bytes are 24 floats, two points of three axes
    // with four lanes each.
    alignas(16) uint8_t v[96];
    std::memcpy(v, in, 96);
    n.setValue96(v);
}
void getRect3dCollision(const KxPropertyNode& n, void* out) {
    rect3d_collision v;
    // memset clears any padding between the fields too. All 160 bytes are written out, so without
    // it the same member could produce different files from one run to the next.
    std::memset(static_cast<void*>(&v), 0, sizeof v);
    n.getRect3dCollision(&v);
    put(out, v);
}
void setRect3dCollision(const KxPropertyNode& n, const void* in) { n.setRect3dCollision(take<rect3d_collision>(in)); }

// ---- XML attribute layouts ---------------------------------------------------

constexpr uint8_t F = AK_F32;
constexpr uint8_t D = AK_S32;

// A single number has one attribute at offset 0. The signed and unsigned layouts differ only in
// kind, which decides how the text is written and read, as the value functions behind them are the
// same.
constexpr KxValueAttr kBool[] = {{"value", 0, AK_BOOL}};
constexpr KxValueAttr kU8[] = {{"value", 0, AK_U8}};
constexpr KxValueAttr kS8[] = {{"value", 0, AK_S8}};
constexpr KxValueAttr kU16[] = {{"value", 0, AK_U16}};
constexpr KxValueAttr kS16[] = {{"value", 0, AK_S16}};
constexpr KxValueAttr kU32[] = {{"value", 0, AK_U32}};
constexpr KxValueAttr kS32[] = {{"value", 0, AK_S32}};
constexpr KxValueAttr kU64[] = {{"value", 0, AK_U64}};
constexpr KxValueAttr kS64[] = {{"value", 0, AK_S64}};
constexpr KxValueAttr kF32[] = {{"value", 0, AK_F32}};
constexpr KxValueAttr kF64[] = {{"value", 0, AK_F64}};
constexpr KxValueAttr kColor[] = {{"r", 0, AK_U8}, {"g", 1, AK_U8}, {"b", 2, AK_U8}, {"a", 3, AK_U8}};
constexpr KxValueAttr kPoint[] = {{"x", 0, D}, {"y", 4, D}};
constexpr KxValueAttr kSize[] = {{"w", 0, D}, {"h", 4, D}};
constexpr KxValueAttr kRect[] = {{"l", 0, D}, {"t", 4, D}, {"r", 8, D}, {"b", 12, D}};
// Cell m[r][c] lies at 16 * r + 4 * c, so m21 is at 36. The order is that of the rows in memory.
constexpr KxValueAttr kMatrix44[] = {{"m00", 0, F},  {"m01", 4, F},  {"m02", 8, F},  {"m03", 12, F},
                                     {"m10", 16, F}, {"m11", 20, F}, {"m12", 24, F}, {"m13", 28, F},
                                     {"m20", 32, F}, {"m21", 36, F}, {"m22", 40, F}, {"m23", 44, F},
                                     {"m30", 48, F}, {"m31", 52, F}, {"m32", 56, F}, {"m33", 60, F}};
// Twelve bytes are named, which fits both the 12-byte float3 and the 16-byte vector3. The w of a
// vector3, at byte 12, therefore has no place in the document.
constexpr KxValueAttr kXyz[] = {{"x", 0, F}, {"y", 4, F}, {"z", 8, F}};
constexpr KxValueAttr kXyzw[] = {{"x", 0, F}, {"y", 4, F}, {"z", 8, F}, {"w", 12, F}};
constexpr KxValueAttr kXy[] = {{"x", 0, F}, {"y", 4, F}};
constexpr KxValueAttr kEase[] = {{"p1", 0, F}, {"p2", 4, F}};
// Two points of 16 bytes each.
constexpr KxValueAttr kLine[] = {{"x0", 0, F}, {"y0", 4, F}, {"z0", 8, F}, {"dirx", 16, F}, {"diry", 20, F}, {"dirz", 24, F}};
constexpr KxValueAttr kSegment[] = {{"x0", 0, F}, {"y0", 4, F}, {"z0", 8, F}, {"x1", 16, F}, {"y1", 20, F}, {"z1", 24, F}};
constexpr KxValueAttr kRay[] = {{"x", 0, F}, {"y", 4, F}, {"z", 8, F}, {"dirx", 16, F}, {"diry", 20, F}, {"dirz", 24, F}};
constexpr KxValueAttr kPlane[] = {{"nx", 0, F}, {"ny", 4, F}, {"nz", 8, F}, {"dist", offsetof(Plane, dist), F}};
constexpr KxValueAttr kSphere[] = {{"x", 0, F}, {"y", 4, F}, {"z", 8, F}, {"r", offsetof(sphere, r), F}};
constexpr KxValueAttr kCapsule[] = {{"x0", 0, F},  {"y0", 4, F},  {"z0", 8, F}, {"x1", 16, F},
                                    {"y1", 20, F}, {"z1", 24, F}, {"r", offsetof(capsule, r), F}};
// The corners start at 0 and 16, so bytes 12 and 28 belong to no attribute and do not appear in
// the document.
constexpr KxValueAttr kAabb[] = {{"minx", 0, F}, {"miny", 4, F}, {"minz", 8, F},
                                 {"maxx", 16, F}, {"maxy", 20, F}, {"maxz", 24, F}};
// The 4x4 fills bytes 0 to 63 and the extent follows at 64, as asserted below, so the three
// attributes written first point at 64, 68 and 72. An attribute offset is one byte wide, so a
// value named this way has to lie within the first 256 bytes.
constexpr uint8_t kExtent = offsetof(obb, extent);
constexpr KxValueAttr kObb[] = {{"x", kExtent, F},     {"y", kExtent + 4, F}, {"z", kExtent + 8, F}, {"m00", 0, F},
                                {"m01", 4, F},         {"m02", 8, F},         {"m03", 12, F},        {"m10", 16, F},
                                {"m11", 20, F},        {"m12", 24, F},        {"m13", 28, F},        {"m20", 32, F},
                                {"m21", 36, F},        {"m22", 40, F},        {"m23", 44, F},        {"m30", 48, F},
                                {"m31", 52, F},        {"m32", 56, F},        {"m33", 60, F}};
// The points step by 16 bytes, not 12; the fourth float of each is left unnamed.
constexpr KxValueAttr kTriangle[] = {{"x0", 0, F},  {"y0", 4, F},  {"z0", 8, F},  {"x1", 16, F}, {"y1", 20, F},
                                     {"z1", 24, F}, {"x2", 32, F}, {"y2", 36, F}, {"z2", 40, F}};
// The first point's w holds r0, the second's r1; r1 is written, not read.
constexpr KxValueAttr kCone[] = {{"x0", 0, F},  {"y0", 4, F},  {"z0", 8, F},  {"x1", 16, F},
                                 {"y1", 20, F}, {"z1", 24, F}, {"r0", 12, F}, {"r1", 28, F}};
// Unlike the pair types this one is packed: ax follows z directly at 12, and the eight floats use
// all 32 bytes.
constexpr KxValueAttr kTorus[] = {{"x", 0, F},  {"y", 4, F},  {"z", 8, F},  {"ax", 12, F},
                                  {"ay", 16, F}, {"az", 20, F}, {"r", 24, F}, {"cr", 28, F}};
// The centre is the first vector and the radii the second, so rx starts at 16 and bytes 12 to 15
// are unnamed.
constexpr KxValueAttr kEllipsoid[] = {{"x", 0, F}, {"y", 4, F}, {"z", 8, F}, {"rx", 16, F}, {"ry", 20, F}, {"rz", 24, F}};
constexpr KxValueAttr kRange[] = {{"s", 0, D}, {"r", 4, D}};
constexpr KxValueAttr kRangeF[] = {{"s", 0, F}, {"r", 4, F}};
constexpr KxValueAttr kRangeU16[] = {{"s", 0, AK_U16}, {"r", 2, AK_U16}};
// Each key's time, then its value: the times lie first in memory.
constexpr KxValueAttr kHermite[] = {{"x0", 0, F},  {"y0", 32, F}, {"x1", 4, F},  {"y1", 36, F}, {"x2", 8, F},  {"y2", 40, F},
                                    {"x3", 12, F}, {"y3", 44, F}, {"x4", 16, F}, {"y4", 48, F}, {"x5", 20, F}, {"y5", 52, F},
                                    {"x6", 24, F}, {"y6", 56, F}, {"x7", 28, F}, {"y7", 60, F}};
// In a name the first digit is the point and the second the lane. The offset is 48 * point + 16 *
// axis + 4 * lane, with x, y, z as axes 0, 1, 2: y12 gives 48 + 16 + 8 = 72. Four equal components
// lie side by side, so one point is spread over three groups of 16 bytes.
constexpr KxValueAttr kLanes4[] = {{"x00", 0, F},  {"x01", 4, F},  {"x02", 8, F},  {"x03", 12, F}, {"y00", 16, F},
                                   {"y01", 20, F}, {"y02", 24, F}, {"y03", 28, F}, {"z00", 32, F}, {"z01", 36, F},
                                   {"z02", 40, F}, {"z03", 44, F}, {"x10", 48, F}, {"x11", 52, F}, {"x12", 56, F},
                                   {"x13", 60, F}, {"y10", 64, F}, {"y11", 68, F}, {"y12", 72, F}, {"y13", 76, F},
                                   {"z10", 80, F}, {"z11", 84, F}, {"z12", 88, F}, {"z13", 92, F}};
// Eight packed floats without w places: the centre begins at 12 straight after the normal, and the
// two sizes end the 32 bytes.
constexpr KxValueAttr kRect3d[] = {{"normalx", 0, F},  {"normaly", 4, F},  {"normalz", 8, F}, {"centerx", 12, F},
                                   {"centery", 16, F}, {"centerz", 20, F}, {"sizex", 24, F}, {"sizey", 28, F}};

template <size_t N>
constexpr uint8_t countOf(const KxValueAttr (&)[N]) {
    // The array is taken by reference, so N is its real length and a layout cannot disagree with
    // its count. The longest layout has 24 entries, well within a byte.
    return uint8_t(N);
}

using Get = void (*)(const KxPropertyNode&, void*);
using Set = void (*)(const KxPropertyNode&, const void*);

// A type without a value form.
constexpr KxValueType none(const char* name, uint16_t fileSize, uint16_t stride) {
    // The copy, lane and matrix fields keep their header defaults, so such a type copies nothing,
    // reads as zeros or the identity, and is left out of documents.
    return {name, fileSize, stride, VF_NONE, 0, nullptr, nullptr, false, 0, 0, nullptr};
}
// A type with a form, but code of its own in one or both forms.
constexpr KxValueType own(const char* name, uint16_t fileSize, uint16_t stride, uint8_t form, uint16_t formSize,
                          Get get = nullptr, Set set = nullptr) {
    // The xml flag is set while attrs stays null: a document does carry the type, but its reader
    // and writer must have a branch for it instead of walking a layout. get and set may be null
    // too, as for the text and object forms.
    return {name, fileSize, stride, form, formSize, get, set, true, 0, 0, nullptr};
}
template <size_t N>
constexpr KxValueType fixed(const char* name, uint16_t fileSize, uint16_t stride, uint16_t formSize, Get get, Set set,
                            const KxValueAttr (&attrs)[N], uint8_t read = uint8_t(N)) {
    // The count comes from the layout, and a reader takes all attributes unless told otherwise.
    // The read count is taken from the front, so an attribute that is not read back has to stand
    // last, as r1 does in the cone's layout, which passes 7 of 8.
    return {name, fileSize, stride, VF_FIXED, formSize, get, set, true, countOf(attrs), read, attrs};
}

// The node's conversions and copies, added to a row.
constexpr KxValueType num(KxValueType t, uint8_t kind) {
    // The wrappers take a row by value and return the changed copy, so they can be nested while
    // the table stays constant. Where two of them set the same field, the outer one wins.
    t.scalar = kind;
    t.copy = CK_SCALAR;
    return t;
}
constexpr KxValueType bytes(KxValueType t, Set store = nullptr) {
    // A set function can also serve as the store, since both take a node and the element's bytes.
    // That holds only where the fixed form and the memory layout agree over the whole stride, as
    // for vector3 or obb.
    t.copy = CK_BYTES;
    t.store = store;
    return t;
}
constexpr KxValueType lanes(KxValueType t, uint8_t count, uint8_t kind = AK_F32) {
    // The count says how many of the four floats belong to the member: 3 for vector3, whose w is
    // left out, but 4 for sphere, whose fourth float is the radius. Colour alone passes AK_U8,
    // where a byte of 51 stands for 0.2.
    t.laneForm = LF_VECTOR;
    t.lanes = count;
    t.laneKind = kind;
    return t;
}
constexpr KxValueType span(KxValueType t, uint8_t kind) {
    // Kept apart from LF_VECTOR because the second number in the element is a length, while
    // callers reading lanes get an end. Reading it as a plain pair would hand out the length in
    // its place.
    t.laneForm = LF_RANGE;
    t.lanes = 2;
    t.laneKind = kind;
    return t;
}
constexpr KxValueType rows(KxValueType t, uint8_t r, uint8_t c) {
    // The copy goes through the 4x4, so this replaces the byte copy. The hermitecurve row uses it
    // as well: its sixteen floats count as a 4x4 with the eight times in rows 0 and 1 and the
    // eight values in rows 2 and 3.
    t.copy = CK_MATRIX;
    t.matrix = MX_ROWS;
    t.rows = r;
    t.cols = c;
    return t;
}
constexpr KxValueType affine2d(KxValueType t) {
    // rows and cols stay 0, because the six carried cells do not form a packed block that two
    // counts could describe.
    t.copy = CK_MATRIX;
    t.matrix = MX_AFFINE2D;
    return t;
}
constexpr KxValueType ownCopy(KxValueType t) {
    // Raw bytes will not do for these types: their elements hold pointers or objects, so the
    // copying code has to handle each by its meaning.
    t.copy = CK_OWN;
    return t;
}

// Indexed by type code. The element sizes are those of files; the
// oscillator, the variable and the three rect3d types travel at the sizes
// of their values, longer than their element sizes. A copy moves an
// element's stride bytes; where a `store` is named, the value form's reader
// also takes the bytes of memory (the layouts are the same) and settles
// the parts a write always settles.
constexpr KxValueType kTypes[PT_TYPE_COUNT] = {
    none("undefined", 0, 0),
    // "class" has no fixed stride: its elements step by the instance size of
    // the first element's type record.
    ownCopy(own("class", 4, 0, VF_OBJECT, 0)),
    // A reference is never copied: the copy would share its target.
    own("classref", 4, sizeof(KxObject*), VF_OBJECT, 0),
    num(fixed("bool", 1, 1, 1, getBool, setBool, kBool), SK_BOOL),
    num(fixed("u8", 1, 1, 1, getU8, setU8, kU8), SK_UNSIGNED),
    num(fixed("u16", 2, 2, 2, getU16, setU16, kU16), SK_UNSIGNED),
    num(fixed("u32", 4, 4, 4, getU32, setU32, kU32), SK_UNSIGNED),
    num(fixed("u64", 8, 8, 8, getU64, setU64, kU64), SK_UNSIGNED),
    num(fixed("s8", 1, 1, 1, getU8, setU8, kS8), SK_SIGNED),
    num(fixed("s16", 2, 2, 2, getU16, setU16, kS16), SK_SIGNED),
    num(fixed("s32", 4, 4, 4, getU32, setU32, kS32), SK_SIGNED),
    num(fixed("s64", 8, 8, 8, getU64, setU64, kS64), SK_SIGNED),
    num(fixed("f32", 4, 4, 4, getF32, setF32, kF32), SK_FLOAT),
    num(fixed("f64", 8, 8, 8, getF64, setF64, kF64), SK_FLOAT),
    ownCopy(own("string", 4, sizeof(KxString), VF_TEXT, 0)),
    lanes(bytes(fixed("color", 4, sizeof(color), 4, getRaw4, setRaw4, kColor)), 4, AK_U8),
    bytes(fixed("point", 8, sizeof(point), 8, getRaw8, setRaw8, kPoint)),
    bytes(fixed("size", 8, sizeof(::size), 8, getRaw8, setRaw8, kSize)),
    bytes(fixed("rect", 16, sizeof(rect), 16, getRect, setRaw16, kRect)),
    rows(fixed("matrix44", 64, sizeof(matrix44), 64, getMatrix44, setMatrix44, kMatrix44), 4, 4),
    lanes(bytes(fixed("vector3", 16, sizeof(vector3), 16, getVector3, setVector3, kXyz), setVector3), 3),
    lanes(bytes(fixed("vector4", 16, sizeof(vector4), 16, getVector4, setVector4, kXyzw)), 4),
    bytes(fixed("quaternion", 16, sizeof(quaternion), 16, getVector4, setVector4, kXyzw)),
    ownCopy(own("property", 40, sizeof(KxPropertyNode), VF_PROPREF, 0)),
    none("event", 0, 0),
    none("group", 0, 0),
    none("pagebegin", 0, 0),
    none("pageend", 0, 0),
    none("event32", 0, 0),
    none("array", 0, 0),
    own("propertylist", 0, 0, VF_PROPREF, 0),
    none("groupend", 0, 0),
    ownCopy(own("cstring", 4, sizeof(const char*), VF_TEXT, 0)),
    // Its document form is the local date and time.
    bytes(own("time", 8, sizeof(int64_t), VF_FIXED, 8, getRaw8, setRaw8)),
    lanes(bytes(fixed("float2", 8, sizeof(vector2), 8, getRaw8, setRaw8, kXy)), 2),
    lanes(bytes(fixed("float3", 12, sizeof(float3), 12, getFloat3, setFloat3, kXyz)), 3),
    lanes(bytes(fixed("float4", 16, sizeof(vector4), 16, getFloat4, setRaw16, kXyzw)), 4),
    // The float matrices travel raw at their element size and have no document form.
    rows({"float3x3", 36, sizeof(float3x3), VF_FIXED, 36, getFloatMatrix<3, 3>, setFloatMatrix<3, 3>, false, 0, 0, nullptr},
         3, 3),
    rows({"float4x3", 48, sizeof(float4x3), VF_FIXED, 48, getFloatMatrix<4, 3>, setFloatMatrix<4, 3>, false, 0, 0, nullptr},
         4, 3),
    rows({"float4x4", 64, sizeof(float4x4), VF_FIXED, 64, getFloatMatrix<4, 4>, setFloatMatrix<4, 4>, false, 0, 0, nullptr},
         4, 4),
    lanes(bytes(fixed("easecurve", 8, sizeof(easecurve), 8, getRaw8, setRaw8, kEase)), 2),
    bytes(fixed("line", 32, sizeof(line), 32, getPair, setPair, kLine), setPair),
    bytes(fixed("linesegment", 32, sizeof(linesegment), 32, getPair, setPair, kSegment), setPair),
    bytes(fixed("ray", 32, sizeof(ray), 32, getPair, setPair, kRay), setPair),
    bytes(fixed("Plane", 16, sizeof(Plane), 16, getRaw16, setPlane, kPlane)),
    lanes(bytes(fixed("sphere", 16, sizeof(sphere), 16, getRaw16, setRaw16, kSphere)), 4),
    bytes(fixed("capsule", 48, sizeof(capsule), 48, getCapsule, setCapsule, kCapsule), setCapsule),
    bytes(fixed("aabb", 32, sizeof(aabb), 32, getPair, setPair, kAabb), setPair),
    bytes(fixed("obb", 80, sizeof(obb), 80, getOBB, setOBB, kObb), setOBB),
    // Read back through its end points and radius.
    bytes(own("cylinder", 48, sizeof(cylinder), VF_FIXED, 48, getCapsule, setCapsule), setCapsule),
    bytes(fixed("triangle", 48, sizeof(triangle), 48, getTriangle, setTriangle, kTriangle), setTriangle),
    bytes(fixed("cone", 32, sizeof(cone), 32, getRaw32, setRaw32, kCone, 7)),
    bytes(fixed("torus", 32, sizeof(torus), 32, getRaw32, setRaw32, kTorus)),
    bytes(fixed("ellpsoid", 32, sizeof(ellpsoid), 32, getPair, setPair, kEllipsoid), setPair),
    span(bytes(fixed("range", 8, sizeof(range), 8, getRange, setRaw8, kRange)), AK_S32),
    span(bytes(fixed("rangef", 8, sizeof(rangef), 8, getRangeF, setRaw8, kRangeF)), AK_F32),
    span(bytes(fixed("rangeu16", 4, sizeof(rangeu16), 4, getRangeU16, setRaw4, kRangeU16)), AK_U16),
    rows(fixed("hermitecurve", 64, sizeof(hermitecurve), 64, getHermite, setHermite, kHermite), 4, 4),
    none("enumlist", 0, 0),
    rows({"float3x4", 48, sizeof(float3x4), VF_FIXED, 48, getFloatMatrix<3, 4>, setFloatMatrix<3, 4>, false, 0, 0, nullptr},
         3, 4),
    bytes(fixed("linesegment4", 96, sizeof(linesegment4), 96, getSegment4, setRaw96, kLanes4)),
    bytes(fixed("aabb4", 96, sizeof(aabb4), 96, getAabb4, setRaw96, kLanes4)),
    // A copy keeps the update function; the file form takes it from the waveform.
    bytes(own("oscillator", 4, sizeof(KxOscillator), VF_FIXED, KxOscillator::kFileBytes, getOscillator, setOscillator)),
    bytes(own("variable", 4, sizeof(KxVariable), VF_FIXED, 8, getVariable, setVariable)),
    lanes(bytes(fixed("vector2", 8, sizeof(vector2), 8, getVector2, setVector2, kXy)), 2),
    affine2d(own("matrix33", 48, sizeof(matrix33), VF_FIXED, 48, getMatrix33, setMatrix33)),
    bytes(own("rect3d_xz", 0, sizeof(rect3d_xz), VF_FIXED, 48, getRect3dXZ, setRect3dXZ)),
    bytes(fixed("rect3d", 0, sizeof(rect3d), 32, getRect3d, setRect3d, kRect3d)),
    bytes(own("rect3d_collision", 0, sizeof(rect3d_collision), VF_FIXED, 160, getRect3dCollision, setRect3dCollision),
          setRect3dCollision),
};

// Custom members hold a pointer (the "resource" type one to its resource).
constexpr KxValueType kCustom = ownCopy(own("custom", 4, sizeof(void*), VF_CUSTOM, 0));

// The table gives form sizes as plain numbers while put and take move sizeof the type. If a struct
// grew past its form size, a getter would write beyond the caller's buffer, so a change of layout
// stops the build here.
static_assert(sizeof(rect3d_collision) == 160 && sizeof(obb) == 80 && sizeof(capsule) == 48);
static_assert(sizeof(KxVariable) == 8 && sizeof(rect3d) == 32 && sizeof(rect) == 16 && sizeof(Plane) == 16 &&
              sizeof(sphere) == 16 && sizeof(::range) == 8 && sizeof(rangeu16) == 4);
// The layouts mix fixed offsets with offsetof. These checks hold the two together: the 4x4 of an
// obb must end where its extent begins, and the fourth float of a Plane and of a sphere must
// follow the first three directly.
static_assert(offsetof(obb, extent) == 64 && offsetof(Plane, dist) == 12 && offsetof(sphere, r) == 12);

} // namespace

const KxValueType& kxValueType(uint32_t code) {
    // Custom codes are tested first because they lie outside the table, and they share one row
    // whatever their number.
    if (code >= PT_CUSTOM) return kCustom;
    // The code is used directly as the index, so the rows must stand in the order of the type
    // codes, and a new code needs its row at the same position. Codes from PT_TYPE_COUNT up to
    // PT_CUSTOM fall back to the undefined row instead of reading past the end. The result refers
    // to static data and stays valid for the whole run.
    return code < PT_TYPE_COUNT ? kTypes[code] : kTypes[PT_UNDEFINED];
}
