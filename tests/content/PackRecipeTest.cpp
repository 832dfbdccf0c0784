// The sample pack's archives as the recipe writes them: each loads through
// the resource manager, and every resource the recipe lists is then found
// by the game's look-up, loaded.
#include "content/JackpotLotteryContent.h"
#include "content/PackRecipe.h"
#include "content/ScreenFonts.h"
#include "content/MainAreaContent.h"
#include "content/ReelContent.h"
#include "content/SampleBgm.h"
#include "content/SampleEffects.h"
#include "content/SampleCollision.h"
#include "content/SampleFigure.h"
#include "content/SoundWriter.h"
#include "engine/app/rArchive.h"
#include "engine/app/sResource.h"
#include "engine/app/sUnit.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/rDynamicSbc.h"
#include "engine/collision/cScrGeometryParam.h"
#include "engine/collision/rGeometry2.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxPath.h"
#include "content/SystemShaderTable.h"
#include "engine/gui/rGUI.h"
#include "engine/gui/sGUI.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/render/nDrawTexture.h"
#include "engine/model/rModel.h"
#include "engine/render/rTexture.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/sShader2.h"
#include "tests/engine/render/RenderFixture.h"
#include "tests/support/ShaderTable.h"
#include "tests/support/SamplePack.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

// Writes the sample pack to disk and reads it back through the resource manager, as a running game
// would. The fixture lays out the loose tone files and creates the managers that resource loading
// relies on, with the resource manager last. A test then writes the pack under nativePC, opens an
// archive and keeps it open while it looks up single resources by class and path. Those are
// released first, the archive after them, and TearDown takes the managers down in reverse order.
struct PackRecipe : RenderFixture {
    std::string savedBase;
    std::unique_ptr<sUnit> units;        // schedules are checked against its lines
    std::unique_ptr<sShader2> shaders;   // the figure's materials need the system table
    std::unique_ptr<sGUI> gui;
    std::unique_ptr<sResource> res;

    void onEnter() override {
        RenderFixture::onEnter();
        make();
        // Read before the resource manager exists, because that changes the base directory and
        // TearDown has to put the old one back.
        savedBase = getBaseDirectoryText();
        std::filesystem::create_directories("resource");
        // The banks' tone package stays a loose file, as the sound pack writes it.
        for (const nSoundWriter::PackFile& f : nSoundWriter::soundSamplePack()) {
            // Only the .spc files are written loose; the pack's other sound files are passed over
            // here.
            if (f.path.find(".spc") == std::string::npos) continue;
            std::string rel = f.path;
            // Pack paths use backslashes, which are not separators on every platform. Without
            // this, a\b.spc could become one file name instead of b.spc in folder a.
            for (char& c : rel)
                if (c == '\\') c = '/';
            std::filesystem::create_directories(std::filesystem::path("nativePC/" + rel).parent_path());
            ASSERT_TRUE(content::writeFile("nativePC/" + rel, f.bytes));
        }
        units.reset(new sUnit(32, 32));
        shaders.reset(new sShader2(nullptr, makeShaderTable(content::systemShaderTable(), content::kSystemRendererId)));
        gui = std::make_unique<sGUI>(4096);
        res.reset(new sResource(0x100000));   // it makes the resource folder current
    }
    void TearDown() override {
        // The loader threads stop before anything is destroyed, and the resources go before the
        // managers they were loaded with. The pointer is tested because a failed ASSERT in onEnter
        // returns before the manager is made.
        if (res) res->stopThreads();
        res.reset();
        gui.reset();
        shaders.reset();
        units.reset();
        setBaseDirectoryText(savedBase.c_str());
        RenderFixture::TearDown();
    }
};

TEST_F(PackRecipe, EveryArchiveLoadsAndEveryListedResourceIsFound) {
    std::string why;
    std::vector<size_t> counts;
    ASSERT_TRUE(content::writePack(std::string(dir) + "/nativePC", &why, &counts)) << why;
    const auto& recipe = content::packRecipe();
    // The boot's order of the archives.
    const std::vector<std::string> order = {"QD\\arch\\qd7_sc", "QD\\arch\\qd7_system", "QD\\arch\\qd7_sound",
                                            "QD\\arch\\qd7_chr", "QD\\arch\\qd7_sdl"};
    // Both sizes are asserted, not just expected, since the loop below indexes order and counts
    // with the recipe's index.
    ASSERT_EQ(recipe.size(), order.size());
    ASSERT_EQ(counts.size(), order.size());

    // Keys join class and path, because one path may serve several classes: the figure's path
    // names a model, a collision mesh and a geometry set. The plain paths are kept apart for the
    // checks by name further down.
    std::set<uint64_t> keys;
    std::set<std::string> paths;
    for (size_t i = 0; i < recipe.size(); ++i) {
        SCOPED_TRACE(recipe[i].path);
        EXPECT_EQ(recipe[i].path, order[i]);
        content::ArcWriter listed;
        // The recipe is built a second time in memory to learn what the archive should hold, so
        // the file on disk is compared with a list that was not read from it.
        ASSERT_TRUE(content::buildPackArchive(recipe[i], listed));
        EXPECT_EQ(listed.count(), counts[i]);
        // The archive is held until its entries have been looked up; each entry gives back its own
        // reference inside the loop.
        cResource* archive = res->getResource(&rArchive::DTI, recipe[i].path, sResource::FLAG_NOW);
        ASSERT_NE(archive, nullptr);
        ASSERT_TRUE(archive->isLoaded());
        for (const content::ArcWriter::Entry& e : listed.entries()) {
            // One resource is never listed twice across the pack.
            EXPECT_TRUE(keys.insert(content::resourceKey(e.classId, e.path)).second) << e.path;
            paths.insert(e.path);
            // An entry stores only a class id, while the look-up wants the class itself. An id
            // with no registered class stops the test here.
            KxDTI* type = sResource::findResourceClass(e.classId);
            ASSERT_NE(type, nullptr) << e.path;
            cResource* r = res->getResource(type, e.path.c_str(), sResource::FLAG_LOOKUP);
            ASSERT_NE(r, nullptr) << e.path;
            EXPECT_TRUE(r->isLoaded()) << e.path;
            r->release();
        }
        archive->release();
    }
    // What the boot and the screens look up first.
    for (const char* p : {"system\\font\\Gothic_AM_NOMIP", "QD\\cmn\\tex\\white_BM_NOMIP", "QD\\error\\gui\\error",
                          "QD\\atd\\gui\\atd", content::kSampleFigurePath, "QD\\demo\\gui\\title",
                          "logo\\title\\title"})
        EXPECT_EQ(paths.count(p), 1u) << p;
    for (const char* bank : nSoundWriter::kCommonBanks) EXPECT_EQ(paths.count(bank), 1u) << bank;
    // What the party and jackpot areas read: their music and the event banks.
    EXPECT_EQ(paths.count(nSampleBgm::kPartyTable), 1u);
    EXPECT_EQ(paths.count(nSampleBgm::kJpTable), 1u);
    std::vector<std::pair<std::string, content::GuiLayout>> jpLayouts = content::jackpotLotteryLayouts();
    // The list is a temporary that lives until the loop ends, so its layouts can be moved out
    // instead of copied.
    for (auto& l : content::jackpotBonusLayouts()) jpLayouts.push_back(std::move(l));
    for (const auto& l : jpLayouts) {
        std::string p = l.first;
        // The content lists write paths with forward slashes and the recipe with backslashes, so
        // they are converted before the search.
        for (char& c : p)
            if (c == '/') c = '\\';
        EXPECT_EQ(paths.count(p), 1u) << p;
    }
    for (const char* bank : nSoundWriter::kEventBanks) EXPECT_EQ(paths.count(bank), 1u) << bank;
    // What the main area reads.
    std::vector<std::string> main = {nSampleBgm::kTable};
    for (const auto& f : content::mainBgSchedules()) main.push_back(f.first);
    for (const auto& f : content::demoSchedules()) main.push_back(f.first);
    for (const auto& l : content::mainAreaLayouts()) main.push_back(l.first);
    // One music table, 14 background schedules, 5 demo schedules and 6 layouts, 26 in all. The
    // loop below checks only what these lists return, so an entry dropped from one of them would
    // go unnoticed without this count.
    EXPECT_EQ(main.size(), 1u + 14u + 5u + 6u);
    // Taken by value, because the slashes are changed in the copy.
    for (std::string p : main) {
        for (char& c : p)
            if (c == '/') c = '\\';
        EXPECT_EQ(paths.count(p), 1u) << p;
    }
    // What the reel games read: the thirteen symbol pictures and their layouts.
    std::vector<std::string> reel;
    for (const auto& t : content::reelSymbolTextures()) reel.push_back(t.first);
    for (const auto& l : content::reelLayouts()) reel.push_back(l.first);
    EXPECT_EQ(content::reelSymbolTextures().size(), 13u);
    // These names are compared before the slashes are converted, so they are spelt with forward
    // slashes. They make sure the layout list itself still holds each of them.
    for (const char* layout : {"QD/reel/gui/bet", "QD/reel/gui/ann_chance", "QD/reel/gui/ann_chance_l",
                               "QD/reel/gui/ann_chance_r", "QD/reel/gui/reel", "QD/reel/gui/ann_sys_push",
                               "QD/reel/gui/ch_navi", "QD/reel/gui/fever_rlt", "QD/reel/gui/fever_win_l",
                               "QD/reel/gui/fever_win_r", "QD/reel/gui/pop_re_pen", "QD/reel/gui/reel_obj",
                               "QD/reel/gui/ann_sys_party", "QD/reel/gui/ann_sys_star", "QD/reel/gui/ch_window"})
        EXPECT_NE(std::find(reel.begin(), reel.end(), std::string(layout)), reel.end()) << layout;
    for (std::string p : reel) {
        for (char& c : p)
            if (c == '/') c = '\\';
        EXPECT_EQ(paths.count(p), 1u) << p;
    }
}

// The layouts write their texts in glyphs of the screen fonts: no text
// asks for a character the fonts lack, and each layout's font pages are
// the pack's, loaded with it.
TEST_F(PackRecipe, TheLayoutsTextsAreGlyphsOfTheFontPagesInThePack) {
    std::string why;
    ASSERT_TRUE(content::writePack(std::string(dir) + "/nativePC", &why, nullptr)) << why;
    EXPECT_EQ(content::screenFontProblem(), "");
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(content::missingScreenCharacters().empty()) << content::missingScreenCharacters().front();
    // The whole pack stays open until the end, so a layout finds its textures whichever archive
    // holds them.
    std::vector<cResource*> archives;
    for (const content::PackArchive& row : content::packRecipe())
        archives.push_back(res->getResource(&rArchive::DTI, row.path, sResource::FLAG_NOW));
    // pages counts uses, not different pages: a font page named by two layouts adds two.
    size_t pages = 0, layoutsWithText = 0;
    for (const content::PackArchive& row : content::packRecipe()) {
        content::ArcWriter listed;
        ASSERT_TRUE(content::buildPackArchive(row, listed));
        for (const content::ArcWriter::Entry& e : listed.entries()) {
            if (e.classId != rGUI::DTI.getClassId()) continue;
            SCOPED_TRACE(e.path);
            auto* layout = kxCast<rGUI>(res->getResource(&rGUI::DTI, e.path.c_str(), sResource::FLAG_LOOKUP));
            ASSERT_NE(layout, nullptr);
            bool text = false;
            // Every texture a layout names is the pack's.
            for (uint32_t t = 0; t < layout->mTextureNum; ++t) {
                const GUITextureEntry& entry = layout->mpTextures[t];
                ASSERT_NE(entry.mpTexture, nullptr) << entry.mId;
                ASSERT_NE(entry.mpTexture->getTexture(), nullptr) << entry.mId;
                if (std::string(entry.mpTexture->mPath).find("\\font\\") == std::string::npos) continue;
                text = true;
                ++pages;
                EXPECT_EQ(entry.mpTexture->getTexture()->getWidth(), 512u);
            }
            // Adds 0 or 1, so a layout counts once however many font pages it names.
            layoutsWithText += text;
            layout->release();
        }
    }
    // The station screens, the centre, the dialogs, the notices and the attract.
    EXPECT_GT(layoutsWithText, 30u);
    // Each layout counted has at least one font page, so a larger page total means that some
    // layout draws on more than one.
    EXPECT_GT(pages, layoutsWithText);
    // The archives were not checked when they were opened, so an entry here may be null.
    for (cResource* a : archives)
        if (a) a->release();
}

// The boot reads the figure's archive in one pass: the model finds its own
// materials there, not the shader system's null material.
TEST_F(PackRecipe, TheFigureBindsItsOwnMaterialsFromItsArchive) {
    std::string why;
    ASSERT_TRUE(writtenSamplePack(std::string(dir) + "/nativePC", &why)) << why;
    cResource* archive = res->getResource(&rArchive::DTI, "QD\\arch\\qd7_chr", sResource::FLAG_NOW);
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(archive->isLoaded());
    auto* model = kxCast<rModel>(res->getResource(&rModel::DTI, content::kSampleFigurePath, sResource::FLAG_LOOKUP));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->getMaterialResource(), nullptr);
    ASSERT_EQ(model->getMaterialCount(), 2u);
    // A material that exists is not enough, since the null material would pass that too. Each one
    // must differ from it, be of the standard kind, and be the very object the figure's material
    // resource returns for the name stored in the model.
    for (uint32_t i = 0; i < 2; ++i) {
        nDraw::Material* m = model->getMaterial(i);
        ASSERT_NE(m, nullptr) << i;
        EXPECT_NE(m, shaders->mpNullMaterial) << i;
        EXPECT_TRUE(m->getDTI()->isKindOf(&nDraw::MaterialStd::DTI)) << i;
        EXPECT_EQ(m, model->getMaterialResource()->findMaterial(model->getMaterialName(i))) << i;
    }
    model->release();
    archive->release();
}

// The JP-stock flight's effect list, read from the boot archive through the
// effect list's loader, finds the texture and animation it names there.
TEST_F(PackRecipe, TheSampleEffectListFindsItsTextureAndAnimation) {
    std::string why;
    ASSERT_TRUE(writtenSamplePack(std::string(dir) + "/nativePC", &why)) << why;
    cResource* archive = res->getResource(&rArchive::DTI, "QD\\arch\\qd7_sc", sResource::FLAG_NOW);
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(archive->isLoaded());
    auto* list = kxCast<rEffectList>(res->getResource(&rEffectList::DTI, content::kSampleEffectList, sResource::FLAG_LOOKUP));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isLoaded());
    ASSERT_EQ(list->mListNum, 3u);
    EXPECT_EQ(list->getMoveType(0), 0u);
    EXPECT_EQ(list->getMoveType(1), 1u);
    EXPECT_EQ(list->getMoveType(2), 6u);   // the shockwave ring
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(list->isEntryEnabled(i, ~0u, ~0u));
        const rEffectList::cResourceSet* set = list->getResourceSet(i);
        ASSERT_NE(set, nullptr);
        // On failure the mask of what is missing is printed in hex.
        EXPECT_TRUE(set->isComplete()) << std::hex << set->mMissing;
        ASSERT_NE(set->mpTexture[0], nullptr);
        EXPECT_STREQ(set->mpTexture[0]->mPath, content::kSampleEffectTexture);
        // The inverse width comes from the bound texture, so a texture of another size under the
        // right path would fail here.
        EXPECT_FLOAT_EQ(set->getInvWidth(), 1.0f / content::kSampleEffectTextureSize);
    }
    // Only the animated entry holds the pattern animation.
    rEffectAnim* anim = list->getResourceSet(0)->getAnim();
    ASSERT_NE(anim, nullptr);
    EXPECT_STREQ(anim->mPath, content::kSampleEffectAnim);
    EXPECT_EQ(anim->getCellCount(0), content::kSampleEffectFrames);
    // The second entry names no animation, so a null here is the right result and not a failed
    // load.
    EXPECT_EQ(list->getResourceSet(1)->getAnim(), nullptr);
    list->release();
    archive->release();
}

// Collects the indices of the leaves a traversal reports. It derives from KxObject so that leaf
// can be cast to the member callback type the traversal takes; the test turns the indices back
// into triangles afterwards.
class FloorLeaves : public KxObject {
public:
    int32_t leaf(void*, uint32_t item, const nCollision::VisitMark*) {
        items.push_back(item);
        return 0;
    }
    std::vector<uint32_t> items;
};

// The figure's archive carries a floor to stand on and the figure's
// skinned collision mesh; a vertical line finds the ground, the step's top
// and the slope at their heights.
TEST_F(PackRecipe, TheFiguresArchiveHoldsTheFloorAndTheFiguresCollisionMesh) {
    std::string why;
    ASSERT_TRUE(writtenSamplePack(std::string(dir) + "/nativePC", &why)) << why;
    cResource* archive = res->getResource(&rArchive::DTI, "QD\\arch\\qd7_chr", sResource::FLAG_NOW);
    ASSERT_TRUE(archive && archive->isLoaded());
    auto* floor = kxCast<rCollision>(res->getResource(&rCollision::DTI, content::kSampleFloorPath, sResource::FLAG_LOOKUP));
    ASSERT_NE(floor, nullptr);
    ASSERT_EQ(floor->getPartsNum(), 1u);
    auto* figure = kxCast<rDynamicSbc>(res->getResource(&rDynamicSbc::DTI, content::kSampleFigurePath, sResource::FLAG_LOOKUP));
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->mPartNum, 4u);
    EXPECT_EQ(figure->mJointTable[0], 0);   // the hips
    sCollision system;
    // The slope rises at 30 degrees from the step's height of 10, and x 150 lies 50 along it: 10 +
    // 50 * 0.577 is about 38.9.
    const float slope = 10.0f + 50.0f * std::tan(30.0f * 3.14159265f / 180.0f);
    const struct {
        float x, height;
        uint32_t attribute;
    } kAt[] = {{-50.0f, 0.0f, 1}, {60.0f, 10.0f, 1}, {150.0f, slope, 2}};
    for (const auto& at : kAt) {
        KxGeomLineSegment s;
        // The line runs from 200 down to -50, so it crosses all three heights, the highest being
        // about 38.9.
        s.mLineSegment.p0 = {at.x, 200.0f, 20.0f, 1.0f};
        s.mLineSegment.p1 = {at.x, -50.0f, 20.0f, 1.0f};
        FloorLeaves log;
        floor->traversePartAllHits(0, &s, &log, static_cast<nCollision::LeafCallback>(&FloorLeaves::leaf), nullptr, 0);
        bool found = false;
        // A reported leaf need not be the surface looked for, so each leaf's first triangle is
        // measured and filtered before it is judged.
        for (uint32_t k : log.items) {
            const rCollision::Leaf* l = floor->getLeaf(0, k);
            const rCollision::Polygon* p = floor->getLeafPolygon(0, *l, 0);
            float lo = 1e9f, hi = -1e9f, x0 = 1e9f, x1 = -1e9f;
            for (uint32_t c = 0; c < 3; ++c) {
                const vector3* v = floor->getPolygonVertex(0, *p, c);
                lo = std::min(lo, v->y), hi = std::max(hi, v->y), x0 = std::min(x0, v->x), x1 = std::max(x1, v->x);
            }
            // Drops triangles whose x range misses the line and those steeper than 60 degrees,
            // where normal.y is below cos 60 = 0.5. The upright side of a step has 0 and goes; the
            // 30 degree slope has about 0.87 and stays.
            if (x0 > at.x || x1 < at.x || p->normal.y < 0.5f) continue;
            found = true;
            EXPECT_EQ(floor->getLeafMaterial(*l)->mAttribute, at.attribute) << at.x;
            // The expected height must lie between the triangle's lowest and highest corner. On
            // flat ground both are that height, so the small margin only takes up rounding; on the
            // slope this is a range and not an exact hit.
            EXPECT_LE(lo, at.height + 1e-3f) << at.x;
            EXPECT_GE(hi, at.height - 1e-3f) << at.x;
        }
        // Without this, a line that hit nothing would pass, because the checks above run only for
        // triangles that were kept.
        EXPECT_TRUE(found) << at.x;
    }
    figure->release();
    floor->release();
    archive->release();
}

// The figure's hit volumes load from its archive: the body's set always
// on, the hand's switched by the wave's sequence bit on its own layer.
TEST_F(PackRecipe, TheFiguresArchiveHoldsItsGeometrySets) {
    std::string why;
    ASSERT_TRUE(writtenSamplePack(std::string(dir) + "/nativePC", &why)) << why;
    cResource* archive = res->getResource(&rArchive::DTI, "QD\\arch\\qd7_chr", sResource::FLAG_NOW);
    ASSERT_TRUE(archive && archive->isLoaded());
    // Both sets are of one class, so the hand's needs a path of its own; the body's shares the
    // figure's path with the model and the collision mesh.
    auto* body = kxCast<rGeometry2>(res->getResource(&rGeometry2::DTI, content::kSampleFigurePath, sResource::FLAG_LOOKUP));
    auto* hand = kxCast<rGeometry2>(res->getResource(&rGeometry2::DTI, content::kSampleFigureHandPath, sResource::FLAG_LOOKUP));
    ASSERT_NE(body, nullptr);
    ASSERT_NE(hand, nullptr);
    const rGeometry2::cGeometryArray& b = *body->mpGeometry;
    const rGeometry2::cGeometryArray& h = *hand->mpGeometry;
    ASSERT_EQ(b.getGeometryNum(), 3u);
    EXPECT_FALSE(b.mFlgEnableSequence);
    ASSERT_EQ(h.getGeometryNum(), 1u);
    EXPECT_TRUE(h.mFlgEnableSequence);
    EXPECT_EQ(h.mMotionListIndex, content::kFigureWaveLayer);
    EXPECT_EQ(h.mSequenceIndex, 0u);
    EXPECT_EQ(h.mTargetSequenceBitIndex, 0u);
    // Body and hand carry the same type and group in their filters; what sets them apart is the
    // attribute on each volume, checked below.
    for (const rGeometry2::cGeometryArray* a : {&b, &h}) {
        auto* filter = kxCast<nCollision::cScrGeometryGroupParam>(a->mpAddonObject);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->mFilter.mType, content::kFigureHitType);
        EXPECT_EQ(filter->mFilter.mGroup, content::kFigureHitGroup);
    }
    // A capsule runs between two joints, so the first two rows name a pair. The sphere sits on
    // joint 3 alone, and 255 stands in the place of a second joint.
    const uint8_t joints[][2] = {{11, 12}, {21, 22}, {3, 255}};
    for (uint32_t i = 0; i < 3; ++i) {
        const auto* g = b.getEntry(i);
        EXPECT_EQ(g->mJointNo0, joints[i][0]) << i;
        EXPECT_EQ(g->mJointNo1, joints[i][1]) << i;
        EXPECT_EQ(g->mpGeometry->mType, uint32_t(i < 2 ? GEOM_CAPSULE : GEOM_SPHERE)) << i;
        // The cast gives null for an object of another class, so this checks both that the volume
        // has parameters and that they are of the right kind.
        auto* attr = kxCast<nCollision::cScrGeometryParam>(b.getAddonObject(i));
        ASSERT_NE(attr, nullptr) << i;
        EXPECT_EQ(attr->mAttribute, content::kFigureBodyAttribute) << i;
    }
    EXPECT_EQ(h.getEntry(0)->mJointNo0, 42u);
    EXPECT_EQ(kxCast<nCollision::cScrGeometryParam>(h.getAddonObject(0))->mAttribute, content::kFigureHandAttribute);
    body->release();
    hand->release();
    archive->release();
}

TEST_F(PackRecipe, AnArchiveThatCannotBeWrittenIsNamed) {
    // The archive folder is taken by a file.
    const std::string blocked = std::string(dir) + "/blocked";
    std::filesystem::create_directories(blocked + "/QD");
    // With a plain file named arch, no archive can be created beneath it, whatever rights the user
    // running the test has. The stream is a temporary and closes at the end of the statement, so
    // the file is in place before the pack is written.
    std::ofstream(blocked + "/QD/arch") << "x";
    std::string why;
    std::vector<size_t> counts;
    EXPECT_FALSE(content::writePack(blocked, &why, &counts));
    // qd7_sc is the first archive in the recipe, so it is the one the error must name.
    EXPECT_NE(why.find("qd7_sc"), std::string::npos) << why;
    // A failed write leaves no counts behind, so a caller cannot take part of a pack for a whole
    // one.
    EXPECT_TRUE(counts.empty());
}

} // namespace
