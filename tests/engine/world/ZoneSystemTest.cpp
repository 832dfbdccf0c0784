// Zone layouts and the zone system: the layout's members through their
// property lists, the element setters, the contents lists, the grid cells,
// listener lists that a document may tangle, copies, and the query with its
// categories, priorities and equal-priority orders (golden_zone_sort.py).
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxVectorOps.h"
#include "engine/world/zone/cZoneLayout.h"
#include "engine/world/zone/nZoneShape.h"
#include "engine/world/zone/sZone.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using kxv::make;
using nZone::cContentsPool;
using nZone::cLayoutElement;

KxPropertyNode* propertyOf(KxPropertyList& list, const char* name) {
    KxPropertyNode* n = list.findByName(name);
    EXPECT_NE(n, nullptr) << name;
    return n;
}

// A contents list of the pool holding one colour effect whose intensity names it.
int32_t addList(cZoneLayout& layout, float tag, int32_t group = -1) {
    auto* list = new cContentsPool::cContentsList;
    list->mGroupID = group;
    auto* c = new cZCEffectColorIntensity;
    c->mIntensity = tag;
    list->mZoneContentsArray.add(c);
    return int32_t(layout.mContentsPool.mContentsListArray.add(list));
}

// An element covering a sphere, drawing from the layout's pool.
void placeSphere(cZoneLayout& layout, uint32_t i, const vector3& at, float r, int32_t priority, int32_t list) {
    cLayoutElement* e = layout.getElement(i);
    auto* s = new nZone::ShapeInfoSphere;
    s->mSphere = {{at.x, at.y, at.z}, r};
    e->mShape.setShapeInfo(s);
    e->mPriority = priority;
    e->mpContentsPool = &layout.mContentsPool;
    e->setContentsPoolID(list);
}

float tagAt(const sZone& z, const char* category, const vector3& p) {
    const auto* c = static_cast<const cZCEffectColorIntensity*>(z.findContents(category, &cZCEffectColorIntensity::DTI, p));
    return c ? c->mIntensity : -1.0f;
}

TEST(ZoneLayouts, ANewLayoutAndItsElementArray) {
    cZoneLayout layout;
    KxPropertyList list;
    layout.createPropertyList(&list);
    EXPECT_EQ(propertyOf(list, "mHandle")->getU32(), 0x7FFFFFFFu);
    EXPECT_STREQ(propertyOf(list, "mCategoryName")->getString(), "");
    KxPropertyNode* elements = propertyOf(list, "mLayoutElementArray");
    EXPECT_EQ(elements->getCount(), 0u);
    elements->setCount(3);
    layout.getElement(1)->mPriority = 9;
    elements->setCount(5);
    ASSERT_EQ(layout.getElementCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        const cLayoutElement* e = layout.getElement(i);
        EXPECT_EQ(e->mPriority, 512);
        EXPECT_TRUE(e->mIsEnable);
        ASSERT_NE(e->mShape.mpShapeInfo, nullptr);
        EXPECT_EQ(e->mShape.mpShapeInfo->getShapeType(), 0);
        EXPECT_EQ(e->getContentsCount(), 0u);
    }
    // The setter copies the persistent members and numbers the element.
    cLayoutElement source;
    source.mPriority = 700;
    source.mShape.setShapeInfo(new nZone::ShapeInfoPoint);
    elements->mIndex = 3;
    elements->setPointer(&source);
    EXPECT_EQ(layout.getElement(3)->mPriority, 700);
    EXPECT_EQ(layout.getElement(3)->mIndex, 3u);
    EXPECT_EQ(layout.getElement(3)->mShape.mpShapeInfo->getShapeType(), nZone::SHAPE_POINT);
    EXPECT_NE(layout.getElement(3)->mShape.mpShapeInfo, source.mShape.mpShapeInfo);   // a clone
}

TEST(ZoneLayouts, ContentsPoolIdAndGroupNumberSetters) {
    cLayoutElement loose;
    loose.setContentsPoolID(3);   // no pool: any value is stored
    EXPECT_EQ(loose.mContentsPoolID, 3);
    loose.setGroupNo(7);
    EXPECT_EQ(loose.GNo, 7);

    cZoneLayout layout;
    addList(layout, 1, -1);
    addList(layout, 2, 7);
    addList(layout, 3, 7);
    layout.resizeElements(1);
    cLayoutElement* e = layout.getElement(0);
    e->mpContentsPool = &layout.mContentsPool;
    e->setContentsPoolID(1);
    e->setContentsPoolID(3);    // past the two... three lists: ignored
    e->setContentsPoolID(-1);   // ignored with a pool
    EXPECT_EQ(e->mContentsPoolID, 1);
    e->setContentsPoolID(0);
    e->setGroupNo(7);
    EXPECT_EQ(e->GNo, 7);
    EXPECT_EQ(e->mContentsPoolID, 1);
    e->setGroupNo(42);   // no list of that group: both stay
    EXPECT_EQ(e->GNo, 7);
    EXPECT_EQ(e->mContentsPoolID, 1);
    EXPECT_EQ(e->getContentsCount(), 1u);
    EXPECT_EQ(e->getContents(1), nullptr);
}

TEST(ZoneLayouts, GridCellsReadMinusOneOutsideTheirCount) {
    nZone::Grid::Cell cell;
    KxPropertyList list;
    cell.createPropertyList(&list);
    KxPropertyNode* ids = propertyOf(list, "mLayoutIDList");
    ids->setCount(4);
    ASSERT_EQ(ids->getCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        ids->mIndex = i;
        EXPECT_EQ(int32_t(ids->getU32()), -1);
    }
    ids->mIndex = 2;
    ids->setU32(9);
    EXPECT_EQ(cell.get(2), 9);
    // A document may index past the count: nothing is read or written there.
    ids->mIndex = 7;
    ids->setU32(5);
    EXPECT_EQ(int32_t(ids->getU32()), -1);
    ids->setCount(0);
    EXPECT_EQ(cell.mLayoutIDCount, 0u);
}

TEST(ZoneLayouts, TangledListenerLinksEndTheirWalk) {
    cZoneLayout::cListener a, b, c;
    cZoneLayout::cListenerList list;
    list.mpTop = &a;
    list.mpBottom = &c;
    a.mpNext = &b;
    b.mpPrev = &a;
    b.mpNext = &c;
    c.mpPrev = &b;
    c.mpNext = &a;   // a cycle a document can write
    list.clear();
    EXPECT_EQ(list.mpTop, nullptr);
    EXPECT_EQ(list.mpBottom, nullptr);
    // Only listeners may be linked: another object named there reads as null.
    KxPropertyList props;
    list.createPropertyList(&props);
    cZoneContents notAListener;
    propertyOf(props, "mpTop")->setPointer(&notAListener);
    EXPECT_EQ(list.mpTop, nullptr);
    propertyOf(props, "mpTop")->setPointer(&b);
    EXPECT_EQ(list.mpTop, &b);
    list.mpTop = nullptr;
}

TEST(ZoneLayouts, CopiesByPropertyAndBetweenElements) {
    cZCEffectColorIntensity from, to;
    from.mName = "Other";
    from.mColor[1] = 7;
    from.mIntensityBlend = 0.25f;
    to.copyFrom(&from);
    EXPECT_STREQ(to.mName.c_str(), "Other");
    EXPECT_STREQ(to.mCategoryName.c_str(), "Effect");
    EXPECT_EQ(to.mColor[1], 7);
    EXPECT_EQ(to.mIntensityBlend, 0.25f);

    // Linked listeners that refer to each other: the copy ends.
    cZoneLayout::cListener x, y, copy;
    x.mpNext = &y;
    y.mpNext = &x;
    copyObjectProperties(&copy, &x);

    cZoneLayout layout;
    const int32_t one = addList(layout, 1), two = addList(layout, 2);
    layout.resizeElements(2);
    placeSphere(layout, 0, make(0, 0, 0), 1, 512, one);
    placeSphere(layout, 1, make(5, 0, 0), 2, 600, two);
    cLayoutElement* target = layout.getElement(0);
    target->copyFrom(layout.getElement(1));
    EXPECT_EQ(target->mPriority, 600);
    ASSERT_EQ(target->getContentsCount(), 1u);
    EXPECT_EQ(static_cast<cZCEffectColorIntensity*>(target->getContents(0))->mIntensity, 2.0f);
    EXPECT_NE(target->getContents(0), layout.getElement(1)->getContents(0));
    // The same list on both sides is left as it is.
    cZoneContents* kept = target->getContents(0);
    layout.getElement(1)->setContentsPoolID(one);
    target->copyFrom(layout.getElement(1));
    EXPECT_EQ(target->getContents(0), kept);
}

TEST(ZoneSystem, TheQueryByCategoryPriorityAndClass) {
    EXPECT_EQ(sZone::get(), nullptr);
    sZone zone;
    EXPECT_EQ(sZone::get(), &zone);
    EXPECT_EQ(tagAt(zone, "Effect", make(0, 0, 0)), -1.0f);   // no layouts

    auto* effect = new cZoneLayout;
    effect->mCategoryName = "Effect";
    const int32_t low = addList(*effect, 1), high = addList(*effect, 2), off = addList(*effect, 3);
    auto* noColour = new cContentsPool::cContentsList;
    noColour->mZoneContentsArray.add(new cZoneContents);
    const int32_t empty = int32_t(effect->mContentsPool.mContentsListArray.add(noColour));
    effect->resizeElements(4);
    placeSphere(*effect, 0, make(0, 0, 0), 10, 512, low);
    placeSphere(*effect, 1, make(5, 0, 0), 4, 600, high);
    placeSphere(*effect, 2, make(0, 0, 0), 10, 900, off);
    effect->getElement(2)->mIsEnable = false;   // never a candidate
    placeSphere(*effect, 3, make(-8, 0, 0), 1, 950, empty);
    auto* second = new cZoneLayout;
    second->mCategoryName = "Effect";
    second->resizeElements(1);
    placeSphere(*second, 0, make(100, 0, 0), 5, 512, addList(*second, 9));
    zone.mZoneLayoutArray.add(effect);
    zone.mZoneLayoutArray.add(second);

    const struct {
        const char* category;
        vector3 at;
        float tag;
    } rows[] = {
        {"Effect", make(0, 0, 0), 1},      // only the low one holds it
        {"Effect", make(5, 0, 0), 2},      // both: the higher wins
        {"Effect", make(-8, 0, 0), -1},    // the best holds no colour effect: null, not the lower one
        {"Effect", make(100, 0, 0), -1},   // only the second layout: never examined
        {"effect", make(0, 0, 0), -1},     // the case matters
        {"", make(0, 0, 0), -1},
    };
    for (const auto& r : rows) EXPECT_EQ(tagAt(zone, r.category, r.at), r.tag) << r.category << " " << r.at.x;
    // The exact class: the contents' base class finds nothing.
    EXPECT_EQ(zone.findContents("Effect", &cZoneCategoryEffect::DTI, make(0, 0, 0)), nullptr);
    EXPECT_EQ(zone.findContents("Effect", &cZoneContents::DTI, make(0, 0, 0)), nullptr);

    // The world shift moves the zones with it.
    const vector3 by = make(10, 0, 0);
    zone.notify(reinterpret_cast<uintptr_t>(&by), 0);
    EXPECT_EQ(tagAt(zone, "Effect", make(15, 0, 0)), 2.0f);
    EXPECT_EQ(tagAt(zone, "Effect", make(5, 0, 0)), 1.0f);
    zone.reset();
    EXPECT_EQ(zone.mZoneLayoutArray.mLength, 0u);
    EXPECT_EQ(tagAt(zone, "Effect", make(15, 0, 0)), -1.0f);
}

// Equal priorities: the order the script's shell sort leaves decides.
TEST(ZoneSystem, EqualPrioritiesFollowTheSortsOrder) {
    const struct {
        uint32_t n;
        const char* order;
    } rows[] = {{1, "a"}, {2, "ba"}, {3, "cba"}, {4, "badc"}, {5, "abcde"}, {6, "cbafed"}, {7, "acbdfeg"}, {8, "fehgbadc"}};
    for (const auto& r : rows) {
        sZone zone;
        auto* layout = new cZoneLayout;
        layout->mCategoryName = "Effect";
        layout->resizeElements(r.n);
        for (uint32_t i = 0; i < r.n; ++i) placeSphere(*layout, i, make(0, 0, 0), 1, 512, addList(*layout, float(i)));
        zone.mZoneLayoutArray.add(layout);
        EXPECT_EQ(tagAt(zone, "Effect", make(0, 0, 0)), float(r.order[0] - 'a')) << r.n;
    }
}

TEST(ZoneSystem, AnObjectOwnedTwiceIsFreedOnce) {
    auto* zone = new sZone;
    auto* layout = new cZoneLayout;
    layout->resizeElements(2);
    auto* shared = new nZone::ShapeInfoSphere;
    delete layout->getElement(0)->mShape.mpShapeInfo;
    layout->getElement(0)->mShape.mpShapeInfo = shared;   // as a document can name it
    delete layout->getElement(1)->mShape.mpShapeInfo;
    layout->getElement(1)->mShape.mpShapeInfo = shared;
    auto* extension = new cZoneContents;
    layout->getElement(0)->mpExtendObj = extension;
    layout->getElement(1)->mContents.add(extension);
    zone->mZoneLayoutArray.add(layout);
    zone->mZoneLayoutArray.add(layout);   // the same layout twice
    delete zone;                          // under the sanitizers a second free would stop here
    EXPECT_EQ(sZone::get(), nullptr);
}

// Particle passes ask from several job threads at once while the update
// thread only reads: every thread gets the answers one thread gets.
TEST(ZoneThreads, QueriesFromManyThreadsAgree) {
    sZone zone;
    auto* layout = new cZoneLayout;
    layout->mCategoryName = "Effect";
    layout->resizeElements(64);
    for (uint32_t i = 0; i < 64; ++i)
        placeSphere(*layout, i, make(float(i % 8) * 30.0f, 0, float(i / 8) * 30.0f), 25.0f, int32_t(i * 37 % 100),
                    addList(*layout, float(i)));
    zone.mZoneLayoutArray.add(layout);
    std::vector<vector3> points;
    for (int i = 0; i < 400; ++i) points.push_back(make(float(i % 20) * 12.0f, 0, float(i / 20) * 12.0f));
    std::vector<float> want;
    for (const vector3& p : points) want.push_back(tagAt(zone, "Effect", p));
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round)
                for (size_t i = 0; i < points.size(); ++i) wrong[size_t(t)] += tagAt(zone, "Effect", points[i]) != want[i];
        });
    for (int round = 0; round < 5; ++round)   // the update thread reads too
        for (size_t i = 0; i < points.size(); ++i) EXPECT_EQ(tagAt(zone, "Effect", points[i]), want[i]);
    for (std::thread& th : threads) th.join();
    for (int w : wrong) EXPECT_EQ(w, 0);
}

} // namespace
