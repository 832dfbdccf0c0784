/*
 * Keeps a motion list as the single block it was read into and hands out pointers into that block.
 * load reads the bytes, then validate walks from the header through the offset table to each
 * motion's tracks, sequence channels and key frame tracks. The accessors add offsets to the
 * block's address without testing them again, so a list that fails a check is dropped whole. The
 * records stay valid until unload or the next load.
 */
#include "engine/model/rMotionList.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxStream.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rMotionList, cResource)

namespace {

// count items of size bytes at offset lie inside a block of blockSize, at a
// 4-byte boundary (the records are read in place).
bool fits(uint32_t offset, uint64_t count, uint32_t size, uint32_t blockSize) {
    // The sum is done in 64 bits so that a huge offset or count cannot wrap round and pass. With
    // offset 8, 3 items of 4 bytes end at 20, so the block needs at least 20 bytes. A count of
    // zero still needs an aligned offset no greater than the block size.
    return offset % 4 == 0 && uint64_t(offset) + count * size <= blockSize;
}

} // namespace

rMotionList::rMotionList() { mAttr = 0x12; }

rMotionList::~rMotionList() { unload(); }

const char* rMotionList::getExtension() { return "lmt"; }

bool rMotionList::save(KxStream*) { return false; }

void rMotionList::unload() {
    if (mpData)
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpData);
    mpData = nullptr;
    mDataSize = 0;
}

bool rMotionList::load(KxStream* stream) {
    unload();
    KxAllocator* a = DTI.getAllocator();
    if (!stream || !a) return false;
    const uint32_t size = stream->getSize();
    // Anything shorter than the header is refused here, because validate reads the magic, version
    // and count without a size test.
    if (size < kHeaderSize || size > KxAllocator::kMaxBlock) return false;
    mpData = static_cast<uint8_t*>(a->alloc(size, 16));
    if (!mpData) return false;
    // Set before validate runs, which uses it as the limit for the offsets.
    mDataSize = size;
    if (stream->read(mpData, size) != size || !validate()) {
        unload();
        return false;
    }
    return true;
}

uint32_t rMotionList::getMotionNum() const {
    if (!mpData) return 0;
    uint16_t n;
    std::memcpy(&n, mpData + 6, 2);
    return n;
}

const MotionRecord* rMotionList::getMotion(uint32_t index) const {
    if (index >= getMotionNum()) return nullptr;
    uint32_t offset;
    std::memcpy(&offset, mpData + kHeaderSize + 4 * index, 4);
    // Offset 0 marks an empty slot in the table, so an index below the count can still give null.
    return offset ? at<MotionRecord>(offset) : nullptr;
}

const MotionRecord* rMotionList::getMotionByNo(uint32_t motionNo) const {
    if (motionNo == 0xFFFF) return nullptr;
    // Number 0x0103 gives index 3; the bits above the low byte play no part in the choice.
    return getMotion(motionNo & 0xFF);
}

void rMotionList::bindCursor(KeyCursor& cursor, const MotionRecord& motion, uint32_t i) const {
    cursor.bind(getTrack(motion, i), mpData, motion.mFrameNum);
}

bool rMotionList::validate() const {
    uint32_t magic;
    uint16_t version;
    std::memcpy(&magic, mpData, 4);
    std::memcpy(&version, mpData + 4, 2);
    if (magic != kMagic || version != kVersion) return false;
    const uint32_t n = getMotionNum();
    // The table itself has to fit before its offsets are read below.
    if (!fits(kHeaderSize, n, 4, mDataSize)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t offset;
        std::memcpy(&offset, mpData + kHeaderSize + 4 * i, 4);
        if (offset && !validateMotion(offset)) return false;
    }
    return true;
}

bool rMotionList::validateMotion(uint32_t offset) const {
    if (!fits(offset, 1, sizeof(MotionRecord), mDataSize)) return false;
    const MotionRecord& m = *at<MotionRecord>(offset);
    if (!fits(m.mTrackOffset, m.mTrackNum, kMotionTrackSize, mDataSize)) return false;
    const MotionTrack* tracks = getTracks(m);
    for (uint32_t i = 0; i < m.mTrackNum; ++i)
        if (!validateMotionTrack(tracks[i], mpData, mDataSize, m.mFrameNum)) return false;
    for (const MotionSequenceChannel& c : m.mChannel) {
        // A negative count fails the whole list, while zero means an empty channel whose offset is
        // not checked, as getSequenceEntries gives null for it.
        if (c.mEntryNum < 0) return false;
        if (c.mEntryNum > 0 && !fits(c.mEntryOffset, uint32_t(c.mEntryNum), sizeof(MotionSequenceEntry), mDataSize))
            return false;
    }
    if (m.mKeyFrameTrackNum) {
        if (!fits(m.mKeyFrameTrackOffset, m.mKeyFrameTrackNum, sizeof(MotionKeyFrameTrack), mDataSize))
            return false;
        const MotionKeyFrameTrack* kt = getKeyFrameTracks(m);
        for (uint32_t i = 0; i < m.mKeyFrameTrackNum; ++i)
            if (kt[i].mKeyNum && !fits(kt[i].mKeyOffset, kt[i].mKeyNum, sizeof(MotionKeyFrameKey), mDataSize))
                return false;
    }
    return true;
}
