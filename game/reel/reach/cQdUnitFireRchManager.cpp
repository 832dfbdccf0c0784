/*
 * Conducts the fire reach from instruction to result as a state machine in move(), while sync()
 * refills the enemies. States 0 to 3 show the instruction, open the window and spawn a formation;
 * state 4 starts play and state 5 watches the character for a win, a touch or the end of the time.
 * State 6 ends a timeout and state 7 a win or touch; both pass through state 8, which waits for
 * the last notice, to state 9, where isFinished() reports true. The character and the enemies
 * share data with the manager through public members: the character's result flags, the enemy
 * count and the slot marks.
 */
#include "game/reel/reach/cQdUnitFireRchManager.h"

#include "engine/collision/KxRandom.h"
#include "engine/core/KxPropertyList.h"
#include "engine/gui/cUnitGuiEx.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/reel/reach/QdReachShared.h"
#include "game/reel/reach/cQdGuiReach.h"
#include "game/reel/reach/cQdModelFireRchEnemy.h"
#include "game/reel/reach/cQdModelFireRchPlayer.h"

#include <cmath>

KX_IMPLEMENT_CLASS(cQdUnitFireRchManager, cUnit)

using namespace nQdReach;

// The first five rows give no weight to an empty wave; from row 5 on the chance that refilling
// ends grows from 10 to 80 percent.
const uint8_t cQdUnitFireRchManager::kSmallRefill[10][3] = {
    {0, 50, 50}, {0, 50, 50}, {0, 50, 50},  {0, 50, 50},  {0, 50, 50},
    {10, 50, 40}, {20, 40, 40}, {40, 30, 30}, {60, 20, 20}, {80, 10, 10},
};
// Here even the first wave has a 15 percent chance of being empty, which ends the refills.
const uint8_t cQdUnitFireRchManager::kBigRefill[3][3] = {{15, 50, 35}, {35, 40, 25}, {60, 25, 15}};

namespace {
constexpr const char* kWindowLayout = "QD/reel/gui/re_pro_win";
// Percent for formation 0, 1 and 2, which state 3 turns into two big, three big or ten small
// enemies.
constexpr uint8_t kFormationWeights[3] = {50, 30, 20};
constexpr float kSmallDrop = 232.0f, kBigDrop = 222.0f;
} // namespace

cQdUnitFireRchManager::cQdUnitFireRchManager(cUnit* reelPlayer, int32_t station, int32_t symbol)
    : m_pSubArea(currentSubArea(station)), m_pReelPlayer(reelPlayer), m_iSymbol(symbol), m_iStation(station) {}

cQdUnitFireRchManager::~cQdUnitFireRchManager() = default;

// The page stays empty: not even the unit's own members are listed.
void cQdUnitFireRchManager::createPropertyList(KxPropertyList* list) { (void)list; }

KxRandom& cQdUnitFireRchManager::random() { return gRandom; }

// A manager without the reel sub-area (a test, or one already ending)
// runs as unblocked.
bool cQdUnitFireRchManager::stationBlocked() const { return blocked(m_pSubArea); }

// Stays false while the station is blocked, even in state 9, so the caller has to keep asking. The
// outcome is then in m_bResult.
bool cQdUnitFireRchManager::isFinished() const { return !stationBlocked() && m_iState == 9; }

// Position and pose are set before the character is added to the sub-area. The two sides mirror
// each other about x = 0.
void cQdUnitFireRchManager::start() {
    cUnit::start();
    const bool left = leftSide(m_iStation);
    if (auto* p = new cQdModelFireRchPlayer(this, m_iStation)) {
        p->mPos = {left ? -80.0f : 80.0f, 0.0f, 400.0f, 0.0f};
        takePose(p, m_pReelPlayer);
        m_pPlayer = addTo(m_pSubArea, p, kPlayerLine);
    }
    m_pReelPic = addTo(m_pSubArea, new cQdModelFireRchReelPic(m_iStation, this, m_iSymbol), kStageLine);
    if (auto* w = new cUnitGuiEx) {
        startReachGui(w, kWindowLayout, m_iStation, 0x6000);
        w->mPosition = {left ? 135.0f : 825.0f, 350.0f, 0.0f, 0.0f};
        m_pWindow = addTo(m_pSubArea, w, kStageLine);
    }
    m_iState = 0;
    endPrompt(m_iStation);
}

// The delta is cut to whole frames: 1.0 adds one and 2.9 adds two.
void cQdUnitFireRchManager::countFrames() { m_uFrames += uint32_t(mDeltaTime); }

void cQdUnitFireRchManager::move() {
    forgetDead(m_pPlayer);
    forgetDead(m_pReelPic);
    forgetDead(m_pWindow);
    forgetDead(m_pInstruction);
    // Nothing below runs while the hold lasts, so neither the states nor the frame count advance.
    if (holdWhileBlocked(m_pSubArea, m_iStation, m_iState, m_bTimerHeld)) return;
    const int32_t s = m_iStation;
    switch (m_iState) {
    case 0:
        if (m_pReelPlayer && alive(m_pReelPlayer)) m_pReelPlayer->setFlagBit14(false);
        m_pInstruction = addTo(m_pSubArea, new cQdGuiFireRchInstruction(s), kStageLine);
        startTimer(s, 15);
        if (m_pWindow) m_pWindow->playAnim(0, "begin", 1);
        m_iState = 1;
        break;
    case 1:
        // A missing instruction counts as finished, so the reach cannot hang here if the unit died
        // or was never added. The window in state 2 is treated the same way.
        if (!m_pInstruction || m_pInstruction->m_bDone) {
            killLive(m_pInstruction);
            m_iState = 2;
        }
        break;
    case 2:
        if (!m_pWindow || slotEnded(m_pWindow)) {
            if (m_pWindow) playFromStart(m_pWindow, "loop", -1);
            m_iState = 3;
        }
        break;
    case 3: {
        m_uFormation = uint16_t(weightedDraw(random(), kFormationWeights[0], kFormationWeights[1], kFormationWeights[2]));
        // Reset before spawn(), which counts each enemy it manages to add.
        m_uEnemyCount = 0;
        spawn(m_uFormation != 2, m_uFormation == 0 ? 2 : m_uFormation == 1 ? 3 : 10);
        showNotice(s, 21);
        m_uFrames = 0;
        m_iState = 4;
        break;
    }
    case 4:
        countFrames();
        // Play opens once the count passes 20, on the 21st frame at a delta of 1, and m_bPlaying
        // keeps this from happening twice. Firing then waits for the notice to close.
        if (!m_bPlaying && m_uFrames > 20) {
            m_bPlaying = 1;
            holdTimer(s, false);
            setLamps(s, 1);
            showPrompt(s, 6);
        }
        if (m_bPlaying && noticeClosed(s)) m_iState = 5;
        break;
    case 5:
        firingPhase();
        break;
    // Reached when time runs out. m_bResult is not touched and keeps its initial 0, a loss.
    case 6:
        if (timerSeconds(s) <= 0 && noticeClosed(s)) {
            showNotice(s, 22);
            stopTimer(s);
            endPrompt(s);
            setLamps(s, 0);
            m_iState = 8;
        }
        break;
    case 7:
        // firingPhase() has asked the notice to close; the result notice waits for that.
        if (!noticeClosed(s)) break;
        // A touch and a win in the same frame count as a win.
        if (m_pPlayer && m_pPlayer->m_bWon) {
            playSe(s, 3, 20);
            m_bResult = 1;
            m_uFrames = 0;
            showNotice(s, 32);
        } else {
            playSe(s, 3, 8);
            showNotice(s, 33);
        }
        m_iState = 8;
        break;
    case 8:
        if (m_bResult) {
            // Comparing the count before and after the step sets the celebration flag in the one
            // frame that crosses 20. State 7 reset the count, so it runs from the win.
            const bool before = m_uFrames > 20;
            countFrames();
            if (!before && m_uFrames > 20 && m_pPlayer) m_pPlayer->m_bCelebrate = 1;
        }
        if (noticeClosed(s)) m_iState = 9;
        break;
    default:
        break;
    }
}

// A win or touch is tested before the time, so it takes precedence when both fall in the same
// step. That test also goes on through the wait after the time is up.
void cQdUnitFireRchManager::firingPhase() {
    const int32_t s = m_iStation;
    if (m_pPlayer && (m_pPlayer->m_bWon || m_pPlayer->m_bLost)) {
        stopTimer(s);
        closeNotice(s);
        endPrompt(s);
        setLamps(s, 0);
        if (m_pWindow) playFromStart(m_pWindow, "end", 1);
        m_bPlaying = 0;
        m_iState = 7;
        return;
    }
    const int32_t inFlight = m_pPlayer ? m_pPlayer->m_iInFlight : 0;
    // The time counts as up when no fireball is in flight, so one fired at the last moment can
    // still win. The first such frame resets the count; state 6 follows after more than 24 frames,
    // once the character has stopped or is gone.
    if (inFlight == 0 && timerSeconds(s) == 0) {
        if (!mTimeUpSeen) {
            mTimeUpSeen = 1;
            m_bPlaying = 0;
            m_uFrames = 0;
        }
        countFrames();
        if (m_uFrames > 24 && (!m_pPlayer || m_pPlayer->m_bStopped)) {
            if (m_pWindow) playFromStart(m_pWindow, "end", 1);
            m_iState = 6;
        }
        return;
    }
    // The timer reads 3 for many frames, so the flag limits the notice to one showing.
    if (!m_bCountdownShown && timerSeconds(s) == 3) {
        showNotice(s, 20);
        m_bCountdownShown = 1;
    }
}

// Each enemy takes the lowest free slot, and with none free it is left out. Count and mark change
// after the enemy has been added, so a failure leaves both as they were. The tables hold distances
// from the centre: small slot 2 is at x = -216 on the left side and 216 on the other.
void cQdUnitFireRchManager::spawn(bool big, uint32_t n) {
    const int32_t slots = big ? kBigSlots : kSmallSlots;
    const float* xs = big ? kBigSlotX : kSmallSlotX;
    const float sign = leftSide(m_iStation) ? -1.0f : 1.0f;
    for (uint32_t k = 0; k < n; ++k) {
        int32_t slot = -1;
        for (int32_t i = 0; i < slots && slot < 0; ++i)
            if (!m_bSlotBusy[i]) slot = i;
        if (slot < 0) continue;
        cQdModelFireRchEnemy* e = big ? static_cast<cQdModelFireRchEnemy*>(new cQdModelFireRchDekagrumb(this, m_iStation))
                                      : new cQdModelFireRchgrumb(this, m_iStation);
        if (!e) continue;
        e->mPos = {sign * xs[slot], big ? kBigDrop : kSmallDrop, 0.0f, 0.0f};
        if (!addTo(m_pSubArea, e, kStageLine)) continue;
        ++m_uEnemyCount;
        m_bSlotBusy[slot] = 1;
    }
}

// A wave is drawn when the count is exactly 5 for small enemies or 1 for big ones. Drawing 0
// stores kNoRefill, which lies above both step limits and so ends refilling for good; otherwise
// the step moves on to the next row.
void cQdUnitFireRchManager::sync() {
    if (m_iState != 4 && m_iState != 5) return;
    if (m_uFormation == 2) {
        if (m_uRefillStep <= 9 && m_uEnemyCount == 5) {
            const uint8_t* w = kSmallRefill[m_uRefillStep];
            const uint32_t n = weightedDraw(random(), w[0], w[1], w[2]);
            if (n == 0) m_uRefillStep = kNoRefill;
            else {
                spawn(false, n);
                ++m_uRefillStep;
            }
        }
    } else if (m_uRefillStep <= 2 && m_uEnemyCount == 1) {
        const uint8_t* w = kBigRefill[m_uRefillStep];
        const uint32_t n = weightedDraw(random(), w[0], w[1], w[2]);
        if (n == 0) m_uRefillStep = kNoRefill;
        else {
            spawn(true, n);
            ++m_uRefillStep;
        }
    }
    // The count may stand above the marks' last slot (or have wrapped):
    // only the eleven entries there are are cleared.
    const uint32_t last = m_uEnemyCount < kSlots - 1 ? m_uEnemyCount : kSlots - 1;
    // Clearing comes after the refill, so marks made since the last sync() still steer spawn()
    // away from occupied places.
    for (uint32_t i = 0; i <= last; ++i) m_bSlotBusy[i] = 0;
}

namespace {
// The slot marks of one enemy at |x| = e over slots D with their margins.
void markSlots(uint8_t* busy, const float* d, int32_t n, float e, float before, float after) {
    // The first search finds the highest slot whose near margin the enemy has passed, the second
    // the slot after the highest one it has fully cleared; both fall back to slot 0. A small enemy
    // at 240 passes 248 - 14 = 234 and marks slot 4, then clears 216 + 16 = 232 and marks slot 3,
    // the two it stands between.
    int32_t first = 0;
    for (int32_t i = n - 1; i >= 1; --i)
        if (e > d[i] - before) {
            first = i;
            break;
        }
    busy[first] = 1;
    int32_t second = 0;
    for (int32_t i = n - 2; i >= 0; --i)
        if (e > d[i] + after) {
            second = i + 1;
            break;
        }
    busy[second] = 1;
}
} // namespace

// The absolute value lets both sides use the same table of positive distances.
void cQdUnitFireRchManager::markSmallSlots(float x) { markSlots(m_bSlotBusy, kSmallSlotX, kSmallSlots, std::fabs(x), 14.0f, 16.0f); }

// With slots 44 apart and margins of 42, an enemy right on a slot marks that one alone: at 198
// both searches give slot 1, while at 220 they give 2 and 1.
void cQdUnitFireRchManager::markBigSlots(float x) { markSlots(m_bSlotBusy, kBigSlotX, kBigSlots, std::fabs(x), 42.0f, 42.0f); }

// May come in any state, so notice, prompt, timer and lamps are all put back whether or not they
// are in use. The reel player was handed in from outside and is not killed.
void cQdUnitFireRchManager::kill() {
    killLive(m_pPlayer);
    killLive(m_pReelPic);
    killLive(m_pWindow);
    killLive(m_pInstruction);
    const int32_t s = m_iStation;
    closeNotice(s);
    endPrompt(s);
    stopTimer(s);
    setLamps(s, 0);
    cUnit::kill();
}
