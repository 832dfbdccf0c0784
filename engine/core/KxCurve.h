// Value types of the curve family that the property system carries.
#pragma once
#include <cstdint>

// A periodic signal: sawtooth, square, triangle, sine or random.
struct KxOscillator {
    using UpdateFn = void (*)(KxOscillator* self, float step);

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
};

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
