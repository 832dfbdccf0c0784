// The network storage test unit driven by pad 0's new presses, over the
// storage object (a child of the network system's context) whose
// operations answer "not implemented", and the debug tool's kept settings.
#include "engine/app/sPad.h"
#include "engine/app/sTool.h"
#include "engine/app/uNetStorage.h"
#include "engine/core/KxPropertyList.h"
#include "engine/network/KxNetContext.h"
#include "engine/network/sNetwork.h"
#include "tests/engine/app/InputTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct NetUnit : InputTest {
    std::unique_ptr<sPad> pads;
    std::unique_ptr<sNetwork> network;
    std::unique_ptr<KxNetContext> context;
    void SetUp() override {
        InputTest::SetUp();
        pads.reset(new sPad);
        network.reset(new sNetwork);
        context.reset(new KxNetWinsockContext(0));
        network->mpContext = context.get();
    }
    void TearDown() override {
        // The context is the test's: the system would shut down its own.
        if (network) network->mpContext = nullptr;
        network.reset();
        context.reset();
        pads.reset();
        InputTest::TearDown();
    }
    void press(uNetStorage& u, uint32_t trg) {
        pads->mPad[0].Trg = trg;
        u.move();
        pads->mPad[0].Trg = 0;
    }
    int32_t children() const {
        int32_t n = 0;
        for (int32_t i = 0; i < KxNetContext::kChildSlots; ++i) n += context->getChild(i) != nullptr;
        return n;
    }
};

TEST_F(NetUnit, PadZeroOpensWritesAndReadsThroughTheStorage) {
    uNetStorage u;
    u.move();   // no press: nothing
    EXPECT_EQ(u.mpStorage, nullptr);
    press(u, sPad::B | sPad::X);   // no storage yet: nothing to write to
    EXPECT_EQ(u.mpStorage, nullptr);
    press(u, sPad::Y);
    ASSERT_NE(u.mpStorage, nullptr);
    EXPECT_STREQ(u.mFilename.c_str(), "test");
    EXPECT_EQ(u.mType, 1);
    EXPECT_EQ(u.mAccessTo, 1);
    EXPECT_EQ(u.mpStorage->mType, 1);
    EXPECT_EQ(u.mpStorage->mAccessTo, 1);
    EXPECT_EQ(u.mpStorage->getOwnerContext(), context.get());
    EXPECT_EQ(u.mpStorage->getFatalNo(), KxNetStorage::kNotSupported);
    // B before A writes the word as it is, zero at the start; A sets it to "test" first.
    EXPECT_EQ(uNetStorage::writeWord(), 0u);
    press(u, sPad::B);
    EXPECT_EQ(u.mpStorage->mWriteCalls, 1u);
    EXPECT_EQ(uNetStorage::writeWord(), 0u);
    press(u, sPad::A);
    EXPECT_EQ(u.mpStorage->mWriteCalls, 2u);
    EXPECT_EQ(std::memcmp(&uNetStorage::writeWord(), "test", 4), 0);
    press(u, sPad::X);
    EXPECT_EQ(u.mpStorage->mReadCalls, 1u);
    EXPECT_EQ(u.mpStorage->mResultCalls, 3u);   // asked every frame after the one that opened it
    // Not while an access is in progress.
    u.mResult.mProgress = 50;
    press(u, sPad::A | sPad::B | sPad::X);
    EXPECT_EQ(u.mpStorage->mWriteCalls, 2u);
    EXPECT_EQ(u.mpStorage->mReadCalls, 1u);
    // Another Y replaces the storage; the context keeps one child.
    press(u, sPad::Y);
    EXPECT_EQ(children(), 1);
    EXPECT_EQ(u.mpStorage->mWriteCalls, 0u);
    // Only pad 0 steers it.
    KxNetStorage* s = u.mpStorage;
    pads->mPad[1].Trg = sPad::Y;
    u.move();
    EXPECT_EQ(u.mpStorage, s);
}

TEST_F(NetUnit, AFinishedResultIsClearedOnTheNextFrame) {
    uNetStorage u;
    u.mResult = {100, 42};
    u.move();
    EXPECT_EQ(u.mResult.mProgress, 0);
    EXPECT_EQ(u.mResult.mValue, 0);
    u.mResult = {99, 42};
    u.move();
    EXPECT_EQ(u.mResult.mProgress, 99);
}

TEST_F(NetUnit, WithoutTheNetworkSystemOrItsContextNoAccessStarts) {
    network->mpContext = nullptr;
    uNetStorage u;
    press(u, sPad::Y);
    EXPECT_EQ(u.mpStorage, nullptr);
    network.reset();
    press(u, sPad::Y);
    EXPECT_EQ(u.mpStorage, nullptr);
    EXPECT_STREQ(u.mFilename.c_str(), "");
    EXPECT_FALSE(u.startAccess(2, 0, "other"));
    EXPECT_EQ(u.mType, 0);
    network.reset(new sNetwork);
    network->mpContext = context.get();
    EXPECT_TRUE(u.startAccess(2, 0, "other"));
    EXPECT_EQ(children(), 1);
}

TEST_F(NetUnit, AStorageOutlivingItsContextLetsGoOfIt) {
    uNetStorage u;
    press(u, sPad::Y);
    ASSERT_NE(u.mpStorage, nullptr);
    network->mpContext = nullptr;
    context.reset();
    EXPECT_EQ(u.mpStorage->getOwnerContext(), nullptr);
    // The unit's destructor deletes the storage, which must not reach back.
}

TEST_F(NetUnit, ThePropertiesComeBeforeTheUnitsOwn) {
    uNetStorage u;
    KxPropertyList list;
    u.createPropertyList(&list);
    std::vector<std::string> names;
    for (KxPropertyNode* n = list.getFirst(); n && names.size() < 7; n = n->mpNewer)
        names.push_back(n->mName ? n->mName : "");
    EXPECT_EQ(names, (std::vector<std::string>{"STORAGE", "mpStorage", "mFilename", "mType", "mAccessTo",
                                               "mResult.mProgress", "mResult.mValue"}));
    KxPropertyList unitOnly;
    u.cUnit::createPropertyList(&unitOnly);
    EXPECT_EQ(list.getCount(), unitOnly.getCount() + 7);
}

TEST(DebugTool, TheMenuSettingsAreKeptAndListedAndTheToolIsReachable) {
    EXPECT_EQ(ITool(), nullptr);
    {
        sTool tool(0x10000);
        EXPECT_EQ(ITool(), &tool);
        EXPECT_FALSE(tool.isMenuOpen());
        EXPECT_EQ(tool.mPage.getFirst(), nullptr);
        KxPropertyList list;
        tool.createPropertyList(&list);
        std::vector<std::string> names;
        for (KxPropertyNode* n = list.findByName("SysMenu"); n; n = n->mpNewer)
            names.push_back(n->mName ? n->mName : "");
        EXPECT_EQ(names, (std::vector<std::string>{"SysMenu", "mSysMenuFontW", "mSysMenuFontH", "mSysMenuMargin",
                                                   "mSysMenuDisp", ""}));
        EXPECT_EQ(list.findByName("mSysMenuFontW")->getU32(), 12u);
        EXPECT_EQ(list.findByName("mSysMenuFontH")->getU32(), 24u);
        EXPECT_EQ(list.findByName("mSysMenuMargin")->getU32(), 8u);
        EXPECT_EQ(list.findByName("mSysMenuDisp")->getU8(), 1);
        for (const char* n : {"mSysMenuFontW", "mSysMenuFontH", "mSysMenuMargin"})
            EXPECT_TRUE(list.findByName(n)->mFlags & PF_SET1) << n;
        EXPECT_FALSE(list.findByName("mSysMenuDisp")->mFlags & PF_SET1);
        EXPECT_STREQ(tool.getTitle(), "");
        EXPECT_STREQ(tool.getStatus(), "");
    }
    EXPECT_EQ(ITool(), nullptr);
}

} // namespace
