/*
 * Checks the weighted random tables: sw::writeSrd turns entries into bytes, loadBytes loads them,
 * and rSoundRandom::pick draws from the result. pick takes its numbers from the global gRandom and
 * can leave its result in an entry's last field, so both the generator and the loaded table carry
 * state from one draw to the next. The tests that draw keep a copy of gRandom and put it back
 * afterwards.
 */
#include "content/SoundWriter.h"
#include "engine/collision/KxRandom.h"
#include "engine/sound/rSoundRandom.h"
#include "tests/engine/sound/SoundTestSupport.h"

#include <map>

using namespace soundtest;
namespace sw = nSoundWriter;

namespace {

// last stands for a pick made before the table was written, so a case can rule out a choice on the
// very first draw. choices must not be longer than the entry's arrays, which are filled by index.
sw::SrdEntry entry(uint32_t id, std::vector<std::pair<uint32_t, uint32_t>> choices, uint8_t repeat, uint32_t last = 0) {
    sw::SrdEntry e;
    e.id = id;
    for (size_t i = 0; i < choices.size(); ++i) {
        e.choice[i] = choices[i].first;
        e.weight[i] = choices[i].second;
    }
    e.repeat = repeat;
    e.last = last;
    return e;
}

struct SoundRandomDraw : testing::Test {
    KxRandom saved;
    void SetUp() override {
        saved = gRandom;
        // The fixed seed gives the same draws on every run, so the counted shares below cannot
        // fail by chance.
        gRandom.setSeed(1234);
    }
    void TearDown() override { gRandom = saved; }
};

} // namespace

TEST_F(SoundRandomDraw, DrawsFollowWeightsAndTheRepeatFlag) {
    rSoundRandom t;
    ASSERT_TRUE(loadBytes(t, sw::writeSrd({
                                 entry(0, {{11, 100}}, 1),
                                 entry(1, {{20, 50}, {21, 50}}, 0),
                                 entry(2, {{30, 0}, {31, 25}, {32, 75}, {33, 40}}, 1),
                                 entry(5, {{40, 100}, {41, 100}}, 1),   // past the sum of 100: never
                             })));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(rSoundRandom::pick(&t, 0), 11);
    // Repeats forbidden: strictly alternating.
    int32_t prev = rSoundRandom::pick(&t, 1);
    for (int i = 0; i < 50; ++i) {
        const int32_t now = rSoundRandom::pick(&t, 1);
        EXPECT_TRUE(now == 20 || now == 21);
        EXPECT_NE(now, prev);
        prev = now;
    }
    EXPECT_EQ(t.findEntry(1)->last, uint32_t(prev));
    std::map<int32_t, int> seen;
    for (int i = 0; i < 4000; ++i) ++seen[rSoundRandom::pick(&t, 2)];
    EXPECT_EQ(seen.count(30), 0u);   // weight 0
    EXPECT_EQ(seen.count(33), 0u);   // after the sum reached 100
    // Weight 25 of 100 over 4000 draws gives 1000, and 75 gives 3000. The standard deviation is
    // about 27, so 150 leaves ample room.
    EXPECT_NEAR(seen[31], 1000, 150);
    EXPECT_NEAR(seen[32], 3000, 150);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(rSoundRandom::pick(&t, 5), 40);
    // Id 3 lies below the highest id, 5, but has no entry; 70000 lies beyond it and does not fit
    // 16 bits.
    EXPECT_EQ(rSoundRandom::pick(&t, 3), -1);
    EXPECT_EQ(rSoundRandom::pick(&t, 70000), -1);
    EXPECT_EQ(rSoundRandom::pick(nullptr, 0), -1);
}

TEST_F(SoundRandomDraw, EntriesThatCanNeverGiveAPickGiveMinusOneWithoutADraw) {
    // In the fourth case 7 takes 60 + 40 = 100, so 8 with weight 0 and 9 after the sum cannot come
    // up. In the last, 0xFFFFFFFF + 2 wraps to 1 in 32 bits, yet 4 must still win.
    struct Case {
        const char* what;
        sw::SrdEntry e;
        int32_t want;
    } cases[] = {
        {"weights 0", entry(0, {{1, 0}, {2, 0}}, 1), -1},
        {"weights 0, no repeats", entry(0, {{1, 0}}, 0), -1},
        {"only choice is the last", entry(0, {{7, 100}}, 0, 7), -1},
        {"every reachable choice is the last", entry(0, {{7, 60}, {7, 40}, {8, 0}, {9, 5}}, 2, 7), -1},
        {"the last, but repeats allowed", entry(0, {{7, 100}}, 1, 7), 7},
        {"one other choice", entry(0, {{7, 99}, {8, 1}}, 0, 7), 8},
        {"weight sum overflowing 32 bits", entry(0, {{4, 0xFFFFFFFFu}, {5, 2}}, 1), 4},
    };
    for (const Case& c : cases) {
        rSoundRandom t;
        ASSERT_TRUE(loadBytes(t, sw::writeSrd({c.e})));
        const KxRandom before = gRandom;
        EXPECT_EQ(rSoundRandom::pick(&t, 0), c.want) << c.what;
        if (c.want < 0) {
            EXPECT_EQ(std::memcmp(&before, &gRandom, sizeof before), 0) << c.what << ": drew";
        }
    }
}

TEST(SoundRandom, LoadSaveAndLookup) {
    const Bytes file = sw::writeSrd({entry(3, {{1, 100}}, 1, 9), entry(65535, {{2, 100}}, 1), entry(10, {{3, 100}}, 0)});
    rSoundRandom t;
    ASSERT_TRUE(loadBytes(t, file));
    // The highest id that can be looked up is 10, which makes 11 slots; 65535 gets none, though
    // its entry is loaded and saved.
    EXPECT_EQ(t.getLookupLength(), 11u);
    EXPECT_EQ(t.findEntry(3), t.getEntry(0));
    EXPECT_EQ(t.findEntry(10), t.getEntry(2));
    EXPECT_EQ(t.findEntry(65535), nullptr);
    EXPECT_EQ(t.findEntry(4), nullptr);
    EXPECT_EQ(saveBytes(t), file);

    Bytes bad = file;
    bad[4] = 3;
    EXPECT_FALSE(loadBytes(t, bad));
    // A failed load also drops what the earlier, successful one had put in the table.
    EXPECT_EQ(t.findEntry(3), nullptr);
    bad = file;
    put32(bad, 8, 4);   // one entry more than the file holds
    EXPECT_FALSE(loadBytes(t, bad));
    // An empty table saves nothing.
    ASSERT_TRUE(loadBytes(t, sw::writeSrd({})));
    bool ok = false;
    EXPECT_TRUE(saveBytes(t, &ok).empty());
    EXPECT_TRUE(ok);
}

TEST(SoundRandom, MutatedFilesLoadOrFailCleanly) {
    const KxRandom saved = gRandom;
    mutate<rSoundRandom>(sw::writeSrd({entry(1, {{5, 50}, {6, 50}}, 0), entry(2, {{7, 100}}, 1)}), 2000, 5,
                         [](rSoundRandom& t) {
                             for (uint32_t i = 0; i < t.getEntryCount(); ++i) (void)rSoundRandom::pick(&t, t.getEntry(i)->id);
                         });
    gRandom = saved;
}
