/*
 * Runs an sUnit manager through its move, sync, moveAfter and draw passes and checks what happens
 * to the units in its lines. Most tests use Probe units, which append a line to the shared gLog on
 * each call, and compare that text with the expected order. The Manager fixture builds the main
 * system, the sync points and the manager; its frame() updates the main system first and then runs
 * the three passes, while draw is called apart. DrawFixture adds a draw context. ParallelLines
 * repeats its tests with 1 and 16 threads and relies on per-unit counters, because the order of
 * calls is not fixed there.
 */
#include "engine/app/sMain.h"
#include "engine/app/sSyncPoint.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/scene/sPrimitive.h"
#include "platform/base/Sync.h"
#include "platform/base/System.h"
#include "platform/base/TestClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- a unit that reports what the passes do to it ----

struct Log {
    // Held while lines is changed in add and clear, since units of a parallel line may log from
    // several job threads at once.
    std::mutex m;
    std::vector<std::string> lines;
    // Read without the lock, so change it only while no pass is running.
    bool quiet = false;
    void add(const std::string& s) {
        if (quiet) return;
        std::lock_guard<std::mutex> l(m);
        lines.push_back(s);
    }
    void clear() {
        std::lock_guard<std::mutex> l(m);
        lines.clear();
    }
};
Log gLog;

// A unit whose hooks let a test act from inside a pass. Each override first counts and logs the
// call and then runs its hook, so a hook that kills or adds units does so after its own call has
// been logged.
class Probe : public cUnit {
public:
    explicit Probe(std::string n) : name(std::move(n)), command(commandSlot()) {}
    // Items name commands by their offset in the frame's command block: each
    // probe records one of its own there.
    static uint8_t* commandBlock() {
        // Room for 65536 slots of 16 bytes, shared by the probes of all tests. A draw context must
        // use this block as its command base for the offsets to lead back to a probe's slot.
        alignas(16) static uint8_t block[16 * 65536];
        return block;
    }
    static const void* commandSlot() {
        static std::atomic<uint32_t> next{1};
        // The result runs from slot 1 to 65535, so slot 0 is not handed out and the last slot
        // still fits the block. The first probe gets 1 % 65535 + 1 = slot 2, at byte 32. Slots
        // repeat only after 65535 probes, so the probes of one test can be told apart by address.
        return commandBlock() + 16 * (next.fetch_add(1) % 65535 + 1);
    }
    // Logs the state, line and first group word as they are at deletion. The expected texts with
    // line=127 and group=0 thus prove that the manager unlinked the unit before deleting it.
    ~Probe() override {
        gLog.add("delete " + name + " state=" + std::to_string(getBeFlag()) + " line=" +
                 std::to_string(getMoveLine()) + " group=" + std::to_string(mUnitGroup[0]));
    }
    void start() override {
        ++starts;
        gLog.add("start " + name);
        if (onStart) onStart(this);
    }
    void move() override {
        ++moves;
        gLog.add("move " + name);
        if (onMove) onMove(this);
    }
    void sync() override {
        ++syncs;
        gLog.add("sync " + name);
    }
    void moveAfter() override {
        ++afters;
        gLog.add("after " + name);
        if (onAfter) onAfter(this);
    }
    // The hook runs before the item is added, so a sort bias or key it sets on the context applies
    // to this probe's own item.
    void draw(cDraw* context) override {
        ++draws;
        gLog.add("draw " + name);
        if (onDraw) onDraw(this, context);
        context->addItem(command);
    }
    // Gives each group word a different value, 0x100, 0x101 and so on for a default of 0x100, so a
    // word written to the wrong place shows up.
    uint32_t getDefaultGroupMask(uint32_t word) override { return defaultGroups + word; }

    std::string name;
    const void* command;
    // Atomic because units of a parallel line are called from job threads.
    std::atomic<int> starts{0}, moves{0}, syncs{0}, afters{0}, draws{0};
    uint32_t defaultGroups = 0;
    // Hooks often capture locals of the test by reference, so the passes that run them must stay
    // inside the test body.
    std::function<void(Probe*)> onStart, onMove, onAfter;
    std::function<void(Probe*, cDraw*)> onDraw;
};

// Matches whole log lines, for tests where other units log in the same frame and the full list
// does not matter.
bool contains(const std::vector<std::string>& v, const std::string& s) {
    for (const std::string& x : v)
        if (x == s) return true;
    return false;
}

// ---- the manager with a real main system and sync points ----

struct Manager : testing::Test {
    static constexpr uint32_t kLines = 32;

    // Declared before scopedClock, which takes its address. With a hand-driven clock the delta
    // time of a frame does not depend on how fast the test runs.
    plat::ManualClock clock;
    plat::ScopedClock scopedClock{&clock};
    std::unique_ptr<sMain> main;
    std::unique_ptr<sSyncPoint> syncPoints;
    std::unique_ptr<sUnit> units;

    // Sets the processor count before the main system is created. The manager comes last, and
    // TearDown takes the three down in the opposite order.
    void build(uint32_t processors) {
        plat::setProcessorCountForTest(processors);
        main.reset(new sMain);
        ASSERT_NE(main, nullptr);
        main->setFrameWait(true);
        syncPoints.reset(new sSyncPoint);
        ASSERT_TRUE(syncPoints->setup(0x6000));
        units.reset(new sUnit(kLines, 32));
        // Makes every line serial, so the log order follows from line order alone. Tests of
        // parallel lines raise the flag again on the lines they need.
        for (uint32_t i = 0; i < kLines; ++i) units->getMoveLine(i)->setFlag(sUnit::MoveLine::FLAG_PARALLEL, false);
    }
    void SetUp() override {
        gLog.clear();
        gLog.quiet = false;
        build(1);
    }
    void TearDown() override {
        // Deletes the units still in a line while the main system and sync points exist. Tests
        // therefore delete only probes that are in no line. The null check covers a build that
        // stopped early at a failed assertion.
        if (units) units->reset();
        units.reset();
        syncPoints.reset();
        main.reset();
        plat::setProcessorCountForTest(0);
        gLog.quiet = false;
    }

    // The main system goes first because the move pass multiplies its delta time by each line's
    // own.
    void frame() {
        main->update();
        units->update();
        units->sync();
        units->moveAfter();
    }
    // Hands the probe to the manager, which deletes it after its death or on reset; the returned
    // pointer is dangling from then on. The null mask asks for the unit's default groups. EXPECT
    // is used because ASSERT cannot return from a function with a result.
    Probe* add(uint32_t line, const char* name) {
        auto* p = new Probe(name);
        EXPECT_TRUE(units->addUnit(line, p, nullptr));
        return p;
    }
    // Empties the log as it reads it, so each call covers just the time since the last one. It
    // takes no lock, so call it between passes.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        std::swap(out, gLog.lines);
        return out;
    }
};

using Lines = std::vector<std::string>;

// ---- life states across the passes ----

TEST_F(Manager, NewUnitStartsMovesSyncsAndMovesAfterInItsFirstFrame) {
    Probe* a = add(3, "a");
    // Adding a unit runs none of its methods; start waits for the first pass that reaches the
    // unit.
    EXPECT_EQ(a->getBeFlag(), cUnit::BE_NEW);
    EXPECT_EQ(a->getMoveLine(), 3u);
    frame();
    EXPECT_EQ(a->getBeFlag(), cUnit::BE_ACTIVE);
    EXPECT_EQ(take(), (Lines{"start a", "move a", "sync a", "after a"}));
    frame();
    EXPECT_EQ(take(), (Lines{"move a", "sync a", "after a"}));
    EXPECT_EQ(a->starts, 1);
}

TEST_F(Manager, UnitKilledAfterItsMovePassIsDeadNextFrameAndDeletedTheFrameAfter) {
    Probe* a = add(4, "a");
    // moveAfter is the last pass of the frame, so the request is first noticed by the move pass of
    // the next one.
    a->onAfter = [](Probe* p) { p->kill(); };
    frame();
    EXPECT_EQ(a->getBeFlag(), cUnit::BE_KILL);
    take();
    frame();   // marked dead; nothing else runs
    EXPECT_EQ(a->getBeFlag(), cUnit::BE_DEAD);
    EXPECT_EQ(take(), Lines{});
    // A dead unit still counts in its line for this frame, which leaves units that point at it one
    // more frame to let go.
    EXPECT_EQ(units->getLineUnitCount(units->getMoveLine(4)), 1u);
    frame();   // taken out of its line and groups, then deleted
    EXPECT_EQ(take(), (Lines{"delete a state=0 line=127 group=0"}));
    EXPECT_EQ(units->getLineUnitCount(units->getMoveLine(4)), 0u);
}

TEST_F(Manager, UnitKilledBeforeItsLinesMovePassIsDeadInThatPass) {
    Probe* killer = add(1, "killer");
    add(5, "sibling");   // before the victim in its line
    Probe* victim = add(5, "victim");
    frame();
    take();
    killer->onMove = [victim](Probe*) { victim->kill(); };
    frame();
    EXPECT_EQ(victim->getBeFlag(), cUnit::BE_DEAD);
    EXPECT_EQ(take(), (Lines{"move killer", "move sibling", "sync killer", "sync sibling", "after killer",
                             "after sibling"}));
    // The hook still holds the victim, which the next frame deletes, so it is dropped first.
    killer->onMove = nullptr;
    frame();
    EXPECT_TRUE(contains(take(), "delete victim state=0 line=127 group=0"));
}

TEST_F(Manager, UnitKilledInItsOwnMoveGetsNoSyncOrMoveAfter) {
    Probe* a = add(2, "a");
    Probe* b = add(2, "b");
    frame();
    take();
    // The move that asks for the kill is still logged, and the walk has then passed the unit, so
    // it stays in BE_KILL until the next frame. The later passes skip it in that state. The second
    // request, from b, changes nothing.
    a->onMove = [](Probe* p) { p->kill(); };
    b->onMove = [a](Probe*) { a->kill(); };   // already requested: stays so
    frame();
    EXPECT_EQ(take(), (Lines{"move a", "move b", "sync b", "after b"}));
    EXPECT_EQ(a->getBeFlag(), cUnit::BE_KILL);
}

TEST_F(Manager, StartThatKillsTheUnitSkipsItsMove) {
    Probe* a = add(0, "a");
    // The state has to be looked at again between start and move, or a unit that gives up in start
    // would still move once.
    a->onStart = [](Probe* p) { p->kill(); };
    frame();
    EXPECT_EQ(take(), (Lines{"start a"}));
}

// ---- order of lines and passes ----

void* markPoint(uint32_t v) {
    // The queued argument comes back as v, so the log shows which sync point ran the callback.
    gLog.add("point " + std::to_string(v));
    return nullptr;
}

TEST_F(Manager, LinesRunInAscendingOrderAndPassesAreSeparate) {
    // Added out of line order; line 3 holds two units.
    add(7, "7");
    add(3, "3a");
    add(0, "0");
    add(3, "3b");
    for (uint32_t p : {SP_BEFORE_MOVE, SP_BEFORE_SYNC, SP_BEFORE_MOVEAFTER})
        syncPoints->queue(p, &markPoint, p);
    frame();
    // Each point comes before the first unit of its pass, and a pass covers every line before the
    // next pass begins. Units sharing a line keep the order in which they were added.
    EXPECT_EQ(take(), (Lines{"point 1", "start 0", "move 0", "start 3a", "move 3a", "start 3b", "move 3b",
                             "start 7", "move 7", "point 2", "sync 0", "sync 3a", "sync 3b", "sync 7", "point 3",
                             "after 0", "after 3a", "after 3b", "after 7"}));
}

TEST_F(Manager, ParallelLineQueuesItsMovesAfterHandlingEveryUnit) {
    units->getMoveLine(3)->setFlag(sUnit::MoveLine::FLAG_PARALLEL, true);
    add(2, "2");
    add(3, "3a");
    add(3, "3b");
    add(4, "4");
    frame();
    EXPECT_EQ(take(), (Lines{"start 2", "move 2", "start 3a", "start 3b", "move 3a", "move 3b", "start 4", "move 4",
                             "sync 2", "sync 3a", "sync 3b", "sync 4", "after 2", "after 3a", "after 3b",
                             "after 4"}));
}

TEST_F(Manager, UnitDeltaTimeIsLineSpeedTimesMainDeltaTime) {
    main->mGlobalSpeed = 0.5f;
    units->getMoveLine(6)->mDeltaTime = 3.0f;
    Probe* a = add(6, "a");
    float seen = 0.0f;
    a->onMove = [&seen](Probe* p) { seen = p->mDeltaTime; };
    frame();
    EXPECT_FLOAT_EQ(main->mDeltaTime, 0.5f);
    EXPECT_FLOAT_EQ(seen, 1.5f);
    // A unit first started by the sync pass moves with its line's delta time too.
    Probe* late = new Probe("late");
    float lateSeen = 0.0f;
    late->onMove = [&lateSeen](Probe* p) { lateSeen = p->mDeltaTime; };
    // The passes are called one by one so that the unit can be added after the move pass and
    // before sync.
    main->update();
    units->update();
    ASSERT_TRUE(units->addUnit(6, late, nullptr));
    units->sync();
    EXPECT_FLOAT_EQ(lateSeen, 1.5f);
}

// ---- units added during a frame ----

TEST_F(Manager, UnitAddedBeforeTheSyncPassIsStartedMovedAndSyncedByIt) {
    add(1, "old");
    frame();
    take();
    main->update();
    units->update();
    Probe* late = new Probe("late");
    ASSERT_TRUE(units->addUnit(1, late, nullptr));
    units->sync();
    units->moveAfter();
    // The late unit catches up in a single turn of the sync pass: start, move and sync follow each
    // other, after "old" has had its sync. From the next frame on it takes part in each pass like
    // the others.
    EXPECT_EQ(take(), (Lines{"move old", "sync old", "start late", "move late", "sync late", "after old",
                             "after late"}));
    frame();
    EXPECT_EQ(take(), (Lines{"move old", "move late", "sync old", "sync late", "after old", "after late"}));
}

// The move pass does not go on to a unit appended while the last one of the line moves. The sync
// pass then finds the child still new and gives it start, move and sync in one turn.
TEST_F(Manager, UnitAppendedByTheLastUnitsMoveIsFirstReachedBySync) {
    Probe* last = add(2, "last");
    frame();
    take();
    sUnit* manager = units.get();
    last->onMove = [manager](Probe* p) {
        p->onMove = nullptr;
        EXPECT_TRUE(manager->addUnit(2, new Probe("child"), nullptr));
    };
    frame();
    EXPECT_EQ(take(), (Lines{"move last", "sync last", "start child", "move child", "sync child", "after last",
                             "after child"}));
}

TEST_F(Manager, UnitAddedBeforeTheMoveAfterPassIsStartedMovedAndSyncedByIt) {
    main->update();
    units->update();
    units->sync();
    // Both earlier passes are over, so moveAfter has to make up for start, move and sync before
    // its own call. No pass sees a unit that has not been started.
    add(9, "late");
    units->moveAfter();
    EXPECT_EQ(take(), (Lines{"start late", "move late", "sync late", "after late"}));
}

// ---- pauses ----

TEST_F(Manager, PausedLineKeepsItsUnitsUntilThePauseEnds) {
    sUnit::MoveLine* line = units->getMoveLine(8);
    line->setFlag(sUnit::MoveLine::FLAG_PAUSE, true);
    Probe* a = add(8, "a");
    Probe* b = add(9, "b");
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(a->getBeFlag(), cUnit::BE_NEW);
    EXPECT_EQ(a->starts + a->moves + a->syncs + a->afters, 0);
    EXPECT_EQ(b->moves, 3);
    // The request is recorded at once, but marking dead and deleting are done by the walk of the
    // line, which a pause leaves out. After the pause the usual two frames are needed.
    a->kill();
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(a->getBeFlag(), cUnit::BE_KILL);   // never freed while paused
    take();
    line->setFlag(sUnit::MoveLine::FLAG_PAUSE, false);
    frame();
    EXPECT_EQ(a->getBeFlag(), cUnit::BE_DEAD);
    frame();
    EXPECT_TRUE(contains(take(), "delete a state=0 line=127 group=0"));
}

TEST_F(Manager, MainPauseStopsEveryPassAndSkipRunsExactlyOne) {
    Probe* a = add(0, "a");
    frame();
    take();
    main->mPause = true;
    frame();
    EXPECT_EQ(take(), Lines{});
    // The sync points are still entered while paused.
    for (uint32_t p : {SP_BEFORE_MOVE, SP_BEFORE_SYNC, SP_BEFORE_MOVEAFTER})
        syncPoints->queue(p, &markPoint, p);
    frame();
    EXPECT_EQ(take(), (Lines{"point 1", "point 2", "point 3"}));

    KxPropertyList menu;
    main->createSysMenu(&menu);
    KxPropertyNode* skip = menu.findByName("Skip");
    ASSERT_NE(skip, nullptr);
    // Firing the menu entry lets one frame through although mPause stays set. The two frames after
    // it show that the skip is used up.
    skip->fireEvent();
    const int before = a->moves;
    frame();
    EXPECT_EQ(take(), (Lines{"move a", "sync a", "after a"}));
    frame();
    frame();
    EXPECT_EQ(take(), Lines{});
    EXPECT_EQ(a->moves, before + 1);
    // The draw pass is not paused.
    a->mDrawMode = 1;
    cDraw::CommandItem items[8];
    cDraw context;
    context.begin(items, 8);
    units->draw(&context);
    EXPECT_EQ(a->draws, 1);
}

// ---- adding and removing ----

TEST_F(Manager, RemoveUnitOnAUnitInNoLineFailsAndChangesNothing) {
    Probe loose("loose");
    // A marker that must survive, since a refused removal may not clear the group words as a
    // successful one does.
    loose.mUnitGroup[0] = 0x55;
    const uint32_t flags = loose.mUnitFlags;
    EXPECT_FALSE(units->removeUnit(&loose));
    EXPECT_FALSE(units->removeUnit(nullptr));
    EXPECT_FALSE(units->addUnit(0, nullptr, nullptr));
    EXPECT_EQ(loose.mUnitFlags, flags);
    EXPECT_EQ(loose.mUnitGroup[0], 0x55u);
    EXPECT_EQ(loose.getNextUnit(), nullptr);
}

TEST_F(Manager, RemoveUnitUnlinksWithoutDeleting) {
    Probe* a = add(5, "a");
    Probe* b = add(5, "b");
    Probe* c = add(5, "c");
    // Removing the middle, then the first, then the last unit goes through each way of relinking
    // neighbours and the line's own first and last pointers.
    ASSERT_TRUE(units->removeUnit(b));   // middle
    EXPECT_EQ(units->getLineUnit(units->getMoveLine(5), 0), a);
    EXPECT_EQ(units->getLineUnit(units->getMoveLine(5), 1), c);
    EXPECT_EQ(units->getLineUnit(units->getMoveLine(5), 2), nullptr);
    EXPECT_EQ(b->getMoveLine(), cUnit::kNoLine);
    EXPECT_EQ(b->getNextUnit(), nullptr);
    EXPECT_EQ(b->getPrevUnit(), nullptr);
    EXPECT_FALSE(units->removeUnit(b));   // once only
    ASSERT_TRUE(units->removeUnit(a));    // first
    ASSERT_TRUE(units->removeUnit(c));    // last
    EXPECT_EQ(units->getLineUnitCount(units->getMoveLine(5)), 0u);
    EXPECT_EQ(units->getMoveLine(5)->getFirst(), nullptr);
    EXPECT_EQ(units->getMoveLine(5)->getLast(), nullptr);
    EXPECT_EQ(take(), Lines{});   // nothing deleted
    // Reusable after removal: re-added at the end of another line.
    ASSERT_TRUE(units->addUnit(6, b, nullptr));
    ASSERT_TRUE(units->addUnit(6, a, nullptr));
    EXPECT_EQ(units->getLineUnit(units->getMoveLine(6), 1), a);
    delete c;
}

TEST_F(Manager, AddUnitRefusesALinkedUnitAndLinesOutOfUse) {
    Probe* a = add(1, "a");
    Probe* b = add(1, "b");
    // a has no previous unit and b has no next one, so neither link alone tells whether a unit is
    // in a line.
    EXPECT_FALSE(units->addUnit(1, a, nullptr));   // first of its line
    EXPECT_FALSE(units->addUnit(2, b, nullptr));   // last of its line
    EXPECT_EQ(units->getLineUnitCount(units->getMoveLine(1)), 2u);
    EXPECT_EQ(units->getLineUnitCount(units->getMoveLine(2)), 0u);
    auto* c = new Probe("c");
    EXPECT_FALSE(units->addUnit(kLines, c, nullptr));   // beyond the lines in use
    // 32 lines are in use, so both 32 and 200 are refused. A refused unit stays with the caller,
    // which is why c is deleted here.
    EXPECT_FALSE(units->addUnit(200, c, nullptr));
    EXPECT_EQ(c->getMoveLine(), cUnit::kNoLine);
    delete c;
}

TEST_F(Manager, LineBitsWrittenThroughThePropertyListDoNotCorruptTheLines) {
    Probe* a = add(3, "a");
    Probe* b = add(3, "b");
    KxPropertyList list;
    b->createPropertyList(&list);
    list.findByName("mMoveLine")->setU32(7);
    EXPECT_FALSE(units->removeUnit(b));   // not linked where its bits say
    EXPECT_EQ(units->getLineUnitCount(units->getMoveLine(3)), 2u);
    EXPECT_EQ(units->getLineUnitCount(units->getMoveLine(7)), 0u);
    frame();
    b->kill();
    frame();
    // The first frame after the kill marks b dead and the second deletes it. Deletion works on the
    // line being walked, so the false bits do no harm.
    frame();   // deleted from the line it is really in
    EXPECT_TRUE(contains(take(), "delete b state=0 line=127 group=0"));
    EXPECT_EQ(units->getLineUnitCount(units->getMoveLine(3)), 1u);
    EXPECT_EQ(units->getMoveLine(3)->getLast(), a);
}

TEST_F(Manager, KillAllKillsEveryUnitButFixedOnes) {
    Probe* a = add(0, "a");
    Probe* fixed = add(1, "fixed");
    Probe* b = add(31, "b");
    fixed->setBits(cUnit::FLAG_FIX, true);
    frame();
    // killAll just files the request. The units keep their place and are marked dead by the next
    // move pass.
    units->killAll();
    EXPECT_EQ(a->getBeFlag(), cUnit::BE_KILL);
    EXPECT_EQ(b->getBeFlag(), cUnit::BE_KILL);
    EXPECT_EQ(fixed->getBeFlag(), cUnit::BE_ACTIVE);
}

TEST_F(Manager, ResetDeletesEveryUnitInLineOrder) {
    add(4, "4");
    add(0, "0a");
    add(0, "0b");
    Probe* dead = add(2, "2");
    dead->setBeFlag(cUnit::BE_DEAD);   // no state check
    units->reset();
    // The states are those the units had, 1 for new and 4 for dead, while a deletion by the move
    // pass logs 0. Line and group show that reset also unlinks before it deletes.
    EXPECT_EQ(take(), (Lines{"delete 0a state=1 line=127 group=0", "delete 0b state=1 line=127 group=0",
                             "delete 2 state=4 line=127 group=0", "delete 4 state=1 line=127 group=0"}));
    for (uint32_t i = 0; i < kLines; ++i) EXPECT_EQ(units->getMoveLine(i)->getFirst(), nullptr);
}

TEST_F(Manager, NotifyReachesEveryUnitInLineOrder) {
    auto* c1 = new uCoord;
    auto* c0 = new uCoord;
    ASSERT_TRUE(units->addUnit(9, c1, nullptr));
    ASSERT_TRUE(units->addUnit(2, c0, nullptr));
    Probe* p = add(2, "p");
    (void)p;
    const vector3 shift = {2.0f, 0.0f, -1.0f, 0.0f};
    // The message carries the address of the shift as an integer, so the vector must live until
    // the call returns. Both coordinates move at once and the world matrix follows without a
    // frame.
    units->notify(reinterpret_cast<uintptr_t>(&shift), 0);
    EXPECT_EQ(c0->mPos.x, 2.0f);
    EXPECT_EQ(c1->mPos.z, -1.0f);
    EXPECT_EQ(c1->mWorldMatrix.m[3][0], 2.0f);
}

// ---- groups ----

TEST(UnitGroups, AddWritesAndRemoveClearsTheWordsOfTheGroupCount) {
    struct Case {
        uint32_t groupCount;
        bool given;
        // One word holds 32 groups, rounded up: 32 groups take 1 word, 33 take 2, and 0 take none.
        uint32_t words;   // words written
    } const cases[] = {{32, false, 1}, {32, true, 1}, {33, false, 2}, {128, true, 4}, {0, false, 0}, {1, true, 1}};
    const uint32_t mask[4] = {0x11, 0x22, 0x33, 0x44};
    for (const Case& c : cases) {
        sUnit manager(4, c.groupCount);
        Probe u("u");
        u.defaultGroups = 0x100;
        // Fills all four words with a marker, so words beyond the group count can be shown to be
        // left alone by both adding and removing.
        for (uint32_t& w : u.mUnitGroup) w = 0xAAAA;
        ASSERT_TRUE(manager.addUnit(1, &u, c.given ? mask : nullptr));
        for (uint32_t w = 0; w < 4; ++w) {
            // Within the count, a given mask is copied word by word; otherwise the unit's default
            // is used, 0x100 for word 0 and 0x101 for word 1.
            const uint32_t want = w < c.words ? (c.given ? mask[w] : 0x100 + w) : 0xAAAA;
            EXPECT_EQ(u.mUnitGroup[w], want) << "groups " << c.groupCount << " word " << w;
        }
        // The probe is a local object, so it must be out of the line before it goes out of scope.
        ASSERT_TRUE(manager.removeUnit(&u));
        for (uint32_t w = 0; w < 4; ++w)
            EXPECT_EQ(u.mUnitGroup[w], w < c.words ? 0u : 0xAAAAu) << "groups " << c.groupCount << " word " << w;
    }
    // The local probes logged their deletion; clearing keeps those lines out of later tests.
    gLog.clear();
}

TEST(UnitGroups, CountsAreCutToTheStorage) {
    sUnit manager(100, 500);
    // A request of 100 lines is cut to 64 and one of 500 groups to 128, which is the four group
    // words of 32 bits.
    EXPECT_EQ(manager.getLineCount(), 64u);
    EXPECT_EQ(manager.getGroupCount(), 128u);
    EXPECT_EQ(IUnit(), &manager);
}

TEST(UnitNames, LineAndGroupNames) {
    sUnit manager(32, 32);
    EXPECT_STREQ(manager.getLineName(0), "Line0");
    // Line names reach up to 63 although this manager uses 32 lines. The two fallback names differ
    // in their first letter, and callers may see either.
    EXPECT_STREQ(manager.getLineName(63), "Line63");
    EXPECT_STREQ(manager.getLineName(64), "Undefined");
    EXPECT_STREQ(manager.getGroupName(0), "Group0");
    EXPECT_STREQ(manager.getGroupName(31), "Group31");
    EXPECT_STREQ(manager.getGroupName(32), "undefined");
}

TEST_F(Manager, FirstMovePassNamesTheLinesAndSetsTheCheckValue) {
    EXPECT_EQ(units->getLineCheckValue(), 0u);
    // Until the first move pass a line reports 63, whatever its place, so its index means nothing
    // before then.
    EXPECT_EQ(units->getMoveLine(5)->getIndex(), 63u);
    main->mPause = true;   // naming happens even while paused
    units->update();
    EXPECT_EQ(units->getLineCheckValue(), 0xE2316427u);   // line_names_golden.py
    for (uint32_t i = 0; i < kLines; ++i) {
        EXPECT_EQ(units->getMoveLine(i)->getIndex(), i);
        EXPECT_STREQ(units->getMoveLine(i)->mName, ("Line" + std::to_string(i)).c_str());
    }
    EXPECT_EQ(units->getMoveLine(kLines)->mName, nullptr);   // not in use
}

// ---- property lists ----

TEST_F(Manager, MoveLinePropertiesAndTheUnitArray) {
    sUnit::MoveLine* line = units->getMoveLine(4);
    KxPropertyList list;
    line->createPropertyList(&list);
    const char* names[] = {"mName", "mParallel", "mPause", "mDraw", "mDeltaTime", "UnitNum", "Unit"};
    // The count and the order of the properties are both fixed here; a new property has to be
    // added to names at its place.
    ASSERT_EQ(list.getCount(), std::size(names));
    for (uint32_t i = 0; i < std::size(names); ++i) EXPECT_STREQ(list.getAt(i)->mName, names[i]);
    EXPECT_TRUE(list.findByName("mName")->mFlags & PF_READONLY);
    EXPECT_TRUE(list.findByName("UnitNum")->mFlags & PF_READONLY);

    list.findByName("mPause")->setU8(1);
    EXPECT_TRUE(line->isPaused());
    EXPECT_TRUE(line->isDrawn());
    list.findByName("mDraw")->setU8(0);
    EXPECT_FALSE(line->isDrawn());
    EXPECT_EQ(list.findByName("mParallel")->getU8(), 0u);

    // Adding an element of "Unit" puts the unit into this line.
    KxPropertyNode* unitArray = list.findByName("Unit");
    EXPECT_EQ(unitArray->getCount(), 0u);
    auto* a = new Probe("a");
    auto* b = new Probe("b");
    unitArray->mIndex = 0;
    unitArray->setPointer(a);
    unitArray->mIndex = 1;
    unitArray->setPointer(b);
    // The index still points at element 1. Neither a unit that is already linked nor an object
    // that is no unit replaces b or adds to the count.
    unitArray->setPointer(a);   // already in a line: refused
    KxObject notAUnit;
    unitArray->setPointer(&notAUnit);
    EXPECT_EQ(list.findByName("UnitNum")->getU32(), 2u);
    EXPECT_EQ(unitArray->getCount(), 2u);
    EXPECT_EQ(b->getMoveLine(), 4u);
    unitArray->mIndex = 1;
    EXPECT_EQ(unitArray->getObject(), b);
    // One past the last unit gives null and not an error.
    unitArray->mIndex = 2;
    EXPECT_EQ(unitArray->getObject(), nullptr);

    KxPropertyList managerList;
    units->createPropertyList(&managerList);
    KxPropertyNode* lines = managerList.findByName("mMoveLine");
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->getCount(), kLines);
    lines->mIndex = 4;
    EXPECT_EQ(lines->getObject(), line);
}

// ---- the draw pass ----

struct DrawFixture : Manager {
    cDraw::CommandItem items[2 * 4096];
    cDraw context;
    void SetUp() override {
        Manager::SetUp();
        context.begin(items, std::size(items));
        // Items keep offsets from this base, so it has to be the block the probes take their slots
        // from.
        context.mpCommandBase = Probe::commandBlock();
        context.mGroupMask = 0x2;
        context.mView = 5;
    }
    Probe* drawable(uint32_t line, const char* name) {
        Probe* p = add(line, name);
        // Shares bit 1 with the context's group mask of 0x2, and the view bit below matches view
        // 5. A probe made here passes every draw test until a case changes it.
        p->mDrawMode = 0x6;
        p->setDrawView(1u << 5);
        return p;
    }
};

TEST_F(DrawFixture, UnitsPassingEveryTestDrawInLineOrder) {
    struct Case {
        const char* name;
        std::function<void(Probe*)> change;
        bool drawn;
    } const cases[] = {
        {"plain", [](Probe*) {}, true},
        {"view5clear", [](Probe* p) { p->setDrawView(0x3FF & ~(1u << 5)); }, false},
        {"drawclear", [](Probe* p) { p->setBits(cUnit::FLAG_DRAW, false); }, false},
        {"bit14clear", [](Probe* p) { p->setFlagBit14(false); }, false},
        {"nomode", [](Probe* p) { p->mDrawMode = 0x1; }, false},
        {"killed", [](Probe* p) { p->kill(); }, false},
        {"other", [](Probe*) {}, true},
    };
    std::vector<Probe*> probes;
    for (uint32_t i = 0; i < std::size(cases); ++i) probes.push_back(drawable(10 - i, cases[i].name));
    Probe* fresh = drawable(20, "fresh");   // added after the frame: still new
    Probe* hiddenLine = drawable(21, "hiddenline");
    units->getMoveLine(21)->setFlag(sUnit::MoveLine::FLAG_DRAW, false);
    frame();
    // The frame has already started this unit, so its state is put back by hand to have a new unit
    // in the draw pass.
    fresh->setBeFlag(cUnit::BE_NEW);
    // Changed after the frame, so no move pass comes between and the killed unit is still in
    // BE_KILL when draw meets it.
    for (uint32_t i = 0; i < std::size(cases); ++i) cases[i].change(probes[i]);
    take();
    units->draw(&context);
    EXPECT_EQ(take(), (Lines{"draw other", "draw plain"}));
    ASSERT_EQ(context.mTagNum, 2u);
    EXPECT_EQ(context.getCommand(context.mpItems[0]), probes[6]->command);
    EXPECT_EQ(context.getCommand(context.mpItems[1]), probes[0]->command);
    EXPECT_EQ(hiddenLine->draws, 0);
}

TEST_F(DrawFixture, ViewsWithoutUnitBitsDrawNothing) {
    Probe* p = drawable(0, "p");
    frame();
    // Sets bits 26 to 31. A view number of 10 or more has no bit among the ten in 0x3FF and must
    // not be answered by these higher flags instead.
    p->mUnitFlags |= 0xFC000000u;   // bits a derived class may use
    p->setDrawView(0x3FF);
    for (uint32_t view : {10u, 12u, 15u, 16u, 40u, 255u}) {
        context.mView = static_cast<uint8_t>(view);
        units->draw(&context);
    }
    EXPECT_EQ(p->draws, 0);
    context.mView = 9;
    units->draw(&context);
    EXPECT_EQ(p->draws, 1);
}

TEST_F(DrawFixture, DrawPassOpensAndClosesAPrimitiveSection) {
    sPrimitive primitives(0x600000, 0x400000);
    primitives.beginFrame();
    Probe* p = drawable(0, "p");
    // Starts at a value that neither an open nor a closed section gives, so reading 1 also proves
    // that the hook ran.
    uint32_t depthSeen = 99;
    p->onDraw = [&depthSeen](Probe*, cDraw* c) { depthSeen = IPrimitive()->getSectionDepth(c->mThreadNo); };
    frame();
    units->draw(&context);
    EXPECT_EQ(depthSeen, 1u);
    EXPECT_EQ(primitives.getSectionDepth(0), 0u);
}

// A unit that sets its own bias and key (a GUI's priority over the key a
// primitive flush leaves) keeps them to itself: the next unit's items sort
// with the section's bias and key, which the context has again afterwards.
TEST_F(DrawFixture, AUnitsSortBiasAndKeyStayItsOwn) {
    Probe* gui = drawable(0, "gui");
    Probe* menu = drawable(1, "menu");
    gui->onDraw = [](Probe*, cDraw* c) {
        c->setPass(22, 0xA000);
        c->mSortKey = 0x7FFE000;
    };
    menu->onDraw = [](Probe*, cDraw* c) { c->mSortKey += 0x7FFE000; };
    frame();
    context.setPass(22, 4);
    context.mSortKey = 0;
    units->draw(&context);
    ASSERT_EQ(context.mTagNum, 2u);
    // 0xA000 + 0x7FFE000 is 0x8008000, more than the 27 bits below the pass number can hold. It is
    // held at 0x7FFFFFF, as a carry would change the pass.
    EXPECT_EQ(context.mpItems[0].mSortWord, 22u << 27 | 0x7FFFFFF) << "its own sum, held at the largest key";
    EXPECT_EQ(context.mpItems[1].mSortWord, 22u << 27 | (4 + 0x7FFE000));
    // The pass sits in the low 5 bits with the bias above it: 22 + 4 * 32 = 150.
    EXPECT_EQ(context.mSortPass, 22u | 4u << 5);
    EXPECT_EQ(context.mSortKey, 0u);
}

// ---- parallel lines on the job threads ----

// The first job to run waits (briefly, in real time) until a job runs on
// another thread, which shows the pass is shared out.
struct Gate {
    std::atomic<int> first{-1};
    plat::Event other{true, false};
    std::atomic<bool> waited{false};
    void pass(int thread) {
        int expected = -1;
        // One thread wins the exchange and waits, which leaves the remaining jobs to the others.
        // The first job on another thread wakes it, and waited stays false if none came in time.
        // Later calls from the winning thread pass straight through.
        if (first.compare_exchange_strong(expected, thread)) waited = other.wait(10000);
        else if (thread != first.load()) other.set();
    }
};

struct ParallelLines : Manager, testing::WithParamInterface<uint32_t> {
    void SetUp() override {
        // Does the work of Manager::SetUp itself, because that one builds for a single processor.
        gLog.clear();
        gLog.quiet = true;
        build(GetParam());
        main->setJobThreadNum(GetParam());
        units->getMoveLine(2)->setFlag(sUnit::MoveLine::FLAG_PARALLEL, true);
        units->getMoveLine(5)->setFlag(sUnit::MoveLine::FLAG_PARALLEL, true);
    }
};

TEST_P(ParallelLines, EveryUnitMovesOncePerPassOnTheJobThreads) {
    const uint32_t threads = GetParam();
    constexpr int kUnits = 400;
    std::vector<Probe*> probes;
    Gate gate;
    std::atomic<int> threadUse[sMain::kMaxJobThreads] = {};
    std::atomic<int> flagRaisedWithOneThread{0};
    for (int i = 0; i < kUnits; ++i) {
        // Spreads the units evenly over the two parallel lines, 200 in each.
        Probe* p = add(i % 2 ? 2 : 5, "p");
        p->onMove = [&](Probe*) {
            const int t = IMain()->getJobThreadIndex();
            ++threadUse[t];
            if (threads > 1) gate.pass(t);
            else if (getMultiThreadFlag()) ++flagRaisedWithOneThread;
        };
        probes.push_back(p);
    }
    Probe* serial = add(3, "serial");   // between the parallel lines, on the update thread
    int serialThread = -1;
    serial->onMove = [&](Probe*) { serialThread = IMain()->getJobThreadIndex(); };

    main->update();
    EXPECT_EQ(main->getActiveJobThreadCount(), threads);
    units->update();
    // Checked straight after update, so every queued move must be finished by the time that call
    // returns.
    for (Probe* p : probes) ASSERT_EQ(p->moves, 1);
    units->sync();
    units->moveAfter();
    for (Probe* p : probes) {
        ASSERT_EQ(p->starts, 1);
        ASSERT_EQ(p->syncs, 1);
        ASSERT_EQ(p->afters, 1);
    }
    EXPECT_EQ(serialThread, 0);
    if (threads > 1) {
        EXPECT_TRUE(gate.waited);
        int used = 0;
        for (auto& n : threadUse) used += n > 0;
        // Two is all that can be asked for, since how many threads get a share depends on
        // scheduling.
        EXPECT_GE(used, 2);
    } else {
        EXPECT_EQ(threadUse[0], kUnits);
        EXPECT_EQ(flagRaisedWithOneThread, 0);
    }
    frame();
    for (Probe* p : probes) ASSERT_EQ(p->moves, 2);
}

TEST_P(ParallelLines, KilledUnitsOfAParallelLineAreFreedOnTheUpdateThread) {
    std::vector<Probe*> probes;
    for (int i = 0; i < 64; ++i) probes.push_back(add(2, "p"));
    frame();
    // Kills every second unit, so each deletion has a surviving neighbour and the links are mended
    // all along the list.
    for (int i = 0; i < 64; i += 2) probes[i]->kill();
    frame();
    frame();
    EXPECT_EQ(units->getLineUnitCount(units->getMoveLine(2)), 32u);
    // Walks the list by its links, which would meet a deleted unit if one were still linked.
    for (cUnit* u = units->getMoveLine(2)->getFirst(); u; u = u->getNextUnit())
        EXPECT_EQ(u->getBeFlag(), cUnit::BE_ACTIVE);
}

TEST_P(ParallelLines, DrawSplitsIntoThreadContextsAndMergesInOrder) {
    const uint32_t threads = GetParam();
    sPrimitive primitives(0x600000, 0x400000);
    // Each thread's share must hold every unit: which thread draws how many is not fixed.
    std::vector<cDraw::CommandItem> items(2 * 16 * 512);
    cDraw context;
    context.begin(items.data(), static_cast<uint32_t>(items.size()));
    context.mpCommandBase = Probe::commandBlock();
    context.mGroupMask = 1;
    context.mView = 2;
    cDraw::CommandItem* own = nullptr;
    // Remembers where the item array starts, to show later that the merged items end up in the
    // caller's own array.
    own = &context.mpItems[0];
    // Offset 8 lies between slots, which are multiples of 16, so no probe can have this command.
    const void* first = Probe::commandBlock() + 8;
    context.addItem(first);   // recorded before the pass: stays first
    Gate gate;
    std::atomic<int> wrongContext{0}, sectionClosed{0};
    std::set<const void*> drawable;
    for (int i = 0; i < 300; ++i) {
        Probe* p = add(i % 3 == 0 ? 5 : 2, "p");
        p->mDrawMode = 1;
        p->setDrawView(1u << 2);
        // Of 300 units, 43 have an index divisible by 7 and lose the flag bit; 24 more are
        // divisible by 11 and miss this view. That leaves 233 to draw, or 234 items with the one
        // recorded earlier.
        if (i % 7 == 0) p->setFlagBit14(false);
        else if (i % 11 == 0) p->setDrawView(0x3FF & ~(1u << 2));   // every view but this one
        else drawable.insert(p->command);
        p->onDraw = [&, this](Probe*, cDraw* c) {
            const int t = IMain()->getJobThreadIndex();
            if (threads > 1) {
                // The job thread's index picks the context, so two threads do not write to the
                // same one.
                if (c != units->getDrawContext(static_cast<uint32_t>(t))) ++wrongContext;
                gate.pass(t);
            } else if (c != &context) {
                ++wrongContext;
            }
            if (IPrimitive()->getSectionDepth(c->mThreadNo) != 1) ++sectionClosed;
        };
    }
    frame();
    primitives.beginFrame();
    units->draw(&context);
    EXPECT_EQ(wrongContext, 0);
    EXPECT_EQ(sectionClosed, 0);
    for (uint32_t r = 0; r < sPrimitive::kRecorderCount; ++r) EXPECT_EQ(primitives.getSectionDepth(r), 0u);
    ASSERT_EQ(context.mTagNum, 1 + drawable.size());
    EXPECT_EQ(context.mpItems, own);
    EXPECT_EQ(context.getCommand(context.mpItems[0]), first);
    // Compared without order, because which thread draws which unit varies. A multiset also
    // catches a unit drawn twice.
    std::multiset<const void*> recorded;
    for (uint32_t i = 1; i < context.mTagNum; ++i) recorded.insert(context.getCommand(context.mpItems[i]));
    EXPECT_EQ(recorded, std::multiset<const void*>(drawable.begin(), drawable.end()));
    if (threads > 1) {
        EXPECT_TRUE(gate.waited);
        // Sub-context k's items follow those of sub-contexts 0 to k-1.
        uint32_t at = 1, nonEmpty = 0;
        for (uint32_t k = 0; k < threads; ++k) {
            cDraw* sub = units->getDrawContext(k);
            EXPECT_EQ(sub->mThreadNo, k);
            EXPECT_EQ(sub->mView, 2);
            nonEmpty += sub->mTagNum > 0;
            for (uint32_t j = 0; j < sub->mTagNum; ++j, ++at)
                ASSERT_EQ(context.getCommand(context.mpItems[at]), sub->getCommand(sub->mpItems[j]));
        }
        EXPECT_EQ(at, context.mTagNum);
        EXPECT_GE(nonEmpty, 2u);
    }
}

TEST_P(ParallelLines, DrawStaysOnTheCallerWhenJobsCannotSplitIt) {
    cDraw::CommandItem items[64];
    cDraw context;
    std::atomic<int> elsewhere{0};
    cDraw* expected = &context;
    for (int i = 0; i < 8; ++i) {
        Probe* p = add(2, "p");
        p->mDrawMode = 1;
        p->onDraw = [&](Probe*, cDraw* c) {
            // Both names are captured by reference, so changing expected further down also changes
            // what the hooks check.
            if (c != expected || IMain()->getJobThreadIndex() != 0) ++elsewhere;
        };
    }
    frame();
    // The global multithread flag is already raised.
    context.begin(items, std::size(items));
    // A raised flag means the work is already shared out, so the pass must not split again. The
    // flag is global and has to be lowered before the next draw.
    setMultiThreadFlag(true);
    units->draw(&context);
    setMultiThreadFlag(false);
    EXPECT_EQ(context.mTagNum, 8u);
    // The context is one of the manager's own per-thread contexts.
    expected = units->getDrawContext(3);
    expected->begin(items, std::size(items));
    units->draw(expected);
    EXPECT_EQ(expected->mTagNum, 8u);
    EXPECT_EQ(elsewhere, 0);
}

// One thread covers the path without sharing, sixteen the shared one. The number becomes the last
// part of the test's name.
INSTANTIATE_TEST_SUITE_P(Threads, ParallelLines, testing::Values(1u, 16u),
                         [](const testing::TestParamInfo<uint32_t>& i) { return std::to_string(i.param); });

} // namespace
