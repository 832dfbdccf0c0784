// krdctl: the card driver interface. Every export is one device I/O control
// request (or a short loop of them) on the library's single device handle;
// each returns 1 on success and 0 on failure.
#pragma once
#include <stdint.h>

#if defined(KRDCTL_BUILD)
// Marks the exports visible when the library itself is built, which matters if its other symbols
// are hidden by default. Programs that include the header without KRDCTL_BUILD get an empty macro.
#define KRDCTL_API __attribute__((visibility("default")))
#else
#define KRDCTL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// deviceIndex: 0 to 9. A second call closes the current device before it opens the new one.
KRDCTL_API int32_t KRD700_openDriver(uint32_t deviceIndex);
// Returns 1 when nothing was open.
KRDCTL_API int32_t KRD700_closeDriver(void);
// text: 256 bytes.
KRDCTL_API int32_t KRD700_getDriverVersion(char* text);
// offset: in bytes, so successive registers are 4 apart.
KRDCTL_API int32_t KRD700_getPciConfigRegIC(uint32_t offset, uint32_t* value);
// values: 17 words, offsets 0 to 64.
KRDCTL_API int32_t KRD700_getPciConfigRegAllIC(uint32_t* values);
KRDCTL_API int32_t KRD700_sendPciConfigRegIC(uint32_t offset, uint32_t value);
// size: receives one 4-byte word.
KRDCTL_API int32_t KRD700_getIoSpaceSize(uint32_t* size);
KRDCTL_API int32_t KRD700_getMemorySpaceSize(uint32_t* size);
// key: as makeKey in KrdKeys.h builds it; an unknown one returns 0 without a request.
KRDCTL_API int32_t KRD700_getModeRegIC(uint32_t offset, uint32_t* value, uint32_t key);
// values: 16 words, offsets 0 to 60.
KRDCTL_API int32_t KRD700_getModeRegAllIC(uint32_t* values, uint32_t key);
KRDCTL_API int32_t KRD700_sendModeRegIC(uint32_t offset, uint32_t value, uint32_t key);
// index: counts words, not bytes.
KRDCTL_API int32_t KRD700_getEepIC(uint32_t index, uint32_t* value);
// values: 64 words.
KRDCTL_API int32_t KRD700_getEepAllIC(uint32_t* values);
KRDCTL_API int32_t KRD700_sendEepIC(uint32_t index, uint32_t value);
// flag: its low byte must be 0, or nothing is written. Replaces all 64 words with the built-in
// defaults and verifies each one.
KRDCTL_API int32_t KRD700_initEepIC(uint32_t flag);
KRDCTL_API int32_t KRD700_getLocalDevIC(uint32_t address, uint32_t* value, uint32_t key);
KRDCTL_API int32_t KRD700_sendLocalDevIC(uint32_t address, uint32_t value, uint32_t key);
// The Ex calls take the same arguments but address the second local range.
KRDCTL_API int32_t KRD700_getLocalDevICEx(uint32_t address, uint32_t* value, uint32_t key);
KRDCTL_API int32_t KRD700_sendLocalDevICEx(uint32_t address, uint32_t value, uint32_t key);
// length: in bytes. buffer may be null only when length is 0.
KRDCTL_API int32_t KRD700_getLocalDevBlkIC(uint32_t address, uint32_t length, void* buffer);
KRDCTL_API int32_t KRD700_sendLocalDevBlkIC(uint32_t address, uint32_t length, const void* buffer);
KRDCTL_API int32_t KRD700_getLocalDevBlkICEx(uint32_t address, uint32_t length, void* buffer);
KRDCTL_API int32_t KRD700_sendLocalDevBlkICEx(uint32_t address, uint32_t length, const void* buffer);
KRDCTL_API int32_t KRD700_transLocalDevBlkIC(uint32_t value0, uint32_t value1, uint32_t value2);
KRDCTL_API int32_t KRD700_transLocalDevBlkICEx(uint32_t value0, uint32_t value1, uint32_t value2);
// status: 6 words.
KRDCTL_API int32_t KRD700_getInterruptStatus(uint32_t* status);
KRDCTL_API int32_t KRD700_enableInterrupt(uint32_t mask);
KRDCTL_API int32_t KRD700_disableInterrupt(void);
// value: sent to the driver with the request; result receives one word.
KRDCTL_API int32_t KRD700_getInterruptTimeout(uint32_t value, uint32_t* result);
KRDCTL_API int32_t KRD700_resetLocalDevIC(void);

#ifdef __cplusplus
}
#endif
