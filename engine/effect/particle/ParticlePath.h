// Paths of the path emitter shapes: the generator's path-length table over a
// strip part, the per-particle records of shapes 3, 5 and 6, and the
// segment measures the table is built from.
#pragma once
#include "engine/effect/particle/ParticleRecords.h"

#include <cstdint>

// Shapes 3, 5 and 6. The fields up to the frames on the path are laid out as
// the flight record's, so a particle that leaves its path flies on with
// the same record (its velocity and acceleration then overwrite the birth
// selection).
struct alignas(16) PathEmitterRecord : ParticleEmitterRecord {
    enum : uint16_t {
        ON_PATH = 0x1,
        ROTATED = 0x2,
        ANGLE_CURVE = 0x10,
        ANGLE_KEYS = 0x20,
        SPEED_CURVE = 0x40,
        STEP_FORWARD = 0x800,
        STEP_BACKWARD = 0x1000,
    };
    float mSpeed;
    float mAccel;
    float mGravity;
    float mFall;
    uint32_t mAngleSeed[3];
    float mSpeedSeed;
    float mFallSeed;
    uint16_t mPathFlags;
    uint16_t mFrames;
    float mDistance[2];
    // The birth's selection: local offset, strip part, index, count, fractions.
    vector4 mOffset;
    uint32_t mStrip;
    uint16_t mStripIndex;
    uint16_t mStripCount;
    float mFraction;
    float mFraction2;
    vector4 mAngles;
    float mTablePos[2];   // shape 3; shape 5 keeps its offset seeds from here
    uint16_t mStepCount;
    uint16_t mStepIndex;
};
static_assert(sizeof(PathEmitterRecord) == 144);

// The emitter work record's head: the scaled emitter vector and the four
// drawn values (x, y, z and the common factor).
struct alignas(16) EmitterWorkHead {
    vector4 mScale;
    vector4 mDrawn;
};
static_assert(sizeof(EmitterWorkHead) == 32);

// Table entries of a path of c points, n samples per segment.
uint32_t pathLengthEntries(uint32_t points, uint32_t subdivisions, bool closed);
// n cumulative lengths of one Hermite segment from P0 to P1 (tangents P1 - P0
// and P2 - P1), from start; the new total.
float accumulateHermiteLengths(float* out, const vector4* points, float start, uint32_t n);
// n cumulative lengths of third `segment` (0-2) of the Lagrange curve through
// the window; the new total.
float accumulateLagrangeLengths(float* out, const vector4* window, uint32_t segment, float start, uint32_t n);
// The whole table of c points by path type (1 linear, 2 Hermite, 3
// Lagrange): the entries written (0 for another type, which writes nothing).
uint32_t buildPathLengthTable(float* out, const vector4* points, uint32_t c, uint32_t type, bool closed,
                              uint32_t subdivisions);
