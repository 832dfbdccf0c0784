// The grass effect base: the animation resource it holds (references,
// bindings, priority), its properties, and the frame step of its animation.
#include "engine/core/KxPropertyList.h"
#include "engine/environment/rGrassWind.h"
#include "engine/environment/uGrassWind.h"

#include <gtest/gtest.h>

namespace {

class GefUnit : public uGrassEffect {
    KX_DECLARE_CLASS(GefUnit, uGrassEffect)
public:
    explicit GefUnit(uint32_t priority = 100) : uGrassEffect(priority) {}
    void createPropertyList(KxPropertyList* list) override {
        uGrassEffect::createPropertyList(list);
        list->addField(this, PT_F32, "mAmplification", &mAmplification);
        if (mLate) list->addField(this, PT_F32, "mLate", &mLateValue);
    }
    void move() override { updateAnimation(); }
    float mAmplification = -1.0f;
    bool mLate = false;
    float mLateValue = -1.0f;
};

} // namespace

KX_IMPLEMENT_CLASS(GefUnit, uGrassEffect)

namespace {

using Set = rGrassWind::cParamSet;

// "mAmplification" and "mLate" from 0 at frame 0 to 1 at frame 10, ranges 0..2.
rGrassWind* gefWind(uint32_t priority, bool death = false) {
    auto* r = new rGrassWind;
    r->mPriority = priority;
    r->mMaxFrame = 10;
    r->mAutoDeath = death;
    const uint32_t keys[] = {Set::makeKey(0, 0), Set::makeKey(10, 65535)};
    for (const char* name : {"mAmplification", "mLate"}) {
        auto* s = new Set(name);
        s->mMax = 2.0f;
        s->setKeys(keys, 2);
        r->addParamSet(s);
    }
    return r;
}

TEST(GrassEffect, TheResourceIsHeldOnceBindsAndGivesItsPriority) {
    rGrassWind* r = gefWind(5);
    {
        GefUnit u;
        EXPECT_EQ(u.getPriority(), 100u);
        u.setResource(r);
        EXPECT_EQ(r->getRefCount(), 2);
        EXPECT_EQ(u.getPriority(), 5u);
        EXPECT_EQ(u.getAnimator().mBindingNum, 1u);
        // The same resource again stays alive and is bound again.
        u.setResource(r);
        EXPECT_EQ(r->getRefCount(), 2);
        EXPECT_EQ(u.getAnimator().mBindingNum, 1u);
        // The priority property overrides the resource's.
        KxPropertyList list;
        u.createPropertyList(&list);
        KxPropertyNode* p = list.findByTypeAndName(PT_U32, "Priority");
        ASSERT_NE(p, nullptr);
        p->setU32(9);
        EXPECT_EQ(u.Priority, 9u);
        // Null lets go and keeps the priority.
        u.setResource(nullptr);
        EXPECT_EQ(r->getRefCount(), 1);
        EXPECT_EQ(u.getResource(), nullptr);
        EXPECT_EQ(u.getPriority(), 9u);
        u.setResource(r);
    }
    // The unit's end drops its reference.
    EXPECT_EQ(r->getRefCount(), 1);
    r->release();
}

TEST(GrassEffect, TheResourcePropertyTakesOnlyAGrassWindAnimation) {
    rGrassWind* r = gefWind(3);
    GefUnit u;
    KxPropertyList list;
    u.createPropertyList(&list);
    KxPropertyNode* res = list.findByName("mpResource");
    ASSERT_NE(res, nullptr);
    res->setPointer(r);
    EXPECT_EQ(u.getResource(), r);
    EXPECT_EQ(res->getObject(), r);
    Set notAResource("x");
    res->setPointer(&notAResource);
    EXPECT_EQ(u.getResource(), r);
    res->setPointer(nullptr);
    EXPECT_EQ(u.getResource(), nullptr);
    EXPECT_EQ(r->getRefCount(), 1);
    r->release();
}

TEST(GrassEffect, TheAnimationStepsWithTheMovesAndStartBindsAgain) {
    rGrassWind* r = gefWind(0, true);
    GefUnit u;
    u.setResource(r);
    u.mLate = true;   // a property the unit lists only once configured
    EXPECT_EQ(u.getAnimator().mBindingNum, 1u);
    u.start();
    EXPECT_EQ(u.getAnimator().mBindingNum, 2u);
    for (int i = 0; i < 5; ++i) u.move();
    EXPECT_NEAR(u.mAmplification, 1.0f, 1e-4);   // frame 5 of 10, range 0..2
    EXPECT_NEAR(u.mLateValue, 1.0f, 1e-4);
    for (int i = 0; i < 5; ++i) u.move();
    EXPECT_NEAR(u.mAmplification, 2.0f, 1e-4);
    EXPECT_EQ(u.getBeFlag(), cUnit::BE_NEW);   // at its last frame it holds
    r->mMaxFrame = 9;                          // one frame past the end now
    u.move();
    EXPECT_EQ(u.getBeFlag(), cUnit::BE_KILL);
    u.setResource(nullptr);
    r->release();
}

TEST(GrassEffect, WithoutAResourceNothingMovesOrEnds) {
    GefUnit u;
    u.start();
    for (int i = 0; i < 50; ++i) u.move();
    EXPECT_EQ(u.mAmplification, -1.0f);
    EXPECT_EQ(u.getBeFlag(), cUnit::BE_NEW);
    EXPECT_EQ(u.getAnimator().mBindingNum, 0u);
    // The base is no unit of its own.
    EXPECT_EQ(uGrassEffect::DTI.newInstance(), nullptr);
}

} // namespace
