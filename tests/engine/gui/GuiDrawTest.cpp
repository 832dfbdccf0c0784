#include "GuiDrawFixture.h"
#include "engine/gui/GUITables.h"
#include "engine/gui/cGUIFontFilter.h"
#include "engine/gui/cGUIObj2D.h"
#include "engine/gui/rGUI.h"
#include "engine/gui/rGUIFont.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"

#include <cmath>
#include <memory>

namespace {

using nGUI::Draw;

struct GuiDraw : GuiDrawFixture {};

TEST_F(GuiDraw, ColourStackComposesAndRefusedPushesKeepTheParent) {
    render->kickFrame();
    cDraw& d = render->mDraw;
    d.begin(render->mpItems[render->mBufferIndex], sRender::kItemCount);
    {
        Draw g(&d);
        EXPECT_EQ(g.getColorDepth(), 1u);
        ASSERT_TRUE(g.pushColor({0.5f, 0.5f, 0.5f, 1}, {0.1f, 0, 0, 0}));
        ASSERT_TRUE(g.pushColor({1, 1, 1, 0.5f}, {0.2f, 0, 0, 0}));
        const float* c = block(d, shobj::kGuiColor);
        const float want[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.2f, 0, 0, 0};
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(c[i], want[i]) << i;
        // Fill to 32, then one refused push and its pop leave entry 32 in place.
        while (g.getColorDepth() < 32) ASSERT_TRUE(g.pushColor({1, 1, 1, 1}, {0, 0, 0, 0}));
        EXPECT_FALSE(g.pushColor({0, 0, 0, 0}, {1, 1, 1, 1}));
        g.popColor();
        EXPECT_EQ(g.getColorDepth(), 32u);
        while (g.getColorDepth() > 1) g.popColor();
        g.popColor();   // never below the identity entry
        EXPECT_EQ(g.getColorDepth(), 1u);
        EXPECT_FLOAT_EQ(block(d, shobj::kGuiColor)[0], 1.0f);
    }
    render->mItemCount[render->mBufferIndex] = d.finish();
    render->syncFrame();
}

// Two top-level masks, the first holding a nested one: references 1, 2, 3
// and one stencil clear.
TEST_F(GuiDraw, NestedMasksTakeFreshReferencesWithOneClear) {
    const auto body = [&](cDraw& d) {
        Draw g(&d);
        nGUI::GUIVertex v[4] = {};
        auto shape = [&] {
            g.setBlendState(nGUI::GUIBlendStateTable(1));
            g.setShaderMode(0);
            g.drawQuad(v);
        };
        g.beginMask();
        shape();               // mask 1 written
        g.setMaskTest(false);
        shape();               // inside mask 1
        g.beginMask();
        shape();               // nested mask written
        g.setMaskTest(false);
        shape();               // inside nested
        g.endMask();
        shape();               // inside mask 1 again
        g.endMask();
        shape();               // unmasked
        g.beginMask();
        shape();
        g.setMaskTest(true);
        shape();               // outside mask 3
        g.endMask();
    };
    const std::vector<GuiQuad> q = record(body);
    ASSERT_EQ(q.size(), 9u);
    struct Want {
        const char* blend;
        const char* depth;
        uint32_t ref;
    } want[] = {{"Mask", "DS(1,1)", 0},   // the clear
                {"Mask", "DS(1,1)", 1}, {"B1", "DS(1,2)", 1}, {"Mask", "DS(1,4)", 1}, {"B1", "DS(1,2)", 2},
                {"B1", "DS(1,2)", 1},   {"B1", "DS(1,0)", 0}, {"Mask", "DS(1,1)", 3}, {"B1", "DS(1,3)", 3}};
    for (size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(q[i].blend, want[i].blend);
        EXPECT_EQ(q[i].depth, want[i].depth);
        EXPECT_EQ(q[i].ref, want[i].ref);
    }
}

TEST_F(GuiDraw, ShadowAtNinetyDegreesMovesDownOnly) {
    cGUIFontFilterShadow shadow;
    shadow.setRotation(90);
    shadow.setDistance(5);
    nGUI::TextState ts;
    ts.mFontSize = 24;
    ts.mWidth = 24;
    nGUI::GUIVertex glyph[4] = {{0, 0, {255, 255, 255, 255}, 1, 2},
                                {10, 0, {255, 255, 255, 255}, 3, 4},
                                {0, 10, {255, 255, 255, 255}, 5, 6},
                                {10, 10, {255, 255, 255, 255}, 7, 8}};
    const auto q = record([&](cDraw& d) {
        Draw g(&d);
        g.setBlendState(nGUI::GUIBlendStateTable(1));
        g.setShaderMode(1);
        shadow.drawGlyph(g, ts, glyph);
    });
    ASSERT_EQ(q.size(), 1u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(q[0].v[i].x, glyph[i].x, 1e-5);
        EXPECT_NEAR(q[0].v[i].y, glyph[i].y + 5, 1e-5);
        EXPECT_EQ(q[0].v[i].c.a, 255);
        EXPECT_EQ(q[0].v[i].c.r, 0);
        EXPECT_EQ(q[0].v[i].u, glyph[i].u);
    }
    // A border draws four diagonal copies; a gradation overlay without a
    // texture draws nothing and lets the text draw as it is.
    cGUIFontFilterBorder border;
    border.setDistance(-2);
    cGUIFontFilterGradationOverlay plain;
    const auto b = record([&](cDraw& d) {
        Draw g(&d);
        g.setShaderMode(1);
        border.drawGlyph(g, ts, glyph);
        plain.begin(g, ts);
        plain.drawGlyph(g, ts, glyph);
    });
    ASSERT_EQ(b.size(), 4u);
    const float dx[4] = {2, -2, 2, -2}, dy[4] = {2, 2, -2, -2};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(b[k].v[0].x, dx[k]) << k;
        EXPECT_FLOAT_EQ(b[k].v[0].y, dy[k]) << k;
    }
    EXPECT_TRUE(plain.drawsTextAfter());
}

TEST(GuiTables, OutOfRangeIndicesGiveTheFirstEntry) {
    EXPECT_EQ(nGUI::GUIBlendStateTable(18), nGUI::GUIBlendStateTable(0));
    EXPECT_EQ(nGUI::GUISamplerStateTable(4), nGUI::GUISamplerStateTable(0));
    EXPECT_EQ(nGUI::GUIDepthStencilTable(0, 3), nGUI::GUIDepthStencilTable(1, 0));
    EXPECT_STREQ(nGUI::GUILanguageCode(0), "jpn");
    EXPECT_STREQ(nGUI::GUILanguageCode(8), "chS");
    EXPECT_STREQ(nGUI::GUILanguageCode(20), "oth");
    EXPECT_EQ(nGUI::GUILanguageCode(21), nullptr);
}

// ---- composition and the drawn kinds ----

matrix44 identity() {
    matrix44 m;
    m.setIdentity();
    return m;
}

TEST(GuiObject2D, AnchorRectanglesAndTheScaledParent) {
    cGUIObjPolygon p;
    p.mControlPoint = 5;
    p.mSize = {33, 21};
    const rect r = p.getAnchorRect(p.mSize);
    EXPECT_EQ(r.left, -16);
    EXPECT_EQ(r.right, 16);
    EXPECT_EQ(r.top, -10);
    EXPECT_EQ(r.bottom, 10);
    p.mControlPoint = 2 | 2 << 2;
    EXPECT_EQ(p.getAnchorRect({8, 4}).left, -8);
    EXPECT_EQ(p.getAnchorRect({8, 4}).top, -4);
    p.mControlPoint = 3;   // 3 leaves the pair at 0
    EXPECT_EQ(p.getAnchorRect({8, 4}).right, 0);

    // A child of a null with SclX 2, itself rotated by 90 degrees.
    std::unique_ptr<cGUIObjNull> parent(new cGUIObjNull);
    parent->mScale[0] = 2;
    parent->mPos[0] = 100;
    auto* child = new cGUIObjPolygon;
    child->mPos[0] = 10;
    child->setRotationDegrees(90);
    parent->addChild(child);
    parent->updateMatrices(identity(), false);
    EXPECT_NEAR(child->mWorld.m[3][0], 120.0f, 1e-4);   // PosX 10 scaled by the parent to 20
    EXPECT_NEAR(child->mWorld.m[3][1], 0.0f, 1e-4);
    // The child's own x axis (rotated onto the parent's y) is twice as long.
    const float lx = std::hypot(child->mWorld.m[0][0], child->mWorld.m[0][1]);
    const float ly = std::hypot(child->mWorld.m[1][0], child->mWorld.m[1][1]);
    EXPECT_NEAR(lx, 2.0f, 1e-5);
    EXPECT_NEAR(ly, 1.0f, 1e-5);
    EXPECT_NEAR(child->mWorld.m[0][1], 2.0f, 1e-5);
    // Bounds and hits follow the rotated quad.
    child->mSize = {10, 4};
    parent->computeBounds();
    const float inside[3] = {119, 5, 0}, outside[3] = {125, 5, 0};
    EXPECT_TRUE(child->hitTest(inside));
    EXPECT_FALSE(child->hitTest(outside));
}

TEST_F(GuiDraw, PolygonsReverseOnlyTheWindingAndTexturesInsetHalfATexel) {
    nDraw::Texture* dt = nDraw::Texture::createEx(64, 32, 1, 1, 39, 0, 0, nullptr, nullptr);
    ASSERT_NE(dt, nullptr);
    auto* tex = new rTexture;
    tex->setTexture(dt);
    tex->mInvWidth = 1.0f / 64;
    tex->mInvHeight = 1.0f / 32;
    rGUI gui;
    GUITextureEntry entries[1];
    entries[0].mId = 4;
    entries[0].mRect[0] = 0, entries[0].mRect[1] = 0, entries[0].mRect[2] = 64, entries[0].mRect[3] = 32;
    entries[0].mpTexture = tex;
    gui.mpTextures = entries;
    gui.mTextureNum = 1;

    std::unique_ptr<cGUIObjNull> root(new cGUIObjNull);
    auto* poly = new cGUIObjPolygon;
    poly->mColor[0] = {255, 0, 0, 255};
    poly->mColor[1] = {0, 255, 0, 255};
    poly->setReverse(true);
    poly->mSize = {10, 20};
    auto* t0 = new cGUIObjTexture;
    t0->mpGUI = &gui;
    t0->setTextureId(4);
    t0->mTextureRect = {8, 4, 24, 12};
    auto* t2 = new cGUIObjTexture;
    t2->mpGUI = &gui;
    t2->setTextureId(4);
    t2->mSamplerState = 2;
    t2->mTextureRect = {8, 4, 24, 12};
    auto* none = new cGUIObjTexture;   // unknown texture: draws nothing
    none->mpGUI = &gui;
    none->setTextureId(9);
    for (cGUIObject* o : {static_cast<cGUIObject*>(poly), static_cast<cGUIObject*>(t0), static_cast<cGUIObject*>(t2),
                          static_cast<cGUIObject*>(none)})
        root->addChild(o);
    root->updateMatrices(identity(), true);
    const auto q = record([&](cDraw& d) {
        Draw g(&d);
        root->drawTree(g);
    });
    ASSERT_EQ(q.size(), 3u);
    // Reverse: (RT, LT, RB, LB), each with its own corner's colour.
    EXPECT_EQ(q[0].v[0].x, 10.0f);
    EXPECT_EQ(q[0].v[0].c.g, 255);
    EXPECT_EQ(q[0].v[1].x, 0.0f);
    EXPECT_EQ(q[0].v[1].c.r, 255);
    EXPECT_EQ(q[0].v[3].y, 20.0f);
    EXPECT_EQ(q[0].blend, "B1");
    const float in[4][2] = {{8.5f, 4.5f}, {23.5f, 4.5f}, {8.5f, 11.5f}, {23.5f, 11.5f}};
    const float exact[4][2] = {{8, 4}, {24, 4}, {8, 12}, {24, 12}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q[1].v[i].u, in[i][0]) << i;
        EXPECT_FLOAT_EQ(q[1].v[i].v, in[i][1]) << i;
        EXPECT_FLOAT_EQ(q[2].v[i].u, exact[i][0]) << i;
        EXPECT_FLOAT_EQ(q[2].v[i].v, exact[i][1]) << i;
    }
    root.reset();
    gui.mpTextures = nullptr;   // the test's own table
    gui.mTextureNum = 0;
    tex->setTexture(nullptr);
    dt->release();
    tex->release();
}

TEST_F(GuiDraw, AMaskPolygonClipsItsChildrenAndNotItsLaterSibling) {
    std::unique_ptr<cGUIObjNull> root(new cGUIObjNull);
    auto* mask = new cGUIObjPolygon;
    mask->setMask(1);
    mask->addChild(new cGUIObjPolygon);
    mask->addChild(new cGUIObjPolygon);
    root->addChild(mask);
    root->addChild(new cGUIObjPolygon);
    root->updateMatrices(identity(), true);
    const auto q = record([&](cDraw& d) {
        Draw g(&d);
        root->drawTree(g);
    });
    ASSERT_EQ(q.size(), 5u);   // clear, mask, two children, sibling
    EXPECT_EQ(q[1].blend, "Mask");
    EXPECT_EQ(q[2].depth, "DS(1,2)");
    EXPECT_EQ(q[3].depth, "DS(1,2)");
    EXPECT_EQ(q[3].ref, 1u);
    EXPECT_EQ(q[4].depth, "DS(1,0)");
    EXPECT_EQ(q[4].blend, "B1");
}

} // namespace

#include "CockpitLayout.h"
#include "engine/gui/sGUI.h"

namespace {

// The fixture cockpit drawn through its game GUI unit: x_begin (red) at
// frame 30 in slot 0 with priority 5, x_end (blue) at frame 10 in slot 1
// with priority 1 and a counter of 42. Golden: the blue quad first (lower
// priority), then the red one; both 40 x 20 from their origin, in the
// text-and-polygon blend state, without masks.
TEST_F(GuiDraw, TheCockpitRecordsItsQuadsInPriorityOrder) {
    sGUI gui(4096);
    rGUI* g = loadLayout(cockpit());
    ASSERT_NE(g, nullptr);
    std::unique_ptr<cUnitGuiEx> unit(new cUnitGuiEx);
    unit->setResource(g);
    g->release();
    unit->setAnimSlotCount(2);
    unit->setPlay(1);
    unit->move();   // enter and the first play: ready
    ASSERT_TRUE(unit->isReady());
    unit->playAnim(0, "x_begin", 1);
    unit->playAnim(1, "x_end", 1);
    unit->getSlot(0)->mPriority = 5;
    unit->getSlot(1)->mPriority = 1;
    unit->setAnimFrame(0, 30);
    unit->setAnimFrame(1, 10);
    unit->setAnimVariable(1, 0, 42);
    unit->mPosition = {8, 4, 0, 0};
    // The typed text: the layout's font 1 (no resource manager here: set by hand).
    rGUIFont::sAcquirePages = false;
    std::vector<uint8_t> fb = content::writeGfd("font\\t", 8, 0);
    KxMemoryStream fs(fb.data(), uint32_t(fb.size()), KxMemoryStream::FLAG_READ);
    auto* font = new rGUIFont;
    ASSERT_TRUE(font->load(&fs));
    rGUIFont::sAcquirePages = true;
    ASSERT_EQ(unit->mpResource->mFontNum, 1u);
    unit->mpResource->mpFonts[0].mpResource = font;   // the layout releases it
    auto* text = kxCast<cGUIInstText>(unit->findInstance(200));
    ASSERT_NE(text, nullptr);
    text->setFlag(cGUIInstance::FLAG_EXECUTE | cGUIInstance::FLAG_VISIBLE | cGUIInstance::FLAG_PLAY, true);
    text->setText("42 WIN", -1);
    unit->move();
    unit->move();   // the frames hold (just started), then advance by one at 60 frames per second
    for (int i = 0; i < 5; ++i) unit->move();   // the text: 7 frames of one, "42 W" revealed
    EXPECT_EQ(text->getTypingState(), GUITextBody::TYPING);
    unit->setAnimFrame(0, 30);
    unit->setAnimFrame(1, 10);
    unit->move();
    unit->move();
    const auto q = record([&](cDraw& d) { unit->draw(&d); });
    struct Golden {
        float x[4], y[4];
        uint8_t r, g, b;
    } golden[] = {{{0, 40, 0, 40}, {0, 0, 20, 20}, 0, 0, 255}, {{0, 40, 0, 40}, {0, 0, 20, 20}, 255, 0, 0}};
    // The text instance (priority 0) first with the glyphs of "42 W", then the quads.
    ASSERT_EQ(q.size(), 4u + 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const GuiQuad& p = q[4 + i];
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(p.v[k].x, golden[i].x[k]);
            EXPECT_EQ(p.v[k].y, golden[i].y[k]);
            EXPECT_EQ(p.v[k].c.r, golden[i].r);
            EXPECT_EQ(p.v[k].c.g, golden[i].g);
            EXPECT_EQ(p.v[k].c.b, golden[i].b);
            EXPECT_EQ(p.v[k].c.a, 255);
            EXPECT_EQ(p.v[k].u, 0.0f);
        }
        EXPECT_EQ(p.blend, "B1");
        EXPECT_EQ(p.depth, "DS(1,0)");
        EXPECT_EQ(p.ref, 0u);
    }
    // The text's glyphs: 6 apart on the line's bottom, white, the text blend state.
    const float gx[4] = {0, 6, 12, 16};   // the space advances 4 (and draws an empty quad)
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q[i].v[0].x, gx[i]) << i;
        EXPECT_FLOAT_EQ(q[i].v[0].y, 0.0f) << i;
        EXPECT_FLOAT_EQ(q[i].v[3].y, 7.0f) << i;
        EXPECT_EQ(q[i].v[0].c.r, 255);
        EXPECT_EQ(q[i].v[0].c.b, 255);
        EXPECT_EQ(q[i].blend, "B1");
    }
    // The objects sit where the frames put them: PosX 10 per frame plus the unit's position.
    auto* end = kxCast<cGUIObjPolygon>(unit->getSlot(1)->mpInstance->getTree()->mpChild);
    auto* begin = kxCast<cGUIObjPolygon>(unit->getSlot(0)->mpInstance->getTree()->mpChild);
    EXPECT_FLOAT_EQ(end->mWorld.m[3][0], 8.0f + 110.0f);
    EXPECT_FLOAT_EQ(begin->mWorld.m[3][0], 8.0f + 310.0f);
    EXPECT_FLOAT_EQ(begin->mWorld.m[3][1], 4.0f);
    // The counter shows 0 4 2.
    std::string digits;
    for (cGUIObject* f = unit->getSlot(1)->mpInstance->mCounters[0]->mpChild; f; f = f->mpNext)
        for (cGUIObject* l = f->mpChild; l; l = l->mpNext)
            if (l->isVisible()) digits += char('0' + static_cast<cGUIObjCounterLetter*>(l)->mType);
    EXPECT_EQ(digits, "240");
}

} // namespace
