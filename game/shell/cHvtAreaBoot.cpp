/*
 * Brings the cabinet up as a chain of areas, each of which creates or checks something and then
 * names the next area to the area manager. The order is security check, I/O, backup, special
 * check, network, settings, I/O init and start-up. What they build is held by cQdSysSystem, not by
 * the areas, so later steps find it there: the backup step reads the switches from the I/O unit
 * and writes to the screen-draw unit's text display, and the settings step reads the stored
 * volumes from the backup unit.
 */
#include "game/shell/cHvtAreaBoot.h"

#include "engine/app/rArchive.h"
#include "engine/app/sArea.h"
#include "engine/app/sResource.h"
#include "engine/app/sUnit.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtUnitDispString.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdAreaStartUp.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitBootTest.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cHvtAreaBoot, cArea)
KX_IMPLEMENT_CLASS(cQdAreaSecurityCheck, cArea)
KX_IMPLEMENT_CLASS(cQdAreaIOBoot, cArea)
KX_IMPLEMENT_CLASS(cQdAreaBackupBoot, cArea)
KX_IMPLEMENT_CLASS(cQdAreaSpecialBootCheck, cArea)
KX_IMPLEMENT_CLASS(cQdAreaNetConnect, cArea)
KX_IMPLEMENT_CLASS(cQdAreaConfigMod, cArea)
KX_IMPLEMENT_CLASS(cQdAreaIOInit, cArea)

namespace {

void requestNext(KxDTI* area) {
    if (sArea* areas = IArea()) areas->setNextArea(area);
}

// A station's input block, or null before the I/O unit exists.
const uint8_t* stationInputs(const cQdSysSystem* sys, uint32_t station) {
    return sys && sys->mpIo ? sys->mpIo->mInput[station].mByte : nullptr;
}

// Null inputs count as released, so no switch is held before the I/O unit exists.
bool held(const uint8_t* in, uint32_t input) { return in && in[input + QdStationInputs::LEVEL] != 0; }

// The one switch held at a station, the other two released.
bool heldAlone(const uint8_t* in, uint32_t input) {
    // Each switch must be held exactly when it is the wanted one. With ADVANCE wanted and TEST
    // also held, the TEST round compares true with false and the result is false.
    for (uint32_t s : {uint32_t(QdStationInputs::TEST), uint32_t(QdStationInputs::ADVANCE), uint32_t(QdStationInputs::CANCEL)})
        if (held(in, s) != (s == input)) return false;
    return true;
}

cHvtUnitDispString* centreText(const cQdSysSystem* sys) {
    return sys && sys->mpScreenDraw ? sys->mpScreenDraw->mpCenterText : nullptr;
}

} // namespace

// ---- security check ----

void cQdAreaSecurityCheck::move() {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (!sys) return;
    struct Load {
        uint32_t step;
        const char* path;
        rArchive* cQdSysSystem::*member;
    };
    // Each entry takes two steps: its own requests the archive and the next waits for it. Step 0
    // requests the first, step 1 waits, step 2 requests the second. The last entry uses 10 and 11
    // and leaves mStep at 12, so kLastStep must stay two above the last entry's step.
    static constexpr Load kLoads[] = {
        {0, "QD\\arch\\qd7_sc", &cQdSysSystem::mpArchiveSc},
        {2, "QD\\arch\\qd7_system", &cQdSysSystem::mpArchiveSystem},
        {6, "QD\\arch\\qd7_sound", &cQdSysSystem::mpArchiveSound},
        {8, "QD\\arch\\qd7_chr", &cQdSysSystem::mpArchiveChr},
        {10, "QD\\arch\\qd7_sdl", &cQdSysSystem::mpArchiveSdl},
    };
    if (mStep == kLastStep) {
        sys->createMessageLog();
        sys->createSound();
        sys->createDialog();
        sys->createScreenDraw();
        requestNext(&cQdAreaIOBoot::DTI);
        return;
    }
    for (const Load& l : kLoads) {
        // A reference to the system's own member, so the archive outlasts this area.
        rArchive*& slot = sys->*l.member;
        if (mStep == l.step) {
            sResource* res = IResource();
            // An archive already in the slot is kept. Without a resource system the slot stays
            // null, and the waiting step passes at once.
            if (!slot && res) slot = kxCast<rArchive>(res->getResource(&rArchive::DTI, l.path, sResource::FLAG_NOW));
            mStep = l.step + 1;
            return;
        }
        if (mStep == l.step + 1) {
            // A failed archive lets the boot go on: what it held is simply not found.
            if (!slot || slot->isDone()) mStep = l.step + 2;
            return;
        }
    }
    ++mStep;   // 4 and 5 pass without work
}

// ---- I/O boot ----

// The card is read for the kept hopper runs before the link's first request.
void cQdAreaIOBoot::start() {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (!sys) return;
    sys->createIo();
    if (sys->mpIo) sys->mpIo->resumeHopperRuns();
}

void cQdAreaIOBoot::move() {
    if (cQdSysSystem* sys = cQdSysSystem::getInstance()) sys->createInput();
    requestNext(&cQdAreaBackupBoot::DTI);
}

// ---- backup boot ----

void cQdAreaBackupBoot::start() {
    if (cQdSysSystem* sys = cQdSysSystem::getInstance()) sys->createBackup();
    mStep = 0;
}

void cQdAreaBackupBoot::move() {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (!sys) return;
    if (mStep < 5) {
        // The result is not needed here: mStep alone tells when the boot screen is over.
        advance(sys->mpBackup, stationInputs(sys, 0), stationInputs(sys, 1), centreText(sys));
        return;
    }
    // Step 5 holds the chain here until the backup unit has set mSerializing.
    if (sys->mpBackup && sys->mpBackup->mSerializing) requestNext(&cQdAreaSpecialBootCheck::DTI);
}

// The check's line says what it sees; the card error gives way to the
// result once the card answers.
void cQdAreaBackupBoot::showStatus(cHvtUnitDispString* text, const char* status) {
    // Compares addresses, not text. The callers pass literals, so the card error reported on every
    // frame of step 1 is written only once.
    if (mpStatus == status) return;
    mpStatus = status;
    if (!text) return;
    // Once printed, the status line is overwritten in place. The range check covers a list that
    // has been emptied or shortened since the index was kept.
    if (mStatusLine >= 0 && uint32_t(mStatusLine) < text->mFixedLines.getLength()) {
        auto* line = static_cast<cHvtUnitDispString::TextLine*>(text->mFixedLines.getElement(uint32_t(mStatusLine)));
        const uint32_t n = cutSystemText(status, cHvtUnitDispString::kTextSize);
        // The closing zero goes in at index n, so the cut length must leave room for it in the
        // line's buffer.
        std::memcpy(line->text, status, n);
        line->text[n] = 0;
        return;
    }
    // The length before printing is the index of the line about to be added. When printAt fails,
    // mStatusLine stays as it was, and the next change of status tries again.
    const uint32_t at = text->mFixedLines.getLength();
    if (text->printAt(1, 6, "%s", status)) mStatusLine = int32_t(at);
}

bool cQdAreaBackupBoot::advance(cQdUnitBackup* unit, const uint8_t* station0, const uint8_t* station1,
                                cHvtUnitDispString* text) {
    switch (mStep) {
    case 0:
        if (text) {
            text->printAt(1, 1, "Game Title : ");
            text->printAt(1, 2, "Version    : ");
            text->printAt(1, 3, "Build Data : ");
            text->printAt(14, 1, "%s", kProductTitle);
            text->printAt(14, 2, "%-5.5s", "1.00");
            text->printAt(14, 3, "%s", "MasterRelease Jan 24 2011 13:06:24");
            // The same text as the initial mpStatus. Results go to row 6, so this line stays above
            // them until the screen is cleared.
            text->printAt(1, 5, "バックアップＲＡＭ確認中");
        }
        mStep = 1;
        return false;
    case 1:
        // The step stays at 1 while there is no unit, no usable card or no loaded image, so the
        // boot waits here for as long as that lasts.
        if (!unit) return false;
        // Without a card that can hold the image nothing is kept: say so
        // instead of waiting without a word.
        if (unit->getCardState() == CARD_UNUSABLE) {
            showStatus(text, "バックアップアクセス異常");
            return false;
        }
        if (!unit->mLoaded) return false;
        showStatus(text, "バックアップＲＡＭ確認完了");
        mStep = 2;
        return false;
    case 2:
        if (!unit) return false;
        // Decided in a single frame: both stations must hold ADVANCE alone at this moment. Step 2
        // always moves on to 3 or 4, so a later press has no effect.
        if (heldAlone(station0, QdStationInputs::ADVANCE) && heldAlone(station1, QdStationInputs::ADVANCE)) {
            if (unit->mpImage) cQdUnitBackup::resetImage(unit->mpImage);
            cQdSysSystem* sys = cQdSysSystem::getInstance();
            if (sys && sys->mpMessageLog) sys->mpMessageLog->clear();
            mCleared = true;
            // Set only after the image and the log are cleared, so the unit does not go on with
            // the old records.
            unit->mGo = true;
            mStep = 3;
        } else {
            unit->mGo = true;
            // Without a clear there is no notice to draw, so step 3 is skipped and its wait is set
            // here.
            mWaitFrames = kScreenFrames;
            mStep = 4;
        }
        return true;
    case 3:
        if (text) {
            static const char* const kEdge = "■■■■■■■■■■■■■■■■■■■■■■■";
            static const char* const kSide = "■　　　　　　　　　　　　　　　　　　　　　■";
            // The box takes rows 40 to 48: edges on 40 and 48, the message on 44 and three side
            // rows above and below it.
            text->printAt(137, 40, "%s", kEdge);
            for (uint32_t row = 41; row <= 43; ++row) text->printAt(137, row, "%s", kSide);
            text->printAt(137, 44, "%s", "■　　バックアップＲＡＭをクリアしました　　■");
            for (uint32_t row = 45; row <= 47; ++row) text->printAt(137, row, "%s", kSide);
            text->printAt(137, 48, "%s", kEdge);
        }
        mWaitFrames = kScreenFrames;
        mStep = 4;
        return true;
    case 4:
        // Set to 133, the count reaches 0 on the 133rd call in this step, and that same call
        // clears the screen.
        if (mWaitFrames > 0) --mWaitFrames;
        if (mWaitFrames == 0) {
            if (text) text->mFixedLines.deleteAll();
            // The kept index means nothing once the list is empty; -1 makes a later status print a
            // new line.
            mStatusLine = -1;
            mStep = 5;
        }
        return true;
    default:
        return true;
    }
}

// ---- special boot check ----

void cQdAreaSpecialBootCheck::start() {
    // The switch is read once, on entry; pressing it later does not start the test.
    if (heldAlone(stationInputs(cQdSysSystem::getInstance(), 0), QdStationInputs::TEST)) mMode = 1;
}

void cQdAreaSpecialBootCheck::move() {
    switch (mMode) {
    case 1: {
        sUnit* units = IUnit();
        auto* test = new cQdUnitBootTest;
        if (!test || !units) {
            delete test;
            return;   // tried again next frame
        }
        test->mMenuLine = kTestMenuLine;
        // The test is this area's to delete until addUnit accepts it. A refusal leaves mMode at 1,
        // so the next move makes a new one.
        if (!units->addUnit(kTestLine, test, nullptr)) {
            delete test;
            return;
        }
        mpBootTest = test;
        mMode = 2;
        return;
    }
    case 2:
        // The test has asked to be killed once it is neither new nor active.
        if (mpBootTest && isUnitAlive(mpBootTest)) return;
        mpBootTest = nullptr;
        mMode = 3;
        return;
    // Mode 0 takes the default branch on the next move, so the boot goes on as it does without a
    // test.
    case 3:
        mMode = 0;
        return;
    default: {
        if (cQdSysSystem* sys = cQdSysSystem::getInstance()) {
            // The managers are created only here, so none exists while the LCD test runs.
            sys->createGameManager();
            sys->createCenterManager();
            sys->createSatelliteManagers();
        }
        requestNext(&cQdAreaNetConnect::DTI);
        return;
    }
    }
}

// ---- network, settings, I/O init ----

void cQdAreaNetConnect::start() {
    if (cQdSysSystem* sys = cQdSysSystem::getInstance()) sys->createNet();
}

void cQdAreaNetConnect::move() { requestNext(&cQdAreaConfigMod::DTI); }

void cQdAreaConfigMod::start() {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (!sys) return;
    // Done before the early return below, so test mode depends on the game manager alone and not
    // on the backup or sound unit.
    if (sys->mpGameManager) sys->mSystemFlags |= kTestModeAllowed;
    const cQdBackupDataSystem* stored = sys->mpBackup ? sys->mpBackup->mpSystem : nullptr;
    cQdUnitSound* sound = sys->mpSound;
    // Without stored records the sound unit keeps the volumes it has.
    if (!stored || !sound) return;
    // Stored as BGM, SE, BGM in JP, SE in JP, error, demo.
    sound->mVolumeBgm = stored->mVolume[0];
    sound->mVolumeSe = stored->mVolume[1];
    sound->mVolumeBgmJp = stored->mVolume[2];
    sound->mVolumeSeJp = stored->mVolume[3];
    sound->mVolumeError = stored->mVolume[4];
    sound->mVolumeDemo = stored->mVolume[5];
    // Raised once all six volumes are in place.
    sound->mBgmUpdate = true;
}

void cQdAreaConfigMod::move() { requestNext(&cQdAreaIOInit::DTI); }

void cQdAreaIOInit::move() { requestNext(&cQdAreaStartUp::DTI); }
