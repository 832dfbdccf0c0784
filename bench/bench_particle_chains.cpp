// Chains, bounces and strand sheets, each beside a plain loop of the same
// work measured in the same run: the chain source's step (32 points,
// blended and weighted), 10,000 particles bouncing on a floor body, and
// 1,024 strand sheets of 16 strands of 16 points into a recorder.
#include "bench/BenchSupport.h"
#include "content/EflWriter.h"
#include "content/SampleCollision.h"
#include "content/SbcWriter.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxStream.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/ParticleChain.h"
#include "engine/effect/particle/ParticleLineObjects.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Main creates it before the first benchmark and drops it after the last, so each effect played
// here lives within its lifetime.
std::unique_ptr<sEffect> gSystem;

// Returns a resource the caller must release, or null if loading fails, in which case the
// half-made object is already released. The bytes are taken by value, so they stay in place while
// the stream reads them.
template <class T>
T* loadBytes(std::vector<uint8_t> bytes) {
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    auto* r = new T;
    if (!r->load(&s)) {
        r->release();
        return nullptr;
    }
    return r;
}

// One playing effect built from a written effect list. If the list doesn't load or its first
// generator isn't of the expected kind, gen stays null, and users have to test it before they do
// anything else.
struct Played {
    rEffectList* list = nullptr;
    std::unique_ptr<uEffect> effect{new uEffect};
    cParticleGenerator* gen = nullptr;
    explicit Played(const content::EflWriter& w) {
        list = loadBytes<rEffectList>(w.build());
        if (!list) return;
        for (uint32_t i = 0; i < list->getResourceSetCount(); ++i)
            if (rEffectList::cResourceSet* s = list->getResourceSet(i)) s->mMissing = 0;
        effect->setBeFlag(cUnit::BE_ACTIVE);
        effect->setParticleVolume(2);
        effect->setEffectList(list);
        // Borrowed from the effect, so it is good only until the effect is destroyed.
        gen = kxCast<cParticleGenerator>(effect->getGenerators());
    }
    ~Played() {
        // The effect goes first, as it was given the list. Left to the member's own destructor, it
        // would go only after the list had been released.
        effect.reset();
        if (list) list->release();
    }
    // One frame's three phases in their fixed order; particles are emitted, moved and bounced
    // through here.
    void frame() {
        effect->move();
        effect->sync();
        effect->moveAfter();
    }
};

// The part the three effect lists share: one joint, the particle count, one seed and scales of 1.
// The fixed seed keeps the particles alike from run to run. The joint's offset is returned, though
// the lists here have no use for it.
uint32_t writeJoint(content::EflWriter& w, uint32_t common, uint16_t count, int32_t seed) {
    const uint32_t j = w.addJointBlock(content::EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    w.setParticleCount(common, count);
    w.setSeeds(common, 1, {seed});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    return j;
}

// ---- the chain source's step ----

constexpr uint32_t kChainPoints = 32;
// Used by the effect list and by the plain pass alike, so both step the same chain; a change made
// in only one place would spoil the comparison.
constexpr float kDamping = 0.9f, kStiffness = 0.4f, kStrength = 0.05f, kWeight = 0.02f, kTaper = 0.5f;

// A generator with a chain of 32 points, 8 long, whose bias of 0.5 the benchmark checks after
// loading.
content::EflWriter chainSourceList() {
    content::EflWriter w(1, 1, 60.0f);
    const uint32_t c = w.addCommonBlock(), p = w.addParticleBlock(), e = w.addChainEmitterBlock();
    writeJoint(w, c, 4, 72);
    w.setEmission(c, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    content::EflWriter::ChainFields f;
    f.flags = chainblock::WEIGHTED;
    f.startAxis = 3, f.endAxis = 0, f.settle = 3;
    f.length = {8.0f, 0}, f.bias = {0.5f, 0}, f.strength = {kStrength, 0}, f.damping = {kDamping, 0};
    f.stiffness = {kStiffness, 0}, f.weight = {kWeight, 0}, f.taper = {kTaper, 0};
    w.setEmitterAxes(e, 3, 0);
    w.setPathScale(e, {{1, 0}, {1, 0}, {1, 0}, {1, 0}});
    w.setChainSource(e, kChainPoints, f);
    w.setEntry(0, c, 0, p, 22, 0, 0, e, 4);
    return w;
}

void BM_ChainSourceStep(benchmark::State& state) {
    Played p(chainSourceList());
    // One frame has to run first, or there would be no chain source to fetch.
    if (p.gen) p.frame();
    ParticleChain* c = p.gen ? p.gen->getChainSource() : nullptr;
    // Confirms that the written values reached the chain. An exact comparison is fine here, since
    // 0.5 has an exact binary form.
    if (!c || c->mPointCount != kChainPoints || c->mBias != 0.5f) {
        state.SkipWithError("no chain source");
        return;
    }
    // The chain's fields start 128 bytes into the emitter block, and the step reads its settings
    // from there.
    const uint8_t* block = p.gen->mpEmitterBlock + 128;
    // Counts the steps. Its low 8 bits move the anchor round a unit circle from 0 to 2.55 radians,
    // after which it jumps back to 0; BM_PlainChainPass moves its anchor the same way.
    uint32_t k = 0;
    for (auto _ : state) {
        // The anchor moves a little every step so the chain keeps working.
        const float a = 0.01f * float(k++ & 255);
        p.gen->stepParticleChain(c, block, {std::sin(a), 0.0f, std::cos(a), 0.0f}, {0, 0, 1, 0}, 0);
        benchmark::DoNotOptimize(c->mMeasuredLength);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChainPoints);
}

// The same pass over structure-of-arrays data: blended forces, damping,
// the stretch pull, the tapered weight, the length correction and the sum.
void BM_PlainChainPass(benchmark::State& state) {
    constexpr uint32_t n = kChainPoints;
    float px[n], py[n], pz[n], vx[n] = {}, vy[n] = {}, vz[n] = {};
    // The rest distance between neighbours, 8 / 31 = 0.258, and the weight's taper a point, 0.5 /
    // 31 = 0.016.
    const float x = 8.0f / float(n - 1), taper = kTaper / float(n - 1);
    // Starts hanging straight down at rest distance, so the first step has no stretch to undo.
    for (uint32_t i = 0; i < n; ++i) px[i] = 0.0f, py[i] = -float(i) * x, pz[i] = 0.0f;
    // The force at the chain's start points down, the one at its end along +x; G is the direction
    // of the weight.
    const float s[3] = {0.0f, -kStrength, 0.0f}, e[3] = {kStrength, 0.0f, 0.0f}, G[3] = {0.0f, -1.0f, 0.0f};
    uint32_t k = 0;
    for (auto _ : state) {
        const float a = 0.01f * float(k++ & 255);
        px[0] = std::sin(a), py[0] = 0.0f, pz[0] = std::cos(a);
        float sum = 0.0f;
        // Point 0 is the anchor and isn't simulated. Going outwards matters, because each point is
        // pulled towards a neighbour already moved in this step.
        for (uint32_t i = 1; i < n; ++i) {
            // The share of the end force grows from 1/31 at point 1 to all of it at point 31.
            const float f = float(i) / float(n - 1), g = 1.0f - f;
            vx[i] = vx[i] * kDamping + g * s[0] + f * e[0];
            vy[i] = vy[i] * kDamping + g * s[1] + f * e[1];
            vz[i] = vz[i] * kDamping + g * s[2] + f * e[2];
            float dx = px[i - 1] - px[i], dy = py[i - 1] - py[i], dz = pz[i - 1] - pz[i];
            const float l = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Only a stretched link pulls. At twice the rest distance q = 0.4 x 0.5 = 0.2, so a
            // fifth of the link is added to the velocity.
            if (l > x) {
                const float q = kStiffness * (l - x) / l;
                vx[i] += dx * q, vy[i] += dy * q, vz[i] += dz * q;
            }
            // The weight is full, 0.02, at the tip and falls to about 0.0103 at point 1, where 30
            // points still follow.
            const float w = kWeight * (1.0f - taper * float(n - 1 - i));
            px[i] += vx[i] + G[0] * w, py[i] += vy[i] + G[1] * w, pz[i] += vz[i] + G[2] * w;
            dx = px[i - 1] - px[i], dy = py[i - 1] - py[i], dz = pz[i - 1] - pz[i];
            const float u = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Puts the point exactly one rest distance from its neighbour, pushing out as well as
            // pulling in; only the stiffness share of that shift goes into the velocity. The test
            // avoids dividing by zero when two points coincide.
            if (u > 1e-8f) {
                const float q = (u - x) / u, qs = q * kStiffness;
                px[i] += q * dx, py[i] += q * dy, pz[i] += q * dz;
                vx[i] += qs * dx, vy[i] += qs * dy, vz[i] += qs * dz;
            }
            // Measured again after the correction, so the sum is the chain's length as this step
            // leaves it.
            dx = px[i - 1] - px[i], dy = py[i - 1] - py[i], dz = pz[i - 1] - pz[i];
            sum += std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        // Makes the points relative to the anchor. It runs backwards so that point 0, which all
        // the others subtract, is cleared last; forwards it would be zero before they used it.
        for (uint32_t i = n; i-- > 0;) px[i] -= px[0], py[i] -= py[0], pz[i] -= pz[0];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// ---- bouncing on a floor ----

constexpr uint16_t kBouncers = 10000;
// The speed lost each frame, the same in the effect list and in the plain loop.
constexpr float kGravity = 0.05f;

// 10,000 particles emitted in one go. The volume reaches 4 up and down, and with the effect placed
// at height 5 that gives the start heights of 1 to 9.
content::EflWriter bounceList() {
    content::EflWriter w(1, 1, 60.0f);
    const uint32_t c = w.addCommonBlock(), p = w.addParticleBlock(), ch = w.addChannelBlock(), e = w.addEmitterBlock();
    writeJoint(w, c, kBouncers, 91);
    // All at once over the floor's flat ground, 1 to 9 above it.
    w.setVolume(c, 7, {{40.0f, 0.0f}, {4.0f, 0.0f}, {40.0f, 0.0f}});
    w.setEmission(c, {kBouncers, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setColorPoint(p, 0, 0, 0xFF40C0FFu, 0);
    w.setEmitterAxes(e, 2, 0);
    w.setFlight(e, {{0, 0}, {0, 0}, {0, 0}}, {0.0f, 0.2f}, {kGravity, 0}, {0, 0});
    const uint32_t k = w.addCollisionBlock(e);
    w.setU8(k + 0, 1);
    w.setU16(k + 36, 60000);   // elastic and endless: every particle keeps bouncing
    w.setF32(k + 40, 1.0f);
    w.setEnvelope(ch, {0, 0}, {60000, 0}, {0, 0});
    w.setEntry(0, c, 0, p, 22, ch, 1u << 4, e, 1);
    return w;
}

// Left by BM_BouncingParticles for main, which needs the live count to turn the rate back into a
// time a frame.
uint32_t gBouncersLive = 0;

void BM_BouncingParticles(benchmark::State& state) {
    rCollision* floor = loadBytes<rCollision>(content::writeSbc(content::sampleFloor()));
    sCollision world;
    // Holds the "no body" value until the world has taken the queued registration. The check below
    // uses it to tell whether there is a floor at all.
    uint32_t body = sCollision::kNoSbc;
    if (floor) {
        // Registration is only queued here; beginFrame and update carry it out and fill in body.
        // This function's own reference to the floor is dropped after that.
        world.queueSbcRegist(floor, &body, 0xFFFFFFFFu, 0);
        world.beginFrame();
        world.update();
        floor->release();
    }
    // Declared after the world, so the effect is destroyed first and never outlives the floor it
    // bounces on.
    Played p(bounceList());
    if (body == sCollision::kNoSbc || !p.gen) {
        state.SkipWithError("no floor or no generator");
        return;
    }
    // The effect stands over the ground's middle (x -100).
    p.effect->mPos = {-100.0f, 5.0f, 0.0f, 0.0f};
    // Thirty untimed frames put the emission behind and get the particles moving before the
    // measurement.
    for (int f = 0; f < 30; ++f) p.frame();
    for (auto _ : state) p.frame();
    // Counted after the loop and applied to all iterations, which supposes that the particles stay
    // alive throughout.
    gBouncersLive = p.gen->getActiveParticleCount();
    state.SetItemsProcessed(int64_t(state.iterations()) * gBouncersLive);
}

// The same particles from flat arrays: gravity, the step's segment against
// the plane y = 0 and the reflection at the hit.
void BM_PlainBounces(benchmark::State& state) {
    const uint32_t n = kBouncers;
    std::vector<float> x(n), y(n), z(n), vx(n, 0.0f), vy(n), vz(n, 0.0f);
    // A fixed seed gives the same start each time. The bytes of each number spread x over -100 to
    // -23.5, z over 0 to 76.5, y over 1 to 8.65 and the upward speed over 0 to 0.255.
    uint32_t seed = 5;
    for (uint32_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x[i] = -100.0f + float(seed >> 24) * 0.3f, z[i] = float((seed >> 16) & 0xFF) * 0.3f;
        y[i] = 1.0f + float((seed >> 8) & 0xFF) * 0.03f, vy[i] = float(seed & 0xFF) * 0.001f;
    }
    for (auto _ : state) {
        for (uint32_t i = 0; i < n; ++i) {
            vy[i] -= kGravity;
            const float x1 = x[i] + vx[i], y1 = y[i] + vy[i], z1 = z[i] + vz[i];
            // Only a step from on or above the plane to below it is a hit, so the divisor y - y1
            // is above zero. From 0.3 with a speed of -0.5, y1 is -0.2 and t = 0.3 / 0.5 = 0.6 of
            // the step.
            if (y[i] >= 0.0f && y1 < 0.0f) {
                // The hit on the plane, then pushed off 0.1 with the speed turned.
                const float t = y[i] / (y[i] - y1);
                x[i] += vx[i] * t, z[i] += vz[i] * t, y[i] = 0.1f;
                // No speed is lost, which keeps every particle bouncing for as long as the loop
                // runs.
                vy[i] = -vy[i];
            } else {
                x[i] = x1, y[i] = y1, z[i] = z1;
            }
        }
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// ---- strand sheets ----

constexpr uint16_t kSheets = 1024;
// 1,024 sheets in sections of 64 make 16 sections. The section loops take full sections only, so
// the number of sheets must stay a multiple of 64.
constexpr uint32_t kStrands = 16, kStrandPoints = 16, kSheetsPerSection = 64;
// 15 x 15 = 225 quads a sheet, so 14,400 a section.
constexpr uint32_t kQuads = (kStrands - 1) * (kStrandPoints - 1);

// 1,024 sheets, all emitted at once. The strand and point counts come from the constants that also
// size the grids.
content::EflWriter strandList() {
    content::EflWriter w(1, 1, 60.0f);
    const uint32_t c = w.addCommonBlock(), p = w.addStrandBlock(), ch = w.addChannelBlock(), e = w.addEmitterBlock();
    writeJoint(w, c, kSheets, 17);
    w.setVolume(c, 7, {{50.0f, 0.0f}, {50.0f, 0.0f}, {0.0f, 0.0f}});
    w.setEmission(c, {kSheets, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setAlpha(p, {255.0f, 0.0f});
    w.setSize(p, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    w.setOrientation(p, 2, 4, 6);
    content::EflWriter::StrandFields s;
    s.strands = kStrands, s.points = kStrandPoints;
    w.setStrands(p, s);
    w.setStrandWidth(p, {2.0f, 0.0f}, {0.0f, 0.0f});
    content::EflWriter::ChainFields f;
    f.startAxis = 2, f.settle = 2, f.length = {6.0f, 0}, f.strength = {0.1f, 0}, f.damping = {0.8f, 0};
    f.stiffness = {0.5f, 0};
    w.setChainBlock(p + content::EflWriter::kStrandChain, f);
    w.setEnvelope(ch, {0, 0}, {60000, 0}, {0, 0});
    w.setEntry(0, c, 0, p, 17, ch, 1u << 4, e, 0);
    return w;
}

// The recorder and draw context for one benchmark. The context is reset before the first tag is
// pushed.
struct SheetRig {
    sPrimitive primitives{0x4000000, 0x4000000};
    cDraw context;
    SheetRig() { context.reset(); }
};

// Every sheet's grid laid out once; the builder or the plain writer per section.
struct Sheets {
    Played p{strandList()};
    std::vector<std::vector<vector4>> grids;
    std::vector<const ParticleHeader*> particles;
    // Plays one frame and lays out a grid for each live particle, outside the timed loops. No
    // further frame may run after this, since the particles are kept as pointers into the
    // generator's live list.
    bool ready() {
        if (!p.gen) return false;
        p.frame();
        for (const ParticleHeader* q = p.gen->mpActiveHead; q; q = q->mpNext) {
            // The byte count over the 16 bytes of a vector4. The buffer is larger than the points
            // need: BM_PlainSheetBatch also writes normals and working data behind them.
            std::vector<vector4> g(cParticleGenerator::strandGridBytes(kStrands, kStrandPoints) / 16);
            matrix44 m;
            p.gen->strandParticleMatrix(m, q, q->newest());
            const vector4& at = q->mPos[q->newest()];
            // The particle's turn is kept and its newest position goes into the last row, moved 50
            // back along z.
            m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z - 50.0f, m.m[3][3] = 1.0f;
            if (!p.gen->writeStripVertices(q, g.data(), m, 1.0f)) return false;
            grids.push_back(std::move(g));
            particles.push_back(q);
        }
        // Fewer live particles than sheets is a failure, because the benchmarks index all 1,024
        // entries.
        return particles.size() == kSheets;
    }
};

// The commands recorded for the last section drawn; main prints it as the quads of a section.
uint64_t gSheetQuads = 0;

void BM_StrandSheets(benchmark::State& state) {
    Sheets s;
    if (!s.ready()) {
        state.SkipWithError("no strand sheets");
        return;
    }
    SheetRig rig;
    cParticleGenerator::StrandSheetParams q = {};
    q.mInvWidth = q.mInvHeight = 1.0f / 64.0f;
    q.mColor = 0xFFFFFFFFu;
    q.mSortKey = 100;
    q.mFrameWeight = 256;
    q.mLit = 1;
    uint64_t quads = 0;
    for (auto _ : state) {
        // Each section starts a fresh primitive frame, so the recorder holds one section at a
        // time.
        for (uint32_t first = 0; first < kSheets; first += kSheetsPerSection) {
            rig.primitives.beginFrame();
            if (rig.primitives.pushTag(&rig.context, nullptr, false, 0) != 0) break;
            ParticleDrawFrame f;
            if (s.p.gen->beginDrawFrame(&rig.context, false, f)) {
                for (uint32_t k = first; k < first + kSheetsPerSection; ++k)
                    cParticleGenerator::buildStrandSheetPrims(f, s.particles[k], s.grids[k].data(), nullptr, q);
            }
            cPrim* r = rig.primitives.getRecorder(0);
            // Read while the tag is still open, before popTag. The commands are counted as quads.
            quads += r->openCommandCount();
            gSheetQuads = r->openCommandCount();
            r->popTag();
        }
    }
    state.SetItemsProcessed(int64_t(quads));
}

// The same quads from the same grids as one primitive batch per section's
// vertex slice: the grid normals, then four packed vertices a quad.
void BM_PlainSheetBatch(benchmark::State& state) {
    Sheets s;
    if (!s.ready()) {
        state.SkipWithError("no strand sheets");
        return;
    }
    SheetRig rig;
    // Maps -1 to 0, 0 to 128 and 1 to 255, so a normal's component always fits a byte.
    auto unitByte = [](float c) { return uint8_t(int32_t(128.0f + 127.5f * c)); };
    uint64_t quads = 0;
    for (auto _ : state) {
        for (uint32_t first = 0; first < kSheets; first += kSheetsPerSection) {
            rig.primitives.beginFrame();
            if (rig.primitives.pushTag(&rig.context, nullptr, false, 0) != 0) break;
            cPrim* r = rig.primitives.beginPrim(&rig.context, 16, nullptr);
            if (!r) break;
            // A quad is four vertices of 32 bytes, 128 in all, so a batch is as many quads as one
            // buffer chunk can hold.
            constexpr uint32_t kBatch = cPrimBuffer::kChunkSize / 128;
            uint32_t inBatch = 0;
            uint8_t* start = nullptr;
            uint8_t* v = nullptr;
            // Turns the quads gathered so far into one command of four vertices and six indices a
            // quad. The caller must set mPending to the bytes written beforehand, as commit comes
            // first in here. With nothing gathered it does nothing.
            auto flush = [&] {
                if (!inBatch) return;
                r->mpBuffer->commit();
                PrimCommand c;
                c.init(3, 100u << 12, r->mpBuffer, nullptr, reinterpret_cast<const PrimBufferVertex*>(start), 0,
                       4 * inBatch, 6 * inBatch);
                r->mpTagList->addPrims(&c, 1);
                quads += inBatch;
                inBatch = 0;
            };
            for (uint32_t k = first; k < first + kSheetsPerSection; ++k) {
                vector4* grid = s.grids[k].data();
                // Three runs of 256 entries follow one another in the grid's buffer: points,
                // normals and the working space for computeGridNormals.
                vector4* normals = grid + kStrands * kStrandPoints;
                computeGridNormals(grid, kStrands, kStrandPoints, normals, normals + kStrands * kStrandPoints);
                for (uint32_t a = 0; a + 1 < kStrands; ++a)
                    for (uint32_t j = 1; j < kStrandPoints; ++j) {
                        // A new slice is taken only when the first quad of a batch needs it, so a
                        // section that ends on a full batch allocates nothing extra.
                        if (!inBatch) {
                            start = v = static_cast<uint8_t*>(r->mpBuffer->alloc(kBatch * 128));
                            if (!v) break;
                        }
                        // Two neighbouring strands by two neighbouring points. For a = 0 and j = 1
                        // the corners are 0, 16, 1 and 17.
                        const uint32_t at[4] = {a * kStrandPoints + j - 1, (a + 1) * kStrandPoints + j - 1,
                                                a * kStrandPoints + j, (a + 1) * kStrandPoints + j};
                        for (uint32_t i = 0; i < 4; ++i, v += 32) {
                            const vector4& P = grid[at[i]];
                            const vector4& N = normals[at[i]];
                            std::memcpy(v, &P.x, 12);
                            const uint32_t colour = 0xFFFFFFFFu;
                            std::memcpy(v + 12, &colour, 4);
                            // Texture coordinates run from 0 to 4096 over the sheet: strand 1 gets
                            // 4096 / 15 = 273 and strand 15 exactly 4096. Quads that share an edge
                            // compute equal values for it.
                            const int16_t uv[4] = {int16_t(4096 * (a + (i & 1)) / (kStrands - 1)),
                                                   int16_t(4096 * (j - 1 + (i >> 1)) / (kStrandPoints - 1)), 0, -32513};
                            std::memcpy(v + 16, uv, 8);
                            v[24] = unitByte(N.x), v[25] = unitByte(N.y), v[26] = unitByte(N.z), v[27] = 128;
                            v[28] = 255, v[29] = 128, v[30] = 128, v[31] = 0;
                        }
                        if (++inBatch == kBatch) {
                            // The batch is full, so its whole size is pending; flush sets the
                            // count to zero and the next quad starts a new slice.
                            r->mpBuffer->mPending = kBatch * 128;
                            flush();
                        }
                    }
            }
            // The last, partly filled batch, which has to be recorded before popTag closes the
            // section.
            r->mpBuffer->mPending = inBatch * 128;
            flush();
            r->popTag();
        }
    }
    state.SetItemsProcessed(int64_t(quads));
}

BENCHMARK(BM_ChainSourceStep)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainChainPass)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BouncingParticles)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainBounces)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StrandSheets)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainSheetBatch)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Has to exist before any benchmark builds an effect; its rate of 60 matches the 60 the lists
    // are written with.
    gSystem = std::make_unique<sEffect>();
    gSystem->mEffectFpsEnable = true;
    gSystem->mEffectFps = 60.0f;
    gSystem->mTempBuffSize = 1u << 16;   // a sheet's grid, normals and faces
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark that was filtered out counts as 0, and the divisions below test for that, so the
    // report prints zeros.
    auto rate = [&](const char* n) { return reporter.rates.count(n) ? reporter.rates[n] : 0.0; };
    const double chain = rate("BM_ChainSourceStep"), plainChain = rate("BM_PlainChainPass");
    std::printf("\nchain source step, %u points blended and weighted: %8.2f M points/s  (%.2f of structure-of-arrays "
                "%.2f M/s; aim 0.7)\n",
                kChainPoints, chain / 1e6, plainChain > 0 ? chain / plainChain : 0.0, plainChain / 1e6);
    // Time a frame is the live count over the rate: 10,000 particles at 20 M/s take 500 us. The
    // plain loop always steps all 10,000, so its time uses that constant.
    const double bounce = rate("BM_BouncingParticles"), plainBounce = rate("BM_PlainBounces");
    std::printf("bouncing particles, %u live on the floor body, a frame each: %8.2f M particles/s, %.1f us a frame  "
                "(plain segment-plane loop %.2f M/s, %.1f us; %.3f of it)\n",
                gBouncersLive, bounce / 1e6, bounce > 0 ? 1e6 * gBouncersLive / bounce : 0.0, plainBounce / 1e6,
                plainBounce > 0 ? 1e6 * kBouncers / plainBounce : 0.0, plainBounce > 0 ? bounce / plainBounce : 0.0);
    // Both rates count quads, so the ratio is the share of the plain batch's speed that the sheet
    // builder reaches; higher is better.
    const double sheets = rate("BM_StrandSheets"), batch = rate("BM_PlainSheetBatch");
    std::printf("strand sheets, %u of %u strands of %u points (%u quads each, %llu a section): %8.2f M quads/s  "
                "(%.2f of one plain batch %.2f M/s; aim 0.5)\n",
                unsigned(kSheets), kStrands, kStrandPoints, kQuads, (unsigned long long)gSheetQuads, sheets / 1e6,
                batch > 0 ? sheets / batch : 0.0, batch / 1e6);
    gSystem.reset();
    return 0;
}
