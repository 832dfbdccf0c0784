// The meta-set unit over sets built in code: what each form creates, where
// its units go, the values applied to entries paired by their index, dead
// units leaving the lists, and who ends which object when the set changes
// or the unit goes.
#include "engine/app/sUnit.h"
#include "engine/app/uMetaSet.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/world/cMetaSetPropertyData.h"
#include "engine/world/rMetaSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

int gUnitsAlive = 0;
int gThingsAlive = 0;

class MsUnit : public cUnit {
    KX_DECLARE_CLASS(MsUnit, cUnit)
public:
    MsUnit() { ++gUnitsAlive; }
    ~MsUnit() override { --gUnitsAlive; }
    void createPropertyList(KxPropertyList* list) override {
        cUnit::createPropertyList(list);
        list->addField(this, PT_U32, "mValue", &mValue);
        list->addField(this, PT_F32, "mScratch", &mScratch, PF_READONLY);
    }
    uint32_t mValue = 0;
    float mScratch = 0.0f;
};

class MsPart : public KxObject {
    KX_DECLARE_CLASS(MsPart, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override { list->addField(this, PT_U32, "mLevel", &mLevel); }
    uint32_t mLevel = 0;
};

class MsThing : public KxObject {
    KX_DECLARE_CLASS(MsThing, KxObject)
public:
    MsThing() { ++gThingsAlive; }
    ~MsThing() override { --gThingsAlive; }
    void createPropertyList(KxPropertyList* list) override {
        list->addField(this, PT_F32, "mScale", &mScale);
        list->addField(this, PT_CLASS, "mPart", &mPart);
    }
    float mScale = 1.0f;
    MsPart mPart;
};

} // namespace

KX_IMPLEMENT_CLASS(MsUnit, cUnit)
KX_IMPLEMENT_CLASS(MsPart, KxObject)
KX_IMPLEMENT_CLASS(MsThing, KxObject)

namespace {

uint32_t id(const KxDTI& record) { return record.getClassId(); }

// A u32 or f32 value written through the value's own presented property.
cMetaSetPropertyData* withU32(cMetaSetPropertyData* v, uint32_t x) {
    KxPropertyList l;
    v->createPropertyList(&l);
    l.findByName("u32")->setU32(x);
    return v;
}
cMetaSetPropertyData* withF32(cMetaSetPropertyData* v, float x) {
    KxPropertyList l;
    v->createPropertyList(&l);
    l.findByName("f32")->setF32(x);
    return v;
}

struct MetaSets : testing::Test {
    std::unique_ptr<sUnit> units;
    void SetUp() override {
        gUnitsAlive = gThingsAlive = 0;
        units.reset(new sUnit(8, 32));
    }
    void TearDown() override {
        units->reset();   // the manager frees the units it holds
        units.reset();
        EXPECT_EQ(gUnitsAlive, 0);
        EXPECT_EQ(gThingsAlive, 0);
    }
    uint32_t onLine(uint32_t line) { return units->getLineUnitCount(units->getMoveLine(line)); }
    // Entries: a unit on line 3 with mValue 7; a thing with its part; a
    // unit not created automatically; a unit with mValue 9.
    rMetaSetXml* buildXml() {
        auto* set = new rMetaSetXml;
        withU32(set->addObjectData(id(MsUnit::DTI), 3, true)->addValue(PT_U32, "mValue"), 7);
        rMetaSetXml::ObjectData* thing = set->addObjectData(id(MsThing::DTI), 0, true);
        withF32(thing->addValue(PT_F32, "mScale"), 2.5f);
        withU32(thing->addInner("mPart", id(MsPart::DTI))->addValue(PT_U32, "mLevel"), 4);
        withU32(set->addObjectData(id(MsUnit::DTI), 3, false)->addValue(PT_U32, "mValue"), 99);
        withU32(set->addObjectData(id(MsUnit::DTI), 5, true)->addValue(PT_U32, "mValue"), 9);
        return set;
    }
    static KxObject* at(const uMetaSet& u, uint32_t i) { return u.getObjects().getElement(i); }
};

TEST_F(MetaSets, AnXmlSetCreatesItsAutomaticEntriesAndTheUnitsGoToTheirLines) {
    rMetaSetXml* set = buildXml();
    {
        uMetaSet unit;
        unit.setResource(set);
        EXPECT_EQ(set->getRefCount(), 2);
        ASSERT_EQ(unit.getObjects().getLength(), 3u);
        auto* first = kxCast<MsUnit>(at(unit, 0));
        auto* thing = kxCast<MsThing>(at(unit, 1));
        auto* last = kxCast<MsUnit>(at(unit, 2));
        ASSERT_TRUE(first && thing && last);
        EXPECT_EQ(first->mValue, 7u);
        EXPECT_EQ(thing->mScale, 2.5f);
        EXPECT_EQ(thing->mPart.mLevel, 4u);   // through the member entry
        EXPECT_EQ(last->mValue, 9u);          // its own entry's value, not the skipped one's
        EXPECT_EQ(first->getMoveLine(), 3u);
        EXPECT_EQ(last->getMoveLine(), 5u);
        EXPECT_EQ(onLine(3), 1u);
        EXPECT_EQ(onLine(5), 1u);
        // The records pair each object with the entry it came from.
        ASSERT_EQ(unit.getInstances().getLength(), 3u);
        const int32_t indices[] = {0, 1, 3};
        const bool plain[] = {false, true, false};
        for (uint32_t i = 0; i < 3; ++i) {
            auto* r = kxCast<uMetaSet::Instance>(unit.getInstances().getElement(i));
            EXPECT_EQ(r->mIndex, indices[i]);
            EXPECT_EQ(r->mPlain, plain[i]);
        }
        EXPECT_EQ(set->getObjectData(3)->mpObject, last);
        EXPECT_EQ(set->getObjectData(2)->mpObject, nullptr);
        // Listing keeps the writable properties once.
        const KxArray& kept = set->getObjectData(3)->mPropertyEntries;
        bool value = false, scratch = false;
        for (uint32_t i = 0; i < kept.getLength(); ++i) {
            const std::string n = static_cast<rMetaSetXml::PropertyEntry*>(kept.getElement(i))->mPropName.c_str();
            value |= n == "mValue";
            scratch |= n == "mScratch";
        }
        EXPECT_TRUE(value);
        EXPECT_FALSE(scratch);

        // The same set again changes nothing.
        unit.setResource(set);
        EXPECT_EQ(at(unit, 0), first);
        EXPECT_EQ(onLine(3), 1u);
        EXPECT_EQ(set->getRefCount(), 2);
        EXPECT_EQ(gThingsAlive, 1);

        // A unit killed elsewhere leaves the lists on the next frame; its plain sibling stays.
        first->kill();
        unit.move();
        ASSERT_EQ(unit.getObjects().getLength(), 2u);
        EXPECT_EQ(at(unit, 0), thing);
        EXPECT_EQ(at(unit, 1), last);
        EXPECT_EQ(kxCast<uMetaSet::Instance>(unit.getInstances().getElement(1))->mIndex, 3);
        unit.move();   // nothing more
        EXPECT_EQ(unit.getObjects().getLength(), 2u);
    }
    // The unit's end deletes its plain objects and leaves the units to the manager.
    EXPECT_EQ(gThingsAlive, 0);
    EXPECT_EQ(onLine(5), 1u);
    EXPECT_EQ(set->getRefCount(), 1);
    set->release();
}

TEST_F(MetaSets, AnotherSetEndsTheObjectsOfTheFirst) {
    rMetaSetXml* a = buildXml();
    rMetaSetXml* b = new rMetaSetXml;
    b->addObjectData(id(MsThing::DTI), 0, true);
    uMetaSet unit;
    KxPropertyList list;
    unit.createPropertyList(&list);
    KxPropertyNode* res = list.findByName("mpResource");
    ASSERT_NE(res, nullptr);
    res->setPointer(a);
    EXPECT_EQ(res->getObject(), a);
    auto* first = kxCast<MsUnit>(at(unit, 0));
    res->setPointer(b);
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(first->getBeFlag(), cUnit::BE_KILL);   // killed: the manager frees it
    EXPECT_EQ(gThingsAlive, 1);                        // a's thing deleted, b's made
    ASSERT_EQ(unit.getObjects().getLength(), 1u);
    // Letting go of the set alone ends nothing.
    res->setPointer(nullptr);
    EXPECT_EQ(b->getRefCount(), 1);
    EXPECT_EQ(unit.getObjects().getLength(), 1u);
    EXPECT_EQ(gThingsAlive, 1);
    unit.move();   // without a set: nothing
    a->release();
    b->release();
}

// The compact form of an XML set, through its converter and the loader.
rMetaSet* compactOf(rMetaSetXml* xml) {
    KxMemoryStream out;
    EXPECT_TRUE(xml->convert(&out));
    KxMemoryStream in(out.getBuffer(), out.tell(), KxMemoryStream::FLAG_READ);
    auto* set = new rMetaSet;
    EXPECT_TRUE(set->load(&in));
    return set;
}

TEST_F(MetaSets, ACompactSetKeepsItsLengthAndNullsItsDeadUnits) {
    auto* xml = new rMetaSetXml;
    withU32(xml->addObjectData(id(MsUnit::DTI), 2, true)->addValue(PT_U32, "mValue"), 5);
    xml->addObjectData(id(MsThing::DTI), 0, true);
    xml->addObjectData(0, 0, true);            // no object
    xml->addObjectData(id(MsUnit::DTI), 4, true);
    xml->addObjectData(0x7FFF1234, 0, true);   // no such class
    rMetaSet* set = compactOf(xml);
    xml->release();
    {
        uMetaSet unit;
        unit.setResource(set);
        ASSERT_EQ(unit.getObjects().getLength(), 5u);
        auto* first = kxCast<MsUnit>(at(unit, 0));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->mValue, 5u);
        EXPECT_NE(kxCast<MsThing>(at(unit, 1)), nullptr);
        EXPECT_EQ(at(unit, 2), nullptr);
        EXPECT_EQ(at(unit, 4), nullptr);
        EXPECT_EQ(unit.getInstances().getLength(), 0u);
        // Units go to their record's line.
        EXPECT_EQ(first->getMoveLine(), 2u);
        auto* other = kxCast<MsUnit>(at(unit, 3));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->getMoveLine(), 4u);
        first->kill();
        unit.move();
        EXPECT_EQ(unit.getObjects().getLength(), 5u);
        EXPECT_EQ(at(unit, 0), nullptr);
        EXPECT_NE(at(unit, 1), nullptr);
        EXPECT_EQ(at(unit, 3), other);
    }
    // Gone with the unit: the plain object; the units stay with the manager.
    EXPECT_EQ(gThingsAlive, 0);
    EXPECT_EQ(onLine(4), 1u);
    set->release();
}

TEST_F(MetaSets, XmlUnitsWithoutAManagerAreNotKept) {
    units.reset();
    rMetaSetXml* set = buildXml();
    {
        uMetaSet unit;
        unit.setResource(set);
        ASSERT_EQ(unit.getObjects().getLength(), 3u);
        EXPECT_EQ(at(unit, 0), nullptr);
        EXPECT_NE(kxCast<MsThing>(at(unit, 1)), nullptr);
        EXPECT_EQ(at(unit, 2), nullptr);
        EXPECT_EQ(gUnitsAlive, 0);
    }
    set->release();
    units.reset(new sUnit(8, 32));
}

} // namespace
