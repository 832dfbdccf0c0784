// Files and documents made to corrupt what they load into: pointers to
// objects of the wrong class, reference-only pointers replaced, objects
// given two owners or owning themselves. Each is refused whole, in both
// forms; what loads is destroyed through the classes' own destructors, so
// that a double free, a leak or a wrong-class pointer fails the test under
// the sanitizers.
#include "engine/core/KxArray.h"
#include "engine/core/KxCurve.h"
#include "engine/core/KxDTI.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

class HosBase : public KxObject {
    KX_DECLARE_CLASS(HosBase, KxObject)
public:
    HosBase() = default;
    explicit HosBase(uint32_t v) : mValue(v) {}
    void createPropertyList(KxPropertyList* list) override { list->addField(this, PT_U32, "mValue", &mValue); }
    uint32_t mValue = 0;
};

class HosDerived : public HosBase {
    KX_DECLARE_CLASS(HosDerived, HosBase)
};

// Registered without a factory, as classes with constructor arguments are.
class HosShape : public HosBase {
    KX_DECLARE_CLASS(HosShape, HosBase)
};

class HosSquare : public HosShape {
    KX_DECLARE_CLASS(HosSquare, HosShape)
};

class HosOther : public KxObject {
    KX_DECLARE_CLASS(HosOther, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override { list->addField(this, PT_U32, "mValue", &mValue); }
    uint32_t mValue = 0;
};

// An object that owns the objects of its array.
class HosBox : public HosBase {
    KX_DECLARE_CLASS(HosBox, HosBase)
public:
    HosBox() { mItems.mAutoDelete = true; }
    void createPropertyList(KxPropertyList* list) override {
        HosBase::createPropertyList(list);
        list->addField(this, PT_CLASS, "mItems", &mItems);
    }
    KxArray mItems;
};

// The root: owning pointers, a reference-only one, a curve that owns its keys.
class HosHolder : public KxObject {
    KX_DECLARE_CLASS(HosHolder, KxObject)
public:
    ~HosHolder() override {
        delete mpOwned;
        delete mpShape;
    }
    void createPropertyList(KxPropertyList* list) override {
        list->addField(this, PT_U32, "mValue", &mValue);
        list->addClassRef(this, "mpOwned", &mpOwned, PF_OWNING);
        list->addClassRef(this, "mpShape", &mpShape, PF_OWNING);
        list->addClassRef(this, "mpWatched", &mpWatched, PF_REFONLY);
        list->addField(this, PT_CLASS, "mCurve", &mCurve);
        list->addField(this, PT_U32, "mTrailer", &mTrailer);
    }
    uint32_t mValue = 0;
    HosBase* mpOwned = nullptr;
    HosShape* mpShape = nullptr;
    HosBase* mpWatched = nullptr;
    KxFCurve mCurve;
    uint32_t mTrailer = 0;
};

// Holds a box through a plain pointer: nothing owns what it points to.
class HosLooker : public KxObject {
    KX_DECLARE_CLASS(HosLooker, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override { list->addClassRef(this, "mpSeen", &mpSeen); }
    HosBase* mpSeen = nullptr;
};

KX_IMPLEMENT_CLASS(HosBase, KxObject)
KX_IMPLEMENT_CLASS(HosDerived, HosBase)
KX_IMPLEMENT_ABSTRACT(HosShape, HosBase)
KX_IMPLEMENT_CLASS(HosSquare, HosShape)
KX_IMPLEMENT_CLASS(HosOther, KxObject)
KX_IMPLEMENT_CLASS(HosBox, HosBase)
KX_IMPLEMENT_CLASS(HosHolder, KxObject)
KX_IMPLEMENT_CLASS(HosLooker, KxObject)

constexpr uint16_t kHostileTag = 0x4853;
using Bytes = std::vector<uint8_t>;

Bytes save(KxObject* root, bool xml, bool* ok = nullptr) {
    KxMemoryStream s;
    KxSerializer ser(65536);
    const bool r = xml ? ser.saveXml(&s, "t", root, 3, true) : ser.saveBinary(&s, kHostileTag, root, 3, nullptr);
    if (ok) *ok = r;
    const auto* b = static_cast<const uint8_t*>(s.getBuffer());
    return Bytes(b, b + s.tell());
}

KxObject* load(Bytes file, bool xml, KxObject* root = nullptr, uint32_t maxObjects = 65536) {
    file.reserve(1);
    KxMemoryStream s(file.data(), uint32_t(file.size()), KxMemoryStream::FLAG_READ);
    KxSerializer ser(maxObjects);
    return xml ? ser.loadXml(&s, "t", root, 3, true) : ser.loadBinary(&s, kHostileTag, root);
}

Bytes textBytes(const std::string& t) { return Bytes(t.begin(), t.end()); }

std::string document(const std::string& rootClass, const std::string& members) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<class name=\"t\" type=\"" + rootClass + "\">\r\n" + members +
           "</class>\r\n";
}

// Replaces every little-endian occurrence of a class id in the layout block.
void replaceClassId(Bytes& file, uint32_t from, uint32_t to) {
    const uint32_t classes = uint32_t(file[8]) | uint32_t(file[9]) << 8;
    for (uint32_t i = 0; i < classes; ++i) {
        size_t at = 16;
        uint32_t off;
        std::memcpy(&off, &file[16 + 4 * i], 4);
        at += off;
        uint32_t id;
        std::memcpy(&id, &file[at], 4);
        if (id == from) std::memcpy(&file[at], &to, 4);
    }
}

TEST(SerializerHostile, ADeclaredPointeeClassIsChecked) {
    // (slot, class named) -> loads; a class that cannot be created loads in
    // the XML form as a cleared pointer, as an unknown class does.
    struct Case {
        const char* slot;
        const KxDTI* named;
        bool binaryLoads;
        bool xmlLoads;
    } cases[] = {
        {"mpOwned", &HosBase::DTI, true, true},        // the exact class
        {"mpOwned", &HosDerived::DTI, true, true},     // a derived class
        {"mpOwned", &HosOther::DTI, false, false},     // an unrelated class
        {"mpOwned", &HosShape::DTI, false, true},      // an abstract class: nothing to create
        {"mpShape", &HosSquare::DTI, true, true},      // a concrete class of an abstract pointee
        {"mpShape", &HosBase::DTI, false, false},      // a base of the pointee
    };
    for (const Case& c : cases) {
        for (bool xml : {false, true}) {
            SCOPED_TRACE(std::string(c.slot) + " " + c.named->getName() + (xml ? " xml" : " binary"));
            Bytes file;
            if (xml) {
                file = textBytes(document("HosHolder", "<u32 name=\"mValue\" value=\"3\"/><classref name=\"" +
                                                           std::string(c.slot) + "\" type=\"" + c.named->getName() +
                                                           "\"><u32 name=\"mValue\" value=\"7\"/></classref>"));
            } else {
                HosHolder h;
                h.mValue = 3;
                if (std::strcmp(c.slot, "mpOwned") == 0) {
                    h.mpOwned = new HosBase(7);
                } else {
                    h.mpShape = new HosSquare;
                    h.mpShape->mValue = 7;
                }
                file = save(&h, false);
                replaceClassId(file, std::strcmp(c.slot, "mpOwned") == 0 ? HosBase::DTI.getClassId()
                                                                         : HosSquare::DTI.getClassId(),
                               c.named->getClassId());
            }
            auto* given = new HosHolder;
            KxObject* r = load(file, xml, given);
            const bool loads = xml ? c.xmlLoads : c.binaryLoads;
            EXPECT_EQ(r, loads ? given : nullptr);
            EXPECT_EQ(given->mValue, loads ? 3u : 0u);   // refused whole: nothing applied
            HosBase* p = std::strcmp(c.slot, "mpOwned") == 0 ? given->mpOwned : given->mpShape;
            if (loads && p) {
                EXPECT_EQ(p->getDTI(), c.named);
                EXPECT_EQ(p->mValue, 7u);
            } else if (!loads) {
                EXPECT_EQ(p, nullptr);
            }
            delete given;
            auto* fresh = kxCast<HosHolder>(load(file, xml));
            EXPECT_EQ(fresh != nullptr, loads);
            delete fresh;
        }
    }
}

TEST(SerializerHostile, AReferenceOnlyPointerIsNeverReplaced) {
    const struct {
        const char* what;
        std::string member;
        bool loads;
        uint32_t watchedValue;
    } cases[] = {
        {"its own class fills it", "<classref name=\"mpWatched\" type=\"HosBase\"><u32 name=\"mValue\" value=\"5\"/></classref>",
         true, 5},
        {"a base of its class fills it", "<classref name=\"mpWatched\" type=\"KxObject\"/>", true, 1},
        {"null leaves it", "<classref name=\"mpWatched\" type=\"null\"/>", true, 1},
        {"another class is refused", "<classref name=\"mpWatched\" type=\"HosOther\"/>", false, 1},
        {"a derived class is refused", "<classref name=\"mpWatched\" type=\"HosDerived\"/>", false, 1},
        {"a curve key is refused", "<classref name=\"mpWatched\" type=\"KxFCurve::Key\"/>", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HosBase watched(1);
        HosHolder h;
        h.mpWatched = &watched;
        const Bytes file = textBytes(document("HosHolder", "<u32 name=\"mValue\" value=\"3\"/>" + c.member));
        EXPECT_EQ(load(file, true, &h), c.loads ? &h : nullptr);
        EXPECT_EQ(h.mpWatched, &watched);
        EXPECT_EQ(watched.mValue, c.watchedValue);
        EXPECT_EQ(h.mValue, c.loads ? 3u : 0u);
    }
    // The binary form: a file naming another class at the target.
    HosBase watched(1);
    HosHolder source;
    HosBase shared(4);
    source.mpWatched = &shared;
    source.mValue = 3;
    Bytes file = save(&source, false);
    HosHolder h;
    h.mpWatched = &watched;
    ASSERT_EQ(load(file, false, &h), &h);
    EXPECT_EQ(h.mpWatched, &watched);
    EXPECT_EQ(h.mValue, 3u);
    replaceClassId(file, HosBase::DTI.getClassId(), HosOther::DTI.getClassId());
    HosHolder h2;
    h2.mpWatched = &watched;
    EXPECT_EQ(load(file, false, &h2), nullptr);
    EXPECT_EQ(h2.mpWatched, &watched);
    EXPECT_EQ(h2.mValue, 0u);
    // Into a fresh root nothing stands there, and nothing is created for it.
    auto* fresh = kxCast<HosHolder>(load(file, false));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->mpWatched, nullptr);
    delete fresh;
}

// Graphs whose files give one object to two owners or to itself; fix()
// undoes the sharing before the graph is destroyed.
struct Hostile {
    const char* what;
    KxObject* (*build)();
    void (*fix)(KxObject*);
};

const Hostile kHostile[] = {
    {"a key twice in the curve's owning array",
     [] {
         auto* h = new HosHolder;
         KxFCurve::Key* k = new KxFCurve::Key;
         h->mCurve.mKeys.add(k);
         h->mCurve.mKeys.add(k);
         return static_cast<KxObject*>(h);
     },
     [](KxObject* o) {
         KxArray& keys = static_cast<HosHolder*>(o)->mCurve.mKeys;   // after the curve's own keys
         keys.setElement(nullptr, keys.getLength() - 1);
     }},
    {"an owned object also in an owning array",
     [] {
         auto* h = new HosHolder;
         auto* box = new HosBox;
         auto* b = new HosBase(2);
         box->mItems.add(b);
         h->mpShape = nullptr;
         h->mpOwned = box;
         box->mItems.add(box);   // the box in its own array, and under mpOwned
         return static_cast<KxObject*>(h);
     },
     [](KxObject* o) { static_cast<HosBox*>(static_cast<HosHolder*>(o)->mpOwned)->mItems.setElement(nullptr, 1); }},
    {"the root in an owning array",
     [] {
         auto* h = new HosHolder;
         auto* box = new HosBox;
         h->mpOwned = box;
         box->mItems.add(h);
         return static_cast<KxObject*>(h);
     },
     [](KxObject* o) { static_cast<HosBox*>(static_cast<HosHolder*>(o)->mpOwned)->mItems.setElement(nullptr, 0); }},
    {"an array's own owner in it, held by nothing else",
     [] {
         auto* l = new HosLooker;
         auto* box = new HosBox;
         l->mpSeen = box;
         box->mItems.add(box);
         return static_cast<KxObject*>(l);
     },
     [](KxObject* o) {
         auto* box = static_cast<HosBox*>(static_cast<HosLooker*>(o)->mpSeen);
         box->mItems.setElement(nullptr, 0);
         delete box;
         static_cast<HosLooker*>(o)->mpSeen = nullptr;
     }},
};

TEST(SerializerHostile, AnObjectHasOneOwner) {
    for (const Hostile& c : kHostile) {
        for (bool xml : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (xml ? " xml" : " binary"));
            KxObject* g = c.build();
            bool ok = false;
            const Bytes file = save(g, xml, &ok);
            c.fix(g);
            delete g;
            ASSERT_TRUE(ok);
            // Destroying what loaded would free an object twice, or leak it.
            EXPECT_EQ(load(file, xml), nullptr);
            KxObject* given = c.build();
            c.fix(given);
            EXPECT_EQ(load(file, xml, given), nullptr);
            delete given;
        }
    }
    // The same graph without the sharing loads and is destroyed cleanly.
    auto* h = new HosHolder;
    auto* box = new HosBox;
    box->mItems.add(new HosDerived);
    h->mpOwned = box;
    h->mCurve.mKeys.add(new KxFCurve::Key);
    for (bool xml : {false, true}) {
        auto* back = kxCast<HosHolder>(load(save(h, xml), xml));
        ASSERT_NE(back, nullptr);
        auto* b = kxCast<HosBox>(back->mpOwned);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->mItems.getLength(), 1u);
        EXPECT_EQ(b->mItems.getElement(0)->getDTI(), &HosDerived::DTI);
        EXPECT_EQ(back->mCurve.mKeys.getLength(), h->mCurve.mKeys.getLength());
        delete back;
    }
    delete h;
}

TEST(SerializerHostile, AnObjectTakesItsMembersOnceHoweverItIsReached) {
    // The same box behind two pointers, its members given twice: a second
    // body would resize its owning array again and free what the first made.
    const std::string body = "<class name=\"mItems\" type=\"KxArray\"><array name=\"mpArray\" type=\"classref\" "
                             "count=\"1\"><classref type=\"HosBase\"/></array></class>";
    const Bytes doc = textBytes(document("HosHolder", "<u32 name=\"mValue\" value=\"3\"/>"
                                                      "<classref name=\"mpOwned\" type=\"HosBox\">" + body + "</classref>"
                                                      "<classref name=\"mpWatched\" type=\"HosBox\">" + body + "</classref>"));
    auto* h = new HosHolder;
    auto* box = new HosBox;
    h->mpOwned = box;
    h->mpWatched = box;
    EXPECT_EQ(load(doc, true, h), nullptr);
    EXPECT_EQ(h->mValue, 0u);
    EXPECT_EQ(box->mItems.getLength(), 0u);
    // Given once, it loads.
    const Bytes once = textBytes(document("HosHolder", "<u32 name=\"mValue\" value=\"3\"/>"
                                                       "<classref name=\"mpOwned\" type=\"HosBox\">" + body + "</classref>"
                                                       "<classref name=\"mpWatched\" type=\"HosBox\"/>"));
    EXPECT_EQ(load(once, true, h), h);
    EXPECT_EQ(box->mItems.getLength(), 1u);
    EXPECT_EQ(h->mpWatched, box);
    delete h;
}

TEST(SerializerHostile, APointerGivenTwiceInOneBodyKeepsTheFirst) {
    // A broken tag can close a level early, so that a document names the
    // same pointer again: replacing it would drop the object the first one
    // created, with everything it owns.
    const Bytes doc = textBytes(document("HosHolder", "<classref name=\"mpOwned\" type=\"HosBase\">"
                                                      "<u32 name=\"mValue\" value=\"1\"/></classref>"
                                                      "<classref name=\"mpOwned\" type=\"HosDerived\">"
                                                      "<u32 name=\"mValue\" value=\"2\"/></classref>"
                                                      "<u32 name=\"mTrailer\" value=\"7\"/>"));
    for (KxObject* given : {static_cast<KxObject*>(nullptr), static_cast<KxObject*>(new HosHolder)}) {
        SCOPED_TRACE(given ? "into an object" : "created");
        auto* h = kxCast<HosHolder>(load(doc, true, given));
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h->mpOwned, nullptr);
        EXPECT_EQ(h->mpOwned->getDTI(), &HosBase::DTI);
        EXPECT_EQ(h->mpOwned->mValue, 1u);
        EXPECT_EQ(h->mTrailer, 7u);   // the rest of the body still loads
        delete h;
    }
}

TEST(SerializerHostile, ARootWithoutAFactorySavesAndLoadsBack) {
    HosSquare square;   // its base HosShape has no factory: saved as the base
    square.mValue = 9;
    KxMemoryStream s;
    KxSerializer ser(65536);
    ASSERT_TRUE(ser.saveBinary(&s, kHostileTag, &square, 0, &HosShape::DTI));
    HosSquare back;
    KxMemoryStream in(s.getBuffer(), s.tell(), KxMemoryStream::FLAG_READ);
    EXPECT_EQ(ser.loadBinary(&in, kHostileTag, &back), &back);
    EXPECT_EQ(back.mValue, 9u);
    // Nothing given: the root would have to be created.
    KxMemoryStream again(s.getBuffer(), s.tell(), KxMemoryStream::FLAG_READ);
    EXPECT_EQ(ser.loadBinary(&again, kHostileTag, nullptr), nullptr);
}

TEST(SerializerHostile, ASaveFailsExactlyWhenItWouldNotLoadBack) {
    // An object under a pointer is created by the load: its class needs a factory.
    class Unmade : public HosShape {};
    auto* h = new HosHolder;
    h->mpShape = new HosSquare;
    bool ok = false;
    save(h, false, &ok);
    EXPECT_TRUE(ok);
    delete h->mpShape;
    h->mpShape = new Unmade;   // reports HosShape, registered without a factory
    save(h, false, &ok);
    EXPECT_FALSE(ok);
    delete h;
}

// ---- mutations with real owners ------------------------------------------------

HosHolder* buildOwners() {
    auto* h = new HosHolder;
    h->mValue = 11;
    auto* box = new HosBox;
    box->mValue = 12;
    box->mItems.add(new HosBase(13));
    box->mItems.add(new HosDerived);
    auto* inner = new HosBox;
    inner->mItems.add(new HosBase(14));
    box->mItems.add(inner);
    h->mpOwned = box;
    h->mpShape = new HosSquare;
    for (int i = 0; i < 3; ++i) h->mCurve.mKeys.add(new KxFCurve::Key);
    h->mTrailer = 15;
    return h;
}

uint32_t gRng = 2024;
uint32_t nextRandom() {
    gRng = gRng * 1103515245u + 12345u;
    return gRng >> 8;
}

void mutateAndLoad(const Bytes& file, bool xml, int* loads) {
    const size_t n = file.size();
    auto run = [&](const Bytes& f) {
        KxObject* given = (*loads & 1) ? new HosHolder : nullptr;
        KxObject* r = load(f, xml, given, 256);   // a small table: thousands of loads stay quick
        if (given && r != given) {
            EXPECT_EQ(r, nullptr);
            EXPECT_EQ(static_cast<HosHolder*>(given)->mTrailer, 0u);
        }
        // The classes' own destructors: a second owner or a wrong class fails here.
        delete (given ? given : r);
        ++*loads;
    };
    for (int i = 0; i < 2000; ++i) {
        Bytes f = file;
        const size_t at = nextRandom() % n;
        switch (i % 4) {
        case 0:
            f[at] ^= uint8_t(1u << (nextRandom() % 8));
            break;
        case 1:
            if (xml) {
                // Digits changed: ids, counts and values.
                for (size_t k = at; k < n; ++k)
                    if (f[k] >= '0' && f[k] <= '9') {
                        f[k] = uint8_t('0' + nextRandom() % 10);
                        break;
                    }
            } else if (at + 4 <= n) {
                const uint32_t v = nextRandom() % 3 == 0 ? 0xFFFFFFFFu : (nextRandom() % 8) << 16 | (nextRandom() % 8) << 1 | (nextRandom() & 1);
                std::memcpy(&f[at], &v, 4);
            }
            break;
        case 2: {
            // A block copied over another: records repeated elsewhere.
            const size_t from = nextRandom() % n;
            const size_t len = 1 + nextRandom() % 32;
            for (size_t k = 0; k < len && from + k < n && at + k < n; ++k) f[at + k] = file[from + k];
            break;
        }
        default:
            f.resize(at);
            break;
        }
        run(f);
    }
}

TEST(SerializerHostile, MutatedGraphsWithRealOwnersLoadOrFailCleanly) {
    HosHolder* h = buildOwners();
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "xml" : "binary");
        bool ok = false;
        const Bytes file = save(h, xml, &ok);
        ASSERT_TRUE(ok);
        auto* back = kxCast<HosHolder>(load(file, xml));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->mTrailer, 15u);
        delete back;
        int loads = 0;
        mutateAndLoad(file, xml, &loads);
        EXPECT_GE(loads, 2000);
    }
    delete h;
}

} // namespace
