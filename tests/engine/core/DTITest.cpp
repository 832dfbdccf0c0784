/*
 * Checks the run-time class records: their ids, packed fields, lookup by name and id, object
 * creation, kind tests, sorting and retirement. A small class family is registered at start-up by
 * the macros, and further records are built by hand inside the tests. All of them share one
 * process-wide registry, so tests that change a category or an allocator put it back, and
 * hand-built records live in static storage because the registry keeps linking to them. What
 * happens at process exit is observed from a child process through a global object's destructor.
 */
#include "engine/core/KxAllocator.h"
#include "engine/core/KxDTI.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class DtiAnimal : public KxObject {
    KX_DECLARE_CLASS(DtiAnimal, KxObject)
public:
    int legs = 4;
};

class DtiCat : public DtiAnimal {
    KX_DECLARE_CLASS(DtiCat, DtiAnimal)
public:
    int lives = 9;
};

// A sibling of DtiCat, which makes it the negative case for casts: both share a parent but neither
// is a kind of the other.
class DtiHidden : public DtiAnimal {
    KX_DECLARE_CLASS(DtiHidden, DtiAnimal)
};

// Used up by the test that retires its record, as nothing here reverses that. It sits directly
// below KxObject so that it also serves as a name that must not be found below DtiAnimal.
class DtiRetiree : public KxObject {
    KX_DECLARE_CLASS(DtiRetiree, KxObject)
};

// Defined before the registrars below, so destroyed after them: when armed,
// it sees what their exit handlers left and ends the process with the verdict.
struct ExitCheck {
    // Set only in the child process of the exit test. In an ordinary run the destructor returns at
    // once and the process keeps its own exit code.
    bool armed = false;
    ExitCheck();
    ~ExitCheck() {
        if (!armed) return;
        const bool retired = DtiCat::DTI.newInstance() == nullptr;
        const bool findable = KxDTI::findByName("DtiCat", KxDTI::root()) == &DtiCat::DTI &&
                              KxDTI::findById(kxClassIdOf("DtiCat")) == &DtiCat::DTI;
        // 42 means retired and still findable, 43 retired but lost to lookup, and 44 still able to
        // create. _Exit ends the process on the spot; std::exit must not be called again while
        // static objects are being destroyed.
        std::_Exit(retired && findable ? 42 : (retired ? 43 : 44));
    }
};
ExitCheck::ExitCheck() {}   // not constexpr: initialised in order with the registrars
ExitCheck gExitCheck;

} // namespace

// Only the record is abstract. The C++ class itself could be constructed, but newInstance() on
// this record gives null.
KX_IMPLEMENT_ABSTRACT(DtiAnimal, KxObject)
KX_IMPLEMENT_CLASS(DtiCat, DtiAnimal)
KX_IMPLEMENT_CLASS_FLAGS(DtiHidden, DtiAnimal, "DtiHidden", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS(DtiRetiree, KxObject)

namespace {

// zlib inverts its result at the end and class ids do not, so the inversion is undone here and the
// top bit is cleared. For "123456789" zlib gives 0xCBF43926, whose inverse is 0x340BC6D9, the
// value expected below.
uint32_t zlibClassId(const char* name) {
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(name), std::strlen(name)));
    return ~crc & 0x7FFFFFFFu;
}

TEST(DTI, ClassIdsMatchAnIndependentCrc) {
    EXPECT_EQ(crc32Update("123456789", 0xFFFFFFFFu), 0x340BC6D9u);
    // The non-ASCII name has bytes above 0x7F, which would hash differently if they were
    // sign-extended on the way into the CRC.
    for (const char* name : {"KxObject", "KxArray", "cUnit", "sResource::TypeInfo", "a", "表示", "DtiCat"})
        EXPECT_EQ(kxClassIdOf(name), zlibClassId(name)) << name;
    EXPECT_EQ(DtiCat::DTI.getClassId(), zlibClassId("DtiCat"));
    EXPECT_EQ(KxObject::DTI.getClassId(), zlibClassId("KxObject"));
}

TEST(DTI, ExplicitIdIsKeptAndZeroIsComputed) {
    constexpr KxDTI given("DtiGiven", nullptr, 8, 0x1234, 0, 0, nullptr);
    constexpr KxDTI computed("DtiGiven", nullptr, 8, 0, 0, 0, nullptr);
    static_assert(given.getClassId() == 0x1234);
    EXPECT_EQ(computed.getClassId(), zlibClassId("DtiGiven"));
}

TEST(DTI, PackedWordDropsHighBitsOfSizeAndCategory) {
    // Size takes 23 bits, category the next 6 and flags the top 3. 0x1800005 loses bits 23 and 24
    // and leaves 5; 0x45 is 69, and 69 - 64 leaves 5.
    constexpr KxDTI r("DtiPacked", nullptr, 0x1800005, 0, 3, 0x45, nullptr);
    EXPECT_EQ(r.getSize(), 5u);
    EXPECT_EQ(r.getCategory(), 5u);
    EXPECT_EQ(r.getFlags(), 3u);
    EXPECT_EQ(r.getPacked(), 5u | (5u << 23) | (3u << 29));
}

TEST(DTI, FindByNameSearchesFromTheStartRecord) {
    EXPECT_EQ(KxDTI::findByName("KxObject", KxDTI::root()), &KxObject::DTI);
    EXPECT_EQ(KxDTI::findByName("DtiCat", &DtiAnimal::DTI), &DtiCat::DTI);
    EXPECT_EQ(KxDTI::findByName("DtiAnimal", &DtiAnimal::DTI), &DtiAnimal::DTI);   // the start itself
    EXPECT_EQ(KxDTI::findByName("DtiRetiree", &DtiAnimal::DTI), nullptr);          // not below it
    // Unlike findByName(), this search does not consider the start record itself.
    EXPECT_EQ(KxDTI::findChildByName(&DtiAnimal::DTI, "DtiAnimal"), nullptr);
    EXPECT_EQ(KxDTI::findByName(nullptr, KxDTI::root()), nullptr);
    EXPECT_EQ(KxDTI::findByName("dticat", KxDTI::root()), nullptr);   // case-sensitive
    EXPECT_EQ(KxDTI::findById(0x7FFFFFF1), nullptr);
}

TEST(DTI, CreationByNameAndId) {
    KxObject* byName = KxDTI::findByName("DtiCat", KxDTI::root())->newInstance();
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->getDTI(), &DtiCat::DTI);
    // The 9 comes from the member initialiser, so it shows that the constructor ran and that
    // memory was not merely handed out.
    EXPECT_EQ(static_cast<DtiCat*>(byName)->lives, 9);
    KxObject* byId = KxDTI::findById(kxClassIdOf("DtiCat"))->newInstance();
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->getDTI(), &DtiCat::DTI);
    delete byName;
    delete byId;
    EXPECT_EQ(DtiAnimal::DTI.newInstance(), nullptr);
    EXPECT_TRUE(DtiAnimal::DTI.isAbstract());
    EXPECT_TRUE(DtiHidden::DTI.isHidden());
    EXPECT_FALSE(DtiHidden::DTI.isAbstract());
}

TEST(DTI, KindTestsWalkTheParentChain) {
    DtiCat cat;
    EXPECT_TRUE(cat.isKindOf(&DtiCat::DTI));
    EXPECT_TRUE(cat.isKindOf(&DtiAnimal::DTI));
    EXPECT_TRUE(cat.isKindOf(&KxObject::DTI));
    EXPECT_FALSE(cat.isKindOf(&DtiHidden::DTI));
    EXPECT_EQ(cat.dynamicCast(&DtiAnimal::DTI), &cat);
    EXPECT_EQ(cat.dynamicCast(&DtiRetiree::DTI), nullptr);
    EXPECT_EQ(kxCast<DtiAnimal>(&cat), &cat);
    EXPECT_EQ(kxCast<DtiHidden>(&cat), nullptr);
}

TEST(DTI, InstancesComeFromTheirCategorysAllocator) {
    KxDefaultAllocator probe;   // a second default allocator to watch
    KxAllocator* before = kxGetAllocator(63);
    const uint32_t savedCategory = DtiCat::DTI.getCategory();
    // Category 63 is the highest that fits the six-bit field. The probe is a local object, so the
    // earlier allocator must be back in the slot before the test returns, or the slot would point
    // at a dead object.
    DtiCat::DTI.setCategory(63);
    kxSetAllocator(63, &probe);
    KxObject* o = DtiCat::DTI.newInstance();
    ASSERT_NE(o, nullptr);
    // A lower bound only, since an allocator may count its own overhead. After the delete the
    // count must be exactly 0, which shows that the memory went back to the same allocator.
    EXPECT_GE(probe.getUsedSize(), uint32_t(sizeof(DtiCat)));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(o) % 16, 0u);
    delete o;
    EXPECT_EQ(probe.getUsedSize(), 0u);
    kxSetAllocator(63, before);
    DtiCat::DTI.setCategory(savedCategory);
}

TEST(DTI, RetiredRecordsCreateNothingButStayFindable) {
    ASSERT_FALSE(DtiRetiree::DTI.isRetired());
    KxObject* o = DtiRetiree::DTI.newInstance();
    ASSERT_NE(o, nullptr);
    delete o;
    DtiRetiree::DTI.retire();   // what the exit handler does, run early on one record
    EXPECT_EQ(DtiRetiree::DTI.newInstance(), nullptr);
    EXPECT_EQ(KxDTI::findByName("DtiRetiree", KxDTI::root()), &DtiRetiree::DTI);
    EXPECT_EQ(KxDTI::findById(kxClassIdOf("DtiRetiree")), &DtiRetiree::DTI);
}

TEST(DTI, AtExitRecordsCreateNothingButStayFindable) {
    // The statement runs in a child process, so arming the check there leaves this one untouched.
    // std::exit runs the static destructors, and the last verdict arrives as the exit code.
    EXPECT_EXIT(
        {
            gExitCheck.armed = true;
            std::exit(0);
        },
        testing::ExitedWithCode(42), "");
}

// Records built at run time into zero-filled static storage, registered in
// every order of (base, a, b): after sorting, the trees look the same.
struct Family {
    KxDTI base, a, b, aa;
};
Family gFamilies[6];

// Writes a record and its subtree as nested brackets, with a space after each child. The prefix is
// the number of leading characters to drop, here the four of "Ord0", so that families with
// different numbers compare equal.
std::string shape(const KxDTI* r, size_t prefix) {
    std::string s = std::string(r->getName()).substr(prefix) + "(";
    for (const KxDTI* c = r->getChild(); c; c = c->getNext()) s += shape(c, prefix) + " ";
    return s + ")";
}

TEST(DTI, AnyRegistrationOrderGivesTheSameSortedTree) {
    static char names[6][4][16];
    // Each row lists indices into recs: 0 is the base, 1 and 2 its children, 3 the grandchild
    // below 1. The second row registers every record before its parent.
    const int orders[6][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 0, 2, 1}, {1, 3, 2, 0}};
    std::vector<std::string> shapes;
    for (int f = 0; f < 6; ++f) {
        Family& fam = gFamilies[f];
        const char* stems[4] = {"Base", "Zeta", "Alpha", "Mid"};
        for (int k = 0; k < 4; ++k) std::snprintf(names[f][k], sizeof names[f][k], "Ord%d%s", f, stems[k]);
        // All four records are assigned before any is registered. Registering a child links it
        // into its parent's record, and assigning that parent afterwards would overwrite the link.
        fam.base = KxDTI(names[f][0], &KxObject::DTI, 8, 0, 0, 0, nullptr);
        fam.a = KxDTI(names[f][1], &fam.base, 8, 0, 0, 0, nullptr);
        fam.b = KxDTI(names[f][2], &fam.base, 8, 0, 0, 0, nullptr);
        fam.aa = KxDTI(names[f][3], &fam.a, 8, 0, 0, 0, nullptr);
        KxDTI* recs[4] = {&fam.base, &fam.a, &fam.b, &fam.aa};
        for (int k = 0; k < 4; ++k) recs[orders[f][k]]->registerRecord();
    }
    KxDTI::sortAll();
    for (int f = 0; f < 6; ++f) shapes.push_back(shape(&gFamilies[f].base, 4));
    for (int f = 1; f < 6; ++f) EXPECT_EQ(shapes[f], shapes[0]);
    EXPECT_EQ(shapes[0], "Base(Alpha() Zeta(Mid() ) )");
}

TEST(DTI, SortingPutsUpperCaseBeforeLowerCaseAndKeepsEqualNamesInOrder) {
    static KxDTI parent("SortParent", &KxObject::DTI, 8, 0, 0, 0, nullptr);
    // The ids 1 to 5 only mark the order of registration, so the two records named cArea can be
    // told apart after sorting.
    static KxDTI kids[5] = {
        KxDTI("cUnit", &parent, 8, 1, 0, 0, nullptr), KxDTI("cSystem", &parent, 8, 2, 0, 0, nullptr),
        KxDTI("cArea", &parent, 8, 3, 0, 0, nullptr), KxDTI("KxArray", &parent, 8, 4, 0, 0, nullptr),
        KxDTI("cArea", &parent, 8, 5, 0, 0, nullptr)};
    parent.registerRecord();
    for (auto& k : kids) k.registerRecord();
    KxDTI::sortChildren(&parent);
    std::vector<uint32_t> ids;
    for (const KxDTI* c = parent.getChild(); c; c = c->getNext()) ids.push_back(c->getClassId());
    // Names compare by byte value, so K comes before c. The two equal names keep their order, 3
    // before 5.
    EXPECT_EQ(ids, (std::vector<uint32_t>{4, 3, 5, 2, 1}));
    EXPECT_EQ(KxDTI::findByName("cArea", &parent)->getClassId(), 3u);   // the earlier of equal names
}

TEST(DTI, IdHashChainsKeepRegistrationOrder) {
    // Two records with the same low byte share a bucket; both are found.
    static KxDTI first("HashFirst", &KxObject::DTI, 8, 0x7A0001AB, 0, 0, nullptr);
    static KxDTI second("HashSecond", &KxObject::DTI, 8, 0x7A0002AB, 0, 0, nullptr);
    // Has the same id as first, not just the same low byte, so the lookup has to choose between
    // two true matches.
    static KxDTI dup("HashDup", &KxObject::DTI, 8, 0x7A0001AB, 0, 0, nullptr);
    first.registerRecord();
    second.registerRecord();
    dup.registerRecord();
    EXPECT_EQ(KxDTI::findById(0x7A0001AB), &first);   // the first registered wins
    EXPECT_EQ(KxDTI::findById(0x7A0002AB), &second);
}

TEST(DTI, PropagationCopiesTheCategoryDownwards) {
    const uint32_t saved = DtiAnimal::DTI.getCategory();
    DtiAnimal::DTI.setCategory(12);
    KxDTI::propagateAllocatorCategory(&DtiAnimal::DTI);
    EXPECT_EQ(DtiCat::DTI.getCategory(), 12u);
    EXPECT_EQ(DtiHidden::DTI.getCategory(), 12u);
    EXPECT_EQ(DtiCat::DTI.getAllocator(), kxGetAllocator(12));
    DtiAnimal::DTI.setCategory(saved);
    // Restoring the parent alone would leave its children at 12, so the old category is propagated
    // as well.
    KxDTI::propagateAllocatorCategory(&DtiAnimal::DTI);
}

} // namespace
