// Particle generators. Update and emission of 65,535 colour points (shape
// 1 with gravity and force, an envelope channel) one effect step a frame,
// beside a plain structure-of-arrays loop of the same motion and envelope;
// and pool churn (bursts of 256 allocations, every third live particle
// freed) beside a plain index free list. Both in the same run. The pool's
// lists hand records out in the order they were freed, one link after the
// other, so churn in a large pool waits on each record's cache line in turn.
// Also 10,000 animated sprites stepped per frame beside plain arrays, and
// 65,535 sprites of one generator drawn into a primitive recorder beside a
// plain loop writing the same quads from flat arrays. And 10,000 oriented
// quads cut once (2 x 2 cells) into a recorder beside the same cells as one
// plain batch, and the 16,384 instances of a cloud node built from its
// four Bezier curves beside a plain loop of the same cubics. And the
// screen-filter requests of 1,000 blur particles beside the same requests
// copied into a preallocated table, and 1,000 synchro point lights synced
// beside a plain loop of the same interpolation into plain structs.
#include "bench/BenchSupport.h"
#include "bench/SpriteDevice.h"
#include "content/EffectResourceWriters.h"
#include "engine/app/cSystem.h"
#include "engine/app/sUnit.h"
#include "content/EflWriter.h"
#include "engine/core/KxStream.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/particle/cParticleNode.h"
#include "engine/effect/system/sGpuParticle.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"
#include "platform/base/System.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// This is the largest count a uint16_t can hold, which matters because Fountain and loadFountain
// pass it on as one. At 65,536 the cast would wrap to 0 and ask for an empty pool. The plain index
// loops take the same number, so both sides work on equally many slots.
constexpr uint32_t kPool = 65535;
// With the 64 updates of life below, 1,024 births a frame ask for 65,536 slots, one more than
// kPool has. The pool therefore stays about full, and the emission has to wait for deaths.
// Changing this or the envelope lengths moves that balance.
constexpr uint16_t kPerFrame = 1024;
constexpr uint16_t kFadeIn = 8, kHold = 48, kFadeOut = 8;   // 64 updates of life

// main makes this before the benchmarks run and destroys it after the raster check, which still
// plays an effect. The benchmarks borrow it: BM_RibbonDraw takes the work block size,
// BM_BlurRequests fills its filter table and SceneObjects resets its state between runs.
std::unique_ptr<sEffect> gSystem;

// Reads a resource of type T from bytes built in memory. On success the caller owns the one
// reference and must release it; on a failed load the half-made object is released here and the
// caller gets null. The bytes and the stream over them die on return, so nothing may point into
// them afterwards.
template <class T>
T* loadResource(std::vector<uint8_t> bytes) {
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    auto* r = new T;
    if (!r->load(&s)) {
        r->release();
        return nullptr;
    }
    return r;
}

// Builds the fountain's effect list in memory: blocks are added first, their offsets are then used
// to fill them, and setEntry ties them together at the end. A perFrame of 0 gives a generator that
// emits nothing by itself, which BM_PoolChurn uses so that it alone allocates and frees.
rEffectList* loadFountain(uint16_t perFrame, uint16_t pool) {
    content::EflWriter w(1, 1, 60.0f);
    const uint32_t j = w.addJointBlock(content::EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    // The declarators run left to right, so the blocks are laid down in this order. Each name is a
    // byte offset into the file being built, not a pointer.
    const uint32_t c = w.addCommonBlock(), p = w.addParticleBlock(), ch = w.addChannelBlock(), em = w.addEmitterBlock();
    w.setParticleCount(c, pool);
    w.setSeeds(c, 1, {7});
    w.setGeneratorMode(c, 4);
    w.setGeneratorScale(c, {1.0f, 0.0f});
    w.setEmitterScale(c, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    // The count per emission comes from the caller; the update benchmark passes kPerFrame and the
    // churn benchmark 0.
    w.setEmission(c, {perFrame, 0}, {0, 0}, {1, 0}, {0, 0});
    // The same three lengths drive the phase switch in BM_PlainSoA, so both sides have particles
    // of equal life.
    w.setEnvelope(ch, {kFadeIn, 0}, {kHold, 0}, {kFadeOut, 0});
    w.setEmitterAxes(em, 2, 0);
    w.setForce(em, 1, {1.0f, 0.0f});
    w.setFlight(em, {{-0.3f, 0.6f}, {0.0f, 6.28f}, {-0.3f, 0.6f}}, {0.1f, 0.05f}, {0.003f, 0.0f}, {0.001f, 0.0f});
    w.setColorPoint(p, 0, 1, 0xFF40C0FFu, 0xFFFFFFFFu);
    // The fifth argument, 22, is the move type. The channel block and the flag 1u << 4 belong
    // together: the entries in these benchmarks that have no channel pass 0 for both.
    w.setEntry(0, c, 0, p, 22, ch, 1u << 4, em, 1);
    return loadResource<rEffectList>(w.build());
}

// Holds one reference to the list, the effect that plays it and a borrowed pointer to the effect's
// first generator. Callers test gen before use and skip the benchmark when it is null. gen belongs
// to the effect and dangles once the effect is gone.
struct Fountain {
    rEffectList* list = nullptr;
    std::unique_ptr<uEffect> effect{new uEffect};
    cParticleGenerator* gen = nullptr;
    explicit Fountain(uint16_t perFrame, uint16_t pool = uint16_t(kPool)) {
        list = loadFountain(perFrame, pool);
        // The active flag and the volume are set before the list, the same order PlayedList and
        // SceneObjects keep. The generator can be looked up only after setEffectList, since it
        // comes out of the list.
        effect->setBeFlag(cUnit::BE_ACTIVE);
        effect->setParticleVolume(2);
        if (list) effect->setEffectList(list);
        gen = kxCast<cParticleGenerator>(effect->getGenerators());
    }
    // The effect has to go before the list it plays. Left to the member destructors it would
    // outlive the release below, because members are destroyed after this body has run; hence the
    // explicit reset.
    ~Fountain() {
        effect.reset();
        if (list) list->release();
    }
    // One frame is these three calls in this order, and every player here steps its effect the
    // same way. The timed loops of the update benchmarks call nothing else on the effect.
    void frame() {
        effect->move();
        effect->sync();
        effect->moveAfter();
    }
};

// Written by the benchmark after its timed loop and read by main for the report, so it holds the
// value of the last repetition. It stays 0 when the benchmark is filtered out. The other
// g-variables that carry counts to main work the same way.
uint32_t gLive = 0;

// Times whole frames of the fountain: births, motion, envelope and deaths together. The items are
// the sum of the generator's move count after each frame, so the rate is in particles and not in
// frames.
void BM_GeneratorUpdate(benchmark::State& state) {
    Fountain f(kPerFrame);
    if (!f.gen) {
        state.SkipWithError("no generator");
        return;
    }
    // A particle lives 64 updates, so after 80 frames the first ones have died and their slots are
    // in use again. Starting the clock earlier would time a pool that is still filling up.
    for (int i = 0; i < 80; ++i) f.frame();   // to the steady state
    uint64_t particles = 0;
    for (auto _ : state) {
        f.frame();
        particles += f.gen->mMoveCount;
    }
    gLive = f.gen->mMoveCount;
    state.SetItemsProcessed(int64_t(particles));
}

// The same motion and envelope in plain arrays: a dead slot is reborn.
void BM_PlainSoA(benchmark::State& state) {
    const uint32_t n = kPool;
    // One array per component keeps the step loop on flat memory. This is the layout the
    // generator's linked records are measured against.
    std::vector<float> px(n), py(n), pz(n), vx(n), vy(n), vz(n), ax(n), ay(n), az(n), fall(n), grav(n), force(n);
    std::vector<float> rate(n);
    std::vector<uint16_t> counter(n);
    // Phase 1 fades in, 2 holds, 3 fades out and 4 is dead. With every slot dead at the start, the
    // first tick finds its 1,024 free slots right at the cursor.
    std::vector<uint8_t> phase(n, 4);
    const float fx = 0.0f, fy = 0.0f, fz = 0.0f;
    uint32_t seed = 1, cursor = 0;
    // A linear congruential step that relies on unsigned wrap-around. The top 24 bits are scaled
    // by 2^-24, giving values from 0 up to but not including 1; 24 bits fit a float exactly, so
    // the largest value is not rounded up to 1.
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) * (1.0f / 16777216.0f);
    };
    // One frame of the plain version: births first, then one step of every live slot, newborns
    // included. It returns how many are still alive, which the timed loop adds up as its items.
    auto tick = [&] {
        uint32_t born = 0;
        // The cursor keeps its place between ticks and goes round the slots as a ring. The first
        // tick fills slots 0 to 1023 and the next begins at 1024. The bound on k ends the search
        // after one full round when too few slots are dead.
        for (uint32_t k = 0; k < n && born < kPerFrame; ++k, cursor = (cursor + 1) % n) {
            if (phase[cursor] != 4) continue;
            const float s = 0.1f + rnd() * 0.05f, dx = rnd() - 0.5f, dz = rnd() - 0.5f;
            px[cursor] = py[cursor] = pz[cursor] = 0.0f;
            vx[cursor] = dx * s, vy[cursor] = s, vz[cursor] = dz * s;
            ax[cursor] = dx * 0.001f, ay[cursor] = 0.001f, az[cursor] = dz * 0.001f;
            fall[cursor] = 0.0f, grav[cursor] = 0.003f, force[cursor] = 1.0f;
            // The envelope starts at 1/9 and not at 0. Since the newborn is stepped in the same
            // tick, its rate has already become 2/9 by the end of that tick.
            phase[cursor] = 1, counter[cursor] = 0, rate[cursor] = 1.0f / (kFadeIn + 1);
            ++born;
        }
        uint32_t live = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (phase[i] == 4) continue;
            // Positions move by the velocity and fall gathered so far, and these are advanced
            // afterwards. A newborn's first step is therefore free of gravity: fall is 0 when it
            // is read and becomes 0.003 for the next tick.
            px[i] += vx[i] + fx * force[i];
            py[i] += vy[i] - fall[i] + fy * force[i];
            pz[i] += vz[i] + fz * force[i];
            vx[i] += ax[i], vy[i] += ay[i], vz[i] += az[i];
            fall[i] += grav[i];
            // A life traced through the cases: ticks 1 to 7 raise the rate from 2/9 to 8/9, tick 8
            // sets it to 1 and starts the hold, 48 ticks count the hold down, and 8 more fade out.
            // That makes 64 ticks from birth to phase 4.
            switch (phase[i]) {
            case 1:
                if (++counter[i] < kFadeIn) rate[i] = float(counter[i] + 1) / (kFadeIn + 1);
                else rate[i] = 1.0f, phase[i] = 2, counter[i] = kHold;
                break;
            case 2:
                if (--counter[i] == 0) phase[i] = 3, counter[i] = kFadeOut;
                break;
            default:
                // Counting down from 8 gives 7/8, 6/8 and so on to 1/8; the decrement that reaches
                // 0 marks the slot dead instead of writing a rate.
                if (--counter[i]) rate[i] = float(counter[i]) / kFadeOut;
                else phase[i] = 4;
                break;
            }
            // A slot that died in this very tick is no longer counted. With 64 ticks of life,
            // about 63 x 1,024 = 64,512 slots are left at the end of a steady tick.
            live += phase[i] != 4;
        }
        return live;
    };
    for (int i = 0; i < 80; ++i) tick();
    uint64_t particles = 0;
    for (auto _ : state) particles += tick();
    // Makes one result visible outside the loop, so the compiler can't treat the arrays as never
    // read.
    benchmark::DoNotOptimize(py[7]);
    state.SetItemsProcessed(int64_t(particles));
}

uint32_t gChurnLive = 0;

// Times the pool's own allocParticle and freeParticle; frame() is never called, so no update mixes
// in. The live list carries over between iterations and settles: 510 live plus 256 new make 766,
// every third of those is 256 freed, and 510 remain. Both pool sizes are far above that peak, so
// they differ in reuse distance and not in the number live.
void BM_PoolChurn(benchmark::State& state) {
    Fountain f(0, uint16_t(state.range(0)));
    if (!f.gen) {
        state.SkipWithError("no generator");
        return;
    }
    cParticleGenerator* g = f.gen;
    uint64_t ops = 0;
    for (auto _ : state) {
        // A null from allocParticle ends the burst early. The index doubles as the argument handed
        // to the new particle.
        for (uint32_t i = 0; i < 256; ++i)
            if (!g->allocParticle(i)) break;
        uint32_t k = 0;
        // When a particle is freed, the walk goes on from what freeParticle returns and not from
        // p->mpNext, since the links of a freed record are no longer the live list's. k counts
        // every particle visited, kept or freed, and its remainder picks the ones to free: 0, 3, 6
        // and so on.
        for (ParticleHeader* p = g->mpActiveHead; p; ++k) p = (k % 3 == 0) ? g->freeParticle(p) : p->mpNext;
        // An operation is one allocation or one visited particle, so a settled iteration counts
        // 256 + 766 = 1,022. The two plain versions count the same way, which keeps the rates
        // comparable.
        ops += 256 + k;
    }
    // The live count is taken after the clock has stopped, by walking the list once.
    gChurnLive = 0;
    for (ParticleHeader* p = g->mpActiveHead; p; p = p->mpNext) ++gChurnLive;
    state.SetItemsProcessed(int64_t(ops));
}

// A stack of free indices and a live array compacted in order.
void BM_PlainFreeList(benchmark::State& state) {
    // Free and live indices together always number kPool, so with this capacity neither vector has
    // to grow during the timed loop.
    std::vector<uint32_t> freeList(kPool), live;
    live.reserve(kPool);
    // Filled backwards so that popping from the back hands out 0, 1, 2 in turn. It is a stack: the
    // index freed last is reused first, and the memory it names is likely still in cache.
    for (uint32_t i = 0; i < kPool; ++i) freeList[i] = kPool - 1 - i;
    std::vector<uint32_t> serial(kPool);
    uint64_t ops = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < 256 && !freeList.empty(); ++i) {
            const uint32_t s = freeList.back();
            freeList.pop_back();
            serial[s] = i;
            live.push_back(s);
        }
        // Compacts in place. out never passes k, so no entry is overwritten before it is read, and
        // the kept indices stay in allocation order, as in the pool's walk.
        size_t out = 0;
        for (size_t k = 0; k < live.size(); ++k) {
            if (k % 3 == 0) freeList.push_back(live[k]);
            else live[out++] = live[k];
        }
        // Must come before the resize, while live.size() is still the number visited and not the
        // number kept.
        ops += 256 + live.size();
        live.resize(out);
    }
    benchmark::DoNotOptimize(serial[3]);
    state.SetItemsProcessed(int64_t(ops));
}

// The same churn through a first-in first-out index queue that writes a
// record of the colour point's size at each allocation: where the pool's
// reuse order sends its time.
void BM_PlainFifoRecords(benchmark::State& state) {
    // The first two members take 8 bytes and rest fills up to the colour point's size, rounded up
    // to a multiple of 16 by the alignment. Each record thus covers as much memory as the one the
    // pool hands out.
    struct alignas(16) Record {
        uint32_t serial, flags;
        uint8_t rest[sizeof(ColorPointParticle) - 8];
    };
    std::vector<Record> records(kPool);
    // A ring of free indices: head is the next to hand out and count says how many are waiting.
    // The tail needs no variable of its own, as it is always (head + count) % kPool.
    std::vector<uint32_t> ring(kPool), live;
    live.reserve(kPool);
    for (uint32_t i = 0; i < kPool; ++i) ring[i] = i;
    uint32_t head = 0, count = kPool;
    uint64_t ops = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < 256 && count; ++i, --count) {
            const uint32_t s = ring[head];
            head = (head + 1) % kPool;
            records[s].serial = i;
            records[s].flags = 0x6000000u;
            live.push_back(s);
        }
        size_t out = 0;
        for (size_t k = 0; k < live.size(); ++k) {
            if (k % 3 == 0) {
                // Joins the back of the queue, behind every index already waiting. With about 510
                // live, some 65,000 wait in front, so at 256 a burst this record is touched again
                // only after about 254 iterations. It can't overrun the ring, because free and
                // live indices together number kPool.
                ring[(head + count) % kPool] = live[k];
                ++count;
                // Writes to the record on freeing too, so a record is touched at both ends of its
                // life.
                records[live[k]].flags = 0;
            } else {
                live[out++] = live[k];
            }
        }
        ops += 256 + live.size();
        live.resize(out);
    }
    benchmark::DoNotOptimize(records[3].serial);
    state.SetItemsProcessed(int64_t(ops));
}

// Animated sprites (move type 0): an eight-frame looping pattern, a spin
// damped every frame and a rising shape value, 10,000 alive for good.
constexpr uint16_t kSprites = 10000;
// The sprites alive after the last timed frame, for the report.
uint32_t gSpritesLive = 0;


// A list loaded and played by one effect, stepped a frame at a time.
struct PlayedList {
    // The one reference from loadResource, given up in the destructor. It stays null when the load
    // fails, and the destructor allows for that.
    rEffectList* list = nullptr;
    std::unique_ptr<uEffect> effect{new uEffect};
    // set readies the list's resource set as the resolver would leave it.
    bool play(std::vector<uint8_t> bytes, const std::function<void(rEffectList::cResourceSet&)>& set) {
        // A failed load returns before the effect is touched, and derived constructors then leave
        // gen null. Otherwise the resource set is prepared first and the list handed to the effect
        // last, so the generators are made from a set that is already complete.
        list = loadResource<rEffectList>(std::move(bytes));
        if (!list) return false;
        set(*list->getResourceSet(0));
        effect->setBeFlag(cUnit::BE_ACTIVE);
        effect->setParticleVolume(2);
        effect->setEffectList(list);
        return true;
    }
    // The effect goes first because it plays the list; only then may the list's reference be
    // dropped.
    ~PlayedList() {
        effect.reset();
        if (list) list->release();
    }
    void frame() {
        effect->move();
        effect->sync();
        effect->moveAfter();
    }
};

// The one joint at the origin, and a common block that emits `count`
// particles at once over a 100 x 100 square.
void writeJointAndSquareBurst(content::EflWriter& w, uint32_t c, uint16_t count, int32_t seed) {
    // Adds a block of its own, so it may run only while the list is still being built, before
    // w.build(). The common block c must already have been added by the caller; offsets tie the
    // blocks together, so it doesn't matter that the joint comes later in the file.
    const uint32_t j = w.addJointBlock(content::EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    w.setParticleCount(c, count);
    w.setSeeds(c, 1, {seed});
    w.setGeneratorScale(c, {1.0f, 0.0f});
    w.setEmitterScale(c, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    // Half extents: 50 to either side of the joint in x and y gives the 100 x 100 square, and 0 in
    // z keeps it flat.
    w.setVolume(c, 7, {{50.0f, 0.0f}, {50.0f, 0.0f}, {0.0f, 0.0f}});
    // The burst is as large as the particle count set above, so a single emission fills the pool.
    w.setEmission(c, {count, 0}, {0, 0}, {1, 0}, {0, 0});
}

// Animated sprites played by the shared base. The update benchmark takes 10,000, the draw
// benchmark 65,535, and the raster benchmarks shrink them to a size that suits the target. gen is
// null if the list did not load.
struct Sprites : PlayedList {
    cParticleGenerator* gen = nullptr;
    explicit Sprites(uint16_t count = kSprites, float size = 1.0f) {
        content::EflWriter w(1, 1, 60.0f);
        const uint32_t c = w.addCommonBlock(), p = w.addSpriteBlock(), em = w.addEmitterBlock();
        writeJointAndSquareBurst(w, c, count, 7);
        w.setColorPoint(p, 0, 0, 0xFF40C0FFu, 0);
        w.setAlpha(p, {100.0f, 0.0f});
        w.setSize(p, {size, 0.5f * size}, {0.0f, 0.0f}, 1.0f);
        // Frames 0 to 7 at a quarter frame per step, so one loop of the pattern takes 32 frames.
        // BM_PlainSprites uses the same step and wraps at 8.
        w.setPattern(p, 0x3, 0, 0, {0, 7}, 0.25f);
        w.setSpriteAngle(p, {0.0f, 6.28f}, {0.05f, 0.1f}, 0.999f, true);
        w.setShapeValue(p, {0.0f, 1.0f}, {0.001f, 0.0f});
        w.setEntry(0, c, 0, p, 0, 0, 0, em, 0);
        const bool played = play(w.build(), [](rEffectList::cResourceSet& set) {
            content::EanWriter ean;
            std::vector<content::EanWriter::Cell> cells;
            // Eight cells of 16 x 16 side by side, at u = 0, 16 and so on to 112, one for each
            // frame of the pattern range above.
            for (int16_t i = 0; i < 8; ++i) cells.push_back({int16_t(16 * i), 0, 16, 16});
            ean.addPattern(cells, 16, 16);
            // The set as the resolver leaves it with its animation found; no texture is drawn here.
            set.mpAnim = loadResource<rEffectAnim>(ean.build());
            // Clears just these two bits and leaves the rest of the mask as it was. The animation
            // reference made above is stored in the set and not released here.
            set.mMissing &= ~uint32_t(rEffectList::cResourceSet::EMPTY_ANIM | rEffectList::cResourceSet::NO_TEXTURE0);
        });
        if (played) gen = kxCast<cParticleGenerator>(effect->getGenerators());
    }
};

// Steps whole frames of the sprite generator. The particles live on, so each iteration does the
// same amount of work and four frames are enough to get past the start-up.
void BM_SpriteUpdate(benchmark::State& state) {
    Sprites f;
    if (!f.gen) {
        state.SkipWithError("no generator");
        return;
    }
    for (int i = 0; i < 4; ++i) f.frame();
    uint64_t particles = 0;
    for (auto _ : state) {
        f.frame();
        particles += f.gen->mMoveCount;
    }
    gSpritesLive = f.gen->mMoveCount;
    state.SetItemsProcessed(int64_t(particles));
}

// The same arithmetic in plain arrays: two copies of frame, angle and shape,
// and the attached emitter's position (an offset through the joint's matrix).
void BM_PlainSprites(benchmark::State& state) {
    const uint32_t n = kSprites;
    // Each value is stored twice, at 2 * i and 2 * i + 1. A frame reads the copy of the last frame
    // and writes the other, which leaves two states to blend between when drawing. Spin and step
    // need no second copy.
    std::vector<float> frame(2 * n), angle(2 * n), shape(2 * n), spin(n), step(n, 0.25f);
    std::vector<float> ox(n, 0.1f), oy(n, 0.2f), oz(n, 0.3f), px(2 * n), py(2 * n), pz(2 * n);
    float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.25f, 0.125f};
    // Hides the matrix from the optimiser. Otherwise the ones and zeros could be folded away and
    // the transform would cost less than a real one.
    benchmark::DoNotOptimize(m);
    uint32_t seed = 1;
    for (uint32_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top three bits give a whole starting frame from 0 to 7, written to both copies so
        // that the first read is valid whichever copy it takes.
        frame[2 * i] = frame[2 * i + 1] = float(seed >> 29);
        angle[2 * i] = angle[2 * i + 1] = float(seed >> 8) * (6.28f / 16777216.0f);
        spin[i] = 0.05f + float(seed & 0xFF) * (0.1f / 256.0f);
    }
    uint32_t cur = 0;
    uint64_t particles = 0;
    for (auto _ : state) {
        // Flips the copy written each frame. prev is always the one written the frame before.
        cur ^= 1;
        const uint32_t prev = cur ^ 1;
        for (uint32_t i = 0; i < n; ++i) {
            float f = frame[2 * i + prev] + step[i];
            // Subtracting keeps any fraction: 7.75 + 0.25 becomes 0. One subtraction is enough,
            // since the step is far smaller than the eight frames.
            if (f >= 8.0f) f -= 8.0f;
            frame[2 * i + cur] = f;
            // The angle moves by the spin as it was, and the damping takes effect from the next
            // frame.
            angle[2 * i + cur] = angle[2 * i + prev] + spin[i];
            spin[i] *= 0.999f;
            const float v = shape[2 * i + prev] + 0.001f;
            shape[2 * i + cur] = v < 15.9375f ? v : 15.9375f;
            // A row vector through the matrix, whose last three floats are the translation. With
            // the values above, (0.1, 0.2, 0.3) comes out at (0.6, 0.45, 0.425).
            px[2 * i + cur] = ox[i] * m[0] + oy[i] * m[3] + oz[i] * m[6] + m[9];
            py[2 * i + cur] = ox[i] * m[1] + oy[i] * m[4] + oz[i] * m[7] + m[10];
            pz[2 * i + cur] = ox[i] * m[2] + oy[i] * m[5] + oz[i] * m[8] + m[11];
        }
        particles += n;
    }
    // The loop's results are read here from two of the arrays, so that the writes count as used.
    benchmark::DoNotOptimize(angle[7]);
    benchmark::DoNotOptimize(pz[7]);
    state.SetItemsProcessed(int64_t(particles));
}

// Drawing: every live sprite of one generator through its draw routine
// into recorder 0 of a primitive system, a frame's section per iteration.
constexpr uint16_t kDrawnSprites = 65535;
// Commands recorded in the last section, which for this draw is the number of sprites.
uint64_t gSpritesDrawn = 0;

// A primitive system and a draw context for benchmarks that record and never render. section()
// does one frame's bookkeeping around a body; the body gets the recorder, or null, and may ignore
// it when it draws through the context instead.
struct DrawRig {
    sPrimitive primitives{0x1000000, 0x4000000};
    cDraw context;
    DrawRig() { context.reset(); }
    // One frame's section: the body's primitives recorded, then dropped.
    template <class F>
    uint32_t section(F&& body) {
        // beginFrame starts every section afresh, so iterations don't pile up commands. If the tag
        // can't be opened, the body doesn't run, there is no tag to pop and the count is 0.
        primitives.beginFrame();
        if (primitives.pushTag(&context, nullptr, false, 0) != 0) return 0;
        body(primitives.beginPrim(&context, 16, this));
        cPrim* r = primitives.getRecorder(0);
        // The open tag's commands have to be counted before popTag closes it. The number returned
        // is commands, which equals sprites or quads only where a draw records one for each.
        const uint32_t n = r->openCommandCount();
        r->popTag();
        return n;
    }
};

// Draws the same frozen state in every iteration: the generator is stepped four times before the
// clock starts and not again. Each command counts as four vertices, the quad of one sprite.
void BM_SpriteDraw(benchmark::State& state) {
    Sprites f(kDrawnSprites);
    if (!f.gen) {
        state.SkipWithError("no generator");
        return;
    }
    for (int i = 0; i < 4; ++i) f.frame();
    DrawRig rig;
    uint64_t vertices = 0;
    for (auto _ : state) {
        // No work block is passed here, unlike for ribbons and shapes, whose benchmarks hand one
        // in.
        const uint32_t n = rig.section([&](cPrim*) { f.gen->draw(&rig.context, nullptr); });
        gSpritesDrawn = n;
        vertices += 4 * uint64_t(n);
    }
    state.SetItemsProcessed(int64_t(vertices));
}

// The same quads from flat arrays as one batch: the centre, colour, size,
// angle code and cell per sprite, four 32-byte vertices each.
void BM_PlainSpriteQuads(benchmark::State& state) {
    const uint32_t n = kDrawnSprites;
    std::vector<float> x(n), y(n), z(n, -50.0f), size(n), angle(n);
    std::vector<uint32_t> colour(n, 0xFF40C0FFu), cell(n);
    uint32_t seed = 3;
    for (uint32_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Twelve bits each for x and y, so the centres fall between 0 and 40.95 on both axes.
        x[i] = float(seed >> 20) * 0.01f, y[i] = float(seed & 0xFFF) * 0.01f;
        size[i] = 1.0f + float(seed >> 28) * 0.1f, angle[i] = float(seed >> 8) * (6.28f / 16777216.0f);
        // The left edge of one of the eight 16-wide cells, 0 to 112, as in the animated pattern of
        // Sprites.
        cell[i] = (seed >> 29) * 16;
    }
    DrawRig rig;
    uint64_t vertices = 0;
    for (auto _ : state) {
        rig.section([&](cPrim* r) {
            if (!r) return;
            // A batch per slice of the vertex chunks (1,024 quads in 128 KB).
            constexpr uint32_t kBatch = cPrimBuffer::kChunkSize / 128;
            // A command needs its vertices in one piece, so a batch is no larger than one chunk.
            // The 65,535 sprites make 63 batches of 1,024 and a last one of 1,023.
            for (uint32_t first = 0; first < n; first += kBatch) {
                const uint32_t count = n - first < kBatch ? n - first : kBatch;
                auto* v = static_cast<uint8_t*>(r->mpBuffer->alloc(count * 128));
                if (!v) return;
                // v moves on as the quads are written, so the start is kept for the command that
                // points at the whole batch.
                const uint8_t* start = v;
                for (uint32_t i = first; i < first + count; ++i, v += 128) {
                    // The 32 bytes the four corners share: position at 0, colour at 12, six 16-bit
                    // words from 16 and four bytes from 28. The corner loop copies them and then
                    // overwrites just the texture coordinates at 16 and the corner offsets at 28
                    // and 29.
                    uint8_t base[32];
                    std::memcpy(base, &x[i], 4);
                    std::memcpy(base + 4, &y[i], 4);
                    std::memcpy(base + 8, &z[i], 4);
                    std::memcpy(base + 12, &colour[i], 4);
                    // Size is kept in 1/256 units with a bias of 32,768, so a size of 1 is stored
                    // as 0x8100. The angle is scaled by 4096 / 2 pi, cut to 12 bits so that whole
                    // turns drop out, and biased the same way; half a turn gives about 2,048 and
                    // is stored as about 0x8800.
                    const uint16_t words[6] = {0, 0, 0, 0x8000, uint16_t(int32_t(size[i] * 256.0f) - 32768),
                                               uint16_t((int32_t(angle[i] * 651.8986f) & 0xFFF) - 32768)};
                    std::memcpy(base + 16, words, sizeof words);
                    base[30] = 128, base[31] = 0;
                    for (uint32_t k = 0; k < 4; ++k) {
                        uint8_t* q = v + 32 * k;
                        std::memcpy(q, base, 32);
                        // Bit 0 of k picks the right edge and bit 1 the lower one, so corner 0 is
                        // the cell's top left and corner 3 its bottom right.
                        const uint16_t uv[2] = {uint16_t(cell[i] + (k & 1) * 16), uint16_t((k >> 1) * 16)};
                        std::memcpy(q + 16, uv, 4);
                        // The offsets are bytes around a middle of 128: corner 0 is (126, 130),
                        // two left and two up, and corner 3 is (130, 126). The vertical sign runs
                        // against the texture's v.
                        q[28] = uint8_t((k & 1) ? 130 : 126), q[29] = uint8_t((k >> 1) ? 126 : 130);
                    }
                }
                // Commits the allocation once the batch is fully written, and before a command
                // refers to it.
                r->mpBuffer->commit();
                PrimCommand c;
                // Four vertices and six indices a quad, two triangles each; a full batch is 4,096
                // vertices and 6,144 indices.
                c.init(uint64_t(0x400000u) << 32 | 4, r->sortKey(0), r->mpBuffer, nullptr,
                       reinterpret_cast<const PrimBufferVertex*>(start), 0, 4 * count, 6 * count);
                c.mUser = 0;
                r->mpTagList->addPrims(&c, 1);
            }
        });
        vertices += 4 * uint64_t(n);
    }
    benchmark::DoNotOptimize(x[5]);
    state.SetItemsProcessed(int64_t(vertices));
}

// Sprite trails (move type 21): 10,000 directed particles, each a row of
// five sprites along its own turned x axis, through draw type 13 into a
// recorder; beside the same 50,000 quads written as batches by a plain loop.
constexpr uint16_t kTrails = 10000;
// Passed to the list writer as a uint8_t, so it has to stay below 256. The plain loop divides by
// this number less one, so it also has to be at least 2.
constexpr uint32_t kTrailSprites = 5;
uint64_t gTrailQuads = 0;

// Directed particles that each draw a row of sprites. They use one still cell, since the row and
// not the animation is measured.
struct Trails : PlayedList {
    cParticleGenerator* gen = nullptr;
    Trails() {
        content::EflWriter w(1, 1, 60.0f);
        const uint32_t c = w.addCommonBlock(), p = w.addDirectedBlock(), em = w.addEmitterBlock();
        writeJointAndSquareBurst(w, c, kTrails, 11);
        w.setColorPoint(p, 0, 0, 0xFF40C0FFu, 0);
        w.setAlpha(p, {100.0f, 0.0f});
        w.setSize(p, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
        w.setPattern(p, 0x3, 0, 0, {0, 0}, 0.0f);
        w.setOrientation(p, 0, 4, 6);
        w.setDirectedRotation(p, {{0, 0}, {0, 0}, {0, 6.28f}}, {{0, 0}, {0, 0}, {0.05f, 0}}, true, false, 1.0f);
        // The plain loop eases the same ranges along the row: places from 0 to 6, sizes from 4
        // down to 1 and alpha down to a quarter.
        w.setSpriteTrail(p, uint8_t(kTrailSprites), 0.0f, 6.0f, 4.0f, 1.0f, 0.25f, 0.0f, 1.0f);
        w.setEntry(0, c, 0, p, 21, 0, 0, em, 0);
        const bool played = play(w.build(), [](rEffectList::cResourceSet& set) {
            content::EanWriter ean;
            ean.addPattern({{0, 0, 16, 16}}, 16, 16);
            set.mpAnim = loadResource<rEffectAnim>(ean.build());
            set.mMissing &= ~uint32_t(rEffectList::cResourceSet::EMPTY_ANIM | rEffectList::cResourceSet::NO_TEXTURE0);
        });
        if (played) gen = kxCast<cParticleGenerator>(effect->getGenerators());
    }
};

// Draws one frozen state over and over. Each command is counted as a quad, so 10,000 rows of five
// make 50,000 a section.
void BM_SpriteTrailDraw(benchmark::State& state) {
    Trails f;
    if (!f.gen) {
        state.SkipWithError("no generator");
        return;
    }
    for (int i = 0; i < 4; ++i) f.frame();
    DrawRig rig;
    uint64_t quads = 0;
    for (auto _ : state) {
        const uint32_t n = rig.section([&](cPrim*) { f.gen->draw(&rig.context, nullptr); });
        gTrailQuads = n;
        quads += n;
    }
    state.SetItemsProcessed(int64_t(quads));
}

// The same rows from flat arrays: per particle its centre, turn and colour;
// per sprite the eased place, size and alpha; one batch per vertex slice.
void BM_PlainTrailQuads(benchmark::State& state) {
    const uint32_t n = kTrails;
    std::vector<float> x(n), y(n), z(n, -50.0f), turn(n);
    std::vector<uint32_t> colour(n, 0xFF40C0FFu);
    uint32_t seed = 5;
    for (uint32_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x[i] = float(seed >> 20) * 0.01f, y[i] = float(seed & 0xFFF) * 0.01f;
        turn[i] = float(seed >> 8) * (6.28f / 16777216.0f);
    }
    DrawRig rig;
    uint64_t quads = 0;
    for (auto _ : state) {
        rig.section([&](cPrim* r) {
            if (!r) return;
            constexpr uint32_t kBatch = cPrimBuffer::kChunkSize / 128;
            // Quads gather across particles and are sent when a slice is full, because a slice of
            // 1,024 is no multiple of the five sprites in a row. The 50,000 quads give 48 full
            // batches and one of 848.
            uint32_t inBatch = 0;
            uint8_t* v = nullptr;
            const uint8_t* start = nullptr;
            // Sends the quads gathered so far as one command and empties the count, so that the
            // next quad asks for new memory. With nothing gathered it does nothing.
            auto flush = [&] {
                if (!inBatch) return;
                r->mpBuffer->commit();
                PrimCommand c;
                c.init(uint64_t(0) << 32 | 4, r->sortKey(0), r->mpBuffer, nullptr,
                       reinterpret_cast<const PrimBufferVertex*>(start), 0, 4 * inBatch, 6 * inBatch);
                c.mUser = 0;
                r->mpTagList->addPrims(&c, 1);
                inBatch = 0;
            };
            for (uint32_t i = 0; i < n; ++i) {
                const float ax = std::cos(turn[i]), ay = std::sin(turn[i]);
                for (uint32_t k = 0; k < kTrailSprites; ++k) {
                    if (!inBatch) {
                        // Always asks for a full slice, as it isn't known yet how many quads will
                        // follow. The shorter last batch is trimmed after the loop.
                        v = static_cast<uint8_t*>(r->mpBuffer->alloc(kBatch * 128));
                        if (!v) return;
                        start = v;
                    }
                    // Runs from 0 at the first sprite to 1 at the last: 0, 0.25, 0.5, 0.75, 1. The
                    // distances become 0, 1.5, 3, 4.5 and 6, and the sizes 4, 3.25, 2.5, 1.75 and
                    // 1.
                    const float e = float(k) / float(kTrailSprites - 1);
                    const float d = 6.0f * e, size = 4.0f - 3.0f * e;
                    const float at[3] = {x[i] + ax * d, y[i] + ay * d, z[i]};
                    // The fraction scales the colour's top byte and is truncated, so 255 ends at
                    // 63 on the last sprite. The lower 24 bits pass unchanged.
                    const uint32_t a = uint32_t((1.0f - 0.75f * e) * float(colour[i] >> 24)) & 0xFF;
                    const uint32_t c = (colour[i] & 0xFFFFFFu) | a << 24;
                    const int16_t h = int16_t(int32_t(size) >> 1);
                    uint8_t base[32] = {};
                    std::memcpy(base, at, 12);
                    std::memcpy(base + 12, &c, 4);
                    base[30] = 0, base[31] = 0xFF;
                    for (uint32_t q = 0; q < 4; ++q) {
                        uint8_t* o = v + 32 * q;
                        std::memcpy(o, base, 32);
                        const uint16_t uv[2] = {uint16_t((q & 1) * 16), uint16_t((q >> 1) * 16)};
                        std::memcpy(o + 16, uv, 4);
                        // Signed 16-bit offsets at bytes 26 to 29, wider than the byte offsets of
                        // the plain sprite quads. They end just before the two bytes set in base
                        // above.
                        const int16_t corner[2] = {int16_t((q & 1) ? h : -h), int16_t((q >> 1) ? -h : h)};
                        std::memcpy(o + 26, corner, 4);
                    }
                    v += 128;
                    if (++inBatch == kBatch) flush();
                }
            }
            if (inBatch) {
                // The last slice was allocated in full but is only partly written. Setting the
                // pending size to the bytes in use, 848 x 128 = 108,544, keeps the commit from
                // taking the unused tail.
                r->mpBuffer->mPending = inBatch * 128;
                flush();
            }
        });
        quads += uint64_t(n) * kTrailSprites;
    }
    benchmark::DoNotOptimize(x[5]);
    state.SetItemsProcessed(int64_t(quads));
}

// Multi-colour particles (move type 7): 10,000 with a colour list of 8, an
// envelope channel fading them in and out and a direction turned through
// the joint each frame; beside the same arithmetic in plain arrays.
constexpr uint16_t kMultiColour = 10000;
uint32_t gMultiColourLive = 0;

// Particles with a list of eight colours. The block is sized by the count given to
// addMultiColorBlock, so the list passed to setMultiColor must not be longer than that.
struct MultiColour : PlayedList {
    cParticleGenerator* gen = nullptr;
    MultiColour() {
        content::EflWriter w(1, 1, 60.0f);
        const uint32_t c = w.addCommonBlock(), p = w.addMultiColorBlock(8), ch = w.addChannelBlock(),
                       em = w.addEmitterBlock();
        writeJointAndSquareBurst(w, c, kMultiColour, 13);
        w.setMultiColor(p, 0, {0xFF102030u, 0xFF405060u, 0x80708090u, 0xFFA0B0C0u, 0x40D0E0F0u, 0xFF112233u,
                               0xFF445566u, 0xFF778899u},
                        0, 2, {{0, 0.5f}, {0, 6.28f}, {0, 0}});
        w.setAlpha(p, {100.0f, 0.0f});
        w.setSize(p, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
        // The fade lengths and the hold are written out again in BM_PlainMultiColour as the limits
        // 20, 1,020 and 1,040. Change both together.
        w.setEnvelope(ch, {20, 0}, {1000, 0}, {20, 0});
        w.setEntry(0, c, 0, p, 7, ch, 1u << 4, em, 0);
        const bool played = play(w.build(), [](rEffectList::cResourceSet& set) {
            content::EanWriter ean;
            ean.addPattern({{0, 0, 16, 16}}, 16, 16);
            set.mpAnim = loadResource<rEffectAnim>(ean.build());
            set.mMissing &= ~uint32_t(rEffectList::cResourceSet::EMPTY_ANIM | rEffectList::cResourceSet::NO_TEXTURE0);
        });
        if (played) gen = kxCast<cParticleGenerator>(effect->getGenerators());
    }
};

// Steps whole frames and counts the generator's moved particles, as the fountain and sprite
// benchmarks do.
void BM_MultiColourUpdate(benchmark::State& state) {
    MultiColour f;
    if (!f.gen) {
        state.SkipWithError("no generator");
        return;
    }
    for (int i = 0; i < 4; ++i) f.frame();
    uint64_t particles = 0;
    for (auto _ : state) {
        f.frame();
        particles += f.gen->mMoveCount;
    }
    gMultiColourLive = f.gen->mMoveCount;
    state.SetItemsProcessed(int64_t(particles));
}

// The same step in plain arrays: the envelope's fade-in, hold and fade-out
// counter into a channel value per copy, the alpha, and the direction
// through the joint's matrix; the eight colours stay where they are.
void BM_PlainMultiColour(benchmark::State& state) {
    const uint32_t n = kMultiColour;
    std::vector<float> channel(2 * n), dx(n), dy(n), dz(n), wx(2 * n), wy(2 * n), wz(2 * n);
    // 25,600 is 100 x 256, the alpha of 100 given to the generator with eight bits of fraction.
    // The colours take 16 words a particle, eight for each of the two copies.
    std::vector<uint32_t> alpha(2 * n, 25600), counter(n), colours(size_t(16) * n, 0xFF405060u);
    float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.25f, 0.125f};
    benchmark::DoNotOptimize(m);
    uint32_t seed = 9;
    for (uint32_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float a = float(seed >> 8) * (6.28f / 16777216.0f);
        // A unit vector in the xy plane, so the matrix below turns a direction of length 1.
        dx[i] = std::sin(a), dy[i] = std::cos(a), dz[i] = 0.0f;
    }
    uint32_t cur = 0;
    uint64_t particles = 0;
    for (auto _ : state) {
        cur ^= 1;
        for (uint32_t i = 0; i < n; ++i) {
            // Counts from 1, because it is raised before use. Frame 10 gives a channel value of
            // 0.5, frames 20 to 1,019 give 1, frame 1,030 gives 0.5 again, and from 1,040 on it is
            // 0.
            const uint32_t t = ++counter[i];
            const float v = t < 20 ? float(t) / 20.0f : t < 1020 ? 1.0f : t < 1040 ? float(1040 - t) / 20.0f : 0.0f;
            channel[2 * i + cur] = v;
            alpha[2 * i + cur] = alpha[2 * i + (cur ^ 1)];
            // Only the 3 x 3 part is applied. A direction has no place, so the translation in m[9]
            // to m[11] is left out.
            wx[2 * i + cur] = dx[i] * m[0] + dy[i] * m[3] + dz[i] * m[6];
            wy[2 * i + cur] = dx[i] * m[1] + dy[i] * m[4] + dz[i] * m[7];
            wz[2 * i + cur] = dx[i] * m[2] + dy[i] * m[5] + dz[i] * m[8];
        }
        particles += n;
    }
    benchmark::DoNotOptimize(channel[7]);
    benchmark::DoNotOptimize(wz[7]);
    benchmark::DoNotOptimize(colours[3]);
    state.SetItemsProcessed(int64_t(particles));
}

// The device half: 10,000 sprites of the generator, recorded once, drawn by
// the rasterising device's sprite role into 640 x 360, beside the same
// quads with their corners placed beforehand drawn as plain meshes.
constexpr uint32_t kRasterW = 640, kRasterH = 360;
constexpr float kRasterSize = 0.05f;   // about ten pixels across

// Copies the recorded sprites' vertices out of the recorder, four per command, for the raster
// device to draw. The result is empty when the generator could not be made.
std::vector<PrimBufferVertex> recordedParticleSprites() {
    std::vector<PrimBufferVertex> out;
    Sprites f(kSprites, kRasterSize);
    if (!f.gen) return out;
    for (int i = 0; i < 4; ++i) f.frame();
    DrawRig rig;
    rig.section([&](cPrim* r) {
        f.gen->draw(&rig.context, nullptr);
        if (!r) return;
        // This works only inside the section, after the draw and before popTag, while the tag with
        // its commands is still on top. The vertices are copied because the recorder's memory is
        // used again by the next frame.
        const PrimTag& tag = r->mpTagList->top();
        for (uint32_t i = 0; i < tag.mCount; ++i)
            for (uint32_t k = 0; k < 4; ++k) out.push_back(tag.mpCommands[i].mpVertices[k]);
    });
    return out;
}

// A matrix that maps the sprites' spread onto the target with a margin.
std::vector<float> fitSpread(const std::vector<PrimBufferVertex>& v) {
    // Finds the bounds of the x and y positions. The start values are inverted so that the first
    // vertex replaces both ends.
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (const PrimBufferVertex& p : v) {
        lo[0] = std::min(lo[0], p.mX), hi[0] = std::max(hi[0], p.mX);
        lo[1] = std::min(lo[1], p.mY), hi[1] = std::max(hi[1], p.mY);
    }
    // Fits the spread into 1.8 of the target's width of 2, leaving 0.1 at each side for the size
    // of the sprites around their centres. Positions from -50 to 50 give a scale of 0.018 and no
    // shift. A spread of zero falls back to a scale of 1 and avoids the division.
    const float sx = hi[0] > lo[0] ? 1.8f / (hi[0] - lo[0]) : 1.0f, sy = hi[1] > lo[1] ? 1.8f / (hi[1] - lo[1]) : 1.0f;
    // The translation sits in the last four floats. z is multiplied by 0 and set to 0.5, so
    // everything lands at one depth inside the clip range.
    return {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 0, 0, -0.9f - lo[0] * sx, -0.9f - lo[1] * sy, 0.5f, 1};
}

// Draws recorded sprites on the raster device. The default constructor delegates, so the vertices
// are recorded once and serve both for the fitted matrix and as the data drawn.
struct ParticleSpriteDevice : bench::SpriteDevice {
    explicit ParticleSpriteDevice(const std::vector<PrimBufferVertex>& v)
        : bench::SpriteDevice(kRasterW, kRasterH, fitSpread(v), v) {}
    ParticleSpriteDevice() : ParticleSpriteDevice(recordedParticleSprites()) {}
};

// Shared body of the two raster benchmarks, so they differ in the flag alone. The device is built
// before the clock starts. The list holds six entries a sprite, hence the division to get sprites
// and not vertices.
void rasterFrames(benchmark::State& state, bool sprite) {
    ParticleSpriteDevice d;
    if (!d.ready()) {
        state.SkipWithError("no rasterising device");
        return;
    }
    for (auto _ : state) d.frame(sprite);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d.sprites.size() / 6));
}
void BM_ParticleSpritesRasterised(benchmark::State& state) { rasterFrames(state, true); }
void BM_PlacedParticleQuadsRasterised(benchmark::State& state) { rasterFrames(state, false); }

// ---- oriented quads cut into cells ----

constexpr uint16_t kOriented = 10000;
// Commands of the last section. The cells are split out by the draw, so this need not be the
// number of particles.
uint64_t gOrientedCommands = 0;

// Oriented quads with a chosen number of cuts: 1 gives 2 x 2 cells for the single-thread benchmark
// and 2 gives 3 x 3 for the threaded one.
struct Oriented : PlayedList {
    cParticleGenerator* gen = nullptr;
    explicit Oriented(uint16_t count = kOriented, uint8_t cuts = 1) {
        content::EflWriter w(1, 1, 60.0f);
        const uint32_t c = w.addCommonBlock(), p = w.addOrientedBlock(), em = w.addEmitterBlock();
        writeJointAndSquareBurst(w, c, count, 9);
        // The colour's top byte is 0xFF here, while the alpha of 200 is set apart below. The plain
        // loop writes the two already combined as 0xC8FFD860, 0xC8 being 200.
        w.setU32(p + 72, 0xFFFFD860u);
        w.setAlpha(p, {200.0f, 0.0f});
        w.setExtents(p, {0.2f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f});
        w.setRotation(p, {{0.0f, 6.28f}, {0.0f, 6.28f}, {0.0f, 6.28f}}, {{0.01f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}},
                      true, false, 1.0f);
        // Cut near or far: every quad becomes (cuts + 1)^2 cells.
        w.setBillboard(p, 0, 0, cuts, false, 0);
        w.setEntry(0, c, 0, p, 2, 0, 0, em, 0);
        const bool played = play(w.build(), [](rEffectList::cResourceSet& set) {
            // No animation is loaded for these, yet its missing bit is cleared along with the
            // texture's.
            set.mMissing &= ~uint32_t(rEffectList::cResourceSet::EMPTY_ANIM | rEffectList::cResourceSet::NO_TEXTURE0);
        });
        if (played) gen = kxCast<cParticleGenerator>(effect->getGenerators());
    }
};

// Draws a frozen state repeatedly and counts particles instead of commands, since main reports the
// cost per particle whatever the number of cells.
void BM_OrientedCellsDraw(benchmark::State& state) {
    Oriented f;
    if (!f.gen) {
        state.SkipWithError("no generator");
        return;
    }
    for (int i = 0; i < 3; ++i) f.frame();
    // Halfway between the two stored copies. The rate and the weight state the same fraction in
    // two forms, 0.5 and 128 of 256, and have to agree.
    f.gen->mInterpRate = 0.5f, f.gen->mInterpWeight = 128;
    DrawRig rig;
    uint64_t particles = 0;
    for (auto _ : state) {
        gOrientedCommands = rig.section([&](cPrim*) { f.gen->draw(&rig.context, nullptr); });
        particles += f.gen->mMoveCount;
    }
    state.SetItemsProcessed(int64_t(particles));
}

// The same cells from flat arrays: each quad's four corners (centre and two
// half axes), its cells' sixteen vertices written as one batch.
void BM_PlainOrientedCells(benchmark::State& state) {
    const uint32_t n = kOriented;
    // Three floats per quad in each array: the centre c and the half axes a and b.
    std::vector<float> c(3 * n), a(3 * n), b(3 * n);
    uint32_t seed = 5;
    for (uint32_t i = 0; i < 3 * n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        c[i] = float(seed >> 16) * 0.001f, a[i] = float(seed & 0xFF) * 0.001f, b[i] = float((seed >> 8) & 0xFF) * 0.004f;
    }
    DrawRig rig;
    uint64_t particles = 0;
    for (auto _ : state) {
        rig.section([&](cPrim* r) {
            if (!r) return;
            // Four cells of four 32-byte vertices are 512 bytes a quad, so a 128 KB chunk holds
            // 256 quads. The 10,000 quads make 39 full batches and one of 16.
            constexpr uint32_t kBatch = cPrimBuffer::kChunkSize / 512;   // 16 vertices a quad
            for (uint32_t first = 0; first < n; first += kBatch) {
                const uint32_t count = n - first < kBatch ? n - first : kBatch;
                auto* v = static_cast<uint8_t*>(r->mpBuffer->alloc(count * 512));
                if (!v) return;
                const uint8_t* start = v;
                for (uint32_t i = first; i < first + count; ++i) {
                    for (uint32_t cell = 0; cell < 4; ++cell)
                        for (uint32_t k = 0; k < 4; ++k, v += 32) {
                            // The cell's bit and the corner's bit add up to 0, 1 or 2, which maps
                            // to -0.5, 0 or 0.5. Neighbouring cells therefore share the same
                            // middle edge exactly, though each writes its own vertices.
                            const float u = float((cell & 1) + (k & 1)) * 0.5f - 0.5f;
                            const float w = float((cell >> 1) + (k >> 1)) * 0.5f - 0.5f;
                            float pos[3];
                            // The factor 2 turns the half into the full half axis: u = 0.5 adds
                            // exactly a, and u = -0.5 takes it away.
                            for (int d = 0; d < 3; ++d) pos[d] = c[3 * i + d] + 2.0f * (u * a[3 * i + d] + w * b[3 * i + d]);
                            std::memcpy(v, pos, 12);
                            const uint32_t colour = 0xC8FFD860u;
                            std::memcpy(v + 12, &colour, 4);
                            // Texture coordinates run over 0, 2,048 and 4,096 across the quad, so
                            // the cells cut the texture just as they cut the shape.
                            const uint16_t uv[2] = {uint16_t((u + 0.5f) * 4096.0f), uint16_t((w + 0.5f) * 4096.0f)};
                            std::memcpy(v + 16, uv, 4);
                            std::memset(v + 20, 0, 12);
                        }
                }
                r->mpBuffer->commit();
                PrimCommand cmd;
                // Sixteen vertices a quad and twenty-four indices, six for each of the four cells.
                cmd.init(uint64_t(0x400000u) << 32 | 3, r->sortKey(0), r->mpBuffer, nullptr,
                         reinterpret_cast<const PrimBufferVertex*>(start), 0, 16 * count, 24 * count);
                cmd.mUser = 0;
                r->mpTagList->addPrims(&cmd, 1);
            }
        });
        particles += n;
    }
    benchmark::DoNotOptimize(c[5]);
    state.SetItemsProcessed(int64_t(particles));
}

// The same generator's quads cut into 3 x 3 cells by several draw threads
// at once, each into its own context and recorder (one view each), as the
// job threads of a frame do; particles per second over all threads.
constexpr uint16_t kThreadedQuads = 1000;
// The thread counts really used for the arguments 1, 4, 8 and 16, in that order. They can be lower
// than asked for, and main prints these and not the arguments.
uint32_t gCellThreads[4] = {};

// Several threads draw one generator at the same time, each with its own context and recorder. The
// generator is stepped beforehand and then drawn unchanged, so what the threads have in common is
// read while the output of each goes to a recorder of its own.
void BM_CellsThreads(benchmark::State& state) {
    // Never more threads than processors: an argument of 16 on a machine with 8 runs 8. The inner
    // max keeps one thread even if the count is reported as 0.
    const uint32_t threads = std::min<uint32_t>(uint32_t(state.range(0)), std::max(1u, plat::processorCount()));
    Oriented f(kThreadedQuads, 2);
    if (!f.gen) {
        state.SkipWithError("no generator");
        return;
    }
    for (int i = 0; i < 3; ++i) f.frame();
    sPrimitive primitives(0x4000000, 0x4000000);
    std::unique_ptr<cDraw[]> contexts(new cDraw[sPrimitive::kRecorderCount]);
    // The thread number ties a context to its recorder: context i draws into recorder i, which is
    // popped under the same index below.
    for (uint32_t i = 0; i < sPrimitive::kRecorderCount; ++i) contexts[i].reset(), contexts[i].mThreadNo = i;
    uint64_t particles = 0;
    for (auto _ : state) {
        // The order matters. The frame is opened, the command pool shared out among the recorders
        // in use and the tags pushed, all on this thread, before the multi-thread flag goes up and
        // any worker starts.
        primitives.beginFrame();
        primitives.mpCommandPool->distribute(primitives.mpRecorders, threads);
        for (uint32_t i = 0; i < threads; ++i) primitives.pushTag(&contexts[i], nullptr, false, 0);
        setMultiThreadFlag(true);
        std::vector<std::thread> pool;
        // i is captured by value, because the loop variable has changed or gone by the time the
        // thread reads it. Threads are started anew each iteration, so their creation is part of
        // the time measured.
        for (uint32_t i = 0; i < threads; ++i) pool.emplace_back([&, i] { f.gen->draw(&contexts[i], nullptr); });
        // Each worker has to be finished before the flag is lowered and the tags are popped, as
        // both would otherwise change under a running draw.
        for (std::thread& t : pool) t.join();
        setMultiThreadFlag(false);
        for (uint32_t i = 0; i < threads; ++i) primitives.getRecorder(i)->popTag();
        particles += uint64_t(threads) * f.gen->mMoveCount;
    }
    // Finds the slot for this argument: k = 0 stands for 1, and k = 1, 2, 3 for 4 << (k - 1), that
    // is 4, 8 and 16. A new argument in the registration needs a slot here and a name in main.
    for (uint32_t k = 0; k < 4; ++k)
        if (state.range(0) == (k ? 4 << (k - 1) : 1)) gCellThreads[k] = threads;
    state.SetItemsProcessed(int64_t(particles));
}

// ---- the cloud node's instances ----

constexpr uint16_t kNodeInstances = 16384;   // a kind-1 frame's most: 2 MiB / 128 bytes

// The context is made before the node binds, and goes after the effect.
struct CloudGpu {
    // Made only if no instance exists yet, so a context made elsewhere is used and not destroyed
    // here; the pointer is then null.
    std::unique_ptr<sGpuParticle> gpu{IGpuParticle() ? nullptr : new sGpuParticle(0, 0)};
};

// The order of the base classes is what keeps the context alive around the effect: bases are built
// left to right and destroyed in reverse. Swapping them would destroy the context while the node
// still exists.
struct Cloud : CloudGpu, PlayedList {
    cParticleNode* node = nullptr;
    Cloud() {
        content::EflWriter w(1, 1, 60.0f);
        const uint32_t j = w.addJointBlock(content::EflWriter::kJointFullSize);
        w.setJointOffset(0, j);
        w.setJointScale(j, 1.0f);
        w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
        const uint32_t c = w.addCommonBlock(), p = w.addNodeBlock();
        w.setParticleCount(c, kNodeInstances);
        w.setSeeds(c, 1, {11});
        w.setGeneratorScale(c, {1.0f, 0.0f});
        w.setNodeCycle(p, 0, 60, 0);
        const float pos[4][4] = {{-30, -20, 0, 0}, {-10, 25, 5, 0}, {10, -25, -5, 0}, {30, 20, 0, 0}};
        const float spread[4][4] = {{1, 1, 1, 0}, {4, 4, 4, 0}, {6, 6, 6, 0}, {8, 8, 8, 0}};
        const float colour[4][4] = {{255, 190, 70, 10}, {255, 210, 90, 400}, {255, 230, 140, 400}, {255, 250, 210, 10}};
        const float size[4][4] = {{3, 0, 0, 0}, {5, 1.5f, 0, 0}, {6.5f, 3, 0, 0}, {8, 4.5f, 0, 0}};
        // The four curves are set by index: position, spread, colour and size. BM_PlainNodeCubics
        // repeats the same control points, so an edit here needs one there.
        w.setNodeCurve(p, 0, pos);
        w.setNodeCurve(p, 1, spread);
        w.setNodeCurve(p, 2, colour);
        w.setNodeCurve(p, 3, size);
        w.setEntry(0, c, 0, p, 25, 0, 0, 0, 0);
        // A failed load leaves node null, which the benchmark tests for. There is no emitter block
        // in this list, and its entry passes 0 in that place.
        if (!play(w.build(), [](rEffectList::cResourceSet& set) { set.mMissing = 0; })) return;
        node = kxCast<cParticleNode>(effect->getGenerators());
        // Past the first cycle's start: every instance is shown.
        for (int i = 0; node && i < 40; ++i) frame();
    }
};

// What drawInstances does per instance, the context's push included (the
// 32-byte vertex four times with its corners): the time, the four curves
// (built once a walk, as drawInstances does), the packed instance.
void BM_NodeInstances(benchmark::State& state) {
    Cloud f;
    if (!f.node) {
        state.SkipWithError("no node");
        return;
    }
    // 128 bytes an instance, four vertices of 32. The node's particle count is kNodeInstances, so
    // a full walk just fits.
    std::vector<uint8_t> staged(size_t(kNodeInstances) * 128);
    uint64_t instances = 0;
    for (auto _ : state) {
        uint8_t* out = staged.data();
        cParticleNode::InstanceCurves curves;
        f.node->buildInstanceCurves(curves);
        // Instances are numbered from 1 to mActiveNum and walked downwards. Index 0 is never asked
        // for.
        for (uint32_t i = f.node->mActiveNum; i >= 1; --i) {
            float t;
            GpuParticle g;
            // Either call may turn an instance down. out moves only for those that are written, so
            // the staged vertices stay packed without gaps, and only these count as items.
            if (!f.node->getInstanceTime(i, t) || !f.node->buildInstance(curves, i, t, g)) continue;
            uint8_t v[32] = {};
            // The packed instance has to fit the 32-byte vertex. What it doesn't cover stays zero
            // from the initialiser, and the corner is then written over bytes 24 to 27 of each
            // copy.
            std::memcpy(v, &g, sizeof g);
            for (uint32_t k = 0; k < 4; ++k, out += 32) {
                std::memcpy(out, v, 32);
                const int16_t corner[2] = {int16_t((k & 1) ? 32767 : -32767), int16_t((k >> 1) ? 32767 : -32767)};
                std::memcpy(out + 24, corner, 4);
            }
            ++instances;
        }
        benchmark::DoNotOptimize(staged.data());
    }
    state.SetItemsProcessed(int64_t(instances));
}

// The same four cubics from flat arrays of phases and spreads, packed the same way.
void BM_PlainNodeCubics(benchmark::State& state) {
    const uint32_t n = kNodeInstances;
    std::vector<float> phase(n), sa(n), sb(n), sc(n);
    uint32_t seed = 13;
    for (uint32_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // A phase from 0 up to 1 for each instance, so that at any moment the instances are spread
        // over the whole curve.
        phase[i] = float(seed >> 8) / 16777216.0f;
        sa[i] = float(seed & 0xFF) / 128.0f - 1.0f, sb[i] = float((seed >> 4) & 0xFF) / 128.0f - 1.0f;
        sc[i] = float((seed >> 12) & 0xFF) / 128.0f - 1.0f;
    }
    const float P[4][4] = {{-30, -20, 0, 0}, {-10, 25, 5, 0}, {10, -25, -5, 0}, {30, 20, 0, 0}};
    const float S[4][4] = {{1, 1, 1, 0}, {4, 4, 4, 0}, {6, 6, 6, 0}, {8, 8, 8, 0}};
    const float C[4][4] = {{255, 190, 70, 10}, {255, 210, 90, 400}, {255, 230, 140, 400}, {255, 250, 210, 10}};
    const float Z[4][4] = {{3, 0, 0, 0}, {5, 1.5f, 0, 0}, {6.5f, 3, 0, 0}, {8, 4.5f, 0, 0}};
    // The Bernstein form of a cubic with four control points of four components. At t = 0.5 the
    // weights are 0.125, 0.375, 0.375 and 0.125; they add up to 1 for every t.
    const auto cubic = [](const float (&q)[4][4], float t, float* out) {
        const float u = 1.0f - t, b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        for (int k = 0; k < 4; ++k) out[k] = b0 * q[0][k] + b1 * q[1][k] + b2 * q[2][k] + b3 * q[3][k];
    };
    // Clamps before converting, since the colour curves go beyond a byte. The alpha at t = 0.5
    // comes to 302.5 and is stored as 255. Converting a negative float to unsigned would be
    // undefined.
    const auto byte = [](float v) { return v <= 0.0f ? 0u : v >= 255.0f ? 255u : uint32_t(v); };
    std::vector<uint8_t> staged(size_t(n) * 128);
    float at = 0.0f;
    uint64_t instances = 0;
    for (auto _ : state) {
        at += 0.03f;
        uint8_t* out = staged.data();
        for (uint32_t i = 0; i < n; ++i) {
            // The time runs on and only its fraction is used, so each instance starts its curve
            // again after reaching 1. A phase of 0.9 with at = 0.3 gives 0.2.
            const float x = phase[i] + at, t = x - std::trunc(x);
            float col[4], sz[4], pos[4], spr[4];
            cubic(C, t, col), cubic(Z, t, sz), cubic(P, t, pos), cubic(S, t, spr);
            const uint32_t a = byte(col[3]);
            // Skips instances that can't be seen, as the node's walk may. With these curves it
            // isn't taken: the control alphas are 10 or more, and a point on the curve can't fall
            // below the smallest of them.
            if (!a) continue;
            float v[8] = {pos[0] + sa[i] * spr[0], pos[1] + sb[i] * spr[1], pos[2] + sc[i] * spr[2]};
            const uint32_t colour = byte(col[0]) | byte(col[1]) << 8 | byte(col[2]) << 16 | a << 24;
            // The colour's bits are copied into the float's place, not converted, because the
            // vertex holds position and colour as 16 plain bytes.
            std::memcpy(&v[3], &colour, 4);
            // Sizes in 1/256 units and the angle in 1/4096 of a turn, both biased by 0x8000. A
            // size of 3 gives 768 and is stored as 0x8300.
            const uint16_t words[4] = {uint16_t(int32_t(sz[0] * 256.0f) + 0x8000), 0x8000, 0x8000,
                                       uint16_t(int32_t(sz[1] * 651.8986f) + 0x8000)};
            std::memcpy(&v[4], words, 8);
            for (uint32_t k = 0; k < 4; ++k, out += 32) {
                std::memcpy(out, v, 32);
                const int16_t corner[2] = {int16_t((k & 1) ? 32767 : -32767), int16_t((k >> 1) ? 32767 : -32767)};
                std::memcpy(out + 24, corner, 4);
            }
            ++instances;
        }
        benchmark::DoNotOptimize(staged.data());
    }
    state.SetItemsProcessed(int64_t(instances));
}

BENCHMARK(BM_GeneratorUpdate)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainSoA)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
// The argument becomes part of the name, and main looks the results up as BM_PoolChurn/2048 and
// BM_PoolChurn/65535. Other arguments, or another kPool, would make those lookups give 0.
BENCHMARK(BM_PoolChurn)->Arg(2048)->Arg(kPool)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainFreeList)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainFifoRecords)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SpriteUpdate)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainSprites)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SpriteDraw)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainSpriteQuads)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SpriteTrailDraw)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainTrailQuads)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MultiColourUpdate)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainMultiColour)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ParticleSpritesRasterised)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlacedParticleQuadsRasterised)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OrientedCellsDraw)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainOrientedCells)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
// Wall-clock time is needed here: the drawing happens on threads started by the benchmark, and the
// calling thread's processor time would miss most of it.
BENCHMARK(BM_CellsThreads)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_NodeInstances)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainNodeCubics)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

// Line particles: textured ribbons (move type 1, 16 points, subdivision 2)
// through draw type 1, and ropes (move type 12, 16 points, both ends
// pinned, no warm-up) stepped once per frame by the rows' update.
constexpr uint16_t kLines = 4096;
// Used for both the ribbons and the ropes. Subdividing by 2 turns the 16 points into 16 + 2 x 15 =
// 46.
constexpr uint32_t kLinePoints = 16;
uint64_t gRibbonVertices = 0;

// Ribbons for move type 1 and ropes for the other case. The rope branch writes its values with
// type 12 spelled out while setEntry takes the argument, so 1 and 12 are the only values that fit.
struct Lines : PlayedList {
    cParticleGenerator* gen = nullptr;
    explicit Lines(uint32_t moveType) {
        content::EflWriter w(1, 1, 60.0f);
        const uint32_t c = w.addCommonBlock(), p = w.addLineBlock(), em = w.addEmitterBlock();
        writeJointAndSquareBurst(w, c, kLines, 11);
        w.setAlpha(p, {100.0f, 0.0f});
        w.setSize(p, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
        const uint32_t sub = p + content::EflWriter::lineSubBlock(moveType);
        if (moveType == 1) {
            // A trail of past positions drawn as a ribbon of width 0.5.
            w.setLineKind(p, 1, 0, kLinePoints);
            w.setLineSubdivision(p, 1, 2);
            w.setLineWidths(p, {0.5f, 0.0f}, {0.0f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.0f});
        } else {
            // A rope: force k 1 down, damping 0.9, stiffness 0.5, length 20.
            w.setLineKind(p, 12, 5, kLinePoints, 0, 0, 0);
            w.setLinePair(p, 12, 8, {20.0f, 0.0f});
            w.setLinePair(p, 12, 32, {1.0f, 0.0f});
            w.setLinePair(p, 12, 40, {0.9f, 0.0f});
            w.setLinePair(p, 12, 48, {0.5f, 0.0f});
            // Three pairs, eight bytes apart. Only the third is not zero: -1.5708, a quarter turn
            // backwards.
            for (uint32_t k = 0; k < 3; ++k) w.setLinePair(p, 12, 56 + 8 * k, {k == 2 ? -1.5708f : 0.0f, 0.0f});
            w.setU32(sub + 4, 0);   // no warm-up
        }
        w.setEntry(0, c, 0, p, moveType, 0, 0, em, 0);
        const bool played = play(w.build(), [moveType](rEffectList::cResourceSet& set) {
            // Only the ribbon needs an animation, for its 64 x 16 cell. In both cases the whole
            // missing mask is cleared.
            if (moveType == 1) {
                content::EanWriter ean;
                ean.addPattern({{0, 0, 64, 16}}, 64, 16);
                set.mpAnim = loadResource<rEffectAnim>(ean.build());
            }
            set.mMissing = 0;
        });
        if (played) gen = kxCast<cParticleGenerator>(effect->getGenerators());
    }
};

// Times the ribbon draw alone, on points written by hand. The draw type is checked as well as the
// generator, because the vertex count below holds only for draw type 1.
void BM_RibbonDraw(benchmark::State& state) {
    Lines f(1);
    if (!f.gen || f.gen->mDrawType != 1) {
        state.SkipWithError("no ribbon generator");
        return;
    }
    // More frames than the 16 points of a trail, so each history has had time to fill before its
    // points are replaced.
    for (int i = 0; i < 20; ++i) f.frame();
    // Every trail point apart, so no ribbon is trimmed.
    for (ParticleHeader* p = f.gen->mpActiveHead; p; p = p->mpNext)
        for (uint32_t c = 0; c < 2; ++c) {
            // Both copies get the same points, so blending them gives these points again at any
            // fraction. The height cycles through 0, 0.3 and 0.6, which keeps the curve from being
            // a straight line.
            vector4* a = f.gen->attachedPoints(p, c);
            for (uint32_t i = 0; i < kLinePoints; ++i) a[i] = {float(i), 0.3f * float(i % 3), 0.0f, 0.0f};
        }
    DrawRig rig;
    // The ribbon draw needs scratch memory, sized by the effect system. It is allocated once,
    // outside the timed loop.
    std::vector<uint8_t> work(gSystem->getWorkBlockSize());
    uint64_t vertices = 0;
    for (auto _ : state) {
        uint32_t n = rig.section([&](cPrim*) { f.gen->draw(&rig.context, work.data()); });
        // The recorder returns commands, one a ribbon, and the vertices are worked out from them:
        // 2 x 46 = 92 each, or 376,832 when all 4,096 are drawn.
        gRibbonVertices = uint64_t(n) * 2 * (kLinePoints + 2 * (kLinePoints - 1));
        vertices += gRibbonVertices;
    }
    state.SetItemsProcessed(int64_t(vertices));
}

// The same strips from flat arrays: the copies blended, each segment
// subdivided on its four-point Lagrange curve, two 32-byte vertices a point.
void BM_PlainRibbons(benchmark::State& state) {
    // k is the number of points after subdivision, 16 + 2 x 15 = 46. cp and pts are scratch for
    // one ribbon and are reused for the next.
    const uint32_t n = kLines, m = kLinePoints, s = 2, k = m + s * (m - 1);
    std::vector<float> a(3 * n * m), b(3 * n * m);
    for (uint32_t i = 0; i < n * m; ++i)
        a[3 * i] = b[3 * i] = float(i % m), a[3 * i + 1] = b[3 * i + 1] = 0.3f * float(i % 3), a[3 * i + 2] = b[3 * i + 2] = 0.0f;
    std::vector<float> cp(3 * m), pts(3 * k);
    DrawRig rig;
    uint64_t vertices = 0;
    const float t = 0.5f;
    for (auto _ : state) {
        rig.section([&](cPrim* r) {
            if (!r) return;
            for (uint32_t q = 0; q < n; ++q) {
                const float* pa = &a[3 * q * m];
                const float* pb = &b[3 * q * m];
                for (uint32_t i = 0; i < 3 * m; ++i) cp[i] = pa[i] + (pb[i] - pa[i]) * t;
                uint32_t o = 0;
                for (uint32_t j = 0; j + 1 < m; ++j) {
                    float e[4][3];
                    for (uint32_t c = 0; c < 3; ++c) {
                        e[1][c] = cp[3 * j + c], e[2][c] = cp[3 * (j + 1) + c];
                        // Each segment needs a point before and one after. At the two ends these
                        // are missing and are mirrored instead: with the first points at 0 and 1,
                        // the one before becomes -1.
                        e[0][c] = j ? cp[3 * (j - 1) + c] : 2 * e[1][c] - e[2][c];
                        e[3][c] = j + 2 < m ? cp[3 * (j + 2) + c] : 2 * e[2][c] - e[1][c];
                    }
                    // Each segment writes its own start point and the s points between, but not
                    // its end, which the next segment writes as its start. The very last point is
                    // added after the loop.
                    for (uint32_t c = 0; c < 3; ++c) pts[3 * o + c] = e[1][c];
                    ++o;
                    for (uint32_t i = 1; i <= s; ++i, ++o) {
                        // The four points sit at 0, 1, 2 and 3, and the segment being divided runs
                        // from 1 to 2. With s = 2 the two values are 4/3 and 5/3.
                        const float x = (1.0f / 3.0f + float(i) / float(s + 1) / 3.0f) * 3.0f;
                        // Lagrange weights, adding up to 1. At x = 4/3 they are about -0.062,
                        // 0.741, 0.370 and -0.049, so the curve passes through the control points
                        // and bends with the outer two.
                        const float w0 = -(x - 1) * (x - 2) * (x - 3) / 6, w1 = x * (x - 2) * (x - 3) / 2,
                                    w2 = -x * (x - 1) * (x - 3) / 2, w3 = x * (x - 1) * (x - 2) / 6;
                        for (uint32_t c = 0; c < 3; ++c) pts[3 * o + c] = w0 * e[0][c] + w1 * e[1][c] + w2 * e[2][c] + w3 * e[3][c];
                    }
                }
                for (uint32_t c = 0; c < 3; ++c) pts[3 * o + c] = cp[3 * (m - 1) + c];
                auto* v = static_cast<uint8_t*>(r->mpBuffer->alloc(64 * k));
                if (!v) return;
                for (uint32_t i = 0; i < k; ++i) {
                    // The direction at a point is taken from its neighbours on both sides. At the
                    // ends one of them is the point itself, so the difference is one-sided there.
                    const uint32_t lo = i ? i - 1 : 0, hi = i + 1 < k ? i + 1 : k - 1;
                    float d[3] = {pts[3 * hi] - pts[3 * lo], pts[3 * hi + 1] - pts[3 * lo + 1], pts[3 * hi + 2] - pts[3 * lo + 2]};
                    const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    // Two equal neighbours give a length of 0. The direction then stays zero,
                    // where a division would make it a NaN.
                    if (l > 0) d[0] /= l, d[1] /= l, d[2] /= l;
                    for (uint32_t side = 0; side < 2; ++side) {
                        uint8_t* x = v + 64 * i + 32 * side;
                        std::memcpy(x, &pts[3 * i], 12);
                        const uint32_t colour = 0xFFFFFFFFu;
                        std::memcpy(x + 12, &colour, 4);
                        // u runs 0 to 64 from one side to the other, and v runs 0 to 16 along the
                        // ribbon in whole steps: i = 45 gives exactly 16. The last word is the
                        // half width, negative on the first side.
                        const uint16_t words[5] = {uint16_t(side ? 64 : 0), uint16_t(i * 16 / (k - 1)), 0, 0x8000,
                                                   uint16_t(side ? 8 : -8)};
                        std::memcpy(x + 16, words, sizeof words);
                        // Maps each component from -1..1 to 0..255, so a component of 0 becomes
                        // 127.
                        x[28] = uint8_t(127.5f * (d[0] + 1)), x[29] = uint8_t(127.5f * (d[1] + 1)), x[30] = uint8_t(127.5f * (d[2] + 1));
                        x[31] = 0;
                    }
                }
                r->mpBuffer->commit();
                vertices += 2 * k;
            }
        });
    }
    state.SetItemsProcessed(int64_t(vertices));
}

// Times updateAfterSteps alone, the pass that steps the rope rows, and not a whole frame as the
// other update benchmarks do. All 16 points of a rope are counted, the pinned ends included, and
// the plain version counts alike.
void BM_RopeRows(benchmark::State& state) {
    Lines f(12);
    if (!f.gen || !f.gen->mpPatternRecords) {
        state.SkipWithError("no rope generator");
        return;
    }
    for (int i = 0; i < 4; ++i) f.frame();
    uint64_t points = 0;
    for (auto _ : state) {
        f.gen->updateAfterSteps();
        points += uint64_t(f.gen->mMoveCount) * kLinePoints;
    }
    state.SetItemsProcessed(int64_t(points));
}

// The same rope passes over structure-of-arrays rows: damping, the pass
// from the anchor, then the pass from the particle.
void BM_PlainRopes(benchmark::State& state) {
    const uint32_t n = kLines, m = kLinePoints;
    std::vector<float> px(n * m), py(n * m), pz(n * m), vx(n * m), vy(n * m), vz(n * m);
    for (uint32_t i = 0; i < n * m; ++i) px[i] = float(i % m) * 20.0f / float(m - 1), py[i] = pz[i] = 0.0f;
    // The force scale, damping, stiffness and rest length of one segment. A length of 20 over 15
    // segments gives g of about 1.333; the numbers follow the rope branch of Lines.
    const float k = 1.0f, h = 0.9f, st = 0.5f, g = 20.0f / float(m - 1);
    // Steps point i against its neighbour j: force, pull if stretched, move, then a correction
    // that puts i exactly g away from j. Only i changes, so the result depends on the order in
    // which the passes visit the points.
    auto point = [&](uint32_t i, uint32_t j, float fy) {
        vy[i] += fy * k;
        float ex = px[j] - px[i], ey = py[j] - py[i], ez = pz[j] - pz[i];
        float l = std::sqrt(ex * ex + ey * ey + ez * ez);
        if (l > g) {
            // Pulls only when the segment is longer than g. At l = 2 and g = 1.333 the factor is
            // about 0.167, so i gains a third of a unit of speed towards j.
            const float w = (l - g) / l * st;
            vx[i] += ex * w, vy[i] += ey * w, vz[i] += ez * w;
        }
        px[i] += vx[i], py[i] += vy[i], pz[i] += vz[i];
        ex = px[j] - px[i], ey = py[j] - py[i], ez = pz[j] - pz[i];
        l = std::sqrt(ex * ex + ey * ey + ez * ez);
        // Two points in the same place have no direction to move along, so the correction is
        // skipped and the division avoided.
        if (l > 1e-8f) {
            // Negative when the points are closer than g, which then pushes i away. Unlike the
            // pull above, this correction works both ways; the part fed back into the velocity is
            // scaled by the stiffness.
            const float r = (l - g) / l;
            px[i] += ex * r, py[i] += ey * r, pz[i] += ez * r;
            vx[i] += ex * r * st, vy[i] += ey * r * st, vz[i] += ez * r * st;
        }
    };
    uint64_t points = 0;
    for (auto _ : state) {
        for (uint32_t q = 0; q < n; ++q) {
            const uint32_t o = q * m;
            for (uint32_t i = o; i < o + m; ++i) vx[i] *= h, vy[i] *= h, vz[i] *= h;
            // Both ends are set back before the passes, since they are the fixed points the passes
            // build on. They lie 20 apart, the full length of the rope.
            px[o] = py[o] = pz[o] = 0.0f;
            px[o + m - 1] = 20.0f, py[o + m - 1] = pz[o + m - 1] = 0.0f;
            // The first pass goes from the far end towards the start, the second comes back. Each
            // point follows a neighbour that its pass has already moved, or a pinned end. The
            // bounds leave out o and o + m - 1, so the ends are never moved.
            for (uint32_t i = o + m - 2; i > o; --i) point(i, i + 1, -1.0f);
            for (uint32_t i = o + 1; i + 1 < o + m; ++i) point(i, i - 1, -1.0f);
        }
        points += uint64_t(n) * m;
    }
    benchmark::DoNotOptimize(py[7]);
    state.SetItemsProcessed(int64_t(points));
}

// Sprite chains: 4,096 chains of 32 points with three sprites between
// each two, through the chain builder into a recorder, 512 chains a
// section; beside the same quads written as one batch a section by a plain
// loop.
constexpr uint32_t kChains = 4096, kChainPoints = 32, kChainBetween = 3, kChainsPerSection = 512;
// One sprite a point and three in each of the 31 gaps: 32 + 93 = 125 a chain, or 64,000 a section.
// kChains must stay a multiple of kChainsPerSection, because the section loops don't check for the
// end of the points.
constexpr uint32_t kChainSprites = kChainPoints + (kChainPoints - 1) * kChainBetween;
uint64_t gChainSprites = 0;

// Makes the points used by both chain benchmarks, so the two draw the same chains. Each chain is a
// straight row with its points 0.5 apart in x.
std::vector<vector4> chainPoints() {
    std::vector<vector4> pts(size_t(kChains) * kChainPoints);
    uint32_t seed = 9;
    for (uint32_t c = 0; c < kChains; ++c) {
        seed = seed * 1664525u + 1013904223u;
        const float x = float(seed >> 20) * 0.01f, y = float(seed & 0xFFF) * 0.01f;
        for (uint32_t i = 0; i < kChainPoints; ++i) pts[size_t(c) * kChainPoints + i] = {x + 0.5f * float(i), y, -50.0f, 0.0f};
    }
    return pts;
}

// Calls the chain builder directly, without an effect or a generator. The header and the
// parameters are filled by hand once and shared by all the chains, so only the points differ.
void BM_ChainDraw(benchmark::State& state) {
    const std::vector<vector4> pts = chainPoints();
    DrawRig rig;
    ParticleHeader head = {};
    head.mFlags = 0x5Au << 16;
    cParticleGenerator::SpriteChainParams q = {};
    q.mShape = {1.5f, 0.3f, 2.0f, 0.0f};
    q.mColor[0] = 0xFF40C0FFu, q.mColor[1] = 0x80FF4020u;
    q.mAlpha = 200, q.mKey = 300, q.mBlockWord = 0x1234;
    q.mFadeMode = 1, q.mBetween = kChainBetween;
    const uint16_t rect[4] = {0, 0, 16, 16};
    uint64_t sprites = 0;
    for (auto _ : state) {
        for (uint32_t s = 0; s < kChains; s += kChainsPerSection) {
            const uint32_t n = rig.section([&](cPrim* r) {
                if (!r) return;
                // The frame gets just the context and the recorder. It is made anew for each
                // section, so a full flag from one section doesn't stop the next.
                ParticleDrawFrame f;
                f.mpDraw = &rig.context;
                f.mpRecorder = r;
                // Stops at the first chain that finds the buffer full, as the later ones would
                // meet the same.
                for (uint32_t c = s; c < s + kChainsPerSection && !f.mFull; ++c)
                    cParticleGenerator::buildSpriteChainPrims(f, &head, &pts[size_t(c) * kChainPoints], kChainPoints,
                                                              rect, q);
            });
            gChainSprites = n;
            sprites += n;
        }
    }
    state.SetItemsProcessed(int64_t(sprites));
}

// The same sprites: per chain its points, the faded colour per point and
// the in-between places and colours, four vertices a sprite, one batch per
// vertex slice.
void BM_PlainChainQuads(benchmark::State& state) {
    const std::vector<vector4> pts = chainPoints();
    const uint32_t c0 = 0xFF40C0FFu, c1 = 0x80FF4020u;
    // Mixes two colours byte by byte with a weight from 0 to 256, so that 256 gives exactly b. The
    // top bytes 0xFF and 0x80 at weight 128 give 255 + (-16256 >> 8) = 255 - 64 = 191; the shift
    // rounds down.
    auto mix = [](uint32_t a, uint32_t b, uint32_t w) {
        uint32_t out = 0;
        for (uint32_t k = 0; k < 32; k += 8) {
            const int32_t x = int32_t((a >> k) & 0xFF), y = int32_t((b >> k) & 0xFF);
            out |= uint32_t(x + (((y - x) * int32_t(w)) >> 8)) << k & (0xFFu << k);
        }
        return out;
    };
    DrawRig rig;
    uint64_t sprites = 0;
    for (auto _ : state) {
        for (uint32_t s = 0; s < kChains; s += kChainsPerSection) {
            const uint32_t n = rig.section([&](cPrim* r) {
                if (!r) return;
                constexpr uint32_t kBatch = cPrimBuffer::kChunkSize / 128;
                uint32_t inBatch = 0;
                uint8_t* v = nullptr;
                const uint8_t* start = nullptr;
                bool full = false;
                auto flush = [&] {
                    if (!inBatch) return;
                    // Always sets the pending size, so one routine serves full slices and the
                    // shorter last one. For a full slice it is simply the size that was allocated.
                    r->mpBuffer->mPending = inBatch * 128;
                    r->mpBuffer->commit();
                    PrimCommand cmd;
                    cmd.init(uint64_t(0) << 32 | 4, r->sortKey(0), r->mpBuffer, nullptr,
                             reinterpret_cast<const PrimBufferVertex*>(start), 0, 4 * inBatch, 6 * inBatch);
                    cmd.mUser = 0;
                    r->mpTagList->addPrims(&cmd, 1);
                    inBatch = 0;
                };
                // Adds one sprite, fetching a slice when none is open and sending it when it is
                // full. Once an allocation fails, full makes all later calls in the section return
                // at once.
                auto put = [&](const vector4& at, uint32_t colour) {
                    if (full) return;
                    if (!inBatch) {
                        v = static_cast<uint8_t*>(r->mpBuffer->alloc(kBatch * 128));
                        if (!v) {
                            full = true;
                            return;
                        }
                        start = v;
                    }
                    uint8_t base[32] = {};
                    std::memcpy(base, &at.x, 12);
                    std::memcpy(base + 12, &colour, 4);
                    base[30] = 160, base[31] = 0x5A;
                    for (uint32_t k = 0; k < 4; ++k) {
                        uint8_t* o = v + 32 * k;
                        std::memcpy(o, base, 32);
                        const uint16_t uv[2] = {uint16_t((k & 1) * 16), uint16_t((k >> 1) * 16)};
                        std::memcpy(o + 16, uv, 4);
                        o[28] = (k & 1) ? 130 : 126, o[29] = (k >> 1) ? 126 : 130;
                    }
                    v += 128;
                    if (++inBatch == kBatch) flush();
                };
                for (uint32_t c = s; c < s + kChainsPerSection; ++c) {
                    const vector4* p = &pts[size_t(c) * kChainPoints];
                    uint32_t from = c0;
                    for (uint32_t k = 0; k + 1 < kChainPoints; ++k) {
                        // The colour at the next point: weights of 8, 16, 24 and so on to 31 x 256
                        // / 31 = 256 at the end, which is c1 exactly. It becomes from for the next
                        // gap, so each point's colour is mixed once.
                        const uint32_t to = mix(c0, c1, (k + 1) * 256 / (kChainPoints - 1));
                        put(p[k], from);
                        for (uint32_t a = 1; a <= kChainBetween; ++a) {
                            // Fractions of 0.25, 0.5 and 0.75 for the three sprites between, used
                            // for the place and, as weights of 64, 128 and 192, for the colour.
                            const float f = float(a) / float(kChainBetween + 1);
                            put({p[k].x + f * (p[k + 1].x - p[k].x), p[k].y + f * (p[k + 1].y - p[k].y),
                                 p[k].z + f * (p[k + 1].z - p[k].z), 0.0f},
                                mix(from, to, uint32_t(256.0f * f)));
                        }
                        from = to;
                    }
                    // Each gap draws its start point but not its end, so the chain's last point is
                    // added here, bringing it to 125 sprites.
                    put(p[kChainPoints - 1], c1);
                }
                // The section's 64,000 quads fill 62 slices of 1,024, and the remaining 512 are
                // sent here.
                flush();
            });
            // Vertices recorded, four a sprite.
            sprites += n ? uint64_t(kChainsPerSection) * kChainSprites : 0;
        }
    }
    state.SetItemsProcessed(int64_t(sprites));
}

// Trails (move type 15): 10,000 of 16 points flying, stepped a frame each
// iteration; beside a plain ring buffer of the same two edge histories.
constexpr uint16_t kTrailParticles = 10000;
constexpr uint32_t kTrailPoints = 16;
uint32_t gTrailsLive = 0;

struct Swooshes : PlayedList {
    cParticleGenerator* gen = nullptr;
    Swooshes() {
        content::EflWriter w(1, 1, 60.0f);
        const uint32_t c = w.addCommonBlock(), p = w.addTrailBlock(), em = w.addEmitterBlock();
        writeJointAndSquareBurst(w, c, kTrailParticles, 17);
        w.setAlpha(p, {200.0f, 0.0f});
        w.setSize(p, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
        w.setTrailShape(p, uint8_t(kTrailPoints), 1, 2);
        w.setTrail(p, 0.5f, {0, 0}, {4.0f, 0.0f}, {0.0f, 0.0f});
        w.setTrailRotation(p, {{0, 0}, {0, 0}, {0, 0}}, {{0, 0}, {0, 0}, {0, 0}}, false, false, 1.0f);
        w.setLineColours(p, 15, 0, {0xFFFFFFFFu, 0}, {0x60FF8040u, 0});
        w.setEmitterAxes(em, 0, 0);
        w.setFlight(em, {{0, 0}, {0, 0}, {0, 0}}, {0.5f, 0}, {0, 0}, {0, 0});
        w.setEntry(0, c, 0, p, 15, 0, 0, em, 1);
        const bool played = play(w.build(), [](rEffectList::cResourceSet& set) {
            set.mMissing &= ~uint32_t(rEffectList::cResourceSet::EMPTY_ANIM | rEffectList::cResourceSet::NO_TEXTURE0);
        });
        if (played) gen = kxCast<cParticleGenerator>(effect->getGenerators());
    }
};

// Steps whole frames, so the time includes the motion of the particle as well as the new point
// added to its trail.
void BM_TrailUpdate(benchmark::State& state) {
    Swooshes f;
    if (!f.gen) {
        state.SkipWithError("no generator");
        return;
    }
    for (int i = 0; i < 4; ++i) f.frame();
    uint64_t trails = 0;
    for (auto _ : state) {
        f.frame();
        trails += f.gen->mMoveCount;
    }
    gTrailsLive = f.gen->mMoveCount;
    state.SetItemsProcessed(int64_t(trails));
}

// Per trail its position and velocity; per step the segment's two ends
// through the position along a fixed axis, pushed into two rings of 16.
void BM_PlainTrailRings(benchmark::State& state) {
    const uint32_t n = kTrailParticles;
    std::vector<float> px(n), py(n), pz(n, 0.0f), vx(n, 0.5f);
    // For each trail two rings of 16 one after the other: entries 0 to 15 hold one edge and 16 to
    // 31 the other. Both share the same head and count.
    std::vector<vector4> ring(size_t(n) * 2 * kTrailPoints);
    std::vector<uint16_t> head(n, 0), count(n, 0);
    uint32_t seed = 17;
    for (uint32_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        px[i] = float(seed >> 20) * 0.01f, py[i] = float(seed & 0xFFF) * 0.01f;
    }
    // Splits the length around the position: 4 x 0.5 gives 2 to each side. Another constant would
    // shift the segment without changing its length.
    const float length = 4.0f, constant = 0.5f, a = length * (1.0f - constant), b = length * constant;
    uint64_t trails = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < n; ++i) {
            px[i] += vx[i];
            // The head moves first and then points at the newest entry, so the first one written
            // is slot 1. After 16 steps each push overwrites the oldest point, and nothing has to
            // be moved along.
            const uint32_t h = head[i] = uint16_t((head[i] + 1) % kTrailPoints);
            vector4* r = &ring[size_t(i) * 2 * kTrailPoints];
            r[h] = {px[i], py[i], pz[i] + a, 0.0f};
            r[kTrailPoints + h] = {px[i], py[i], pz[i] - b, 0.0f};
            if (count[i] < kTrailPoints) ++count[i];
        }
        trails += n;
    }
    benchmark::DoNotOptimize(ring[5]);
    state.SetItemsProcessed(int64_t(trails));
}

BENCHMARK(BM_ChainDraw)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainChainQuads)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TrailUpdate)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainTrailRings)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RibbonDraw)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainRibbons)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RopeRows)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainRopes)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

// Shape particles: 1,000 spheroids on a 32 x 16 grid drawn by the shape
// draw (a primitive a cell or cap) beside the same triangles written as one
// batch by a plain loop with sinf and cosf; and 10,000 shape particles
// whose four shape parameters follow per-frame curves stepped each frame
// beside a plain loop of the same curves.
namespace shapebench {

constexpr uint16_t kSpheroids = 1000, kShapeSteps = 10000;
// A grid of 32 x 16 gives 512 cells a spheroid. The first and last rows are caps, 64 triangles,
// and the other 448 cells have four corners.
constexpr uint16_t kColumns = 32, kRows = 16;
uint64_t gShapeCells = 0;

// Shape particles for drawing and for stepping. With curves set, four per-frame curves are
// attached, one for each shape parameter; the draw benchmark leaves them out so that its shapes
// depend on the fixed values.
struct Shapes : PlayedList {
    cParticleGenerator* gen = nullptr;
    Shapes(uint16_t count, bool curves) {
        content::EflWriter w(1, 1, 60.0f);
        const uint32_t c = w.addCommonBlock(), p = w.addShapeBlock(), ch = w.addChannelBlock(), em = w.addEmitterBlock();
        writeJointAndSquareBurst(w, c, count, 9);
        w.setEnvelope(ch, {0, 0}, {60000, 0}, {0, 0});
        w.setAlpha(p, {255.0f, 0.0f});
        w.setSize(p, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
        content::EflWriter::ShapeWord word;
        word.subtype = 2;
        word.fadeMode = 1;
        w.setShape(p, word);
        // The column and row counts are given with the last index of each, so the whole grid is
        // drawn. These come from kColumns and kRows, which the plain mesh loops use as well.
        w.setShapeGrid(p, {kColumns, 0, 0, uint16_t(kColumns - 1), kRows, 0, 0, uint16_t(kRows - 1)});
        w.setShapeColours(p, 0, {0xFF40C0FFu, 0}, {0x80FFFFFFu, 0});
        w.setShapeParameters(p, {{2, 0.5f}, {0, 0}, {2, 0.5f}, {0, 0}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}});
        w.setShapeAxisScale(p, {{1, 0}, {1, 0}, {1, 0}}, {{0.001f, 0}, {0, 0}, {0, 0}});
        // Each curve has two keys, at frames 0 and 600, and ends at 3. BM_PlainShapeSteps blends
        // over the same 600 frames.
        if (curves)
            for (uint32_t at : {596u, 598u, 600u, 602u})
                w.attachCurve(p, at, content::EffectCurveWriter(0).floatKey(0, 1, 1).floatKey(600, 3, 0).build());
        w.setEntry(0, c, 0, p, 6, ch, 1u << 4, em, 0);
        if (play(w.build(), [](rEffectList::cResourceSet& set) {
                set.mMissing &= ~uint32_t(rEffectList::cResourceSet::NO_TEXTURE0);
            }))
            gen = kxCast<cParticleGenerator>(effect->getGenerators());
    }
};

void BM_SpheroidDraw(benchmark::State& state) {
    Shapes f(kSpheroids, false);
    if (!f.gen) {
        state.SkipWithError("no generator");
        return;
    }
    for (int i = 0; i < 2; ++i) f.frame();
    // Scratch memory for the draw, as large as the effect asks for. The fallback of 16 bytes keeps
    // data() a valid pointer if that size is 0.
    std::vector<uint8_t> work(f.effect->mDrawWorkSize ? f.effect->mDrawWorkSize : 16);
    DrawRig rig;
    uint64_t cells = 0;
    for (auto _ : state) {
        // The draw records a command per cell or cap, so the command count is the cell count.
        const uint32_t n = rig.section([&](cPrim*) { f.gen->draw(&rig.context, work.data()); });
        gShapeCells = n;
        cells += n;
    }
    state.SetItemsProcessed(int64_t(cells));
}

// The same rings from sinf and cosf, each cell's four (a cap's three)
// 32-byte vertices written into the recorder's buffer, no command a cell.
void BM_PlainSpheroidMesh(benchmark::State& state) {
    const uint32_t n = kSpheroids;
    std::vector<float> cx(n), cy(n), radius(n);
    uint32_t seed = 5;
    for (uint32_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        cx[i] = float(seed >> 20) * 0.01f, cy[i] = float(seed & 0xFFF) * 0.01f, radius[i] = 2.0f + float(seed >> 29) * 0.1f;
    }
    DrawRig rig;
    uint64_t cells = 0;
    // Room for two rings of 33 points, the upper and the lower edge of a row. The 33rd point
    // repeats the first, so the last column closes without a special case.
    std::vector<float> ring((kColumns + 1) * 3 * 2);
    for (auto _ : state) {
        rig.section([&](cPrim* r) {
            if (!r) return;
            for (uint32_t i = 0; i < n; ++i) {
                float* a = ring.data();
                float* b = a + (kColumns + 1) * 3;
                for (uint32_t row = 0; row < kRows; ++row) {
                    // The angle from the pole to the row's lower ring. Row 7 gives a quarter turn,
                    // where the ring is as wide as the radius and its height is about 0.
                    const float t1 = 3.14159265f * float(row + 1) / float(kRows);
                    const float q = std::sin(t1) * radius[i], h = std::cos(t1) * radius[i];
                    for (uint32_t k = 0; k <= kColumns; ++k) {
                        // The remainder makes column 32 use the very angle of column 0, so the
                        // seam closes to the bit and doesn't depend on how sin and cos round near
                        // a full turn.
                        const float p = 6.2831853f * float(k % kColumns) / float(kColumns);
                        b[3 * k] = cx[i] + q * std::cos(p), b[3 * k + 1] = cy[i] + q * std::sin(p), b[3 * k + 2] = h;
                    }
                    const uint32_t count = row == 0 || row == kRows - 1 ? 3 : 4;
                    // One allocation a row: 32 cells of four vertices take 4,096 bytes, and a cap
                    // row with three takes 3,072.
                    auto* v = static_cast<uint8_t*>(r->mpBuffer->alloc(kColumns * 32 * count));
                    if (!v) return;
                    for (uint32_t k = 0; k < kColumns; ++k)
                        for (uint32_t c = 0; c < count; ++c, v += 32) {
                            const float* src = c < 2 ? a + 3 * (k + c) : b + 3 * (k + c - 2);
                            std::memcpy(v, src, 12);
                            const uint32_t colour = 0xFF40C0FFu;
                            std::memcpy(v + 12, &colour, 4);
                            std::memset(v + 16, 0, 16);
                        }
                    r->mpBuffer->commit();
                    // The lower ring of this row becomes the upper ring of the next, so each
                    // ring's sines and cosines are computed once.
                    std::swap(a, b);
                    cells += kColumns;
                }
            }
        });
    }
    state.SetItemsProcessed(int64_t(cells));
}

// Steps shape particles with their four curves attached. Nothing is drawn, so no work block is
// needed.
void BM_ShapeUpdate(benchmark::State& state) {
    Shapes f(kShapeSteps, true);
    if (!f.gen) {
        state.SkipWithError("no generator");
        return;
    }
    for (int i = 0; i < 2; ++i) f.frame();
    uint64_t particles = 0;
    for (auto _ : state) {
        f.frame();
        particles += f.gen->mMoveCount;
    }
    state.SetItemsProcessed(int64_t(particles));
}

// Four linear two-key curves a particle with their seeds, the axis scale's
// step and the colour copy, in plain arrays.
void BM_PlainShapeSteps(benchmark::State& state) {
    const uint32_t n = kShapeSteps;
    // Values that change come in pairs, one for each copy: four parameters make 8 floats a
    // particle and three axes make 6. The seeds stay fixed and need just one copy.
    std::vector<float> params(8 * n), seeds(4 * n), scale(6 * n), speed(n, 0.001f);
    std::vector<uint32_t> colour(2 * n, 0xFF40C0FFu), age(n, 0);
    uint32_t seed = 11;
    for (uint32_t i = 0; i < 4 * n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        seeds[i] = float(seed >> 8) * (1.0f / 16777216.0f);
    }
    uint32_t cur = 0;
    uint64_t particles = 0;
    for (auto _ : state) {
        cur ^= 1;
        for (uint32_t i = 0; i < n; ++i) {
            // The age is raised before use, so the first frame is 1/600 along, and the clamp below
            // holds the end value from frame 600 on.
            const float t = float(++age[i]) / 600.0f;
            for (uint32_t k = 0; k < 4; ++k) {
                // The start value lies between 1 and 2 depending on the seed. With a seed of 0.5
                // it is 1.5, and at frame 300 the parameter is halfway to 3, at 2.25.
                const float from = 1.0f + seeds[4 * i + k], to = 3.0f;
                params[8 * i + 2 * k + cur] = from + (to - from) * (t < 1.0f ? t : 1.0f);
            }
            for (uint32_t k = 0; k < 3; ++k) scale[6 * i + 2 * k + cur] = scale[6 * i + 2 * k + (cur ^ 1)] + speed[i];
            colour[2 * i + cur] = colour[2 * i + (cur ^ 1)];
        }
        particles += n;
    }
    benchmark::DoNotOptimize(params[7]);
    benchmark::DoNotOptimize(scale[5]);
    state.SetItemsProcessed(int64_t(particles));
}

// The recorded cells, and the plain batch's, rasterised into 640 x 360
// through the mesh role: four vertices a cell, a cap's third repeated.
std::vector<PrimBufferVertex> recordedSpheroids() {
    // Runs the real shape draw once and turns each command into four vertices, the form the raster
    // device takes. The copy has to happen inside the section, while the tag is still open.
    std::vector<PrimBufferVertex> out;
    Shapes f(kSpheroids, false);
    if (!f.gen) return out;
    for (int i = 0; i < 2; ++i) f.frame();
    std::vector<uint8_t> work(f.effect->mDrawWorkSize ? f.effect->mDrawWorkSize : 16);
    DrawRig rig;
    rig.section([&](cPrim* r) {
        f.gen->draw(&rig.context, work.data());
        if (!r) return;
        const PrimTag& tag = r->mpTagList->top();
        for (uint32_t i = 0; i < tag.mCount; ++i) {
            const PrimCommand& c = tag.mpCommands[i];
            // Fewer than three vertices make no triangle, so such commands are left out. For a
            // cap, k = 3 falls back to vertex 2, which makes the second triangle of the quad
            // empty.
            if (c.mVertexCount < 3) continue;
            for (uint32_t k = 0; k < 4; ++k) out.push_back(c.mpVertices[k < c.mVertexCount ? k : 2]);
        }
    });
    return out;
}

std::vector<PrimBufferVertex> plainSpheroids(size_t cells) {
    std::vector<PrimBufferVertex> out;
    std::vector<PrimBufferVertex> a(kColumns + 1), b(kColumns + 1);
    uint32_t seed = 5;
    // Builds spheroids until the wanted number of cells is reached. The count is tested before
    // each row, so the result may go over by part of a row of 32.
    for (uint32_t i = 0; out.size() < 4 * cells && i < kSpheroids; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float cx = float(seed >> 20) * 0.01f, cy = float(seed & 0xFFF) * 0.01f;
        const float radius = 2.0f + float(seed >> 29) * 0.1f;
        // The first upper ring has all its points at the pole, so the first row closes there.
        for (uint32_t k = 0; k <= kColumns; ++k) a[k] = {cx, cy, radius, 0xFF40C0FFu, 0, 0, 0, 0, {0, 0}};
        for (uint32_t row = 0; row < kRows && out.size() < 4 * cells; ++row) {
            const float t1 = 3.14159265f * float(row + 1) / float(kRows);
            const float q = std::sin(t1) * radius, h = std::cos(t1) * radius;
            for (uint32_t k = 0; k <= kColumns; ++k) {
                const float p = 6.2831853f * float(k % kColumns) / float(kColumns);
                b[k] = {cx + q * std::cos(p), cy + q * std::sin(p), h, 0xFF40C0FFu, 0, 0, 0, 0, {0, 0}};
            }
            for (uint32_t k = 0; k < kColumns; ++k) {
                out.push_back(a[k]), out.push_back(a[k + 1]), out.push_back(b[k]);
                out.push_back(row == 0 || row == kRows - 1 ? b[k] : b[k + 1]);
            }
            std::swap(a, b);
        }
    }
    return out;
}

// Takes any list of cells and fits it to the target with the same matrix as the sprites. Here the
// positions are real corners and not centres.
struct CellDevice : bench::SpriteDevice {
    explicit CellDevice(const std::vector<PrimBufferVertex>& v) : bench::SpriteDevice(640, 360, fitSpread(v), v) {}
};

// The recorded cells are made in both cases, as their number tells plainSpheroids how many to
// build. Both benchmarks therefore rasterise about as many cells, through the same mesh role.
void rasterCells(benchmark::State& state, bool recorded) {
    const std::vector<PrimBufferVertex> shapes = recordedSpheroids();
    CellDevice d(recorded ? shapes : plainSpheroids(shapes.size() / 4));
    if (!d.ready()) {
        state.SkipWithError("no rasterising device");
        return;
    }
    for (auto _ : state) d.frame(false);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d.quads.size() / 6));
}
void BM_SpheroidCellsRasterised(benchmark::State& state) { rasterCells(state, true); }
void BM_PlainSpheroidCellsRasterised(benchmark::State& state) { rasterCells(state, false); }

} // namespace shapebench

BENCHMARK(shapebench::BM_SpheroidDraw)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(shapebench::BM_PlainSpheroidMesh)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(shapebench::BM_ShapeUpdate)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(shapebench::BM_SpheroidCellsRasterised)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(shapebench::BM_PlainSpheroidCellsRasterised)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(shapebench::BM_PlainShapeSteps)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);


// ---- filter requests and synchro lights ----

constexpr uint16_t kSceneParticles = 1000;

// One list for two kinds of scene particle: move type 9 gets the blur filter's settings, and any
// other value is written as a light, for which the callers pass 10. The two branches put different
// values at the same offsets, such as 100 and 20 at p + 80, so they can't be mixed.
rEffectList* loadSceneObjects(uint32_t moveType) {
    content::EflWriter w(1, 1, 60.0f);
    const uint32_t j = w.addJointBlock(content::EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t c = w.addCommonBlock(), p = w.addParticleBlock(), ch = w.addChannelBlock(), em = w.addEmitterBlock();
    w.setParticleCount(c, kSceneParticles);
    w.setSeeds(c, 1, {7});
    w.setGeneratorMode(c, 4);
    w.setGeneratorScale(c, {1.0f, 0.0f});
    w.setEmitterScale(c, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setEmission(c, {kSceneParticles, 0}, {0, 0}, {1, 0}, {0, 0});
    // With 2,000 frames of hold, the particles are still alive after the few frames the
    // constructor runs, and the timed loops don't step them any further.
    w.setEnvelope(ch, {4, 0}, {2000, 0}, {4, 0});
    w.setVolume(c, 1, {{-50.0f, 100.0f}, {0.0f, 20.0f}, {-50.0f, 100.0f}});
    w.setAlpha(p, {1.0f, 0.0f});
    w.setSize(p, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    if (moveType == 9) {
        w.setFilterKind(p, 0, 3);
        w.setBlurFilter(p, 1, 9, 0, 1.0f, 0.0f);
        w.setF32(p + 80, 100.0f);
        w.setF32(p + 84, 400.0f);
        w.setFilterEdgeFade(p, 32, 0.25f);
    } else {
        w.setLightForm(p, 0);
        w.setU32(p + 72, 0xFFFFFFFFu);
        w.setU32(p + 76, 0xFFFFFFFFu);
        w.setF32(p + 80, 20.0f);
        w.setF32(p + 96, 60.0f);
        w.setLightShadowGroups(p, 1.0f, 0.0f);
    }
    w.setEntry(0, c, 0, p, moveType, ch, 1u << 4, em, 1);
    return loadResource<rEffectList>(w.build());
}

// Like Fountain, but with a unit system of its own, declared first so that it is made before the
// effect and destroyed after it. The constructor already runs the warm-up frames, so the particles
// are live once it returns.
struct SceneObjects {
    sUnit units{32, 32};
    rEffectList* list = nullptr;
    std::unique_ptr<uEffect> effect{new uEffect};
    cParticleGenerator* gen = nullptr;
    explicit SceneObjects(uint32_t moveType) {
        list = loadSceneObjects(moveType);
        effect->setBeFlag(cUnit::BE_ACTIVE);
        effect->setParticleVolume(2);
        effect->setMoveLine(8);
        effect->setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, true);
        effect->setDrawView(1);
        if (list) effect->setEffectList(list);
        gen = kxCast<cParticleGenerator>(effect->getGenerators());
        // The benchmarks check that all 1,000 particles are live after these frames and skip
        // otherwise.
        for (int i = 0; i < 3; ++i) frame();
    }
    // The effect goes first and the list it played last. gSystem->reset() is the effect system's
    // own method and clears what this run left in it; written with a dot it would destroy the
    // system that later benchmarks need.
    ~SceneObjects() {
        effect.reset();
        gSystem->reset();
        units.reset();
        if (list) list->release();
    }
    void frame() {
        effect->move();
        effect->sync();
        effect->moveAfter();
    }
    // Walks the active list each time it is called, so it is kept out of the timed loops. Without
    // a generator it returns 0.
    uint32_t live() const {
        uint32_t n = 0;
        for (const ParticleHeader* p = gen ? gen->mpActiveHead : nullptr; p; p = p->mpNext) ++n;
        return n;
    }
};

uint32_t gRequestsLive = 0, gLightsLive = 0;

// Times the particles' filter requests into the system's table. All 1,000 requests count as items,
// also those that find the table full.
void BM_BlurRequests(benchmark::State& state) {
    SceneObjects s(9);
    if (!s.gen || s.live() != kSceneParticles) {
        state.SkipWithError("no filter particles");
        return;
    }
    gSystem->mFilter[sEffect::FILTER_BLUR].mNum = 255;   // the table's most; the rest are dropped
    uint64_t n = 0;
    for (auto _ : state) {
        // Starts a new frame so that the requests go into an empty table. Without it, later
        // iterations would time nothing but refused requests.
        gSystem->beginFrame();
        s.gen->requestScreenFilters();
        n += kSceneParticles;
    }
    gRequestsLive = s.live();
    state.SetItemsProcessed(int64_t(n));
}

// The same requests built from the same particles and copied into a table
// of one slot a particle.
void BM_PlainRequestTable(benchmark::State& state) {
    SceneObjects s(9);
    if (!s.gen) {
        state.SkipWithError("no filter particles");
        return;
    }
    std::vector<BlurFilterRequest> table(kSceneParticles);
    BlurFilterRequest r;
    // Clears the whole struct, padding included. Fields that the loop doesn't set stay zero in
    // every copy, and only those that differ between particles are written again.
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    uint64_t n = 0;
    const float t = 0.5f;
    for (auto _ : state) {
        uint32_t i = 0;
        // Walks the generator's own linked records, so the plain version pays for the same
        // scattered reads and differs only in how it stores the result. The pool has 1,000
        // particles, the table's size, so i stays in range.
        for (const ParticleHeader* p = s.gen->mpActiveHead; p; p = p->mpNext, ++i) {
            // The list is typed by the common header. The cast is right because the particles were
            // made with move type 9.
            const auto* f = static_cast<const FilterParticle*>(p);
            const vector4 &a = p->mPos[0], &b = p->mPos[1];
            r.mParam.mWPos[0] = a.x + (b.x - a.x) * t, r.mParam.mWPos[1] = a.y + (b.y - a.y) * t;
            r.mParam.mWPos[2] = a.z + (b.z - a.z) * t;
            r.mParam.mStartZ = f->mValues[0].x + (f->mValues[1].x - f->mValues[0].x) * t;
            r.mParam.mEndZ = f->mValues[0].y + (f->mValues[1].y - f->mValues[0].y) * t;
            r.mParam.mBlurWidth = f->mValues[0].z + (f->mValues[1].z - f->mValues[0].z) * t;
            for (int k = 0; k < 4; ++k) {
                // Reads the four components as an array starting at x, so the vector's floats have
                // to lie next to each other.
                const float c0 = (&f->mFilterColor[0].x)[k], c1 = (&f->mFilterColor[1].x)[k];
                r.mParam.mColor[k] = c0 + (c1 - c0) * t;
            }
            r.mParam.mMaskScale = p->mSize[0] + (p->mSize[1] - p->mSize[0]) * t;
            r.mKeys.mTie[2] = p->mIndex;
            std::memcpy(static_cast<void*>(&table[i]), &r, sizeof r);
        }
        benchmark::DoNotOptimize(table.data());
        n += i;
    }
    state.SetItemsProcessed(int64_t(n));
}

// Times the sync of the particles into their lights. The particles aren't stepped in between, so
// every iteration syncs the same 1,000.
void BM_SynchroLights(benchmark::State& state) {
    SceneObjects s(10);
    if (!s.gen || s.live() != kSceneParticles) {
        state.SkipWithError("no light particles");
        return;
    }
    uint64_t n = 0;
    for (auto _ : state) {
        s.gen->updateSynchroLights();
        n += kSceneParticles;
    }
    gLightsLive = s.live();
    state.SetItemsProcessed(int64_t(n));
}

// The same interpolation into plain light structs.
void BM_PlainLightStructs(benchmark::State& state) {
    SceneObjects s(10);
    if (!s.gen) {
        state.SkipWithError("no light particles");
        return;
    }
    // Holds the values that are interpolated, then the ones copied over as they are. The fourth
    // floats of pos and colour are never written and stay 0 from the vector's initialisation.
    struct PlainLight {
        float pos[4], colour[4], start, end, balance;
        uint32_t attr, group;
        uint16_t priority;
    };
    std::vector<PlainLight> lights(kSceneParticles);
    uint64_t n = 0;
    const float t = 0.5f;
    for (auto _ : state) {
        uint32_t i = 0;
        for (const ParticleHeader* p = s.gen->mpActiveHead; p; p = p->mpNext, ++i) {
            const auto* l = static_cast<const LightParticle*>(p);
            PlainLight& o = lights[i];
            for (int k = 0; k < 3; ++k) {
                const float a = (&p->mPos[0].x)[k], b = (&p->mPos[1].x)[k];
                o.pos[k] = a + (b - a) * t;
                const float c0 = (&l->mLightColor[0].x)[k], c1 = (&l->mLightColor[1].x)[k];
                o.colour[k] = c0 + (c1 - c0) * t;
            }
            const float st = l->mStart[0] + (l->mStart[1] - l->mStart[0]) * t;
            const float e = l->mEnd[0] + (l->mEnd[1] - l->mEnd[0]) * t;
            // Keeps the end beyond the start. A pair of 20 and 60 passes unchanged, while an end
            // at or below the start becomes start + 1.
            o.start = st, o.end = e > st ? e : st + 1.0f;
            o.balance = l->mBalance, o.attr = l->mLightAttr, o.group = 1, o.priority = 0;
        }
        benchmark::DoNotOptimize(lights.data());
        n += i;
    }
    state.SetItemsProcessed(int64_t(n));
}

BENCHMARK(BM_BlurRequests)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainRequestTable)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SynchroLights)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainLightStructs)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

// Sets up the effect system, runs the benchmarks and then prints each engine rate beside its plain
// counterpart. All the ratios are engine over plain, so above 1 the engine is the faster, also
// where the line gives nanoseconds.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    gSystem = std::make_unique<sEffect>();
    gSystem->mEffectFpsEnable = true;
    gSystem->mEffectFps = 60.0f;
    // Those are the 16 + 2 x 15 = 46 points of a ribbon subdivided by 2 and the 16 it starts from.
    // Larger kLinePoints or a finer subdivision need this looked at again.
    gSystem->mTempBuffSize = 8192;   // a ribbon's 46 points and 16 control points
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Tests for the name before reading, so a benchmark that was filtered out gives 0 and no empty
    // entry is added to the map. The divisions below check for that 0.
    auto rate = [&](const char* n) { return reporter.rates.count(n) ? reporter.rates[n] : 0.0; };
    const double ours = rate("BM_GeneratorUpdate"), plain = rate("BM_PlainSoA");
    const double churn = rate("BM_PoolChurn/65535"), small = rate("BM_PoolChurn/2048"), list = rate("BM_PlainFreeList"), fifo = rate("BM_PlainFifoRecords");
    // Bytes a step touches per particle: the record, its emitter record and its channel record.
    const uint32_t recordBytes = uint32_t(sizeof(ColorPointParticle) + sizeof(BallisticEmitterRecord) + 16);
    // Twelve floats, the envelope rate, a 16-bit counter and a phase byte: 48 + 4 + 2 + 1 = 55
    // bytes.
    const uint32_t plainBytes = 12 * 4 + 4 + 2 + 1;
    std::printf("\nprocessors: %u\n", plat::processorCount());
    std::printf("particle update and emission, %u live colour points: %8.2f M particles/s  (%.2f of plain arrays "
                "%.2f M/s); bytes per particle %u against %u\n",
                gLive, ours / 1e6, plain > 0 ? ours / plain : 0.0, plain / 1e6, recordBytes, plainBytes);
    std::printf("pool churn, bursts of 256 and every third freed (%u live): %8.2f M ops/s  (%.2f of a plain index "
                "free list %.2f M ops/s)\n",
                gChurnLive, churn / 1e6, list > 0 ? churn / list : 0.0, list / 1e6);
    std::printf("  the same churn in a pool of 2,048: %.2f M ops/s (%.2f of the free list)\n", small / 1e6,
                list > 0 ? small / list : 0.0);
    std::printf("  against a first-in first-out queue writing records of the same size: %.2f of %.2f M ops/s\n",
                fifo > 0 ? churn / fifo : 0.0, fifo / 1e6);
    const double sprites = rate("BM_SpriteUpdate"), plainSprites = rate("BM_PlainSprites");
    std::printf("animated sprites (pattern, damped spin, shape value, attached position), %u live: %8.2f M particles/s  (%.2f of plain "
                "arrays %.2f M/s)\n",
                gSpritesLive, sprites / 1e6, plainSprites > 0 ? sprites / plainSprites : 0.0, plainSprites / 1e6);
    const double drawn = rate("BM_SpriteDraw"), plainQuads = rate("BM_PlainSpriteQuads");
    std::printf("sprite draw, %llu sprites of one generator into a recorder: %8.2f M vertices/s  (%.2f of one plain "
                "batch from flat arrays %.2f M/s)\n",
                static_cast<unsigned long long>(gSpritesDrawn), drawn / 1e6, plainQuads > 0 ? drawn / plainQuads : 0.0,
                plainQuads / 1e6);
    const double trails = rate("BM_SpriteTrailDraw"), plainTrails = rate("BM_PlainTrailQuads");
    std::printf("sprite trails, %u directed particles of %u sprites (%llu quads) into a recorder: %8.2f M quads/s  (%.2f "
                "of plain batches of the same quads %.2f M/s)\n",
                unsigned(kTrails), kTrailSprites, static_cast<unsigned long long>(gTrailQuads), trails / 1e6,
                plainTrails > 0 ? trails / plainTrails : 0.0, plainTrails / 1e6);
    const double multi = rate("BM_MultiColourUpdate"), plainMulti = rate("BM_PlainMultiColour");
    std::printf("multi-colour particles (8 colours, envelope fades, joint-turned direction), %u live: %8.2f M particles/s  "
                "(%.2f of plain arrays %.2f M/s)\n",
                gMultiColourLive, multi / 1e6, plainMulti > 0 ? multi / plainMulti : 0.0, plainMulti / 1e6);
    {
        // Draws the same sprites once in each role and prints how many pixels each lights, so that
        // a speed gained by drawing something else would show. The inner scope destroys the device
        // before the effect system goes.
        ParticleSpriteDevice check;
        if (check.ready()) {
            check.frame(true);
            // Has to be read before the next frame is drawn, since lit() refers to the frame drawn
            // last.
            const uint32_t bySprites = check.lit();
            check.frame(false);
            std::printf("%zu sprites into %ux%u, pixels lit by the sprite role: %u, by the placed quads: %u\n",
                        check.sprites.size() / 6, kRasterW, kRasterH, bySprites, check.lit());
        }
    }
    const double rastered = rate("BM_ParticleSpritesRasterised"), placed = rate("BM_PlacedParticleQuadsRasterised");
    std::printf("sprites rasterised into %ux%u by the sprite role:  %8.2f M sprites/s  (%.2f of placed quads %.2f M/s)\n",
                kRasterW, kRasterH, rastered / 1e6, placed > 0 ? rastered / placed : 0.0, placed / 1e6);
    const double oriented = rate("BM_OrientedCellsDraw"), plainCells = rate("BM_PlainOrientedCells");
    std::printf("oriented quads cut into 2 x 2 cells, %u into a recorder (%llu commands): %8.1f ns a particle  (%.2f of "
                "one plain batch of the cells, %.1f ns)\n",
                unsigned(kOriented), static_cast<unsigned long long>(gOrientedCommands), oriented > 0 ? 1e9 / oriented : 0.0,
                plainCells > 0 ? oriented / plainCells : 0.0, plainCells > 0 ? 1e9 / plainCells : 0.0);
    std::printf("oriented quads cut into 3 x 3 cells, %u quads a thread, by draw threads:", unsigned(kThreadedQuads));
    // In the same order as gCellThreads, because the loop below reads both with one index.
    const char* names[4] = {"BM_CellsThreads/1", "BM_CellsThreads/4", "BM_CellsThreads/8",
                            "BM_CellsThreads/16"};
    const double one = rate(names[0]);
    for (uint32_t k = 0; k < 4; ++k)
        std::printf("  %u threads %.2f M/s (%.2f x one)", gCellThreads[k], rate(names[k]) / 1e6,
                    one > 0 ? rate(names[k]) / one : 0.0);
    std::printf("\n");
    // Rates are items per second, so 1e9 divided by one gives nanoseconds an item: 20 million a
    // second is 50 ns.
    const double node = rate("BM_NodeInstances"), cubics = rate("BM_PlainNodeCubics");
    std::printf("cloud node, %u instances from four Bezier curves, packed and staged: %8.1f ns an instance  (%.2f of a "
                "plain loop of the cubics, %.1f ns)\n",
                unsigned(kNodeInstances), node > 0 ? 1e9 / node : 0.0, cubics > 0 ? node / cubics : 0.0,
                cubics > 0 ? 1e9 / cubics : 0.0);
    const double ribbons = rate("BM_RibbonDraw"), plainRibbons = rate("BM_PlainRibbons");
    std::printf("textured ribbons, %u of %u points subdivided by 2 into a recorder: %8.2f M vertices/s  (%.2f of the "
                "plain loop %.2f M/s)\n",
                unsigned(kLines), kLinePoints, ribbons / 1e6, plainRibbons > 0 ? ribbons / plainRibbons : 0.0,
                plainRibbons / 1e6);
    const double ropes = rate("BM_RopeRows"), plainRopes = rate("BM_PlainRopes");
    std::printf("rope rows, %u ropes of %u points pinned at both ends: %8.2f M points/s  (%.2f of structure-of-arrays "
                "%.2f M/s)\n",
                unsigned(kLines), kLinePoints, ropes / 1e6, plainRopes > 0 ? ropes / plainRopes : 0.0, plainRopes / 1e6);
    // The names carry the namespace because the registration macro turns its argument into the
    // name as written.
    const double spheroids = rate("shapebench::BM_SpheroidDraw"), mesh = rate("shapebench::BM_PlainSpheroidMesh");
    std::printf("spheroids on a %u x %u grid, %u into a recorder (%llu cells): %8.2f M cells/s  (%.2f of one plain "
                "batch built with sinf and cosf, %.2f M/s)\n",
                unsigned(shapebench::kColumns), unsigned(shapebench::kRows), unsigned(shapebench::kSpheroids),
                static_cast<unsigned long long>(shapebench::gShapeCells), spheroids / 1e6,
                mesh > 0 ? spheroids / mesh : 0.0, mesh / 1e6);
    const double cellsDrawn = rate("shapebench::BM_SpheroidCellsRasterised"),
                 plainSphereCells = rate("shapebench::BM_PlainSpheroidCellsRasterised");
    std::printf("spheroid cells rasterised into 640x360:  %8.2f M cells/s  (%.2f of the plain batch's cells %.2f M/s)\n",
                cellsDrawn / 1e6, plainSphereCells > 0 ? cellsDrawn / plainSphereCells : 0.0, plainSphereCells / 1e6);
    const double shapes = rate("shapebench::BM_ShapeUpdate"), steps = rate("shapebench::BM_PlainShapeSteps");
    std::printf("shape particles, %u with four per-frame parameter curves: %8.2f M particles/s  (%.2f of plain "
                "arrays %.2f M/s)\n",
                unsigned(shapebench::kShapeSteps), shapes / 1e6, steps > 0 ? shapes / steps : 0.0, steps / 1e6);
    const double requests = rate("BM_BlurRequests"), table = rate("BM_PlainRequestTable");
    std::printf("blur requests, %u filter particles into one view's table of 255 (the rest dropped): %8.2f M "
                "requests/s  (%.2f of copying them into a preallocated table %.2f M/s)\n",
                gRequestsLive, requests / 1e6, table > 0 ? requests / table : 0.0, table / 1e6);
    const double lights = rate("BM_SynchroLights"), structs = rate("BM_PlainLightStructs");
    std::printf("synchro point lights, %u synced: %8.2f M lights/s  (%.2f of plain structs %.2f M/s)\n", gLightsLive,
                lights / 1e6, structs > 0 ? lights / structs : 0.0, structs / 1e6);
    // The system is destroyed here, with no effect left playing, and not among the static objects
    // after main. The lines printed below use only numbers that are already stored.
    gSystem.reset();
    {
        const double chains = rate("BM_ChainDraw"), plainChains = rate("BM_PlainChainQuads");
        std::printf("sprite chains, %u of %u points and %u between (%llu sprites a section of %u): %8.1f sprites/ms  "
                    "(%.2f of one plain batch %.1f sprites/ms)\n",
                    kChains, kChainPoints, kChainBetween, (unsigned long long)gChainSprites, kChainsPerSection,
                    chains / 1e3, plainChains > 0 ? chains / plainChains : 0.0, plainChains / 1e3);
        // This trails is the update rate and hides the outer variable of the same name, which
        // holds the sprite trails' draw rate. The braces keep the two apart.
        const double trails = rate("BM_TrailUpdate"), rings = rate("BM_PlainTrailRings");
        std::printf("trail update, %u live trails of %u points: %8.2f M trails/s  (%.2f of plain rings %.2f M/s)\n",
                    gTrailsLive, kTrailPoints, trails / 1e6, rings > 0 ? trails / rings : 0.0, rings / 1e6);
    }
    return 0;
}
