/*
 * Runs the title sequence as two per-frame state machines and then picks the next area. The area's
 * move() takes its steps in the order 0, 1, 7 to 12, 2 to 6, not by number. It puts first the
 * schedule and then the logo on the same move line, polls each until it is done, and kills it
 * before going on. The logo steps itself and reports back only through mFinished. When one of
 * these units cannot be added, mStep stays as it is and the next frame tries again.
 */
#include "game/shell/cQdAreaStartUp.h"

#include "engine/app/rScheduler.h"
#include "engine/app/sArea.h"
#include "engine/app/sUnit.h"
#include "engine/app/uScheduler.h"
#include "engine/core/KxTime.h"
#include "engine/gui/rGUI.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitWipeManager.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/party/cQdAreaPtShooting.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdAreaBase.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdSysSystem.h"

KX_IMPLEMENT_CLASS(cQdGuiTitleLogo, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdAreaStartUp, cArea)

namespace {

int64_t secondsNow() {
    KxTime t;
    t.setNow();
    return t.value;
}

} // namespace

// ---- the title logo ----

cQdGuiTitleLogo::cQdGuiTitleLogo() { setDrawView(1); }

void cQdGuiTitleLogo::start() {
    rGUI* layout = static_cast<rGUI*>(cHvtSysUtility::loadResource(kLayout, &rGUI::DTI));
    if (layout) {
        setResource(layout);
        layout->release();
        // Without its layout the logo has no slot: its steps pass on their timing alone.
        setAnimSlotCount(1);
    }
    setPlay(1);
    mPosition = {960.0f, 540.0f, 0.0f, 0.0f};
    mFrameCount = 0;
}

// A null slot counts as ended; otherwise steps 1 and 3 would wait forever when no layout was
// loaded.
bool cQdGuiTitleLogo::slotEnded() {
    const AnimSlot* s = getSlot(0);
    return !s || s->mEnded;
}

void cQdGuiTitleLogo::move() {
    switch (mStep) {
    case 0:
        // The count rises before the test: calls 1 to 5 wait, and the 6th compares 6 > 5 and
        // starts the animation.
        if (++mFrameCount > kBeginAfter) {
            playAnim(0, "title_rlwld_begin", 1);
            mStep = 1;
        }
        break;
    case 1:
        if (slotEnded()) {
            playAnim(0, "title_rlwld_loop", -1);
            mLoopEnd = secondsNow() + kLoopSeconds;
            mStep = 2;
        }
        break;
    case 2:
        // The comparison is strict: a loop begun at second 100 sets mLoopEnd to 103 and ends at
        // 104, so it never falls short of kLoopSeconds.
        if (secondsNow() > mLoopEnd) {
            playAnim(0, "title_rlwld_end", 1);
            mStep = 3;
        }
        break;
    case 3:
        if (slotEnded()) {
            mFinished = 1;
            mStep = 4;
        }
        break;
    default: break;
    }
    // Runs after the step, so the base class already sees an animation chosen in this call.
    cUnitGuiEx::move();
}

// ---- the start-up area ----

KxDTI* cQdAreaStartUp::getParentAreaDTI() { return &cQdAreaGame::DTI; }

KxDTI* cQdAreaStartUp::areaOfCode(uint32_t code) {
    switch (code) {
    case 1: return &cQdAreaMain::DTI;
    case 2: return &cQdAreaJackpot::DTI;
    case 3: return &cQdAreaJackpotBonus::DTI;
    case 4: return &cQdAreaJackpotHappy::DTI;
    case 5: return &cQdAreaPtShooting::DTI;
    case 6: return &cQdAreaPtJump::DTI;
    default: return nullptr;
    }
}

void cQdAreaStartUp::move() {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    sUnit* units = IUnit();
    if (!sys || !units) return;
    switch (mStep) {
    case 0:
        // All stations get their wipe kinds before the first wipe starts in the second loop.
        for (cQdUnitSatelliteManager* m : sys->mpSatelliteManager)
            if (m && m->mWipeManager) {
                m->mWipeManager->mKind = 1;
                m->mWipeManager->mSecondKind = 2;
            }
        for (cQdUnitSatelliteManager* m : sys->mpSatelliteManager)
            if (m && m->mWipeManager) m->mWipeManager->startWipe();
        mStep = 1;
        return;
    case 1:
        // Every station must have a manager and a busy wipe in the same frame. A missing manager
        // holds this step, whereas step 4 passes over it.
        for (const cQdUnitSatelliteManager* m : sys->mpSatelliteManager)
            if (!m || !m->isWipeBusy()) return;
        mStep = 7;
        return;
    case 7: {
        uScheduler* schedule = uScheduler::allocate();
        if (!schedule) return;   // tried again next frame
        rScheduler* title = static_cast<rScheduler*>(cHvtSysUtility::loadResource(kTitleSchedule, &rScheduler::DTI));
        schedule->setScheduler(title);
        if (title) title->release();
        schedule->setPause(false);
        schedule->mLoop = false;
        // A schedule that was not added is still owned here and is deleted; once added, it is
        // ended with kill() in step 9.
        if (!units->addUnit(kTitleLine, schedule, nullptr)) {
            delete schedule;
            return;
        }
        mpTitleSchedule = schedule;
        mStep = 8;
        return;
    }
    case 8:
        // Passes two frames before the end: with a maximum of 100, at frame 98. Adding 2 on the
        // left instead of subtracting it on the right keeps a maximum of 0 or 1 from wrapping
        // round.
        if (uint32_t(mpTitleSchedule->mFrame) + 2 >= mpTitleSchedule->getFrameMax()) mStep = 9;
        return;
    case 9:
        mpTitleSchedule->kill();
        mpTitleSchedule = nullptr;
        mStep = 10;
        return;
    case 10: {
        auto* logo = new cQdGuiTitleLogo;
        if (!logo) return;
        if (!units->addUnit(kTitleLine, logo, nullptr)) {
            delete logo;
            return;
        }
        mpTitleLogo = logo;
        mStep = 11;
        return;
    }
    case 11:
        // The logo stays valid until step 12 kills it, so its flag can be read here each frame.
        if (mpTitleLogo->mFinished) mStep = 12;
        return;
    case 12:
        mpTitleLogo->kill();
        mpTitleLogo = nullptr;
        mStep = 2;
        return;
    case 2:
        // Repeats each frame until the centre manager exists and accepts the wipe.
        if (sys->mpCenterManager && sys->mpCenterManager->startCentreWipe(0, 0)) mStep = 3;
        return;
    case 3:
        if (!sys->mpCenterManager || !sys->mpCenterManager->isCentreWipeBusy()) mStep = 4;
        return;
    case 4:
        for (const cQdUnitSatelliteManager* m : sys->mpSatelliteManager)
            if (m && m->isWipeBusy()) return;
        mStep = 5;
        return;
    case 5:
        mStep = 6;
        return;
    case 6: {
        uint8_t* resume = gameResumeRecord();
        KxDTI* next = resume ? areaOfCode(getAreaRecordCode(currentAreaRecord(resume))) : nullptr;
        // Reached with no resume record or with a code outside 1 to 6. The code is set after the
        // reset, so that the reset cannot overwrite it.
        if (!next) {
            if (resume) resetResumeRecord(resume);
            setAreaRecordCode(1u);
            next = &cQdAreaMain::DTI;
        }
        // mStep stays 6, so the request is repeated for as long as this area keeps being updated.
        if (sArea* areas = IArea()) areas->setNextArea(next);
        return;
    }
    default:
        mStep = 0;
        return;
    }
}
