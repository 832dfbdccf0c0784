// The voice device of network voice chat: start, stop, loop-back on and
// off, and capture. This cabinet has no voice hardware: every call reports
// failure and nothing is captured, unless a test scripts the device
// (TestVoice.h).
#pragma once
#include <cstdint>

namespace plat::voice {

constexpr uint32_t kCaptureBytes = 512;

// owner: the caller's voice chat, passed through; user: the device index.
bool start(void* owner, int32_t user);
void stop(void* owner, int32_t user);
// Whether loop-back is now on.
bool loopbackOn(void* owner, int32_t user);
void loopbackOff(void* owner, int32_t user);
// Up to *count (at most kCaptureBytes) captured bytes into buffer; *count
// becomes the number captured, 0 for none.
void capture(void* owner, void* buffer, uint32_t* count, int32_t user, bool loopback);

} // namespace plat::voice
