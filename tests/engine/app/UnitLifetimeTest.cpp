// How long a dead unit stays valid for the units that still point at it:
// until every line holding units has been walked once after the death.
#include "engine/app/sUnit.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

int gDeleted = 0;

// Moves like every placed unit: local matrix, then the world matrix through
// its parent.
class Placed : public uCoord {
public:
    ~Placed() override { ++gDeleted; }
    void move() override {
        updateLocalMatrix();
        updateWorldMatrix();
    }
};

struct Lifetime : ::testing::Test {
    std::unique_ptr<sUnit> units{new sUnit(8, 32)};
    void SetUp() override { gDeleted = 0; }
    void TearDown() override { units->reset(); }
};

TEST_F(Lifetime, ParentKilledUnderChildrenOnAPausedLineStaysValidUntilTheyMoved) {
    auto* parent = new Placed;
    parent->mPos = {0.0f, 5.0f, 0.0f, 0.0f};
    ASSERT_TRUE(units->addUnit(2, parent, nullptr));
    Placed* children[2] = {new Placed, new Placed};
    // One child before the parent's line, one after; the later one paused.
    ASSERT_TRUE(units->addUnit(1, children[0], nullptr));
    ASSERT_TRUE(units->addUnit(5, children[1], nullptr));
    for (Placed* c : children) c->mpParent = parent;
    units->update();
    EXPECT_FLOAT_EQ(children[1]->mWorldMatrix.m[3][1], 5.0f);

    units->getMoveLine(5)->setFlag(sUnit::MoveLine::FLAG_PAUSE, true);
    parent->kill();
    for (int frame = 0; frame < 6; ++frame) units->update();
    // The unpaused child has dropped it; the paused one still holds it,
    // so it is still there.
    EXPECT_EQ(children[0]->mpParent, nullptr);
    EXPECT_EQ(children[1]->mpParent, parent);
    EXPECT_EQ(gDeleted, 0);
    EXPECT_EQ(parent->getBeFlag(), uint32_t(cUnit::BE_DEAD));

    units->getMoveLine(5)->setFlag(sUnit::MoveLine::FLAG_PAUSE, false);
    units->update();   // the child reads the dead parent's state, then drops it
    EXPECT_EQ(children[1]->mpParent, nullptr);
    EXPECT_FLOAT_EQ(children[1]->mWorldMatrix.m[3][1], 0.0f);
    units->update();
    EXPECT_EQ(gDeleted, 1);
    EXPECT_EQ(units->getLineUnitCount(units->getMoveLine(2)), 0u);
}

TEST_F(Lifetime, WithNoLinePausedADeadUnitGoesOnItsSecondWalkAsBefore) {
    auto* a = new Placed;
    auto* b = new Placed;
    ASSERT_TRUE(units->addUnit(0, a, nullptr));
    ASSERT_TRUE(units->addUnit(3, b, nullptr));
    units->update();
    a->kill();
    units->update();
    EXPECT_EQ(a->getBeFlag(), uint32_t(cUnit::BE_DEAD));
    EXPECT_EQ(gDeleted, 0);
    units->update();
    EXPECT_EQ(gDeleted, 1);
}

TEST_F(Lifetime, AnEmptyPausedLineHoldsNothingBack) {
    auto* a = new Placed;
    ASSERT_TRUE(units->addUnit(4, a, nullptr));
    units->getMoveLine(6)->setFlag(sUnit::MoveLine::FLAG_PAUSE, true);
    units->update();
    a->kill();
    units->update();
    units->update();
    EXPECT_EQ(gDeleted, 1);
}

} // namespace
