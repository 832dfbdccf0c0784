// The end of every reel round: the round close that covers the station
// screen and puts the reels on their final symbols, and the award that
// records the round, pays it and hands back to the bet reset. The award is
// stored before it pays; each pay step done is counted in the stored
// record, so that an award replayed after a power cut shows everything
// again and pays only what was not yet paid.
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSatelliteObject.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStCockpit.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/cabinet/cQdUnitWipeLooks.h"
#include "game/reel/cQdUnitEffectJpStockUse.h"
#include "game/reel/cQdUnitGuiReelBase.h"
#include "game/reel/cQdUnitGuiReelChanceNavi.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/reel/cQdUnitMobReel.h"
#include "game/reel/model/cQdUnitModelReelObjects.h"
#include "game/reel/qdUnitReelPicture.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdUnitMainBgManager.h"

#include <cstring>

using namespace nQdMainArea;

namespace {
// The symbol objects by their place among the sub-area's eighteen.
enum : int32_t { kAwardMobZorpa = 12, kAwardMobQBlock = 9, kAwardMobCoin = 10, kAwardMobEgg = 11,
                 kAwardMobChancePanel = 13, kAwardMobKey = 14, kAwardMobTBox = 17 };
// A presentation setting an object's state and starting one of its models
// directly; a missing object or model is skipped.
template <class M>
void awardModelAction(cQdUnitMobReelBase* mob, int32_t state, M* model, int32_t kind) {
    // The state is written even when the model is missing, so a later read of m_iRequest still
    // sees the new state. It is set directly here, not through the object's own request().
    if (!mob) return;
    mob->m_iRequest = state;
    if (model) model->setAction(kind);
}
} // namespace

namespace {

// Null counts as not alive, so a single call covers both a pointer that was never set and a unit
// already flagged for removal.
bool awardAlive(const cUnit* u) { return u && u->getBeFlag() != cUnit::BE_KILL && u->getBeFlag() != cUnit::BE_DEAD; }

// The reel of each m_iReelShift slot (left, right, centre).
constexpr int32_t kReelOfSlot[3] = {0, 2, 1};

// The reference taken by the load is given back at the end, after the notice has been called with
// the resource. A failed load does not stop the call: the notice then gets a null resource.
void showGuiNotice(cQdUnitStNotice* n, const char* path, const char* anim, int32_t bank, int32_t request, bool start) {
    if (!n) return;
    cResource* r = cHvtSysUtility::loadResource(path, &rGUI::DTI);
    n->showGuiNotice(r, anim, bank, request, start);
    if (r) r->release();
}

} // namespace

// Counts one pay step and tells the caller whether it is still to be paid. m_uPayStep is the
// position in this run, m_uPaidSteps the count in the record. Restored with 2 paid, the first two
// calls return false, and the third stores 3 and returns true. This works only if an award makes
// its calls in the same order on every run, and each call counts, so callers must reach it once
// per step.
bool cQdUnitSubAreaReel::payStep() {
    const bool pay = m_uPayStep >= m_uPaidSteps;
    ++m_uPayStep;
    if (!pay) return false;
    // Only the count changes in the stored record: its flow stays 149.
    m_uPaidSteps = m_uPayStep;
    // The count goes into its own byte of the packed state and the record is stored before true is
    // returned, so it is already on record when the caller acts on the result.
    m_State[kPaidStepsByte] = m_uPaidSteps;
    storeToResumeRecord();
    return true;
}

// Pays n credits as one pay step. The step's index is read before payStep() raises it. With no
// manager the step is still counted, which keeps the numbers of the later steps the same.
void cQdUnitSubAreaReel::payCredit(cQdUnitSatelliteManager* m, int32_t n) {
    const uint8_t step = m_uPayStep;
    const bool pay = payStep();
    if (!m) return;
    cQdSatelliteData* d = m->getData();
    // A step paid before the restore: its win is in the credit, its meters
    // only in this life's memory, which a restart lost.
    if (pay) m->addCredit(uint16_t(n));
    else if (!d || step >= d->mWinStepsMetered) m->rebookWin(uint16_t(n));
    // Holds one more than the highest step metered in this life. After step 1 it is 2, so another
    // replay of steps 0 and 1 finds them below it and books nothing twice. It never goes down
    // here; a new award sets it to 0.
    if (d && d->mWinStepsMetered <= step) d->mWinStepsMetered = uint8_t(step + 1);
}

void cQdUnitSubAreaReel::stopStationSounds() {
    cQdUnitSound* snd = sound();
    // The range is checked before the casts below, as a negative station would become a huge
    // unsigned index.
    if (!snd || mStation < 0 || mStation >= 4) return;
    for (uint32_t bank : {5u, 6u, 7u, 8u, 10u, 11u}) snd->stopStationSe(uint32_t(mStation), bank, -1);
}

// Works out the cells the reels rest on, from the round's result. The first branch that matches
// wins, so the order is the priority: a block or egg win other than egg kind 9 takes the saved
// positions even if a redraw or a hit is set as well.
void cQdUnitSubAreaReel::finalStopTargets() {
    auto restore = [&] { std::memcpy(m_iStopPos, m_iStopPosSaved, sizeof m_iStopPos); };
    if ((m_bQBlockWin || m_bEggWin) && m_iEggKind != 9) {
        restore();
    } else if (m_iRedrawKind == 12) {
        setLineStopTargets(m_iSymbolKind, m_iLineSetting);
    } else if (m_iReviveKind == 14) {
        m_iLineSetting = 1;
        setStopTargetBySymbol(0, m_iReelSymbol[0]);
        // Without the revive hit, the outer reels go one step one way and the centre reel one step
        // the other, which moves the centre two steps against its neighbours and breaks up the
        // line set just above.
        if (!m_bReviveHitEnable) shiftStopTarget(0, -1), shiftStopTarget(1, 1), shiftStopTarget(2, -1);
    } else if (m_bHitEnable) {
        setLineStopTargets(m_iSymbolKind, m_iLineSetting);
    } else if (!m_bReachEnable || m_iReachKind == 2) {
        restore();
    } else if (m_iHitKind == 6 || m_iHitKind == 7 || m_iHitKind == 9) {
        if (m_iSymbolKind == 12) {
            setStopTargetBySymbol(2, 1);
            // The mask keeps the centre reel's shift within 0 to 15 steps.
            shiftStopTarget(1, int32_t(nextRandom() & 15));
        } else {
            // A reach that missed: all reels are aimed at the line as for a hit, then the centre
            // one is moved a single step off it.
            setLineStopTargets(m_iSymbolKind, m_iLineSetting);
            shiftStopTarget(1, -1);
        }
    } else {
        restore();
    }
}

// Puts every reel at rest on m_iStopPos at once, without running its stop. The targets must be
// final before the call, so finalStopTargets() comes first.
void cQdUnitSubAreaReel::restAllReels() {
    const float h = m_fSizeY * m_fCellScaleY;
    for (int32_t r = 0; r < kReels; ++r) {
        m_iReelDelay[r] = 0;
        m_iReelPos[r] = m_iStopPos[r];
        // The resting scroll is half the drawn cell height, the same for all reels whatever they
        // were doing before.
        m_fReelScroll[r] = h * 0.5f;
        m_bSpinning[r] = m_bReelRun[r] = 0;
        m_fReelSpeed[r] = m_fReelAccel[r] = m_fReelJerk[r] = 0.0f;
        m_bStopApproach[r] = 1;
        m_bReelLimitReached[r] = 1;
    }
}

// ---- the round close ----

void cQdUnitSubAreaReel::updateRoundClose() {
    // Runs flows 144 to 147, one step per call: drop the skip prompt, cover the screen, reset
    // everything behind the cover, uncover and go on to kFlowAward. The cover is a wipe in the
    // variant at fever level 5 and the cockpit's own close otherwise. A missing cover counts as
    // finished at each wait, so the round cannot hang on it.
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    cQdUnitStCockpit* cockpit = m && awardAlive(m->mCockpit) ? m->mCockpit : nullptr;
    const bool fever5 = m_bVariant && feverLevel() == 5;
    auto* wipe = static_cast<cHvtUnitWipeBase*>(awardAlive(m_pStationWipe) ? m_pStationWipe : nullptr);
    auto cockpitEnded = [&] { return !cockpit || qdSlotEnded(cockpit->mpFlashGui, 0); };
    switch (m_iFlowNo) {
    case 144:
        if (m_bSkipEnable) {
            if (m && m->mControlPanel) m->mControlPanel->endPrompt();
            setLamps(0);
            m_bSkipEnable = false;
        }
        setFlow(145);
        m_iFlowStep = 0;
        break;
    case 145:
        if (m_iFlowStep == 0) {
            if (fever5) {
                auto* w = new cQdUnitWipeStSilhouette;
                w->setDrawView(getDrawView());
                // The unit list owns the wipe once it has accepted it. If it refuses, the wipe is
                // deleted here and the pointer is not set to it.
                if (addOwnedUnit(w, uint32_t(m_iMoveLine))) m_pStationWipe = w;
                else delete w;
            } else if (cockpit) {
                cockpit->startClose();
                m_bCockpitClosed = 1;
            } else {
                m_bCockpitClosed = 1;
            }
            m_iFlowStep = 1;
        } else if (m_iFlowStep == 1) {
            if (fever5) {
                // beginClose() is tried again on each call until it succeeds. A wipe already
                // closing or covered needs no new start, and a missing one passes through here and
                // through the next step.
                if (!wipe || wipe->mWipeState == cHvtUnitWipeBase::WIPE_CLOSING ||
                    wipe->mWipeState == cHvtUnitWipeBase::WIPE_COVERED || cHvtUnitWipeBase::beginClose(wipe))
                    m_iFlowStep = 2;
            } else if (cockpitEnded()) {
                setFlow(146);
            }
        } else if (!wipe || wipe->mWipeState == cHvtUnitWipeBase::WIPE_COVERED) {
            playerAction(57);
            setFlow(146);
        }
        break;
    case 146: {
        // From here to the end of this flow everything happens in one call while the screen is
        // covered, so the jumps of reels, pictures and camera do not show. The skip stays locked
        // until kFlowAward has stored the round.
        m_bSkipLocked = true;
        m_iReelAction = -1;
        // The unit list is emptied under the lock.
        mLock.enter();
        releaseUnits(m_UnitList, true);
        mLock.leave();
        cQdUnitSound* snd = sound();
        if (fever5 && snd) snd->lowerStationLevel(uint32_t(mStation));
        stopStationSounds();
        if (!m_bVariant && m_iWindowState != 0) m_iWindowState = 7;
        if (m_iExtraKind != 0) playerAction(52);
        // The order matters: the targets are chosen first, the reels are then put on them, and
        // layoutReelPictures() further down places the pictures from the reels' new positions.
        finalStopTargets();
        restAllReels();
        clearSymbolFlash();
        m_iPulseMode = 0;
        for (auto& row : m_pReelPic)
            for (qdUnitReelPicture* p : row) {
                if (!p) continue;
                // The running alpha move is dropped before a new one is started at full alpha, and
                // scale and action are reset too, so nothing of the last effect carries over into
                // the award.
                p->m_bAlphaMove = 0;
                p->startAlphaMove(2, 1.0f, 1.0f);
                p->m_fScaleX = p->m_fScaleY = 1.0f;
                p->m_iAction = qdUnitReelPicture::ACTION_STILL;
            }
        // A chance's held pictures go as they came: hidden, or they would
        // stay over the reels of every later round.
        for (qdUnitReelPicture* p : m_pReelPicExtra)
            if (p && p->m_fAlpha > 0.0f) {
                p->m_bAlphaMove = 0;
                p->startAlphaMove(3, 1.0f, 0.0f);
            }
        if (m_pBetLineGui) m_pBetLineGui->setFlagBit14(true);
        if (cockpit) cockpit->setFlagBit14(true);
        if (m_pChanceGui) {
            m_pChanceGui->setState(0);
            m_pChanceGui->setFlagBit14(false);
        }
        if (m_pChanceLRGui) {
            m_pChanceLRGui->setState(-1);
            m_pChanceLRGui->setFlagBit14(false);
        }
        cQdAreaMain* main = cQdAreaMain::getCurrent();
        cQdUnitMainBgManager* bg = main ? main->mpBgManager : nullptr;
        // One test covers a missing background manager, a station outside the four cameras and a
        // missing camera. In each case the camera is simply left alone.
        if (uOrthoCamera* cam = bg && mStation >= 0 && mStation < 4 ? bg->mpStationCamera[mStation] : nullptr) {
            cam->mCameraPos = {m_vCameraPos.x, m_vCameraPos.y, m_vCameraPos.z};
            cam->mTargetPos = {m_vCameraTarget.x, m_vCameraTarget.y, m_vCameraTarget.z};
            // The chance moves change the view's size too: it comes back with the rest.
            if (m_fCameraView > 0.0f) cam->mViewHeight = m_fCameraView;
        }
        m_iCameraMode = 0;
        // A reach whose showing was cut short by the close is marked as shown here, once per
        // round. Outside the variant the sound level is raised with it, and kFlowAward lowers it
        // again.
        if (m_bReachEnable && !m_bReachShown) {
            m_bReachShown = true;
            if (!m_bVariant && snd) snd->raiseStationLevel(uint32_t(mStation));
        }
        layoutReelPictures();
        setFlow(147);
        m_iFlowStep = 0;
        break;
    }
    case 147:
        if (m_iFlowStep == 0) {
            if (fever5 && wipe) cHvtUnitWipeBase::beginOpen(wipe);
            else if (cockpit) cockpit->startOpen();
            m_bCockpitClosed = 0;
            // The opening is started once; the later calls only wait for it to end.
            m_iFlowStep = 1;
        } else if (fever5 ? !wipe || wipe->mWipeState == cHvtUnitWipeBase::WIPE_OPEN : cockpitEnded()) {
            // The wipe is no longer needed once open. Clearing the pointer as well keeps the next
            // round's close from finding a killed unit in it.
            if (wipe) wipe->kill();
            m_pStationWipe = nullptr;
            setFlow(kFlowAward);
        }
        break;
    default: break;
    }
}

// ---- the award ----

void cQdUnitSubAreaReel::updateLineAward(int32_t paySymbols, int32_t next) {
    // Plays the award of a hit line on a count of calls and then goes to the flow in next. With
    // paySymbols 0 the symbols 2, 4, 6 and 8 pay, otherwise 1, 3, 5 and 9, and the symbol's number
    // is also the credit paid. Symbol 6 in flow 150 gets its effects at 1 and 31, stands still at
    // 61 and pays 6 at 62. The count must be 0 on entry.
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    const int32_t c = ++m_iFlowCount;
    const int32_t sym = m_iSymbolKind;
    const bool pays = paySymbols == 0 ? (sym == 2 || sym == 4 || sym == 6 || sym == 8)
                                      : (sym == 1 || sym == 3 || sym == 5 || sym == 9);
    if (c == 1) {
        if (!playSettingLineEffect(5)) {
            setFlow(177);
            return;
        }
        playSe(4, 69);
    } else if (c == 31) {
        playSettingLineEffect(6);
        resetSymbolPulse();
    } else if (c == 61) {
        for (auto& row : m_pReelPic)
            for (qdUnitReelPicture* p : row)
                if (p) p->m_iAction = qdUnitReelPicture::ACTION_STILL;
    } else if (c == 62) {
        if (pays) {
            if (m && m->mNotice) m->mNotice->showMedalGet(sym, true, 0);
            payCredit(m, sym);
            playerAction(2);
        }
    } else if (c >= 63 && noticeIdle()) {
        // The count goes on rising while the notice is up, so the wait tests for 63 or more and
        // not for one value.
        setFlow(next);
    }
}

void cQdUnitSubAreaReel::updateQBlock() {
    // Plays the block's result, one timeline per m_iQBlockKind. Each sets last to the count of its
    // final event, and the flow goes on after that once the notice is idle. A kind without a case
    // leaves last at 0 and waits for the notice alone.
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    cQdUnitStNotice* notice = m && awardAlive(m->mNotice) ? m->mNotice : nullptr;
    const int32_t c = ++m_iFlowCount;
    int32_t last = 0;
    auto* qb = kxCast<cQdUnitMobReelQBlock>(m_pMob[kAwardMobQBlock]);
    auto* key = kxCast<cQdUnitMobReelKey>(m_pMob[kAwardMobKey]);
    switch (m_iQBlockKind) {
    case 0:
        last = 91;
        if (c == 1) {
            playerAction(29);
            awardModelAction(qb, 1, qb ? qb->m_pQBlock : nullptr, 0);
            auto* coin = kxCast<cQdUnitMobReelCoin>(m_pMob[kAwardMobCoin]);
            awardModelAction(coin, 3, coin ? coin->m_apCoin[0] : nullptr, 2);
        }
        // The medals start 1.5 cell heights from the picture's position, the middle of the next
        // cell along y; the eggs use 0.5, the middle of the cell itself. A coin number that turns
        // negative as a signed value spawns none.
        if (c == 61 && int32_t(m_uCoinNum) >= 0)
            if (const qdUnitReelPicture* p = m_pReelPic[2][1])
                spawnMedalMob(int32_t(m_uCoinNum), p->m_fPosX + m_fSizeX * 0.5f, p->m_fPosY + m_fSizeY * 1.5f, 0);
        if (c == 91) {
            if (notice) notice->showMedalGet(int32_t(m_uCoinNum), true, 0);
            payCredit(m, int32_t(m_uCoinNum));
        }
        break;
    case 1:
        last = 351;
        if (c == 1) {
            playerAction(30);
            // Station 0 goes through request(2); the others take state and step model action from
            // the tables. Station 2, for example, gets state 3 and step action 1. The mask keeps
            // the index inside the four entries.
            if (mStation == 0 && qb) {
                qb->request(2);
            } else if (qb) {
                static constexpr int32_t kState[4] = {0, 4, 3, 5}, kStep[4] = {0, 3, 1, 2};
                const int32_t st = mStation & 3;
                awardModelAction(qb, kState[st], qb->m_pQBlock, 1);
                if (qb->m_pStep) qb->m_pStep->setAction(kStep[st]);
            }
        }
        // The count is tested before payStep(), as each call of it uses up a step. This is the
        // kind's first step and the 10 credits at 351 its second, so a restore between them raises
        // no second party request but still pays the credits.
        if (c == 211 && payStep()) m_bReqParty = 1;
        if (c == 351) {
            playerAction(31);
            if (notice) notice->showMedalGet(10, true, 0);
            payCredit(m, 10);
        }
        break;
    case 2: case 3:
        last = 191;
        if (c == 1) {
            playerAction(29);
            if (qb) qb->request(6);
            const bool second = m_iQBlockKind == 3;
            awardModelAction(key, second ? 4 : 3, key ? key->m_pModel : nullptr, second ? 3 : 2);
        }
        if (c == 56 && notice) notice->showEvent(17, nullptr);
        if (c == 151 && notice && notice->isNoticeEnded()) notice->closeNotice(false);
        if (c == 191) {
            // payStep() stands before the test for the manager, so the step is counted even when
            // there is nothing to add to. Kind 2 adds to JP 0, kind 3 to JP 1.
            if (payStep() && m) m->addJpStep(m_iQBlockKind == 2 ? 0 : 1, 1, true);
            playerAction(2);
        }
        break;
    case 4:
        last = 151;
        if (c == 1) {
            playerAction(32);
            if (qb) qb->request(7);
        }
        if (c == 151 && notice) notice->showEvent(1, nullptr);
        break;
    default: break;
    }
    // Strictly above last: a notice started at the last count is up before noticeIdle() is asked
    // about it.
    if (c > last && noticeIdle()) setFlow(160);
}

void cQdUnitSubAreaReel::updateEggAward() {
    // Awards one to three eggs. Kinds 0 to 2 give medals from every egg; in kinds 3 to 5 the last
    // egg brings the companion and in 6 to 8 the chance panel. What they show comes at count 1,
    // the paying at 16, and the notice of the later kinds at 31 or 61.
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    cQdUnitStNotice* notice = m && awardAlive(m->mNotice) ? m->mNotice : nullptr;
    const int32_t c = ++m_iFlowCount;
    const int32_t kind = m_iEggKind;
    if (c == 1) {
        int32_t n = 0;
        for (int32_t reel = 0; reel < kReels; ++reel) {
            // m_iReelShift is ordered left, right, centre, while the eggs are counted from left to
            // right, so reels 1 and 2 swap slots here.
            const int32_t slot = reel == 0 ? 0 : reel == 1 ? 2 : 1;
            const int32_t shift = usableReelShift(slot);
            // A shift of 10 marks a reel without an egg. It is passed over before n is raised, so
            // n numbers the eggs and not the reels.
            if (shift == 10) continue;
            ++n;
            effectAtPicture("QD/cmn/eff/efl/eff_zorpa_a", shift + 2, reel, 1.0f);
            // True for the eggs that give medals. With kind 5 these are the first and second, and
            // the third is left for the companion below.
            const bool pays = (kind == 0 && n < 2) || (kind == 1 && n < 3) || (kind == 2 && n < 4) ||
                              ((kind == 4 || kind == 7) && n < 2) || ((kind == 5 || kind == 8) && n < 3);
            const qdUnitReelPicture* p = m_pReelPic[shift + 2][reel];
            const float x = p ? p->m_fPosX + m_fSizeX * 0.5f : 0.0f, y = p ? p->m_fPosY + m_fSizeY * 0.5f : 0.0f;
            if (pays && m_iBonusValue[n - 1] != 0) {
                playerAction(2);
                if (m_iBonusValue[n - 1] >= 0) spawnMedalMob(m_iBonusValue[n - 1], x, y, 1);
            }
            // The companion or the chance panel acts the bonus cell on a
            // keypad grid: 7-9 on top, 1-3 below.
            const int32_t cell = (shift < 0 ? 7 : shift == 0 ? 4 : 1) + reel;
            // The special egg is the last one of its kind: kind 3 takes the first egg, 4 the
            // second and 5 the third, and kinds 6 to 8 follow the same pattern. An egg at shift 0
            // on reel 1 gives cell 4 + 1 = 5, the middle.
            if (kind >= 3 && kind <= 5 && n == kind - 2) {
                if (auto* z = static_cast<cQdUnitMobReelBase*>(m_pMob[kAwardMobZorpa])) z->request(cell);
            } else if (kind >= 6 && kind <= 8 && n == kind - 5) {
                if (auto* cp = static_cast<cQdUnitMobReelBase*>(m_pMob[kAwardMobChancePanel])) cp->request(cell);
            }
            spawnMedalMarker(x, y);
        }
        playSe(4, 120);
    } else if (c == 16) {
        // The values of all eggs are paid as one step. When they add up to 0 no step is used and
        // the gauge below becomes the first, so a replay needs the same m_iBonusValue to number
        // its steps alike.
        int32_t sum = 0;
        for (int32_t v : m_iBonusValue) sum += v;
        if (sum != 0) payCredit(m, sum);
        // The gauge rises by two for each egg. Kind 4 has 4 % 3 = 1, so two eggs and a gauge of 4.
        const int32_t gauge = kind % 3 == 0 ? 2 : kind % 3 == 1 ? 4 : 6;
        if (payStep() && m) m->addGauge(uint8_t(gauge));
        // Kinds 0 to 2 have no notice to wait for and leave at once.
        if (kind >= 0 && kind <= 2) setFlow(164);
    } else if (c == 31 && kind >= 3 && kind <= 5) {
        if (notice) notice->showEvent(16, nullptr);
        playerAction(2);
    } else if (c == 61 && kind >= 6 && kind <= 8) {
        if (notice) notice->showEvent(15, nullptr);
        playerAction(2);
    } else if (c >= 62 && noticeIdle()) {
        setFlow(164);
    }
}

void cQdUnitSubAreaReel::updateCompanionEgg() {
    // Awards the single egg of kind 9 on the centre reel: it opens by count 51 and pays at 66.
    // m_iBonusSub 0 gives the medals of m_iBonusValue[0] and leaves straight after; 1 brings the
    // companion and waits for its notice.
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    cQdUnitStNotice* notice = m && awardAlive(m->mNotice) ? m->mNotice : nullptr;
    const int32_t c = ++m_iFlowCount;
    const qdUnitReelPicture* p = m_pReelPic[2][1];
    const float x = p ? p->m_fPosX + m_fSizeX * 0.5f : 0.0f, y = p ? p->m_fPosY + m_fSizeY * 0.5f : 0.0f;
    auto* egg = kxCast<cQdUnitMobReelEgg>(m_pMob[kAwardMobEgg]);
    if (c == 1) {
        awardModelAction(egg, 1, egg ? egg->m_apEgg[0] : nullptr, 0);
    } else if (c == 35) {
        awardModelAction(egg, 2, egg ? egg->m_apEgg[0] : nullptr, 1);
    } else if (c == 51) {
        effectAtPicture("QD/cmn/eff/efl/eff_zorpa_a", 2, 1, 1.0f);
        playSe(4, 121);
        if (m_iBonusSub == 0) {
            if (m_iBonusValue[0] >= 0) spawnMedalMob(m_iBonusValue[0], x, y, 1);
            playerAction(2);
        } else if (m_iBonusSub == 1) {
            if (auto* z = static_cast<cQdUnitMobReelBase*>(m_pMob[kAwardMobZorpa])) z->request(5);
        }
        spawnMedalMarker(x, y);
    } else if (c == 66) {
        // The gauge is step 0 here and the credit step 1, the reverse of updateEggAward().
        // Swapping them would make a record stored between the two match the wrong step.
        if (payStep() && m) m->addGauge(6);
        if (m_iBonusSub == 0) {
            payCredit(m, m_iBonusValue[0]);
            setFlow(164);
        }
    } else if (c == 81 && m_iBonusSub == 1) {
        if (notice) notice->showEvent(16, nullptr);
        playerAction(2);
    } else if (c >= 82 && noticeIdle()) {
        setFlow(164);
    }
}

void cQdUnitSubAreaReel::updateJpSelect() {
    // Runs the JP choice: 165 presents the boxes, 166 lets the player choose and 167 opens the box
    // and registers the JP. The JP kind is already in m_iJpSide; the choice only decides which box
    // shows it.
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    cQdUnitStNotice* notice = m && awardAlive(m->mNotice) ? m->mNotice : nullptr;
    cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
    cQdUnitStTimer* timer = m && awardAlive(m->mTimer) ? m->mTimer : nullptr;
    auto* tbox = kxCast<cQdUnitMobReelTBox>(m_pMob[kAwardMobTBox]);
    // Without the object there is nothing to wait for.
    const bool mobDone = !tbox || tbox->isRequestDone();
    auto boxRequest = [&](int32_t k) {
        if (tbox) tbox->request(k);
    };
    // Changing the step through this also restarts the clock. As the clock is raised at the top of
    // each call, a test of t > 30 first holds on the 31st call after the change.
    auto step = [&](int32_t next) {
        m_iFlowStep = next;
        m_fAwardTime = 0.0f;
    };
    m_fAwardTime += 1.0f;
    const float t = m_fAwardTime;
    switch (m_iFlowNo) {
    case 165:
        switch (m_iFlowStep) {
        case 0: boxRequest(1), step(1); break;
        // The draw only picks between two box shows, requests 3 and 4 or requests 2 and 5. It has
        // no part in the JP that is registered.
        case 1: if (mobDone) m_iJpBoxWin = int32_t(nextRandom() & 1), step(2); break;
        case 2: if (t > 30) boxRequest(m_iJpBoxWin ? 3 : 2), step(3); break;
        case 3: if (mobDone) step(4); break;
        case 4: if (t > 30) boxRequest(m_iJpBoxWin ? 4 : 5), step(5); break;
        case 5: if (mobDone) step(6); break;
        case 6:
            if (t > 30) {
                showGuiNotice(notice, "QD/reel/gui/djp_ch", "shuffle", 3, 0, true);
                step(7);
            }
            break;
        case 7: if (t > 45) boxRequest(6), step(8); break;
        case 8: if (noticeIdle() && mobDone) step(9); break;
        case 9:
            if (t > 15) {
                showGuiNotice(notice, "QD/reel/gui/djp_ch", "select", -1, -1, false);
                playSe(1, 21);
                step(10);
            }
            break;
        case 10:
            // While a notice is up and has not ended, this leaves the switch and the same step is
            // tried again on the next call.
            if (notice && notice->mpCurrent && !notice->isNoticeEnded()) break;
            setLamps(1);
            if (panel) panel->showPrompt(10);
            if (timer) {
                timer->startCountdown(60);
                timer->mPaused = 0;
            }
            m_bTimerRunning = 1;
            if (auto* g = new cUnitGuiEx) {
                g->setDrawView(getDrawView());
                g->mPriority = 0x6010;
                cResource* r = cHvtSysUtility::loadResource("QD/cmn/txt/gui/select", &rGUI::DTI);
                g->setResource(kxCast<rGUI>(r));
                if (r) r->release();
                g->setAnimSlotCount(1);
                g->playAnim(0, "down_on", -1);
                // This is the cursor's place for choice 0, the same as the 330 used when the lever
                // goes left, so it must agree with m_iJpSelect being set to 0 below.
                g->mPosition = {330.0f, 320.0f, 0.0f, 0.0f};
                if (addOwnedUnit(g, uint32_t(m_iMoveLine2))) m_pSelectGui = g;
                else delete g;
            }
            m_iJpSelect = 0;
            // The flow is changed first and then the step, clock and sub step are cleared, so that
            // 166 starts from its beginning.
            setFlow(166);
            step(0);
            m_iFlowSubStep = 0;
            break;
        default: break;
        }
        break;
    case 166: {
        // Both ways out of the choice, push and time out, come through here, so lamps, prompt,
        // notice, timer and cursor are taken down alike.
        auto endSelection = [&] {
            setLamps(0);
            if (panel) panel->endPrompt();
            if (notice && notice->mpCurrent) notice->closeNotice(true);
            if (timer) timer->stop();
            m_bTimerRunning = 0;
            if (awardAlive(m_pSelectGui)) m_pSelectGui->kill();
            m_pSelectGui = nullptr;
        };
        if (m_iFlowStep == 0) {
            const int32_t left = timer ? timer->mTime : 0;
            // The sub step makes this happen once, although the timer may read 4 for many calls.
            // The notice is closed, and event 20 follows on the 29th call after that.
            if (m_iFlowSubStep == 0 && left == 4) {
                if (notice && notice->mpCurrent) notice->closeNotice(true);
                m_fAwardTime = 0.0f;
                m_iFlowSubStep = 1;
            } else if (m_iFlowSubStep == 1 && t > 28) {
                if (notice) notice->showEvent(20, nullptr);
                m_iFlowSubStep = 2;
            }
            const int32_t lr = panel ? panel->mHorizontal.level : 0;
            auto cursor = [&](float x) {
                if (awardAlive(m_pSelectGui)) m_pSelectGui->mPosition = {x, 320.0f, 0.0f, 0.0f};
                playSe(1, 131);
            };
            // The lever's level is read, not a trigger, but the cursor moves and sounds only when
            // the choice really changes, so holding the lever does nothing more.
            if (lr < 0 && m_iJpSelect == 1) m_iJpSelect = 0, cursor(330.0f);
            else if (lr > 0 && m_iJpSelect == 0) m_iJpSelect = 1, cursor(630.0f);
            const bool pushed = (panel && panel->mButtonA.trigger) || (m && m->getDownTrigger());
            if (pushed) {
                endSelection();
                setFlow(167);
                step(0);
            } else if (!timer || left < 1) {
                // The push is tested first, so it still counts on the call in which time runs out.
                // Without a timer the choice ends here on its first call. The choice in
                // m_iJpSelect is kept; steps 1 and 2 then show event 22 before the box opens.
                endSelection();
                m_iFlowStep = 1;
            }
        } else if (m_iFlowStep == 1) {
            if (noticeIdle()) {
                if (notice) notice->showEvent(22, nullptr);
                m_iFlowStep = 2;
            }
        } else if (noticeIdle()) {
            setFlow(167);
            step(0);
        }
        break;
    }
    case 167:
        switch (m_iFlowStep) {
        case 0:
            // The chosen box opens: the JP medal of the result's kind in it.
            if (tbox && m_iJpSelect == 1) {
                // States and actions are set by hand for box 1 and for JP 1 in box 0. The
                // remaining case, box 0 with the other JP, goes through request 7.
                awardModelAction(tbox, m_iJpSide == 1 ? 10 : 8, tbox->m_apTBox[1], 7);
                if (tbox->m_apJpMedal[1]) tbox->m_apJpMedal[1]->setAction(m_iJpSide == 1 ? 7 : 5);
            } else if (tbox && m_iJpSide == 1) {
                awardModelAction(tbox, 9, tbox->m_apTBox[0], 6);
                if (tbox->m_apJpMedal[0]) tbox->m_apJpMedal[0]->setAction(6);
            } else {
                boxRequest(7);
            }
            step(1);
            break;
        case 1:
            // The JP is registered only after the box has opened.
            if (!mobDone) break;
            // The result's JP kind registers whichever box was chosen.
            if (payStep()) (m_iJpSide == 1 ? m_bReqJp1 : m_bReqJp0) = 1;
            // Leaving step 1 in the same call keeps payStep() to one count per award.
            step(2);
            break;
        case 2:
            if (tbox) {
                awardModelAction(tbox, 11, tbox->m_apTBox[0], 8);
                if (tbox->m_apTBox[1]) tbox->m_apTBox[1]->setAction(9);
            }
            step(3);
            break;
        default:
            if (mobDone) setFlow(177);
            break;
        }
        break;
    default: break;
    }
}

void cQdUnitSubAreaReel::updateAward() {
    // Drives the flows from the reels' stop to the return to betting. kFlowAward records the
    // round, kFlowClose picks the branch for its result, and the branches come together in 177.
    // Each call handles one flow.
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    cQdUnitStNotice* notice = m && awardAlive(m->mNotice) ? m->mNotice : nullptr;
    const uint32_t s = uint32_t(mStation);
    switch (m_iFlowNo) {
    case kFlowAward:
        // The centre reel's stop sound is played once, guarded by its flag, since this flow may
        // wait here for many calls.
        if (!m_bSpinning[1] && !m_bStopSePlayed[1]) {
            m_bStopSePlayed[1] = true;
            playSe(4, 12);
            if (m && m->mControlPanel) m->mControlPanel->endPrompt();
        }
        if (isReelBusy()) break;
        // The flow moves on and both counts go to 0 before the record is packed. A restored award
        // therefore starts at kFlowClose with nothing marked as paid, and the history and the
        // missed pushes below are not entered a second time.
        setFlow(kFlowClose);
        m_uPaidSteps = 0;
        m_uPayStep = 0;
        if (cQdSatelliteData* d = m ? m->getData() : nullptr) d->mWinStepsMetered = 0;
        packResume();
        storeToResumeRecord();
        recordRoundHistory();
        if (cQdBackupDataSatellite* sat = satRecord(); sat && s < 4) {
            // The sum of pushes is kept as a float in raw bytes, four per station from byte 16, so
            // station 2 has bytes 24 to 27. It is copied out and back because those bytes are not
            // declared as a float.
            float pushes;
            std::memcpy(&pushes, sat->mReserved32 + 16 + 4 * s, 4);
            pushes += float(m_uMissedPushes);
            std::memcpy(sat->mReserved32 + 16 + 4 * s, &pushes, 4);
        }
        m_bSkipLocked = false;
        if (m_bSkipEnable) {
            if (m && m->mControlPanel) m->mControlPanel->endPrompt();
            if (m && !m->isTestRunning()) m->setBetLamp(0);
            m_bSkipEnable = false;
        }
        if (!m_bVariant) {
            if (cQdUnitSound* snd = sound()) snd->lowerStationLevel(s);
        }
        mResultShown = 1;
        break;
    case kFlowClose: {
        if (isReelBusy()) break;
        if (cQdBackupDataSatellite* sat = satRecord(); sat && s < 4) {
            sat->mCreditOpen[s] = sat->mFlagA[s] = sat->mFlagB[s] = sat->mFlagD[s] = 0;
            sat->mFlagC[s][0] = sat->mFlagC[s][1] = 0;
        }
        // Later tests override earlier ones, so with several results set the last in the list
        // wins: a line hit together with an egg win goes to 157. With none set, 171 plays the
        // round without a win.
        int32_t next = 171;
        if (m_bHitLine) next = 150;
        if (m_bHitLine2) next = 152;
        if (m_bHitLine3) next = 154;
        if (m_bHitLine4) next = 155;
        if (m_bQBlockWin) next = 156;
        if (m_bEggWin) next = 157;
        for (cQdUnitGuiReelObj* o : m_pReelObjGui)
            if (o) o->m_bEndReq = true;
        // Only the position in this run goes back to 0. m_uPaidSteps keeps its restored value,
        // which is what makes payStep() pass over the steps already paid.
        m_uPayStep = 0;
        mResultShown = 1;
        setFlow(next);
        break;
    }
    case 150: updateLineAward(0, m_bVariant ? 151 : 177); break;
    case 152: updateLineAward(1, !m_bVariant || feverLevel() == 5 ? 153 : 177); break;
    case 151: case 153: {
        const int32_t c = ++m_iFlowCount;
        if (c == 1) {
            if (notice) notice->showEvent(m_iFlowNo == 151 ? 25 : (m_bVariant ? 24 : 0), nullptr);
            if (m_iFlowNo == 151) playSe(3, 2);
            else playerAction(2);
        } else if (noticeIdle()) {
            setFlow(177);
        }
        break;
    }
    case 154: case 155: {
        // A reference, so the step below raises m_iFlowCount itself. Flow 154 holds at 93, past
        // all its tests, while 155 must count on to 231.
        int32_t& c = m_iFlowCount;
        if (m_iFlowNo == 155 || c < 93) ++c;
        if (c == 1) {
            if (!playSettingLineEffect(5)) {
                setFlow(177);
                break;
            }
            playSe(4, 68);
        } else if (c == 31) {
            playSettingLineEffect(6);
            if (m_iFlowNo == 155) resetSymbolPulse();
        } else if (c == (m_iFlowNo == 154 ? 61 : 91)) {
            for (auto& row : m_pReelPic)
                for (qdUnitReelPicture* p : row)
                    if (p) p->m_iAction = qdUnitReelPicture::ACTION_STILL;
        } else if (m_iFlowNo == 154 && c == 62) {
            if (notice) notice->showEvent(2, nullptr);
            playerAction(2);
        } else if (m_iFlowNo == 154 && c >= 63 && noticeIdle()) {
            setFlow(177);
        } else if (m_iFlowNo == 155 && m_pChanceGui) {
            // The chance display is sent state 14 at 111 and 15 at 216, each followed one call
            // later by state 1.
            if (c == 111) {
                m_pChanceGui->setState(14);
                m_pChanceGui->setFlagBit14(true);
                playerAction(2);
                playSe(4, 175);
            } else if (c == 112 || c == 217) {
                m_pChanceGui->setState(1);
            } else if (c == 216) {
                m_pChanceGui->setState(15);
            }
        }
        // Kept outside the chain above so that the flow also ends when there is no chance display.
        // updateJpSelect() reads step and clock from its first call, so both are cleared here.
        if (m_iFlowNo == 155 && c >= 231) {
            if (m_pChanceGui) {
                m_pChanceGui->setState(0);
                m_pChanceGui->setFlagBit14(false);
            }
            setFlow(165);
            m_iFlowStep = 0;
            m_fAwardTime = 0.0f;
        }
        break;
    }
    case 156: {
        const int32_t c = ++m_iFlowCount;
        if (c == 1) {
            effectAtPicture("QD/cmn/eff/efl/eff_reel_c", 2, 1, -1.0f);
            playSe(5, 15);
        } else if (c == 31) {
            playSe(4, 66);
            if (qdUnitReelPicture* p = m_pReelPic[2][1]) p->startAlphaMove(0, 8.0f, 0.2f);
            setFlow(158);
        }
        break;
    }
    case 157: setFlow(161); break;
    case 158: setFlow(159); break;
    case 159: updateQBlock(); break;
    case 160: setFlow(177); break;
    case 161: {
        // All eggs get their effect at 1 and their alpha move at 41, and at 51 the egg kind
        // chooses the award: 9 goes to the single companion egg, the others to updateEggAward().
        const int32_t c = ++m_iFlowCount;
        if (c == 1 || c == 41) {
            for (int32_t slot = 0; slot < kReels; ++slot) {
                const int32_t shift = usableReelShift(slot);
                if (shift == 10) continue;
                const int32_t reel = kReelOfSlot[slot];
                if (c == 1) effectAtPicture("QD/cmn/eff/efl/eff_reel_c", shift + 2, reel, -1.0f);
                else if (qdUnitReelPicture* p = m_pReelPic[shift + 2][reel]) p->startAlphaMove(0, 8.0f, 0.2f);
            }
            playSe(c == 1 ? 5 : 4, c == 1 ? 15 : 66);
        } else if (c >= 51) {
            setFlow(usableEggKind() == 9 ? 163 : 162);
        }
        break;
    }
    case 162: updateEggAward(); break;
    case 163: updateCompanionEgg(); break;
    case 164:
        // Waits for the player's last action to finish, as updateEggAward() and
        // updateCompanionEgg() can come here right after starting one.
        if (playerDone()) setFlow(177);
        break;
    case 165: case 166: case 167: updateJpSelect(); break;
    case 168: setFlow(169); break;
    case 169: {
        const int32_t c = ++m_iFlowCount;
        if (c == 1) {
            auto* fx = new cQdUnitEffectJpStockUse(mStation);
            fx->setDrawView(getDrawView());
            // As with the wipe, the unit list owns the effect once it accepts it; a refused one is
            // deleted here and m_pJpStock is left as it was.
            if (addOwnedUnit(fx, uint32_t(m_iMoveLine))) m_pJpStock = fx;
            else delete fx;
        } else if (c == 31) {
            playerAction(33);
            auto* key = kxCast<cQdUnitMobReelKey>(m_pMob[kAwardMobKey]);
            if (key && m_iJoinMode == 1) {
                key->request(1);
            } else if (key && m_iJoinMode == 2) {
                awardModelAction(key, 2, key->m_pModel, 1);
                if (key->m_iRequest == 4 && key->m_pModel) key->m_pModel->setAction(3);
            }
        } else if (c >= 331) {
            setFlow(170);
        }
        break;
    }
    case 170: setFlow(177); break;
    case 171:
        setSymbolPulseMode(3);
        playerAction(0);
        setFlow(172);
        break;
    case 172:
        // Leaves on the fourth call; nothing is paid on this path.
        if (++m_iFlowCount >= 4) setFlow(173);
        break;
    case 173: setFlow(177); break;
    case 174: {
        const cQdBackupDataSatellite* sat = satRecord();
        const bool active = sat && s < 4 && const_cast<cQdBackupDataSatellite*>(sat)->inPlay(s) == 1;
        showGuiNotice(notice, "QD/reel/gui/title_fever", "title_fever", active ? 4 : -1, active ? 164 : -1, true);
        setFlow(175);
        break;
    }
    case 175:
        if (!noticeIdle()) break;
        setFlow(177);
        m_iStartStep = 3;
        break;
    case 177: {
        // The common end of all branches. The phase is 5 when the station is no longer in play,
        // otherwise 8 in the variant and 6 outside it; then flow 18 takes over. A missing manager
        // skips only the phase.
        cQdBackupDataSatellite* sat = satRecord();
        const bool active = sat && s < 4 && sat->inPlay(s) != 0;
        if (m) m->setPhaseKind(!active ? 5 : (m_bVariant ? 8 : 6));
        setFlow(18);
        break;
    }
    default: break;
    }
}
