#include "engine/scenefx/EffectAnimTrack.h"

#include "engine/core/cFrameCounter.h"
#include "engine/effect/resource/rEffectAnim.h"

#include <cmath>

void initEffectAnimTrack(cFrameCounter* track, const rEffectAnim* anim, uint16_t pattern, float startFrame,
                         uint16_t flags, float step) {
    if (!track) return;
    const uint16_t count = anim ? anim->getFrameCount(pattern) : 1;
    track->mFlags = flags;
    track->mUser = pattern;
    track->mFrameCount = count;
    track->mLastFrame = uint16_t(count - 1);
    track->mFrame = startFrame;
    // The remainder keeps the sign of the step; it is exact for any value,
    // where a conversion of step / count to an integer would overflow.
    // Not finite (NaN, infinities): no step.
    const float r = std::fmod(step, float(count));
    track->mStep = std::isfinite(r) ? r : 0.0f;
}
