// The frame outputs at Present: the presented back buffer through the kept
// gamma ramp, into the real window's image and, every n-th frame, into a
// PNG snapshot that a writer thread encodes. Present only copies, under the
// device lock; sending and encoding happen after it.
#include "platform/base/System.h"
#include "platform/gfx/GfxInternal.h"
#include "platform/gfx/Snapshots.h"
#include "platform/window/Window.h"

#include <png.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace plat::gfx {

namespace {

// Turns a presented back buffer into a picture for the real window and, on chosen frames, into a
// PNG file. captureFrame copies the pixels through a gamma lookup while the caller still holds its
// device lock; deliverFrame shows the window image afterwards. Snapshots pass to one detached
// writer thread through a single shared record: busy means the rows belong to the writer, and one
// further requested picture can wait in the pending fields. The record's mutex guards all of it
// except the atomic wantNext. Settings are read at the first use, unless setSnapshots has already
// supplied them.
struct Snapshotter {
    std::mutex lock;
    // The writer sleeps on wake until busy is set. setSnapshots and waitForSnapshotWriter sleep on
    // idle until it is cleared.
    std::condition_variable wake, idle;
    bool configured = false;
    std::string folder;   // empty: off
    uint32_t every = 30, keep = 0;
    uint32_t frames = 0;
    uint64_t written = 0, skipped = 0;
    bool threadStarted = false;
    // The writer's job: set by a present, cleared by the writer.
    bool busy = false;
    std::vector<uint8_t> rgb;
    uint32_t width = 0, height = 0, frame = 0;
    // A picture asked for while the writer was busy: it waits here, one at
    // most, the newest replacing an older one.
    bool pending = false;
    std::vector<uint8_t> pendingRgb;
    uint32_t pendingWidth = 0, pendingHeight = 0, pendingFrame = 0;
    // Atomic, so pictureNextPresent can ask for a picture without taking the lock; captureFrame
    // consumes the request with an exchange.
    std::atomic<bool> wantNext{false};
    std::deque<std::string> numbered;   // this run's numbered files, oldest first
    bool complained = false;
    void (*hook)(void*) = nullptr;
    void* hookArg = nullptr;
};

// The detached writer may still be using the record while the process shuts down, so it is never
// freed.
Snapshotter& snap() {
    static Snapshotter* s = new Snapshotter;   // outlives every static destructor
    return *s;
}

// Takes the fallback when the setting is missing, has anything after its digits, or does not fit
// 32 bits: "45" gives 45, "45x" gives the fallback.
uint32_t settingNumber(const char* name, uint32_t fallback) {
    const char* v = plat::getSetting(name);
    if (!v) return fallback;
    char* end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    return *end || n > 0xFFFFFFFFul ? fallback : uint32_t(n);
}

// The caller holds the lock. A setting that is absent or cannot be resolved leaves the folder
// empty, which switches snapshots off.
void configureLocked(Snapshotter& s) {
    if (s.configured) return;
    s.configured = true;
    char path[4096];
    if (plat::getSetting("QD7_GFX_PNG") && plat::resolveSettingPath("QD7_GFX_PNG", "", path, sizeof path))
        s.folder = path;
    s.every = settingNumber("QD7_GFX_PNG_EVERY", 30);
    // captureFrame takes the frame number modulo this value, so zero must not get through.
    if (s.every == 0) s.every = 30;
    s.keep = settingNumber("QD7_GFX_PNG_KEEP", 0);
    if (!s.folder.empty()) ::mkdir(s.folder.c_str(), 0755);   // its parent is the caller's
}

void complainLocked(Snapshotter& s, const std::string& path, int err) {
    if (s.complained) return;
    s.complained = true;
    std::string line = "QD7_GFX_PNG: cannot write " + path + ": " + std::strerror(err) + "\n";
    plat::writeStderr(line.c_str());
}

// Written beside its final name and renamed, so a reader never sees a part.
int writeWhole(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    // "latest.png" is first written as ".latest.png.part" in the same folder, so the rename stays
    // within one file system.
    const std::string temp = folder + "/." + name + ".part";
    const std::string final = folder + "/" + name;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing without an error is reported as EIO; going on would loop for
        // ever.
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temp.c_str());
            return err;
        }
        done += size_t(n);
    }
    // A failed close counts as a failed write and the rename is then not tried, so the previous
    // picture under the final name stays.
    if (::close(fd) != 0 || ::rename(temp.c_str(), final.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return err;
    }
    return 0;
}

void writerLoop() {
    Snapshotter& s = snap();
    std::vector<uint8_t> png;
    for (;;) {
        std::unique_lock<std::mutex> l(s.lock);
        s.wake.wait(l, [&] { return s.busy; });
        // The small fields are copied so that encoding and disk work run without the lock. The
        // rows are not copied: busy keeps presents off them.
        const std::string folder = s.folder;
        const uint32_t width = s.width, height = s.height, frame = s.frame, keep = s.keep;
        void (*hook)(void*) = s.hook;
        void* hookArg = s.hookArg;
        l.unlock();
        // The rows are ours while busy is set: presents leave them alone.
        if (hook) hook(hookArg);
        const bool encoded = encodePng(s.rgb.data(), width, height, &png);
        int err = encoded ? writeWhole(folder, "latest.png", png) : ENOMEM;
        std::string numbered;
        if (!err && keep) {
            char name[40];
            // Zero padding makes the names sort by frame: frame 30 becomes "frame-000030.png".
            std::snprintf(name, sizeof name, "frame-%06u.png", frame);
            numbered = name;
            err = writeWhole(folder, numbered, png);
        }
        l.lock();
        if (err) {
            complainLocked(s, folder, err);
        } else {
            ++s.written;
            if (!numbered.empty() && folder == s.folder) {
                s.numbered.push_back(numbered);
                // With keep at 3, the fourth numbered file pushes the oldest out.
                while (s.numbered.size() > s.keep) {
                    ::unlink((folder + "/" + s.numbered.front()).c_str());
                    s.numbered.pop_front();
                }
            }
        }
        // The waiting picture becomes the current job while busy stays set, so the next wait
        // returns at once and nobody waiting on idle wakes early. The swap lets both buffers keep
        // their memory.
        if (s.pending) {
            s.pending = false;
            s.rgb.swap(s.pendingRgb);
            s.width = s.pendingWidth;
            s.height = s.pendingHeight;
            s.frame = s.pendingFrame;
            continue;
        }
        s.busy = false;
        s.idle.notify_all();
    }
}

// 16-bit ramp entries to the 8 bits a channel keeps.
struct Lut {
    // The high byte of a ramp entry is kept: 0x8080 becomes 128. When all three tables map each
    // value to itself, toWindow can copy whole rows.
    uint8_t r[256], g[256], b[256];
    bool identity = true;
    explicit Lut(const GammaRamp* ramp) {
        for (uint32_t i = 0; i < 256; ++i) {
            r[i] = ramp ? uint8_t(ramp->red[i] >> 8) : uint8_t(i);
            g[i] = ramp ? uint8_t(ramp->green[i] >> 8) : uint8_t(i);
            b[i] = ramp ? uint8_t(ramp->blue[i] >> 8) : uint8_t(i);
            identity = identity && r[i] == i && g[i] == i && b[i] == i;
        }
    }
};

// Source texels lie in memory as blue, green, red and one unused byte; the output is packed red,
// green, blue without row padding, as encodePng expects.
void toRgb(const detail::PresentedFrame& f, const Lut& lut, uint8_t* out) {
    for (uint32_t y = 0; y < f.height; ++y) {
        const uint8_t* p = f.bits + size_t(y) * f.pitch;
        uint8_t* o = out + size_t(y) * f.width * 3;
        for (uint32_t x = 0; x < f.width; ++x, p += 4, o += 3) {
            o[0] = lut.r[p[2]];
            o[1] = lut.g[p[1]];
            o[2] = lut.b[p[0]];
        }
    }
}

// The frame's pitch counts bytes, the window image's counts pixels. The row copy carries the
// fourth byte along, while the lookup path leaves it zero.
void toWindow(const detail::PresentedFrame& f, const Lut& lut, const WindowImage& img) {
    for (uint32_t y = 0; y < f.height; ++y) {
        const uint8_t* p = f.bits + size_t(y) * f.pitch;
        uint32_t* o = img.pixels + size_t(y) * img.pitch;
        if (lut.identity) {
            std::memcpy(o, p, size_t(f.width) * 4);
            continue;
        }
        for (uint32_t x = 0; x < f.width; ++x, p += 4)
            o[x] = uint32_t(lut.r[p[2]]) << 16 | uint32_t(lut.g[p[1]]) << 8 | lut.b[p[0]];
    }
}

// The frame's RGB rows into a snapshot's buffer.
void take(const detail::PresentedFrame& f, const Lut& lut, uint32_t number, std::vector<uint8_t>* rgb, uint32_t* width,
          uint32_t* height, uint32_t* frame) {
    rgb->resize(size_t(f.width) * f.height * 3);
    toRgb(f, lut, rgb->data());
    *width = f.width;
    *height = f.height;
    *frame = number;
}

void pngWrite(png_structp p, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
    out->insert(out->end(), data, data + n);
}
void pngFlush(png_structp) {}

} // namespace

namespace detail {

bool frameOutputsOn() {
    Snapshotter& s = snap();
    {
        std::lock_guard<std::mutex> l(s.lock);
        configureLocked(s);
        if (!s.folder.empty()) return true;
    }
    return plat::realWindowsOn();
}

// The window image is filled first, whether or not snapshots are on. Frames count only while a
// folder is set, and out names a window only when its image was filled.
void captureFrame(const PresentedFrame& f, FrameDelivery* out) {
    *out = {};
    if (!f.bits || f.width == 0 || f.height == 0) return;
    const Lut lut(f.ramp);
    WindowImage img;
    if (f.window && plat::lockWindowImage(f.window, f.width, f.height, f.fullScreen, &img)) {
        toWindow(f, lut, img);
        out->window = f.window;
    }
    Snapshotter& s = snap();
    std::lock_guard<std::mutex> l(s.lock);
    configureLocked(s);
    if (s.folder.empty()) return;
    ++s.frames;
    // The request is consumed even when this frame was due anyway. With every at 30, frames 30 and
    // 60 are due, and a request before frame 31 is met by frame 31.
    const bool asked = s.wantNext.exchange(false);
    if (s.frames % s.every && !asked) return;
    if (s.busy) {
        if (!asked) {   // never queued: the writer takes the next one it is free for
            ++s.skipped;
            return;
        }
        take(f, lut, s.frames, &s.pendingRgb, &s.pendingWidth, &s.pendingHeight, &s.pendingFrame);
        s.pending = true;
        return;
    }
    take(f, lut, s.frames, &s.rgb, &s.width, &s.height, &s.frame);
    s.busy = true;
    if (!s.threadStarted) {
        s.threadStarted = true;
        std::thread(writerLoop).detach();
    }
    s.wake.notify_one();
}

void deliverFrame(const FrameDelivery& d) {
    if (d.window) plat::showWindowImage(d.window);
}

} // namespace detail

bool encodePng(const uint8_t* rgb, uint32_t width, uint32_t height, std::vector<uint8_t>* out) {
    out->clear();
    if (!rgb || !width || !height) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports errors by jumping back here; the structures are freed and the partial output
    // dropped.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out->clear();
        return false;
    }
    out->reserve(size_t(width) * height + 4096);
    png_set_write_fn(png, out, &pngWrite, &pngFlush);
    // Speed over size: one deflate pass of the plain rows.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_buffer_size(png, 1u << 18);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, rgb + size_t(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void pictureNextPresent() { snap().wantNext.store(true); }

// Waits until the writer is idle, because the writer relies on the folder and the limits of its
// job. A null folder switches snapshots off, and marking the record configured keeps the settings
// from replacing these values later.
void setSnapshots(const char* folder, uint32_t every, uint32_t keep) {
    Snapshotter& s = snap();
    std::unique_lock<std::mutex> l(s.lock);
    s.idle.wait(l, [&] { return !s.busy; });
    s.configured = true;
    s.folder = folder ? folder : "";
    s.every = every ? every : 30;
    s.keep = keep;
    s.frames = 0;
    s.written = s.skipped = 0;
    s.wantNext.store(false);
    s.numbered.clear();
    s.complained = false;
    if (!s.folder.empty()) ::mkdir(s.folder.c_str(), 0755);
}

// A picture in the pending slot is waited for too, since busy stays set across the hand-over.
void waitForSnapshotWriter() {
    Snapshotter& s = snap();
    std::unique_lock<std::mutex> l(s.lock);
    s.idle.wait(l, [&] { return !s.busy; });
}

uint64_t snapshotsWritten() {
    Snapshotter& s = snap();
    std::lock_guard<std::mutex> l(s.lock);
    return s.written;
}

uint64_t snapshotsSkipped() {
    Snapshotter& s = snap();
    std::lock_guard<std::mutex> l(s.lock);
    return s.skipped;
}

// The hook runs on the writer thread, without the lock and before encoding, so a hook that blocks
// keeps the writer busy.
void setSnapshotWriterHook(void (*hook)(void*), void* arg) {
    Snapshotter& s = snap();
    std::lock_guard<std::mutex> l(s.lock);
    s.hook = hook;
    s.hookArg = arg;
}

} // namespace plat::gfx
