// The loads bench_raster draws on the device and on the reference
// renderer (RasterReference.cpp), and the reference's figures.
#pragma once
#include <cstdint>
#include <vector>

namespace rasterref {

constexpr uint32_t kWidth = 1920, kHeight = 1080, kTexture = 512;
constexpr uint32_t kSmallQuads = 20000, kSmallSide = 24;
constexpr uint32_t kFrameSmall = 120, kFrameSide = 50;

struct Corner {
    float x, y;
};
struct ClearBand {
    int x, y, w, h;
};
// The small quads' top-left pixels; the frame-like load's small quads; its clears.
std::vector<Corner> smallQuadCorners();
std::vector<Corner> frameQuadCorners();
std::vector<ClearBand> frameClears();

// Milliseconds of each load, the median of a few runs.
struct Times {
    double quad = 0, small = 0, frame = 0;
};
// True when this process is the reference's child (it has then run).
bool childMode(int argc, char** argv, const std::vector<uint32_t>& texels, int* exitCode);
// Runs the reference on `threads` threads in a child of this program.
bool measure(const char* self, uint32_t threads, Times* out);

} // namespace rasterref
