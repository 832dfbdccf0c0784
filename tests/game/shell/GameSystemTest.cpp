// The game system's units and services: the message log, network and input
// units on their lines, the log's system lines, the archive references,
// the development input unit's page and the three wipe-pattern tables
// against wipe_patterns_golden.py.
#include "engine/app/rArchive.h"
#include "engine/app/sResource.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPath.h"
#include "engine/core/KxPropertyList.h"
#include "game/shell/cHvtUnitError.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitInput.h"
#include "platform/base/TestClock.h"

#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

#include "wipe_patterns_golden.inc"

using Pair = std::pair<uint32_t, uint32_t>;

// The sub-area and step tables are swept over codes 0 to 19 on both sides, 400 pairs each, while
// the area table is compared for 0 to 8 only.
TEST(WipePatterns, EveryPairOfTheThreeTables) {
    for (uint32_t from = 0; from < 20; ++from) {
        for (uint32_t to = 0; to < 20; ++to) {
            SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
            // Both variables are reused across the calls, so each selector has to write both of
            // them; one it left alone would still hold the number from the call before and be
            // compared as if it were new.
            uint32_t open = 0, close = 0;
            selectSubAreaWipePatterns(from, to, &open, &close);
            EXPECT_EQ(Pair(open, close), Pair(kGoldenSubArea[from][to][0], kGoldenSubArea[from][to][1]));
            selectJpStepWipePatterns(true, from, to, &open, &close);
            EXPECT_EQ(Pair(open, close), Pair(kGoldenJpStepFlag[from][to][0], kGoldenJpStepFlag[from][to][1]));
            selectJpStepWipePatterns(false, from, to, &open, &close);
            EXPECT_EQ(Pair(open, close), Pair(kGoldenJpStepNoFlag[from][to][0], kGoldenJpStepNoFlag[from][to][1]));
            if (from < 9 && to < 9) {
                selectAreaWipePatterns(from, to, &open, &close);
                EXPECT_EQ(Pair(open, close), Pair(kGoldenArea[from][to][0], kGoldenArea[from][to][1]));
            }
        }
    }
    // A code outside the swept range still has to give a pair, whichever side it is on: from 1000
    // gives (1, 2) in the area table, to 0xFFFFFFFF gives (3, 4) in the sub-area table.
    uint32_t open = 0, close = 0;
    selectAreaWipePatterns(1000, 1, &open, &close);
    EXPECT_EQ(Pair(open, close), Pair(1, 2));
    selectSubAreaWipePatterns(1, 0xFFFFFFFFu, &open, &close);
    EXPECT_EQ(Pair(open, close), Pair(3, 4));
}

// Member order matters: env takes the path of drive and scoped takes the address of clock, so each
// is built after what it uses and destroyed before it.
struct System : testing::Test {
    fstest::TempDir drive;
    fstest::ScopedEnv env{"QD7_DRIVE_D", drive.path().c_str()};
    // The second number is the time the log stamps on a record; the test below expects it back in
    // mTime unchanged.
    plat::ManualClock clock{1000000000ull, 1767225600};
    plat::ScopedClock scoped{&clock};
};

// The unit manager is declared outside the inner block so that it outlives the system, and its
// lines can be counted once the system has gone.
TEST_F(System, UnitsAreCreatedOnceOnTheirLinesAndTakenDownWithTheSystem) {
    sUnit units(32, 32);
    {
        cQdSysSystem sys;
        sys.createMessageLog();
        sys.createNet();
        sys.createInput();
        cHvtUnitMessageLog* log = sys.mpMessageLog;
        cHvtUnitNet* net = sys.mpNet;
        cQdUnitInput* input = sys.mpInput;
        ASSERT_TRUE(log && net && input);
        // A second round of creation must keep the existing units. The pointers are compared
        // first, and the count of one per line then shows that no extra unit was added beside
        // them.
        sys.createMessageLog();
        sys.createNet();
        sys.createInput();
        EXPECT_EQ(sys.mpMessageLog, log);
        EXPECT_EQ(sys.mpNet, net);
        EXPECT_EQ(sys.mpInput, input);
        const struct {
            cUnit* unit;
            uint32_t line;
        } cases[] = {{log, 30}, {net, 2}, {input, 0}};
        for (const auto& c : cases) {
            EXPECT_EQ(c.unit->getMoveLine(), c.line);
            EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(c.line)), 1u);
        }
        EXPECT_STREQ(log->mPath.c_str(), "d:\\qd7\\messagelog.dat");
        // A frame starts the log, which makes its file; the next one saves.
        units.update();
        sys.logf("boot %d of %s", 7, "qd7");
        units.update();
        EXPECT_EQ(log->mRecordCount, 1u);
        ASSERT_EQ(log->mSystemList.getLength(), 1u);
        auto* r = static_cast<cHvtUnitMessageLog::LogRecord*>(log->mSystemList.getElement(0));
        EXPECT_STREQ(r->mText, "boot 7 of qd7");
        EXPECT_EQ(r->mKind, 0u);
        EXPECT_EQ(r->mCode, 0u);
        EXPECT_EQ(r->mSubCode, 99u);
        EXPECT_EQ(r->mTime, 1767225600);
        // The size is taken while the system is still alive, so the second update must have
        // written the record; teardown cannot be what saved it.
        EXPECT_EQ(std::filesystem::file_size(drive.path() + "/qd7/messagelog.dat"), 33u + 52);
    }
    // No update runs between the end of the block and this count, so the system's destructor alone
    // has to empty the three lines.
    for (uint32_t line : {0u, 2u, 30u}) EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(line)), 0u);
}

TEST_F(System, LogLinesWithoutALogAreDroppedAndLongOnesCut) {
    cQdSysSystem sys;
    sys.logf("nowhere %s", "to go");   // no log: nothing happens
    // No unit manager exists in this test, so the log is set by hand and gets no update. What is
    // logged stays in mPendingRecords, whereas the updated log above held its record in
    // mSystemList.
    sys.mpMessageLog = new cHvtUnitMessageLog(cHvtUnitMessageLog::kDefaultPath);
    const std::string longText(1500, 'x');
    sys.logf("%s", longText.c_str());
    ASSERT_EQ(sys.mpMessageLog->mPendingRecords.getLength(), 1u);
    auto* r = static_cast<cHvtUnitMessageLog::LogRecord*>(sys.mpMessageLog->mPendingRecords.getElement(0));
    // Of the 1500 characters the record keeps the first 40, and the line is still logged.
    EXPECT_EQ(std::string(r->mText), std::string(40, 'x'));
    // With its own lock flag the system takes its lock around the append.
    sys.mOwnLock = 1;
    sys.logf("locked");
    EXPECT_EQ(sys.mpMessageLog->mPendingRecords.getLength(), 2u);
}

// Each archive's count is followed through its life: 2 with the test's and the system's
// references, 1 after the system's destructor, and then the test releases the last one. The system
// sits in the innermost block because its references must be given back while the resource manager
// still exists.
TEST_F(System, TheArchiveReferencesAreGivenBackInReverseOrder) {
    fstest::TempDir root;
    // The base directory is not held by any object here, so its text is saved first and put back
    // at the end for the tests that follow.
    const std::string savedBase = getBaseDirectoryText();
    {
        fstest::ScopedCwd cwd(root.path());
        sResource res(0x100000);
        const char* names[] = {"QD\\arch\\qd7_system", "QD\\arch\\qd7_sc", "QD\\arch\\qd7_sound", "QD\\arch\\qd7_chr",
                               "QD\\arch\\qd7_sdl"};
        std::vector<cResource*> held;
        {
            cQdSysSystem sys;
            rArchive** slots[] = {&sys.mpArchiveSystem, &sys.mpArchiveSc, &sys.mpArchiveSound, &sys.mpArchiveChr,
                                  &sys.mpArchiveSdl};
            for (int i = 0; i < 5; ++i) {
                // Nothing here puts archive files into the temporary root, yet with FLAG_REGISTER
                // the call must still return a resource.
                cResource* r = res.getResource(&rArchive::DTI, names[i], sResource::FLAG_REGISTER);
                ASSERT_NE(r, nullptr);
                r->addRef();   // the system's own reference
                *slots[i] = static_cast<rArchive*>(r);
                held.push_back(r);
                EXPECT_EQ(r->getRefCount(), 2);
            }
        }
        for (cResource* r : held) {
            EXPECT_EQ(r->getRefCount(), 1);
            r->release();
        }
        res.stopThreads();
    }
    if (!savedBase.empty()) setBaseDirectory(savedBase.c_str());
    else setBaseDirectoryText("");
}

TEST(InputUnit, WithoutPadsThePageHoldsTheUnitAndTheColours) {
    cQdUnitInput input;
    KxPropertyList unitOnly;
    // The qualified call bypasses the override and lists the base unit's properties alone. Their
    // count tells where the input unit's own entries begin in the full list, which relies on the
    // base part being added first.
    input.cUnit::createPropertyList(&unitOnly);
    KxPropertyList list;
    input.createPropertyList(&list);
    std::vector<std::string> names;
    uint32_t i = 0;
    for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer, ++i)
        if (i >= unitOnly.getCount()) names.push_back(n->mName);
    EXPECT_EQ(names, (std::vector<std::string>{"表示色", "通常文字色", "選択中文字色", "選択中背景色", "変更時文字色", ""}));
    EXPECT_EQ(list.findByName("表示色")->mFlags, 2);
    // Pads are stationed by index from 0 but named from 1, so pad 0 belongs to station 0 and is
    // called "パッドNo1".
    for (uint32_t pad = 0; pad < 4; ++pad) {
        EXPECT_EQ(input.mPadStation[pad], pad);
        EXPECT_EQ(input.mPadInput[pad].mInsertCount, 1u);
        EXPECT_STREQ(input.mPadName[pad].c_str(), ("パッドNo" + std::to_string(pad + 1)).c_str());
    }
    const color red = input.mSelectedTextColour;
    EXPECT_EQ((std::vector<int>{red.r, red.g, red.b, red.a}), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_TRUE(input.mUnitFlags & cUnit::FLAG_FIX);
    EXPECT_FALSE(input.mUnitFlags & cUnit::FLAG_DRAW);
}

} // namespace
