// A reel picture on its own: the quad it records (corners, texture rows,
// colour) against the golden cells, its timed alpha changes, the hand-over
// to the GUI animation and where it puts its GUI layer.
#include "game/reel/qdUnitReelPicture.h"

#include "tests/game/reel/reel_golden.inc"
#include "tests/support/PrimQuads.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace reelgolden;

void expectCorners(const primtest::Quad& q, const Corner (&want)[4]) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(q.v[i].mX, want[i].x);
        EXPECT_FLOAT_EQ(q.v[i].mY, want[i].y);
        EXPECT_FLOAT_EQ(q.v[i].mZ, want[i].z);
        EXPECT_EQ(q.v[i].mColor, want[i].colour);
        EXPECT_EQ(q.v[i].mU, want[i].u);
        EXPECT_EQ(q.v[i].mV, want[i].v);
    }
}

// The pictures of the window as the golden cells place them.
TEST(ReelPicture, EachCellRecordsItsQuadWithItsPartOfTheSymbol) {
    primtest::Recorder rec;
    for (int k = 0; k < 15; ++k) {
        SCOPED_TRACE(k);
        const Cell& c = kRest0Cells[k];
        qdUnitReelPicture p(0);
        p.m_fPosX = c.x;
        p.m_fPosY = c.y;
        p.m_fSizeX = c.w;
        p.m_fSizeY = c.h;
        p.m_iDrawPosType = c.clip;
        p.m_iPictureNo = c.symbol;
        p.draw(&rec.context);
        const std::vector<primtest::Quad> q = rec.quads();
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].pass, 16u);
        EXPECT_EQ(q[0].kind(), 3u);
        expectCorners(q[0], kRest0Corners[k]);
        rec.restart();
    }
}

TEST(ReelPicture, ScaleAlphaAndGreyShapeTheQuadAndColourHeldToTheRange) {
    primtest::Recorder rec;
    qdUnitReelPicture p(1);
    p.m_fPosX = 10.0f;
    p.m_fPosY = 20.0f;
    p.m_fSizeX = kRest0Cells[1].w;
    p.m_fSizeY = kRest0Cells[1].h;
    p.m_fAlpha = 0.2f;
    p.m_fBright = 0.5f;
    p.m_fScaleX = 0.5f;
    p.m_fScaleY = 1.5f;
    p.draw(&rec.context);
    std::vector<primtest::Quad> q = rec.quads();
    ASSERT_EQ(q.size(), 1u);
    expectCorners(q[0], kDimCorners);
    rec.restart();
    p.m_fAlpha = 1.7f;
    p.m_fBright = -0.5f;
    p.draw(&rec.context);
    q = rec.quads();
    ASSERT_EQ(q.size(), 1u);
    for (const PrimBufferVertex& v : q[0].v) EXPECT_EQ(v.mColor, kClampedColour);
}

TEST(ReelPicture, AHiddenPictureOrOneOutsideTheSymbolsRecordsNothing) {
    primtest::Recorder rec;
    for (const auto& [draw, picture] : std::vector<std::pair<uint8_t, int32_t>>{{0, 3}, {1, -1}, {1, 13}, {1, 1000}}) {
        qdUnitReelPicture p(0);
        p.m_bDraw = draw;
        p.m_iPictureNo = picture;
        p.draw(&rec.context);
        EXPECT_TRUE(rec.quads().empty()) << int(draw) << " " << picture;
    }
}

// The two moves the GUI layer needs to start, then the moves under test.
void warmUp(qdUnitReelPicture& p) {
    p.move();
    p.move();
}

struct AlphaCase {
    const char* name;
    int32_t kind;
    float from, frames, to;
    std::vector<float> shown;   // alpha after each move until the change ends
};

TEST(ReelPicture, AlphaChangesRunTheirFramesAndEndOnTheTarget) {
    const AlphaCase cases[] = {
        // The game's own: eight frames from 1.0 to 0.2 in nine moves.
        {"eight frames", 0, 1.0f, 8, 0.2f, {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f}},
        {"one frame, kind 2", 2, 0.0f, 1, 1.0f, {0.0f, 1.0f}},
        {"one frame, kind 3", 3, 1.0f, 1, 0.0f, {1.0f, 0.0f}},
        // A kind outside 0-4 keeps its value until the end.
        {"kind 7", 7, 1.0f, 3, 0.4f, {1.0f, 1.0f, 1.0f, 0.4f}},
        // No length: the target at once, without a division by zero.
        {"no frames", 1, 1.0f, 0, 0.5f, {0.5f}},
        {"negative frames", 1, 1.0f, -4, 0.5f, {0.5f}},
        // A fractional length ends in the move after it.
        {"2.5 frames", 1, 0.0f, 2.5f, 1.0f, {0.0f, 0.4f, 0.8f, 1.0f}},
    };
    for (const AlphaCase& c : cases) {
        SCOPED_TRACE(c.name);
        qdUnitReelPicture p(1);
        warmUp(p);
        p.m_fAlpha = c.from;
        ASSERT_TRUE(p.startAlphaMove(c.kind, c.frames, c.to));
        EXPECT_FALSE(p.startAlphaMove(1, 8, 0.0f));   // one change at a time
        for (size_t i = 0; i < c.shown.size(); ++i) {
            EXPECT_TRUE(p.m_bAlphaMove) << "before move " << i;
            p.move();
            EXPECT_NEAR(p.m_fAlpha, c.shown[i], 1e-6f) << "move " << i;
        }
        EXPECT_FALSE(p.m_bAlphaMove);
        EXPECT_EQ(p.m_iAlphaMoveKind, -1);
        p.move();
        EXPECT_FLOAT_EQ(p.m_fAlpha, c.to);
    }
}

TEST(ReelPicture, TheGuiLayerAndTheAnchorSitOverThePictureOnItsStationsScreen) {
    struct Place {
        int32_t station;
        float x, y;
        float gx, gy, ay;   // GUI layer, anchor y
    };
    const float ps = 0.24074074f;
    const Place places[] = {
        {1, 0, 0, 76, 414, 486},
        {0, 0, 0, 1036, 414, 486},
        {3, 10 * ps, 20 * ps, 86, 394, 466},
        {2, -100 * ps, -13.722222f, 936, 414 + 13.722222f / ps, 486 + 13.722222f / ps},
    };
    for (const Place& c : places) {
        SCOPED_TRACE(c.station);
        qdUnitReelPicture p(c.station);
        p.m_fPosX = c.x;
        p.m_fPosY = c.y;
        warmUp(p);
        p.move();
        EXPECT_NEAR(p.m_vScreenPos.x, c.gx, 1e-3f);
        EXPECT_NEAR(p.m_vScreenPos.y, c.gy, 1e-3f);
        vector4 a{-1, -1, -1, -1};
        p.getScreenAnchor(&a);
        EXPECT_NEAR(a.x, c.gx, 1e-3f);
        EXPECT_NEAR(a.y, c.ay, 1e-3f);
    }
    // Outside the four stations nothing is written.
    qdUnitReelPicture p(4);
    vector4 a{7, 7, 7, 7};
    p.getScreenAnchor(&a);
    EXPECT_EQ(a.x, 7.0f);
    EXPECT_EQ(a.y, 7.0f);
}

TEST(ReelPicture, AnAnimationActionHidesTheStillPictureOneMoveLater) {
    struct Hand {
        int32_t symbol, action, animation;
    };
    // The animation numbers of the symbols' table; the blank and "?" have none.
    const Hand hands[] = {{1, 5, 1}, {1, 6, 2}, {1, 3, 3}, {1, 8, 6}, {9, 5, 81},  {11, 8, 106},
                          {12, 3, 123}, {12, 6, 122}, {0, 5, 0}, {10, 5, 0}, {4, 2, 0}};
    for (const Hand& h : hands) {
        SCOPED_TRACE(testing::Message() << "symbol " << h.symbol << " action " << h.action);
        qdUnitReelPicture p(1);
        p.m_iPictureNo = h.symbol;
        EXPECT_EQ(p.animationNumber(h.action), h.animation);
        if (h.action == 2) continue;
        warmUp(p);
        p.m_iAction = h.action;
        p.move();
        EXPECT_EQ(p.m_iAction, qdUnitReelPicture::ACTION_RUNNING);
        EXPECT_EQ(p.m_bDraw, 1);   // the still picture stays until the next move
        p.move();
        EXPECT_EQ(p.m_iAction, qdUnitReelPicture::ACTION_NONE);
        EXPECT_EQ(p.m_bDraw, 0);
        p.m_iAction = qdUnitReelPicture::ACTION_STILL;
        p.move();
        EXPECT_EQ(p.m_bDraw, 1);
    }
}

TEST(ReelPicture, TheGuiLayerNeedsTwoMovesBeforeTheActionCounts) {
    qdUnitReelPicture p(1);
    p.m_iPictureNo = 3;
    p.m_iAction = 5;
    p.move();
    p.move();
    EXPECT_EQ(p.m_iAction, 5);
    p.move();
    EXPECT_EQ(p.m_iAction, qdUnitReelPicture::ACTION_RUNNING);
}

} // namespace
