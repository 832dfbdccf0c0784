// Shared by the recording device's sources: the global settings (adapter,
// faults, trace) and the format arithmetic.
#pragma once
#include "platform/gfx/Gfx.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace plat::gfx::detail {

struct FormatInfo {
    uint32_t bits;         // per texel; 0 for an unknown format
    uint32_t blockBytes;   // per 4 x 4 block of a block format, else 0
    bool depth;
    bool stencil;
    bool renderable;
};
FormatInfo formatInfo(D3DFORMAT format);
const char* formatName(D3DFORMAT format);
// Bytes of one row (a row of blocks for block formats) and the number of rows.
uint32_t rowBytes(D3DFORMAT format, uint32_t width);
uint32_t rowCount(D3DFORMAT format, uint32_t height);
// The pitch the device hands out: rows start on 16-byte boundaries.
uint32_t devicePitch(D3DFORMAT format, uint32_t width);
// Writes the colour (A8R8G8B8 word) as one texel of the format; false when
// the format cannot be cleared to a colour.
bool packColor(D3DFORMAT format, uint32_t argb, uint8_t* out);
uint16_t floatToHalf(float f);

struct Settings {
    std::mutex lock;
    // Adapter.
    std::string description;
    DisplayMode desktop{};
    std::vector<DisplayMode> modes;
    uint32_t vsVersion = 0, psVersion = 0;
    uint32_t maxTexture = 8192;
    struct Refusal {
        D3DFORMAT format;
        uint32_t usage;
        D3DRESOURCETYPE type;
    };
    std::vector<Refusal> refusals;
    // Faults.
    uint32_t failAt = 0, failCount = 0;
    Result failCode = D3DERR_OUTOFVIDEOMEMORY;
    bool refuseEvent = false, refuseOcclusion = false;
    uint32_t eventPolls = 0;
    bool holdOcclusion = false;
    uint64_t occlusionSerial = 0, occlusionReleased = 0;
    std::deque<uint32_t> occlusionScript;
    uint32_t occlusionDefault = 0;
    bool discardFill = false;
    uint8_t discardPattern = 0xCD;
    bool refuseD3D = false;
    // A provoked loss: each device takes a new generation once.
    uint64_t lossGeneration = 0;
    uint32_t lossTests = 0;
};
Settings& settings();
void resetAdapterLocked(Settings& s);

// The creation fault counter: true when this creation is to fail.
bool creationFails(Result* code);

// Presents held by a test wait here, outside every device lock.
void waitWhilePresentsHeld();
// Draws held by a test wait here, inside the draw, as a slow draw would.
void waitWhileDrawsHeld();

// The frame outputs at Present (FrameOutput.cpp). The copy is taken under
// the device lock, the delivery after it.
struct PresentedFrame {
    const uint8_t* bits = nullptr;   // X8R8G8B8 or A8R8G8B8 rows
    uint32_t pitch = 0, width = 0, height = 0;
    const GammaRamp* ramp = nullptr;   // null: shown as it is
    Window* window = nullptr;
    bool fullScreen = false;
};
struct FrameDelivery {
    Window* window = nullptr;
};
bool frameOutputsOn();
void captureFrame(const PresentedFrame& frame, FrameDelivery* out);
void deliverFrame(const FrameDelivery& delivery);

// Tracing.
bool traceOn();
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void notePresent();
std::atomic<uint32_t>& liveObjects();
void setLastSurvivors(uint32_t n);

} // namespace plat::gfx::detail
