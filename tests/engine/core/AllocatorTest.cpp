/*
 * Checks the allocator layer from the category table and the registry of live allocators through
 * to teardown and memory exhaustion. The small fixture classes have no behaviour of their own:
 * their class records give the category assignment a tree of bases and scoped names to resolve.
 * The tables, the records and the multi-thread flag are shared by the whole process, so a test
 * that changes them in the parent undoes the change before it ends. Tests that destroy the
 * allocators or run out of memory do so in a child process, whose exit code carries the verdict.
 */
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxScalableAllocator.h"
#include "engine/core/KxString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>

namespace {

// Category assignment fixture: a small tree with scopes and templates.
class CatUnit : public KxObject {
    // Top of a chain five classes deep. Only this class and CatListed are put in the map, so the
    // classes between and below them show how a category is inherited.
    KX_DECLARE_CLASS(CatUnit, KxObject)
};
class CatModel : public CatUnit {
    KX_DECLARE_CLASS(CatModel, CatUnit)
};
class CatModelEx : public CatModel {
    KX_DECLARE_CLASS(CatModelEx, CatModel)
};
class CatListed : public CatModelEx {
    KX_DECLARE_CLASS(CatListed, CatModelEx)
};
class CatBelowListed : public CatListed {
    // Has two listed ancestors, CatListed at 14 and CatUnit at 11. The nearer one must win.
    KX_DECLARE_CLASS(CatBelowListed, CatListed)
};
class CatScope : public KxObject {
    KX_DECLARE_CLASS(CatScope, KxObject)
};
class CatNested : public KxObject {
    // Derives straight from KxObject, so no listed base can supply a category. It has to come from
    // the scope in the registered name, as for the three classes after it.
    KX_DECLARE_CLASS(CatNested, KxObject)
};
class CatNestedListed : public KxObject {
    KX_DECLARE_CLASS(CatNestedListed, KxObject)
};
class CatTemplate : public KxObject {
    KX_DECLARE_CLASS(CatTemplate, KxObject)
};
class CatOrphan : public KxObject {
    KX_DECLARE_CLASS(CatOrphan, KxObject)
};

} // namespace

// The records stay outside the unnamed namespace. The FLAGS form registers a name different from
// the C++ identifier, which lets flat classes stand for nested and templated ones such as
// "CatScope::Inner".
KX_IMPLEMENT_CLASS(CatUnit, KxObject)
KX_IMPLEMENT_CLASS(CatModel, CatUnit)
KX_IMPLEMENT_CLASS(CatModelEx, CatModel)
KX_IMPLEMENT_CLASS(CatListed, CatModelEx)
KX_IMPLEMENT_CLASS(CatBelowListed, CatListed)
KX_IMPLEMENT_CLASS(CatScope, KxObject)
KX_IMPLEMENT_CLASS_FLAGS(CatNested, KxObject, "CatScope::Inner", 0)
KX_IMPLEMENT_CLASS_FLAGS(CatNestedListed, KxObject, "CatScope::Listed", 0)
KX_IMPLEMENT_CLASS_FLAGS(CatTemplate, KxObject, "CatTmpl<CatScope::Arg>", 0)
KX_IMPLEMENT_CLASS_FLAGS(CatOrphan, KxObject, "CatOuter::Deep::Leaf", 0)

namespace {

TEST(Allocator, EngineCategoryNamesAndCount) {
    const char* expected[] = {"DEFAULT", "GLOBAL", "STRING", "ARRAY", "COLLISION", "TEMPORARY", "DEVELOP", "UI", ""};
    for (uint32_t i = 0; i < 9; ++i) EXPECT_STREQ(getAllocatorCategoryName(i), expected[i]) << i;
    EXPECT_EQ(getAllocatorCategoryCount(), 9u);
    // Index 9 lies just past the counted names. A name of 100 characters is cut to 63, and the
    // slot is cleared afterwards because the name table outlives the test.
    setAllocatorCategoryName(9, std::string(100, 'x').c_str());
    EXPECT_EQ(std::strlen(getAllocatorCategoryName(9)), 63u);
    setAllocatorCategoryName(9, "");
}

TEST(Allocator, EveryCategoryStartsWithTheDefaultAllocator) {
    // Holds only while no other test leaves a replaced entry behind, so whoever calls
    // kxSetAllocator in this process must restore the old value.
    for (uint32_t c = 0; c < kAllocatorCategories; ++c) EXPECT_EQ(kxGetAllocator(c), kxGetDefaultAllocator()) << c;
    EXPECT_EQ(kxGetStringAllocator(), kxGetDefaultAllocator());
    // 64 is beyond the last category and gives null, not the default allocator.
    EXPECT_EQ(kxGetAllocator(64), nullptr);
    KxAllocator* d = kxGetDefaultAllocator();
    EXPECT_STREQ(d->getName(), "Default");
    EXPECT_EQ(d->getAttr(), 0x46);
    // The default allocator occupies registry slot 0, so allocators made later get 1 or higher.
    EXPECT_EQ(d->getRegistryIndex(), 0u);
    EXPECT_EQ(getRegisteredAllocator(0), d);
}

TEST(DefaultAllocator, AlignsCountsAndSizesItsBlocks) {
    KxDefaultAllocator a;
    struct Case {
        size_t size;
        // The cases cover alignments below the minimum, an alignment larger than the size, a whole
        // page and an empty block. A request for 0 bytes must still return a usable pointer that
        // can be freed.
        uint32_t align;
    } cases[] = {{1, 1}, {7, 4}, {100, 16}, {33, 64}, {4096, 4096}, {0, 16}};
    uint32_t expectUsed = 0;
    std::vector<void*> blocks;
    for (const Case& c : cases) {
        void* p = a.alloc(c.size, c.align, 0x1234);
        ASSERT_NE(p, nullptr);
        // Alignments under 8 are raised to 8: the requests for 1 and 4 must still land on an
        // 8-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % std::max<uint32_t>(c.align, 8), 0u) << c.align;
        EXPECT_EQ(a.getSize(p), c.size);
        std::memset(p, 0xAB, c.size);
        // The counters add up the requested sizes without headers or padding: 1 + 7 + 100 gives
        // 108 after three blocks, and 4237 after all six.
        expectUsed += static_cast<uint32_t>(c.size);
        EXPECT_EQ(a.getUsedSize(), expectUsed);
        EXPECT_EQ(a.getTotalSize(), expectUsed);
        blocks.push_back(p);
    }
    EXPECT_EQ(a.getMaxUsedSize(), expectUsed);
    for (void* p : blocks) a.free(p);
    EXPECT_EQ(a.getUsedSize(), 0u);
    EXPECT_EQ(a.getTotalSize(), 0u);
    // The peak is not lowered by frees, so it stays at 4237 while the other two counters return to
    // 0.
    EXPECT_EQ(a.getMaxUsedSize(), expectUsed);
    a.free(nullptr);
    EXPECT_EQ(a.getSize(nullptr), 0u);
}

TEST(DefaultAllocator, RefusesSizesBeyondItsCounters) {
    KxDefaultAllocator a;
    // 2 to the power 33 cut to 32 bits would be 0, so the request has to be refused before its
    // size is narrowed.
    EXPECT_EQ(a.alloc(size_t(1) << 33, 16), nullptr);
    EXPECT_EQ(a.alloc(16, 24), nullptr);   // not a power of two
    // A refused request leaves the counters as they were.
    EXPECT_EQ(a.getUsedSize(), 0u);
}

TEST(Allocator, PropertyListDescribesTheCounters) {
    KxDefaultAllocator a;
    void* p = a.alloc(40, 16);
    KxPropertyList list;
    a.createPropertyList(&list);
    const char* names[] = {"mName", "mType", "mAttr", "mTotalSize", "mUsedSize", "mMaxUsedSize", "Total", "Used", "Avail", "Map"};
    ASSERT_EQ(list.getCount(), 10u);
    // The order is checked as well as the names, because the nodes are read by position.
    for (uint32_t i = 0; i < 10; ++i) EXPECT_STREQ(list.getAt(i)->mName, names[i]);
    EXPECT_EQ(list.findByName("mName")->mFlags, 3);
    EXPECT_EQ(list.findByName("mTotalSize")->mFlags, 1);
    const KxPropertyNode* used = list.findByName("Used");
    EXPECT_TRUE(used->isAccessor());
    // The node keeps its getter under a general type. It must be cast back to the real signature
    // before the call, which takes the object and an index. The 40 is the size of the one live
    // block.
    EXPECT_EQ(reinterpret_cast<KxPropAccess::GetU32>(used->mGetter)(&a, 0), 40u);
    a.free(p);
}

TEST(Allocator, RegistryTakesTheLowestFreeSlot) {
    KxDefaultAllocator* a = new KxDefaultAllocator;
    KxDefaultAllocator* b = new KxDefaultAllocator;
    KxDefaultAllocator* c = new KxDefaultAllocator;
    a->init("A", 0, 0, 0);
    b->init("B", 0, 0, 0);
    c->init("C", 0, 0, 0);
    const uint32_t ia = a->getRegistryIndex(), ib = b->getRegistryIndex(), ic = c->getRegistryIndex();
    EXPECT_GE(ia, 1u);
    // The three indices are consecutive only if no gap is left among the slots above the first
    // free one.
    EXPECT_EQ(ib, ia + 1);
    EXPECT_EQ(ic, ib + 1);
    delete b;   // unregisters
    KxDefaultAllocator* d = new KxDefaultAllocator;
    d->init("D-with-a-name-longer-than-thirty-one-chars", 3, 0, 0x2);
    // The slot freed by b is taken again, although the slots after it are still in use by c.
    EXPECT_EQ(d->getRegistryIndex(), ib);
    EXPECT_EQ(std::strlen(d->getName()), 31u);
    EXPECT_EQ(getRegisteredAllocator(ib), d);
    // Unregistering leaves the object itself alive. The delete at the end then finds it already
    // out of the registry.
    unregisterAllocator(d);
    unregisterAllocator(d);   // twice does nothing
    EXPECT_EQ(getRegisteredAllocator(ib), nullptr);
    delete a;
    delete c;
    delete d;
}

TEST(AllocatorCategoryMap, FindIsExactAndCapacityIs256) {
    KxAllocatorCategoryMap map;
    EXPECT_EQ(map.add("cUnit", 11), 0);
    EXPECT_EQ(map.find("cUnit"), 11u);
    EXPECT_EQ(map.find("cunit"), KxAllocatorCategoryMap::kNotFound);
    EXPECT_EQ(map.find("cUnitX"), KxAllocatorCategoryMap::kNotFound);
    // Reserves an entry with room for five characters and returns its index, so the caller can
    // write the name in place.
    const int blank = map.addBlank(5, 12);
    ASSERT_EQ(blank, 1);
    // Copies the five characters without a terminator. The entry has to know its own end for the
    // exact match that follows.
    std::memcpy(map.getName(blank), "sMain", 5);
    EXPECT_EQ(map.find("sMain"), 12u);
    // Entries 0 and 1 are taken, so this fills indices 2 to 255, each add returning the next
    // index. After that both ways of adding give -1.
    for (int i = 2; i < 256; ++i) EXPECT_EQ(map.add(("n" + std::to_string(i)).c_str(), 9), i);
    EXPECT_EQ(map.add("one-too-many", 9), -1);
    EXPECT_EQ(map.addBlank(3, 9), -1);
}

// A class takes the category of its own name if listed, otherwise of a listed base or enclosing
// scope. CatModelEx climbs through CatModel to CatUnit and gets 11; "CatOuter::Deep::Leaf" is cut
// to "CatOuter::Deep" and then to "CatOuter", giving 17. With no match the category is 0.
TEST(AllocatorCategoryMap, AssignsByNearestListedClassOrScope) {
    KxAllocatorCategoryMap map;
    map.add("CatUnit", 11);
    map.add("CatListed", 14);
    map.add("CatScope", 15);
    map.add("CatScope::Listed", 16);
    map.add("CatOuter", 17);
    assignAllocatorCategories(map);
    struct Expect {
        const KxDTI* record;
        uint32_t category;
    } table[] = {
        {&CatUnit::DTI, 11},        {&CatModel::DTI, 11},        {&CatModelEx::DTI, 11},
        {&CatListed::DTI, 14},      {&CatBelowListed::DTI, 14},  {&CatScope::DTI, 15},
        {&CatNested::DTI, 15},      // falls back to its scope
        {&CatNestedListed::DTI, 16},  // listed by its full name
        {&CatTemplate::DTI, 0},     // the only "::" is inside angle brackets
        {&CatOrphan::DTI, 17},      // two cuts to reach a listed scope
        {&KxObject::DTI, 0},
    };
    for (const Expect& e : table) EXPECT_EQ(e.record->getCategory(), e.category) << e.record->getName();
    // Put everything back for the other tests.
    KxAllocatorCategoryMap none;
    // With only the root listed, every fixture class resolves to 0 through its bases. The
    // categories sit in the class records, so they would otherwise outlast this test.
    none.add("KxObject", 0);
    assignAllocatorCategories(none);
    EXPECT_EQ(CatBelowListed::DTI.getCategory(), 0u);
}

// A bump heap over its own mapping that tells the sink when it is gone.
class BumpHeap final : public KxAllocator {
public:
    bool init(const char* name, uint16_t type, size_t size, uint16_t attr) override {
        KxAllocator::init(name, type, size, attr);
        mSize = size;
        mBase = static_cast<char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        // mmap reports failure with MAP_FAILED, not null.
        return mBase != MAP_FAILED;
    }
    ~BumpHeap() override {
        // Once teardown is complete the mapping is left in place, because strings still living in
        // it may yet be read. The region is reported to the sink in both cases, so that late frees
        // inside it can be recognised.
        if (!kxAllocatorsTornDown()) munmap(mBase, mSize);
        kxNoteReleasedRegion(mBase, mSize);
    }
    void* alloc(size_t size, uint32_t align, uint32_t, uint32_t) override { return alloc(size, align); }
    void* alloc(size_t size, uint32_t align, uint32_t) override { return alloc(size, align); }
    void* alloc(size_t size, uint32_t align) override {
        // Rounds the offset up to a power-of-two alignment: 5 with alignment 16 becomes (5 + 15) &
        // ~15 = 16. The base is page-aligned, so an aligned offset gives an aligned pointer up to
        // the page size.
        mUsed = (mUsed + align - 1) & ~size_t(align - 1);
        void* p = mBase + mUsed;
        mUsed += size;
        return p;
    }
    // Single blocks are not reclaimed; the memory goes back only with the whole mapping.
    void free(void*) override {}
    uint32_t getSize(void*) override { return 0; }

private:
    char* mBase = nullptr;
    size_t mSize = 0;
    size_t mUsed = 0;
};

// Global state: run in a child process.
TEST(AllocatorDeathTest, AfterDestroyAllLateFreesAreHarmless) {
    // The conditions are gathered in ok and turned into exit code 3 on failure, as expectations
    // inside the child would not reach the parent. Category 0 keeps the default allocator, and the
    // heap serves all others, so teardown has entries to redirect to the sink.
    EXPECT_EXIT(
        {
            auto* heap = new BumpHeap;
            heap->init("STRING", 0, 1 << 20, 0);
            for (uint32_t c = 1; c < kAllocatorCategories; ++c) kxSetAllocator(c, heap);
            kxSetStringAllocator(heap);
            static KxString* lateString = new KxString("kept until exit");   // lives in the heap
            void* defaultBlock = kxGetDefaultAllocator()->alloc(64, 16);
            destroyAllAllocators();
            bool ok = kxGetAllocator(0) == kxGetDefaultAllocator();
            for (uint32_t c = 1; c < kAllocatorCategories; ++c) ok = ok && kxGetAllocator(c) == kxGetSinkAllocator();
            ok = ok && kxGetStringAllocator() == kxGetSinkAllocator() && getRegisteredAllocatorCount() == 1;
            lateString->~KxString();                   // its block lies in the released heap: ignored
            kxGetSinkAllocator()->free(defaultBlock);  // a default block is freed normally
            void* again = kxGetAllocator(7)->alloc(32, 16);   // the sink forwards to the default
            ok = ok && again && kxGetDefaultAllocator()->getSize(again) == 32;
            kxGetAllocator(7)->free(again);
            KxString after("built after shutdown");
            ok = ok && std::strcmp(after.c_str(), "built after shutdown") == 0;
            std::exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(AllocatorDeathTest, StringsInGameHeapsSurviveTheFinalTeardown) {
    // Both strings share one counted block in the heap. Destroying b lowers the count and
    // destroying a gives up the last reference, so the memory must stay mapped after teardown or
    // the child would crash instead of exiting with 0.
    EXPECT_EXIT(
        {
            KxScalableAllocator* heap = createGameHeap("STRING", 0, 1 << 22);
            kxSetAllocator(2, heap);
            kxSetStringAllocator(heap);
            static KxString* a = new KxString("static text, released at exit");
            static KxString* b = new KxString(*a);
            destroyAllAllocators();
            b->~KxString();   // touches the count inside the heap's mapping
            a->~KxString();   // the free goes to the sink and is ignored
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// Shows whether an allocator with the given attributes would lock.
class LockProbe final : public KxAllocator {
public:
    using KxAllocator::needsLock;
    // These overrides only make the class concrete; the test reads the lock decision and does not
    // allocate through a probe.
    void* alloc(size_t, uint32_t, uint32_t, uint32_t) override { return nullptr; }
    void* alloc(size_t, uint32_t, uint32_t) override { return nullptr; }
    void* alloc(size_t, uint32_t) override { return nullptr; }
    void free(void*) override {}
    uint32_t getSize(void*) override { return 0; }
};

TEST(Allocator, MultiThreadFlagControlsLockingOfTheMtAttribute) {
    LockProbe none, always, mt;
    always.setAttr(KxAllocator::ATTR_LOCK);
    mt.setAttr(KxAllocator::ATTR_LOCK_MT);
    // The flag is expected to start cleared, which is why the test clears it again at the end.
    EXPECT_FALSE(KxAllocator::getMultiThreadFlag());
    EXPECT_FALSE(mt.needsLock());
    EXPECT_TRUE(always.needsLock());
    EXPECT_FALSE(none.needsLock());
    // The flag is shared by all allocators: setting it changes the answer for mt without touching
    // mt, while the other two keep theirs.
    KxAllocator::setMultiThreadFlag(true);
    EXPECT_TRUE(KxAllocator::getMultiThreadFlag());
    EXPECT_TRUE(mt.needsLock());
    EXPECT_TRUE(always.needsLock());
    EXPECT_FALSE(none.needsLock());
    KxAllocator::setMultiThreadFlag(false);
    EXPECT_FALSE(KxAllocator::getMultiThreadFlag());
    EXPECT_FALSE(mt.needsLock());
    EXPECT_TRUE(always.needsLock());
}

} // namespace

namespace {

class HugeObject : public KxObject {
    KX_DECLARE_CLASS(HugeObject, KxObject)
public:
    // 5 MiB, above the 4 MB request limit set below, so creating an instance must fail in the
    // allocation.
    char payload[5 << 20];
};

} // namespace

KX_IMPLEMENT_CLASS(HugeObject, KxObject)

namespace {

// The sanitizer's allocator refuses large requests in the re-executed child,
// so the run-time heap fails the way a full heap does.
TEST(AllocationFailureDeathTest, ExhaustionGivesNullAndNothingIsConstructed) {
#if !defined(__SANITIZE_ADDRESS__)
    // Without the sanitizer the limit in ASAN_OPTIONS has no effect, and the large requests could
    // succeed.
    GTEST_SKIP() << "needs the sanitizer's allocator";
#else
    // The sanitizer reads its options when a process starts, so they must be in the environment
    // before the child is launched. The running parent is unaffected.
    setenv("ASAN_OPTIONS", "allocator_may_return_null=1:max_allocation_size_mb=4:detect_leaks=0", 1);
    EXPECT_EXIT(
        {
            bool ok = kxGetDefaultAllocator()->alloc(8 << 20, 16) == nullptr;
            ok = ok && kxGetDefaultAllocator()->getUsedSize() == 0;
            ok = ok && HugeObject::DTI.newInstance() == nullptr;   // no constructor runs on null
            ok = ok && kxGetDefaultAllocator()->alloc(64, 16) != nullptr;
            std::exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    // Removed so that children started by later tests run without the limit.
    unsetenv("ASAN_OPTIONS");
#endif
}

} // namespace
