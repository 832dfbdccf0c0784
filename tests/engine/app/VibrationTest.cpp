// Vibration: the "vib" file against bytes written from its tables, its
// refusals and random damage; the motor envelopes and the sine shake on a
// stepped clock; priorities, distance weights, fading, identifiers and the
// outputs as the pads and the camera system take them.
#include "engine/app/sPad.h"
#include "engine/app/sVibration.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/scene/sCamera.h"
#include "engine/app/uFreeCamera.h"
#include "tests/engine/app/InputTestSupport.h"

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace in = plat::input;

namespace {

#include "tests/engine/app/vibration_golden.inc"

using Bytes = std::vector<uint8_t>;

// Builds a fresh copy on each call, so a case can damage its bytes without touching the next one.
Bytes golden() { return Bytes(kGoldenVib, kGoldenVib + sizeof kGoldenVib); }

// Copies bytes, so the offset needs no alignment. Offsets count from the start of the file: data
// size at 8, rate at 12, list count at 14, and the list itself from 16. The caller keeps the write
// within the buffer.
void putU32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void putU16(Bytes& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// The bytes are a local copy that is gone on return, while the tests go on reading the resource.
// Loading must therefore leave nothing pointing into the stream.
bool loadInto(rVibration& r, Bytes bytes) {
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    return r.load(&s);
}

// The golden file's data block, written field by field from the tables.
struct BlockWriter {
    Bytes b;
    void u32(uint32_t v) { b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); }
    void f32(float v) { b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); }
    // Eleven words, 44 bytes: flags, a zero word, the two distances, then start, end and duration
    // for each motor with a zero word between the motors. The comma operator runs the writes from
    // left to right, so their order here is the order in the file.
    void pad(uint32_t flags, float nearD, float farD, float s1, float e1, uint32_t d1, float s2, float e2, uint32_t d2) {
        u32(flags), u32(0), f32(nearD), f32(farD), f32(s1), f32(e1), u32(d1), u32(0), f32(s2), f32(e2), u32(d2);
    }
    // Also eleven words, so pad and camera records share one stride and a record's offset follows
    // from its index alone.
    void camera(uint32_t flags, float nearD, float farD, float ax, float ay, float az, float factor, uint32_t period,
                uint32_t duration, uint32_t fade) {
        u32(flags), u32(0), f32(nearD), f32(farD), f32(ax), f32(ay), f32(az), f32(factor), u32(period), u32(duration),
            u32(fade);
    }
};

Bytes buildBlock() {
    constexpr uint32_t kList = 5 * 16, kRec = 44, kWeaken = rVibration::kWeakenWithDistance;
    // The low byte is the part type, the upper 24 bits the record's offset from the start of the
    // block. Record 2 lies at 80 + 2 * 44 = 168, so word(1, 2) is 0xA801.
    auto word = [](uint32_t type, uint32_t record) { return type | ((kList + kRec * record) << 8); };
    BlockWriter w;
    // The first word of an entry is its pad part, the second its camera part, and 0 means the
    // entry lacks that part. Entry 3 has the type 2, which the request tests expect to be refused.
    const uint32_t entries[5][2] = {{word(1, 0), 0}, {0, word(1, 2)}, {word(1, 1), word(1, 3)}, {word(2, 0), 0},
                                    {0, word(1, 4)}};
    for (const auto& e : entries) {
        w.u32(e[0]);
        w.u32(e[1]);
        w.u32(0);
        w.u32(0);
    }
    // The order has to match the record numbers used in the entries: pads are 0 and 1, cameras 2
    // to 4. The block ends at 80 + 5 * 44 = 300 bytes.
    w.pad(0, 0, 0, 0.5f, 1.0f, 1000, 0.25f, 0.25f, 500);
    w.pad(kWeaken, 100, 300, 1.0f, 1.0f, 2000, 0, 0, 0);
    w.camera(0, 0, 0, 10, 0, 0, 0.5f, 1000, 2000, 500);
    w.camera(kWeaken, 100, 300, 0, 5, 0, 0, 400, 800, 0);
    w.camera(0, 0, 0, 3, 3, 3, 1.0f, 0, 1000, 0);
    return w.b;
}
// A request mask holds the pads in its low half and the viewports from bit 16 up, so 1u << 16
// means viewport 0.
constexpr uint32_t kAllPads = 0xF, kAllViews = 0xFF << 16;

TEST(VibrationFile, TheGoldenFileLoadsItsFieldsAndSavesToTheSameBytes) {
    rVibration r;
    EXPECT_EQ(r.mAttr, 22u);
    ASSERT_TRUE(loadInto(r, golden()));
    EXPECT_EQ(r.mDataSize, 300u);
    EXPECT_EQ(r.mBaseFps, 30.0f);
    EXPECT_EQ(r.mListNum, 5u);
    rVibration::PadRecord p;
    ASSERT_TRUE(r.getPadRecord(0, &p));
    EXPECT_EQ(p.flags, 0u);
    EXPECT_EQ(p.start[0], 0.5f);
    EXPECT_EQ(p.end[0], 1.0f);
    EXPECT_EQ(p.duration[0], 1000u);
    EXPECT_EQ(p.start[1], 0.25f);
    EXPECT_EQ(p.duration[1], 500u);
    EXPECT_FALSE(r.getPadRecord(1, &p));   // camera only
    ASSERT_TRUE(r.getPadRecord(2, &p));
    EXPECT_EQ(p.flags, rVibration::kWeakenWithDistance);
    EXPECT_EQ(p.nearDistance, 100.0f);
    EXPECT_EQ(p.farDistance, 300.0f);
    rVibration::CameraRecord c;
    // Records are asked for by list index, not by their place in the block: entry 1 leads to
    // record 2, the first camera record.
    ASSERT_TRUE(r.getCameraRecord(1, &c));
    EXPECT_EQ(c.amplitude.x, 10.0f);
    EXPECT_EQ(c.targetFactor, 0.5f);
    EXPECT_EQ(c.period, 1000u);
    EXPECT_EQ(c.duration, 2000u);
    EXPECT_EQ(c.fadeLength, 500u);
    // Loading keeps a part type that cannot be played; it is the request that turns it down.
    // Resaving can therefore give back the same bytes.
    EXPECT_EQ(r.getPadWord(3) & 0xFF, 2u);
    EXPECT_EQ(r.getPadWord(5), 0u);   // past the list

    KxPropertyList list;
    r.createPropertyList(&list);
    // The size counts the object itself along with its data block.
    EXPECT_EQ(list.findByName("mResourceSize")->getU32(), 300u + sizeof(rVibration));

    KxMemoryStream out;
    ASSERT_TRUE(r.save(&out));
    ASSERT_EQ(out.tell(), sizeof kGoldenVib);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(out.getBuffer()), static_cast<uint8_t*>(out.getBuffer()) + out.tell()),
              golden());

    // The same records built in code save to the same file.
    rVibration built;
    // Builds the resource without a file, which ties the table layout in buildBlock to the golden
    // bytes: a wrong field order on either side shows up in the final comparison.
    const Bytes block = buildBlock();
    ASSERT_TRUE(built.setData(block.data(), uint32_t(block.size()), 30.0f, 5));
    KxMemoryStream again;
    ASSERT_TRUE(built.save(&again));
    ASSERT_EQ(again.tell(), sizeof kGoldenVib);
    EXPECT_EQ(std::memcmp(again.getBuffer(), kGoldenVib, sizeof kGoldenVib), 0);

    // Unloading clears the data and what describes it, but the attribute set at construction
    // stays, so the object can be loaded again.
    r.unload();
    EXPECT_EQ(r.mpData, nullptr);
    EXPECT_EQ(r.mDataSize, 0u);
    EXPECT_EQ(r.mBaseFps, 0.0f);
    EXPECT_EQ(r.mListNum, 0u);
    EXPECT_EQ(r.mAttr, 22u);
    KxMemoryStream none;
    EXPECT_FALSE(r.save(&none));   // no data
}

// The change is applied to a fresh golden copy, and the flag says whether the result must still
// load.
struct FileCase {
    const char* name;
    std::function<void(Bytes&)> change;
    bool loads;
};

TEST(VibrationFile, DamagedHeadersCountsAndOffsetsAreRefused) {
    const FileCase cases[] = {
        {"another magic", [](Bytes& b) { b[3] = 1; }, false},
        {"another version", [](Bytes& b) { putU32(b, 4, 0x20070515); }, false},
        {"short header", [](Bytes& b) { b.resize(15); }, false},
        {"data past the end", [](Bytes& b) { b.pop_back(); }, false},
        {"data size 0", [](Bytes& b) { putU32(b, 8, 0); }, false},
        {"huge data size", [](Bytes& b) { putU32(b, 8, 0xFFFFFFF0u); }, false},
        {"rate 0", [](Bytes& b) { putU16(b, 12, 0); }, false},
        {"list past the data", [](Bytes& b) { putU16(b, 14, 19); }, false},
        {"pad record past the data", [](Bytes& b) { putU32(b, 16, 1 | (257u << 8)); }, false},
        {"camera record past the data", [](Bytes& b) { putU32(b, 16 + 20, 1 | (0xFFFFFFu << 8)); }, false},
        {"record at the very end", [](Bytes& b) { putU32(b, 16, 1 | (256u << 8)); }, true},
        {"bytes after the data", [](Bytes& b) { b.insert(b.end(), 7, 0xEE); }, true},
        {"shorter data block", [](Bytes& b) { putU32(b, 8, 256 + 44); }, true},
    };
    // The limits are exact. A list of 19 entries needs 304 of the 300 data bytes. A pad record at
    // 257 would end at 301 and is refused, while one at 256 ends at 300 and loads. The camera case
    // edits the second word of entry 1, at 16 + 16 + 4.
    for (const FileCase& c : cases) {
        Bytes b = golden();
        c.change(b);
        rVibration r;
        EXPECT_EQ(loadInto(r, b), c.loads) << c.name;
        // A refused file must leave no data behind, so a later save or request finds an empty
        // resource and not half of one.
        if (!c.loads) {
            EXPECT_EQ(r.mpData, nullptr) << c.name;
        }
    }
    rVibration r;
    EXPECT_FALSE(r.load(nullptr));
}

TEST(VibrationFile, RandomDamageNeitherOverrunsNorAcceptsAFileItCannotPlay) {
    sMain main;
    main.mFps = 30.0f;
    // A fixed seed gives the same sequence on each run, so the round number in a failure message
    // is enough to find the file again.
    std::mt19937 rng(20070514);
    const Bytes base = golden();
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes b = base;
        const int changes = 1 + int(rng() % 4);
        for (int k = 0; k < changes; ++k) {
            // Most damage lands on the header and the list, where the counts and offsets are.
            const size_t at = (rng() % 3) ? rng() % (16 + 80) : rng() % b.size();
            b[at] = uint8_t(rng());
        }
        // One round in eight also cuts the file. The remainder is always shorter than the whole
        // and may be empty.
        if (rng() % 8 == 0) b.resize(rng() % b.size());
        rVibration r;
        if (!loadInto(r, b)) continue;
        ++accepted;
        // Widened to 64 bits so that a huge damaged size cannot wrap and slip under the limit.
        // These bounds come before the playback below, which reads through the counts and offsets.
        ASSERT_LE(uint64_t(r.mDataSize) + 16, b.size()) << round;
        ASSERT_LE(uint64_t(r.mListNum) * 16, r.mDataSize) << round;
        ASSERT_GT(r.mBaseFps, 0.0f) << round;
        // Declared after the resource and so destroyed before it: the entries let go of their
        // references while the resource still exists.
        sVibration vib;
        // Eight is the number of entries that can play at once. The point 150 lies between the
        // golden near and far distances of 100 and 300, so the weighting is exercised as well.
        for (uint32_t i = 0; i < r.mListNum && i < 8; ++i)
            vib.requestVibrationAtPosition(i, 0, {150, 0, 0, 0}, kAllPads | kAllViews, &r);
        // The clock is stepped by hand. The longest golden duration is 2000, so steps of 700 take
        // entries through their course and not just their first frame.
        for (int f = 0; f < 4; ++f) {
            main.mTimer += 700;
            vib.update();
        }
    }
    EXPECT_GT(accepted, 100);   // the damage reached the players, not only the refusals
}

// A loaded resource and a running vibration system on top of the input fixture, whose clock the
// tests step by hand. The first request in a fresh fixture gets identifier 0 and entry 0, which
// many checks rely on.
struct Vib : InputTest {
    std::unique_ptr<rVibration> res;
    std::unique_ptr<sVibration> vib;
    void SetUp() override {
        InputTest::SetUp();
        res.reset(new rVibration);
        ASSERT_TRUE(loadInto(*res, golden()));
        vib.reset(new sVibration);
        vib->update();   // the clock's start
    }
    void TearDown() override {
        // The system goes first because its entries hold references. The resource is deleted
        // directly, not by its count, so one left behind would point at freed memory; the count of
        // 1 is the fixture's own.
        vib.reset();
        EXPECT_EQ(res->getRefCount(), 1);   // every entry let go of it
        res.reset();
        InputTest::TearDown();
    }
    // A frame evaluates the entries at the elapsed time the frame before left.
    void frame(uint64_t ms) {
        advance(ms);
        vib->update();
    }
    // Evaluates at ms past the last evaluation.
    void after(uint64_t ms) {
        frame(ms);
        frame(0);
    }
    const sVibration::PadOutput& pad(uint32_t i) { return vib->getPadOutput(i); }
    const sVibration::ViewportOutput& view(uint32_t v) { return vib->getViewportOutput(v); }
};

TEST_F(Vib, MotorEnvelopesRunFromStartToEndAndThePadPartEndsWhenBothAreDone) {
    ASSERT_EQ(vib->requestVibration(0, 0, 1, res.get()), 0);
    EXPECT_EQ(res->getRefCount(), 2);
    frame(0);
    ASSERT_TRUE(vib->isPadEnabled(0));
    EXPECT_FALSE(vib->isPadEnabled(1));
    EXPECT_FLOAT_EQ(pad(0).level[0], 0.5f);
    EXPECT_FLOAT_EQ(pad(0).level[1], 0.25f);
    // Levels scale to 16 bits and are cut, not rounded: 0.5 * 65535 = 32767.5 gives 32767, and
    // 0.25 * 65535 = 16383.75 gives 16383.
    EXPECT_EQ(vib->getPadLevel1(0, 0), 32767u);
    EXPECT_EQ(vib->getPadLevel2(0, 0), 16383u);
    EXPECT_EQ(vib->getPadLevel1(0, 40000), 40000u);   // the pad's own is larger
    after(500);
    // Half way through the first motor's 1000 units: 0.5 + (1.0 - 0.5) * 0.5 = 0.75.
    EXPECT_FLOAT_EQ(pad(0).level[0], 0.75f);
    EXPECT_FLOAT_EQ(pad(0).level[1], 0.25f);   // at its end: finished, the end level stays
    // Bit 5 marks the second motor as finished. The low bit is still set because the first motor
    // keeps the pad part going.
    EXPECT_EQ(vib->getEntry(0).mState & 0xFF, 0x21u);
    after(500);
    // The frame that reaches the end still puts out the end level. The part is taken down one
    // update later, so the final value is not skipped.
    EXPECT_FLOAT_EQ(pad(0).level[0], 1.0f);
    EXPECT_EQ(vib->getPadVibrationNum(), 1u);
    frame(33);   // both finished: the part and with it the entry end
    EXPECT_FALSE(vib->isPadEnabled(0));
    EXPECT_EQ(vib->getPadVibrationNum(), 0u);
    EXPECT_EQ(res->getRefCount(), 1);
}

TEST_F(Vib, TimeUnitsFollowTheFileRateTheFrameRateAndTheScale) {
    struct Row {
        float fps;
        float scale;
        uint64_t ms;
        uint32_t elapsed;
    } rows[] = {{30.0f, 1.0f, 400, 400}, {60.0f, 1.0f, 400, 200}, {30.0f, 2.0f, 400, 800}, {15.0f, 0.5f, 333, 332}};
    for (const Row& row : rows) {
        // Frees entry 0, so the next request lands there and can be read by index. Identifiers
        // keep counting, which is why the request is checked against 0 with "at least".
        vib->stopAll();
        main->mFps = row.fps;
        vib->mDeltaTimeScale = row.scale;
        ASSERT_GE(vib->requestVibration(0, 0, 1, res.get()), 0);
        frame(row.ms);
        // The scaled time is cut to whole units before the rates apply. In the last row 333 * 0.5
        // = 166.5 becomes 166, and 166 * 30 / 15 = 332, where rounding at the end would give 333.
        EXPECT_EQ(vib->mDeltaTime, uint32_t(float(row.ms) * row.scale)) << row.fps;
        EXPECT_EQ(vib->getEntry(0).mElapsed, row.elapsed) << row.fps;
    }
    // Paused with no single step pending, nothing advances.
    main->mPause = true;
    frame(500);
    EXPECT_EQ(vib->getEntry(0).mElapsed, 332u);
    main->mStepCounter = 1;   // a single step pending
    // The last row's settings still hold: 100 ms scaled by 0.5 is 50, doubled by the rates to 100
    // units.
    frame(100);
    EXPECT_EQ(vib->getEntry(0).mElapsed, 332u + 100u);
}

TEST_F(Vib, TheShakeFollowsTheSineAndFadesOverItsLastUnits) {
    ASSERT_GE(vib->requestVibration(1, 0, 1u << 16, res.get()), 0);
    EXPECT_EQ(vib->getCameraVibrationNum(), 1u);
    EXPECT_EQ(vib->getPadVibrationNum(), 0u);
    struct Row {
        uint64_t at;
        float eye, target;
    } rows[] = {
        {250, 10.0f, 5.0f},     // a quarter period
        {500, 0.0f, 0.0f},      // half
        {1250, 10.0f, 5.0f},    // the second period
        {1750, -5.0f, -2.5f},   // half way through the fade-out: halved
    };
    uint64_t now = 0;
    for (const Row& r : rows) {
        // The step is the distance from the row before, so the rows must be in rising order; a
        // smaller time would wrap the unsigned difference.
        after(r.at - now);
        now = r.at;
        ASSERT_TRUE(vib->isViewportEnabled(0)) << r.at;
        // Traced at 1750 with period 1000 and duration 2000: the sine of 1.75 turns is -1, and the
        // fade covers the last 500 units, of which 250 remain, so -10 * 0.5 = -5. The target moves
        // by the record's factor, half of that.
        EXPECT_NEAR(view(0).eye.x, r.eye, 1e-3) << r.at;
        EXPECT_NEAR(view(0).target.x, r.target, 1e-3) << r.at;
        EXPECT_EQ(view(0).eye.y, 0.0f);
        EXPECT_FALSE(vib->isViewportEnabled(1));
        EXPECT_FALSE(vib->isPadEnabled(0));
    }
    after(250);   // at the duration: zero, finished
    EXPECT_EQ(view(0).eye.x, 0.0f);
    frame(33);
    EXPECT_FALSE(vib->isViewportEnabled(0));
    EXPECT_EQ(vib->getCameraVibrationNum(), 0u);
}

TEST_F(Vib, ARecordlessOrPeriodlessPartAddsNothingAndEnds) {
    // A camera part with period 0 plays its duration without a shake.
    ASSERT_GE(vib->requestVibration(4, 0, 1u << 16, res.get()), 0);
    after(250);
    EXPECT_TRUE(vib->isViewportEnabled(0));
    // The record has an amplitude of 3 on x, so an exact zero shows the sine was left out. The
    // viewport stays enabled because the part is still playing.
    EXPECT_EQ(view(0).eye.x, 0.0f);
    vib->stopAll();
    // An entry whose second motor has duration 0: finished at once, contributing nothing.
    ASSERT_GE(vib->requestVibration(2, 0, 1, res.get()), 0);
    frame(0);
    // The second motor is done on the first evaluation while the first still runs, so the entry
    // stays alive.
    EXPECT_EQ(vib->getEntry(0).mState & 0xF0, 0x20u);
    EXPECT_EQ(pad(0).level[1], 0.0f);
    EXPECT_FLOAT_EQ(pad(0).level[0], 1.0f);
}

struct RequestCase {
    const char* name;
    uint32_t list;
    bool withResource;
};

TEST_F(Vib, RefusedRequestsReturnMinusOneAndChangeNothing) {
    const RequestCase cases[] = {
        {"no resource and no default", 0, false},
        {"index at the list's end", 5, true},
        {"index far past", 0x7FFFFFFF, true},
        {"a part type that does not exist", 3, true},
    };
    for (const RequestCase& c : cases) {
        // Both ways of asking share the refusals, so each case goes through both.
        EXPECT_EQ(vib->requestVibration(c.list, 0, 1, c.withResource ? res.get() : nullptr), -1) << c.name;
        EXPECT_EQ(vib->requestVibrationAtPosition(c.list, 0, {0, 0, 0, 0}, 1, c.withResource ? res.get() : nullptr),
                  -1)
            << c.name;
    }
    // The counter holds the next identifier. A refused request neither uses one up nor keeps a
    // reference or an entry.
    EXPECT_EQ(vib->mVibrationId, 0u);
    EXPECT_EQ(res->getRefCount(), 1);
    // The default resource stands in for a null one.
    vib->setVibration(res.get());
    EXPECT_EQ(vib->requestVibration(0, 0, 1, nullptr), 0);
    EXPECT_EQ(vib->getEntry(0).mpResource, res.get());
    vib->reset();
}

TEST_F(Vib, EightPlayAtOnceTheNinthIsDroppedAndIdentifiersWrapAt31Bits) {
    for (int i = 0; i < 8; ++i) EXPECT_EQ(vib->requestVibration(0, 0, 1, res.get()), i);
    // Entries are shared between pads and viewports: a camera request finds no room although pad
    // parts fill all eight. A dropped request does not push out a playing one, whatever it asks
    // for.
    EXPECT_EQ(vib->requestVibration(1, 0, 1u << 16, res.get()), -1);
    EXPECT_EQ(vib->mVibrationId, 8u);
    EXPECT_EQ(res->getRefCount(), 9);
    vib->stopVibration(3);
    // No playing entry has the identifier -1, so the result of a refused request can be passed on
    // without a check. The count falls by one for the two calls.
    vib->stopVibration(-1);
    EXPECT_EQ(vib->getPadVibrationNum(), 7u);
    // Placed at the last identifier to reach the wrap. Staying within 31 bits keeps results
    // non-negative, so -1 remains free to mean refusal.
    vib->mVibrationId = 0x7FFFFFFF;
    EXPECT_EQ(vib->requestVibration(0, 0, 1, res.get()), 0x7FFFFFFF);   // into the freed entry
    EXPECT_EQ(vib->getEntry(3).mId, 0x7FFFFFFFu);
    EXPECT_EQ(vib->mVibrationId, 0u);
    vib->stopAll();
    EXPECT_EQ(vib->getPadVibrationNum(), 0u);
    // The 0 comes from the wrap above and not from stopAll, which leaves the counter alone.
    // Identifiers can therefore repeat in a long run.
    EXPECT_EQ(vib->requestVibration(0, 0, 1, res.get()), 0);
}

TEST_F(Vib, PadsFollowTheTopPadPriorityAndViewportsTheTopCameraPriority) {
    ASSERT_GE(vib->requestVibration(0, 2, 0x3, res.get()), 0);   // pads 0 and 1
    ASSERT_GE(vib->requestVibration(0, 5, 0x2, res.get()), 0);   // pad 1
    ASSERT_GE(vib->requestVibration(1, 1, 1u << 16, res.get()), 0);   // viewport 0
    ASSERT_GE(vib->requestVibration(1, 3, 1u << 17, res.get()), 0);   // viewport 1
    after(250);
    // The top priority is found over the pads together and not for each one: the entry with 5
    // feeds pad 1 alone, yet it also silences pad 0, which the entry with 2 asked for. Viewports
    // have a top of their own, here 3.
    EXPECT_FALSE(vib->isPadEnabled(0));
    EXPECT_TRUE(vib->isPadEnabled(1));
    EXPECT_FALSE(vib->isViewportEnabled(0));
    EXPECT_TRUE(vib->isViewportEnabled(1));
    // The loud pad entry ends: the quieter one takes the pads on the same frame.
    vib->stopVibration(1);
    // Stopping changes the entries; it takes an update to work out the outputs again. No time
    // needs to pass for that.
    frame(0);
    EXPECT_TRUE(vib->isPadEnabled(0));
    EXPECT_TRUE(vib->isPadEnabled(1));
    // Entries of one priority add up on a viewport and take the maximum on a pad.
    vib->stopAll();
    ASSERT_GE(vib->requestVibration(1, 0, 1u << 16, res.get()), 0);
    ASSERT_GE(vib->requestVibration(1, 0, 1u << 16, res.get()), 0);
    ASSERT_GE(vib->requestVibration(0, 0, 1, res.get()), 0);
    ASSERT_GE(vib->requestVibration(0, 0, 1, res.get()), 0);
    after(250);
    EXPECT_NEAR(view(0).eye.x, 20.0f, 1e-3);
    // Both pad entries stand at 0.5 + 0.5 * 0.25 = 0.625 and the pad shows one of them, where a
    // sum would be 1.25. The two shakes of 10 do add up to 20.
    EXPECT_FLOAT_EQ(pad(0).level[0], 0.625f);
}

TEST_F(Vib, DistanceWeakensLinearlyBetweenNearAndFar) {
    sCamera cams;
    uFreeCamera eye;
    eye.mCameraPos = {0, 0, 0, 0};
    cams.setViewportCamera(0, &eye);
    struct Row {
        float x, weight;
    } rows[] = {{0, 1}, {100, 1}, {150, 0.75f}, {200, 0.5f}, {300, 0}, {1000, 0}};
    // Between near 100 and far 300 the weight is (300 - x) / 200, so 150 gives 0.75. Outside it is
    // held at 1 and 0.
    for (const Row& r : rows) {
        vib->stopAll();
        ASSERT_GE(vib->requestVibrationAtPosition(2, 0, {0, r.x, 0, 0}, 1 | (1u << 16), res.get()), 0);
        const sVibration::Entry& e = vib->getEntry(0);
        // Weights are already set when the request returns, before an update has run, so the first
        // frame does not play at full strength from afar.
        EXPECT_FLOAT_EQ(e.mPadWeight[0], r.weight) << r.x;
        EXPECT_FLOAT_EQ(e.mViewportWeight[0], r.weight) << r.x;
        EXPECT_EQ(e.mPosMode, sVibration::POS_POINT);
        after(100);   // a quarter of the camera's period: amplitude 5 on y
        EXPECT_FLOAT_EQ(pad(0).level[0], r.weight) << r.x;
        EXPECT_NEAR(view(0).eye.y, 5.0f * r.weight, 1e-3) << r.x;
    }
    // An unweakened record ignores the distance.
    vib->stopAll();
    ASSERT_GE(vib->requestVibrationAtPosition(0, 0, {0, 5000, 0, 0}, 1, res.get()), 0);
    EXPECT_EQ(vib->getEntry(0).mPadWeight[0], 1.0f);
    // A pad observes through the camera of its viewport; without one, from the origin.
    vib->stopAll();
    uFreeCamera far;
    far.mCameraPos = {0, 400, 0, 0};
    cams.setViewportCamera(1, &far);
    // Has to come before the request, which takes the pad's weight through this mapping. Viewport
    // 2 has no camera, so pad 1 falls back to the origin.
    vib->setPadViewportNo(0, 1);
    vib->setPadViewportNo(1, 2);
    ASSERT_GE(vib->requestVibrationAtPosition(2, 0, {0, 200, 0, 0}, 0x3, res.get()), 0);
    EXPECT_FLOAT_EQ(vib->getEntry(0).mPadWeight[0], 0.5f);   // 200 from the far camera
    EXPECT_FLOAT_EQ(vib->getEntry(0).mPadWeight[1], 0.5f);   // 200 from the origin
    // Moving the observer while paused still changes the weight.
    main->mPause = true;
    far.mCameraPos = {0, 350, 0, 0};
    frame(100);
    // The distance is now 350 - 200 = 150. Weights are worked out again even though the elapsed
    // time stands still.
    EXPECT_FLOAT_EQ(vib->getEntry(0).mPadWeight[0], 0.75f);
    EXPECT_EQ(vib->getEntry(0).mElapsed, 0u);
}

TEST_F(Vib, AUnitVibrationFollowsItsJointUntilTheUnitDiesThenStays) {
    sCamera cams;
    uFreeCamera eye;
    eye.mCameraPos = {0, 0, 0, 0};
    cams.setViewportCamera(0, &eye);
    uCoord unit;
    unit.mWorldMatrix.setIdentity();
    unit.mWorldMatrix.m[3][1] = 200.0f;
    // With joint -1 the position comes from the unit's own world matrix, whose translation row is
    // moved below.
    ASSERT_GE(vib->requestVibrationOnUnit(2, 0, &unit, -1, 1, res.get()), 0);
    EXPECT_EQ(vib->getEntry(0).mPosMode, sVibration::POS_UNIT);
    EXPECT_FLOAT_EQ(vib->getEntry(0).mPadWeight[0], 0.5f);
    unit.mWorldMatrix.m[3][1] = 150.0f;
    frame(33);
    EXPECT_FLOAT_EQ(vib->getEntry(0).mPadWeight[0], 0.75f);
    unit.setBeFlag(cUnit::BE_KILL);
    // The update that sees the state drops the unit and turns the entry into a fixed point at the
    // last position. Until such an update has run, the entry still refers to the unit.
    frame(33);
    EXPECT_EQ(vib->getEntry(0).mPosMode, sVibration::POS_POINT);
    EXPECT_EQ(vib->getEntry(0).mpUnit, nullptr);
    EXPECT_EQ(vib->getEntry(0).mPos.y, 150.0f);
    // Moving the dead unit to the origin would raise the weight to 1 if it were still followed; it
    // has to stay at 0.75.
    unit.mWorldMatrix.m[3][1] = 0.0f;
    frame(33);
    EXPECT_FLOAT_EQ(vib->getEntry(0).mPadWeight[0], 0.75f);
    // A unit that is not alive fails the request and leaves its entry free.
    vib->stopAll();
    // The failure comes without a side effect: no entry stays occupied and the resource keeps its
    // single reference, so a caller may retry each frame.
    for (uint32_t state : {cUnit::BE_NONE, cUnit::BE_KILL, cUnit::BE_DEAD}) {
        unit.setBeFlag(state);
        EXPECT_EQ(vib->requestVibrationOnUnit(2, 0, &unit, -1, 1, res.get()), -1) << state;
        EXPECT_EQ(vib->requestVibrationOnUnit(2, 0, nullptr, -1, 1, res.get()), -1);
        EXPECT_EQ(vib->getPadVibrationNum(), 0u);
        EXPECT_EQ(res->getRefCount(), 1);
    }
}

TEST_F(Vib, FinishFadesEveryPlayingEntryOnceOverItsSecondsInUnits) {
    ASSERT_GE(vib->requestVibration(0, 0, 1, res.get()), 0);
    frame(0);
    frame(100);
    vib->finishAll(0.001f);   // too short: nothing
    EXPECT_EQ(vib->getEntry(0).mState & 0xF000, 0u);
    vib->finishAll(0.5f);
    EXPECT_EQ(vib->getEntry(0).mFadeLength, 500u);
    frame(100);   // f = (500 - 100) / 500 at t = 100
    // The envelope is read at t = 100, where the first motor stands at 0.55. The fade counts the
    // current frame's 100 units at once, while the elapsed time lags one frame behind, so the
    // factor is already 0.8.
    EXPECT_FLOAT_EQ(pad(0).level[0], 0.8f * 0.55f);
    EXPECT_FLOAT_EQ(pad(0).level[1], 0.8f * 0.25f);
    // A second call must not restart or shorten a running fade; otherwise calling it each frame
    // would keep the entry from ever ending as asked.
    vib->finishAll(0.2f);   // already fading
    EXPECT_EQ(vib->getEntry(0).mFadeLength, 500u);
    // A request after the Finish plays unfaded.
    ASSERT_GE(vib->requestVibration(1, 0, 1u << 16, res.get()), 0);
    EXPECT_EQ(vib->getEntry(1).mState & 0xF000, 0u);
    // Brings the fade to 400 of its 500 units, so the entry is still there; the next 100 units use
    // it up.
    frame(300);
    EXPECT_EQ(vib->getPadVibrationNum(), 1u);
    frame(100);   // the fade has run out
    EXPECT_EQ(vib->getPadVibrationNum(), 0u);
    EXPECT_FALSE(vib->isPadEnabled(0));
    EXPECT_EQ(vib->getCameraVibrationNum(), 1u);
    // Long fades are held in 16 bits.
    vib->finishAll(100.0f);
    // At these rates 100 seconds are 100000 units, more than 16 bits hold. The length is held at
    // the limit instead of wrapping to 34464.
    EXPECT_EQ(vib->getEntry(1).mFadeLength, 65535u);
}

// Returns the view by value so that an expected matrix can be written inside a call.
matrix44 lookAt(const vector3& eye, const vector3& at, const vector3& up) {
    matrix44 m;
    m.setLookAtRH(eye, at, up);
    return m;
}

void expectMatrixNear(const matrix44& a, const matrix44& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-4) << r << "," << c;
}

TEST_F(Vib, TheCameraSystemShakesAViewportOnlyWhileAnEntryFeedsIt) {
    sCamera cams;
    uFreeCamera cam;
    cam.mCameraPos = {0, 0, 0, 0};
    cam.mTargetPos = {0, 0, -100, 0};
    cams.setViewportCamera(0, &cam);
    // The unshaken view is kept from the start; the last check compares with it to show that no
    // offset is left in the camera or the viewport.
    matrix44 own;
    cam.getViewMatrix(own);
    ASSERT_GE(vib->requestVibration(1, 0, 1u << 16, res.get()), 0);
    after(250);
    // Shaken along the camera's own axes: right by 10, the target by half of it.
    matrix44 shaken;
    vib->getShakenView(shaken, 0, &cam);
    // The camera looks down -z, so its right is +x. The eye moves by 10 and the target by 5, which
    // turns the view slightly as well as shifting it.
    expectMatrixNear(shaken, lookAt({10, 0, 0, 0}, {5, 0, -100, 0}, cam.mCameraUp));
    // The viewport's matrix has to match the direct call, so the camera system adds the shake once
    // and in the same way.
    cams.update();
    expectMatrixNear(cams.getViewport(0).mView, shaken);
    // A turned camera shakes along its turned axes.
    uFreeCamera side;
    side.mCameraPos = {0, 0, 0, 0};
    side.mTargetPos = {100, 0, 0, 0};
    // This camera is bound to no viewport: the offsets come from viewport 0, the axes from the
    // camera passed in. Looking along +x, its right is +z.
    vib->getShakenView(shaken, 0, &side);
    expectMatrixNear(shaken, lookAt({0, 0, 10, 0}, {100, 0, 5, 0}, side.mCameraUp));
    after(1750);   // to the duration
    frame(33);     // the entry ends
    ASSERT_FALSE(vib->isViewportEnabled(0));
    cams.update();
    expectMatrixNear(cams.getViewport(0).mView, own);
}

TEST_F(Vib, PadsAddTheVibrationToTheirOwnMotors) {
    in::setXInputUser(0, true);
    sPad pads;
    // A first update before the vibration starts; the motor calls it may make are cleared so that
    // the checks see later ones.
    pads.update();
    in::clearMotorCalls();
    ASSERT_GE(vib->requestVibration(0, 0, 1, res.get()), 0);
    // The levels have to be worked out before the pads update, since the pads read the finished
    // outputs.
    frame(0);
    advance(33);
    pads.update();
    ASSERT_FALSE(in::motorCalls().empty());
    EXPECT_EQ(in::motorCalls().back().left, 32767);
    EXPECT_EQ(in::motorCalls().back().right, 16383);
    // A pad whose own envelope is stronger keeps it.
    pads.mPad[0].mSlots[1][0] = {1, 100000, 0x9000u << 8, 0};
    pads.update();
    EXPECT_EQ(in::motorCalls().back().left, 32767);
    // The motors are decided one by one: 0x9000 is 36864 and beats 16383 on the right, while the
    // left keeps the vibration's 32767.
    EXPECT_EQ(in::motorCalls().back().right, 0x9000);
}

TEST_F(Vib, ResetReleasesEverythingAndThePropertiesDriveRequests) {
    KxPropertyList list;
    vib->createPropertyList(&list);
    std::vector<std::string> names;
    // Starts at the first node of this class, so entries in front of it do not matter, and follows
    // the links in the order of adding. A null name becomes an empty string, which stands for a
    // group end in the expected list.
    for (KxPropertyNode* n = list.findByName("System Parameter"); n; n = n->mpNewer) names.push_back(n->mName ? n->mName : "");
    const std::vector<std::string> expect = {
        "System Parameter", "mpVibration", "mVibrationId", "mPadVibrationNum", "mCameraVibrationNum", "mDeltaTime",
        "mDeltaTimeScale", "",  "mPadViewportNo", "Request Parameter", "mVibReqType", "mVibListNo", "mVibPriority",
        "mVibPad", "mVibCamera", "mVibPos", "mpVibUnit", "mVibUnitParentNo", "mVibFinishTime", "", "Request", "Stop",
        "Finish"};
    EXPECT_EQ(names, expect);
    EXPECT_EQ(vib->mVibPad, 1u);
    EXPECT_EQ(vib->mVibCamera, 1u);

    list.findByName("Request")->fireEvent();   // no default resource: nothing
    EXPECT_EQ(vib->mVibrationId, 0u);
    // Setting the default through its property takes a reference, just as setVibration does, and
    // reset has to give it back.
    list.findByName("mpVibration")->setPointer(res.get());
    EXPECT_EQ(res->getRefCount(), 2);
    // The request parameters are plain members, read when the event fires, so they are filled in
    // first. The camera mask is not shifted here: 0x4 is viewport 2, where a direct request would
    // use 1u << 18.
    vib->mVibReqType = sVibration::REQ_POSITION;
    vib->mVibListNo = 2;
    vib->mVibPriority = 4;
    vib->mVibPad = 0x2;
    vib->mVibCamera = 0x4;
    vib->mVibPos = {0, 150, 0, 0};
    list.findByName("Request")->fireEvent();
    const sVibration::Entry& e = vib->getEntry(0);
    EXPECT_EQ(e.mPriority, 4u);
    EXPECT_EQ(e.mPadMask, 0x2);
    EXPECT_EQ(e.mViewportMask, 0x4);
    EXPECT_EQ(e.mPosMode, sVibration::POS_POINT);
    EXPECT_EQ(e.mPos.y, 150.0f);
    EXPECT_FLOAT_EQ(e.mPadWeight[1], 0.75f);   // no camera: from the origin
    EXPECT_EQ(list.findByName("mPadVibrationNum")->getU32(), 1u);
    EXPECT_EQ(list.findByName("mCameraVibrationNum")->getU32(), 1u);
    vib->mVibFinishTime = 0.25f;
    list.findByName("Finish")->fireEvent();
    EXPECT_EQ(e.mFadeLength, 250u);
    list.findByName("Stop")->fireEvent();
    EXPECT_EQ(vib->getPadVibrationNum(), 0u);

    ASSERT_GE(vib->requestVibration(1, 0, 1u << 16, res.get()), 0);
    frame(0);
    ASSERT_TRUE(vib->isViewportEnabled(0));
    vib->reset();
    EXPECT_EQ(vib->mpVibration, nullptr);
    EXPECT_EQ(vib->mVibrationId, 0u);
    EXPECT_EQ(vib->getCameraVibrationNum(), 0u);
    // Reset clears the outputs too, without waiting for an update, so a viewport does not keep the
    // shake of an entry that is gone.
    EXPECT_FALSE(vib->isViewportEnabled(0));
    EXPECT_EQ(res->getRefCount(), 1);
    // Destruction lets go of the default and the playing entries.
    vib->setVibration(res.get());
    ASSERT_GE(vib->requestVibration(0, 0, 1, nullptr), 0);
    // Three holders: the fixture, the default and the playing entry, even though the request named
    // no resource.
    EXPECT_EQ(res->getRefCount(), 3);
    vib.reset();
    EXPECT_EQ(IVibration(), nullptr);
    EXPECT_EQ(res->getRefCount(), 1);
    vib.reset(new sVibration);
}

TEST_F(Vib, ThePadsViewportWrapsWithinTheEightViewports) {
    struct Row {
        uint32_t old, written, stored;
    } rows[] = {{0, 3, 3}, {0, 8, 7}, {7, 8, 0}, {3, 0xFFFFFFFF, 0}, {0, 0xFFFFFFFF, 7}};
    for (const Row& r : rows) {
        // Written straight to the member because the outcome of a bad value depends on the stored
        // one. In these rows a value past 7 turns a stored 0 into 7 and a stored 3 or 7 into 0, so
        // stepping down from 0 or up from 7 goes round.
        vib->mPadViewportNo[2] = r.old;
        vib->setPadViewportNo(2, r.written);
        EXPECT_EQ(vib->getPadViewportNo(2), r.stored) << r.old << " " << r.written;
    }
}

} // namespace
