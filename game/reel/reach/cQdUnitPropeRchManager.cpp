/*
 * Runs one station's cloud game as a state machine stepped by move(). start() builds the player,
 * the column GUIs and four cloud rows and deals out the contents; move() then climbs from state 0,
 * waiting on flags of the units it made and on the station's notices and timer. In state 5 game()
 * hands the player's column to checkColumn(), which opens clouds and reports a find. Time-out
 * leads through state 6 and a find through state 7; both meet in state 8, and state 9 is the end
 * that isFinished() reports.
 */
#include "game/reel/reach/cQdUnitPropeRchManager.h"

#include "engine/collision/KxRandom.h"
#include "engine/core/KxPropertyList.h"
#include "engine/gui/cUnitGuiEx.h"
#include "game/reel/reach/QdReachShared.h"
#include "game/reel/reach/cQdGuiReach.h"
#include "game/reel/reach/cQdModelFireRchPlayer.h"
#include "game/reel/reach/cQdModelPropeRchPlayer.h"
#include "game/reel/reach/cQdModelPropeRchReelPic.h"
#include "game/reel/reach/cQdUnitFireRchManager.h"

KX_IMPLEMENT_CLASS(cQdUnitPropeRchManager, cUnit)

using namespace nQdReach;

namespace {
constexpr const char* kColumnLayout = "QD/reel/gui/re_pro_select";
} // namespace

cQdUnitPropeRchManager::cQdUnitPropeRchManager(cUnit* reelPlayer, int32_t station, int32_t symbol, int32_t missSymbol)
    : m_pReelPlayer(reelPlayer), m_pSubArea(currentSubArea(station)), m_iStation(station), m_iSymbol(symbol),
      m_iMissSymbol(missSymbol) {}

cQdUnitPropeRchManager::~cQdUnitPropeRchManager() = default;

void cQdUnitPropeRchManager::createPropertyList(KxPropertyList* list) { (void)list; }

float cQdUnitPropeRchManager::columnX(int32_t station, int32_t column) {
    return (leftSide(station) ? -404.0f : 124.0f) + 40.0f * float(column);
}

// On the left, index 10 sits at the outer end: 0 to 9 run from -442 to -82, and 10 is at -482, one
// step before 0. Cloud column + 1 therefore lies over its column on both sides: column 0 stands at
// -404 under cloud 1 at -402, or at 124 under cloud 1 at 122.
float cQdUnitPropeRchManager::cloudX(int32_t station, int32_t i) {
    if (!leftSide(station)) return 82.0f + 40.0f * float(i);
    return i == 10 ? -482.0f : -442.0f + 40.0f * float(i);
}

// Without the reel sub-area the game runs as unblocked.
bool cQdUnitPropeRchManager::stationBlocked() const { return blocked(m_pSubArea); }

// Stays false in state 9 while the station is blocked, so the end is reported only after the block
// lifts.
bool cQdUnitPropeRchManager::isFinished() const { return !stationBlocked() && m_iState == 9; }

void cQdUnitPropeRchManager::start() {
    cUnit::start();
    const int32_t s = m_iStation;
    const bool left = leftSide(s);
    if (auto* p = new cQdModelPropeRchPlayer(s, this)) {
        p->mPos = {left ? -160.0f : 160.0f, 0.0f, 10.0f, 0.0f};
        takePose(p, m_pReelPlayer);
        m_pPlayer = addTo(m_pSubArea, p, kPlayerLine);
    }
    for (int32_t c = 0; c < kColumns; ++c) {
        auto* g = new cUnitGuiEx;
        if (!g) continue;
        startReachGui(g, kColumnLayout, s, 0x600A);
        g->mPosition = {(left ? 204.0f : 154.0f) + 86.0f * float(c), 35.0f, 0.0f, 0.0f};
        m_pColumnGui[c] = addTo(m_pSubArea, g, kStageLine);
    }
    struct Row {
        cQdEffectPropeRchCloud** clouds;
        int32_t kind;
        float dx, y, z;
    };
    const Row rows[4] = {{m_pCloudA, 0, 0.0f, 170.0f, 100.0f},
                         {m_pCloudB, 0, 0.0f, 200.0f, 200.0f},
                         {m_pCloudC, 1, -20.0f, 170.0f, 110.0f},
                         {m_pCloudD, 1, -20.0f, 200.0f, 210.0f}};
    for (const Row& r : rows)
        for (int32_t i = 0; i < kClouds; ++i) {
            auto* cloud = newEffect<cQdEffectPropeRchCloud>(s, r.kind);
            if (cloud) cloud->mPos = {cloudX(s, i) + r.dx, r.y, r.z, 0.0f};
            r.clouds[i] = addTo(m_pSubArea, cloud, kEffectLine);
        }
    // CONTENT_WIN is 0, so the zeroed array would read as eight wins; the draw below needs the
    // columns marked empty first.
    for (int32_t& c : m_iContent) c = CONTENT_EMPTY;
    for (int32_t v : {CONTENT_WIN, CONTENT_WIN, CONTENT_WIN, CONTENT_MISS}) {
        uint32_t c;
        // The mask gives 0 to 7, which fits because kColumns is 8. A taken column is drawn again;
        // at most three are taken at any draw, so a free one remains.
        do c = cQdUnitFireRchManager::random().next() & 7u;
        while (m_iContent[c] != CONTENT_EMPTY);
        m_iContent[c] = v;
    }
    m_iState = 0;
    endPrompt(s);
}

// Lights the given column and, while the player is high, opens it. True means it held a picture;
// m_bResult then tells a win from a loss.
bool cQdUnitPropeRchManager::checkColumn(int32_t column) {
    // A column outside the eight opens nothing.
    if (column < 0 || column >= kColumns) return false;
    if (column != m_uLitColumn) {
        for (int32_t c = 0; c < kColumns; ++c) {
            cUnitGuiEx* g = m_pColumnGui[c];
            if (!g) continue;
            g->stopAnim(0);
            g->setAnimFrame(0, 0.0f);
            g->playAnim(0, c == column ? "on" : "off", -1);
        }
        playSe(m_iStation, 1, 131);
        m_uLitColumn = uint16_t(column);
    }
    // If m_bHigh lasts several frames, the column is still handled once, until another is opened.
    // The starting 0xFF matches no column, so the first one passes.
    if (!m_pPlayer || !m_pPlayer->m_bHigh || column == m_uOpenedColumn) return false;
    m_uOpenedColumn = uint16_t(column);
    if (!m_bOpened[column]) {
        m_bOpened[column] = 1;
        // Rows C and D are shifted by -20, so two of their clouds flank a column. For column 3 at
        // a left station, x is -284: A and B open at -282, C and D at -302 and -262. The highest
        // index used is 9, within the eleven.
        for (cQdEffectPropeRchCloud* cloud : {m_pCloudA[column + 1], m_pCloudB[column + 1], m_pCloudC[column + 1],
                                              m_pCloudC[column + 2], m_pCloudD[column + 1], m_pCloudD[column + 2]})
            if (cloud) cloud->m_bOpen = 1;
    }
    if (m_iContent[column] == CONTENT_EMPTY) return false;
    for (cQdModelPropeRchReelPic* p : m_pPictures)
        if (p && p->m_uColumn == column) p->reveal();
    if (m_iContent[column] == CONTENT_WIN) m_bResult = 1;
    return true;
}

void cQdUnitPropeRchManager::showColumns(bool on) {
    if (on == bool(m_bColumnsShown)) return;
    m_bColumnsShown = on ? 1 : 0;
    for (cUnitGuiEx* g : m_pColumnGui)
        if (g) g->setFlagBit14(on);
    if (!m_pInfo) return;
    if (on) m_pInfo->m_bOpenRequest = 1;
    else m_pInfo->m_bCloseRequest = 1;
}

void cQdUnitPropeRchManager::game() {
    const int32_t s = m_iStation;
    const bool jumping = m_pPlayer && m_pPlayer->m_iJumpPhase != 0;
    bool ended = false;
    // Zero seconds ends the game only when no jump is under way. During a jump checkColumn() still
    // runs, so a picture found in the last leap counts.
    if (!jumping && timerSeconds(s) == 0) {
        m_iState = 6;
        ended = true;
    } else if (checkColumn(m_pPlayer ? m_pPlayer->m_uColumn : -1)) {
        closeNotice(s);
        endPrompt(s);
        setLamps(s, 0);
        m_iState = 7;
        ended = true;
    } else if (timerSeconds(s) == 3) {
        showNotice(s, 20);
    }
    showColumns(!ended && !jumping);
}

void cQdUnitPropeRchManager::forgetDeadUnits() {
    forgetDead(m_pPlayer);
    forgetDead(m_pInstruction);
    forgetDead(m_pInfo);
    for (auto& p : m_pPictures) forgetDead(p);
    for (auto& g : m_pColumnGui) forgetDead(g);
    for (auto* row : {m_pCloudA, m_pCloudB, m_pCloudC, m_pCloudD})
        for (int32_t i = 0; i < kClouds; ++i) forgetDead(row[i]);
}

void cQdUnitPropeRchManager::move() {
    // Must come before anything reads the unit pointers, since a unit may have died since the last
    // frame.
    forgetDeadUnits();
    const int32_t s = m_iStation;
    if (holdWhileBlocked(m_pSubArea, m_iStation, m_iState, m_bTimerHeld)) return;
    switch (m_iState) {
    case 0:
        if (m_pReelPlayer && alive(m_pReelPlayer)) m_pReelPlayer->setFlagBit14(false);
        m_pInstruction = addTo(m_pSubArea, new cQdGuiPropeRchInstruction(s), kStageLine);
        startTimer(s, 15);
        m_iState = 1;
        break;
    case 1: {
        // A missing instruction counts as done, so the game can't stall here.
        if (m_pInstruction && !m_pInstruction->m_bDone) break;
        killLive(m_pInstruction);
        const bool left = leftSide(s);
        int32_t k = 0;
        // k numbers the pictures and c the columns, so the pictures stand side by side without
        // gaps for empty columns. With contents in columns 1, 3, 4 and 6, the third picture gets k
        // = 2 and, on the left, x = 534, while m_uColumn keeps 4 for checkColumn() to match.
        for (int32_t c = 0; c < kColumns && k < kPictures; ++c) {
            if (m_iContent[c] == CONTENT_EMPTY) continue;
            const bool win = m_iContent[c] == CONTENT_WIN;
            auto* p = new cQdModelPropeRchReelPic(this, win ? m_iSymbol : m_iMissSymbol, win);
            if (p) {
                p->mPos = {(left ? 362.0f : 340.0f) + 86.0f * float(k), 330.0f, 0.0f, 0.0f};
                p->m_vPicturePos = {(left ? -406.0f : 134.0f) + 40.0f * float(k), -111.0f};
                p->m_uColumn = uint16_t(c);
            }
            m_pPictures[k++] = addTo(m_pSubArea, p, kStageLine);
        }
        m_uFrames = 0;
        m_iState = 2;
        break;
    }
    case 2:
        // Counts delta units, not calls: at a delta of 2 the 60 are reached after 30 calls.
        m_uFrames += uint32_t(mDeltaTime);
        if (m_uFrames >= 60) {
            m_pInfo = addTo(m_pSubArea, new cQdGuiPropeRchInfomation(s), kStageLine);
            for (cQdModelPropeRchReelPic* p : m_pPictures)
                if (p) p->m_bHideSignal = 1;
            m_uFrames = 0;
            playSe(s, 10, 1);
            m_iState = 3;
        }
        break;
    case 3: {
        bool waiting = true;
        for (const cQdModelPropeRchReelPic* p : m_pPictures)
            if (p && p->m_iState != 4) waiting = false;
        if (!waiting) break;
        m_uFrames += uint32_t(mDeltaTime);
        if (m_uFrames >= 12 && !m_bCueSound) {
            m_bCueSound = 1;
            playSe(s, 1, 15);
        }
        if (m_uFrames >= 16) {
            for (cQdModelPropeRchReelPic* p : m_pPictures)
                if (p) p->m_bGoSignal = 1;
            showNotice(s, 21);
            m_iState = 4;
        }
        break;
    }
    case 4:
        if (!noticeClosed(s)) break;
        if (m_pInfo) m_pInfo->m_bOpenRequest = 1;
        holdTimer(s, false);
        setLamps(s, 1);
        showPrompt(s, 26);
        m_iState = 5;
        break;
    case 5:
        game();
        break;
    case 6:
        // The three-second notice from game() may still be open, so the time-out notice waits for
        // it to close.
        if (timerSeconds(s) <= 0 && noticeClosed(s)) {
            stopTimer(s);
            showNotice(s, 22);
            endPrompt(s);
            setLamps(s, 0);
            m_iState = 8;
        }
        break;
    case 7:
        if (!noticeClosed(s)) break;
        if (m_bResult) {
            playSe(s, 3, 20);
            if (m_pPlayer) m_pPlayer->m_bCelebrate = 1;
            showNotice(s, 32);
        } else {
            playSe(s, 3, 8);
            showNotice(s, 33);
        }
        stopTimer(s);
        m_iState = 8;
        break;
    case 8: {
        if (!noticeClosed(s)) break;
        const cQdModelPropeRchPlayer* p = m_pPlayer;
        // State 0 with m_bCelebrate still set means the request has not been taken up yet, so it
        // does not end the wait. State 3 ends it only with its motion, and a missing player ends
        // it at once.
        if (!p || (p->m_iState == 0 && !p->m_bCelebrate) || (p->m_iState == 3 && motionEnded(p))) m_iState = 9;
        break;
    }
    default:
        break;
    }
}

// May come in any state, so it clears whatever a state could have left on at the station before
// the base's kill().
void cQdUnitPropeRchManager::kill() {
    killLive(m_pInstruction);
    killLive(m_pPlayer);
    killLive(m_pInfo);
    for (auto& p : m_pPictures) killLive(p);
    for (auto& g : m_pColumnGui) killLive(g);
    for (auto* row : {m_pCloudA, m_pCloudB, m_pCloudC, m_pCloudD})
        for (int32_t i = 0; i < kClouds; ++i) killLive(row[i]);
    const int32_t s = m_iStation;
    closeNotice(s);
    endPrompt(s);
    stopTimer(s);
    setLamps(s, 0);
    cUnit::kill();
}
