// The sample pack's archives as the recipe writes them: each loads through
// the resource manager, and every resource the recipe lists is then found
// by the game's look-up, loaded.
#include "content/PackRecipe.h"
#include "content/ScreenFonts.h"
#include "content/MainAreaContent.h"
#include "content/SampleBgm.h"
#include "content/SampleFigure.h"
#include "content/SoundWriter.h"
#include "engine/app/rArchive.h"
#include "engine/app/sResource.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPath.h"
#include "content/SystemShaderTable.h"
#include "engine/gui/rGUI.h"
#include "engine/gui/sGUI.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/model/rModel.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/sShader2.h"
#include "tests/engine/render/RenderFixture.h"
#include "tests/support/ShaderTable.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

struct PackRecipe : RenderFixture {
    std::string savedBase;
    std::unique_ptr<sUnit> units;        // schedules are checked against its lines
    std::unique_ptr<sShader2> shaders;   // the figure's materials need the system table
    std::unique_ptr<sGUI> gui;
    std::unique_ptr<sResource> res;

    void onEnter() override {
        RenderFixture::onEnter();
        make();
        savedBase = getBaseDirectoryText();
        std::filesystem::create_directories("resource");
        // The banks' tone package stays a loose file, as the sound pack writes it.
        for (const nSoundWriter::PackFile& f : nSoundWriter::soundSamplePack()) {
            if (f.path.find(".spc") == std::string::npos) continue;
            std::string rel = f.path;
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
    ASSERT_EQ(recipe.size(), order.size());
    ASSERT_EQ(counts.size(), order.size());

    std::set<uint64_t> keys;
    std::set<std::string> paths;
    for (size_t i = 0; i < recipe.size(); ++i) {
        SCOPED_TRACE(recipe[i].path);
        EXPECT_EQ(recipe[i].path, order[i]);
        content::ArcWriter listed;
        ASSERT_TRUE(content::buildPackArchive(recipe[i], listed));
        EXPECT_EQ(listed.count(), counts[i]);
        cResource* archive = res->getResource(&rArchive::DTI, recipe[i].path, sResource::FLAG_NOW);
        ASSERT_NE(archive, nullptr);
        ASSERT_TRUE(archive->isLoaded());
        for (const content::ArcWriter::Entry& e : listed.entries()) {
            // One resource is never listed twice across the pack.
            EXPECT_TRUE(keys.insert(content::resourceKey(e.classId, e.path)).second) << e.path;
            paths.insert(e.path);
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
    // What the main area reads.
    std::vector<std::string> main = {nSampleBgm::kTable};
    for (const auto& f : content::mainBgSchedules()) main.push_back(f.first);
    for (const auto& f : content::demoSchedules()) main.push_back(f.first);
    for (const auto& l : content::mainAreaLayouts()) main.push_back(l.first);
    EXPECT_EQ(main.size(), 1u + 14u + 5u + 6u);
    for (std::string p : main) {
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
    EXPECT_TRUE(content::missingScreenCharacters().empty()) << content::missingScreenCharacters().front();
    std::vector<cResource*> archives;
    for (const content::PackArchive& row : content::packRecipe())
        archives.push_back(res->getResource(&rArchive::DTI, row.path, sResource::FLAG_NOW));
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
            layoutsWithText += text;
            layout->release();
        }
    }
    // The station screens, the centre, the dialogs, the notices and the attract.
    EXPECT_GT(layoutsWithText, 30u);
    EXPECT_GT(pages, layoutsWithText);
    for (cResource* a : archives)
        if (a) a->release();
}

// The boot reads the figure's archive in one pass: the model finds its own
// materials there, not the shader system's null material.
TEST_F(PackRecipe, TheFigureBindsItsOwnMaterialsFromItsArchive) {
    std::string why;
    ASSERT_TRUE(content::writePack(std::string(dir) + "/nativePC", &why, nullptr)) << why;
    cResource* archive = res->getResource(&rArchive::DTI, "QD\\arch\\qd7_chr", sResource::FLAG_NOW);
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(archive->isLoaded());
    auto* model = kxCast<rModel>(res->getResource(&rModel::DTI, content::kSampleFigurePath, sResource::FLAG_LOOKUP));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->getMaterialResource(), nullptr);
    ASSERT_EQ(model->getMaterialCount(), 2u);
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

TEST_F(PackRecipe, AnArchiveThatCannotBeWrittenIsNamed) {
    // The archive folder is taken by a file.
    const std::string blocked = std::string(dir) + "/blocked";
    std::filesystem::create_directories(blocked + "/QD");
    std::ofstream(blocked + "/QD/arch") << "x";
    std::string why;
    std::vector<size_t> counts;
    EXPECT_FALSE(content::writePack(blocked, &why, &counts));
    EXPECT_NE(why.find("qd7_sc"), std::string::npos) << why;
    EXPECT_TRUE(counts.empty());
}

} // namespace
