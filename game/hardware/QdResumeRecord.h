// The resume record of the area flow: the 2560 bytes of the backup image
// that tell which area to enter again after a power failure.
#pragma once
#include <cstdint>

constexpr uint32_t kResumeRecordSize = 2560;

// Clears the record (current and saved area records, depth counter).
void resetResumeRecord(uint8_t* record);
