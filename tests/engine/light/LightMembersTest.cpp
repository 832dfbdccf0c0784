// The small property members of the lights and shadows: the light's colour,
// attribute, priority and diffuse factor, the limit-range switches, the
// shadow group and managed type, the shadow manager's distances and node
// list, and the bounded shadows' second base.
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/light/sShadow.h"
#include "engine/light/uLight.h"
#include "engine/light/uShadow.h"

#include <gtest/gtest.h>

namespace {

// Each test here makes an object, has it fill a KxPropertyList, and then goes back and forth
// between the nodes found by name and the object's own members, so a wrong accessor shows up
// against the stored value. node() does the lookup and reports a missing name, but still returns
// the null pointer, which its callers dereference at once. The distance checks also call the
// manager's setters directly. The last test uses no property list: it compares the allocator's
// used size before a new, after it, and after the delete.
KxPropertyNode* node(KxPropertyList& list, const char* name) {
    KxPropertyNode* n = list.findByName(name);
    EXPECT_NE(n, nullptr) << name;
    return n;
}

TEST(LightMembers, ColourAttributePriorityAndDiffuseFactor) {
    uLight light;
    KxPropertyList list;
    light.createPropertyList(&list);
    struct Flag {
        const char* name;
        uint16_t flags;
    };
    // The flags are compared whole, so an extra bit fails just as a missing one does.
    for (const Flag f : {Flag{"mColor", 0x80}, Flag{"mAttr", 0x80}, Flag{"mPriority", 0x80}, Flag{"mBalance", 0},
                         Flag{"mDiffuseFactor", 0x82}})
        EXPECT_EQ(node(list, f.name)->mFlags, f.flags) << f.name;

    // The 7 is there so that a setter copying all four floats would be caught by the check on w.
    node(list, "mColor")->setVector3({0.25f, 0.5f, 2.0f, 7.0f});
    EXPECT_EQ(light.mColor.x, 0.25f);
    EXPECT_EQ(light.mColor.y, 0.5f);
    EXPECT_EQ(light.mColor.z, 2.0f);
    EXPECT_EQ(light.mColor.w, 0.0f);   // the fourth float is cleared
    vector3 read{};
    node(list, "mColor")->getVector3(&read);
    EXPECT_EQ(read.z, 2.0f);

    // The word holds more than the attribute byte, so a getter returning all of it would give
    // 0x1234A5 here.
    light.mAttrWord = 0x1234A5;
    EXPECT_EQ(node(list, "mAttr")->getU32(), 0xA5u);   // the attribute byte alone

    struct Priority {
        uint32_t write, read;
    };
    // Only the low 16 bits are kept: 0xFFFF is the largest value that survives, and 0x12345
    // becomes 0x2345.
    for (const Priority p : {Priority{7, 7}, Priority{0xFFFF, 0xFFFF}, Priority{0x12345, 0x2345}}) {
        node(list, "mPriority")->setU32(p.write);
        EXPECT_EQ(light.mPriority, p.read);
        EXPECT_EQ(node(list, "mPriority")->getU32(), p.read);
    }

    // mDiffuseFactor has no storage of its own: it is mBalance plus one. Writing 1 stores 0, and a
    // stored 0.25 reads as 1.25. These values are exact in binary, so the plain equality checks
    // hold.
    node(list, "mDiffuseFactor")->setF32(1.0f);
    EXPECT_EQ(light.mBalance, 0.0f);
    light.mBalance = 0.25f;
    EXPECT_EQ(node(list, "mDiffuseFactor")->getF32(), 1.25f);
    EXPECT_EQ(node(list, "mBalance")->getF32(), 0.25f);
}

TEST(LightMembers, LimitRangeSwitches) {
    // The lights keep bits 0-6 of their attribute byte.
    uPointLight point;
    uSpotLight spot;
    for (uLight* light : {static_cast<uLight*>(&point), static_cast<uLight*>(&spot)}) {
        KxPropertyList list;
        light->createPropertyList(&list);
        KxPropertyNode* limit = node(list, "LimitRangeEnable");
        EXPECT_EQ(limit->mFlags, 0x82);
        // The switch is bit 7 of the attribute byte. From 0x305, writing 1 gives 0x385 and writing
        // 0 gives 0x305 again, with the 3 above the byte untouched both times. Writing 2 also sets
        // the bit, and it reads back as 1 because only the bit is stored.
        light->mAttrWord = 0x305;
        struct Case {
            uint8_t write;
            uint32_t attr;
            uint8_t read;
        };
        for (const Case c : {Case{1, 0x385, 1}, Case{0, 0x305, 0}, Case{2, 0x385, 1}}) {
            limit->setU8(c.write);
            EXPECT_EQ(light->mAttrWord, c.attr) << int(c.write);
            EXPECT_EQ(limit->getU8(), c.read);
        }
        // The last case left bit 7 set, and mAttr would then read 0x85 instead of 0x05.
        limit->setU8(0);
        EXPECT_EQ(node(list, "mAttr")->getU32(), 0x05u);
    }
    // The shadows keep a whole byte.
    uSpotShadow spotShadow;
    uPointShadow pointShadow;
    for (uShadow* s : {static_cast<uShadow*>(&spotShadow), static_cast<uShadow*>(&pointShadow)}) {
        KxPropertyList list;
        s->createPropertyList(&list);
        KxPropertyNode* limit = node(list, "LimitRangeEnable");
        EXPECT_EQ(limit->mFlags, 0x82);
        // Writing 2 tells a stored byte from a single bit, which would read back as 1.
        limit->setU8(2);
        EXPECT_EQ(limit->getU8(), 2);
        limit->setU8(0);
        EXPECT_EQ(limit->getU8(), 0);
    }
    // These calls go through the cBoundedShadow part of the object, so they check that the
    // overrides are reached from that base too. Any nonzero byte, here 3, counts as limited.
    spotShadow.mLimitRange = 3;
    EXPECT_TRUE(static_cast<cBoundedShadow&>(spotShadow).isLimitRange());
    EXPECT_EQ(static_cast<cBoundedShadow&>(spotShadow).getFaceCount(), 1u);
    EXPECT_EQ(static_cast<cBoundedShadow&>(pointShadow).getFaceCount(), 6u);
}

TEST(LightMembers, ShadowGroupAndManagedType) {
    uShadowRegion region;
    KxPropertyList list;
    region.createPropertyList(&list);
    KxPropertyNode* group = node(list, "mShadowGroup");
    EXPECT_EQ(group->mFlags, 0x80);
    // Bit 16 lies outside what the group stores, so 0x10003 comes back as 3.
    group->setU32(0x10003);
    EXPECT_EQ(region.mShadowGroup, 3);
    EXPECT_EQ(group->getU32(), 3u);

    uShadow shadow;
    KxPropertyList page;
    shadow.createPropertyList(&page);
    // Unlike the group, the managed type keeps all 32 bits.
    shadow.setManagedType(0xABCDEF01);
    EXPECT_EQ(node(page, "mManagedType")->getU32(), 0xABCDEF01u);
    EXPECT_EQ(node(page, "mManagedType")->mFlags, 0x80);
}

TEST(LightMembers, ShadowManagerDistancesAndNodes) {
    sShadow manager;
    KxPropertyList list;
    manager.createPropertyList(&list);
    struct Case {
        const char* what;
        float visible, fade;        // written in this order
        float wantVisible, wantFade;
    };
    // Each case starts from the distances the one before it left. The second writes fade 60
    // against visible 50 and gets 50 - 1 = 49. The third then writes visible 10 while the fade is
    // still 49, so it becomes 49 + 1 = 50, and the fade of 5 fits below it. The last shows that
    // 49.5 stays, although it is less than 1.0 under 50.
    const Case cases[] = {
        {"fade below visible", 50.0f, 20.0f, 50.0f, 20.0f},
        {"fade kept 1.0 below", 50.0f, 60.0f, 50.0f, 49.0f},
        {"a visible distance at or below the fade is kept 1.0 above it", 10.0f, 5.0f, 50.0f, 5.0f},
        {"a fade between the two is kept as written", 50.0f, 49.5f, 50.0f, 49.5f},
    };
    manager.setFadeDistance(1.0f);   // below every case's visible distance
    for (const Case& c : cases) {
        node(list, "mVisibleDistance")->setF32(c.visible);
        node(list, "mFadeDistance")->setF32(c.fade);
        EXPECT_EQ(node(list, "mVisibleDistance")->getF32(), c.wantVisible) << c.what;
        EXPECT_EQ(node(list, "mFadeDistance")->getF32(), c.wantFade) << c.what;
    }
    sShadow defaults;
    EXPECT_EQ(defaults.mFadeDistance, 3000.0f);
    EXPECT_EQ(defaults.mVisibleDistance, 4000.0f);
    // The fade gives way to the visible distance of 4000, so 5000 becomes 3999. It is then put
    // back to 3000, which makes the visible distance written next stop at 3001 rather than 4000.
    defaults.setFadeDistance(5000.0f);
    EXPECT_EQ(defaults.mFadeDistance, 3999.0f);
    defaults.setFadeDistance(3000.0f);
    defaults.setVisibleDistance(100.0f);
    EXPECT_EQ(defaults.mVisibleDistance, 3001.0f);
    // The resource number is capped at 16.
    defaults.setResourceNum(20);
    EXPECT_EQ(defaults.mResourceNum, 16u);

    KxPropertyNode* nodes = node(list, "Nodes");
    EXPECT_EQ(nodes->mFlags, 0xA3);
    uShadow a, b;
    manager.addNode(&a);
    manager.addNode(nullptr);
    manager.addNode(&b);
    ASSERT_EQ(nodes->getCount(), 2u);
    // Slots 0 and 1 hold the shadows in the order they were added, the null having left no entry.
    // The two indices past the end, 2 and 1000, both compare with the null in slot 2.
    const uShadow* want[] = {&a, &b, nullptr, nullptr};
    for (uint32_t i : {0u, 1u, 2u, 1000u}) {
        // The index is set on the property node first, because getObject() takes no argument and
        // returns the element mIndex selects.
        nodes->mIndex = i;
        const auto* n = static_cast<const sShadow::Node*>(nodes->getObject());
        EXPECT_EQ(n ? n->mpShadow : nullptr, want[i < 2 ? i : 2]) << i;
    }
    // Removing the first node closes the gap, so b's node is now element 0.
    manager.removeNode(&a);
    ASSERT_EQ(nodes->getCount(), 1u);
    EXPECT_EQ(manager.findNode(&b), manager.mNodes.getElement(0));
    EXPECT_EQ(manager.findNode(&a), nullptr);
}

// The second base alone: an object of it comes from and goes back to the
// GLOBAL allocator, through the base's deleting destructor.
struct OnlyBounded : cBoundedShadow {
    // Counts runs of the derived destructor, which shows that a delete through the base pointer
    // reached it.
    static int destroyed;
    uint32_t getFaceCount() const override { return 2; }
    float getRange() const override { return 3.0f; }
    bool isLimitRange() const override { return false; }
    ~OnlyBounded() override { ++destroyed; }
    // Makes the object larger than its base, so the delete has to give back more than a bare
    // cBoundedShadow.
    uint8_t payload[100] = {};
};
int OnlyBounded::destroyed = 0;

TEST(LightMembers, TheBoundedShadowsBaseFreesThroughTheGlobalAllocator) {
    KxAllocator* global = kxGetAllocator(1);
    ASSERT_NE(global, nullptr);
    // Taken just before the new, since the final check wants exactly this value back; other use of
    // this allocator in between would upset it.
    const uint32_t before = global->getUsedSize();
    cBoundedShadow* s = new OnlyBounded;
    ASSERT_NE(s, nullptr);
    EXPECT_GT(global->getUsedSize(), before);
    EXPECT_EQ(s->getFaceCount(), 2u);
    delete s;
    EXPECT_EQ(OnlyBounded::destroyed, 1);
    EXPECT_EQ(global->getUsedSize(), before);
}

} // namespace
