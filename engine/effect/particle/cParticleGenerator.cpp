/*
 * Runs the particle pool of one effect entry, from raw block data to draw calls. bindEntry checks
 * the blocks and curves against the data size and lays out the buffer, setParticleBuffer threads
 * the records onto a free list, and setupParameters and allocateBuffers prepare the run. A step
 * then refreshes the matrix, asks the emission machine for a count, births that many records and
 * moves all live ones. Move type, channel kind and emitter shape are packed in mType and pick the
 * routines; chooseDrawType turns the move type into the number draw switches on.
 */
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/app/cUnit.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxEndian.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/EffectCurveEval.h"
#include "engine/effect/particle/ParticleChain.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/system/sGpuParticle.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/world/zone/sZone.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cParticleGenerator, cParticleManager)
KX_IMPLEMENT_CLASS(cParticleLoopGenerator, cParticleGenerator)

namespace {

// Missing emitter and channel blocks read as this.
constexpr uint32_t kZeroBlockSize = 256;
// Its address also serves as a mark: channelBlockFits compares against it. Emitter shape 4 needs
// 0x110 bytes, more than the 256 here, so that shape cannot bind without a block of its own.
alignas(16) constinit const uint8_t kZeroBlock[kZeroBlockSize] = {};

// Buffers above this, or strides that pass 16 bits, refuse the bind.
constexpr uint64_t kMaxBuffer = 64ull << 20;

// Bounded little-endian read: a null block or a field that crosses the end gives 0. With 16 bytes
// a 32-bit read at 12 succeeds and one at 14 gives 0. The sum is 64-bit so that a large offset
// cannot wrap past the test.
template <class T>
T readAt(const uint8_t* block, uint32_t bytes, uint32_t at) {
    if (!block || uint64_t(at) + sizeof(T) > bytes) return T(0);
    return loadLE<T>(block + at);
}

// Record sizes of the move types on a machine with 4-byte pointers.
constexpr uint16_t kPartRecordSize[25] = {176, 208, 256, 160, 128, 256, 336, 192, 144, 176, 176, 128, 208,
                                          160, 128, 288, 144, 256, 256, 208, 192, 224, 112, 304, 112};


// What this build can bind: move types with their routines.
bool moveTypeBuilt(uint32_t t) { return t == 0 || t == 1 || t == 2 || t == 3 || t == 4 || (t >= 12 && t <= 14) || t == 5 || t == 7 || t == 8 || t == 9 || t == 10 || t == 11 ||
                                     t == 15 || t == 16 || t == 18 || t == 19 || t == 20 || t == 21 || t == 22 || t == 23 ||
                                     t == 6 || t == 17 || t == 24; }

// The particle block bytes each built move type reads (its largest field).
uint32_t particleBlockNeed(uint32_t t) {
    // These are minimum sizes, compared with the bytes from the block's start to the end of the
    // list data. Of the types up to 24 only 16 takes the default.
    switch (t) {
    case 0: return 0x19C;
    case 1: case 12: return 432;
    case 3: case 13: return 384;
    case 4: case 14: return 96;
    case 2: return 0x1F0;
    case 5: return 0x138;
    case 7: return 0x60;
    case 8: return 0x60;
    case 11: return 0x4C;
    case 9: return 0xA4;
    case 10: return 0xD0;
    case 15: return 468;
    case 19: return 436;
    case 18: return 0x1F4;
    case 20: return 0x1C0;
    case 21: return 0x1CC;
    case 22: return 0x50;
    case 23: return 0x220;
    case 24: return 0xC8;
    case 6: return 608;
    case 17: return kStrandChainBlock + chainblock::SIZE;
    default: return 0x40;
    }
}

// Keyed by shape, not by kind, so the flagged variants 9 and 10 are found here as well. Shapes 0,
// 7 and 12 and up need only the first 16 bytes.
uint32_t emitterBlockNeed(uint32_t shape) {
    switch (shape) {
    case 1: case 2: case 9: case 10: return 0x4C;
    case 3: return 0x80;
    case 4: return 0x110;   // the chain block from 128
    case 5: return 0x74;
    case 6: return 0x7C;
    case 8: case 11: return 0xBC;
    default: return 0x10;
    }
}

// A curve of keySize keys at offset inside a block of bytes.
bool curveFits(const uint8_t* block, uint32_t bytes, uint32_t offset, uint32_t keySize) {
    // Offset 0 means that there is no curve, which always fits. For the rest the header must lie
    // inside the block before fitsIn is pointed at it.
    if (offset == 0) return true;
    if (uint64_t(offset) + cEffectCurve::kHeaderSize > bytes) return false;
    return cEffectCurve::fitsIn(block + offset, bytes - offset, keySize);
}

// Sub-blocks follow the same rule as curves: offset 0 stands for an absent one. The 64-bit sum
// keeps offset plus size from wrapping.
bool subBlockFits(uint32_t bytes, uint32_t offset, uint32_t need) {
    return offset == 0 || uint64_t(offset) + need <= bytes;
}

} // namespace

// Pointer and size change together, since the readers trust mBlockBytes for their bounds.
void cParticleManager::useZeroChannelBlock() { mpChannelBlock = kZeroBlock, mBlockBytes[2] = kZeroBlockSize; }
void cParticleManager::useZeroEmitterBlock() { mpEmitterBlock = kZeroBlock, mBlockBytes[3] = kZeroBlockSize; }

bool cParticleManager::channelBlockFits() const {
    // Kinds 1, 2, 5 and 6 keep an integer curve's offset in bits 1-15 of the word at 0x0C; bit 0
    // is the hold flag that resetSequence reads. The word 0x41 thus means offset 0x20 with hold
    // on. Kinds 5 and 6 also need four more bytes of block.
    const uint32_t kind = getChannelKind();
    if (kind == 1 || kind == 2 || kind == 5 || kind == 6) {
        if (mBlockBytes[2] < (kind >= 5 ? 0x14u : 0x10u)) return false;
        return curveFits(mpChannelBlock, mBlockBytes[2], (channel32(0x0C) >> 1) & 0x7FFF, effectcurve::kIntKey);
    }
    // For kinds 3 and 4 the block itself is the float curve and starts at offset 0, where
    // curveFits would see no curve, so fitsIn is asked directly. The shared zero block is exempt.
    if ((kind == 3 || kind == 4) && mpChannelBlock != kZeroBlock)
        return curveFits(mpChannelBlock, mBlockBytes[2], 0, 0) &&
               cEffectCurve::fitsIn(mpChannelBlock, mBlockBytes[2], effectcurve::kFloatKey);
    return true;
}

// Emitter record bytes by kind; kinds 12-15 get the 32-byte head every birth writes.
uint32_t getEmitterRecordSize(uint32_t kind) {
    static constexpr uint16_t kStride[16] = {64, 112, 96, 144, 112, 144, 128, 64, 160, 112, 96, 160, 32, 32, 32, 32};
    return kStride[kind & 0xF];
}

bool isEmitterShapeBuilt(uint32_t s) { return s <= 15; }

// The fixed part of a record; bindEntry adds the extension that depends on the block. Type 24 is
// the one valid type that takes its size from the table plus the header growth. Types from 25 up
// give 0.
uint32_t getParticleRecordSize(uint32_t moveType) {
    switch (moveType) {
    case 0: return sizeof(SpriteParticle);
    case 1: case 12: return sizeof(ExtentSubtypedParticle);
    case 3: case 13: return sizeof(PatternSubtypedParticle);
    case 4: case 14: return sizeof(PlainSubtypedParticle);
    case 2: return sizeof(OrientedParticle);
    case 7: return sizeof(MultiColorParticle);
    case 5: return sizeof(ModelPrimitiveParticle);
    case 8: return sizeof(SimpleSpriteParticle);
    case 11: return sizeof(RampParticle);
    case 9: return sizeof(FilterParticle);
    case 10: return sizeof(LightParticle);
    case 15: return sizeof(TrailParticle);
    case 19: return sizeof(SubtypedParticle);
    case 16: return sizeof(HookParticle);
    case 18: return sizeof(OrientedParticle);
    case 20: return sizeof(RectParticle);
    case 21: return sizeof(DirectedParticle);
    case 22: return sizeof(ColorPointParticle);
    case 23: return sizeof(AxisScaledParticle);
    case 6: return sizeof(ShapeParticle);
    case 17: return sizeof(StrandParticle);
    default: return moveType < 25 ? kPartRecordSize[moveType] + kParticleHeaderGrowth : 0;
    }
}

cParticleGenerator::~cParticleGenerator() {
    // Only when state bit 0x400 is set do particles drive units of their own; those still alive
    // are killed here, because no later step would do it.
    if (mStateFlags & 0x400)
        for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) releaseDrivenUnit(p);
    if (mpExtra)
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpExtra);
    mpExtra = nullptr;
    releaseFreeOrder();
    // The direction copies, emitter work and pattern records lie inside the block just freed, so
    // their pointers are only dropped.
    mpDirection = nullptr;
    mpEmitterWork = mpLightRecord = mpPatternRecords = nullptr;
    mpCollisionBlock = nullptr;
}

// ---- block readers ----

uint32_t cParticleManager::common8(uint32_t at) const { return readAt<uint8_t>(mpCommonBlock, mBlockBytes[0], at); }
// In mBlockBytes slot 0 is the common block, 1 the particle block, 2 the channel block and 3 the
// emitter block. Reads past the end give 0, so an offset field that is out of range reads as
// having no curve.
uint32_t cParticleManager::common16(uint32_t at) const { return readAt<uint16_t>(mpCommonBlock, mBlockBytes[0], at); }
uint32_t cParticleManager::common32(uint32_t at) const { return readAt<uint32_t>(mpCommonBlock, mBlockBytes[0], at); }
float cParticleManager::commonF(uint32_t at) const { return readAt<float>(mpCommonBlock, mBlockBytes[0], at); }
uint32_t cParticleManager::particle8(uint32_t at) const { return readAt<uint8_t>(mpParticleBlock, mBlockBytes[1], at); }
uint32_t cParticleManager::particle16(uint32_t at) const {
    return readAt<uint16_t>(mpParticleBlock, mBlockBytes[1], at);
}
uint32_t cParticleManager::particle32(uint32_t at) const {
    return readAt<uint32_t>(mpParticleBlock, mBlockBytes[1], at);
}
float cParticleManager::particleF(uint32_t at) const { return readAt<float>(mpParticleBlock, mBlockBytes[1], at); }
uint32_t cParticleManager::channel16(uint32_t at) const { return readAt<uint16_t>(mpChannelBlock, mBlockBytes[2], at); }
uint32_t cParticleManager::channel32(uint32_t at) const { return readAt<uint32_t>(mpChannelBlock, mBlockBytes[2], at); }
uint32_t cParticleManager::emitter8(uint32_t at) const { return readAt<uint8_t>(mpEmitterBlock, mBlockBytes[3], at); }
uint32_t cParticleManager::emitter16(uint32_t at) const { return readAt<uint16_t>(mpEmitterBlock, mBlockBytes[3], at); }
uint32_t cParticleManager::emitter32(uint32_t at) const { return readAt<uint32_t>(mpEmitterBlock, mBlockBytes[3], at); }
float cParticleManager::emitterF(uint32_t at) const { return readAt<float>(mpEmitterBlock, mBlockBytes[3], at); }
float cParticleGenerator::collisionF(uint32_t at) const { return readAt<float>(mpCollisionBlock, mCollisionBytes, at); }
uint32_t cParticleGenerator::collision8(uint32_t at) const {
    return readAt<uint8_t>(mpCollisionBlock, mCollisionBytes, at);
}
uint32_t cParticleGenerator::collision16(uint32_t at) const {
    return readAt<uint16_t>(mpCollisionBlock, mCollisionBytes, at);
}
uint32_t cParticleGenerator::loadCollision32(uint32_t at) const {
    return readAt<uint32_t>(mpCollisionBlock, mCollisionBytes, at);
}
// Null stands for no curve. Only the start is tested here; that the header and keys fit was
// settled by curveFits at bind.
const uint8_t* cParticleManager::commonCurve(uint32_t offset) const {
    return offset && offset < mBlockBytes[0] ? mpCommonBlock + offset : nullptr;
}
const uint8_t* cParticleManager::particleCurve(uint32_t offset) const {
    return offset && mpParticleBlock && offset < mBlockBytes[1] ? mpParticleBlock + offset : nullptr;
}
const uint8_t* cParticleManager::emitterCurve(uint32_t offset) const {
    return offset && offset < mBlockBytes[3] ? mpEmitterBlock + offset : nullptr;
}

// There are two random seeds. Set-up and emission draw from A, the random byte of a new particle
// from B, so a draw on one leaves the other's sequence alone.
float cParticleManager::effectRandomFloatA() { return effectRandomFloat(mRandomNo); }
uint32_t cParticleManager::effectRandomIntA() { return effectRandomInt(mRandomNo); }
float cParticleManager::effectRandomFloatB() { return effectRandomFloat(mRandomNo2); }
uint32_t cParticleManager::effectRandomIntB() { return effectRandomInt(mRandomNo2); }

// ---- binding ----

bool cParticleGenerator::bindEntry(uEffect* effect, uint32_t entry, uint32_t serial) {
    // The base binds first: the common block, its size and the resource set used below come from
    // that call.
    if (!cParticleManager::bindEntry(effect, entry, serial)) return false;
    const rEffectList* list = effect->mpEffectList;
    const uint8_t* end = list->getData() + list->getDataSize();
    // The size handed back reaches to the end of the whole list. The checks below therefore prove
    // that data lies inside the list, not inside its own block.
    auto block = [&](uint32_t word, uint32_t& bytes) {
        const uint8_t* b = list->getBlock(list->getEntryWord(entry, word));
        bytes = b ? uint32_t(end - b) : 0;
        return b;
    };
    mpParticleBlock = block(1, mBlockBytes[1]);
    mpChannelBlock = block(2, mBlockBytes[2]);
    mpEmitterBlock = block(3, mBlockBytes[3]);
    const uint32_t w1 = list->getEntryWord(entry, 1), w2 = list->getEntryWord(entry, 2);
    const uint32_t w3 = list->getEntryWord(entry, 3);
    const uint32_t moveType = w1 & 0xFF, emitterKind = w3 & 0xF;
    // Packs the type word: move type in bits 0-7, the two low nibbles of word 2 in bits 8-15,
    // emitter kind in 16-19 and emitter shape in 20-23. Move type 5, word 2 of 0x31 and emitter
    // kind 2 give 0x223105. The top byte is kept.
    mType = (mType & 0xFF000000u) | moveType | (w2 & 0xF) << 8 | ((w2 >> 4) & 0xF) << 12 | emitterKind << 16 |
            emitterKind << 20;
    // Missing emitter and channel blocks read as zeros.
    if (!mpEmitterBlock) useZeroEmitterBlock();
    // An absent emitter or channel block is replaced, but an absent particle block refuses the
    // bind.
    if (!mpChannelBlock) useZeroChannelBlock();
    if (!mpParticleBlock) return false;
    const uint32_t e0 = emitter32(0);
    // The top bit of the emitter's first word turns shapes 1 and 2 into 9 and 10. Only the shape
    // bits change; the kind keeps its value, and the emitter record size is still taken from the
    // kind.
    if ((emitterKind == 1 || emitterKind == 2) && (e0 & 0x80000000u))
        mType = (mType & ~0xF00000u) | (emitterKind + 8) << 20;
    // Only what has its routines binds; the rest waits for its rows.
    if (!moveTypeBuilt(moveType) || !isEmitterShapeBuilt(getEmitterShape())) return false;
    // Every block, sub-block and curve the routines read lies inside the data.
    if (mBlockBytes[1] < particleBlockNeed(moveType)) return false;
    // The sizes match later reads: setupParameters reads one word at the first sub-block, and
    // allocateBuffers a word and three floats at the second, 16 bytes in all.
    if (!subBlockFits(mBlockBytes[1], particle16(0x3C), 4) || !subBlockFits(mBlockBytes[1], particle16(0x3E), 16))
        return false;
    if (!curveFits(mpParticleBlock, mBlockBytes[1], particle16(56), effectcurve::kFloatKey) ||
        !curveFits(mpParticleBlock, mBlockBytes[1], particle16(58), effectcurve::kFloatKey))
        return false;
    // These types share a block layout with an optional texture scroll sub-block at 424; the flag
    // also decides their record extension further down.
    const bool oriented = moveType == 2 || moveType == 18 || moveType == 23;
    const bool coloured = moveType == 0 || oriented || moveType == 5 || moveType == 8 || moveType == 20 ||
                          moveType == 21 || moveType == 22 || moveType == 17;
    if (coloured && (!curveFits(mpParticleBlock, mBlockBytes[1], particle16(66), effectcurve::kColorKey) ||
                     !subBlockFits(mBlockBytes[1], particle16(62), 16)))
        return false;
    if ((moveType == 0 || oriented || moveType == 5 || moveType == 8 || moveType == 20 || moveType == 21 ||
         moveType == 17) &&
        !curveFits(mpParticleBlock, mBlockBytes[1], particle16(68), effectcurve::kFloatKey))
        return false;
    if (moveType == 23 && !curveFits(mpParticleBlock, mBlockBytes[1], particle32(444), effectcurve::kVector3Key))
        return false;
    // Filters: the colour curve, and the direction data through its fade floats.
    if (moveType == 9 && (!curveFits(mpParticleBlock, mBlockBytes[1], particle16(72), effectcurve::kColorKey) ||
                          !subBlockFits(mBlockBytes[1], particle16(62), 48)))
        return false;
    if (moveType == 10 && (!curveFits(mpParticleBlock, mBlockBytes[1], particle16(70), effectcurve::kColorKey) ||
                           !curveFits(mpParticleBlock, mBlockBytes[1], particle16(126), effectcurve::kVector3Key)))
        return false;
    if (oriented) {
        // The scroll sub-block is 48 bytes and holds two curve offsets of its own, at 32 and 36.
        // Those count from the start of the particle block, not of the sub-block.
        const uint32_t uv = particle32(424);
        if (!curveFits(mpParticleBlock, mBlockBytes[1], particle32(428), effectcurve::kVector3Key) ||
            !curveFits(mpParticleBlock, mBlockBytes[1], particle32(432), effectcurve::kFloatKey) ||
            !curveFits(mpParticleBlock, mBlockBytes[1], particle32(436), effectcurve::kFloatKey) ||
            !subBlockFits(mBlockBytes[1], uv, 48))
            return false;
        if (uv && (!curveFits(mpParticleBlock, mBlockBytes[1], particle32(uv + 32), effectcurve::kFloatKey) ||
                   !curveFits(mpParticleBlock, mBlockBytes[1], particle32(uv + 36), effectcurve::kFloatKey)))
            return false;
    }
    if (moveType == 7) {
        // No colours, no record; every colour record lies inside the block.
        const uint32_t n = particle8(0x40);
        // The colour records start at 288 and take 32 bytes each, so three colours need 384 bytes.
        if (n == 0 || uint64_t(288) + 32 * n > mBlockBytes[1] ||
            !curveFits(mpParticleBlock, mBlockBytes[1], particle16(68), effectcurve::kVector3Key))
            return false;
    }
    if (moveType == 0 && !curveFits(mpParticleBlock, mBlockBytes[1], particle32(408), effectcurve::kFloatKey))
        return false;
    if (moveType == 20)
        for (uint32_t at : {436u, 440u, 444u})
            if (!curveFits(mpParticleBlock, mBlockBytes[1], particle32(at), effectcurve::kFloatKey)) return false;
    if (moveType == 21 && !curveFits(mpParticleBlock, mBlockBytes[1], particle32(424), effectcurve::kVector3Key))
        return false;
    // These types carry an attached area per particle whose size comes from the packed subtype
    // word; the same word gives allocateBuffers the point count of all of them but type 19.
    const bool subtyped = moveType == 1 || moveType == 3 || moveType == 4 || (moveType >= 12 && moveType <= 14) ||
                          moveType == 19;
    if (subtyped && !subtypedBlockFits()) return false;
    if (moveType == 15 &&
        (!curveFits(mpParticleBlock, mBlockBytes[1], particle16(66), effectcurve::kColorKey) ||
         !subBlockFits(mBlockBytes[1], particle16(62), 48) ||
         !curveFits(mpParticleBlock, mBlockBytes[1], particle16(68), effectcurve::kFloatKey) ||
         !curveFits(mpParticleBlock, mBlockBytes[1], particle16(376), effectcurve::kColorKey) ||
         !curveFits(mpParticleBlock, mBlockBytes[1], particle16(378), effectcurve::kVector3Key) ||
         !curveFits(mpParticleBlock, mBlockBytes[1], particle16(380), effectcurve::kFloatKey)))
        return false;
    if (moveType == 17) {
        // A set of no strands, or of strands of no points, has no room for its chain record.
        if (!particle8(418) || !particle8(419)) return false;
        const uint32_t c = kStrandChainBlock;
        if (!curveFits(mpParticleBlock, mBlockBytes[1], particle32(472), effectcurve::kVector3Key) ||
            !curveFits(mpParticleBlock, mBlockBytes[1], particle32(476), effectcurve::kFloatKey) ||
            !curveFits(mpParticleBlock, mBlockBytes[1], particle16(c + chainblock::LENGTH_CURVE), effectcurve::kFloatKey) ||
            !curveFits(mpParticleBlock, mBlockBytes[1], particle16(c + chainblock::BIAS_CURVE), effectcurve::kFloatKey) ||
            !curveFits(mpParticleBlock, mBlockBytes[1], particle32(c + chainblock::START_CURVE), effectcurve::kVector3Key) ||
            !curveFits(mpParticleBlock, mBlockBytes[1], particle32(c + chainblock::END_CURVE), effectcurve::kVector3Key))
            return false;
    }
    if (moveType == 6) {
        const uint32_t uv = particle32(580);
        if (!curveFits(mpParticleBlock, mBlockBytes[1], particle16(66), effectcurve::kColorKey) ||
            !curveFits(mpParticleBlock, mBlockBytes[1], particle16(68), effectcurve::kFloatKey) ||
            !subBlockFits(mBlockBytes[1], particle16(62), 48) ||
            !curveFits(mpParticleBlock, mBlockBytes[1], particle32(584), effectcurve::kColorKey) ||
            !curveFits(mpParticleBlock, mBlockBytes[1], particle32(588), effectcurve::kVector3Key) ||
            !curveFits(mpParticleBlock, mBlockBytes[1], particle32(592), effectcurve::kVector3Key) ||
            !subBlockFits(mBlockBytes[1], uv, 48))
            return false;
        for (uint32_t at : {596u, 598u, 600u, 602u})
            if (!curveFits(mpParticleBlock, mBlockBytes[1], particle16(at), effectcurve::kFloatKey)) return false;
        if (uv && (!curveFits(mpParticleBlock, mBlockBytes[1], particle32(uv + 32), effectcurve::kFloatKey) ||
                   !curveFits(mpParticleBlock, mBlockBytes[1], particle32(uv + 36), effectcurve::kFloatKey)))
            return false;
    }
    // Type 5 keeps one scroll state for itself and one for each texture layer, and none at all
    // without the scroll sub-block. A scroll with three layers takes four states.
    uint64_t uvExtension = 0;
    if (moveType == 5) {
        // The primitives come from the model in the entry's set: without one
        // there is nothing to find them in.
        const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
        if (!set || !set->getModel()) return false;
        const uint32_t uv = particle32(284), layers = particle32(304), n = particle32(308) & 15;
        if (!curveFits(mpParticleBlock, mBlockBytes[1], particle32(288), effectcurve::kVector3Key) ||
            !curveFits(mpParticleBlock, mBlockBytes[1], particle32(292), effectcurve::kVector3Key) ||
            !subBlockFits(mBlockBytes[1], uv, 48) || !subBlockFits(mBlockBytes[1], layers, 32 * n))
            return false;
        if (uv && (!curveFits(mpParticleBlock, mBlockBytes[1], particle32(uv + 32), effectcurve::kFloatKey) ||
                   !curveFits(mpParticleBlock, mBlockBytes[1], particle32(uv + 36), effectcurve::kFloatKey)))
            return false;
        if (uv) uvExtension = sizeof(UvScroll) * (1 + (layers ? n : 0));
    }
    // The two curves of the common block: the emission count at 0xE0, which setupParameters turns
    // into STATE_COUNT_CURVE, and the placement at 0xE2, which sets STATE_PLACEMENT.
    if (!curveFits(mpCommonBlock, mBlockBytes[0], common16(0xE0), effectcurve::kIntKey) ||
        !curveFits(mpCommonBlock, mBlockBytes[0], common16(0xE2), effectcurve::kVector3Key))
        return false;
    const uint32_t kind = getChannelKind();
    if (!channelBlockFits()) return false;
    if (!bindEmitterBlock(emitterKind)) return false;
    // Pool sizes.
    mRecordSize = uint16_t(getParticleRecordSize(moveType));
    // The extension is the part of each record behind its fixed struct, sized from fields that
    // passed the checks above. Type 7 with three colours takes 8 x 3 = 24 bytes, rounded up to 32.
    uint64_t extension = 0;
    if (moveType == 16) extension = (uint64_t(effect->getCustomParticleSize(mpParticleBlock)) + 15) & ~uint64_t(15);
    if (oriented && particle32(424)) extension = sizeof(UvScroll);
    if (moveType == 5) extension = uvExtension;
    if (moveType == 10 && ((particle32(68) >> 8) & 0xF) == 1) extension = sizeof(SpotLightRecord);
    if (moveType == 7) extension = (8u * particle8(0x40) + 15) & ~15u;
    if (moveType == 15) extension = 32u * particle8(368);
    if (moveType == 6 && particle32(580)) extension = sizeof(UvScroll);
    if (moveType == 17) extension = strandExtensionBytes(particle8(418), particle8(419));
    if (moveType == 24 && particle8(128) == 1) extension = sizeof(GrassWindDirectionRecord);
    if (moveType == 24 && particle8(128) == 2) extension = 48u * particle8(129);
    // The word holds two byte fields and a top nibble, which together size the attached area; the
    // result is rounded up to 16 bytes.
    if (subtyped) {
        const uint32_t w = readSubtypeWord(nullptr);
        extension = (attachedAreaSize(w & 0xFF, (w >> 8) & 0xFF, w >> 28) + 15) & ~15u;
    }
    const uint64_t stride = mRecordSize + extension;
    // The stride is stored in 16 bits, so a larger one must be refused before the cast.
    if (stride > 0xFFFF) return false;
    mStride = uint16_t(stride);
    mEmitterStride = uint16_t(getEmitterRecordSize(emitterKind));
    // Curve channels take 16 bytes, float curve channels 8. The remaining kinds need only the
    // single float that birthParticle sets to 1.
    mChannelStride = (kind == 1 || kind == 2 || kind == 5 || kind == 6) ? 16 : (kind == 3 || kind == 4) ? 8 : 4;
    // Both bits, 0x80 and 0x04, must be set for the post-move records. Each has 48 bytes: a base
    // vector and two turned copies that updatePostMoveRecords writes in turn.
    const uint32_t blockFlags = particle16(0x02);
    const bool postMoveType = moveType <= 6 || moveType == 8 || moveType == 9 || (moveType >= 12 && moveType <= 23);
    mPostMoveStride = ((blockFlags & 0x84) == 0x84 && postMoveType) ? 48 : 0;
    // The loop's LOD mode is its owner's particle volume; one-shots never thin.
    const uint32_t lod = (mType & 0xF00) == 0x100 ? 2 : effect->getParticleVolume();
    mDrawConfig = (mDrawConfig & 0x0FFFFFFFu) | lod << 28;
    uint32_t count = common16(0x0C);
    // A reduced LOD shrinks the pool along with the emission: 100 records become 31 in mode 0 and
    // 56 in mode 1. That leaves a little more than the quarter and the half that thinEmission lets
    // through. Very small bursts keep the full pool.
    if (!(common32(0x08) & 0x4)) {
        const uint32_t sum = common16(0x78) + common16(0x7A);
        if (lod == 0 && sum > 3) count = count * 5 / 16;
        else if (lod == 1 && sum > 1) count = count * 9 / 16;
    }
    mCount = uint16_t(count);
    const uint64_t n = mCount;
    // The buffer holds four arrays in a row, each indexed by the particle's slot: particles,
    // emitter records, channel records padded to 16 bytes, and post-move records. Ten particles
    // with strides of 208, 64 and 4 put the emitters at 2080, the channels at 2720 and the end at
    // 2768.
    const uint64_t emitterOffset = n * mStride;
    const uint64_t channelOffset = n * (uint64_t(mStride) + mEmitterStride);
    const uint64_t channelEnd = channelOffset + ((n * mChannelStride + 15) & ~uint64_t(15));
    const uint64_t total = channelEnd + n * mPostMoveStride;
    // Tested on the 64-bit total, before the offsets are cut to 32 bits.
    if (total > kMaxBuffer) return false;
    mEmitterOffset = uint32_t(emitterOffset);
    mChannelOffset = uint32_t(channelOffset);
    // Offset 0 means that there are no post-move records; moveParticles tests for it.
    mPostMoveOffset = mPostMoveStride ? uint32_t(channelEnd) : 0;
    mBufferSize = uint32_t(total);
    return true;
}

// The emitter block's checks at bind, and the collision block it names.
bool cParticleGenerator::bindEmitterBlock(uint32_t emitterKind) {
    // The unit generator's bind uses this too, so it relies only on mType and the emitter block
    // being set.
    const uint32_t shape = getEmitterShape();
    if (mBlockBytes[3] < emitterBlockNeed(shape)) return false;
    if (shape == 5 && !curveFits(mpEmitterBlock, mBlockBytes[3], emitter32(112), effectcurve::kVector3Key)) return false;
    if (shape == 4) {
        if (!curveFits(mpEmitterBlock, mBlockBytes[3], emitter16(260), effectcurve::kFloatKey) ||
            !curveFits(mpEmitterBlock, mBlockBytes[3], emitter16(262), effectcurve::kFloatKey) ||
            !curveFits(mpEmitterBlock, mBlockBytes[3], emitter32(264), effectcurve::kVector3Key) ||
            !curveFits(mpEmitterBlock, mBlockBytes[3], emitter32(268), effectcurve::kVector3Key))
            return false;
    }
    // These shapes share three curve offsets with shapes 1 and 2 and add an integer curve at 66.
    if (shape >= 3 && shape <= 6) {
        if (!curveFits(mpEmitterBlock, mBlockBytes[3], emitter16(56), effectcurve::kAngleKey) ||
            !curveFits(mpEmitterBlock, mBlockBytes[3], emitter16(58), effectcurve::kFloatKey) ||
            !curveFits(mpEmitterBlock, mBlockBytes[3], emitter16(60), effectcurve::kFloatKey) ||
            !curveFits(mpEmitterBlock, mBlockBytes[3], emitter16(66), effectcurve::kIntKey))
            return false;
    }
    if (shape == 1 || shape == 2) {
        if (!curveFits(mpEmitterBlock, mBlockBytes[3], emitter16(56), effectcurve::kAngleKey) ||
            !curveFits(mpEmitterBlock, mBlockBytes[3], emitter16(58), effectcurve::kFloatKey) ||
            !curveFits(mpEmitterBlock, mBlockBytes[3], emitter16(60), effectcurve::kFloatKey))
            return false;
    }
    // Collision block of kinds 0-7: its fields reach byte 48.
    mpCollisionBlock = nullptr, mCollisionBytes = 0;
    if (emitterKind <= 7) {
        // The offset is relative to the emitter block, and 0 means no collision. The size kept is
        // what remains behind that offset, so the collision readers have bounds of their own.
        const uint32_t at = emitter16(6);
        if (at) {
            if (uint64_t(at) + 48 > mBlockBytes[3]) return false;
            mpCollisionBlock = mpEmitterBlock + at;
            mCollisionBytes = mBlockBytes[3] - at;
        }
    }
    return true;
}

// ---- pool ----

bool cParticleGenerator::setParticleBuffer(void* memory) {
    // Every record goes onto the free list in slot order and the active list is emptied. A null
    // buffer or a count of 0 leaves all lists empty and still succeeds; allocParticle then returns
    // null.
    cParticleManager::setParticleBuffer(memory);
    mpActiveHead = mpActiveTail = mpFreeHead = mpFreeTail = nullptr;
    releaseFreeOrder();
    if (!mpBuffer || !mCount) return true;
    ParticleHeader* prev = nullptr;
    for (uint32_t i = 0; i < mCount; ++i) {
        ParticleHeader* p = getParticle(i);
        // The slot number ties a record to its emitter, channel and post-move records and to the
        // free ring, so it must stay as set here for as long as the buffer is in use.
        p->mIndex = uint16_t(i);
        p->mFlags &= ~uint32_t(ParticleHeader::FLAG_ALIVE);
        p->mpPrev = prev;
        p->mpNext = nullptr;
        if (prev) prev->mpNext = p;
        prev = p;
    }
    mpFreeHead = getParticle(0);
    mpFreeTail = prev;
    // Without room for the ring the links alone serve.
    if (mCount > kFreeLookahead)
        if (KxAllocator* a = DTI.getAllocator())
            if ((mpFreeOrder = static_cast<uint16_t*>(a->alloc(mCount * uint32_t(sizeof(uint16_t)), 16)))) {
                // The ring starts in the same order as the links. From here on the entry at
                // mFreeOrderHead must name the record at mpFreeHead, and allocParticle and
                // freeParticle advance both together.
                for (uint32_t i = 0; i < mCount; ++i) mpFreeOrder[i] = uint16_t(i);
                mFreeOrderHead = 0;
                mFreeOrderCount = mCount;
            }
    return true;
}

void cParticleGenerator::releaseFreeOrder() {
    // Pointer and counters are cleared as well, so a second call does nothing; both the destructor
    // and setParticleBuffer rely on that.
    if (mpFreeOrder)
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpFreeOrder);
    mpFreeOrder = nullptr;
    mFreeOrderHead = mFreeOrderCount = 0;
}

// Takes the head of the free list and appends it to the active list, which therefore stays in
// birth order. Returns null when the pool is used up. The caller must give the record back with
// freeParticle if the birth fails.
ParticleHeader* cParticleGenerator::allocParticle(uint32_t serial) {
    ParticleHeader* p = mpFreeHead;
    if (!p) return nullptr;
    mpFreeHead = p->mpNext;
    // Reuse in release order hands out the record freed longest ago, cold in
    // a large pool, and the links find each one only through the one before,
    // so a burst would wait on its misses in turn. The ring of free indices
    // in the same order names records further on: their lines are asked for
    // now, several at once.
    if (mpFreeOrder) {
        // The ring's head moves on exactly when mpFreeHead does, wrapping at mCount.
        mFreeOrderHead = mFreeOrderHead + 1 == mCount ? 0 : mFreeOrderHead + 1;
        --mFreeOrderCount;
        // The count must exceed the lookahead, or the slot read would lie beyond the filled part
        // of the ring. One subtraction is enough to wrap, because head and lookahead are each
        // below mCount.
        if (mFreeOrderCount > kFreeLookahead) {
            uint32_t at = mFreeOrderHead + kFreeLookahead;
            if (at >= mCount) at -= mCount;
            // The header's link words and its driven unit, written below.
            const char* r = reinterpret_cast<const char*>(getParticle(mpFreeOrder[at]));
            __builtin_prefetch(r, 1);
            __builtin_prefetch(r + offsetof(ParticleHeader, mpUnit), 1);
        }
    }
    // Taking the last free record leaves the list empty, so the tail must go as well; freeParticle
    // looks at the tail to decide whether it starts a new list.
    if (mpFreeHead) mpFreeHead->mpPrev = nullptr;
    else mpFreeTail = nullptr;
    p->mpPrev = mpActiveTail;
    p->mpNext = nullptr;
    if (mpActiveTail) mpActiveTail->mpNext = p;
    else mpActiveHead = p;
    mpActiveTail = p;
    p->mSerial = uint16_t(serial);
    // Clears the random byte in bits 16-23 together with bits 24 and 27, and sets bits 25 and 26.
    // The low 16 bits stay as the record's last use left them until the move pass rewrites them.
    p->mFlags = (p->mFlags & ~(0x1000000u | 0xFF0000u | 0x8000000u)) | 0x2000000u | 0x4000000u;
    p->mAge = 0;
    // setParticleBuffer does not clear this pointer, and releaseDrivenUnit would act on whatever
    // it held.
    p->mpUnit = nullptr;
    p->mFlags2 = mInitParticleFlags2;
    return p;
}

// Marks the record dead and lets go of its unit. Only a new or active unit is killed; one in any
// other state is just forgotten. Both freeParticle and the destructor come through here.
void cParticleGenerator::releaseDrivenUnit(ParticleHeader* p) {
    p->mFlags &= ~uint32_t(ParticleHeader::FLAG_ALIVE);
    if (!p->mpUnit) return;
    const uint32_t s = p->mpUnit->getBeFlag();
    if (s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE) p->mpUnit->kill();
    p->mpUnit = nullptr;
}

// Moves a record from the active list to the tail of the free list and returns its former
// successor. Loops must go on from that return value, because mpNext has been rewritten by then.
// The record must be on the active list.
ParticleHeader* cParticleGenerator::freeParticle(ParticleHeader* p) {
    releaseDrivenUnit(p);
    ParticleHeader* next = p->mpNext;
    if (p->mpPrev) p->mpPrev->mpNext = next;
    else mpActiveHead = next;
    if (next) next->mpPrev = p->mpPrev;
    else mpActiveTail = p->mpPrev;
    // Appending at the tail while allocParticle takes from the head gives the longest rest before
    // a record is used again.
    p->mpPrev = mpFreeTail;
    p->mpNext = nullptr;
    if (mpFreeTail) mpFreeTail->mpNext = p;
    else mpFreeHead = p;
    mpFreeTail = p;
    if (mpFreeOrder) {
        // The slot behind the last filled one, wrapped once. Each slot number is in the ring at
        // most once, so the count cannot pass mCount and head plus count needs no second wrap.
        uint32_t at = mFreeOrderHead + mFreeOrderCount;
        if (at >= mCount) at -= mCount;
        mpFreeOrder[at] = p->mIndex;
        ++mFreeOrderCount;
    }
    return next;
}

// Steps to the next record whose slot number has none of the mask's low two bits set. Mask 0
// visits every record, 1 the even slots and 3 every fourth slot. The test is on the slot, not on
// the place in the list, and a null start gives null.
ParticleHeader* cParticleGenerator::findNextActiveParticle(const ParticleHeader* p, uint32_t mask) {
    ParticleHeader* n = p ? p->mpNext : nullptr;
    while (n && (n->mIndex & mask & 3)) n = n->mpNext;
    return n;
}

// ---- set-up ----

void cParticleGenerator::setupParameters() {
    cParticleManager::setupParameters();
    // Each of these values is a base plus a random share of a range. The draws come from stream A,
    // in the order scale, x, y, z.
    mScale = commonF(0x70) + effectRandomFloatA() * commonF(0x74);
    const float ex = commonF(0xB8) + effectRandomFloatA() * commonF(0xBC);
    const float ey = commonF(0xC0) + effectRandomFloatA() * commonF(0xC4);
    const float ez = commonF(0xC8) + effectRandomFloatA() * commonF(0xCC);
    mEmitterScale = {ex, ey, ez, 0.0f};
    // Kept as the starting value that allocParticle copies into every new record's mFlags2.
    mInitParticleFlags2 = (mpJoint && (mpJoint->mFlags & uEffectJoint::FLAG_MIRRORED)) ? 0x4000 : 0;
    mDivision = uint16_t(common16(0xD0));
    mVolumeKind = uint8_t(common8(0xA8));
    mDirectionMode = uint8_t(common8(0xA9));
    const uint32_t drawByte = common8(0x30);
    // The low half of the draw word: byte 0xAB in bits 0-7, then the two nibbles of the draw byte
    // in swapped order. A draw byte of 0x26 puts 2 in bits 8-11 and 6 in bits 12-15.
    mDrawConfig = (mDrawConfig & ~0xFFFFu) | common8(0xAB) | (drawByte >> 4) << 8 | (drawByte & 0xF) << 12;
    // Bits 8 and 9 must hold opposite values: each step flips both, and bit 8 picks which copy is
    // written. The low byte is filled further down from the emitter block.
    mStateFlags = (mStateFlags & ~0xFD00u) | 0x200;
    mEffectiveScale = 1.0f;
    mRandomByteBase = mRandomByteRange = 0;
    mDrawFlags = 0;
    mParentJointNo = 0;
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    if (set && (set->mpStrip || set->mpChildStrip) && mpJoint) {
        int32_t j = mpJoint->mJointNo;
        // A negative joint number falls back to the owner's parent joint, and to 0 if that is
        // negative too.
        if (j < 0) j = mpOwner ? mpOwner->mParentNo : -1;
        mParentJointNo = uint16_t(j < 0 ? 0 : j);
    }
    if (common16(0xE2)) mFlags |= STATE_PLACEMENT;
    std::memset(mEnvColor, 0, sizeof mEnvColor);
    mEnvIntensity = 0;
    mEnvColorBlend = mEnvIntensityBlend = 0;
    // The unit generator binds no particle block, so it skips the draw set-up.
    if (mpParticleBlock) {
        const uint32_t w18 = particle32(0x18);
        if (w18 & 0x10000) mStateFlags |= 0x400;
        if (mParticleFlags & 0x40000) mStateFlags |= 0x2000;
        if (mParticleFlags & 0x100000) mStateFlags |= 0x1000;
        if (mParticleFlags & 0x200000) mStateFlags |= 0x1800;
        if (mParticleOption) mDrawFlags |= 0x80;
        const bool omit = mpOwner && mpOwner->hasMode(uBaseEffect::MODE_TEXTURE_OMIT);
        if (!omit && set && set->mpTexture[2]) mDrawFlags |= 0x10000;
        // The render flags the owner reads from the block.
        if (mpOwner) mDrawFlags |= mpOwner->computeDrawState(mpParticleBlock);
        // Any first word other than 1 counts as the second sort of sub-block.
        if (const uint32_t sub = particle16(0x3C)) mDrawFlags |= particle32(sub) == 1 ? 0x20000000u : 0x40000000u;
        // Bit 0 of the halfword at 0x02 selects the second draw number of a move type, the one
        // draw sends to a faded routine where there is one.
        chooseDrawType(particle16(0x02) & 1);
    }
    const uint32_t e4 = emitter32(0x04);
    // Two nibbles of the emitter word change places on the way in: 0x2500 gives a low byte of
    // 0x52.
    mStateFlags = (mStateFlags & ~0xFFu) | ((e4 >> 12) & 0xF) | ((e4 >> 8) & 0xF) << 4;
    if (emitter32(0) & 0x10) mInitParticleFlags |= 0x200;
}

void cParticleGenerator::chooseDrawType(bool second) {
    // Bits 16-19, 20-23 and 24-27 start as 4, 6 and 6. A direction axis code of 6 means none, as
    // the test after the switch shows, and the move types that set no nibbles keep these values.
    mDrawConfig = (mDrawConfig & ~0x0FFF0000u) | 4u << 16 | 6u << 20 | 6u << 24;
    // The same nibble that allocateBuffers reads as the GPU context kind; when it is not 0 the GPU
    // draw numbers are chosen.
    const uint32_t g = (particle32(0x18) >> 4) & 0xF;
    // The orientation nibbles from a block word: rotation order, axis code
    // and (three nibbles) the direction axis code.
    const auto nibbles = [this](uint32_t at, bool three) {
        // A word of 0x213 has order 1, axis 3 and direction axis 2 and gives 0x02310000. With two
        // nibbles the direction axis keeps its earlier value.
        const uint32_t w = particle32(at);
        const uint32_t keep = three ? ~0x0FFF0000u : ~0x00FF0000u;
        mDrawConfig = (mDrawConfig & keep) | ((w >> 4) & 0xF) << 16 | (w & 0xF) << 20 | (three ? ((w >> 8) & 0xF) << 24 : 0u);
    };
    // The line kinds' shape words: kind 1 turns its point shape, 4 and 6 their line.
    const auto shapeNibbles = [&](uint32_t kind, uint32_t pointShape, uint32_t line) {
        // Kinds other than 1, 4 and 6 leave the default nibbles alone.
        if (kind == 1) nibbles(pointShape, true);
        else if (kind == 4 || kind == 6) nibbles(line, true);
    };
    // The rows: a rope's forces, an arc's bend.
    const auto rowNibbles = [&](uint32_t variant, uint32_t rope, uint32_t arc) {
        if (variant == 0) nibbles(rope, false);
        else if (variant == 1 || variant == 2) nibbles(arc, true);
    };
    // The numbers must agree with the cases in draw. Those without a case there, 46, 48, 49, 50
    // and kNoDraw, draw nothing; types 9, 10, 18 and 24 have their work done in updateAfterSteps.
    switch (getMoveType()) {
    case 0: mDrawType = g ? (second ? 43 : 21) : (second ? 23 : 0); break;
    case 1: {
        shapeNibbles(particle8(0x170), 0x210, 0x1E0);
        const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
        const bool model = set && set->getModel();
        // The GPU kind comes first, then a model or pattern animation selects the textured
        // ribbons, and what is left uses the ribbons that repeat by distance.
        mDrawType = g ? (second ? 44 : 22) : (model || getPatternAnim()) ? (second ? 24 : 1) : (second ? 34 : 12);
        if (!model) {
            // The distance ribbons' repeat: the texture's aspect x 256, turned with bit 12.
            const bool turned = (particle32(0x50) & 0x1000) != 0;
            mStateFlags = (mStateFlags & ~0x8000u) | (turned ? 0x8000u : 0u);
            // The inverse sizes give the texture's height over its width: for 512 by 256 texels
            // that is 0.5, stored as 128, and 512 when turned. A missing set or a ratio outside 16
            // bits stores 0.
            const float iw = set ? set->getInvWidth() : 0.0f, ih = set ? set->getInvHeight() : 0.0f;
            const float a = turned ? ih : iw, b = turned ? iw : ih;
            const float r = b != 0.0f ? 256.0f * a / b : 0.0f;
            mAspect = r >= 0.0f && r < 65536.0f ? uint16_t(r) : 0;
        }
        break;
    }
    case 3: shapeNibbles(particle8(0x170), 0x1E0, 0x1B0); mDrawType = second ? 26 : 3; break;
    case 4: shapeNibbles(particle8(0x50), 0xC0, 0x90); mDrawType = g ? (second ? 42 : 20) : (second ? 27 : 4); break;
    case 12: rowNibbles((particle32(0x174) >> 8) & 0xF, 0x1B4, 0x200); mDrawType = second ? 36 : 14; break;
    case 13: rowNibbles(particle32(0x170) >> 28, 0x184, 0x1D0); mDrawType = second ? 37 : 15; break;
    case 14: rowNibbles(particle32(0x50) >> 28, 0x64, 0xB0); mDrawType = second ? 38 : 16; break;
    case 2: case 17: case 18: case 21: case 23: {
        // Rotation order, axis code and direction axis code from one word.
        const uint32_t w = particle32(0x1A0);
        mDrawConfig = (mDrawConfig & ~0x0FFF0000u) | ((w >> 4) & 0xF) << 16 | (w & 0xF) << 20 | ((w >> 8) & 0xF) << 24;
        const uint32_t t = getMoveType();
        // With state bit 0x400 the particles drive units of their own, so nothing is drawn here;
        // type 5 follows the same rule.
        if (t == 21) mDrawType = (mStateFlags & 0x400) ? kNoDraw : second ? 35 : 13;
        else if (t == 17) mDrawType = second ? 39 : 17;
        else mDrawType = t == 18 ? 46 : t == 23 ? (second ? 33 : 11) : second ? 25 : 2;
        break;
    }
    case 5: mDrawType = (mStateFlags & 0x400) ? kNoDraw : second ? 28 : 5; break;
    case 6: {
        const uint32_t w = particle32(0x170);
        // Here order and direction axis come from bits 8-11 and 12-15 of the word, and the axis
        // code between them keeps its default of 6.
        mDrawConfig = (mDrawConfig & ~0x0F0F0000u) | ((w >> 8) & 0xF) << 16 | ((w >> 12) & 0xF) << 24;
        mDrawType = second ? 29 : 6;
        break;
    }
    case 7: {
        const uint32_t w = particle32(0x40);
        mDrawConfig = (mDrawConfig & ~0x00FF0000u) | ((w >> 12) & 0xF) << 16 | ((w >> 8) & 0xF) << 20;
        mDrawType = 7;
        break;
    }
    case 8: mDrawType = second ? 40 : 18; break;
    case 15: mDrawType = second ? 30 : 8; break;
    case 19: shapeNibbles(particle8(416), 448 + 96, 448 + 48); mDrawType = second ? 31 : 9; break;
    case 11: mDrawType = 50; break;
    case 9: mDrawType = 48; break;
    case 10: mDrawType = 49; break;
    case 16: mDrawType = 45; break;
    case 20: mDrawType = second ? 32 : 10; break;
    case 22: mDrawType = second ? 41 : 19; break;
    default: mDrawType = kNoDraw; break;
    }
    // moveParticles copies these starting flags into every live particle each step, so a direction
    // axis is known to the per-particle code through this bit.
    if (((mDrawConfig >> 24) & 0xF) != 6) mInitParticleFlags |= 0x4000;
    // updateFromEffect repeats this test every time it runs, so the two must stay alike.
    const bool own = mDrawType < 47 && mpParticleBlock && !(mpOwner && mpOwner->hasMode(uBaseEffect::MODE_VB_INVALID));
    mRandomByteBase = own ? uint8_t(particle8(0x16)) : 0;
    mRandomByteRange = own ? uint8_t(particle8(0x17)) : 0;
}

void cParticleGenerator::resetSequence() {
    cParticleManager::resetSequence();
    const uint32_t kind = getChannelKind();
    // Hold exists only for the channel kinds that have a curve word at 0x0C; for the others the
    // bit is cleared.
    const bool hold = (kind == 1 || kind == 2 || kind == 5 || kind == 6) && (channel32(0x0C) & 1);
    mType = hold ? (mType | TYPE_HOLD) : (mType & ~uint32_t(TYPE_HOLD));
    mStateFlags &= ~0x4000u;
}

void cParticleGenerator::restart() {
    cParticleManager::restart();
    resetSequence();
    // Every live record goes back to the free list, so the run starts again with a full pool.
    for (ParticleHeader* p = mpActiveHead; p;) p = freeParticle(p);
}

void cParticleGenerator::finish(bool force) {
    cParticleManager::finish(force);
    if (mModeFlags & 1) mFlags |= STATE_FINISH_EVENT;
    // Mode bit 2 turns an ordinary finish into a restart through state 6. A forced finish ignores
    // it and goes to state 5, which emits nothing more. Live particles are not freed here.
    if ((mModeFlags & 2) && !force) {
        mEmitState = 6;
    } else {
        mFlags |= STATE_FINISHING | STATE_RUNNING;
        mEmitState = 5;
    }
}

void cParticleGenerator::updateFromEffect(float fraction) {
    cParticleManager::updateFromEffect(fraction);
    if (const sEffect* e = IEffect()) mForce = e->mForceVec;
    // Worked out again because the owner's MODE_VB_INVALID bit can have changed since set-up.
    const bool own = mDrawType < 47 && mpParticleBlock && !(mpOwner && mpOwner->hasMode(uBaseEffect::MODE_VB_INVALID));
    mRandomByteBase = own ? uint8_t(particle8(0x16)) : 0;
    mRandomByteRange = own ? uint8_t(particle8(0x17)) : 0;
}

bool cParticleGenerator::allocateBuffers() {
    // The scratch space that draw will need. It is not allocated here; the owner is told the
    // largest size among its generators further down.
    uint64_t work = 0;
    // Line move types: c points after m subdivisions, d the control points behind them.
    uint32_t linePoints = 0;
    {
        const uint32_t t = getMoveType();
        if (t == 1 || t == 3 || t == 4 || (t >= 12 && t <= 14)) {
            // The point count per particle and the subdivisions of each segment. Five points with
            // three subdivisions make 5 + 4 x 3 = 17 line points, plus 16 bytes for each of the
            // five control points behind them.
            const uint32_t n = (readSubtypeWord(nullptr) >> 8) & 0xFF;
            const uint32_t m = (t == 1 || t == 12) ? (particle32(0x174) >> 12) & 0xF
                               : (t == 3 || t == 13) ? particle32(0x174) & 0xF : particle32(0x54) & 0xF;
            linePoints = n && m ? n + (n - 1) * m : n;
            work = m ? 16u * n : 0;
        }
    }
    if (getMoveType() == 6) work = shapeWorkSize();
    if (getMoveType() == 15) work = stripWorkSize(particle8(368), (particle32(368) >> 20) & 0xFF);
    if (getMoveType() == 19) work = 16u * particle8(417);
    if (getMoveType() == 17) work = strandGridBytes(particle8(418), particle8(419));
    if (getMoveType() == 16 && mpOwner) work = (uint64_t(mpOwner->getCustomGeneratorSize(mpParticleBlock)) + 15) & ~15ull;
    const uint32_t gpu = (particle32(0x18) >> 4) & 0xF;
    if (gpu) {
        sGpuParticle* s = IGpuParticle();
        // Context kind 2 is counted in line points rather than in particles, so its capacity is
        // the product of the two.
        const uint32_t capacity = gpu == 2 ? mCount * linePoints : mCount;
        mpGpuContext = s ? s->createContext(gpu, capacity) : nullptr;
        if (!mpGpuContext) {
            // The mode bit lets the owner tell this failure from the one for scratch space below.
            if (mpOwner) mpOwner->mMode |= uBaseEffect::MODE_FAIL_GPU;
            return false;
        }
    }
    // Line points on the GPU path take 32 bytes each, the others 64. The 17 points above come to
    // 80 + 17 x 64 = 1168 bytes without a GPU context.
    if (linePoints) work += uint64_t(linePoints) * (gpu ? 32 : 64);
    uint32_t size = 0;
    const bool direction = particle16(0x02) & 0x40;
    // Three vectors: the untransformed direction and its transformed copies for two steps.
    if (direction) size += 48;
    // A path table no allocation could hold fails here, before any sum wraps.
    const uint64_t workWanted = getEmitterWorkSize();
    if (workWanted > 0x4000000u) return false;
    const uint32_t workBytes = uint32_t(workWanted);
    size += workBytes;
    const uint32_t patternBytes = patternRecordBytes();
    size += patternBytes;
    if (size) {
        KxAllocator* a = DTI.getAllocator();
        // One zeroed allocation serves three users in a fixed order: direction, emitter work,
        // pattern records. An absent part takes no room, so the offsets below must add up in the
        // same order as the sizes above.
        mpExtra = a ? a->alloc(size, 16) : nullptr;
        if (!mpExtra) return false;
        std::memset(mpExtra, 0, size);
        if (direction) {
            mpDirection = static_cast<vector4*>(mpExtra);
            vector3 base = {};
            // Without the sub-block the direction is the zero vector and stays so under the
            // transform.
            if (const uint32_t sub = particle16(0x3E)) {
                const uint32_t w = particle32(sub);
                const vector3 a3 = {particleF(sub + 4), particleF(sub + 8), particleF(sub + 12), 0.0f};
                rotateAxisVector(base, a3, (w >> 12) & 0xF, (w >> 8) & 0xF);
            }
            mpDirection[0] = {base.x, base.y, base.z, 0.0f};
            const matrix44& m = mpJoint ? mpJoint->mMatrix : kIdentityMatrix;
            const vector3 r = transformVector(base, m);
            // Both copies are filled, so the first step finds a valid one for the step before it.
            mpDirection[1] = mpDirection[2] = {r.x, r.y, r.z, 0.0f};
        }
        if (workBytes) {
            mpEmitterWork = static_cast<uint8_t*>(mpExtra) + (direction ? 48 : 0);
            fillEmitterWork();
        }
        if (patternBytes)
            allocatePatternRecords(static_cast<uint8_t*>(mpExtra) + (direction ? 48 : 0) + workBytes, patternBytes);
    }
    mExtraSize = size;
    if (mpOwner) {
        // The owner keeps a maximum, not a sum. The limit is tested against that maximum, so a
        // larger need noted earlier makes this call fail too.
        if (work > mpOwner->mDrawWorkSize) mpOwner->mDrawWorkSize = uint32_t(work);
        const sEffect* e = IEffect();
        const uint32_t limit = e ? e->mTempBuffSize : 0;
        if (mpOwner->mDrawWorkSize > limit) {
            mpOwner->mMode |= uBaseEffect::MODE_FAIL_WORK;
            return false;
        }
    }
    return true;
}

// ---- frame ----

void cParticleGenerator::prepareFrame() {
    // The owner's particle scale times the random scale drawn in setupParameters.
    float s = (mpOwner ? mpOwner->mParticleScale : 1.0f) * mScale;
    const vector3 d = mpOwner ? mpOwner->mParticle3DScale : vector3{1.0f, 1.0f, 1.0f, 0.0f};
    float x = d.x * s, y = d.y * s, z = d.z * s;
    // In scale mode 0 the joint's world scale applies per axis, while the single effective scale
    // takes the mean: a joint scale of 1, 2, 3 with s 2 gives axes 2, 4, 6 and an effective scale
    // of 4.
    if (mpJoint && mpJoint->getScaleMode() == 0) {
        const vector3& w = mpJoint->mWorldScale;
        x *= w.x, y *= w.y, z *= w.z;
        s = (w.x + w.y + w.z) * 0.33333334f * s;
    }
    mEffectiveScale = s;
    const matrix44& j = mpJoint ? mpJoint->mMatrix : kIdentityMatrix;
    // With state bit 0x1000 the particles ignore the joint's rotation, but the translation row is
    // still taken from the joint.
    const matrix44& rows = (mStateFlags & 0x1000) ? kIdentityMatrix : j;
    const float k[3] = {x, y, z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) mMatrix.m[r][c] = rows.m[r][c] * k[r];
    for (int c = 0; c < 4; ++c) mMatrix.m[3][c] = j.m[3][c];
    mAxisScale = {x, y, z, 0.0f};
    const uint32_t cull = updateCulling();
    // Results 2 and 3 end the emission, and 3 also removes the live particles. Every step asks for
    // its count after this call, so a forced finish already stops the births of the same frame.
    if (cull == 2 || cull == 3) finish(true);
    if (cull == 3)
        for (ParticleHeader* p = mpActiveHead; p;) p = freeParticle(p);
    // Environment colour from the zone the joint stands in.
    if ((mType & 0xF000000u) && (mFlags & STATE_ENV_PENDING) && sZone::get()) {
        const vector3 at = {j.m[3][0], j.m[3][1], j.m[3][2], 0.0f};
        const auto* c = static_cast<const cZCEffectColorIntensity*>(
            sZone::get()->findContents("Effect", &cZCEffectColorIntensity::DTI, at));
        // With no colour volume at this point everything is zeroed and the pending flag stays set,
        // so the search runs again next frame. Once a volume is found, the flag is cleared and the
        // values stay.
        if (!c) {
            std::memset(mEnvColor, 0, sizeof mEnvColor);
            mEnvIntensity = 0;
            mEnvColorBlend = mEnvIntensityBlend = 0;
        } else {
            mEnvColorBlend = uint16_t(effectTruncate(c->mColorBlend * 256.0f));
            mEnvIntensityBlend = uint16_t(effectTruncate(c->mIntensityBlend * 256.0f));
            for (int i = 0; i < 4; ++i) mEnvColor[i] = uint16_t(c->mColor[i] * mEnvColorBlend);
            // Both factors are in 256ths, so the product has 16 fractional bits: intensity 0.5
            // with full blend gives 128 x 256 = 32768.
            mEnvIntensity = uint32_t(effectTruncate(c->mIntensity * 256.0f)) * mEnvIntensityBlend;
            mFlags &= ~uint32_t(STATE_ENV_PENDING);
        }
    }
}

// Shifts the matrix and both position copies of each live particle, so the move appears as no
// motion between steps. Free records are left alone.
void cParticleGenerator::translate(const vector3& o) {
    mMatrix.m[3][0] += o.x, mMatrix.m[3][1] += o.y, mMatrix.m[3][2] += o.z;
    if (!mpParticleBlock) return;
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext)
        for (vector4& v : p->mPos) v.x += o.x, v.y += o.y, v.z += o.z;
}

// The one-shot step: at most one particle, born at the start of the frame. If its birth fails, the
// record goes straight back to the pool.
bool cParticleGenerator::step() {
    mStateFlags ^= 0x300;
    prepareFrame();
    if (mpEmitterWork) updateEmitterSource(false);
    const uint32_t n = getEmitCount();
    if (n) {
        if (ParticleHeader* p = allocParticle(0))
            if (!birthParticle(p, 0.0f)) freeParticle(p);
    }
    return endStep();
}

// The step after the births: the direction copy, the move pass, the events
// cleared and the end test.
bool cParticleGenerator::endStep() {
    // Bit 8 was flipped at the start of the step, so this writes the copy that is now current and
    // leaves the previous step's in the other slot.
    if (mpDirection) {
        const vector3 b = {mpDirection[0].x, mpDirection[0].y, mpDirection[0].z, 0.0f};
        const vector3 r = transformVector(b, mpJoint ? mpJoint->mMatrix : kIdentityMatrix);
        mpDirection[1 + ((mStateFlags >> 8) & 1)] = {r.x, r.y, r.z, 0.0f};
    }
    // Runs after the births, so new particles get their first move in the step that made them.
    moveParticles();
    return endStepEvents(mMoveCount);
}

bool cParticleLoopGenerator::step() {
    mStateFlags ^= 0x300;
    prepareFrame();
    if (mpEmitterWork) updateEmitterSource(false);
    const uint32_t n = getEmitCount();
    if (n) {
        const float inv = 1.0f / float(n);
        for (uint32_t i = 0; i < n; ++i) {
            // The serial is shared by a whole burst frame with loop flag 2; otherwise it numbers
            // the successful births.
            ParticleHeader* p = allocParticle((mLoopFlags & 2) ? mBurstFrames : mEmitted);
            // An empty pool ends the burst: the births left in this frame are dropped, not put
            // off.
            if (!p) break;
            if (birthParticle(p, float(i) * inv)) ++mEmitted;
            else freeParticle(p);
        }
        ++mBurstFrames;
    }
    return endStep();
}

// After the steps: pattern records, trails, hook particles, the synchro
// units of model particles and the screen filters' requests.
void cParticleGenerator::updateAfterSteps() {
    const uint32_t t = getMoveType();
    // Pattern records are updated even when no particle is alive or the generator is not running;
    // everything below needs both.
    if (t >= 12 && t <= 14) updatePatternRecords();
    if (!mpActiveHead || !(mFlags & STATE_RUNNING)) return;
    if (t == 15) followTrailPoints();
    if (t == 16) callCustomUpdate();
    if (t == 5) updateSynchroModels();
    if (t == 9) requestScreenFilters();
    if (t == 10) updateSynchroLights();
    if (t == 21) updateSynchroLightShafts();
    if (t == 18) updateSynchroAdhesions();
    if (t == 24) updateSynchroGrassWinds();
}

void cParticleGenerator::draw(cDraw* context, void* work) {
    // work is scratch memory, and its size has to cover what allocateBuffers reported to the
    // owner. It goes only to the routines that build lines, grids or shapes, and to the owner's
    // hook.
    if (!mpActiveHead || isCulledForDraw(context)) return;
    switch (mDrawType) {
    case 0: drawSprites(context); break;
    case 1: drawTexturedRibbons(context, work); break;
    case 2: drawBillboards(context); break;
    case 3: drawTexturedLines(context, work); break;
    case 4: drawColorLines(context, work); break;
    case 8: drawStrips(context, work); break;
    case 30: drawStripsFaded(context, work); break;
    case 9: drawSpriteChains(context, work); break;
    case 17: drawStripGrids(context, work); break;
    case 39: drawStripGridsFaded(context, work); break;
    case 31: drawSpriteChainsFaded(context, work); break;
    case 12: drawRibbons(context, work); break;
    case 14: drawStripRibbons(context, work); break;
    case 15: drawStripTexturedLines(context, work); break;
    case 16: drawStripColorLines(context, work); break;
    case 24: drawTexturedRibbonsFaded(context, work); break;
    case 26: drawTexturedLinesFaded(context, work); break;
    case 27: drawColorLinesFaded(context, work); break;
    case 34: drawRibbonsFaded(context, work); break;
    case 36: drawStripRibbonsFaded(context, work); break;
    case 37: drawStripTexturedLinesFaded(context, work); break;
    case 38: drawStripColorLinesFaded(context, work); break;
    case 5: drawModelParticles(context); break;
    case 6: drawSubtypedShape(context, work); break;
    case 29: drawSubtypedShapeFaded(context, work); break;
    case 7: drawLensFlares(context); break;
    case 10: drawPatternSprites(context); break;
    case 11: drawAxisScaledBillboards(context); break;
    case 13: drawSpriteTrails(context); break;
    case 18: drawGpuPointSprites(context); break;
    case 19: drawGpuPoints(context); break;
    case 20: drawGpuLines(context, work); break;
    case 22: drawGpuStrips(context, work); break;
    case 44: drawGpuStripsFaded(context, work); break;
    case 21: drawGpuSprites(context); break;
    case 23: drawSpritesFaded(context); break;
    case 25: drawBillboardsFaded(context); break;
    case 28: drawModelParticlesFaded(context); break;
    case 32: drawPatternSpritesFaded(context); break;
    case 33: drawAxisScaledBillboardsFaded(context); break;
    case 35: drawSpriteTrailsFaded(context); break;
    case 40: drawGpuPointSpritesFaded(context); break;
    case 41: drawGpuPointsFaded(context); break;
    case 42: drawGpuLinesFaded(context, work); break;
    case 43: drawGpuSpritesFaded(context); break;
    case 45:
        if (mpOwner) mpOwner->drawCustomParticles(this, context, work);
        break;
    default: break;
    }
}

// ---- emission ----

// State 6 of both machines: draw the restart wait and wait again.
uint32_t cParticleGenerator::restartWait() {
    // A new wait is drawn and the machine goes back to state 1, so start sound and emission follow
    // again when it runs out. The age goes on counting.
    const uint16_t pair[2] = {uint16_t(common16(0xDC)), uint16_t(common16(0xDE))};
    mWait = uint16_t(pickRandomInRange(pair, effectRandomIntA()));
    ++mAge;
    mEmitState = 1;
    return 0;
}

uint32_t cParticleGenerator::getEmitCount() {
    // The one-shot machine: 0 set-up, 1 start wait, 3 the single emission, 5 finished, 6 restart.
    // The cases fall through, so without a wait the first call already emits; with a wait of 2 the
    // third call does.
    switch (mEmitState) {
    case 0:
        mAge = 0;
        mWait = mpJoint ? mpJoint->mStartWait : 0;
        mEmitState = 1;
        [[fallthrough]];
    case 1:
        if (mWait) {
            --mWait;
            return 0;
        }
        startSound();
        mEmitState = 3;
        [[fallthrough]];
    case 3:
        // finish comes before the return and picks the next state: 6 when mode bit 2 asks for a
        // repeat, else 5. Either way the next call cannot emit again at once.
        finish(false);
        ++mAge;
        return 1;
    case 5: ++mAge; return 0;
    case 6: return restartWait();
    default: return 0;
    }
}

void cParticleLoopGenerator::setupParameters() {
    cParticleGenerator::setupParameters();
    // A curve offset other than 0 replaces the random count per frame. The seed is drawn once
    // here, and again for each burst if mode flag 0x200 is set.
    if (common16(0xE0)) {
        mFlags |= STATE_COUNT_CURVE;
        mCurveSeed = effectRandomIntA();
    }
    // Bit 0 of the byte becomes loop flag 2, which makes the births of one frame share a serial.
    mLoopFlags = (mLoopFlags & ~2u) | (common8(0xAA) & 1) << 1;
}

void cParticleLoopGenerator::resetSequence() {
    cParticleGenerator::resetSequence();
    // With a negative step the length starts at the top of its range and shrinks. Base 10, range 5
    // and step -1 give 15, 14 and so on down to 10.
    mBurstAccum = commonF(0x88) < 0.0f ? float(common16(0x82)) : 0.0f;
    mPauseAccum = commonF(0x8C) < 0.0f ? float(common16(0x86)) : 0.0f;
}

void cParticleLoopGenerator::restart() {
    // Only the sequence starts over: unlike the plain generator's restart, this one frees no live
    // particles.
    cParticleGenerator::resetSequence();
    resetSequence();
}

namespace {

// The burst or pause length from (base, range, step) and its accumulator.
uint16_t stepLength(uint32_t base, uint32_t range, float step, float& accum, uint32_t draw) {
    // Step 0 means a random length. Otherwise the length moves by step each time and sticks at the
    // end it reaches, since the accumulator stops changing there: base 10, range 5 and step 2 give
    // 10, 12, 14, 15, 15.
    if (step == 0.0f) {
        const uint16_t pair[2] = {uint16_t(base), uint16_t(range)};
        return uint16_t(pickRandomInRange(pair, draw));
    }
    const float x = accum + float(base);
    const int32_t n = effectTruncate(x);
    if (n < int32_t(base)) return uint16_t(base);
    if (n > int32_t(base + range)) return uint16_t(base + range);
    accum += step;
    return uint16_t(n);
}

} // namespace

void cParticleLoopGenerator::setBurstLength() {
    const float step = commonF(0x88);
    // A random number is drawn only when it is used, so stepped lengths leave stream A untouched.
    const uint32_t draw = step == 0.0f ? effectRandomIntA() : 0;
    mWait = stepLength(common16(0x80), common16(0x82), step, mBurstAccum, draw);
}

bool cParticleLoopGenerator::setPauseLength() {
    const float step = commonF(0x8C);
    const uint32_t draw = step == 0.0f ? effectRandomIntA() : 0;
    mWait = stepLength(common16(0x84), common16(0x86), step, mPauseAccum, draw);
    // False tells getEmitCount that there is no pause and the next burst follows directly.
    return mWait != 0;
}

// Lowers the count to about a quarter in LOD mode 0 and a half in mode 1; higher modes pass it on.
// Small counts are thinned by skipping frames, larger ones by dividing and handing the remainder
// to a later frame.
uint32_t cParticleLoopGenerator::thinEmission(uint32_t n) {
    const uint32_t mode = getLodMode();
    if (mode > 1) return n;
    // A skipped frame swallows its whole count, whatever its size.
    if (mLodSkip) {
        --mLodSkip;
        return 0;
    }
    const uint32_t d = mode == 0 ? 4 : 2;
    // Too few to divide: one is emitted and the following frames are skipped. One per frame in
    // mode 0 gives 1, 0, 0, 1 and so on, and in mode 1 every other frame.
    if (n < d) {
        if (n == 0) return 0;
        if (mode == 0) mLodSkip = uint8_t(3 - n);
        else mLodSkip = 1;
        return 1;
    }
    // A steady 6 per frame in mode 0 first gives 1 and carries 2, then gives 1 + 2 = 3 and carries
    // nothing, so 1 and 3 alternate.
    if (mLodCarry) {
        const uint32_t r = n / d + mLodCarry;
        mLodCarry = 0;
        return r;
    }
    mLodCarry = uint8_t(n % d);
    return n / d;
}

uint32_t cParticleLoopGenerator::getEmitCount() {
    // The loop machine: 0 set-up, 1 start wait, 2 new burst, 3 emitting, 4 pause, 5 finished, 6
    // restart. Falling through from 0 to 3 lets a burst begin in the very frame its wait ends.
    switch (mEmitState) {
    case 0:
        mAge = mBurstFrames = mEmitted = 0;
        mWait = mpJoint ? mpJoint->mStartWait : 0;
        mLodSkip = mLodCarry = 0;
        mEmitState = 1;
        [[fallthrough]];
    case 1: {
        if (mWait) {
            --mWait;
            return 0;
        }
        startSound();
        const uint16_t pair[2] = {uint16_t(common16(0x7C)), uint16_t(common16(0x7E))};
        // The number of bursts to run. A draw of 0 means no limit, since the tests below count
        // down only a value that is not 0.
        mRepeat = uint16_t(pickRandomInRange(pair, effectRandomIntA()));
        mEmitState = 2;
    }
        [[fallthrough]];
    case 2:
        setBurstLength();
        if ((mFlags & STATE_COUNT_CURVE) && (mModeFlags & 0x200)) mCurveSeed = effectRandomIntA();
        mEmitState = 3;
        [[fallthrough]];
    case 3: {
        // Until the running flag is set the burst holds still: neither its length nor the age
        // advances.
        if (!(mFlags & STATE_RUNNING)) return 0;
        uint32_t count;
        if (mFlags & STATE_COUNT_CURVE) {
            const uint8_t* curve = commonCurve(common16(0xE0));
            // The curve is read at the owner's time for this age, or at the age itself without an
            // owner. A negative result counts as 0.
            const int32_t v = curve ? cEffectCurve::evalInt(curve, mpOwner ? mpOwner->getCurveTime(curve, mAge) : mAge,
                                                           mCurveSeed)
                                    : 0;
            count = v < 0 ? 0 : uint32_t(v);
        } else {
            const uint16_t pair[2] = {uint16_t(common16(0x78)), uint16_t(common16(0x7A))};
            count = pickRandomInRange(pair, effectRandomIntA());
        }
        if (!(mModeFlags & 4)) count = thinEmission(count);
        // A burst of 0 frames wraps to 65536 frames, as it always has.
        --mWait;
        // On the burst's last frame a pause comes first; the repeat count is then lowered at the
        // end of that pause. Without a pause it is lowered here. So each burst counts once, and
        // the last one still plays its pause before finishing.
        if (mWait == 0) {
            if (setPauseLength()) {
                ++mAge;
                mEmitState = 4;
                return count;
            }
            if (mRepeat) {
                if (--mRepeat == 0) {
                    finish(false);
                    ++mAge;
                    return count;
                }
            }
            mEmitState = 2;
        }
        ++mAge;
        return count;
    }
    case 4:
        // The frame that brings the wait to 0 still emits nothing; the next burst starts one frame
        // later. A pause of 3 is therefore three empty frames.
        --mWait;
        if (mWait == 0) {
            if (mRepeat && --mRepeat == 0) {
                finish(false);
                ++mAge;
                return 0;
            }
            mEmitState = 2;
        }
        ++mAge;
        return 0;
    case 5: ++mAge; return 0;
    case 6: return restartWait();
    default: return 0;
    }
}

// ---- birth and move dispatch ----

bool cParticleGenerator::birthParticle(ParticleHeader* p, float fraction) {
    // The order matters: the emitter record is set up before the shape places the particle, and
    // the channel rate must be in info before the move type's own set-up reads it. False hands the
    // record back to the caller, which must free it.
    ParticleBirthInfo info = {};
    info.mChannel = 1.0f;
    auto* e = static_cast<ParticleEmitterRecord*>(getEmitterRecord(p));
    if (!initBirth(p, e, &info, fraction)) return false;
    initEmitterRecord(e);
    placeByShape(p, e, &info);
    void* channel = getChannelRecord(p);
    const uint32_t kind = getChannelKind();
    if (kind >= 1 && kind <= 6) initChannel(p, channel);
    else *static_cast<float*>(channel) = 1.0f;
    // Each channel record begins with its current rate as a float. Squaring works through the
    // reference, so the stored rate changes too: 0.5 becomes 0.25 in both the record and info.
    float& rate = *static_cast<float*>(channel);
    if (mType & TYPE_SQUARE) rate *= rate;
    info.mChannel = rate;
    // The types grouped here must match the switch in moveParticles, since a record set up as one
    // struct is moved as the same one.
    switch (getMoveType()) {
    case 0: initSpriteParticle(p, &info); break;
    case 1: case 12: initExtentSubtypedParticle(p, &info); break;
    case 3: case 13: initPatternSubtypedParticle(p, &info); break;
    case 4: case 14: initPlainSubtypedParticle(p, &info); break;
    case 2: initOrientedParticle(p, &info); break;
    case 6: initShapeParticle(p, &info); break;
    case 5: initModelPrimitiveParticle(p, &info); break;
    case 7: initMultiColorParticle(p, &info); break;
    case 18: initAdhesionParticle(p, &info); break;
    case 23: initAxisScaledParticle(p, &info); break;
    case 20: initRectParticle(p, &info); break;
    case 21: initDirectedParticle(p, &info); break;
    case 8: initSimpleSpriteParticle(p, &info); break;
    case 11: initRampParticle(p, &info); break;
    case 9: initFilterParticle(p, &info); break;
    case 10: initLightParticle(p, &info); break;
    case 15: initTrailParticle(p, &info); break;
    case 19: initSubtypedParticle(p, &info); break;
    case 16: initHookParticle(p, &info); break;
    case 22: initColorPoint(p, &info); break;
    case 17: initStrandParticle(p, &info); break;
    case 24: initGrassWindParticle(p, &info); break;
    default: break;
    }
    if (mDrawType < 47) {
        // The random byte is taken modulo the range itself.
        const uint32_t b = mRandomByteRange ? mRandomByteBase + effectRandomIntB() % mRandomByteRange : mRandomByteBase;
        // Only 8 bits are kept, so a sum past 255 wraps: base 250 with a draw of 10 stores 4.
        p->mFlags = (p->mFlags & ~0xFF0000u) | (b & 0xFF) << 16;
    }
    // A set-up routine can refuse its particle by clearing the alive flag.
    return (p->mFlags & ParticleHeader::FLAG_ALIVE) != 0;
}

// The emitter birth and the emitter update of the shape built so far.
void cParticleGenerator::placeByShape(ParticleHeader* p, ParticleEmitterRecord* e, const ParticleBirthInfo* info) {
    // Each shape that is placed here has its partner in advanceByShape, and both work on the same
    // emitter record. Shapes from 12 up leave the particle where initBirth put it.
    switch (getEmitterShape()) {
    case 0: placeAttached(p, e, info); break;
    case 1: case 2: case 9: case 10: placeFlight(p, e, getEmitterShape()); break;
    case 3: case 6: placeOnPath(p, e, info); break;
    case 4: placeOnChain(p, e, info); break;
    case 5: placeWithOffset(p, e, info); break;
    case 7: placeByEffect(p, e, info); break;
    case 8: case 11: placeSwing(p, e, getEmitterShape()); break;
    default: break;
    }
}

bool cParticleGenerator::advanceByShape(ParticleHeader* p, ParticleEmitterRecord* e, bool withoutRoutine) {
    const uint32_t shape = getEmitterShape();
    // Shapes 3, 5 and 6 share one update though two routines place them. For shapes without a case
    // the caller chooses the answer: moveParticles passes true to keep the record, the unit
    // generator false to end it.
    switch (shape) {
    case 0: return advanceAttached(p, e, 0);
    case 1: case 2: case 9: case 10: return advanceFlight(p, e, shape);
    case 3: case 5: case 6: return advanceOnPath(p, e, 0);
    case 4: return advanceOnChain(p, e, 0);
    case 7: return advanceByEffect(p, e, 0);
    case 8: case 11: return advanceSwing(p, e, shape);
    default: return withoutRoutine;
    }
}

void cParticleGenerator::moveParticles() {
    // Reset before the early return, because endStep hands the count on even when nothing has
    // moved.
    mMoveCount = 0;
    if (!(mFlags & STATE_RUNNING) || !mpActiveHead) return;
    const uint32_t shape = getEmitterShape();
    // Shapes above 11 skip this loop, so their records are neither aged nor flipped here.
    if (shape <= 11) {
        for (ParticleHeader* p = mpActiveHead; p;) {
            // Flip the copies: the new current starts as the previous one.
            p->mFlags ^= ParticleHeader::FLAG_NEWEST | ParticleHeader::FLAG_OLDER;
            p->mPos[p->newest()] = p->mPos[p->older()];
            ++p->mAge;
            // The low 16 flag bits are rebuilt every step, so what a routine sets there lasts one
            // step; the random byte and the copy bits above them survive.
            p->mFlags = (p->mFlags & 0xFFFF0000u) | mInitParticleFlags;
            auto* e = static_cast<ParticleEmitterRecord*>(getEmitterRecord(p));
            const bool keep = advanceByShape(p, e, true);
            // Advances through the return value, because a freed record's mpNext already belongs
            // to the free list.
            p = keep ? p->mpNext : freeParticle(p);
        }
    }
    // Each stage looks at the list again, since the one before may have freed the last particle.
    if (mpActiveHead) moveChannels();
    if (mpActiveHead) {
        switch (getMoveType()) {
        case 0: moveSpriteParticles(); break;
        case 1: case 12: moveExtentSubtypedParticles(); break;
        case 3: case 13: movePatternSubtypedParticles(); break;
        case 4: case 14: movePlainSubtypedParticles(); break;
        case 2: moveOrientedParticles(); break;
        case 5: moveModelPrimitiveParticles(); break;
        case 6: moveShapeParticles(); break;
        case 7: moveMultiColorParticles(); break;
        case 18: moveAdhesionParticles(); break;
        case 23: moveAxisScaledParticles(); break;
        case 20: moveRectParticles(); break;
        case 21: moveDirectedParticles(); break;
        case 8: moveSimpleSpriteParticles(); break;
        case 9: moveFilterParticles(); break;
        case 10: moveLightParticles(); break;
        case 11: moveRampParticles(); break;
        case 15: moveTrailParticles(); break;
        case 19: moveSubtypedParticles(); break;
        case 16: moveHookParticles(); break;
        case 22: moveColorPoints(); break;
        case 17: moveStrandParticles(); break;
        case 24: moveGrassWindParticles(); break;
        default: break;
        }
    }
    // Comes last, so the vectors are turned by the matrices of the newly moved particles.
    if (mPostMoveOffset && mpActiveHead) updatePostMoveRecords();
}

void cParticleGenerator::updatePostMoveRecords() {
    // Oriented particles turn the vector by their own matrix, the rest by the joint's rows.
    const matrix44& joint = mpJoint ? mpJoint->mMatrix : kIdentityMatrix;
    const uint32_t type = getMoveType();
    const bool byAngle = type == 2 || type == 18 || type == 23;
    const bool oriented = byAngle || type == 5 || type == 6 || type == 17;
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        auto* r = reinterpret_cast<vector4*>(mpBuffer + mPostMoveOffset + size_t(p->mIndex) * mPostMoveStride);
        // Filled only for the types counted as oriented above. That test and this chain must list
        // the same types, or an unset matrix would be used.
        matrix44 own;
        if (type == 17) strandParticleMatrix(own, p, p->newest());
        else if (byAngle) orientedParticleMatrix(own, p, p->newest());
        else if (type == 5) modelPrimitiveMatrix(own, p, p->newest());
        else if (type == 6) shapeParticleMatrix(own, p, p->newest());
        const vector3 v = transformVector({r[0].x, r[0].y, r[0].z, 0.0f}, oriented ? own : joint);
        // Entry 0 keeps the base vector; the result goes into entry 1 or 2 by the particle's
        // current copy, and the other entry still holds the step before.
        r[1 + p->newest()] = {v.x, v.y, v.z, 0.0f};
    }
}
