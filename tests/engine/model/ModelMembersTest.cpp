// The model units' small property members: the parts-visibility switches,
// the joint array, and a motion layer's number and frame.
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// The node aimed at element i.
KxPropertyNode* at(KxPropertyNode* n, uint32_t i) {
    // The index is kept in the node itself, so it outlives this call: a later read or write
    // through the same node goes to the element chosen last.
    n->mIndex = i;
    return n;
}

// The name goes into the failure message, so a property that is no longer listed is reported by
// name.
KxPropertyNode* node(KxPropertyList& list, const char* name) {
    KxPropertyNode* n = list.findByName(name);
    EXPECT_NE(n, nullptr) << name;
    return n;
}

TEST(ModelMembers, PartsSwitches) {
    uModel u;
    KxPropertyList list;
    u.createPropertyList(&list);
    KxPropertyNode* parts = node(list, "PartsDisp");
    EXPECT_EQ(parts->mFlags, 0xA0);
    // 128 elements fill four 32-bit words, while mPartsDisp has sixteen; the words from 4 on
    // cannot be reached through this property.
    EXPECT_EQ(parts->getCount(), 128u);
    EXPECT_EQ(node(list, "AllOn")->mFlags, 0x8A);   // 10, and events are accessor nodes
    for (uint32_t w : u.mPartsDisp) EXPECT_EQ(w, 0xFFFFFFFFu);   // the constructor sets all

    // For an element within the count, word is index / 32 and the bit is index % 32: 37 = 32 + 5
    // gives word 1, bit 5. Past the count, word only names one word that must stay untouched.
    struct Case {
        const char* what;
        uint32_t index;
        uint8_t value;
        uint32_t word, bits;   // the whole word afterwards
    };
    // Each case starts from all bits set, or all clear for the "on" ones.
    const Case off[] = {
        {"element 37 clears bit 5 of word 1", 37, 0, 1, ~(1u << 5)},
        {"element 0", 0, 0, 0, ~1u},
        {"element 127, the last shown", 127, 0, 3, ~(1u << 31)},
        {"element 128 is past the count", 128, 0, 4, 0xFFFFFFFFu},
        {"far past the count", 100000, 0, 0, 0xFFFFFFFFu},
    };
    for (const Case& c : off) {
        // Firing the event before each case restores every word, so a bit cleared by one case
        // cannot hide a failure in the next.
        node(list, "AllOn")->fireEvent();
        at(parts, c.index)->setU8(c.value);
        EXPECT_EQ(u.mPartsDisp[c.word], c.bits) << c.what;
        for (uint32_t w = 0; w < 16; ++w)
            if (w != c.word) { EXPECT_EQ(u.mPartsDisp[w], 0xFFFFFFFFu) << c.what << " word " << w; }
    }
    // The setter has to reduce the value to one bit before shifting. A raw 2 shifted by 5 would
    // set bit 6, and a raw 0xFF at element 64 would fill bits 0 to 7 of word 2.
    const Case on[] = {
        {"true sets the bit", 37, 1, 1, 1u << 5},
        {"2 sets the same bit, not its neighbour", 37, 2, 1, 1u << 5},
        {"0xFF sets one bit", 64, 0xFF, 2, 1u},
    };
    for (const Case& c : on) {
        node(list, "AllOff")->fireEvent();
        at(parts, c.index)->setU8(c.value);
        EXPECT_EQ(u.mPartsDisp[c.word], c.bits) << c.what;
        // The getter returns 1 whatever nonzero value was written, since only a bit is stored.
        EXPECT_EQ(at(parts, c.index)->getU8(), 1) << c.what;
        EXPECT_EQ(at(parts, c.index + 1)->getU8(), 0) << c.what;
    }
    node(list, "AllOff")->fireEvent();
    for (uint32_t w : u.mPartsDisp) EXPECT_EQ(w, 0u);
    node(list, "AllOn")->fireEvent();
    for (uint32_t w : u.mPartsDisp) EXPECT_EQ(w, 0xFFFFFFFFu);
}

TEST(ModelMembers, JointsAndMotionLayer) {
    rModel* m = new rModel;
    // The count and the three arrays below must agree.
    m->mJointNum = 2;
    m->mpJoints = new (std::nothrow) ModelJointRecord[2];
    m->mpRestMatrices = new (std::nothrow) matrix44[2];
    m->mpInvBindMatrices = new (std::nothrow) matrix44[2];
    for (uint32_t i = 0; i < 2; ++i) {
        m->mpJoints[i] = {};
        m->mpJoints[i].mNo = uint8_t(i);
        m->mpJoints[i].mParent = i == 0 ? 0xFF : 0;
        m->mpRestMatrices[i] = kIdentityMatrix;
        m->mpInvBindMatrices[i] = kIdentityMatrix;
        m->mJointNoTable[i] = uint8_t(i);
    }
    uModel u;
    u.setModel(m);
    // The unit holds its own reference by now, so the creator's can go.
    m->release();
    KxPropertyList list;
    u.createPropertyList(&list);
    KxPropertyNode* joint = node(list, "mJoint");
    EXPECT_EQ(joint->mFlags, 0xA2);
    ASSERT_EQ(joint->getCount(), 2u);
    struct Case {
        uint32_t index;
        bool present;
    };
    // Index 2 is the first past the two joints and must give null, not a joint without a record.
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{255, false}}) {
        KxObject* j = at(joint, c.index)->getObject();
        EXPECT_EQ(j != nullptr, c.present) << c.index;
        if (j) { EXPECT_EQ(j, u.getJoint(c.index)); }
    }

    // A layer's "mFrame" writes both frame members; "mMotionNo" zero-extends.
    KxPropertyList layer;
    u.mMotion[2].createPropertyList(&layer);
    node(layer, "mFrame")->setF32(12.5f);
    EXPECT_FLOAT_EQ(u.mMotion[2].mFrame, 12.5f);
    EXPECT_FLOAT_EQ(u.mMotion[2].mNextFrame, 12.5f);
    EXPECT_FLOAT_EQ(node(layer, "mFrame")->getF32(), 12.5f);
    // The largest 16-bit number shows the widening: a sign extension would read 0xFFFFFFFF.
    u.mMotion[2].mMotionNo = 0xFFFF;
    EXPECT_EQ(node(layer, "mMotionNo")->getU32(), 0xFFFFu);
    EXPECT_EQ(node(layer, "mMotionNoHex")->getU32(), 0xFFFFu);
    EXPECT_EQ(node(layer, "mMotionNo")->mFlags, 0x80);
    EXPECT_EQ(node(layer, "mMotionNoHex")->mFlags, 0x82);
    u.setModel(nullptr);
}

} // namespace
