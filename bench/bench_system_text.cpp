// The system-font text: a full test-menu page drawn each frame through
// drawSystemText into a primitive recorder, beside a plain loop writing as
// many quad vertex records into a flat array; and glyph look-ups beside a
// flat 64K-entry array of the same answers.
#include "BenchSupport.h"
#include "engine/render/cDraw.h"
#include "engine/render/rTexture.h"
#include "engine/scene/cPrimDrawer.h"
#include "engine/scene/sPrimitive.h"
#include "game/shell/cHvtUnitDispString.h"
#include "platform/base/System.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kLines = 25;
constexpr uint32_t kCharacters = 40;

// 40 characters a line, single- and double-byte (first-level kanji,
// kana and symbols) taking turns.
std::vector<std::string> page() {
    std::vector<std::string> lines;
    // k runs on across lines, so successive lines do not start with the same characters. A line
    // holds 20 single-byte and 20 double-byte characters, 60 bytes in all.
    uint32_t k = 0;
    for (uint32_t l = 0; l < kLines; ++l) {
        std::string s;
        for (uint32_t c = 0; c < kCharacters; ++c, ++k) {
            if (c % 2 == 0) {
                s += char('A' + k % 26);
                continue;
            }
            // The lead byte goes first. For k = 1 the pick is kinds[1] = 0x82A1, stored as 0x82
            // then 0xA1; k = 3 gives 0x88A2 and k = 5 gives 0x8145. The moduli keep the low byte
            // from carrying into the lead byte.
            const uint32_t kinds[3] = {0x889F + k % 90, 0x82A0 + k % 80, 0x8140 + k % 60};
            const uint32_t code = kinds[k % 3];
            s += char(code >> 8);
            s += char(code & 0xFF);
        }
        lines.push_back(s);
    }
    return lines;
}

// The state kept from frame to frame, so that building the strings and the recorder's storage
// stays out of the timing.
struct Page {
    std::unique_ptr<sPrimitive> system = std::make_unique<sPrimitive>(0x600000, 0x400000);
    cDraw context;
    rTexture font;
    std::vector<std::string> lines = page();
    uint32_t quads = 0;
    Page() {
        context.reset();
        font.mInvWidth = 1.0f / 1024.0f;
        font.mInvHeight = 1.0f / 512.0f;
        // 25 x 40 = 1000, one quad for a character whatever its byte length.
        quads = kLines * kCharacters;
    }
};

Page* gPage = nullptr;

void BM_TextPage(benchmark::State& state) {
    Page& p = *gPage;
    for (auto _ : state) {
        // The frame and the tag are opened before a primitive is begun on the context, and the tag
        // is popped at the end so that pushes and pops stay balanced over the iterations.
        p.system->beginFrame();
        p.system->pushTag(&p.context, nullptr, false, 0);
        cPrimDrawer d(p.system->beginPrimByMode(&p.context, 1, &p));
        d.setTexture(&p.font);
        for (uint32_t l = 0; l < kLines; ++l)
            drawSystemText(&d, 6.0f, float(l * 12), p.lines[l].c_str(), 0xFFFFFFFFu, false, 0xFF000000u, 6, 12);
        benchmark::DoNotOptimize(p.system->getRecorder(0)->openCommandCount());
        p.system->getRecorder(0)->popTag();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * p.quads);
}

void BM_FlatQuadRecords(benchmark::State& state) {
    const uint32_t n = gPage->quads;
    // Allocated once, outside the timed loop: 4000 vertices for 1000 quads.
    std::vector<PrimBufferVertex> out(n * 4);
    for (auto _ : state) {
        PrimBufferVertex* v = out.data();
        for (uint32_t q = 0; q < n; ++q) {
            // Quad 41 lands in column 1, row 1, at (9, 12). Bit 0 of k picks the right edge and
            // bit 1 the bottom, so its corner 3 is at (18, 24).
            const float x = float(q % 40) * 9.0f, y = float(q / 40) * 12.0f;
            for (uint32_t k = 0; k < 4; ++k, ++v) {
                v->mX = x + float(k & 1) * 9.0f;
                v->mY = y + float(k >> 1) * 12.0f;
                v->mZ = 0.0f;
                v->mColor = 0xFFFFFFFFu;
                v->mU = int16_t(q + k);
                v->mV = int16_t(q - k);
                v->mWord0 = 0;
                v->mWord1 = 0x8100;
            }
        }
        benchmark::DoNotOptimize(out.data());
        // Makes the stores count as observed, so the compiler cannot drop them.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// Codes as a page holds them: single bytes, kana, symbols, first- and
// second-level kanji. Each answer is taken at once, one character after
// the other as a text draw uses them, in both loops (no vectorising).
std::vector<uint32_t> codes() {
    std::vector<uint32_t> c;
    for (uint32_t i = 0; i < 4096; ++i) {
        switch (i % 5) {
        case 0: c.push_back(0x20 + i % 95); break;
        case 1: c.push_back(0x82A0 + i % 80); break;
        case 2: c.push_back(0x8140 + i % 60); break;
        // The product is reduced before the additions. For i = 33, 0x2100 % 0x1600 = 0xB00, so the
        // code is 0x889F + 0xB00 + 33 = 0x93C0.
        case 3: c.push_back(0x889F + (i % 40) * 0x100 % 0x1600 + i % 90); break;
        default: c.push_back(0x989F + i % 90); break;
        }
    }
    return c;
}

std::vector<uint32_t>* gCodes = nullptr;
std::vector<SystemGlyphCell>* gFlat = nullptr;

void BM_GlyphLookup(benchmark::State& state) {
    const std::vector<uint32_t>& c = *gCodes;
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t code : c) {
            SystemGlyphCell g = lookupSystemGlyph(code);
            benchmark::DoNotOptimize(g);
            sum += g.column + g.row;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(c.size()));
}

void BM_FlatGlyphArray(benchmark::State& state) {
    const std::vector<uint32_t>& c = *gCodes;
    const SystemGlyphCell* flat = gFlat->data();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t code : c) {
            // The mask keeps the index inside the 65,536 cells for any 32-bit code.
            SystemGlyphCell g = flat[code & 0xFFFF];
            benchmark::DoNotOptimize(g);
            sum += g.column + g.row;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(c.size()));
}

BENCHMARK(BM_TextPage)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FlatQuadRecords)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_GlyphLookup)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FlatGlyphArray)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    gPage = new Page;
    gCodes = new std::vector<uint32_t>(codes());
    gFlat = new std::vector<SystemGlyphCell>(0x10000);
    // The array is filled from the function it is compared with, so both loops yield the same
    // cells.
    for (uint32_t code = 0; code < 0x10000; ++code) (*gFlat)[code] = lookupSystemGlyph(code);
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double text = reporter.medians["BM_TextPage"], flat = reporter.medians["BM_FlatQuadRecords"];
    const double look = reporter.medians["BM_GlyphLookup"], array = reporter.medians["BM_FlatGlyphArray"];
    std::printf("\n%u processors. Test-menu page (%u lines of %u characters, %u quads) through drawSystemText: "
                "%.1f us a frame; flat vertex-record loop %.1f us; ratio %.2f (ours / flat, aim 3 or less)\n",
                plat::processorCount(), kLines, kCharacters, gPage->quads, text / 1000.0, flat / 1000.0,
                flat > 0 ? text / flat : 0.0);
    const double n = double(gCodes->size());
    // A median is nanoseconds for one walk over the whole list: 8192 ns for 4096 codes is 500
    // million a second. Rates invert times, hence array / look for ours / flat.
    std::printf("Glyph look-ups: %.0f a second; flat 64K array %.0f a second; ratio %.2f (ours / flat, aim 0.5 or "
                "more)\n",
                look > 0 ? n / (look * 1e-9) : 0.0, array > 0 ? n / (array * 1e-9) : 0.0, look > 0 ? array / look : 0.0);
    delete gFlat;
    delete gCodes;
    delete gPage;
    return 0;
}
