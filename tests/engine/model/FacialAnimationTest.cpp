// Facial curves: segment values against an independent script, the key
// search, the loader's refusals, the writer's bytes against the resource's
// own save, and mutated files loading or refused cleanly.
#include "content/FacialWriter.h"
#include "engine/core/KxStream.h"
#include "engine/model/motion/rFacialAnimation.h"
#include "tests/support/Mutations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace {

// One row is one curve segment between two keys. F, V, out0, leave0 and hout go to the first key,
// G, W, in1, arrive1 and hin to the second; def is the track's default, and expected is the value
// at frame.
struct FcaGoldenRow {
    uint32_t kind;
    int32_t F, G;
    float V, W, out0, in1, leave0, arrive1, hout, hin, def, frame;
    double expected;
};
const FcaGoldenRow kFcaGolden[] = {
#include "tests/engine/model/facial_curves_golden.inc"
};

// The stream wants a non-const pointer, hence the cast; it is opened for reading only. The file
// needs to live just as long as the call.
bool fcaLoads(rFacialAnimation& r, const std::vector<uint8_t>& file) {
    KxMemoryStream s(const_cast<uint8_t*>(file.data()), uint32_t(file.size()), KxMemoryStream::FLAG_READ);
    return r.load(&s);
}

// Every key gets half its frame as its value, so expected results can be worked out by hand: frame
// 10 holds 5 and frame 20 holds 10.
content::FcaTrack fcaTrack(std::initializer_list<int32_t> frames, float def = 0.0f) {
    content::FcaTrack t;
    t.defaultValue = def;
    for (int32_t f : frames) {
        content::FcaKey k;
        k.frame = f;
        k.value = float(f) * 0.5f;
        t.keys.push_back(k);
    }
    return t;
}

// Tracks of every kind, an empty one and eye joints: the seed of the
// refusal and mutation tests.
content::FcaAnimation fcaSample() {
    content::FcaAnimation a;
    a.frameNum = 60;
    a.eyeJoint[0] = 12;
    a.eyeJoint[1] = 13;
    a.tracks.push_back(fcaTrack({0, 10, 20}, 0.5f));
    a.tracks.push_back(fcaTrack({}, -2.0f));
    content::FcaTrack mixed = fcaTrack({0, 4, 9, 15, 30});
    // Five keys take the kinds 0 to 4 in turn, so each kind shapes or ends a segment of this
    // track.
    for (size_t i = 0; i < mixed.keys.size(); ++i) mixed.keys[i].kind = uint32_t(i);
    mixed.keys[3].outFrame = 2.0f;
    mixed.keys[4].inFrame = -3.0f;
    mixed.keys[4].leaveValue = 1.0f;
    a.tracks.push_back(mixed);
    // Must stay the last track and keep exactly two keys: the refusal test finds its key count by
    // stepping back from the end of the file.
    a.tracks.push_back(fcaTrack({-5, 5}, 1.0f));
    return a;
}

TEST(FacialAnimation, SegmentsMatchTheScript) {
    content::FcaAnimation a;
    // Each row becomes a track of its own in one animation, so a single load covers the table and
    // track i answers for row i.
    for (const FcaGoldenRow& r : kFcaGolden) {
        content::FcaTrack t;
        t.defaultValue = r.def;
        content::FcaKey k0, k1;
        k0.frame = r.F, k0.kind = r.kind, k0.value = r.V, k0.outSlope = r.out0, k0.leaveValue = r.leave0;
        k0.outFrame = r.hout;
        // The segment takes its shape from the first key, so the second one's kind stays at 2 for
        // all rows.
        k1.frame = r.G, k1.kind = 2, k1.value = r.W, k1.inSlope = r.in1, k1.arriveValue = r.arrive1;
        k1.inFrame = r.hin;
        // Values a key keeps for the other side of it must not leak in.
        k0.inSlope = k0.arriveValue = k0.inFrame = 77.0f;
        k1.outSlope = k1.leaveValue = k1.outFrame = -77.0f;
        t.keys = {k0, k1};
        a.tracks.push_back(t);
    }
    rFacialAnimation r;
    ASSERT_TRUE(fcaLoads(r, content::writeFca(a)));
    ASSERT_EQ(r.getTrackNum(), std::size(kFcaGolden));
    for (uint32_t i = 0; i < r.getTrackNum(); ++i) {
        const FcaGoldenRow& g = kFcaGolden[i];
        // The tolerance grows with the largest input, as float error does: for 100 it is 0.002.
        // The added 1e-9 keeps a row of zeros from demanding an exact match.
        const float mag = std::max({std::fabs(g.V), std::fabs(g.W), std::fabs(g.out0), std::fabs(g.in1),
                                    std::fabs(g.leave0), std::fabs(g.arrive1), std::fabs(g.def)});
        EXPECT_NEAR(r.evaluateAt(i, g.frame, 0), g.expected, 2e-5 * mag + 1e-9)
            << "row " << i << " kind " << g.kind << " frame " << g.frame;
    }
}

TEST(FacialAnimation, KeySearchFromTheHint) {
    content::FcaAnimation a;
    a.tracks.push_back(fcaTrack({0, 10, 20}));
    a.tracks.push_back(fcaTrack({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    a.tracks.push_back(fcaTrack({}));
    rFacialAnimation r;
    ASSERT_TRUE(fcaLoads(r, content::writeFca(a)));
    // The answer is the last key at or before the frame: with keys at 0, 10 and 20, frame 9.5
    // gives key 0 and frame 10 gives key 1. The hint is only where the search starts and must not
    // change the result. 0 also comes back for a frame before the first key, an empty track and a
    // missing one, so it does not prove that a key exists.
    const struct {
        uint32_t track;
        float frame;
        uint32_t hint, expected;
    } cases[] = {
        {0, 15, 0, 1},   {0, 25, 0, 2},    {0, -5, 0, 0},   {0, 10, 0, 1},  {0, 9.5f, 0, 0},
        {1, 2.5f, 0, 2}, {1, 6.5f, 0, 6},  {1, 6.5f, 5, 6}, {1, 3.0f, 4, 3},  // the hint's key is above: the one before it
        {1, 11, 0, 11},  {1, 50, 9, 11},   {1, 9.5f, 8, 9}, {1, 0.5f, 0, 0}, {1, -1, 0, 0},
        {2, 3, 0, 0},    {7, 3, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.findKey(c.track, c.frame, c.hint), c.expected)
            << "track " << c.track << " frame " << c.frame << " hint " << c.hint;
    EXPECT_NE(r.getKey(0, 2), nullptr);
    EXPECT_EQ(r.getKey(0, 3), nullptr);
    EXPECT_EQ(r.getKey(2, 0), nullptr);
    EXPECT_EQ(r.getKey(9, 0), nullptr);
}

TEST(FacialAnimation, EndsAndEmptyTracks) {
    content::FcaAnimation a = fcaSample();
    rFacialAnimation r;
    ASSERT_TRUE(fcaLoads(r, content::writeFca(a)));
    EXPECT_EQ(r.getFrameNum(), 60u);
    EXPECT_EQ(r.getEyeJoint(0), 12);
    EXPECT_EQ(r.getEyeJoint(1), 13);
    EXPECT_FALSE(r.isEyeOff());
    EXPECT_EQ(r.evaluateAt(0, 25.0f, 2), 10.0f);   // past the last key: its value
    // Halfway between 5 at frame 10 and 10 at frame 20.
    EXPECT_EQ(r.evaluateAt(0, 15.0f, 1), 7.5f);
    EXPECT_EQ(r.evaluateAt(1, 3.0f, 0), -2.0f);    // no keys: the default
    // findKey() gives 0 for a track without keys, and evaluateAt() must accept that index although
    // there is no key 0.
    EXPECT_EQ(r.evaluateAt(1, 3.0f, r.findKey(1, 3.0f, 0)), -2.0f);
    EXPECT_EQ(r.evaluateAt(2, 2.0f, 0), 0.0f);     // kind 0: the default
    EXPECT_EQ(r.evaluateAt(9, 2.0f, 0), 0.0f);     // no such track
    a.eyeOff = true;
    ASSERT_TRUE(fcaLoads(r, content::writeFca(a)));
    EXPECT_TRUE(r.isEyeOff());
    rFacialAnimation fresh;
    // A new object starts with 100 frames, while one whose load was refused reports 0.
    EXPECT_EQ(fresh.getFrameNum(), 100u);
    EXPECT_EQ(fresh.getTrackNum(), 0u);
}

// The writer and the resource's own save give the same bytes.
TEST(FacialAnimation, TheWriterAndTheSaveAgree) {
    const std::vector<uint8_t> file = content::writeFca(fcaSample());
    rFacialAnimation r;
    ASSERT_TRUE(fcaLoads(r, file));
    KxMemoryStream out;
    ASSERT_TRUE(r.save(&out));
    // The sizes must agree first, since the comparison below reads file.size() bytes from the
    // saved buffer.
    ASSERT_EQ(out.tell(), file.size());
    EXPECT_EQ(std::memcmp(out.getBuffer(), file.data(), file.size()), 0);
}

TEST(FacialAnimation, TheLoaderRefusesWhatTheFileDoesNotHold) {
    const std::vector<uint8_t> good = content::writeFca(fcaSample());
    // Gives a copy of the good file with the four bytes at an offset replaced, so each case
    // differs in a single field.
    auto with = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    // The header takes 60 bytes; each track then has its key count, its default and 36 bytes a
    // key. So good.size() - 8 - 2 * 36 is the last track's count, and 3 there asks for one key
    // more than the file has. The huge counts overflow 32-bit sizes: 0x10000000 * 36 wraps to
    // 0x40000000.
    const struct {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 59)},
        {"magic", with(0, 0x00414347u)},
        {"version", with(4, 0x77CEF6CDu)},
        {"track count", with(8, 5)},
        {"huge track count", with(8, 0x40000000u)},
        {"last key count", with(good.size() - 8 - 2 * 36, 3)},
        {"huge key count", with(60, 0x10000000u)},
        {"cut in a key", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"cut before a track's default", std::vector<uint8_t>(good.begin(), good.begin() + 64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rFacialAnimation r;
        // A good load comes first, so that the checks below prove the refusal cleared old content
        // and did not merely find an empty object.
        ASSERT_TRUE(fcaLoads(r, good));
        EXPECT_FALSE(fcaLoads(r, c.file));
        EXPECT_EQ(r.getTrackNum(), 0u);
        EXPECT_EQ(r.mHeader.mMagic, 0u);
        EXPECT_EQ(r.mHeader.mFrameNum, 0u);
        EXPECT_EQ(r.evaluateAt(0, 1.0f, 0), 0.0f);
    }
}

TEST(FacialAnimation, MutatedFilesLoadOrAreRefusedCleanly) {
    const std::vector<uint8_t> seed = content::writeFca(fcaSample());
    std::mt19937 rng(4357);
    int loaded = 0, refused = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> m = seed;
        mutateBytes(m, rng);
        rFacialAnimation r;
        if (!fcaLoads(r, m)) {
            ++refused;
            EXPECT_EQ(r.getTrackNum(), 0u);
            continue;
        }
        ++loaded;
        for (uint32_t t = 0; t < r.getTrackNum(); ++t) {
            uint32_t at = 0;
            // The frames lie before, within and after the sample's keys, which run from -5 to 30.
            for (float f : {-10.0f, 0.0f, 7.5f, 100.0f}) {
                at = r.findKey(t, f, 0);
                // 0 is allowed on its own because a track without keys has no index below its key
                // count.
                EXPECT_TRUE(at == 0 || at < r.getKeyNum(t));
                (void)r.evaluateAt(t, f, at);
            }
        }
        KxMemoryStream out;
        // Whatever the loader accepts must also be in a state that can be saved.
        EXPECT_TRUE(r.save(&out));
    }
    // Both outcomes must be common, or the checks of one branch would hardly be exercised.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);
}

} // namespace
