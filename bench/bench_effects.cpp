// Effect units. The time step and world matrix of 10,000 effects
// (updateDeltaTimeRate, stepTime, updateWorldMatrix, standalone) beside a
// plain loop of the same arithmetic over arrays; and 10,000 simple-effect
// sprites recorded through routine 0 into the primitive system beside the
// same 10,000 quads queued as one primitive batch. Both in the same run.
// (Recording only: the rasterised half is not measured here.)
#include "bench/BenchSupport.h"
#include "content/EffectResourceWriters.h"
#include "content/EflWriter.h"
#include "engine/core/KxStream.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/resource/rVertices.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uSimpleEffect.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"
#include "engine/effect/unit/uEffect.h"
#include "platform/base/System.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kEffects = 10000;

std::unique_ptr<sEffect> gSystem;

void BM_EffectTimeAndMatrix(benchmark::State& state) {
    std::vector<std::unique_ptr<uEffect>> fx;
    fx.reserve(kEffects);
    for (uint32_t i = 0; i < kEffects; ++i) {
        fx.emplace_back(new uEffect);
        uEffect& e = *fx.back();
        e.mBaseFps = 60.0f;
        e.mDeltaTimeCoef = 0.5f + float(i % 7) * 0.25f;
        const float a = float(i) * 0.001f;
        e.mQuat = {0.0f, std::sin(a), 0.0f, std::cos(a)};
        e.mPos = {float(i), 1.0f, 2.0f, 0.0f};
    }
    for (auto _ : state) {
        for (auto& e : fx) {
            e->updateDeltaTimeRate();
            e->stepTime();
            e->updateWorldMatrix();
        }
        benchmark::DoNotOptimize(fx.front()->mWorldMatrix.m[3][0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEffects);
}

// The same arithmetic on plain arrays: rate, accumulator, sub-frame and a
// quaternion to rotation rows with the scale and translation.
void BM_PlainArrays(benchmark::State& state) {
    std::vector<float> coef(kEffects), acc(kEffects, 1.0f), rate(kEffects);
    std::vector<int32_t> sub(kEffects);
    std::vector<uint16_t> steps(kEffects);
    std::vector<float> q(kEffects * 4), pos(kEffects * 3), out(kEffects * 16);
    for (uint32_t i = 0; i < kEffects; ++i) {
        coef[i] = 0.5f + float(i % 7) * 0.25f;
        const float a = float(i) * 0.001f;
        q[i * 4 + 1] = std::sin(a), q[i * 4 + 3] = std::cos(a);
        pos[i * 3] = float(i), pos[i * 3 + 1] = 1.0f, pos[i * 3 + 2] = 2.0f;
    }
    const float fps = gSystem->getBaseFps();
    for (auto _ : state) {
        for (uint32_t i = 0; i < kEffects; ++i) {
            const float r = 1.0f * (60.0f / fps) * coef[i];
            if (std::isfinite(r)) rate[i] = r;
            acc[i] += rate[i];
            const double s = std::trunc(double(acc[i]));
            steps[i] = s <= 0 ? 0 : s >= 65535.0 ? 65535 : uint16_t(s);
            acc[i] -= std::trunc(acc[i]);
            sub[i] = int32_t(acc[i] * 256.0f);
            const float x = q[i * 4], y = q[i * 4 + 1], z = q[i * 4 + 2], w = q[i * 4 + 3];
            float* m = &out[size_t(i) * 16];
            m[0] = 1 - 2 * (y * y + z * z), m[1] = 2 * (x * y + z * w), m[2] = 2 * (x * z - y * w), m[3] = 0;
            m[4] = 2 * (x * y - z * w), m[5] = 1 - 2 * (x * x + z * z), m[6] = 2 * (y * z + x * w), m[7] = 0;
            m[8] = 2 * (x * z + y * w), m[9] = 2 * (y * z - x * w), m[10] = 1 - 2 * (x * x + y * y), m[11] = 0;
            m[12] = pos[i * 3], m[13] = pos[i * 3 + 1], m[14] = pos[i * 3 + 2], m[15] = 1;
        }
        benchmark::DoNotOptimize(out[12]);
        benchmark::DoNotOptimize(sub[0]);
        benchmark::DoNotOptimize(steps[0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEffects);
}

template <class T>
T* loadBytes(std::vector<uint8_t> bytes) {
    KxMemoryStream st(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    auto* r = new T;
    if (!r->load(&st)) {
        r->release();
        return nullptr;
    }
    return r;
}

struct SpriteScene {
    std::unique_ptr<sPrimitive> prim = std::make_unique<sPrimitive>(0x800000, 0x400000);
    cDraw context;
    rEffectList* list = nullptr;
    rEffectAnim* anim = nullptr;
    rVertices* points = nullptr;
    uSimpleEffect effect;
    SpriteScene() {
        content::EflWriter w(1, 1, 60.0f);
        w.setJointOffset(0, w.addJointBlock(content::EflWriter::kJointFullSize));
        const uint32_t common = w.addCommonBlock(), particle = w.addBlock(512);
        w.setU8(common + 15, 1);
        w.setU32(particle + 72, 0xFFFFFFFFu);
        w.setF32(particle + 40, 1.0f);
        w.setEntry(0, common, 0, particle, 0);
        list = loadBytes<rEffectList>(w.build());
        content::EanWriter a;
        a.addPattern({{0, 0, 32, 32}});
        anim = loadBytes<rEffectAnim>(a.build());
        content::VtsWriter v;
        for (uint32_t i = 0; i < kEffects; ++i) v.addVertex(float(i % 100), float(i / 100), 0.0f);
        points = loadBytes<rVertices>(v.build());
        if (!list || !anim || !points) return;
        anim->addRef();
        list->getResourceSet(0)->mpAnim = anim;
        effect.setEffectList(list);
        effect.setVertices(points);
        context.reset();
    }
    ~SpriteScene() {
        effect.setVertices(nullptr);
        effect.setEffectList(nullptr);
        if (points) points->release();
        if (list) list->release();
        if (anim) anim->release();
    }
    void open() {
        prim->beginFrame();
        prim->pushTag(&context, nullptr, false, 0);
    }
    void close() { prim->getRecorder(0)->popTag(); }
};

void BM_SpritesThroughRoutine0(benchmark::State& state) {
    SpriteScene s;
    for (auto _ : state) {
        s.open();
        s.effect.draw(&s.context);
        benchmark::DoNotOptimize(s.prim->getRecorder(0)->openCommandCount());
        s.close();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEffects);
}

// The same quads as one queued primitive: the vertices written in place.
void BM_OneQuadBatch(benchmark::State& state) {
    SpriteScene s;
    std::vector<PrimBufferVertex> v(size_t(kEffects) * 4);
    for (auto _ : state) {
        s.open();
        cPrim* r = s.prim->beginPrim(&s.context, 16, &s);
        for (uint32_t i = 0; i < kEffects; ++i)
            for (uint32_t k = 0; k < 4; ++k) {
                PrimBufferVertex& x = v[size_t(i) * 4 + k];
                x = {float(i % 100), float(i / 100), 0.0f, 0xFFFFFFFFu, int16_t(k & 1 ? 32 : 0), int16_t(k & 2 ? 32 : 0),
                     0, 0, {0, 0}};
            }
        r->queue(4, 0x400000, 0, v.data(), kEffects * 4, kEffects * 6);
        benchmark::DoNotOptimize(r->openCommandCount());
        s.close();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEffects);
}

BENCHMARK(BM_SpritesThroughRoutine0)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OneQuadBatch)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_EffectTimeAndMatrix)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainArrays)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    gSystem = std::make_unique<sEffect>();
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto rate = [&](const char* n) { return reporter.rates.count(n) ? reporter.rates[n] : 0.0; };
    const double ours = rate("BM_EffectTimeAndMatrix"), plain = rate("BM_PlainArrays");
    std::printf("\nprocessors: %u\n", plat::processorCount());
    std::printf("effect time step and world matrix, %u effects: %8.2f M/s  (%.2f of plain arrays %.2f M/s)\n",
                kEffects, ours / 1e6, plain > 0 ? ours / plain : 0.0, plain / 1e6);
    uint32_t recorded = 0;
    {
        SpriteScene check;
        check.open();
        check.effect.draw(&check.context);
        recorded = check.prim->getRecorder(0)->openCommandCount();
        check.close();
    }
    std::printf("sprites recorded a draw: %u of %u\n", recorded, kEffects);
    const double sprites = rate("BM_SpritesThroughRoutine0"), batch = rate("BM_OneQuadBatch");
    std::printf("simple-effect sprites recorded through routine 0:   %8.2f M/s  (%.2f of one batch %.2f M/s)\n",
                sprites / 1e6, batch > 0 ? sprites / batch : 0.0, batch / 1e6);
    gSystem.reset();
    benchmark::Shutdown();
    return 0;
}
