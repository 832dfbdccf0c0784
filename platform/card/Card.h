// The PCI I/O card's kernel driver: device objects opened by name and
// device I/O control requests on them. Device 0 is an emulated card whose
// memory space, the battery-backed SRAM, is kept in a file shared between
// processes (QD7_CARD, default "card.sram" in the starting directory).
#pragma once
#include <cstdint>

namespace plat {

struct CardDevice;

// Access and share flags of a device open, as the Windows file functions
// take them.
constexpr uint32_t kCardGenericRead = 0x80000000u;
constexpr uint32_t kCardGenericWrite = 0x40000000u;
constexpr uint32_t kCardShareRead = 0x1;
constexpr uint32_t kCardShareWrite = 0x2;

// Opens an existing device object ("\\.\KRD7000" to "\\.\KRD7009"). Null
// when no such device exists, when the access clashes with a handle already
// open (here or, for a writer, in another process), or when the SRAM file
// cannot be opened.
CardDevice* openCardDevice(const char* name, uint32_t access, uint32_t share);
bool closeCardDevice(CardDevice* device);

// One device I/O control request. False when the code is not the driver's,
// a buffer is too small, an argument is out of range or the card fails.
bool cardDeviceIoControl(CardDevice* device, uint32_t code, const void* in, uint32_t inSize, void* out,
                         uint32_t outSize, uint32_t* bytesReturned);

} // namespace plat
