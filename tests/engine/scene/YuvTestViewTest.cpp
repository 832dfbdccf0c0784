// The test view through the drawing device: the small view's depth
// recombined into the view's main pass and its picture's chroma laid under
// the view's luma; two test units in one view each drawing their own view
// once; what it keeps and saves. The expected bytes are the stages'
// formulas (yuv_stages_golden.py's to_rgb) at the colours used here.
#include "engine/filter/uYUVTest.h"

#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "tests/engine/gui/GuiDrawFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Clears the depth of the test view's small view (and no other) to one
// value in its left half and another in its right.
class DepthHalves : public cUnit {
    KX_DECLARE_CLASS(DepthHalves, cUnit)
public:
    DepthHalves() { mDrawMode = 1; }
    void draw(cDraw* d) override {
        if (!d || !mpView || d->mpScene != mpView) return;
        uint32_t w = 0, h = 0;
        mpView->getTargetSize(&w, &h);
        d->pushState(false);
        d->selectSceneTargets(11);
        d->setPass(11, 100);
        d->setViewport({0, 0, int32_t(w / 2), int32_t(h)});
        d->clear(0x10, nullptr, mLeft, 0);
        d->setViewport({int32_t(w / 2), 0, int32_t(w), int32_t(h)});
        d->clear(0x10, nullptr, mRight, 0);
        d->popState(false);
    }
    nDraw::Scene* mpView = nullptr;
    float mLeft = 0, mRight = 0;
};
KX_IMPLEMENT_CLASS(DepthHalves, cUnit)

struct DepthCase {
    float depth;
    uint32_t argb, srgb;
};
constexpr DepthCase kComposite[] = {
#include "tests/engine/scene/yuv_view_golden.inc"
};
// The composite's pass over a depth of 0 (where the composite wrote) and 1
// (the clear's).
constexpr DepthCase kStencilRead[] = {
#include "tests/engine/scene/yuv_view_stencil_golden.inc"
};

struct YuvTestView : GuiDrawFixture {
    void onEnter() override {
        plat::gfx::setRasterising(true);
        GuiDrawFixture::onEnter();
    }
    void TearDown() override {
        GuiDrawFixture::TearDown();
        plat::gfx::setRasterising(false);
    }
    static uint32_t texel(nDraw::Texture* t, int32_t x, int32_t y) {
        nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
        if (!l.pData) return 0;
        const uint32_t w = static_cast<const uint32_t*>(l.pData)[size_t(y) * (l.RowPitch / 4) + size_t(x)];
        t->unlock(0);
        return w;
    }
    uint32_t shown(int32_t x, int32_t y) { return texel(render->mpPrimaryScene->getSet(23).mpColor[0], x, y); }
    static void fill(cDraw& d, uint32_t pass, uint32_t argb) {
        const float c[4] = {float(argb >> 16 & 255) / 255.0f, float(argb >> 8 & 255) / 255.0f,
                            float(argb & 255) / 255.0f, float(argb >> 24) / 255.0f};
        d.selectSceneTargets(pass);
        d.setPass(pass, 0);
        d.clear(0x0F, c, 1.0f, 0);
    }
    static void near(uint32_t got, uint32_t want, const char* what) {
        for (int s = 0; s < 24; s += 8)
            EXPECT_NEAR(double(got >> s & 255), double(want >> s & 255), 2.0) << what << std::hex << " " << got;
    }
    // The "MScene" branches the frame's context recorded.
    static uint32_t smallViews(const cDraw& d) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < d.mBranchNum; ++i)
            if (d.mBranches[i] && d.mBranches[i]->mpName && !std::strcmp(d.mBranches[i]->mpName, "MScene")) ++n;
        return n;
    }
};

TEST_F(YuvTestView, TheViewKeepsItsLumaUnderTheSmallViewsChroma) {
    uYUVTest yuv;
    ASSERT_NE(yuv.mpMScene, nullptr);
    uint32_t w = 0, h = 0;
    yuv.mpMScene->getTargetSize(&w, &h);
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 360u);
    for (uint32_t k = 0; k < uYUVTest::kFragmentCount; ++k) ASSERT_NE(yuv.fragment(k), nullptr) << k;
    // The small view shows blue (its clear colour, red in the low byte).
    yuv.mpMScene->mClearColor = 0xFFFF0000u;
    const Body frame = [&](cDraw& d) {
        d.mpScene = render->mpPrimaryScene;
        fill(d, 21, 0xFFFF0000u);
        yuv.draw(&d);
    };
    learnMapped(frame);
    // A red view: its luma 0.299 with blue's chroma.
    frameWith(frame);
    near(shown(640, 360), 0x2F2FFFu, "red under blue");
    near(shown(3, 700), 0x2F2FFFu, "red under blue");
    // A grey view keeps its grey under black chroma.
    yuv.mpMScene->mClearColor = 0xFF000000u;
    frameWith([&](cDraw& d) {
        d.mpScene = render->mpPrimaryScene;
        fill(d, 21, 0xFF808080u);
        yuv.draw(&d);
    });
    near(shown(640, 360), 0x808080u, "grey under black");
}

// The whole way through an engine frame: what a unit draws into the small
// view's depth reaches the four fragments (depth textures passes sample),
// and the composite's pass reads it back (yuv_view_golden.py), left half
// and right half apart. The unit's own composite draws under the
// package's objects 349 (no colour) and 390 (depth and stencil), so it
// leaves the main pass's colour as the view had it; the same pass drawn
// opaque just after it shows what it read.
TEST_F(YuvTestView, TheCompositeReadsTheSmallViewsDepthThroughItsFragments) {
    sUnit units(8, 8);
    auto* yuv = new uYUVTest;
    auto* halves = new DepthHalves;
    halves->mpView = yuv->mpMScene;
    halves->mLeft = kComposite[0].depth;
    halves->mRight = kComposite[1].depth;
    for (cUnit* u : {static_cast<cUnit*>(yuv), static_cast<cUnit*>(halves)}) {
        u->setBeFlag(cUnit::BE_ACTIVE);
        u->setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, true);
        u->setDrawView(1);
        ASSERT_TRUE(units.addUnit(0, u, nullptr));
    }
    for (uint32_t k = 0; k < uYUVTest::kFragmentCount; ++k)
        ASSERT_NE(yuv->fragment(k)->getHandle(), nullptr) << "fragment " << k << " has no device texture";
    nDraw::Texture* main = render->mpPrimaryScene->getSet(11).mpColor[0];
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(nDraw::Texture::bitsPerTexel(main->Format), 32u);
    const uint32_t W = main->getWidth(), H = main->getHeight();
    const rect R{0, 0, int32_t(W), int32_t(H)};
    const size S{int32_t(W), int32_t(H)};
    const nDraw::RenderTargetView* view = main->getRenderTargetView(0);
    const bool srgb = (view && view->isSRGB()) || main->isSRGB();
    // The main pass as the unit's composite left it, then as the opaque one did.
    nDraw::Texture* probes[2];
    for (nDraw::Texture*& p : probes)
        p = nDraw::Texture::createEx(W, H, 1, 1, main->Format, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    constexpr uint32_t kSlots[uYUVTest::kFragmentCount] = {741, 743, 746, 745};
    const Body frame = [&](cDraw& d) {
        d.mpScene = render->mpPrimaryScene;
        fill(d, 11, 0xFF336699u);
        d.setPass(5, 0);
        d.mGroupMask = 1;
        units.draw(&d);
        d.selectSceneTargets(11);
        d.setPass(11, 1);
        d.copyTargetToTextureFull(probes[0], 0, 0);
        d.setPass(11, 2);
        d.pushState(false);
        d.setTechnique(shobj::kSystemTechnique, 7);
        for (uint32_t k = 0; k < uYUVTest::kFragmentCount; ++k) bindTexture(&d, kSlots[k], yuv->fragment(k));
        uFilter::screenStates(&d, shobj::kBlendOpaque);
        uFilter::drawScreenQuad(&d, R, R, S);
        d.popState(false);
        d.setPass(11, 3);
        d.copyTargetToTextureFull(probes[1], 0, 0);
    };
    learnMapped(frame);
    const uint64_t skipped = plat::gfx::skippedDraws();
    frameWith(frame);
    EXPECT_EQ(plat::gfx::skippedDraws(), skipped);
    for (uint32_t y : {0u, H / 2, H - 1})
        for (uint32_t x : {0u, W / 4, W / 2 - 1, W / 2, W - 1}) {
            const uint32_t kept = texel(probes[0], int32_t(x), int32_t(y));
            near(kept, 0x336699u, "the unit's composite writes no colour");
            const DepthCase& c = kComposite[x < W / 2 ? 0 : 1];
            const uint32_t want = srgb ? c.srgb : c.argb, got = texel(probes[1], int32_t(x), int32_t(y));
            for (int s = 0; s < 32; s += 8)
                EXPECT_NEAR(double(got >> s & 255), double(want >> s & 255), 2.0)
                    << x << "," << y << std::hex << " got " << got << " want " << want;
        }
    for (nDraw::Texture* p : probes) p->release();
    units.removeUnit(yuv);
    units.removeUnit(halves);
    delete yuv;
    delete halves;
}

// What the composite leaves is depth and stencil, not colour: object 390
// writes both wherever a fragment lands (its tests always pass), the
// stencil as the reference 64 and the depth as the screen quad's, while
// 349 keeps every colour channel. Before it the view is cleared to colour
// 0x336699, depth 1 and stencil 0. Depth textures cannot be locked, so the
// test reads them as the system does: the stencil through a quad drawn
// only where it equals 64 (object 581's test), the depth copied out and
// recombined by the composite's own pass, drawn opaque (yuv_view_golden.py).
TEST_F(YuvTestView, TheCompositeWritesTheViewsDepthAndStencilAndNoColour) {
    sUnit units(8, 8);
    auto* yuv = new uYUVTest;
    yuv->setBeFlag(cUnit::BE_ACTIVE);
    yuv->setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, true);
    yuv->setDrawView(1);
    ASSERT_TRUE(units.addUnit(0, yuv, nullptr));
    const nDraw::Scene::TargetSet& set = render->mpPrimaryScene->getSet(11);
    ASSERT_NE(set.mpColor[0], nullptr);
    ASSERT_NE(set.mpDepth, nullptr);
    nDraw::Texture* main = set.mpColor[0];
    const uint32_t W = main->getWidth(), H = main->getHeight();
    const rect R{0, 0, int32_t(W), int32_t(H)};
    const size S{int32_t(W), int32_t(H)};
    const nDraw::RenderTargetView* view = main->getRenderTargetView(0);
    const bool srgb = (view && view->isSRGB()) || main->isSRGB();
    // The colour as the composite left it, as the stencil's quad left it,
    // and the copied depth recombined.
    nDraw::Texture* probes[3];
    for (nDraw::Texture*& p : probes)
        p = nDraw::Texture::createEx(W, H, 1, 1, main->Format, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    nDraw::Texture* depth = nDraw::Texture::createEx(W, H, 1, 1, 15, nDraw::Buffer::USAGE_DEPTHSTENCIL,
                                                     nDraw::Texture::MISC_DEPTH_SAMPLED, nullptr, nullptr);
    ASSERT_NE(depth->getHandle(), nullptr);
    constexpr uint32_t kSlots[uYUVTest::kFragmentCount] = {741, 743, 746, 745};
    constexpr uint32_t kStencilEqual = 581;
    auto pass7 = [&](cDraw& d, nDraw::Texture* const* fragments, uint32_t stencilRef) {
        d.pushState(false);
        d.setTechnique(shobj::kSystemTechnique, 7);
        for (uint32_t k = 0; k < uYUVTest::kFragmentCount; ++k) bindTexture(&d, kSlots[k], fragments[k]);
        uFilter::screenStates(&d, shobj::kBlendOpaque);
        if (stencilRef)
            d.setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d.entry(kStencilEqual).mpValue),
                                   stencilRef);
        uFilter::drawScreenQuad(&d, R, R, S);
        d.popState(false);
    };
    for (bool drawn : {false, true}) {
        const Body frame = [&](cDraw& d) {
            d.mpScene = render->mpPrimaryScene;
            const float c[4] = {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f};
            d.selectSceneTargets(11);
            d.setPass(11, 0);
            d.clear(0x3F, c, 1.0f, 0);
            if (drawn) {
                d.setPass(5, 0);
                d.mGroupMask = 1;
                units.draw(&d);
            }
            d.selectSceneTargets(11);
            d.setPass(11, 1);
            d.copyTargetToTextureFull(probes[0], 0, 0);
            d.copyTargetToTextureFull(depth, 12, 0);
            d.setPass(11, 2);
            nDraw::Texture* const own[uYUVTest::kFragmentCount] = {yuv->fragment(0), yuv->fragment(1), yuv->fragment(2),
                                                                   yuv->fragment(3)};
            pass7(d, own, 64);
            d.setPass(11, 3);
            d.copyTargetToTextureFull(probes[1], 0, 0);
            d.setPass(11, 4);
            nDraw::Texture* const copied[uYUVTest::kFragmentCount] = {depth, depth, depth, depth};
            pass7(d, copied, 0);
            d.setPass(11, 5);
            d.copyTargetToTextureFull(probes[2], 0, 0);
        };
        learnMapped(frame);
        frameWith(frame);
        // The stencil's quad shows the small view's fragments: its depth,
        // cleared to 1 by its own drawing.
        const DepthCase& marked = kStencilRead[1];
        const DepthCase& read = kStencilRead[drawn ? 0 : 1];
        for (uint32_t y : {0u, H / 2, H - 1})
            for (uint32_t x : {0u, W / 3, W - 1}) {
                const char* what = drawn ? "composite" : "cleared";
                near(texel(probes[0], int32_t(x), int32_t(y)), 0x336699u, "the composite writes no colour");
                near(texel(probes[1], int32_t(x), int32_t(y)), drawn ? (srgb ? marked.srgb : marked.argb) : 0x336699u,
                     drawn ? "stencil 64 where the composite drew" : "stencil 0 as cleared");
                const uint32_t got = texel(probes[2], int32_t(x), int32_t(y)), want = srgb ? read.srgb : read.argb;
                for (int s = 0; s < 32; s += 8)
                    EXPECT_NEAR(double(got >> s & 255), double(want >> s & 255), 2.0)
                        << what << " depth at " << x << "," << y << std::hex << " got " << got << " want " << want;
            }
    }
    for (nDraw::Texture* p : probes) p->release();
    depth->release();
    units.removeUnit(yuv);
    delete yuv;
}

// Two test units in one view: inside either's small view the other draws
// nothing, so each view is drawn once, not until the nesting bound.
TEST_F(YuvTestView, TwoTestUnitsInOneViewEachDrawTheirViewOnce) {
    sUnit units(8, 8);
    auto* a = new uYUVTest;
    auto* b = new uYUVTest;
    for (uYUVTest* u : {a, b}) {
        u->setBeFlag(cUnit::BE_ACTIVE);
        u->setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, true);
        u->setDrawView(1);
    }
    ASSERT_TRUE(units.addUnit(0, a, nullptr));
    ASSERT_TRUE(units.addUnit(0, b, nullptr));
    uint32_t seen = 0;
    const Body frame = [&](cDraw& d) {
        d.mpScene = render->mpPrimaryScene;
        d.setPass(5, 0);
        d.mGroupMask = 1;
        units.draw(&d);
        seen = smallViews(d);
        EXPECT_FALSE(d.mInTestView);
        EXPECT_EQ(d.mUnitDrawDepth, 0u);
    };
    learnMapped(frame);
    frameWith(frame);
    EXPECT_EQ(seen, 2u);
    // Drawn inside a test view, a unit draws nothing at all.
    const Body inside = [&](cDraw& d) {
        d.mpScene = render->mpPrimaryScene;
        d.mInTestView = true;
        a->draw(&d);
        seen = smallViews(d);
        d.mInTestView = false;
    };
    frameWith(inside);
    EXPECT_EQ(seen, 0u);
    // Its own view current, or none: nothing.
    frameWith([&](cDraw& d) {
        d.mpScene = a->mpMScene;
        a->draw(&d);
        d.mpScene = nullptr;
        a->draw(&d);
        seen = smallViews(d);
    });
    EXPECT_EQ(seen, 0u);
    units.removeUnit(a);
    units.removeUnit(b);
    delete a;
    delete b;
}

// The scene views and fragments are never saved; without its small view
// (its creation failed) the unit records nothing.
TEST_F(YuvTestView, ItsViewsAreNotSavedAndAMissingViewSkipsEveryPass) {
    uYUVTest yuv;
    KxPropertyList list;
    yuv.createPropertyList(&list);
    for (const char* name : {"mpYScene", "mpMScene", "mpFragment0", "mpFragment1", "mpFragment2", "mpFragment3"}) {
        const KxPropertyNode* p = list.findByName(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_TRUE(p->mFlags & PF_NOSAVE) << name;
    }
    EXPECT_EQ(yuv.mPass, 5u);
    EXPECT_EQ(yuv.mPriority, 1u);
    EXPECT_EQ(yuv.mpYScene, nullptr);
    nDraw::Scene* held = yuv.mpMScene;
    yuv.mpMScene = nullptr;
    uint32_t items = 0;
    frameWith([&](cDraw& d) {
        d.mpScene = render->mpPrimaryScene;
        const uint32_t before = d.mTagNum;
        yuv.draw(&d);
        items = d.mTagNum - before;
    });
    EXPECT_EQ(items, 0u);
    yuv.mpMScene = held;
}

// Documents from outside: the views and fragments belong to the unit, so
// a document naming them (another class, a view, none) changes none; the
// unit's saved document, mutated (bytes changed, dropped, digits put in,
// cut short), in both forms, loads or is refused, and a loaded one draws
// (the sanitizers watch). No rasterising: the records and the device's
// checks are the point here.
struct YuvTestDocuments : GuiDrawFixture {
    static std::string xmlOf(uYUVTest& u) {
        KxMemoryStream text;
        KxSerializer saver(64);
        EXPECT_TRUE(saver.saveXml(&text, "Orvex Scene 1.0", &u, 0, false));
        const auto* bytes = static_cast<const char*>(text.getBuffer());
        return std::string(bytes, bytes + text.tell());
    }
    static std::string binaryOf(uYUVTest& u) {
        KxMemoryStream out;
        KxSerializer saver(64);
        EXPECT_TRUE(saver.saveBinary(&out, 1, &u, 0));
        const auto* bytes = static_cast<const char*>(out.getBuffer());
        return std::string(bytes, bytes + out.tell());
    }
    void drawOnce(uYUVTest& u) {
        frameWith([&](cDraw& d) {
            d.mpScene = render->mpPrimaryScene;
            u.draw(&d);
        });
    }
};

TEST_F(YuvTestDocuments, ADocumentNamingItsViewsAndFragmentsChangesNone) {
    uYUVTest plain;
    const std::string saved = xmlOf(plain);
    EXPECT_EQ(saved.find("mpMScene"), std::string::npos) << "never saved";
    const size_t end = saved.rfind("</class>");
    ASSERT_NE(end, std::string::npos);
    for (const char* kind : {"nDraw::Texture", "nDraw::Scene", "null"}) {
        SCOPED_TRACE(kind);
        uYUVTest u;
        nDraw::Scene* const views[2] = {u.mpYScene, u.mpMScene};
        nDraw::Texture* frags[uYUVTest::kFragmentCount];
        for (uint32_t k = 0; k < uYUVTest::kFragmentCount; ++k) frags[k] = u.fragment(k);
        std::string doc = saved.substr(0, end);
        for (const char* name : {"mpYScene", "mpMScene", "mpFragment0", "mpFragment1", "mpFragment2", "mpFragment3"})
            doc += std::string("<classref name=\"") + name + "\" type=\"" + kind + "\"/>";
        doc += "<u16 name=\"mPass\" value=\"3\"/>" + saved.substr(end);
        KxMemoryStream in(doc.data(), uint32_t(doc.size()), KxMemoryStream::FLAG_READ);
        KxSerializer loader(64);
        EXPECT_EQ(loader.loadXml(&in, "Orvex Scene 1.0", &u, 0, false), &u);
        EXPECT_EQ(u.mPass, 3u) << "the document was read";
        EXPECT_EQ(u.mpYScene, views[0]);
        EXPECT_EQ(u.mpMScene, views[1]);
        for (uint32_t k = 0; k < uYUVTest::kFragmentCount; ++k) EXPECT_EQ(u.fragment(k), frags[k]) << k;
        drawOnce(u);
    }
}

TEST_F(YuvTestDocuments, MutatedDocumentsLoadOrFailAndDraw) {
    std::mt19937 g(106);
    uYUVTest base;
    base.mPass = 2;
    base.mPriority = 77;
    const std::string docs[2] = {xmlOf(base), binaryOf(base)};
    uint32_t loaded = 0, drawn = 0;
    for (int round = 0; round < 240; ++round) {
        const bool binary = round & 1;
        std::string m = docs[binary];
        for (uint32_t k = 1 + g() % 4; k-- > 0 && !m.empty();) {
            const size_t at = g() % m.size();
            switch (g() % 4) {
            case 0: m[at] = char(g()); break;
            case 1: m.erase(at, 1 + g() % 8); break;
            case 2: m.insert(at, std::to_string(int32_t(g()))); break;
            default: m.resize(at); break;
            }
        }
        auto* u = kxCast<uYUVTest>(uYUVTest::DTI.newInstance());
        ASSERT_NE(u, nullptr);
        KxMemoryStream in(m.data(), uint32_t(m.size()), KxMemoryStream::FLAG_READ);
        KxSerializer loader(64);
        const KxObject* got =
            binary ? loader.loadBinary(&in, 1, u) : loader.loadXml(&in, "Orvex Scene 1.0", u, 0, false);
        if (got) ++loaded;
        EXPECT_NE(u->mpMScene, nullptr);
        if (got && round % 8 < 2) {
            drawOnce(*u);
            ++drawn;
        }
        delete u;
    }
    EXPECT_GT(loaded, 0u);   // not every copy is refused
    EXPECT_GT(drawn, 0u);
}

} // namespace
