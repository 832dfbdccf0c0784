/*
 * Holds texture-pattern animations in one flat block and answers look-ups from it. load checks the
 * header and copies the bytes after it without examining any pattern; getPattern does that at each
 * look-up, and the cell, count and nominal-size getters go through it, so a damaged record shows
 * up as null, 0 or false at the call. Record and cell pointers point into the block and must not
 * be kept across a load or unload.
 */
#include "engine/effect/resource/rEffectAnim.h"

#include "engine/core/KxEndian.h"
#include "engine/effect/resource/EffectFile.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rEffectAnim, cResource)

rEffectAnim::rEffectAnim() { mAttr = 22; }

rEffectAnim::~rEffectAnim() { freeData(); }

void rEffectAnim::freeData() { effectfile::releaseData(DTI, mpData, mDataSize); }

bool rEffectAnim::allocData(uint32_t size) { return effectfile::replaceData(DTI, mpData, mDataSize, size); }

bool rEffectAnim::load(KxStream* stream) {
    unload();
    effectfile::TempBlock file;
    if (!effectfile::readWhole(stream, file) || file.size() < kHeaderSize) return false;
    const uint8_t* b = file.data();
    const uint32_t size = loadLE<uint32_t>(b + 8);
    if (loadLE<uint32_t>(b) != kMagic || loadLE<uint32_t>(b + 4) != kVersion) return false;
    // The subtraction cannot wrap, as the file was found to hold a whole header above. Bytes after
    // the stated size are ignored.
    if (size > file.size() - kHeaderSize || !allocData(size)) return false;
    mHeaderWord = loadLE<uint32_t>(b + 12);
    std::memcpy(mpData, b + kHeaderSize, size);
    return true;
}

bool rEffectAnim::save(KxStream* stream) {
    if (!mpData) return false;
    uint8_t h[kHeaderSize];
    storeLE<uint32_t>(h, kMagic);
    storeLE<uint32_t>(h + 4, kVersion);
    storeLE<uint32_t>(h + 8, mDataSize);
    storeLE<uint32_t>(h + 12, mHeaderWord);
    return effectfile::writeWhole(stream, h, kHeaderSize, mpData, mDataSize);
}

void rEffectAnim::unload() {
    freeData();
    mHeaderWord = 0;
    mAttr = 22;
}

const uint8_t* rEffectAnim::getPattern(uint16_t p) const {
    // Sums are made in 64 bits so that a huge cell offset cannot wrap back inside the data.
    // Pattern 2 starts at byte 64 and needs 96 bytes of data.
    const uint64_t at = uint64_t(p) * kPatternSize;
    if (!mpData || at + kPatternSize > mDataSize) return nullptr;
    const uint8_t* rec = mpData + at;
    const uint64_t cells = loadLE<uint32_t>(rec), count = loadLE<uint16_t>(rec + 4);
    if (cells + count * kCellSize > mDataSize) return nullptr;
    return rec;
}

uint16_t rEffectAnim::getCellCount(uint16_t p) const {
    const uint8_t* rec = getPattern(p);
    return rec ? loadLE<uint16_t>(rec + 4) : 0;
}

uint16_t rEffectAnim::getFrameCount(uint16_t p) const {
    const uint16_t n = getCellCount(p);
    return n ? n : 1;
}

const uint8_t* rEffectAnim::getCell(uint16_t p, uint32_t frame) const {
    const uint8_t* rec = getPattern(p);
    // getPattern has proved the whole cell array, so a frame below the count is enough here.
    if (!rec || frame >= loadLE<uint16_t>(rec + 4)) return nullptr;
    return mpData + loadLE<uint32_t>(rec) + size_t(frame) * kCellSize;
}

bool rEffectAnim::getCell(uint16_t p, uint32_t frame, Cell* out) const {
    const uint8_t* c = getCell(p, frame);
    // On failure out is left untouched.
    if (!c || !out) return false;
    out->x = loadLE<int16_t>(c);
    out->y = loadLE<int16_t>(c + 2);
    out->width = loadLE<int16_t>(c + 4);
    out->height = loadLE<int16_t>(c + 6);
    return true;
}

uint16_t rEffectAnim::getNominalWidth(uint16_t p) const {
    const uint8_t* rec = getPattern(p);
    return rec ? loadLE<uint16_t>(rec + 28) : 0;
}

uint16_t rEffectAnim::getNominalHeight(uint16_t p) const {
    const uint8_t* rec = getPattern(p);
    return rec ? loadLE<uint16_t>(rec + 30) : 0;
}
