/*
 * Drives two short-lived units by a phase number stepped in move: the first unblocked move makes
 * the effect and fixes a constant acceleration, later ones integrate it, and the last marks the
 * unit finished and kills it. The medal counter builds its number display in start, so count,
 * source position and fly flag have to be set before that. With a count above zero it ends itself
 * only once both the flight time and the display animation are over. Both units drop an effect
 * that ended by itself before they look at the station's block, which freezes the rest of move.
 */
#include "game/reel/cQdUnitMobReelMedal.h"

#include "engine/effect/unit/uEffect.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/reel/model/cQdUnitModelReelBase.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"

KX_IMPLEMENT_CLASS(cQdUnitMobReelMedal, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelSuperStarChanceStar, cUnit)

namespace {

// Effects and displays of these objects go on the station's effect line.
uint32_t effectLine(int32_t station) { return station >= 0 && station < 4 ? uint32_t(21 + station) : 21u; }
bool rightSide(int32_t station) { return station == 1 || station == 3; }

// A flying effect of the station's screen, followed by its current sub-area.
// Without the list the unit still flies, with nothing to show.
uEffect* flightEffect(int32_t station, const char* list, float x, float y, bool owned) {
    uEffect* fx = cHvtSysUtility::newEffect(list, stationBitMask(station));
    if (!fx) return nullptr;
    fx->mPos = {x, y, -100.0f, 0.0f};
    cQdUnitSubAreaBase* sub = cQdUnitSubAreaReel::stationSubArea(station);
    // The caller's flag picks which of the two add calls takes the effect. Either can refuse, and
    // then the effect is deleted here, so a returned pointer is one the sub-area accepted.
    const bool added = sub && (owned ? sub->addOwnedUnit(fx, effectLine(station)) : sub->addUnit(fx, effectLine(station)));
    if (!added) {
        delete fx;
        return nullptr;
    }
    return fx;
}

void playSe(int32_t station, int32_t request) {
    if (cQdUnitSound* snd = nQdMainArea::sound(); snd && station >= 0 && station < 4)
        snd->playStationSe(uint32_t(station), 1, request);
}

template <class T>
void killHeld(T*& unit) {
    cQdUnitModelReelBase::killOwned(unit);
}

// A held unit that ended by itself is forgotten before the manager deletes
// it; checked every frame, a blocked one too, since the held units go on.
template <class T>
void forgetEnded(T*& unit) {
    // The order of the tests matters: isUnitAlive is asked only about a unit that was still found
    // on a line.
    if (unit && !(cQdUnitModelReelBase::isOnLine(unit) && isUnitAlive(unit))) unit = nullptr;
}

} // namespace

// ---- medal counter ----

void cQdUnitMobReelMedal::createPropertyList(KxPropertyList* list) { KxObject::createPropertyList(list); }

// Stations 1 and 3 use the positive x and the others its mirror, so station 2 with a count ends at
// (-225.325, 107.6). On false the outputs are untouched, and startFlight relies on that.
bool cQdUnitMobReelMedal::flightTarget(int32_t station, bool counted, float* x, float* y) {
    if (station < 0 || station > 3) return false;
    const float tx = counted ? 225.325f : 215.0f;
    *x = rightSide(station) ? tx : -tx;
    *y = counted ? 107.6f : 90.0f;
    return true;
}

// Scales by k and flips y, and the left-hand stations are shifted by 960. For station 0 at (-100,
// 50) x is 960 - 415.38 and y is 488 - 207.69, cut to (544, 280).
void cQdUnitMobReelMedal::displayPosition(int32_t station, float x, float y, int32_t* sx, int32_t* sy) {
    // The reel area's units to screen pixels.
    constexpr float k = 4.1538463f;
    if (station < 0 || station > 3) {
        *sx = *sy = 0;
        return;
    }
    *sx = int32_t(rightSide(station) ? x * k : x * k + 960.0f);
    *sy = int32_t(488.0f - y * k);
}

void cQdUnitMobReelMedal::start() {
    m_fStartX = m_fSrcX;
    m_fStartY = m_fSrcY;
    // Without a count there is no number to show, so m_pGui stays null and the unit is a plain
    // flight.
    if (m_iCount <= 0) return;
    auto* g = new cUnitGuiEx;
    cResource* r = cHvtSysUtility::loadResource(kLayout, &rGUI::DTI);
    g->setResource(kxCast<rGUI>(r));
    if (r) r->release();
    g->setDrawView(stationBitMask(m_iStation));
    g->mPriority = m_uPriority;
    g->setAnimSlotCount(1);
    g->stopAnim(0);
    if (cUnitGuiEx::AnimSlot* s = g->getSlot(0)) {
        g->setAnimFrame(0, 0.0f);
        s->mEnded = 0;
    }
    g->setPlay(1);
    cQdUnitSubAreaBase* sub = cQdUnitSubAreaReel::stationSubArea(m_iStation);
    if (!sub || !sub->addUnit(g, effectLine(m_iStation))) {
        delete g;
        return;
    }
    m_pGui = g;
}

// Preloads the target with the start point: a station outside 0-3 leaves it so, which makes the
// acceleration zero. Otherwise the distance is divided by 171, the sum of 1 to 18, so at one frame
// per move the 18th step lands on the target.
void cQdUnitMobReelMedal::startFlight(bool counted) {
    m_fPosX = m_fStartX;
    m_fPosY = m_fStartY;
    m_fPosZ = -100.0f;
    float tx = m_fStartX, ty = m_fStartY;
    flightTarget(m_iStation, counted, &tx, &ty);
    m_fAccelX = (tx - m_fStartX) / kFlightSum;
    m_fAccelY = (ty - m_fStartY) / kFlightSum;
    m_fVelX = m_fVelY = 0.0f;
    m_fTime = 0.0f;
    m_pEffect = flightEffect(m_iStation, counted ? kCountEffect : kPlainEffect, m_fPosX, m_fPosY, false);
}

// The acceleration follows the frame's length; the step is taken once per move.
void cQdUnitMobReelMedal::advanceFlight(float dt) {
    // Velocity is raised before the position, so the first step already covers one unit of
    // acceleration. After three moves of one frame the distance is 1 + 2 + 3 = 6 units of it.
    m_fVelX += m_fAccelX * dt;
    m_fVelY += m_fAccelY * dt;
    m_fPosX += m_fVelX;
    m_fPosY += m_fVelY;
    if (m_pEffect) m_pEffect->mPos = {m_fPosX, m_fPosY, m_fPosZ, 0.0f};
    m_fTime += dt;
}

// A display without its layout, or one already gone, holds nothing.
bool cQdUnitMobReelMedal::displayEnded() const {
    // The line and alive tests come before the display's own fields are read. True for a missing
    // display lets a counter without its layout finish after the flight time alone.
    if (!m_pGui || !cQdUnitModelReelBase::isOnLine(m_pGui) || !isUnitAlive(m_pGui) || !m_pGui->mpResource)
        return true;
    const cUnitGuiEx::AnimSlot* s = const_cast<cUnitGuiEx*>(m_pGui)->getSlot(0);
    return !s || s->mEnded;
}

void cQdUnitMobReelMedal::finish() {
    m_bFinished = true;
    m_iPhase = PHASE_END;
    kill();
}

void cQdUnitMobReelMedal::move() {
    forgetEnded(m_pEffect);
    if (cQdUnitSubAreaReel::isStationBlocked(m_iStation)) return;
    const float dt = mDeltaTime;
    const bool counted = m_iCount > 0;
    if (m_iPhase == PHASE_BEGIN) {
        if (counted) {
            if (m_pGui) {
                m_pGui->playAnim(0, "dmg_a_loop", 1);
                m_pGui->setAnimVariable(0, 0, m_iCount);
            }
            displayPosition(m_iStation, m_fSrcX, m_fSrcY, &m_iGuiX, &m_iGuiY);
            if (m_pGui) m_pGui->mPosition = {float(m_iGuiX), float(m_iGuiY), 0.0f, 0.0f};
            // Without the fly flag acceleration and velocity stay zero, so advanceFlight only
            // counts time and no effect or sound is started.
            if (m_bFly) {
                startFlight(true);
                playSe(m_iStation, 2);
            }
        } else {
            startFlight(false);
            playSe(m_iStation, 15);
        }
        m_iPhase = PHASE_FLY;
    } else if (m_iPhase == PHASE_FLY) {
        // A number shown without flight still waits out the flight's time.
        advanceFlight(dt);
        // The effect goes as soon as the flight time is up, while the unit may live on until the
        // number's animation ends. The time stays past the limit, so this branch is taken again on
        // each unblocked move until then.
        if (m_fTime >= kFlightFrames) {
            killHeld(m_pEffect);
            if (!counted || displayEnded()) finish();
        }
    }
}

void cQdUnitMobReelMedal::kill() {
    cUnit::kill();
    killHeld(m_pGui);
    killHeld(m_pEffect);
}

// ---- star flight ----

void cQdUnitMobReelSuperStarChanceStar::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
}

void cQdUnitMobReelSuperStarChanceStar::start() {}

void cQdUnitMobReelSuperStarChanceStar::move() {
    if (m_pEffect) {
        forgetEnded(m_pEffect);
        // Set only when an effect was held and has gone. It stays set through a blocked spell, so
        // the flight ends at the first free move; if no effect was ever made it stays false and
        // the full frame limit applies.
        mEffectEnded = !m_pEffect;
    }
    if (cQdUnitSubAreaReel::isStationBlocked(m_iStation)) return;
    if (m_iPhase == 0) {
        const bool right = rightSide(m_iStation);
        const float p0x = m_fBaseX + (right ? 133.85f : -133.85f), p0y = m_fBaseY + 107.6f;
        const float p1x = m_fBaseX + (right ? 78.965f : -188.735f), p1y = m_fBaseY;
        m_fPosX = p0x, m_fPosY = p0y, m_fPosZ = -100.0f;
        m_fAccelX = (p1x - p0x) * 0.005f;
        m_fAccelY = (p1y - p0y) * 0.005f;
        m_fVelX = m_fVelY = 0.0f;
        m_pEffect = flightEffect(m_iStation, kEffect, p0x, p0y, true);
        m_iPhase = 1;
    } else if (m_iPhase == 1) {
        // The effect stays where it was made; only the object's position flies.
        m_fVelX += m_fAccelX;
        m_fVelY += m_fAccelY;
        m_fPosX += m_fVelX;
        m_fPosY += m_fVelY;
        m_fFrames += 1.0f;
        if (m_fFrames >= kMaxFrames || mEffectEnded) {
            m_bFinished = true;
            m_iPhase = 4;
            kill();
        }
    }
}

void cQdUnitMobReelSuperStarChanceStar::kill() {
    cUnit::kill();
    killHeld(m_pEffect);
}
