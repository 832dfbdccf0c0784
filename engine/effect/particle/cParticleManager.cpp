/*
 * Carries the part of a particle generator's life that its concrete kinds share: binding to an
 * effect list entry, picking a random seed, loading flags and cull bounds, and restarting.
 * bindEntry has to come first, because prepareBuild and setupParameters read the common block it
 * finds and do next to nothing without one. prepareBuild then fixes the seed to which
 * resetSequence rewinds both random counters. mType and mFlags are packed words shared by several
 * steps, so a write masks out its own bits and leaves the rest. Two free helpers build draw keys
 * and axis-locked matrices.
 */
#include "engine/effect/particle/cParticleManager.h"

#include "engine/effect/EffectMath.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/system/sGpuParticle.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/core/KxEndian.h"

#include <cmath>

KX_IMPLEMENT_ABSTRACT(cParticleManager, KxObject)

namespace {
constexpr const char* kKindName[cParticleManager::kKinds] = {"cParticleNode", "cParticleGenerator",
                                                            "cParticleLoopGenerator", "cEffectUnitGenerator"};
constinit const KxDTI* gOverride[cParticleManager::kKinds] = {};
} // namespace

void setDrawKeyPriority(uint32_t key[2], uint32_t priority, uint32_t flags, uint32_t state) {
    key[1] = state;
    const uint32_t orient = ((flags & 0x100) ? 1u : 0u) | ((flags & 0x200) ? 2u : 0u) | ((flags & 0x1000) ? 4u : 0u);
    // Priority is cut to 11 bits so that it cannot spill into the kept bits 16-25. Priority 0x12
    // with flags 0x1100 gives orient 5, so 0x240 and 0x14000000 are merged into the word.
    key[0] = (key[0] & (0x1Fu | 0x3FF0000u)) | (priority & 0x7FF) << 5 | orient << 26;
}

namespace {

bool normalise3(float* v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The negated test also rejects NaN. On false the vector keeps its values unscaled.
    if (!(l >= kEffectEpsilon)) return false;
    v[0] /= l, v[1] /= l, v[2] /= l;
    return true;
}

void cross3(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

void orthonormalizeAxes(matrix44& m, uint32_t code) {
    int k, e, d;
    // k is the locked row, e the row whose direction is kept as far as the lock allows, and d the
    // remaining one. Code 3 gives k 1, e 2, d 0.
    if (code == 2 || code == 6) k = 0, e = 2, d = 1;
    else if (code == 3 || code == 7) k = 1, e = 2, d = 0;
    else if (code == 4 || code == 8) k = 2, e = 1, d = 0;
    else return;
    const float U[3] = {k == 0 ? 1.0f : 0.0f, k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f};
    float C[3], D[3];
    // Crossing with the axis drops the part of row e that runs along it. A row parallel to the
    // axis leaves nothing, which the fallback below handles.
    cross3(U, m.m[e], C);
    normalise3(C);
    if (C[0] != 0.0f || C[1] != 0.0f || C[2] != 0.0f) {
        cross3(U, C, D);
        normalise3(D);
        for (int i = 0; i < 3; ++i) m.m[e][i] = D[i], m.m[d][i] = C[i];
    } else {
        // Row e lies on the axis: build across row d instead.
        float V[3], W[3];
        cross3(U, m.m[d], V);
        cross3(U, V, W);
        normalise3(W);
        for (int i = 0; i < 3; ++i) m.m[e][i] = V[i], m.m[d][i] = W[i];
    }
    for (int i = 0; i < 3; ++i) m.m[k][i] = U[i];
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
}

const KxDTI* cParticleManager::getTypeRecord(Kind kind) {
    if (kind >= kKinds) return nullptr;
    // An installed override wins without the class check that the name lookup gets; setting it
    // back to null restores the lookup.
    if (gOverride[kind]) return gOverride[kind];
    const KxDTI* r = KxDTI::findByName(kKindName[kind], &DTI);
    // Only a concrete class of ours may come back.
    return r && r->isKindOf(&DTI) ? r : nullptr;
}

void cParticleManager::setTypeRecord(Kind kind, const KxDTI* record) {
    if (kind < kKinds) gOverride[kind] = record;
}

cParticleManager::~cParticleManager() {
    if (mpGpuContext)
        if (sGpuParticle* g = IGpuParticle()) g->destroyContext(static_cast<sGpuParticle::Context*>(mpGpuContext));
    mpGpuContext = nullptr;
}

namespace {

// The block an entry word names and the bytes of the data block behind it.
const uint8_t* entryBlock(const rEffectList* list, uint32_t word, uint32_t& bytes) {
    // The count runs to the end of the whole data block, not of this one block, so it bounds reads
    // but does not give the block's own length.
    const uint8_t* b = list->getBlock(word);
    bytes = b ? uint32_t(list->getData() + list->getDataSize() - b) : 0;
    return b;
}

} // namespace

bool cParticleManager::bindEntry(uEffect* effect, uint32_t entry, uint32_t serial) {
    mpOwner = effect;
    mSerial = uint16_t(serial);
    mEntryNo = uint16_t(entry);
    const rEffectList* list = effect ? effect->mpEffectList : nullptr;
    // Owner, serial and entry number are already stored when this fails, so a failed bind still
    // changes the object.
    if (!list || entry >= list->mListNum) return false;
    mJointNo = uint16_t(list->getJointNo(entry));
    const rEffectList::cResourceSet* set = list->getResourceSet(entry);
    mpResourceSet = set;
    // An entry without a resource set may bind; one whose set is present but incomplete may not.
    if (set && !set->isComplete()) return false;
    mpCommonBlock = entryBlock(list, list->getEntryWord(entry, 0), mBlockBytes[0]);
    // A missing common block fails the bind; so does one shorter than its last field.
    if (!mpCommonBlock || mBlockBytes[0] < rEffectList::COMMON_SIZE) return false;
    // The generator kind goes into bits 8-11 of mType.
    mType = (mType & ~0xF00u) | (list->getGeneratorKind(entry) << 8);
    return true;
}

void cParticleManager::prepareBuild() {
    if (!mpCommonBlock) return;
    // The seed list has room for 8 seeds; a larger count counts as 8.
    uint32_t n = mpCommonBlock[0x0F];
    if (n > 8) n = 8;
    sEffect* e = IEffect();
    const bool event = mpOwner && mpOwner->hasMode(uBaseEffect::MODE_EVENT);
    uint32_t index = 0;
    // With a count of 0 or 1 the first seed is taken and no random number is drawn for the choice.
    if (n >= 2) index = (e ? e->getRandom(event) : 0) % n;
    int32_t seed = loadLE<int32_t>(mpCommonBlock + 0x10 + 4 * index);
    // A negative seed in the list asks for a random one, from 0 to 4095.
    if (seed < 0) seed = int32_t((e ? e->getRandom(event) : 0) & 0xFFF);
    mRandomSeed = uint16_t(seed);
    mRandomNo = mRandomNo2 = mRandomSeed;
}

void cParticleManager::setupParameters() {
    // Clears bits 4-6 and 8-15. The active, draw and running bits lie outside the mask and
    // survive.
    mFlags &= ~0xFF70u;
    if (!mpCommonBlock) return;
    mModeFlags = loadLE<uint32_t>(mpCommonBlock + 0x08);
    if (mpOwner && mpOwner->hasControl(uBaseEffect::CTRL_CULLING)) mModeFlags &= ~0x7000000u;
    const uint8_t* c = mpCommonBlock;
    mCullBoxMin = {loadLE<float>(c + 0x40), loadLE<float>(c + 0x44), loadLE<float>(c + 0x48), 0.0f};
    mCullBoxMax = {loadLE<float>(c + 0x50), loadLE<float>(c + 0x54), loadLE<float>(c + 0x58), 0.0f};
    mCullRadius = loadLE<float>(c + 0x60);
    mCullDistanceSq = loadLE<float>(c + 0x64);
    mAge = 0;
    const sEffect* e = IEffect();
    const bool square = (mModeFlags & 0x8000000u) || (e && e->mLifeRateCurveFlag);
    mType = square ? (mType | TYPE_SQUARE) : (mType & ~uint32_t(TYPE_SQUARE));
    const bool omit = mpOwner && mpOwner->hasMode(uBaseEffect::MODE_TEXTURE_OMIT);
    // The base bind does not set the particle block, so a derived bindEntry must have done so
    // before this runs; otherwise the neutral values below apply.
    if (const uint8_t* p = mpParticleBlock) {
        mPassMask = p[0];
        mPrimType = uint8_t(getPrimitiveType(p[1]));
        mFlags |= STATE_ENV_PENDING;
        mType = (mType & ~0xF000000u) | ((loadLE<uint32_t>(p + 0x18) & 0xF) << 24);
        mParticleFlags = loadLE<uint32_t>(p + 0x04);
        mParticleOption = omit ? 0 : loadLE<uint32_t>(p + 0x08);
    } else {
        mFlags &= ~uint32_t(STATE_ENV_PENDING);
        mPassMask = 0;
        mPrimType = 16;
        mType &= ~0xF000000u;
        mParticleFlags = 0;
        mParticleOption = 0;
    }
}

uint32_t cParticleManager::getPrimitiveType(uint32_t mode) {
    switch (mode) {
    case 1: return 22;
    case 2: return 18;
    case 3: return 14;
    default: return 16;
    }
}

void cParticleManager::resetSequence() { mRandomNo = mRandomNo2 = mRandomSeed; }

void cParticleManager::restart() {
    // The 7 turns the active, draw and running bits back on together, matching the initial value
    // of mFlags.
    mFlags = (mFlags | 7u) & ~uint32_t(STATE_FINISHING);
    mEmitState = 0;
    resetSequence();
}

void cParticleManager::finish(bool force) {
    if (force) mType &= ~uint32_t(TYPE_HOLD);
}

void cParticleManager::updateFromEffect(float fraction) {
    mInterpRate = fraction;
    // The weight is held to 0-256, where 256 is a whole step. It is also the value used without an
    // owner.
    const int32_t w = mpOwner ? mpOwner->mSubFrame : 256;
    mInterpWeight = uint32_t(w < 0 ? 0 : w > 256 ? 256 : w);
}
