// Value types of the curve family that the property system carries: the
// keyed float curve with its cubic helpers, the oscillator and the tagged
// variable.
#pragma once
#include "engine/core/KxArray.h"
#include "engine/core/KxDTI.h"

#include <cstdint>

// A serialisable list of keys; the program keeps them, it does not
// evaluate them.
class KxFCurve : public KxObject {
    KX_DECLARE_CLASS(KxFCurve, KxObject)
public:
    class Key : public KxObject {
        KX_DECLARE_CLASS(Key, KxObject)
    public:
        Key() = default;
        void createPropertyList(KxPropertyList* list) override;

        int32_t frame = 0;
        uint32_t interpolation = 2;
        float value = 0;
        float rtany = 0;
        float ltany = 0;
        float right = 0;
        float left = 0;
        float rtanx = 0;
        float ltanx = 0;
    };

    KxFCurve();   // two default keys
    void createPropertyList(KxPropertyList* list) override;

    // A cubic is its coefficients a, b, c, d: ((a t + b) t + c) t + d.
    static float evaluateCubic(const float coefficients[4], float t);
    static void bezierCoefficients(float p0, float p1, float p2, float p3, float out[4]);
    // From the start value and tangent and the end value and tangent.
    static void hermiteCoefficients(float p0, float m0, float p1, float m1, float out[4]);

    float mDefaultValue = 0;
    KxArray mKeys;   // owns its keys
};

// A periodic signal: sawtooth, square, triangle, sine or random. A plain
// value: it is copied whole, and `update` is the waveform's operation.
struct KxOscillator {
    using UpdateFn = void (*)(KxOscillator* self, float step);
    enum : int32_t {
        WAVE_SAWTOOTH = 0,
        WAVE_SQUARE = 1,
        WAVE_TRIANGLE = 2,
        WAVE_SINE = 3,
        WAVE_RANDOM = 4,
        WAVE_COUNT = 5,
    };

    // Sine, base 0, amplitude 1, period 60, speed 1.
    KxOscillator();
    KxOscillator(int32_t waveform, float base, float amplitude, float speed);

    // Switches to another waveform and starts a new cycle.
    void setWaveform(int32_t index);

    int32_t waveform;   // 0 sawtooth, 1 square, 2 triangle, 3 sine, 4 random
    float base;
    float value;        // base + offset
    float amplitude;
    float offset;
    float period;
    float speed;
    float phaseTime;
    uint8_t flag;
    uint8_t flag2;
    uint8_t oneShot;
    uint8_t finished;
    float extra0;
    float extra1;
    UpdateFn update;    // installed by the waveform; never taken from a file

    // Bytes of one in a file: the fields to extra1 and a word for update.
    static constexpr size_t kFileBytes = 48;

private:
    void selectWaveform(int32_t index);
};
using oscillator = KxOscillator;

// The C run-time's rand() as the program expects it: per-thread state from
// seed 1, results 0-32767.
int kxCrtRand();

// A tagged 32-bit value: 0 unsigned, 1 signed, 2 float.
struct KxVariable {
    int32_t type;
    union {
        uint32_t u;
        int32_t s;
        float f;
    };
};
static_assert(sizeof(KxVariable) == 8);
