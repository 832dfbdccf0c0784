// The game system's slice for the hardware links: the singleton, the
// random generator it reseeds and steps, the I/O unit it creates and takes
// down, and its property page.
#include "engine/collision/KxRandom.h"
#include "engine/core/KxPropertyList.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/shell/cQdSysSystem.h"

#include "IoRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compares the four state words x, y, z and w, so two generators match only when every word does,
// not merely the last output.
bool sameState(const KxRandom& a, const KxRandom& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

TEST(GameSystem, TheFirstInstanceIsTheSingletonAndReseedsFromTheClock) {
    plat::ManualClock clock(1000000000ull, 1767225600);
    plat::ScopedClock scoped(&clock);
    // A known seed other than the clock's value, so the match checked after construction must come
    // from the constructor's own reseeding.
    gRandom.setSeed(1);
    {
        cQdSysSystem sys;
        EXPECT_EQ(cQdSysSystem::getInstance(), &sys);
        EXPECT_NE(sys.mpData, nullptr);
        EXPECT_TRUE(sameState(gRandom, KxRandom(1767225600u)));
        // Taken after the first constructor has reseeded, so a second reseed or step by the next
        // instance would show up as a difference.
        const KxRandom before = gRandom;
        {
            cQdSysSystem second;
            EXPECT_EQ(cQdSysSystem::getInstance(), &sys);
            EXPECT_EQ(second.mpData, nullptr);
            EXPECT_TRUE(sameState(gRandom, before));
        }
        EXPECT_EQ(cQdSysSystem::getInstance(), &sys);   // the second one's end leaves it
    }
    EXPECT_EQ(cQdSysSystem::getInstance(), nullptr);
    // Another second, another sequence.
    clock.advanceMs(1000);
    // One second on, the wall clock reads 1767225601, and that number is the expected seed.
    cQdSysSystem later;
    EXPECT_TRUE(sameState(gRandom, KxRandom(1767225601u)));
    EXPECT_FALSE(sameState(gRandom, KxRandom(1767225600u)));
}

TEST(GameSystem, EachUpdateStepsTheGeneratorOnce) {
    cQdSysSystem sys;
    // Copied after the constructor, which reseeds gRandom; a copy taken earlier would start from
    // another state.
    KxRandom expect = gRandom;
    for (int i = 0; i < 5; ++i) {
        sys.update();
        expect.next();
        EXPECT_TRUE(sameState(gRandom, expect));
    }
    // The step as written out: t = x ^ (x << 15); w = w ^ (w >> 21) ^ t ^ (t >> 4).
    const KxRandom r = gRandom;
    const uint32_t t = r.x ^ (r.x << 15);
    const uint32_t w = r.w ^ (r.w >> 21) ^ t ^ (t >> 4);
    sys.stepRandom();
    EXPECT_EQ(gRandom.w, w);
    // The words shift down by one: x takes the old y, and only w is newly computed.
    EXPECT_EQ(gRandom.x, r.y);
}

TEST(GameSystem, TheIoUnitIsCreatedOnceOnLineOneAndTakenDownWithTheSystem) {
    iorig::NoLine none(1);
    // Declared outside the inner scope so that the manager outlives the system and its lines can
    // still be counted afterwards.
    sUnit units(32, 32);
    {
        cQdSysSystem sys;
        sys.createIo();
        ASSERT_NE(sys.mpIo, nullptr);
        cQdUnitIo* first = sys.mpIo;
        sys.createIo();
        EXPECT_EQ(sys.mpIo, first);
        EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(1)), 1u);
        EXPECT_EQ(first->getMoveLine(), 1u);
        iorig::frame(units);
        iorig::frame(units);
        EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(0)), 1u);   // its serial unit
    }
    // No frame runs between the system's end and these counts, so its destructor alone must have
    // emptied both lines.
    EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(1)), 0u);
    EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(0)), 0u);
}

TEST(GameSystem, ThePropertyPageListsEveryPageEvenWithoutUnits) {
    cQdSysSystem sys;
    KxPropertyList list;
    sys.createPropertyList(&list);
    std::vector<std::string> pages;
    KxPropertyNode* group = nullptr;
    // Follows the list's own order from getFirst() through mpNewer, so the comparison below checks
    // the order of the pages as well as their names.
    for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer) {
        if (n->mType == PT_PAGEBEGIN) pages.push_back(n->mName);
        if (n->mType == PT_GROUP && std::string(n->mName) == "データ") group = n;
    }
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->mFlags, 6);
    EXPECT_EQ(pages, (std::vector<std::string>{"バックアップ", "I/O", "センター", "サテライト１", "サテライト２", "サテライト３",
                                               "サテライト４"}));
    // With no units created, these queries must answer false rather than depend on a manager or
    // station being there.
    EXPECT_FALSE(sys.hasSatelliteManager(0));
    EXPECT_FALSE(sys.hasSatelliteManager(4));
    EXPECT_FALSE(sys.isStationTestRunning(0));
    EXPECT_FALSE(sys.isStationErrorBlocking(3));
}

} // namespace
