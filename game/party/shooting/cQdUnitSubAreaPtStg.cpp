/*
 * Runs one station's shooting game as a chain of states driven by the host's command numbers: a
 * state waits for a command or a display, acknowledges where due and hands over to the next, from
 * preparation through title, rules and game to the result. Counters go into the resume record as
 * they change, and the constructor rebuilds the station from that record after a cut. The
 * remaining functions serve the game's units with field geometry, weighted draws, spawn marks and
 * the shared centre's clock and totals; a missing centre is tolerated throughout.
 */
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"

#include "engine/collision/KxRandom.h"
#include "engine/gui/cUnitGuiEx.h"
#include "game/cabinet/cQdUnitPayoutSatellite.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitStCockpit.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/jackpot/cQdUnitJackpotBgManager.h"
#include "game/party/QdPartyArea.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/cQdAreaPtShooting.h"
#include "game/party/cQdUnitPtStgBgManager.h"
#include "game/party/cQdUnitPtStgCenterCtrl.h"
#include "game/party/shooting/cQdGuiPtStgCmnTxt.h"
#include "game/party/shooting/cQdGuiPtStgInsertMedal.h"
#include "game/party/shooting/cQdGuiPtStgInstruction.h"
#include "game/party/shooting/cQdGuiPtStgInstruction2.h"
#include "game/party/shooting/cQdGuiPtStgPartyResult.h"
#include "game/party/shooting/cQdGuiPtStgPlayer.h"
#include "game/party/shooting/cQdGuiPtStgResult.h"
#include "game/party/shooting/cQdGuiPtStgTitle.h"
#include "game/party/shooting/cQdGuiPtStgWaitMes.h"
#include "game/party/shooting/cQdModelPtStgBlockCtrl.h"
#include "game/party/shooting/cQdModelPtStgPelkwit.h"
#include "game/party/shooting/cQdModelPtStgPlayer.h"
#include "game/party/shooting/cQdUnitPtStgCmnMes.h"
#include "game/party/shooting/cQdUnitPtStgEnemyCtrl.h"
#include "game/party/shooting/cQdUnitPtStgScheduler.h"
#include "game/shell/QdFrameTime.h"
#include "game/testmenu/QdTestMenuStats.h"
#include "platform/base/Time.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS_RECORD(cQdUnitSubAreaPtStg, cQdUnitSubAreaBase)

namespace {

// Low byte first: the bytes 0x34, 0x12 read as 0x1234. putU16 must keep the same order, or stored
// counters change on resume.
uint16_t getU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void putU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

constexpr int32_t kFirePrompt = 13;
// The spawner's period in whole seconds, by game mode.
constexpr int32_t kRepeatAfter[3] = {59, 53, 39};
// Play-state codes of the station: entry, and the blocked end, by game mode.
constexpr int32_t kPlayStateEntry[3] = {35, 22, 27};
constexpr int32_t kPlayStateForced[3] = {36, 23, 28};
// Phase-history kinds of the result, by game mode.
constexpr uint8_t kHistoryKind[3] = {76, 88, 89};
constexpr float kWiden = 19.5f;   // game mode 0's wider field

// Single-precision equality of the helpers: within x's last bit.
bool sameFloat(float x, float y) { return std::fabs(x - y) <= std::fabs(x) * 0x1p-23f; }

// Takes the member itself by reference, so the pointer is null afterwards and a second call does
// nothing.
template <class T>
void killUnit(T*& unit) {
    if (unit) unit->kill();
    unit = nullptr;
}

} // namespace

// ---- the resume block ----

QdPtStgResumeBlock QdPtStgResumeBlock::read(const uint8_t* b) {
    // The offsets must match write exactly. Bytes 17 and 23 belong to no field, and the last byte
    // used is 28. Values are taken raw here; the constructor brings them into range.
    QdPtStgResumeBlock r;
    std::memcpy(&r.gameMode, b, 4);
    std::memcpy(&r.progress, b + 4, 4);
    r.pendingBonus = getU16(b + 8);
    r.bet = getU16(b + 10);
    r.win = getU16(b + 12);
    r.playerHits = getU16(b + 14);
    r.bonusGrade = b[16];
    r.wizardHits = getU16(b + 18);
    r.wizardMedals = getU16(b + 20);
    r.wizardDefeats = b[22];
    r.keyA = getU16(b + 24);
    r.keyB = getU16(b + 26);
    r.initialised = b[28];
    return r;
}

// Bytes 17 and 23 are left as the caller had them, so a buffer that must be fully defined has to
// be cleared beforehand.
void QdPtStgResumeBlock::write(uint8_t* b) const {
    std::memcpy(b, &gameMode, 4);
    std::memcpy(b + 4, &progress, 4);
    putU16(b + 8, pendingBonus);
    putU16(b + 10, bet);
    putU16(b + 12, win);
    putU16(b + 14, playerHits);
    b[16] = bonusGrade;
    putU16(b + 18, wizardHits);
    putU16(b + 20, wizardMedals);
    b[22] = wizardDefeats;
    putU16(b + 24, keyA);
    putU16(b + 26, keyB);
    b[28] = initialised;
}

// ---- construction ----

int32_t cQdUnitSubAreaPtStg::hostMode() {
    // Gives -1 when the running area is none of the three kinds; the callers then fall back to the
    // stored mode or to the party game.
    cQdAreaBase* a = nQdParty::runningArea();
    if (kxCast<cQdAreaPtShooting>(a)) return MODE_PARTY;
    if (kxCast<cQdAreaJackpotBonus>(a)) return MODE_JACKPOT_BONUS;
    if (kxCast<cQdAreaJackpot>(a)) return MODE_JACKPOT;
    return -1;
}

// Stored values are read as the host and the grade allow: the mode is the
// host's, a grade outside 0-2 is "no bonus", and the pending bonus is at
// most the grade's bonus.
cQdUnitSubAreaPtStg::cQdUnitSubAreaPtStg(int32_t station, const QdPtStgResumeBlock& b) : cQdUnitSubAreaBase(station) {
    const int32_t host = hostMode();
    // The host's mode wins over the stored one. Without a host, a stored mode beyond the bonus
    // round, such as 7, becomes the party game.
    mGameMode = host >= 0 ? uint32_t(host) : b.gameMode <= MODE_JACKPOT_BONUS ? b.gameMode : MODE_PARTY;
    mProgress = b.progress < PROGRESS_NONE ? PROGRESS_NONE : b.progress > PROGRESS_PAID ? PROGRESS_PAID : b.progress;
    mBonusGrade = b.bonusGrade <= kNoBonusGrade ? b.bonusGrade : kNoBonusGrade;
    // The grade has to be settled before this line, because the limit is taken from the corrected
    // grade and not from the stored one.
    mPendingBonus = b.pendingBonus <= bonusOf(mBonusGrade) ? b.pendingBonus : bonusOf(mBonusGrade);
    mBet = b.bet;
    mWin = b.win;
    mPlayerHits = b.playerHits;
    mWizardHits = b.wizardHits;
    mWizardMedals = b.wizardMedals;
    mWizardDefeats = b.wizardDefeats;
    mKeyA = b.keyA;
    mKeyB = b.keyB;
    mInitialised = b.initialised;
    cQdAreaBase* running = nQdParty::runningArea();
    if (mGameMode == MODE_PARTY) mpPartyArea = running;
    else if (mGameMode == MODE_JACKPOT) mpJpArea = running;
    else mpJpBonusArea = running;
    mOuterField = outerField(mGameMode, station);
    mInnerField = innerField(mGameMode, station);
    if (!mInitialised) {
        mInitialised = 1;
        const cQdUnitSatelliteManager* m = nQdParty::manager(station);
        mLowBet = m && m->isPartyAllowed() ? 1 : 0;
    }
    // Written back at once, so the record holds the corrected values even if nothing else changes
    // before a cut.
    storeToResumeRecord();
}

cQdUnitSubAreaPtStg* cQdUnitSubAreaPtStg::create(int32_t station, uint32_t mode) {
    QdPtStgResumeBlock b;
    b.gameMode = mode;
    return new cQdUnitSubAreaPtStg(station, b);
}

// Without a record a new game begins in the host's mode; with one the station continues from the
// stored counts.
cQdUnitSubAreaPtStg* cQdUnitSubAreaPtStg::createWithParams(const uint8_t* record, int32_t station) {
    if (!record) return create(station, hostMode() >= 0 ? uint32_t(hostMode()) : MODE_PARTY);
    return new cQdUnitSubAreaPtStg(station, QdPtStgResumeBlock::read(record));
}

QdPtStgResumeBlock cQdUnitSubAreaPtStg::counts() const {
    QdPtStgResumeBlock b;
    b.gameMode = mGameMode;
    b.progress = mProgress;
    b.pendingBonus = mPendingBonus;
    b.bet = mBet;
    b.win = mWin;
    b.playerHits = mPlayerHits;
    b.bonusGrade = mBonusGrade;
    b.wizardHits = mWizardHits;
    b.wizardMedals = mWizardMedals;
    b.wizardDefeats = mWizardDefeats;
    b.keyA = mKeyA;
    b.keyB = mKeyB;
    b.initialised = mInitialised;
    return b;
}

void cQdUnitSubAreaPtStg::saveState(uint8_t* bytes) { counts().write(bytes); }

QdPtStgResult cQdUnitSubAreaPtStg::takeResult() const {
    QdPtStgResult r;
    r.player = nQdParty::hasPlayer(mStation) ? 1 : 0;
    r.counts = counts();
    return r;
}

// The low bit of the station picks the side, and the odd side mirrors the even one about x = 0:
// -226 to 209 becomes -209 to 226. A mode above 2 uses the party row.
cQdUnitSubAreaPtStg::Rect cQdUnitSubAreaPtStg::outerField(uint32_t mode, int32_t station) {
    static constexpr Rect kOuter[3][2] = {{{-226, 300, 209, -64}, {-209, 300, 226, -64}},
                                          {{-226, 300, 174, -64}, {-174, 300, 226, -64}},
                                          {{-226, 300, 174, -44}, {-174, 300, 226, -44}}};
    return kOuter[mode <= 2 ? mode : 0][station & 1];
}

cQdUnitSubAreaPtStg::Rect cQdUnitSubAreaPtStg::innerField(uint32_t mode, int32_t station) {
    static constexpr Rect kInner[3][2] = {{{-222, 250, 170, 0}, {-170, 250, 222, 0}},
                                          {{-222, 250, 110, 0}, {-110, 250, 222, 0}},
                                          {{-222, 270, 110, 20}, {-110, 270, 222, 20}}};
    return kInner[mode <= 2 ? mode : 0][station & 1];
}

// ---- helpers ----

cQdUnitPtStgCenterCtrl* cQdUnitSubAreaPtStg::centre() const { return nQdParty::shootingCentre(); }

void cQdUnitSubAreaPtStg::addTracked(cUnit* unit, uint32_t line) {
    if (unit && !addUnit(unit, line)) delete unit;
}

template <class Gui>
void cQdUnitSubAreaPtStg::showMessage(Gui* gui, bool show) {
    if (!gui) return;
    // mShown changes together with the request, so callers can compare against it and ask only
    // when the display has to change.
    gui->mRequest = show ? 1 : 2;
    gui->mShown = show ? 1 : 0;
}

bool cQdUnitSubAreaPtStg::messageBusy() const { return mpMessage && mpMessage->mBusy; }

// A message unit that could not be made takes every request at once.
bool cQdUnitSubAreaPtStg::requestMessage(int32_t request) {
    if (!mpMessage) return true;
    // A busy unit refuses and keeps its current message. Callers that must get theirs through stay
    // in their state and ask again next frame.
    if (mpMessage->mBusy) return false;
    mpMessage->mRequest = request;
    mpMessage->mBusy = 1;
    return true;
}

void cQdUnitSubAreaPtStg::placePlayerGui() {
    if (!mpPlayerGui) return;
    // Without a player model the label uses the place where start puts the player, the field
    // centre at height 164.
    const float x = mpPlayer ? mpPlayer->mPos.x : getFieldCentreX();
    const float y = mpPlayer ? mpPlayer->mPos.y : 164.0f;
    mpPlayerGui->mWorldX = int32_t(x);
    // The label sits above the player: from height 164 it goes to 197, or to 201 on station 2.
    mpPlayerGui->mWorldY = int32_t(y + (mStation == 2 ? 37.0f : 33.0f));
    mpPlayerGui->setBits(FLAG_DISP, true);
    mpPlayerGui->mShow = 1;
    mpPlayerGui->mMode = 1;
}

// If the display cannot be added it is deleted and its pointer cleared, which stateResultStart
// takes as a finished display. The station therefore moves on instead of waiting for good.
void cQdUnitSubAreaPtStg::createResultGui(int32_t bonus) {
    if (mGameMode == MODE_PARTY) {
        mpResultGui = new cQdGuiPtStgPartyResult(mStation, mBet, mWin, bonus);
        if (!mpResultGui) return;
        mpResultGui->setDrawView(stationBitMask(mStation));
        if (!addUnit(mpResultGui, kGuiLine)) {
            delete mpResultGui;
            mpResultGui = nullptr;
        }
    } else {
        mpJpResultGui = new cQdGuiPtStgResult(mStation, mBet, mWin, bonus);
        if (mpJpResultGui && !addUnit(mpJpResultGui, kGuiLine)) {
            delete mpJpResultGui;
            mpJpResultGui = nullptr;
        }
    }
}

// Pays once per station game: mCredited turns down a second call with false. A bonus of 0 adds no
// credit but still closes the result, and the record is stored in the same call so that a resume
// finds nothing left to pay.
bool cQdUnitSubAreaPtStg::payResultBonus(int32_t medals) {
    if (mCredited) return false;
    if (medals > 0)
        if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) m->addCredit(uint16_t(medals));
    mCredited = 1;
    mPendingBonus = 0;
    mProgress = PROGRESS_PAID;
    storeToResumeRecord();
    return true;
}

// ---- start, preparation, clean-up ----

void cQdUnitSubAreaPtStg::start() {
    // The game's draws begin anew from the local time.
    plat::LocalTime t{};
    // At 14:05:30 the seed is (5 + 100) * 100 + 14 + 30 = 10544. If the local time cannot be had,
    // the generator simply goes on from its present state.
    if (plat::toLocalTime(plat::wallClockSeconds(), &t))
        gRandom.setSeed(uint32_t((t.minute + 100) * 100 + t.hour + t.second));

    cQdAreaBase* area = nQdParty::runningArea();
    if (cQdAreaJackpot* jp = kxCast<cQdAreaJackpot>(area)) {
        if (jp->mpBgManager) jp->mpBgManager->switchStationToStage(mStation);
    } else if (cQdAreaJackpotBonus* bonus = kxCast<cQdAreaJackpotBonus>(area)) {
        if (bonus->mpBgManager) bonus->mpBgManager->switchStationToStage(mStation);
    } else if (cQdAreaPtShooting* party = kxCast<cQdAreaPtShooting>(area)) {
        if (party->mpBgManager) party->mpBgManager->assignStation(mStation);
    }

    const int32_t s = mStation;
    const float x0 = getFieldCentreX();
    // Sets the place before the unit is added, and passes a null on to addTracked, which ignores
    // it.
    auto at = [](auto* u, float x, float y, float z) {
        if (u) u->mPos = {x, y, z, 0.0f};
        return u;
    };
    addTracked(at(mpPlayer = new cQdModelPtStgPlayer(s), x0, 164.0f, 500.0f), kCharacterLine);
    addTracked(at(mpPelkwit = new cQdModelPtStgPelkwit(s), x0, 24.0f, 500.0f), kCharacterLine);
    addTracked(at(mpBlockCtrl = new cQdModelPtStgBlockCtrl(s), x0, 0.0f, 0.0f), kFieldLine);
    addTracked(mpFlashPool = new cQdUnitPtStgScheduler(s), kFlashLine);
    addTracked(mpWaitGui = new cQdGuiPtStgWaitMes(s), kGuiLine);
    addTracked(mpInsertGui = new cQdGuiPtStgInsertMedal(s), kGuiLine);
    addTracked(mpMessage = new cQdUnitPtStgCmnMes(s), kGuiLine);
    addTracked(mpBonusText = new cQdGuiPtStgCmnTxt(s), kGuiLine);
    addTracked(mpPlayerGui = new cQdGuiPtStgPlayer(s), kGuiLine);
    if (mGameMode == MODE_PARTY) {
        const cQdUnitPtStgCenterCtrl* c = centre();
        // The countdown is given as a whole number, from the centre's limit or, without a centre,
        // from the class default.
        if (cQdUnitStTimer* timer = nQdParty::stationTimer(s))
            timer->startCountdown(int32_t(c ? c->mTimeLimit : cQdUnitPtStgCenterCtrl::kTimeLimit));
    }
}

void cQdUnitSubAreaPtStg::prepare() {
    mPrepareFrames = 0;
    setState(&cQdUnitSubAreaPtStg::statePrepareWait, nullptr);
}

void cQdUnitSubAreaPtStg::statePrepareWait() {
    // The frame counter moves only while a command is there, since the first test cuts the second
    // off. The first such call counts 1 and returns; the second acknowledges.
    if (mCommand.mNumber < 0 || ++mPrepareFrames < 2) return;
    mCommand.ack();
    setState(&cQdUnitSubAreaPtStg::stateReady, "準備完了");
}

// Can be entered from any phase, because displays that were never made or are already gone are
// null and killUnit passes over them.
void cQdUnitSubAreaPtStg::cleanup() {
    killUnit(mpFlashPool);
    killUnit(mpJpInstructionGui);
    killUnit(mpInstructionGui);
    killUnit(mpPlayer);
    killUnit(mpPelkwit);
    killUnit(mpBlockCtrl);
    killUnit(mpEnemyCtrl);
    killUnit(mpResultGui);
    killUnit(mpJpResultGui);
    killUnit(mpWaitGui);
    killUnit(mpInsertGui);
    killUnit(mpMessage);
    killUnit(mpBonusText);
    killUnit(mpPlayerGui);
    killUnit(mpTitleGui);
    if (mGameMode == MODE_PARTY)
        if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->stop();
    setState(&cQdUnitSubAreaPtStg::stateCleanupDone, "後始末完了");
}

// ---- the main phase ----

void cQdUnitSubAreaPtStg::runMain() {
    // The entry state follows from how far the host's command has come, so a station rebuilt after
    // a cut joins in the matching phase. Within a mode the highest number is tested first, because
    // it would pass the lower tests as well.
    const int32_t s = mStation;
    const int32_t c = mCommand.mNumber;
    const uint32_t mode = mGameMode;
    if (!nQdParty::hasPlayer(s)) {
        showMessage(mpWaitGui, true);
        // With nobody playing, the number is moved ahead; stateResultStart then sends the empty
        // station straight to stateResultEnd, which acknowledges.
        mCommand.mNumber = mode == MODE_PARTY ? CMD_RESULT : CMD_GAME;
        nQdParty::endPrompt(s);
        nQdParty::setLamps(s, 0);
        setState(&cQdUnitSubAreaPtStg::stateResultStart, "結果開始");
        return;
    }
    if (mode == MODE_PARTY) {
        if (c >= CMD_RESULT) {
            // Already paid before the cut: showing the result again is skipped.
            if (mProgress >= PROGRESS_PAID) {
                setState(&cQdUnitSubAreaPtStg::stateResultEnd, "結果終了");
            } else {
                createResultGui(bonusOf(mBonusGrade));
                setState(&cQdUnitSubAreaPtStg::stateResultStart, "結果開始");
            }
        } else if (c >= CMD_INTRO) {
            // The station plays from the introduction again, so the progress of an earlier run
            // must not count as a finished game.
            if (mProgress > PROGRESS_NONE) {
                mProgress = PROGRESS_NONE;
                storeToResumeRecord();
            }
            placePlayerGui();
            nQdParty::setPlayState(s, kPlayStateEntry[mode]);
            setState(&cQdUnitSubAreaPtStg::stateIntroStart, "導入開始");
        }
    } else if (mode == MODE_JACKPOT) {
        if (c >= CMD_GAME) {
            // The jackpot game sends no result: a bonus left by a cut is paid here.
            if (mPendingBonus > 0) {
                const uint16_t bonus = mPendingBonus;
                if (cQdUnitSatelliteManager* m = nQdParty::manager(s)) {
                    m->addCredit(bonus);
                    if (m->mNotice) m->mNotice->showMedalGet(bonus, true, 0);
                }
                // Cleared and stored together with the payment, so a further cut does not find the
                // same bonus again.
                mPendingBonus = 0;
                // Paid now: a later cut keeps its grade for the record, as one paid before.
                mProgress = PROGRESS_PAID;
                storeToResumeRecord();
            } else if (mProgress < PROGRESS_PAID) {
                // A bonus paid before the cut keeps its grade for the record.
                mBonusGrade = kNoBonusGrade;
            }
            setState(&cQdUnitSubAreaPtStg::stateResultEnd, "結果終了");
        } else if (c >= CMD_INTRO) {
            mProgress = PROGRESS_NONE;
            showMessage(mpWaitGui, true);
            placePlayerGui();
            nQdParty::setPlayState(s, kPlayStateEntry[mode]);
            setState(&cQdUnitSubAreaPtStg::stateIntroStart, "導入開始");
        }
    } else {
        if (c >= CMD_GAME) {
            setState(&cQdUnitSubAreaPtStg::stateResultEnd, "結果終了");
        } else if (c >= CMD_APPEAR) {
            mProgress = PROGRESS_NONE;
            placePlayerGui();
            nQdParty::setPlayState(s, kPlayStateEntry[mode]);
            setState(&cQdUnitSubAreaPtStg::stateAppearStart, "登場開始");
        }
    }
}

void cQdUnitSubAreaPtStg::stateAppearStart() {
    // There is nothing to wait for here, so the command is answered at once. The following state
    // then holds until the host raises the number; the later pairs of start and end states work
    // the same way.
    mCommand.ack();
    setState(&cQdUnitSubAreaPtStg::stateAppearEnd, "登場終了");
}

void cQdUnitSubAreaPtStg::stateAppearEnd() {
    if (mCommand.mNumber < CMD_INTRO) return;
    setState(&cQdUnitSubAreaPtStg::stateIntroStart, "導入開始");
}

void cQdUnitSubAreaPtStg::stateIntroStart() {
    mCommand.ack();
    setState(&cQdUnitSubAreaPtStg::stateIntroEnd, "導入終了");
}

void cQdUnitSubAreaPtStg::stateIntroEnd() {
    // The title appears only once the host has asked for it, and the waiting message has to go
    // first.
    if (mCommand.mNumber < CMD_TITLE) return;
    showMessage(mpWaitGui, false);
    addTracked(mpTitleGui = new cQdGuiPtStgTitle(mStation, mGameMode), kGuiLine);
    setState(&cQdUnitSubAreaPtStg::stateTitleStart, "タイトル開始");
}

// A display that could not be made is done.
void cQdUnitSubAreaPtStg::stateTitleStart() {
    if (mpTitleGui && !mpTitleGui->mDone) return;
    killUnit(mpTitleGui);
    mCommand.ack();
    setState(&cQdUnitSubAreaPtStg::stateTitleEnd, "タイトル終了");
}

void cQdUnitSubAreaPtStg::stateTitleEnd() {
    if (mCommand.mNumber < CMD_RULES) return;
    // Just one of the two instruction displays is made and the other pointer stays null, which is
    // why stateRulesStart can test both without asking for the mode.
    if (mGameMode == MODE_PARTY) addTracked(mpInstructionGui = new cQdGuiPtStgInstruction2(mStation), kGuiLine);
    else addTracked(mpJpInstructionGui = new cQdGuiPtStgInstruction(mStation), kGuiLine);
    setState(&cQdUnitSubAreaPtStg::stateRulesStart, "説明開始");
}

void cQdUnitSubAreaPtStg::stateRulesStart() {
    if (mpInstructionGui && !mpInstructionGui->mDone) return;
    if (mpJpInstructionGui && !mpJpInstructionGui->mDone) return;
    killUnit(mpInstructionGui);
    killUnit(mpJpInstructionGui);
    mCommand.ack();
    setState(&cQdUnitSubAreaPtStg::stateRules, "説明");
}

void cQdUnitSubAreaPtStg::stateRules() {
    // The first call only counts and the second goes on. If the host has raised the command by
    // then, no waiting message is put up.
    if (++mRulesFrames < 2) return;
    // The other stations are still reading.
    if (mCommand.mNumber < CMD_READY) showMessage(mpWaitGui, true);
    setState(&cQdUnitSubAreaPtStg::stateRulesEnd, "説明終了");
}

void cQdUnitSubAreaPtStg::stateRulesEnd() {
    if (mCommand.mNumber < CMD_READY) return;
    showMessage(mpWaitGui, false);
    // The answer is not looked at: stateReadyStart waits until the message unit is free, whether
    // or not this request was taken.
    requestMessage(MES_COUNT);
    setState(&cQdUnitSubAreaPtStg::stateReadyStart, "準備開始");
}

void cQdUnitSubAreaPtStg::stateReadyStart() {
    if (messageBusy()) return;
    mCommand.ack();
    setState(&cQdUnitSubAreaPtStg::stateReadyEnd, "準備終了");
}

void cQdUnitSubAreaPtStg::stateReadyEnd() {
    if (mCommand.mNumber < CMD_GAME) return;
    const int32_t s = mStation;
    requestMessage(MES_START);
    cQdUnitSatelliteManager* m = nQdParty::manager(s);
    if (m && m->mControlPanel) {
        // The old prompt is ended before the new one is shown on the same panel.
        m->mControlPanel->endPrompt();
        m->mControlPanel->showPrompt(kFirePrompt);
    }
    if (mGameMode == MODE_PARTY)
        if (cQdUnitStTimer* t = nQdParty::stationTimer(s)) t->mPaused = 0;
    nQdParty::showIndicator(s, true);
    // One of two time table patterns, 0 or 1. It is not part of the resume record, so a game begun
    // again after a cut draws anew.
    mPattern = int8_t(gRandom.next() & 1);
    mpEnemyCtrl = new cQdUnitPtStgEnemyCtrl(s, mPattern);
    // Set before the spawner is added, so that it has the field centre from its first frame on.
    if (mpEnemyCtrl) mpEnemyCtrl->mCentreX = getFieldCentreX();
    addTracked(mpEnemyCtrl, kFieldLine);
    if (mpPlayerGui) {
        mpPlayerGui->setBits(FLAG_DISP, false);
        mpPlayerGui->mShow = 0;
        mpPlayerGui->mMode = 0;
    }
    // Tells stateGameEnd that the Pelkwit's hit count comes from a game that was really played.
    mGameRan = 1;
    setState(&cQdUnitSubAreaPtStg::stateGameStart, "ゲーム開始");
}

void cQdUnitSubAreaPtStg::stateGameStart() {
    const int32_t s = mStation;
    const uint16_t credit = nQdParty::clampedCredit(s);
    if (mpInsertGui) {
        // The comparison with mShown sends one request when the credit runs out and one when it
        // returns, not one in each frame.
        if (credit == 0 && !mpInsertGui->mShown) showMessage(mpInsertGui, true);
        else if (credit > 0 && mpInsertGui->mShown) showMessage(mpInsertGui, false);
    }
    if (mGameMode == MODE_PARTY && !mWarningShown) {
        const cQdUnitStTimer* t = nQdParty::stationTimer(s);
        // The timer keeps the value 3 for more than one frame, so mWarningShown holds the closing
        // count to a single request.
        if (t && t->mTime == 3) {
            mWarningShown = 1;
            requestMessage(MES_COUNT);
        }
    }
    if (!isTimeUp()) {
        // Latched for the rest of the game. The cast drops the fraction, so in mode 1 the flag is
        // set at 53.0 seconds but not yet at 52.9.
        if (!mRepeat && int32_t(getElapsedTime()) >= kRepeatAfter[mGameMode]) mRepeat = 1;
        return;
    }
    storeToResumeRecord();
    if (mpInsertGui && mpInsertGui->mShown) showMessage(mpInsertGui, false);
    if (mGameMode == MODE_PARTY) {
        // A refusal leaves the state unchanged, and the end branch runs again next frame. Whatever
        // stands before this line must therefore bear repeating.
        if (!requestMessage(MES_FINISH)) return;
        nQdParty::showIndicator(mStation, false);
        mFinishShown = 1;
        setState(&cQdUnitSubAreaPtStg::stateEndOfGame, "ゲーム");
    } else {
        // In both jackpot modes a silent count comes first, and stateFinish asks for the finish
        // message after it. A missing message unit also accepts requests, hence the second test.
        if (requestMessage(MES_COUNT) && mpMessage) mpMessage->mSoundOn = 0;
        setState(&cQdUnitSubAreaPtStg::stateFinish, "ゲーム");
    }
}

void cQdUnitSubAreaPtStg::stateFinish() {
    // Refused for as long as the count is running, so this is tried each frame until the message
    // is taken.
    if (!requestMessage(MES_FINISH)) return;
    nQdParty::showIndicator(mStation, false);
    mFinishShown = 1;
    setState(&cQdUnitSubAreaPtStg::stateEndOfGame, "ゲーム");
}

void cQdUnitSubAreaPtStg::stateEndOfGame() {
    if (messageBusy()) return;
    mProgress = PROGRESS_OVER;
    // Without a player model the count from the record stands.
    mPlayerHits = mpPlayer ? mpPlayer->mHits : mPlayerHits;
    // The bonus round has no grade. Elsewhere the Pelkwit's hits are the grade, capped at 2, so 5
    // hits count like 2.
    if (mGameMode == MODE_JACKPOT_BONUS) mBonusGrade = kNoBonusGrade;
    else if (mpPelkwit) mBonusGrade = uint8_t(mpPelkwit->mHitCount <= 2 ? mpPelkwit->mHitCount : 2);
    if (mBonusGrade != kNoBonusGrade) mPendingBonus = bonusOf(mBonusGrade);
    // Stored before any result is shown: after a cut from here on, runMain can still show the
    // party bonus or pay the jackpot one.
    storeToResumeRecord();
    mGameEnd = 1;
    nQdParty::endPrompt(mStation);
    if (mBonusGrade == kNoBonusGrade) {
        mWaitTime = 0.0f;
        setState(&cQdUnitSubAreaPtStg::stateOneSecond, "ゲーム");
        return;
    }
    if (mpPelkwit) mpPelkwit->mStopped = 1;
    // Setting mPending starts the text, and stateBonusText waits until it is cleared again. A text
    // already pending is not restarted.
    if (mpBonusText && !mpBonusText->mPending) {
        mpBonusText->mPending = 1;
        mpBonusText->mState = 1;
        // Without the Pelkwit the text goes to the place where start would have put it.
        const vector3 p = mpPelkwit ? mpPelkwit->getStandPoint() : vector3{getFieldCentreX(), 24.0f, 0.0f, 0.0f};
        mpBonusText->mWorldX = int32_t(p.x);
        mpBonusText->mWorldY = int32_t(p.y);
    }
    setState(&cQdUnitSubAreaPtStg::stateBonusText, "ゲーム");
}

void cQdUnitSubAreaPtStg::stateBonusText() {
    if (mpBonusText && mpBonusText->mPending) return;
    mWaitTime = 0.0f;
    setState(&cQdUnitSubAreaPtStg::stateOneSecond, "ゲーム");
}

void cQdUnitSubAreaPtStg::stateOneSecond() {
    // The delta counts frames at 30 per second, so a step of 1.5 adds 0.05 seconds. mWaitTime must
    // be zeroed before this state is entered, as both ways into it do.
    mWaitTime += mDeltaTime / 30.0f;
    if (mWaitTime <= 1.0f) return;
    // The jackpot game's command stays pending until its result is over.
    if (mGameMode != MODE_JACKPOT) mCommand.ack();
    setState(&cQdUnitSubAreaPtStg::stateGameEnd, "ゲーム終了");
}

void cQdUnitSubAreaPtStg::stateGameEnd() {
    // In the jackpot game the command is still pending at this point, so that mode goes on to its
    // result without waiting for a new number.
    if (mGameMode != MODE_JACKPOT && mCommand.mNumber < CMD_RESULT) return;
    // The Pelkwit's hits count again only where its game ran (a blocked
    // station before the game keeps "no bonus").
    if (mGameRan && !(mForcedOut && mBonusGrade == kNoBonusGrade) && mGameMode != MODE_JACKPOT_BONUS && mpPelkwit)
        mBonusGrade = uint8_t(mpPelkwit->mHitCount <= 2 ? mpPelkwit->mHitCount : 2);
    createResultGui(bonusOf(mBonusGrade));
    setState(&cQdUnitSubAreaPtStg::stateResultStart, "結果開始");
}

void cQdUnitSubAreaPtStg::stateResultStart() {
    if (!nQdParty::hasPlayer(mStation)) {
        setState(&cQdUnitSubAreaPtStg::stateResultEnd, "結果終了");
        return;
    }
    // Only the display of the current mode counts, and a missing one is taken as finished.
    const bool done = mGameMode == MODE_PARTY ? !mpResultGui || mpResultGui->mDone : !mpJpResultGui || mpJpResultGui->mDone;
    if (!done) return;
    // Without a bonus the display paid nothing: the result is over all the same.
    if (mProgress != PROGRESS_PAID) {
        mPendingBonus = 0;
        mProgress = PROGRESS_PAID;
        storeToResumeRecord();
    }
    killUnit(mpResultGui);
    killUnit(mpJpResultGui);
    if (mGameMode != MODE_PARTY) showMessage(mpWaitGui, true);
    setState(&cQdUnitSubAreaPtStg::stateResultEnd, "結果終了");
}

void cQdUnitSubAreaPtStg::stateResultEnd() {
    // An open notice, such as the medal notice runMain puts up for a late bonus, holds back the
    // acknowledgement until it closes.
    if (nQdParty::noticeOpen(mStation)) return;
    mCommand.ack();
    setState(&cQdUnitSubAreaPtStg::stateAwaitEnd, "終了待機");
}

void cQdUnitSubAreaPtStg::stateAwaitEnd() {
    // A station whose player has gone keeps answering each frame, so commands that still arrive do
    // not stay open.
    if (!nQdParty::hasPlayer(mStation)) mCommand.ack();
    if (!mFinishRequest) return;
    if (mpWaitGui && mpWaitGui->mShown) showMessage(mpWaitGui, false);
    mEndFlag = 1;
    setState(&cQdUnitSubAreaPtStg::stateMainEnd, "メイン処理完了");
}

// A station the host found blocked ends its own game once.
void cQdUnitSubAreaPtStg::mainHook() {
    // mForcedOut makes this a single run, though the hook may be called again while the request
    // stands. An empty station is left to the normal flow.
    if (mForcedOut || !mLeaveRequest || !nQdParty::hasPlayer(mStation)) return;
    const int32_t s = mStation;
    mForcedOut = 1;
    mGameEnd = 1;
    // Blocked before the game began: the number moves up to the game, and the grade set here is
    // the one stateGameEnd leaves alone.
    if (mCommand.mNumber < CMD_GAME) {
        mCommand.mNumber = CMD_GAME;
        mBonusGrade = kNoBonusGrade;
    }
    // The game's end has not been reached, so displays, prompt and lamps of the current phase are
    // taken down and the station jumps to stateGameEnd.
    if (mProgress == PROGRESS_NONE) {
        killUnit(mpTitleGui);
        killUnit(mpInstructionGui);
        killUnit(mpJpInstructionGui);
        nQdParty::endPrompt(s);
        nQdParty::setLamps(s, 0);
        mCommand.mPending = 1;
        if (mGameMode == MODE_PARTY) {
            // stateGameEnd waits for this number. The jackpot game needs no such jump, because
            // that state does not wait there.
            mCommand.mNumber = CMD_RESULT;
            showMessage(mpWaitGui, true);
            if (cQdUnitStTimer* t = nQdParty::stationTimer(s)) t->mPaused = 1;
        } else if (mGameMode == MODE_JACKPOT_BONUS) {
            mCommand.mNumber = CMD_RESULT;
            showMessage(mpWaitGui, true);
        }
        nQdParty::showIndicator(mStation, false);
        if (mBonusGrade != kNoBonusGrade && mpPelkwit && mpPelkwit->mHitCount != 2)
            mPendingBonus = bonusOf(uint32_t(mpPelkwit->mHitCount));
        mProgress = PROGRESS_OVER;
        storeToResumeRecord();
        setState(&cQdUnitSubAreaPtStg::stateGameEnd, "ゲーム終了");
    } else if (mCommand.mNumber <= CMD_GAME) {
        // The game was already over, so the current state stays and only the wait for the result
        // command is cut short.
        mCommand.mNumber = CMD_RESULT;
    }
    nQdParty::setPlayState(s, kPlayStateForced[mGameMode]);
}

// ---- records ----

void cQdUnitSubAreaPtStg::recordResult(int32_t station, const QdPtStgResult& r, QdPartyArea* area) {
    // Stations without a player leave no trace in statistics, area sums or history.
    if (!r.player) return;
    const QdPtStgResumeBlock& b = r.counts;
    const uint32_t grade = b.bonusGrade;
    const uint32_t bonus = grade == 1 ? 5 : grade == 2 ? 0 : 10;
    const uint32_t gradeClass = grade == 1 ? 1 : grade == 2 ? 2 : 0;
    cQdUnitSatelliteManager* m = nQdParty::manager(station);
    QdStatisticsHandle* stats = m ? m->mStatistics : nullptr;
    const uint32_t mode = b.gameMode <= MODE_JACKPOT_BONUS ? b.gameMode : MODE_PARTY;
    // payResultBonus credits the bonus without raising the stored win, so it is added here: a win
    // of 40 with grade 1 is recorded as 45. The bonus round has no such bonus, and its win stands
    // as it is.
    const uint32_t win = mode == MODE_JACKPOT_BONUS ? b.win : b.win + bonus;
    if (mode == MODE_PARTY) {
        if (stats)
            addPartyShootingStats(stats->log(), stats->station, b.bet, win, b.playerHits, gradeClass, b.wizardHits,
                                  b.wizardDefeats, b.wizardMedals, b.keyA, b.keyB);
        if (area) {
            // The sums are cut back to 16 bits and wrap past 65535.
            area->mBetSum = uint16_t(area->mBetSum + b.bet);
            area->mWinSum = uint16_t(area->mWinSum + win);
            area->mKeyASum = uint16_t(area->mKeyASum + b.keyA);
            area->mKeyBSum = uint16_t(area->mKeyBSum + b.keyB);
        }
    } else if (mode == MODE_JACKPOT) {
        if (stats) addJpShootingStats(stats->log(), stats->station, b.bet, win, b.playerHits, gradeClass);
    } else {
        if (stats)
            stats->addJpShootingRound2(b.bet, b.win, b.playerHits, b.wizardHits, b.wizardDefeats, b.wizardMedals);
    }
    if (m) {
        m->recordPhaseHistory(kHistoryKind[mode], uint16_t(win));
        // Only the two jackpot modes settle the payout unit's reserve; the party game leaves it
        // alone.
        if (mode != MODE_PARTY && m->mPayoutUnit) m->mPayoutUnit->settleReserve(b.bet, win);
    }
}

void cQdUnitSubAreaPtStg::recordResult() {
    recordResult(mStation, takeResult(), QdPartyArea::of(nQdParty::runningArea()));
}

// ---- the game units' helpers ----

void cQdUnitSubAreaPtStg::buildWeightThresholds(uint8_t count, const float* weights, uint32_t* thresholds,
                                                float* scratch) {
    if (count == 0 || !weights || !thresholds || !scratch) return;
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i) sum += weights[i];
    // Weights that do not add up to 100, within about 0.00001, leave the thresholds as they were,
    // so callers must not rely on them being written.
    if (!sameFloat(sum, 100.0f)) return;
    scratch[count - 1] = 100.0f;
    // Running sums, built from the top down: weights 50, 30, 20 give 50, 80, 100. Each entry is
    // the share of draws that falls on it or on one before it.
    for (int32_t i = int32_t(count) - 2; i >= 0; --i) scratch[i] = scratch[i + 1] - weights[i + 1];
    thresholds[count - 1] = 0x7FFFFFF;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        // The factor is the 27-bit range divided by 100, so a share of 50 lies near 67.1 million,
        // half of 0x7FFFFFF.
        const float v = scratch[i] * 1342177.25f;
        // Rounding can leave a first share of zero slightly negative, and converting a negative
        // float to an unsigned integer is undefined.
        thresholds[i] = v > 0.0f ? uint32_t(v) : 0;
    }
}

uint32_t cQdUnitSubAreaPtStg::pickWeighted(const uint32_t* thresholds, uint32_t count) {
    // The mask must match the range the thresholds were built for. With thresholds for 50, 30, 20,
    // a draw at 60 percent of the range passes the first and stops at index 1.
    const uint32_t r = gRandom.next() & 0x7FFFFFF;
    for (uint32_t i = 0; i < count; ++i)
        if (r < thresholds[i]) return i;
    // A draw equal to the last threshold, 0x7FFFFFF, is below none of them and goes to the last
    // entry.
    return count ? count - 1 : 0;
}

uint32_t cQdUnitSubAreaPtStg::tableLevel() const {
    // A low-bet station has a table level of its own, 3, whatever the centre says. Without a
    // centre, or with a level above 2, level 1 is used.
    if (mLowBet) return 3;
    const cQdUnitPtStgCenterCtrl* c = centre();
    return c && c->mPayoutLevel <= 2 ? c->mPayoutLevel : 1;
}

int32_t cQdUnitSubAreaPtStg::drawTable(uint32_t kind, uint32_t flag) {
    // A draw of 0 to 99, so the table can be read in percent.
    const uint32_t d = gRandom.next() % 100;
    return tableValue(kind, flag, tableLevel(), mGameMode, d);
}

float cQdUnitSubAreaPtStg::getFieldCentreX() const {
    const float x = mGameMode == MODE_PARTY ? 33.0f : 60.0f;
    // Stations 0 and 2 have their field on the negative side: -33 in the party game and -60 in the
    // other modes.
    return mStation == 0 || mStation == 2 ? -x : x;
}

vector3 cQdUnitSubAreaPtStg::getFloorMinCorner(uint32_t floor) const {
    const float x0 = getFieldCentreX();
    // Floors 0 and 1 lie left of the centre, and the even ones are the upper. For station 0 in the
    // party game, floor 0 runs from x -261 to -101 and from y 167.3 to 178; getFloorMaxCorner must
    // stay in step.
    return {floor < 2 ? x0 - 228.0f : x0 + 68.0f, floor % 2 == 0 ? 502.0f / 3.0f : 262.0f / 3.0f, -4.0f, 0.0f};
}

vector3 cQdUnitSubAreaPtStg::getFloorMaxCorner(uint32_t floor) const {
    const float x0 = getFieldCentreX();
    return {floor < 2 ? x0 - 68.0f : x0 + 228.0f, floor % 2 == 0 ? 178.0f : 98.0f, 4.0f, 0.0f};
}

vector3 cQdUnitSubAreaPtStg::getPipeMinCorner(uint32_t side) const {
    const float px = mpBlockCtrl ? mpBlockCtrl->mPipeX[side ? 1 : 0] : 0.0f;
    // The box is 33 wide and lies on the pipe's inner side: 14 to 47 beyond the pipe for side 0,
    // mirrored for the other. Without the block control the pipe counts as standing at x = 0.
    return {side == 0 ? px + 14.0f : px - 47.0f, 12.0f, -4.0f, 0.0f};
}

vector3 cQdUnitSubAreaPtStg::getPipeMaxCorner(uint32_t side) const {
    const float px = mpBlockCtrl ? mpBlockCtrl->mPipeX[side ? 1 : 0] : 0.0f;
    return {side == 0 ? px + 47.0f : px - 14.0f, 27.0f, 4.0f, 0.0f};
}

// The stage comes with the Pelkwit's own game; until it stands there,
// the corner is out of the field, as in game mode 2.
vector3 cQdUnitSubAreaPtStg::getStageCorner() const { return {0.0f, -200.0f, 0.0f, 0.0f}; }

vector3 cQdUnitSubAreaPtStg::getSpawnPoint(uint32_t index, uint32_t mode) {
    static constexpr float kPoints[6][2] = {{-128, 178}, {-128, 98}, {128, 178}, {128, 98}, {-135, 26}, {135, 26}};
    // An index beyond the table gives the last point instead of reading past it.
    const uint32_t i = index < 6 ? index : 5;
    float x = kPoints[i][0];
    // Only the four floor points move outward in the wider party field, so point 0 goes from -128
    // to -147.5; the two low ones stay. The x is relative to the field centre, which the caller
    // adds.
    if (mode == MODE_PARTY && i < 4) x += i < 2 ? -kWiden : kWiden;
    return {x, kPoints[i][1], 300.0f, 0.0f};
}

void cQdUnitSubAreaPtStg::setMark(uint32_t index) {
    if (index < kSpawnMarks) mSpawnMarks[index] = 1;
}

// Ground box i (0, 1 on the -x side; 0, 2 the upper floors), its inner x
// bound innerOffset from the centre.
bool cQdUnitSubAreaPtStg::groundBox(const vector3& p, uint32_t mode, uint32_t i, float innerOffset) const {
    const float x0 = getFieldCentreX();
    // In the party game the whole box moves outward by 19.5 and keeps its width. For station 0,
    // box 0 with an inner offset of 130 runs from x -224.5 to -182.5 and from y 178 to 266, bounds
    // included.
    const float shift = mode == MODE_PARTY ? (i < 2 ? -kWiden : kWiden) : 0.0f;
    const float lo = (i < 2 ? x0 - 172.0f : x0 + innerOffset) + shift;
    const float hi = (i < 2 ? x0 - innerOffset : x0 + 172.0f) + shift;
    const float bottom = i % 2 == 0 ? 178.0f : 98.0f;
    return p.x >= lo && p.x <= hi && p.y >= bottom && p.y <= bottom + 88.0f;
}

void cQdUnitSubAreaPtStg::markGroundPosition(const vector3& p, uint32_t mode) {
    for (uint32_t i = 0; i < 4; ++i)
        if (groundBox(p, mode, i, 130.0f)) return setMark(MARK_GROUND + i);
}

void cQdUnitSubAreaPtStg::markBigGrumbPosition(const vector3& p, uint32_t mode) {
    // The inner offset of 46 instead of 130 widens each box from 42 to 126, so a big enemy is
    // matched much closer to the centre.
    for (uint32_t i = 0; i < 4; ++i)
        if (groundBox(p, mode, i, 46.0f)) return setMark(MARK_BIG_GRUMB + i);
}

void cQdUnitSubAreaPtStg::markBombPosition(const vector3& p, uint32_t mode) {
    for (uint32_t i = 0; i < 4; ++i)
        if (groundBox(p, mode, i, 130.0f)) return setMark(MARK_BOMB + i);
}

void cQdUnitSubAreaPtStg::markLane(const vector3& p) {
    // The lanes lie 17 apart, from 206 down to 70. The comparison is practically exact, so a
    // height that has drifted off its lane marks nothing.
    for (uint32_t k = 0; k < 9; ++k)
        if (sameFloat(p.y, float(206 - 17 * int32_t(k)))) return setMark(MARK_LANE + k);
}

void cQdUnitSubAreaPtStg::markBigBolterLanes(const vector3& p) {
    static constexpr float kY[3] = {187.0f, 137.0f, 102.0f};
    // A big bolter blocks four lanes, and neighbouring groups overlap: one at height 137 marks
    // lanes 3 to 6, of which lane 3 also belongs to the group above and 5 and 6 to the one below.
    static constexpr uint32_t kFirst[3] = {0, 3, 5}, kLast[3] = {3, 6, 8};
    for (uint32_t g = 0; g < 3; ++g)
        if (sameFloat(p.y, kY[g])) {
            for (uint32_t k = kFirst[g]; k <= kLast[g]; ++k) setMark(MARK_LANE + k);
            return;
        }
}

void cQdUnitSubAreaPtStg::markSpawnPoint(const vector3& p, uint32_t mode) {
    const float x0 = getFieldCentreX();
    for (uint32_t k = 0; k < 6; ++k) {
        // The table point is relative to the centre, while the given position is in field
        // coordinates, so the centre is added before comparing.
        const vector3 s = getSpawnPoint(k, mode);
        if (sameFloat(p.x, x0 + s.x) && sameFloat(p.y, s.y)) return setMark(k);
    }
}

void cQdUnitSubAreaPtStg::countKey(uint32_t kind) {
    // Any kind other than 0 is counted as the second key, in the history as well as in the counter
    // below.
    if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) m->recordPhaseHistory(kind == 0 ? 77 : 78, 0);
    if (kind == 0) ++mKeyA;
    else ++mKeyB;
    storeToResumeRecord();
}

void cQdUnitSubAreaPtStg::countShot() {
    // The shot goes into the centre's running total as well as into the station's own bet, and
    // only the latter is kept in the resume record.
    if (cQdUnitPtStgCenterCtrl* c = centre()) c->mMedalsIn += 1.0f;
    ++mBet;
    storeToResumeRecord();
}

void cQdUnitSubAreaPtStg::countWin(float medals) {
    if (cQdUnitPtStgCenterCtrl* c = centre()) c->mMedalsOut += medals;
    // A gauge point arrives here as 0.5: it counts in the centre's total but leaves the station's
    // win and the record untouched.
    if (medals < 1.0f) return;
    mWin = uint16_t(mWin + uint32_t(medals));
    storeToResumeRecord();
}

bool cQdUnitSubAreaPtStg::pickTurnStation() {
    cQdUnitPtStgCenterCtrl* c = centre();
    return c && c->pickStartStation();
}

void cQdUnitSubAreaPtStg::useWizard() {
    // Stops at zero, so a call too many does not wrap the count.
    if (cQdUnitPtStgCenterCtrl* c = centre(); c && c->mWizardCount > 0) --c->mWizardCount;
}

uint32_t cQdUnitSubAreaPtStg::getWizardCount() const {
    const cQdUnitPtStgCenterCtrl* c = centre();
    return c ? c->mWizardCount : 0;
}

float cQdUnitSubAreaPtStg::getElapsedTime() const {
    const cQdUnitPtStgCenterCtrl* c = centre();
    return c ? c->mElapsed : 0.0f;
}

// Without a station timer the party game ends on the centre's clock.
bool cQdUnitSubAreaPtStg::isTimeUp() const {
    const cQdUnitPtStgCenterCtrl* c = centre();
    if (mGameMode == MODE_PARTY) {
        // A station timer, where there is one, decides alone, and the game ends as soon as it
        // falls below 1.
        if (const cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) return t->mTime < 1;
        return !c || c->mElapsed >= c->mTimeLimit;
    }
    return c && c->mFinished;
}

bool cQdUnitSubAreaPtStg::isGameRunning() const {
    const cQdUnitPtStgCenterCtrl* c = centre();
    // False until the centre's clock has left zero, and false again once mGameEnd is set, either
    // by the normal end or by the host blocking the station.
    return c && c->mElapsed > 0.0f && !mGameEnd;
}
