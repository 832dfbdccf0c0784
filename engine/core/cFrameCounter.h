// The animation frame counter that effects, particles and water ripples
// embed and step once per update.
#pragma once
#include <cstdint>

struct cFrameCounter {
    enum : uint16_t {
        RUNNING = 0x1,
        LOOP = 0x2,
        REVERSE = 0x4,
        REPORT_END = 0x8,
    };

    uint16_t mFlags = 0;
    uint16_t mUser = 0;         // the owner's own word; the step never reads it
    uint16_t mFrameCount = 0;   // the frame runs over [0, mFrameCount)
    uint16_t mLastFrame = 0;    // where a forward counter that does not loop rests
    float mFrame = 0.0f;
    float mStep = 0.0f;

    // One step; false only when the counter has just come to rest (and again
    // on every later step) with REPORT_END set. A loop wraps once per step.
    bool step();
};
