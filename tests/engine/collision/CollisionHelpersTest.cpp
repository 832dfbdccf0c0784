// The collision helpers: the filter's group number and property pair, the
// owner link of units and plain objects, reflective deep copies (owning and
// borrowing arrays, circles, depth, shared references), version reading,
// the preview model, and the threads that call function objects.
#include "engine/collision/nCollisionUtil.h"
#include "engine/collision/uPreviewModel.h"
#include "engine/app/cUnit.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxPropertyList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A copyable object: a value, an owned next link and a borrowed peer.
class Link : public KxObject {
    KX_DECLARE_CLASS(Link, KxObject)
public:
    Link() = default;
    explicit Link(uint32_t v) : mValue(v) {}
    // The deep copy goes by this list, so the four entries give it four cases: a plain value, a
    // link to clone, a link to share and a field to leave out.
    void createPropertyList(KxPropertyList* list) override {
        list->addField(this, PT_U32, "Value", &mValue);
        list->addClassRef(this, "Next", &mpNext);
        // PF_REFONLY marks the link as borrowed, so a copy points at the same peer instead of at a
        // clone.
        list->addClassRef(this, "Peer", &mpPeer, PF_REFONLY);
        // PF_NOSAVE keeps the field out of copies; a clone has the default 0 here whatever the
        // source holds.
        list->addField(this, PT_U32, "Hidden", &mHidden, PF_NOSAVE);
    }
    uint32_t mValue = 0;
    // Deleting a Link does not delete the next one, so whoever holds a chain must free each link,
    // as freeChain does.
    Link* mpNext = nullptr;
    Link* mpPeer = nullptr;
    uint32_t mHidden = 0;
};
KX_IMPLEMENT_CLASS(Link, KxObject)

// Frees a chain of copies made along Next, each once even in a circle.
void freeChain(Link* l, const std::vector<Link*>& keep = {}) {
    // The links are gathered first and deleted afterwards, because mpNext cannot be read from a
    // link already freed. In a -> b -> a the walk stops on meeting a again, with two links
    // gathered. Links in keep are passed through but not deleted, and a null start frees nothing.
    std::vector<Link*> seen;
    while (l && std::find(seen.begin(), seen.end(), l) == seen.end()) {
        seen.push_back(l);
        l = l->mpNext;
    }
    for (Link* s : seen)
        if (std::find(keep.begin(), keep.end(), s) == keep.end()) delete s;
}

class Versioned16 : public KxObject {
    KX_DECLARE_CLASS(Versioned16, KxObject)
public:
    Versioned16() = default;
    void createPropertyList(KxPropertyList* list) override {
        // The one layout here that yields a version: "ver" is the first property and has type
        // PT_U16.
        list->addField(this, PT_U16, "ver", &mVer);
        list->addField(this, PT_U32, "Other", &mOther);
    }
    uint16_t mVer = 7;
    uint32_t mOther = 9;
};
KX_IMPLEMENT_CLASS(Versioned16, KxObject)

class Versioned32 : public KxObject {
    KX_DECLARE_CLASS(Versioned32, KxObject)
public:
    Versioned32() = default;
    // The name and place are right but the type is PT_U32, so the value must not be taken for a
    // version.
    void createPropertyList(KxPropertyList* list) override { list->addField(this, PT_U32, "ver", &mVer); }
    uint32_t mVer = 7;
};
KX_IMPLEMENT_CLASS(Versioned32, KxObject)

class VersionSecond : public KxObject {
    KX_DECLARE_CLASS(VersionSecond, KxObject)
public:
    VersionSecond() = default;
    // "ver" has the right type but comes second, so it must not be found.
    void createPropertyList(KxPropertyList* list) override {
        list->addField(this, PT_U32, "Other", &mOther);
        list->addField(this, PT_U16, "ver", &mVer);
    }
    uint32_t mOther = 0;
    uint16_t mVer = 7;
};
KX_IMPLEMENT_CLASS(VersionSecond, KxObject)

// A unit that stays valid whatever its state, so that only the move-line
// rule can judge it.
class StubbornUnit : public cUnit {
    KX_DECLARE_CLASS(StubbornUnit, cUnit)
public:
    StubbornUnit() = default;
    // A plain cUnit asked to be killed already fails the owner check off the move lines, which
    // would hide the separate rule for units on a line.
    bool isValid() override { return true; }
};
KX_IMPLEMENT_CLASS(StubbornUnit, cUnit)

class Counter : public KxObject {
    KX_DECLARE_CLASS(Counter, KxObject)
public:
    Counter() = default;
    void none() { calls.fetch_add(1); }
    void one(uint32_t a) { sum.fetch_add(a); }
    // The weight of 1000 keeps the argument order visible: (3, 4) adds 3004, while swapped words
    // would add 4003.
    void two(uint32_t a, uint32_t b) { sum.fetch_add(a * 1000 + b); }
    // Atomic because the thread bodies add to these while the test's own thread reads them.
    std::atomic<int> calls{0};
    std::atomic<uint32_t> sum{0};
};
KX_IMPLEMENT_CLASS(Counter, KxObject)

} // namespace

TEST(CollisionHelpers, FilterGroupNumbers) {
    const struct {
        uint32_t group, number;
    } cases[] = {{0x0, 0}, {0x1, 0}, {0x80000000u, 31}, {0x6, 1}, {0x10, 4}, {0xFFFFFFFFu, 0}, {0x40000000u, 30}};
    // The number is the index of the lowest set bit: 0x6 is binary 110 and gives 1, and all bits
    // set gives 0. A group of 0 also gives 0, so the number alone does not tell it from group 0x1.
    for (const auto& k : cases) {
        ScrollCollisionFilter f;
        f.mGroup = k.group;
        EXPECT_EQ(f.getGroupNo(), k.number) << std::hex << k.group;
    }
    // A new filter starts with all type bits set and group 1; assign then replaces both words.
    ScrollCollisionFilter a, b;
    EXPECT_EQ(a.mType, 0xFFFFFFFFu);
    EXPECT_EQ(a.mGroup, 1u);
    b.mType = 0x12;
    b.mGroup = 0x34;
    a.assign(b);
    EXPECT_EQ(a.mType, 0x12u);
    EXPECT_EQ(a.mGroup, 0x34u);
}

TEST(CollisionHelpers, FilterPropertyPairWritesTheTwoWords) {
    ScrollCollisionFilter f;
    Link owner;
    KxPropertyList list;
    addU32PropertyPair(&f, &list, &owner, "ScrollType", "ScrollGroup");
    ASSERT_EQ(list.getCount(), 2u);
    // The list runs from the oldest entry to the newest, so the type comes first and mpNewer leads
    // to the group.
    KxPropertyNode* type = list.getFirst();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->mName, "ScrollType");
    KxPropertyNode* group = type->mpNewer;
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->mName, "ScrollGroup");
    for (KxPropertyNode* n : {type, group}) {
        EXPECT_EQ(n->mType, PT_U32);
        EXPECT_EQ(n->mFlags, 0);
    }
    // The nodes refer to the filter's own words and hold no copies, so setting a node changes the
    // filter at once.
    type->setU32(0xA5);
    group->setU32(0x80);
    EXPECT_EQ(f.mType, 0xA5u);
    EXPECT_EQ(f.mGroup, 0x80u);
    addU32PropertyPair(nullptr, &list, &owner, "x", "y");   // no filter: nothing
    EXPECT_EQ(list.getCount(), 2u);
}

TEST(CollisionHelpers, OwnerLinks) {
    nCollisionUtil::cOwnerSystem link;
    EXPECT_TRUE(isCollisionOwnerAlive(&link));   // nothing registered yet
    // Setting a null owner leaves the link unregistered, the state that counts as alive.
    setCollisionOwner(&link, nullptr);
    EXPECT_FALSE(link.mRegistOwner);

    // A plain object: judged by its validity.
    Link plain;
    setCollisionOwner(&link, &plain);
    EXPECT_TRUE(link.mRegistOwner);
    EXPECT_EQ(link.mIsOwnerUnit, 0);
    EXPECT_TRUE(isCollisionOwnerAlive(&link));

    const struct {
        const char* what;
        bool stubborn;
        uint32_t line, state;
        bool alive;
    } cases[] = {
        {"active on a line", false, 5, cUnit::BE_ACTIVE, true},
        {"new on a line", false, 5, cUnit::BE_NEW, true},
        {"kill requested on line 5", false, 5, cUnit::BE_KILL, false},
        {"dead on a line", false, 5, cUnit::BE_DEAD, false},
        {"kill requested off the lines", false, cUnit::kNoLine, cUnit::BE_KILL, false},
        {"valid, kill requested on line 5", true, 5, cUnit::BE_KILL, false},
        {"valid, kill requested off the lines", true, cUnit::kNoLine, cUnit::BE_KILL, true},
        {"valid, dead on line 0", true, 0, cUnit::BE_DEAD, false},
    };
    for (const auto& k : cases) {
        cUnit plainUnit;
        StubbornUnit stubborn;
        cUnit& u = k.stubborn ? static_cast<cUnit&>(stubborn) : plainUnit;
        u.setMoveLine(k.line);
        u.setBeFlag(k.state);
        // Declared after the units, so the link is destroyed before the owner it points to.
        nCollisionUtil::cOwnerSystem l;
        setCollisionOwner(&l, &u);
        EXPECT_EQ(l.mIsOwnerUnit, 1) << k.what;
        EXPECT_EQ(isCollisionOwnerAlive(&l), k.alive) << k.what;
    }
    // mRegistOwner stays set while the pointer is null. That flag is what separates an owner that
    // has gone from one that was never given, which counts as alive.
    link.mpOwner = nullptr;   // registered, then gone
    EXPECT_FALSE(isCollisionOwnerAlive(&link));
}

TEST(CollisionHelpers, OwnerLinkThroughItsTypeRecord) {
    const KxDTI* d = KxDTI::findByName("nCollisionUtil::cOwnerSystem", &KxObject::DTI);
    ASSERT_NE(d, nullptr);
    KxObject* o = d->newInstance();
    ASSERT_NE(o, nullptr);
    KxPropertyList list;
    o->createPropertyList(&list);
    // Only the flag is a property; the owner pointer is not in the list, so code that works
    // through properties does not see it.
    ASSERT_EQ(list.getCount(), 1u);
    EXPECT_STREQ(list.getFirst()->mName, "RegistOwner");
    EXPECT_EQ(list.getFirst()->mType, PT_BOOL);
    delete o;
}

TEST(CollisionHelpers, OwningArrayCopyKeepsItsHoles) {
    KxArray source;
    // With mAutoDelete set the array owns its elements, and this is what makes the copy clone them
    // instead of sharing the pointers.
    source.mAutoDelete = true;
    source.add(new Link(1));
    source.add(nullptr);
    source.add(new Link(3));
    KxArray target;
    EXPECT_EQ(copyCollisionObject(&source, &target, false), &target);
    // The null element is copied as a null, so later elements keep their index: 3 is still at
    // index 2 and the length is still 3.
    ASSERT_EQ(target.mLength, 3u);
    EXPECT_TRUE(target.mAutoDelete);
    EXPECT_EQ(target.getElement(1), nullptr);
    for (uint32_t i : {0u, 2u}) {
        ASSERT_NE(target.getElement(i), nullptr);
        EXPECT_NE(target.getElement(i), source.getElement(i));   // new copies
        EXPECT_EQ(target.getElement(i)->getDTI(), &Link::DTI);
        EXPECT_EQ(static_cast<Link*>(target.getElement(i))->mValue, i + 1);
    }
}

TEST(CollisionHelpers, BorrowingArrayCopySharesItsElements) {
    Link a(1), b(2);
    KxArray source;
    // mAutoDelete is left off, so the array only borrows a and b. The copy must leave it off too,
    // since both links live on the stack and must not be deleted by an array.
    source.add(&a);
    source.add(&b);
    KxArray target;
    copyCollisionObject(&source, &target, false);
    ASSERT_EQ(target.mLength, 2u);
    EXPECT_FALSE(target.mAutoDelete);
    EXPECT_EQ(target.getElement(0), &a);
    EXPECT_EQ(target.getElement(1), &b);
}

TEST(CollisionHelpers, CopyClonesOwnedLinksAndSharesBorrowedOnes) {
    Link peer(99);
    Link* source = new Link(1);
    source->mpNext = new Link(2);
    source->mpPeer = &peer;
    source->mHidden = 5;
    // The clone follows mpNext into a new link, while peer, a stack object, is only pointed at.
    auto* copy = static_cast<Link*>(cloneCollisionObject(source, false));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mValue, 1u);
    EXPECT_EQ(copy->mHidden, 0u);   // not saved: not copied
    ASSERT_NE(copy->mpNext, nullptr);
    EXPECT_NE(copy->mpNext, source->mpNext);
    EXPECT_EQ(copy->mpNext->mValue, 2u);
    // A reference-only slot borrows: a clone there would belong to no one.
    EXPECT_EQ(copy->mpPeer, &peer);
    // Copying into an object that has its own link copies into that link.
    Link* into = new Link(0);
    // The link already in place is filled, not replaced: ownNext keeps its address and its value
    // goes from 0 to 2. Putting a clone there would leave ownNext without an owner.
    Link* ownNext = new Link(0);
    into->mpNext = ownNext;
    copyCollisionObject(source, into, false);
    EXPECT_EQ(into->mpNext, ownNext);
    EXPECT_EQ(ownNext->mValue, 2u);
    // freeChain follows mpNext alone, so the borrowed peer on the stack is not deleted along with
    // the chains.
    freeChain(copy);
    freeChain(into);
    freeChain(source);
    // A null source or a null target gives a null result, so callers must check what they get
    // back.
    EXPECT_EQ(cloneCollisionObject(nullptr, false), nullptr);
    EXPECT_EQ(copyCollisionObject(nullptr, &peer, false), nullptr);
    EXPECT_EQ(copyCollisionObject(&peer, nullptr, false), nullptr);
}

TEST(CollisionHelpers, CopyOfACircleEnds) {
    // a -> b -> a: the copy of a holds a copy of b, whose link back is not
    // entered again.
    Link* a = new Link(1);
    Link* b = new Link(2);
    a->mpNext = b;
    b->mpNext = a;
    auto* copy = static_cast<Link*>(cloneCollisionObject(a, false));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->mpNext, nullptr);
    EXPECT_EQ(copy->mpNext->mValue, 2u);
    EXPECT_NE(copy->mpNext, b);
    // The link back to a becomes null in the copy; it points neither to the original a nor to its
    // copy. The copied circle is thus a plain chain of two.
    EXPECT_EQ(copy->mpNext->mpNext, nullptr);
    freeChain(copy);
    freeChain(a);
    // An object linked to itself.
    Link* self = new Link(3);
    self->mpNext = self;
    auto* selfCopy = static_cast<Link*>(cloneCollisionObject(self, false));
    ASSERT_NE(selfCopy, nullptr);
    EXPECT_EQ(selfCopy->mpNext, nullptr);
    delete selfCopy;
    delete self;
}

TEST(CollisionHelpers, CopyGoesSixteenObjectsDeep) {
    Link* head = new Link(0);
    Link* tail = head;
    // The new link is stored in the old tail's mpNext first, and tail then moves on to it. The
    // chain holds the values 0 to 19.
    for (uint32_t i = 1; i < 20; ++i) tail = tail->mpNext = new Link(i);
    auto* copy = static_cast<Link*>(cloneCollisionObject(head, false));
    uint32_t depth = 0;
    for (Link* l = copy; l; l = l->mpNext) {
        EXPECT_EQ(l->mValue, depth);
        ++depth;
    }
    // The limit counts the first object: values 0 to 15 are copied, and the sixteenth copy ends
    // the chain with a null link where 16 would follow.
    EXPECT_EQ(depth, 16u);
    freeChain(copy);
    freeChain(head);
}

TEST(CollisionHelpers, PropertyVersion) {
    Versioned16 v16;
    Versioned32 v32;
    VersionSecond second;
    Link none;
    // A version is read only from a first property named "ver" of type PT_U16. All else, a null
    // object included, gives 0, so a stored version of 0 looks the same as having none.
    EXPECT_EQ(getPropertyVersion(&v16), 7u);
    // The top bit of 0xBEEF is set, so this also shows that the value is widened without a sign.
    v16.mVer = 0xBEEF;
    EXPECT_EQ(getPropertyVersion(&v16), 0xBEEFu);
    EXPECT_EQ(getPropertyVersion(&v32), 0u);
    EXPECT_EQ(getPropertyVersion(&second), 0u);
    EXPECT_EQ(getPropertyVersion(&none), 0u);
    EXPECT_EQ(getPropertyVersion(nullptr), 0u);
}

TEST(CollisionHelpers, PreviewModelEndsWithoutItsTarget) {
    // Run with FLAG_FIX clear and set, because a model that has lost its target must end either
    // way and drop the flag as it does.
    for (bool fixed : {false, true}) {
        const KxDTI* d = KxDTI::findByName("nCollision::uPreviewModel", &KxObject::DTI);
        ASSERT_NE(d, nullptr);
        auto* m = static_cast<nCollision::uPreviewModel*>(d->newInstance());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->mpPreviewTarget, nullptr);
        m->setBeFlag(cUnit::BE_ACTIVE);
        m->setBits(cUnit::FLAG_FIX, fixed);
        m->move();
        EXPECT_EQ(m->getBeFlag(), uint32_t(cUnit::BE_KILL)) << fixed;
        EXPECT_EQ(m->mUnitFlags & cUnit::FLAG_FIX, 0u);
        delete m;
    }
    // A valid target keeps it; once the target is gone it ends.
    cUnit target;
    target.setBeFlag(cUnit::BE_ACTIVE);
    nCollision::uPreviewModel m;
    m.setBeFlag(cUnit::BE_ACTIVE);
    m.mpPreviewTarget = &target;
    m.move();
    EXPECT_EQ(m.getBeFlag(), uint32_t(cUnit::BE_ACTIVE));
    // The pointer stays set and only the target's state changes, so the model has to ask whether
    // its target is still valid; a null check alone would keep it running.
    target.setBeFlag(cUnit::BE_DEAD);
    m.move();
    EXPECT_EQ(m.getBeFlag(), uint32_t(cUnit::BE_KILL));
}

TEST(CollisionHelpers, ThreadsCallTheirFunctionObjects) {
    Counter c;
    KxCollisionUtil::KxFunc f0;
    // A function object pairs an owner with a member pointer, and the wider kinds also carry the
    // words to pass. The casts to the KxObject-style member types are sound only because mpOwner
    // really is a Counter.
    f0.mpOwner = &c;
    f0.mFunc = static_cast<KxCollisionUtil::KxFunc::Member>(&Counter::none);
    KxCollisionUtil::KxFunc32 f1;
    f1.mpOwner = &c;
    f1.mFunc = static_cast<KxCollisionUtil::KxFunc32::Member>(&Counter::one);
    f1.mWord = 5;
    KxCollisionUtil::KxFunc32X2 f2;
    f2.mpOwner = &c;
    f2.mFunc = static_cast<KxCollisionUtil::KxFunc32X2::Member>(&Counter::two);
    f2.mWord0 = 3;
    f2.mWord1 = 4;
    {
        // The threads live in an inner block, so they are gone before the function objects and the
        // counter they use.
        nCollisionUtil::cThreadFunc t0;
        nCollisionUtil::cThreadFunc32 t1;
        nCollisionUtil::cThreadFunc32X2 t2;
        nCollisionUtil::cThreadFunc empty;   // no function object: runs nothing
        t0.mpFunc = &f0;
        t1.mpFunc = &f1;
        t2.mpFunc = &f2;
        t0.start();
        t1.start();
        t2.start();
        empty.start();
        // A stop that comes before a body starts skips it: wait for the calls.
        while (c.calls.load() < 1 || c.sum.load() < 3009u) std::this_thread::yield();
        // Each thread is waited for before the final checks, so a body that called its function
        // twice would show up in the exact totals.
        t0.stopAndWait();
        t1.stopAndWait();
        t2.stopAndWait();
        empty.stopAndWait();
    }
    EXPECT_EQ(c.calls.load(), 1);
    // One call adds 5 and the other 3 * 1000 + 4, so the sum is 3009 in whichever order the
    // threads ran.
    EXPECT_EQ(c.sum.load(), 5u + 3004u);
    // Created through the type record, never started, and ended cleanly.
    KxObject* t = KxDTI::findByName("nCollisionUtil::cThreadFunc32", &KxObject::DTI)->newInstance();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isKindOf(&KxThread::DTI));
    delete t;
    // Destroying a thread that was never started must not run a call, so the count is still 1.
    EXPECT_EQ(c.calls.load(), 1);
}
