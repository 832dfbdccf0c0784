// The resume record of the area flow: the 2560 bytes of the backup image
// (from byte 528) that tell which area to enter again after a power
// failure, with every station's sub-area and the state each had saved. The
// records live in the image itself, so every write reaches the SRAM with
// the image's next commit.
//
// Layout, little-endian:
//   resume record: current area record at 0, saved area records at 816 and
//   1632, their depth (0-2) at 2448, 108 bytes unused to 2560.
//   area record (816): code at 0, created at 4, 27 state bytes at 5, the
//   four station blocks at 32 (64 each), the four station stacks at 288
//   (132 each: saved blocks at 0 and 64, their depth at 128).
//   station block (64): sub-area code at 0, created at 4, 59 state bytes.
#pragma once
#include <cstdint>

constexpr uint32_t kResumeRecordSize = 2560;
constexpr uint32_t kAreaRecordSize = 816;
constexpr uint32_t kStationBlockSize = 64;
constexpr uint32_t kStationStackSize = 132;
constexpr uint32_t kResumeStations = 4;
constexpr uint32_t kResumeDepth = 2;   // saved records, and saved blocks per station

namespace qdresume {
constexpr uint32_t kSavedArea0 = 816;
constexpr uint32_t kSavedArea1 = 1632;
constexpr uint32_t kAreaDepth = 2448;
constexpr uint32_t kAreaCode = 0;
constexpr uint32_t kAreaCreated = 4;
constexpr uint32_t kAreaState = 5;
constexpr uint32_t kAreaStateSize = 27;
constexpr uint32_t kStationBlocks = 32;
constexpr uint32_t kStationStacks = 288;
constexpr uint32_t kBlockCode = 0;
constexpr uint32_t kBlockCreated = 4;
constexpr uint32_t kBlockState = 5;
constexpr uint32_t kBlockStateSize = 59;
constexpr uint32_t kStackDepth = 128;
} // namespace qdresume

// Area codes of the current record.
enum QdAreaCode : uint32_t {
    QD_AREA_NONE = 0,
    QD_AREA_MAIN = 1,
    QD_AREA_JACKPOT = 2,
    QD_AREA_JACKPOT_BONUS = 3,
    QD_AREA_JACKPOT_HAPPY = 4,
    QD_AREA_PARTY_SHOOTING = 5,
    QD_AREA_PARTY_JUMP = 6,
};

// The parts of a resume record, in place.
uint8_t* currentAreaRecord(uint8_t* resume);
uint8_t* savedAreaRecord(uint8_t* resume, uint32_t index);   // null past the two
uint8_t* stationBlock(uint8_t* areaRecord, uint32_t station);   // null past the four
uint32_t getAreaRecordCode(const uint8_t* areaRecord);
uint32_t getStationBlockCode(const uint8_t* areaRecord, uint32_t station);
// The depths as stored; one outside 0-2 reads as 0 and is written back so.
uint32_t getAreaDepth(uint8_t* resume);
uint32_t getStationDepth(uint8_t* areaRecord, uint32_t station);

// Codes, created bytes and depths to 0; the state bytes stay.
void resetAreaRecord(uint8_t* areaRecord);
void resetResumeRecord(uint8_t* resume);
// The current record becomes a cleared record holding the code.
void setAreaRecordCode(uint8_t* resume, uint32_t code);
// Saves the current record; refused (false) with both saved records in use.
bool pushAreaRecord(uint8_t* resume);
// Restores the newest saved record; with none, the current record is
// cleared to code 0.
void popAreaRecord(uint8_t* resume);

// A station's block onto its stack: refused (false) at depth 2.
bool pushStationBlock(uint32_t station, uint8_t* areaRecord);
// The newest saved block back into the station's block, the freed slot's
// code and created byte cleared; false at depth 0.
bool popStationBlock(uint32_t station, uint8_t* areaRecord);
// The code of the newest saved block, or 0.
uint32_t peekStationStackCode(uint32_t station, uint8_t* areaRecord);

