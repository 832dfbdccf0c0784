#include "game/hardware/QdResumeRecord.h"

#include <cstring>

void resetResumeRecord(uint8_t* record) { std::memset(record, 0, kResumeRecordSize); }
