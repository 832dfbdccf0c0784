#include "engine/scenefx/EffectAnimTrack.h"

#include "engine/core/cFrameCounter.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/resource/rEffectAnim.h"

void initEffectAnimTrack(cFrameCounter* track, const rEffectAnim* anim, uint16_t pattern, float startFrame,
                         uint16_t flags, float step) {
    if (!track) return;
    const uint16_t count = anim ? anim->getFrameCount(pattern) : 1;
    track->mFlags = flags;
    track->mUser = pattern;
    track->mFrameCount = count;
    track->mLastFrame = uint16_t(count - 1);
    track->mFrame = startFrame;
    track->mStep = step - float(effectTruncate(step / float(count))) * float(count);
}
