// The PNG snapshots of presented frames: their bytes as an independent
// reader decodes them (png_reader.py), the ramp of a full-screen device,
// the cadence, the numbered files kept, skipping while the writer is busy
// and readers that never see part of a file.
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Snapshots.h"
#include "platform/gfx/TestAdapter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef QD7_PNG_READER
#define QD7_PNG_READER "png_reader.py"
#endif
#ifndef QD7_PYTHON
#define QD7_PYTHON "python3"
#endif

using namespace plat::gfx;

namespace {

// One open file read to its end, in large reads: a byte at a time the
// reader of latest.png spends most of the test in the stream.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::vector<uint8_t> out;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    size_t have = 0;
    for (;;) {
        out.resize(have + 65536);
        const ssize_t n = read(fd, out.data() + have, 65536);
        if (n <= 0) break;
        have += size_t(n);
    }
    close(fd);
    out.resize(have);
    return out;
}

std::set<std::string> filesIn(const std::string& dir) {
    std::set<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.insert(e->d_name);
        closedir(d);
    }
    return out;
}

struct Snapshots : TempFolderTest {
    Direct3D* d3d = nullptr;
    Device* dev = nullptr;
    std::string folder;

    void onEnter() override {
        resetAdapter();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        folder = std::string(dir) + "/frames";
    }
    void TearDown() override {
        setSnapshotWriterHook(nullptr, nullptr);
        setSnapshots(nullptr, 30, 0);
        if (dev) {
            EXPECT_EQ(dev->Release(), 0u);
        }
        if (d3d) d3d->Release();
        TempFolderTest::TearDown();
    }
    void makeDevice(uint32_t w, uint32_t h, bool windowed) {
        PresentParameters p{};
        p.BackBufferWidth = w;
        p.BackBufferHeight = h;
        p.BackBufferFormat = D3DFMT_A8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = windowed ? 1 : 0;
        if (!windowed) p.FullScreen_RefreshRateInHz = 60;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev), D3D_OK);
    }
    // Fills the back buffer with the bytes (B, G, R, A per pixel) through a
    // lockable target of its size.
    void fillBackBuffer(const std::vector<uint8_t>& bgra, uint32_t w, uint32_t h) {
        Surface* src = nullptr;
        ASSERT_EQ(dev->CreateRenderTarget(w, h, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &src, nullptr), D3D_OK);
        LockedRect lr{};
        ASSERT_EQ(src->LockRect(&lr, nullptr, 0), D3D_OK);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, &bgra[size_t(y) * w * 4], w * 4);
        src->UnlockRect();
        Surface* back = nullptr;
        ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        ASSERT_EQ(dev->StretchRect(src, nullptr, back, nullptr, D3DTEXF_NONE), D3D_OK);
        back->Release();
        src->Release();
    }
    // The independent reader's RGB rows of a file; empty when it refused it.
    std::vector<uint8_t> decode(const std::string& png, std::string* said = nullptr) {
        const std::string out = std::string(dir) + "/decoded.rgb";
        std::remove(out.c_str());
        const std::string cmd = "'" QD7_PYTHON "' '" QD7_PNG_READER "' '" + png + "' '" + out + "' 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return {};
        char line[512] = {};
        std::string text;
        while (std::fgets(line, sizeof line, p)) text += line;
        const int status = pclose(p);
        if (said) *said = text;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << png << ": " << text;
            return {};
        }
        return readBytes(out);
    }
    void present(int times = 1) {
        for (int i = 0; i < times; ++i) ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
};

std::vector<uint8_t> randomBgra(uint32_t w, uint32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (uint8_t& b : px) b = uint8_t(rng());
    return px;
}

// What a monitor shows of the bytes: alpha dropped, each channel through its ramp.
std::vector<uint8_t> expectedRgb(const std::vector<uint8_t>& bgra, const GammaRamp* ramp) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bgra.size(); i += 4) {
        out.push_back(ramp ? uint8_t(ramp->red[bgra[i + 2]] >> 8) : bgra[i + 2]);
        out.push_back(ramp ? uint8_t(ramp->green[bgra[i + 1]] >> 8) : bgra[i + 1]);
        out.push_back(ramp ? uint8_t(ramp->blue[bgra[i]] >> 8) : bgra[i]);
    }
    return out;
}

TEST_F(Snapshots, TheReaderDecodesEachSizeToTheBackBufferBytes) {
    struct Size {
        uint32_t w, h;
        bool windowed;
    };
    // 1920 x 1080 is a display mode: full screen, where the identity ramp is kept.
    for (const Size s : {Size{1, 1, true}, Size{3, 2, true}, Size{1920, 1080, false}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        makeDevice(s.w, s.h, s.windowed);
        setSnapshots(folder.c_str(), 1, 0);
        const std::vector<uint8_t> bgra = randomBgra(s.w, s.h, s.w * 7 + s.h);
        fillBackBuffer(bgra, s.w, s.h);
        present();
        waitForSnapshotWriter();
        EXPECT_EQ(snapshotsWritten(), 1u);
        std::string said;
        const std::vector<uint8_t> rgb = decode(folder + "/latest.png", &said);
        EXPECT_EQ(said, std::to_string(s.w) + " " + std::to_string(s.h) + "\n");
        EXPECT_TRUE(rgb == expectedRgb(bgra, nullptr)) << "decoded bytes differ";
        EXPECT_EQ(filesIn(folder), std::set<std::string>{"latest.png"});   // no part left behind
        EXPECT_EQ(dev->Release(), 0u);
        dev = nullptr;
    }
}

// A back buffer cleared whole after other bytes shows the clear's colour,
// though the device keeps such a clear as one value until it is read.
TEST_F(Snapshots, ABackBufferClearedWholeShowsTheClearsColour) {
    makeDevice(6, 4, true);
    setSnapshots(folder.c_str(), 1, 0);
    fillBackBuffer(randomBgra(6, 4, 3), 6, 4);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0), D3D_OK);
    present();
    waitForSnapshotWriter();
    std::vector<uint8_t> want;
    for (int i = 0; i < 6 * 4; ++i) want.insert(want.end(), {0x33, 0x66, 0x99});
    EXPECT_TRUE(decode(folder + "/latest.png") == want);
}

TEST_F(Snapshots, AFullScreenRampShowsInTheFileAWindowedOneDoesNot) {
    GammaRamp half{};
    for (uint32_t i = 0; i < 256; ++i) half.red[i] = half.green[i] = half.blue[i] = uint16_t((i / 2) * 257);
    ASSERT_EQ(half.red[128] >> 8, 64);
    struct Case {
        bool windowed;
        uint32_t w, h;
        bool rampShows;
    };
    for (const Case c : {Case{false, 640, 480, true}, Case{true, 64, 32, false}}) {
        SCOPED_TRACE(c.windowed ? "windowed" : "full screen");
        makeDevice(c.w, c.h, c.windowed);
        setSnapshots(folder.c_str(), 1, 0);
        dev->SetGammaRamp(0, 0, &half);
        std::vector<uint8_t> bgra = randomBgra(c.w, c.h, 5);
        bgra[0] = bgra[1] = bgra[2] = 128;   // the first pixel grey 128
        fillBackBuffer(bgra, c.w, c.h);
        present();
        waitForSnapshotWriter();
        const std::vector<uint8_t> rgb = decode(folder + "/latest.png");
        ASSERT_GE(rgb.size(), 3u);
        EXPECT_EQ(rgb[0], c.rampShows ? 64 : 128);
        EXPECT_TRUE(rgb == expectedRgb(bgra, c.rampShows ? &half : nullptr));
        EXPECT_EQ(dev->Release(), 0u);
        dev = nullptr;
    }
}

TEST_F(Snapshots, EveryThirdFrameIsWrittenAndTheNewestNumberedOnesAreKept) {
    makeDevice(8, 8, true);
    struct Case {
        uint32_t keep;
        std::set<std::string> files;
    };
    const Case cases[] = {
        {0, {"latest.png"}},
        {2, {"latest.png", "frame-000006.png", "frame-000009.png"}},
        {5, {"latest.png", "frame-000003.png", "frame-000006.png", "frame-000009.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("keep " + std::to_string(c.keep));
        const std::string f = folder + std::to_string(c.keep);
        setSnapshots(f.c_str(), 3, c.keep);
        for (int i = 1; i <= 10; ++i) {
            std::vector<uint8_t> px(8 * 8 * 4, uint8_t(i));   // frame i is grey i
            fillBackBuffer(px, 8, 8);
            present();
            waitForSnapshotWriter();   // a writer that keeps up
        }
        EXPECT_EQ(snapshotsWritten(), 3u);
        EXPECT_EQ(snapshotsSkipped(), 0u);
        EXPECT_EQ(filesIn(f), c.files);
        EXPECT_EQ(decode(f + "/latest.png"), std::vector<uint8_t>(8 * 8 * 3, 9));
        if (c.keep) {
            EXPECT_EQ(decode(f + "/frame-000006.png"), std::vector<uint8_t>(8 * 8 * 3, 6));
        }
    }
}

// A writer held at its start until the test lets it go.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int entered = 0;
    static void hold(void* arg) {
        auto* g = static_cast<Gate*>(arg);
        std::unique_lock<std::mutex> l(g->m);
        ++g->entered;
        g->cv.notify_all();
        g->cv.wait(l, [&] { return g->open; });
    }
};

TEST_F(Snapshots, ABusyWriterSkipsAndCountsInsteadOfQueueing) {
    makeDevice(16, 16, true);
    setSnapshots(folder.c_str(), 1, 100);
    Gate gate;
    setSnapshotWriterHook(&Gate::hold, &gate);
    present();   // frame 1 goes to the writer, which waits at the gate
    {
        std::unique_lock<std::mutex> l(gate.m);
        ASSERT_TRUE(gate.cv.wait_for(l, std::chrono::seconds(30), [&] { return gate.entered == 1; }));
    }
    present(5);   // frames 2-6 find it busy
    EXPECT_EQ(snapshotsSkipped(), 5u);
    EXPECT_EQ(snapshotsWritten(), 0u);
    {
        std::lock_guard<std::mutex> l(gate.m);
        gate.open = true;
    }
    gate.cv.notify_all();
    waitForSnapshotWriter();
    present();   // frame 7: the writer is free again
    waitForSnapshotWriter();
    EXPECT_EQ(snapshotsWritten(), 2u);
    EXPECT_EQ(snapshotsSkipped(), 5u);
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"latest.png", "frame-000001.png", "frame-000007.png"}));
}

// Pictures asked for (a new area's first frame) are written whatever the
// frame's number, and while the writer is busy they wait, the newest
// replacing an older one, instead of being skipped.
TEST_F(Snapshots, AnAskedPictureWaitsForABusyWriterAndTheNewestWins) {
    makeDevice(8, 8, true);
    setSnapshots(folder.c_str(), 30, 100);
    Gate gate;
    setSnapshotWriterHook(&Gate::hold, &gate);
    auto frame = [&](int grey, bool asked) {
        fillBackBuffer(std::vector<uint8_t>(8 * 8 * 4, uint8_t(grey)), 8, 8);
        if (asked) pictureNextPresent();
        present();
    };
    frame(1, true);   // frame 1, asked: to the writer, which waits at the gate
    {
        std::unique_lock<std::mutex> l(gate.m);
        ASSERT_TRUE(gate.cv.wait_for(l, std::chrono::seconds(30), [&] { return gate.entered == 1; }));
    }
    frame(2, false);   // not due, not asked: nothing
    frame(3, true);    // waits for the writer
    frame(4, true);    // replaces frame 3
    frame(5, false);
    EXPECT_EQ(snapshotsSkipped(), 0u);
    {
        std::lock_guard<std::mutex> l(gate.m);
        gate.open = true;
    }
    gate.cv.notify_all();
    waitForSnapshotWriter();
    EXPECT_EQ(snapshotsWritten(), 2u);
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"latest.png", "frame-000001.png", "frame-000004.png"}));
    EXPECT_EQ(decode(folder + "/latest.png"), std::vector<uint8_t>(8 * 8 * 3, 4));
    EXPECT_EQ(decode(folder + "/frame-000001.png"), std::vector<uint8_t>(8 * 8 * 3, 1));
}

// A whole PNG: the signature, chunks whose CRCs hold, IEND at the very end.
bool wholePng(const std::vector<uint8_t>& d) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (d.size() < 8 || std::memcmp(d.data(), sig, 8) != 0) return false;
    size_t pos = 8;
    while (pos + 12 <= d.size()) {
        const uint32_t len = uint32_t(d[pos]) << 24 | uint32_t(d[pos + 1]) << 16 | uint32_t(d[pos + 2]) << 8 | d[pos + 3];
        if (pos + 12 + size_t(len) > d.size()) return false;
        const uLong crc = crc32(0, d.data() + pos + 4, len + 4);
        const size_t c = pos + 8 + len;
        const uint32_t stored = uint32_t(d[c]) << 24 | uint32_t(d[c + 1]) << 16 | uint32_t(d[c + 2]) << 8 | d[c + 3];
        if (crc != stored) return false;
        if (std::memcmp(&d[pos + 4], "IEND", 4) == 0) return pos + 12 + len == d.size();
        pos += 12 + len;
    }
    return false;
}

TEST_F(Snapshots, AReaderOfLatestAlwaysFindsAWholeFile) {
    makeDevice(320, 240, true);
    setSnapshots(folder.c_str(), 1, 0);
    present();
    waitForSnapshotWriter();
    std::atomic<bool> done{false};
    // Pictures made before, so that the presents keep the writer busy
    // rather than the random numbers.
    std::vector<std::vector<uint8_t>> pictures;
    for (uint32_t seed = 1; seed <= 8; ++seed) pictures.push_back(randomBgra(320, 240, seed));
    std::thread presents([&] {
        for (size_t i = 0; !done; ++i) {
            fillBackBuffer(pictures[i % pictures.size()], 320, 240);
            present();
        }
    });
    // At least 500 reads, and on until the file has been replaced a few
    // times while being read (a fast reader can finish before the first).
    const uint64_t before = snapshotsWritten();
    int reads = 0, whole = 0;
    while ((reads < 500 || snapshotsWritten() < before + 3) && reads < 1000000) {
        whole += wholePng(readBytes(folder + "/latest.png"));
        ++reads;
    }
    const uint64_t during = snapshotsWritten() - before;
    done = true;
    presents.join();
    waitForSnapshotWriter();
    EXPECT_EQ(whole, reads);
    EXPECT_GE(reads, 500);
    EXPECT_GE(during, 3u);   // it was rewritten while read
}

TEST_F(Snapshots, AFolderThatCannotBeWrittenCountsNothingAndPresentsGoOn) {
    makeDevice(4, 4, true);
    const std::string blocked = std::string(dir) + "/file";
    std::ofstream(blocked) << "not a folder";
    setSnapshots((blocked + "/frames").c_str(), 1, 0);
    present(3);
    waitForSnapshotWriter();
    EXPECT_EQ(snapshotsWritten(), 0u);
}

} // namespace
