// The cabinet's errors: the station and centre error units, their dialogs
// (the error layout loaded as the game loads it), the hopper and entry
// errors from the board's device codes, and the attendant call.
#include "CabinetRig.h"
#include "content/ArcWriter.h"
#include "content/CabinetGuiLayouts.h"
#include "engine/app/sResource.h"
#include "engine/core/KxPath.h"
#include "engine/gui/rGUI.h"
#include "engine/gui/sGUI.h"
#include "game/cabinet/cQdUnitAttendantSatellite.h"
#include "game/cabinet/cQdUnitDialog.h"
#include "game/cabinet/cQdUnitError.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "tests/support/FsTestUtil.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

using cabrig::Cabinet;

// Compares bytes, so a text cut in the middle of a multi-byte character still matches its full
// form. An empty part matches anything.
bool startsWith(const char* whole, const char* part) { return std::strncmp(whole, part, std::strlen(part)) == 0; }

// Writes input bytes of the stations after the I/O unit has decoded the
// board's words (line 1) and before the managers and error units read them.
struct InputInjector : cUnit {
    // While this is null move() does nothing; ErrorCabinet sets it once the cabinet has made its
    // I/O unit.
    cQdUnitIo* io = nullptr;
    // Entries with once set are written in a single frame. The others are written again each
    // frame, over whatever the I/O unit has just decoded.
    struct Byte {
        uint32_t station, byte;
        uint8_t value;
        bool once;
    };
    std::vector<Byte> bytes;
    // Entries are written in list order, so a tap added after a hold on the same byte wins for its
    // one frame, and then the held value returns.
    void move() override {
        if (!io) return;
        for (const Byte& b : bytes) io->mInput[b.station].mByte[b.byte] = b.value;
        bytes.erase(std::remove_if(bytes.begin(), bytes.end(), [](const Byte& b) { return b.once; }), bytes.end());
    }
    // Replaces any entry for the same byte, a waiting tap included, so two held values never
    // compete for it.
    void hold(uint32_t s, uint32_t byte, uint8_t v) {
        bytes.erase(std::remove_if(bytes.begin(), bytes.end(),
                                   [&](const Byte& b) { return b.station == s && b.byte == byte; }),
                    bytes.end());
        bytes.push_back({s, byte, v, false});
    }
    // Writes nothing itself: from the next frame the byte keeps what the I/O unit gives it. A tap
    // still waiting on that byte is dropped too.
    void release(uint32_t s, uint32_t byte) {
        bytes.erase(std::remove_if(bytes.begin(), bytes.end(),
                                   [&](const Byte& b) { return b.station == s && b.byte == byte; }),
                    bytes.end());
    }
    // Lasts for exactly one move(), so the press is seen in the next frame alone. Two taps on one
    // input before that frame count as one press.
    void tap(uint32_t s, uint32_t input) { bytes.push_back({s, input, 1, true}); }
};

// Owns a whole cabinet with its files in a temporary directory. The directory is the first member
// and therefore destroyed last, after the guards for the environment and the working directory
// that point into it.
struct ErrorCabinet {
    fstest::TempDir dir;
    std::unique_ptr<fstest::ScopedEnv> drive;
    std::unique_ptr<fstest::ScopedCwd> cwd;
    std::string savedBase;
    std::unique_ptr<sResource> res;
    sGUI gui{4096};
    // Index 0 is the error layout, 1 the attendant layout. Each pointer holds a reference that the
    // destructor gives back.
    rGUI* layouts[2] = {};
    std::unique_ptr<Cabinet> cab;
    InputInjector* inject = nullptr;

    // The order matters: the files and directories come first, then the environment and working
    // directory, then the resource system and layouts, and the cabinet last, since its dialogs
    // need layouts that are already loaded.
    explicit ErrorCabinet(bool withBoard) {
        namespace fs = std::filesystem;
        fs::create_directories(dir.path() + "/resource/QD/error/gui");
        fs::create_directories(dir.path() + "/resource/QD/atd/gui");
        fs::create_directories(dir.path() + "/drive_d");
        EXPECT_TRUE(content::writeFile(dir.path() + "/resource/QD/error/gui/error.gui",
                                       content::writeGui(content::errorDialogLayout())));
        EXPECT_TRUE(content::writeFile(dir.path() + "/resource/QD/atd/gui/atd.gui",
                                       content::writeGui(content::attendantLayout())));
        // Set before the cabinet and its message log exist, so that whatever they look up through
        // the variable lands in the temporary directory.
        drive = std::make_unique<fstest::ScopedEnv>("QD7_DRIVE_D", (dir.path() + "/drive_d").c_str());
        cwd = std::make_unique<fstest::ScopedCwd>(dir.path());
        // Read before the resource system is built and put back at the very end of the destructor,
        // so a change made in between does not reach the next test.
        savedBase = getBaseDirectoryText();
        // No loader threads: their idle polls would sleep on the cabinet's
        // clock and move it on. The layouts load at once.
        plat::refuseThreadsForTest(1 + sResource::kMaxArchiveThreads);
        res.reset(new sResource(0x100000));
        // Lifted as soon as the resource system is built, so threads started later are not
        // refused.
        plat::refuseThreadsForTest(0);
        // The game finds its layouts already loaded, as after its archives.
        const char* paths[2] = {"QD\\error\\gui\\error", "QD\\atd\\gui\\atd"};
        for (int i = 0; i < 2; ++i) {
            // The path has neither the resource directory nor the .gui ending: QD\error\gui\error
            // finds resource/QD/error/gui/error.gui written above. A returned object alone does
            // not prove a load, so isLoaded() is checked too.
            layouts[i] = static_cast<rGUI*>(res->getResource(&rGUI::DTI, paths[i], sResource::FLAG_NOW));
            EXPECT_TRUE(layouts[i] && layouts[i]->isLoaded()) << paths[i];
        }
        cab = std::make_unique<Cabinet>(withBoard);
        cQdSysSystem& sys = *cab->sys;
        // The log has to be running before a test raises its first error, because the error units
        // write their records to it.
        sys.mpMessageLog = new cHvtUnitMessageLog(cHvtUnitMessageLog::kDefaultPath);
        sys.mpMessageLog->start();
        sys.createDialog();
        inject = new InputInjector;
        inject->io = sys.mpIo;
        cab->units.addUnit(2, inject, nullptr);
        cab->frames(2);
        // The centre manager brings its error unit with its start.
        if (!sys.mpCenterManager->mErrorUnit) {
            // Used when the frames above did not produce the unit. centre() dereferences the
            // pointer without a check, so it has to be set before a test runs.
            sys.mpCenterManager->mErrorUnit = new cQdUnitErrorCenter;
            cab->units.addUnit(28, sys.mpCenterManager->mErrorUnit, nullptr);
        }
        cab->frames(3);
    }
    // The cabinet goes first because its dialogs use the layouts. The layout references are then
    // released while the resource system still exists, and the base directory is restored last.
    ~ErrorCabinet() {
        cab.reset();
        for (rGUI* g : layouts)
            if (g) g->release();
        res.reset();
        setBaseDirectoryText(savedBase.c_str());
    }

    cQdSysSystem& sys() { return *cab->sys; }
    // Like the accessors around it, this dereferences without a check and relies on the
    // constructor having made the units, the dialogs and the log.
    cQdUnitErrorSatellite& err(uint32_t s) { return *cab->mgr(s).mErrorUnit; }
    cQdUnitErrorCenter& centre() { return *sys().mpCenterManager->mErrorUnit; }
    cQdGuiDialogSatellite& dialog(uint32_t s) { return *sys().mpDialog->mpSatellite[s]; }
    cQdGuiDialogCenter& centreDialog() { return *sys().mpDialog->mpCenter; }
    cHvtUnitMessageLog& log() { return *sys().mpMessageLog; }
    // Records of the kind added since the start, saved first.
    std::vector<const cHvtUnitMessageLog::LogRecord*> records(uint32_t kind) {
        // The returned pointers still belong to the log's own list, so they must not be kept past
        // the log or freed by the caller.
        log().save();
        std::vector<const cHvtUnitMessageLog::LogRecord*> out;
        // Kind 0: the system lines of logf.
        const KxArray& list = kind == 0 ? log().mSystemList : log().listOfKind(kind);
        for (uint32_t i = 0; i < list.getLength(); ++i)
            out.push_back(static_cast<const cHvtUnitMessageLog::LogRecord*>(list.getElement(i)));
        return out;
    }
    // Gives an empty string for a missing slot or one with nothing playing, so a wrong state fails
    // the comparison instead of crashing the test.
    std::string slotName(cUnitGuiEx& u, int32_t slot) {
        auto* s = u.getSlot(slot);
        return s && s->mpInstance ? std::string(s->mpInstance->mIdentifier.c_str()) : std::string();
    }
    // Counts the alarm requests, number 5, that belong to one station in a queue taken from the
    // cabinet. Callers empty the queue with takeSe() first, so that older requests are not
    // counted.
    int alarms(uint32_t station, const std::vector<sSound::RequestCommand>& q, int32_t mode = sSound::MODE_START) {
        return int(std::count_if(q.begin(), q.end(), [&](const sSound::RequestCommand& c) {
            return c.mMode == mode && c.mRequestNo == 5 && c.mOwner == int32_t(station);
        }));
    }
};

// Runs without the board peer: the tests write device fields and input bytes themselves, so a
// result can be expected after a fixed number of frames.
struct Errors : testing::Test {
    ErrorCabinet rig{false};
    Cabinet& cab = *rig.cab;
};

// ---- error units ----------------------------------------------------------------------

TEST_F(Errors, TheSameErrorTwiceIsListedOnceAndLoggedTwice) {
    // Both calls succeed. The second finds the pair already listed and adds a log record but no
    // list entry.
    EXPECT_TRUE(rig.err(1).raise(2102, 1));
    EXPECT_TRUE(rig.err(1).raise(2102, 1));
    EXPECT_EQ(rig.err(1).getErrorCount(), 1u);
    // Out of range: refused, nothing logged.
    EXPECT_FALSE(rig.err(1).raise(10000, 0));
    EXPECT_FALSE(rig.err(1).raise(2102, 100));
    // 9999 and 99 are the highest code and sub-code accepted; one more of either was refused
    // above.
    EXPECT_TRUE(rig.err(1).raise(9999, 99));
    const auto recs = rig.records(cHvtUnitMessageLog::kKindStation + 1);
    // Two records for 2102 and one for 9999; the two refused calls left none.
    ASSERT_EQ(recs.size(), 3u);
    // Oldest first in the station's list.
    EXPECT_EQ(recs[0]->mCode, 2102u);
    EXPECT_EQ(recs[0]->mSubCode, 1u);
    EXPECT_EQ(recs[1]->mCode, 2102u);
    EXPECT_EQ(recs[2]->mCode, 9999u);
    EXPECT_EQ(rig.err(1).getErrorCount(), 2u);

    cab.frame();
    EXPECT_TRUE(rig.err(1).isActive());
    EXPECT_TRUE(cab.sys->mpGameManager->mErrorFlag[1]);
    EXPECT_TRUE(cab.mgr(1).isPlayBlocked());
    EXPECT_TRUE(cab.sys->isStationErrorBlocking(1));
    EXPECT_FALSE(cab.sys->isStationErrorBlocking(0));
    EXPECT_EQ(rig.dialog(1).mCode, 2102);   // the first raised shows

    // Cleared one by one: the dialog moves on, then closes; the flag drops.
    EXPECT_TRUE(rig.err(1).clear(2102, 1));
    // The pair has already gone from the list, so a second clear reports false.
    EXPECT_FALSE(rig.err(1).clear(2102, 1));
    cab.frame();
    EXPECT_EQ(rig.dialog(1).mCode, 9999);
    EXPECT_TRUE(rig.err(1).clear(9999, 99));
    cab.frame();
    EXPECT_FALSE(rig.err(1).isActive());
    EXPECT_FALSE(rig.dialog(1).mShowing);
    EXPECT_FALSE(cab.sys->mpGameManager->mErrorFlag[1]);
    EXPECT_FALSE(cab.mgr(1).isPlayBlocked());
}

TEST_F(Errors, TheStationTestModeClosesTheDialogWhichReturnsAfterIt) {
    ASSERT_TRUE(cab.mgr(0).raiseError(1101, 0));
    cab.frame();
    ASSERT_TRUE(rig.dialog(0).mShowing);
    // Sets the test unit's flag directly instead of going through the test menu.
    cab.mgr(0).mTestUnit->mTestActive = true;
    cab.frame();
    EXPECT_FALSE(rig.dialog(0).mShowing);
    EXPECT_TRUE(rig.err(0).mHiddenForTest);
    EXPECT_EQ(rig.err(0).getErrorCount(), 1u);   // still listed
    EXPECT_TRUE(cab.data(0).mAttendantHide);
    // More frames make sure that the error, still listed, does not open the dialog again while the
    // test mode lasts.
    cab.frames(3);
    EXPECT_FALSE(rig.dialog(0).mShowing);
    cab.mgr(0).mTestUnit->mTestActive = false;
    cab.frame();
    EXPECT_TRUE(rig.dialog(0).mShowing);
    EXPECT_EQ(rig.dialog(0).mCode, 1101);
    EXPECT_FALSE(rig.err(0).mHiddenForTest);
}

TEST_F(Errors, TheSatelliteSwitchOffShowsItsCodeAndStopsTheAlarm) {
    ASSERT_TRUE(rig.err(3).raise(2104, 1));
    // Drops requests queued earlier, so the count below covers this one frame.
    cab.takeSe();
    cab.frame();
    EXPECT_EQ(rig.alarms(3, cab.takeSe()), 1);
    EXPECT_EQ(rig.dialog(3).mCode, 2104);
    // On this input 1 means switched off. The code shown is 9801 plus the station, so station 3
    // gives 9804.
    rig.inject->hold(3, QdStationInputs::SATELLITE, 1);
    cab.frame();
    EXPECT_TRUE(rig.err(3).isSwitchOff());
    EXPECT_TRUE(cab.sys->mpGameManager->mAdjustFlag[3]);
    EXPECT_EQ(rig.dialog(3).mCode, 9804);   // over the listed error
    EXPECT_EQ(rig.alarms(3, cab.takeSe(), sSound::MODE_STOP), 1);
    // Thirty seconds are three alarm periods, so an alarm that was merely waiting for its time
    // would start within these frames.
    cab.clock.advanceMs(30000);
    cab.frames(3);
    EXPECT_EQ(rig.alarms(3, cab.takeSe()), 0);
    EXPECT_TRUE(cab.mgr(3).isPlayBlocked());
    // Switched on: the listed error comes back.
    rig.inject->release(3, QdStationInputs::SATELLITE);
    cab.frame();
    EXPECT_FALSE(cab.sys->mpGameManager->mAdjustFlag[3]);
    EXPECT_EQ(rig.dialog(3).mCode, 2104);
    EXPECT_EQ(rig.alarms(3, cab.takeSe()), 1);

    // The door open, no error: 9901 + s; closed again: nothing shows.
    ASSERT_TRUE(rig.err(3).clear(2104, 1));
    cab.frame();
    // This input works the other way round from the switch: 0 means the door is open. Station 2
    // shows 9901 + 2 = 9903.
    rig.inject->hold(2, QdStationInputs::DOOR, 0);
    cab.frame();
    EXPECT_EQ(rig.dialog(2).mCode, 9903);
    EXPECT_TRUE(cab.mgr(2).isPayoutHeld());
    EXPECT_TRUE(cab.sys->mpGameManager->mDoorFlag[2]);
    rig.inject->release(2, QdStationInputs::DOOR);
    cab.frame();
    EXPECT_FALSE(rig.dialog(2).mShowing);
    EXPECT_FALSE(cab.mgr(2).isPayoutHeld());
}

TEST_F(Errors, AStationsCancelDoesNothingWhileTheCentreHasAnError) {
    ASSERT_TRUE(rig.err(0).raise(1101, 0));
    // Goes straight into the centre's list; mNewError is set by hand beside it, so that the next
    // frame treats the error as just arrived.
    ASSERT_TRUE(rig.centre().addError(7201, 2));
    rig.centre().mNewError = true;
    cab.frame();
    EXPECT_TRUE(rig.centre().isActive());
    EXPECT_EQ(rig.centreDialog().mCode, 7201);
    for (uint32_t s = 0; s < 4; ++s) EXPECT_TRUE(cab.mgr(s).isPlayBlocked()) << s;
    // Index 2 is the cancel kind of the selector errors such as 1101; index 1 is the hopper's.
    EXPECT_FALSE(cab.data(0).mErrorCancelled[2]);
    rig.inject->tap(0, QdStationInputs::CANCEL);
    cab.frame();
    // The centre took it: 7201 at level 2 is cancel kind 3; the station kept its own.
    EXPECT_FALSE(cab.data(0).mErrorCancelled[2]);
    EXPECT_TRUE(cab.centreData().mErrorCancelled[3]);
    // The list is empty in the frame of the cancel itself. The active state and the dialog are
    // checked one frame later.
    EXPECT_EQ(rig.centre().getErrorCount(), 0u);
    cab.frame();
    EXPECT_FALSE(rig.centre().isActive());
    EXPECT_FALSE(rig.centreDialog().mShowing);
    EXPECT_TRUE(cab.sys->mpGameManager->mErrorFlag[0]);   // its own error holds
    // Station 1 was blocked by the centre alone, so its flag drops with the centre's error.
    EXPECT_FALSE(cab.sys->mpGameManager->mErrorFlag[1]);
    // Now the station's cancel reaches the station.
    rig.inject->tap(0, QdStationInputs::CANCEL);
    cab.frame();
    EXPECT_TRUE(cab.data(0).mErrorCancelled[2]);
}

TEST_F(Errors, TheAlarmSoundsEveryTenSecondsOfTheWallClock) {
    ASSERT_TRUE(rig.err(2).raise(2103, 1));
    cab.takeSe();
    // 33 ms a frame: 30 s is about 910 frames; the alarm starts at once,
    // then at 10 s and 20 s and 30 s.
    int starts = 0;
    std::vector<int> frames;
    // 925 frames of 33 ms are about 30.5 s: enough for the start at 30 s, too short for one at 40
    // s.
    for (int f = 0; f < 925; ++f) {
        cab.frame();
        if (int n = rig.alarms(2, cab.takeSe())) {
            starts += n;
            frames.push_back(f);
        }
    }
    EXPECT_EQ(starts, 4);
    ASSERT_EQ(frames.size(), 4u);
    // Ten seconds are 10000 / 33, about 303 frames. The tolerance of 31 frames is about one
    // second.
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_NEAR(frames[i] - frames[i - 1], 303, 31) << i;
    // The centre's alarm sounds at every station whose switch is on; the station's goes quiet.
    rig.inject->hold(1, QdStationInputs::SATELLITE, 1);
    cab.frame();
    ASSERT_TRUE(rig.centre().addError(8201, 0));
    rig.centre().mNewError = true;
    cab.frames(2);
    const auto q = cab.takeSe();
    // The centre's alarm carries the same request number and the station as owner, so alarms()
    // counts it too. Station 0 has no error of its own, station 1 is switched off, and station 2
    // gets a stop for its own alarm as well as the centre's start.
    EXPECT_EQ(rig.alarms(0, q), 1);
    EXPECT_EQ(rig.alarms(1, q), 0);
    EXPECT_EQ(rig.alarms(2, q), 1);
    EXPECT_EQ(rig.alarms(2, q, sSound::MODE_STOP), 1);
}

// ---- dialogs -------------------------------------------------------------------------

TEST_F(Errors, DialogsPlayTheCodesPictureAndNumber) {
    // Codes that differ by station share the first station's picture: 1103 plays e1101_00_loop and
    // 2204 plays e2201_00_loop. An unknown code makes showCode() return false, yet the dialog
    // still opens with the empty picture and the number.
    struct Case {
        uint32_t code, subCode;
        const char *picture, *layer;
        bool known;
    } cases[] = {
        {7201, 2, "e7201_01_loop", "code_2_loop", true}, {1103, 0, "e1101_00_loop", "code_1_loop", true},
        {9802, 0, "e9801_00_loop", "code_3_loop", true}, {8001, 0, "e8001_00_loop", "code_1_loop", true},
        {2204, 0, "e2201_00_loop", "code_1_loop", true}, {1234, 0, "empty", "code_4_loop", false},
        {2301, 1, "empty", "code_4_loop", false},
    };
    cQdGuiDialogCenter& d = rig.centreDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(d.showCode(c.code, c.subCode), c.known);
        cab.frame();
        EXPECT_EQ(rig.slotName(d, 0), c.picture);
        EXPECT_EQ(rig.slotName(d, 1), c.layer);
        EXPECT_EQ(d.getSlot(1)->mCounter[0], int32_t(c.code));
        EXPECT_TRUE(d.mShowing);
    }
    // The same code again restarts nothing.
    ASSERT_TRUE(d.showCode(7201, 2));
    cab.frames(5);
    const float frame = d.getSlot(0)->mFrame;
    ASSERT_GT(frame, 0.0f);
    EXPECT_TRUE(d.showCode(7201, 2));
    cab.frame();
    // A restart would have put the frame back near zero; a larger value shows that the picture
    // simply ran on.
    EXPECT_GT(d.getSlot(0)->mFrame, frame);
    // Hidden: slots stopped, code 0; hiding again changes nothing.
    cab.sys->mpDialog->hideCentre();
    EXPECT_FALSE(d.mShowing);
    EXPECT_EQ(d.mCode, 0);
    EXPECT_EQ(d.getSlot(0)->mpInstance, nullptr);
    cab.sys->mpDialog->hideCentre();
    EXPECT_FALSE(d.mShowing);
}

TEST_F(Errors, DialogsSitInTheirQuartersAndTheFarSideIsTurned) {
    cQdUnitDialog& u = *cab.sys->mpDialog;
    EXPECT_FLOAT_EQ(u.mpCenter->mPosition.x, 960.0f);
    EXPECT_FLOAT_EQ(u.mpCenter->mPosition.y, 540.0f);
    // Position and turn in degrees. The centre at 960, 540 implies a picture of 1920 by 1080, and
    // these are the middles of its quarters. The order runs round the table: stations 2 and 3 lie
    // opposite 1 and 0 and are turned by 180.
    const float expect[4][3] = {{480, 810, 0}, {1440, 810, 0}, {1440, 270, 180}, {480, 270, 180}};
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        cQdGuiDialogSatellite& d = *u.mpSatellite[s];
        EXPECT_EQ(d.mStation, int32_t(s));
        EXPECT_FLOAT_EQ(d.mPosition.x, expect[s][0]);
        EXPECT_FLOAT_EQ(d.mPosition.y, expect[s][1]);
        EXPECT_FLOAT_EQ(d.mRotation, expect[s][2]);
        EXPECT_EQ(d.mPriority, 0xD000u);
        // A mask of views with bit 8 alone set.
        EXPECT_EQ(d.getDrawView(), 1u << 8);
        ASSERT_EQ(d.mSlotNum, 3);
        EXPECT_EQ(d.getSlot(2)->mPriority, 2u);
        EXPECT_TRUE(d.showCode(9901 + s, 0));
        cab.frame();
        // The playing instance is placed and turned with its dialog.
        auto* inst = d.getSlot(0)->mpInstance;
        ASSERT_NE(inst, nullptr);
        // The dialog keeps its turn in degrees and the instance in radians: 180 * 0.017453292 is
        // about 3.14159.
        EXPECT_FLOAT_EQ(inst->mRot[2], expect[s][2] * 0.017453292f);
    }
}

// ---- hopper and entry errors ---------------------------------------------------------

TEST_F(Errors, AHopperErrorLowersTheLastPayoutSetAndStopsAtZero) {
    // 100 - 30 leaves 70. 50 - 80 stops at 0, where a plain 16-bit subtraction would wrap to
    // 65506. A negative report of -5 leaves the 10 as it was.
    struct Case {
        uint16_t set;
        int32_t reported;
        uint16_t left;
    } cases[] = {{100, 30, 70}, {50, 80, 0}, {10, -5, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        cab.data(1).mLastPayoutSet = c.set;
        cab.node(1).mPayoutReported = c.reported;
        cab.node(1).mDevice[QD_IO_HOPPER].mErrorCode = 2;
        cab.frame();
        EXPECT_EQ(cab.data(1).mLastPayoutSet, c.left);
        EXPECT_TRUE(cab.data(1).mErrorRaised[1]);
        // Cancelled and back to normal.
        cab.mgr(1).cancelErrorCode(2102);
        cab.node(1).mDevice[QD_IO_HOPPER].mErrorCode = 0;
        cab.frames(2);
        EXPECT_FALSE(cab.data(1).mErrorRaised[1]);
        EXPECT_EQ(rig.err(1).getErrorCount(), 0u);
    }
}

TEST_F(Errors, ACountRefusedThirtyRepliesRunningRaisesTheDevicesError) {
    // Station 2 gives 1101 + 2 = 1103 for the selector and 2101 + 2 = 2103 for the hopper. The
    // kind indexes the raised and cancelled flags.
    struct Case {
        uint32_t device, code, subCode, kind;
    } cases[] = {{QD_IO_SELECTOR, 1103, 0, 2}, {QD_IO_HOPPER, 2103, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        QdIoDeviceBlock& d = cab.node(2).mDevice[c.device];
        // Set directly: the thirty refused replies that lead to the flag are not played through
        // here.
        d.mCountFault = 1;
        cab.frames(2);
        ASSERT_EQ(rig.err(2).getErrorCount(), 1u);
        EXPECT_EQ(rig.err(2).getError(0)->mCode, c.code);
        EXPECT_EQ(rig.err(2).getError(0)->mSubCode, c.subCode);
        EXPECT_EQ(rig.dialog(2).mCode, int32_t(c.code));
        // Cancelled while the flag holds: it stays.
        rig.inject->tap(2, QdStationInputs::CANCEL);
        cab.frames(2);
        EXPECT_TRUE(cab.data(2).mErrorCancelled[c.kind]);
        EXPECT_EQ(rig.err(2).getErrorCount(), 1u);
        // The cancel above was remembered, so the error clears once the flag drops, without a
        // second press.
        d.mCountFault = 0;
        cab.frames(2);
        EXPECT_EQ(rig.err(2).getErrorCount(), 0u);
        EXPECT_FALSE(cab.data(2).mErrorRaised[c.kind]);
        EXPECT_FALSE(rig.dialog(2).mShowing);
    }
    // One record for each device: neither the fault that went on nor the cancel added another.
    EXPECT_EQ(rig.records(cHvtUnitMessageLog::kKindStation + 2).size(), 2u);
}

// Random device codes, details and count flags from every reply: the
// station errors stay within their codes and nothing runs out of bounds.
TEST_F(Errors, RandomDeviceFieldsKeepTheErrorsInBounds) {
    // A fixed seed, so a failure comes back in the same frame on each run.
    std::mt19937 rng(30);
    const int32_t specials[] = {0, 1, 2, 3, 4, 5, 6, -1, 100, INT32_MAX, INT32_MIN};
    auto pick = [&] {
        // One value in three is fully random. The rest come from the small codes and the limits of
        // the type, which random numbers would hardly ever hit.
        return rng() % 3 == 0 ? int32_t(rng()) : specials[rng() % (sizeof specials / sizeof *specials)];
    };
    for (int f = 0; f < 3000; ++f) {
        for (uint32_t s = 0; s < 4; ++s) {
            QdIoStationRecord& n = cab.node(s);
            for (uint32_t dev : {uint32_t(QD_IO_HOPPER), uint32_t(QD_IO_SELECTOR)}) {
                n.mDevice[dev].mErrorCode = pick();
                n.mDevice[dev].mErrorDetail = pick();
                n.mDevice[dev].mCountFault = uint8_t(rng() % 8 == 0);
            }
            n.mPayoutReported = pick();
            if (rng() % 5 == 0) rig.inject->tap(s, QdStationInputs::CANCEL);
        }
        cab.frame();
        for (uint32_t s = 0; s < 4; ++s) {
            // A station can list one selector and one hopper error here, 1101 + s and 2101 + s.
            // Repeats are not listed again, so two is the most.
            ASSERT_LE(rig.err(s).getErrorCount(), 2u);
            for (uint32_t i = 0; i < rig.err(s).getErrorCount(); ++i) {
                const uint32_t code = rig.err(s).getError(i)->mCode;
                ASSERT_TRUE(code == 1101 + s || code == 2101 + s) << code;
            }
            // Both counters go back to 0 on reaching a hundred, so 99 is the highest value a frame
            // may leave.
            ASSERT_LT(cab.sat().mOverPayCount[s], 100);
            ASSERT_LT(cab.sat().mRunawayCount[s], 100);
        }
    }
}

// ---- the attendant call --------------------------------------------------------------

TEST_F(Errors, TheAttendantCallShowsConfirmsNewestFirstAndHidesDuringErrors) {
    cQdUnitAttendantSatellite& atd = *cab.mgr(1).mAttendant;
    EXPECT_EQ(atd.mSlotNum, 1);
    EXPECT_FLOAT_EQ(atd.mRotation, 0.0f);
    EXPECT_FLOAT_EQ(cab.mgr(2).mAttendant->mRotation, 180.0f);
    EXPECT_FLOAT_EQ(cab.mgr(2).mAttendant->mPosition.x, 1440.0f);
    // Advance while nothing is shown does nothing.
    rig.inject->tap(1, QdStationInputs::ADVANCE);
    cab.frames(2);
    EXPECT_FALSE(atd.mShown);
    EXPECT_FALSE(atd.mDone);

    // Taken as a base, because the check further down needs the increase and not the total.
    const uint32_t history = cab.mgr(1).countCreditClearHistory();
    cab.mgr(1).recordCreditClear(7, 300);
    // Moves the clock between the two records, so that they differ in time and the second is
    // clearly the newest.
    cab.clock.advanceMs(1000);
    cab.mgr(1).recordCreditClear(7, 12000);   // newest; shown as 9999
    cab.frame();
    EXPECT_TRUE(atd.mShown);
    EXPECT_EQ(atd.mAmount, 9999);
    EXPECT_TRUE(cab.data(1).mAttendantActive);
    cab.frame();
    EXPECT_EQ(rig.slotName(atd, 0), "a01");
    EXPECT_EQ(atd.getSlot(0)->mCounter[0], 9999);
    EXPECT_TRUE(atd.mUnitFlags & cUnit::FLAG_DISP);
    EXPECT_EQ(cab.mgr(1).mMedalState, cQdUnitSatelliteManager::MEDAL_ATTENDANT);
    EXPECT_TRUE(cab.mgr(1).isPlayBlocked());

    // An error hides the call; it comes back once the error is cleared.
    ASSERT_TRUE(rig.err(1).raise(1102, 0));
    cab.frames(2);
    EXPECT_FALSE(atd.mShown);
    // State 3 is the one held while an error hides the call.
    EXPECT_EQ(cab.mgr(1).mAttendantState, 3);
    rig.inject->tap(1, QdStationInputs::ADVANCE);   // not seen while hidden
    cab.frames(2);
    ASSERT_TRUE(rig.err(1).clear(1102, 0));
    cab.frames(3);
    EXPECT_TRUE(atd.mShown);
    EXPECT_FALSE(atd.mDone);
    EXPECT_EQ(atd.mAmount, 9999);
    // Both records are still waiting, so the press made while the call was hidden confirmed
    // nothing.
    EXPECT_EQ(cab.mgr(1).countPendingCreditClear(), 2u);

    // Confirmed: the newest is booked and the older one shows next.
    rig.inject->tap(1, QdStationInputs::ADVANCE);
    cab.frames(2);
    EXPECT_EQ(cab.mgr(1).countPendingCreditClear(), 1u);
    EXPECT_EQ(cab.mgr(1).countCreditClearHistory(), history + 1);
    EXPECT_TRUE(atd.mShown);
    EXPECT_EQ(atd.mAmount, 300);
    rig.inject->tap(1, QdStationInputs::ADVANCE);
    cab.frames(2);
    EXPECT_EQ(cab.mgr(1).countPendingCreditClear(), 0u);
    EXPECT_FALSE(atd.mShown);
    EXPECT_FALSE(atd.mUnitFlags & cUnit::FLAG_DISP);
    EXPECT_FALSE(cab.data(1).mAttendantActive);
    cab.frames(2);
    EXPECT_EQ(cab.mgr(1).mMedalState, cQdUnitSatelliteManager::MEDAL_NORMAL);
}

// ---- with the board peer -------------------------------------------------------------

struct BoardErrors : testing::Test {
    ErrorCabinet rig{true};
    Cabinet& cab = *rig.cab;
    sim::IoBoardPeer& board = *cab.board;
    // A failed connection is fatal in SetUp, so the test body does not run against a board that is
    // not there.
    void SetUp() override { ASSERT_TRUE(cab.connect()); }
    // The default limit of 300 frames is about ten seconds of cabinet time at 33 ms a frame.
    template <class F>
    bool until(F done, int frames = 300) {
        return cab.until(done, frames);
    }
    // The station's medal road pays out `n` medals: credit above the ceiling.
    void payout(uint32_t s, uint16_t n) {
        cab.settings().mMaxCreditCode = 2;   // ceiling 100
        // With n at 10 the credit becomes 110, ten above the ceiling. An n over 65435 would wrap
        // in the 16-bit credit. The payout is merely begun here, and the caller has to wait for
        // its result.
        cab.sat().mCredit[s] = uint16_t(100 + n);
        cab.frame();
    }
};

TEST_F(BoardErrors, AHopperErrorAtStationTwoIsLoggedShownBlocksAndClearsAfterACancel) {
    board.setHopperError(2, 2);
    ASSERT_TRUE(until([&] { return rig.err(2).getErrorCount() == 1; }));
    EXPECT_EQ(rig.err(2).getError(0)->mCode, 2103u);
    EXPECT_EQ(rig.err(2).getError(0)->mSubCode, 1u);
    cab.frame();
    EXPECT_EQ(rig.dialog(2).mCode, 2103);
    // The picture is the one shared by all hopper errors, while the counter shows the station's
    // own 2103.
    EXPECT_EQ(rig.slotName(rig.dialog(2), 0), "e2101_00_loop");
    EXPECT_EQ(rig.dialog(2).getSlot(1)->mCounter[0], 2103);
    EXPECT_TRUE(cab.mgr(2).isPlayBlocked());
    EXPECT_TRUE(cab.sys->isStationErrorBlocking(2));
    EXPECT_FALSE(cab.mgr(1).isPlayBlocked());
    cab.frame();
    EXPECT_EQ(cab.mgr(2).mMedalState, cQdUnitSatelliteManager::MEDAL_ERROR);
    const auto recs = rig.records(cHvtUnitMessageLog::kKindStation + 2);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0]->mCode, 2103u);
    EXPECT_EQ(recs[0]->mSubCode, 1u);

    // The cancel stops the hopper with its clear request; the board's
    // hopper reports normal again and the error clears.
    board.press(2, sim::Button::Cancel);
    // Either state is accepted, because the error may already have cleared by the time the
    // condition is looked at.
    ASSERT_TRUE(until([&] { return cab.data(2).mErrorCancelled[1] || !cab.data(2).mErrorRaised[1]; }));
    board.setHopperError(2, 0);
    ASSERT_TRUE(until([&] { return !rig.err(2).isActive(); }));
    EXPECT_FALSE(rig.dialog(2).mShowing);
    EXPECT_FALSE(cab.mgr(2).isPlayBlocked());
    ASSERT_TRUE(until([&] { return cab.mgr(2).mMedalState == cQdUnitSatelliteManager::MEDAL_NORMAL; }));
    EXPECT_EQ(rig.records(cHvtUnitMessageLog::kKindStation + 2).size(), 1u);
}

TEST_F(BoardErrors, SelectorAndHopperCodesRaiseTheirErrorsOnce) {
    // Hopper codes 1, 2 and 5 lead to the same error. Codes 3 and 4 raise no dialog and have their
    // own test below.
    struct Case {
        bool selector;
        int code;
        uint32_t error, subCode;
    } cases[] = {{true, 1, 1101, 0}, {false, 1, 2101, 1}, {false, 2, 2101, 1}, {false, 5, 2101, 1}};
    uint32_t logged = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.selector ? "selector " : "hopper ") << c.code);
        const uint32_t s = 3;
        if (c.selector) board.setSelectorError(int(s), c.code);
        else board.setHopperError(int(s), c.code);
        ASSERT_TRUE(until([&] { return rig.err(s).getErrorCount() == 1; }));
        cab.frames(20);   // the code stays: nothing more is raised
        ASSERT_EQ(rig.err(s).getErrorCount(), 1u);
        EXPECT_EQ(rig.err(s).getError(0)->mCode, c.error + s);
        EXPECT_EQ(rig.err(s).getError(0)->mSubCode, c.subCode);
        // The log keeps the records of earlier cases, so the total grows by exactly one each time.
        EXPECT_EQ(rig.records(cHvtUnitMessageLog::kKindStation + s).size(), ++logged);
        // The board receives this selector command in the hopper cases as well as in the
        // selector's own.
        EXPECT_EQ(board.stats().station[s].selectorCommand, 'S');
        board.press(int(s), sim::Button::Cancel);
        ASSERT_TRUE(until([&] { return cab.data(s).mErrorCancelled[c.selector ? 2 : 1]; }));
        if (c.selector) board.setSelectorError(int(s), 0);
        else board.setHopperError(int(s), 0);
        ASSERT_TRUE(until([&] { return !rig.err(s).isActive(); }));
        EXPECT_FALSE(cab.data(s).mErrorRaised[c.selector ? 2 : 1]);
    }
}

TEST_F(BoardErrors, OverPayAndRunawayAreLoggedAndCountedToAHundred) {
    struct Case {
        int code;
        const char *text, *hundredth;
    };
    // Code 4 is the over-pay and 3 the runaway. The texts number the stations from one, so station
    // 1 is written as [2].
    const Case cases[] = {
        {4, "サテライト[2]：ホッパーオーバーペイド", "サテライト[2]：ホッパーオーバーペイド１００回"},
        {3, "サテライト[2]：ホッパーランナウェイ", "サテライト[2]：ホッパーランナウェイ１００回"},
    };
    const uint32_t s = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        uint16_t& count = c.code == 4 ? cab.sat().mOverPayCount[s] : cab.sat().mRunawayCount[s];
        // From 5 the count goes to 6 with one log line. From 99 it reaches a hundred, which adds a
        // second line and sets the count back to 0.
        for (uint16_t start : {uint16_t(5), uint16_t(99)}) {
            count = start;
            board.setHopperExtra(int(s), 3, c.code);
            payout(s, 10);
            // Waits longer than the other tests, since the payout has to run before the board
            // reports the code.
            ASSERT_TRUE(until([&] { return cab.data(s).mErrorRaised[1]; }, 600));
            EXPECT_EQ(rig.err(s).getErrorCount(), 0u);   // never a dialog
            EXPECT_TRUE(cab.data(s).mErrorCancelled[1]);  // the hopper stopped at once
            EXPECT_EQ(count, start == 99 ? 0 : start + 1);
            // Newest last; a record keeps 40 bytes of its text.
            const auto recs = rig.records(0);
            ASSERT_GE(recs.size(), start == 99 ? 2u : 1u);
            const auto* last = recs[recs.size() - 1];
            if (start == 99) {
                // The full text is longer than a record holds, so the record must be a beginning
                // of it. The plain line fits and is compared whole; it is logged just before the
                // hundredth.
                EXPECT_TRUE(startsWith(c.hundredth, recs[recs.size() - 1]->mText));
                EXPECT_EQ(std::strlen(last->mText), 40u);
                EXPECT_STREQ(recs[recs.size() - 2]->mText, c.text);
            } else {
                EXPECT_STREQ(last->mText, c.text);
            }
            board.setHopperError(int(s), 0);
            ASSERT_TRUE(until([&] { return !cab.data(s).mErrorRaised[1]; }));
            // Left-over credit or a pending payout would start the hopper again in the next round,
            // so both are emptied and the cabinet gets some frames to settle.
            cab.sat().mCredit[s] = 0;
            cab.sat().mPendingPayout[s] = 0;
            cab.frames(40);
        }
    }
}

} // namespace
#include "engine/core/KxStream.h"
namespace {
// Takes both layouts from the writer straight to the loader in memory, with no files or resource
// system, so a mismatch of the format shows here apart from the cabinet tests.
TEST(ErrorLayouts, TheWrittenLayoutsLoad) {
    sGUI gui{4096};
    for (const content::GuiLayout& l : {content::errorDialogLayout(), content::attendantLayout()}) {
        std::vector<uint8_t> b = content::writeGui(l);
        KxMemoryStream s(b.data(), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
        auto* g = new rGUI;
        EXPECT_TRUE(g->load(&s));
        // The object is reference counted, so it is given back with release() and not deleted.
        g->release();
    }
}
} // namespace
