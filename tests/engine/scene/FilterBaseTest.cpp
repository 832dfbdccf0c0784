// The filter base against filter_base_golden.py (Gaussian weights, the
// screen-edge and angle fades), the order its passes sort in, and the screen
// quads every filter pass draws.
#include "engine/filter/uFilter.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/sRender.h"
#include "tests/engine/scene/SceneSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One row of the script's table. The arrays hold sixteen taps, so a row's count may not exceed 16,
// and only the first count entries are compared.
struct GaussRow {
    uint32_t count;
    float sigma;
    uint32_t size;
    float spacing;
    float offsets[16], weights[16];
};
// The first seven fields go to screenEdgeFade in this order: an already projected position with
// its w, the screen's width and height, then the floor and the distance the fade runs over.
struct EdgeRow {
    float x, y, w, width, height, floor, distance, want;
};
struct AngleRow {
    float floor, start, end;
    bool twoSided, useMinimum;
    float view[3], axis[3];
    float want;
};
#include "tests/engine/scene/filter_base_golden.inc"

// A filter of no kind of its own: the base is abstract.
struct PlainFilter : uFilter {};

TEST(FilterWeights, GaussianWeightsMatchTheScriptAndWriteOnlyTheirCount) {
    for (const GaussRow& r : kGaussRows) {
        // One element longer than the largest row, so that even a count of 16 leaves o[count] and
        // w[count] inside the buffers. Both are filled with -7, a value that shows at the end
        // whether the call wrote past its count.
        float o[17], w[17];
        std::fill(o, o + 17, -7.0f);
        std::fill(w, w + 17, -7.0f);
        uFilter::computeGaussianWeights(r.count, o, w, r.size, r.spacing, r.sigma);
        float sum = 0;
        for (uint32_t i = 0; i < r.count; ++i) {
            EXPECT_NEAR(o[i], r.offsets[i], 1e-6f) << r.count << " " << r.sigma << " " << r.size << " tap " << i;
            EXPECT_NEAR(w[i], r.weights[i], 1e-6f) << r.count << " " << r.sigma << " " << r.size << " tap " << i;
            sum += w[i];
        }
        // A row of count 0 has no weights to add up, so its sum stays 0 and only the guard values
        // below are checked.
        if (r.count) {
            EXPECT_NEAR(sum, 1.0f, 1e-5f) << r.count << " " << r.sigma;
        }
        EXPECT_EQ(o[r.count], -7.0f) << r.count;
        EXPECT_EQ(w[r.count], -7.0f) << r.count;
    }
    // Count 5, sigma 1: offsets -2 .. 2 steps, symmetric, the centre largest.
    float o[5], w[5];
    uFilter::computeGaussianWeights(5, o, w, 640, 2.0f, 1.0f);
    // The first tap lies two steps left of the centre and a step is spacing / size = 2 / 640,
    // which gives -2 * 2 / 640 = -4 / 640.
    EXPECT_FLOAT_EQ(o[0], -4.0f / 640);
    EXPECT_FLOAT_EQ(w[0], w[4]);
    EXPECT_GT(w[2], w[1]);
    // No spread at all, and a sigma so small that its square is nothing.
    for (float sigma : {0.0f, -1.0f, kNaN, std::numeric_limits<float>::infinity(), 1e-30f}) {
        // 1e-30 is above zero, but its square underflows to 0 in a float, so testing the sigma's
        // sign alone would still leave a division by zero. The weights must add up to exactly 1
        // for each of these values, NaN and infinity included.
        uFilter::computeGaussianWeights(5, o, w, 640, 2.0f, sigma);
        float total = 0;
        for (float v : w) total += v;
        EXPECT_EQ(total, 1.0f) << sigma;
        for (float v : o) EXPECT_TRUE(std::isfinite(v)) << sigma;
    }
}

TEST(FilterWeights, ScreenEdgeAndAngleFadesMatchTheScript) {
    for (const EdgeRow& e : kEdgeRows)
        EXPECT_NEAR(uFilter::screenEdgeFade(e.x, e.y, e.w, e.width, e.height, e.floor, e.distance), e.want, 1e-6f)
            << e.x << ", " << e.y << " w " << e.w;
    for (const AngleRow& a : kAngleRows)
        EXPECT_NEAR(uFilter::computeAngleFade(a.floor, a.start, a.end, a.twoSided, a.useMinimum, a.view, a.axis), a.want,
                    1e-5f)
            << a.floor << " " << a.start << "-" << a.end << " two " << a.twoSided << " min " << a.useMinimum << " view "
            << a.view[0] << ", " << a.view[2];
}

struct FilterBase : SceneFixture {
    // Reads back the floats that end at the context's vertex write pointer, so it must be called
    // right after the quad in question, before another draw moves the pointer. The count is four
    // vertices times the floats per vertex: 16 for plain quads, 28 for coloured ones. Without a
    // write pointer the result is empty and the comparison fails.
    static std::vector<float> lastVertices(cDraw& d, uint32_t floats) {
        const auto* q = reinterpret_cast<const float*>(d.mpVertexWrite);
        if (!q) return {};
        return std::vector<float>(q - floats, q);
    }
};

TEST_F(FilterBase, TheConstructorAndPropertiesGiveTheDisplayLevel) {
    PlainFilter f;
    EXPECT_EQ(f.mPass, 5u);
    EXPECT_EQ(f.mPriority, 1u);
    EXPECT_EQ(f.mDrawMode, 1u);
    EXPECT_TRUE(uFilter::DTI.isAbstract());
    KxPropertyList list;
    f.createPropertyList(&list);
    EXPECT_NE(list.findByTypeAndName(PT_U16, "mPass"), nullptr);
    EXPECT_NE(list.findByTypeAndName(PT_U32, "mPriority"), nullptr);
    EXPECT_NE(list.findByName("DisplayLevel"), nullptr);
}

// Passes 9 and 65535 lie above the table and land in slot 21, as pass 5 does. Pass 0 carries a
// priority of 134217726 and still sorts first, because the slot outranks the priority.
TEST_F(FilterBase, PassesSortByTheirTargetSetAndThenTheirPriority) {
    // (mPass, mPriority) in the order they record; the slot of each pass.
    struct Case {
        uint16_t pass;
        uint32_t priority;
        uint32_t slot;
    } cases[] = {{5, 4129, 21}, {5, 1, 21}, {8, 100000, 20}, {0, 134217726, 1}, {3, 7, 16}, {4, 6, 16},
                 {9, 2, 21},    {65535, 3, 21}, {7, 0, 23},  {6, 26000, 22}, {1, 1000, 11}, {2, 4100, 14}};
    cDraw& d = draw();
    std::vector<std::pair<uint32_t, size_t>> keys;
    for (size_t i = 0; i < std::size(cases); ++i) {
        PlainFilter f;
        f.mPass = cases[i].pass;
        f.mPriority = cases[i].priority;
        f.setupDrawPass(&d);
        EXPECT_EQ(d.getPass(), cases[i].slot) << cases[i].pass;
        // The word is read before the next filter sets its own pass on the same context. The
        // case's index travels with it, so the sorted keys can be turned back into an order of
        // cases.
        keys.push_back({d.itemWord(), i});
    }
    std::stable_sort(keys.begin(), keys.end());
    std::vector<size_t> order;
    for (auto& k : keys) order.push_back(k.second);
    // Slots 1, 11, 14, 16, 20, 21, 22, 23; within one slot by priority.
    EXPECT_EQ(order, (std::vector<size_t>{3, 10, 11, 5, 4, 2, 1, 6, 7, 0, 9, 8}));
    // A pass above 8 keeps its value in the property.
    PlainFilter high;
    high.mPass = 65535;
    high.setupDrawPass(&d);
    EXPECT_EQ(high.mPass, 65535u);
}

TEST_F(FilterBase, ScreenQuadsWriteTheirCoordinatesAndASizeOfZeroGivesZero) {
    // The source is half of the 1280 by 720 texture each way, so the texture coordinates run to
    // 640 / 1280 = 360 / 720 = 0.5. With a size of 0 by 0 the same division must give 0, not
    // infinity or NaN.
    const rect view{0, 0, 640, 360}, source{0, 0, 640, 360};
    const size half{1280, 720}, none{0, 0};
    auto body = [&](cDraw& c) {
        c.setTechnique(shobj::kFilterScreenTechnique, 0);
        uFilter::drawScreenQuad(&c, view, source, half);
        uFilter::drawScreenQuadEx(&c, view, source, half, 0x80FF0000u, 0.1f, 0.2f, 0.9f, 0.8f);
        uFilter::drawOffsetScreenQuad(&c, 0.25f, 0.5f, 0xFFFFFFFFu, 0, 0, 1, 1);
        c.setTechnique(shobj::kSystemTechnique, 0);
        render->drawScreenQuad(&c, &view, &source, &none);
    };
    learnPrograms(body);
    cDraw& d = draw();
    d.setTechnique(shobj::kFilterScreenTechnique, 0);
    uFilter::drawScreenQuad(&d, view, source, half);
    // Four floats a vertex, position then texture coordinate, in the order top left, bottom left,
    // top right, bottom right.
    EXPECT_EQ(lastVertices(d, 16), (std::vector<float>{-1, 1, 0, 0, -1, -1, 0, 0.5f, 1, 1, 0.5f, 0, 1, -1, 0.5f, 0.5f}));
    EXPECT_EQ(d.state().mTarget.mViewport, (cDrawRect{0, 0, 640, 360}));
    uFilter::drawScreenQuad(&d, view, source, none);
    EXPECT_EQ(lastVertices(d, 16), (std::vector<float>{-1, 1, 0, 0, -1, -1, 0, 0, 1, 1, 0, 0, 1, -1, 0, 0}));
    uFilter::drawScreenQuadEx(&d, view, source, half, 0x80FF0000u, 0.1f, 0.2f, 0.9f, 0.8f);
    // Seven floats a vertex: position, texture coordinate, a second coordinate pair at 4 and 5,
    // and the colour at 6.
    std::vector<float> ex = lastVertices(d, 28);
    ASSERT_EQ(ex.size(), 28u);
    const float st[4][2] = {{0.1f, 0.2f}, {0.1f, 0.8f}, {0.9f, 0.2f}, {0.9f, 0.8f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ex[7 * i + 4], st[i][0]) << i;
        EXPECT_EQ(ex[7 * i + 5], st[i][1]) << i;
        uint32_t colour;
        // The colour is a packed 32-bit word in a float's place, so its bits are copied out and
        // compared as an integer.
        std::memcpy(&colour, &ex[7 * i + 6], 4);
        EXPECT_EQ(colour, 0x80FF0000u) << i;
    }
    uFilter::drawOffsetScreenQuad(&d, 0.25f, 0.5f, 0xFFFFFFFFu, 0, 0, 1, 1);
    ex = lastVertices(d, 28);
    ASSERT_EQ(ex.size(), 28u);
    // The offset is in clip units, taken from x and added to y: the left edge is -1 - 0.25 = -1.25
    // and the top is 1 + 0.5 = 1.5.
    const float xy[4][4] = {{-1.25f, 1.5f, 0, 0}, {-1.25f, -0.5f, 0, 1}, {0.75f, 1.5f, 1, 0}, {0.75f, -0.5f, 1, 1}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(ex[7 * i + k], xy[i][k]) << i << " " << k;
    d.setTechnique(shobj::kSystemTechnique, 0);
    render->drawScreenQuad(&d, &view, &source, &none);
    EXPECT_EQ(lastVertices(d, 16), (std::vector<float>{-1, 1, 0, 0, -1, -1, 0, 0, 1, 1, 0, 0, 1, -1, 0, 0}));
}

TEST_F(FilterBase, TheEdgeFadeProjectsThroughTheCamera) {
    cDraw& d = draw();
    // Clip x, y as given, w = -z: a point at z -1 lies in front.
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, -1, 0, 0, 0.5f, 0};
    d.setCamera(view, proj, {0, 0, 100, 80}, 1.0f);
    const float centre[3] = {0, 0, -1}, right[3] = {1.2f, 0, -1}, behind[3] = {0, 0, 1};
    EXPECT_FLOAT_EQ(uFilter::computeScreenEdgeFade(&d, 0.0f, 40.0f, centre), 1.0f);
    // Clip x 1.2 at w 1 is pixel (1.2 + 1) / 2 * 100 = 110, ten pixels outside the 100 wide
    // viewport, so the fade is 1 - 10 / 40 = 0.75.
    EXPECT_NEAR(uFilter::computeScreenEdgeFade(&d, 0.0f, 40.0f, right), 0.75f, 1e-5f);
    // At z 1 the w is -1. A point behind the camera gives 0 even though the floor passed here is
    // 0.5.
    EXPECT_EQ(uFilter::computeScreenEdgeFade(&d, 0.5f, 40.0f, behind), 0.0f);
}

} // namespace
