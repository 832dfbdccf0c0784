#include "ResourceTestSupport.h"

#include "tests/support/ShaderTable.h"
#include "engine/app/rArchive.h"
#include "engine/app/sArea.h"
#include "engine/core/KxPropertyList.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sScene.h"

#include "content/ArcWriter.h"

#include <map>

namespace {

std::vector<std::string> gAreaLog;
std::map<std::string, int> gConstructed;

// Logs what the manager does to it under its short name.
class aTestBase : public cArea {
    KX_DECLARE_CLASS(aTestBase, cArea)
public:
    void start() override { gAreaLog.push_back("start " + name()); }
    void move() override { gAreaLog.push_back("move " + name()); }
    void finish() override {
        gAreaLog.push_back("finish " + name());
        cArea::finish();
    }
    std::string name() { return getAreaName() + 5; }   // past "aTest"
};

#define TEST_AREA(Name, Parent)                                                  \
    class Name : public aTestBase {                                              \
        KX_DECLARE_CLASS(Name, aTestBase)                                        \
    public:                                                                      \
        Name() { ++gConstructed[#Name]; }                                        \
        ~Name() override { gAreaLog.push_back("delete " + name()); }             \
        KxDTI* getParentAreaDTI() override { return Parent; }                    \
    };

TEST_AREA(aTestRoot, &cArea::DTI)
TEST_AREA(aTestStage, &aTestRoot::DTI)
TEST_AREA(aTestBonus, &aTestRoot::DTI)
TEST_AREA(aTestInner, &aTestStage::DTI)
TEST_AREA(aTestHidden, &aTestRoot::DTI)
// A chain under the hidden area, out of the menu: with Root and Hidden, D8
// stands on the eighth level and D9 would need a ninth.
TEST_AREA(aTestD3, &aTestHidden::DTI)
TEST_AREA(aTestD4, &aTestD3::DTI)
TEST_AREA(aTestD5, &aTestD4::DTI)
TEST_AREA(aTestD6, &aTestD5::DTI)
TEST_AREA(aTestD7, &aTestD6::DTI)
TEST_AREA(aTestD8, &aTestD7::DTI)
TEST_AREA(aTestD9, &aTestD8::DTI)
KxDTI* loopB();
TEST_AREA(aTestLoopA, loopB())
TEST_AREA(aTestLoopB, &aTestLoopA::DTI)
KxDTI* loopB() { return &aTestLoopB::DTI; }

// An abstract class is no area of its own; its concrete subclass is.
class aTestAbstract : public aTestBase {
    KX_DECLARE_CLASS(aTestAbstract, aTestBase)
};
TEST_AREA(aTestConcrete, &cArea::DTI)

} // namespace

KX_IMPLEMENT_ABSTRACT(aTestBase, cArea)
KX_IMPLEMENT_CLASS(aTestRoot, aTestBase)
KX_IMPLEMENT_CLASS(aTestStage, aTestBase)
KX_IMPLEMENT_CLASS(aTestBonus, aTestBase)
KX_IMPLEMENT_CLASS(aTestInner, aTestBase)
KX_IMPLEMENT_CLASS_FLAGS(aTestHidden, aTestBase, "aTestHidden", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS(aTestD3, aTestBase)
KX_IMPLEMENT_CLASS(aTestD4, aTestBase)
KX_IMPLEMENT_CLASS(aTestD5, aTestBase)
KX_IMPLEMENT_CLASS(aTestD6, aTestBase)
KX_IMPLEMENT_CLASS(aTestD7, aTestBase)
KX_IMPLEMENT_CLASS(aTestD8, aTestBase)
KX_IMPLEMENT_CLASS(aTestD9, aTestBase)
KX_IMPLEMENT_CLASS(aTestLoopA, aTestBase)
KX_IMPLEMENT_CLASS(aTestLoopB, aTestBase)
KX_IMPLEMENT_ABSTRACT(aTestAbstract, aTestBase)
KX_IMPLEMENT_CLASS(aTestConcrete, aTestAbstract)

namespace {

class Areas : public ResourceFolder {
protected:
    void SetUp() override {
        ResourceFolder::SetUp();
        gConstructed.clear();
        KxDTI::sortAll();   // the program sorts its records at start: siblings in name order
        mShader = std::make_unique<sShader2>(nullptr, emptyShaderTable());
        mArea.reset(new sArea());
        gAreaLog.clear();
    }
    void TearDown() override {
        mArea.reset();
        mShader.reset();
        ResourceFolder::TearDown();
    }
    // One frame's area step; returns what it did.
    std::vector<std::string> step() {
        gAreaLog.clear();
        mArea->update();
        return gAreaLog;
    }
    std::vector<std::string> stack() const {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < mArea->getDepth(); ++i)
            names.push_back(mArea->getArea(i) ? static_cast<aTestBase*>(mArea->getArea(i))->name() : "-");
        return names;
    }
    std::string childNames(int32_t node) const {
        std::string s;
        for (int32_t c = mArea->getNode(node)->mChild; c >= 0; c = mArea->getNode(c)->mNext)
            s += std::string(s.empty() ? "" : " ") + mArea->getNode(c)->mName.c_str();
        return s;
    }
    // A package archive whose one entry waits at the gate while it loads.
    void putPackage(const std::string& folders, const char* content = "WAIT") {
        content::ArcWriter w;
        w.add("pkg\\" + folders, &rTestBlob::DTI, bytesOf(content));
        putNative("sa/DX9/" + folders + "/package.arc", w.build());
    }

    std::unique_ptr<sShader2> mShader;
    std::unique_ptr<sArea> mArea;
};

using S = std::vector<std::string>;

TEST_F(Areas, TheTreeFollowsEachClassesParentArea) {
    EXPECT_STREQ(mArea->getNode(0)->mName.c_str(), "AreaRoot");
    EXPECT_EQ(childNames(0), "aTestConcrete aTestLoopB aTestRoot");
    const int32_t root = mArea->findNode(&aTestRoot::DTI);
    ASSERT_GT(root, 0);
    EXPECT_EQ(childNames(root), "aTestBonus aTestHidden aTestStage");
    EXPECT_EQ(childNames(mArea->findNode(&aTestStage::DTI)), "aTestInner");
    // A loop of parents is cut where it would close.
    EXPECT_EQ(childNames(mArea->findNode(&aTestLoopB::DTI)), "aTestLoopA");
    EXPECT_EQ(mArea->findNode(&aTestAbstract::DTI), -1);
    // Every concrete class was made once, for its name and parent.
    for (const char* n : {"aTestRoot", "aTestStage", "aTestBonus", "aTestInner", "aTestConcrete", "aTestLoopA"})
        EXPECT_EQ(gConstructed[n], 1) << n;
}

TEST_F(Areas, JumpsKeepTheCommonLevels) {
    mArea->setNextArea(&aTestStage::DTI);
    EXPECT_EQ(step(), S{});   // created at the end of the step
    EXPECT_EQ(stack(), (S{"Root", "Stage"}));
    EXPECT_EQ(mArea->getArea(1)->mAreaPt, 1);
    EXPECT_EQ(step(), (S{"start Root", "move Root", "start Stage", "move Stage"}));
    EXPECT_TRUE(mArea->getArea(1)->mInit);
    EXPECT_EQ(mArea->getArea(1)->getParentArea(), mArea->getArea(0));
    EXPECT_EQ(mArea->getArea(0)->getParentArea(), nullptr);
    // (Root, Stage) to Bonus, listed under Root: Root stays.
    cArea* root = mArea->getArea(0);
    mArea->setNextArea(&aTestBonus::DTI);
    EXPECT_EQ(step(), (S{"move Root", "move Stage", "finish Stage", "delete Stage"}));
    EXPECT_EQ(stack(), (S{"Root", "Bonus"}));
    EXPECT_EQ(mArea->getArea(0), root);
    EXPECT_EQ(step(), (S{"move Root", "start Bonus", "move Bonus"}));
    // A jump to the top area rebuilds it.
    mArea->setNextArea(&aTestBonus::DTI);
    EXPECT_EQ(step(), (S{"move Root", "move Bonus", "finish Bonus", "delete Bonus"}));
    EXPECT_EQ(stack(), (S{"Root", "Bonus"}));
    EXPECT_FALSE(mArea->getArea(1)->mInit);
    // Down to the third level, then back to the root alone.
    mArea->setNextArea(&aTestInner::DTI);
    step();
    EXPECT_EQ(stack(), (S{"Root", "Stage", "Inner"}));
    mArea->setNextArea(&aTestRoot::DTI);
    step();
    step();
    EXPECT_EQ(stack(), (S{"Root"}));
    EXPECT_EQ(mArea->getArea(0), root);
    // Another root class replaces everything.
    mArea->setNextArea(&aTestConcrete::DTI);
    EXPECT_EQ(step(), (S{"move Root", "finish Root", "delete Root"}));
    EXPECT_EQ(stack(), (S{"Concrete"}));
    // Abstract classes and other kinds of classes are no targets.
    mArea->setNextArea(&aTestAbstract::DTI);
    step();
    mArea->setNextArea(&rTestBlob::DTI);
    step();
    EXPECT_EQ(stack(), (S{"Concrete"}));
}

TEST_F(Areas, TheStackHoldsEightLevelsAndIgnoresANinth) {
    const S eight = {"Root", "Hidden", "D3", "D4", "D5", "D6", "D7", "D8"};
    mArea->setNextArea(&aTestD8::DTI);
    step();
    EXPECT_EQ(stack(), eight);
    for (uint32_t i = 0; i < sArea::kMaxLevels; ++i) EXPECT_EQ(mArea->getArea(i)->mAreaPt, int32_t(i));
    const std::vector<std::string> started = step();
    ASSERT_EQ(started.size(), 16u);
    EXPECT_EQ(started.back(), "move D8");
    // The chain to D9 is deeper than the stack: the jump is ignored.
    cArea* top = mArea->getArea(7);
    mArea->setNextArea(&aTestD9::DTI);
    EXPECT_EQ(step().size(), 8u);   // each level moved, nothing finished or made
    EXPECT_EQ(stack(), eight);
    EXPECT_EQ(mArea->getArea(7), top);
    EXPECT_EQ(mArea->getRequest(), nullptr);
    EXPECT_EQ(gConstructed["aTestD9"], 1);   // only for the tree
    // Pop to the fifth level, keeping it, and push back to the eighth.
    cArea* fifth = mArea->getArea(4);
    mArea->setNextArea(&aTestD5::DTI);
    step();
    EXPECT_EQ(stack(), (S{"Root", "Hidden", "D3", "D4", "D5"}));
    EXPECT_EQ(mArea->getArea(4), fifth);
    EXPECT_EQ(mArea->getArea(5), nullptr);
    mArea->setNextArea(&aTestD8::DTI);
    step();
    EXPECT_EQ(stack(), eight);
    EXPECT_EQ(mArea->getArea(4), fifth);
}

TEST_F(Areas, PackagesAreLoadedOnTheLoaderThreadAndHoldTheDeeperLevels) {
    putPackage("TestRoot\\TestStage");
    gLoadGate.close();
    mArea->setNextArea(&aTestInner::DTI);
    step();
    EXPECT_EQ(step(), (S{"start Root", "move Root"}));   // Stage waits for its package, Inner behind it
    cArea* stage = mArea->getArea(1);
    ASSERT_NE(stage->mpShaderArchive, nullptr);
    EXPECT_STREQ(stage->mpShaderArchive->mPath, "sa\\DX9\\TestRoot\\TestStage\\package");
    EXPECT_EQ(mArea->getArea(0)->mpShaderArchive, nullptr);   // no file, no package
    // A jump asked for now waits until the top area has started.
    mArea->setNextArea(&aTestBonus::DTI);
    ASSERT_TRUE(gLoadGate.waitForWaiter());
    EXPECT_EQ(step(), (S{"move Root"}));
    EXPECT_EQ(stack(), (S{"Root", "Stage", "Inner"}));
    gLoadGate.release();
    ASSERT_TRUE(waitDone(stage->mpShaderArchive));
    ASSERT_TRUE(waitLoaderReleased(stage->mpShaderArchive));
    EXPECT_TRUE(stage->mpShaderArchive->isLoaded());
    EXPECT_EQ(step(), (S{"move Root", "start Stage", "move Stage", "start Inner", "move Inner", "finish Inner",
                         "delete Inner", "finish Stage", "delete Stage"}));
    EXPECT_EQ(stack(), (S{"Root", "Bonus"}));
    // The finished area gave its package back.
    EXPECT_EQ(mRes->findResourceByKey(sResource::makeKey(&rTestBlob::DTI, "pkg\\TestRoot\\TestStage")), nullptr);
}

// The shader system's package stack follows the area stack: one package
// per started area, found through the archive the area loaded, popped with
// exactly the areas that finish.
TEST_F(Areas, TheShaderPackagesFollowTheAreasAsTheyStartAndFinish) {
    constexpr uint32_t kKey = 0x5157A6E1;
    content::SpkgProgram program;
    program.key = kKey;
    program.vsCode = content::shaderCode(0xFFFE0300);
    program.psCode = content::shaderCode(0xFFFF0300);
    const char* const stagePackage = "sc\\DX9\\TestRoot\\TestStage\\package";
    content::ArcWriter w;
    ASSERT_TRUE(w.add(stagePackage, &rShaderPackage::DTI, content::writeSpkg(mShader->getRendererId(), {program})));
    putNative("sa/DX9/TestRoot/TestStage/package.arc", w.build());
    auto packages = [&] {
        mShader->update();
        S names;
        for (uint32_t i = 0; i < mShader->getPackageDepth(); ++i) names.push_back(mShader->getPackage(i).mName);
        return names;
    };
    EXPECT_EQ(packages(), S{"DX9"});   // the system's own, before any area

    mArea->setNextArea(&aTestInner::DTI);
    step();
    EXPECT_EQ(packages(), S{"DX9"});   // made, not started: no package yet
    // Stage starts once its package archive has loaded, Inner after it.
    step();
    ASSERT_NE(mArea->getArea(1), nullptr);
    ASSERT_NE(mArea->getArea(1)->mpShaderArchive, nullptr);
    ASSERT_TRUE(waitDone(mArea->getArea(1)->mpShaderArchive));
    ASSERT_TRUE(waitLoaderReleased(mArea->getArea(1)->mpShaderArchive));
    ASSERT_TRUE(mArea->getArea(1)->mpShaderArchive->isLoaded());
    for (int i = 0; i < 10 && !(mArea->getArea(2) && mArea->getArea(2)->mInit); ++i) step();
    ASSERT_EQ(stack(), (S{"Root", "Stage", "Inner"}));
    ASSERT_TRUE(mArea->getArea(2)->mInit);
    EXPECT_EQ(packages(), (S{"DX9", "TestRoot", "TestStage", "TestInner"}));
    EXPECT_EQ(mShader->getPackage(1).mpPackage, nullptr);   // no file: the entry holds nothing
    ASSERT_NE(mShader->getPackage(2).mpPackage, nullptr);
    EXPECT_EQ(mShader->getPackage(3).mpPackage, nullptr);
    EXPECT_NE(mShader->findShaderByKey(kKey), nullptr);
    EXPECT_EQ(packages(), (S{"DX9", "TestRoot", "TestStage", "TestInner"}));   // a second update changes nothing

    // Root to Bonus: Stage and Inner finish, their packages go with them.
    mArea->setNextArea(&aTestBonus::DTI);
    step();
    EXPECT_EQ(stack(), (S{"Root", "Bonus"}));
    EXPECT_EQ(packages(), (S{"DX9", "TestRoot"}));   // Bonus has not started yet
    EXPECT_EQ(mShader->findShaderByKey(kKey), nullptr);
    EXPECT_EQ(mRes->findResourceByKey(sResource::makeKey(&rShaderPackage::DTI, stagePackage)), nullptr);
    step();
    EXPECT_EQ(packages(), (S{"DX9", "TestRoot", "TestBonus"}));

    // Another root replaces the whole chain.
    mArea->setNextArea(&aTestConcrete::DTI);
    step();
    EXPECT_EQ(packages(), S{"DX9"});
    step();
    EXPECT_EQ(packages(), (S{"DX9", "TestConcrete"}));
}

TEST_F(Areas, APackageThatFailsLetsTheAreaStart) {
    putNative("sa/DX9/TestRoot/package.arc", bytesOf("not an archive"));
    mArea->setNextArea(&aTestRoot::DTI);
    step();
    cArea* root = mArea->getArea(0);
    std::vector<std::string> log;
    for (int i = 0; i < 20000 && log.empty(); ++i) {
        log = step();
        if (log.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(log, (S{"start Root", "move Root"}));
    ASSERT_NE(root->mpShaderArchive, nullptr);
    EXPECT_TRUE(root->mpShaderArchive->isFailed());
}

TEST_F(Areas, ReloadAndResetRebuildOrClearTheStack) {
    mArea->setNextArea(&aTestInner::DTI);
    step();
    step();
    gAreaLog.clear();
    mArea->reload();
    EXPECT_EQ(gAreaLog, (S{"finish Inner", "delete Inner", "finish Stage", "delete Stage", "finish Root",
                           "delete Root"}));
    EXPECT_EQ(stack(), (S{"Root", "Stage", "Inner"}));
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(mArea->getArea(i)->mAreaPt, int32_t(i));
    EXPECT_EQ(step(), (S{"start Root", "move Root", "start Stage", "move Stage", "start Inner", "move Inner"}));
    mArea->setNextArea(&aTestBonus::DTI);
    gAreaLog.clear();
    mArea->reset();
    EXPECT_EQ(gAreaLog, (S{"finish Inner", "delete Inner", "finish Stage", "delete Stage", "finish Root",
                           "delete Root"}));
    EXPECT_EQ(mArea->getDepth(), 0u);
    EXPECT_EQ(mArea->getRequest(), nullptr);
    EXPECT_EQ(step(), S{});
    // Destroying the manager finishes what stands.
    mArea->setNextArea(&aTestStage::DTI);
    step();
    gAreaLog.clear();
    mArea.reset();
    EXPECT_EQ(gAreaLog, (S{"finish Stage", "delete Stage", "finish Root", "delete Root"}));
}

TEST_F(Areas, ThePropertyPageHoldsEightLevelsOfAreasOnly) {
    mArea->setNextArea(&aTestStage::DTI);
    step();
    KxPropertyList list;
    mArea->createPropertyList(&list);
    KxPropertyNode* levels = list.findByName("mpArea");
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(levels->mFlags & 0xA0, 0xA0);
    EXPECT_EQ(levels->getCount(), 8u);
    KxPropertyNode at = *levels;
    at.mIndex = 1;
    EXPECT_EQ(at.getObject(), mArea->getArea(1));
    at.mIndex = 5;
    EXPECT_EQ(at.getObject(), nullptr);
    levels->setCount(3);
    EXPECT_EQ(levels->getCount(), 8u);
    // Something that is no area cannot be put on the stack.
    rTestBlob notAnArea;
    at.mIndex = 2;
    at.setPointer(&notAnArea);
    EXPECT_EQ(mArea->getArea(2), nullptr);
    cArea* stage = mArea->getArea(1);
    at.mIndex = 1;
    at.setPointer(nullptr);
    EXPECT_EQ(mArea->getArea(1), nullptr);
    EXPECT_EQ(mArea->getDepth(), 2u);
    at.setPointer(stage);
    EXPECT_EQ(mArea->getArea(1), stage);
    EXPECT_EQ(list.findByName("mAreaPt")->getU32(), 2u);
    KxPropertyList page;
    mArea->getArea(0)->createPropertyList(&page);
    for (const char* n : {"mInit", "mRno", "mAreaPt", "mpShaderArchive"}) EXPECT_NE(page.findByName(n), nullptr) << n;
}

TEST_F(Areas, TheJumpMenuListsTheTree) {
    KxPropertyList menu;
    mArea->createSysMenu(&menu);
    std::vector<std::string> items;
    for (KxPropertyNode* n = menu.getFirst(); n; n = n->mpNewer) {
        const char* kind = n->mType == PT_PAGEBEGIN ? "page " : n->mType == PT_PAGEEND ? "end" : n->mType == PT_EVENT ? "event " : n->mType == PT_GROUP ? "group " : "groupend";
        items.push_back(std::string(kind) + (n->mType == PT_PAGEEND || n->mType == PT_GROUPEND ? "" : n->mName));
    }
    EXPECT_EQ(items, (S{"page AreaJump", "event Reload", "group AreaRoot", "event aTestConcrete", "page aTestLoopB",
                        "event aTestLoopA", "end", "page aTestRoot", "event aTestBonus", "page aTestStage",
                        "event aTestInner", "end", "end", "groupend", "end"}));
    for (KxPropertyNode* n = menu.getFirst(); n; n = n->mpNewer)
        if (n->mType == PT_EVENT && std::string(n->mName) == "aTestBonus") n->fireEvent();
    EXPECT_EQ(mArea->getRequest(), &aTestBonus::DTI);
}

} // namespace
