/*
 * Checks the XML form of the serializer in both directions. Object graphs are turned into text by
 * saveText, and text from there or wrapped by doc goes through loadText into a new object or into
 * a given root. The tests then compare values, the identity of shared references and the number of
 * tracked objects alive. That number comes from the set every SerTracked constructor and
 * destructor updates, so a test can tell whether a refused load created something. The fixture
 * deletes the tracked objects after each test, while a plain KxArray is not tracked and has to be
 * deleted by the test that loads it.
 */
#include "engine/core/KxSerializer.h"

#include "engine/core/KxStream.h"
#include "engine/core/KxTime.h"
#include "tests/engine/core/SerializerTestTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

// The document of the golden text.
class SerXDoc : public SerTracked {
    KX_DECLARE_CLASS(SerXDoc, SerTracked)
public:
    // The golden text lists its elements in the order of these calls, so moving, adding or
    // removing one changes the expected document as well.
    void createPropertyList(KxPropertyList* list) override {
        list->addField(this, PT_U32, "mCount", &mCount);
        list->addField(this, PT_F32, "mWeights", mWeights, PF_ARRAY, 3);
        list->addClassRef(this, "mA", &mA);
        list->addClassRef(this, "mB", &mB);
        list->addClassRef(this, "mNull", &mNull);
        list->addField(this, PT_F64, "mPrecise", &mPrecise);
    }
    uint32_t mCount = 0;
    float mWeights[3] = {};
    // The golden test points mA and mB at one leaf, so that the first is written with its contents
    // and the second as a bare element with the same id.
    SerLeaf* mA = nullptr;
    SerLeaf* mB = nullptr;
    SerLeaf* mNull = nullptr;
    double mPrecise = 0;
};

// Members of the save sets, and one that is never saved.
class SerXSets : public SerTracked {
    KX_DECLARE_CLASS(SerXSets, SerTracked)
public:
    // The position in values is also the column of the tables in the save set test: mSet1Default
    // is index 3 and mNoSave index 4. A new member here needs a new column there and a larger loop
    // bound.
    void createPropertyList(KxPropertyList* list) override {
        list->addField(this, PT_U32, "mPlain", &values[0]);
        list->addField(this, PT_U32, "mSet1", &values[1], PF_SET1);
        list->addField(this, PT_U32, "mSet2", &values[2], PF_SET2);
        // Carries two set flags, so it is expected under set 0 like a member without flags, and
        // under sets 1 and 3 as well, but not under set 2.
        list->addField(this, PT_U32, "mSet1Default", &values[3], PF_SET1 | PF_SET0);
        list->addField(this, PT_U32, "mNoSave", &values[4], PF_NOSAVE);
    }
    uint32_t values[5] = {};
};

// Registered by name as abstract, so a document can ask for it and the loader has to turn the
// request down, both for a root and for a reference inside an object.
class SerXAbstract : public SerTracked {
    KX_DECLARE_CLASS(SerXAbstract, SerTracked)
};

// Registration is what lets a type attribute in a document find its class. The first two classes
// can be created that way, the third can be found but not created.
KX_IMPLEMENT_CLASS(SerXDoc, SerTracked)
KX_IMPLEMENT_CLASS(SerXSets, SerTracked)
KX_IMPLEMENT_ABSTRACT(SerXAbstract, SerTracked)

namespace {

// Counts the calls of the creator below. The root test expects it to stay 0, which shows that the
// loader rejects the type before it calls the creator, not after looking at the result.
int gXForeignCreations = 0;
KxObject* createXForeign() {
    ++gXForeignCreations;
    return nullptr;
}
// A record that a document can name although it does not describe an object class. With constinit
// it is complete before any initialiser that runs at start-up, so the registrar below receives a
// finished record.
constinit KxDTI gXForeignRecord{"SerXForeign", nullptr, 16, 0, 0, 0, &createXForeign};
KxDTIRegistrar gXForeignRegistrar{gXForeignRecord};

// Becomes the name attribute of the root element, as the golden text shows.
const char* const kXmlTag = "Orvex Scene 1.0";

// Returns the bytes up to the write position, not the whole buffer, which may have grown further.
// The text comes back even when the save fails, so a caller that cares about success passes ok.
std::string saveText(KxObject* root, uint32_t saveSet = 0, bool keepEncoding = false, bool* ok = nullptr,
                     uint32_t maxObjects = 65536) {
    KxMemoryStream s;
    KxSerializer ser(maxObjects);
    const bool r = ser.saveXml(&s, kXmlTag, root, saveSet, keepEncoding);
    if (ok) *ok = r;
    return std::string(static_cast<const char*>(s.getBuffer()), s.tell());
}

// Returns the given root, or a new object when root is null, and null when the document is
// refused. The tag differs from the one saveText writes, so every round trip also shows that the
// root's name need not match. The text is taken by value because the stream reads from its buffer
// directly, and that buffer has to outlive the load.
KxObject* loadText(std::string text, KxObject* root = nullptr, uint32_t saveSet = 0, bool keepEncoding = false,
                   uint32_t maxObjects = 65536) {
    KxMemoryStream s(text.data(), uint32_t(text.size()), KxMemoryStream::FLAG_READ);
    KxSerializer ser(maxObjects);
    return ser.loadXml(&s, "another tag", root, saveSet, keepEncoding);
}

// A loaded object of another class makes the cast null and fails the comparison here. A refused
// load passes it, null being equal to null, so callers still have to assert that the result is not
// null.
template <class T>
T* loadTextAs(const std::string& text, KxObject* root = nullptr, uint32_t saveSet = 0) {
    KxObject* o = loadText(text, root, saveSet);
    T* t = kxCast<T>(o);
    EXPECT_EQ(o, static_cast<KxObject*>(t));
    return t;
}

// A document around a root's members.
std::string doc(const char* type, const std::string& body) {
    // The root gets no id. A test whose document refers back to its root has to put one in, as the
    // property reference test does with id 0.
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<class name=\"x\" type=\"") + type + "\">\r\n" +
           body + "</class>\r\n";
}

class SerializerXml : public ::testing::Test {
protected:
    // Runs after the test body has ended, so tracked objects on its stack are already gone and the
    // deletion meets heap objects. Something still in the set afterwards was not reached by
    // serDeleteLive.
    void TearDown() override {
        serDeleteLive();
        EXPECT_TRUE(serLive().empty());
    }
};

// The output of SerializerXmlGolden.py.
const char kGolden[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<class name=\"Orvex Scene 1.0\" type=\"SerXDoc\">\r\n"
    "\t<u32 name=\"mCount\" value=\"12\"/>\r\n"
    "\t<array name=\"mWeights\" type=\"f32\" count=\"3\">\r\n"
    "\t\t<f32 value=\"0.100000001\"/>\r\n"
    "\t\t<f32 value=\"1.00000001e-07\"/>\r\n"
    "\t\t<f32 value=\"3\"/>\r\n"
    "\t</array>\r\n"
    "\t<classref name=\"mA\" type=\"SerLeaf\" id=\"1\">\r\n"
    "\t\t<u32 name=\"mValue\" value=\"5\"/>\r\n"
    "\t\t<f32 name=\"mWeight\" value=\"-1e-30\"/>\r\n"
    "\t\t<string name=\"mName\" value=\"a &amp; &quot;b&quot; &lt;c&gt;\"/>\r\n"
    "\t</classref>\r\n"
    "\t<classref name=\"mB\" type=\"SerLeaf\" id=\"1\"/>\r\n"
    "\t<classref name=\"mNull\" type=\"null\"/>\r\n"
    "\t<f64 name=\"mPrecise\" value=\"0.10000000000000001\"/>\r\n"
    "</class>\r\n";

TEST_F(SerializerXml, GoldenDocumentAndItsLoad) {
    SerXDoc d;
    SerLeaf leaf(5);
    leaf.mWeight = -1e-30f;
    // Holds an ampersand, quotes and angle brackets, so the save has to escape them and the load
    // has to turn the entities back.
    leaf.mName = "a & \"b\" <c>";
    d.mCount = 12;
    d.mWeights[0] = 0.1f, d.mWeights[1] = 1e-7f, d.mWeights[2] = 3;
    d.mA = d.mB = &leaf;
    d.mPrecise = 0.1;
    bool ok = false;
    // Compares the whole text, so tabs, line ends, attribute order and number format are all fixed
    // by it. For example 0.1f has to appear as 0.100000001.
    EXPECT_EQ(saveText(&d, 0, false, &ok), kGolden);
    EXPECT_TRUE(ok);

    SerXDoc* back = loadTextAs<SerXDoc>(kGolden);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mCount, 12u);
    EXPECT_EQ(back->mWeights[0], 0.1f);   // nine digits give the float back exactly
    EXPECT_EQ(back->mWeights[1], 1e-7f);
    EXPECT_EQ(back->mPrecise, 0.1);
    ASSERT_NE(back->mA, nullptr);
    EXPECT_EQ(back->mA, back->mB);   // one object referred to twice
    EXPECT_EQ(back->mNull, nullptr);
    EXPECT_EQ(back->mA->mWeight, -1e-30f);
    EXPECT_STREQ(back->mA->mName.c_str(), "a & \"b\" <c>");
}

// A stream that takes less than the whole document fails the save.
TEST_F(SerializerXml, ASaveThatDoesNotFitFails) {
    SerLeaf leaf(77);
    KxSerializer ser(65536);
    // One serializer is used for the growing stream and then for the four fixed ones, the last of
    // which fits. A save that failed must therefore leave the serializer able to do the next one.
    serExpectSaveFailsWhenItDoesNotFit([&](KxStream* s) { return ser.saveXml(s, kXmlTag, &leaf, 0, true); });
}

TEST_F(SerializerXml, ValuesAreTakenByPosition) {
    const struct {
        const char* element;
        uint32_t expected;
    } cases[] = {
        {"<u32 name=\"mCount\" value=\"12\"/>", 12},
        {"<u32 a=\"mCount\" b=\"12\"/>", 12},       // attribute names are not looked at
        {"<u32 value=\"12\" name=\"mCount\"/>", 7},  // the first one is the member's name
        {"<s32 name=\"mCount\" value=\"12\"/>", 7},  // another type: no such member
        {"<u32 name=\"mcount\" value=\"12\"/>", 7},
    };
    // Every case starts from 7, so 7 afterwards means the element was passed over and 12 that it
    // was applied. The load returns the root in both cases: an element that matches no member is
    // no error.
    for (const auto& c : cases) {
        SerXDoc* d = new SerXDoc;
        d->mCount = 7;
        EXPECT_EQ(loadText(doc("SerXDoc", std::string("\t") + c.element + "\r\n"), d), d) << c.element;
        EXPECT_EQ(d->mCount, c.expected) << c.element;
    }
}

// The elements are stored through accessors into a vector. The result has to be exactly three
// long, so the count must have sized the vector before element 0 is set.
TEST_F(SerializerXml, AccessorArraysTakeTheirCountBeforeTheElements) {
    const std::string text = doc("SerAcc",
                                 "\t<array name=\"mWeights\" type=\"f32\" count=\"3\">\r\n"
                                 "\t\t<f32 value=\"1\"/>\r\n\t\t<f32 value=\"2\"/>\r\n\t\t<f32 value=\"3\"/>\r\n"
                                 "\t</array>\r\n");
    SerAcc* a = loadTextAs<SerAcc>(text);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->mWeights, (std::vector<float>{1, 2, 3}));
}

TEST_F(SerializerXml, NullReferenceClearsThePointerAndIgnoresItsChildren) {
    SerAcc* a = new SerAcc;
    // The load drops the pointer to this leaf but does not delete the object, which is why two
    // objects are alive at the end: the SerAcc and this leaf.
    a->mOther = new SerLeaf(1);
    a->v.mU32 = 4;
    // The child mU32 has the name of a member of the SerAcc itself. A loader that skipped the
    // reference but went on with its children would set that member to 9 instead of leaving 4.
    const std::string text = doc("SerAcc",
                                 "\t<classref name=\"mOther\" type=\"null\">\r\n"
                                 "\t\t<u32 name=\"mU32\" value=\"9\"/>\r\n"
                                 "\t\t<classref name=\"mOther\" type=\"SerLeaf\"/>\r\n"
                                 "\t</classref>\r\n");
    EXPECT_EQ(loadText(text, a), a);
    EXPECT_EQ(a->mOther, nullptr);
    EXPECT_EQ(a->v.mU32, 4u);
    EXPECT_EQ(serLive().size(), 2u);   // nothing created for the ignored children
}

TEST_F(SerializerXml, EveryValueRoundTripsInBothForms) {
    // The float matrices have no XML form; an oscillator keeps its settings.
    const std::set<std::string> skip = {"mFloat3x3", "mFloat4x3", "mFloat4x4", "mFloat3x4", "mOscillator"};
    // Adjusts what serFill wrote where a filler value would not come back from the text. The
    // skipped members have no complete XML form and are left out of the comparison.
    auto prepare = [](SerValues& v, int seed) {
        serFill(&v, seed);
        v.mCone.b.w = 0;   // "r1" is not read back
        const float xz[9] = {1, -2, 1, 6, 3.5f, -2, 3.5f, 6, 0.25f};
        std::memcpy(v.mRect3dXZ.v, xz, sizeof xz);
        // Clears the filler first, so that whatever setFromCentre leaves unwritten holds zero and
        // not a value from serFill.
        std::memset(static_cast<void*>(&v.mRect3dCollision), 0, sizeof v.mRect3dCollision);
        v.mRect3dCollision.setFromCentre({1, 2, 3, 0}, {0, 1, 0, 0}, 4, 2);
    };
    // Two encodings and two kinds of root make four round trips. The roots use the seeds 7 and 8,
    // so their values differ.
    for (bool keep : {false, true}) {
        SerAll* a = new SerAll;
        prepare(a->v, 7);
        a->mString = "文字列 & <text>";
        a->mLeaf = new SerLeaf(3);
        KxPropertyList leafList;
        a->mLeaf->createPropertyList(&leafList);
        a->mProperty = *leafList.findByName("mWeight");
        // The copied node still carries the links of leafList's chain, and leafList ends with this
        // pass of the loop. Cutting them makes mProperty a single node that points at the leaf and
        // at nothing in that list.
        a->mProperty.mpNewer = a->mProperty.mpOlder = nullptr;
        a->mProperties.addProperty(*leafList.findByName("mValue"));
        a->mProperties.addProperty(*leafList.findByName("mName"));
        SerAcc* b = new SerAcc;
        prepare(b->v, 8);
        b->mText = "テキスト";
        for (SerTracked* root : {static_cast<SerTracked*>(a), static_cast<SerTracked*>(b)}) {
            bool ok = false;
            const std::string text = saveText(root, 0, keep, &ok);
            ASSERT_TRUE(ok);
            // Converted, the document holds UTF-8; kept, the program's own bytes.
            const std::string sjis = root == a ? "文字列" : "テキスト";
            // A u8 literal is UTF-8 whatever character set the compiler gives ordinary literals,
            // so it can stand for the converted form. Its elements are char8_t, hence the cast.
            const std::string utf8 = reinterpret_cast<const char*>(root == a ? u8"文字列" : u8"テキスト");
            EXPECT_NE(text.find(keep ? sjis : utf8), std::string::npos);
            // The load has to be told the same encoding choice as the save, otherwise the text
            // members would be converted on one side only.
            KxObject* o = loadText(text, nullptr, 0, keep);
            ASSERT_NE(o, nullptr);
            const SerValues& in = root == a ? a->v : b->v;
            const SerValues& out = root == a ? kxCast<SerAll>(o)->v : kxCast<SerAcc>(o)->v;
            EXPECT_EQ(serCompare(in, out, skip), "") << (keep ? "kept" : "converted");
            // The oscillator is in the skip list because not all of it is written, so the members
            // that are written are compared one by one here.
            EXPECT_EQ(out.mOscillator.waveform, in.mOscillator.waveform);
            EXPECT_EQ(out.mOscillator.base, in.mOscillator.base);
            EXPECT_EQ(out.mOscillator.amplitude, in.mOscillator.amplitude);
            EXPECT_EQ(out.mOscillator.speed, in.mOscillator.speed);
            EXPECT_EQ(out.mOscillator.period, in.mOscillator.period);
            EXPECT_EQ(out.mOscillator.oneShot, in.mOscillator.oneShot);
            EXPECT_EQ(out.mOscillator.update, in.mOscillator.update);
            if (auto* all = kxCast<SerAll>(o)) {
                EXPECT_STREQ(all->mString.c_str(), "文字列 & <text>");
                ASSERT_NE(all->mLeaf, nullptr);
                EXPECT_EQ(all->mLeaf->mValue, 3u);
                // The references name the loaded leaf's members; the fresh list grows to hold them.
                EXPECT_EQ(all->mProperty.mpOwner, all->mLeaf);
                EXPECT_STREQ(all->mProperty.mName, "mWeight");
                ASSERT_EQ(all->mProperties.getCount(), 2u);
                EXPECT_EQ(all->mProperties.getAt(0)->mpOwner, all->mLeaf);
                EXPECT_STREQ(all->mProperties.getAt(0)->mName, "mValue");
                EXPECT_EQ(all->mProperties.getAt(1)->mpOwner, all->mLeaf);
                EXPECT_STREQ(all->mProperties.getAt(1)->mName, "mName");
            } else {
                EXPECT_EQ(kxCast<SerAcc>(o)->mText, "テキスト");
            }
        }
    }
}

// A load appends at most 1024 entries to a property list. Of 1100 elements the first 1024 are
// kept, the other 76 are dropped, and the load still succeeds.
TEST_F(SerializerXml, PropertyListGrowsWithinTheAppendBudget) {
    SerAll* a = new SerAll;
    a->mLeaf = new SerLeaf(5);
    KxPropertyList leafList;
    a->mLeaf->createPropertyList(&leafList);
    a->mProperties.addProperty(*leafList.findByName("mValue"));
    const std::string text = saveText(a);
    // Repeat the one list element far past what a load may append.
    const size_t at = text.find("<propertylist ");
    ASSERT_NE(at, std::string::npos);
    // Includes the closing two characters, so that element is one complete tag that can be
    // repeated back to back.
    const size_t end = text.find("/>", at) + 2;
    const std::string element = text.substr(at, end - at);
    std::string many;
    for (int i = 0; i < 1100; ++i) many += element;
    std::string big = text.substr(0, at) + many + text.substr(end);
    const std::string countOne = "count=\"1\"";
    // Searches backwards from the first list element, which gives the nearest count before it, the
    // one of the enclosing array. The position is still valid in big because the text before it is
    // unchanged.
    const size_t count = big.rfind(countOne, at);
    ASSERT_NE(count, std::string::npos);
    // The claimed count has to match the elements present. With the old 1 the array would announce
    // fewer than it holds, and the test would no longer be about the append limit.
    big.replace(count, countOne.size(), "count=\"1100\"");
    auto* b = loadTextAs<SerAll>(big);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->mProperties.getCount(), 1024u);
    EXPECT_EQ(b->mProperties.getAt(1023)->mpOwner, b->mLeaf);
    EXPECT_STREQ(b->mProperties.getAt(1023)->mName, "mValue");
}

// Refers to the same two leaves from an array, an embedded list, a nested object, a watched
// pointer and a property. After the load these have to meet in two new leaves again, so the checks
// compare pointers, not just values.
TEST_F(SerializerXml, ArraysNestedObjectsAndSharedReferencesRoundTrip) {
    SerMix* m = new SerMix;
    SerLeaf* l1 = new SerLeaf(1);
    SerLeaf* l2 = new SerLeaf(2);
    m->mItems[0] = l1, m->mItems[2] = l2;
    m->mList.add(l2);
    // An empty slot counts as an element, so the list has to come back with length 3 and its
    // middle entry null.
    m->mList.add(nullptr);
    m->mList.add(l1);
    m->mArrays.mU32s[3] = 33;
    m->mArrays.mNames[1] = "one";
    m->mArrays.mLeaves[1] = l2;
    m->mArrays.mInline[1].mValue = 8;
    m->mArrays.mFlags[4] = true;
    m->mArrays.mTransforms[1].m[2][0] = 5;
    m->mArrays.mTransforms[1].m[2][2] = 1;
    m->mChain = serMakeChain(4);
    m->mWatched = l1;
    KxPropertyList l;
    l1->createPropertyList(&l);
    m->mTarget = *l.findByName("mValue");
    m->mTrailer = 77;
    SerMix* b = loadTextAs<SerMix>(saveText(m));
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->mItems[0], nullptr);
    EXPECT_EQ(static_cast<SerLeaf*>(b->mItems[0])->mValue, 1u);
    EXPECT_EQ(b->mItems[1], nullptr);
    EXPECT_EQ(b->mList.getLength(), 3u);
    EXPECT_EQ(b->mList.getElement(0), b->mItems[2]);
    EXPECT_EQ(b->mList.getElement(1), nullptr);
    EXPECT_EQ(b->mList.getElement(2), b->mItems[0]);
    EXPECT_EQ(b->mArrays.mU32s[3], 33u);
    EXPECT_STREQ(b->mArrays.mNames[1].c_str(), "one");
    EXPECT_EQ(b->mArrays.mLeaves[1], b->mItems[2]);
    EXPECT_EQ(b->mArrays.mInline[1].mValue, 8u);
    EXPECT_TRUE(b->mArrays.mFlags[4]);
    EXPECT_EQ(b->mArrays.mTransforms[1].m[2][0], 5.0f);
    uint32_t n = 0;
    // Checks the order of the nodes while counting them. The count is checked afterwards, since a
    // chain that was cut short, or is empty, would pass the loop.
    for (SerNode* p = b->mChain; p; p = p->mNext) EXPECT_EQ(p->mDepth, ++n);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(b->mWatched, b->mItems[0]);   // reference only, written before with its contents
    EXPECT_EQ(b->mTarget.mpOwner, b->mItems[0]);
    EXPECT_STREQ(b->mTarget.mName, "mValue");
    EXPECT_EQ(b->mTrailer, 77u);
}

TEST_F(SerializerXml, LinesHoldTheirOriginAndDirection) {
    SerAll* a = new SerAll;
    a->v.mLine = {{1, 2, 3, 0}, {0, 0.6f, 0.8f, 0}};
    const std::string text = saveText(a);
    // Nine significant digits are expected, so 0.6f is written as 0.600000024, which reads back as
    // the same float.
    EXPECT_NE(text.find("<line name=\"mLine\" x0=\"1\" y0=\"2\" z0=\"3\" dirx=\"0\" diry=\"0.600000024\" "
                        "dirz=\"0.800000012\"/>"),
              std::string::npos);
    SerAll* b = loadTextAs<SerAll>(text);
    ASSERT_NE(b, nullptr);
    // Compares the raw bytes, including the fourth component of both vectors. The text does not
    // hold those, so they have to be 0 after the load as they are in the source.
    EXPECT_EQ(std::memcmp(&b->v.mLine, &a->v.mLine, sizeof(line)), 0);
}

// The set number works as a bit mask: 1 and 2 select one set each and 3 selects both. Set 0 stands
// for the default members. With 3 the unflagged mPlain is included too, so that set covers
// everything but mNoSave.
TEST_F(SerializerXml, SaveSetsOnSaveAndOnLoad) {
    // mPlain, mSet1, mSet2, mSet1Default, mNoSave
    const struct {
        uint32_t set;
        std::vector<bool> saved;
    } cases[] = {
        {0, {true, false, false, true, false}},
        {1, {false, true, false, true, false}},
        {2, {false, false, true, false, false}},
        {3, {true, true, true, true, false}},
    };
    SerXSets src;
    for (uint32_t i = 0; i < 5; ++i) src.values[i] = 100 + i;
    for (const auto& c : cases) {
        const std::string text = saveText(&src, c.set);
        for (uint32_t i = 0; i < 5; ++i) {
            static const char* const names[] = {"mPlain", "mSet1", "mSet2", "mSet1Default", "mNoSave"};
            // The quotes are part of the search, since mSet1 alone would also be found inside
            // mSet1Default.
            EXPECT_EQ(text.find(std::string("\"") + names[i] + "\"") != std::string::npos, c.saved[i])
                << "set " << c.set << " " << names[i];
        }
    }
    // A document with every member: the set chooses what is applied, and a
    // member that is never saved is never loaded.
    const std::string all = saveText(&src, 3) ;
    std::string withNoSave = all;
    // Placed just before the end tag, so it is a proper child of the root. Its value of 104
    // differs from the 1 the target starts with, so applying it by mistake would show.
    withNoSave.insert(withNoSave.find("</class>"), "\t<u32 name=\"mNoSave\" value=\"104\"/>\r\n");
    const struct {
        uint32_t set;
        std::vector<bool> applied;
    } loads[] = {
        {0, {true, false, false, true, false}},
        {1, {false, true, false, true, false}},
        {2, {false, false, true, false, false}},
        {3, {true, true, true, true, false}},
    };
    for (const auto& c : loads) {
        SerXSets* dst = new SerXSets;
        // The value 1 marks a member the load did not touch. An applied one becomes 100 plus its
        // index, for example 103 for mSet1Default.
        for (uint32_t& v : dst->values) v = 1;
        ASSERT_EQ(loadText(withNoSave, dst, c.set), dst);
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(dst->values[i], c.applied[i] ? 100 + i : 1) << "set " << c.set << " member " << i;
    }
}

// Covers an unknown member, a known member with the wrong type, an unknown element, an unknown
// class with children and a wrong element within an array. The last element sets mTrailer to 5,
// which shows that the loader resumed at the right place after skipping them.
TEST_F(SerializerXml, UnknownThingsAreIgnored) {
    const std::string text = doc("SerMix",
                                 "\t<u32 name=\"mNotAMember\" value=\"1\"/>\r\n"
                                 "\t<float3x3 name=\"mTrailer\" m00=\"1\"/>\r\n"
                                 "\t<frobnicate name=\"mTrailer\" value=\"2\"/>\r\n"
                                 "\t<classref name=\"mChain\" type=\"SerNoSuchClass\">\r\n"
                                 "\t\t<u32 name=\"mDepth\" value=\"3\"/>\r\n"
                                 "\t\t<classref name=\"mNext\" type=\"SerNode\"/>\r\n"
                                 "\t</classref>\r\n"
                                 "\t<array name=\"mItems\" type=\"classref\" count=\"2\">\r\n"
                                 "\t\t<classref type=\"SerLeaf\">\r\n\t\t\t<u32 name=\"mValue\" value=\"4\"/>\r\n"
                                 "\t\t</classref>\r\n"
                                 "\t\t<u32 value=\"9\"/>\r\n"
                                 "\t</array>\r\n"
                                 "\t<custom name=\"mTrailer\" ctype=\"serpair\" a=\"1\" b=\"2\"/>\r\n"
                                 "\t<u32 name=\"mTrailer\" value=\"5\"/>\r\n");
    SerMix* m = loadTextAs<SerMix>(text);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mChain, nullptr);
    ASSERT_NE(m->mItems[0], nullptr);
    EXPECT_EQ(static_cast<SerLeaf*>(m->mItems[0])->mValue, 4u);
    EXPECT_EQ(m->mItems[1], nullptr);
    EXPECT_EQ(m->mTrailer, 5u);
    // The two inline objects are the 2 and the nested SerArrays is the second 1. No SerNode is
    // counted, so the children of the unknown class were skipped with it.
    EXPECT_EQ(serLive().size(), 1u + 1u + 2u + 1u);   // the mix with its inline objects, one leaf
}

TEST_F(SerializerXml, RootsThatDoNotFitLoadNothing) {
    SerXDoc* d = new SerXDoc;
    d->mCount = 1;
    const struct {
        const char* type;
        KxObject* root;
    } cases[] = {
        {"SerLeaf", d},              // unrelated to the given root
        {"SerNoSuchClass", d},
        {"SerNoSuchClass", nullptr},
        {"SerXAbstract", nullptr},   // cannot be created
        {"SerXForeign", nullptr},    // not an object class
        {"KxObject", nullptr},
    };
    for (const auto& c : cases) {
        // A refused root must leave the given object as it was. The body names a member that d
        // really has, so a load that applied it before checking the type would change mCount from
        // 1 to 5.
        EXPECT_EQ(loadText(doc(c.type, "\t<u32 name=\"mCount\" value=\"5\"/>\r\n"), c.root), nullptr) << c.type;
        EXPECT_EQ(d->mCount, 1u);
    }
    EXPECT_EQ(gXForeignCreations, 0);
    EXPECT_EQ(serLive().size(), 1u);
    // A base class of the given root fits.
    EXPECT_EQ(loadText(doc("SerTracked", "\t<u32 name=\"mCount\" value=\"5\"/>\r\n"), d), d);
    EXPECT_EQ(d->mCount, 5u);
    // Objects inside that cannot be created are not.
    SerAcc* a = new SerAcc;
    // Unlike a root that cannot be created, a reference that cannot be created does not fail the
    // load. Its pointer stays null and the rest is read.
    EXPECT_EQ(loadText(doc("SerAcc", "\t<classref name=\"mOther\" type=\"SerXForeign\"/>\r\n"
                                     "\t<classref name=\"mOther\" type=\"SerXAbstract\"/>\r\n"), a), a);
    EXPECT_EQ(a->mOther, nullptr);
    EXPECT_EQ(gXForeignCreations, 0);

    // A stream without room for a single byte, opened for reading, has to make both directions
    // fail instead of reaching its null buffer.
    KxMemoryStream closed(nullptr, 0, KxMemoryStream::FLAG_READ);
    KxSerializer ser(65536);
    EXPECT_EQ(ser.loadXml(&closed, kXmlTag, nullptr, 0, false), nullptr);
    EXPECT_FALSE(ser.saveXml(&closed, kXmlTag, d, 0, false));
    EXPECT_EQ(loadText(""), nullptr);
}

TEST_F(SerializerXml, DocumentsTheLoaderCannotFollowLoadNothing) {
    // Opens the given number of nested references and then closes them all. Each holds a value, so
    // the nodes have contents as well as a successor.
    auto chain = [](uint32_t depth) {
        std::string s;
        for (uint32_t i = 0; i < depth; ++i) s += "<classref name=\"mNext\" type=\"SerNode\"><u32 name=\"mDepth\" value=\"1\"/>";
        for (uint32_t i = 0; i < depth; ++i) s += "</classref>";
        return s;
    };
    // The root takes one level, so this many references below it reach exactly kMaxDepth. The
    // value inside the deepest one does not count as a further level.
    const uint32_t below = KxSerializer::kMaxDepth - 1;   // levels under the root
    const struct {
        const char* what;
        std::string text;
        bool loads;
    } cases[] = {
        {"deepest nesting", doc("SerNode", chain(below)), true},
        {"one level too deep", doc("SerNode", chain(below + 1)), false},
        {"id at the table's end", doc("SerNode", "<classref name=\"mNext\" type=\"SerNode\" id=\"15\"/>"), true},
        {"id outside the table", doc("SerNode", "<classref name=\"mNext\" type=\"SerNode\" id=\"16\"/>"), false},
        {"root id outside the table", "<class name=\"x\" type=\"SerNode\" id=\"99\"></class>", false},
        {"property id outside the table",
         doc("SerMix", "<property name=\"mTarget\" classname=\"SerLeaf\" classid=\"40\" ptype=\"6\" pname=\"mValue\"/>"),
         false},
        {"array of as many as it holds",
         doc("SerAcc", "<array name=\"mWeights\" type=\"f32\" count=\"2\"><f32 value=\"1\"/><f32 value=\"2\"/></array>"),
         true},
        {"array claiming more than it holds",
         doc("SerAcc", "<array name=\"mWeights\" type=\"f32\" count=\"2000000000\"><f32 value=\"1\"/></array>"), false},
        {"negative array count", doc("SerAcc", "<array name=\"mWeights\" type=\"f32\" count=\"-1\"></array>"), false},
        {"time fields at the integer limits",
         doc("SerAll", "<time name=\"mTime\" year=\"-2147483648\" month=\"-2147483648\" day=\"2147483647\" "
                       "hour=\"-2147483648\" minute=\"2147483647\" second=\"-2147483648\"/>"),
         true},
        {"syntax error", doc("SerNode", "<u32 name=\"mDepth\" value=\"1\"/><<"), false},
        {"bad character reference", doc("SerNode", "<u32 name=\"mDepth\" value=\"&#1234;\"/>"), false},
    };
    for (const auto& c : cases) {
        // Takes the first type attribute of the document, which is the root's, and skips the six
        // characters of the search text to get at the class name.
        const size_t typeAt = c.text.find("type=\"") + 6;
        const std::string type = c.text.substr(typeAt, c.text.find('"', typeAt) - typeAt);
        // The root is made before the count is taken, so it is part of both sides of the
        // comparison. The cast relies on every class used as a root in the table deriving from
        // SerTracked.
        auto* root = static_cast<SerTracked*>(KxDTI::findByName(type.c_str(), KxDTI::root())->newInstance());
        const size_t before = serLive().size();
        // The table has 16 entries, which makes 15 the last valid id and 16 the first one refused.
        KxObject* o = loadText(c.text, root, 0, false, 16);
        EXPECT_EQ(o != nullptr, c.loads) << c.what;
        if (!c.loads) {
            if (auto* node = kxCast<SerNode>(root)) {
                // In the syntax error case a valid mDepth of 1 stands before the broken part.
                // Finding 0 here means the whole document is checked before any of it is applied.
                EXPECT_EQ(node->mDepth, 0u) << c.what;   // nothing applied
            }
            EXPECT_EQ(serLive().size(), before) << c.what;
            // Loads the same text again without a root. Now the loader would have to create the
            // root too, so the unchanged count also covers that object.
            EXPECT_EQ(loadText(c.text, nullptr, 0, false, 16), nullptr) << c.what;
            EXPECT_EQ(serLive().size(), before) << c.what;   // nothing created
        }
    }
    // A graph deeper than that is not saved. The last node's empty
    // reference is an element, and a level, of its own.
    bool ok = false;
    // The nodes plus the empty reference at the end make exactly kMaxDepth levels, so this chain
    // is saved. One node more in the next save goes over the limit.
    saveText(serMakeChain(KxSerializer::kMaxDepth - 1), 0, false, &ok);
    EXPECT_TRUE(ok);
    saveText(serMakeChain(KxSerializer::kMaxDepth), 0, false, &ok);
    EXPECT_FALSE(ok);
    // Tracing has the same limit as saving, so a graph that is too deep is reported by the return
    // value.
    EXPECT_FALSE(KxSerializer::traceObject(serMakeChain(KxSerializer::kMaxDepth)));
    EXPECT_TRUE(KxSerializer::traceObject(serMakeChain(3)));
    EXPECT_TRUE(KxSerializer::traceObject(nullptr));
}

TEST_F(SerializerXml, ElementsOnlyReachWhatTheMemberHolds) {
    const std::string text =
        doc("SerMix",
            // a field array of four takes four
            "\t<array name=\"mItems\" type=\"classref\" count=\"6\">\r\n"
            "<classref type=\"SerLeaf\"/><classref type=\"SerLeaf\"/><classref type=\"SerLeaf\"/>"
            "<classref type=\"SerLeaf\"/><classref type=\"SerLeaf\"/><classref type=\"SerLeaf\"/>\r\n"
            "\t</array>\r\n"
            // an array element of another type is passed over
            "\t<array name=\"mList\" type=\"class\" count=\"1\"><u32 value=\"3\"/></array>\r\n"
            // a member that is never saved is never loaded: the list's length
            "\t<class name=\"mList\" type=\"KxArray\"><u32 name=\"mLength\" value=\"1000\"/></class>\r\n"
            // another custom type's handler does not write into this member
            "\t<class name=\"mAll\" type=\"SerAll\"/>\r\n"
            "\t<classref name=\"mAll\" type=\"SerAll\">\r\n"
            "\t\t<custom name=\"mPair\" ctype=\"serwide\" t=\"x\"/>\r\n"
            "\t\t<custom name=\"mPair\" ctype=\"serpair\" a=\"4\" b=\"5\"/>\r\n"
            "\t</classref>\r\n"
            // a property reference with an index beyond its member's elements
            "\t<property name=\"mTarget\" classname=\"SerMix\" classid=\"0\" ptype=\"2\" pname=\"mItems\" index=\"4\"/>\r\n"
            "\t<u32 name=\"mTrailer\" value=\"6\"/>\r\n");
    std::string rooted = text;
    // Gives the root the id 0 that the property reference names as its owner. The 13 is the length
    // of the replaced text and has to change with it.
    rooted.replace(rooted.find("type=\"SerMix\""), 13, "type=\"SerMix\" id=\"0\"");
    SerMix* m = loadTextAs<SerMix>(rooted);
    ASSERT_NE(m, nullptr);
    for (SerTracked* t : m->mItems) EXPECT_NE(t, nullptr);
    // The document claims a length of 1000 for the list. Accepting it would describe elements that
    // do not exist.
    EXPECT_EQ(m->mList.getLength(), 0u);
    ASSERT_NE(m->mAll, nullptr);
    EXPECT_EQ(m->mAll->v.mPair.a, 4);
    EXPECT_EQ(m->mAll->v.mPair.b, 5);
    // mItems has the indices 0 to 3, so a reference to index 4 stays unresolved while the elements
    // after it are still loaded.
    EXPECT_EQ(m->mTarget.mpOwner, nullptr);
    EXPECT_EQ(m->mTrailer, 6u);
    // The four leaves, the mix with its inline objects and the SerAll with its own.
    EXPECT_EQ(serLive().size(), 4u + 4u + 2u);

    // Changes nothing but the index, from 4 to 3. That this one resolves shows the range check was
    // the reason for the empty target above, and not the id or the name.
    std::string inRange = rooted;
    inRange.replace(inRange.find("index=\"4\""), 9, "index=\"3\"");
    SerMix* m2 = loadTextAs<SerMix>(inRange);
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(m2->mTarget.mpOwner, m2);
    EXPECT_EQ(m2->mTarget.mIndex, 3u);
    EXPECT_EQ(m2->mTarget.getObject(), m2->mItems[3]);
}

// ---- mutations ----------------------------------------------------------------------

void loadXmlMutation(const std::string& text, bool intoRoot) {
    // Saves and loads with set 3, so members of both sets are exposed to the mutations. The result
    // of the second save is not checked: it has to get through whatever graph the damaged text
    // produced, not succeed.
    serLoadMutation(
        intoRoot, [&](SerMix* root) { return loadText(text, root, 3, false, 256); },
        [](KxSerializer& ser, KxMemoryStream* out, KxObject* o) { ser.saveXml(out, kXmlTag, o, 3, false); });
}

TEST_F(SerializerXml, MutatedDocumentsLoadOrFailCleanly) {
    SerMix* m = new SerMix;
    SerLeaf* l1 = new SerLeaf(1);
    SerLeaf* l2 = new SerLeaf(2);
    l2->mName = "二";
    m->mAll = new SerAll;
    serFill(&m->mAll->v, 11);
    m->mAll->mLeaf = l1;
    // The SerAll is reachable through mAll and through mItems, so the text contains ids and
    // repeated references for the mutations to break.
    m->mItems[0] = l2, m->mItems[3] = m->mAll;
    m->mList.add(l1);
    m->mList.add(l2);
    m->mArrays.mLeaves[2] = l1;
    m->mArrays.mNames[0] = "n";
    m->mChain = serMakeChain(3);
    m->mWatched = l2;
    KxPropertyList l;
    l1->createPropertyList(&l);
    m->mTarget = *l.findByName("mWeight");
    m->mTrailer = 0xC0FFEE;
    const std::string text = saveText(m, 3);
    // The text is all that is needed from here on. With the source graph gone, the count each
    // mutation starts from contains no objects but its own.
    serDeleteLive();
    {
        // Loads the undamaged text first. If that failed, the mutations could all be refused for
        // the same reason and the test would show nothing.
        SerMix* back = loadTextAs<SerMix>(text, nullptr, 3);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->mTrailer, 0xC0FFEEu);
        serDeleteLive();
    }
    // A fixed start value gives the same mutations on every run, so a failure can be repeated. The
    // multiplication wraps in unsigned arithmetic, and the shift drops the low bits, which vary
    // least in such a generator.
    uint32_t rng = 777;
    auto next = [&rng] {
        rng = rng * 1103515245u + 12345u;
        return rng >> 8;
    };
    int loads = 0;
    auto run = [&](const std::string& t) {
        // Even runs create their root and odd ones load into an existing one, so both ways are met
        // by each kind of mutation.
        loadXmlMutation(t, (loads & 1) != 0);
        ++loads;
    };
    const size_t n = text.size();
    // Flips one bit per run and moves on by 5 to 27 bits, which spreads the damage over the whole
    // text without trying every bit.
    for (size_t bit = 0; bit < n * 8; bit += 5 + next() % 23) {
        std::string t = text;
        t[bit / 8] = char(uint8_t(t[bit / 8]) ^ uint8_t(1u << (bit % 8)));
        run(t);
    }
    // Characters that matter to the parser, put anywhere.
    const char specials[] = {'<', '>', '"', '/', '&', ' ', '=', '\0', '9', '-'};
    for (int i = 0; i < 600; ++i) {
        std::string t = text;
        t[next() % n] = specials[next() % sizeof specials];
        run(t);
    }
    // Cuts the text off at growing lengths, beginning with the empty document.
    for (size_t len = 0; len < n; len += 7 + next() % 41) run(text.substr(0, len));
    for (int i = 0; i < 600; ++i) {
        std::string t = text;
        const size_t at = next() % n;
        // Takes 1 to 64 characters. A block that would run past the end is shortened by substr and
        // erase, since the start is below n.
        const size_t len = 1 + next() % 64;
        switch (i % 3) {
        case 0: t.insert(at, text.substr(next() % n, len)); break;   // a block from elsewhere
        case 1: t.insert(at, text.substr(at, len)); break;           // repeated
        default: t.erase(at, len); break;
        }
        run(t);
    }
    // Counts the attempts, not the loads that succeeded. It keeps the test from shrinking
    // unnoticed, for instance if the saved text became much shorter.
    EXPECT_GT(loads, 2500);
    EXPECT_TRUE(serLive().empty());
}

} // namespace

TEST_F(SerializerXml, ObjectsAnArrayDeletesOnResizeAreNotReachedAgain) {
    // A repeated member would resize the auto-deleting array again and
    // delete what the first one loaded: the repeat is passed over.
    const std::string array = "\t<array name=\"mpArray\" type=\"classref\" count=\"1\">\r\n"
                              "\t\t<classref type=\"SerLeaf\" id=\"1\"/>\r\n"
                              "\t</array>\r\n";
    // The array member appears twice in the same body, and both name the leaf with id 1. After a
    // second resize that id would stand for a deleted object.
    auto* a = kxCast<KxArray>(loadText(doc("KxArray", "\t<bool name=\"mAutoDelete\" value=\"true\"/>\r\n" + array + array)));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->getLength(), 1u);
    EXPECT_NE(kxCast<SerLeaf>(a->getElement(0)), nullptr);
    // The array is not tracked and has to be deleted here. A leaf it does not delete itself is
    // left to TearDown.
    delete a;
}

TEST_F(SerializerXml, AnObjectTakesItsMembersOnce) {
    // A second body of the same object would resize its array again and
    // delete the array it owns and so the leaf that id 2 still names: the
    // document is refused.
    const std::string body = "\t<bool name=\"mAutoDelete\" value=\"true\"/>\r\n"
                             "\t<array name=\"mpArray\" type=\"classref\" count=\"3\">\r\n"
                             "\t\t<classref type=\"KxArray\" id=\"1\">\r\n"
                             "\t\t\t<bool name=\"mAutoDelete\" value=\"true\"/>\r\n"
                             "\t\t\t<array name=\"mpArray\" type=\"classref\" count=\"1\">\r\n"
                             "\t\t\t\t<classref type=\"KxArray\" id=\"3\">\r\n"
                             "\t\t\t\t\t<bool name=\"mAutoDelete\" value=\"true\"/>\r\n"
                             "\t\t\t\t\t<array name=\"mpArray\" type=\"classref\" count=\"1\">\r\n"
                             "\t\t\t\t\t\t<classref type=\"SerLeaf\" id=\"2\"/>\r\n"
                             "\t\t\t\t\t</array>\r\n"
                             "\t\t\t\t</classref>\r\n"
                             "\t\t\t</array>\r\n"
                             "\t\t</classref>\r\n"
                             "\t\t<classref type=\"KxArray\" id=\"1\">\r\n"
                             "\t\t\t<array name=\"mpArray\" type=\"classref\" count=\"0\">\r\n"
                             "\t\t\t</array>\r\n"
                             "\t\t</classref>\r\n"
                             "\t\t<classref type=\"SerLeaf\" id=\"2\"/>\r\n"
                             "\t</array>\r\n";
    const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<class name=\"x\" type=\"KxArray\" id=\"0\">\r\n" +
                             body + "</class>\r\n";
    EXPECT_EQ(loadText(text), nullptr);
    // The same document with one body loads.
    std::string once = text;
    // Has to match the lines in body character for character. If the two drift apart, find returns
    // npos and replace throws.
    const std::string second = "\t\t<classref type=\"KxArray\" id=\"1\">\r\n"
                               "\t\t\t<array name=\"mpArray\" type=\"classref\" count=\"0\">\r\n"
                               "\t\t\t</array>\r\n"
                               "\t\t</classref>\r\n";
    // Turns the second body into a bare reference to id 1. The array keeps its three elements, so
    // the claimed count still holds.
    once.replace(once.find(second), second.size(), "\t\t<classref type=\"KxArray\" id=\"1\"/>\r\n");
    auto* a = kxCast<KxArray>(loadText(once));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->getLength(), 3u);
    EXPECT_EQ(a->getElement(0), a->getElement(1));
    auto* inner = kxCast<KxArray>(a->getElement(0));
    ASSERT_NE(inner, nullptr);
    auto* owned = kxCast<KxArray>(inner->getElement(0));
    ASSERT_NE(owned, nullptr);
    // Both references with id 2 have to give one leaf, although the first stands two arrays deeper
    // than the second.
    EXPECT_EQ(owned->getElement(0), a->getElement(2));
    // The document's ownership flags are not loaded: the arrays own nothing,
    // and the test frees them itself (the leaf is tracked).
    EXPECT_FALSE(a->mAutoDelete || inner->mAutoDelete || owned->mAutoDelete);
    // The array with id 1 fills two slots of the outer one, so the three arrays are freed through
    // their own pointers, once each, and not by walking the elements.
    delete owned;
    delete inner;
    delete a;
}
