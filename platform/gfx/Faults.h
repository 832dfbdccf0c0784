// Test control of the recording device: failures, device loss, the timing
// of query answers and of presents, and the fill of discarded memory.
#pragma once
#include "platform/gfx/Gfx.h"

namespace plat::gfx {

// The k-th creation call from now (1 = the next) and the count - 1 after it
// fail with the code, without creating anything. Creation calls: textures,
// surfaces, buffers, queries, swap chains, declarations and shaders.
void failCreation(uint32_t k, Result code = D3DERR_OUTOFVIDEOMEMORY, uint32_t count = 1);

// The device is lost: Present reports it, TestCooperativeLevel reports it
// for `lostTests` calls and then asks for a reset; Reset fails until then.
void provokeDeviceLoss(uint32_t lostTests = 1);

// Queries of the type can no longer be made (the probe says so too).
void refuseQueries(D3DQUERYTYPE type, bool refuse);
// An ended event query answers S_FALSE for this many polls first (0: ready at once).
void setEventPolls(uint32_t polls);
// While held, ended occlusion queries wait for a release; by default they
// are answered at once. Each answer takes the next scripted count, then
// the default count.
void holdOcclusionResults(bool hold);
void releaseOcclusionResults();
void scriptOcclusionCount(uint32_t pixels);
void setDefaultOcclusionCount(uint32_t pixels);

// While held, Present waits (for real) until released: a slow GPU.
void holdPresents(bool hold);
uint32_t presentsWaiting();
// While held, each draw call waits (for real) inside the device until the
// test lets it pass (releaseDraws) or ends the hold: a slow drawing device.
void holdDraws(bool hold);
void releaseDraws(uint32_t count = 1);
uint32_t drawsWaiting();

// Memory handed out by a discarding lock is first filled with the byte.
void setDiscardFill(bool on, uint8_t pattern = 0xCD);

// Direct3DCreate9 answers null while set.
void refuseDirect3D(bool refuse);

// Clear texel by texel, as the device first did: the reference its row
// fills are tested against.
void setPerPixelClearForTest(bool on);
// The memory of a surface (depth-stencil surfaces too), for tests that
// seed or read what a lock cannot reach, with the queued drawing done. False
// for a foreign surface.
bool surfaceMemoryForTest(Surface* surface, LockedRect* out);
// Back to no faults (the adapter settings stay).
void clearFaults();

} // namespace plat::gfx
