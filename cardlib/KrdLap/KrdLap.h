// KrdLap: byte-addressed access to the card's battery-backed SRAM through a
// mirror of it in memory. Every export returns a result code:
// 0 success, 1 a card read failed at open, 2 the card could not be opened,
// 3 it could not be closed, 4 not open, 5 bad width, alignment or range,
// 6 a card write or an allocation failed, 7 dual-copy mode found no valid
// copy, 8 the writer thread or its events could not be made, 9 the previous
// asynchronous write did not finish within 1000 ms.
#pragma once
#include <stdint.h>

#if defined(KRDLAP_BUILD)
#define KRDLAP_API __attribute__((visibility("default")))
#else
#define KRDLAP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Mode bits: 1 two copies on the card, each with a busy flag and a CRC-16;
// 2 card writes on a writer thread.
KRDLAP_API int32_t KRD700_Open(int32_t mode);
KRDLAP_API int32_t KRD700_Close(void);
KRDLAP_API int32_t KRD700_GetSRAMSize(uint32_t* size);
// Length 1 is one item of the width's size (0 a byte, 2 two bytes, 4 four
// bytes) at an offset aligned to it; any other length is a block of bytes.
KRDLAP_API int32_t KRD700_Read(uint32_t offset, uint32_t length, uint32_t* destination, uint32_t width);
KRDLAP_API int32_t KRD700_Write(uint32_t offset, uint32_t length, uint32_t* source, uint32_t width);
KRDLAP_API int32_t KRD700_ClearSRAM(void);

#ifdef __cplusplus
}
#endif
