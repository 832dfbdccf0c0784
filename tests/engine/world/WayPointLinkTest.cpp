// The way-point graph's link: its fields as properties, the attribute
// words resized through the property, and its memory given back.
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/world/rAIWayPointGraph.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Link = rAIWayPointGraph::Link;

// The setters and getters of the nodes are checked against the fields of the link itself, so a
// property bound to the wrong member shows up.
TEST(WayPointLink, FieldsAndAttributeWords) {
    Link link;
    EXPECT_EQ(link.getDTI(), &Link::DTI);
    EXPECT_STREQ(Link::DTI.getName(), "rAIWayPointGraph::Link");
    KxPropertyList list;
    link.createPropertyList(&list);
    const char* names[] = {"mIndex", "mSubIndex", "mAttribute", "mpAttribute", "mNumberOfAttribute", "mSize",
                           "mHeight"};
    for (const char* n : names) EXPECT_NE(list.findByName(n), nullptr) << n;
    list.findByName("mIndex")->setU16(7);
    list.findByName("mSize")->setF32(2.5f);
    EXPECT_EQ(link.mIndex, 7);
    EXPECT_EQ(link.mSize, 2.5f);

    KxPropertyNode* words = list.findByName("mpAttribute");
    EXPECT_TRUE(words->isArray());
    EXPECT_EQ(words->getCount(), 0u);
    words->setCount(3);
    ASSERT_EQ(link.mNumberOfAttribute, 3);
    ASSERT_NE(link.mpAttribute, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(link.mpAttribute) % 16, 0u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(link.mpAttribute[i], 0u);
        // The node holds one current index, and setU32 and getU32 act on the word it selects, so
        // mIndex must be set before each access. At i = 2 this writes 102 to the last word.
        words->mIndex = i;
        words->setU32(100 + i);
    }
    EXPECT_EQ(link.mpAttribute[2], 102u);
    words->mIndex = 1;
    EXPECT_EQ(words->getU32(), 101u);
    // A resize takes fresh zero-filled words.
    words->setCount(2);
    // The old words 100 and 101 are not carried over, although both would fit in the new array.
    EXPECT_EQ(link.mNumberOfAttribute, 2);
    EXPECT_EQ(link.mpAttribute[0], 0u);
    EXPECT_EQ(link.mpAttribute[1], 0u);
    words->setCount(0);
    EXPECT_EQ(link.mpAttribute, nullptr);
    // The count is a byte: more words than it can hold are refused.
    EXPECT_FALSE(link.resizeAttributes(256));
    // 256 cut to a byte would also read 0, so the false return above is what proves the refusal.
    EXPECT_EQ(link.mNumberOfAttribute, 0);
}

TEST(WayPointLink, DestructionGivesEverythingBack) {
    KxAllocator* a = Link::DTI.getAllocator();
    ASSERT_NE(a, nullptr);
    // Usage is compared with this starting figure, since the allocator may already hold other
    // blocks.
    const uint32_t before = a->getUsedSize();
    Link* one = new Link;
    ASSERT_NE(one, nullptr);
    ASSERT_TRUE(one->resizeAttributes(4));
    EXPECT_GT(a->getUsedSize(), before);
    delete one;
    EXPECT_EQ(a->getUsedSize(), before);

    Link* many = new Link[3];
    ASSERT_NE(many, nullptr);
    // The elements get 1, 2 and 3 words, so delete[] has to release three separate arrays.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(many[i].resizeAttributes(uint32_t(i + 1)));
    delete[] many;
    EXPECT_EQ(a->getUsedSize(), before);
}

} // namespace
