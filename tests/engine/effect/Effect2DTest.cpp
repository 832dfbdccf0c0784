// The screen effects: the e2d file through its loader (and its bounds
// checks), the unit's clock and commands, the generators' emission against
// effect2d_golden.py, and the births and steps of sprite particles.
#include "content/E2dWriter.h"
#include "content/EffectResourceWriters.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxStream.h"
#include "engine/effect/effect2d/uEffect2D.h"
#include "engine/effect/resource/rEffect2D.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/model/rModel.h"
#include "engine/render/rTexture.h"
#include "tests/support/PrimQuads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace e2dunit {

#include "effect2d_golden.inc"

using content::E2dWriter;
using Gen = uEffect2D::Generator;

// Builds the bytes of an animation with one pattern of one 32 by 32 cell. The rig loads it once
// and lends it to every entry it makes usable.
std::vector<uint8_t> cellAnim() {
    content::EanWriter w;
    w.addPattern({{0, 0, 32, 32}}, 32, 32);
    return w.build();
}

// A sprite entry: one particle a step, endless, following its emitter.
E2dWriter::Entry spriteEntry(uint32_t capacity = 64) {
    // The texture and animation names given here resolve to nothing in these tests, so a unit
    // builds from this entry only after Rig::load has put in the shared animation. The pair at 36
    // is the repeat count with its range, and 0 repeats means endless. Tests that need the
    // generator to end overwrite it with 1.
    E2dWriter::Entry e;
    e.emit = E2dWriter::emitBlock(capacity, 1);
    e.emit.pair16(36, 0, 0);
    e.move = E2dWriter::spriteBlock("tex\\dot", "ean\\dot");
    return e;
}

// Owns what a unit needs around it: the effect system, one shared animation and the resources
// loaded so far. Declare it before any unit that uses it, so that the unit is destroyed first. The
// destructor body runs before the members go, so the resources are released while fx still exists.
struct Rig {
    sEffect fx;
    rEffectAnim* anim = nullptr;
    std::vector<rEffect2D*> held;

    Rig() {
        // With 60 here, a file whose base rate is also 60 takes one step a frame. The clock tests
        // change the rate after the rig is made and before they set the resource.
        fx.mEffectFpsEnable = true;
        fx.mEffectFps = 60.0f;
        const std::vector<uint8_t> a = cellAnim();
        // The stream takes a non-const pointer for reading and writing alike, hence the cast; it
        // is opened for reading only.
        KxMemoryStream s(const_cast<uint8_t*>(a.data()), uint32_t(a.size()), KxMemoryStream::FLAG_READ);
        anim = new rEffectAnim;
        EXPECT_TRUE(anim->load(&s));
    }
    ~Rig() {
        // Gives up only the rig's own references. A unit still holding one of these resources
        // relies on the reference it took itself.
        for (rEffect2D* r : held) r->release();
        anim->release();
    }
    // Loaded through the loader; with `usable`, every entry takes the rig's
    // animation and counts as resolved (no resource manager runs here).
    rEffect2D* load(const std::vector<uint8_t>& bytes, bool usable = true) {
        // Returns null when the loader refuses the bytes, which is how the bounds tests see a
        // refusal. On success the rig keeps the reference until it is destroyed, so the caller
        // must not release the result.
        KxMemoryStream s(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        auto* r = new rEffect2D;
        if (!r->load(&s)) {
            r->release();
            return nullptr;
        }
        held.push_back(r);
        // With usable false the loop ends before its first pass, and the entries keep whatever
        // failures the loader recorded.
        for (uint32_t i = 0; usable && i < r->getEntryCount(); ++i) {
            rEffect2D::EntryRes* e = r->getEntryRes(i);
            // Each entry gets a reference of its own, apart from the one ~Rig gives up. What the
            // entry held before is released, or it would leak when the pointer is overwritten.
            anim->addRef();
            if (e->mpAnimOrModel) e->mpAnimOrModel->release();
            e->mpAnimOrModel = anim;
            // Failures left on the entries would stop the unit from building and set
            // FLAG_FAIL_BIND, as the test of unresolved paths shows. Clearing them lets units run
            // on entries that have no texture at all.
            e->mFailure = 0;
        }
        return r;
    }
    rEffect2D* load(const E2dWriter& w, bool usable = true) { return load(w.build(), usable); }
};

// An active unit on the given resource. setResource builds the generators at once, so anything
// that must be in place earlier, such as mGroup, mLoopFrame or FLAG_SCHEDULER, cannot go through
// this helper; those tests make the unit by hand.
std::unique_ptr<uEffect2D> unitOn(rEffect2D* r) {
    auto u = std::make_unique<uEffect2D>();
    u->setBeFlag(cUnit::BE_ACTIVE);
    u->setResource(r);
    return u;
}

// ---- the resource ----

TEST(Effect2DResource, SavedFileLoadsToTheSameBodyWithZeroReservedWords) {
    Rig rig;
    E2dWriter w;
    w.baseFps = 30.0f;
    w.entries.push_back(spriteEntry());
    // The curve lies outside the fixed part of the move block and is reached through the word at
    // 72, so the round trip also covers data found by offset.
    w.entries.back().move.name(72, E2dWriter::floatCurve({0, 1.0f, 0.5f, 10, 2.0f, 0.0f}));
    const std::vector<uint8_t> file = w.build();
    rEffect2D* r = rig.load(file, false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getEntryCount(), 1u);
    EXPECT_EQ(r->getBaseFps(), 30.0f);
    // Filled with 0xEE so that a byte save leaves unwritten shows up as a difference and cannot
    // pass for a zero. The 64 spare bytes are cut off before the comparison.
    std::vector<uint8_t> out(file.size() + 64, 0xEE);
    KxMemoryStream s(out.data(), uint32_t(out.size()), KxMemoryStream::FLAG_WRITE);
    ASSERT_TRUE(r->save(&s));
    out.resize(file.size());
    EXPECT_EQ(out, file);
    // Bytes 20 to 31 are the last three words of the 32-byte header; the body starts right after
    // them.
    for (uint32_t at = 20; at < 32; ++at) EXPECT_EQ(out[at], 0) << at;
    rEffect2D* again = rig.load(out, false);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->getBodySize(), r->getBodySize());
    EXPECT_EQ(std::memcmp(again->getBody(), r->getBody(), r->getBodySize()), 0);
}

TEST(Effect2DResource, UnresolvedPathsMarkTheEntryAndNoEntriesBuildNothing) {
    Rig rig;
    E2dWriter w;
    w.entries.push_back(spriteEntry());
    w.entries.push_back(spriteEntry());
    // The animation path sits at 304 of the sprite block. An empty one is reported as a missing
    // path, which is a different failure from a named file that could not be obtained.
    w.entries.back().move.path(304, "");
    rEffect2D* r = rig.load(w, false);
    ASSERT_NE(r, nullptr);
    // No resource manager: the named texture and animation are not obtained.
    EXPECT_EQ(r->getEntryRes(0)->mFailure, rEffect2D::FAIL_ANIM | rEffect2D::FAIL_TEXTURE0 | rEffect2D::FAIL_NO_TEXTURE);
    // Only the one bit is asked for, because this entry also carries the failures of its texture,
    // which is not obtained either.
    EXPECT_TRUE(r->getEntryRes(1)->mFailure & rEffect2D::FAIL_NO_ANIM_PATH);
    auto u = unitOn(r);
    EXPECT_FALSE(u->isBuilt());
    EXPECT_TRUE(u->mFlags & uEffect2D::FLAG_FAIL_BIND);

    E2dWriter none;
    rEffect2D* empty = rig.load(none);
    ASSERT_NE(empty, nullptr);
    auto v = unitOn(empty);
    EXPECT_FALSE(v->isBuilt());
    EXPECT_EQ(v->mGeneratorNum, 0u);
    EXPECT_TRUE(v->mFlags & uEffect2D::FLAG_FAIL_NOTHING);
    // A unit with nothing to run does not kill itself in setResource; it stays until its next
    // move, which sets the kill flag.
    v->move();
    EXPECT_EQ(v->getBeFlag(), uint32_t(cUnit::BE_KILL));
}

// Every place the unit reads must lie in the body: a file naming anything
// beyond it is refused whole.
TEST(Effect2DResource, AnythingNamedOutsideTheBodyFailsTheLoad) {
    // The entry gets a fade and a direction block so that all four of its block words lead
    // somewhere and each can be spoiled. The good bytes are loaded first: without that, a file
    // refused for some other reason would make every case below pass.
    Rig rig;
    E2dWriter base;
    base.entries.push_back(spriteEntry());
    base.entries.back().fadeCode = 1;
    base.entries.back().fade = E2dWriter::fadeBlock(1, 1, 1);
    base.entries.back().hasDir = true;
    base.entries.back().dirCode = 1;
    base.entries.back().dir = E2dWriter::dirBlock(0, 0, 1, 0);
    const std::vector<uint8_t> good = base.build();
    ASSERT_NE(rig.load(good), nullptr);
    // The body follows the 32-byte header, and the entry table starts 432 bytes into the body.
    // Each entry begins with its emit, move, fade and direction words, in that order, four bytes
    // apart.
    const uint32_t body = 32, entry = body + 432;
    auto word = [&](const std::vector<uint8_t>& f, uint32_t at) { return loadLE<uint32_t>(f.data() + at); };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    base.entries.back().move.name(72, E2dWriter::floatCurve({0, 1.0f, 0.0f}));
    const std::vector<uint8_t> withCurve = base.build();
    ASSERT_NE(rig.load(withCurve), nullptr);
    // A block word keeps its code in the low byte and the block's offset from the start of the
    // body in the upper 24 bits. A word of 0x00024001, for example, is code 1 at body offset
    // 0x240. The shift drops the code, and adding body turns the offset into a place in the file.
    const uint32_t moveAt = body + (word(withCurve, entry + 4) >> 8);
    const uint32_t fadeAt = body + (word(withCurve, entry + 8) >> 8);
    const uint32_t dirAt = body + (word(withCurve, entry + 12) >> 8);
    const uint32_t bodySize = word(withCurve, 8);
    // Each case breaks one thing in a copy of the same good file, so a refusal has one cause. Some
    // only just cross the bound: a body one byte larger than the file, or an emit block with 8
    // bytes left. The path cases fill 64 bytes with letters, so that no terminating zero is left
    // in the field.
    const Case cases[] = {
        {"body size past the file", [&](auto& f) { storeLE<uint32_t>(f.data() + 8, bodySize + 1); }},
        {"entry table past the body", [&](auto& f) { storeLE<uint32_t>(f.data() + 12, 1000); }},
        {"no emit block", [&](auto& f) { storeLE<uint32_t>(f.data() + entry, 1); }},
        {"emit block at the end", [&](auto& f) { storeLE<uint32_t>(f.data() + entry, (bodySize - 8) << 8 | 1); }},
        {"move block crossing the end", [&](auto& f) { storeLE<uint32_t>(f.data() + entry + 4, (bodySize - 100) << 8); }},
        {"move type 9", [&](auto& f) { f[entry + 4] = 9; }},
        {"curve past the body", [&](auto& f) { storeLE<uint32_t>(f.data() + moveAt + 72, bodySize); }},
        {"curve keys past the body",
         [&](auto& f) {
             // A curve's offset counts from the start of its move block, not from the body, so two
             // steps are needed to reach it. Its first word is the key count; 200 keys run past
             // the body although the curve itself starts inside.
             const uint32_t c = moveAt + word(f, moveAt + 72);
             storeLE<uint32_t>(f.data() + c, 200);
         }},
        {"fade hold curve past the body", [&](auto& f) { storeLE<uint16_t>(f.data() + fadeAt + 12, 0xFFFE); }},
        {"direction curve past the body", [&](auto& f) { storeLE<uint32_t>(f.data() + dirAt + 36, 0x7FFFFFFF); }},
        {"unterminated path", [&](auto& f) { std::memset(f.data() + moveAt + 112, 'a', 64); }},
        {"unterminated body path", [&](auto& f) { std::memset(f.data() + body + 224, 'b', 64); }},
        {"wrong version", [&](auto& f) { f[4] ^= 1; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, or the damage of earlier cases would add up and hide which
        // check refused the file.
        std::vector<uint8_t> f = withCurve;
        c.spoil(f);
        EXPECT_EQ(rig.load(f), nullptr) << c.what;
    }
}

// ---- emission ----

TEST(Effect2DEmission, PerStepCountsFollowTheStateMachine) {
    // Each row of the golden table gives the emit settings, the number of births expected in each
    // step, and the step in which the generator finishes.
    for (const E2dEmitCase& c : kE2dEmitCases) {
        SCOPED_TRACE(testing::Message() << "code " << int(c.code) << " burst " << c.burst << " interval "
                                        << c.interval << " repeats " << c.repeats << " wait " << c.wait);
        Rig rig;
        E2dWriter w;
        E2dWriter::Entry e = spriteEntry(c.capacity);
        e.emitCode = c.code;
        // Each pair16 holds a value and its range. Wait, births per step and repeats have a range
        // of 0 here, so within these pairs only the burst length and the interval can vary. The
        // two floats at 48 and 52 are the increments of those two.
        e.emit.pair16(28, c.wait, 0).pair16(32, c.per, 0).pair16(36, c.repeats, 0);
        e.emit.pair16(40, c.burst, c.burstRange).pair16(44, c.interval, c.intervalRange);
        e.emit.f32(48, c.burstInc).f32(52, c.intervalInc);
        w.entries.push_back(e);
        auto u = unitOn(rig.load(w));
        ASSERT_TRUE(u->isBuilt());
        Gen* g = u->getGenerator(0);
        uint32_t finished = 0;
        for (uint32_t s = 1; s <= kE2dEmitSteps; ++s) {
            // mEmitted is a running total, so the births of one step are the difference across
            // stepGenerator.
            const uint32_t before = g->mEmitted;
            u->stepGenerator(g);
            EXPECT_EQ(g->mEmitted - before, c.counts[s - 1]) << "step " << s;
            // Bit 0x8000 of mState marks a finished generator. Only the first step that shows it
            // is kept; a generator that never finishes leaves 0, which the table must then hold
            // too.
            if (!finished && (g->mState & 0x8000)) finished = s;
            if (s <= c.wait) {
                EXPECT_EQ(g->mAge, 0u) << "the start wait does not age the generator";
            }
        }
        EXPECT_EQ(finished, c.finished);
    }
}

TEST(Effect2DEmission, CapacityEdgesAndTheBlockLimit) {
    Rig rig;
    {
        // No pool: nothing is emitted and the generator ends.
        E2dWriter w;
        // A capacity of 0 still builds a unit with a generator; only the births are missing.
        w.entries.push_back(spriteEntry(0));
        w.entries.back().emit.pair16(36, 1, 0);
        auto u = unitOn(rig.load(w));
        ASSERT_TRUE(u->isBuilt());
        Gen* g = u->getGenerator(0);
        EXPECT_EQ(g->mCapacity, 0u);
        // Its one burst of one step finishes at once, with nothing alive.
        EXPECT_FALSE(u->stepGenerator(g));
        EXPECT_EQ(g->mEmitted, 0u);
    }
    {
        E2dWriter w;
        // A capacity above the limit is cut down, not refused: 70000 becomes 65535.
        w.entries.push_back(spriteEntry(70000));
        auto u = unitOn(rig.load(w));
        ASSERT_TRUE(u->isBuilt());
        EXPECT_EQ(u->getGenerator(0)->mCapacity, 65535u);
    }
    {
        // Five pools of 65535 x 256 bytes pass 64 MiB together.
        E2dWriter w;
        // The fade and direction blocks are needed to pass the limit. A plain sprite takes 192
        // bytes, and five pools of 65535 would come to 62,913,600 bytes, under the 67,108,864 of
        // 64 MiB. At 256 bytes each, four pools still fit with 67,107,840, and the fifth brings
        // the sum to 83,884,800.
        for (int i = 0; i < 5; ++i) {
            w.entries.push_back(spriteEntry(65535));
            w.entries.back().fadeCode = 1;
            w.entries.back().fade = E2dWriter::fadeBlock(1, 1, 1);
            w.entries.back().hasDir = true;
            w.entries.back().dirCode = 1;
            w.entries.back().dir = E2dWriter::dirBlock(0, 0, 1, 0);
        }
        auto u = unitOn(rig.load(w));
        EXPECT_FALSE(u->isBuilt());
        EXPECT_TRUE(u->mFlags & uEffect2D::FLAG_FAIL_ALLOC);
        // A refused allocation must leave the size at 0 and not at the sum that was too large.
        EXPECT_EQ(u->mGeneratorBuffSize, 0u);
    }
}

TEST(Effect2DEmission, DisabledEntriesAreSkippedAndTheRestNumberOn) {
    Rig rig;
    E2dWriter w;
    for (uint32_t i = 0; i < 3; ++i) {
        w.entries.push_back(spriteEntry());
        // The entries get the group bits 1, 2 and 4. The unit's group 0x5 shares a bit with the
        // first and the third, so the second is skipped.
        w.entries.back().emit.u32(0, 1u << i);
    }
    rEffect2D* r = rig.load(w);
    uEffect2D u;
    // Set before the resource, because setResource chooses the entries when it builds the
    // generators.
    u.mGroup = 0x5;
    u.setResource(r);
    ASSERT_TRUE(u.isBuilt());
    ASSERT_EQ(u.mGeneratorNum, 2u);
    EXPECT_EQ(u.getGenerator(0)->mEntryIndex, 0u);
    EXPECT_EQ(u.getGenerator(1)->mEntryIndex, 2u);
    // mIndex counts the generators that were made, without gaps, while mEntryIndex keeps the place
    // in the file's table. The two part as soon as an entry is skipped, so one cannot stand in for
    // the other.
    EXPECT_EQ(u.getGenerator(1)->mIndex, 1u);
    // One block holds everything: 208 bytes for each of the two generators, then 64 particles for
    // each at 176 bytes plus 16 more. That is 416 + 24576 = 24992 bytes. A change to the size of
    // either structure shows here first.
    EXPECT_EQ(u.mGeneratorBuffSize, 2 * 208u + 2 * 64 * (176u + 16u));
}

// ---- the unit's clock ----

struct ClockCase {
    // The steps due each frame are the file's rate over the effect system's rate: 60 against 30
    // gives two steps, 15 against 30 half a step.
    float fileFps, effectFps;
    // The number of steps taken in the first frame, whatever the rates are.
    uint16_t loop;
    uint32_t steps[4];
    // What is left over of a step after each frame, in 256ths, so half a step is 128.
    uint32_t fraction[4];
};

// In the 15 against 30 case the first frame takes its one loop step and leaves no fraction. The
// second adds half a step, which gives no step and a fraction of 128. The third fills that up to
// 256, which makes one step and leaves 0, and the fourth is back at 128.
TEST(Effect2DClock, StepsPerFrameFollowTheRatesAndTheLoopFrames) {
    const ClockCase cases[] = {
        {60, 60, 10, {10, 1, 1, 1}, {0, 0, 0, 0}},
        {60, 30, 1, {1, 2, 2, 2}, {0, 0, 0, 0}},
        {15, 30, 1, {1, 0, 1, 0}, {0, 128, 0, 128}},
        {60, 60, 256, {256, 1, 1, 1}, {0, 0, 0, 0}},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileFps << " against " << c.effectFps << ", loop " << c.loop);
        Rig rig;
        rig.fx.mEffectFps = c.effectFps;
        E2dWriter w;
        w.baseFps = c.fileFps;
        w.entries.push_back(spriteEntry());
        auto u = std::make_unique<uEffect2D>();
        u->setBeFlag(cUnit::BE_ACTIVE);
        u->mLoopFrame = c.loop;
        u->setResource(rig.load(w));
        ASSERT_TRUE(u->isBuilt());
        uint32_t timer = 0;
        for (uint32_t f = 0; f < 4; ++f) {
            u->move();
            // The steps are taken in moveAfter, not in move: the lifetime checks in the next test
            // call it alone and the timer still advances.
            u->moveAfter();
            // mTimer counts steps and not frames, so its change over one frame must agree with
            // mSteps.
            EXPECT_EQ(u->mTimer - timer, c.steps[f]) << "frame " << f;
            EXPECT_EQ(u->mSteps, c.steps[f]) << "frame " << f;
            EXPECT_EQ(u->mFrameFraction, c.fraction[f]) << "frame " << f;
            timer = u->mTimer;
        }
    }
}

TEST(Effect2DClock, LifeKillRangeSchedulerAndRates) {
    Rig rig;
    E2dWriter w;
    w.baseFps = 60.0f;
    w.entries.push_back(spriteEntry());
    rEffect2D* r = rig.load(w);
    {
        auto u = unitOn(r);
        u->setLifeFrame(5);
        for (uint32_t f = 1; f <= 4; ++f) u->moveAfter();
        EXPECT_EQ(u->mTimer, 4u);
        EXPECT_EQ(u->getBeFlag(), uint32_t(cUnit::BE_ACTIVE));
        u->moveAfter();   // the fifth frame ends it without its step
        EXPECT_EQ(u->mTimer, 4u);
        EXPECT_EQ(u->getBeFlag(), uint32_t(cUnit::BE_KILL));
    }
    {
        auto u = std::make_unique<uEffect2D>();
        u->setBeFlag(cUnit::BE_ACTIVE);
        // With the scheduler flag set, the unit is kept for reuse. Its build waits for the next
        // move, and at the end of its life it goes to sleep and stays active, where a plain unit
        // is marked for killing.
        u->setFlag(uEffect2D::FLAG_SCHEDULER, true);
        u->setLifeFrame(2);
        u->setResource(r);
        EXPECT_FALSE(u->isBuilt());   // built at the next move
        u->move();
        EXPECT_TRUE(u->isBuilt());
        u->moveAfter();
        u->moveAfter();
        EXPECT_TRUE(u->isSleepMode());
        EXPECT_EQ(u->getBeFlag(), uint32_t(cUnit::BE_ACTIVE));
    }
    {
        // Any unit whose kill number lies within 5 to 7 is ended by its next move.
        rig.fx.mKillNoMin = 5, rig.fx.mKillNoMax = 7;
        auto u = unitOn(r);
        u->setKillNo(6);
        u->setResource(r);   // setting the resource clears the kill number
        u->move();
        EXPECT_EQ(u->getBeFlag(), uint32_t(cUnit::BE_ACTIVE));
        u->setKillNo(6);
        u->move();
        EXPECT_EQ(u->getBeFlag(), uint32_t(cUnit::BE_KILL));
        auto v = unitOn(r);
        v->setKillNo(0);
        // The range is now 0 to 7 and so takes in 0, yet the unit lives on: a kill number of 0
        // means it has none, and the range does not apply to it.
        rig.fx.mKillNoMin = 0;
        v->move();
        EXPECT_EQ(v->getBeFlag(), uint32_t(cUnit::BE_ACTIVE));
    }
    {
        auto u = unitOn(r);
        // Values that are not finite are refused and the old coefficient of 1 stays. Accepted,
        // they would spoil the step fraction carried from frame to frame.
        EXPECT_FALSE(u->setDeltaTimeCoef(NAN));
        EXPECT_FALSE(u->setDeltaTimeCoef(INFINITY));
        EXPECT_FALSE(u->setBaseFps(NAN));
        EXPECT_EQ(u->mDeltaTimeCoef, 1.0f);
        EXPECT_TRUE(u->setDeltaTimeCoef(2.0f));
    }
}

// The particles' places after some frames, generator by generator.
std::vector<float> placesOf(uEffect2D& u) {
    // Walks each generator's live list from mFirstLive along mNext; particleAt gives null at the
    // end of the list. A particle keeps two copies of its state, and cur() picks the one written
    // last. The result holds x and y in list order, so two runs compare equal only if the order of
    // the particles agrees as well.
    std::vector<float> out;
    for (uint32_t i = 0; i < u.mGeneratorNum; ++i) {
        Gen* g = u.getGenerator(i);
        for (auto* p = u.particleAt(g->mFirstLive); p; p = u.particleAt(p->mNext)) {
            const float* at = u.positionOf(g, p, p->cur());
            out.push_back(at[0]), out.push_back(at[1]);
        }
    }
    return out;
}

TEST(Effect2DClock, RestartReplaysTheSameParticles) {
    Rig rig;
    E2dWriter w;
    for (int i = 0; i < 2; ++i) {
        E2dWriter::Entry e = spriteEntry();
        // The shape, the births per step and the direction all get ranges, so nearly everything
        // about a particle depends on random draws. A restart that did not put the random state
        // back would give other places.
        e.emit.u8(80, 3).f32(64, 5.0f).f32(68, 20.0f).f32(72, 5.0f).f32(76, 10.0f).u8(81, 1);
        e.emit.pair16(32, 2, 3).pairF(104, 0.0f, 6.0f);
        e.hasDir = true;
        e.dirCode = 1;
        e.dir = E2dWriter::dirBlock(0.0f, 6.28f, 2.0f, 3.0f);
        e.emit.u32(12, uint32_t(7 + i));
        w.entries.push_back(e);
    }
    auto u = unitOn(rig.load(w));
    ASSERT_TRUE(u->isBuilt());
    for (int f = 0; f < 6; ++f) u->moveAfter();
    const std::vector<float> first = placesOf(*u);
    // More than eight numbers means more than four particles, so the comparison at the end cannot
    // pass on two empty lists.
    ASSERT_GT(first.size(), 8u);
    u->restart();
    EXPECT_EQ(placesOf(*u).size(), 0u);
    for (int f = 0; f < 6; ++f) u->moveAfter();
    // Compared exactly, without a tolerance: the same draws in the same order must give the same
    // bits.
    EXPECT_EQ(placesOf(*u), first);
}

// ---- births and steps ----

struct BirthRig {
    // The rig is declared before the unit, so the unit is destroyed first. The generator pointer
    // leads into the unit's own memory and is null when the unit was not built; check it before
    // calling born.
    Rig rig;
    std::unique_ptr<uEffect2D> u;
    Gen* g = nullptr;
    explicit BirthRig(const E2dWriter::Entry& e) {
        E2dWriter w;
        w.entries.push_back(e);
        u = unitOn(rig.load(w));
        g = u->isBuilt() ? u->getGenerator(0) : nullptr;
    }
    // Makes one particle without running a step, so a test sees it exactly as birth leaves it. The
    // random source must point at the generator's state before birth draws from it. mEmitted is
    // raised by hand afterwards, so each birth finds the number of births before it.
    uEffect2D::Particle* born() {
        u->mpRandom = &g->mRandom;
        uEffect2D::Particle* p = u->allocParticle(g);
        u->birth(g, p);
        ++g->mEmitted;
        return p;
    }
    const float* at(uEffect2D::Particle* p) { return u->positionOf(g, p, p->cur()); }
};

TEST(Effect2DBirth, SequentialShapesPlaceParticlesEvenly) {
    {
        E2dWriter::Entry e = spriteEntry();
        // A ring of radius 10 in four parts, so each birth is a quarter turn after the last. After
        // the fourth, the next would be back at the first place.
        e.emit.u8(80, 3).f32(64, 10.0f).f32(72, 10.0f).u32(84, 4);
        BirthRig b(e);
        ASSERT_NE(b.g, nullptr);
        const float want[4][2] = {{10, 0}, {0, 10}, {-10, 0}, {0, -10}};
        for (const auto& w : want) {
            const float* p = b.at(b.born());
            EXPECT_NEAR(p[0], w[0], 1e-4f);
            EXPECT_NEAR(p[1], w[1], 1e-4f);
        }
    }
    {
        E2dWriter::Entry e = spriteEntry();
        // A line of half length 8 about the origin at 100, 50. Four parts of 4 pixels have five
        // ends, so the fifth birth reaches +8, where a ring would already have started over.
        e.emit.u8(80, 1).f32(64, 8.0f).f32(72, 0.0f).u32(84, 4).f32(16, 100.0f).f32(20, 50.0f);
        BirthRig b(e);
        for (float x : {-8.0f, -4.0f, 0.0f, 4.0f, 8.0f}) {
            const float* p = b.at(b.born());
            EXPECT_NEAR(p[0], 100.0f + x, 1e-4f);
            EXPECT_NEAR(p[1], 50.0f, 1e-4f);
        }
    }
    {
        // Inward on a ring: every direction points at the centre.
        E2dWriter::Entry e = spriteEntry();
        e.emit.u8(80, 3).f32(64, 10.0f).f32(72, 10.0f).u8(81, 2);
        BirthRig b(e);
        for (int i = 0; i < 6; ++i) {
            auto* p = b.born();
            float o[2], d[2];
            // shapePosition is called a second time for a particle already born, to get its offset
            // and direction apart from the origin. On a radius of 10, an inward unit vector times
            // 10 is the offset with its sign turned.
            b.u->mpRandom = &b.g->mRandom;
            b.u->shapePosition(b.g, p, o, d);
            EXPECT_NEAR(d[0] * 10.0f, -o[0], 1e-3f);
            EXPECT_NEAR(d[1] * 10.0f, -o[1], 1e-3f);
        }
    }
}

TEST(Effect2DBirth, RandomDrawsPerBirthFollowTheRule) {
    for (const E2dBirthCase& c : kE2dBirthCases) {
        SCOPED_TRACE(testing::Message() << "fade " << int(c.fade) << " shape " << int(c.shape) << " dir "
                                        << int(c.dir));
        E2dWriter::Entry e = spriteEntry();
        if (c.fade) {
            e.fadeCode = c.fade;
            e.fade = E2dWriter::fadeBlock(2, 2, 2, 1);
        }
        // Shape, order and shape direction can each change how many numbers a birth draws, as can
        // the fade, the direction block and the sprite's flip, colour, sign and rotation settings
        // below.
        e.emit.u8(80, c.shape).u32(84, c.sequential).u8(81, c.shapeDir).f32(64, 5.0f).f32(72, 5.0f);
        if (c.dir) {
            e.hasDir = true;
            e.dirCode = c.dir;
            e.dir = E2dWriter::dirBlock(0.0f, 1.0f, 1.0f, 1.0f);
        }
        e.move.u16(84, c.flips).u8(24, c.colourMode).u32(420, c.sign).f32(408, c.rotSpeed);
        BirthRig b(e);
        ASSERT_NE(b.g, nullptr);
        for (int k = 0; k < 3; ++k) {
            // Each draw raises mRandom by one, so the difference is the number of draws. The count
            // must hold exactly, since an extra or missing draw would shift every random value
            // that follows. Unsigned subtraction stays right even if the counter wraps.
            const uint32_t before = b.g->mRandom;
            b.born();
            EXPECT_EQ(b.g->mRandom - before, c.draws) << "birth " << k;
        }
    }
}

TEST(Effect2DSteps, FadeEnvelopeHoldAndMotion) {
    {
        // Fade-in 2, hold 3, fade-out 2.
        E2dWriter::Entry e = spriteEntry();
        e.fadeCode = 1;
        e.fade = E2dWriter::fadeBlock(2, 3, 2);
        BirthRig b(e);
        auto* p = b.born();
        auto* fa = b.u->area<uEffect2D::FadeArea>(p, b.g->mFadeOffset);
        // A fade-in of n steps is cut into n + 1 parts and birth already takes the first, so a
        // particle is never born fully invisible. With n = 2 it starts at 1/3, and with n = 3, as
        // further down, at 1/4.
        EXPECT_FLOAT_EQ(fa->mValue, 1.0f / 3.0f);
        // Steps 0 and 1 finish the fade-in at 2/3 and 1, steps 2 to 4 are the hold of 3, and the
        // fade-out of 2 gives 1/2 and then 0.
        const float want[] = {2.0f / 3.0f, 1, 1, 1, 1, 0.5f, 0};
        for (uint32_t s = 0; s < 7; ++s) {
            float v = -1;
            const uint32_t flags = b.u->stepFade(b.g, p, &v, 0);
            EXPECT_FLOAT_EQ(v, want[s]) << "step " << s;
            // Bit 0 of the result tells the caller that the particle has faded out. It comes in
            // the same step as the value 0, not one later.
            EXPECT_EQ((flags & 1) != 0, s == 6) << "step " << s;
        }
    }
    {
        E2dWriter::Entry e = spriteEntry();
        e.fadeCode = 1;
        e.fade = E2dWriter::fadeBlock(3, 0, 0);
        BirthRig b(e);
        EXPECT_FLOAT_EQ(b.u->area<uEffect2D::FadeArea>(b.born(), b.g->mFadeOffset)->mValue, 0.25f);
    }
    {
        // Held until released; with a limit of 4, four steps.
        for (uint16_t limit : {uint16_t(0), uint16_t(4)}) {
            E2dWriter::Entry e = spriteEntry();
            e.fadeCode = 1;
            e.fade = E2dWriter::fadeBlock(0, 1, 2);
            e.fade.u16(12, 1).u16(14, limit);
            BirthRig b(e);
            auto* p = b.born();
            uint32_t heldSteps = 0;
            for (uint32_t s = 0; s < 12; ++s) {
                float v;
                b.u->stepFade(b.g, p, &v, 0);
                if (b.u->area<uEffect2D::FadeArea>(p, b.g->mFadeOffset)->mStateNo == 2) ++heldSteps;
            }
            // The state is read after each step, and the step that reaches the limit has already
            // left state 2. A limit of 4 is therefore seen as three held steps. Without a limit,
            // all twelve stay in the hold.
            EXPECT_EQ(heldSteps, limit ? limit - 1u : 12u) << "limit " << limit;
            if (!limit) {
                // Releases the hold for the whole unit. The state changes only in the next
                // stepFade, which moves this particle on to state 3, the fade-out.
                b.u->keepHoldOff();
                float v;
                b.u->stepFade(b.g, p, &v, 0);
                EXPECT_EQ(b.u->area<uEffect2D::FadeArea>(p, b.g->mFadeOffset)->mStateNo, 3);
            }
        }
    }
    {
        // Code 0 follows the emitter; code 2 with factor 0.5 halves each step.
        E2dWriter::Entry e = spriteEntry();
        e.emit.u8(80, 1).f32(64, 10.0f).u32(84, 1);
        BirthRig b(e);
        auto* p = b.born();   // at x = -10 from its origin
        // The unit is moved after the birth. The particle keeps its offset of -10 from the emitter
        // and lands at 50 - 10 = 40. The generator is endless, so the step also makes another
        // particle; p still points at the first.
        b.u->mScreenPos[0] = 50.0f, b.u->mScreenPos[1] = 20.0f;
        b.u->stepGenerator(b.g);
        const float* at = b.at(p);
        EXPECT_NEAR(at[0], 40.0f, 1e-4f);
        EXPECT_NEAR(at[1], 20.0f, 1e-4f);
    }
    {
        E2dWriter::Entry e = spriteEntry();
        e.emit.pair16(36, 1, 0);
        e.hasDir = true;
        e.dirCode = 2;
        e.dir = E2dWriter::dirBlock(0.0f, 0.0f, 8.0f, 0.0f);
        // The factor that multiplies the speed after each step.
        e.dir.pairF(48, 0.5f, 0.0f);
        BirthRig b(e);
        b.u->stepGenerator(b.g);   // born and moved once
        auto* p = b.u->particleAt(b.g->mFirstLive);
        ASSERT_NE(p, nullptr);
        float last = b.at(p)[0];
        // The step of birth already moves the particle by its full speed of 8. Later steps add 4,
        // 2, 1, 0.5 and 0.25, so x goes 8, 12, 14, 15, 15.5, 15.75.
        EXPECT_NEAR(last, 8.0f, 1e-5f);
        float step = 8.0f;
        for (int s = 0; s < 5; ++s) {
            b.u->stepGenerator(b.g);
            const float x = b.at(p)[0];
            EXPECT_NEAR(x - last, step * 0.5f, 1e-5f);
            step *= 0.5f, last = x;
        }
    }
}

TEST(Effect2DSteps, ASpriteWhoseSizeReachesZeroDiesInThatStep) {
    E2dWriter::Entry e = spriteEntry();
    e.emit.pair16(36, 1, 0);
    // Only the width shrinks, by 0.25 a step from 1, and the height is left alone. One side at
    // zero is enough to end the sprite.
    e.move.pairF(368, 1.0f, 0.0f).pairF(376, -0.25f, 0.0f);
    BirthRig b(e);
    // Born and stepped to 0.75 in step 1, to 0 in step 4: gone in that step,
    // which still counts it; the generator ends in the next.
    for (uint32_t s = 1; s <= 4; ++s) {
        EXPECT_TRUE(b.u->stepGenerator(b.g)) << s;
        EXPECT_EQ(b.g->mFirstLive == 0, s == 4) << s;
    }
    EXPECT_FALSE(b.u->stepGenerator(b.g));
}

} // namespace e2dunit

// ---- the sprite quads ----

namespace e2dunit {

#include "effect2d_sprite_golden.inc"

TEST(Effect2DDraw, SpriteQuadsFollowTheVertexTable) {
    for (const E2dSpriteCase& c : kE2dSpriteCases) {
        SCOPED_TRACE(testing::Message() << "sprite at " << c.x << "," << c.y << " turned " << c.rotation);
        Rig rig;
        primtest::Recorder rec;
        content::EanWriter ean;
        ean.addPattern({{c.cx, c.cy, c.cw, c.ch}}, c.nw, c.nh);
        const std::vector<uint8_t> ab = ean.build();
        KxMemoryStream as(const_cast<uint8_t*>(ab.data()), uint32_t(ab.size()), KxMemoryStream::FLAG_READ);
        auto* anim = new rEffectAnim;
        ASSERT_TRUE(anim->load(&as));
        E2dWriter w;
        E2dWriter::Entry e = spriteEntry();
        e.emit.pair16(36, 1, 0).f32(24, c.depth);
        e.move = E2dWriter::spriteBlock("t", "a", c.draw);
        e.move.u32(4, c.pass).u16(84, c.tex).u32(32, c.colour).pairF(40, c.intensity, 0.0f);
        e.move.pairF(368, c.width, 0.0f).pairF(384, c.height, 0.0f).pairF(400, c.rotation, 0.0f);
        e.move.u32(96, uint32_t(c.ax)).u32(100, uint32_t(c.ay));
        w.entries.push_back(e);
        rEffect2D* r = rig.load(w);
        auto* tex = new rTexture;
        rEffect2D::EntryRes* res = r->getEntryRes(0);
        // Drops the shared animation that load put in before the case's own objects take its
        // place. The new texture and animation pass to the entry with the reference they were
        // created with, so no addRef is needed.
        res->release();
        res->mpTexture[0] = tex;
        res->mpAnimOrModel = anim;
        uEffect2D u;
        u.setSizeAdjustType(0);
        u.mScreenPos[0] = c.x, u.mScreenPos[1] = c.y;
        u.setResource(r);
        ASSERT_TRUE(u.isBuilt());
        u.stepGenerator(u.getGenerator(0));
        u.draw(&rec.context);
        const std::vector<primtest::Quad> q = rec.quads();
        ASSERT_EQ(q.size(), 1u);
        // The ten bits from 16 up are left out, since the table cannot know which texture handle a
        // run gives out. The handle is only asked to be other than 0.
        EXPECT_EQ(q[0].material & ~(0x3FFu << 16), c.key);
        EXPECT_NE(q[0].texHandle(), 0u);
        EXPECT_EQ(q[0].state, c.state);
        for (uint32_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "corner " << k);
            // The fields past the colour are packed, so they are read as little-endian words at
            // their byte offsets. This pins the layout of the vertex as well as its values.
            const auto* v = reinterpret_cast<const uint8_t*>(&q[0].v[k]);
            EXPECT_NEAR(q[0].v[k].mX, c.corner[k][0], 2e-3f);
            EXPECT_NEAR(q[0].v[k].mY, c.corner[k][1], 2e-3f);
            EXPECT_EQ(q[0].v[k].mZ, c.depth);
            EXPECT_EQ(q[0].v[k].mColor, c.colour);
            EXPECT_EQ(loadLE<int16_t>(v + 16), c.uv[k][0]);
            EXPECT_EQ(loadLE<int16_t>(v + 18), c.uv[k][1]);
            EXPECT_EQ(loadLE<uint16_t>(v + 20), 0u);
            EXPECT_EQ(loadLE<uint16_t>(v + 22), c.intensityWord);
            EXPECT_EQ(loadLE<uint16_t>(v + 24), 0x8100u);
            EXPECT_EQ(loadLE<uint16_t>(v + 26), 0x8000u);
            EXPECT_EQ(v[28], 0x80);
            EXPECT_EQ(v[29], 0x80);
            EXPECT_EQ(v[30], 0x90);
        }
        u.clear();
    }
}

// Wrapping: a sprite crossing the right edge is drawn again a width to the
// left; a wrap size from the body wraps the place; a side of 0 (no size in
// the body, an empty viewport) wraps nothing on that axis.
TEST(Effect2DDraw, WrapCopiesAndSidesOfZero) {
    struct Case {
        const char* what;
        int32_t viewW, viewH;
        uint16_t wrapW, wrapH;
        float x;
        uint32_t quads;
        // Sprites are 32 wide and anchored at 16, so the left edge is x - 16. At 316 it is 300 and
        // the right edge 332 passes 320, which asks for a copy at 300 - 320 = -20. With a wrap
        // size of 100, 150 becomes 50 and the edge 34. At -50 the place wraps to 270 and the edge
        // to 254.
        float firstLeft, secondLeft;
    } const cases[] = {
        {"crossing the right edge", 320, 240, 0, 0, 316.0f, 2, 300.0f, -20.0f},
        {"placed by the body's wrap size", 320, 240, 100, 100, 150.0f, 1, 34.0f, 0.0f},
        {"an empty viewport", 0, 0, 0, 0, 316.0f, 1, 300.0f, 0.0f},
        {"a wrap size of 0 in y", 320, 0, 0, 0, -50.0f, 1, 254.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        primtest::Recorder rec;
        rec.context.setViewport({0, 0, c.viewW, c.viewH});
        E2dWriter w;
        // A wrap size of 0 in the body makes the viewport's size count instead.
        w.header.u16(24, c.wrapW).u16(26, c.wrapH);
        E2dWriter::Entry e = spriteEntry();
        e.emit.pair16(36, 1, 0).u32(56, 3);
        e.move.u32(96, 16).u32(100, 16);
        w.entries.push_back(e);
        rEffect2D* r = rig.load(w);
        r->getEntryRes(0)->mpTexture[0] = new rTexture;
        uEffect2D u;
        u.setSizeAdjustType(0);
        u.mScreenPos[0] = c.x, u.mScreenPos[1] = 120.0f;
        u.setResource(r);
        ASSERT_TRUE(u.isBuilt());
        u.stepGenerator(u.getGenerator(0));
        u.draw(&rec.context);
        const std::vector<primtest::Quad> q = rec.quads();
        ASSERT_EQ(q.size(), c.quads);
        EXPECT_NEAR(q[0].left(), c.firstLeft, 1e-3f);
        if (c.quads > 1) {
            EXPECT_NEAR(q[1].left(), c.secondLeft, 1e-3f);
        }
        u.clear();
    }
}

} // namespace e2dunit

// ---- ribbons and line strips ----

namespace e2dunit {

#include "effect2d_trail_golden.inc"

// A trail entry of the golden table: one particle, its shape trail placed
// at birth and drawn in that same step.
E2dWriter::Entry trailEntry(const E2dTrailCase& c) {
    E2dWriter::Entry e;
    e.emit = E2dWriter::emitBlock(8, 1);
    e.emit.pair16(36, 1, 0).f32(24, c.depth);
    e.moveType = int32_t(c.type);
    e.move = E2dWriter::trailBlock(c.type, c.n, "t", "a", c.draw);
    e.move.u32(4, c.pass).u16(84, c.tex).u32(32, c.head).pairF(40, c.intensity, 0.0f).pairF(48, c.scale, 0.0f);
    if (c.trim) e.move.u32(24, 0x20000);
    // Where the trail part lies depends on the trail type, so its fields are addressed from here
    // and not by fixed offsets.
    const uint32_t trail = uEffect2D::trailBlockAt(c.type);
    if (c.type == 3) {
        // Type 3 has a shorter move block and keeps these settings at other places than types 1
        // and 2. In the byte at 80 the low half is the kind of trail, 1 for a shape trail, and the
        // high half the extra points between its points. The word at 82 joins two bytes: the
        // colour mode at 82 and its parameter at 83.
        e.move.u8(80, uint8_t(1 | c.extra << 4)).u16(82, uint16_t(c.colourMode | c.colourParam << 8)).u32(88, c.tail);
    } else {
        e.move.u8(368, uint8_t(1 | c.extra << 4)).u32(376, c.tail);
        if (c.type == 1) {
            e.move.u8(372, c.colourMode).u8(373, c.colourParam).u8(374, c.widthMode).u8(375, c.widthParam);
            e.move.pairF(384, c.headWidth, 0.0f).pairF(400, c.tailWidth, 0.0f);
        } else {
            e.move.u8(370, c.colourMode).u8(371, c.colourParam);
        }
    }
    // The x scale, y scale and rotation come first, 16 bytes apart. The points start at 64 with 8
    // bytes each, so point 2 has its x at trail + 80 and its y at trail + 84.
    e.move.pairF(trail, c.xs, 0.0f).pairF(trail + 16, c.ys, 0.0f).pairF(trail + 32, c.rotation, 0.0f);
    for (uint32_t i = 0; i < c.n; ++i) e.move.f32(trail + 64 + 8 * i, c.base[i][0]).f32(trail + 68 + 8 * i, c.base[i][1]);
    return e;
}

TEST(Effect2DDraw, RibbonAndLineStripVerticesFollowTheTrailTable) {
    for (const E2dTrailCase& c : kE2dTrailCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " of " << c.n << " points, extra " << c.extra
                                        << (c.trim ? ", trimmed" : ""));
        Rig rig;
        primtest::Recorder rec;
        content::EanWriter ean;
        ean.addPattern({{c.cx, c.cy, c.cw, c.ch}}, 32, 32);
        const std::vector<uint8_t> ab = ean.build();
        KxMemoryStream as(const_cast<uint8_t*>(ab.data()), uint32_t(ab.size()), KxMemoryStream::FLAG_READ);
        auto* anim = new rEffectAnim;
        ASSERT_TRUE(anim->load(&as));
        E2dWriter w;
        w.entries.push_back(trailEntry(c));
        rEffect2D* r = rig.load(w);
        ASSERT_NE(r, nullptr);
        rEffect2D::EntryRes* res = r->getEntryRes(0);
        res->release();
        res->mpAnimOrModel = anim;
        // Type 3 strips are drawn without a texture. For the others the inverse sizes are set by
        // hand, because no image is loaded that would provide them and the expected texture
        // coordinates depend on them.
        if (c.type != 3) {
            auto* tex = new rTexture;
            tex->mInvWidth = 1.0f / float(c.texW), tex->mInvHeight = 1.0f / float(c.texH);
            res->mpTexture[0] = tex;
        }
        uEffect2D u;
        u.setSizeAdjustType(0);
        u.mEffectScale = c.effectScale;
        u.mAlphaRate = c.alphaRate;
        u.mScreenPos[0] = c.x, u.mScreenPos[1] = c.y;
        u.setResource(r);
        ASSERT_TRUE(u.isBuilt());
        u.stepGenerator(u.getGenerator(0));
        u.draw(&rec.context);
        const std::vector<primtest::Strip> s = rec.strips();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].material & ~(0x3FFu << 16), c.key);
        EXPECT_EQ(s[0].state, c.state);
        EXPECT_EQ(s[0].vertexCount, c.vertexCount);
        EXPECT_EQ(s[0].indexCount, c.indexCount);
        // Must stop the test on a mismatch, since the loop below indexes the vertices by the
        // table's count.
        ASSERT_EQ(s[0].v.size(), c.vertexCount);
        for (uint32_t k = 0; k < c.vertexCount; ++k) {
            SCOPED_TRACE(testing::Message() << "vertex " << k);
            const E2dTrailVertex& g = c.v[k];
            const auto* v = reinterpret_cast<const uint8_t*>(&s[0].v[k]);
            EXPECT_NEAR(s[0].v[k].mX, g.x, 2e-3f);
            EXPECT_NEAR(s[0].v[k].mY, g.y, 2e-3f);
            EXPECT_EQ(s[0].v[k].mZ, c.depth);
            EXPECT_EQ(s[0].v[k].mColor, g.colour);
            EXPECT_EQ(loadLE<uint16_t>(v + 20), 0u);
            EXPECT_EQ(loadLE<uint16_t>(v + 22), c.intensityWord);
            if (c.type != 3) {
                EXPECT_EQ(loadLE<int16_t>(v + 16), g.u);
                EXPECT_EQ(loadLE<int16_t>(v + 18), g.v);
            }
            // Only type 1 vertices carry a side and a direction; for types 2 and 3 these bytes are
            // not compared.
            if (c.type == 1) {
                EXPECT_EQ(loadLE<int16_t>(v + 24), g.side);
                // The direction bytes come through a square root: one step of slack.
                EXPECT_NEAR(v[28], g.dx, 1);
                EXPECT_NEAR(v[29], g.dy, 1);
                EXPECT_EQ(v[30], 0);
                EXPECT_EQ(v[31], 0);
            }
        }
        u.clear();
    }
}

} // namespace e2dunit

// ---- trail steps ----

namespace e2dunit {

// Stands in for a unit class that overrides the hook. It records how often the hook is called and
// how many colours came with the last call, and changes nothing.
struct HookCounter : uEffect2D {
    uint32_t calls = 0, lastCount = 0;
    void particleHook(Generator*, uint32_t*, uint32_t count, int32_t*, float*) override { ++calls, lastCount = count; }
};

// One trail particle stepped `steps` times; the live count after each step
// (a particle that dies in a step is still counted in it).
std::vector<int32_t> liveCounts(uEffect2D& u, uint32_t steps) {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < steps; ++i) {
        u.stepGenerator(u.getGenerator(0));
        out.push_back(u.getGenerator(0)->mLiveCount);
    }
    return out;
}

TEST(Effect2DSteps, TrailParticlesLiveAndDieByTheirWidthsAndLengths) {
    using Edit = void (*)(E2dWriter::Entry&);
    struct Case {
        const char* what;
        Edit edit;
        // The change is applied from the first step on. A length of 3 falling by 1 reaches 0 in
        // step 3, a width of 1 falling by 0.4 is at -0.2 in step 3, and a scale of 1 falling by
        // 0.5 is at 0 in step 2. The count drops one step later, because a dying particle is still
        // counted in its last step.
        std::vector<int32_t> live;
    } const cases[] = {
        {"a line trail's length running out kills in that step",
         [](E2dWriter::Entry& e) { e.move.u8(368, 2).pairF(432 + 16, 3.0f, 0.0f).pairF(432 + 24, -1.0f, 0.0f); },
         {1, 1, 1, 0}},
        {"a head width curve of exactly 0 lives",
         [](E2dWriter::Entry& e) { e.move.name(420, E2dWriter::floatCurve({0, 0.0f, 0.0f})); }, {1, 1, 1, 1}},
        {"a head width curve below 0 kills",
         [](E2dWriter::Entry& e) { e.move.name(420, E2dWriter::floatCurve({0, -0.5f, 0.0f})); }, {1, 0, 0, 0}},
        {"a head width change below 0 kills",
         [](E2dWriter::Entry& e) { e.move.pairF(384, 1.0f, 0.0f).pairF(392, -0.4f, 0.0f); }, {1, 1, 1, 0}},
        {"a scale change to 0 kills",
         [](E2dWriter::Entry& e) { e.move.pairF(48, 1.0f, 0.0f).pairF(56, -0.5f, 0.0f); }, {1, 1, 0, 0}},
    };
    // The limits differ and must not be merged: a head width of exactly 0 from a curve lives on
    // and only a value below 0 kills, while a scale or a length ends the particle as soon as it
    // reaches 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        E2dWriter w;
        E2dWriter::Entry e;
        e.emit = E2dWriter::emitBlock(4, 1);
        e.moveType = 1;
        e.move = E2dWriter::trailBlock(1, 4, "t", "a");
        c.edit(e);
        w.entries.push_back(e);
        auto u = unitOn(rig.load(w));
        ASSERT_TRUE(u->isBuilt());
        EXPECT_EQ(liveCounts(*u, 4), c.live);
        u->clear();
    }
}

TEST(Effect2DSteps, TrailColoursHistoryAndHooks) {
    // Fade code 2 halves red, green and blue (truncated) and keeps alpha; with
    // tail colour mode 0 the tail is the head in every step.
    {
        Rig rig;
        E2dWriter w;
        E2dWriter::Entry e;
        e.emit = E2dWriter::emitBlock(4, 1);
        e.moveType = 1;
        e.move = E2dWriter::trailBlock(1, 4, "t", "a");
        e.move.u32(32, 0xC0FF8001u).u32(376, 0xFF00FF00u);
        e.fadeCode = 2;
        e.fade = E2dWriter::fadeBlock(0, 0, 3);
        w.entries.push_back(e);
        auto u = unitOn(rig.load(w));
        ASSERT_TRUE(u->isBuilt());
        // A fade-out of 3 leaves 2/3 and then 1/3. Red 0xFF gives 0xAA and 0x55, green 0x80 gives
        // 0x55 and 0x2A, blue 1 gives 0 both times, and the alpha 0xC0 stays. Rounding to nearest
        // would give 0x2B for the second green and 1 for the first blue.
        const uint32_t expect[2] = {0xC0AA5500u, 0xC0552A00u};
        for (uint32_t k = 0; k < 2; ++k) {
            u->stepGenerator(u->getGenerator(0));
            // A ribbon starts with the common particle header h, so the pointer from the live list
            // can be read as the larger type. This holds only for generators whose entry has a
            // ribbon move type.
            auto* p = reinterpret_cast<uEffect2D::Ribbon*>(u->particleAt(u->getGenerator(0)->mFirstLive));
            ASSERT_NE(p, nullptr);
            const uint32_t cur = p->h.cur();
            EXPECT_EQ(p->mColor[cur].mHead, expect[k]) << "step " << k;
            // The green tail colour set above must not show, since mode 0 copies the head over it.
            EXPECT_EQ(p->mColor[cur].mTail, p->mColor[cur].mHead);
        }
        u->clear();
    }
    // A history trail of a particle moving 3 pixels a step keeps its places
    // newest first, relative to the particle.
    {
        Rig rig;
        E2dWriter w;
        E2dWriter::Entry e;
        e.emit = E2dWriter::emitBlock(4, 1);
        e.moveType = 2;
        e.move = E2dWriter::trailBlock(2, 4, "t", "a");
        // Kind 0 makes the trail a history of the particle's own places, where 1 is a fixed shape
        // and 2 a straight line.
        e.move.u8(368, 0);
        e.hasDir = true;
        e.dirCode = 2;
        e.dir = E2dWriter::dirBlock(0.0f, 0.0f, 3.0f, 0.0f);
        w.entries.push_back(e);
        auto u = unitOn(rig.load(w));
        ASSERT_TRUE(u->isBuilt());
        // Places not yet reached repeat the oldest one known. After the first step only the birth
        // place lies behind, so the other three points are all -3. From the third step on, the
        // four points are full and the trail just moves along.
        const float expect[5][4] = {{0, -3, -3, -3}, {0, -3, -6, -6}, {0, -3, -6, -9}, {0, -3, -6, -9}, {0, -3, -6, -9}};
        for (uint32_t k = 0; k < 5; ++k) {
            u->stepGenerator(u->getGenerator(0));
            uEffect2D::Generator* g = u->getGenerator(0);
            uEffect2D::Particle* p = u->particleAt(g->mFirstLive);
            ASSERT_NE(p, nullptr);
            const float* pts = u->trailPoints(g, p, p->cur());
            for (uint32_t i = 0; i < 4; ++i) {
                EXPECT_FLOAT_EQ(pts[2 * i], expect[k][i]) << "step " << k << " point " << i;
                EXPECT_FLOAT_EQ(pts[2 * i + 1], 0.0f);
            }
        }
        u->clear();
    }
    // Hook bits of 0 never call the hook; set, it is called at birth and in
    // every step with the colour pair.
    for (const uint32_t hookBits : {0u, 0x100u}) {
        Rig rig;
        E2dWriter w;
        E2dWriter::Entry e;
        e.emit = E2dWriter::emitBlock(4, 1);
        e.emit.pair16(36, 1, 0);
        e.moveType = 3;
        e.move = E2dWriter::trailBlock(3, 4, "", "");
        e.move.u32(24, hookBits);
        w.entries.push_back(e);
        HookCounter u;
        u.setBeFlag(cUnit::BE_ACTIVE);
        u.setResource(rig.load(w));
        ASSERT_TRUE(u.isBuilt());
        for (uint32_t k = 0; k < 3; ++k) u.stepGenerator(u.getGenerator(0));
        // Three steps give four calls, because the birth in the first step makes a call of its own
        // before that step's regular one.
        EXPECT_EQ(u.calls, hookBits ? 4u : 0u);
        if (hookBits) {
            EXPECT_EQ(u.lastCount, 2u);
        }
        u.clear();
    }
}

TEST(Effect2DDraw, TrailPointsTrimAndTheOrientationMatrix) {
    // All points coinciding leave one; coinciding last points keep the run up to the first of them.
    float same[8] = {5, 5, 5.1f, 5, 5, 5.1f, 5, 5};
    EXPECT_EQ(uEffect2D::findDistinctRun(same, 4), 1u);
    // The run is closed up in place: the second 0, 0 is dropped, and 3, 0 and 6, 0 move forward.
    // The last point is only 0.2 from the one before and is dropped too, which leaves three. The
    // caller's array is changed, so pass a copy if the points are still needed.
    float tail[10] = {0, 0, 0, 0, 3, 0, 6, 0, 6, 0.2f};
    EXPECT_EQ(uEffect2D::findDistinctRun(tail, 5), 3u);
    EXPECT_FLOAT_EQ(tail[0], 0.0f);
    EXPECT_FLOAT_EQ(tail[2], 3.0f);
    EXPECT_FLOAT_EQ(tail[4], 6.0f);
    // The orientation: the angle, then the turn of x onto the direction.
    struct Case {
        float angle, dx, dy;
        // Flag 8 turns the result onto the direction; without it the direction is ignored. The
        // angles add up: a quarter turn onto 0, 1 makes a half turn, so 1, 0 goes to -1, 0.
        uint32_t flags;
        float x, y;   // where (1, 0) goes
    } const cases[] = {
        {0.0f, 0.0f, 1.0f, 0, 1.0f, 0.0f},
        {0.0f, 0.0f, 1.0f, 8, 0.0f, 1.0f},
        {1.5707964f, 0.0f, 0.0f, 0, 0.0f, 1.0f},
        {1.5707964f, 0.0f, 1.0f, 8, -1.0f, 0.0f},
        {0.0f, -1.0f, 0.0f, 8, -1.0f, 0.0f},
        {0.3f, 0.6f, -0.8f, 8, std::cos(0.3f - 0.9272952f), std::sin(0.3f - 0.9272952f)},
    };
    for (const Case& c : cases) {
        float m[4];
        const float d[2] = {c.dx, c.dy};
        uEffect2D::getOrientationMatrix(c.angle, d, c.flags, m);
        // With row vectors, the first row of the matrix is the image of 1, 0.
        EXPECT_NEAR(m[0], c.x, 1e-5f) << c.angle << " onto " << c.dx << "," << c.dy;
        EXPECT_NEAR(m[1], c.y, 1e-5f) << c.angle << " onto " << c.dx << "," << c.dy;
    }
}

} // namespace e2dunit

namespace e2dunit {

// A line trail of one point has no spacing (not 0 / 0), and a trail of
// fewer than two points, or whose points all coincide, draws nothing.
TEST(Effect2DDraw, ShortAndCollapsedTrailsDrawNothing) {
    struct Case {
        const char* what;
        uint32_t n;
        // The low half of the byte is the kind, 2 for a line and 0 for a history; 0x30 is a
        // history with three extra points between neighbours.
        uint8_t kind;
        bool trim;
    } const cases[] = {
        {"a line trail of one point", 1, 2, false},
        {"a history trail of one point, subdivided", 1, 0x30, false},
        {"a trimmed history trail at rest", 6, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        primtest::Recorder rec;
        E2dWriter w;
        E2dWriter::Entry e;
        e.emit = E2dWriter::emitBlock(4, 1);
        e.moveType = 1;
        e.move = E2dWriter::trailBlock(1, c.n, "t", "a");
        e.move.u8(368, c.kind).pairF(432 + 16, 10.0f, 0.0f);
        if (c.trim) e.move.u32(24, 0x20000);
        w.entries.push_back(e);
        rEffect2D* r = rig.load(w);
        r->getEntryRes(0)->mpTexture[0] = new rTexture;
        uEffect2D u;
        u.setResource(r);
        ASSERT_TRUE(u.isBuilt());
        // The entry has no direction block, so the particle stays where it was born and its whole
        // history falls on one point. Trimming then leaves a single point, too few for a strip.
        for (uint32_t k = 0; k < 3; ++k) u.stepGenerator(u.getGenerator(0));
        uEffect2D::Generator* g = u.getGenerator(0);
        uEffect2D::Particle* p = u.particleAt(g->mFirstLive);
        ASSERT_NE(p, nullptr);
        const float* pts = u.trailPoints(g, p, p->cur());
        // Checked apart from the drawing: a length of 10 spread over the zero gaps of a single
        // point would give a value that is not finite, and an empty strip list alone would not
        // show it.
        for (uint32_t i = 0; i < 2 * c.n; ++i) EXPECT_TRUE(std::isfinite(pts[i])) << i;
        u.draw(&rec.context);
        EXPECT_TRUE(rec.strips().empty());
        u.clear();
    }
}

} // namespace e2dunit

// ---- model particles ----

namespace e2dunit {

// A model of eight primitives whose part ids are 0-7 in order.
rModel* eightPartModel() {
    // The caller gets the model's first reference and hands it to an entry. The part id is in word
    // 1 of each record and equals the index here, so tests can name a primitive by either.
    auto* m = new rModel;
    ModelPrimitive records[8] = {};
    for (uint32_t i = 0; i < 8; ++i) records[i].mWord[1] = i;
    EXPECT_TRUE(m->setPrimitives(records, 8));
    return m;
}

// Both are negative so that they cannot meet a real primitive index. The expected values are
// 64-bit to hold these marks beside any unsigned 32-bit index.
constexpr int64_t kNone = -1, kDead = -2;

TEST(Effect2DSteps, PrimitiveAnimationsRunLoopStopAndEnd) {
    struct Case {
        const char* what;
        uint16_t start;
        float rate;
        // The bits as the cases use them: 1 runs the animation, 2 loops it, 4 runs it backward and
        // 8 ends the particle when the animation is over. Without 2 and 8 it stops at the last
        // primitive.
        uint16_t mode;
        bool model;
        // Looping forward by 3 over eight primitives goes 0, 3, 6, then 9 - 8 = 1. Backward by
        // 0.85 from 3 the position is 2.15, 1.3 and 0.45, shown as 3, 2 and 1; then 7.6 shows the
        // one after 7, which is 0 again. A rate of 11 equals 3 once the count is taken off.
        std::vector<int64_t> primitive;   // after each step (the first only skips)
    } const cases[] = {
        {"forward, looping", 0, 3.0f, 1 | 2, true, {0, 3, 6, 1, 4, 7}},
        {"backward, looping: a fraction above 0.1 shows the next", 3, 0.85f, 1 | 2 | 4, true, {3, 3, 2, 1, 0}},
        {"backward from 0 wraps to 7.05", 0, 0.95f, 1 | 2 | 4, true, {0, 7}},
        {"forward, dying at the end", 0, 3.0f, 1 | 8, true, {0, 3, 6, kDead}},
        {"forward, stopping at the last", 0, 3.0f, 1, true, {0, 3, 6, 7, 7}},
        {"a rate above the count loops on", 0, 11.0f, 1 | 2, true, {0, 3, 6, 1}},
        {"no model: no primitive, no animation", 0, 3.0f, 1 | 2, false, {kNone, kNone, kNone}},
        {"an id no primitive has", 20, 1.0f, 0, true, {kNone, kNone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        E2dWriter w;
        E2dWriter::Entry e;
        e.emit = E2dWriter::emitBlock(4, 1);
        e.emit.pair16(36, 1, 0);
        e.moveType = 4;
        e.move = E2dWriter::moveBlock(4);
        e.move.path(80, "m").u32(32, 0xFFFFFFFF).pairF(40, 1.0f, 0.0f).pairF(48, 1.0f, 0.0f).f32(28, 1.0f);
        e.move.u16(242, c.mode).f32(244, c.rate).pair16(252, c.start, 0);
        w.entries.push_back(e);
        rEffect2D* r = rig.load(w);
        rEffect2D::EntryRes* res = r->getEntryRes(0);
        res->release();
        res->mpAnimOrModel = c.model ? eightPartModel() : nullptr;
        auto u = unitOn(r);
        ASSERT_TRUE(u->isBuilt());
        for (uint32_t k = 0; k < c.primitive.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "step " << k + 1);
            u->stepGenerator(u->getGenerator(0));
            auto* p = reinterpret_cast<uEffect2D::Model*>(u->particleAt(u->getGenerator(0)->mFirstLive));
            if (c.primitive[k] == kDead) {
                EXPECT_EQ(p, nullptr);
                // A dead particle leaves the live list empty, so there is nothing more to look at
                // in this step.
                continue;
            }
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(std::isfinite(p->mPrimId));
            if (c.primitive[k] == kNone) {
                EXPECT_EQ(p->mPrimIndex, uEffect2D::kNoPrimitive);
            } else {
                EXPECT_EQ(p->mPrimIndex, uint32_t(c.primitive[k]));
            }
        }
        u->clear();
    }
}

// A scroll of 0.3 a step moves both copies by 2 at once when both have
// passed 2 (or -2), so they stay 0.3 apart.
TEST(Effect2DSteps, ATextureScrollWrapsBothCopiesAtOnce) {
    Rig rig;
    E2dWriter w;
    E2dWriter::Entry e;
    e.emit = E2dWriter::emitBlock(4, 1);
    e.emit.pair16(36, 1, 0);
    e.moveType = 4;
    e.move = E2dWriter::moveBlock(4);
    e.move.path(80, "m").u32(32, 0xFFFFFFFF).pairF(48, 1.0f, 0.0f).f32(28, 1.0f);
    E2dWriter::Block scroll(48);
    // Starting u and v, then their change each step. They start just short of 2 and -2, so the
    // first step crosses the limit with the current copy only.
    scroll.pairF(0, 1.8f, 0.0f).pairF(8, -1.85f, 0.0f).pairF(16, 0.3f, 0.0f).pairF(24, -0.3f, 0.0f);
    e.move.name(280, scroll.bytes);
    w.entries.push_back(e);
    rEffect2D* r = rig.load(w);
    rEffect2D::EntryRes* res = r->getEntryRes(0);
    res->release();
    res->mpAnimOrModel = eightPartModel();
    auto u = unitOn(r);
    ASSERT_TRUE(u->isBuilt());
    // After step 1 only the current u is past 2, so nothing is moved. In step 2 the copies would
    // be 2.1 and 2.4; both are past, and both lose 2. Wrapping one alone would leave a jump of 2
    // between them, and anything blended from previous to current would race across the texture.
    const float expectU[3][2] = {{1.8f, 2.1f}, {0.1f, 0.4f}, {0.4f, 0.7f}};   // previous, current
    const float expectV[3][2] = {{-1.85f, -2.15f}, {-0.15f, -0.45f}, {-0.45f, -0.75f}};
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(testing::Message() << "step " << k + 1);
        u->stepGenerator(u->getGenerator(0));
        uEffect2D::Generator* g = u->getGenerator(0);
        auto* p = reinterpret_cast<uEffect2D::Model*>(u->particleAt(g->mFirstLive));
        ASSERT_NE(p, nullptr);
        auto* a = u->area<uEffect2D::ScrollArea>(&p->h, p->mScrollOffset);
        ASSERT_NE(a, nullptr);
        EXPECT_NEAR(a->mUV[p->h.prev()][0], expectU[k][0], 1e-5f);
        EXPECT_NEAR(a->mUV[p->h.cur()][0], expectU[k][1], 1e-5f);
        EXPECT_NEAR(a->mUV[p->h.prev()][1], expectV[k][0], 1e-5f);
        EXPECT_NEAR(a->mUV[p->h.cur()][1], expectV[k][1], 1e-5f);
    }
    u->clear();
}

TEST(Effect2DDraw, TheModelMatrixScalesTheRotationRows) {
    // A quarter turn about z takes x onto y (row vectors); each row then
    // takes its scale.
    const float scale[3] = {2.0f, 3.0f, 4.0f}, angles[3] = {0.0f, 0.0f, 1.5707964f};
    float m[16];
    uEffect2D::getModelMatrix(scale, angles, 0, m);
    // The turned x row 0, 1, 0 is scaled by 2 and the y row -1, 0, 0 by 3. Scaling the columns
    // would give 3 and -2 in their place, so unequal scales are needed to tell the two orders
    // apart.
    const float expect[16] = {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    for (uint32_t i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expect[i], 1e-6f) << i;
}

} // namespace e2dunit

namespace e2dunit {

// Model particles draw their primitive through the recorder's screen-effect
// model drawing; one without a primitive draws nothing, and the context's
// viewport comes back afterwards.
TEST(Effect2DDraw, ModelParticlesDrawTheirPrimitive) {
    // Part id 5 exists in the model and id 20 does not, so the second pass has a live particle
    // without a primitive.
    for (const uint16_t start : {uint16_t(5), uint16_t(20)}) {
        SCOPED_TRACE(testing::Message() << "primitive id " << start);
        Rig rig;
        primtest::Recorder rec;
        rec.context.setViewport({0, 0, 320, 240});
        E2dWriter w;
        E2dWriter::Entry e;
        e.emit = E2dWriter::emitBlock(4, 1);
        e.emit.pair16(36, 1, 0);
        e.moveType = 4;
        e.move = E2dWriter::moveBlock(4);
        e.move.path(80, "m").u32(32, 0xFFFFFFFF).pairF(40, 1.0f, 0.0f).pairF(48, 1.0f, 0.0f).f32(28, 1.0f);
        e.move.pair16(252, start, 0).u32(272, 64).pairF(144, 1.0f, 0.0f).pairF(152, 1.0f, 0.0f).pairF(160, 1.0f, 0.0f);
        w.entries.push_back(e);
        rEffect2D* r = rig.load(w);
        rEffect2D::EntryRes* res = r->getEntryRes(0);
        res->release();
        res->mpAnimOrModel = eightPartModel();
        uEffect2D u;
        u.setSizeAdjustType(0);
        u.mScreenPos[0] = 100.0f, u.mScreenPos[1] = 60.0f;
        u.setResource(r);
        ASSERT_TRUE(u.isBuilt());
        u.stepGenerator(u.getGenerator(0));
        cPrim* prim = rec.system->getRecorder(0);
        // Set to -1 beforehand, so that a particle that draws nothing leaves a value no primitive
        // has.
        prim->mModelPrimitive = -1;
        const cDrawRect before = rec.context.state().mTarget.mViewport;
        u.draw(&rec.context);
        EXPECT_EQ(prim->mModelPrimitive, start < 8 ? int32_t(start) : -1);
        // Drawing a model may set a viewport of its own on the shared context. What is drawn after
        // the effect relies on finding the old one back, with or without a primitive.
        EXPECT_EQ(rec.context.state().mTarget.mViewport, before);
        EXPECT_TRUE(rec.strips().empty());
        u.clear();
    }
}

} // namespace e2dunit
