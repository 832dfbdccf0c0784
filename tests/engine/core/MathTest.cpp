#include "engine/core/KxCrc.h"
#include "engine/core/KxMath.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.5707964f;

// Read during dynamic initialisation: the table must already be filled.
const float gSineQuarterAtStart = gSineTable[1024];

vector3 v3(float x, float y, float z) { return {x, y, z, 0.0f}; }

void expectMatrix(const matrix44& m, const matrix44& expected, float tol = kTol) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], expected.m[r][c], tol) << "m" << r << c;
}

matrix44 euler(float x, float y, float z, const vector3& t = kZeroVector) {
    matrix44 m;
    m.setEulerXYZ(v3(x, y, z), t);
    return m;
}

matrix44 axisRotation(int axis, float angle) {
    float a[3] = {0, 0, 0};
    a[axis] = angle;
    return euler(a[0], a[1], a[2]);
}

// ---------------------------------------------------------------------------
// Sine table and lookups

// sin(i x 2 pi / 4096) from the C library in long double: i is taken to the
// first quarter turn by the sine's symmetries, which are exact on indices,
// so the angle handed to sinl carries no error of a rounded pi times a large i.
long double referenceSine(int i) {
    const int inHalf = i % 2048;
    const int inQuarter = inHalf <= 1024 ? inHalf : 2048 - inHalf;
    const long double s = sinl(inQuarter * (3.14159265358979323846264338327950288L / 2048));
    return i < 2048 ? s : -s;
}

TEST(MathSine, EachEntryIsTheFloatNearestTheSineOfItsAngle) {
    EXPECT_EQ(gSineQuarterAtStart, 1.0f);
    for (int i = 0; i < kSineTableSize; ++i) {
        const float entry = gSineTable[i];
        const long double exact = referenceSine(i);
        const long double error = fabsl(entry - exact);
        // No float lies nearer: both neighbours are at least as far away.
        ASSERT_LE(error, fabsl(std::nextafter(entry, 2.0f) - exact)) << i;
        ASSERT_LE(error, fabsl(std::nextafter(entry, -2.0f) - exact)) << i;
    }
    // The quarter points are exact; entry 2048 is sin(pi) = 0, not the sine
    // of a rounded pi.
    const struct {
        int index;
        float value;
    } quarters[] = {{0, 0.0f}, {1024, 1.0f}, {2048, 0.0f}, {3072, -1.0f}};
    for (const auto& q : quarters) {
        EXPECT_EQ(gSineTable[q.index], q.value) << q.index;
        EXPECT_EQ(std::signbit(gSineTable[q.index]), std::signbit(q.value)) << q.index;
    }
    for (int i = 1; i < 2048; ++i) {
        ASSERT_EQ(gSineTable[4096 - i], -gSineTable[i]) << i;
        ASSERT_EQ(gSineTable[2048 - i], gSineTable[i]) << i;
    }
}

TEST(MathSine, AngleToIndex) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float radians;
        int index;
    } cases[] = {
        {0.0f, 0},        {6.2831855f, 0},      {kHalfPi, 1024},  {3.1415927f, 2048}, {-kHalfPi, 3072},
        {14.137167f, 1024}, {0.1f, 65},         {-0.1f, 4031},    {100.0f, 3750},     {1e6f, 3840},
        {-1e6f, 256},     {1e20f, 0},           {nan, 0},         {inf, 0},           {-inf, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(angleToIndex(c.radians), c.index) << c.radians;
}

TEST(MathSine, TableSinAndCos) {
    EXPECT_EQ(tableSin(6.2831855f), 0.0f);
    EXPECT_EQ(tableCos(6.2831855f), 1.0f);
    EXPECT_EQ(tableSin(kHalfPi), 1.0f);
    EXPECT_EQ(tableSin(-kHalfPi), -1.0f);
    EXPECT_EQ(tableCos(3.1415927f), -1.0f);
    EXPECT_NEAR(tableCos(kHalfPi), 0.0f, 1e-7f);
    EXPECT_EQ(tableCos(-kHalfPi), gSineTable[0]);   // index 3072 + 1024 wraps to 0
    EXPECT_NEAR(tableSin(0.5f), std::sin(0.5f), 1e-3f);
}

TEST(MathScalar, LibraryFunctionsAndAbs) {
    EXPECT_EQ(floatSqrt(6.25f), 2.5f);
    EXPECT_EQ(floatSin(kHalfPi), 1.0f);
    EXPECT_EQ(floatCos(0.0f), 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float in;
        uint32_t outBits;
    } cases[] = {
        {-2.5f, 0x40200000u}, {2.5f, 0x40200000u}, {-0.0f, 0u}, {0.0f, 0u},
        {-std::numeric_limits<float>::infinity(), 0x7F800000u},
        {-nan, std::bit_cast<uint32_t>(nan) & 0x7FFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(std::bit_cast<uint32_t>(absFloat(c.in)), c.outBits) << c.in;
}

// ---------------------------------------------------------------------------
// CRC-32

TEST(MathCrc, CheckValue) {
    EXPECT_EQ(crc32Update("123456789", 0xFFFFFFFFu), 0x340BC6D9u);
    EXPECT_EQ(kxClassIdOf("123456789"), 0x340BC6D9u & 0x7FFFFFFFu);
    static_assert(crc32Update("123456789", 0xFFFFFFFFu) == 0x340BC6D9u);
}

TEST(MathCrc, ClassIdsMatchZlib) {
    const char* names[] = {"", "a", "KxObject", "KxThread", "sMain", "cQdUnitSatelliteManager",
                           "config.ini", "ABC", "abc", "通常ゲームの時間", "\xFF\x80\x5C"};
    for (const char* name : names) {
        const uint32_t zlibCrc =
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(name), static_cast<uInt>(std::strlen(name))));
        EXPECT_EQ(kxClassIdOf(name), ~zlibCrc & 0x7FFFFFFFu) << name;
        EXPECT_EQ(crc32Update(name, 0xFFFFFFFFu), ~zlibCrc) << name;
    }
    EXPECT_NE(kxClassIdOf("ABC"), kxClassIdOf("abc"));
}

TEST(MathCrc, BytesWithZerosMatchZlib) {
    const unsigned char data[] = {0x00, 0x12, 0x00, 0xFF, 0x34, 0x00};
    const uint32_t z = static_cast<uint32_t>(crc32(0, data, sizeof data));
    EXPECT_EQ(crc32UpdateBytes(data, sizeof data, 0xFFFFFFFFu), ~z);
    // A running value continues where the previous call stopped.
    EXPECT_EQ(crc32UpdateBytes(data + 3, 3, crc32UpdateBytes(data, 3, 0xFFFFFFFFu)), ~z);
}

// Every form against zlib (crc32(~v) == ~ours(v)): each length up to 4096
// at each of the 16 alignments, from the engine's start value and from
// another, so that the folding's lanes, tails and start all show.
TEST(MathCrc, EveryFormMatchesZlibOverLengthsAndAlignments) {
    std::vector<uint8_t> buffer(4096 + 16);
    uint32_t x = 0x2545F491u;
    for (uint8_t& b : buffer) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    struct Form {
        const char* name;
        kxcrc::UpdateFn fn;
    };
    std::vector<Form> forms = {{"sliced", &kxcrc::updateSliced},
                               {"chosen", [](const void* d, size_t n, uint32_t v) { return crc32UpdateBytes(d, n, v); }}};
    if (kxcrc::foldingAvailable()) forms.push_back({"folded", &kxcrc::updateFolded});
    uint32_t failures = 0;
    for (uint32_t align = 0; align < 16; ++align)
        for (uint32_t length = 0; length <= 4096; ++length) {
            const uint8_t* p = buffer.data() + align;
            const uint32_t start = (length & 1) ? 0xFFFFFFFFu : 0x12345678u * (length + 1);
            const uint32_t z = ~static_cast<uint32_t>(crc32(~start & 0xFFFFFFFFu, p, length));
            for (const Form& f : forms)
                if (f.fn(p, length, start) != z && ++failures <= 10)
                    ADD_FAILURE() << f.name << " length " << length << " alignment " << align;
        }
    EXPECT_EQ(failures, 0u);
}

// Long names run through the folding at run time; the compiler's bytewise
// form must give the same class id.
TEST(MathCrc, CompileTimeAndRunTimeFormsAgree) {
    static constexpr char kLong[] = "nGUI::cGUIInstanceAnimationSequencer::KeyframeTrack<nPrim::PrimVertex>::Node";
    constexpr uint32_t atCompile = kxClassIdOf(kLong);
    const char* volatile atRun = kLong;
    EXPECT_EQ(kxClassIdOf(atRun), atCompile);
    const uint32_t z = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(kLong), sizeof kLong - 1));
    EXPECT_EQ(atCompile, ~z & 0x7FFFFFFFu);
}

// ---------------------------------------------------------------------------
// Matrix builders

TEST(MathMatrix, IdentityAndZeroEuler) {
    matrix44 m = fromRows({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    m.setIdentity();
    expectMatrix(m, kIdentityMatrix, 0.0f);
    m.setEulerXYZ(v3(0, 0, 0), v3(1, 2, 3));
    expectMatrix(m, fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}), 0.0f);
    const vector3 a = m.getEulerXYZ();
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, 0.0f);
    EXPECT_EQ(a.z, 0.0f);
    EXPECT_EQ(a.w, 0.0f);
}

TEST(MathMatrix, EulerRotationsByHand) {
    // A quarter turn about X takes y to z; about Y takes z to x; about Z takes x to y.
    expectMatrix(euler(kHalfPi, 0, 0), fromRows({1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}));
    expectMatrix(euler(0, kHalfPi, 0), fromRows({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
    expectMatrix(euler(0, 0, kHalfPi), fromRows({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    // X is applied first: y -> z (about X), then z -> x (about Y).
    expectVec(transformPoint(v3(0, 1, 0), euler(kHalfPi, kHalfPi, 0)), 1, 0, 0);
    // ... and Z last: x -> (about Y) -z -> (about Z) -z.
    expectVec(transformPoint(v3(1, 0, 0), euler(0, kHalfPi, kHalfPi)), 0, 0, -1);
    expectVec(transformPoint(v3(1, 0, 0), euler(kHalfPi, 0, kHalfPi, v3(5, 6, 7))), 5, 7, 7);
}

TEST(MathMatrix, ProductOrderAndTransforms) {
    const matrix44 move = euler(0, 0, 0, v3(1, 0, 0));
    const matrix44 turn = euler(0, 0, kHalfPi);
    expectVec(transformPoint(v3(0, 0, 0), move * turn), 0, 1, 0);   // moved, then turned
    expectVec(transformPoint(v3(0, 0, 0), turn * move), 1, 0, 0);
    expectVec(transformVector(v3(2, 0, 0), move * turn), 0, 2, 0);   // no translation for directions
    // mulEulerXYZ appends its matrix after the current one.
    matrix44 m = move;
    m.mulEulerXYZ(v3(0, 0, kHalfPi), v3(0, 0, 5));
    expectVec(transformPoint(v3(0, 0, 0), m), 0, 1, 5);
    expectMatrix(m, move * euler(0, 0, kHalfPi, v3(0, 0, 5)), 0.0f);
}

struct OrderCase {
    int order;
    int axes[3];   // first, middle, last
};
constexpr OrderCase kOrders[] = {{0, {0, 1, 2}}, {1, {0, 2, 1}}, {2, {1, 0, 2}},
                                 {3, {1, 2, 0}}, {4, {2, 0, 1}}, {5, {2, 1, 0}}};

matrix44 compose(const OrderCase& o, const float (&angle)[3]) {
    return axisRotation(o.axes[0], angle[o.axes[0]]) * axisRotation(o.axes[1], angle[o.axes[1]]) *
           axisRotation(o.axes[2], angle[o.axes[2]]);
}

vector3 named(const matrix44& m, int order) {
    switch (order) {
    case 0: return m.getEulerXYZ();
    case 1: return m.getEulerXZY();
    case 2: return m.getEulerYXZ();
    case 3: return m.getEulerYZX();
    case 4: return m.getEulerZXY();
    default: return m.getEulerZYX();
    }
}

TEST(MathMatrix, EulerRoundTripsForEveryOrder) {
    const float triples[][3] = {{0.3f, -0.7f, 1.2f}, {-2.5f, 1.4f, 0.1f}, {3.0f, -1.5f, -3.0f}, {0, 0.2f, 0}};
    for (const OrderCase& o : kOrders) {
        for (const auto& t : triples) {
            float angle[3];
            // The triple's middle value goes to the order's middle axis.
            angle[o.axes[0]] = t[0], angle[o.axes[1]] = t[1], angle[o.axes[2]] = t[2];
            const matrix44 m = compose(o, angle);
            const vector3 e = m.getEuler(o.order);
            SCOPED_TRACE(testing::Message() << "order " << o.order << " angles " << t[0] << "," << t[1] << "," << t[2]);
            expectVec(e, angle[0], angle[1], angle[2], 1e-4f);
            const vector3 n = named(m, o.order);
            EXPECT_EQ(n.x, e.x);
            EXPECT_EQ(n.y, e.y);
            EXPECT_EQ(n.z, e.z);
        }
    }
}

// setEuler composes in the order's letter sequence (the test's own
// composition), and the quaternion forms agree with it and with getEuler.
TEST(MathMatrix, SetEulerAndQuaternionByOrder) {
    const float angle[3] = {0.3f, -0.7f, 1.2f};
    const vector3 a = v3(angle[0], angle[1], angle[2]);
    for (const OrderCase& o : kOrders) {
        SCOPED_TRACE(testing::Message() << "order " << o.order);
        matrix44 m;
        m.setEuler(a, o.order);
        expectMatrix(m, compose(o, angle), 1e-6f);
        quaternion q;
        q.setEuler(a, o.order);
        EXPECT_GE(q.w, 0.0f);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
        matrix44 fromQ = kIdentityMatrix;
        setRotationRows(fromQ, q);
        expectMatrix(fromQ, m, 1e-5f);
        expectVec(q.toEuler(o.order), angle[0], angle[1], angle[2], 1e-4f);
    }
    // A half turn about Y (trace -1) takes the largest-diagonal branch and
    // keeps w non-negative.
    quaternion h;
    h.setEuler(v3(0, kPi, 0), 0);
    EXPECT_NEAR(std::fabs(h.y), 1.0f, 1e-5f);
    EXPECT_GE(h.w, 0.0f);
    // Orders above 5 give the identity.
    matrix44 m;
    m.setEuler(a, 6);
    expectMatrix(m, kIdentityMatrix, 0.0f);
    quaternion q{0.5f, 0.5f, 0.5f, 0.5f};
    q.setEuler(a, 7);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x, 0.0f);
}

TEST(MathMatrix, EulerGimbalLock) {
    for (const OrderCase& o : kOrders) {
        for (float middle : {kHalfPi, -kHalfPi}) {
            float angle[3];
            angle[o.axes[0]] = 0.4f, angle[o.axes[1]] = middle, angle[o.axes[2]] = 0.3f;
            const matrix44 m = compose(o, angle);
            ASSERT_EQ(std::fabs(m.m[o.axes[0]][o.axes[2]]), 1.0f);
            const vector3 e = m.getEuler(o.order);
            const float* got = &e.x;
            SCOPED_TRACE(testing::Message() << "order " << o.order << " middle " << middle);
            EXPECT_EQ(got[o.axes[1]], middle);
            EXPECT_EQ(got[o.axes[2]], 0.0f);
            float back[3] = {e.x, e.y, e.z};
            expectMatrix(compose(o, back), m, 1e-5f);
        }
    }
    // XYZ by hand: at y = -pi/2 the first angle takes x + z, at +pi/2 x - z.
    EXPECT_NEAR(euler(0.4f, -kHalfPi, 0.3f).getEulerXYZ().x, 0.7f, 1e-5f);
    EXPECT_NEAR(euler(0.4f, kHalfPi, 0.3f).getEulerXYZ().x, 0.1f, 1e-5f);
    // An element rounded past 1 still reads as the right angle, not NaN.
    matrix44 m = euler(0.4f, -kHalfPi, 0.0f);
    m.m[0][2] = 1.0000001f;
    const vector3 e = m.getEulerXYZ();
    EXPECT_EQ(e.y, -kHalfPi);
    EXPECT_NEAR(e.x, 0.4f, 1e-5f);
    m.m[0][2] = -1.0000001f;
    EXPECT_EQ(m.getEulerXYZ().y, kHalfPi);
}

TEST(MathMatrix, LookAt) {
    matrix44 m;
    // Looking along +z with +y up puts (-1, 0, 0) in the x axis column.
    m.setLookAtRH(v3(0, 0, 0), v3(0, 0, 3), v3(0, 1, 0));
    EXPECT_FLOAT_EQ(m.m[0][0], -1.0f);
    EXPECT_FLOAT_EQ(m.m[1][0], 0.0f);
    EXPECT_FLOAT_EQ(m.m[2][0], 0.0f);
    // An eye at +5 z looking at the origin: the target lies 5 ahead along -z.
    m.setLookAtRH(v3(0, 0, 5), v3(0, 0, 0), v3(0, 1, 0));
    expectMatrix(m, fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1}));
    expectVec(transformPoint(v3(0, 0, 0), m), 0, 0, -5);
    m.setLookAtLH(v3(0, 0, 5), v3(0, 0, 0), v3(0, 1, 0));
    expectMatrix(m, fromRows({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 5, 1}));
    expectVec(transformPoint(v3(0, 0, 0), m), 0, 0, 5);
    // A general view keeps the eye at the origin and the target on the axis.
    m.setLookAtRH(v3(3, 4, 5), v3(-1, 2, 0), v3(0, 1, 0));
    expectVec(transformPoint(v3(3, 4, 5), m), 0, 0, 0);
    const float dist = std::sqrt(16.0f + 4.0f + 25.0f);
    expectVec(transformPoint(v3(-1, 2, 0), m), 0, 0, -dist);
    // With eye = target the z axis stays zero (no NaN).
    m.setLookAtRH(v3(1, 2, 3), v3(1, 2, 3), v3(0, 1, 0));
    for (int r = 0; r < 3; ++r) EXPECT_EQ(m.m[r][2], 0.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FALSE(std::isnan(m.m[r][c]));
}

TEST(MathMatrix, ProjectionsByHand) {
    matrix44 m;
    // fov 90 degrees: h = 1; near 1, far 11.
    m.setPerspectiveFovRH(1, 11, kHalfPi, 2);
    expectMatrix(m, fromRows({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.1f, -1, 0, 0, -1.1f, 0}));
    m.setPerspectiveFovLH(1, 11, kHalfPi, 2);
    expectMatrix(m, fromRows({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0}));
    m.setOrthoRH(4, 2, 1, 5);
    expectMatrix(m, fromRows({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.25f, 0, 0, 0, -0.25f, 1}), 0.0f);
    m.setOrthoLH(4, 2, 1, 5);
    expectMatrix(m, fromRows({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.25f, 0, 0, 0, -0.25f, 1}), 0.0f);
}

TEST(MathMatrix, Reflection) {
    matrix44 m;
    // The plane y = 2, given with an unnormalised normal.
    m.setReflection(Plane{{0, 2, 0}, -4});
    expectMatrix(m, fromRows({1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 4, 0, 1}));
    expectVec(transformPoint(v3(1, 3, 1), m), 1, 1, 1);
    // The plane x + y = 0: swaps and negates x and y.
    const float h = std::sqrt(0.5f);
    m.setReflection(Plane{{h, h, 0}, 0});
    expectVec(transformPoint(v3(1, 0, 7), m), 0, -1, 7);
    // A zero normal cannot be normalised: the identity, not NaN.
    m.setReflection(Plane{{0, 0, 0}, 3});
    expectMatrix(m, kIdentityMatrix, 0.0f);
}

matrix44 scaledRows(const matrix44& m, float s) {
    matrix44 r = m;
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c) r.m[i][c] *= s;
    return r;
}

TEST(MathMatrix, Blend) {
    const matrix44 a = scaledRows(euler(0, 0, 0, v3(2, 0, 0)), 2);
    const matrix44 b = scaledRows(euler(0, kHalfPi, 0, v3(0, 0, 4)), 4);
    matrix44 m;
    m.blend(a, b, 1);
    expectMatrix(m, a);
    m.blend(a, b, 0);
    expectMatrix(m, b);
    // Half way: a 45 degree turn about Y, scale 3, translation half way.
    m.blend(a, b, 0.5f);
    expectMatrix(m, scaledRows(euler(0, kPi / 4, 0, v3(1, 0, 2)), 3));
    // An orthogonal matrix with turns about every axis comes back unchanged.
    const matrix44 c = scaledRows(euler(0.3f, -1.0f, 2.0f, v3(1, 2, 3)), 0.5f);
    m.blend(c, b, 1);
    expectMatrix(m, c);
    // The destination may be one of the inputs.
    m = a;
    m.blend(m, b, 0.5f);
    expectMatrix(m, scaledRows(euler(0, kPi / 4, 0, v3(1, 0, 2)), 3));
}

// ---------------------------------------------------------------------------
// Colours

TEST(MathColour, PackedToFloats) {
    vector4 v;
    v.setColor(0x80FF4000u);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 64.0f / 255.0f);
    EXPECT_EQ(v.z, 1.0f);
    EXPECT_EQ(v.w, 128.0f / 255.0f);
}

TEST(MathColour, FloatsToBytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float in[4];
        uint8_t out[4];
    } cases[] = {
        {{1.5f, 0.5f, 0, 1}, {255, 127, 0, 255}},
        {{0.999f, 0.2f, 1.0001f, 0.004f}, {254, 51, 255, 1}},
        {{-0.5f, -100.0f, nan, -0.0f}, {0, 0, 0, 0}},   // negative and NaN give 0
    };
    for (const Case& c : cases) {
        color col;
        col.setFromFloats(c.in[0], c.in[1], c.in[2], c.in[3]);
        EXPECT_EQ(col.r, c.out[0]);
        EXPECT_EQ(col.g, c.out[1]);
        EXPECT_EQ(col.b, c.out[2]);
        EXPECT_EQ(col.a, c.out[3]);
    }
}

TEST(MathColour, NamedColours) {
    struct Case {
        const color* c;
        uint8_t r, g, b;
    } cases[] = {
        {&KxNamedColors::Red, 255, 0, 0},         {&KxNamedColors::Green, 0, 255, 0},
        {&KxNamedColors::Blue, 0, 0, 255},        {&KxNamedColors::Magenta, 255, 0, 255},
        {&KxNamedColors::Magenta2, 255, 0, 255},  {&KxNamedColors::Cyan, 0, 255, 255},
        {&KxNamedColors::Yellow, 255, 255, 0},    {&KxNamedColors::White, 255, 255, 255},
        {&KxNamedColors::Black, 0, 0, 0},         {&KxNamedColors::Gray, 128, 128, 128},
        {&KxNamedColors::LightGray, 192, 192, 192}, {&KxNamedColors::DarkGray, 64, 64, 64},
        {&KxNamedColors::LightGreen, 64, 255, 64}, {&KxNamedColors::LightBlue, 64, 64, 255},
        {&KxNamedColors::LightRed, 255, 64, 64},  {&KxNamedColors::DarkGreen, 0, 100, 0},
        {&KxNamedColors::DarkBlue, 0, 0, 139},    {&KxNamedColors::DarkRed, 139, 0, 0},
        {&KxNamedColors::DarkOrange, 255, 140, 0}, {&KxNamedColors::DarkCyan, 0, 139, 139},
        {&KxNamedColors::Orange, 255, 165, 0},    {&KxNamedColors::DeepPink, 255, 20, 147},
        {&KxNamedColors::SkyBlue, 135, 206, 235}, {&KxNamedColors::RoyalBlue, 65, 105, 225},
        {&KxNamedColors::MidnightBlue, 25, 25, 112}, {&KxNamedColors::Indigo, 75, 0, 130},
        {&KxNamedColors::Navy, 0, 0, 128},        {&KxNamedColors::Brown, 165, 42, 42},
        {&KxNamedColors::Crimson, 220, 20, 60},   {&KxNamedColors::ForestGreen, 34, 139, 34},
        {&KxNamedColors::SeaGreen, 46, 139, 87},
    };
    static_assert(sizeof cases / sizeof cases[0] == 31);
    for (const Case& k : cases) {
        EXPECT_EQ(k.c->r, k.r);
        EXPECT_EQ(k.c->g, k.g);
        EXPECT_EQ(k.c->b, k.b);
        EXPECT_EQ(k.c->a, 255);
    }
}

// ---------------------------------------------------------------------------
// View frustum

class MathFrustum : public testing::Test {
protected:
    void SetUp() override { f.set(kHalfPi, 1.0f, 1.0f, 100.0f); }
    KxFrustum f;
};

TEST_F(MathFrustum, PlanesInOrder) {
    f.set(kHalfPi, 2.0f, 1.0f, 100.0f);
    const float h = std::sqrt(0.5f), a = 1.0f / std::sqrt(5.0f);
    const float expected[6][4] = {{0, h, -h, 0}, {0, -h, -h, 0}, {a, 0, -2 * a, 0}, {-a, 0, -2 * a, 0},
                                  {0, 0, -1, -1}, {0, 0, 1, 100}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(f.planes[i].x, expected[i][0], kTol) << i;
        EXPECT_NEAR(f.planes[i].y, expected[i][1], kTol) << i;
        EXPECT_NEAR(f.planes[i].z, expected[i][2], kTol) << i;
        EXPECT_NEAR(f.planes[i].w, expected[i][3], kTol) << i;
    }
}

TEST_F(MathFrustum, Spheres) {
    struct Case {
        vector3 c;
        float r;
        bool visible;
    } cases[] = {
        {v3(0, 0, -50), 1, true},
        {v3(0, 0, 0), 1, false},          // touches the near plane from outside
        {v3(0, 0, 0), 1.0001f, true},
        {v3(0, 0, -0.5f), 0.5f, false},
        {v3(0, 0, -101), 1, false},       // touches the far plane from outside
        {v3(0, 0, -100.5f), 1, true},
        {v3(0, 20, -10), 1, false},       // above the top
        {v3(0, 20, -10), 8, true},
        {v3(-30, 0, -10), 1, false},      // left of the left plane
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.c.x << "," << k.c.y << "," << k.c.z << " r " << k.r);
        EXPECT_EQ(f.isSphereVisible(k.c, k.r), k.visible);
        EXPECT_EQ(f.isSphereVisible(vector4{k.c.x, k.c.y, k.c.z, k.r}), k.visible);
    }
}

TEST_F(MathFrustum, Boxes) {
    struct Case {
        vector3 lo, hi;
        bool visible;
    } cases[] = {
        {v3(-1, -1, -10), v3(1, 1, -5), true},
        {v3(-0.5f, -0.5f, -1), v3(0.5f, 0.5f, 1), true},      // touches the near plane from outside
        {v3(-0.5f, -0.5f, -0.5f), v3(0.5f, 0.5f, 1), false},
        {v3(-1, -1, -200), v3(1, 1, -100), true},             // touches the far plane
        {v3(-1, -1, -200), v3(1, 1, -100.01f), false},
        {v3(-100, -100, -300), v3(100, 100, 300), true},      // contains the frustum
        {v3(20, -1, -10), v3(30, 1, -5), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.lo.z << ".." << k.hi.z);
        EXPECT_EQ(f.isAabbVisible(aabb{k.lo, k.hi}), k.visible);
    }
}

TEST_F(MathFrustum, OrientedBoxes) {
    const vector3 half = v3(1, 1, 1);
    // Turned 45 degrees about y, a corner reaches sqrt(2) ahead of the centre.
    EXPECT_FALSE(f.isObbVisible(euler(0, kPi / 4, 0, v3(0, 0, 0.5f)), half));
    EXPECT_TRUE(f.isObbVisible(euler(0, kPi / 4, 0, v3(0, 0, 0.3f)), half));
    EXPECT_FALSE(f.isObbVisible(euler(0, 0, 0, v3(0, 0, 0.3f)), half));
    EXPECT_TRUE(f.isObbVisible(euler(0, 0, 0, v3(0, 0, -20)), half));
    EXPECT_FALSE(f.isObbVisible(euler(0.3f, 0.2f, 0.1f, v3(0, 0, -103)), half));
}

TEST_F(MathFrustum, TransformMovesThePlanes) {
    KxFrustum moved = f;
    moved.transform(euler(0, 0, 0, v3(0, 0, 10)));   // camera at z = 10, looking along -z
    EXPECT_TRUE(moved.isSphereVisible(v3(0, 0, 5), 0.1f));
    EXPECT_FALSE(moved.isSphereVisible(v3(0, 0, 9.5f), 0.1f));   // closer than the near plane
    EXPECT_TRUE(moved.isSphereVisible(v3(0, 0, -85), 0.1f));
    EXPECT_FALSE(moved.isSphereVisible(v3(0, 0, -95), 0.1f));    // beyond the far plane
    EXPECT_NEAR(moved.planes[4].w, 9.0f, kTol);

    KxFrustum turned = f;
    turned.transform(euler(0, kPi, 0));   // looking along +z
    EXPECT_TRUE(turned.isSphereVisible(v3(0, 0, 5), 0.1f));
    EXPECT_FALSE(turned.isSphereVisible(v3(0, 0, -5), 0.1f));
}

TEST_F(MathFrustum, SingularTransformCountsAsIdentity) {
    KxFrustum g = f;
    matrix44 zero = fromRows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    g.transform(zero);
    for (int i = 0; i < 6; ++i) {   // renormalised, so equal to the last bits only
        EXPECT_FLOAT_EQ(g.planes[i].x, f.planes[i].x);
        EXPECT_FLOAT_EQ(g.planes[i].y, f.planes[i].y);
        EXPECT_FLOAT_EQ(g.planes[i].z, f.planes[i].z);
        EXPECT_FLOAT_EQ(g.planes[i].w, f.planes[i].w);
    }
}

TEST_F(MathFrustum, ScaledTransformKeepsWorldDistances) {
    // Planes are rescaled to unit normals, so radii still compare in world units.
    KxFrustum g = f;
    g.transform(fromRows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}));   // near plane now at z = -2
    EXPECT_NEAR(g.planes[4].z, -1.0f, kTol);
    EXPECT_NEAR(g.planes[4].w, -2.0f, kTol);
    EXPECT_FALSE(g.isSphereVisible(v3(0, 0, -1.5f), 0.5f));
    EXPECT_TRUE(g.isSphereVisible(v3(0, 0, -1.5f), 0.6f));
}

// ---------------------------------------------------------------------------
// Other helpers

TEST(MathHelpers, CapsuleBox) {
    capsule c = {v3(1, -2, 3), v3(-4, 5, 3), 0.5f};
    const aabb box = c.getAABB();
    expectVec(box.minpos, -4.5f, -2.5f, 2.5f, 0.0f);
    expectVec(box.maxpos, 1.5f, 5.5f, 3.5f, 0.0f);
}

TEST(MathHelpers, Cone) {
    cone c;
    c.set(v3(0, 0, 0), v3(0, 3, 4), kHalfPi);   // |A - B| = 5, tan(45 degrees) = 1
    EXPECT_EQ(c.a.x, 0.0f);
    EXPECT_EQ(c.a.y, 3.0f);
    EXPECT_EQ(c.a.z, 4.0f);
    EXPECT_NEAR(c.a.w, 5.0f, kTol);
    EXPECT_EQ(c.b.x, 0.0f);
    EXPECT_EQ(c.b.y, 0.0f);
    EXPECT_EQ(c.b.z, 0.0f);
    EXPECT_EQ(c.b.w, 0.0f);
}

TEST(MathHelpers, SegmentPointDistance) {
    const linesegment s(v3(0, 0, 0), v3(0, 10, 0));
    EXPECT_FLOAT_EQ(computeSegmentPointDistanceSq(s, v3(3, 4, 0)), 9.0f);
    EXPECT_FLOAT_EQ(computeSegmentPointDistanceSq(s, v3(0, 12, 0)), 4.0f);
    EXPECT_FLOAT_EQ(computeSegmentPointDistanceSq(s, v3(1, -1, 1)), 3.0f);
}

TEST(MathHelpers, DirectionToSH9) {
    // Golden values: the coefficient formulas evaluated in double precision.
    struct Case {
        vector3 dir;
        float sh[9];
    } cases[] = {
        {v3(0, 0, 1), {0.8340959f, 0, 1.444698f, 0, 0, 0, 1.865098f, 0, 0}},
        {v3(1, 0, 0), {0.8340959f, 0, 0, -1.444698f, 0, 0, -0.9325489f, 0, 1.615219f}},
        {v3(0.48f, 0.6f, 0.64f),
         {0.8340959f, -0.8668188f, 0.9246067f, -0.693455f, 0.9303662f, -1.240488f, 0.2133672f, -0.9923906f,
          -0.2093324f}},
    };
    for (const Case& k : cases) {
        float r[9], g[9], b[9];
        projectDirectionToSH9(k.dir, v3(1, 2, 0.5f), r, g, b);
        for (int n = 0; n < 9; ++n) {
            EXPECT_NEAR(r[n], k.sh[n], 2e-6f) << n;
            EXPECT_NEAR(g[n], 2 * k.sh[n], 4e-6f) << n;
            EXPECT_NEAR(b[n], 0.5f * k.sh[n], 1e-6f) << n;
        }
    }
}

TEST(MathHelpers, HemisphereToSH9) {
    float r[9], g[9], b[9];
    for (int n = 0; n < 9; ++n) r[n] = g[n] = b[n] = 99;
    // Upper (1, 3, 0), lower (0, 1, 2): s = (0.5, 2, 1), h = (0.5, 1, -1).
    projectHemisphereToSH9(v3(0.6f, 0.8f, 0), v3(1, 3, 0), v3(0, 1, 2), r, g, b);
    const float expectedR[4] = {2.6586815f, -0.5f * 0.8f * 3.0699797f, 0, -0.5f * 0.6f * 3.0699797f};
    const float expectedG[4] = {10.634726f, -0.8f * 3.0699797f, 0, -0.6f * 3.0699797f};
    const float expectedB[4] = {5.317363f, 0.8f * 3.0699797f, 0, 0.6f * 3.0699797f};
    for (int n = 0; n < 4; ++n) {
        EXPECT_NEAR(r[n], expectedR[n], 1e-5f) << n;
        EXPECT_NEAR(g[n], expectedG[n], 1e-5f) << n;
        EXPECT_NEAR(b[n], expectedB[n], 1e-5f) << n;
    }
    for (int n = 4; n < 9; ++n) {
        EXPECT_EQ(r[n], 0.0f);
        EXPECT_EQ(g[n], 0.0f);
        EXPECT_EQ(b[n], 0.0f);
    }
}

TEST(MathHelpers, ConstantValues) {
    expectVec(kZeroVector, 0, 0, 0, 0.0f);
    expectVec(kOneVector, 1, 1, 1, 0.0f);
    expectVec(kUnitY, 0, 1, 0, 0.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(kIdentityMatrix.m[r][c], r == c ? 1.0f : 0.0f);
}

} // namespace

// A default-constructed vector3 writes w = 0 and nothing else; the type
// keeps its aggregate, trivially copyable, constant-expression form.
static_assert(std::is_aggregate_v<vector3>);
static_assert(std::is_trivially_copyable_v<vector3>);
static_assert(sizeof(vector3) == 16 && alignof(vector3) == 16);
static_assert(vector3{1.0f, 2.0f, 3.0f}.w == 0.0f);
static_assert([] {
    vector3 v;
    v.x = v.y = v.z = 1.0f;
    return v.w;
}() == 0.0f);

TEST(MathVector3, DefaultConstructionClearsW) {
    // Built element by element over memory that held other values.
    alignas(16) unsigned char raw[4 * sizeof(vector3)];
    std::memset(raw, 0xAB, sizeof(raw));
    auto* v = new (raw) vector3[4];
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i].w, 0.0f);
    vector3 copy = v[1];
    copy.w = 5.0f;
    vector3 again = copy;
    EXPECT_EQ(again.w, 5.0f);   // copies carry w as it is
}
