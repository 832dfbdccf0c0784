/*
 * Exercises a doubly linked property list whose nodes come from a fixed pool shared by all lists.
 * Tests build nodes on the stack, hand them to a list, and check order, lookups and links on the
 * copies the list returns. Because the pool outlives each list, nodes released by one test can be
 * handed out again in a later one, so expectations on node addresses and pool usage are relative
 * to earlier use.
 */
#include "engine/core/KxPropertyList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Owner and value are null because tests using this helper look only at name, type and position,
// never at a value.
KxPropertyNode named(const char* name, uint16_t type = PT_U32) {
    KxPropertyNode n;
    n.initField(nullptr, type, name, nullptr, 0);
    return n;
}

// Walks from the oldest node towards the newest through mpNewer, so the result reads in list
// order.
std::vector<std::string> order(const KxPropertyList& l) {
    std::vector<std::string> v;
    for (KxPropertyNode* n = l.getFirst(); n; n = n->mpNewer) v.push_back(n->mName);
    return v;
}

TEST(PropertyList, EmptyListFindsNothing) {
    KxPropertyList l;
    EXPECT_EQ(l.getFirst(), nullptr);
    EXPECT_EQ(l.getAt(0), nullptr);
    EXPECT_EQ(l.getCount(), 0u);
    EXPECT_EQ(l.findByName("x"), nullptr);
    EXPECT_EQ(l.findByTypeAndName(PT_U32, "x"), nullptr);
}

TEST(PropertyList, NodesKeepInsertionOrderAndNewestWinsLookups) {
    KxPropertyList l;
    l.addProperty(named("A"));
    // The argument is a temporary, so the returned pointer refers to the list's own node and is
    // what later lookups are compared with.
    KxPropertyNode* firstSize = l.addProperty(named("mSize", PT_U16));
    l.addProperty(named("B"));
    KxPropertyNode* c = l.addProperty(named("mSize", PT_U32));
    EXPECT_STREQ(l.getFirst()->mName, "A");
    EXPECT_EQ(l.getAt(3), c);
    EXPECT_EQ(l.getAt(4), nullptr);
    EXPECT_EQ(l.getHead(), c);
    EXPECT_EQ(l.getCount(), 4u);
    // Two nodes share this name. The name-only lookup yields the newer U32 one, while adding the
    // type U16 reaches the older one.
    EXPECT_EQ(l.findByName("mSize"), c);
    EXPECT_EQ(l.findByTypeAndName(PT_U16, "mSize"), firstSize);
    EXPECT_EQ(l.findByName("msize"), nullptr);
}

TEST(PropertyList, ClearedNodesAreReusedOldestFirst) {
    std::vector<KxPropertyNode*> taken;
    {
        KxPropertyList l;
        for (const char* n : {"a", "b", "c"}) taken.push_back(l.addProperty(named(n)));
    }
    // Read after the first list is destroyed. Three more adds must leave it unchanged, so it does
    // not count live nodes: reused ones are not counted again.
    const uint32_t used = KxPropertyList::getPoolUsedCount();
    KxPropertyList again;
    // Only addresses are compared, as the old nodes' contents are no longer valid to rely on. The
    // just-cleared nodes must come back before any freed earlier, in the order a, b, c.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(again.addProperty(named("z")), taken[i]) << i;
    EXPECT_EQ(KxPropertyList::getPoolUsedCount(), used);
}

TEST(PropertyList, InsertListCopyAfterPlacesCopiesInOrder) {
    KxPropertyList l;
    l.addProperty(named("P0"));
    KxPropertyNode* p = l.addProperty(named("P"));
    l.addProperty(named("Q"));
    KxPropertyList extra;
    for (const char* n : {"c1", "c2", "c3"}) extra.addProperty(named(n));
    KxPropertyNode* last = l.insertListCopyAfter(extra, p);
    EXPECT_STREQ(last->mName, "c3");
    EXPECT_EQ(order(l), (std::vector<std::string>{"P0", "P", "c1", "c2", "c3", "Q"}));
    EXPECT_EQ(extra.getCount(), 3u);   // the source list is untouched
    // Backward links agree with forward ones.
    std::vector<std::string> back;
    // Starts at the newest node and prepends each name, so a correct mpOlder chain gives the same
    // sequence as the forward walk.
    for (KxPropertyNode* n = l.getHead(); n; n = n->mpOlder) back.insert(back.begin(), n->mName);
    EXPECT_EQ(back, order(l));
    // A null position means insertion at the front.
    l.insertCopyAfter(named("first"), nullptr);
    EXPECT_STREQ(l.getFirst()->mName, "first");
}

TEST(PropertyList, BaseGroupsTakeInsertedMembers) {
    // A subclass inserting in front of its base's group end.
    KxPropertyList l;
    KxPropertyNode g;
    g.initMarker(PT_GROUP, "Unit", 6);
    l.addProperty(g);
    l.addProperty(named("mFlags"));
    KxPropertyNode end;
    end.initMarker(PT_GROUPEND, nullptr, 2);
    KxPropertyNode* groupEnd = l.addProperty(end);
    l.addProperty(named("mOther"));
    KxPropertyList mine;
    mine.addProperty(named("mExtra"));
    // Inserting after the end marker's older neighbour, here mFlags, keeps mExtra inside the
    // group. Using groupEnd itself would place it outside, before mOther.
    l.insertListCopyAfter(mine, groupEnd->mpOlder);
    // The end marker was given a null name, yet it reads back as an empty string.
    EXPECT_EQ(order(l), (std::vector<std::string>{"Unit", "mFlags", "mExtra", "", "mOther"}));
    EXPECT_EQ(l.findByTypeAndName(PT_GROUP, "Unit")->mFlags, 6);
}

// Leaves out mpOlder and mpNewer, since one node is linked into a list and the other is not. Names
// are compared as pointers, so equal text at different addresses would fail.
void expectSameNode(const KxPropertyNode& a, const KxPropertyNode& b) {
    EXPECT_EQ(a.mName, b.mName);
    EXPECT_EQ(a.mType, b.mType);
    EXPECT_EQ(a.mFlags, b.mFlags);
    EXPECT_EQ(a.mpOwner, b.mpOwner);
    EXPECT_EQ(a.mpValue, b.mpValue);
    EXPECT_EQ(a.mGetter, b.mGetter);
    EXPECT_EQ(a.mCount, b.mCount);
    EXPECT_EQ(a.mCountGetter, b.mCountGetter);
    EXPECT_EQ(a.mSetter, b.mSetter);
    EXPECT_EQ(a.mResize, b.mResize);
    EXPECT_EQ(a.mIndex, b.mIndex);
}

uint32_t getSeven(void*, uint32_t) { return 7; }
void setNothing(void*, uint32_t, uint32_t) {}
uint32_t countOf(void*) { return 2; }
void resizeTo(void*, uint32_t) {}
void onEvent(void*) {}

TEST(PropertyList, ShorthandsBuildWhatTheBuildersBuild) {
    KxPropertyList l;
    int owner = 0;
    uint32_t field[2] = {};
    // Reused for every expected node, so each init call must reset what the previous one set, such
    // as the count of 2 or the accessor functions.
    KxPropertyNode n;

    n.initField(&owner, PT_U32, "mField", field, PF_ARRAY, 2);
    expectSameNode(*l.addField(&owner, PT_U32, "mField", field, PF_ARRAY, 2), n);
    n.initField(&owner, PT_U32, "mPlain", field, 0);
    expectSameNode(*l.addField(&owner, PT_U32, "mPlain", field), n);

    n.initAccessor(&owner, PT_U32, "Value", kxPropFn(&getSeven), kxPropFn(&setNothing), PF_ARRAY, &countOf, &resizeTo);
    expectSameNode(*l.addAccessor(&owner, PT_U32, "Value", &getSeven, &setNothing, PF_ARRAY, &countOf, &resizeTo), n);
    n.initAccessor(&owner, PT_U32, "ReadOnly", kxPropFn(&getSeven), nullptr, PF_READONLY, nullptr, nullptr);
    expectSameNode(*l.addAccessor(&owner, PT_U32, "ReadOnly", &getSeven, nullptr, PF_READONLY), n);
    // A typed null setter must be stored just like the plain nullptr above, not as a non-null
    // wrapper.
    expectSameNode(*l.addAccessor(&owner, PT_U32, "ReadOnly", &getSeven, KxPropAccess::SetU32(nullptr), PF_READONLY),
                   n);

    n.initMarker(PT_GROUP, "Group");
    expectSameNode(*l.addMarker(PT_GROUP, "Group"), n);
    n.initMarker(PT_GROUP, "Open", 6);
    expectSameNode(*l.addMarker(PT_GROUP, "Open", 6), n);

    // An event keeps its handler in the getter slot, and addEvent supplies PT_EVENT and PF_NOSAVE
    // itself.
    n.initAccessor(&owner, PT_EVENT, "Fire", kxPropFn(&onEvent), nullptr, PF_NOSAVE, nullptr, nullptr);
    expectSameNode(*l.addEvent(&owner, "Fire", &onEvent), n);

    EXPECT_EQ(l.getCount(), 8u);
}

TEST(PropertyListDeathTest, AnExhaustedPoolIsFatal) {
    // The statement runs in a child process, so the parent's pool is not used up. One add more
    // than kPoolSize, 8193 in all, is spread over three lists to show that the limit is shared,
    // not per list.
    EXPECT_EXIT(
        {
            static KxPropertyList lists[3];
            for (uint32_t i = 0; i < KxPropertyList::kPoolSize + 1; ++i) lists[i % 3].addProperty(named("n"));
        },
        testing::ExitedWithCode(1), "Fatal error\\.\n.*Property node pool exhausted \\(8192 nodes\\)");
}

} // namespace
