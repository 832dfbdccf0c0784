// The key-framed curves of effect parameter blocks: the segment search at a
// time, the per-key random variation and the four interpolation kinds, for
// integer, float, colour, vector and angle keys. Pure functions of their
// arguments; the keys are little-endian records read in place.
#pragma once
#include <cstdint>

struct vector2;
struct vector3;

namespace effectcurve {

// Result codes of the segment search.
enum : int32_t { SEG_BETWEEN = 0, SEG_ON_KEY = 1, SEG_FIRST = 2, SEG_LAST = 3 };
enum : uint32_t { KIND_LINEAR = 0, KIND_HERMITE = 1, KIND_LAGRANGE = 2, KIND_STEP = 3 };

// Key sizes in bytes.
constexpr uint32_t kIntKey = 8, kFloatKey = 12, kColorKey = 12, kVector2Key = 20, kVector3Key = 28, kAngleKey = 28;
// Angle units (1/4096 turn) to radians.
constexpr float kAngleUnit = 0.0015339808f;
constexpr uint32_t kDefaultColor = 0x00FFFFFFu;

struct Segment {
    int32_t code;
    uint32_t index;
    float fraction;
};

Segment findCurveSegment(uint32_t keyCount, const uint8_t* keys, uint32_t keySize, bool loop, uint32_t time);

int32_t evaluateIntCurve(uint32_t keyCount, const uint8_t* keys, bool loop, uint32_t kind, uint32_t time, uint32_t r,
                         int32_t* code = nullptr);
float evaluateFloatCurve(uint32_t keyCount, const uint8_t* keys, bool loop, uint32_t kind, uint32_t time, float r,
                         int32_t* code = nullptr);
uint32_t evaluateColorCurve(uint32_t keyCount, const uint8_t* keys, bool loop, uint32_t kind, uint32_t time, float r,
                            int32_t* code = nullptr);
uint32_t evaluateColorCurveByWeight(uint32_t keyCount, const uint8_t* keys, bool loop, uint32_t kind, uint32_t time,
                                    uint32_t weight, int32_t* code = nullptr);
vector2& evaluateVector2Curve(vector2& out, uint32_t keyCount, const uint8_t* keys, bool loop, uint32_t kind,
                              uint32_t time, const float (&r)[2], int32_t* code = nullptr);
vector3& evaluateVector3Curve(vector3& out, uint32_t keyCount, const uint8_t* keys, bool loop, uint32_t kind,
                              uint32_t time, const float (&r)[3], int32_t* code = nullptr);
vector3& evaluateAngleCurve(vector3& out, uint32_t keyCount, const uint8_t* keys, bool loop, uint32_t kind,
                            uint32_t time, const uint32_t (&r)[3], int32_t* code = nullptr);

} // namespace effectcurve
