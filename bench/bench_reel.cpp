// The four stations' reel windows drawn: 4 x 18 symbol pictures recorded as
// quads through the primitive system, beside a plain loop that packs the
// same 72 quads into a vertex array (the reference measured in the same
// run). Aim: at most four times the plain loop.
#include "BenchSupport.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"
#include "game/reel/qdUnitReelPicture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kStations = 4, kPerStation = 18, kPictures = kStations * kPerStation;
constexpr float kScale = 0.24074074f;

// The pictures as a window at rest places them: five rows of three reels
// and three extra pictures per station.
struct Window {
    std::vector<std::unique_ptr<qdUnitReelPicture>> pictures;
    Window() {
        for (int s = 0; s < kStations; ++s)
            for (int i = 0; i < kPerStation; ++i) {
                auto p = std::make_unique<qdUnitReelPicture>(s);
                const int reel = i % 3, row = i / 3;
                p->m_fPosX = (s % 2 ? 228.0f : -732.0f) * kScale + float(reel) * 176.0f * kScale;
                p->m_fPosY = -201.0f * kScale + float(row) * 144.0f * kScale;
                p->m_fSizeX = 152.0f * kScale;
                p->m_fSizeY = 144.0f * kScale;
                p->m_iPictureNo = i % 13;
                p->m_iDrawPosType = row == 0 ? 1 : row == 4 ? 2 : 0;
                p->m_fAlpha = 0.8f;
                if (row == 5) p->m_fScaleX = p->m_fScaleY = 0.5f;
                pictures.push_back(std::move(p));
            }
    }
};

void BM_ReelPicturesThroughPrimitives(benchmark::State& state) {
    Window w;
    sPrimitive prims(0x100000, 0x100000);
    cDraw context;
    context.reset();
    for (auto _ : state) {
        prims.beginFrame();
        prims.pushTag(&context, nullptr, false, 0);
        for (const auto& p : w.pictures) p->draw(&context);
        benchmark::DoNotOptimize(prims.getRecorder(0)->openCommandCount());
        prims.getRecorder(0)->popTag();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPictures);
}

// The same quads packed by a plain loop: corners, colour and texture rows.
void BM_PlainQuadPacking(benchmark::State& state) {
    Window w;
    std::vector<PrimBufferVertex> out(size_t(kPictures) * 4);
    for (auto _ : state) {
        PrimBufferVertex* v = out.data();
        for (const auto& p : w.pictures) {
            const float cx = p->m_fPosX + p->m_fSizeX / 2, cy = p->m_fPosY + p->m_fSizeY / 2;
            const float hw = p->m_fSizeX / 2 * p->m_fScaleX, hh = p->m_fSizeY / 2 * p->m_fScaleY;
            const float r = p->m_fSizeY / p->m_fCellH;
            const float bottom = p->m_iDrawPosType == 1 ? r : 1.0f, top = p->m_iDrawPosType == 2 ? 1.0f - r : 0.0f;
            const uint32_t colour = uint32_t(int32_t(p->m_fAlpha * 255.0f)) << 24 | 0xFFFFFFu;
            const float c[4][4] = {{cx - hw, cy - hh, 0, bottom}, {cx + hw, cy - hh, 1, bottom},
                                   {cx - hw, cy + hh, 0, top},    {cx + hw, cy + hh, 1, top}};
            for (const auto& k : c) {
                *v++ = {k[0], k[1], p->m_fPosZ, colour, int16_t(k[2] * 4096.0f), int16_t(k[3] * 4096.0f), 0, 0, {0, 0}};
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPictures);
}

BENCHMARK(BM_ReelPicturesThroughPrimitives)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainQuadPacking)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    const double prim = reporter.medians["BM_ReelPicturesThroughPrimitives"],
                 plain = reporter.medians["BM_PlainQuadPacking"];
    if (prim > 0 && plain > 0)
        std::printf("72 reel pictures: %.0f ns through the primitive system, %.0f ns packed by a plain loop: %.2f "
                    "times (aim at most 4)\n",
                    prim, plain, prim / plain);
    benchmark::Shutdown();
    return 0;
}
