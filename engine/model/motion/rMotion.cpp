/*
 * Reads a motion file into one block, checks it and hands out cursors on its tracks. load
 * validates each track record before it stores the block, so getTrack and bindCursor can work on
 * the raw bytes without checking offsets again. Cursors and track pointers refer into that block
 * and end with unload or the next load.
 */
#include "engine/model/motion/rMotion.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxStream.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rMotion, cResource)

rMotion::rMotion() { mAttr = 18; }

rMotion::~rMotion() { unload(); }

const char* rMotion::getExtension() { return "mot"; }

bool rMotion::save(KxStream*) { return false; }

void rMotion::unload() {
    if (mpData)
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpData);
    mpData = nullptr;
    mDataSize = 0;
    mTrackNum = 0;
}

uint32_t rMotion::getEntryNum(uint32_t i) const {
    const MotionTrack* t = getTrack(i);
    if (!t || !t->isPerFrame()) return 0;
    const uint32_t size = motionKeySize(t->mCodec);
    // Whole entries only: 100 bytes left at 12 bytes an entry give 8. The division relies on
    // per-frame codecs having a nonzero key size.
    return t->mKeyOffset <= mDataSize ? (mDataSize - t->mKeyOffset) / size : 0;
}

void rMotion::bindCursor(KeyCursor& cursor, uint32_t i) const { cursor.bind(getTrack(i), mpData, getEntryNum(i)); }

bool rMotion::load(KxStream* stream) {
    // The old motion goes first, so a failed load leaves none.
    unload();
    KxAllocator* a = DTI.getAllocator();
    if (!stream || !a) return false;
    const uint32_t size = stream->getSize();
    if (size == 0 || size > KxAllocator::kMaxBlock) return false;
    uint8_t* data = static_cast<uint8_t*>(a->alloc(size, 16));
    if (!data) return false;
    bool ok = stream->read(data, size) == size && size >= kHeaderSize;
    uint16_t trackNum = 0;
    if (ok) {
        uint32_t magic;
        uint16_t version;
        std::memcpy(&magic, data, 4);
        std::memcpy(&version, data + 4, 2);
        std::memcpy(&trackNum, data + 6, 2);
        // The record table must fit in the file before the loop below may read a record from it.
        ok = magic == kMagic && version == kVersion &&
             uint64_t(kHeaderSize) + uint64_t(trackNum) * kMotionTrackSize <= size;
    }
    for (uint32_t i = 0; ok && i < trackNum; ++i) {
        const auto& t = reinterpret_cast<const MotionTrack*>(data + kHeaderSize)[i];
        // Per-frame tracks need at least their first entry.
        ok = validateMotionTrack(t, data, size, t.isPerFrame() ? 1 : 0);
    }
    if (!ok) {
        a->free(data);
        return false;
    }
    // Members are set only once everything passed, so isReady means a validated block.
    mpData = data;
    mDataSize = size;
    mTrackNum = trackNum;
    return true;
}
