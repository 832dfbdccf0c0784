// Effect units. The time step and world matrix of 10,000 effects
// (updateDeltaTimeRate, stepTime, updateWorldMatrix, standalone) beside a
// plain loop of the same arithmetic over arrays; and 10,000 simple-effect
// sprites recorded through routine 0 into the primitive system beside the
// same 10,000 quads queued as one primitive batch. Both in the same run.
// The device half: the sprites routine 0 recorded, drawn by the
// rasterising device's sprite role into 320 x 240, beside the same quads
// with their corners placed beforehand drawn as plain meshes. The whole
// frame: the simple effect moved and drawn by a unit manager through the
// primitive system and the renderer into that target, beside one unit
// queueing the same sprites as one batch.
// Screen effects: eight sprite generators of 1,000 live particles (held
// fade, moving, animated texture) stepped, beside a plain loop of the same
// arithmetic on flat arrays; and their 8,000 sprites recorded, beside the
// same quads queued as one primitive batch.
#include "bench/BenchSupport.h"
#include "bench/SpriteDevice.h"
#include "content/E2dWriter.h"
#include "content/EffectResourceWriters.h"
#include "content/EffectStage.h"
#include "content/EflWriter.h"
#include "content/ModelProbe.h"
#include "content/ShadeProgram.h"
#include "engine/core/KxStream.h"
#include "engine/effect/effect2d/uEffect2D.h"
#include "engine/effect/resource/rEffect2D.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/render/rTexture.h"
#include "engine/effect/resource/rVertices.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uSimpleEffect.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/app/cUnit.h"
#include "engine/app/sUnit.h"
#include "engine/scene/sPrimitive.h"
#include "engine/effect/unit/uEffect.h"
#include "platform/base/System.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Trace.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kEffects = 10000;

// Created in main() before any benchmark runs; BM_PlainArrays reads the base frame rate from it
// without a null test.
std::unique_ptr<sEffect> gSystem;

// Times the three calls on separately allocated effects. Their accumulators carry on from one
// iteration to the next, as they would from frame to frame.
void BM_EffectTimeAndMatrix(benchmark::State& state) {
    std::vector<std::unique_ptr<uEffect>> fx;
    fx.reserve(kEffects);
    for (uint32_t i = 0; i < kEffects; ++i) {
        fx.emplace_back(new uEffect);
        uEffect& e = *fx.back();
        e.mBaseFps = 60.0f;
        // Seven rates from 0.5 to 2.0 in steps of 0.25, so neighbouring effects do not all advance
        // by the same number of whole frames. BM_PlainArrays uses the same formula.
        e.mDeltaTimeCoef = 0.5f + float(i % 7) * 0.25f;
        const float a = float(i) * 0.001f;
        // The sine and cosine of a give a unit quaternion that turns by 2a about the y axis, so
        // every effect has a different rotation.
        e.mQuat = {0.0f, std::sin(a), 0.0f, std::cos(a)};
        e.mPos = {float(i), 1.0f, 2.0f, 0.0f};
    }
    for (auto _ : state) {
        for (auto& e : fx) {
            // The rate has to come first because the step consumes it; the matrix is built last,
            // as in the plain loop.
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
    // Read once outside the loop, so the reference does not pay for a call per element.
    const float fps = gSystem->getBaseFps();
    for (auto _ : state) {
        for (uint32_t i = 0; i < kEffects; ++i) {
            const float r = 1.0f * (60.0f / fps) * coef[i];
            // A base rate of zero makes r infinite. Such a value is dropped and the last good rate
            // stays, which is 0 before the first one.
            if (std::isfinite(r)) rate[i] = r;
            // The accumulator gives up its whole part as steps and keeps the fraction. From 1.0
            // with a rate of 0.75 it reaches 1.75: one step, 0.75 kept, sub-frame 0.75 x 256 =
            // 192. The next pass reaches 1.5: one step and sub-frame 128.
            acc[i] += rate[i];
            const double s = std::trunc(double(acc[i]));
            // Clamped before the cast, because converting a double outside the range of uint16_t
            // is undefined.
            steps[i] = s <= 0 ? 0 : s >= 65535.0 ? 65535 : uint16_t(s);
            acc[i] -= std::trunc(acc[i]);
            sub[i] = int32_t(acc[i] * 256.0f);
            const float x = q[i * 4], y = q[i * 4 + 1], z = q[i * 4 + 2], w = q[i * 4 + 3];
            float* m = &out[size_t(i) * 16];
            // Rotation rows of a unit quaternion, with the translation in the fourth row. For a
            // turn about y only y = sin a and w = cos a are set, so m[0] = 1 - 2 sin² a = cos 2a
            // and m[2] = -2 sin a cos a = -sin 2a.
            m[0] = 1 - 2 * (y * y + z * z), m[1] = 2 * (x * y + z * w), m[2] = 2 * (x * z - y * w), m[3] = 0;
            m[4] = 2 * (x * y - z * w), m[5] = 1 - 2 * (x * x + z * z), m[6] = 2 * (y * z + x * w), m[7] = 0;
            m[8] = 2 * (x * z + y * w), m[9] = 2 * (y * z - x * w), m[10] = 1 - 2 * (x * x + y * y), m[11] = 0;
            m[12] = pos[i * 3], m[13] = pos[i * 3 + 1], m[14] = pos[i * 3 + 2], m[15] = 1;
        }
        // One element of each result array is handed over so that the compiler cannot drop the
        // work that fills it.
        benchmark::DoNotOptimize(out[12]);
        benchmark::DoNotOptimize(sub[0]);
        benchmark::DoNotOptimize(steps[0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEffects);
}

// Loads a resource from bytes in memory instead of a file. The caller owns the reference it gets
// back and must release it; a failed load is released here and gives null. The bytes and the
// stream end with this call, so the type's load must not keep pointers into them.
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

// The grid's list (one sprite entry of that size, drawn in pass 1), its
// one-cell animation and its 10,000 points a unit apart.
struct SpriteResources {
    rEffectList* list = nullptr;
    rEffectAnim* anim = nullptr;
    rVertices* points = nullptr;
    // Builds the three resources in memory through the content writers. After a failed load the
    // constructor returns early and leaves a null member, which ready() reports.
    explicit SpriteResources(float size) {
        content::EflWriter w(1, 1, 60.0f);
        w.setJointOffset(0, w.addJointBlock(content::EflWriter::kJointFullSize));
        const uint32_t common = w.addCommonBlock(), particle = w.addBlock(512);
        w.setU8(common + 15, 1);
        w.setU8(particle + 0, 1);
        w.setU32(particle + 72, 0xFFFFFFFFu);
        // The only field of the entry that depends on the caller: size 1 for the recording
        // benchmarks, 1/64 for the device and whole-frame ones.
        w.setF32(particle + 40, size);
        w.setEntry(0, common, 0, particle, 0);
        list = loadBytes<rEffectList>(w.build());
        content::EanWriter a;
        a.addPattern({{0, 0, 32, 32}});
        anim = loadBytes<rEffectAnim>(a.build());
        content::VtsWriter v;
        // Points run along x first, a hundred to a row, using integer division for the row: point
        // 1,234 lies at (34, 12).
        for (uint32_t i = 0; i < kEffects; ++i) v.addVertex(float(i % 100), float(i / 100), 0.0f);
        points = loadBytes<rVertices>(v.build());
        if (!ready()) return;
        // The resource set gets a reference of its own. The struct's reference is a separate one,
        // released in the destructor.
        anim->addRef();
        list->getResourceSet(0)->mpAnim = anim;
    }
    // Each pointer is tested because any of the three loads may have failed.
    ~SpriteResources() {
        if (points) points->release();
        if (list) list->release();
        if (anim) anim->release();
    }
    bool ready() const { return list && anim && points; }
    // The effect on the grid.
    void bind(uSimpleEffect& e) const {
        e.setEffectList(list);
        e.setVertices(points);
    }
};

// A simple effect on the grid with a primitive system and draw context to record into, without a
// device. Members are built in the order written, so the primitive system exists before the effect
// and outlives it.
struct SpriteScene {
    std::unique_ptr<sPrimitive> prim = std::make_unique<sPrimitive>(0x800000, 0x400000);
    cDraw context;
    SpriteResources resources;
    uSimpleEffect effect;
    // If a resource is missing the effect is left unbound.
    explicit SpriteScene(float size = 1.0f) : resources(size) {
        if (!resources.ready()) return;
        resources.bind(effect);
        context.reset();
    }
    // The effect lets go of the points and the list first; the resources release their own
    // references when the members are destroyed after this body.
    ~SpriteScene() {
        effect.setVertices(nullptr);
        effect.setEffectList(nullptr);
    }
    // Starts a primitive frame and pushes one tag. Everything recorded before close() goes under
    // that tag, so command counts and vertices have to be read while it is still open.
    void open() {
        prim->beginFrame();
        prim->pushTag(&context, nullptr, false, 0);
    }
    void close() { prim->getRecorder(0)->popTag(); }
};

// Measures the recording alone. Items are counted as kEffects an iteration whatever was recorded;
// main() prints the real number of commands beside it.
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

// Quads as one strip, each quad's corners 0-3 between repeats of its first
// and last (as the batch stage joins quads), queued as few primitives as
// the recorder's vertex chunk allows (682 quads a primitive). The number queued.
constexpr uint32_t kStripQuads = cPrimBuffer::kChunkSize / sizeof(PrimBufferVertex) / 6;
// Writes the corners as 0, 0, 1, 2, 3, 3. Between two quads the strip runs 3, 3, 0', 0', and every
// triangle over that joint repeats a vertex, so it has no area and draws nothing. Six vertices is
// an even number, which gives every quad the same winding.
void putStripQuad(PrimBufferVertex* out, const PrimBufferVertex* q) {
    out[0] = q[0], out[1] = q[0], out[2] = q[1], out[3] = q[2], out[4] = q[3], out[5] = q[3];
}
// Cuts the strip into pieces of at most 682 quads, or 4,092 vertices. 10,000 quads take 15 calls:
// 14 full ones covering 9,548 and a last one of 452. Each piece starts on a quad boundary, so no
// quad is split between two primitives.
uint32_t queueStrips(cPrim* r, uint32_t material, uint32_t state, const PrimBufferVertex* strip, uint32_t quads) {
    uint32_t queued = 0;
    for (uint32_t at = 0; at < quads; at += kStripQuads) {
        const uint32_t n = std::min(kStripQuads, quads - at);
        queued += r->queue(material, state, 0, strip + size_t(at) * 6, n * 6, n * 6);
    }
    return queued;
}

// The same quads as one queued batch: the vertices written in place.
void BM_OneQuadBatch(benchmark::State& state) {
    SpriteScene s;
    // Allocated once outside the loop, so the timing covers filling and queueing but not the
    // allocation.
    std::vector<PrimBufferVertex> v(size_t(kEffects) * 6);
    for (auto _ : state) {
        s.open();
        cPrim* r = s.prim->beginPrim(&s.context, 16, &s);
        for (uint32_t i = 0; i < kEffects; ++i) {
            // The vertices are computed anew for every quad in every iteration, so that the
            // reference pays for producing them too.
            PrimBufferVertex q[4];
            // All four corners carry the same grid point; only the short pair tells them apart.
            // Bit 0 of k picks the first value and bit 1 the second, giving (0, 0), (32, 0), (0,
            // 32) and (32, 32).
            for (uint32_t k = 0; k < 4; ++k)
                q[k] = {float(i % 100), float(i / 100), 0.0f, 0xFFFFFFFFu, int16_t(k & 1 ? 32 : 0), int16_t(k & 2 ? 32 : 0),
                        0, 0, {0, 0}};
            putStripQuad(&v[size_t(i) * 6], q);
        }
        benchmark::DoNotOptimize(queueStrips(r, 4, 0x400000, v.data(), kEffects));
        s.close();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEffects);
}

// The device half. A 100 x 100 grid of sprites a unit apart and half a unit
// across (about 2 x 1 pixels), mapped onto the target by one literal matrix.
namespace gfx = plat::gfx;
constexpr uint32_t kTargetW = 320, kTargetH = 240;

// What routine 0 records for the grid (four vertices a sprite), mapped
// onto the target by one literal matrix.
std::vector<PrimBufferVertex> recordedGridSprites() {
    // Records the grid once and copies the vertices out, because the commands belong to the
    // scene's primitive system, which ends with this function. They are read before close(), while
    // the tag is still on top of the list.
    std::vector<PrimBufferVertex> out;
    SpriteScene scene(1.0f / 64.0f);
    scene.open();
    scene.effect.draw(&scene.context);
    const cPrim* r = scene.prim->getRecorder(0);
    const PrimTag& tag = r->mpTagList->top();
    for (uint32_t i = 0; i < tag.mCount; ++i)
        for (uint32_t k = 0; k < 4; ++k) out.push_back(tag.mpCommands[i].mpVertices[k]);
    scene.close();
    return out;
}
const std::vector<float> kGridWorld = {0.02f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, 0, 0, -0.99f, -0.99f, 0.5f, 1};
struct SpriteDevice : bench::SpriteDevice {
    // The grid is recorded again for every device built, before the device's own set-up and
    // outside any timed loop.
    SpriteDevice() : bench::SpriteDevice(kTargetW, kTargetH, kGridWorld, recordedGridSprites()) {}
};

// Shared body of the two device benchmarks. Both build the same device from the same sprites and
// differ only in the flag given to frame(), so the difference in rate comes from how the quads are
// drawn.
void deviceFrames(benchmark::State& state, bool sprite) {
    SpriteDevice d;
    if (!d.ready()) {
        state.SkipWithError("no rasterising device");
        return;
    }
    for (auto _ : state) d.frame(sprite);
    state.SetItemsProcessed(int64_t(state.iterations()) * kEffects);
}
void BM_SpritesRasterised(benchmark::State& state) { deviceFrames(state, true); }
void BM_PlacedQuadsRasterised(benchmark::State& state) { deviceFrames(state, false); }

// The whole frame. The same grid around the origin, 100 units in front of
// the stage's camera, moved and drawn by a unit manager through the
// primitive system, the draw context and the batch stage into the
// rasterising device's 320 x 240 target and read back: the simple effect
// through routine 0 beside a unit queueing the sprites that routine 0
// records as one batch.
const vector3 kGridOrigin = {-49.5f, -49.5f, 0.0f, 0.0f};

// What routine 0 records for the grid: the first command's words and every
// sprite's four vertices, as one strip.
struct RecordedSprites {
    uint32_t material = 0, state = 0;
    std::vector<PrimBufferVertex> strip;
    RecordedSprites() {
        SpriteScene scene(1.0f / 64.0f);
        // Moves the effect so that the grid spans -49.5 to 49.5 on both axes. The unit in
        // SpriteStageFrames gets the same position, so the recorded vertices match what it draws.
        scene.effect.mPos = kGridOrigin;
        scene.open();
        scene.effect.draw(&scene.context);
        const PrimTag& tag = scene.prim->getRecorder(0)->mpTagList->top();
        for (uint32_t i = 0; i < tag.mCount; ++i) {
            const PrimCommand& c = tag.mpCommands[i];
            // Only the first command's words are kept, and the batch uses them for every quad.
            // That holds as long as all the sprites of the grid record the same material and
            // state.
            if (i == 0) material = c.mMaterial, state = c.mState;
            // The strip grows first and the pointer is taken afterwards, since growing may move
            // the storage.
            strip.resize(strip.size() + 6);
            putStripQuad(&strip[strip.size() - 6], c.mpVertices);
        }
        scene.close();
    }
};

// The reference: one unit queueing every sprite as one strip.
class SpriteBatchUnit : public cUnit {
public:
    // Not owned. The recorded sprites must outlive the unit, which SpriteStageFrames arranges by
    // holding both them and the stage.
    const RecordedSprites* sprites = nullptr;
    uint32_t queued = 0;   // primitives of the last draw
    void draw(cDraw* context) override {
        sPrimitive* p = IPrimitive();
        // Draws nothing if there is no primitive system, no primitive could be begun or no sprites
        // were set; queued then keeps its earlier value.
        cPrim* r = p ? p->beginPrim(context, 16, this) : nullptr;
        if (!r || !sprites) return;
        queued = queueStrips(r, sprites->material, sprites->state, sprites->strip.data(),
                             uint32_t(sprites->strip.size() / 6));
    }
};

// A complete stage with either the simple effect or the batch unit on it. Any failure during
// set-up leaves the stage pointer null, which is all that ready() tests. The sprites are recorded
// as the first member, before the constructor body switches rasterising on.
struct SpriteStageFrames {
    RecordedSprites recorded;
    std::unique_ptr<content::ProbeRenderer> renderer;
    std::unique_ptr<content::EffectStage> stage;
    SpriteResources resources{1.0f / 64.0f};
    std::vector<uint32_t> pixels;

    explicit SpriteStageFrames(bool effect) {
        // Switched on before the renderer is created, so that the renderer comes up on the
        // rasterising device.
        gfx::setRasterising(true);
        renderer = std::make_unique<content::ProbeRenderer>();
        if (!renderer->isReady()) return;
        stage = std::make_unique<content::EffectStage>(*renderer->render(), *renderer->shaders(), kTargetW, kTargetH);
        if (!stage->open(60.0f, 100.0f)) {
            stage.reset();
            return;
        }
        cUnit* unit = nullptr;
        if (effect) {
            if (!resources.ready()) {
                stage.reset();
                return;
            }
            auto* e = new uSimpleEffect;
            resources.bind(*e);
            // The same origin as in RecordedSprites, so both kinds of stage show the same grid.
            e->mPos = kGridOrigin;
            unit = e;
        } else {
            auto* b = new SpriteBatchUnit;
            b->sprites = &recorded;
            // The batch unit has its draw mode and view set by hand here; the simple-effect branch
            // sets neither.
            b->mDrawMode = 1;
            b->setDrawView(1);
            unit = b;
        }
        // The unit passes to the manager only if it is accepted. After a refusal it still belongs
        // to this function and has to be deleted here.
        if (!stage->units->addUnit(content::EffectStage::kEffectLine, unit, nullptr)) {
            delete unit;
            stage.reset();
            return;
        }
        // One frame is run before any timing. It proves that the stage can draw, keeps first-frame
        // costs out of the loop and fills pixels for lit().
        stage->step();
        if (!stage->draw(&pixels, nullptr)) stage.reset();
    }
    ~SpriteStageFrames() {
        // The stage goes first because it was built on the renderer, and its unit uses the
        // resources and recorded sprites, which are destroyed only after this body. Rasterising is
        // switched off last, once the renderer is gone.
        stage.reset();
        renderer.reset();
        gfx::setRasterising(false);
    }
    bool ready() const { return stage != nullptr; }
    uint32_t lit() const {
        uint32_t n = 0;
        // The top byte is masked away, so a pixel of 0xFF000000 counts as dark and any other
        // non-zero colour as lit.
        for (uint32_t c : pixels) n += (c & 0xFFFFFF) != 0;
        return n;
    }
    // One frame moves the unit and then draws it and reads the target back, so the read-back is
    // part of both whole-frame timings.
    void frame() {
        stage->step();
        stage->draw(&pixels, nullptr);
    }
};

void stageFrames(benchmark::State& state, bool effect) {
    SpriteStageFrames f(effect);
    if (!f.ready()) {
        state.SkipWithError("no stage");
        return;
    }
    for (auto _ : state) f.frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kEffects);
}
void BM_SpritesWholeFrame(benchmark::State& state) { stageFrames(state, true); }
void BM_OneBatchWholeFrame(benchmark::State& state) { stageFrames(state, false); }

// The whole-frame pair is measured by wall time, so that any work done away from the calling
// thread is counted as well.
BENCHMARK(BM_SpritesWholeFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OneBatchWholeFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SpritesRasterised)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlacedQuadsRasterised)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SpritesThroughRoutine0)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OneQuadBatch)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_EffectTimeAndMatrix)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainArrays)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- screen effects ----

constexpr uint32_t kScreenGenerators = 8, kScreenParticles = 1000;

// An effect with eight full generators, built in memory. The constructor loads the resource,
// supplies the animation and textures by hand, attaches it to the unit and steps every generator
// once, so a finished object already holds live particles.
struct ScreenBurst {
    rEffect2D* res = nullptr;
    rEffectAnim* anim = nullptr;
    uEffect2D unit;
    explicit ScreenBurst(float speed) {
        content::E2dWriter w;
        w.baseFps = 60.0f;
        for (uint32_t i = 0; i < kScreenGenerators; ++i) {
            content::E2dWriter::Entry e;
            // The second argument differs from generator to generator, from 1 to 8, so the eight
            // blocks are not identical.
            e.emit = content::E2dWriter::emitBlock(kScreenParticles, int32_t(i + 1));
            e.emit.pair16(32, uint16_t(kScreenParticles), 0).u8(80, 3).f32(64, 20.0f).f32(72, 20.0f);
            e.move = content::E2dWriter::spriteBlock("t", "a");
            e.move.u16(84, 3).f32(88, 0.25f).pairF(368, 0.25f, 0.0f).pairF(384, 0.25f, 0.0f);
            e.fadeCode = 1;
            e.fade = content::E2dWriter::fadeBlock(4, 10, 4);
            e.fade.u16(12, 1);   // held until released
            e.hasDir = true;
            e.dirCode = 1;
            // Directions cover a full turn, 0 to 2 pi, and the speed is given twice so that its
            // range is a single value: 0.01 for stepping and 0 for drawing.
            e.dir = content::E2dWriter::dirBlock(0.0f, 6.2831855f, speed, speed);
            w.entries.push_back(e);
        }
        res = loadBytes<rEffect2D>(w.build());
        content::EanWriter a;
        // Four cells of 16 x 16 in a 2 x 2 layout. Four is also the length at which the plain loop
        // wraps its frame.
        a.addPattern({{0, 0, 16, 16}, {16, 0, 16, 16}, {0, 16, 16, 16}, {16, 16, 16, 16}}, 16, 16);
        anim = loadBytes<rEffectAnim>(a.build());
        // With either load failed the unit is never given a resource, and ready() then reports
        // false.
        if (!res || !anim) return;
        for (uint32_t i = 0; i < res->getEntryCount(); ++i) {
            // The entry gets its animation and a new texture directly, and its failure mark is
            // cleared, so no files are needed. This has to happen before setResource() lets the
            // unit build from the entries.
            rEffect2D::EntryRes* r = res->getEntryRes(i);
            // One reference for each of the eight entries, beside the one this struct releases
            // itself.
            anim->addRef();
            r->mpAnimOrModel = anim;
            r->mpTexture[0] = new rTexture;
            r->mFailure = 0;
        }
        unit.setSizeAdjustType(0);
        // The middle of a 320 x 240 screen.
        unit.mScreenPos[0] = 160.0f, unit.mScreenPos[1] = 120.0f;
        unit.setResource(res);
        // The births: every pool full.
        for (uint32_t i = 0; i < unit.mGeneratorNum; ++i) unit.stepGenerator(unit.getGenerator(i));
    }
    ~ScreenBurst() {
        // The unit drops its generators and the resource before this struct releases its own
        // references.
        unit.clear();
        if (res) res->release();
        if (anim) anim->release();
    }
    bool ready() const { return unit.isBuilt(); }
};

// Steps the generators one by one instead of moving the whole unit, so only the particle work is
// timed. The fade is held until released, which keeps the particles alive for the run.
void BM_ScreenSpritesStep(benchmark::State& state) {
    ScreenBurst b(0.01f);
    if (!b.ready()) {
        state.SkipWithError("no effect");
        return;
    }
    for (auto _ : state) {
        for (uint32_t i = 0; i < b.unit.mGeneratorNum; ++i) b.unit.stepGenerator(b.unit.getGenerator(i));
        benchmark::DoNotOptimize(b.unit.getGenerator(0)->mLiveCount);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kScreenGenerators * kScreenParticles);
}

// The same per-particle work on flat arrays: copies swapped, age, position
// by velocity and force with acceleration and gravity, the held fade, the
// looping animation frame, colour, size and rotation into the new copies.
void BM_ScreenPlainArrays(benchmark::State& state) {
    const size_t n = size_t(kScreenGenerators) * kScreenParticles;
    // A particle keeps two copies of its position, current and previous, so pos has four floats
    // each; velocity, force and their changes have a single x and y.
    std::vector<float> pos(n * 4), vel(n * 2), acc(n * 2), force(n * 2), grav(n * 2), frame(n * 2), width(n * 2),
        height(n * 2), rot(n * 2), base(n * 2), scale(n, 1.0f), step(n, 0.25f), fade(n, 1.0f);
    std::vector<uint32_t> colour(n * 2), drawn(n, 0xFFFFFFFFu), age(n), serial(n);
    // State 2 is the held fade the loop tests for. The test is paid for each particle, but its
    // branch is not taken.
    std::vector<uint8_t> fadeState(n, 2);
    for (size_t i = 0; i < n; ++i) {
        // Spreads the directions around the circle at a constant speed of 0.01, the speed given to
        // the burst in BM_ScreenSpritesStep.
        const float a = float(i) * 0.0061f;
        vel[2 * i] = 0.01f * std::cos(a), vel[2 * i + 1] = 0.01f * std::sin(a);
        base[2 * i] = base[2 * i + 1] = 0.25f;
    }
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            // Flipping the top two bits swaps the copies, and bit 30 names the current one. From 0
            // the word becomes 0xC0000000, so c = 1 and p = 0; the next pass returns it to 0 and
            // the roles change over.
            serial[i] ^= 0xC0000000u;
            // Only the low 31 bits count and wrap; the top bit is a flag that the increment must
            // not disturb.
            age[i] = (age[i] & 0x80000000u) | ((age[i] + 1) & 0x7FFFFFFF);
            const uint32_t c = serial[i] >> 30 & 1, p = c ^ 1;
            // The movement uses velocity and force as they were before this step; both are
            // advanced only after the position has been written.
            const float mx = force[2 * i] + vel[2 * i], my = force[2 * i + 1] + vel[2 * i + 1];
            pos[4 * i + 2 * c] = pos[4 * i + 2 * p] + mx, pos[4 * i + 2 * c + 1] = pos[4 * i + 2 * p + 1] + my;
            vel[2 * i] += acc[2 * i], vel[2 * i + 1] += acc[2 * i + 1];
            force[2 * i] += grav[2 * i], force[2 * i + 1] += grav[2 * i + 1];
            if (fadeState[i] != 2) fade[i] = 0.0f;
            float f = frame[2 * p] + step[i];
            if (f >= 4.0f) f -= 4.0f;
            frame[2 * c] = f;
            colour[2 * c] = drawn[i];
            width[2 * c] = base[2 * i] * scale[i], height[2 * c] = base[2 * i + 1] * scale[i];
            rot[2 * c] = rot[2 * p];
        }
        benchmark::DoNotOptimize(pos[0]);
        benchmark::DoNotOptimize(colour[0]);
        benchmark::DoNotOptimize(width[0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

// The recording counterpart of SpriteScene for the screen effect. The burst has speed 0 and is not
// stepped after construction, so every iteration records the same particles.
struct ScreenDrawScene {
    std::unique_ptr<sPrimitive> prim = std::make_unique<sPrimitive>(0x800000, 0x400000);
    cDraw context;
    ScreenBurst burst{0.0f};
    ScreenDrawScene() { context.reset(); }
    // Must be paired with close(), and the recorder's open command count is only meaningful
    // between the two.
    void open() {
        prim->beginFrame();
        prim->pushTag(&context, nullptr, false, 0);
    }
    void close() { prim->getRecorder(0)->popTag(); }
};

// Draws the whole unit, so one iteration covers all eight generators under a single tag.
void BM_ScreenSpritesRecorded(benchmark::State& state) {
    ScreenDrawScene s;
    if (!s.burst.ready()) {
        state.SkipWithError("no effect");
        return;
    }
    for (auto _ : state) {
        s.open();
        s.burst.unit.draw(&s.context);
        benchmark::DoNotOptimize(s.prim->getRecorder(0)->openCommandCount());
        s.close();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kScreenGenerators * kScreenParticles);
}

// Only the primitive system and the context of the scene are used, so the burst needs no ready
// test. The vertex array is made once outside the loop and the timing covers queueing alone: 8,000
// quads in 12 calls, 11 of 682 and one of 498.
void BM_ScreenQuadBatch(benchmark::State& state) {
    ScreenDrawScene s;
    const uint32_t quads = kScreenGenerators * kScreenParticles;
    std::vector<PrimBufferVertex> v(size_t(quads) * 6);
    for (auto _ : state) {
        s.open();
        benchmark::DoNotOptimize(queueStrips(s.prim->beginPrim(&s.context, 16, &s), 13, 0x400000, v.data(), quads));
        s.close();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * quads);
}

BENCHMARK(BM_ScreenSpritesStep)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScreenPlainArrays)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScreenSpritesRecorded)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScreenQuadBatch)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Has to exist before the benchmarks run, because BM_PlainArrays asks it for the base frame
    // rate.
    gSystem = std::make_unique<sEffect>();
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Gives 0 for a benchmark that was filtered out or failed. Each ratio and time below tests its
    // divisor, so such a line prints 0 instead of dividing by zero.
    auto rate = [&](const char* n) { return reporter.rates.count(n) ? reporter.rates[n] : 0.0; };
    const double ours = rate("BM_EffectTimeAndMatrix"), plain = rate("BM_PlainArrays");
    std::printf("\nprocessors: %u\n", plat::processorCount());
    std::printf("effect time step and world matrix, %u effects: %8.2f M/s  (%.2f of plain arrays %.2f M/s)\n",
                kEffects, ours / 1e6, plain > 0 ? ours / plain : 0.0, plain / 1e6);
    // The checks below repeat one frame of each kind outside the timing. They show that both sides
    // of a comparison did comparable work, which the rates alone cannot tell.
    uint32_t recorded = 0;
    {
        SpriteScene check;
        check.open();
        check.effect.draw(&check.context);
        // Read before close(), while the tag still holds its commands.
        recorded = check.prim->getRecorder(0)->openCommandCount();
        check.close();
    }
    uint32_t batches = 0;
    {
        SpriteScene check;
        std::vector<PrimBufferVertex> v(size_t(kEffects) * 6);
        check.open();
        // The vertices do not matter here: only the number of primitives that kEffects quads are
        // split into is wanted.
        batches = queueStrips(check.prim->beginPrim(&check.context, 16, &check), 4, 0x400000, v.data(), kEffects);
        check.close();
    }
    std::printf("sprites recorded a draw: %u of %u; the batch queued as %u primitives of up to %u quads\n", recorded,
                kEffects, batches, kStripQuads);
    const double sprites = rate("BM_SpritesThroughRoutine0"), batch = rate("BM_OneQuadBatch");
    std::printf("simple-effect sprites recorded through routine 0:   %8.2f M/s  (%.2f of one batch %.2f M/s)\n",
                sprites / 1e6, batch > 0 ? sprites / batch : 0.0, batch / 1e6);
    {
        SpriteDevice check;
        if (check.ready()) {
            check.frame(true);
            // Kept in a variable because the next frame replaces the picture that lit() counts.
            const uint32_t bySprites = check.lit();
            check.frame(false);
            std::printf("pixels lit by the sprites: %u, by the placed quads: %u\n", bySprites, check.lit());
        }
    }
    const double drawn = rate("BM_SpritesRasterised"), placed = rate("BM_PlacedQuadsRasterised");
    std::printf("sprites rasterised into %ux%u by the sprite role:  %8.2f M/s  (%.2f of placed quads %.2f M/s)\n",
                kTargetW, kTargetH, drawn / 1e6, placed > 0 ? drawn / placed : 0.0, placed / 1e6);
    {
        // The constructor has already drawn one frame, so lit() has pixels to count without a call
        // to frame().
        SpriteStageFrames sprites(true), batch(false);
        if (sprites.ready() && batch.ready())
            std::printf("whole frame, pixels lit by the simple effect: %u, by the one batch: %u\n", sprites.lit(),
                        batch.lit());
    }
    const double whole = rate("BM_SpritesWholeFrame"), oneBatch = rate("BM_OneBatchWholeFrame");
    std::printf("sprites moved, recorded and rasterised, whole frame: %8.2f M/s  (%.2f of one batch %.2f M/s)\n",
                whole / 1e6, oneBatch > 0 ? whole / oneBatch : 0.0, oneBatch / 1e6);
    {
        // Rates are particles a second, so the time is 1e9 / rate: 80 million a second is 12.5 ns.
        // The ratio is still rate over rate, so a value below 1 means slower than the plain
        // arrays.
        const double step = rate("BM_ScreenSpritesStep"), flat = rate("BM_ScreenPlainArrays");
        std::printf("screen sprites stepped, %u generators of %u:        %8.2f ns a particle  (%.2f of plain arrays "
                    "%.2f ns)\n",
                    kScreenGenerators, kScreenParticles, step > 0 ? 1e9 / step : 0.0, flat > 0 ? step / flat : 0.0,
                    flat > 0 ? 1e9 / flat : 0.0);
        const double rec = rate("BM_ScreenSpritesRecorded"), one = rate("BM_ScreenQuadBatch");
        std::printf("screen sprites recorded:                           %8.2f M/s  (%.2f of one batch %.2f M/s)\n",
                    rec / 1e6, one > 0 ? rec / one : 0.0, one / 1e6);
    }
    // Released here and not left to static destruction, so it goes while the rest of the program
    // is still in place.
    gSystem.reset();
    benchmark::Shutdown();
    return 0;
}
