// The network storage test unit driven by pad 0's new presses, over the
// storage object whose operations answer "not implemented", and the debug
// tool's kept settings.
#include "engine/app/sPad.h"
#include "engine/app/sTool.h"
#include "engine/app/uNetStorage.h"
#include "engine/core/KxPropertyList.h"
#include "engine/network/KxNetObject.h"
#include "tests/engine/app/InputTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct NetUnit : InputTest {
    std::unique_ptr<sPad> pads;
    std::unique_ptr<sNetwork> network;
    void SetUp() override {
        InputTest::SetUp();
        pads.reset(new sPad);
        network.reset(new sNetwork);
    }
    void TearDown() override {
        network.reset();
        pads.reset();
        InputTest::TearDown();
    }
    void press(uNetStorage& u, uint32_t trg) {
        pads->mPad[0].Trg = trg;
        u.move();
        pads->mPad[0].Trg = 0;
    }
};

TEST(NetStorageObject, TheStorageRegistersWithItsOwnerAndAnswersNotImplemented) {
    KxNetObjectOwner owner;
    struct Row {
        int32_t type, to;
        uint32_t error;
    } rows[] = {{1, 0, 0x800A0003u}, {3, 3, 0x800A0003u}, {0, 1, 0}, {4, 1, 0}, {2, -1, 0}, {2, 4, 0}};
    for (const Row& r : rows) {
        KxNetStorage s(&owner, r.type, r.to, "file");
        EXPECT_EQ(s.mError, r.error) << r.type << "," << r.to;
        EXPECT_EQ(owner.getCount(), 1u);
    }
    EXPECT_EQ(owner.getCount(), 0u);
    auto* a = new KxNetStorage(&owner, 1, 1, "a");
    auto* b = new KxNetStorage(&owner, 1, 1, "b");
    EXPECT_EQ(a->getOwner(), &owner);
    KxNetStorage::Result result{7, 8};
    uint8_t buffer[4] = {1, 2, 3, 4};
    EXPECT_EQ(a->getResult(&result), 0x800A0003u);
    EXPECT_EQ(a->write(buffer, 4), 0x800A0003u);
    EXPECT_EQ(a->read(buffer), 0x800A0003u);
    EXPECT_EQ(result.mProgress, 7);   // the arguments are not touched
    EXPECT_EQ(buffer[0], 1);
    delete a;
    EXPECT_EQ(owner.getCount(), 1u);
    {
        KxNetObjectOwner shortLived;
        auto* c = new KxNetStorage(&shortLived, 1, 1, "c");
        delete b;
        b = c;
    }
    EXPECT_EQ(b->getOwner(), nullptr);   // its owner went first
    delete b;
}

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
    EXPECT_STREQ(u.mpStorage->mFileName.c_str(), "test");
    EXPECT_EQ(u.mpStorage->getOwner(), &network->mStorageOwner);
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
    // Another Y replaces the storage; the owner keeps one.
    press(u, sPad::Y);
    EXPECT_EQ(network->mStorageOwner.getCount(), 1u);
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

TEST_F(NetUnit, WithoutTheNetworkSystemNoAccessStarts) {
    network.reset();
    uNetStorage u;
    press(u, sPad::Y);
    EXPECT_EQ(u.mpStorage, nullptr);
    EXPECT_STREQ(u.mFilename.c_str(), "");
    EXPECT_FALSE(u.startAccess(2, 0, "other"));
    EXPECT_EQ(u.mType, 0);
    network.reset(new sNetwork);
    EXPECT_TRUE(u.startAccess(2, 0, "other"));
    EXPECT_EQ(network->mStorageOwner.getCount(), 1u);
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
