// 128-bit xorshift generator with shifts 15, 4 and 21, and its own seeding.
// A plain value: copy it, embed it, keep it on the stack.
#pragma once
#include "engine/core/KxMath.h"

#include <cstdint>

struct KxRandom {
    uint32_t x, y, z, w;   // oldest to newest; w is the last value of next()

    static constexpr uint32_t kDefaultSeed = 4357;

    constexpr KxRandom() : KxRandom(kDefaultSeed) {}
    constexpr explicit KxRandom(uint32_t seed) : x(0), y(0), z(0), w(0) { setSeed(seed); }

    // The new state depends on the seed alone.
    constexpr void setSeed(uint32_t seed) {
        x = 123456789u;
        y = 362436069u;
        z = 521288629u;
        w = 88675123u;
        uint32_t s = seed ^ 0x00AC9365u;
        for (int round = 0; round < 100; ++round) {
            s ^= 0x65AC9365u >> (s & 3);
            s = s ^ ((s ^ (s >> 1)) >> 3) ^ ((s ^ (s << 1)) << 3);
            push(s ^ (s << 15));
        }
    }

    constexpr uint32_t next() {
        push(x ^ (x << 15));
        return w;
    }

    // One step scaled into [0, 1]: the word times 2^-32 in extended
    // precision (the largest word rounds to 1.0f).
    float nextFloat() { return static_cast<float>(static_cast<long double>(next()) * 0x1p-32L); }

    // Two steps: the first gives y, the second the angle in the x-z plane.
    // Writes x, y and z of out only.
    vector3& nextUnitVector(vector3& out);

private:
    constexpr void push(uint32_t t) {
        const uint32_t old = w;
        x = y;
        y = z;
        z = old;
        w = old ^ t ^ ((t ^ (old >> 17)) >> 4);
    }
};

// The program's shared generator, seeded with the default seed before any
// static initialiser runs. Stepped on the update thread only.
extern KxRandom gRandom;
