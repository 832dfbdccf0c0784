/*
 * Runs the slot-animated GUI units of the reel game as small state machines, advanced from move().
 * A state typically starts a named animation in a slot and then waits for that slot to end, a
 * timer, a panel button, or a state or command number set by the unit's user. cQdUnitGuiReelEx
 * supplies the shared layout start, the station's sounds and the blocked check. Each move()
 * finishes with cUnitGuiEx::move(), even when a blocked station holds its states still.
 */
#include "game/reel/cQdUnitGuiReelChanceNavi.h"

#include "engine/gui/rGUI.h"
#include "game/cabinet/cQdUnitSatelliteObject.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cHvtSysUtility.h"

#include <string>

// Every unit of the family names the game's GUI unit as its record's parent.
KX_IMPLEMENT_CLASS(cQdUnitGuiReelChanceNavi, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitGuiReelEnemyRoulette, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitGuiReelFeverInfo, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitGuiReelInstructionPengin, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitGuiReelObj, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitGuiReelSysParty, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitGuiSuperStarChance, cUnitGuiEx)

using namespace nQdMainArea;

namespace {

cQdUnitStControlPanel* panelOf(int32_t station) {
    // The sign is checked before the cast, as -1 would turn into a huge unsigned index.
    cQdUnitSatelliteManager* m = station >= 0 ? mgr(uint32_t(station)) : nullptr;
    return m ? m->mControlPanel : nullptr;
}

void setLamps(int32_t station, int32_t start, int32_t bet) {
    if (cQdUnitSatelliteManager* m = station >= 0 ? mgr(uint32_t(station)) : nullptr) {
        m->setStartLamp(start);
        m->setBetLamp(bet);
    }
}

} // namespace

// ---- the family ----

void cQdUnitGuiReelEx::startLayout(const char* path, int32_t slots, uint32_t priority) {
    cResource* r = cHvtSysUtility::loadResource(path, &rGUI::DTI);
    setResource(kxCast<rGUI>(r));
    if (r) r->release();
    setAnimSlotCount(slots);
    // Priority 0 means keep the one the unit already has, as the symbol overlays and the party
    // announcement do.
    if (priority) mPriority = priority;
    setPlay(1);
}

bool cQdUnitGuiReelEx::slotEnded(int32_t slot) const { return qdSlotEnded(this, slot); }

void cQdUnitGuiReelEx::playSe(uint32_t bank, int32_t request) const {
    if (cQdUnitSound* snd = sound(); snd && m_iStation >= 0) snd->playStationSe(uint32_t(m_iStation), bank, request);
}

bool cQdUnitGuiReelEx::stationBlocked() const { return cQdUnitSubAreaReel::isStationBlocked(m_iStation); }

float cQdUnitGuiReelEx::frameSeconds() const { return qdFrameSeconds(); }

// ---- chance navigator ----

void cQdUnitGuiReelChanceNavi::start() { startLayout(kLayout, 4, 0x6000); }

// Serves the steps into and out of levels 4 and 5, which exist only in series 5, so the animation
// names are fixed. The flags keep an end animation from playing for a level that is not showing.
void cQdUnitGuiReelChanceNavi::closeLowLevels() {
    if (m_bLevel2) {
        m_bLevel2 = false;
        playAnim(0, "5_2_end", 1);
    }
    if (m_bLevel3) {
        m_bLevel3 = false;
        playAnim(1, "5_3_end", 1);
    }
}

// The two low levels of a series, states first..first+5 (series 3 from 1,
// series 5 from 7): level 2 begins, loops, ends or gives way to level 3,
// which loops and ends. Returns false when the series' last state wants
// its follow-up (series 5 goes on to level 4).
bool cQdUnitGuiReelChanceNavi::stepLowSeries(int32_t first, const char* series) {
    // The offset from the first state is the step, so state 9 in the series starting at 7 is step
    // 2 and plays 5_2_end.
    const std::string p(series);
    switch (m_iState - first) {
    case 0:
        playAnim(0, (p + "_2_begin").c_str(), 1);
        m_bLevel2 = true;
        m_bLevel3 = false;
        if (first == kSeries5) m_bLevel4 = m_bLevel5 = false;
        ++m_iState;
        break;
    case 1:
        // The loop is played once and started again each time it ends. The step never leaves by
        // itself; a new m_iState has to be written to end it or go up a level.
        if (slotEnded(0)) playAnim(0, (p + "_2_loop").c_str(), 1);
        break;
    case 2:
        m_bLevel2 = false;
        playAnim(0, (p + "_2_end").c_str(), 1);
        // State 20 is idle: nothing is started until another state is written.
        m_iState = 20;
        break;
    case 3:
        m_bLevel2 = false;
        m_bLevel3 = true;
        // Levels use separate slots, 0 for level 2 and 1 for level 3, so the old level's end and
        // the new one's begin run together.
        playAnim(0, (p + "_2_end").c_str(), 1);
        playAnim(1, (p + "_3_begin").c_str(), 1);
        ++m_iState;
        break;
    case 4:
        if (slotEnded(1)) playAnim(1, (p + "_3_loop").c_str(), 1);
        break;
    default:
        // Level 2 still shows here only if the state was written past step 3, which would have
        // ended it.
        if (m_bLevel2) {
            m_bLevel2 = false;
            playAnim(0, (p + "_2_end").c_str(), 1);
        }
        m_bLevel3 = false;
        playAnim(1, (p + "_3_end").c_str(), 1);
        return false;
    }
    return true;
}

void cQdUnitGuiReelChanceNavi::move() {
    switch (m_iState) {
    case 1: case 2: case 3: case 4: case 5: case 6:
        // Series 3 has nothing above level 3, so its last state simply goes idle.
        if (!stepLowSeries(kSeries3, "3")) m_iState = 20;
        break;
    case 7: case 8: case 9: case 10: case 11: case 12: case 13:
        if (stepLowSeries(kSeries5, "5")) break;
        // States 12 and 13 both end level 3; 12 stops there, while 13 goes on to begin level 4 and
        // then loops it in state 14.
        if (m_iState == 12) {
            m_iState = 20;
        } else {
            m_bLevel4 = true;
            playAnim(2, "5_4_begin", 1);
            m_iState = 14;
        }
        break;
    case 14:
        if (slotEnded(2)) playAnim(2, "5_4_loop", 1);
        break;
    case 15:
    case 16:
        // Levels 2 and 3 may still show if the state was written directly, so they are closed
        // along with level 4. State 15 then goes idle and 16 begins level 5.
        closeLowLevels();
        m_bLevel4 = false;
        playAnim(2, "5_4_end", 1);
        if (m_iState == 15) {
            m_iState = 20;
        } else {
            m_bLevel5 = true;
            playAnim(3, "5_5_begin", 1);
            m_iState = 17;
        }
        break;
    case 17:
        if (slotEnded(3)) playAnim(3, "5_5_loop", 1);
        break;
    case 18:
        closeLowLevels();
        if (m_bLevel4) {
            m_bLevel4 = false;
            playAnim(2, "5_4_end", 1);
        }
        playAnim(3, "5_5_end", 1);
        m_iState = 20;
        break;
    case 19: {
        // Ends what shows, acted on in the next frame.
        static constexpr int32_t kEnd[19] = {19, 3, 3, 19, 6, 6, 19, 9, 9, 19, 12, 12, 19, 15, 15, 19, 18, 18, 19};
        // m_iPrevState has to hold the state that was showing. Coming from 11, the level 3 loop,
        // it gives 12, which plays that level's end; an entry of 19 stays here, since those states
        // were already ending or idle.
        if (m_iPrevState >= 0 && m_iPrevState < 19) m_iState = kEnd[m_iPrevState];
        break;
    }
    default: break;   // 0, 20 and unlisted states idle
    }
    cUnitGuiEx::move();
}

// ---- enemy roulette ----

namespace {
const char* const kFaceOn[3] = {"grumb_on", "dulkt_on", "jp_on"};
const char* const kFaceStop[3] = {"grumb_stop", "dulkt_stop", "jp_stop"};
const char* const kFaceEnd[3] = {"grumb_end", "dulkt_end", "jp_end"};
} // namespace

void cQdUnitGuiReelEnemyRoulette::start() { startLayout(kLayout, 1, 0x601E); }

void cQdUnitGuiReelEnemyRoulette::tick() {
    // Runs 0, 1, 2 and back to 0; the face must already be in range, which move() sees to before
    // it calls this.
    m_iFace = m_iFace >= 2 ? 0 : m_iFace + 1;
    playAnim(0, kFaceOn[m_iFace], 1);
    playSe(4, 14);
}

void cQdUnitGuiReelEnemyRoulette::move() {
    // A face outside 0-2 (written from outside) starts the cycle again.
    if (m_iFace < 0 || m_iFace > 2) m_iFace = 0;
    // While the station is blocked, phase, timer and command all stand still, so the roulette
    // carries on from the same face.
    if (!stationBlocked()) {
        switch (m_iPhase) {
        case 0:
            if (m_iCommand == CMD_BEGIN) {
                playAnim(0, "begin", 1);
                m_iPhase = 1;
            }
            break;
        case 1:
            if (slotEnded(0)) {
                playAnim(0, "grumb_on", 1);
                // Clears the begin command, and with it anything written while the begin animation
                // ran; a spin is accepted from phase 2 on.
                m_iCommand = CMD_NONE;
                m_iPhase = 2;
            }
            break;
        case 2:
            if (m_iCommand == CMD_SPIN) {
                // Face 0 is the one phase 1 left showing, so the first tick goes to face 1.
                m_iFace = 0;
                m_iCommand = CMD_NONE;
                m_fTimer = 0.0f;
                m_iPhase = 3;
            }
            break;
        case 3:
            m_fTimer += frameSeconds();
            if (m_fTimer >= 0.1f) {
                // Subtracting keeps the remainder: a timer at 0.12 goes on from 0.02, so the pace
                // does not drift with the frame rate.
                m_fTimer -= 0.1f;
                tick();
            }
            // The command also names the face to stop on, so it is kept until phase 6 is over.
            if (m_iCommand >= CMD_STOP_0 && m_iCommand <= CMD_STOP_0 + 2) {
                m_iTickCount = 0;
                m_iPhase = 4;
            }
            break;
        case 4:
            m_fTimer += frameSeconds();
            if (m_fTimer >= 0.5f) {
                m_fTimer -= 0.5f;
                tick();
                ++m_iTickCount;
                // At least three slow ticks pass before a match counts. From face 0 with a stop on
                // face 1 the ticks show 1, 2, 0, 1, so it stops on the fourth; the range is three
                // to five ticks.
                if (m_iTickCount > 2 && m_iCommand == m_iFace + CMD_STOP_0) {
                    m_fTimer = 0.0f;
                    m_iPhase = 5;
                }
            }
            break;
        case 5:
            m_fTimer += frameSeconds();
            if (m_fTimer >= 1.0f) {
                playAnim(0, kFaceStop[m_iFace], -1);
                // Faces 0, 1 and 2 use requests 15, 16 and 17.
                playSe(4, 15 + m_iFace);
                m_fTimer = 0.0f;
                m_iPhase = 6;
            }
            break;
        case 6:
            m_fTimer += frameSeconds();
            if (m_fTimer >= 1.0f) {
                // The stop command is used up here, so a leave command counts only if written in
                // phase 7 or later.
                m_iCommand = CMD_NONE;
                m_iPhase = 7;
            }
            break;
        case 7:
            if (m_iCommand == CMD_LEAVE) {
                playAnim(0, kFaceEnd[m_iFace], 1);
                m_iPhase = 8;
            }
            break;
        case 8:
            if (slotEnded(0)) {
                stopAnim(0);
                // Back at the first phase, the same unit can take a new begin command.
                m_iPhase = 0;
                m_iCommand = CMD_NONE;
            }
            break;
        default: break;
        }
    }
    cUnitGuiEx::move();
}

// ---- fever counters ----

cQdUnitGuiReelFeverInfo::cQdUnitGuiReelFeverInfo(int32_t station) : cQdUnitGuiReelEx(station) {
    // Starting from the record's present values means the first move sees no change and plays no
    // increase effect.
    m_iBonusNum = recordByte(5);
    m_iGameNum = recordByte(6);
}

int32_t cQdUnitGuiReelFeverInfo::recordByte(uint32_t at) const {
    const cQdBackupDataSatellite* r = satRecord();
    // A missing record or a station outside 0-3 reads as 0.
    return r && m_iStation >= 0 && m_iStation < 4 ? r->mPayoutShow[m_iStation][at] : 0;
}

void cQdUnitGuiReelFeverInfo::start() {
    startLayout(m_iStation == 0 || m_iStation == 2 ? kLayoutLeft : kLayoutRight, 3, 0x6000);
    playAnim(0, "bonus_loop", 1);
    playAnim(1, "game_loop", 1);
    setAnimVariable(0, 0, m_iBonusNum);
    setAnimVariable(1, 0, m_iGameNum);
}

void cQdUnitGuiReelFeverInfo::move() {
    switch (m_iState) {
    case 0:
        // A game count that changes alone is shown at once. A changed bonus count, higher or
        // lower, takes the longer way through states 1 to 3.
        if (recordByte(5) == m_iBonusNum) {
            if (recordByte(6) != m_iGameNum) {
                m_iGameNum = recordByte(6);
                setAnimVariable(1, 0, m_iGameNum);
            }
        } else {
            m_iState = 1;
        }
        break;
    case 1:
        m_iGameNum = recordByte(6);
        setAnimVariable(1, 0, m_iGameNum);
        playAnim(2, "eff_inc", 1);
        m_fTimer = 0.0f;
        m_iState = 2;
        break;
    case 2:
        m_fTimer += frameSeconds();
        if (m_fTimer >= 0.5f) {
            playAnim(0, "bonus_inc", 1);
            // Read afresh after the half second, so a further change in that time is included; one
            // that comes later is noticed when state 0 compares again.
            m_iBonusNum = recordByte(5);
            setAnimVariable(0, 0, m_iBonusNum);
            m_iState = 3;
        }
        break;
    case 3:
        // A unit with fewer than three slots is not asked about slot 2, where the increase effect
        // plays.
        if (slotEnded(0) && (mSlotNum < 3 || slotEnded(2))) {
            stopAnim(2);
            playAnim(0, "bonus_loop", 1);
            m_iState = 0;
        }
        break;
    default: break;
    }
    cUnitGuiEx::move();
}

// ---- ice-chance pop-up ----

void cQdUnitGuiReelInstructionPengin::start() { startLayout(kLayout, 1, 0x6100); }

void cQdUnitGuiReelInstructionPengin::move() {
    if (!stationBlocked()) {
        cQdUnitStControlPanel* panel = panelOf(m_iStation);
        switch (m_iState) {
        case 0:
            playAnim(0, "begin", 1);
            playSe(1, 24);
            m_iState = 1;
            break;
        case 1:
            if (slotEnded(0)) {
                playAnim(0, "loop", -1);
                // Prompt and lamps come on only once the begin animation is over, and the button
                // is not read before then, so an earlier press does not close the pop-up.
                if (panel) panel->showPrompt(3);
                setLamps(m_iStation, 3, 0);
                m_fTimer = 0.0f;
                m_iState = 2;
            }
            break;
        case 2:
            m_fTimer += frameSeconds();
            // Without a panel the time limit alone ends the display.
            if (m_fTimer >= kShowSeconds || (panel && panel->mButtonA.trigger)) {
                playAnim(0, "end", 1);
                // Undoes the prompt and the lamps set on entering state 2 before the end animation
                // has run.
                if (panel) panel->endPrompt();
                setLamps(m_iStation, 0, 0);
                playSe(1, 25);
                m_iState = 3;
            }
            break;
        case 3:
            if (slotEnded(0)) {
                stopAnim(0);
                // Set only after the end animation; state 4 then does nothing more.
                m_bFinished = true;
                m_iState = 4;
            }
            break;
        default: break;
        }
    }
    cUnitGuiEx::move();
}

// ---- symbol overlays ----

namespace {
struct ObjKind {
    int32_t begin;
    const char* names[3];
};
// Each kind owns three states in a row from its first: begin, loop and end. The ranges must not
// overlap, because the search in move() keeps the last match.
constexpr ObjKind kObjKinds[7] = {
    {cQdUnitGuiReelObj::ICE, {"reel_obj_ice_begin", "reel_obj_ice_loop", "reel_obj_ice_end"}},
    {cQdUnitGuiReelObj::TARGET, {"reel_obj_target_begin", "reel_obj_target_loop", "reel_obj_target_end"}},
    {cQdUnitGuiReelObj::CHANCE, {"reel_obj_chance_begin", "reel_obj_chance_loop", "reel_obj_chance_end"}},
    {cQdUnitGuiReelObj::MDL, {"reel_obj_mdl_begin", "reel_obj_mdl_loop", "reel_obj_mdl_end"}},
    {cQdUnitGuiReelObj::FEVER, {"reel_obj_fever_begin", "reel_obj_fever_loop", "reel_obj_fever_end"}},
    {cQdUnitGuiReelObj::JPG, {"reel_obj_jpg_begin", "reel_obj_jpg_loop", "reel_obj_jpg_end"}},
    {cQdUnitGuiReelObj::JPS, {"reel_obj_jps_begin", "reel_obj_jps_loop", "reel_obj_jps_end"}},
};
} // namespace

void cQdUnitGuiReelObj::start() { startLayout(kLayout, 1, 0); }

void cQdUnitGuiReelObj::move() {
    const ObjKind* kind = nullptr;
    int32_t step = -1;   // 0 begin, 1 loop, 2 end
    for (const ObjKind& k : kObjKinds)
        if (m_iState >= k.begin && m_iState <= k.begin + 2) {
            kind = &k;
            step = m_iState - k.begin;
        }
    const bool mdl = kind && kind->begin == MDL;
    // The medal overlay shows its value with every animation it starts.
    auto play = [&](int32_t which) {
        playAnim(0, kind->names[which], 1);
        if (mdl) setAnimVariable(0, 0, m_iValue);
    };
    if (kind) {
        if (step == 0) {
            play(0);
            // Drops an end request left from the last overlay, which would otherwise send the new
            // one straight from its begin state to its end.
            m_bEndReq = false;
            m_iState = kind->begin + 1;
        } else if (step == 1) {
            // The loop state is entered while the begin animation still runs, so the loop starts
            // only when that has ended.
            if (slotEnded(0)) play(1);
        } else if (kind->begin == ICE || slotEnded(0)) {
            // The ice overlay cuts its running animation short; the other kinds let theirs finish
            // first.
            play(2);
            m_iState = STATE_ENDING;
        }
    } else if (m_iState == STATE_ENDING) {
        if (slotEnded(0)) {
            stopAnim(0);
            m_iState = STATE_IDLE;
        }
    } else if (m_iState == STATE_STOP) {
        stopAnim(0);
        m_iState = STATE_IDLE;
    }
    // An end request takes a loop to its end, acted on in the next frame.
    if (m_bEndReq)
        for (const ObjKind& k : kObjKinds)
            if (m_iState == k.begin + 1) m_iState = k.begin + 2;
    cUnitGuiEx::move();
}

// ---- party and super-star announcements ----

void cQdUnitGuiReelSysParty::start() { startLayout(mPath, 1, 0); }

void cQdUnitGuiReelSysParty::move() {
    switch (m_iState) {
    case 0:
        playAnim(0, mBegin, 1);
        m_iState = 1;
        break;
    case 1:
        if (slotEnded(0)) {
            m_uFrameCount = 0;
            m_iState = 2;
        }
        break;
    case 2: {
        // Counts moves, not seconds, so the length of the display follows the frame rate.
        ++m_uFrameCount;
        const cQdUnitStControlPanel* panel = panelOf(m_iStation);
        // The button is read only in this state; a press during the begin animation has no effect.
        if (m_uFrameCount >= kShowMoves || (panel && panel->mButtonB.trigger)) {
            playAnim(0, mEnd, 1);
            m_uFrameCount = 0;
            m_iState = 4;
        }
        break;
    }
    case 4:
        if (slotEnded(0)) {
            // Reported only after the end animation, so an owner that waits for the flag does not
            // cut it off.
            m_bFinished = true;
            m_iState = 5;
        }
        break;
    default: break;
    }
    cUnitGuiEx::move();
}
