/*
 * Checks a growable array of object pointers and a map of fixed capacity from integer keys to
 * pointers. Item counts its live instances in a static member, which shows whether the array
 * destroyed an element or merely let go of it, and values() turns the contents into plain numbers
 * for comparison. Whether removal destroys depends on mAutoDelete, which is set before
 * heap-allocated items are added.
 */
#include "engine/core/KxAllocator.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxPropertyList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class Item : public KxObject {
    KX_DECLARE_CLASS(Item, KxObject)
public:
    explicit Item(int v = 0) : value(v) { ++alive; }
    ~Item() override { --alive; }
    int value;
    static int alive;
};
int Item::alive = 0;

} // namespace

KX_IMPLEMENT_CLASS(Item, KxObject)

namespace {

std::vector<int> values(const KxArray& a) {
    std::vector<int> v;
    for (uint32_t i = 0; i < a.getLength(); ++i) {
        KxObject* e = a.getElement(i);
        // An empty slot reads as -1, so gaps show up in the comparison.
        v.push_back(e ? static_cast<Item*>(e)->value : -1);
    }
    return v;
}

TEST(KxArray, GrowsBySixteenSlots) {
    KxArray a;
    EXPECT_EQ(a.getCapacity(), 0u);
    std::vector<Item> items(17);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.add(&items[i]), uint32_t(i));
    EXPECT_EQ(a.getCapacity(), 16u);
    // Kept to show that growth moves the elements to a new block. A pointer taken from data() is
    // stale after such an add.
    KxObject** firstBlock = a.data();
    a.add(&items[16]);
    EXPECT_EQ(a.getCapacity(), 32u);
    EXPECT_NE(a.data(), firstBlock);
    EXPECT_EQ(a.getElement(16), &items[16]);
    // Index 17 is within the capacity of 32 but past the length of 17, and gives null.
    EXPECT_EQ(a.getElement(17), nullptr);
}

TEST(KxArray, BlocksComeFromTheArrayRecordsAllocator) {
    KxDefaultAllocator probe;
    KxAllocator* saved = kxGetAllocator(KxArray::DTI.getCategory());
    const uint32_t cat = KxArray::DTI.getCategory();
    // The array finds its allocator through the category of its class record, so installing the
    // probe there isolates the array's own block. A single add already takes a full step of 16
    // pointers.
    kxSetAllocator(cat, &probe);
    {
        KxHeapArray a;
        Item x;
        a.add(&x);
        EXPECT_EQ(probe.getUsedSize(), 16u * sizeof(KxObject*));
    }
    // The array has gone out of scope while the probe is still installed, so both the allocation
    // and the release are counted by it.
    EXPECT_EQ(probe.getUsedSize(), 0u);
    kxSetAllocator(cat, saved);
}

TEST(KxArray, OwningAndPlainRemoval) {
    {
        KxArray own;
        own.mAutoDelete = true;
        for (int i = 0; i < 4; ++i) own.add(new Item(i));
        own.removeAt(0);
        EXPECT_EQ(Item::alive, 3);
        EXPECT_EQ(values(own), (std::vector<int>{1, 2, 3}));
        // Counts as alive too, but belongs to the stack. Deleting it from an owning array would be
        // an error.
        Item stranger(9);
        own.remove(&stranger);   // not in the array: nothing changes
        EXPECT_EQ(own.getLength(), 3u);
        own.remove(own.getElement(1));
        EXPECT_EQ(values(own), (std::vector<int>{1, 3}));
        EXPECT_EQ(Item::alive, 3);   // two in the array and the stranger
    }
    EXPECT_EQ(Item::alive, 0);
    Item a(1), b(2);
    KxArray plain;
    plain.add(&a);
    plain.add(&b);
    plain.removeAt(0);
    // Without mAutoDelete the removed item is only dropped from the list.
    EXPECT_EQ(Item::alive, 2);
    EXPECT_EQ(values(plain), (std::vector<int>{2}));
}

TEST(KxArray, ResizeKeepsAndSetLengthDestroys) {
    KxArray own;
    own.mAutoDelete = true;
    for (int i = 0; i < 3; ++i) own.add(new Item(i));
    // Saved because resize drops the element without destroying it, even in an owning array. The
    // test then has to delete it itself.
    Item* dropped = static_cast<Item*>(own.getElement(2));
    own.resize(2);
    EXPECT_EQ(Item::alive, 3);   // the dropped one stays alive
    delete dropped;
    own.resize(5);
    EXPECT_EQ(values(own), (std::vector<int>{0, 1, -1, -1, -1}));
    // Destroys all elements, including those below the new length: items 0 and 1 go, and three
    // empty slots remain.
    own.setLength(3);
    EXPECT_EQ(Item::alive, 0);
    EXPECT_EQ(values(own), (std::vector<int>{-1, -1, -1}));
}

TEST(KxArray, ShellSortOrdersAndAlwaysTrueKeepsOrder) {
    std::vector<Item> items;
    for (int v : {5, 3, 9, 1, 7, 2, 8}) items.emplace_back(v);
    KxArray a;
    for (auto& i : items) a.add(&i);
    // True means the pair may stay as it is, so a constant true moves nothing.
    a.sort([](KxObject*, KxObject*, void*) { return true; }, nullptr);
    EXPECT_EQ(values(a), (std::vector<int>{5, 3, 9, 1, 7, 2, 8}));
    int calls = 0;
    a.sort(
        [](KxObject* x, KxObject* y, void* u) {
            ++*static_cast<int*>(u);
            // The first argument is the later element of the pair. Keeping a pair when y is not
            // greater than x therefore gives ascending order.
            return static_cast<Item*>(y)->value <= static_cast<Item*>(x)->value;
        },
        &calls);
    EXPECT_EQ(values(a), (std::vector<int>{1, 2, 3, 5, 7, 8, 9}));
    EXPECT_GT(calls, 0);
}

TEST(KxArray, PropertyListOffersTheElementsThroughAccessors) {
    Item x(4);
    KxArray a;
    a.add(&x);
    KxPropertyList l;
    a.createPropertyList(&l);
    ASSERT_EQ(l.getCount(), 3u);
    EXPECT_STREQ(l.getAt(0)->mName, "mAutoDelete");
    EXPECT_EQ(l.getAt(1)->mFlags, 3);
    KxPropertyNode* arr = l.findByName("mpArray");
    EXPECT_EQ(arr->mType, PT_CLASSREF);
    EXPECT_EQ(arr->mFlags, 0xA0);
    EXPECT_EQ(arr->mCountGetter(&a), 1u);
    EXPECT_EQ(reinterpret_cast<KxPropAccess::GetObject>(arr->mGetter)(&a, 0), &x);
    // Resizing through the node changes the array itself, so a user of the property list can set
    // the length without knowing the class.
    arr->mResize(&a, 3);
    EXPECT_EQ(a.getLength(), 3u);
}

TEST(KxMap, InsertFindAndCapacity) {
    KxMap m;
    // Only the addresses serve as values; the integers are not read.
    int v[300];
    EXPECT_TRUE(m.insert(7, &v[0]));
    EXPECT_TRUE(m.insert(7, &v[1]));   // present: the first value stays
    EXPECT_EQ(m.find(7), &v[0]);
    EXPECT_EQ(m.getCount(), 1u);
    // Key 7 holds one place, so keys 100 to 353 fill the other 254. At 255 entries a new key is
    // refused and leaves no trace.
    for (uint32_t k = 100; m.getCount() < 255; ++k) ASSERT_TRUE(m.insert(k, &v[m.getCount()]));
    EXPECT_FALSE(m.insert(99999, &v[299]));
    EXPECT_EQ(m.find(99999), nullptr);
    EXPECT_EQ(m.getAt(0), &v[0]);
    EXPECT_EQ(m.getAt(255), nullptr);
    m.clear();
    EXPECT_EQ(m.getCount(), 0u);
    EXPECT_EQ(m.find(7), nullptr);
}

TEST(KxMap, KeysSharingABucketAreAllFound) {
    // Find keys whose CRC-32 hashes share the low byte.
    KxMap probe;
    std::vector<uint32_t> same;
    // Serves as "not chosen yet". It cannot clash with a real value, as those are masked to 0 to
    // 255.
    uint32_t wantedLow = 0xFFFFFFFF;
    for (uint32_t k = 1; same.size() < 3; ++k) {
        unsigned char b[4];
        std::memcpy(b, &k, 4);
        const uint32_t low = crc32UpdateBytes(b, 4, 0xFFFFFFFFu) & 0xFF;
        // The first key fixes the wanted byte, and the search goes on until two more keys match
        // it.
        if (wantedLow == 0xFFFFFFFF) wantedLow = low;
        if (low == wantedLow) same.push_back(k);
    }
    int vals[3];
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(probe.insert(same[i], &vals[i]));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(probe.find(same[i]), &vals[i]);
        // Access by position follows insertion order even when the keys share a bucket.
        EXPECT_EQ(probe.getAt(uint32_t(i)), &vals[i]);
    }
}

TEST(KxMap, MapsSharingTheBucketTableStayApart) {
    KxMap a, b;
    int x, y;
    a.insert(5, &x);
    // The same key falls in the same bucket for both maps, so a lookup must also tell whose node
    // it has found.
    b.insert(5, &y);
    EXPECT_EQ(a.find(5), &x);
    EXPECT_EQ(b.find(5), &y);
    a.clear();
    EXPECT_EQ(a.find(5), nullptr);
    EXPECT_EQ(b.find(5), &y);   // clearing one map leaves the other's nodes
}

} // namespace
