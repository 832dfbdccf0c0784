// The recording device's global settings, its trace and the format table.
#include "platform/base/System.h"
#include "platform/gfx/Faults.h"
#include "platform/gfx/GfxInternal.h"
#include "platform/gfx/TestAdapter.h"
#include "platform/gfx/Trace.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>

namespace plat::gfx::detail {

namespace {

// Trace lines go two ways from here: into a bounded window in memory that the query functions
// index, and into an optional file. Either can be on without the other. The lock guards all fields
// except presents, which is atomic so that frames can be counted and read without it.
struct TraceState {
    std::mutex lock;
    bool on = false;
    uint32_t capacity = 0;
    // Each entry pairs the present count at the time of recording with the text, oldest first.
    std::deque<std::pair<uint32_t, std::string>> lines;
    // Counts lines recorded since startTrace, including those already dropped from the window.
    uint64_t total = 0;
    std::atomic<uint64_t> presents{0};
    // The file named by QD7_GFX_TRACE, looked up once.
    bool fileChecked = false;
    FILE* file = nullptr;
    uint64_t fileBytes = 0;
    bool fileFull = false;
};

// 64 shifted left by 20 is 67,108,864 bytes, or 64 MiB.
constexpr uint64_t kTraceFileLimit = 64ull << 20;

TraceState& traceState() {
    static TraceState* t = new TraceState;   // outlives every static destructor
    return *t;
}

std::atomic<int> gTraceWanted{-1};   // -1 not yet known, 0 off, 1 on

// A held call waits until the hold ends or a release lets it pass.
struct Hold {
    std::mutex lock;
    std::condition_variable cv;
    bool held = false;
    // Callers now blocked in wait; a test can poll this through count to learn that a call has
    // really arrived.
    uint32_t waiting = 0;
    // Unused permissions to go through while the hold is on. They accumulate, so a release made
    // before any caller arrives lets a later one straight through.
    uint64_t passes = 0;

    void wait() {
        std::unique_lock<std::mutex> l(lock);
        if (!held) return;
        ++waiting;
        // The predicate is tested before the first sleep and after each wake, so spurious wakes
        // are harmless. After release(1) with three callers waiting, all three may wake, but the
        // first to get the lock takes the pass and the other two sleep again.
        cv.wait(l, [&] { return !held || passes > 0; });
        // A pass is spent only while the hold is on; callers freed by the end of the hold take
        // none.
        if (held) --passes;
        --waiting;
    }
    // Switching either way discards leftover passes, so a new hold starts by blocking its first
    // caller.
    void set(bool on) {
        {
            std::lock_guard<std::mutex> l(lock);
            held = on;
            passes = 0;
        }
        // Notifying after the lock is dropped keeps woken threads from blocking on it at once. All
        // waiters are woken because the end of a hold frees all of them.
        cv.notify_all();
    }
    void release(uint32_t n) {
        {
            std::lock_guard<std::mutex> l(lock);
            passes += n;
        }
        cv.notify_all();
    }
    uint32_t count() {
        std::lock_guard<std::mutex> l(lock);
        return waiting;
    }
};

// Allocated once and never deleted, so a thread still waiting at process exit does not have its
// mutex and condition variable destroyed under it.
Hold& presentHold() {
    static Hold* h = new Hold;
    return *h;
}

Hold& drawHold() {
    static Hold* h = new Hold;
    return *h;
}

std::atomic<uint32_t> gLive{0};
std::atomic<uint32_t> gLastSurvivors{0};

// The caller holds t.lock. The flag is set before anything can fail, so a missing setting or a
// failed open is not tried again and the error message appears at most once.
void openTraceFileLocked(TraceState& t) {
    if (t.fileChecked) return;
    t.fileChecked = true;
    char path[4096];
    if (!plat::getSetting("QD7_GFX_TRACE")) return;
    if (!plat::resolveSettingPath("QD7_GFX_TRACE", "", path, sizeof path) || !path[0]) return;
    t.file = std::fopen(path, "w");
    if (!t.file) {
        plat::writeStderr("QD7_GFX_TRACE: cannot open the trace file\n");
        return;
    }
    // Line buffering hands each finished line to the system at its newline, so the file is nearly
    // complete even if the process crashes.
    std::setvbuf(t.file, nullptr, _IOLBF, 0);
}

// Call with t.lock held after changing on or file. The cached flag lets traceOn answer without the
// lock, so it has to follow both of them.
void refreshWanted(TraceState& t) { gTraceWanted.store((t.on || t.file) ? 1 : 0); }

void writeFileLocked(TraceState& t, const char* text) {
    if (!t.file || t.fileFull) return;
    const size_t n = std::strlen(text);
    // The extra 1 is the newline. The line that would cross the limit is replaced by a marker, and
    // fileFull stops all further writes; the window in memory is not affected.
    if (t.fileBytes + n + 1 > kTraceFileLimit) {
        std::fputs("--- trace file full\n", t.file);
        t.fileFull = true;
        return;
    }
    std::fputs(text, t.file);
    std::fputc('\n', t.file);
    t.fileBytes += n + 1;
}

} // namespace

// The first call finds -1, takes the lock and looks for the trace file; later calls cost one
// atomic load. Don't call this with t.lock held, since that first call would lock it again.
bool traceOn() {
    int w = gTraceWanted.load(std::memory_order_relaxed);
    if (w < 0) {
        TraceState& t = traceState();
        std::lock_guard<std::mutex> l(t.lock);
        openTraceFileLocked(t);
        refreshWanted(t);
        w = gTraceWanted.load();
    }
    return w > 0;
}

void trace(const char* format, ...) {
    if (!traceOn()) return;
    char line[768];
    va_list ap;
    va_start(ap, format);
    // Formatting happens before the lock is taken, so threads don't wait on each other for it.
    // Text beyond 767 characters is cut off.
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    TraceState& t = traceState();
    std::lock_guard<std::mutex> l(t.lock);
    const uint32_t frame = static_cast<uint32_t>(t.presents.load());
    // Tested again under the lock, because tracing may have been stopped since traceOn, or may be
    // on only for the file.
    if (t.on) {
        ++t.total;
        t.lines.emplace_back(frame, line);
        while (t.lines.size() > t.capacity) t.lines.pop_front();
    }
    writeFileLocked(t, line);
}

void notePresent() {
    TraceState& t = traceState();
    // fetch_add returns the old value, so the first present is frame 1. Lines recorded before it
    // carry frame 0, and lines after it carry 1, which matches the marker above them in the file.
    // Presents are counted even with tracing off.
    const uint64_t n = t.presents.fetch_add(1) + 1;
    if (!traceOn()) return;
    std::lock_guard<std::mutex> l(t.lock);
    char line[64];
    std::snprintf(line, sizeof line, "--- frame %llu", static_cast<unsigned long long>(n));
    // The marker goes to the file only; the window stores the frame number with each line instead.
    writeFileLocked(t, line);
}

std::atomic<uint32_t>& liveObjects() { return gLive; }
void setLastSurvivors(uint32_t n) { gLastSurvivors.store(n); }

void waitWhilePresentsHeld() { presentHold().wait(); }
void waitWhileDrawsHeld() { drawHold().wait(); }

Settings& settings() {
    static Settings* s = [] {
        auto* p = new Settings;
        // No lock is needed here, as other threads cannot reach the object until the static's
        // initialization ends.
        resetAdapterLocked(*p);
        return p;
    }();
    return *s;
}

// The caller holds s.lock, except during the first construction. Only adapter fields are restored;
// armed faults stay as they are.
void resetAdapterLocked(Settings& s) {
    s.description = "Recording Display Adapter";
    s.desktop = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    s.modes.clear();
    constexpr uint32_t sizes[][2] = {{640, 480},  {800, 600},   {1024, 768},  {1280, 720}, {1280, 1024},
                                     {1360, 768}, {1366, 768}, {1600, 900}, {1920, 1080}};
    for (const auto& m : sizes) s.modes.push_back({m[0], m[1], 60, D3DFMT_X8R8G8B8});
    s.vsVersion = shaderVersionVS(3, 0);
    s.psVersion = shaderVersionPS(3, 0);
    s.maxTexture = 8192;
    s.refusals.clear();
    // This refusal is part of the default adapter. It can be lifted by calling refuseFormat with
    // the same three values and refuse set to false, and it returns at the next reset.
    s.refusals.push_back({D3DFMT_R2VB, 0, D3DRTYPE_SURFACE});
}

// failAt counts down to the failing creation, and 0 means disarmed. After failCreation(3, code,
// 2), two creations succeed while failAt goes 3, 2, 1; the third fails and sets failAt back to 1;
// the fourth fails too and leaves failAt at 0, so the fifth succeeds. The code is written only
// when the result is true.
bool creationFails(Result* code) {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    if (s.failAt == 0) return false;
    if (--s.failAt > 0) return false;
    *code = s.failCode;
    if (s.failCount > 1) {
        --s.failCount;
        s.failAt = 1;
    } else {
        s.failCount = 0;
    }
    return true;
}

// ---- formats ----

FormatInfo formatInfo(D3DFORMAT f) {
    // Block formats give both measures, and they agree: DXT1 has 4 bits per texel, so 16 texels
    // take 8 bytes. Depth formats are not marked renderable, which here covers colour targets
    // only.
    switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_G16R16:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_G16R16F:
    case D3DFMT_R32F: return {32, 0, false, false, true};
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_V16U16: return {32, 0, false, false, false};
    case D3DFMT_R8G8B8: return {24, 0, false, false, false};
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R16F: return {16, 0, false, false, true};
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_L16: return {16, 0, false, false, false};
    case D3DFMT_A8: return {8, 0, false, false, true};
    case D3DFMT_L8: return {8, 0, false, false, false};
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F: return {64, 0, false, false, true};
    case D3DFMT_Q16W16V16U16: return {64, 0, false, false, false};
    case D3DFMT_A32B32G32R32F: return {128, 0, false, false, true};
    case D3DFMT_D16: return {16, 0, true, false, false};
    case D3DFMT_D24S8: return {32, 0, true, true, false};
    case D3DFMT_D24X8: return {32, 0, true, false, false};
    case D3DFMT_DXT1: return {4, 8, false, false, false};
    case D3DFMT_DXT3:
    case D3DFMT_DXT5: return {8, 16, false, false, false};
    default: return {0, 0, false, false, false};
    }
}

// Returns null for formats outside this short list, even ones formatInfo knows, such as D16, so
// callers need a fallback before printing it.
const char* formatName(D3DFORMAT f) {
    switch (f) {
    case D3DFMT_UNKNOWN: return "UNKNOWN";
    case D3DFMT_A8R8G8B8: return "A8R8G8B8";
    case D3DFMT_X8R8G8B8: return "X8R8G8B8";
    case D3DFMT_A16B16G16R16F: return "A16B16G16R16F";
    case D3DFMT_A32B32G32R32F: return "A32B32G32R32F";
    case D3DFMT_A2B10G10R10: return "A2B10G10R10";
    case D3DFMT_D24S8: return "D24S8";
    case D3DFMT_DXT1: return "DXT1";
    case D3DFMT_DXT3: return "DXT3";
    case D3DFMT_DXT5: return "DXT5";
    case D3DFMT_R32F: return "R32F";
    case D3DFMT_INDEX16: return "INDEX16";
    default: return nullptr;
    }
}

uint32_t rowBytes(D3DFORMAT f, uint32_t width) {
    const FormatInfo fi = formatInfo(f);
    // A partly covered block still takes a whole one: a DXT1 row 5 texels wide needs 2 blocks, so
    // 16 bytes. An unknown format has 0 bits and yields 0.
    if (fi.blockBytes) return ((width + 3) / 4) * fi.blockBytes;
    return (width * fi.bits + 7) / 8;
}

uint32_t rowCount(D3DFORMAT f, uint32_t height) {
    return formatInfo(f).blockBytes ? (height + 3) / 4 : height;
}

// Adding 15 and clearing the low four bits rounds up to a multiple of 16: 5 texels of X8R8G8B8
// take 20 bytes and get a pitch of 32.
uint32_t devicePitch(D3DFORMAT f, uint32_t width) { return (rowBytes(f, width) + 15) & ~15u; }

uint16_t floatToHalf(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000;
    // Moves the exponent from the float bias of 127 to the half bias of 15. For 1.0 the stored 127
    // becomes 15, and the result is 0x3C00.
    const int32_t exp = static_cast<int32_t>((x >> 23) & 0xFF) - 127 + 15;
    const uint32_t mant = x & 0x7FFFFF;
    // Values below the smallest normal half become zero with the sign kept; no denormals are made.
    // The smallest nonzero channel packColor passes, 1/255, is well above that.
    if (exp <= 0) return static_cast<uint16_t>(sign);
    if (exp >= 31) return static_cast<uint16_t>(sign | 0x7C00);
    // The 23-bit mantissa is cut to 10 bits without rounding.
    return static_cast<uint16_t>(sign | (exp << 10) | (mant >> 13));
}

// The caller provides room for one texel, up to 16 bytes. Writes go through memcpy, so out needs
// no alignment. Channels the format lacks are dropped, and on false nothing is written.
bool packColor(D3DFORMAT f, uint32_t argb, uint8_t* out) {
    const uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    const float fa = a / 255.0f, fr = r / 255.0f, fg = g / 255.0f, fb = b / 255.0f;
    auto put16 = [&](int i, uint16_t v) { std::memcpy(out + 2 * i, &v, 2); };
    auto put32 = [&](int i, uint32_t v) { std::memcpy(out + 4 * i, &v, 4); };
    auto putF = [&](int i, float v) { std::memcpy(out + 4 * i, &v, 4); };
    switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: put32(0, argb); return true;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: put32(0, a << 24 | b << 16 | g << 8 | r); return true;
    case D3DFMT_A2B10G10R10:
        // Integer scaling truncates: alpha 128 gives 384 / 255 = 1, and only 255 reaches the full
        // 3.
        put32(0, (a * 3 / 255) << 30 | (b * 1023 / 255) << 20 | (g * 1023 / 255) << 10 | (r * 1023 / 255));
        return true;
    case D3DFMT_A2R10G10B10:
        put32(0, (a * 3 / 255) << 30 | (r * 1023 / 255) << 20 | (g * 1023 / 255) << 10 | (b * 1023 / 255));
        return true;
    // Multiplying by 257 repeats the byte in both halves, so 0x80 becomes 0x8080 and 255 becomes
    // exactly 65535.
    case D3DFMT_G16R16: put32(0, (g * 257) << 16 | r * 257); return true;
    case D3DFMT_A16B16G16R16:
        put16(0, uint16_t(r * 257));
        put16(1, uint16_t(g * 257));
        put16(2, uint16_t(b * 257));
        put16(3, uint16_t(a * 257));
        return true;
    case D3DFMT_A16B16G16R16F:
        put16(0, floatToHalf(fr));
        put16(1, floatToHalf(fg));
        put16(2, floatToHalf(fb));
        put16(3, floatToHalf(fa));
        return true;
    case D3DFMT_G16R16F:
        put16(0, floatToHalf(fr));
        put16(1, floatToHalf(fg));
        return true;
    case D3DFMT_R16F: put16(0, floatToHalf(fr)); return true;
    case D3DFMT_R32F: putF(0, fr); return true;
    case D3DFMT_G32R32F:
        putF(0, fr);
        putF(1, fg);
        return true;
    case D3DFMT_A32B32G32R32F:
        putF(0, fr);
        putF(1, fg);
        putF(2, fb);
        putF(3, fa);
        return true;
    case D3DFMT_R5G6B5: put16(0, uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3))); return true;
    case D3DFMT_X1R5G5B5:
    // Alpha keeps only its top bit, so 128 and above count as opaque. X1R5G5B5 shares the path
    // because its top bit carries no meaning.
    case D3DFMT_A1R5G5B5: put16(0, uint16_t((a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))); return true;
    case D3DFMT_A4R4G4B4: put16(0, uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4))); return true;
    case D3DFMT_A8: out[0] = uint8_t(a); return true;
    default: return false;
    }
}

} // namespace plat::gfx::detail

namespace plat::gfx {

using namespace detail;

// ---- Trace.h ----

void startTrace(uint32_t capacity) {
    TraceState& t = traceState();
    std::lock_guard<std::mutex> l(t.lock);
    // Needed before refreshWanted: once the flag leaves -1, traceOn no longer looks for the file.
    openTraceFileLocked(t);
    t.on = true;
    // A capacity of 0 is raised to 1, so the newest line is always kept.
    t.capacity = capacity ? capacity : 1;
    t.lines.clear();
    t.total = 0;
    refreshWanted(t);
}

// The kept lines stay readable. With a trace file open, the wanted flag stays 1 and the file goes
// on filling.
void stopTrace() {
    TraceState& t = traceState();
    std::lock_guard<std::mutex> l(t.lock);
    t.on = false;
    refreshWanted(t);
}

// The total is left alone, so after a clear it no longer equals kept plus dropped lines.
void clearTrace() {
    TraceState& t = traceState();
    std::lock_guard<std::mutex> l(t.lock);
    t.lines.clear();
}

bool isTracing() {
    TraceState& t = traceState();
    std::lock_guard<std::mutex> l(t.lock);
    return t.on;
}

uint32_t traceCount() {
    TraceState& t = traceState();
    std::lock_guard<std::mutex> l(t.lock);
    return static_cast<uint32_t>(t.lines.size());
}

uint64_t traceTotal() {
    TraceState& t = traceState();
    std::lock_guard<std::mutex> l(t.lock);
    return t.total;
}

// The text stays valid until the trace is cleared, restarted or the line
// falls out of the kept window.
const char* traceLine(uint32_t index) {
    TraceState& t = traceState();
    std::lock_guard<std::mutex> l(t.lock);
    // The pointer outlives the lock because a deque does not move its other elements when lines
    // are added or removed at its ends.
    return index < t.lines.size() ? t.lines[index].second.c_str() : "";
}

// An index out of range gives 0, which is also the frame of lines before the first present;
// compare with traceCount to tell them apart.
uint32_t traceFrame(uint32_t index) {
    TraceState& t = traceState();
    std::lock_guard<std::mutex> l(t.lock);
    return index < t.lines.size() ? t.lines[index].first : 0;
}

// Returns the line count when nothing matches. To find the next match, pass the previous result
// plus 1. Indexes are positions in the window, so they shift down as old lines drop out.
uint32_t traceFind(const char* prefix, uint32_t from) {
    TraceState& t = traceState();
    std::lock_guard<std::mutex> l(t.lock);
    const size_t n = std::strlen(prefix);
    for (size_t i = from; i < t.lines.size(); ++i)
        if (t.lines[i].second.compare(0, n, prefix) == 0) return static_cast<uint32_t>(i);
    return static_cast<uint32_t>(t.lines.size());
}

uint64_t presentCount() { return traceState().presents.load(); }
uint32_t liveObjectCount() { return gLive.load(); }
uint32_t lastSurvivorCount() { return gLastSurvivors.load(); }

// ---- Faults.h ----

void failCreation(uint32_t k, Result code, uint32_t count) {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    s.failAt = k;
    s.failCode = code;
    s.failCount = k ? (count ? count : 1) : 0;
}

// Any type other than the event query sets the occlusion switch.
void refuseQueries(D3DQUERYTYPE type, bool refuse) {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    (type == D3DQUERYTYPE_EVENT ? s.refuseEvent : s.refuseOcclusion) = refuse;
}

void setEventPolls(uint32_t polls) {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    s.eventPolls = polls;
}

void holdOcclusionResults(bool hold) {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    s.holdOcclusion = hold;
}

void releaseOcclusionResults() {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    // Covers the serials reached so far; the hold itself stays on for later ones.
    s.occlusionReleased = s.occlusionSerial;
}

void scriptOcclusionCount(uint32_t pixels) {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    // Counts queue in call order and add to those already waiting; clearFaults empties the queue.
    s.occlusionScript.push_back(pixels);
}

void setDefaultOcclusionCount(uint32_t pixels) {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    s.occlusionDefault = pixels;
}

void holdPresents(bool hold) { presentHold().set(hold); }
uint32_t presentsWaiting() { return presentHold().count(); }
void holdDraws(bool hold) { drawHold().set(hold); }
void releaseDraws(uint32_t count) { drawHold().release(count); }
uint32_t drawsWaiting() { return drawHold().count(); }

void setDiscardFill(bool on, uint8_t pattern) {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    s.discardFill = on;
    s.discardPattern = pattern;
}

void refuseDirect3D(bool refuse) {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    s.refuseD3D = refuse;
}

// Adapter settings, including refused formats, are kept, as are failCode and the discard pattern.
void clearFaults() {
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> l(s.lock);
        s.failAt = s.failCount = 0;
        s.refuseEvent = s.refuseOcclusion = false;
        s.eventPolls = 0;
        s.holdOcclusion = false;
        s.occlusionReleased = s.occlusionSerial;
        s.occlusionScript.clear();
        s.occlusionDefault = 0;
        s.discardFill = false;
        s.refuseD3D = false;
    }
    // The holds have their own locks, so they are ended after the settings lock is released. This
    // also wakes the threads blocked in them.
    holdPresents(false);
    holdDraws(false);
}

// ---- TestAdapter.h ----

void setAdapterDescription(const char* text) {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    s.description = text ? text : "";
}

void setDesktopMode(uint32_t width, uint32_t height, uint32_t refreshRate) {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    s.desktop = {width, height, refreshRate, D3DFMT_X8R8G8B8};
}

void setAdapterModes(const DisplayMode* modes, uint32_t count) {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    s.modes.assign(modes, modes + count);
    // The caller's formats are overwritten, so the listed modes agree with the desktop format. The
    // array is copied and need not outlive the call.
    for (DisplayMode& m : s.modes) m.Format = D3DFMT_X8R8G8B8;
}

void setShaderVersions(uint32_t vertexShader, uint32_t pixelShader) {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    s.vsVersion = vertexShader;
    s.psVersion = pixelShader;
}

void setMaxTextureSize(uint32_t size) {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    s.maxTexture = size;
}

// Any equal entry is removed first, so refusing twice leaves one entry and a single call with
// refuse false is enough to lift it. All three values have to match.
void refuseFormat(D3DFORMAT format, uint32_t usage, D3DRESOURCETYPE type, bool refuse) {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    for (auto it = s.refusals.begin(); it != s.refusals.end(); ++it)
        if (it->format == format && it->usage == usage && it->type == type) {
            s.refusals.erase(it);
            // The erase invalidates the iterator, so the loop has to end here.
            break;
        }
    if (refuse) s.refusals.push_back({format, usage, type});
}

void resetAdapter() {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    resetAdapterLocked(s);
}

} // namespace plat::gfx
