// The XML meta set: save, load and convert round trips, bound editing
// reaching the live objects, the creation operations' edge cases, files
// that share or nest entries too deeply, and mutated files.
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/world/cMetaSetPropertyData.h"
#include "engine/world/rMetaSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds a meta set in memory, carries it through save, load and convert, creates objects from it,
// and compares both the bytes and the live fields. Three small classes serve as targets: their
// property lists publish the names that the entries' values are matched against. sample() makes
// the set that most tests start from, and loadXml(), saved() and converted() move it through
// memory streams. Objects that are on no move line are deleted by the test that created them,
// while units on a line are left to the fixture's unit manager.
class MsxPart : public KxObject {
    KX_DECLARE_CLASS(MsxPart, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override { list->addField(this, PT_U32, "mLevel", &mLevel); }
    uint32_t mLevel = 0;
};

// Has one property of each shape the entries must handle: a plain number, a fixed array, a string,
// an object reference and an array of embedded objects. The defaults (1.0, zeros, null) show when
// a value was not applied.
class MsxThing : public KxObject {
    KX_DECLARE_CLASS(MsxThing, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override {
        list->addField(this, PT_F32, "mScale", &mScale);
        list->addField(this, PT_U32, "mTriple", mTriple, PF_ARRAY, 3);
        list->addField(this, PT_STRING, "mLabel", &mLabel);
        list->addField(this, PT_CLASSREF, "mLink", &mLink);
        // The parts are members, not pointers, so an inner entry binds to the address of an
        // element and the parts die with the thing.
        list->addField(this, PT_CLASS, "mParts", mParts, PF_ARRAY, 2);
    }
    float mScale = 1.0f;
    uint32_t mTriple[3] = {};
    KxString mLabel;
    KxObject* mLink = nullptr;
    MsxPart mParts[2];
};

class MsxUnit : public cUnit {
    KX_DECLARE_CLASS(MsxUnit, cUnit)
public:
    void createPropertyList(KxPropertyList* list) override {
        // The base list comes first, so an entry for this class can also set what cUnit publishes.
        cUnit::createPropertyList(list);
        list->addField(this, PT_U32, "mValue", &mValue);
    }
    void move() override {}
    uint32_t mValue = 0;
    uint32_t mLineAtCreation = 0;
};

} // namespace

KX_IMPLEMENT_CLASS(MsxPart, KxObject)
KX_IMPLEMENT_CLASS(MsxThing, KxObject)
KX_IMPLEMENT_CLASS(MsxUnit, cUnit)

namespace {

// Finds the value under the name of its type, which works before the entry is bound to an object;
// liveValue() looks under the target's name instead. The node is used only while the caller's list
// is alive.
KxPropertyNode* valueNode(cMetaSetPropertyData* v, KxPropertyList& l) {
    v->createPropertyList(&l);
    return l.findByName(KxPropertyNode::getTypeNameOf(uint16_t(v->mType)));
}
void putU32(cMetaSetPropertyData* v, uint32_t x, uint32_t i = 0) {
    KxPropertyList l;
    KxPropertyNode* n = valueNode(v, l);
    // The index must be set before the write, because it picks the array element that setU32
    // changes.
    n->mIndex = i;
    n->setU32(x);
}
void putF32(cMetaSetPropertyData* v, float x) {
    KxPropertyList l;
    valueNode(v, l)->setF32(x);
}

// Takes the write position as the length, so the stream must still stand at the end of what was
// written.
std::string bytesOf(KxMemoryStream& s) {
    return std::string(static_cast<const char*>(s.getBuffer()), s.tell());
}

// Entries: a thing not created automatically; a thing (scale 2.5, triple
// 4 5 6, label, link to out[0], parts 7 and 8); a unit with mValue 9.
rMetaSetXml* sample() {
    auto* set = new rMetaSetXml;
    rMetaSetXml::ObjectData* skipped = set->addObjectData(MsxThing::DTI.getClassId(), 0, false);
    skipped->mID = 5;
    putF32(skipped->addValue(PT_F32, "mScale"), 0.5f);
    rMetaSetXml::ObjectData* thing = set->addObjectData(MsxThing::DTI.getClassId(), 0, true);
    thing->mID = 6;
    thing->mGroup = 1;
    thing->mComment = "a thing";
    putF32(thing->addValue(PT_F32, "mScale"), 2.5f);
    cMetaSetPropertyData* triple = thing->addValue(PT_U32, "mTriple", 3);
    // Elements 0, 1 and 2 become 4, 5 and 6.
    for (uint32_t i = 0; i < 3; ++i) putU32(triple, 4 + i, i);
    cMetaSetPropertyData* label = thing->addValue(PT_STRING, "mLabel");
    const KxString text("ラベル");
    label->setStringAt(&text, 0);
    cMetaSetPropertyData* link = thing->addValue(PT_CLASSREF, "mLink");
    // The index counts created objects, not entries: the first entry is not created automatically,
    // so 0 means this thing itself although it is entry 1.
    link->setIndexAt(0, 0);
    putU32(thing->addInner("mParts", MsxPart::DTI.getClassId(), 0)->addValue(PT_U32, "mLevel"), 7);
    putU32(thing->addInner("mParts", MsxPart::DTI.getClassId(), 1)->addValue(PT_U32, "mLevel"), 8);
    rMetaSetXml::ObjectData* unit = set->addObjectData(MsxUnit::DTI.getClassId(), 4, true);
    unit->mID = 7;
    unit->mGroup = 1;
    putU32(unit->addValue(PT_U32, "mValue"), 9);
    return set;
}

// Returns a set the caller must release, or null when the load fails, in which case the
// half-loaded set is already released. The cast only satisfies the stream's parameter; the stream
// is opened for reading.
rMetaSetXml* loadXml(const std::string& text) {
    auto* set = new rMetaSetXml;
    KxMemoryStream in(const_cast<char*>(text.data()), uint32_t(text.size()), KxMemoryStream::FLAG_READ);
    if (!set->load(&in)) {
        set->release();
        return nullptr;
    }
    return set;
}

std::string saved(rMetaSetXml* set) {
    KxMemoryStream out;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(set->save(&out));
    return bytesOf(out);
}

std::string converted(rMetaSetXml* set) {
    KxMemoryStream out;
    EXPECT_TRUE(set->convert(&out));
    return bytesOf(out);
}

struct MetaSetXml : testing::Test {
    std::unique_ptr<sUnit> units;
    void SetUp() override { units.reset(new sUnit(8, 32)); }
    // The manager drops its units while it still exists, and only then is destroyed. Each test
    // gets a new one, so no unit carries over.
    void TearDown() override {
        units->reset();
        units.reset();
    }
};

TEST_F(MetaSetXml, SaveLoadAndConvertRoundTrips) {
    rMetaSetXml* set = sample();
    const std::string xml = saved(set);
    rMetaSetXml* back = loadXml(xml);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->getObjectDataCount(), 3u);
    EXPECT_EQ(back->getObjectData(2)->mIndex, 2);
    // Equal text alone could hide a loss that both saves share, so the converted form is compared
    // as well.
    EXPECT_EQ(saved(back), xml);
    EXPECT_EQ(converted(back), converted(set));
    back->release();
    set->release();
}

KxPropertyNode* liveValue(cMetaSetPropertyData* v, KxPropertyList& l) {
    v->createPropertyList(&l);
    return l.findByName(v->getName());   // the editor's view, under the target's name
}

TEST_F(MetaSetXml, CreateAllBindsAndEditsReachTheLiveObjects) {
    rMetaSetXml* set = sample();
    KxArray out;
    set->createAll(out);
    ASSERT_EQ(out.getLength(), 2u);   // the first entry is not created automatically
    auto* thing = kxCast<MsxThing>(out.getElement(0));
    auto* unit = kxCast<MsxUnit>(out.getElement(1));
    ASSERT_TRUE(thing && unit);
    EXPECT_EQ(thing->mScale, 2.5f);
    EXPECT_EQ(thing->mTriple[2], 6u);
    EXPECT_STREQ(thing->mLabel.c_str(), "ラベル");
    EXPECT_EQ(thing->mLink, thing);   // classref 0: the first automatically created object
    EXPECT_EQ(thing->mParts[0].mLevel, 7u);
    EXPECT_EQ(thing->mParts[1].mLevel, 8u);
    EXPECT_EQ(unit->mValue, 9u);
    EXPECT_EQ(unit->getMoveLine(), 4u);
    rMetaSetXml::ObjectData* d = set->getObjectData(1);
    EXPECT_EQ(d->mpObject, thing);
    EXPECT_EQ(kxCast<rMetaSetXml::ObjectData>(d->mInnerClass.getElement(1))->mpObject, &thing->mParts[1]);
    const uint32_t listed = d->mPropertyEntries.getLength();
    EXPECT_GT(listed, 0u);
    // Listing a second time must rebuild the entries, not append to them.
    d->listProperties();
    EXPECT_EQ(d->mPropertyEntries.getLength(), listed);

    // An edit through the entry's value reaches the object; saving takes it.
    auto* scale = kxCast<cMetaSetPropertyData>(d->mInitPropertyList.getElement(0));
    {
        KxPropertyList l;
        liveValue(scale, l)->setF32(7.25f);
    }
    EXPECT_EQ(thing->mScale, 7.25f);
    thing->mParts[1].mLevel = 80;   // edited on the object itself
    // Saving reads the bound objects, so the file now holds 7.25 and 80 in place of the sample's
    // 2.5 and 8.
    rMetaSetXml* back = loadXml(saved(set));
    ASSERT_NE(back, nullptr);
    KxArray again;
    back->createAll(again);
    auto* copy = kxCast<MsxThing>(again.getElement(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mScale, 7.25f);
    EXPECT_EQ(copy->mParts[1].mLevel, 80u);
    // The entries still point at the objects, so the bindings are cut before the deletes; a later
    // save through them would read freed memory.
    back->unbindAll();
    set->unbindAll();
    delete copy;
    delete thing;
    back->release();
    set->release();
}

TEST_F(MetaSetXml, ByIdAndByGroup) {
    rMetaSetXml* set = sample();
    auto* skipped = kxCast<MsxThing>(set->createById(5, true));
    ASSERT_NE(skipped, nullptr);   // created whatever its creation flag
    EXPECT_EQ(skipped->mScale, 0.5f);
    EXPECT_EQ(set->createById(99, true), nullptr);
    // With false the unit is created but put on no line, so the test has to delete it itself.
    auto* unit = kxCast<MsxUnit>(set->createById(7, false));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->getMoveLine(), cUnit::kNoLine);
    delete unit;
    KxArray group;
    set->createByGroup(&group, 1, true);
    ASSERT_EQ(group.getLength(), 2u);
    EXPECT_NE(kxCast<MsxThing>(group.getElement(0)), nullptr);
    EXPECT_EQ(kxCast<MsxUnit>(group.getElement(1))->getMoveLine(), 4u);
    delete group.getElement(0);
    // A unit the manager refuses is deleted and leaves a null.
    set->getObjectData(2)->mMoveLine = 99;
    KxArray out;
    set->createAll(out);
    // The refused unit keeps its slot, so the length stays 2 and later positions do not shift.
    ASSERT_EQ(out.getLength(), 2u);
    EXPECT_EQ(out.getElement(1), nullptr);
    set->unbindAll();
    delete out.getElement(0);
    delete skipped;
    set->release();
}

TEST_F(MetaSetXml, AnEntryOfABaseClassAppliesOnlyItsInnerEntries) {
    auto* set = new rMetaSetXml;
    rMetaSetXml::ObjectData* d = set->addObjectData(MsxThing::DTI.getClassId(), 0, true);
    putF32(d->addValue(PT_F32, "mScale"), 3.0f);
    putU32(d->addInner("mParts", MsxPart::DTI.getClassId(), 1)->addValue(PT_U32, "mLevel"), 5);
    cMetaSetPropertyData* wrongCount = d->addValue(PT_U32, "mTriple", 1);
    putU32(wrongCount, 1);
    MsxThing t;
    // MsxThing derives from KxObject, so the entry still fits the object, but mScale stays at 1.0
    // while the inner entry sets part 1 to 5.
    d->mDTI = KxObject::DTI.getClassId();
    d->apply(&t);
    EXPECT_EQ(t.mScale, 1.0f);
    EXPECT_EQ(t.mParts[1].mLevel, 5u);
    d->mDTI = MsxThing::DTI.getClassId();
    d->apply(&t);
    EXPECT_EQ(t.mScale, 3.0f);
    EXPECT_EQ(t.mTriple[0], 0u);   // a count of 1 for an array of 3 is not applied
    EXPECT_STREQ(d->getDTIName(), "MsxThing");
    // An unknown class id gives an empty string, not null.
    d->mDTI = 0xFFFFFFFF;
    EXPECT_STREQ(d->getDTIName(), "");
    set->release();
}

TEST_F(MetaSetXml, SharedOrTooDeepEntriesFailTheLoad) {
    // Shared: one value in two entries (the serialiser writes it once, with an id).
    rMetaSetXml* set = sample();
    rMetaSetXml::ObjectData* a = set->getObjectData(0);
    rMetaSetXml::ObjectData* b = set->getObjectData(2);
    KxObject* shared = a->mInitPropertyList.getElement(0);
    // Both lists now hold the same pointer, so it has to leave one of them before the set is
    // released, or it would be deleted twice.
    b->mInitPropertyList.add(shared);
    const std::string text = saved(set);
    b->mInitPropertyList.resize(b->mInitPropertyList.getLength() - 1);   // not deleted: a holds it
    EXPECT_NE(text.find(" id=\""), std::string::npos);
    EXPECT_EQ(loadXml(text), nullptr);
    set->release();

    // Deep nesting: what the serialiser writes loads; deeper it writes nothing.
    for (uint32_t levels : {10u, 40u}) {
        auto* deep = new rMetaSetXml;
        rMetaSetXml::ObjectData* d = deep->addObjectData(MsxThing::DTI.getClassId(), 0, true);
        // Each inner entry becomes the parent of the next, giving a chain 10 or 40 deep below the
        // top entry.
        for (uint32_t i = 0; i < levels; ++i) d = d->addInner("mParts", MsxPart::DTI.getClassId());
        KxMemoryStream out;
        const bool written = deep->save(&out);
        EXPECT_EQ(written, levels == 10u);
        if (written) {
            rMetaSetXml* back = loadXml(bytesOf(out));
            EXPECT_NE(back, nullptr);
            if (back) back->release();
        }
        deep->release();
    }
    // A count no storage may hold fails the load.
    rMetaSetXml* big = sample();
    const std::string text2 = saved(big);
    big->release();
    std::string huge = text2;
    const char* single = "name=\"mCount\" value=\"1\"";
    const size_t at = huge.find(single);
    // Stops here if the text has no such count, because replace() throws when given npos.
    ASSERT_NE(at, std::string::npos);
    huge.replace(at, std::strlen(single), "name=\"mCount\" value=\"4000000000\"");
    EXPECT_EQ(loadXml(huge), nullptr);
}

// Deterministic mutations of a saved set: flipped, replaced and deleted
// bytes, repeated or cut spans. Each loads and creates, or fails.
TEST_F(MetaSetXml, MutatedFilesLoadOrFailCleanly) {
    rMetaSetXml* set = sample();
    const std::string good = saved(set);
    set->release();
    // A fixed seed repeats the same sequence of edits on each run, so a failing round can be
    // reproduced.
    std::mt19937 rng(1170);
    int loaded = 0;
    // Each load takes the serialiser's pool: a thousand rounds.
    for (int round = 0; round < 1000; ++round) {
        std::string f = good;
        const int edits = 1 + int(rng() % 3);
        // Earlier edits can empty the text, and the modulo by its size would then divide by zero.
        for (int k = 0; k < edits && !f.empty(); ++k) {
            const size_t at = rng() % f.size();
            const size_t len = 1 + rng() % 40;
            switch (rng() % 5) {
            case 0: f[at] = char(f[at] ^ (1 << (rng() % 8))); break;
            case 1: f[at] = "0123456789-\"<>/= x"[rng() % 18]; break;
            // A span that runs past the end is clipped: with 5 bytes left and a length of 40, 5
            // are erased. The same holds for substr() below.
            case 2: f.erase(at, len); break;
            case 3: f.insert(at, f.substr(at, len)); break;
            default: f.resize(at); break;
            }
        }
        rMetaSetXml* m = loadXml(f);
        if (!m) continue;
        ++loaded;
        KxArray out;
        m->createAll(out);
        // The converter's reference table is large: one round in ten.
        if (round % 10 == 0) converted(m);
        // A set that loaded must also save, since saved() expects success.
        saved(m);
        m->unbindAll();
        for (uint32_t i = 0; i < out.getLength(); ++i) {
            KxObject* o = out.getElement(i);
            auto* u = kxCast<cUnit>(o);
            // Units on a line stay with the manager, and deleting them here would leave it with
            // dangling pointers. A null slot from a refused unit reaches delete, which ignores it.
            if (!u || u->getMoveLine() == cUnit::kNoLine) delete o;
        }
        m->release();
    }
    // Guards against a test that passes only because nearly all mutations are rejected at load,
    // leaving creation and saving untried.
    EXPECT_GT(loaded, 50);
}

} // namespace
