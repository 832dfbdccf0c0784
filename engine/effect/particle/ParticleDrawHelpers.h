// Small helpers the particle draw routines share: copy blends at the frame
// fraction, fade weights and the LOD walk of the live list.
#pragma once
#include <cstdint>

struct ParticleHeader;
struct SpriteParticle;
struct SimpleSpriteParticle;
struct ColorPointParticle;

// One packed colour per channel from + (((to - from) x w) >> 8), w 0-256.
uint32_t lerpPackedColor(uint32_t from, uint32_t to, uint32_t w);
// The colour pair of move types 22, 8 and 0, from the previous copy to the current.
uint8_t* lerpColorA(const ColorPointParticle* p, uint8_t* out, uint32_t w);
uint8_t* lerpColorB(const SimpleSpriteParticle* p, uint8_t* out, uint32_t w);
uint8_t* lerpColorC(const SpriteParticle* p, uint8_t* out, uint32_t w);
// The header's alpha pair blended as one value.
uint32_t lerpParticleAlpha(const ParticleHeader* p, uint32_t w);

// Fade weight (0-256 for c inside the ramp) of position c on the ramp of
// mode (a, b), divisions truncated toward zero; an empty ramp
// (a zero divisor) is passed at once: rising sides give 256, the falling
// side of mode 2 gives 0.
int32_t computeFadeWeight256(int32_t mode, int32_t a, int32_t b, int32_t c);

// The first particle from p on whose pool index has no bit of level & 3.
ParticleHeader* findNextDrawnParticle(ParticleHeader* p, uint32_t level);
