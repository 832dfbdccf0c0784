// The reel round's presentation flow: the bet steps, the spin start, the
// stop sequence of the three reels with its reach, slide, nudge, revival
// and re-draw, the notice entry and the stop wait; the per-frame helpers
// (window text, symbol pulse, camera move, idle) and the reach marks and
// line effects over the stopped reels.
#include "engine/core/KxTime.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSatelliteObject.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/reel/cQdUnitGuiReelBase.h"
#include "game/reel/model/cQdUnitModelReelPlayerBase.h"
#include "game/reel/cQdUnitGuiReelChanceNavi.h"
#include "game/reel/cQdUnitMobReel.h"
#include "game/reel/cQdUnitMobReelMedal.h"
#include "game/reel/model/cQdUnitModelReelObjects.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/reel/model/cQdUnitModelReelPlayerBase.h"
#include "game/reel/qdUnitReelPicture.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdUnitMainBgManager.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

using namespace nQdMainArea;

namespace {

// The window rows of bet lines 1-5 by reel, and of line settings 0-4.
constexpr int32_t kLineRows[5][3] = {{2, 2, 2}, {3, 3, 3}, {1, 1, 1}, {3, 2, 1}, {1, 2, 3}};
// Both tables give a window row per reel, but their order differs: kLineRows[0] is the row 2 line,
// while kSettingRows[0] is the row 3 line. The last three entries agree. m_iBetLineNum counts
// through the first table and m_iLineSetting indexes the second, so the two must not be swapped.
constexpr int32_t kSettingRows[5][3] = {{3, 3, 3}, {2, 2, 2}, {1, 1, 1}, {3, 2, 1}, {1, 2, 3}};

// Rejects a null unit as well as one already marked for killing or dead, so a stale pointer to a
// closing unit reads as absent.
bool flowAlive(const cUnit* u) { return u && u->getBeFlag() != cUnit::BE_KILL && u->getBeFlag() != cUnit::BE_DEAD; }

int64_t nowSeconds() {
    KxTime t;
    t.setNow();
    return t.value;
}

} // namespace

// ---- small services ----

void cQdUnitSubAreaReel::playSe(uint32_t bank, int32_t request) {
    if (cQdUnitSound* snd = sound(); snd && mStation >= 0 && mStation < 4)
        snd->playStationSe(uint32_t(mStation), bank, request);
}

// While the cabinet test runs the lamps are left alone, so a flow step cannot overwrite what the
// test has set on them.
void cQdUnitSubAreaReel::setLamps(int32_t on) {
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    if (!m || m->isTestRunning()) return;
    m->setStartLamp(on);
    m->setBetLamp(on);
}

void cQdUnitSubAreaReel::playerAction(int32_t kind) {
    if (m_pPlayer) m_pPlayer->setAction(kind);
}
// Many flow states wait here before moving on. With no player the answer is true, because
// otherwise those states would wait forever.
bool cQdUnitSubAreaReel::playerDone() const { return !m_pPlayer || m_pPlayer->m_bActionDone; }

// A missing manager, a missing notice or one that is being killed all count as idle; a live notice
// is idle once its mpCurrent is null.
bool cQdUnitSubAreaReel::noticeIdle() const {
    const cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    return !m || !m->mNotice || !flowAlive(m->mNotice) || !m->mNotice->mpCurrent;
}

void cQdUnitSubAreaReel::setPlayMode(int32_t normal, int32_t fever) {
    if (cQdUnitSatelliteManager* m = mgr(uint32_t(mStation))) m->setPhaseKind(m_bVariant ? fever : normal);
}

// Pictures whose alpha move is already running are passed over, so calling this again does not
// restart their fade.
void cQdUnitSubAreaReel::lightUpReel(int32_t reel) {
    for (int32_t j = 0; j < kRows; ++j)
        if (qdUnitReelPicture* p = m_pReelPic[j][reel]; p && !p->m_bAlphaMove) p->startAlphaMove(1, 8.0f, 1.0f);
}

// Puts a reel some rows before its target: along its direction of travel
// (target + rows for direction 0) or against it.
void cQdUnitSubAreaReel::putNearTarget(int32_t reel, int32_t rows, bool alongDirection) {
    // The comparison folds direction and side into one sign. With direction 1 and alongDirection
    // true it is false, giving target - rows; with direction 1 and alongDirection false it is
    // true, giving target + rows. The position is derived from m_iStopPos, so any shift of the
    // stop target has to come before this call.
    const bool up = (m_iReelDir[reel] == 0) == alongDirection;
    setReelPosition(reel, m_iStopPos[reel] + (up ? rows : -rows));
}

void cQdUnitSubAreaReel::spawnEffect(const char* list, float x, float y, float z) {
    // A list that is not there still gives the unit, with nothing to show.
    uEffect* fx = cHvtSysUtility::newEffect(list, getDrawView());
    if (!fx) return;
    fx->mPos = {x, y, z, 0.0f};
    // When addOwnedUnit refuses the unit, nothing else holds it, so it is deleted here. The unit
    // joins m_UnitList only after it has been accepted, which keeps a deleted pointer out of the
    // list.
    if (!addOwnedUnit(fx, uint32_t(m_iMoveLine2))) {
        delete fx;
        return;
    }
    appendUnitLocked(&m_UnitList, fx);
}

void cQdUnitSubAreaReel::effectAtPicture(const char* list, int32_t row, int32_t reel, float dz) {
    if (row < 0 || row >= kRows || reel < 0 || reel >= kReels) return;
    const qdUnitReelPicture* p = m_pReelPic[row][reel];
    if (!p) return;
    // Half the symbol size is added to the picture's position to place the effect at its centre.
    // The callers in these flows pass -1 as dz to offset it from the picture in depth.
    spawnEffect(list, p->m_fPosX + m_fSizeX * 0.5f, p->m_fPosY + m_fSizeY * 0.5f, p->m_fPosZ + dz);
}

void cQdUnitSubAreaReel::spawnMedalMob(int32_t value, float x, float y, int32_t mode) {
    auto* medal = new cQdUnitMobReelMedal(mStation);
    medal->m_iCount = value;
    medal->m_uPriority = 0x6020;
    medal->m_fSrcX = x;
    medal->m_fSrcY = y;
    medal->m_bFly = mode != 0;
    if (!addOwnedUnit(medal, uint32_t(m_iMoveLine))) delete medal;
}

// A medal object without a number: only its plain effect flies.
void cQdUnitSubAreaReel::spawnMedalMarker(float x, float y) {
    auto* medal = new cQdUnitMobReelMedal(mStation);
    medal->m_fSrcX = x;
    medal->m_fSrcY = y;
    if (!addOwnedUnit(medal, uint32_t(m_iMoveLine))) delete medal;
}

// ---- reach marks and line effects ----

bool cQdUnitSubAreaReel::checkBetLineHit(int32_t action) {
    // The result objects are released first, so they end up unused even when no line matches.
    // startHitPresentation takes them again, which is why state 113 calls it after this method and
    // not before.
    for (cQdUnitGuiReelObj* o : m_pReelObjGui)
        if (o) o->m_bInUse = false;
    bool flagged[kRows][kReels] = {};
    bool any = false, seven = false, odd = false, even = false;
    for (int32_t n = 0; n < 5 && n < m_iBetLineNum; ++n) {
        const qdUnitReelPicture* l = m_pReelPic[kLineRows[n][0]][0];
        const qdUnitReelPicture* r = m_pReelPic[kLineRows[n][2]][2];
        // Just the outer reels are compared, so a match here means a reach: the middle reel may
        // still be turning. Picture number 0 is an empty cell and never matches, not even another
        // empty cell.
        if (!l || !r || l->m_iPictureNo == 0 || l->m_iPictureNo != r->m_iPictureNo) continue;
        const int32_t v = l->m_iPictureNo;
        any = true;
        seven |= v == 7;
        odd |= v == 1 || v == 3 || v == 5 || v == 9 || v == 11 || v == 12;
        even |= v == 2 || v == 4 || v == 6 || v == 8;
        flagged[kLineRows[n][0]][0] = flagged[kLineRows[n][2]][2] = true;
    }
    if (!any) return false;
    for (int32_t j = 0; j < kRows; ++j)
        for (int32_t k = 0; k < kReels; ++k)
            if (flagged[j][k] && m_pReelPic[j][k]) m_pReelPic[j][k]->m_iAction = action;
    static constexpr int32_t kReach[4] = {2, 10, 8, 12};
    static constexpr int32_t kHit[4] = {3, 11, 9, 13};
    const int32_t extra = usableExtraKind();
    // Action 3 opens the reach with cell effects, a GUI state and a sound; action 1 is the
    // follow-up, which changes just the GUI state. With several matching lines one sound plays: a
    // 7 wins over the odd group, which wins over the rest.
    if (action == 3) {
        for (int32_t j = 0; j < kRows; ++j)
            for (int32_t k = 0; k < kReels; ++k)
                if (flagged[j][k]) effectAtPicture("QD/cmn/eff/efl/eff_reel_b", j, k, -1.0f);
        if (m_pChanceGui) {
            m_pChanceGui->setState(kReach[extra]);
            m_pChanceGui->setFlagBit14(true);
        }
        playSe(4, seven ? 42 : odd ? 41 : 40);
    } else if (action == 1 && m_pChanceGui) {
        m_pChanceGui->setState(kHit[extra]);
    }
    return true;
}

bool cQdUnitSubAreaReel::startHitPresentation() {
    for (cQdUnitGuiReelObj* o : m_pReelObjGui)
        if (o) o->m_bInUse = false;
    bool shown = false;
    static constexpr int32_t kOrder[5] = {2, 1, 3, 4, 5};
    for (int32_t line : kOrder) {
        if (line > m_iBetLineNum) continue;
        const int32_t* rows = kLineRows[line - 1];
        const qdUnitReelPicture* l = m_pReelPic[rows[0]][0];
        const qdUnitReelPicture* r = m_pReelPic[rows[2]][2];
        if (!l || !r || l->m_iPictureNo == 0 || l->m_iPictureNo != r->m_iPictureNo) continue;
        const int32_t v = l->m_iPictureNo;
        for (int32_t side = 0; side < 2; ++side) {
            const int32_t row = rows[side * 2];
            cQdUnitGuiReelObj* o = m_pReelObjGui[side * 3 + (3 - row)];
            const qdUnitReelPicture* p = side ? r : l;
            if (!o) continue;
            o->m_bInUse = true;
            shown = true;
            vector4 at = o->mPosition;
            p->getScreenAnchor(&at);
            // The symbol chooses which display the object runs. 1, 3, 5 and 9 have two forms:
            // FEVER normally, but MDL with the symbol as its value while m_bVariant is set. 7 and
            // 12 also move the anchor by a fixed amount in y.
            if (v == 2 || v == 4 || v == 6 || v == 8) {
                o->m_iState = cQdUnitGuiReelObj::MDL;
                o->m_iValue = v;
            } else if (v == 1 || v == 3 || v == 5 || v == 9) {
                o->m_iState = m_bVariant ? cQdUnitGuiReelObj::MDL : cQdUnitGuiReelObj::FEVER;
                if (m_bVariant) o->m_iValue = v;
            } else if (v == 7) {
                o->m_iState = cQdUnitGuiReelObj::JPG;
                at.y -= 16.0f;
            } else if (v == 11) {
                o->m_iState = cQdUnitGuiReelObj::CHANCE;
            } else if (v == 12) {
                o->m_iState = cQdUnitGuiReelObj::JPS;
                at.y -= 28.0f;
            }
            o->mPosition = at;
        }
    }
    return shown;
}

void cQdUnitSubAreaReel::startLineEffects() {
    // One entry per bet line, in the order of kLineRows. The straight lines share a list and
    // differ in height, 34 units per row: row 1 at 22, row 2 at 56, row 3 at 90. The two diagonals
    // have a list each. x depends on the side of the screen the station is on.
    struct LineFx {
        const char* list;
        float xLeft, xRight, y;
    };
    static constexpr LineFx kFx[5] = {
        {"QD/cmn/eff/efl/eff_line_a", -188.0f, 42.0f, 56.0f},  {"QD/cmn/eff/efl/eff_line_a", -188.0f, 42.0f, 90.0f},
        {"QD/cmn/eff/efl/eff_line_a", -188.0f, 42.0f, 22.0f},  {"QD/cmn/eff/efl/eff_line_b", -186.0f, 44.0f, 114.0f},
        {"QD/cmn/eff/efl/eff_line_c", -186.0f, 44.0f, -2.0f},
    };
    const bool leftSide = mStation == 0 || mStation == 2;
    for (int32_t n = 0; n < 5 && n < m_iBetLineNum; ++n) {
        const qdUnitReelPicture* l = m_pReelPic[kLineRows[n][0]][0];
        const qdUnitReelPicture* r = m_pReelPic[kLineRows[n][2]][2];
        if (!l || !r || l->m_iPictureNo == 0 || l->m_iPictureNo != r->m_iPictureNo) continue;
        spawnEffect(kFx[n].list, leftSide ? kFx[n].xLeft : kFx[n].xRight, kFx[n].y, -100.0f);
    }
}

bool cQdUnitSubAreaReel::playSettingLineEffect(int32_t action) {
    // A setting outside the five lines marks nothing.
    if (m_iLineSetting < 0 || m_iLineSetting > 4) return false;
    // Here all three reels are marked, following the drawn line setting and not the bet lines.
    // Just the picture on reel 0 is tested for being missing or empty; a missing picture on
    // another reel is stepped over and the method still returns true.
    const int32_t* rows = kSettingRows[m_iLineSetting];
    const qdUnitReelPicture* first = m_pReelPic[rows[0]][0];
    if (!first || first->m_iPictureNo == 0) return false;
    for (int32_t k = 0; k < kReels; ++k) {
        if (qdUnitReelPicture* p = m_pReelPic[rows[k]][k]) p->m_iAction = action;
        effectAtPicture("QD/cmn/eff/efl/eff_reel_a", rows[k], k, -1.0f);
    }
    return true;
}

// ---- the flow ----

namespace {

// Indices into m_pMob for the notice scenes. They have to match the slots the objects were created
// in, since noticeMob checks the range and not the type.
enum : int32_t { kMobBolter = 0, kMobMagnumBolter = 1, kMobBrick = 2, kMobRedPelkwit = 3, kMobGrumbN = 4,
                 kMobTarpo = 5, kMobVellu = 6, kMobCoinN = 10 };

// Notices that cannot be skipped: the push jumps and the prompt scenes.
bool noticeUnskippable(int32_t kind) { return (kind >= 1 && kind <= 4) || (kind >= 6 && kind <= 11); }

} // namespace


// Gives the entry state of a notice. Kinds 0 to 11 come from the table and 12 to 22 map straight
// onto the scene states, so kind 12 starts at 43 and kind 22 at 53. A number outside both ranges
// gives 54, the same as kind 0, which agrees with usableNoticeKind.
int32_t cQdUnitSubAreaReel::getNoticeFlow() const {
    static constexpr int8_t kFirst[12] = {54, 27, 27, 27, 27, 31, 32, 36, 37, 39, 40, 41};
    const int32_t k = m_iNoticeKind;
    if (k >= 0 && k <= 11) return kFirst[k];
    if (k >= 12 && k <= 22) return k + 31;
    return 54;
}

// Runs one frame of the round. The skip button is looked at first, then the state number picks a
// sub-flow or one of the switches below. f keeps the state from the start of the frame, so a
// setFlow made along the way takes effect on the next call and one call runs one state.
void cQdUnitSubAreaReel::updateFlow() {
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
    const int32_t notice = usableNoticeKind();

    if (m_iFlowNo >= 24 && m_iFlowNo <= 132 && m_bSkipEnable) {
        const bool unskippableNotice = m_iFlowNo < 56 && noticeUnskippable(notice);
        const bool feverScene = m_bVariant && m_iFlowNo >= 65 && m_iFlowNo <= 102;
        // From state 103 on a skip is open to any notice kind. Before that, an unskippable notice
        // blocks it up to state 55 and the fever scene blocks it in 65 to 102. While blocked, the
        // hold count is neither raised nor cleared.
        if (m_iFlowNo > 102 || (!unskippableNotice && !feverScene)) {
            const bool held = panel && panel->mButtonB.level;
            if (panel && panel->mButtonB.trigger) m_iSkipHold = 0;
            if (held) {
                // The count rises by one per held frame, so the skip happens on the 31st: thirty
                // frames bring it from 0 to 30, and the next one finds it above 29. While
                // m_bSkipLocked is set the count still grows, so a button held long enough skips
                // as soon as the lock is lifted.
                if (m_iSkipHold > 29 && !m_bSkipLocked) {
                    setFlow(144);
                    return;
                }
                ++m_iSkipHold;
            } else {
                m_iSkipHold = 0;
            }
        }
    }

    const int32_t f = m_iFlowNo;
    if (f >= 24 && f <= 55) return updateNoticeFlow();
    if (f >= 56 && f <= 58) return updateStopWait();
    if ((f >= 59 && f <= 64) || (f >= 133 && f <= 143)) return updateChanceFlow();
    if (f >= 65 && f <= 102) return updateFeverFlow();
    if (f >= 144 && f <= 147) return updateRoundClose();
    if (f >= 148 && f <= 177) return updateAward();

    const bool five = maxBetSetting() == 5;
    const int32_t credit = m ? m->getCredit() : 0;
    // Shared body of the bet steps, called with a GUI variable, a navigation state, a credit
    // limit, a sound and the next state. The navigation is left out when nav is negative, or when
    // auto play has at least limit credits. It reads f, so it also knows which step it is serving.
    auto bet = [&](int32_t var1, int32_t nav, int32_t limit, int32_t se, int32_t next) {
        if (m_pBetLineGui) {
            m_pBetLineGui->setVariable(1, var1);
            m_pBetLineGui->setVariable(2, 1);
            m_pBetLineGui->setPlay(1);
        }
        if (nav >= 0 && m_pChanceNaviGui && !(m_bAutoFlag && credit >= limit)) m_pChanceNaviGui->setState(nav);
        playSe(4, se);
        // Symbol pulse and player reaction belong to the five adding steps, 8 to 16, and not to
        // the clearing step 18. The pulse mode reads m_iBetLineNum, so the new line count has to
        // be in place before the step's state runs. Step 8 holds the reaction back during a call
        // voice, the others during auto play.
        if (f <= 16) {
            setSymbolPulseMode(2);
            if (playerDone() && (f == 8 ? !m_bCallVoiceActive : !m_bAutoFlag)) playerAction(39);
        }
        setFlow(next);
    };
    const bool playActive = [&] {
        cQdBackupDataSatellite* sat = satRecord();
        return sat && mStation >= 0 && mStation < 4 && sat->inPlay(uint32_t(mStation)) != 0;
    }();

    switch (f) {
    case 8: bet(five ? 8 : 1, five ? 7 : 1, five ? 5 : 3, 0, 9); break;
    case 10: bet(10, five ? 10 : -1, 5, 1, 11); break;
    case 12: bet(five ? 12 : 3, five ? 13 : 4, five ? 5 : 3, 2, 13); break;
    // The limit of 1 << 30 is far above any credit, which updateIdle caps at 10998, so this step
    // shows its navigation even in auto play.
    case 14: bet(14, 16, 1 << 30, 3, 15); break;
    case 16: bet(five ? 16 : 5, five ? 18 : 6, five ? 5 : 3, 4, 17); break;
    case 18:
        // The line count is zeroed after the call and again in state 19, which leads to kFlowNew
        // and not straight back to idle as the adding steps do.
        bet(five ? 7 : 0, -1, 0, 5, 19);
        m_iBetLineNum = 0;
        break;
    case 9: case 11: case 13: case 15: case 17:
        if (m_pBetLineGui) m_pBetLineGui->setVariable(2, 0);
        setFlow(kFlowIdle);
        break;
    case 19:
        if (m_pBetLineGui) {
            m_pBetLineGui->setVariable(2, 0);
            m_pBetLineGui->setPlay(1);
        }
        m_iBetLineNum = 0;
        setFlow(kFlowNew);
        break;
    case kFlowIdle:
        if (m) m->setPhaseKind(!playActive ? 5 : (m_bVariant ? 8 : 6));
        updateIdle();
        break;
    case kFlowNew:
        // The paid steps are cleared before packResume and storeToResumeRecord run, so neither
        // sees the value of the round that just ended. Swapping the order would let the old value
        // reach the record.
        m_uPaidSteps = 0;
        packResume();
        storeToResumeRecord();
        setFlow(kFlowIdle);
        setRoundReadyBytes();
        m_bAutoFlag = 0;
        break;
    case kFlowResult:
        // The call-voice window closes only in idle frames; a result handed
        // without them would never start its round.
        m_bCallVoiceActive = m_bCallVoiceDone = false;
        if (!playerDone()) break;
        if (m_pChanceNaviGui) m_pChanceNaviGui->setState(19);
        clearSymbolFlash();
        setFlow(23);
        break;
    case 23: {
        // A result without bet lines has no round to show, so it goes back through kFlowNew, which
        // also stores the cleared state.
        if (m_iBetLineNum == 0) {
            setFlow(kFlowNew);
            break;
        }
        // The per-round flags are reset together before the targets are chosen, since later states
        // read them as belonging to this spin. Skipping is enabled just for rounds without an
        // extra kind, so the extra scenes never reach the hold count above.
        m_bSkipEnable = m_iExtraKind == 0;
        m_iSkipHold = 0;
        m_bSkipLocked = false;
        m_uMissedPushes = 0;
        m_iNoticeMedals = 0;
        m_bChanceSymbolFixed = false;
        m_bChanceWon = 0;
        m_bReachShown = false;
        for (bool& b : m_bStopSePlayed) b = false;
        chooseStopTargets();
        setReelMotion(0);
        // m_bVariant is tested first and wins over the extra kind: a variant round starts at 65
        // even when m_iExtraKind is set. Otherwise an extra kind goes to 59 and a plain round to
        // the notice entry at 24.
        setFlow(m_bVariant ? 65 : m_iExtraKind != 0 ? 59 : 24);
        const cQdBackupDataSatellite* sat = satRecord();
        const bool level5 = sat && mStation >= 0 && mStation < 4 && sat->mPayoutShow[mStation][6] == 5;
        setPlayMode(7, level5 ? 10 : 9);
        playSe(4, 6);
        break;
    }
    default: break;
    }
    if (f < 103 || f > 131) return;

    // The reel stop sequence.
    const bool busy = isReelBusy();
    // Sounds a reel's stop once. The reel stays stopped for many frames, so m_bStopSePlayed
    // remembers that the sound was given. A state that respins a reel and wants to hear it stop
    // again has to clear that entry first, as 115, 121 and 124 do for reel 1.
    auto stopSound = [&](int32_t r) {
        if (!m_bSpinning[r] && !m_bStopSePlayed[r]) {
            m_bStopSePlayed[r] = true;
            playSe(4, r == 1 ? 12 : 13);
        }
    };
    auto clearStopSounds = [&] {
        for (bool& b : m_bStopSePlayed) b = false;
    };
    // The revival and the re-draw respin the reels the same way.
    auto reviveSteps = [&](int32_t at) {
        const bool left = mStation == 0 || mStation == 2;
        if (at == 1) {
            playerAction(54);
            for (cQdUnitGuiReelObj* o : m_pReelObjGui)
                if (o) o->m_bEndReq = true;
        }
        if (at == 62) setReelMotion(left ? 12 : 10);
        if (at == 66) setReelMotion(11);
        if (at == 71) setReelMotion(left ? 10 : 12);
    };
    // How many rows before the target the nudged middle reel is placed. It is one for settings
    // other than 3. Setting 3 uses two below five bet lines or when symbol 9 is on reel 0, and
    // otherwise three.
    auto stepOf = [&](int32_t line) {
        switch (line) {
        case 0: case 1: case 2: case 4: return 1;
        case 3: return m_iBetLineNum < 5 ? 2 : (m_iReelSymbol[0] == 9 ? 2 : 3);
        default: return 0;
        }
    };
    int32_t& c = m_iFlowCount;
    switch (f) {
    case 103:
        if (busy) break;
        // With neither reach nor notice the staged stops are left out. The state and count are
        // written directly so that 128 starts at 12: its wait ends when the count passes 30, which
        // takes 19 free frames.
        if (!m_bReachEnable && notice == 0) {
            clearStopSounds();
            m_iFlowNo = 128;
            c = 12;
            break;
        }
        // A notice has already used up time, so one free frame is enough after it; without one the
        // reels turn for 15. From here reel 0 stops first, then reel 2, and the middle reel last,
        // so a matching pair on the outer reels is known before the result.
        if (++c < (notice != 0 ? 1 : 15)) break;
        clearStopSounds();
        lightUpReel(0);
        putNearTarget(0, 1, true);
        setReelMotion(19);
        setFlow(104);
        if (m_bSkipEnable) {
            if (panel) panel->showPrompt(1);
            if (m && !m->isTestRunning()) m->setBetLamp(1);
        }
        break;
    case 104:
        stopSound(0);
        if (busy) break;
        // For reach kind 1 the right reel is sent to a target one place off and must be shifted
        // before putNearTarget reads it. State 108 shifts it by +1 again, so the two cancel and
        // the reel ends on the target first chosen.
        if (m_iReachKind == 1) shiftStopTarget(2, -1);
        lightUpReel(2);
        putNearTarget(2, 1, true);
        setReelMotion(21);
        setFlow(m_iReachKind == 2 ? 110 : m_iReachKind == 1 ? 107 : 113);
        break;
    case 107:
        stopSound(2);
        if (busy) break;
        if (++c == 10) playerAction(28);
        if (c > 30) setFlow(108);
        break;
    case 108:
        if (busy) break;
        ++c;
        // Request 17 starts the camera shake, which begins a frame later. The reel motion and its
        // sound follow at 2, and the target is put back at 3 before the correcting motion starts.
        if (c == 1) requestCameraMove(17);
        if (c == 2) setReelMotion(39), playSe(4, 10);
        if (c == 3) shiftStopTarget(2, 1), setReelMotion(42);
        if (c > 16) setFlow(113);
        break;
    case 110:
        stopSound(2);
        if (busy) break;
        if (++c == 10) {
            setReelMotion(20);
            lightUpReel(1);
            setFlow(111);
        }
        break;
    case 111:
        if (busy) break;
        ++c;
        if (c == 1) {
            playerAction(53);
            if (!m_bSpinning[1] && !m_bStopSePlayed[1]) {
                m_bStopSePlayed[1] = true;
                playSe(4, 13);
                playSe(4, 12);
            }
        }
        // The delay before the slide depends on the side: 48 frames on stations 0 and 2, 22 on the
        // others. Just a winning round moves the right reel's target by -2. This path then goes
        // from 112 to 129 and never enters the reach check at 113.
        if (c == (mStation == 0 || mStation == 2 ? 48 : 22)) {
            setReelMotion(18);
            playSe(4, 9);
            if (m_bHitEnable) shiftStopTarget(2, -2);
            setFlow(112);
        }
        break;
    case 112:
        // Unlike its neighbours this state counts even while reels are busy, because the count
        // times the slide already under way. Both stop-sound entries are cleared before the reel
        // is set going again.
        ++c;
        if (c == 20 && !busy) {
            m_bStopSePlayed[1] = m_bStopSePlayed[2] = false;
            setReelMotion(21);
        } else if (c > 20 && !busy) {
            playSe(4, 12);
            setFlow(129);
        }
        break;
    case 113:
        stopSound(2);
        if (busy) break;
        if (++c <= 1) break;
        // With the outer reels at rest, a matching pair leads through the reach show in 114;
        // without one the flow goes straight to 115.
        if (checkBetLineHit(3)) {
            m_bReachShown = true;
            if (!m_bVariant) {
                if (cQdUnitSound* snd = sound()) snd->raiseStationLevel(uint32_t(mStation));
            }
            startHitPresentation();
            setFlow(114);
        } else {
            setFlow(115);
        }
        break;
    case 114:
        if (busy) break;
        ++c;
        if (c == 1 && m_pChanceGui) m_pChanceGui->setState(1);
        // The second check with action 1 turns the cells from the opening mark to the follow-up.
        // It also releases the result objects that startHitPresentation put up in 113, so they
        // stay in use for about thirty free frames.
        if (c == 31) checkBetLineHit(1);
        if (c == 32) {
            startLineEffects();
            if (m_pChanceGui) m_pChanceGui->setState(1);
        }
        if (c == 62) setFlow(115);
        break;
    case 115:
        if (busy) break;
        ++c;
        if (c == 1) {
            m_bStopSePlayed[1] = false;
            if (m_pChanceGui) m_pChanceGui->setState(0);
            // Chooses how the middle reel ends: 7 nudges through 119, 6 stops one place off and
            // slides through 117, and anything else stops plainly through 125. An extra kind
            // replaces these with 133. Kind 6 stays in this state, with the reel set near its real
            // target, and shifts the target by -1 just before starting it at frame 16.
            if (m_iHitKind == 7) setFlow(m_iExtraKind ? 133 : 119);
            else if (m_iHitKind == 6) lightUpReel(1), putNearTarget(1, 1, true);
            else setFlow(m_iExtraKind ? 133 : 125);
        } else if (c == 16 && m_iHitKind == 6) {
            shiftStopTarget(1, -1);
            setReelMotion(20);
            setFlow(m_iExtraKind ? 133 : 117);
        }
        break;
    case 117:
        stopSound(1);
        if (busy) break;
        ++c;
        // A repeat count outside 0 to 2 is replaced by 1. The test is made at count 1, so the
        // return from 118, which enters at 8, does not run it again and cannot refill a count that
        // has reached zero.
        if (c == 1 && (m_iRespinRepeat < 0 || m_iRespinRepeat > 2)) m_iRespinRepeat = 1;
        if (c == 10) playerAction(28);
        if (c > 29) setFlow(118);
        break;
    case 118: {
        if (busy) break;
        ++c;
        const bool repeat = m_iRespinRepeat > 0;
        if (c == 1) requestCameraMove(17);
        if (c == 2) {
            playSe(4, 10);
            if (repeat) setReelMotion(44);
            else if (m_bHitEnable) setReelMotion(38);
        }
        if (c == 7 && repeat) setReelMotion(20);
        if (c == 3 && !repeat && m_bHitEnable) shiftStopTarget(1, 1), setReelMotion(41);
        if (c > 16) {
            // With a repeat count of 1 the flow goes 117, 118, back to 117, then 118 a last time
            // with the count at 0. That last pass undoes the -1 shift from 115 if the round wins;
            // a losing round keeps it. Leaving with count 60 lets 129 pass on its first free
            // frame, as 61 is above both 50 and 0.
            if (repeat) {
                --m_iRespinRepeat;
                m_iFlowNo = 117;
                c = 8;
            } else {
                m_iFlowNo = 129;
                c = 60;
            }
        }
        break;
    }
    case 119:
        if (busy) break;
        // Gives two, three or four nudges. Starting 120 at count 60 makes the first one begin
        // without the ten-frame wait that later ones get.
        m_iNudgeCount = int32_t(nextRandom() % 3) + 2;
        playerAction(55);
        m_iFlowNo = 120;
        c = 60;
        break;
    case 120:
        if (busy) break;
        if (++c <= 9) break;
        playSe(4, 27);
        playSe(4, 8);
        setReelPosition(1, m_iStopPos[1] + (m_iReelDir[1] ? stepOf(m_iLineSetting) : -stepOf(m_iLineSetting)));
        setReelMotion(26);
        clearSymbolFlash();
        m_iPulseMode = 1;
        // On a win the last nudge runs on into the stop at 123. With a count of 2, a win goes 120,
        // 121, 120, 123 and a loss goes 120, 121, 120, 121, 123, so the reel is nudged twice
        // either way.
        setFlow(m_bHitEnable && m_iNudgeCount <= 1 ? 123 : 121);
        break;
    case 121: {
        if (busy) break;
        if (++c <= 3) break;
        const int32_t s = m_iLineSetting == 4 && m_iReelSymbol[0] != 9 ? 3 : 1;
        // Tests whether the reel now stands s rows from its target. The remainder is taken twice
        // because it can be negative in C++: position 0 with s = 1 in direction 0 gives -1, and
        // adding kStripRows wraps that to the last row.
        const int32_t at = ((m_iReelPos[1] + (m_iReelDir[1] ? s : -s)) % kStripRows + kStripRows) % kStripRows;
        if (at == m_iStopPos[1]) {
            --m_iNudgeCount;
            m_bStopSePlayed[1] = false;
            setReelMotion(29);
            setFlow(m_iNudgeCount < 1 ? 123 : 120);
            m_iPulseMode = 0;
        }
        break;
    }
    case 123:
        if (busy) break;
        ++c;
        if (c == 10) {
            setReelMotion(20);
            // A losing nudge moves the target one place on, then sets the reel before that new
            // target. The shift has to come first, because the position is worked out from
            // m_iStopPos.
            if (!m_bHitEnable) {
                shiftStopTarget(1, m_iReelDir[1] ? 1 : -1);
                const int32_t st = stepOf(m_iLineSetting);
                setReelPosition(1, m_iStopPos[1] + (m_iReelDir[1] ? st : -st));
            }
        }
        if (c > 10) setFlow(124);
        break;
    case 124:
        if (busy) break;
        playerAction(56);
        m_bStopSePlayed[1] = false;
        playSe(4, 28);
        m_iPulseMode = 0;
        setFlow(129);
        break;
    case 125:
        if (busy) break;
        ++c;
        if (c == 1) {
            // A lost reach moves the middle reel's target one place so that it stops beside the
            // line. A pending revival, kind 14, is left out of this. The shift comes before
            // putNearTarget so the reel is set by the new target.
            if (!m_bHitEnable && m_bReachEnable && m_iReviveKind != 14) shiftStopTarget(1, m_iReelDir[1] ? 1 : -1);
            putNearTarget(1, 2, true);
        }
        if (c == 16) {
            lightUpReel(1);
            setReelMotion(20);
            setFlow(129);
        }
        break;
    case 129:
        stopSound(1);
        if (busy) break;
        // A revival holds the stopped result for 51 free frames before it begins; other rounds
        // move on after one.
        if (++c > (m_iReviveKind == 14 ? 50 : 0)) setFlow(130);
        break;
    case 130:
        if (busy) break;
        if (m_iReviveKind != 14) {
            setFlow(126);
            break;
        }
        ++c;
        reviveSteps(c);
        if (c >= 72) {
            // The revival takes new stop targets from m_iReelSymbol[1] if it wins and otherwise
            // keeps the old ones. The re-draw in 127 always sets targets from m_iReelSymbol[2] and
            // then shifts the middle reel by one if it loses.
            if (m_bReviveHitEnable) setLineStopTargets(m_iReelSymbol[1], m_iLineSetting);
            m_bStopSePlayed[1] = false;
            setFlow(131);
            m_iReviveWait = 0;
        }
        break;
    case 131:
        // This separate count runs even while the reels are busy, so the sound comes on the 20th
        // frame of the state; c counts just the free frames.
        if (++m_iReviveWait == 20) playSe(4, 9);
        if (busy) break;
        if (++c > 30) {
            setReelMotion(3);
            setFlow(126);
        }
        break;
    case 126: m_iFlowNo = 127; break;
    case 127:
        stopSound(1);
        if (busy) break;
        // Both ordinary and revived rounds come through here, so a re-draw, kind 12, can follow a
        // revival. Without one the round goes on to the award.
        if (m_iRedrawKind != 12) {
            setFlow(kFlowAward);
            break;
        }
        ++c;
        reviveSteps(c);
        if (c >= 72) {
            m_bStopSePlayed[1] = false;
            setLineStopTargets(m_iReelSymbol[2], m_iLineSetting);
            playSe(4, 7);
            if (!m_bRedrawHitEnable) shiftStopTarget(1, m_iReelDir[1] ? 1 : -1);
            setFlow(128);
        }
        break;
    default: break;
    }
    // State 128 falls to the default in the switch and is handled here. It lets the reels run
    // until the count passes 30, starts the final motion and hands over to the award, which is
    // where the rounds without reach or notice and the re-draws end.
    if (f == 128 && !busy && ++c > 30) {
        setReelMotion(3);
        setFlow(kFlowAward);
    }
}

int32_t cQdUnitSubAreaReel::usableNoticeKind() const {
    // The debug page can set any number: one outside the table runs as kind 0.
    return m_iNoticeKind >= 0 && m_iNoticeKind <= 22 ? m_iNoticeKind : 0;
}

cQdUnitMobReelBase* cQdUnitSubAreaReel::noticeMob(int32_t index) const {
    // The cast is unchecked: it relies on each slot holding a cQdUnitMobReelBase or null. An index
    // outside the array gives null, which the callers test.
    return index >= 0 && index < kMobs ? static_cast<cQdUnitMobReelBase*>(m_pMob[index]) : nullptr;
}

void cQdUnitSubAreaReel::mobAction(int32_t index, int32_t request) {
    if (cQdUnitMobReelBase* mob = noticeMob(index)) mob->request(request);
}

// A missing object counts as done, as a missing player does.
bool cQdUnitSubAreaReel::mobDone(int32_t index) const {
    cQdUnitMobReelBase* mob = noticeMob(index);
    return !mob || mob->isRequestDone();
}

void cQdUnitSubAreaReel::openWindowText(int32_t text) {
    // State 1 starts the opening in updateWindow, and the text number is read there. A window that
    // is already showing is opened anew with the new text.
    m_iWindowText = text;
    m_iWindowState = 1;
}

bool cQdUnitSubAreaReel::promptPushed() const {
    const cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    const cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
    return (panel && panel->mButtonA.trigger) || (m && m->getDownTrigger());
}

void cQdUnitSubAreaReel::spawnJumpMedal(int32_t value) {
    const bool right = mStation == 1 || mStation == 3;
    // The two sides are exact opposites: 133.85 less half a symbol width on stations 1 and 3, and
    // the negative of that on 0 and 2.
    const float x = right ? 133.85f - m_fSizeX * 0.5f : m_fSizeX * 0.5f - 133.85f;
    spawnMedalMob(value, x, 1.5f * m_fSizeY + 38.28f, 1);
}

void cQdUnitSubAreaReel::updateNoticeFlow() {
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
    const int32_t notice = usableNoticeKind();
    const int32_t f = m_iFlowNo;
    // The push jump's pending coins: they only hold state 30, each medal
    // having been credited when it was spawned.
    if (f >= 27 && f <= 30)
        for (int32_t& w : m_iCoinWait)
            if (w != -1 && --w <= 0) w = -1;
    // The count is raised before the switch, so c is 0 in a state's first frame, and a count set
    // inside the switch, as state 29 does, is not raised again in that frame.
    const int32_t c = m_iFlowCount++;
    auto lampsOff = [&] { setLamps(0); };
    auto sideGui = [&](int32_t state, int32_t shown) {
        if (!m_pChanceLRGui) return;
        m_pChanceLRGui->setState(state);
        if (shown >= 0) m_pChanceLRGui->setFlagBit14(shown != 0);
    };
    switch (f) {
    case 24: {
        // The entry state is set first and then replaced for notices that need a lead-in. 36 and
        // 37 wait for a push in 25, 39 to 41 go through 38 to that same wait, and 47 to 49 run the
        // side GUI in 26. m_iFlowOnPush keeps the real scene, and m_iFlowAfterWait says where a
        // timeout leads.
        const int32_t first = getNoticeFlow();
        setFlow(first);
        if (first == 27) {
            // Kinds 1 and 2 ask for one push, kind 3 for three and kind 4 for five.
            m_iJumpCount = notice <= 2 ? 1 : notice == 3 ? 3 : 5;
            for (int32_t& w : m_iCoinWait) w = -1;
        } else if (first == 36 || first == 37) {
            openWindowText(first == 36 ? 0 : 1);
            m_iFlowOnPush = first;
            m_iFlowAfterWait = 54;
            setFlow(25);
        } else if (first >= 39 && first <= 41) {
            m_iFlowOnPush = first;
            m_iFlowAfterWait = 42;
            setFlow(38);
        } else if (first >= 47 && first <= 49) {
            m_iFlowOnPush = first;
            setFlow(26);
        } else if (first == 54) {
            playerAction(27);
        }
        if (!noticeUnskippable(notice)) {
            if (panel) panel->showPrompt(1);
            if (m && !m->isTestRunning()) m->setBetLamp(1);
        }
        break;
    }
    case 25:
    case 28:
    case 33: {
        // The timeout first; a push in the same frame still takes the push path.
        int32_t next = -1;
        if (c == 0) {
            if (f != 33) setLamps(1);
            if (panel) panel->showPrompt(f == 25 ? 15 : f == 28 ? 27 : 28);
            playSe(4, 102);
            if (f == 33) openWindowText(1);
        }
        if (c == 150) {
            if (f != 33) lampsOff();
            if (panel) panel->endPrompt();
            if (f == 25) {
                next = m_iFlowAfterWait;
                if (next == 54) playerAction(27);
            } else if (f == 28) {
                // Records the pushes not made: with kind 4, two jumps done and then a timeout,
                // m_iJumpCount is 3 and three are missed. Kind 1 is left out because its jump
                // gives no medal.
                if (notice != 1) m_uMissedPushes = uint16_t(m_iJumpCount);
                next = 30;
            } else {
                next = 35;
            }
        }
        if (c <= 150 && promptPushed()) {
            // During a series of jumps the prompt and lamps stay on until the last one, when the
            // jump count is 1. The waits in 25 and 33 take a single push and close at once.
            if (f != 28 || m_iJumpCount == 1) {
                if (f != 33) lampsOff();
                if (panel) panel->endPrompt();
            }
            playSe(1, 48);
            next = f == 25 ? m_iFlowOnPush : f == 28 ? 29 : 34;
        }
        if (next >= 0) setFlow(next);
        break;
    }
    case 26:
        if (c == 0) {
            sideGui(10, 1);
            playSe(1, 143);
        } else if (c == 15) {
            sideGui(12, -1);
        } else if (c >= 30) {
            if (m_pChanceLRGui) m_pChanceLRGui->setFlagBit14(false);
            setFlow(m_iFlowOnPush);
        }
        break;
    case 27:
        if (c == 0) {
            playerAction(4);
            mobAction(kMobBrick, 1);
        } else if (playerDone()) {
            // The action is requested in the first frame and its end is tested from the second, so
            // the previous action's finished state is not taken for this one's.
            openWindowText(notice - 1);
            setFlow(28);
        }
        break;
    case 29: {
        auto* brick = kxCast<cQdUnitMobReelBrick>(m_pMob[kMobBrick]);
        if (c == 0) {
            playerAction(5 + int32_t(nextRandom() % 3u));
            // The last jump and the single jump of kind 1 use request 2 on the brick; jumps with
            // more to follow use request 3 and start the model's action here. Kind 1 then goes
            // straight to 30, so it never reaches the medal at frame 14.
            if (notice == 1 || m_iJumpCount == 1) {
                mobAction(kMobBrick, 2);
            } else if (brick) {
                brick->m_iRequest = 3;
                if (brick->m_pModel) brick->m_pModel->setAction(2);
            }
            if (notice != 1)
                if (auto* coin = kxCast<cQdUnitMobReelCoin>(m_pMob[kMobCoinN])) {
                    coin->m_iRequest = 1;
                    if (coin->m_apCoin[0]) coin->m_apCoin[0]->setAction(0);
                }
            if (notice == 1) setFlow(30);
            break;
        }
        if (c == 14) {
            spawnJumpMedal(1);
            // Credited now: a skip or a cut before the coin lands loses nothing.
            ++m_iNoticeMedals;
            if (m) m->addCredit(1);
            // The jump count picks the slot, so with three jumps the slots used are 2, 1 and 0,
            // and a coin still pending is not overwritten by the next.
            if (m_iJumpCount >= 1 && m_iJumpCount <= 5) m_iCoinWait[m_iJumpCount - 1] = 15;
        }
        if (c >= 15 && playerDone()) {
            if (--m_iJumpCount <= 0) {
                setFlow(30);
            } else {
                setFlow(28);
                // Starting at 1 steps over the first-frame part of state 28, so the prompt and its
                // sound are not repeated, while the timeout starts afresh for each push.
                m_iFlowCount = 1;
            }
        }
        break;
    }
    case 30:
        if (c == 0) m_iFlowSubStep = 0;
        // First waits for the jump to finish and starts action 8, then waits for that action and
        // the pending coins before the brick leaves. The sub-step is needed because both halves
        // test playerDone.
        if (m_iFlowSubStep == 0) {
            if (playerDone()) {
                playerAction(8);
                m_iFlowSubStep = 1;
            }
            break;
        }
        if (playerDone() && std::all_of(std::begin(m_iCoinWait), std::end(m_iCoinWait), [](int32_t w) { return w == -1; })) {
            if (auto* brick = kxCast<cQdUnitMobReelBrick>(m_pMob[kMobBrick])) {
                brick->m_iRequest = 4;
                if (brick->m_pModel) brick->m_pModel->setAction(3);
            }
            m_iFlowSubStep = 0;
            setFlow(54);
        }
        break;
    case 31:
        if (c == 0) {
            playerAction(9);
            mobAction(kMobVellu, 1);
        } else if (c >= 11) {
            openWindowText(0);
            setFlow(54);
        }
        break;
    case 32:
        if (c == 0) {
            playerAction(10);
            mobAction(kMobVellu, 2);
        } else if (playerDone()) {
            setFlow(33);
        }
        break;
    case 34:
    case 35:
        playerAction(f == 34 ? 11 : 12);
        mobAction(kMobVellu, f == 34 ? 3 : 4);
        setFlow(54);
        break;
    case 36:
    case 37:
        playerAction(f == 36 ? 13 : 14);
        setFlow(54);
        break;
    case 38:
        if (c == 0) {
            playerAction(15);
            mobAction(kMobRedPelkwit, 1);
        } else if (mobDone(kMobRedPelkwit)) {
            setFlow(25);
        }
        break;
    case 39:
    case 40:
        if (c == 0) {
            sideGui(f == 39 ? 1 : 4, 1);
            playSe(1, f == 39 ? 22 : 21);
            openWindowText(f == 39 ? 1 : 2);
        } else if (c == 1) {
            sideGui(0, -1);
        } else if (c == 61) {
            sideGui(f == 39 ? 3 : 6, -1);
        } else if (c == 62) {
            mobAction(kMobRedPelkwit, 2);
            sideGui(0, -1);
        } else if (c >= 77) {
            sideGui(-1, 0);
            setFlow(54);
        }
        break;
    case 41:
        if (c == 0) {
            mobAction(kMobRedPelkwit, 3);
            openWindowText(4);
        } else if (c == 12) {
            sideGui(7, 1);
            playSe(1, 143);
        } else if (c == 13 || c == 59) {
            sideGui(0, -1);
        } else if (c == 58) {
            sideGui(9, -1);
        } else if (c >= 74) {
            sideGui(-1, 0);
            setFlow(54);
        }
        break;
    case 42:
        if (c == 0) mobAction(kMobRedPelkwit, 5);
        else if (mobDone(kMobRedPelkwit)) setFlow(54);
        break;
    case 43: case 44: case 45: case 46: case 47: case 48: case 49: case 50: case 51: case 52: case 53: {
        // One row per state from 43 to 53. State 49 is row 6: the player runs action 16 + 6 = 22,
        // kMobGrumbN runs action 3, and text 4 opens once the count reaches 159.
        struct Scene {
            int32_t mob, action, from, text;
        };
        static constexpr Scene kScenes[11] = {
            {kMobBolter, 1, 29, 0}, {kMobBolter, 2, 29, 2},  {kMobMagnumBolter, 1, 29, 3}, {kMobMagnumBolter, 2, 29, 4},
            {kMobGrumbN, 1, 59, 0}, {kMobGrumbN, 2, 149, 2}, {kMobGrumbN, 3, 159, 4},      {kMobTarpo, 1, 39, 0},
            {kMobTarpo, 2, 39, 2},  {kMobTarpo, 3, 39, 3},   {kMobTarpo, 4, 39, 4},
        };
        const Scene& sc = kScenes[f - 43];
        if (c == 0) {
            playerAction(16 + (f - 43));
            mobAction(sc.mob, sc.action);
        } else if (c >= sc.from) {
            openWindowText(sc.text);
            setFlow(54);
        }
        break;
    }
    case 54: setFlow(55); break;
    case 55:
        if (!playerDone()) break;
        // State 5 asks updateWindow to play the closing animation. A window that is already closed
        // is left alone, since 5 would play the ending of a text nobody saw.
        if (m_iWindowState != 0 && notice != 0) m_iWindowState = 5;
        setFlow(56);
        break;
    default:
        setFlow(54);
        break;
    }
}

void cQdUnitSubAreaReel::updateStopWait() {
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
    switch (m_iFlowNo) {
    case 56:
        // Push and timeout lead to the same state here, so the push just shortens the wait and
        // changes the sound. The reels then go through their stop sequence from 103.
        m_iFlowOnPush = m_iFlowAfterWait = 58;
        setLamps(1);
        if (panel) panel->showPrompt(19);
        setFlow(57);
        break;
    case 57: {
        // The limit is tested before the button, so an m_uStopCount of 0 ends the wait in the
        // first frame without reading a push.
        if (uint32_t(m_iFlowCount) >= m_uStopCount) {
            setLamps(0);
            if (panel) panel->endPrompt();
            setFlow(m_iFlowAfterWait);
            break;
        }
        ++m_iFlowCount;
        const bool pushed = (panel && panel->mButtonA.trigger) || (m && m->getDownTrigger());
        if (pushed) {
            setLamps(0);
            if (panel) panel->endPrompt();
            playSe(4, 104);
            setFlow(m_iFlowOnPush);
        }
        break;
    }
    case 58: setFlow(103); break;
    default: break;
    }
}

// ---- presentation helpers ----

void cQdUnitSubAreaReel::requestCameraMove(int32_t request) {
    m_iCameraRequest = request;
    // Odd requests from 1 to 21 start a move and set the mode to the next even number; others are
    // stored and leave a running move as it is. Request 5 gives mode 6 and a length of 8 frames.
    if (request < 1 || request > 21 || request % 2 == 0) return;
    m_fCameraTime = 0.0f;
    m_fCameraLen = request <= 3 ? 15.0f : request <= 15 ? 8.0f : request == 17 ? 30.0f : 35.0f;
    m_iCameraMode = request + 1;
}

void cQdUnitSubAreaReel::updateCameraMove() {
    if (m_iCameraMode == 0 || m_iCameraMode % 2) return;
    cQdAreaMain* main = cQdAreaMain::getCurrent();
    cQdUnitMainBgManager* bg = main ? main->mpBgManager : nullptr;
    uOrthoCamera* cam = bg && mStation >= 0 && mStation < 4 ? bg->mpStationCamera[mStation] : nullptr;
    const float s = mStation == 1 || mStation == 3 ? 1.0f : -1.0f;
    m_fCameraTime += 1.0f;
    const float t = m_fCameraTime;
    // The shake saves the camera at frame 2, moves it in y by 8, -3, 2 and -1 on frames 2 to 5,
    // and restores it at 6. The offsets are added to the saved height, not to the last one, so
    // they do not build up.
    if (m_iCameraMode == 18) {
        const int32_t k = int32_t(t);
        if (k == 2) {
            if (cam) {
                m_vCamWorkPos = {cam->mCameraPos.x, cam->mCameraPos.y, cam->mCameraPos.z, 0.0f};
                m_vCamWorkTarget = {cam->mTargetPos.x, cam->mTargetPos.y, cam->mTargetPos.z, 0.0f};
            }
        }
        static constexpr float kShake[6] = {0, 0, 8, -3, 2, -1};
        if (k >= 2 && k <= 5 && cam) {
            cam->mCameraPos.y = m_vCamWorkPos.y + kShake[k];
            cam->mTargetPos.y = m_vCamWorkTarget.y + kShake[k];
        }
        if (k >= 6) {
            if (cam) {
                cam->mCameraPos = {m_vCamWorkPos.x, m_vCamWorkPos.y, m_vCamWorkPos.z};
                cam->mTargetPos = {m_vCamWorkTarget.x, m_vCamWorkTarget.y, m_vCamWorkTarget.z};
            }
            m_iCameraMode = 0;
            m_fCameraTime = 0.0f;
        }
        return;
    }
    // Start and end of x, y and view height for a move. x is written for the stations on the right
    // and takes the sign s on the others. xyOnly rows change just x, despite the name.
    struct Move {
        float x0, x1, y0, y1, v0, v1;
        bool xyOnly;
    };
    static constexpr Move kMoves[11] = {
        {115, 200, 52, 100, 260, 460, false}, {200, 115, 100, 52, 460, 260, false},
        {115, 220, 52, 80, 260, 400, false},  {220, 115, 80, 52, 400, 260, false},
        {115, 275, 52, 100, 260, 500, false}, {275, 115, 100, 52, 500, 260, false},
        {115, 160, 52, 80, 260, 400, false},  {160, 115, 80, 52, 400, 260, false},
        {0, 0, 0, 0, 0, 0, false},            {115, 170, 0, 0, 0, 0, true},
        {170, 115, 0, 0, 0, 0, true},
    };
    // Mode 6 gives index 2, the move from 115 to 220. At frame 2 of 8, x is 115 * 6 / 8 + 220 * 2
    // / 8 = 141.25, negated on stations 0 and 2. Index 8 belongs to the shake handled above, so
    // its row is an empty place keeping the others in step.
    const int32_t i = m_iCameraMode / 2 - 1;
    if (i < 0 || i >= 11 || i == 8) {
        m_iCameraMode = 0;
        return;
    }
    const Move& mv = kMoves[i];
    const float len = m_fCameraLen;
    auto lerp = [&](float a, float b) { return a * (len - t) / len + b * t / len; };
    if (cam) {
        const float x = lerp(mv.x0 * s, mv.x1 * s);
        cam->mCameraPos.x = cam->mTargetPos.x = x;
        if (!mv.xyOnly) {
            const float y = lerp(mv.y0, mv.y1);
            cam->mCameraPos.y = cam->mTargetPos.y = y;
            cam->mViewHeight = lerp(mv.v0, mv.v1);
        }
    }
    // Time was raised before the blend, so t equals the length in the last frame and the camera
    // lands exactly on the end values. This also runs without a camera, so the mode still ends.
    if (t >= len) {
        m_iCameraMode = 0;
        m_fCameraTime = 0.0f;
    }
}

void cQdUnitSubAreaReel::setSymbolPulseMode(int32_t mode) {
    if (mode == 2) {
        m_iPulseMode = 2;
        const int32_t k = m_iBetLineNum;
        int32_t lines[2] = {-1, -1};
        if (maxBetSetting() == 5) lines[0] = k;
        else if (k == 1) lines[0] = 1;
        else if (k == 3) lines[0] = 2, lines[1] = 3;
        else if (k == 5) lines[0] = 4, lines[1] = 5;
        for (int32_t line : lines) {
            if (line < 1 || line > 5) continue;
            for (int32_t r = 0; r < kReels; ++r) {
                const int32_t cell = 3 * kLineRows[line - 1][r] + r;
                const qdUnitReelPicture* p = m_pReelPic[kLineRows[line - 1][r]][r];
                if (p && p->m_iPictureNo != 0) m_bPulse[cell] = true, m_fPulseTime[cell] = 0.0f;
            }
        }
    } else if (mode == 3) {
        m_iPulseMode = 3;
        for (int32_t j = 1; j <= 3; ++j)
            for (int32_t r = 0; r < kReels; ++r)
                if (const qdUnitReelPicture* p = m_pReelPic[j][r]; p && p->m_iPictureNo != 0)
                    m_bPulse[3 * j + r] = true, m_fPulseTime[3 * j + r] = 0.0f;
    }
}

// Stops the pulses and clears their phases but leaves the pictures' own scale as it is.
// resetSymbolPulse is the one that puts the pictures back to 1, and it does not touch
// m_iPulseState.
void cQdUnitSubAreaReel::clearSymbolFlash() {
    for (int32_t k = 0; k < kCells; ++k) {
        m_bPulse[k] = false;
        m_fPulseTime[k] = 0.0f;
        m_iPulseState[k] = 0;
        m_fPulseScale[k] = 1.0f;
    }
}

void cQdUnitSubAreaReel::resetSymbolPulse() {
    for (int32_t k = 0; k < kCells; ++k) {
        m_bPulse[k] = false;
        m_fPulseTime[k] = 0.0f;
        m_fPulseScale[k] = 1.0f;
        if (qdUnitReelPicture* p = m_pReelPic[k / 3][k % 3]) p->m_fScaleX = p->m_fScaleY = 1.0f;
    }
}

void cQdUnitSubAreaReel::updateSymbolPulse() {
    auto pic = [&](int32_t k) { return m_pReelPic[k / 3][k % 3]; };
    if (m_iPulseMode == 1) {
        m_fPulseBase = 1.0f, m_fPulsePeak = 1.2f, m_fPulseLen = 30.0f;
        for (int32_t k = 0; k < kCells; ++k) {
            qdUnitReelPicture* p = pic(k);
            if (!p) continue;
            // Mode 1 waits until every picture present is fully opaque; a fading one ends the
            // frame's work here. Opaque pictures go back to base scale first, so a cell that stops
            // pulsing does not stay enlarged.
            if (p->m_fAlpha != 1.0f) return;
            p->m_fScaleX = p->m_fScaleY = m_fPulseBase;
        }
        for (int32_t n = 0; n < 5 && n < m_iBetLineNum; ++n) {
            int32_t v[3];
            bool ok = true;
            for (int32_t r = 0; r < kReels; ++r) {
                const qdUnitReelPicture* p = pic(3 * kLineRows[n][r] + r);
                v[r] = p ? p->m_iPictureNo : 0;
                ok &= p != nullptr;
            }
            if (!ok || v[0] == 0 || v[0] != v[1] || v[1] != v[2]) continue;
            for (int32_t r = 0; r < kReels; ++r) {
                const int32_t cell = 3 * kLineRows[n][r] + r;
                // Here a line needs three equal symbols. A cell not yet pulsing starts in phase 1,
                // growing for 30 frames, then shrinks for 30 in phase 2. Phase 3 drops the flag,
                // and this test starts it over in the next frame while the line still matches.
                if (!m_bPulse[cell]) m_fPulseTime[cell] = 0.0f, m_iPulseState[cell] = 1;
                m_bPulse[cell] = true;
            }
        }
        for (int32_t k = 0; k < kCells; ++k) {
            if (!m_bPulse[k]) continue;
            if ((m_fPulseTime[k] += 1.0f) >= 30.0f) {
                m_fPulseTime[k] = 0.0f;
                if (m_iPulseState[k] == 1) m_iPulseState[k] = 2;
                else if (m_iPulseState[k] == 2) m_iPulseState[k] = 3, m_bPulse[k] = false;
            }
        }
        // When the middle reel steps, its symbols change rows, so the pulse data moves along: cell
        // 4 takes 7, 7 takes 10 and 10 takes 13. Going upward in j reads each source before it is
        // overwritten. Cell 13 has nothing to take from and is cleared.
        if (m_bReelStepped[1]) {
            for (int32_t j = 1; j <= 3; ++j) {
                const int32_t to = 3 * j + 1, from = 3 * (j + 1) + 1;
                m_bPulse[to] = m_bPulse[from], m_fPulseTime[to] = m_fPulseTime[from];
                m_iPulseState[to] = m_iPulseState[from];
            }
            m_bPulse[13] = false, m_fPulseTime[13] = 0.0f, m_iPulseState[13] = 0;
        }
        const float span = m_fPulsePeak - m_fPulseBase;
        for (int32_t k = 0; k < kCells; ++k) {
            if (!m_bPulse[k]) continue;
            const float t = m_fPulseTime[k] / 30.0f;
            m_fPulseScale[k] = m_iPulseState[k] == 1 ? m_fPulseBase + span * t : m_fPulsePeak - span * t;
            if (qdUnitReelPicture* p = pic(k)) p->m_fScaleX = p->m_fScaleY = m_fPulseScale[k];
        }
        return;
    }
    if (m_iPulseMode != 2 && m_iPulseMode != 3) return;
    m_fPulseBase = 1.0f, m_fPulsePeak = 1.15f;
    const float len = m_iPulseMode == 2 ? 5.0f : 3.0f;
    const float span = m_fPulsePeak - m_fPulseBase;
    for (int32_t k = 0; k < kCells; ++k) {
        if (!m_bPulse[k]) continue;
        qdUnitReelPicture* p = pic(k);
        // Modes 2 and 3 pulse once, growing and shrinking over len frames each. In mode 2 the
        // scale is 1.15 at frame 5, 1.15 - 2 / 5 * 0.15 = 1.09 at frame 7 and 1.0 at frame 10,
        // after which the flag is cleared.
        if (m_fPulseTime[k] >= 2.0f * len) {
            m_bPulse[k] = false;
            m_fPulseTime[k] = 0.0f;
            m_fPulseScale[k] = m_fPulseBase;
            if (p) p->m_fScaleX = p->m_fScaleY = m_fPulseBase;
            continue;
        }
        const float t = m_fPulseTime[k] += 1.0f;
        m_fPulseScale[k] = t <= len ? m_fPulseBase + span * t / len : m_fPulsePeak - (t - len) / len * span;
        if (p) p->m_fScaleX = p->m_fScaleY = m_fPulseScale[k];
    }
}

void cQdUnitSubAreaReel::updateWindow() {
    cUnitGuiEx* g = m_pWindowGui;
    // Texts 0 to 4 use the animations s1 to s5, and any other number falls back to s1, which keeps
    // the name within its 16 bytes.
    const int32_t text = m_iWindowText >= 0 && m_iWindowText <= 4 ? m_iWindowText + 1 : 1;
    char name[16];
    // Opening runs 1, 2, 3 and rests in 4 while the text loops. 5 and 6 play the ending, and 7
    // stops at once without one. With no GUI the waits pass immediately, so the state still comes
    // back to 0.
    switch (m_iWindowState) {
    case 1:
        if (g) g->playAnim(0, "window_begin", 1);
        playSe(1, 145);
        m_iWindowState = 2;
        break;
    case 2:
        if (g && !qdSlotEnded(g, 0)) break;
        std::snprintf(name, sizeof name, "s%d_begin", text);
        if (g) g->playAnim(0, name, 1);
        m_iWindowState = 3;
        break;
    case 3:
        if (g && !qdSlotEnded(g, 0)) break;
        std::snprintf(name, sizeof name, "s%d_loop", text);
        if (g) g->playAnim(0, name, 1);
        m_iWindowState = 4;
        break;
    case 5:
        std::snprintf(name, sizeof name, "s%d_end", text);
        if (g) g->playAnim(0, name, 1);
        m_iWindowState = 6;
        break;
    case 6:
        if (g && !qdSlotEnded(g, 0)) break;
        if (g) g->stopAnim(0);
        m_iWindowState = 0;
        break;
    case 7:
        if (g) g->stopAnim(0);
        m_iWindowState = 0;
        break;
    default: break;
    }
}

void cQdUnitSubAreaReel::updateIdle() {
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    if (!m) return;
    const uint16_t credit = m->getCredit();
    // Keeps the credit at 10998 or below. The later test reads the credit from the manager again,
    // so it sees the capped value.
    if (credit >= 10999) {
        m->setCredit(10998);
        m_bIdleActionWait = false;
    }
    const bool busy = m->getCredit() != 0 || m_iBetLineNum != 0 || m_bJoinReq;
    if (busy) m_bIdleActionWait = false;
    const int64_t now = nowSeconds();
    if (!busy && m_pPlayer && playerDone()) {
        // The first idle frame draws a moment two to five seconds ahead, and reaching it plays one
        // random action and clears the flag so that a new moment is drawn. Credit, a bet or a join
        // request drops the pending one.
        if (!m_bIdleActionWait) {
            m_bIdleActionWait = true;
            m_tIdleActionDue = now + 2 + int64_t(nextRandom() % 4);
        } else if (now >= m_tIdleActionDue) {
            m_bIdleActionWait = false;
            static constexpr int32_t kNormal[5] = {34, 35, 36, 37, 38};
            static constexpr int32_t kFever[3] = {35, 37, 38};
            playerAction(m_bVariant ? kFever[nextRandom() % 3] : kNormal[nextRandom() % 5]);
        }
    }
    if (m->isPlayActive()) {
        m_bCallVoiceActive = m_bCallVoiceDone = false;
        return;
    }
    const bool press = (!m->isTestRunning() && m->getATrigger()) || m->getBTrigger();
    if (press) {
        // The first press opens the window and fixes its start time. Presses in the first 8
        // seconds play a sound: requests 42, 3 and 13 have one chance in ten each and request 0
        // has seven. Later presses are silent and mark the window done.
        if (!m_bCallVoiceActive) m_bCallVoiceActive = true, m_tCallVoiceStart = now;
        if (now - m_tCallVoiceStart < 8) {
            const uint32_t r = nextRandom() % 10;
            if (r == 0) playSe(1, 42);
            else if (r == 1) playSe(2, 3);
            else if (r == 2) playSe(2, 13);
            else playSe(1, 0);
        } else {
            m_bCallVoiceDone = true;
        }
    }
    // The window closes 60 seconds after its first press, but just once it has been marked done.
    // If the next press comes at 70 seconds, it marks the window done and closes it in the same
    // frame without a sound; the press after that opens a new one.
    if (m_bCallVoiceDone && now - m_tCallVoiceStart >= 60) m_bCallVoiceActive = m_bCallVoiceDone = false;
}
