// The screen-space unit: its defaults and targets (the size table, a
// render-target resource in their place), the on-screen primitive's 128
// bytes against golden_screenspace.py with its depth and hiding rules, the
// units its draw picks, the nesting bound of two units showing each other,
// and what a draw records through the engine (its tag, its targets'
// clear, the units, the depth-to-alpha pass, the primitive queued).
#include "content/RtexWriter.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scenefx/uScreenSpace.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace screenspacetest {
#include "screenspace_golden.inc"

// Makes a one-level render-target resource in memory and loads it. The caller owns the reference
// and gets null when the load fails.
rRenderTargetTexture* loadTarget(uint32_t w, uint32_t h) {
    content::RtexTarget t;
    t.kind = 2, t.width = w, t.height = h, t.levels = 1;
    std::vector<uint8_t> f = content::writeRtex(t);
    KxMemoryStream s(f.data(), uint32_t(f.size()), KxMemoryStream::FLAG_READ);
    auto* r = new rRenderTargetTexture;
    if (!r->load(&s)) {
        r->release();
        return nullptr;
    }
    return r;
}

TEST(ScreenSpace, ThePrimitivesVerticesAgainstTheScript) {
    // One unit serves all the cases, which works because each case overwrites the position,
    // coordinates and colour of all four points.
    uScreenSpace u;
    for (const PrimCase& c : kPrimCases) {
        for (uint32_t i = 0; i < 4; ++i) {
            nPrim::PrimVertex& p = u.mPoint[i];
            p.mPos[0] = c.p[i][0], p.mPos[1] = c.p[i][1], p.mPos[2] = c.p[i][2];
            p.mTexCoordU = c.p[i][3], p.mTexCoordV = c.p[i][4];
            p.mColor = c.colours[i];
        }
        PrimBufferVertex v[4];
        // Four vertices of 32 bytes make the 128 bytes.
        static_assert(sizeof v == uScreenSpace::kPrimitiveBytes);
        ASSERT_TRUE(u.primitiveVertices(v));
        for (uint32_t i = 0; i < 4; ++i) {
            // Six words are the first 24 of a vertex's 32 bytes. Comparing them as integers asks
            // for the same bits, so even a difference in the last place of a float fails, as does
            // a zero of the other sign.
            uint32_t w[6];
            std::memcpy(w, &v[i], sizeof w);
            for (int k = 0; k < 6; ++k) EXPECT_EQ(w[k], c.words[i][k]) << "vertex " << i << " word " << k;
        }
    }
    // Point 3's alpha of 0 hides the whole primitive.
    u.mPoint[3].mColor = 0x00FFFFFF;
    PrimBufferVertex v[4];
    EXPECT_FALSE(u.primitiveVertices(v));
    struct {
        // The value 0x7FFF (32767) is special and stands for 0, while anything above it is held at
        // 32766, the largest depth the result can have. A depth of -1 passes through unchanged;
        // the draw test below uses it to hide the primitive.
        int32_t set, want;
    } depths[] = {{0x7FFF, 0}, {-1, -1}, {40000, 32766}, {32766, 32766}, {0, 0}, {123, 123}};
    for (const auto& c : depths) {
        u.mDepth = c.set;
        EXPECT_EQ(u.primitiveDepth(), c.want) << c.set;
    }
}

TEST(ScreenSpace, ThePointsAndTheirPropertyLists) {
    uScreenSpace u;
    EXPECT_EQ(u.mDrawMode, 1u);
    EXPECT_EQ(u.mPointTable.getLength(), 4u);
    const float pos[4][2] = {{50, 50}, {50, 250}, {250, 50}, {250, 250}};
    for (uint32_t i = 0; i < 4; ++i) {
        // The table hands out the unit's own points, not copies, so an edit made through the table
        // changes what is drawn.
        EXPECT_EQ(u.mPointTable.getElement(i), &u.mPoint[i]);
        EXPECT_FLOAT_EQ(u.mPoint[i].mPos[0], pos[i][0]);
        EXPECT_FLOAT_EQ(u.mPoint[i].mPos[1], pos[i][1]);
        EXPECT_EQ(u.mPoint[i].mColor, 0xFFFFFFFFu);
    }
    auto names = [](nPrim::PrimVertex& p) {
        KxPropertyList list;
        p.createPropertyList(&list);
        std::string s;
        // KxObject's own nodes come first: the vertex's members are the last ones.
        for (uint32_t i = 0; i < list.getCount(); ++i)
            if (const KxPropertyNode* n = list.getAt(i)) s += std::string(n->mName) + " ";
        // Cuts off whatever comes before the vertex's first member. A list without mPos is
        // returned whole, which is what the tangent-only vertex below relies on.
        const size_t at = s.find("mPos");
        return at == std::string::npos ? s : s.substr(at);
    };
    // The unit's points list four members, where a vertex made without a mask lists nine.
    EXPECT_EQ(names(u.mPoint[0]), "mPos mColor mTexCoordU mTexCoordV ");
    nPrim::PrimVertex all;   // the factory's: every member
    EXPECT_EQ(names(all), "mPos mColor mScale mHdrIntensity mBinormal mTexCoordU mTexCoordV mNormal mTangent ");
    // Bit 8 alone leaves mTangent, the ninth and last name of the full list.
    nPrim::PrimVertex tangentOnly(0x100);
    EXPECT_EQ(names(tangentOnly), "mTangent ");
    // The record: HDR intensity's low 16 bits, the binormal's and reserved word's low bytes.
    all.mHdrIntensity = 0x12345, all.mBinormal = 0x1FF, all.mSpare = 0x102;
    // The record's fields are narrower than the members, and the high bits are dropped, not
    // clamped: 0x12345 becomes 0x2345, 0x1FF becomes 0xFF and 0x102 becomes 0x02.
    const PrimVertexRecord r = all.toRecord();
    EXPECT_EQ(r.mHdrIntensity, 0x2345u);
    EXPECT_EQ(r.mBinormal, 0xFFu);
    EXPECT_EQ(r.mSpare, 0x02u);
}

struct Probe : cUnit {
    uint32_t draws = 0;
    void draw(cDraw*) override { ++draws; }
};

// Here views is a bit mask, so a unit can be put into view 7 with 1u << 7. The other settings are
// those any drawn unit needs.
void activate(cUnit* u, uint32_t drawMode, uint32_t views) {
    u->setBeFlag(cUnit::BE_ACTIVE);
    u->mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
    u->setDrawView(views);
    u->mDrawMode = drawMode;
}

struct ScreenScene : SceneFixture {
    std::unique_ptr<sUnit> units;
    std::unique_ptr<sPrimitive> primitives;
    void onEnter() override {
        SceneFixture::onEnter();
        units = std::make_unique<sUnit>(8, 8);
        primitives = std::make_unique<sPrimitive>(0x100000, 0x40000);
    }
    void TearDown() override {
        units.reset();
        primitives.reset();
        SceneFixture::TearDown();
    }
};

TEST_F(ScreenScene, TargetsFollowTheSizeIndexOrTheResource) {
    uScreenSpace u;
    // The targets are looked at only after start(); the 512 comes from the unit's default size
    // index.
    u.start();
    ASSERT_NE(u.mpColorTarget, nullptr);
    EXPECT_EQ(u.mpColorTarget->getWidth(), 512u);
    ASSERT_NE(u.mpDepthTarget, nullptr);
    u.setTextureSize(0);
    EXPECT_EQ(u.mpColorTarget->getWidth(), 128u);
    u.setTextureSize(5);   // past the table: no targets
    EXPECT_EQ(u.mpColorTarget, nullptr);
    EXPECT_EQ(u.mpDepthTarget, nullptr);
    // An index outside the table must not leave the unit stuck: a valid one makes the targets
    // again.
    u.setTextureSize(4);
    EXPECT_EQ(u.mpColorTarget->getWidth(), 2048u);
    rRenderTargetTexture* rt = loadTarget(96, 40);
    ASSERT_NE(rt, nullptr);
    u.setRenderTarget(rt);
    EXPECT_EQ(u.getRenderTarget(), rt);
    // The resource now supplies the colour, so the unit keeps no colour target of its own, only a
    // depth target of the resource's 96 x 40.
    EXPECT_EQ(u.mpColorTarget, nullptr);
    ASSERT_NE(u.mpDepthTarget, nullptr);
    EXPECT_EQ(u.mpDepthTarget->getWidth(), 96u);
    EXPECT_EQ(u.mpDepthTarget->getHeight(), 40u);
    u.setTextureSize(1);   // ignored while the resource is set, not stored
    EXPECT_EQ(u.mTextureSize, 4u);
    u.setRenderTarget(rt);   // the same again: held, not freed
    EXPECT_EQ(u.getRenderTarget(), rt);
    EXPECT_EQ(u.mpDepthTarget->getWidth(), 96u);
    // Back to the size table. The 2048 belongs to index 4, which also proves that the index 1
    // passed in between was not kept.
    u.setRenderTarget(nullptr);
    ASSERT_NE(u.mpColorTarget, nullptr);
    EXPECT_EQ(u.mpColorTarget->getWidth(), 2048u);
    u.kill();
    EXPECT_EQ(u.mpColorTarget, nullptr);
    EXPECT_EQ(u.mpDepthTarget, nullptr);
    // The test still owns the reference from loadTarget, whatever the unit did with its own.
    rt->release();
}

TEST_F(ScreenScene, ItDrawsTheChosenUnitsIntoItsTextureAndQueuesThePrimitive) {
    auto* ss = new uScreenSpace;
    ss->setTextureSize(0);
    // Draw mode 2 and view bit 0 keep the unit out of its own selection, which asks for mode bit 0
    // and view bit 7.
    activate(ss, 2, 1);
    Probe* picked = new Probe;
    Probe* otherView = new Probe;
    Probe* otherMode = new Probe;
    Probe* hidden = new Probe;
    // This probe meets every condition. Each of the other three fails exactly one: the view bit,
    // the mode bit or the display flag, so a wrong draw names the rule that broke.
    activate(picked, 1, 1u << 7);
    activate(otherView, 1, 1u << 6);
    activate(otherMode, 2, 1u << 7);
    activate(hidden, 1, 1u << 7);
    hidden->mUnitFlags &= ~uint32_t(cUnit::FLAG_DISP);
    for (cUnit* u : std::initializer_list<cUnit*>{ss, picked, otherView, otherMode, hidden})
        ASSERT_TRUE(units->addUnit(0, u, nullptr));
    ss->mDepth = 40000;
    ss->mDepthToAlpha = true;
    auto frame = [&](cDraw& d) {
        d.mpScene = nullptr;
        d.setViewport({0, 0, 160, 90});
        ss->draw(&d);
    };
    // The unit queues its primitive into the tag open at that moment, so the learning frame needs
    // beginFrame() and a pushed tag as much as the measured one does.
    learnPrograms([&](cDraw& d) {
        primitives->beginFrame();
        primitives->pushTag(&d, nullptr, false, 0);
        frame(d);
        primitives->getRecorder(0)->popTag();
    });
    picked->draws = otherView->draws = otherMode->draws = hidden->draws = 0;
    primitives->beginFrame();
    cDraw& d = draw();
    EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
    const uint32_t first = d.mTagNum;
    frame(d);
    const uint32_t tags = d.mTagNum - first;
    // The commands are copied while the tag is still open: after popTag() it is no longer the top
    // of the list.
    std::vector<PrimCommand> commands;
    const cPrim* r = primitives->getRecorder(0);
    if (r && r->mpTagList && r->mDepth) {
        const PrimTag& tag = r->mpTagList->top();
        for (uint32_t i = 0; i < tag.mCount; ++i) commands.push_back(tag.mpCommands[i]);
    }
    primitives->getRecorder(0)->popTag();
    endDraw();
    EXPECT_EQ(tags, 1u);
    EXPECT_EQ(picked->draws, 1u);
    EXPECT_EQ(otherView->draws + otherMode->draws + hidden->draws, 0u);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].mMaterial & 0x1F, 11u);
    EXPECT_NE(commands[0].mMaterial >> 16 & 0x3FF, 0u) << "the texture's handle";
    EXPECT_EQ(commands[0].mState, 12u);
    // The depth sits in bits 12 to 26 of the sort key, with another five bits above it. The 40000
    // set earlier arrives as 32766; unclamped it would need a sixteenth bit and spill into those.
    EXPECT_EQ(commands[0].mSortKey >> 12 & 0x7FFF, 32766u);
    EXPECT_EQ(commands[0].mSortKey >> 27, 22u);
    EXPECT_EQ(commands[0].mVertexCount, 4u);
    // Hidden primitives queue nothing; the texture is rendered all the same.
    for (int hide = 0; hide < 2; ++hide) {
        // Each turn hides the primitive in one way only: first by the depth, then with the depth
        // valid again and point 3's alpha at 0.
        if (hide == 0) ss->mDepth = -1;
        else ss->mDepth = 0, ss->mPoint[3].mColor = 0x00FFFFFF;
        primitives->beginFrame();
        cDraw& e = draw();
        primitives->pushTag(&e, nullptr, false, 0);
        frame(e);
        EXPECT_EQ(primitives->getRecorder(0)->mpTagList->top().mCount, 0u) << hide;
        primitives->getRecorder(0)->popTag();
        endDraw();
    }
    // One draw from the measured frame and one from each of the two hidden ones.
    EXPECT_EQ(picked->draws, 3u);
    for (cUnit* u : std::initializer_list<cUnit*>{ss, picked, otherView, otherMode, hidden}) {
        units->removeUnit(u);
        delete u;
    }
}

// Two screen-space units that show each other: the direct draws count
// the same nesting as the unit manager's, and stop at its bound.
TEST_F(ScreenScene, TwoUnitsShowingEachOtherStopAtTheNestingBound) {
    // Counts every entry into draw(), the first direct call included, and leaves the drawing
    // itself to the unit.
    struct Counting : uScreenSpace {
        uint32_t entered = 0;
        void draw(cDraw* d) override {
            ++entered;
            uScreenSpace::draw(d);
        }
    };
    auto* a = new Counting;
    auto* b = new Counting;
    for (Counting* u : {a, b}) {
        u->setTextureSize(0);
        // With the on-screen primitive off, nothing is queued, so this test can do without an open
        // primitive tag.
        u->mDraw2D = false;
        // Both units carry the mode and view bits that the unit's own selection looks for, so each
        // one is found when the other draws.
        activate(u, 1, 1u << 7);
        ASSERT_TRUE(units->addUnit(0, u, nullptr));
    }
    cDraw& d = draw();
    d.mpScene = nullptr;
    d.setViewport({0, 0, 160, 90});
    a->draw(&d);
    // Every level that was entered has to be counted down again; a leftover would shorten the
    // nesting allowed to later draws.
    EXPECT_EQ(d.mUnitDrawDepth, 0u);
    endDraw();
    // a, then b inside it, then a inside b ... up to the bound.
    EXPECT_EQ(a->entered + b->entered, sUnit::kMaxDrawNesting + 1);
    for (Counting* u : {a, b}) {
        units->removeUnit(u);
        delete u;
    }
}

} // namespace screenspacetest
