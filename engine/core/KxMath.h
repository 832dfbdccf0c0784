// The engine's value types, as named in the property type table, and the
// shared arithmetic on them: the sine table, matrix builders, colour
// conversions, the view frustum and spherical-harmonic projections.
//
// Every vector3 occupies four floats; the fourth (w) is written 0 wherever
// a vector3 is produced. Points are row vectors: p' = p x M, so A x B
// applies A first; row 3 of a matrix44 is the translation.
#pragma once
#include <bit>
#include <cstdint>

struct vector2 {
    float x, y;
};

struct float3 {
    float x, y, z;
};

// A default-constructed vector3 has w = 0 (x, y, z stay unset), so local
// arrays built element by element keep the fourth float clean. The type
// stays an aggregate, trivially copyable and usable in constant expressions.
struct alignas(16) vector3 {
    float x, y, z, w = 0.0f;
};

struct alignas(16) vector4 {
    float x, y, z, w;
    void setColor(uint32_t packed);   // bytes r, g, b, a (lowest first) / 255
    void setAll(float v) { x = y = z = w = v; }
};

struct matrix44;

struct alignas(16) quaternion {
    float x, y, z, w;

    // The rotation of three Euler angles in order 0-5 (as matrix44::setEuler),
    // w made non-negative; an order above 5 gives the identity.
    void setEuler(const vector3& angles, int order);
    // The Euler angles in order 0-5 of this unit rotation, through its matrix.
    vector3 toEuler(int order) const;
};

struct alignas(16) matrix44 {
    float m[4][4];

    void setIdentity();
    void setEulerXYZ(const vector3& angles, const vector3& translation);
    // Rotation rows from three angles in order 0-5 (0 XYZ .. 5 ZYX, the
    // first-named axis applied first), translation row (0, 0, 0, 1); an order
    // above 5 gives the identity.
    void setEuler(const vector3& angles, int order);
    void mulEulerXYZ(const vector3& angles, const vector3& translation);
    vector3 getEulerXYZ() const;
    vector3 getEulerXZY() const;
    vector3 getEulerYXZ() const;
    vector3 getEulerYZX() const;
    vector3 getEulerZXY() const;
    vector3 getEulerZYX() const;
    vector3 getEuler(int order) const;   // 0 XYZ, 1 XZY, 2 YXZ, 3 YZX, 4 ZXY, 5 ZYX
    void setLookAtRH(const vector3& eye, const vector3& target, const vector3& up);
    void setLookAtLH(const vector3& eye, const vector3& target, const vector3& up);
    void setPerspectiveFovRH(float nearZ, float farZ, float fovY, float aspect);
    void setPerspectiveFovLH(float nearZ, float farZ, float fovY, float aspect);
    void setOrthoRH(float width, float height, float nearZ, float farZ);
    void setOrthoLH(float width, float height, float nearZ, float farZ);
    void setReflection(const struct Plane& plane);
    void blend(const matrix44& a, const matrix44& b, float t);
};

matrix44 operator*(const matrix44& a, const matrix44& b);
// Rows 0-2 of the row-vector rotation of a unit quaternion (row 3 untouched).
void setRotationRows(matrix44& m, const quaternion& q);
// The unit quaternion of the rotation rows 0-2, w non-negative.
quaternion quaternionFromRotation(const matrix44& m);
vector3 transformPoint(const vector3& p, const matrix44& m);
vector3 transformVector(const vector3& v, const matrix44& m);

// Four bytes r, g, b, a from the lowest byte up.
struct color {
    uint8_t r, g, b, a;
    void setFromFloats(float r, float g, float b, float a);
};

struct point {
    int32_t x, y;
};

struct size {
    int32_t width, height;
};

// Integer rectangle; right and bottom are exclusive.
struct rect {
    int32_t left, top, right, bottom;
    // This minus b as at most four disjoint rects; returns their count.
    int subtract(const rect& b, rect out[4]) const;
    void intersect(const rect& other);
    bool operator!=(const rect& other) const;
};

struct range {
    int32_t start, length;
};

struct rangef {
    float start, length;
};

struct rangeu16 {
    uint16_t start, length;
};

struct alignas(16) Plane {
    float3 normal;
    float dist;   // n . p + dist > 0 on the positive side
};

struct alignas(16) sphere {
    float3 pos;
    float r;
};

struct aabb {
    vector3 minpos, maxpos;
};

struct capsule {
    vector3 p0, p1;
    float r;
    aabb getAABB() const;
};

struct cylinder {
    vector3 p0, p1;
    float r;
    cylinder() = default;
    cylinder(const vector3& a, const vector3& b, float radius);
    void setEndPoints(float x0, float y0, float z0, float x1, float y1, float z1, float radius);
};

// A point with a radius in w, then a second point with w = 0.
struct cone {
    vector4 a, b;
    void set(const vector3& pointA, const vector3& pointB, float fullAngle);
};

struct torus {
    float v[8];   // x, y, z, axis x, y, z, radius, cross radius
};

struct ellpsoid {
    vector3 centre, radii;
};

struct line {
    vector3 from, dir;
};

struct linesegment {
    vector3 p0, p1;
    linesegment() { p0.w = 0; p1.w = 0; }   // the points are left unset
    linesegment(const vector3& a, const vector3& b) : p0(a), p1(b) {}
};

struct ray {
    vector3 from, dir;
};

struct triangle {
    vector3 p0, p1, p2;
    void copy(const triangle& src);
    // Bounding sphere: centred where the perpendicular bisectors of the two
    // edges at p0 meet, through the corners; returns out.
    sphere* getSphere(sphere& out) const;
};

struct obb {
    matrix44 coord;   // rows 0-2 the axes, row 3 the centre
    vector3 extent;   // half sizes along the axes
    void copy(const obb& src);
};

struct float3x3 {
    float m[3][3];
};

struct float4x3 {
    float m[4][3];
};

struct alignas(16) float3x4 {
    float m[3][4];
    void copy(const float3x4& src);
};

typedef float3x4 matrix33;   // a 2D transform: (m00, m01, 0, -), (m10, m11, 0, -), (tx, ty, 1, -)

struct alignas(16) float4x4 {
    float m[4][4];
};

struct easecurve {
    float a, b;
    float evaluate(float t) const;
};

struct alignas(16) hermitecurve {
    float t[8];   // key times, ascending from 0
    float v[8];   // key values
    float evaluate(float x) const;   // clamped to 0 to 1
};

// Four segments and four boxes in structure-of-arrays form (six lanes).
struct alignas(16) linesegment4 {
    vector4 p0x, p0y, p0z, p1x, p1y, p1z;
};

struct alignas(16) aabb4 {
    vector4 minx, miny, minz, maxx, maxy, maxz;
};

// Flat axis-aligned rectangle in the x-z plane at height h.
struct alignas(16) rect3d_xz {
    float v[9];   // x0, z0, x0, z1, x1, z0, x1, z1, h
};

struct alignas(16) rect3d {
    float v[8];
};

// A planar rectangle (a sloped height-field cell).
struct rect3d_collision {
    vector3 c0, c1, c2, c3;   // c1 = c0 + e2, c2 = c0 + e1, c3 = c0 + e1 + e2
    Plane plane;
    vector3 e1, e2;
    float len1, len2;
    vector3 axis1, axis2;

    rect3d_collision() = default;
    rect3d_collision(const vector3& centre, const vector3& normal, const vector2& size);
    void setFromCentre(const vector3& centre, const vector3& normal, float width, float depth);
    void copy(const rect3d_collision& src);
    void updateEdges();
    uint32_t getRegion(const vector3& q) const;
};

// View frustum: six inward planes, bottom, top, left, right, near, far.
struct alignas(16) KxFrustum {
    vector4 planes[6];

    void set(float fovY, float aspect, float nearZ, float farZ);
    void transform(const matrix44& m);
    bool isSphereVisible(const vector3& centre, float radius) const;
    bool isSphereVisible(const vector4& s) const;
    bool isAabbVisible(const aabb& box) const;
    bool isObbVisible(const matrix44& boxMatrix, const vector3& halfExtents) const;
};

// Sine by table: 4096 entries per turn.
constexpr int kSineTableSize = 4096;
extern const float gSineTable[kSineTableSize];   // entry i = sin(i x float(2 pi / 4096))
int angleToIndex(float radians);
float tableSin(float radians);
float tableCos(float radians);

// Inline: the geometry's inner loops call these. The builtin is the
// correctly rounded square root; a negative argument still goes through the
// library for errno.
inline float floatSqrt(float v) { return __builtin_sqrtf(v); }
float floatSin(float radians);
float floatCos(float radians);
inline float absFloat(float x) { return std::bit_cast<float>(std::bit_cast<uint32_t>(x) & 0x7FFFFFFFu); }

constexpr float kNormaliseEpsilon = 1.1920929e-7f;   // lengths below it stay unnormalised

float computeSegmentPointDistanceSq(const linesegment& segment, const vector3& p);
// Distance along the segment (p0 to p1 of a segment or capsule axis) of its
// point nearest p, clamped to [0, |p1 - p0|].
float computeSegmentPointOffset(const linesegment& segment, const vector3& p);
float computeSegmentPointOffset(const capsule& segment, const vector3& p);
void projectDirectionToSH9(const vector3& dir, const vector3& colour, float outR[9], float outG[9], float outB[9]);
void projectHemisphereToSH9(const vector3& dir, const vector3& upper, const vector3& lower, float outR[9],
                            float outG[9], float outB[9]);

// Named colour constants (alpha 255).
struct KxNamedColors {
    static const color Red, Green, Blue, Magenta, Magenta2, Cyan, Yellow, White, Black, Gray, LightGray,
        DarkGray, LightGreen, LightBlue, LightRed, DarkGreen, DarkBlue, DarkRed, DarkOrange, DarkCyan, Orange,
        DeepPink, SkyBlue, RoyalBlue, MidnightBlue, Indigo, Navy, Brown, Crimson, ForestGreen, SeaGreen;
};

// Constant vectors read by the geometry code.
extern const vector3 kZeroVector;
extern const vector3 kOneVector;
extern const vector3 kUnitY;
extern const matrix44 kIdentityMatrix;

static_assert(sizeof(vector3) == 16 && sizeof(capsule) == 48 && sizeof(obb) == 80 && sizeof(triangle) == 48);
static_assert(sizeof(rect3d_collision) == 160 && sizeof(rect3d_xz) == 48 && sizeof(linesegment4) == 96);
static_assert(sizeof(sphere) == 16 && sizeof(Plane) == 16 && sizeof(cone) == 32 && sizeof(torus) == 32);
