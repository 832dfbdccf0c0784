/*
 * Works on the resume state directly as bytes: a current area record at the start, two slots for
 * saved area records and a depth word. An area record itself holds a block and a small stack per
 * station, so saving or restoring an area carries its station blocks, stacks and depths along. A
 * push copies the current record or block and leaves it in place; a pop copies the newest saved
 * one back over it.
 */
#include "game/hardware/QdResumeRecord.h"

#include <cstring>

using namespace qdresume;

namespace {

// Assembled byte by byte, lowest first, so the stored form depends on neither alignment nor host
// byte order: 78 56 34 12 reads as 0x12345678.
uint32_t getU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Does not check the station; callers must keep it below kResumeStations.
uint8_t* stationStack(uint8_t* areaRecord, uint32_t station) {
    return areaRecord + kStationStacks + station * kStationStackSize;
}

// A depth from the SRAM image beyond the two slots would make pop and peek
// copy from outside the record: it counts as empty and is stored so.
uint32_t checkedDepth(uint8_t* word) {
    const uint32_t depth = getU32(word);
    if (depth <= kResumeDepth) return depth;
    putU32(word, 0);
    return 0;
}

void clearBlockHead(uint8_t* block) {
    putU32(block + kBlockCode, 0);
    block[kBlockCreated] = 0;
}

} // namespace

uint8_t* currentAreaRecord(uint8_t* resume) { return resume; }

uint8_t* savedAreaRecord(uint8_t* resume, uint32_t index) {
    return index < kResumeDepth ? resume + kSavedArea0 + index * kAreaRecordSize : nullptr;
}

uint8_t* stationBlock(uint8_t* areaRecord, uint32_t station) {
    return station < kResumeStations ? areaRecord + kStationBlocks + station * kStationBlockSize : nullptr;
}

uint32_t getAreaRecordCode(const uint8_t* areaRecord) { return getU32(areaRecord + kAreaCode); }

uint32_t getStationBlockCode(const uint8_t* areaRecord, uint32_t station) {
    if (station >= kResumeStations) return 0;
    return getU32(areaRecord + kStationBlocks + station * kStationBlockSize + kBlockCode);
}

// Takes a writable record because reading a depth out of range also resets it to 0 in place.
uint32_t getAreaDepth(uint8_t* resume) { return checkedDepth(resume + kAreaDepth); }

uint32_t getStationDepth(uint8_t* areaRecord, uint32_t station) {
    if (station >= kResumeStations) return 0;
    return checkedDepth(stationStack(areaRecord, station) + kStackDepth);
}

// Clears only codes, created bytes and stack depths; the other bytes keep their old contents,
// unlike setAreaRecordCode, which zeroes the whole record.
void resetAreaRecord(uint8_t* areaRecord) {
    putU32(areaRecord + kAreaCode, 0);
    areaRecord[kAreaCreated] = 0;
    for (uint32_t s = 0; s < kResumeStations; ++s) {
        clearBlockHead(stationBlock(areaRecord, s));
        uint8_t* stack = stationStack(areaRecord, s);
        clearBlockHead(stack);
        clearBlockHead(stack + kStationBlockSize);
        putU32(stack + kStackDepth, 0);
    }
}

void resetResumeRecord(uint8_t* resume) {
    resetAreaRecord(resume);
    resetAreaRecord(resume + kSavedArea0);
    resetAreaRecord(resume + kSavedArea1);
    putU32(resume + kAreaDepth, 0);
}

// Also empties the station blocks and stacks of the current area, so anything to be returned to
// must be pushed first.
void setAreaRecordCode(uint8_t* resume, uint32_t code) {
    std::memset(resume, 0, kAreaRecordSize);
    putU32(resume + kAreaCode, code);
}

// The area flow pushes only on leaving the main area, so two slots hold
// every return; a third push would write over the depth word and into the
// centre and station section.
bool pushAreaRecord(uint8_t* resume) {
    const uint32_t depth = getAreaDepth(resume);
    if (depth >= kResumeDepth) return false;
    std::memcpy(savedAreaRecord(resume, depth), resume, kAreaRecordSize);
    putU32(resume + kAreaDepth, depth + 1);
    return true;
}

// With nothing saved, the current record becomes an empty one with code QD_AREA_NONE. The slot
// read from is not cleared; the lowered depth alone frees it.
void popAreaRecord(uint8_t* resume) {
    const uint32_t depth = getAreaDepth(resume);
    if (depth == 0) {
        setAreaRecordCode(resume, QD_AREA_NONE);
        return;
    }
    putU32(resume + kAreaDepth, depth - 1);
    std::memcpy(resume, savedAreaRecord(resume, depth - 1), kAreaRecordSize);
}

bool pushStationBlock(uint32_t station, uint8_t* areaRecord) {
    if (station >= kResumeStations) return false;
    const uint32_t depth = getStationDepth(areaRecord, station);
    if (depth >= kResumeDepth) return false;
    uint8_t* stack = stationStack(areaRecord, station);
    std::memcpy(stack + depth * kStationBlockSize, stationBlock(areaRecord, station), kStationBlockSize);
    putU32(stack + kStackDepth, depth + 1);
    return true;
}

// At depth 2, slot 1 is restored and the depth becomes 1. On false the current block is unchanged.
bool popStationBlock(uint32_t station, uint8_t* areaRecord) {
    if (station >= kResumeStations) return false;
    const uint32_t depth = getStationDepth(areaRecord, station);
    if (depth == 0) return false;
    uint8_t* stack = stationStack(areaRecord, station);
    uint8_t* freed = stack + (depth - 1) * kStationBlockSize;
    putU32(stack + kStackDepth, depth - 1);
    std::memcpy(stationBlock(areaRecord, station), freed, kStationBlockSize);
    // Must follow the copy, which still needs the code and created byte from this slot.
    clearBlockHead(freed);
    return true;
}

// 0 stands for an empty stack or a station out of range, and equally for a saved block whose code
// is 0.
uint32_t peekStationStackCode(uint32_t station, uint8_t* areaRecord) {
    if (station >= kResumeStations) return 0;
    const uint32_t depth = getStationDepth(areaRecord, station);
    if (depth == 0) return 0;
    return getU32(stationStack(areaRecord, station) + (depth - 1) * kStationBlockSize + kBlockCode);
}
