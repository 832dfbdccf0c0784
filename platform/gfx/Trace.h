// Test control of the recording device: the trace of device calls. Every
// call is one line, "Name(arguments) = result" (objects as Kind#id), with
// the number of the frame it fell in; a Present ends a frame. A float
// constant upload ends with " :" and the values of its first 8 registers
// (" ..." when there are more). The trace
// keeps the newest `capacity` lines in memory while started. With
// QD7_GFX_TRACE naming a file, every line also goes to that file, and a
// "--- frame N" line after each Present; the file stops growing at 64 MiB.
#pragma once
#include <cstdint>

namespace plat::gfx {

void startTrace(uint32_t capacity = 65536);   // clears and starts
void stopTrace();
void clearTrace();
bool isTracing();

uint32_t traceCount();            // lines kept
uint64_t traceTotal();            // lines recorded since the start, kept or not
const char* traceLine(uint32_t index);   // oldest kept first; "" outside
uint32_t traceFrame(uint32_t index);
// The index of the first kept line at or after `from` that starts with the
// prefix, or traceCount() when there is none.
uint32_t traceFind(const char* prefix, uint32_t from = 0);

// Frames presented through the device and its swap chains.
uint64_t presentCount();

// Device objects (textures, surfaces, buffers, queries, swap chains,
// declarations, shaders) alive in the process, and how many a device found
// still alive when its last reference went (they are listed in the trace).
uint32_t liveObjectCount();
uint32_t lastSurvivorCount();

} // namespace plat::gfx

namespace plat::gfx {

// Rasterising: draws turned into pixels in their targets (QD7_GFX_RASTER=1
// at start). Off, the device only records.
void setRasterising(bool on);
bool isRasterising();
// Workers that draw the bands of rows (QD7_GFX_THREADS; 0: the default,
// processors minus one, at least 1). Results are the same for any count.
void setRasterWorkers(uint32_t workers);
// Spans of 8 pixels in the processor's vector instructions where it has
// them (the default), or every pixel on its own; the bytes are the same.
void setRasterSimd(bool allowed);
// Draws the device could not make: a program without its configuration, a
// target of a format it does not write. Each is also a trace line.
uint64_t skippedDraws();
// Draws that joined the draw before them (the same state, still queued).
uint64_t joinedDraws();

// What the rasterised draws cost, by pixel program, while counting: the
// draws, the pixels their primitives covered, those that passed, and the
// workers' time (summed over workers). The name says the program's role.
struct RasterCost {
    const void* program;
    char name[96];
    uint64_t draws, covered, passed, nanos;
};
void startRasterCosts();   // clears and starts
void stopRasterCosts();
// Up to `max` programs, the costliest first; answers how many there are.
uint32_t rasterCosts(RasterCost* out, uint32_t max);

} // namespace plat::gfx
