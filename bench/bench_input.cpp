// The development input systems' frame: sVibration with eight playing
// vibrations, sPad with four pads (two vibrating), sKeyboard and sMouse, in
// microseconds, against the 33.3 ms frame of the cabinet (aim: below
// 0.1 %); and a shaken view per viewport against a plain look-at matrix of
// the same camera (ratio).
#include "BenchSupport.h"
#include "engine/app/sApp.h"
#include "engine/app/sKeyboard.h"
#include "engine/app/sMain.h"
#include "engine/app/sPad.h"
#include "engine/app/sVibration.h"
#include "engine/app/uFreeCamera.h"
#include "engine/scene/sCamera.h"
#include "platform/input/TestInput.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

namespace in = plat::input;

// main() makes these objects before the benchmarks run and deletes them afterwards; the benchmarks
// share them, so state such as the clock carries over from one repetition to the next.
sMain* gMain = nullptr;
sVibration* gVib = nullptr;
sPad* gPads = nullptr;
sKeyboard* gKeys = nullptr;
sMouse* gMouse = nullptr;
uFreeCamera* gCamera = nullptr;

// Copies in host byte order and works at unaligned offsets. There is no bounds check: the caller
// must keep at + 4 within the vector.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void putF(std::vector<uint8_t>& b, size_t at, float v) { std::memcpy(b.data() + at, &v, 4); }

// One list entry with a pad part and a camera part, both weakened with
// distance and longer than any run.
rVibration* makeVibration() {
    // A header of 16 bytes and two records of 44 make 104 bytes: the pad part fills 16 to 59, the
    // camera part 60 to 103.
    std::vector<uint8_t> d(16 + 2 * 44, 0);
    // Each header word packs a count of 1 in the low byte and the record's offset above it: 16
    // gives 0x1001, and 60 in the next word gives 0x3C01. The offsets must match the positions
    // written below.
    put32(d, 0, 1 | (16u << 8));
    put32(d, 4, 1 | (60u << 8));
    put32(d, 16, rVibration::kWeakenWithDistance);
    putF(d, 16 + 8, 100.0f);
    putF(d, 16 + 12, 900.0f);
    putF(d, 16 + 16, 0.3f);
    putF(d, 16 + 20, 0.9f);
    put32(d, 16 + 24, 0xFFFFFFF0u);
    putF(d, 16 + 32, 0.6f);
    putF(d, 16 + 36, 0.2f);
    put32(d, 16 + 40, 0xFFFFFFF0u);
    put32(d, 60, rVibration::kWeakenWithDistance);
    putF(d, 60 + 8, 100.0f);
    putF(d, 60 + 12, 900.0f);
    putF(d, 60 + 16, 4.0f);
    putF(d, 60 + 20, 2.0f);
    putF(d, 60 + 24, 1.0f);
    putF(d, 60 + 28, 0.5f);
    put32(d, 60 + 32, 700);
    put32(d, 60 + 36, 0xFFFFFFF0u);
    put32(d, 60 + 40, 500);
    auto* r = new rVibration;
    r->setData(d.data(), uint32_t(d.size()), 30.0f, 1);
    return r;
}

void BM_InputFrame(benchmark::State& state) {
    for (auto _ : state) {
        // Nothing else moves the clock here, so each pass advances it by hand by about one frame
        // at 30 per second.
        gMain->mTimer += 33;
        gVib->update();
        gPads->update();
        gKeys->update();
        gMouse->update();
    }
    // Reported so that a reader can see whether the vibrations were still playing when the timing
    // ended.
    state.counters["vibrations"] = double(gVib->getPadVibrationNum());
}

// No update runs between the calls, so each pass computes the view from the same vibration state.
// It uses the camera of BM_LookAt, which makes the ratio of the two times meaningful.
void BM_ShakenView(benchmark::State& state) {
    matrix44 m;
    for (auto _ : state) {
        gVib->getShakenView(m, 0, gCamera);
        benchmark::DoNotOptimize(m);
    }
}

void BM_LookAt(benchmark::State& state) {
    matrix44 m;
    for (auto _ : state) {
        gCamera->getViewMatrix(m);
        benchmark::DoNotOptimize(m);
    }
}

// main() prints this median as microseconds and the next two as nanoseconds, so the units here and
// the texts there belong together.
BENCHMARK(BM_InputFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ShakenView)->Unit(benchmark::kNanosecond)->MinTime(0.3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LookAt)->Unit(benchmark::kNanosecond)->MinTime(0.3)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    // The four test pads are connected before sPad is made and first updated, so that this update
    // can find them.
    for (uint32_t u = 0; u < 4; ++u) {
        in::setXInputUser(u, true);
        in::XInputGamepad g{};
        // The sticks stand at 0, 9000, 18000 and 27000, all within int16_t; a fifth step of 36000
        // would not fit.
        g.sThumbLX = int16_t(9000 * int(u));
        in::setXInputState(u, g);
    }
    gMain = new sMain;
    gMain->mFps = 30.0f;
    gMain->mTimer = 10000;
    auto* app = new sApp;
    app->setActiveForTest(true);
    auto* cameras = new sCamera;
    gCamera = new uFreeCamera;
    // Both viewports named in the vibration requests get the same camera.
    cameras->setViewportCamera(0, gCamera);
    cameras->setViewportCamera(1, gCamera);
    gVib = new sVibration;
    gPads = new sPad;
    gKeys = new sKeyboard;
    gMouse = new sMouse;
    gPads->update();   // the pads are found
    rVibration* vib = makeVibration();
    for (int i = 0; i < 8; ++i) {
        // Seen from the origin, the sources lie about 361 to 787 units away, between the 100 and
        // 900 written into both parts, and no two are at the same distance.
        const vector3 at = {100.0f * float(i), 200.0f, -300.0f, 0.0f};
        // Pads 0 and 1, viewports 0 and 1.
        gVib->requestVibrationAtPosition(0, 0, at, 0x3 | (0x3u << 16), vib);
    }
    // One update after the requests, so that the count printed below and the view benchmarks do
    // not start from a system that has yet to process them.
    gVib->update();
    uint32_t found = 0;
    for (uint32_t p = 0; p < sPad::kPads; ++p) found += gPads->getPad(p).Be_flag ? 1 : 0;
    std::printf("pads: %u, playing vibrations: %u\n", found, gVib->getPadVibrationNum());

    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double us = reporter.medians["BM_InputFrame"];
    // The frame in microseconds, about 33333. A median of 10 us is thus 0.03 % of it, and the aim
    // of 0.1 % is about 33 us.
    const double frameUs = 1e6 / 30.0;
    // If the look-at benchmark has no time, the ratio is printed as 0 rather than divided by zero.
    const double shaken = reporter.medians["BM_ShakenView"], plain = reporter.medians["BM_LookAt"];
    std::printf("\n%-58s %10.1f us\n", "reference: the 33.3 ms frame", frameUs);
    std::printf("%-58s %10.2f us   %.4f %% of the frame (aim below 0.1 %%)\n",
                "vibration, 4 pads (2 vibrating), keyboard, mouse; 8 playing", us, 100.0 * us / frameUs);
    std::printf("%-58s %10.1f ns\n", "reference: the camera's own look-at view", plain);
    std::printf("%-58s %10.1f ns   %.2f x the look-at\n", "getShakenView, one viewport", shaken,
                plain > 0.0 ? shaken / plain : 0.0);

    // The input systems go in reverse order of making. The vibration data is released only after
    // gVib, whose eight vibrations were started from it, and sMain goes last.
    delete gMouse;
    delete gKeys;
    delete gPads;
    delete gVib;
    vib->release();
    delete gCamera;
    delete cameras;
    delete app;
    delete gMain;
    benchmark::Shutdown();
    return 0;
}
