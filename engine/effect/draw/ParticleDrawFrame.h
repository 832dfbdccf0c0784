// What one particle draw routine holds for the length of its call: the
// recorder, the draw's depth key and LOD mask, the frame fraction, and for
// the view-faded forms the fade record with the camera's eye.
#pragma once
#include "engine/core/KxMath.h"

#include <cstdint>

class cDraw;
class cPrim;

// The 48-byte view-fade record of a particle block.
struct ParticleViewFade {
    enum : uint32_t {
        FLAG_OCCLUSION = 0x2,
        FLAG_PER_PARTICLE = 0x4,
        FLAG_ANGLE = 0x80,
        FLAG_TWO_SIDED = 0x10000,
        FLAG_TWO_SIDED_MIN = 0x10000000,
        FLAG_DISTANCE = 0x20000000,
        FLAG_NO_FADE_IN = 0x40000000,
        FLAG_NO_FADE_OUT = 0x80000000u,
    };
    uint32_t mFlags;
    uint32_t mUnread[3];
    float mNearStart, mNearFull, mFarFull, mFarEnd;
    float mFullAngle, mZeroAngle;
    float mMinimum;
    float mOcclusionSize;
};
static_assert(sizeof(ParticleViewFade) == 48);

// The distance factor 0-1 of a record, and its angle factor between the
// direction to the camera and the emitter's direction (used as it is when
// too short to normalise).
float computeDistanceFade(const ParticleViewFade& fade, float distance);
float computeAngleFade(const ParticleViewFade& fade, const vector3& toCamera, const vector3& emitterDirection);
// The fade 0-256 of a record at a distance, the unit direction to the
// camera and the emitter's direction.
int32_t computeParticleFade256(const ParticleViewFade& fade, float distance, const vector3& toCamera,
                               const vector3& emitterDirection);

// A lens flare's weight 0-256 at screen point (sx, sy) of a viewport vw x
// vh: 256 inside, falling to 0 over the edge width b outside each edge
// (both edges multiply).
int32_t flareEdgeFade256(float sx, float sy, float vw, float vh, float b);

struct ParticleDrawFrame {
    cDraw* mpDraw = nullptr;
    cPrim* mpRecorder = nullptr;
    int32_t mKey = 0;        // 0x7fff: one key per particle
    uint32_t mMask = 0;      // LOD skip mask 0-3
    float mT = 1.0f;
    uint32_t mW = 256;
    bool mSecond = false;
    bool mFull = false;      // the tag list took no more: the walk stops
    ParticleViewFade mFade = {};
    vector3 mEye = {};
    int32_t mGeneratorFade = 256;
    const float* mpViewProj = nullptr;
};

// Room in the recorder's tag list for one more command, asked before any
// vertex space is taken; a full list counts the drop.
bool hasParticleTagRoom(cPrim* r);

// Records the command of the vertices just taken at v: key word 0 with the
// recorder's texture set and the primitive kind, word 1 as given, the
// extra-block table when word 1 asks for one (placed in memory's command
// space when a slot changed). NoMemory drops the pending vertices.
enum class PrimRecord { Recorded, NoMemory, Full };
// Without texture the state word's texture bits stay 0.
PrimRecord recordParticleCommand(cPrim* r, cDraw* memory, uint32_t words0, uint32_t words1, uint32_t kind,
                                 const void* v, uint32_t vertices, uint32_t indices, int32_t key, bool texture = true);
