// Test control of the file services: a record of the overlapped read
// requests, and the answer of the volume's sector-size query.
#pragma once
#include <cstdint>

namespace plat {

struct ReadRequestRecord {
    uint64_t offset;
    uint32_t count;
    const void* buffer;
};

// Clears the record and starts recording every readFileEx of the process.
void startReadTrace();
void stopReadTrace();
uint32_t getReadTraceCount();   // requests since the start
// The first kReadTraceCapacity requests are kept.
constexpr uint32_t kReadTraceCapacity = 256;
bool getReadTraceEntry(uint32_t index, ReadRequestRecord* out);

// What getDiskSectorSize reports from now on: 0 restores the real answer,
// kSectorQueryFails makes the query fail.
constexpr uint32_t kSectorQueryFails = 0xFFFFFFFFu;
void setSectorSizeForTest(uint32_t bytesPerSector);

} // namespace plat
