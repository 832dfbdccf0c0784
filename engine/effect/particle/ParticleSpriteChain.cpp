// Move type 19: a two-colour particle whose attached object (its sub-type
// picks the kind) is a list of points the sprite chain draw puts a sprite
// on. Size, roll angle and shape value move as a plain sprite's do.
#include "engine/effect/particle/cParticleGenerator.h"

void cParticleGenerator::initSubtypedParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* s = static_cast<SubtypedParticle*>(p);
    s->mSubtype = readSubtypeWord(nullptr);
    s->mBetween = uint8_t(particle8(432));
    // The pattern runs as a sprite's: a one-frame track without an animation.
    PatternStart start;
    initPatternStart(p, start);
    initPatternTrack0(p, s->mTrack, getPatternAnim(), start);
    s->mDraw[0].w = s->mDraw[1].w = start.mStart;
    s->mPatternSeed = start.mSeed;
    setParticlePatternWord(p, particle8(3), start.mFlags, mDrawFlags);
    initSubtypedColors(p, info);
    s->mDraw[0].x = s->mDraw[1].x = initSize(p, 0.0f) * mEffectiveScale;
    initSpriteRollAndShape(p, s->mDraw, s->mAngleSpeed, s->mShapeSpeed);
    finishSubtypedBirth(p, info);
}

bool cParticleGenerator::updateSubtypedParticle(ParticleHeader* p) {
    auto* s = static_cast<SubtypedParticle*>(p);
    const uint32_t cur = p->newest();
    if (p->mFlags & ParticleHeader::FLAG_PATTERN) {
        if (!updatePattern(p, s->mTrack, s->mPatternSeed)) return false;
        s->mDraw[cur].w = s->mTrack.mFrame;
    }
    updateAlpha(p);
    updateSubtypedColors(p);
    if ((p->mFlags2 & (0x100 | 0x100000)) && !updateSize(p, 0.0f)) return false;
    s->mDraw[cur].x = p->mSize[cur] * mEffectiveScale;
    if (!updateSpriteRollAndShape(p, s->mDraw, s->mAngleSpeed, s->mShapeSpeed)) return false;
    return prepareSubtypedParticle(p, getLineSubBlock());
}
