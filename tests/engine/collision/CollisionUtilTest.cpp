// The collision utility containers: array length and ownership, insertion
// and assignment, the type-record holders, the function objects, and lists
// and trees deleted and stored through both serialiser forms.
#include "engine/collision/KxCollisionUtil.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace KxCollisionUtil;

namespace {

// Counts its live instances, so that a leak or a double delete shows.
class CuItem : public KxObject {
    KX_DECLARE_CLASS(CuItem, KxObject)
public:
    CuItem() { ++sLive; }
    explicit CuItem(uint32_t v) : mValue(v) { ++sLive; }
    ~CuItem() override {
        --sLive;
        sDeleted.push_back(mValue);
    }
    void createPropertyList(KxPropertyList* list) override { list->addField(this, PT_U32, "mValue", &mValue); }
    void bump() { ++mValue; }
    void add(uint32_t a) { mValue += a; }
    void add2(uint32_t a, uint32_t b) { mValue += a * b; }
    uint32_t mValue = 0;
    static inline int sLive = 0;
    static inline std::vector<uint32_t> sDeleted;
};
KX_IMPLEMENT_CLASS(CuItem, KxObject)

KxPropertyNode* prop(KxPropertyList& list, const char* name) { return list.findByName(name); }

struct ArrayFixture {
    explicit ArrayFixture(uint32_t n, bool owning) {
        a.mAutoDelete = owning;
        for (uint32_t i = 0; i < n; ++i) a.add(new CuItem(i));
    }
    ~ArrayFixture() {
        if (!a.mAutoDelete) {
            for (uint32_t i = 0; i < a.mLength; ++i) delete a.mpArray[i];
        }
    }
    KxArrayCustom a;
};

} // namespace

TEST(CollisionUtil, SetLengthTable) {
    CuItem::sDeleted.clear();
    {
        // Owning shrink: from the last down, slots nulled.
        ArrayFixture f(5, true);
        ASSERT_TRUE(f.a.setLength(2));
        EXPECT_EQ(f.a.mLength, 2u);
        EXPECT_EQ(CuItem::sDeleted, (std::vector<uint32_t>{4, 3, 2}));
        EXPECT_EQ(f.a.mpArray[2], nullptr);
    }
    EXPECT_EQ(CuItem::sLive, 0);
    {
        // Non-owning shrink only shortens.
        ArrayFixture f(5, false);
        KxObject* third = f.a.mpArray[3];
        ASSERT_TRUE(f.a.setLength(2));
        EXPECT_EQ(f.a.mLength, 2u);
        EXPECT_EQ(CuItem::sLive, 5);
        delete third;
        delete f.a.mpArray[2];
        delete f.a.mpArray[4];
    }
    EXPECT_EQ(CuItem::sLive, 0);
    {
        // Plain growth: nulls, the block exactly n.
        KxArrayCustom a;
        ASSERT_TRUE(a.setLength(7));
        EXPECT_EQ(a.mLength, 7u);
        EXPECT_EQ(a.mCapacity, 7u);
        for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(a.getElement(i), nullptr);
    }
    for (bool withRecord : {false, true}) {
        // Create on grow: instances of the holder's class, the block by 16s.
        KxArrayCustom a;
        a.mAutoDelete = true;
        a.mCreateOnGrow = true;
        a.mpElementClass = new KxDtiObject;
        a.mpElementClass->mpDTI = withRecord ? &CuItem::DTI : nullptr;
        ASSERT_TRUE(a.setLength(20));
        EXPECT_EQ(a.mLength, 20u);
        for (uint32_t i = 0; i < 20; ++i) {
            if (withRecord) {
                EXPECT_NE(kxCast<CuItem>(a.getElement(i)), nullptr);
            } else {
                EXPECT_EQ(a.getElement(i), nullptr);
            }
        }
        EXPECT_EQ(a.mCapacity, withRecord ? 32u : 20u);
        EXPECT_EQ(CuItem::sLive, withRecord ? 20 : 0);
    }
    EXPECT_EQ(CuItem::sLive, 0);
}

TEST(CollisionUtil, ArrayPropertiesAndBounds) {
    ArrayFixture f(3, true);
    KxPropertyList list;
    f.a.createPropertyList(&list);
    const char* order[] = {"mAutoDelete", "mLength", "ArrayDTI", "Array Element", "mpArray"};
    KxPropertyNode* n = list.getFirst();
    for (const char* name : order) {
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->mName, name);
        n = n->mpNewer;
    }
    EXPECT_STREQ(prop(list, "ArrayDTI")->getString(), "CuItem");
    prop(list, "ArrayDTI")->setString("KxObject");   // no effect
    EXPECT_STREQ(prop(list, "ArrayDTI")->getString(), "CuItem");
    EXPECT_EQ(f.a.mLength, 3u);

    // A length past the object table is refused, the array as it was.
    prop(list, "mLength")->setU32(0x10001);
    EXPECT_EQ(f.a.mLength, 3u);
    EXPECT_EQ(CuItem::sLive, 3);
    prop(list, "mLength")->setU32(1);
    EXPECT_EQ(f.a.mLength, 1u);
    EXPECT_EQ(CuItem::sLive, 1);

    // Accessors ignore an index at or past the length.
    EXPECT_EQ(f.a.getElement(1), nullptr);
    CuItem stray;
    f.a.setElement(1, &stray);
    EXPECT_EQ(f.a.getElement(1), nullptr);

    KxArrayCustom empty;
    KxPropertyList l2;
    empty.createPropertyList(&l2);
    EXPECT_STREQ(prop(l2, "ArrayDTI")->getString(), "");
    empty.add(nullptr);
    EXPECT_STREQ(empty.getArrayDTIName(), "");
}

TEST(CollisionUtil, InsertAndAssign) {
    CuItem a(1), b(2), c(3), d(4);
    KxArray arr;
    EXPECT_FALSE(arr.insert(&a, 1));   // past the length: nothing
    EXPECT_EQ(arr.mLength, 0u);
    EXPECT_TRUE(arr.insert(&a, 0));   // at the length: appends
    EXPECT_TRUE(arr.insert(&b, 1));
    EXPECT_TRUE(arr.insert(&c, 0));   // moves the tail up
    ASSERT_EQ(arr.mLength, 3u);
    EXPECT_EQ(arr.mpArray[0], &c);
    EXPECT_EQ(arr.mpArray[1], &a);
    EXPECT_EQ(arr.mpArray[2], &b);
    arr.mpArray[1] = nullptr;
    EXPECT_TRUE(arr.insert(&d, 1));   // a null slot: in place
    EXPECT_EQ(arr.mLength, 3u);
    EXPECT_EQ(arr.mpArray[1], &d);
    EXPECT_EQ(arr.mpArray[2], &b);

    // Assigning from an owning array makes a copy that does not own.
    KxArray owner;
    owner.mAutoDelete = true;
    for (uint32_t i = 0; i < 20; ++i) owner.add(new CuItem(i));
    {
        KxArray copy;
        copy.assign(copy);   // itself: nothing
        copy.assign(owner);
        EXPECT_FALSE(copy.mAutoDelete);
        EXPECT_EQ(copy.mLength, 20u);
        EXPECT_EQ(copy.mCapacity, owner.mCapacity);
        EXPECT_NE(copy.mpArray, owner.mpArray);
        for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(copy.mpArray[i], owner.mpArray[i]);
    }
    EXPECT_EQ(CuItem::sLive, 24);   // the copy deleted nothing
    // An owning destination deletes what it owned before taking the copy.
    KxArray dest;
    dest.mAutoDelete = true;
    dest.add(new CuItem(99));
    dest.assign(arr);
    EXPECT_EQ(CuItem::sLive, 24);
    EXPECT_EQ(dest.mLength, 3u);
    EXPECT_FALSE(dest.mAutoDelete);
}

TEST(CollisionUtil, HoldersAndFunctions) {
    KxDtiObject holder;
    KxPropertyList hl;
    holder.createPropertyList(&hl);
    EXPECT_STREQ(prop(hl, "DtiName")->getString(), "");
    EXPECT_EQ(prop(hl, "DtiID")->getU32(), 0u);
    prop(hl, "DtiName")->setString("CuItem");
    EXPECT_EQ(holder.mpDTI, &CuItem::DTI);
    prop(hl, "DtiID")->setU32(KxArray::DTI.getClassId());
    EXPECT_EQ(holder.mpDTI, &KxArray::DTI);

    KxDtiSelecter sel;
    KxPropertyList sl;
    sel.createPropertyList(&sl);
    EXPECT_STREQ(prop(sl, "EditDtiName")->getString(), "-");
    prop(sl, "EditDtiID")->setU32(CuItem::DTI.getClassId());
    EXPECT_STREQ(prop(sl, "EditDtiName")->getString(), "CuItem");
    EXPECT_EQ(prop(sl, "DtiDropDownList")->getU32(), CuItem::DTI.getClassId());

    KxDtiArray::KxDtiSave save;
    save.setName(3, "ab");
    EXPECT_STREQ(save.mpName, "   ab");
    KxPropertyList vl;
    save.createPropertyList(&vl);
    prop(vl, "Name")->setString("xyz");
    EXPECT_STREQ(save.mpName, "xyz");

    CuItem target(10);
    KxFunc f;
    f.call();   // neither set: nothing
    f.mpOwner = &target;
    f.call();   // no function: nothing
    EXPECT_EQ(target.mValue, 10u);
    f.mFunc = static_cast<KxFunc::Member>(&CuItem::bump);
    f.call();
    KxFunc32 f32;
    f32.mFunc = static_cast<KxFunc32::Member>(&CuItem::add);
    f32.call(5);   // no owner
    f32.mpOwner = &target;
    f32.call(5);
    KxFunc32X2 f2;
    f2.mpOwner = &target;
    f2.mFunc = static_cast<KxFunc32X2::Member>(&CuItem::add2);
    f2.call(3, 4);
    EXPECT_EQ(target.mValue, 10u + 1 + 5 + 12);

    f.setName("worker");
    EXPECT_STREQ(f.getName(), "worker");
    f.setName("");
    EXPECT_EQ(f.mpName, nullptr);
    EXPECT_EQ(KxFunc32::DTI.getParent(), &KxObject::DTI);
}

namespace {
// A chain of n elements holding items 0..n-1.
KxListElement* makeChain(uint32_t n, std::vector<KxListElement*>* all = nullptr) {
    KxListElement* head = nullptr;
    KxListElement* tail = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        auto* e = new KxListElement;
        e->mpObject = new CuItem(i);
        e->mpBack = tail;
        if (tail) tail->mpNext = e;
        else head = e;
        tail = e;
        if (all) all->push_back(e);
    }
    return head;
}

// A tree: each element has a child chain of `width` and the first child
// continues `depth` levels down.
KxTreeElement* makeTree(uint32_t depth, uint32_t width) {
    auto* root = new KxTreeElement;
    root->mpObject = new CuItem(0);
    KxTreeElement* at = root;
    uint32_t v = 1;
    for (uint32_t d = 0; d < depth; ++d) {
        KxTreeElement* prev = nullptr;
        KxTreeElement* first = nullptr;
        for (uint32_t w = 0; w < width; ++w) {
            auto* c = new KxTreeElement;
            c->mpObject = new CuItem(v++);
            c->mpParent = at;
            c->mpBack = prev;
            if (prev) prev->mpNext = c;
            else first = c;
            prev = c;
        }
        at->mpChild = first;
        at = first;
    }
    return root;
}
} // namespace

TEST(CollisionUtil, ListsAndTreesDeleteWithoutRecursion) {
    CuItem::sDeleted.clear();
    {
        KxList list;
        list.mFlgAutoDelete = true;
        list.mpRoot = makeChain(100000);
    }
    EXPECT_EQ(CuItem::sLive, 0);
    ASSERT_EQ(CuItem::sDeleted.size(), 100000u);
    EXPECT_EQ(CuItem::sDeleted[0], 0u);   // objects in chain order
    EXPECT_EQ(CuItem::sDeleted[99999], 99999u);

    // A clear flag stops the chain after that element.
    std::vector<KxListElement*> all;
    KxListElement* head = makeChain(5, &all);
    all[2]->mFlgAutoDelete = false;
    KxObject* kept = all[2]->mpObject;
    delete head;   // element 2 goes, but not its object nor what follows it
    EXPECT_EQ(CuItem::sLive, 3);
    delete all[3];
    delete kept;
    EXPECT_EQ(CuItem::sLive, 0);

    // A cycle and a shared object: each deleted once.
    all.clear();
    head = makeChain(4, &all);
    all[3]->mpNext = all[1];
    delete all[2]->mpObject;
    all[2]->mpObject = all[0]->mpObject;
    delete head;
    EXPECT_EQ(CuItem::sLive, 0);

    {
        KxTree tree;
        tree.mpRoot = makeTree(10000, 2);
    }
    EXPECT_EQ(CuItem::sLive, 0);
    // Order: an element's object, then its next, then its child.
    CuItem::sDeleted.clear();
    delete makeTree(2, 2);   // 0; children 1,2; grandchildren 3,4 under 1
    EXPECT_EQ(CuItem::sDeleted, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    KxTreeElement* t = makeTree(3, 3);
    t->mpChild->mpNext->mpChild = t->mpChild->mpChild;   // a child shared by two elements
    delete t;
    EXPECT_EQ(CuItem::sLive, 0);
}

namespace {
constexpr uint16_t kTag = 0x4355;
using Bytes = std::vector<uint8_t>;

Bytes save(KxObject* root, bool xml) {
    KxMemoryStream s;
    KxSerializer ser(65536);
    const bool ok = xml ? ser.saveXml(&s, "t", root, 3, true) : ser.saveBinary(&s, kTag, root, 3, nullptr);
    EXPECT_TRUE(ok);
    const auto* b = static_cast<const uint8_t*>(s.getBuffer());
    return Bytes(b, b + s.tell());
}

KxObject* load(Bytes file, bool xml) {
    file.reserve(1);
    KxMemoryStream s(file.data(), uint32_t(file.size()), KxMemoryStream::FLAG_READ);
    KxSerializer ser(65536);
    return xml ? ser.loadXml(&s, "t", nullptr, 3, true) : ser.loadBinary(&s, kTag, nullptr);
}

// Items of a list, in order.
std::vector<uint32_t> listValues(const KxList* l) {
    std::vector<uint32_t> v;
    for (KxListElement* e = l->mpRoot; e && v.size() < 100; e = e->mpNext)
        if (auto* i = kxCast<CuItem>(e->mpObject)) v.push_back(i->mValue);
    return v;
}
// A loaded array does not own its elements; a mutated file may put one
// object in two slots.
void deleteElementsOnce(KxArrayCustom* a) {
    std::vector<KxObject*> seen;
    for (uint32_t i = 0; i < a->mLength; ++i) {
        KxObject* e = a->mpArray[i];
        if (!e || std::find(seen.begin(), seen.end(), e) != seen.end()) continue;
        seen.push_back(e);
        delete e;
    }
    a->mAutoDelete = false;
}
} // namespace

TEST(CollisionUtil, ContainersRoundTripBothForms) {
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "xml" : "binary");
        {
            KxList list;
            list.mFlgAutoDelete = true;
            list.mpRoot = makeChain(6);
            for (list.mpTail = list.mpRoot; list.mpTail->mpNext;) list.mpTail = list.mpTail->mpNext;
            auto* back = kxCast<KxList>(load(save(&list, xml), xml));
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(listValues(back), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
            back->mFlgAutoDelete = true;
            delete back;
        }
        EXPECT_EQ(CuItem::sLive, 0);
        {
            KxTree tree;
            tree.mpRoot = makeTree(3, 2);
            tree.mpRoot->mName = "root";
            auto* back = kxCast<KxTree>(load(save(&tree, xml), xml));
            ASSERT_NE(back, nullptr);
            ASSERT_NE(back->mpRoot, nullptr);
            EXPECT_STREQ(back->mpRoot->mName.c_str(), "root");
            ASSERT_NE(back->mpRoot->mpChild, nullptr);
            ASSERT_NE(back->mpRoot->mpChild->mpNext, nullptr);
            EXPECT_EQ(kxCast<CuItem>(back->mpRoot->mpChild->mpNext->mpObject)->mValue, 2u);
            EXPECT_EQ(back->mpRoot->mpChild->mpParent, back->mpRoot);
            delete back;
        }
        EXPECT_EQ(CuItem::sLive, 0);
        {
            KxArrayCustom arr;
            arr.mAutoDelete = true;
            for (uint32_t i = 0; i < 4; ++i) arr.add(new CuItem(i * 10));
            auto* back = kxCast<KxArrayCustom>(load(save(&arr, xml), xml));
            ASSERT_NE(back, nullptr);
            ASSERT_EQ(back->mLength, 4u);
            EXPECT_EQ(kxCast<CuItem>(back->getElement(3))->mValue, 30u);
            deleteElementsOnce(back);
            delete back;
        }
        EXPECT_EQ(CuItem::sLive, 0);
    }
}

TEST(CollisionUtil, MutatedContainerFilesLoadOrFailCleanly) {
    // Deterministic byte mutations of stored lists, trees and arrays through
    // both loaders: each loads or fails; the sanitizers catch leaks and bad
    // frees, the live count what escapes them.
    KxList list;
    list.mFlgAutoDelete = true;
    list.mpRoot = makeChain(5);
    KxTree tree;
    tree.mpRoot = makeTree(3, 2);
    KxArrayCustom arr;
    arr.mAutoDelete = true;
    for (uint32_t i = 0; i < 3; ++i) arr.add(new CuItem(i));
    const int baseline = CuItem::sLive;
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    uint32_t loaded = 0;
    for (bool xml : {false, true}) {
        for (KxObject* root : {static_cast<KxObject*>(&list), static_cast<KxObject*>(&tree),
                               static_cast<KxObject*>(&arr)}) {
            const Bytes original = save(root, xml);
            for (int m = 0; m < 700; ++m) {
                Bytes f = original;
                const int edits = 1 + int(next() % 3);
                for (int k = 0; k < edits; ++k) {
                    const size_t at = next() % f.size();
                    switch (next() % 3) {
                    case 0: f[at] = uint8_t(next()); break;
                    case 1: f[at] ^= uint8_t(1u << (next() % 8)); break;
                    default: f.erase(f.begin() + long(at)); break;
                    }
                    if (f.empty()) f.push_back(0);
                }
                KxObject* o = load(f, xml);
                if (o) ++loaded;
                // What loads is deleted as its owner would.
                if (auto* l = kxCast<KxList>(o)) l->mFlgAutoDelete = true;
                if (auto* a = kxCast<KxArrayCustom>(o)) deleteElementsOnce(a);
                delete o;
                ASSERT_EQ(CuItem::sLive, baseline) << "mutation " << m << (xml ? " xml " : " binary ")
                                                   << root->getDTI()->getName() << "\n"
                                                   << std::string(f.begin(), f.end());
            }
        }
    }
    EXPECT_GT(loaded, 0u);
}
