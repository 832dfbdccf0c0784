// A stage area that places its units from a compact and an XML meta set
// read from the cabinet's folders: the manager picks each class by its file's
// extension, the units land on their lines with their files' values, a
// broken or missing set places nothing, and leaving the area gives every
// set back.
#include "engine/app/sArea.h"
#include "engine/app/sResource.h"
#include "engine/app/sUnit.h"
#include "engine/app/uMetaSet.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPath.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sScene.h"
#include "engine/world/cMetaSetPropertyData.h"
#include "engine/world/rMetaSet.h"
#include "tests/support/FsTestUtil.h"
#include "tests/support/ShaderTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

int gMsaAlive = 0;

class MsaActor : public cUnit {
    KX_DECLARE_CLASS(MsaActor, cUnit)
public:
    MsaActor() { ++gMsaAlive; }
    ~MsaActor() override { --gMsaAlive; }
    void createPropertyList(KxPropertyList* list) override {
        cUnit::createPropertyList(list);
        list->addField(this, PT_U32, "mValue", &mValue);
        list->addField(this, PT_F32, "mSpeed", &mSpeed);
    }
    void move() override { ++mMoves; }
    uint32_t mValue = 0;
    float mSpeed = 0.0f;
    uint32_t mMoves = 0;
};

// What the stage area asks the manager for, and what it got.
struct MsaPlan {
    std::vector<std::string> paths;   // with their extension, as a file name
    std::vector<uMetaSet*> placed;
    std::vector<cResource*> got;
    bool started = false;
    bool finished = false;
};
MsaPlan gMsaPlan;

constexpr uint32_t kMsaSetLine = 1;

class aMsaStage : public cArea {
    KX_DECLARE_CLASS(aMsaStage, cArea)
public:
    void start() override {
        gMsaPlan.started = true;
        for (const std::string& p : gMsaPlan.paths) {
            cResource* r = IResource()->getResourceByFilePath(p.c_str(), nullptr, sResource::FLAG_NOW);
            gMsaPlan.got.push_back(r);
            auto* set = kxCast<rMetaSet>(r);
            if (!set) continue;
            auto* unit = new uMetaSet;
            if (!IUnit()->addUnit(kMsaSetLine, unit, nullptr)) {
                delete unit;
                continue;
            }
            unit->setResource(set);
            mSets.push_back(unit);
            gMsaPlan.placed.push_back(unit);
        }
        // The units hold the sets now.
        for (cResource* r : gMsaPlan.got)
            if (r) r->release();
    }
    void finish() override {
        gMsaPlan.finished = true;
        for (uMetaSet* u : mSets) u->kill();
        mSets.clear();
        cArea::finish();
    }

private:
    std::vector<uMetaSet*> mSets;
};

// Where the stage area goes when it ends.
class aMsaTitle : public cArea {
    KX_DECLARE_CLASS(aMsaTitle, cArea)
};

} // namespace

KX_IMPLEMENT_CLASS(MsaActor, cUnit)
KX_IMPLEMENT_CLASS(aMsaStage, cArea)
KX_IMPLEMENT_CLASS(aMsaTitle, cArea)

namespace {

cMetaSetPropertyData* msaU32(cMetaSetPropertyData* v, uint32_t x) {
    KxPropertyList l;
    v->createPropertyList(&l);
    l.findByName("u32")->setU32(x);
    return v;
}
cMetaSetPropertyData* msaF32(cMetaSetPropertyData* v, float x) {
    KxPropertyList l;
    v->createPropertyList(&l);
    l.findByName("f32")->setF32(x);
    return v;
}

// Three actors: value 11 on line 3 (speed 0.25), one not created
// automatically, value 13 on line 4; the value base tells the sets apart.
rMetaSetXml* msaSet(uint32_t base) {
    auto* set = new rMetaSetXml;
    const uint32_t actor = MsaActor::DTI.getClassId();
    rMetaSetXml::ObjectData* a = set->addObjectData(actor, 3, true);
    msaU32(a->addValue(PT_U32, "mValue"), base + 1);
    msaF32(a->addValue(PT_F32, "mSpeed"), 0.25f);
    msaU32(set->addObjectData(actor, 3, false)->addValue(PT_U32, "mValue"), base + 2);
    msaU32(set->addObjectData(actor, 4, true)->addValue(PT_U32, "mValue"), base + 3);
    return set;
}

std::vector<uint8_t> msaBytes(KxMemoryStream& s) {
    const auto* p = static_cast<const uint8_t*>(s.getBuffer());
    return std::vector<uint8_t>(p, p + s.tell());
}

class MetaSetArea : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(mDir.path() + "/resource/stage");
        std::filesystem::create_directories(mDir.path() + "/nativePC/stage");
        mSavedBase = getBaseDirectoryText();
        mCwd = std::make_unique<fstest::ScopedCwd>(mDir.path());
        gMsaPlan = MsaPlan{};
        gMsaAlive = 0;
        KxDTI::sortAll();
        mRes.reset(new sResource(0x100000));   // takes the current directory as its root
        mShader = std::make_unique<sShader2>(nullptr, emptyShaderTable());
        mUnits.reset(new sUnit(8, 32));
        mArea.reset(new sArea());
    }
    void TearDown() override {
        mArea.reset();
        if (mUnits) mUnits->reset();
        mUnits.reset();
        mShader.reset();
        if (mRes) mRes->stopThreads();
        mRes.reset();
        mCwd.reset();
        if (!mSavedBase.empty()) setBaseDirectory(mSavedBase.c_str());
        else setBaseDirectoryText("");
        EXPECT_EQ(gMsaAlive, 0);
    }
    // Text sets lie under the resource folder, compact ones under the native folder.
    void put(const std::string& rel, const std::vector<uint8_t>& bytes) {
        fstest::writeBytes(file(rel), std::string(bytes.begin(), bytes.end()));
    }
    std::string file(const std::string& rel) const {
        const bool compact = rel.size() > 4 && rel.compare(rel.size() - 4, 4, ".mst") == 0;
        return mDir.path() + (compact ? "/nativePC/" : "/resource/") + rel;
    }
    // The XML form of the set with this base, and its compact form.
    void putSets(uint32_t xmlBase, uint32_t compactBase) {
        rMetaSetXml* xml = msaSet(xmlBase);
        KxMemoryStream text;
        ASSERT_TRUE(xml->save(&text));
        put("stage/units.mst.xml", msaBytes(text));
        xml->release();
        rMetaSetXml* other = msaSet(compactBase);
        KxMemoryStream compact;
        ASSERT_TRUE(other->convert(&compact));
        put("stage/packed.mst", msaBytes(compact));
        other->release();
    }
    void frame() {
        mArea->update();
        mUnits->update();
    }
    // The file's full name as the program spells it.
    std::string path(const std::string& rel) const { return fstest::toWin(file(rel)); }
    // The actors on a line, by value.
    std::vector<uint32_t> valuesOn(uint32_t line) {
        std::vector<uint32_t> v;
        for (uMetaSet* u : gMsaPlan.placed)
            for (uint32_t i = 0; i < u->getObjects().getLength(); ++i)
                if (auto* a = kxCast<MsaActor>(u->getObjects().getElement(i)))
                    if (a->getMoveLine() == line) v.push_back(a->mValue);
        std::sort(v.begin(), v.end());
        return v;
    }

    fstest::TempDir mDir;
    std::unique_ptr<fstest::ScopedCwd> mCwd;
    std::string mSavedBase;
    std::unique_ptr<sResource> mRes;
    std::unique_ptr<sShader2> mShader;
    std::unique_ptr<sUnit> mUnits;
    std::unique_ptr<sArea> mArea;
};

TEST_F(MetaSetArea, TheStagePlacesTheUnitsOfBothFormsAndGivesTheSetsBackWhenItEnds) {
    putSets(10, 20);
    gMsaPlan.paths = {path("stage/units.mst.xml"), path("stage/packed.mst")};
    mArea->setNextArea(&aMsaStage::DTI);
    frame();   // the area is made at the end of the step
    frame();   // and starts in the next
    ASSERT_TRUE(gMsaPlan.started);
    ASSERT_EQ(gMsaPlan.got.size(), 2u);
    // Each file gave the class of its extension.
    ASSERT_NE(gMsaPlan.got[0], nullptr);
    ASSERT_NE(gMsaPlan.got[1], nullptr);
    EXPECT_EQ(gMsaPlan.got[0]->getDTI(), &rMetaSetXml::DTI);
    EXPECT_EQ(gMsaPlan.got[1]->getDTI(), &rMetaSet::DTI);
    ASSERT_EQ(gMsaPlan.placed.size(), 2u);
    // Both forms place the automatic actors on their lines with the files' values.
    EXPECT_EQ(valuesOn(3), (std::vector<uint32_t>{11, 21}));
    EXPECT_EQ(valuesOn(4), (std::vector<uint32_t>{13, 23}));
    EXPECT_EQ(gMsaAlive, 4);
    for (uMetaSet* u : gMsaPlan.placed) {
        auto* first = kxCast<MsaActor>(u->getObjects().getElement(0));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->mSpeed, 0.25f);
        EXPECT_EQ(u->getResource()->getRefCount(), 1);   // the set unit's reference alone
    }
    // The placed actors move with the frames.
    frame();
    auto* mover = kxCast<MsaActor>(gMsaPlan.placed[1]->getObjects().getElement(0));
    ASSERT_NE(mover, nullptr);
    EXPECT_GE(mover->mMoves, 1u);

    // The same file again is the same shared resource.
    cResource* again = mRes->getResourceByFilePath(path("stage/units.mst.xml").c_str(), nullptr, sResource::FLAG_NOW);
    EXPECT_EQ(again, gMsaPlan.got[0]);
    if (again) again->release();

    // Leaving the stage kills the set units; the manager frees them and the sets go.
    mArea->setNextArea(&aMsaTitle::DTI);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_TRUE(gMsaPlan.finished);
    cResource* after = mRes->getResource(&rMetaSetXml::DTI, "stage\\units", sResource::FLAG_LOOKUP);
    EXPECT_EQ(after, nullptr);   // no longer in the table
    if (after) after->release();
}

TEST_F(MetaSetArea, ABrokenOrMissingSetPlacesNothingAndTheOtherStillDoes) {
    putSets(10, 20);
    // The compact file cut inside its header.
    KxMemoryStream compact;
    rMetaSetXml* set = msaSet(30);
    ASSERT_TRUE(set->convert(&compact));
    set->release();
    std::vector<uint8_t> cut = msaBytes(compact);
    cut.resize(rMetaSet::kHeaderSize - 1);
    put("stage/cut.mst", cut);
    put("stage/junk.mst.xml", std::vector<uint8_t>{'<', 'x', 0xFF, '>'});
    gMsaPlan.paths = {path("stage/cut.mst"), path("stage/gone.mst"), path("stage/junk.mst.xml"),
                      path("stage/packed.mst")};
    mArea->setNextArea(&aMsaStage::DTI);
    frame();
    frame();
    ASSERT_TRUE(gMsaPlan.started);
    ASSERT_EQ(gMsaPlan.got.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gMsaPlan.got[size_t(i)], nullptr) << gMsaPlan.paths[size_t(i)];
    ASSERT_EQ(gMsaPlan.placed.size(), 1u);
    EXPECT_EQ(valuesOn(3), (std::vector<uint32_t>{21}));
    EXPECT_EQ(valuesOn(4), (std::vector<uint32_t>{23}));
    EXPECT_EQ(gMsaAlive, 2);
}

} // namespace
