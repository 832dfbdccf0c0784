/*
 * Emits whole child effects where a plain generator emits particles. bindEntry takes the unit
 * blocks of the owner's effect list, step asks one of the two emission machines for a count, and
 * createChild builds, registers, configures and places each child. birthChild and moveChild run
 * the emitter shape routines on a record their caller hands in. The owner's live child count holds
 * the generator open, and mGeneratorMoveNum tells the owner whether it is still running.
 */
#include "engine/effect/particle/cEffectUnitGenerator.h"

#include "engine/app/sUnit.h"
#include "engine/effect/particle/cParticleNode.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"

KX_IMPLEMENT_CLASS(cEffectUnitGenerator, cParticleLoopGenerator)

cEffectUnitGenerator::cEffectUnitGenerator() { mDrawConfig = (mDrawConfig & 0x0FFFFFFFu) | 2u << 28; }

bool cEffectUnitGenerator::bindEntry(uEffect* effect, uint32_t, uint32_t) {
    mpOwner = effect;
    mSerial = 0;
    mEntryNo = 0;
    mJointNo = 0;
    // Without a list there is nothing to bind. A resource set may be absent, but one that is
    // present must be complete.
    const rEffectList* list = effect ? effect->mpEffectList : nullptr;
    if (!list) return false;
    const rEffectList::cResourceSet* set = list->getUnitResourceSet();
    mpResourceSet = set;
    if (set && !set->isComplete()) return false;
    // Block sizes run to the end of the list data, not to the end of the block; the bounded
    // readers and the curve checks use them as limits.
    const uint8_t* end = list->getData() + list->getDataSize();
    mpCommonBlock = list->getUnitCommonBlock();
    mBlockBytes[0] = mpCommonBlock ? uint32_t(end - mpCommonBlock) : 0;
    mpEmitterBlock = list->getUnitChildBlock();
    mBlockBytes[3] = mpEmitterBlock ? uint32_t(end - mpEmitterBlock) : 0;
    // No particle or channel block is bound, so every read through those readers gives 0.
    mpParticleBlock = mpChannelBlock = nullptr;
    mBlockBytes[1] = mBlockBytes[2] = 0;
    // A missing emitter block reads as zeros, as an entry's does.
    if (!mpEmitterBlock) useZeroEmitterBlock();
    const uint32_t kind = list->getUnitMoveType();
    // The kind goes into bits 16-19 and again into the shape bits 20-23: kind 3 adds 0x330000. The
    // move type byte stays 0 and the top byte is kept.
    mType = (mType & 0xFF000000u) | (list->getUnitGeneratorType() << 8) | kind << 16 | kind << 20;
    mRecordSize = uint16_t(sizeof(ParticleHeader));
    mEmitterStride = uint16_t(getEmitterRecordSize(kind));
    // LOD mode 2 makes thinEmission pass counts through, so children are not thinned.
    mDrawConfig = (mDrawConfig & 0x0FFFFFFFu) | 2u << 28;
    // Shapes still without routines wait for their rows, as entries do; the
    // emitter block must hold what the shape reads.
    if (!isEmitterShapeBuilt(kind) && kind != 8 && kind != 11) return false;
    return bindEmitterBlock(kind);
}

void cEffectUnitGenerator::restart() {
    cParticleLoopGenerator::resetSequence();
    resetSequence();
}

void cEffectUnitGenerator::finish(bool force) {
    cParticleManager::finish(force);
    // The finish event is raised only when the finish is forced, unlike the plain generator's,
    // which raises it on either. STATE_RUNNING is left as it is, and the end test in step wants it
    // together with STATE_FINISHING.
    if ((mModeFlags & 1) && force) mFlags |= STATE_FINISH_EVENT;
    if ((mModeFlags & 2) && !force) {
        mEmitState = 6;
    } else {
        mFlags |= STATE_FINISHING;
        mEmitState = 5;
    }
}

bool cEffectUnitGenerator::step() {
    mStateFlags ^= 0x300;
    prepareFrame();
    // Generator type 2 runs the loop machine, any other the one-shot machine. The qualified names
    // bypass the virtual call, which would pick the loop machine both times.
    const uint32_t n = ((mType >> 8) & 0xF) == 2 ? cParticleLoopGenerator::getEmitCount()
                                                 : cParticleGenerator::getEmitCount();
    if (mpEmitterWork) updateEmitterSource(false);
    uEffect* owner = mpOwner;
    if (n == 0) {
        // Live children keep the generator going even after it has finished; the end test below is
        // reached only once they are gone.
        if (owner && owner->mLiveChildren) {
            owner->mGeneratorMoveNum = 1;
            return true;
        }
        if ((mFlags & (STATE_FINISHING | STATE_RUNNING)) == (STATE_FINISHING | STATE_RUNNING)) {
            stopSound();
            if (owner) owner->mGeneratorMoveNum = 0;
            return false;
        }
        if (owner) owner->mGeneratorMoveNum = 1;
        return true;
    }
    // Births are spread over the frame: with n 4 the fractions are 0, 0.25, 0.5 and 0.75. Children
    // that could not be made are not counted in mEmitted.
    for (uint32_t i = 0; i < n; ++i)
        if (createChild(float(i) / float(n))) ++mEmitted;
    ++mBurstFrames;
    if (owner) owner->mGeneratorMoveNum = 1;
    return true;
}

uEffect* cEffectUnitGenerator::createChild(float fraction) {
    uEffect* owner = mpOwner;
    uEffect* child = owner ? owner->createEffectInstance() : nullptr;
    if (!child) return nullptr;
    sUnit* units = IUnit();
    // A child the unit manager refuses would be lost: it is deleted and skipped.
    // The line after the owner's; an owner on the last line puts its children there too.
    const uint32_t lines = units ? units->getLineCount() : 0;
    const uint32_t line = lines && owner->getMoveLine() + 1 >= lines ? lines - 1 : owner->getMoveLine() + 1;
    if (!units || !units->addUnit(line, child, nullptr)) {
        delete child;
        return nullptr;
    }
    child->mDeltaTimeCoef = owner->mDeltaTimeCoef;
    child->mScale = owner->mScale;
    child->mParticleScale = owner->mParticleScale;
    child->mParticle3DScale = owner->mParticle3DScale;
    // A loop frame outside 1 to 600 leaves the child its own value.
    if (owner->mChildLoopFrame >= 1 && owner->mChildLoopFrame <= 600) child->mLoopFrame = owner->mChildLoopFrame;
    // The counter is set along with the life frame, so the child counts down from the new length.
    if (owner->mChildLifeFrame != child->mLifeFrame) child->mLifeFrame = child->mLifeCounter = owner->mChildLifeFrame;
    child->mWaitFrame = owner->mChildWaitFrame;
    child->setParticleVolume(owner->getParticleVolume());
    child->setFilterVolume(owner->getFilterVolume());
    child->setLifeFrameVolume(owner->getLifeFrameVolume());
    child->setModeBit(uBaseEffect::MODE_TEXTURE_OMIT, owner->hasMode(uBaseEffect::MODE_TEXTURE_OMIT));
    // Placement: on the owner's parent when the unit set draws on a strip or
    // a child list, else where the owner stands.
    const uint32_t axis = (mDrawConfig >> 12) & 0xF;
    // Axis code 6 places the child by the joint's rotation, any other code by the owner's
    // direction. Without a joint the rotation is the identity, the order 0 and the joint number
    // -1.
    const uEffectJoint* j = mpJoint;
    const quaternion rot = j ? j->mRot : quaternion{0.0f, 0.0f, 0.0f, 1.0f};
    const uint32_t order = j ? (j->mFlags >> 16) & 0xF : 0;
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    const vector3 pos = {owner->mPos.x, owner->mPos.y, owner->mPos.z, 0.0f};
    const vector3 dir = {owner->mDir.x, owner->mDir.y, owner->mDir.z, 0.0f};
    if (owner->mpParent && set && (set->mpStrip || set->mpChildList[0])) {
        const int32_t joint = j ? j->mJointNo : -1;
        const vector3 local = j ? j->mLocalPos : vector3{};
        if (axis == 6) {
            child->setAxisType(6);
            child->placeOnParent(rot, owner->mpParent, joint, local, order);
        } else {
            child->placeOnParentWithDirection(dir, owner->mpParent, joint, local, order, axis);
        }
    } else if (axis == 6) {
        child->setAxisType(6);
        child->placeAt(rot, pos, order);
    } else {
        child->placeWithDirection(dir, pos, order, axis);
    }
    // With loop flag 2 all children of one step share a seed, because mBurstFrames rises once per
    // emitting step. Otherwise the seed follows mEmitted, which rises after each child that
    // succeeds. Only the low 16 bits are passed on.
    const uint32_t seed = mRandomSeed + ((mLoopFlags & 2) ? mBurstFrames : mEmitted);
    child->spawnAsChild(owner->mpEffectList, owner->mGroupMask, owner->mMaterialMask, owner, int32_t(seed & 0xFFFF),
                        fraction);
    child->mDrawMode |= mPassMask;
    child->setDrawView(owner->getDrawView());
    child->setKillNo(owner->getKillNo());
    return child;
}

void cEffectUnitGenerator::birthChild(ParticleHeader* p, ParticleEmitterRecord* e, float fraction) {
    // There is no channel record here, so the rate is fixed at 1. A failed birth only marks the
    // record dead with flag 1; the emitter record and the placement are still filled in.
    ParticleBirthInfo info = {};
    info.mChannel = 1.0f;
    if (!initBirth(p, e, &info, fraction)) p->mFlags |= 1;
    initEmitterRecord(e);
    // The unit generator's own table has no swing shapes (8 and 11).
    if (getEmitterShape() != 8 && getEmitterShape() != 11) placeByShape(p, e, &info);
}

void cEffectUnitGenerator::moveChild(ParticleHeader* p, ParticleEmitterRecord* e) {
    // A record that died in an earlier step of this frame stays dead; the
    // advance would clear its mark before the child looks.
    if (p->mFlags & 1) return;
    advanceParticleRecord(p, mInitParticleFlags);
    // Motion 0 leaves the record where it was born, 3 ends it at once, and 1 and 2 run the shape's
    // update below.
    const uint32_t motion = e->mMotion & 3;
    if (motion == 0) return;
    if (motion == 3) {
        p->mFlags |= 1;
        return;
    }
    // A shape without its update (8, 11 and above) ends the record.
    const bool keep = getEmitterShape() != 8 && getEmitterShape() != 11 && advanceByShape(p, e, false);
    if (!keep) p->mFlags |= 1;
}
