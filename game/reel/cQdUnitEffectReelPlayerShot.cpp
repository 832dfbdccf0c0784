/*
 * Moves the two bouncing shots and places the plain effects they leave behind. Both copy m_vLaunch
 * into their position in start(), so it has to be set before that, and both drop a trail effect on
 * each move while in flight. The fire shot ends when its x reaches the target of its table row;
 * the ice shot asks for a collision contact on each move and ends on the move after onContact()
 * has marked the hit. Trails and bursts go through spawnReelEffect(), which hands them to the
 * station's sub-area.
 */
#include "game/reel/cQdUnitEffectReelPlayerShot.h"

#include "engine/app/sMain.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/effect/unit/rEffectList.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cHvtSysUtility.h"

#include <cmath>
#include <string>

KX_IMPLEMENT_CLASS(cQdUnitEffectReelPlayerFire, uEffect)
KX_IMPLEMENT_CLASS(cQdUnitEffectReelPlayerIce, uEffect)

namespace {

std::string listPath(const char* name) { return std::string("QD/cmn/eff/efl/") + name; }

float frameDelta() {
    const sMain* m = IMain();
    return m ? m->mDeltaTime : 1.0f;
}

// Binds a list of the effect folder to the unit itself; false without it.
bool bindOwnList(uEffect* fx, const char* name) {
    cResource* r = cHvtSysUtility::loadResource(listPath(name).c_str(), &rEffectList::DTI);
    auto* list = kxCast<rEffectList>(r);
    if (list) fx->setEffectList(list);
    // The load's reference is given back even when the resource turned out to be of another type.
    if (r) r->release();
    return list != nullptr;
}

void stationSe(int32_t station, uint32_t bank, int32_t request) {
    if (cQdUnitSound* snd = nQdMainArea::sound(); snd && station >= 0 && station < 4)
        snd->playStationSe(uint32_t(station), bank, request);
}

int32_t sideOf(int32_t station) { return station == 0 || station == 2 ? 0 : 1; }

enum End : uint8_t { END_QUIET, END_BURST, END_BURST_SOUND };
struct FireEnd {
    End end;
    uint8_t bank, request;
};
// The targets of side 1 mirror those of side 0, but the offsets do not: 10 or -10 becomes -18 or
// 18, and dy is 5 instead of 0.
constexpr cQdUnitEffectReelPlayerFire::Row kFireRows[2][7] = {
    {{-47, 10, 0}, {-200, -10, 0}, {-47, 10, 0}, {-295, -10, 0}, {-110, 0, 0}, {-50, 0, 0}, {-190, 0, 0}},
    {{47, -18, 5}, {200, 18, 5}, {47, -18, 5}, {295, 18, 5}, {110, 0, 5}, {50, 0, 5}, {190, 0, 5}},
};
// Indexed by shot number; bank and request are read only for END_BURST_SOUND.
constexpr FireEnd kFireEnds[7] = {{END_BURST_SOUND, 6, 7}, {END_BURST_SOUND, 2, 53}, {END_BURST_SOUND, 6, 7},
                                  {END_QUIET, 0, 0},       {END_BURST_SOUND, 2, 53}, {END_BURST_SOUND, 6, 7},
                                  {END_BURST, 0, 0}};

} // namespace

bool spawnReelEffect(int32_t station, const char* list, const vector3& at, uint32_t view, uint32_t line,
                     uEffect** out) {
    uEffect* fx = cHvtSysUtility::newEffect(listPath(list).c_str(), view);
    // Cleared before the first way out, so a caller's member never keeps an old pointer after a
    // failure.
    if (out) *out = nullptr;
    if (!fx) return false;
    fx->mPos = {at.x, at.y, at.z, 0.0f};
    cQdUnitSubAreaBase* sub = cQdUnitSubAreaReel::stationSubArea(station);
    if (!sub || !sub->addOwnedUnit(fx, line)) {
        // Until the sub-area accepts the effect it still belongs to this function, which must
        // delete it on refusal.
        delete fx;
        return false;
    }
    if (out) *out = fx;
    return true;
}

// ---- fire ----

cQdUnitEffectReelPlayerFire::cQdUnitEffectReelPlayerFire(const vector3& launch, int32_t station, int32_t kind)
    : m_iStation(station), m_iShotKind(kind), m_vLaunch(launch) {
    mDrawMode = 33;
}

void cQdUnitEffectReelPlayerFire::createPropertyList(KxPropertyList* list) { uEffect::createPropertyList(list); }

const cQdUnitEffectReelPlayerFire::Row* cQdUnitEffectReelPlayerFire::rowOf(int32_t side, int32_t kind) {
    return side >= 0 && side <= 1 && kind >= 0 && kind <= 6 ? &kFireRows[side][kind] : nullptr;
}

void cQdUnitEffectReelPlayerFire::start() {
    uEffect::start();
    m_iMoveLine = 21 + m_iStation;
    m_iSide = sideOf(m_iStation);
    const Row* row = rowOf(m_iSide, m_iShotKind);
    if (row) {
        // Side 0, shot 0 launched at x -50 moves to -40, which lies right of the target -47, so it
        // flies at -9; judged from -50 it would have got 9.
        m_vLaunch.x += row->dx;
        m_vLaunch.y += row->dy;
        m_vLaunch.z += 15.0f;
        // The direction follows the offset launch point, as the clamp does:
        // taken before the offset, a launch carried across its target
        // would fly away from it and never end.
        m_vVel = {m_vLaunch.x > row->target ? -9.0f : 9.0f, -9.0f, 0.0f, 0.0f};
    } else {
        // A shot number outside the table has no target: it ends at once.
        m_bEnd = true;
    }
    mPos = {m_vLaunch.x, m_vLaunch.y, m_vLaunch.z, 0.0f};
    bindOwnList(this, "eff_fb_a");
}

void cQdUnitEffectReelPlayerFire::flight(float dt) {
    const Row* row = rowOf(m_iSide, m_iShotKind);
    if (!row) return;
    vector3 p = {mPos.x + m_vVel.x * dt, mPos.y + m_vVel.y * dt, mPos.z + m_vVel.z * dt, 0.0f};
    // The clamp stores the target value itself, which is why the exact comparison further down can
    // detect the arrival.
    if (m_vLaunch.x > row->target) p.x = std::fmax(p.x, row->target);
    else p.x = std::fmin(p.x, row->target);
    if (p.y <= 0.0f) {
        p.y = 0.0f;
        m_bLanded = true;
    }
    mPos = {p.x, p.y, p.z, 0.0f};
    // The fall before the first landing has constant speed. After it each move takes 3 off: with a
    // step of 1 the bounce starts at about 8.8, peaks near 17.5 and is back on the ground on the
    // seventh move.
    if (p.y == 0.0f) m_vVel.y = std::sqrt(78.0f);
    else if (m_bLanded) m_vVel.y -= 3.0f;
    if (p.x == row->target) finishShot();
}

void cQdUnitEffectReelPlayerFire::finishShot() {
    // Needs no range check of its own, since flight() calls this only after finding a row for the
    // same shot number.
    const FireEnd& e = kFireEnds[m_iShotKind];
    if (e.end != END_QUIET) spawnReelEffect(m_iStation, "eff_fb_c", mPos, getDrawView(), uint32_t(m_iMoveLine));
    if (e.end == END_BURST_SOUND) stationSe(m_iStation, e.bank, e.request);
    m_bEnd = true;
    kill();
}

void cQdUnitEffectReelPlayerFire::move() {
    if (cQdUnitSubAreaReel::isStationBlocked(m_iStation)) return;
    if (!m_bEnd) flight(frameDelta());
    // Asked again because flight() may just have ended the shot; a finished shot leaves no further
    // trail.
    if (!m_bEnd)
        spawnReelEffect(m_iStation, "eff_fb_b", {mPos.x, mPos.y, mPos.z + 2.0f, 0.0f}, getDrawView(),
                        uint32_t(m_iMoveLine));
    uEffect::move();
}

// ---- ice ----

cQdUnitEffectReelPlayerIce::cQdUnitEffectReelPlayerIce(int32_t station) : m_iStation(station) { mDrawMode = 33; }

cQdUnitEffectReelPlayerIce::~cQdUnitEffectReelPlayerIce() { releaseNode(); }

void cQdUnitEffectReelPlayerIce::createPropertyList(KxPropertyList* list) { uEffect::createPropertyList(list); }

// The node was built on the sphere, so it goes first. Clearing both pointers lets kill() and the
// destructor each call this.
void cQdUnitEffectReelPlayerIce::releaseNode() {
    delete m_pNode;
    m_pNode = nullptr;
    delete m_pSphere;
    m_pSphere = nullptr;
}

void cQdUnitEffectReelPlayerIce::start() {
    uEffect::start();
    m_iMoveLine = 21 + m_iStation;
    m_iSide = sideOf(m_iStation);
    mPos = {m_vLaunch.x, m_vLaunch.y, m_vLaunch.z, 0.0f};
    m_vVel = {m_iSide == 1 ? 6.0f : -6.0f, -3.0f, 0.0f, 0.0f};
    m_fTargetX = m_iSide == 1 ? 248.0f : -248.0f;
    bindOwnList(this, "eff_ib_a");
    // The sphere and node come whatever the list does: without them the
    // penguin reel could never be hit and the ice chance would wait for ever.
    if (!m_pSphere) m_pSphere = new KxGeomSphere;
    if (m_pSphere && !m_pNode) {
        m_pSphere->mSphere = {{mPos.x, mPos.y, 0.0f}, m_fRadius};
        m_pNode = new sCollision::Node(m_pSphere, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
        if (m_pNode) m_pNode->setUserDataU32(0);
    }
}

// Only records the hit. The burst and the kill wait for the next move(), so the node is not
// deleted while its own contact is being reported.
int32_t cQdUnitEffectReelPlayerIce::onContact(uint32_t kind, sCollision::Node* self, sCollision::Node*, KxHitInfo*,
                                              uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind != 0) return 0;
    if (self) self->setUserDataU32(kHitValue);
    m_bEnd = true;
    return 1;
}

void cQdUnitEffectReelPlayerIce::move() {
    if (cQdUnitSubAreaReel::isStationBlocked(m_iStation)) return;
    const float dt = frameDelta();
    vector3 p = {mPos.x + m_vVel.x * dt, mPos.y + m_vVel.y * dt, mPos.z + m_vVel.z * dt, 0.0f};
    // Reaching the target x stops only the sideways travel; the shot goes on bouncing on the spot
    // until it is hit.
    p.x = m_vVel.x >= 0.0f ? std::fmin(p.x, m_fTargetX) : std::fmax(p.x, m_fTargetX);
    if (p.y <= 0.0f) {
        p.y = 0.0f;
        m_bLanded = true;
    }
    mPos = {p.x, p.y, p.z, 0.0f};
    // With a step of 1 the bounce rises 10, 9, 8 and so on to a peak of 55 and lands 21 moves
    // after it began.
    if (p.y == 0.0f) m_vVel.y = 10.0f;
    else if (m_bLanded) m_vVel.y -= 1.0f;
    const vector3 trail = {mPos.x, mPos.y, mPos.z + 2.0f, 0.0f};
    if (!m_bEnd) {
        spawnReelEffect(m_iStation, "eff_ib_b", trail, getDrawView(), uint32_t(m_iMoveLine));
    } else {
        spawnReelEffect(m_iStation, "eff_ib_c", mPos, getDrawView(), uint32_t(m_iMoveLine));
        kill();
    }
    if (!m_bEnd && m_pNode && m_pSphere) {
        m_pNode->setUserDataU32(0);
        m_pSphere->mSphere = {{mPos.x, mPos.y, 0.0f}, m_fRadius};
        // Each station has its own bit, two apart: station 2 gives 1 << 4, which is 16. A station
        // outside 0-3 gives 0 and no request is made.
        const uint32_t channel = m_iStation >= 0 && m_iStation < 4 ? 1u << (2 * m_iStation) : 0u;
        if (sCollision* c = sCollision::get(); c && channel)
            c->requestContact(m_pNode, channel, this,
                              static_cast<sCollision::ContactFn>(&cQdUnitEffectReelPlayerIce::onContact), 0, 1);
    }
    uEffect::move();
}

void cQdUnitEffectReelPlayerIce::kill() {
    releaseNode();
    uEffect::kill();
}
