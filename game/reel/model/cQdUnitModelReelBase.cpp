/*
 * Drives a model through numbered actions, each a small state machine over motions, and supplies
 * the loading, cue, sound and effect helpers those actions use. Once a frame move() runs the
 * current action, then updateAction() drops the fired cues if the motion changed, then the base
 * class moves. The run routines share m_iActionStep and m_bActionDone, and playMotion() leaves
 * m_bMotionMissing for their waits to read. m_iStation must be set before startCommon(), and
 * startCommon() must run before loadResources(), which may read m_iSide.
 */
#include "game/reel/model/cQdUnitModelReelBase.h"

#include "engine/app/cResource.h"
#include "engine/app/cSystem.h"
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cHvtSysUtility.h"

#include <string>

// The class table decides the parent; a class without a row there falls back to cUnitModelEx.
KxDTI* cQdUnitModelReelBase::getParentDTI() {
    const KxDTI* base = reelModelBaseOf(getDTI());
    return const_cast<KxDTI*>(base ? base : &cUnitModelEx::DTI);
}

void cQdUnitModelReelBase::startCommon() {
    if (m_iStation >= 0 && m_iStation <= 3) m_iEffectLine = 21 + m_iStation;
    // Stations 0 and 2 are side 0; every other value, even one out of range, is side 1.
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
    // Step and done flag are reset before the routine runs, because the run routines start their
    // motion only at step 0.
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

// Only a change of motion number clears the cues here. An action that replays the same motion gets
// fresh cues from setAction() instead.
void cQdUnitModelReelBase::updateAction() {
    const int32_t no = int32_t(motionNo());
    if (no != m_iLastMotionNo) {
        clearCues();
        m_iLastMotionNo = no;
    }
}

void cQdUnitModelReelBase::move() {
    // Returning before the base move as well holds the whole model, not just its action.
    if (stationBlocked()) return;
    moveBeforeAction();
    if (m_iActionKind != kNoAction) {
        // An action that finished during one frame keeps its kind until the next move(), while
        // m_bActionDone stays true after it goes idle.
        if (m_bActionDone) {
            m_iActionKind = kNoAction;
        } else if (honoursSkip() && stationSkipLocked()) {
            // The hook runs first, so it still sees the kind and step of the action being cut
            // short.
            onSkip();
            show(false);
            m_bActionDone = true;
            m_iActionKind = kNoAction;
        }
    }
    // Tested again because the block above may just have made the model idle.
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
    // Waiting for frame 40 of a motion that ends at 30 is released by isEnd(), since mFrame would
    // not get there.
    return m_bMotionMissing || m.mFrame >= f || m.isEnd();
}

namespace {
// The caller receives a reference it must release. A resource of the wrong type is released here
// and reported as null, just like a failed load.
template <class T>
T* loadReelResource(const char* path) {
    cResource* r = cHvtSysUtility::loadResource(path, &T::DTI);
    T* t = kxCast<T>(r);
    if (r && !t) r->release();
    return t;
}
} // namespace

bool cQdUnitModelReelBase::loadResources(const char* model, const char* list0, const char* list1,
                                         const char* setting, bool goOn) {
    // The two rules differ for a station outside 0 to 3: startCommon() gives it side 1, hence
    // right, while goOn treats it as left.
    const bool right = goOn ? (m_iStation == 1 || m_iStation == 3) : m_iSide == 1;
    // A null model path counts as missing, as does a null setting below, whereas a null list is
    // simply skipped. Whatever was bound before an early return stays bound.
    if (rModel* m = model ? loadReelResource<rModel>(model) : nullptr) {
        setModel(m);
        m->release();
    } else if (!goOn) {
        return false;
    }
    const char* lists[2] = {list0, list1};
    for (uint32_t slot = 0; slot < 2; ++slot) {
        if (!lists[slot]) continue;
        std::string path = lists[slot];
        const size_t n = path.size();
        // Only the last letter changes: "x_l" becomes "x_r". A path without that ending serves
        // both sides unchanged.
        if (right && n > 2 && path[n - 2] == '_' && path[n - 1] == 'l') path[n - 1] = 'r';
        if (rMotionList* l = loadReelResource<rMotionList>(path.c_str())) {
            setMotionList(l, slot);
            l->release();
        } else if (!goOn) {
            return false;
        }
    }
    if (cResSeqSetting* q = setting ? loadReelResource<cResSeqSetting>(setting) : nullptr) {
        setSeqSetting(q);
        q->release();
    } else if (!goOn) {
        return false;
    }
    return true;
}

// Done is reported when the second motion starts, not when it ends. The end of the first is tested
// from the next run on, never in the run that started it.
void cQdUnitModelReelBase::runFollowUp(uint32_t first, float interFirst, uint32_t then, float interThen) {
    if (m_iActionStep == 0) {
        playMotion(first, interFirst, 0.0f, 1.0f, 0);
        show(true);
        m_iActionStep = 1;
    } else if (m_iActionStep == 1 && motionEnded()) {
        playMotion(then, interThen, 0.0f, 1.0f, 0);
        m_iActionStep = 2;
        m_bActionDone = true;
    }
}

void cQdUnitModelReelBase::runImmediate(uint32_t no, float inter) {
    // Later calls must not restart the motion; only a step reset, as in setAction(), arms it
    // again.
    if (m_iActionStep != 0) return;
    playMotion(no, inter, 0.0f, 1.0f, 0);
    show(true);
    m_iActionStep = 1;
    m_bActionDone = true;
}

void cQdUnitModelReelBase::runFrameEnd(uint32_t no, float inter, float endFrame) {
    if (m_iActionStep == 0) {
        playMotion(no, inter, 0.0f, 1.0f, 0);
        show(true);
        m_iActionStep = 1;
    } else if (m_iActionStep == 1 && frameReached(endFrame)) {
        // Hiding comes with the done report, so a caller that sees done finds the model already
        // out of view.
        show(false);
        m_iActionStep = 2;
        m_bActionDone = true;
    }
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
        // Step 2 makes further calls do nothing, and runOnceEnded() recognises the end by this
        // change from 1 to 2.
        m_iActionStep = 2;
        m_bActionDone = true;
        break;
    default: break;
    }
}

bool cQdUnitModelReelBase::cueDue(uint32_t index, float frame) {
    // Testing for "not yet reached" rather than equality keeps a cue from being lost when frames
    // are jumped: a cue at 10 still fires if the frame goes from 9.5 to 11. Indexes from kCueFlags
    // up never fire.
    if (index >= kCueFlags || m_bCue[index] || motionFrame() < frame) return false;
    m_bCue[index] = true;
    return true;
}

vector3 cQdUnitModelReelBase::jointPosition(int32_t joint) const {
    // A joint the model lacks: the model's own place stands in for it.
    const Joint* j = joint >= 0 ? getJointByNo(uint32_t(joint)) : nullptr;
    if (!j) return {mPos.x, mPos.y, mPos.z, 0.0f};
    // Row 3 of the world matrix holds the translation.
    return {j->WorldMat.m[3][0], j->WorldMat.m[3][1], j->WorldMat.m[3][2], 0.0f};
}

bool cQdUnitModelReelBase::adoptEffect(cUnit* unit) {
    cQdUnitSubAreaBase* sub = stationSubArea();
    return sub && unit && sub->addOwnedUnit(unit, uint32_t(m_iEffectLine));
}

void cQdUnitModelReelBase::cueSound(uint32_t bank, int32_t request) {
    // Without a sound unit, or with a station outside 0 to 3, the request is dropped silently.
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
    // A refused effect still belongs to this function, so it is deleted and the caller gets null.
    if (!adoptEffect(fx)) {
        delete fx;
        return nullptr;
    }
    return fx;
}

// An owned effect may have ended on its own and been deleted by the unit
// manager: its pointer is compared with the manager's lines, never
// followed, before it is killed. Without a manager the holder's word is taken.
float cQdUnitModelReelBase::mainFrameDelta() {
    const sMain* m = IMain();
    return m ? m->mDeltaTime : 1.0f;
}

bool cQdUnitModelReelBase::isOnLine(const cUnit* u) {
    if (!u) return false;
    sUnit* m = IUnit();
    if (!m) return true;
    // The lock is held for the whole walk, as the chains are followed from unit to unit.
    cSystemLock lock(m);
    for (uint32_t i = 0; i < m->getLineCount(); ++i) {
        const sUnit::MoveLine* line = m->getMoveLine(i);
        for (const cUnit* v = line ? line->getFirst() : nullptr; v; v = v->getNextUnit())
            if (v == u) return true;
    }
    return false;
}

void cQdUnitModelReelBase::killOwned(cUnit*& unit) {
    cUnit* u = unit;
    // The field is emptied before the kill, so it is null even when the unit has already gone.
    unit = nullptr;
    if (u && isOnLine(u)) u->kill();
}

uEffect* cQdUnitModelReelBase::placeEffect(const char* list, int32_t joint, bool ground, float dx) {
    uEffect* fx = cHvtSysUtility::newEffect(effectPath(list).c_str(), getDrawView());
    if (!fx) return nullptr;
    const vector3 at = jointPosition(joint);
    // With a joint at (2, 5, 1), dx 0.5 and ground set, the effect lands at (2.5, 0, 1).
    fx->mPos = {at.x + dx, ground ? 0.0f : at.y, at.z, 0.0f};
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
    // The offset is added along the world axes; the joint's rotation does not turn it.
    fx->mPos = {at.x + offset.x, at.y + offset.y, at.z + offset.z, 0.0f};
    if (!adoptEffect(fx)) {
        delete fx;
        return nullptr;
    }
    return fx;
}
