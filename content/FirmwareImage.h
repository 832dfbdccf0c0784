// Writer of the I/O board's firmware image "qd7io.bin" as the firmware
// sender reads it: 257 to 65536 bytes sent byte for byte from device
// address 0x60000, never beginning with the ELF magic, with the version
// text at offset 128 (the part compared for order starts at its 22nd
// character, offset 149).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

constexpr size_t kFirmwareMinSize = 257;
constexpr size_t kFirmwareMaxSize = 65536;
constexpr size_t kFirmwareVersionOffset = 128;
constexpr size_t kFirmwareComparedOffset = 149;

// The byte at an offset outside the version text: (offset * 131 + 7) mod
// 256, which is 7 at offset 0 (never the ELF magic's 0x7F).
uint8_t firmwareFillByte(size_t offset);

// The image: fill bytes, with the version text and its terminating zero at
// offset 128. The version is 22 to 127 printable ASCII characters (so that
// it has a compared part and ends before offset 256). False for a size or
// a version that does not fit.
bool buildFirmwareImage(size_t size, const std::string& version, std::vector<uint8_t>* out);
bool writeFirmwareImage(const std::string& posixPath, size_t size, const std::string& version);

} // namespace content
