// The compact meta-set file: the independent writer's file (golden_mst.py)
// loads, and createAll, createById and createByGroup give the values of
// its table; the XML set made of the same entries converts to the same
// bytes; the header checks; and mutated files load or fail cleanly.
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/world/cMetaSetPropertyData.h"
#include "engine/world/rMetaSet.h"

#include "tests/engine/world/MutateBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// One row for each object of the set, inner ones included. A negative parent marks a top-level
// entry; otherwise it is the index of an earlier row, and member names the property that holds the
// object. Only top-level rows use line and flag; flag 0 means createAll skips the record.
struct GoldenEntry {
    int parent;
    const char* member;
    uint32_t flag, id, group, cls, line;
};
// One value of the entry whose index is given. Only the first size bytes of the buffer are handed
// on, so a value can hold at most 32 bytes.
struct GoldenValue {
    int entry;
    const char* name;
    uint32_t type, count;
    uint8_t bytes[32];
    uint32_t size;
};
// One check for expectRow: the record is a slot in createAll's output, the path is a property
// name, dotted for a member's property, and the kind letter picks the comparison. The four numbers
// in v also bound n for arrays.
struct GoldenExpect {
    int record;
    const char* path;
    char kind;
    int n;
    double v[4];
};
#include "tests/engine/world/MetaSetGolden.inc"

// Embedded in MstProbeThing as mPart, so its two values are reached through a dotted path such as
// mPart.mLevel.
class MstProbePart : public KxObject {
    KX_DECLARE_CLASS(MstProbePart, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override {
        list->addField(this, PT_U32, "mLevel", &mLevel);
        list->addField(this, PT_F32, "mWeight", &mWeight);
    }
    uint32_t mLevel = 0;
    float mWeight = 0.0f;
};

// Values in a file find their member by the names registered here, so a renamed property would no
// longer match the tables.
class MstProbeThing : public KxObject {
    KX_DECLARE_CLASS(MstProbeThing, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override {
        list->addField(this, PT_U8, "mByte", &mByte);
        list->addField(this, PT_S16, "mShort", &mShort);
        list->addField(this, PT_U32, "mWord", &mWord);
        list->addField(this, PT_S64, "mLong", &mLong);
        list->addField(this, PT_F32, "mScale", &mScale);
        list->addField(this, PT_F64, "mDouble", &mDouble);
        list->addField(this, PT_VECTOR3, "mPos", &mPos);
        list->addField(this, PT_STRING, "mLabel", &mLabel);
        list->addField(this, PT_U32, "mTriple", mTriple, PF_ARRAY, 3);
        list->addField(this, PT_CLASSREF, "mLink", &mLink);
        list->addField(this, PT_CLASS, "mPart", &mPart);
    }
    uint8_t mByte = 0;
    int16_t mShort = 0;
    uint32_t mWord = 0;
    int64_t mLong = 0;
    float mScale = 0.0f;
    double mDouble = 0.0;
    vector3 mPos{0, 0, 0, 0};
    // Starts non-empty so that a test can tell a label that was overwritten with an empty string
    // (kind t) from one that was left alone (kind p).
    KxString mLabel{"preset"};
    uint32_t mTriple[3] = {};
    // Points at another object of the same list and does not own it; drop deletes each listed
    // object once.
    KxObject* mLink = nullptr;
    MstProbePart mPart;
};

// The probe that can sit on a move line, which decides who frees it.
class MstProbeUnit : public cUnit {
    KX_DECLARE_CLASS(MstProbeUnit, cUnit)
public:
    void createPropertyList(KxPropertyList* list) override {
        cUnit::createPropertyList(list);
        list->addField(this, PT_U32, "mValue", &mValue);
        list->addField(this, PT_CLASSREF, "mLink", &mLink);
    }
    uint32_t mValue = 0;
    KxObject* mLink = nullptr;
};

} // namespace

KX_IMPLEMENT_CLASS(MstProbePart, KxObject)
KX_IMPLEMENT_CLASS(MstProbeThing, KxObject)
KX_IMPLEMENT_CLASS(MstProbeUnit, cUnit)

namespace {

// The caller gets a reference and must release it; on failure the set is already released and null
// comes back. The cast only suits the stream's constructor, as the stream is opened for reading.
rMetaSet* loadCompact(const void* bytes, size_t size) {
    auto* set = new rMetaSet;
    KxMemoryStream in(const_cast<void*>(bytes), uint32_t(size), KxMemoryStream::FLAG_READ);
    if (!set->load(&in)) {
        set->release();
        return nullptr;
    }
    return set;
}

// The node a dotted path names, in a list kept by the caller.
KxPropertyNode* nodeAt(KxObject* o, const std::string& path, KxPropertyList& list) {
    // For mPart.mLevel the dot is at 5: mPart is looked up first, then the call repeats on that
    // member with mLevel. The returned node lives in the list, so the list must outlast it.
    const size_t dot = path.find('.');
    o->createPropertyList(&list);
    if (dot == std::string::npos) return list.findByName(path.c_str());
    KxPropertyNode* m = list.findByName(path.substr(0, dot).c_str());
    KxObject* member = m ? m->getObject() : nullptr;
    if (!member) return nullptr;
    // The member pointer is taken before this, since clearing ends the use of m. Without the
    // clear, the outer object's names would stay in the list and could be found instead of the
    // member's.
    list.clear();
    return nodeAt(member, path.substr(dot + 1), list);
}

// Signed kinds are read through the unsigned getters and cast back, so 0xFFFE from a PT_S16 gives
// -2 and not 65534. Any other type gives NAN, which equals nothing, so the comparison fails
// instead of passing by chance.
double numberOf(const KxPropertyNode& n) {
    switch (n.mType) {
    case PT_U8: return n.getU8();
    case PT_S16: return int16_t(n.getU16());
    case PT_U32: return n.getU32();
    case PT_S64: return double(int64_t(n.getU64()));
    case PT_F32: return n.getF32();
    case PT_F64: return n.getF64();
    default: return NAN;
    }
}

// A failed ASSERT leaves only this row's check; the caller goes on to the next row, and the trace
// tells which one it was.
void expectRow(const GoldenExpect& e, KxObject* o, const KxArray& out) {
    SCOPED_TRACE(std::string("record ") + std::to_string(e.record) + " " + e.path);
    ASSERT_NE(o, nullptr);
    KxPropertyList list;
    KxPropertyNode* n = nodeAt(o, e.path, list);
    ASSERT_NE(n, nullptr);
    switch (e.kind) {
    case 'u': case 's': case 'f': EXPECT_DOUBLE_EQ(numberOf(*n), e.v[0]); break;
    case 'v': {
        // The nines show up if getVector3 leaves a lane unwritten. All 16 bytes are compared, so w
        // counts too, and -0 differs from 0.
        vector3 v{9, 9, 9, 9};
        n->getVector3(&v);
        const float want[4] = {float(e.v[0]), float(e.v[1]), float(e.v[2]), float(e.v[3])};
        EXPECT_EQ(std::memcmp(&v, want, 16), 0);
        break;
    }
    case 't': EXPECT_STREQ(n->getString(), ""); break;
    case 'p': EXPECT_STREQ(n->getString(), "preset"); break;
    case 'a':
        for (int i = 0; i < e.n; ++i) {
            // The node reads one element at a time, the one mIndex selects.
            n->mIndex = uint32_t(i);
            EXPECT_EQ(n->getU32(), uint32_t(e.v[i])) << i;
        }
        break;
    // A negative number expects a null link; any other is a slot of the created list, and the link
    // must be that very object.
    case 'r': EXPECT_EQ(n->getObject(), e.v[0] < 0 ? nullptr : out.getElement(uint32_t(e.v[0]))); break;
    default: FAIL() << e.kind;
    }
}

struct MstFile : testing::Test {
    std::unique_ptr<sUnit> units;
    void SetUp() override { units.reset(new sUnit(8, 32)); }
    void TearDown() override {
        // Two different calls: this one clears the manager's units, the next destroys the manager
        // itself.
        units->reset();
        units.reset();
    }
    // Plain objects are the caller's; units on a line are the manager's.
    static void drop(KxArray& out) {
        // Null slots of records that were not created pass through here as well; deleting null
        // does nothing.
        for (uint32_t i = 0; i < out.getLength(); ++i) {
            KxObject* o = out.getElement(i);
            auto* u = kxCast<cUnit>(o);
            if (!u || u->getMoveLine() == cUnit::kNoLine) delete o;
        }
        // The array must not keep pointers to deleted objects, since callers fill the same one
        // again.
        out.setLength(0);
    }
    uint32_t onLine(uint32_t line) { return units->getLineUnitCount(units->getMoveLine(line)); }
};

TEST_F(MstFile, TheScriptsFileCreatesItsRecordsWithTheScriptsValues) {
    rMetaSet* set = loadCompact(kMstGolden, sizeof kMstGolden);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->getObjectNum(), 5u);
    KxArray out;
    set->createAll(out);
    // The list keeps a slot for every record, null where nothing was made, so slot numbers stay
    // equal to record numbers and classref indices still fit.
    ASSERT_EQ(out.getLength(), 5u);
    EXPECT_NE(kxCast<MstProbeThing>(out.getElement(0)), nullptr);
    EXPECT_EQ(out.getElement(1), nullptr);   // created only on demand
    EXPECT_NE(kxCast<MstProbeThing>(out.getElement(2)), nullptr);
    EXPECT_EQ(out.getElement(3), nullptr);   // no such class
    auto* unit = kxCast<MstProbeUnit>(out.getElement(4));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->getMoveLine(), 5u);
    EXPECT_EQ(onLine(5), 1u);
    for (const GoldenExpect& e : kMstExpect) expectRow(e, out.getElement(uint32_t(e.record)), out);
    drop(out);
    set->release();
}

TEST_F(MstFile, ById_AndByGroup_CreateWhateverTheCreationFlag) {
    rMetaSet* set = loadCompact(kMstGolden, sizeof kMstGolden);
    ASSERT_NE(set, nullptr);
    KxArray none;
    // The first record of id 10; no object list, so no classref is applied.
    KxObject* first = set->createById(10, true);
    for (const GoldenExpect& e : kMstExpect)
        if (e.record == 0) expectRow(e, first, none);
    delete first;
    auto* onDemand = kxCast<MstProbeUnit>(set->createById(11, true));
    ASSERT_NE(onDemand, nullptr);
    EXPECT_EQ(onDemand->mValue, 111u);
    EXPECT_EQ(onDemand->getMoveLine(), 3u);
    EXPECT_EQ(set->createById(99, true), nullptr);
    EXPECT_EQ(set->createById(13, true), nullptr);   // the unknown class

    KxArray group;
    // With false the units stay off their lines, as the kNoLine check shows, and drop then has to
    // delete them.
    set->createByGroup(&group, 2, false);
    ASSERT_EQ(group.getLength(), 2u);
    auto* a = kxCast<MstProbeUnit>(group.getElement(0));
    auto* b = kxCast<MstProbeUnit>(group.getElement(1));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->mValue, 111u);
    EXPECT_EQ(b->mValue, 222u);
    EXPECT_EQ(a->getMoveLine(), cUnit::kNoLine);
    drop(group);
    // Fills the list that drop emptied; group 3 adds nothing, not even a null slot.
    set->createByGroup(&group, 3, true);
    EXPECT_EQ(group.getLength(), 0u);
    set->release();
}

// The XML entries of the script's table, values from their raw bytes.
rMetaSetXml* xmlOfTable() {
    // The vector runs parallel to kMstEntries, inner objects included, so parent and entry numbers
    // index it directly. A parent must therefore stand before its children in the table. The
    // caller releases the set.
    auto* xml = new rMetaSetXml;
    std::vector<rMetaSetXml::ObjectData*> made;
    for (const GoldenEntry& e : kMstEntries) {
        rMetaSetXml::ObjectData* d;
        if (e.parent < 0) d = xml->addObjectData(e.cls, e.line, e.flag != 0);
        else d = made[size_t(e.parent)]->addInner(e.member, e.cls);
        d->mID = e.id;
        d->mGroup = e.group;
        made.push_back(d);
    }
    // Values are added in table order; the converted file is later compared byte for byte.
    for (const GoldenValue& v : kMstValues)
        made[size_t(v.entry)]->mInitPropertyList.add(
            new cMetaSetPropertyData(v.name, v.type, v.count, v.bytes, v.size));
    return xml;
}

TEST_F(MstFile, TheSameSetAsXmlConvertsToTheScriptsBytes) {
    rMetaSetXml* xml = xmlOfTable();
    KxMemoryStream out;
    ASSERT_TRUE(xml->convert(&out));
    // The size is asserted first so that the comparison cannot read past the shorter buffer.
    ASSERT_EQ(out.tell(), sizeof kMstGolden);
    EXPECT_EQ(std::memcmp(out.getBuffer(), kMstGolden, sizeof kMstGolden), 0);
    // The compact set writes its image back unchanged.
    rMetaSet* set = loadCompact(kMstGolden, sizeof kMstGolden);
    ASSERT_NE(set, nullptr);
    KxMemoryStream again;
    ASSERT_TRUE(set->save(&again));
    ASSERT_EQ(again.tell(), sizeof kMstGolden);
    EXPECT_EQ(std::memcmp(again.getBuffer(), kMstGolden, sizeof kMstGolden), 0);
    // A set that never loaded anything has no image to write, so save reports failure.
    rMetaSet empty;
    EXPECT_FALSE(empty.save(&again));
    set->release();
    xml->release();
}

TEST_F(MstFile, HeadersThatFailAndThatLoad) {
    // The words are magic, version, record count N and then one offset per record. N is limited to
    // the offsets that are there: 16 bytes less the 12 of the header leave one, so N 0xFFFFFFFF
    // gives 1 object. A bad offset does not fail the load; its record just creates nothing.
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        size_t cut;   // bytes taken off the end
        bool loads;
        uint32_t objects;
    } cases[] = {
        {"only a header", {0x2054534D, 0, 0}, 0, true, 0},
        {"eleven bytes", {0x2054534D, 0, 0}, 1, false, 0},
        {"version 1", {0x2054534D, 1, 0}, 0, false, 0},
        {"wrong magic", {0x2054534E, 0, 0}, 0, false, 0},
        {"N beyond its table", {0x2054534D, 0, 0xFFFFFFFF, 16}, 0, true, 1},
        {"a record outside the image", {0x2054534D, 0, 2, 0x7FFFFFF0, 4}, 0, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(c.words.size() * 4);
        std::memcpy(bytes.data(), c.words.data(), bytes.size());
        bytes.resize(bytes.size() - c.cut);
        rMetaSet* set = loadCompact(bytes.data(), bytes.size());
        EXPECT_EQ(set != nullptr, c.loads);
        if (!set) continue;
        EXPECT_EQ(set->getObjectNum(), c.objects);
        KxArray out;
        set->createAll(out);
        // Even records that cannot be read keep their slot, as null.
        EXPECT_EQ(out.getLength(), c.objects);
        for (uint32_t i = 0; i < out.getLength(); ++i) EXPECT_EQ(out.getElement(i), nullptr);
        set->release();
    }
}

// Neither systems nor resources nor abstract classes come out of a file.
TEST_F(MstFile, OnlyConcreteObjectsThatAreNeitherSystemsNorResources) {
    const uint32_t ids[] = {kxClassIdOf("rMetaSet"), kxClassIdOf("sUnit"), kxClassIdOf("cResource"),
                            kxClassIdOf("uJointAnimator"), 0, 0x7FFFFFFF};
    for (uint32_t cls : ids) EXPECT_EQ(rMetaSet::createObjectOf(cls), nullptr) << std::hex << cls;
    // The counterpart to the nulls above: an ordinary class does come out, so the refusals are not
    // a function that always gives null.
    KxObject* o = rMetaSet::createObjectOf(kxClassIdOf("MstProbeThing"));
    EXPECT_NE(kxCast<MstProbeThing>(o), nullptr);
    delete o;
}

// Deterministic mutations: flipped bits, words set to edge values, cut
// ends. Each file loads and creates, or fails; never more.
TEST_F(MstFile, MutatedFilesLoadOrFailCleanly) {
    // A fixed seed gives the same files in each run, so a failing round can be repeated.
    std::mt19937 rng(117);
    // Besides the limits of signed and unsigned words, the list holds the file's own size and its
    // last word's position, where an offset just leaves or just fits the image.
    const std::vector<uint32_t> edges = {0, 1, 3, 4, 0xFF, 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu,
                                         uint32_t(sizeof kMstGolden), uint32_t(sizeof kMstGolden) - 4, 14, 128, 2};
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        // A fresh copy each round, so damage does not pile up from one round to the next.
        std::vector<uint8_t> f(kMstGolden, kMstGolden + sizeof kMstGolden);
        worldtest::mutateBytes(f, rng, edges, 12, true);
        rMetaSet* set = loadCompact(f.data(), f.size());
        if (!set) continue;
        ++loaded;
        KxArray out;
        set->createAll(out);
        drop(out);
        // Created with false, so even a unit is on no line and may be deleted here.
        if (KxObject* o = set->createById(10, false)) delete o;
        set->createByGroup(&out, 2, false);
        drop(out);
        set->release();
    }
    // Guards the test's worth: if nearly every file were refused at the header, the creation calls
    // above would hardly run.
    EXPECT_GT(loaded, 1000);   // most mutations keep the header
}

} // namespace
