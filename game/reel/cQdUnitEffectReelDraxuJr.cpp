/*
 * Plays a timed effect on the reel stage for one station: an effect flies a straight line, gives
 * way to bursts at the end point, and the bursts go out at later times. setAction() picks a table
 * row by side and kind and resets clock and step; move() then adds to the clock and runRoutine()
 * takes at most one step per call. The effect pointers are shared by these methods and are emptied
 * when an action starts, is skipped or the unit is killed.
 */
#include "game/reel/cQdUnitEffectReelDraxuJr.h"

#include "engine/app/sMain.h"
#include "engine/effect/unit/uEffect.h"
#include "game/reel/cQdUnitEffectReelPlayerShot.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/shell/QdMainAreaLinks.h"

KX_IMPLEMENT_CLASS(cQdUnitEffectReelDraxuJr, cUnit)

namespace {

using Path = cQdUnitEffectReelDraxuJr::Path;
// Side 0, kind 0 reads: fly from (-63, 78) to (-110, 0) between times 51 and 83, kill burst 3 at
// 90 and the rest at 174. Kinds 5 to 8 repeat the flight times of kinds 0 to 3 with a later last
// time.
constexpr Path kPaths[2][9] = {
    {{-63, 78, -110, 0, 51, 83, 90, 3, 174},
     {-120, 84, -185, 0, 45, 77, 0, -1, 287},
     {-180, 84, -130, 0, 114, 150, 0, -1, 287},
     {-181, 63, -243, 0, 257, 285, 0, -1, 287},
     {-102, 76, -175, 0, 53, 83, 0, -1, 95},
     {-63, 78, -110, 0, 51, 83, 90, 3, 245},
     {-120, 84, -185, 0, 45, 77, 0, -1, 300},
     {-180, 84, -130, 0, 114, 150, 0, -1, 300},
     {-181, 63, -243, 0, 257, 285, 0, -1, 300}},
    {{69, 78, 110, 0, 51, 83, 90, 0, 174},
     {127, 84, 185, 0, 45, 77, 0, -1, 287},
     {185, 84, 130, 0, 114, 150, 0, -1, 287},
     {190, 63, 243, 0, 257, 285, 0, -1, 287},
     {110, 76, 175, 0, 53, 83, 0, -1, 95},
     {69, 78, 110, 0, 51, 83, 90, 0, 245},
     {127, 84, 185, 0, 45, 77, 0, -1, 300},
     {185, 84, 130, 0, 114, 150, 0, -1, 300},
     {188, 63, 243, 0, 257, 285, 0, -1, 300}},
};
constexpr const char* kBurst[4] = {"eff_draxu_j_a_0", "eff_draxu_j_a_1", "eff_draxu_j_a_2", "eff_draxu_j_a_3"};

// Takes the pointer by reference so that it is cleared with the kill; a second call then does
// nothing.
void killUnit(uEffect*& fx) {
    if (fx) fx->kill();
    fx = nullptr;
}

} // namespace

const Path* cQdUnitEffectReelDraxuJr::pathOf(int32_t side, int32_t kind) {
    return side >= 0 && side <= 1 && kind >= 0 && kind < kKinds ? &kPaths[side][kind] : nullptr;
}

void cQdUnitEffectReelDraxuJr::createPropertyList(KxPropertyList* list) { cUnit::createPropertyList(list); }

void cQdUnitEffectReelDraxuJr::start() {
    m_iMoveLine = 21 + m_iStation;
    m_iSide = m_iStation == 0 || m_iStation == 2 ? 0 : 1;
}

void cQdUnitEffectReelDraxuJr::killEffects() {
    killUnit(m_pEffect);
    for (uEffect*& b : m_apBurst) killUnit(b);
}

void cQdUnitEffectReelDraxuJr::kill() {
    killEffects();
    cUnit::kill();
}

void cQdUnitEffectReelDraxuJr::setAction(int32_t kind) {
    m_iActionKind = kind;
    m_iStep = 0;
    m_bActionDone = false;
    m_fTime = 0.0f;
    // The old effects must go first, as the new action stores its own in the same pointers.
    killEffects();
    // A kind outside the table has no path to index: it is done at once.
    if (!pathOf(m_iSide, kind)) {
        m_bActionDone = true;
        return;
    }
    runRoutine();
}

void cQdUnitEffectReelDraxuJr::move() {
    // A blocked station also stops the clock, so the flight resumes where it stood.
    if (cQdUnitSubAreaReel::isStationBlocked(m_iStation)) return;
    if (m_iActionKind != -1) {
        if (m_bActionDone) {
            // The routine sets the done flag one move earlier, so the kind stays readable for that
            // long.
            m_iActionKind = -1;
        } else {
            const auto* reel = kxCast<cQdUnitSubAreaReel>(cQdUnitSubAreaReel::stationSubArea(m_iStation));
            if (reel && reel->m_bSkipLocked) {
                killEffects();
                m_bActionDone = true;
                m_iActionKind = -1;
            }
        }
    }
    const sMain* main = IMain();
    m_fTime = m_iActionKind != -1 ? m_fTime + (main ? main->mDeltaTime : 1.0f) : 0.0f;
    runRoutine();
}

void cQdUnitEffectReelDraxuJr::runRoutine() {
    const Path* p = m_iActionKind == -1 || m_bActionDone ? nullptr : pathOf(m_iSide, m_iActionKind);
    if (!p) return;
    const uint32_t view = getDrawView(), line = uint32_t(m_iMoveLine);
    auto pathPoint = [&] {
        // At time 67 in the 51 to 83 flight u is 0.5, halfway. Equal times give the end point
        // instead of a division by zero.
        const float u = p->t1 > p->t0 ? (m_fTime - p->t0) / (p->t1 - p->t0) : 1.0f;
        return vector3{p->x0 + (p->x1 - p->x0) * u, p->y0 + (p->y1 - p->y0) * u, 0.0f, 0.0f};
    };
    auto se = [&](int32_t request) {
        if (cQdUnitSound* snd = nQdMainArea::sound(); snd && m_iStation >= 0 && m_iStation < 4)
            snd->playStationSe(uint32_t(m_iStation), 8, request);
    };
    const bool twoSlots = m_iActionKind == 3 || m_iActionKind == 8;
    const bool slotStep = m_iActionKind == 0 || m_iActionKind == 5;
    // Kinds 0 and 5 have an extra step that kills one burst at t2, so their final step is 3
    // instead of 2.
    const int32_t last = slotStep ? 3 : 2;
    switch (m_iStep) {
    case 0:
        if (m_fTime < p->t0) break;
        spawnReelEffect(m_iStation, "eff_draxu_j_b", pathPoint(), view, line, &m_pEffect);
        m_iStep = 1;
        break;
    case 1:
        if (m_fTime < p->t1) {
            if (m_pEffect) m_pEffect->mPos = pathPoint();
            break;
        }
        killUnit(m_pEffect);
        for (int32_t i = 0; i < 4; ++i) {
            // For kinds 3 and 8 side 0 shows bursts 2 and 3, side 1 bursts 0 and 1.
            if (twoSlots && (m_iSide == 0 ? i < 2 : i >= 2)) continue;
            spawnReelEffect(m_iStation, kBurst[i], {p->x1, p->y1, 0.0f, 0.0f}, view, line, &m_apBurst[i]);
        }
        se(41);
        m_iStep = 2;
        break;
    default:
        if (m_iStep == 2 && slotStep) {
            if (m_fTime < p->t2) break;
            if (p->slot >= 0 && p->slot < 4) killUnit(m_apBurst[p->slot]);
            m_iStep = 3;
            break;
        }
        if (m_iStep != last || m_fTime < p->t3) break;
        for (uEffect*& b : m_apBurst) killUnit(b);
        se(61);
        m_bActionDone = true;
        m_iStep = last + 1;
        break;
    }
}
