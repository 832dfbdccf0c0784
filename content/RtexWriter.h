// Writes "rtex" files: the 16 bytes that tell the loader which render
// target to create (magic "RTX", version 153 and the kind, the format and
// the render-target bit, then the level count, width and height; a
// screen-relative size is a fraction of the back buffer x 4096).
#pragma once
#include <cstdint>
#include <vector>

namespace content {

struct RtexTarget {
    uint32_t kind = 1;      // 1 plain, 2 format chosen by the file name, 6 cube
    uint32_t format = 39;   // the renderer's format number
    uint32_t levels = 1;
    uint32_t width = 0, height = 0;
    bool screenRelative = false;
};

std::vector<uint8_t> writeRtex(const RtexTarget& t);

} // namespace content
