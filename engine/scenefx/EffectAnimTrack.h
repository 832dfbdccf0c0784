// The start of a texture-pattern animation track, as particles and scene
// effects set one up from an effect animation's pattern.
#pragma once
#include <cstdint>

struct cFrameCounter;
class rEffectAnim;

// Flags, pattern, the pattern's frame count (1 without an animation or for
// a pattern it does not have) and last frame, the start frame, and the
// step reduced modulo the frame count (0 when not finite).
void initEffectAnimTrack(cFrameCounter* track, const rEffectAnim* anim, uint16_t pattern, float startFrame,
                         uint16_t flags, float step);
