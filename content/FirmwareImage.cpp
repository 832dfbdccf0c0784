/*
 * Builds a firmware image in memory from a computed byte pattern with a version text laid over it,
 * and writes such an image to a file. Size and version are checked before the output vector is
 * touched, so a refused request leaves it as it was.
 */
#include "content/FirmwareImage.h"

#include <cstdio>

namespace content {

// 131 is odd, so 256 consecutive offsets give 256 different bytes: 7, 138, 13 and so on.
uint8_t firmwareFillByte(size_t offset) { return static_cast<uint8_t>((offset * 131 + 7) & 0xFF); }

bool buildFirmwareImage(size_t size, const std::string& version, std::vector<uint8_t>* out) {
    if (size < kFirmwareMinSize || size > kFirmwareMaxSize) return false;
    // The shortest version is 149 - 128 + 1 = 22 characters; the longest is 127, as 128 + 127 + 1
    // = 256.
    if (version.size() < kFirmwareComparedOffset - kFirmwareVersionOffset + 1 ||
        kFirmwareVersionOffset + version.size() + 1 > 256)
        return false;
    for (char c : version)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    out->resize(size);
    for (size_t i = 0; i < size; ++i) (*out)[i] = firmwareFillByte(i);
    for (size_t i = 0; i < version.size(); ++i) (*out)[kFirmwareVersionOffset + i] = static_cast<uint8_t>(version[i]);
    (*out)[kFirmwareVersionOffset + version.size()] = 0;
    return true;
}

bool writeFirmwareImage(const std::string& posixPath, size_t size, const std::string& version) {
    std::vector<uint8_t> image;
    if (!buildFirmwareImage(size, version, &image)) return false;
    FILE* f = std::fopen(posixPath.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    // fclose stands first so that the file is closed even after a short write; it also reports
    // data that failed to flush.
    return std::fclose(f) == 0 && ok;
}

} // namespace content
