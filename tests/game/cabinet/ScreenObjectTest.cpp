// The station screen object base: the station's side, character and view
// value, the abstract record, the property page, and the child layouts that
// inherit the owner's view bits and leave with it.
#include "ScreenRig.h"

#include "content/CabinetGuiLayouts.h"
#include "engine/core/KxPropertyList.h"
#include "game/cabinet/cQdUnitSatelliteObject.h"

#include <cstring>

namespace {

using screenrig::onLine;
using screenrig::playing;

// A screen unit with one child layout of two slots.
class OneLayoutUnit : public cQdUnitSatelliteObject {
public:
    // The pointer is stored without a copy, so the path must live until start has used it; the
    // tests pass literals.
    explicit OneLayoutUnit(const char* path) : mPath(path) {}
    void start() override {
        cQdUnitSatelliteObject::start();
        child = qdCreateChildLayout(*this, mPath, 2, 0xA000);
        // The child has not started yet at this point, so the name waits in slot 0 until the
        // layout begins. Slot 1 is left unplayed on purpose for the checks below.
        if (child) child->playAnim(0, "one", 1);
    }
    void kill() override {
        // The child goes first and the pointer is cleared with it. This order also covers a fixed
        // unit, which survives cUnit::kill but has lost its child by then.
        qdKillChild(child);
        cUnit::kill();
    }
    const char* mPath;
    cUnitGuiEx* child = nullptr;
};

TEST(ScreenObject, TheStationGivesSideCharacterAndViewValue) {
    struct Case {
        int32_t station, layout, chara;
        const char* name;
        bool left;
        uint32_t view;
    };
    const Case cases[] = {
        {0, 0, 0, "renzil", true, 4},    {1, 1, 2, "pelk_b", false, 8}, {2, 2, 1, "brem", true, 16},
        {3, 3, 3, "pelk_y", false, 32},  {5, -1, 4, nullptr, false, 512}, {-1, -1, 4, nullptr, false, 512},
        {4, -1, 4, nullptr, false, 512},
    };
    // Stations 0 to 3 keep their number as layout, and the even ones are on the left. Their view
    // is 4 << station, so station 2 gives 16. Any other number is stored as it is, but yields
    // layout -1, character 4 without a name, the right side and view 512.
    for (const Case& c : cases) {
        OneLayoutUnit u("x");
        u.setSatelliteNo(c.station);
        EXPECT_EQ(u.m_nSatelliteNo, c.station);
        EXPECT_EQ(u.m_nLayoutNo, c.layout) << c.station;
        EXPECT_EQ(u.m_nCharaNo, c.chara) << c.station;
        if (c.name) EXPECT_STREQ(u.getCharaName(), c.name);
        else EXPECT_EQ(u.getCharaName(), nullptr) << c.station;
        EXPECT_STREQ(u.sidePath("L", "R"), c.left ? "L" : "R") << c.station;
        EXPECT_EQ(cQdUnitSatelliteObject::stationViewMask(c.station), c.view) << c.station;
    }
}

TEST(ScreenObject, AFreshUnitHasNoSideAndNoCharacter) {
    OneLayoutUnit u("x");
    EXPECT_EQ(u.m_bStarted, 0);
    // The number already reads 0, yet layout and character are those of no station: setSatelliteNo
    // has to be called even for station 0.
    EXPECT_EQ(u.m_nSatelliteNo, 0);
    EXPECT_EQ(u.m_nLayoutNo, -1);
    EXPECT_EQ(u.m_nCharaNo, 4);
    EXPECT_STREQ(u.sidePath("L", "R"), "R");
    EXPECT_EQ(u.getParentDTI(), &cUnit::DTI);
}

TEST(ScreenObject, TheBaseRecordIsAbstractUnderTheUnit) {
    EXPECT_TRUE(cQdUnitSatelliteObject::DTI.isAbstract());
    EXPECT_EQ(cQdUnitSatelliteObject::DTI.newInstance(), nullptr);
    EXPECT_EQ(cQdUnitSatelliteObject::DTI.getParent(), &cUnit::DTI);
    EXPECT_EQ(KxDTI::findByName("cQdUnitSatelliteObject", KxDTI::root()), &cQdUnitSatelliteObject::DTI);
}

TEST(ScreenObject, ThePropertyPageAddsTheStationReadOnly) {
    OneLayoutUnit u("x");
    u.setSatelliteNo(3);
    KxPropertyList list;
    u.createPropertyList(&list);
    KxPropertyNode* group = list.findByTypeAndName(PT_GROUP, "Cockpit Property");
    KxPropertyNode* no = list.findByName("satellite No.");
    ASSERT_NE(group, nullptr);
    ASSERT_NE(no, nullptr);
    KxPropertyNode* view = list.findByName("mDrawView");
    ASSERT_NE(view, nullptr);
    // The unit's page comes first, then the group holding the station.
    int32_t at[3] = {-1, -1, -1};
    for (uint32_t i = 0; i < list.getCount(); ++i) {
        const KxPropertyNode* n = list.getAt(i);
        for (int k = 0; k < 3; ++k)
            if (n == (k == 0 ? view : k == 1 ? group : no)) at[k] = int32_t(i);
    }
    EXPECT_LT(at[0], at[1]);
    EXPECT_EQ(at[2], at[1] + 1);
    EXPECT_EQ(no->mType, PT_S32);
    EXPECT_TRUE(no->mFlags & PF_READONLY);
    // The node points at the unit's own field, so the list must not be read after the unit is
    // gone.
    EXPECT_EQ(no->mpValue, &u.m_nSatelliteNo);
}

struct ScreenObjectUnits : testing::Test {
    // The rig must be declared before cab, which is a reference into it.
    screenrig::ScreenCabinet rig{{{"QD/test/gui/one", content::cabinetLayout({{"one", 10}, {"two", 10}})}}};
    cabrig::Cabinet& cab = rig.cab;
};

TEST_F(ScreenObjectUnits, StartBuildsTheChildOnLineSixteenWithTheOwnersViews) {
    // One unit with the station's views, one whose views were never set.
    auto* station = new OneLayoutUnit("QD/test/gui/one");
    station->setSatelliteNo(2);
    station->setDrawView(cQdUnitSatelliteObject::stationViewMask(2));
    auto* plain = new OneLayoutUnit("QD/test/gui/one");
    ASSERT_TRUE(cab.units.addUnit(7, station, nullptr));
    ASSERT_TRUE(cab.units.addUnit(7, plain, nullptr));
    // The first frame runs the units' start, and that creates the children.
    cab.frame();
    EXPECT_EQ(station->m_bStarted, 1);
    ASSERT_NE(station->child, nullptr);
    ASSERT_NE(plain->child, nullptr);
    EXPECT_EQ(station->child->getDrawView(), 16u);
    // With no views set, the child gets the default of a plain cUnit, copied from its owner like
    // any other value.
    EXPECT_EQ(plain->child->getDrawView(), cUnit().getDrawView());
    EXPECT_EQ(plain->getDrawView(), plain->child->getDrawView());
    EXPECT_EQ(station->child->getMoveLine(), 16u);
    EXPECT_EQ(station->child->mPriority, 0xA000u);
    EXPECT_EQ(station->child->mSlotNum, 2);
    EXPECT_TRUE(station->child->getFlag(uGUI::FLAG_PLAY));
    // The child needs passes of its own to start and move the waiting name into the slot's
    // animation.
    cab.frames(2);
    EXPECT_EQ(playing(station->child, 0), "one");
    EXPECT_FALSE(qdSlotEnded(station->child, 0));
    EXPECT_TRUE(qdSlotEnded(station->child, 1));   // never played
    EXPECT_TRUE(qdSlotEnded(station->child, 2));   // no such slot
    EXPECT_TRUE(qdSlotEnded(nullptr, 0));
    EXPECT_TRUE(cab.until([&] { return qdSlotEnded(station->child, 0); }, 30));
}

TEST_F(ScreenObjectUnits, AMissingLayoutStillGivesAUnitWhoseSlotsCountAsEnded) {
    auto* u = new OneLayoutUnit("QD/test/gui/none");
    ASSERT_TRUE(cab.units.addUnit(7, u, nullptr));
    cab.frames(3);
    ASSERT_NE(u->child, nullptr);
    EXPECT_EQ(u->child->mpResource, nullptr);
    EXPECT_EQ(screenrig::pending(u->child, 0), "one");
    // The name stays pending for ever without a resource, so the slot must count as ended; an
    // owner waiting for the animation would otherwise never go on.
    EXPECT_TRUE(qdSlotEnded(u->child, 0));
}

TEST_F(ScreenObjectUnits, KillingTheUnitTakesItsChildAlongOnTheNextPasses) {
    auto* u = new OneLayoutUnit("QD/test/gui/one");
    ASSERT_TRUE(cab.units.addUnit(7, u, nullptr));
    cab.frames(2);
    // The address is saved because kill clears the unit's own pointer.
    cUnitGuiEx* child = u->child;
    ASSERT_TRUE(onLine(cab.units, 16, child));
    u->kill();
    EXPECT_EQ(u->child, nullptr);
    // Killing only marks both units at first: the child stops being drawable at once, but they
    // leave their lines in later frames. After that the pointers serve for address comparison
    // alone.
    EXPECT_EQ(u->getBeFlag(), cUnit::BE_KILL);
    EXPECT_EQ(child->getBeFlag(), cUnit::BE_KILL);
    EXPECT_FALSE(child->isDrawable());
    cab.frames(3);
    EXPECT_FALSE(onLine(cab.units, 16, child));
    EXPECT_FALSE(onLine(cab.units, 7, u));
}

TEST_F(ScreenObjectUnits, AFixedUnitKeepsItselfButLosesItsChild) {
    auto* u = new OneLayoutUnit("QD/test/gui/one");
    u->setBits(cUnit::FLAG_FIX, true);
    ASSERT_TRUE(cab.units.addUnit(7, u, nullptr));
    cab.frames(2);
    cUnitGuiEx* child = u->child;
    u->kill();
    cab.frames(3);
    EXPECT_FALSE(onLine(cab.units, 16, child));
    EXPECT_TRUE(onLine(cab.units, 7, u));
    EXPECT_EQ(u->getBeFlag(), cUnit::BE_ACTIVE);
}

} // namespace
