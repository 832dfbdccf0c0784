// The reference renderer's figures for the loads bench_raster draws on
// the device (RasterReference.cpp).
#pragma once
#include "bench/RasterLoads.h"

namespace rasterref {

// Milliseconds of each load, the median of a few runs.
struct Times {
    double quad = 0, small = 0, frame = 0;
};
// True when this process is the reference's child (it has then run).
bool childMode(int argc, char** argv, const std::vector<uint32_t>& texels, int* exitCode);
// Runs the reference on `threads` threads in a child of this program.
bool measure(const char* self, uint32_t threads, Times* out);

} // namespace rasterref
