/*
 * Reads a schedule file into one memory block and gives typed access to its tracks, keys and
 * values. load() fetches the whole file, parse() checks it and builds a Track array that refers
 * back into the block, and loadResources() then obtains what the resource keys name. The value
 * readers check only the key index and rely on parse() for the offsets. Names and strings point
 * into the block, so they last only until unload().
 */
#include "engine/app/rScheduler.h"

#include "engine/app/cUnit.h"
#include "engine/app/sResource.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxCrc.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxStream.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rScheduler, cResource)

namespace {

// Schedules being loaded on this thread: a resource value may name a
// schedule, which may name the first again.
thread_local uint32_t tNesting = 0;

// The stride between values. parse() checks ranges with it, so it must agree with the sizes the
// value readers pass to valueAt().
uint32_t valueSize(uint8_t kind) {
    switch (kind) {
    case rScheduler::KIND_FLOAT4: return 16;
    case rScheduler::KIND_FLAG: return 1;
    case rScheduler::KIND_MATRIX: return 64;
    default: return 4;
    }
}

bool hasName(uint8_t kind) { return kind != rScheduler::KIND_UNNAMED; }

// count items of size bytes at offset lie inside a block of blockSize.
bool fits(uint32_t offset, uint32_t count, uint32_t size, uint32_t blockSize) {
    // In 32 bits, offset 0xFFFFFFF0 plus eight items of four bytes would wrap to 0x10 and seem to
    // fit.
    return uint64_t(offset) + uint64_t(count) * size <= blockSize;
}

// A zero-terminated text at offset that ends inside [.., end).
bool textEndsInside(const uint8_t* block, uint64_t offset, uint32_t end) {
    // The offset is compared first, so the length given to memchr cannot wrap below zero.
    return offset < end && std::memchr(block + offset, 0, end - offset) != nullptr;
}

// Null for a class that is unknown, abstract, retired or not a cUnit. parse() stores that null and
// does not refuse the file for it.
KxDTI* unitClass(uint32_t classId) {
    KxDTI* r = KxDTI::findById(classId);
    if (!r || r->isAbstract() || r->isRetired() || !r->isKindOf(&cUnit::DTI)) return nullptr;
    return r;
}

} // namespace

rScheduler::rScheduler() { mAttr = ATTR_NATIVE; }

rScheduler::~rScheduler() { unload(); }

// The crc runs on from one line name to the next, so the result depends on the names and on their
// order.
uint32_t rScheduler::computeLineSignature(sUnit* units) {
    uint32_t crc = 0xFFFFFFFFu;
    if (!units) return crc;
    for (uint32_t i = 0; i < units->getLineCount() && i < sUnit::kMaxLines; ++i) {
        const char* name = units->getLineName(i);
        crc = crc32Update(name ? name : "", crc);
    }
    return crc;
}

uint32_t rScheduler::getMoveLineSignature() {
    sUnit* units = IUnit();
    if (!units) return 0;
    const uint32_t v = units->getLineCheckValue();
    // Zero counts as no check value set, and the signature is then computed from the line names.
    return v ? v : computeLineSignature(units);
}

// Works on a half-parsed schedule too, since the tracks start zeroed. Resources are released
// before their arrays, and those arrays before the tracks that hold their addresses.
void rScheduler::unload() {
    KxAllocator* a = DTI.getAllocator();
    if (mpTracks) {
        for (uint32_t i = 0; i < mTrackCount; ++i) {
            Track& t = mpTracks[i];
            if (!t.mpResources) continue;
            for (uint32_t k = 0; k < t.mKeyCount; ++k)
                if (t.mpResources[k]) t.mpResources[k]->release();
            if (a) a->free(t.mpResources);
        }
        if (a) a->free(mpTracks);
    }
    if (mpBlock && a) a->free(mpBlock);
    mpTracks = nullptr;
    mpBlock = nullptr;
    mBlockSize = 0;
    mTrackCount = 0;
    mFrames = 0;
    mFloorFrame = false;
    mMarker = 0;
    mDataOffset = 0;
}

bool rScheduler::load(KxStream* stream) {
    unload();
    KxAllocator* a = DTI.getAllocator();
    if (!stream || !a) return false;
    const uint32_t size = stream->getSize();
    // The lower bound lets parse() read the header without further checks.
    if (size < kHeaderSize || size > KxAllocator::kMaxBlock) return false;
    mpBlock = static_cast<uint8_t*>(a->alloc(size, 16));
    if (!mpBlock) return false;
    mBlockSize = size;
    if (stream->read(mpBlock, size) != size || !parse()) {
        unload();
        return false;
    }
    // Does not affect the result: a resource that cannot be had leaves a null slot, and the
    // schedule still loads.
    loadResources();
    return true;
}

// Every offset and index the playback will follow is checked here; a file
// with one that leads outside its block or its tracks is refused.
bool rScheduler::parse() {
    const uint8_t* b = mpBlock;
    if (std::memcmp(b, "SDL\0", 4) != 0 || loadLE<uint16_t>(b + 4) != kVersion) return false;
    // Without a unit manager there are no lines to match (nor to put units on).
    if (!IUnit() || loadLE<uint32_t>(b + 8) != getMoveLineSignature()) return false;
    const uint32_t count = loadLE<uint16_t>(b + 6);
    const uint32_t lengthWord = loadLE<uint32_t>(b + 12);
    const uint32_t marker = loadLE<uint32_t>(b + 16);
    const uint32_t dataOffset = loadLE<uint32_t>(b + 20);
    if (!fits(kHeaderSize, count, kTrackSize, mBlockSize) || dataOffset > mBlockSize) return false;
    // Zero means there is no marker track, so track 0 cannot serve as one.
    if (marker && marker >= count) return false;
    // The low 24 bits are the frame count and bit 24 is the flag: 0x0100012C gives 300 frames with
    // mFloorFrame set.
    mFrames = lengthWord & 0xFFFFFF;
    mFloorFrame = (lengthWord >> 24) & 1;
    mMarker = marker;
    mDataOffset = dataOffset;
    if (!count) return true;
    KxAllocator* a = DTI.getAllocator();
    mpTracks = static_cast<Track*>(a->alloc(size_t(count) * sizeof(Track), 16));
    if (!mpTracks) return false;
    // Later checks may return in the middle of the loop, and unload() then needs null pointers in
    // the tracks not yet reached.
    std::memset(mpTracks, 0, size_t(count) * sizeof(Track));
    mTrackCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = b + kHeaderSize + size_t(i) * kTrackSize;
        Track& t = mpTracks[i];
        t.mKind = r[0];
        t.mType = r[1];
        const uint32_t keyCount = loadLE<uint16_t>(r + 2);
        t.mLineOrOwner = loadLE<uint32_t>(r + 4);
        const uint32_t name = loadLE<uint32_t>(r + 8);
        const uint32_t word12 = loadLE<uint32_t>(r + 12);
        t.mKeys = loadLE<uint32_t>(r + 16);
        t.mValues = loadLE<uint32_t>(r + 20);
        t.mpName = kxEmptyText;
        if (t.mKind < KIND_PLAIN || t.mKind > KIND_MATRIX) return false;
        if (hasName(t.mKind)) {
            if (!textEndsInside(b, uint64_t(dataOffset) + name, mBlockSize)) return false;
            t.mpName = reinterpret_cast<const char*>(b + dataOffset + name);
        }
        // The meaning of this word depends on the kind: a class id for units and objects, an
        // element number from KIND_MEMBER upward. For the latter mLineOrOwner is a track index, so
        // it must be below the count.
        if (t.mKind == KIND_UNIT) t.mpClass = unitClass(word12);
        else if (t.mKind == KIND_OBJECT) t.mpClass = KxDTI::findById(word12);
        else if (t.mKind >= KIND_MEMBER) {
            t.mElement = word12;
            if (t.mLineOrOwner >= count) return false;
        }
        // Keys are read by value tracks and by the marker track.
        if (!isValueKind(t.mKind) && !(marker && i == marker)) continue;
        if (!fits(t.mKeys, keyCount, 4, mBlockSize)) return false;
        // Stored only after the key range is checked. Skipped tracks keep a count of 0, which
        // makes the readers return their defaults.
        t.mKeyCount = static_cast<uint16_t>(keyCount);
        if (!isValueKind(t.mKind)) continue;
        if (!fits(t.mValues, keyCount, valueSize(t.mKind), mBlockSize)) return false;
        // Only these kinds hold words that point somewhere; a flag is one byte.
        if (t.mKind != KIND_UNITREF && t.mKind != KIND_STRING && t.mKind != KIND_RESOURCE) continue;
        for (uint32_t k = 0; k < keyCount; ++k) {
            const uint32_t v = loadLE<uint32_t>(b + t.mValues + size_t(k) * valueSize(t.mKind));
            if (t.mKind == KIND_UNITREF && v >= count) return false;
            // Zero stands for no string, so it needs no text behind it.
            if (t.mKind == KIND_STRING && v && !textEndsInside(b, uint64_t(dataOffset) + v, mBlockSize)) return false;
            // A resource value leads to a four-byte class id followed by a path. With the data at
            // 1000 and a value of 20, the id is at 1020 and the path starts at 1024.
            if (t.mKind == KIND_RESOURCE &&
                (uint64_t(dataOffset) + v + 4 > mBlockSize || !textEndsInside(b, uint64_t(dataOffset) + v + 4, mBlockSize)))
                return false;
        }
    }
    return true;
}

void rScheduler::loadResources() {
    sResource* m = IResource();
    KxAllocator* a = DTI.getAllocator();
    // A schedule loaded through getResource() below can come back into this method on the same
    // thread. Beyond kMaxNesting its resource slots become null, which ends a cycle of schedules
    // naming each other.
    ++tNesting;
    for (uint32_t i = 0; i < mTrackCount; ++i) {
        Track& t = mpTracks[i];
        if (t.mKind != KIND_RESOURCE || !t.mKeyCount) continue;
        t.mpResources = static_cast<cResource**>(a->alloc(t.mKeyCount * sizeof(cResource*), 16));
        // The track keeps a null array, which resourceValue() answers with null.
        if (!t.mpResources) continue;
        for (uint32_t k = 0; k < t.mKeyCount; ++k) {
            const uint8_t* record = mpBlock + mDataOffset + wordValue(t, k);
            KxDTI* type = sResource::findResourceClass(loadLE<uint32_t>(record));
            t.mpResources[k] = (m && type && tNesting <= kMaxNesting)
                                   ? m->getResource(type, reinterpret_cast<const char*>(record + 4), sResource::FLAG_NOW)
                                   : nullptr;
        }
    }
    --tNesting;
}

uint32_t rScheduler::keyWord(const Track& t, uint32_t k) const {
    // An index past the last key gives 0, so callers need no range test of their own.
    return k < t.mKeyCount ? loadLE<uint32_t>(mpBlock + t.mKeys + size_t(k) * 4) : 0;
}

int32_t rScheduler::intValue(const Track& t, uint32_t k) const { return static_cast<int32_t>(wordValue(t, k)); }

uint32_t rScheduler::wordValue(const Track& t, uint32_t k) const {
    return k < t.mKeyCount ? loadLE<uint32_t>(valueAt(t, k, 4)) : 0;
}

float rScheduler::floatValue(const Track& t, uint32_t k) const {
    float v = 0.0f;
    // Copied rather than read through a float pointer, because the file's offsets need not be
    // aligned.
    if (k < t.mKeyCount) std::memcpy(&v, valueAt(t, k, 4), 4);
    return v;
}

void rScheduler::float4Value(const Track& t, uint32_t k, float out[4]) const {
    if (k < t.mKeyCount) std::memcpy(out, valueAt(t, k, 16), 16);
    else out[0] = out[1] = out[2] = out[3] = 0.0f;
}

// Only bit 0 of the stored byte counts.
uint8_t rScheduler::flagValue(const Track& t, uint32_t k) const { return k < t.mKeyCount ? *valueAt(t, k, 1) & 1 : 0; }

void rScheduler::matrixValue(const Track& t, uint32_t k, matrix44* out) const {
    // Past the last key the result is the identity, not a zero matrix.
    if (k < t.mKeyCount) std::memcpy(out->m, valueAt(t, k, 64), 64);
    else out->setIdentity();
}

const char* rScheduler::stringValue(const Track& t, uint32_t k) const {
    // wordValue() gives 0 for an index out of range as well, so both that and an absent string
    // return null.
    const uint32_t v = wordValue(t, k);
    return v ? reinterpret_cast<const char*>(mpBlock + mDataOffset + v) : nullptr;
}

cResource* rScheduler::resourceValue(const Track& t, uint32_t k) const {
    // The track keeps its reference; the pointer is borrowed and holds until unload().
    return t.mpResources && k < t.mKeyCount ? t.mpResources[k] : nullptr;
}
