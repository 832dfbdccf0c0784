/*
 * Answers voice calls from one shared script instead of hardware. The test functions set the
 * results of start and loopbackOn and queue blocks of bytes, which capture hands out oldest first.
 * Each device call adds a text line to the log before it does anything else, so refused calls show
 * up too. Both sides take the script's mutex, so they may run on different threads.
 */
#include "platform/audio/Voice.h"

#include "platform/audio/TestVoice.h"

#include <cstring>
#include <deque>
#include <mutex>

namespace plat::voice {

namespace {

// The device is the scripted one of the tests, or none.
struct Script {
    std::mutex lock;
    bool startSucceeds = false;
    bool loopbackSucceeds = false;
    std::deque<std::vector<uint8_t>> captures;
    std::vector<std::string> calls;
};

Script& script() {
    static Script s;
    return s;
}

// The caller must already hold s.lock.
void note(Script& s, std::string line) { s.calls.push_back(std::move(line)); }

} // namespace

bool start(void*, int32_t user) {
    Script& s = script();
    std::lock_guard g(s.lock);
    note(s, "start " + std::to_string(user));
    return s.startSucceeds;
}

void stop(void*, int32_t user) {
    Script& s = script();
    std::lock_guard g(s.lock);
    note(s, "stop " + std::to_string(user));
}

bool loopbackOn(void*, int32_t user) {
    Script& s = script();
    std::lock_guard g(s.lock);
    note(s, "loopback on " + std::to_string(user));
    return s.loopbackSucceeds;
}

void loopbackOff(void*, int32_t user) {
    Script& s = script();
    std::lock_guard g(s.lock);
    note(s, "loopback off " + std::to_string(user));
}

void capture(void*, void* buffer, uint32_t* count, int32_t user, bool loopback) {
    Script& s = script();
    std::lock_guard g(s.lock);
    note(s, "capture " + std::to_string(user) + " loopback " + std::to_string(loopback ? 1 : 0));
    if (!count) return;
    // The caller's size is read before *count is zeroed, so the early return below reports nothing
    // captured.
    const uint32_t room = *count < kCaptureBytes ? *count : kCaptureBytes;
    *count = 0;
    // A null buffer returns before the queue is touched, so the block stays for the next capture.
    if (s.captures.empty() || !buffer) return;
    const std::vector<uint8_t> block = std::move(s.captures.front());
    s.captures.pop_front();
    // A block is used up whole even when it does not fit: 600 bytes queued and room for 512 gives
    // 512, and the other 88 are lost.
    const uint32_t n = uint32_t(block.size()) < room ? uint32_t(block.size()) : room;
    if (n) std::memcpy(buffer, block.data(), n);
    *count = n;
}

namespace test {

void setStartSucceeds(bool on) {
    std::lock_guard g(script().lock);
    script().startSucceeds = on;
}

void setLoopbackSucceeds(bool on) {
    std::lock_guard g(script().lock);
    script().loopbackSucceeds = on;
}

void queueCapture(const std::vector<uint8_t>& bytes) {
    std::lock_guard g(script().lock);
    script().captures.push_back(bytes);
}

std::vector<std::string> calls() {
    std::lock_guard g(script().lock);
    // The copy is made while the lock is held, so the caller can read it while further calls are
    // logged.
    return script().calls;
}

void reset() {
    Script& s = script();
    std::lock_guard g(s.lock);
    s.startSucceeds = s.loopbackSucceeds = false;
    s.captures.clear();
    s.calls.clear();
}

} // namespace test

} // namespace plat::voice
