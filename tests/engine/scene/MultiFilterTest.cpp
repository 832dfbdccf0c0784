// The multi-entry filters: the candidate ranking against
// multi_filter_golden.py, the blur entries' depths and weights, and what
// the draw picks for each drawing limit.
#include "engine/filter/uMultiFilter.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "tests/engine/scene/SceneSupport.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Tests which entries a multi-entry filter picks, and in what order. The ranking tests call the
// depth and candidate functions directly with fixed rows. The draw tests run the real selection on
// LoggingBlur, which notes entry indices instead of drawing, under the fixed camera that
// MultiFilterDraw sets up. The log grows with each draw, so a test clears it before a draw it
// wants to judge alone. The last test feeds random entries through the same path.
constexpr float kMultiNaN = std::numeric_limits<float>::quiet_NaN();

struct MultiRankEntry {
    uint32_t primary, secondary;
    int32_t depth;
    float weight;
    uint32_t tie[3];
};
// Only the first n of e are inserted, so n may not exceed 6. expect holds the entry index for each
// list slot, best match or not, and -1 where a slot stays empty.
struct MultiRankRow {
    uint32_t n;
    MultiRankEntry e[6];
    int32_t expect[4];
};
const MultiRankRow kMultiRankRows[] = {
#include "tests/engine/scene/multi_filter_golden.inc"
};

TEST(MultiFilterRanking, TheCandidateListMatchesTheScript) {
    uint32_t row = 0;
    for (const MultiRankRow& r : kMultiRankRows) {
        uMultiFilter::Candidate list[uMultiFilter::kCandidates];
        uMultiFilter::clearCandidates(list);
        for (uint32_t i = 0; i < r.n; ++i) {
            const MultiRankEntry& e = r.e[i];
            // The position in the row serves as the candidate's index, so expect can name entries
            // directly.
            uMultiFilter::insertCandidate(list, {int32_t(i), e.primary, e.secondary, e.depth,
                                                 {e.tie[0], e.tie[1], e.tie[2]}, e.weight});
        }
        for (uint32_t k = 0; k < uMultiFilter::kCandidates; ++k) EXPECT_EQ(list[k].index, r.expect[k]) << row << " " << k;
        ++row;
    }
}

TEST(MultiFilterRanking, AnEmptyListHoldsTheNeutralCandidate) {
    uMultiFilter::Candidate list[uMultiFilter::kCandidates];
    uMultiFilter::clearCandidates(list);
    for (const auto& c : list) {
        EXPECT_EQ(c.index, -1);
        EXPECT_EQ(c.depth, 0xFFFF);
        EXPECT_EQ(c.weight, 1.0f);
        // The OR is zero only if all five keys are zero, so one check covers them.
        EXPECT_EQ(c.primary | c.secondary | c.tie[0] | c.tie[1] | c.tie[2], 0u);
    }
}

// |plane . point + w| truncated, saturating; NaN is the farthest.
TEST(MultiFilterRanking, DepthsSaturateAndNaNIsFarthest) {
    // This plane gives |z - 2|: 10.75 becomes 8.75 and truncates to 8, -5 gives 7, and 2.5 gives
    // 0.5, hence 0. 2147483520 is the largest float below 2^31; floats there are 128 apart, so
    // subtracting 2 rounds away and the value just escapes saturation.
    const float plane[4] = {0.0f, 0.0f, 1.0f, -2.0f};
    const struct {
        float z;
        int32_t depth;
    } rows[] = {{10.75f, 8}, {-5.0f, 7}, {2.0f, 0}, {2.5f, 0}, {1e10f, INT32_MAX}, {-1e10f, INT32_MAX},
                {std::numeric_limits<float>::infinity(), INT32_MAX}, {kMultiNaN, INT32_MAX}, {2147483520.0f, 2147483520}};
    for (const auto& r : rows) {
        const float p[3] = {0.0f, 0.0f, r.z};
        EXPECT_EQ(uMultiFilter::depthOf(plane, p), r.depth) << r.z;
    }
    uMultiBlurFilter blur;
    blur.setEntryCapacity(2);
    uMultiBlurFilter::Entry e{};
    e.mParam.mMode = 3;   // screen-positioned
    e.mParam.mWPos[2] = 100.0f;
    ASSERT_TRUE(blur.addEntry(e, nullptr));
    // The same position now counts: |100 - 2| is 98, where mode 3 gave 0.
    e.mParam.mMode = 4;
    ASSERT_TRUE(blur.addEntry(e, nullptr));
    EXPECT_EQ(blur.getEntryDepth(plane, 0), 0);
    EXPECT_EQ(blur.getEntryDepth(plane, 1), 98);
}

// Records which entries the draw hands on, in order.
class LoggingBlur : public uMultiBlurFilter {
public:
    std::vector<uint32_t> drawn;
    // The pointer is ignored, so logging also works when draw is given no camera.
    void drawEntry(cDraw*, uint32_t index) override { drawn.push_back(index); }
};

struct MultiFilterDraw : SceneFixture {
    cDraw& camera() {
        cDraw& d = draw();
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        d.setCamera(identity, identity, {0, 0, 160, 90}, 1.0f);
        return d;
    }
    // Entries differ only in z and view mask, so nearness alone settles their rank unless a test
    // changes a key. The default mask matches setDrawView(1).
    static uMultiBlurFilter::Entry world(float z, uint32_t viewMask = 1) {
        uMultiBlurFilter::Entry e{};
        e.mKeys.mViewMask = viewMask;
        e.mParam = RadialBlurParam{};
        e.mParam.mMode = 1;
        e.mParam.mWPos[2] = z;
        return e;
    }
};

TEST_F(MultiFilterDraw, TheNearestOfEqualKeysIsDrawnAndTheBestLast) {
    cDraw& d = camera();
    LoggingBlur f;
    f.setDrawView(1);
    f.setEntryCapacity(16);
    // No limit has been set yet, and the first draw yields a single entry: index 1, at z -10.
    for (float z : {-30.0f, -10.0f, -20.0f}) ASSERT_TRUE(f.addEntry(world(z), nullptr));
    f.draw(&d);
    EXPECT_EQ(f.drawn, (std::vector<uint32_t>{1}));
    f.drawn.clear();
    f.setDrawMax(3);
    f.draw(&d);
    EXPECT_EQ(f.drawn, (std::vector<uint32_t>{0, 2, 1}));   // worst first, the best last
    // A larger primary key outranks nearness.
    uMultiBlurFilter::Entry far = world(-40.0f);
    // This entry is the farthest of the four, yet its primary key of 1 beats the others and index
    // 3 wins the single place.
    far.mKeys.mPrimary = 1;
    ASSERT_TRUE(f.addEntry(far, nullptr));
    f.drawn.clear();
    f.setDrawMax(1);
    f.draw(&d);
    EXPECT_EQ(f.drawn, (std::vector<uint32_t>{3}));
}

TEST_F(MultiFilterDraw, EntriesForOtherViewsOrOfOtherModesWeighNothing) {
    cDraw& d = camera();
    LoggingBlur f;
    f.setDrawView(2);
    f.setEntryCapacity(4);
    uMultiBlurFilter::Entry e = world(-10.0f, 1);
    EXPECT_EQ(f.getEntryWeight(&d, &e), 0.0f);   // view bit missing
    // An extra high bit does no harm as long as the drawn view's own bit is set.
    e.mKeys.mViewMask = 2 | 0x400;
    EXPECT_GT(f.getEntryWeight(&d, &e), 0.0f);
    e.mKeys.mViewMask = 0x400;   // bits above 9 are not views
    EXPECT_EQ(f.getEntryWeight(&d, &e), 0.0f);
    e.mKeys.mViewMask = 2;
    e.mParam.mMode = 6;
    EXPECT_EQ(f.getEntryWeight(&d, &e), 0.0f);
    // Back to a mode that draws, so that the distance alone causes the next zero.
    e.mParam.mMode = 1;
    e.mParam.mWPos[2] = -20000.0f;   // beyond mEndZ
    EXPECT_EQ(f.getEntryWeight(&d, &e), 0.0f);
    ASSERT_TRUE(f.addEntry(e, nullptr));
    f.draw(&d);
    EXPECT_TRUE(f.drawn.empty());
    // Screen entries fade by their centre, with or without a camera.
    e.mParam.mMode = 0;
    // mWPos still lies beyond mEndZ, so a weight of 0.5 also shows that distance does not count in
    // mode 0.
    e.mParam.mCenter[0] = 1.25f;
    EXPECT_FLOAT_EQ(f.getEntryWeight(&d, &e), 0.5f);
    EXPECT_FLOAT_EQ(f.getEntryWeight(nullptr, &e), 0.5f);
}

// The setter keeps 1-4; the property list stores anything and the draw
// reads at most four, 0 drawing nothing.
TEST_F(MultiFilterDraw, TheDrawingLimitThroughTheSetterAndTheProperties) {
    cDraw& d = camera();
    LoggingBlur f;
    f.setDrawView(1);
    f.setEntryCapacity(8);
    // Six entries at z -1 to -6 are more than the largest limit, so the limit alone sets the
    // count.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(f.addEntry(world(-1.0f - float(i)), nullptr));
    KxPropertyList list;
    f.createPropertyList(&list);
    const KxPropertyNode* node = list.findByTypeAndName(PT_U32, "mDrawMax");
    ASSERT_NE(node, nullptr);
    for (const char* n : {"mDrawNum", "mEntry", "mPass", "mPriority"}) EXPECT_NE(list.findByName(n), nullptr) << n;
    const struct {
        uint32_t value;
        bool setter;
        size_t drawn;
    } rows[] = {{0, true, 1}, {4, true, 4}, {9, true, 4}, {0, false, 0}, {4, false, 4}, {9, false, 4}};
    for (const auto& r : rows) {
        if (r.setter) {
            f.setDrawMax(r.value);
        } else {
            // The node writes to the live field without the setter's clamping, so 0 and 9 arrive
            // unchanged.
            node->setU32(r.value);
            EXPECT_EQ(f.mDrawMax, r.value);
        }
        f.drawn.clear();
        f.draw(&d);
        EXPECT_EQ(f.drawn.size(), r.drawn) << r.value << " " << r.setter;
        if (!f.drawn.empty()) {
            // Entry 0 is the nearest, so it comes last whatever the limit.
            EXPECT_EQ(f.drawn.back(), 0u);
        }
    }
}

} // namespace

namespace {

float multiFuzzFloat(std::mt19937& g) {
    static const float special[] = {0.0f, -0.0f, 1e-30f, 1e30f, -1e30f, 3.4e38f, kMultiNaN,
                                    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    // About one value in four is a special one. The 9 must match the length of the table.
    if (g() % 4 == 0) return special[g() % 9];
    return std::uniform_real_distribution<float>(-1e3f, 1e3f)(g);
}

// Random entries, limits, passes and views, each set drawn (with and
// without a camera): nothing the sanitizers object to, at most four drawn.
TEST_F(MultiFilterDraw, RandomEntriesAndLimitsDrawSafely) {
    // A fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 g(102u);
    cDraw& d = camera();
    for (int round = 0; round < 2000; ++round) {
        LoggingBlur f;
        f.setDrawView(g() & 0x3FF);
        f.mPass = uint16_t(g());
        f.mPriority = g();
        // The capacity can be as low as 0 and is often below n, so addEntry may refuse entries;
        // its result is ignored on purpose.
        f.setEntryCapacity(g() % 20);
        const uint32_t n = g() % 24;
        for (uint32_t i = 0; i < n; ++i) {
            uMultiBlurFilter::Entry e{};
            // u(0) gives a full 32-bit value, u(m) one below m. The small ranges make equal keys
            // common, so later keys get to decide.
            auto u = [&g](uint32_t m) { return m ? uint32_t(g() % m) : uint32_t(g()); };
            e.mKeys = {u(0), u(3), u(3), {u(2), u(0), u(2)}};
            e.mParam.mMode = uint8_t(g() % 8);
            e.mParam.mSamples = uint8_t(g());
            for (float& c : e.mParam.mCenter) c = multiFuzzFloat(g);
            for (float& w : e.mParam.mWPos) w = multiFuzzFloat(g);
            e.mParam.mStartZ = multiFuzzFloat(g), e.mParam.mEndZ = multiFuzzFloat(g);
            e.mParam.mStartW = multiFuzzFloat(g), e.mParam.mEndW = multiFuzzFloat(g);
            e.mParam.mAngleFade = g() % 2, e.mParam.mEdgeFade = g() % 2;
            for (float& a : e.mParam.mAngleAxis) a = multiFuzzFloat(g);
            e.mParam.mAngleStart = multiFuzzFloat(g), e.mParam.mAngleEnd = multiFuzzFloat(g);
            e.mParam.mEdgeDistance = multiFuzzFloat(g), e.mParam.mEdgeFloor = multiFuzzFloat(g);
            f.addEntry(e, nullptr);
        }
        // Written to the field directly to get past the setter: two times in three 0 to 9,
        // otherwise any 32-bit value.
        f.mDrawMax = g() % 3 ? g() % 10 : g();
        // Even rounds draw without a camera first. That log is dropped; only the draw with the
        // camera is checked.
        f.draw(round % 2 ? &d : nullptr);
        f.drawn.clear();
        f.draw(&d);
        EXPECT_LE(f.drawn.size(), 4u);
        // An empty slot's -1 would turn into a huge unsigned index and fail here.
        for (uint32_t i : f.drawn) EXPECT_LT(i, f.mEntry);
    }
}

} // namespace
