// Test control of the frame outputs at Present: PNG snapshots of the
// presented back buffer after the gamma ramp, written on a writer thread.
// At start they come from QD7_GFX_PNG (the folder), QD7_GFX_PNG_EVERY (every
// n-th presented frame, default 30) and QD7_GFX_PNG_KEEP (numbered files
// kept besides "latest.png", default none).
#pragma once
#include <cstdint>
#include <vector>

namespace plat::gfx {

// Null folder: no snapshots. Starts the frame count and the figures anew.
void setSnapshots(const char* folder, uint32_t every, uint32_t keep);
// Until the writer has no snapshot in hand.
void waitForSnapshotWriter();
uint64_t snapshotsWritten();
// Snapshots that were due while the writer was still busy.
uint64_t snapshotsSkipped();
// Run by the writer before it encodes each snapshot (a slow writer).
void setSnapshotWriterHook(void (*hook)(void* arg), void* arg);

// A PNG file of 8-bit RGB rows, as a snapshot is written.
bool encodePng(const uint8_t* rgb, uint32_t width, uint32_t height, std::vector<uint8_t>* out);

} // namespace plat::gfx
