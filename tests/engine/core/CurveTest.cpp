// Oscillator samples come from oscillator_golden.py beside this file.
#include "engine/core/KxCurve.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxPropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// ---- KxFCurve ----

TEST(FCurve, NewCurveOwnsTwoDefaultKeys) {
    // Creation goes through the registered record, so this covers both the name lookup and the
    // record's factory. The assertion has to stop the test on a missing record, because the next
    // line dereferences it.
    KxDTI* record = KxDTI::findByName("KxFCurve", KxDTI::root());
    ASSERT_NE(record, nullptr);
    KxObject* o = record->newInstance();
    auto* c = kxCast<KxFCurve>(o);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mDefaultValue, 0.0f);
    EXPECT_TRUE(c->mKeys.mAutoDelete);
    ASSERT_EQ(c->mKeys.getLength(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        auto* k = kxCast<KxFCurve::Key>(c->mKeys.getElement(i));
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->frame, 0);
        EXPECT_EQ(k->interpolation, 2u);
        for (float f : {k->value, k->rtany, k->ltany, k->right, k->left, k->rtanx, k->ltanx}) EXPECT_EQ(f, 0.0f);
    }
    // The loop above cannot tell two equal keys from one key stored in both slots, so the
    // addresses are compared as well. The array owns its elements, so each slot needs an object of
    // its own.
    EXPECT_NE(c->mKeys.getElement(0), c->mKeys.getElement(1));
    delete o;   // the keys go with the curve (the leak checker watches)
}

// One property node, copied out so that it outlives the list it came from. The name is copied into
// a string, while field keeps only the address inside the inspected object, so it identifies a
// member and is never read through.
struct Listed {
    std::string name;
    uint16_t type;
    const void* field;
};

// Walks the list from getFirst() along mpNewer and keeps that order, so the index in the returned
// vector is the position in which the member was listed. The checks in the loop do not abort, so a
// wrong node still ends up in the result and the caller can compare the rest.
std::vector<Listed> listOf(KxObject& o) {
    KxPropertyList l;
    o.createPropertyList(&l);
    std::vector<Listed> v;
    for (KxPropertyNode* n = l.getFirst(); n; n = n->mpNewer) {
        EXPECT_EQ(n->mpOwner, &o);
        EXPECT_EQ(n->mFlags, 0);
        v.push_back({n->mName, n->mType, n->mpValue});
    }
    return v;
}

TEST(FCurve, PropertyListsNameEveryMemberInOrder) {
    KxFCurve c;
    const std::vector<Listed> cl = listOf(c);
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(cl.size(), 2u);
    EXPECT_EQ(cl[0].name, "mDefaultValue");
    EXPECT_EQ(cl[0].type, PT_F32);
    EXPECT_EQ(cl[0].field, &c.mDefaultValue);
    EXPECT_EQ(cl[1].name, "mKeys");
    EXPECT_EQ(cl[1].type, PT_CLASS);
    EXPECT_EQ(cl[1].field, &c.mKeys);   // the embedded array itself

    KxFCurve::Key k;
    const std::vector<Listed> kl = listOf(k);
    // The expected fields are addresses inside k, so they hold only for this very object. A
    // property bound to the wrong float would carry the right name and type and still fail on its
    // address.
    const std::vector<Listed> want = {{"frame", PT_S32, &k.frame},   {"interpolation", PT_U32, &k.interpolation},
                                      {"value", PT_F32, &k.value},   {"rtany", PT_F32, &k.rtany},
                                      {"ltany", PT_F32, &k.ltany},   {"right", PT_F32, &k.right},
                                      {"left", PT_F32, &k.left},     {"rtanx", PT_F32, &k.rtanx},
                                      {"ltanx", PT_F32, &k.ltanx}};
    ASSERT_EQ(kl.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(kl[i].name, want[i].name) << i;
        EXPECT_EQ(kl[i].type, want[i].type) << i;
        EXPECT_EQ(kl[i].field, want[i].field) << i;
    }
    // The nested class is registered under its qualified name. In the record tree it hangs
    // directly below KxObject, not below KxFCurve: C++ nesting says nothing about the parent
    // record.
    KxDTI* rec = KxDTI::findByName("KxFCurve::Key", KxDTI::root());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec, &KxFCurve::Key::DTI);
    EXPECT_EQ(rec->getParent(), &KxObject::DTI);
}

// ---- cubic helpers ----

TEST(Cubic, CoefficientsFollowTheirFormulas) {
    float h[4];
    // The arguments are start value, start tangent, end value and end tangent, and the
    // coefficients come out highest power first. With 2, -2, 2, 1 the slope at t = 1 is 3*2 - 2*2
    // + 2 = 4, which is the end tangent passed in.
    KxFCurve::hermiteCoefficients(1, 2, 3, 4, h);   // 2+2-6+4, -3-4+9-4, 2, 1
    EXPECT_EQ(std::vector<float>(h, h + 4), (std::vector<float>{2, -2, 2, 1}));
    EXPECT_EQ(KxFCurve::evaluateCubic(h, 0), 1.0f);
    EXPECT_EQ(KxFCurve::evaluateCubic(h, 1), 3.0f);   // ends at p1
    EXPECT_EQ(KxFCurve::evaluateCubic(h, 2), 13.0f);  // 16 - 8 + 4 + 1

    float b[4];
    // Here the arguments are four control points. The curve passes through the outer two only: at
    // t = 1 the sum is 22 - 27 + 9 + 1 = 5, and at t = 0.5 both the polynomial and the weighted
    // mean of the points give 1.5.
    KxFCurve::bezierCoefficients(1, 4, -2, 5, b);   // -1+12+6+5, 3-24-6, -3+12, 1
    EXPECT_EQ(std::vector<float>(b, b + 4), (std::vector<float>{22, -27, 9, 1}));
    EXPECT_EQ(KxFCurve::evaluateCubic(b, 0), 1.0f);
    EXPECT_EQ(KxFCurve::evaluateCubic(b, 1), 5.0f);
    EXPECT_FLOAT_EQ(KxFCurve::evaluateCubic(b, 0.5f), (1 + 3 * 4 + 3 * -2 + 5) / 8.0f);   // de Casteljau midpoint
}

TEST(EaseCurve, EvaluatesTheCubicWithoutClamping) {
    // With a = 1/3 and b = 2/3 the cubic and square terms cancel and 3a is 1, so the result is t
    // itself. The step is 1/16, which a float holds exactly, so the loop really reaches t = 1.
    for (float t = 0; t <= 1.0f; t += 0.0625f) EXPECT_NEAR((easecurve{1 / 3.0f, 2 / 3.0f}.evaluate(t)), t, 1e-6f) << t;
    for (easecurve e : {easecurve{0, 0}, easecurve{0.1f, 0.9f}, easecurve{2, -1}, easecurve{-0.7f, 0.3f},
                        easecurve{1e3f, -1e3f}}) {
        // The ends are fixed whatever a and b are. At t = 0 every term vanishes, and at t = 1 the
        // three coefficients add up to 1; for a = 1000 and b = -1000 that is 6001 - 9000 + 3000.
        EXPECT_EQ(e.evaluate(0), 0.0f);
        EXPECT_EQ(e.evaluate(1), 1.0f);
    }
    // (3a - 3b + 1) t^3 + (3b - 6a) t^2 + 3a t by hand
    EXPECT_FLOAT_EQ((easecurve{0.1f, 0.9f}.evaluate(0.25f)), -1.4f / 64 + 2.1f / 16 + 0.3f / 4);
    // For a = 2 and b = -1 the coefficients are 10, -15 and 6. At t = 2 that gives 32 and at t =
    // -1 it gives -31, so neither the input nor the result is held to the range 0 to 1.
    EXPECT_FLOAT_EQ((easecurve{2, -1}.evaluate(2)), 80 - 60 + 12.0f);
    EXPECT_FLOAT_EQ((easecurve{2, -1}.evaluate(-1)), -10 - 15 - 6.0f);
}

// Builds a full curve of eight keys from short lists. Missing times become 1 and missing values
// repeat the last one given, so {0, 0.5, 1} continues with keys stacked at time 1. The value list
// must not be empty, because its last element is the filler.
hermitecurve curve(std::vector<float> t, std::vector<float> v) {
    hermitecurve h{};
    for (size_t i = 0; i < 8; ++i) {
        h.t[i] = i < t.size() ? t[i] : 1.0f;
        h.v[i] = i < v.size() ? v[i] : v.back();
    }
    return h;
}

// The tangent at an inner key is the mean of the slopes on both sides, and an end key takes the
// slope of its only segment. For values 0, 0.8, 1 the slopes are 1.6 and 0.4, so the middle
// tangent is 1. At x = 0.25 this gives 0.4 + 0.5 * (1.6 - 1) / 8 = 0.4375, and at x = 0.75 it
// gives 0.9 + 0.5 * (1 - 0.4) / 8 = 0.9375.
TEST(HermiteCurve, SegmentsWithAveragedTangents) {
    struct Case {
        const char* what;
        hermitecurve h;
        float x, want;
    };
    // NaN fails every ordered comparison, so it slips past tests for below 0 and above 1. The last
    // case pins the result for it to 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"below 0 gives v0", curve({0, 0.5f, 1}, {0.3f, 0.5f, 1}), -2, 0.3f},
        {"0 gives v0", curve({0, 0.5f, 1}, {0.3f, 0.5f, 1}), 0, 0.3f},
        {"1 gives the first key at time 1", curve({0, 0.5f, 1, 1}, {0, 0.5f, 0.7f, 0.2f}), 1, 0.7f},
        {"above 1 as well", curve({0, 0.5f, 1, 1}, {0, 0.5f, 0.7f, 0.2f}), 5, 0.7f},
        {"v0 is not clamped", curve({0, 1}, {1.5f, 1}), -1, 1.5f},
        {"straight keys give a line", curve({0, 0.5f, 1}, {0, 0.5f, 1}), 0.25f, 0.25f},
        {"first segment", curve({0, 0.5f, 1}, {0, 0.8f, 1}), 0.25f, 0.4375f},
        {"last segment", curve({0, 0.5f, 1}, {0, 0.8f, 1}), 0.75f, 0.9375f},
        {"at a key its value", curve({0, 0.5f, 1}, {0, 0.8f, 1}), 0.5f, 0.8f},
        {"clamped to 1", curve({0, 0.5f, 1}, {0, 1.5f, 1}), 0.5f, 1},
        {"clamped to 0", curve({0, 0.5f, 1}, {0, -0.5f, 1}), 0.5f, 0},
        // A first key above 0 has no segment before it.
        {"before a late first key", curve({0.2f, 0.5f, 1}, {0.4f, 0.6f, 1}), 0.1f, 0.4f},
        // Eight keys without one at time 1: the last segment has no key after it.
        {"last of eight keys", curve({0, .1f, .2f, .3f, .4f, .5f, .6f, .7f}, {0, .1f, .2f, .3f, .4f, .5f, .6f, .7f}),
         0.65f, 0.65f},
        // Two keys at one time: the zero-length segment gives no tangent.
        {"after a repeated key time", curve({0, 0.5f, 0.5f, 1}, {0, 0.5f, 0.5f, 1}), 0.75f, 0.75f},
        {"NaN", curve({0, 0.5f, 1}, {0, 0.5f, 1}), nan, 0},
    };
    // A NaN result would fail as well, since no difference from NaN lies within the tolerance.
    for (const Case& c : cases) EXPECT_NEAR(c.h.evaluate(c.x), c.want, 1e-6f) << c.what;
}

// ---- rect ----

bool inside(const rect& r, int x, int y) { return r.left <= x && x < r.right && r.top <= y && y < r.bottom; }

// Rasterises A minus B and the pieces over a grid: the pieces must cover
// exactly A minus B, each cell once.
void expectExactCover(const rect& a, const rect& b, const rect* pieces, int n, const std::string& what) {
    // Both callers keep A within 0 to 10, so the grid leaves a margin around it. A piece that
    // spills over an edge of A is then counted in a cell where nothing is wanted.
    for (int y = -2; y < 14; ++y) {
        for (int x = -2; x < 14; ++x) {
            int covered = 0;
            // Edges are half open, so neighbouring pieces share no cell. A gap counts 0 and an
            // overlap counts 2, and both differ from the wanted 0 or 1.
            for (int i = 0; i < n; ++i) covered += inside(pieces[i], x, y);
            const int want = inside(a, x, y) && !inside(b, x, y);
            // A fatal assertion returns from this helper only, not from the test that called it. A
            // caller that loops has to ask HasFatalFailure() itself.
            ASSERT_EQ(covered, want) << what << " at " << x << "," << y;
        }
    }
}

std::string str(const rect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

TEST(Rect, SubtractPiecesInTheirOrder) {
    const rect a{0, 0, 10, 10};
    struct Case {
        rect b;
        std::vector<std::string> pieces;
    };
    // The order and the cut of the pieces are checked, not just the area they cover. They vary
    // with which sides of A stick out past B: with all four, the left and right strips take the
    // full height, while with B open at the top, the bottom strip takes the full width.
    const Case cases[] = {
        {{2, 2, 8, 8}, {"(0,0)-(2,10)", "(8,0)-(10,10)", "(2,0)-(8,2)", "(2,8)-(8,10)"}},
        {{2, -5, 8, 8}, {"(0,8)-(10,10)", "(0,0)-(2,8)", "(8,0)-(10,8)"}},   // left, right, bottom
        {{2, 2, 15, 8}, {"(0,0)-(2,10)", "(2,0)-(10,2)", "(2,8)-(10,10)"}},   // left, top, bottom
        {{2, 2, 8, 15}, {"(0,0)-(10,2)", "(0,2)-(2,10)", "(8,2)-(10,10)"}},   // left, top, right
        {{-5, 2, 8, 8}, {"(8,0)-(10,10)", "(0,0)-(8,2)", "(0,8)-(8,10)"}},    // top, right, bottom
        {{2, -5, 15, 8}, {"(0,8)-(10,10)", "(0,0)-(2,8)"}},                   // left, bottom
        {{2, -5, 8, 15}, {"(0,0)-(2,10)", "(8,0)-(10,10)"}},                  // left, right
        {{2, 2, 15, 15}, {"(0,0)-(10,2)", "(0,2)-(2,10)"}},                   // left, top
        {{-5, -5, 8, 8}, {"(0,8)-(10,10)", "(8,0)-(10,8)"}},                  // right, bottom
        {{-5, 2, 15, 8}, {"(0,8)-(10,10)", "(0,0)-(10,2)"}},                  // top, bottom
        {{-5, 2, 8, 15}, {"(0,0)-(10,2)", "(8,2)-(10,10)"}},                  // top, right
        {{-5, -5, 15, 8}, {"(0,8)-(10,10)"}},                                 // bottom
        {{2, -5, 15, 15}, {"(0,0)-(2,10)"}},                                  // left
        {{-5, -5, 8, 15}, {"(8,0)-(10,10)"}},                                 // right
        {{-5, 2, 15, 15}, {"(0,0)-(10,2)"}},                                  // top
        {{-5, -5, 15, 15}, {}},                                               // covers
        {{0, 0, 10, 10}, {}},
        {{10, 0, 20, 10}, {"(0,0)-(10,10)"}},   // touching is no overlap
        {{0, -3, 10, 0}, {"(0,0)-(10,10)"}},
    };
    for (const Case& c : cases) {
        // At most four pieces can result, one for each side of A, so the buffer holds four. Only
        // the first n entries are read afterwards.
        rect out[4];
        const int n = a.subtract(c.b, out);
        std::vector<std::string> got;
        for (int i = 0; i < n; ++i) got.push_back(str(out[i]));
        EXPECT_EQ(got, c.pieces) << str(c.b);
        expectExactCover(a, c.b, out, n, str(c.b));
    }
    rect out[4];
    // The loop below reads all four entries, which is valid only once the count is known to be 4.
    // A has 100 cells and the hole has 36, leaving 64.
    ASSERT_EQ(a.subtract(rect{2, 2, 8, 8}, out), 4);
    int area = 0;
    for (const rect& r : out) area += (r.right - r.left) * (r.bottom - r.top);
    EXPECT_EQ(area, 64);
}

TEST(Rect, SubtractCoversExactlyAMinusBForEveryPlacement) {
    // Every B with corners in 0..8 against A = (2,2)-(6,6), empty and
    // inverted ones included.
    const rect a{2, 2, 6, 6};
    // This makes 9^4 = 6561 placements. Where r <= l or b <= t, B contains no cell, so the pieces
    // must then add up to the whole of A.
    for (int l = 0; l <= 8; ++l)
        for (int t = 0; t <= 8; ++t)
            for (int r = 0; r <= 8; ++r)
                for (int b = 0; b <= 8; ++b) {
                    const rect bb{l, t, r, b};
                    rect out[4];
                    const int n = a.subtract(bb, out);
                    // The count is checked before the cover test uses it as the number of entries
                    // to read from the four-element buffer.
                    ASSERT_GE(n, 0);
                    ASSERT_LE(n, 4);
                    expectExactCover(a, bb, out, n, str(bb));
                    // Ends the test at the first bad placement, since the helper's fatal failure
                    // would otherwise let all remaining placements run and report.
                    if (HasFatalFailure()) return;
                }
}

TEST(Rect, IntersectCollapsesEachEmptyAxis) {
    struct Case {
        rect a, b, want;
    };
    // Each axis is treated on its own. In the first case x would run from 20 to 10, so both x
    // values become 0, while y keeps 5 to 8. Only an inverted axis is reset; one with equal ends,
    // as in 10 to 10, stays as it is.
    const Case cases[] = {
        {{0, 0, 10, 10}, {20, 5, 30, 8}, {0, 5, 0, 8}},
        {{0, 0, 10, 10}, {2, 20, 8, 30}, {2, 0, 8, 0}},
        {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}},   // zero width keeps its values
        {{0, 0, 10, 10}, {3, -4, 12, 7}, {3, 0, 10, 7}},
        {{-10, -10, -2, -2}, {-5, -20, 5, -3}, {-5, -10, -2, -3}},   // signed
    };
    for (const Case& c : cases) {
        // intersect() changes the rectangle it is called on, so it works on a copy and the message
        // can still show the original.
        rect r = c.a;
        r.intersect(c.b);
        EXPECT_FALSE(r != c.want) << str(c.a) << " with " << str(c.b) << " gave " << str(r);
    }
}

TEST(Rect, InequalityLooksAtAllFourValues) {
    const rect a{1, 2, 3, 4};
    EXPECT_FALSE(a != (rect{1, 2, 3, 4}));
    // Each candidate differs from a in exactly one value, so a comparison that skipped a field
    // would fail for one of them.
    for (const rect& b : {rect{0, 2, 3, 4}, rect{1, 0, 3, 4}, rect{1, 2, 0, 4}, rect{1, 2, 3, 0}}) EXPECT_TRUE(a != b);
}

// ---- oscillator ----

TEST(Oscillator, ConstructionDefaults) {
    KxOscillator o;
    EXPECT_EQ(o.waveform, 3);
    EXPECT_EQ(o.base, 0.0f);
    EXPECT_EQ(o.value, 0.0f);   // sine at the cycle start
    EXPECT_EQ(o.amplitude, 1.0f);
    EXPECT_EQ(o.offset, 0.0f);
    EXPECT_EQ(o.period, 60.0f);
    EXPECT_EQ(o.speed, 1.0f);
    EXPECT_EQ(o.phaseTime, 0.0f);
    EXPECT_EQ(o.flag, 1);
    EXPECT_EQ(o.flag2, 0);
    EXPECT_EQ(o.oneShot, 0);
    EXPECT_EQ(o.finished, 0);
    EXPECT_EQ(o.extra0, 1.0f);
    EXPECT_EQ(o.extra1, 0.0f);
    EXPECT_NE(o.update, nullptr);

    // The arguments are waveform, base, amplitude and speed; the period is not among them and
    // keeps its default. The value is computed during construction already: 5 + 2 = 7.
    oscillator s(0, 5, 2, 3);
    EXPECT_EQ(s.waveform, 0);
    EXPECT_EQ(s.base, 5.0f);
    EXPECT_EQ(s.amplitude, 2.0f);
    EXPECT_EQ(s.speed, 3.0f);
    EXPECT_EQ(s.period, 60.0f);
    EXPECT_EQ(s.phaseTime, 0.0f);
    EXPECT_EQ(s.value, 7.0f);   // the sawtooth starts at +A
    // Checked at compile time: a virtual function or a hand-written copy constructor in the
    // structure would stop the build.
    static_assert(std::is_standard_layout_v<KxOscillator> && std::is_trivially_copyable_v<KxOscillator>);
}

// Runs f on a thread of its own, whose run-time random state starts at seed 1.
template <class F>
void onFreshThread(F f) {
    // Joining before the return is what lets callers capture their locals by reference: the thread
    // has ended, and its writes are visible, when the caller reads them.
    std::thread t(f);
    t.join();
}

TEST(Oscillator, RuntimeRandomMatchesTheExpectedSequence) {
    std::vector<int> got;
    onFreshThread([&] {
        for (int i = 0; i < 5; ++i) got.push_back(kxCrtRand());
    });
    EXPECT_EQ(got, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
    std::vector<int> again;
    // Another new thread, so the sequence starts over. Only values outside 0 to 32767 are
    // collected, so a failure prints the offending numbers.
    onFreshThread([&] {
        for (int i = 0; i < 2000; ++i) {
            const int r = kxCrtRand();
            if (r < 0 || r > 32767) again.push_back(r);
        }
    });
    EXPECT_TRUE(again.empty());
}

// One run of an oscillator. The value before the first update is a sample too, so the list needs
// updates / every + 1 entries: 150 / 5 + 1 = 31. Each update advances the cycle by speed * step /
// 60, so speed 150 moves 2.5 cycles at once and the samples alternate between cycle start and
// middle.
struct OscRow {
    int wave;
    float base, amplitude, speed, step;
    int updates, every;
    std::vector<float> samples;
};

// python3 oscillator_golden.py
const OscRow kOscRows[] = {
    {0, 0.5f, 2.0f, 1.0f, 1.0f, 150, 5, {2.5f, 2.16666651f, 1.83333325f, 1.5f, 1.16666663f, 0.833333373f, 0.5f, 0.166666746f, -0.166666746f, -0.5f, -0.833333254f, -1.16666675f, 2.5f, 2.16666651f, 1.83333325f, 1.5f, 1.16666663f, 0.833333373f, 0.5f, 0.166666746f, -0.166666746f, -0.5f, -0.833333254f, -1.16666675f, 2.5f, 2.16666651f, 1.83333325f, 1.5f, 1.16666663f, 0.833333373f, 0.5f}},
    {1, 0.5f, 2.0f, 1.0f, 1.0f, 150, 5, {2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f, -1.5f, -1.5f, -1.5f, -1.5f, -1.5f, -1.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f, -1.5f, -1.5f, -1.5f, -1.5f, -1.5f, -1.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f, -1.5f}},
    {2, 0.5f, 2.0f, 1.0f, 1.0f, 150, 5, {2.5f, 1.83333325f, 1.16666663f, 0.5f, -0.166666746f, -0.833333254f, -1.5f, -0.833333492f, -0.166666508f, 0.5f, 1.16666651f, 1.83333349f, 2.5f, 1.83333325f, 1.16666663f, 0.5f, -0.166666746f, -0.833333254f, -1.5f, -0.833333492f, -0.166666508f, 0.5f, 1.16666651f, 1.83333349f, 2.5f, 1.83333325f, 1.16666663f, 0.5f, -0.166666746f, -0.833333254f, -1.5f}},
    {3, 0.5f, 2.0f, 1.0f, 1.0f, 150, 5, {0.5f, 1.49911427f, 2.23256207f, 2.5f, 2.23256183f, 1.49911404f, 0.499999821f, -0.499114394f, -1.23256207f, -1.5f, -1.23256171f, -0.499113977f, 0.5f, 1.49911427f, 2.23256207f, 2.5f, 2.23256183f, 1.49911404f, 0.499999821f, -0.499114394f, -1.23256207f, -1.5f, -1.23256171f, -0.499113977f, 0.5f, 1.49911427f, 2.23256207f, 2.5f, 2.23256183f, 1.49911404f, 0.499999821f}},
    {4, 0.5f, 2.0f, 1.0f, 1.0f, 150, 5, {-1.494995f, -1.494995f, -1.494995f, -1.494995f, -1.494995f, -1.494995f, 0.754341364f, 0.754341364f, 0.754341364f, 0.754341364f, 0.754341364f, 0.754341364f, -0.726783037f, -0.726783037f, -0.726783037f, -0.726783037f, -0.726783037f, -0.726783037f, 1.73496199f, 1.73496199f, 1.73496199f, 1.73496199f, 1.73496199f, 1.73496199f, 0.840037346f, 0.840037346f, 0.840037346f, 0.840037346f, 0.840037346f, 0.840037346f, 0.419492126f}},
    {0, -1.0f, 3.0f, 1.5f, 0.75f, 120, 4, {2.0f, 1.54999995f, 1.0999999f, 0.650000095f, 0.199999928f, -0.25f, -0.699999809f, -1.14999986f, -1.60000014f, -2.05000019f, -2.5f, -2.94999981f, -3.39999962f, -3.85000038f, 1.69999981f, 1.24999976f, 0.799999714f, 0.349999666f, -0.100000381f, -0.550000429f, -1.00000048f, -1.45000029f, -1.9000001f, -2.35000038f, -2.80000019f, -3.25f, -3.69999981f, 1.8499999f, 1.39999986f, 0.949999809f, 0.499999762f}},
    {2, -1.0f, 3.0f, 1.5f, 0.75f, 120, 4, {2.0f, 1.0999999f, 0.199999928f, -0.699999809f, -1.60000014f, -2.5f, -3.39999962f, -3.70000029f, -2.79999971f, -1.89999986f, -1.0f, -0.100000143f, 0.799999714f, 1.70000029f, 1.39999938f, 0.499999523f, -0.400000572f, -1.30000067f, -2.20000076f, -3.10000086f, -3.99999928f, -3.09999943f, -2.19999957f, -1.299999f, -0.399999857f, 0.5f, 1.39999962f, 1.69999981f, 0.799999714f, -0.100000381f, -1.00000048f}},
    {3, 2.0f, 0.5f, 0.25f, 2.5f, 120, 4, {2.0f, 2.12965655f, 2.24977851f, 2.3535533f, 2.43314052f, 2.4828968f, 2.5f, 2.4828968f, 2.43314052f, 2.3535533f, 2.24977851f, 2.12965631f, 2.0f, 1.87034345f, 1.75022137f, 1.64644659f, 1.56685948f, 1.51710331f, 1.5f, 1.51710331f, 1.5668596f, 1.6464467f, 1.75022149f, 1.87034369f, 2.0f, 2.12965655f, 2.24977851f, 2.3535533f, 2.43314052f, 2.4828968f, 2.5f}},
    {4, 2.0f, 0.5f, 1.5f, 0.75f, 120, 4, {1.50125122f, 1.50125122f, 1.50125122f, 1.50125122f, 1.50125122f, 1.50125122f, 1.50125122f, 2.06358528f, 2.06358528f, 2.06358528f, 2.06358528f, 2.06358528f, 2.06358528f, 2.06358528f, 1.6933043f, 1.6933043f, 1.6933043f, 1.6933043f, 1.6933043f, 1.6933043f, 2.30874062f, 2.30874062f, 2.30874062f, 2.30874062f, 2.30874062f, 2.30874062f, 2.30874062f, 2.08500934f, 2.08500934f, 2.08500934f, 2.08500934f}},
    {0, 0.0f, 1.0f, 150.0f, 1.0f, 30, 1, {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f}},
    {4, 0.0f, 1.0f, 66.0f, 1.0f, 30, 1, {-0.997497499f, 0.127170682f, -0.613391519f, 0.617480993f, 0.170018673f, -0.299417078f, 0.791924834f, 0.64568007f, 0.4932096f, -0.651783824f, 0.717886925f, 0.421002865f, 0.0270699263f, -0.392010272f, -0.970030844f, -0.271095932f, -0.7053743f, -0.668202758f, 0.977050066f, -0.108615398f, -0.761833549f, -0.990661323f, -0.982177198f, -0.244239628f, 0.063325882f, 0.203527927f, 0.214331508f, -0.667531371f, 0.326090217f, -0.0984221697f, -0.29575485f}},
};

TEST(Oscillator, WaveformsFollowTheirSamples) {
    for (const OscRow& row : kOscRows) {
        std::vector<float> got;
        // Waveform 4 draws from the thread's random state, already while being constructed. Each
        // row therefore builds and runs its oscillator on a new thread; on a shared one, its
        // samples would depend on the rows before it.
        onFreshThread([&] {
            oscillator o(row.wave, row.base, row.amplitude, row.speed);
            got.push_back(o.value);
            for (int i = 1; i <= row.updates; ++i) {
                // update is a function pointer held in the object, not a member function, so the
                // oscillator has to be passed in explicitly.
                o.update(&o, row.step);
                if (i % row.every == 0) got.push_back(o.value);
            }
        });
        ASSERT_EQ(got.size(), row.samples.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], row.samples[i], 1e-5f) << "waveform " << row.wave << " speed " << row.speed
                                                       << " sample " << i;
    }
}

TEST(Oscillator, CycleOfSixtyUpdates) {
    // The sawtooth falls by 2/60 with each update, so a rise can only be the start of a new cycle.
    // The low end -1 is never reached: update 59 gives about -0.967 and update 60 is already back
    // at +1.
    oscillator o(0, 0, 1, 1);
    std::vector<int> wraps;
    float last = o.value;
    for (int i = 1; i <= 180; ++i) {
        o.update(&o, 1);
        if (o.value > last) wraps.push_back(i);   // the sawtooth jumps back to +A
        last = o.value;
        EXPECT_LE(o.value, 1.0f);
        EXPECT_GT(o.value, -1.0f);
    }
    EXPECT_EQ(wraps, (std::vector<int>{60, 120, 180}));
}

TEST(Oscillator, OneShotCycleEndsAndStays) {
    struct Case {
        int wave;
        float end;   // offset after the cycle
    };
    // A one-shot sawtooth stops at its low end, 10 - 2 = 8, whereas a repeating one would be back
    // at 12 on the same update. The sine, square and triangle end on the value they started from.
    for (const Case& c : {Case{3, 0.0f}, Case{0, -2.0f}, Case{1, 2.0f}, Case{2, 2.0f}}) {
        oscillator o(c.wave, 10, 2, 1);
        o.oneShot = 1;
        // The first 59 updates must leave the cycle unfinished, and the one after the loop must
        // end it.
        for (int i = 1; i < 60; ++i) {
            o.update(&o, 1);
            ASSERT_EQ(o.finished, 0) << c.wave << " " << i;
        }
        o.update(&o, 1);
        EXPECT_EQ(o.finished, 1) << c.wave;
        EXPECT_EQ(o.phaseTime, 0.0f);
        EXPECT_EQ(o.value, 10 + c.end) << c.wave;
        for (int i = 0; i < 100; ++i) o.update(&o, 1);
        EXPECT_EQ(o.value, 10 + c.end) << c.wave;
        EXPECT_EQ(o.finished, 1);
    }
    float drawn = 0;
    // Run on its own thread so that the three draws are known. A draw r maps to r * 2 / 32767 - 1,
    // which takes 0 to -1 and 32767 to +1, so 6334 gives about -0.613.
    onFreshThread([&] {
        oscillator o(4, 0, 1, 1);   // draws 41 when it starts
        o.oneShot = 1;
        for (int i = 0; i < 60; ++i) o.update(&o, 1);   // 18467 at the half, 6334 at the end
        drawn = o.value;
    });
    EXPECT_FLOAT_EQ(drawn, 6334 * 2 / 32767.0f - 1);
}

TEST(Oscillator, SetWaveformStartsANewCycleOnlyOnChange) {
    oscillator o(0, 1, 2, 1);
    for (int i = 0; i < 15; ++i) o.update(&o, 1);
    // Taken a quarter of the way through the cycle, at value 2 and a phase other than 0. An
    // unwanted restart would put the phase at 0 and the value at 3, so the comparison would notice
    // it.
    const oscillator before = o;
    auto same = [&] {
        return o.waveform == before.waveform && o.value == before.value && o.offset == before.offset &&
               o.phaseTime == before.phaseTime && o.update == before.update;
    };
    o.setWaveform(0);   // the current one: nothing
    EXPECT_TRUE(same());
    o.setWaveform(7);   // no such waveform: nothing
    o.setWaveform(-1);
    EXPECT_TRUE(same());
    o.setWaveform(2);
    EXPECT_EQ(o.waveform, 2);
    EXPECT_EQ(o.phaseTime, 0.0f);
    EXPECT_EQ(o.value, 3.0f);   // the triangle starts at +A
    // One step of 15 equals fifteen steps of 1: both are a quarter of the 60-unit period.
    o.update(&o, 15);
    EXPECT_FLOAT_EQ(o.value, 1.0f);   // u = 0.25: A - 4 A u = 0
    // The constructor cannot ignore an unknown waveform as setWaveform() does, because there is no
    // earlier state to keep. It falls back to the sine, which also leaves update callable.
    oscillator bad(9, 0, 1, 1);
    EXPECT_EQ(bad.waveform, 3);
    EXPECT_NE(bad.update, nullptr);
}

TEST(Oscillator, ZeroSpeedOrPeriodStaysFinite) {
    for (int wave = 0; wave < 5; ++wave) {
        // With speed 0 the phase cannot advance, whatever step is passed.
        oscillator o(wave, 1, 1, 0);
        for (int i = 0; i < 10; ++i) o.update(&o, 1);
        EXPECT_TRUE(std::isfinite(o.value)) << wave;
        EXPECT_TRUE(std::isfinite(o.phaseTime)) << wave;
        oscillator p(wave, 1, 1, 1);
        // Period is not a constructor argument, so it is cleared afterwards and only the updates
        // see the zero. A plain division by it would yield infinity or NaN.
        p.period = 0;
        for (int i = 0; i < 10; ++i) p.update(&p, 1);
        EXPECT_TRUE(std::isfinite(p.value)) << wave;
    }
}

} // namespace
