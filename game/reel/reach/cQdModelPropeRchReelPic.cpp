/*
 * Runs the pictures and clouds of the propeller reach as small state machines stepped once per
 * frame. A picture rises, bobs until it gets the hide signal, flies to a hiding point, waits for
 * the go signal, flies dark to its column and stands there; reveal() then makes it pop. The
 * signals and the column number are plain members set from outside, and the column must be set
 * before the first flight ends, because the second flight fixes its target at that moment. A cloud
 * waits for its open flag and then starts a dissolve effect once.
 */
#include "game/reel/reach/cQdModelPropeRchReelPic.h"

#include "engine/core/KxPropertyList.h"
#include "game/reel/qdUnitReelPicture.h"
#include "game/reel/reach/QdReachShared.h"
#include "game/reel/reach/cQdGuiReach.h"
#include "game/reel/reach/cQdModelFireRchPlayer.h"
#include "game/reel/reach/cQdUnitPropeRchManager.h"

#include <cmath>

KX_IMPLEMENT_ABSTRACT(cQdEffectPropeRchCmnEffect, uEffect)
KX_IMPLEMENT_CLASS(cQdEffectPropeRchCloud, cQdEffectPropeRchCmnEffect)
KX_IMPLEMENT_ABSTRACT(cQdModelPropeRchReelPic, cUnitModelEx)

using namespace nQdReach;

namespace {
constexpr const char* kCloudLists[2] = {"QD/cmn/eff/efl/eff_smk_puro_a", "QD/cmn/eff/efl/eff_smk_puro_b"};
constexpr const char* kCloudOpen = "QD/cmn/eff/efl/eff_smk_puro_c";
constexpr const char* kRevealList = "QD/cmn/eff/efl/eff_reach_get_a";
constexpr float kFlightFrames = 8.0f;
constexpr float kFlightSteps = 36.0f;   // 1 + 2 + ... + 8 steps of acceleration
} // namespace

// ---- the one-shot effect and the clouds ----

void cQdEffectPropeRchCmnEffect::start() {
    uEffect::start();
    setStationView(this, m_iStation);
}

// Kind 1 takes the second list and every other value the first, so an unexpected kind cannot index
// past the array.
void cQdEffectPropeRchCloud::start() {
    uEffect::start();
    bindEffect(this, kCloudLists[m_iKind == 1 ? 1 : 0], m_iStation, mPos);
}

// The two tests follow each other, so the dissolve starts in the same frame in which the flag is
// seen. State 2 keeps it from starting again while m_bOpen stays set, and the cloud's own effect
// step goes on in every state.
void cQdEffectPropeRchCloud::move() {
    if (m_iState == 0 && m_bOpen) m_iState = 1;
    if (m_iState == 1) {
        auto* fx = newEffect<cQdEffectPropeRchCmnEffect>(m_iStation);
        if (bindEffect(fx, kCloudOpen, m_iStation, {0.0f, 0.0f, 0.0f, 0.0f})) fx->setParent(this);
        addTo(currentSubArea(m_iStation), fx, kEffectLine, true);
        setFlagBit14(false);
        m_iState = 2;
    }
    uEffect::move();
}

// ---- the pictures ----

cQdModelPropeRchReelPic::cQdModelPropeRchReelPic(cQdUnitPropeRchManager* manager, int32_t symbol, bool win)
    : m_pManager(manager), m_iStation(manager ? manager->m_iStation : 0), m_iSymbol(symbol), m_bWin(win ? 1 : 0) {
    m_pSubArea = currentSubArea(m_iStation);
}

cQdModelPropeRchReelPic::~cQdModelPropeRchReelPic() = default;

void cQdModelPropeRchReelPic::createPropertyList(KxPropertyList* list) { (void)list; }

vector2 cQdModelPropeRchReelPic::hidingPoint(int32_t station) {
    return leftSide(station) ? vector2{-360.0f, 0.0f} : vector2{206.0f, 0.0f};
}

// Columns are 40 apart. On the left side column 0 is at x = -480 and column 7 at -200; on the
// other side they are at 49 and 329.
vector2 cQdModelPropeRchReelPic::columnPoint(int32_t station, int32_t column) {
    return {(leftSide(station) ? -480.0f : 49.0f) + 40.0f * float(column), 100.0f};
}

// The picture is created at m_vPicturePos, so the creator sets that beforehand. State 0 raises y
// by 8 a frame up to 0: a start at y = -80 takes ten frames at a delta of 1. Pictures that are not
// the win have no window, hence the null checks later.
void cQdModelPropeRchReelPic::start() {
    cUnitModelEx::start();
    setStationView(this, m_iStation);
    m_vPictureScale = {0.25f, 0.25f};
    m_fFloatAngle = 180.0f;
    m_fGotTime = 0.0f;
    m_pPicture = addPicture(m_pSubArea, this, m_iStation, m_iSymbol, m_vPicturePos.x, m_vPicturePos.y, m_vPictureScale.x);
    if (m_bWin) m_pWinWindow = addTo(m_pSubArea, new cQdGuiPropeRchPopWin(m_iStation), kStageLine);
    m_iState = 0;
}

// The bob is subtracted on the way out and never stored, so the flight later starts from the
// resting position. With scaleOnly the picture keeps the place it was last given.
void cQdModelPropeRchReelPic::showPicture(float bob, bool scaleOnly) {
    if (!m_pPicture) return;
    if (!scaleOnly) {
        m_pPicture->m_fPosX = m_vPicturePos.x;
        m_pPicture->m_fPosY = m_vPicturePos.y - bob;
    }
    m_pPicture->m_fScaleX = m_vPictureScale.x;
    m_pPicture->m_fScaleY = m_vPictureScale.y;
}

// Starts from rest with constant acceleration. From x = 0 to -360 the acceleration is -360 / 36 =
// -10, so at a delta of 1 the steps are -10, -20 and so on to -80, which add up to -360 after
// eight frames.
void cQdModelPropeRchReelPic::beginFlight(const vector2& to) {
    mTarget = to;
    m_vAccel = {(to.x - m_vPicturePos.x) / kFlightSteps, (to.y - m_vPicturePos.y) / kFlightSteps};
    m_vFlightSpeed = {0.0f, 0.0f};
    m_fFlightTime = 0.0f;
}

// One frame of a flight; true on arrival, standing at the target.
bool cQdModelPropeRchReelPic::stepFlight() {
    const float d = mDeltaTime;
    m_vFlightSpeed = {m_vFlightSpeed.x + m_vAccel.x * d, m_vFlightSpeed.y + m_vAccel.y * d};
    m_vPicturePos = {m_vPicturePos.x + m_vFlightSpeed.x, m_vPicturePos.y + m_vFlightSpeed.y};
    m_fFlightTime += d;
    if (m_fFlightTime < kFlightFrames) return false;
    // Setting the target outright removes rounding and any difference left by uneven frame times,
    // so the next flight starts from the exact point.
    m_vPicturePos = mTarget;
    return true;
}

// Pointers to units that have died are dropped before anything uses them. While the sub-area is
// blocked the whole step is skipped, the base class's included, so animation and state stop
// together.
void cQdModelPropeRchReelPic::move() {
    forgetDead(m_pPicture);
    forgetDead(m_pWinWindow);
    forgetDead(m_pGotEffect);
    forgetDead(m_pManager);
    if (blocked(m_pSubArea)) return;
    const float d = mDeltaTime;
    float bob = 0.0f;
    switch (m_iState) {
    case 0:
        m_vPicturePos.y += 8.0f * d;
        if (m_vPicturePos.y >= 0.0f) {
            m_vPicturePos.y = 0.0f;
            if (m_bWin) {
                if (m_pWinWindow) {
                    m_pWinWindow->mPosition = {mPos.x, mPos.y - 46.0f, 0.0f, 0.0f};
                    m_pWinWindow->m_bOpenRequest = 1;
                }
                m_iState = 1;
            } else {
                m_iState = 2;
            }
        }
        break;
    // State 1 lasts a single frame and is entered by the winning picture alone; the hide signal is
    // looked at from state 2 on.
    case 1:
    case 2:
        bob = 3.0f * std::cos(m_fFloatAngle * kDegree);
        // Three units up and down; 5.625 degrees a frame makes a full cycle in 64 frames at a
        // delta of 1.
        m_fFloatAngle += 5.625f * d;
        if (m_iState == 1) m_iState = 2;
        else if (m_bHideSignal) {
            if (m_pWinWindow) m_pWinWindow->m_bCloseRequest = 1;
            beginFlight(hidingPoint(m_iStation));
            m_iState = 3;
        }
        break;
    case 3:
        if (stepFlight()) {
            beginFlight(columnPoint(m_iStation, m_uColumn));
            m_iState = 4;
        }
        break;
    case 4:
        // The second flight is already prepared but does not advance until the signal comes. The
        // picture is then darkened once and gets its brightness back on arrival.
        if (!m_bGoSignal) break;
        if (!mGoSeen) {
            mGoSeen = 1;
            if (m_pPicture) m_pPicture->m_fBright = 0.0f;
        }
        if (stepFlight()) {
            if (m_pPicture) m_pPicture->m_fBright = 1.0f;
            m_iState = 5;
        }
        break;
    case 6:
        if (m_fGotTime <= 4.0f) {
            const float t = m_fGotTime;
            // The pop is a parabola over four frames: scale 0.25 at t = 0, 0.40 at 1, 0.45 at 2,
            // 0.40 at 3 and 0.25 again at 4. The test above includes 4 so that the last step
            // returns to the normal size.
            const float s = 0.25f + (200.0f * t - 50.0f * t * t) / 1000.0f;
            m_vPictureScale = {s, s};
            m_fGotTime += d;
        }
        break;
    default:
        break;
    }
    showPicture(bob, m_iState == 6);
    cUnitModelEx::move();
}

// Can be called in any state, as it simply forces state 6. The pop time is reset in start() and
// not here. The effect has its own x offsets, with the same spacing of 40: column 2 on the left
// side is at -323.
void cQdModelPropeRchReelPic::reveal() {
    m_iState = 6;
    playSe(m_iStation, 1, 146);
    const float x = leftSide(m_iStation) ? 40.0f * float(m_uColumn) - 403.0f : 40.0f * float(m_uColumn) + 124.0f;
    auto* fx = newEffect<cQdEffectPropeRchCmnEffect>(m_iStation);
    m_pGotEffect = addTo(m_pSubArea, bindEffect(fx, kRevealList, m_iStation, {x, 172.0f, 400.0f, 0.0f}), kEffectLine);
}

// Picture, window and effect were added to the sub-area as units of their own, so they are taken
// down here before the base class. The manager is merely referred to and is left alone.
void cQdModelPropeRchReelPic::kill() {
    killLive(m_pPicture);
    killLive(m_pWinWindow);
    killLive(m_pGotEffect);
    cUnitModelEx::kill();
}
