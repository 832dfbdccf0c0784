// Test control of the voice device: whether start and loop-back on
// succeed, the bytes the next captures give, and the calls made.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat::voice::test {

void setStartSucceeds(bool on);
void setLoopbackSucceeds(bool on);
// Each capture takes the front block (none left: nothing captured).
void queueCapture(const std::vector<uint8_t>& bytes);
// The calls so far, one line each ("start 0", "capture 0 loopback 1", ...).
std::vector<std::string> calls();
// Back to the device of the cabinet: every call fails.
void reset();

} // namespace plat::voice::test
