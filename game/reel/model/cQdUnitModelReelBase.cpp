#include "game/reel/model/cQdUnitModelReelBase.h"

#include "engine/effect/unit/uEffect.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cHvtSysUtility.h"

#include <string>

KxDTI* cQdUnitModelReelBase::getParentDTI() {
    const KxDTI* base = reelModelBaseOf(getDTI());
    return const_cast<KxDTI*>(base ? base : &cUnitModelEx::DTI);
}

void cQdUnitModelReelBase::startCommon() {
    if (m_iStation >= 0 && m_iStation <= 3) m_iEffectLine = 21 + m_iStation;
    m_iSide = m_iStation == 0 || m_iStation == 2 ? 0 : 1;
    show(false);
}

cQdUnitSubAreaBase* cQdUnitModelReelBase::stationSubArea() const {
    return cQdUnitSubAreaReel::stationSubArea(m_iStation);
}

bool cQdUnitModelReelBase::stationBlocked() const { return cQdUnitSubAreaReel::isStationBlocked(m_iStation); }

bool cQdUnitModelReelBase::stationSkipLocked() const {
    const auto* reel = kxCast<cQdUnitSubAreaReel>(stationSubArea());
    return reel && reel->m_bSkipLocked;
}

void cQdUnitModelReelBase::setAction(int32_t kind) {
    m_iActionKind = kind;
    m_iActionStep = 0;
    m_bActionDone = false;
    clearCues();
    // A kind without a routine would never report done and wedge its
    // caller's wait: it is done at once and does nothing.
    if (!hasAction(kind)) {
        m_bActionDone = true;
        return;
    }
    runAction();
    updateAction();
}

void cQdUnitModelReelBase::clearCues() {
    for (bool& b : m_bCue) b = false;
}

void cQdUnitModelReelBase::updateAction() {
    const int32_t no = int32_t(motionNo());
    if (no != m_iLastMotionNo) {
        clearCues();
        m_iLastMotionNo = no;
    }
}

void cQdUnitModelReelBase::move() {
    if (stationBlocked()) return;
    moveBeforeAction();
    if (m_iActionKind != kNoAction) {
        if (m_bActionDone) {
            m_iActionKind = kNoAction;
        } else if (honoursSkip() && stationSkipLocked()) {
            onSkip();
            show(false);
            m_bActionDone = true;
            m_iActionKind = kNoAction;
        }
    }
    if (m_iActionKind != kNoAction) runAction();
    moveAfterAction();
    if (m_iActionKind != kNoAction) updateAction();
    cUnitModelEx::move();
}

bool cQdUnitModelReelBase::playMotion(uint32_t motionNo, float interFrames, float startFrame, float speed,
                                      uint32_t attr) {
    m_bMotionMissing = !cUnitModelEx::playMotion(motionNo, interFrames, startFrame, speed, attr);
    return !m_bMotionMissing;
}

// A wait on a motion that cannot play would never end and wedge the round:
// it ends at once.
bool cQdUnitModelReelBase::motionEnded() { return m_bMotionMissing || getMotion(0).isEnd(); }

bool cQdUnitModelReelBase::frameReached(float f) {
    const Motion& m = getMotion(0);
    return m_bMotionMissing || m.mFrame >= f || m.isEnd();
}

void cQdUnitModelReelBase::runMotionOnce(uint32_t no, bool hold, float interFrames) {
    switch (m_iActionStep) {
    case 0:
        playMotion(no, interFrames, 0.0f, 1.0f, 0);
        show(true);
        m_iActionStep = 1;
        break;
    case 1:
        if (!motionEnded()) break;
        if (!hold) show(false);
        m_iActionStep = 2;
        m_bActionDone = true;
        break;
    default: break;
    }
}

bool cQdUnitModelReelBase::cueDue(uint32_t index, float frame) {
    if (index >= kCueFlags || m_bCue[index] || motionFrame() < frame) return false;
    m_bCue[index] = true;
    return true;
}

vector3 cQdUnitModelReelBase::jointPosition(int32_t joint) const {
    // A joint the model lacks: the model's own place stands in for it.
    const Joint* j = joint >= 0 ? getJointByNo(uint32_t(joint)) : nullptr;
    if (!j) return {mPos.x, mPos.y, mPos.z, 0.0f};
    return {j->WorldMat.m[3][0], j->WorldMat.m[3][1], j->WorldMat.m[3][2], 0.0f};
}

bool cQdUnitModelReelBase::adoptEffect(cUnit* unit) {
    cQdUnitSubAreaBase* sub = stationSubArea();
    return sub && unit && sub->addOwnedUnit(unit, uint32_t(m_iEffectLine));
}

void cQdUnitModelReelBase::cueSound(uint32_t bank, int32_t request) {
    if (cQdUnitSound* snd = nQdMainArea::sound(); snd && m_iStation >= 0 && m_iStation < 4)
        snd->playStationSe(uint32_t(m_iStation), bank, request);
}

namespace {
std::string effectPath(const char* list) { return std::string("QD/cmn/eff/efl/") + list; }
} // namespace

uEffect* cQdUnitModelReelBase::spawnEffect(const char* list, int32_t parentJoint) {
    // An effect that cannot be had is skipped: the cue is spent all the same.
    uEffect* fx = cHvtSysUtility::newEffect(effectPath(list).c_str(), getDrawView());
    if (!fx) return nullptr;
    fx->placeOnParent({0.0f, 0.0f, 0.0f, 1.0f}, this, parentJoint, {0.0f, 0.0f, 0.0f, 0.0f}, 0);
    if (!adoptEffect(fx)) {
        delete fx;
        return nullptr;
    }
    return fx;
}

uEffect* cQdUnitModelReelBase::spawnEffectAtJoint(const char* list, int32_t joint, const vector3& offset) {
    uEffect* fx = cHvtSysUtility::newEffect(effectPath(list).c_str(), getDrawView());
    if (!fx) return nullptr;
    const vector3 at = jointPosition(joint);
    fx->mPos = {at.x + offset.x, at.y + offset.y, at.z + offset.z, 0.0f};
    if (!adoptEffect(fx)) {
        delete fx;
        return nullptr;
    }
    return fx;
}
