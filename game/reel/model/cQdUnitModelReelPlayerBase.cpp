/*
 * Builds the player for a station, loads its forms and runs it frame by frame. newReelPlayer picks
 * the class, start loads that character's resources through startWith, and move then clears
 * finished actions, picks rests, spins the propeller and runs the action script before the base
 * moves the model. The setForm methods swap model, parts setting and mask through applyForm, and
 * they keep the propeller joint and the star effect in step with the form. The form arrays hold
 * references until kill or the destructor gives them back, whereas m_Effects only points at units
 * owned elsewhere.
 */
#include "game/reel/model/cQdUnitModelReelPlayerBase.h"

#include "engine/app/cResource.h"
#include "engine/collision/KxRandom.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "game/shell/cHvtSysUtility.h"

#include <cmath>

// The records name the model unit as their base, as every reel model's do.
KX_IMPLEMENT_CLASS(cQdUnitModelReelPlayerBase, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelRenzil, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelPelkwit, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelBrem, cUnitModelEx)

namespace {

using P = cQdUnitModelReelPlayerBase;

// The first two groups follow the order of Form: basic, star, small, propeller, penguin. The third
// is indexed by motion list slot.
const P::Resources kRenzil = {
    {"QD/cmn/mod/play/renzil/bs/QD", "QD/cmn/mod/play/renzil/st/QD", "QD/cmn/mod/play/renzil/sm/SRB",
     "QD/cmn/mod/play/renzil/pr/PLRB", "QD/cmn/mod/play/renzil/pn/PRB"},
    {"QD/cmn/mod/play/renzil/bs/bs_renzil", "QD/cmn/mod/play/renzil/st/bs_renzil",
     "QD/cmn/mod/play/renzil/sm/sm_renzil", "QD/cmn/mod/play/renzil/pr/pr_renzil",
     "QD/cmn/mod/play/renzil/pn/pn_renzil"},
    {"QD/reel/mot/play/renzil/reel_renzil", "QD/fever/mot/play/renzil/bs/fvr_bs_renzil",
     "QD/fever/mot/play/renzil/sm/fvr_sm_renzil"},
};
// The star entry names the basic model again and differs only in its setting. Each slot is
// released separately, so the shared model has to be loaded once for each slot, as startWith does.
const P::Resources kBrem = {
    {"QD/cmn/mod/play/brem/bs/WB", "QD/cmn/mod/play/brem/bs/WB", "QD/cmn/mod/play/brem/sm/SWB",
     "QD/cmn/mod/play/brem/pr/PLWB", "QD/cmn/mod/play/brem/pn/PWB"},
    {"QD/cmn/mod/play/brem/bs/bs_brem", "QD/cmn/mod/play/brem/st/bs_brem", "QD/cmn/mod/play/brem/sm/sm_brem",
     "QD/cmn/mod/play/brem/pr/pr_brem", "QD/cmn/mod/play/brem/pn/pn_brem"},
    {"QD/reel/mot/play/brem/reel_brem", "QD/fever/mot/play/brem/bs/fvr_bs_brem",
     "QD/fever/mot/play/brem/sm/fvr_sm_brem"},
};
const P::Resources kPelkBlue = {
    {"QD/cmn/mod/play/pelk_b/bs/TBB", "QD/cmn/mod/play/pelk_b/st/TBB", "QD/cmn/mod/play/pelk_b/sm/STB",
     "QD/cmn/mod/play/pelk_b/pr/PRTB", "QD/cmn/mod/play/pelk_b/pn/PTB"},
    {"QD/cmn/mod/play/pelk_b/bs/bs_pelk_b", "QD/cmn/mod/play/pelk_b/st/bs_pelk_b",
     "QD/cmn/mod/play/pelk_b/sm/sm_pelk_b", "QD/cmn/mod/play/pelk_b/pr/pr_pelk_b",
     "QD/cmn/mod/play/pelk_b/pn/pn_pelk_b"},
    {"QD/reel/mot/play/pelk/reel_pelk", "QD/fever/mot/play/pelk/bs/fvr_bs_pelk",
     "QD/fever/mot/play/pelk/sm/fvr_sm_pelk"},
};
// Only models and settings differ from the blue set; the motion lists are the same.
const P::Resources kPelkYellow = {
    {"QD/cmn/mod/play/pelk_y/bs/TBY", "QD/cmn/mod/play/pelk_y/st/TBY", "QD/cmn/mod/play/pelk_y/sm/STY",
     "QD/cmn/mod/play/pelk_y/pr/PRTY", "QD/cmn/mod/play/pelk_y/pn/PTY"},
    {"QD/cmn/mod/play/pelk_y/bs/bs_pelk_y", "QD/cmn/mod/play/pelk_y/st/bs_pelk_y",
     "QD/cmn/mod/play/pelk_y/sm/sm_pelk_y", "QD/cmn/mod/play/pelk_y/pr/pr_pelk_y",
     "QD/cmn/mod/play/pelk_y/pn/pn_pelk_y"},
    {"QD/reel/mot/play/pelk/reel_pelk", "QD/fever/mot/play/pelk/bs/fvr_bs_pelk",
     "QD/fever/mot/play/pelk/sm/fvr_sm_pelk"},
};

// A resource of another type is released here and null is returned, so the caller has a reference
// to give back only when the result is not null.
template <class T>
T* loadAs(const char* path) {
    cResource* r = cHvtSysUtility::loadResource(path, &T::DTI);
    T* t = kxCast<T>(r);
    if (r && !t) r->release();
    return t;
}

// Stations 0 to 3 give 4, 8, 0x10 and 0x20; any other station gives 0x200.
uint32_t stationView(int32_t station) {
    return station >= 0 && station <= 3 ? (0x40000u << station) >> 16 : 0x2000000u >> 16;
}

} // namespace

// The station matters only for Pelkwit, where 3 is yellow and any other number blue. A record that
// is neither Brem nor Pelkwit gets the Renzil set.
const P::Resources& cQdUnitModelReelPlayerBase::resourcesOf(const KxDTI* character, int32_t station) {
    if (character == &cQdUnitModelReelBrem::DTI) return kBrem;
    if (character == &cQdUnitModelReelPelkwit::DTI) return station == 3 ? kPelkYellow : kPelkBlue;
    return kRenzil;
}

cQdUnitModelReelPlayerBase::cQdUnitModelReelPlayerBase(int32_t station) {
    m_iStation = station;
    m_iEffectLine = station >= 0 && station <= 3 ? 21 + station : 21;
    // The first move plays kind 0: the player rests from its second move on.
    m_iActionKind = 0;
    m_iActionStep = 0;
    m_bActionDone = false;
    m_iLastMotionNo = 0;
    m_Effects.setCapacity(8);
}

// May run after kill has done the same work: releaseForms leaves null pointers, so a second pass
// releases nothing twice. Emptying the list does not kill the units in it.
cQdUnitModelReelPlayerBase::~cQdUnitModelReelPlayerBase() {
    releaseForms();
    killHeld();
    m_Effects.setLength(0);
}

// Stations 1 and 3 fall to the default, and so does any number out of range.
cQdUnitModelReelPlayerBase* newReelPlayer(int32_t station) {
    switch (station) {
    case 0: return new cQdUnitModelReelRenzil(station);
    case 2: return new cQdUnitModelReelBrem(station);
    default: return new cQdUnitModelReelPelkwit(station);
    }
}

// ---- start ----

void cQdUnitModelReelRenzil::start() { startWith(resourcesOf(&DTI, m_iStation)); }
// The bodies match but cannot be merged into the base: DTI names the record of the class the
// method belongs to, and resourcesOf chooses by it.
void cQdUnitModelReelPelkwit::start() { startWith(resourcesOf(&DTI, m_iStation)); }
void cQdUnitModelReelBrem::start() { startWith(resourcesOf(&DTI, m_iStation)); }

// An early return leaves the later slots null and motion 0 unstarted; what was loaded before it
// stays in the arrays for releaseForms.
void cQdUnitModelReelPlayerBase::startWith(const Resources& r) {
    m_pFormModel[FORM_BASIC] = loadAs<rModel>(r.model[FORM_BASIC]);
    if (!m_pFormModel[FORM_BASIC]) return;
    setModel(m_pFormModel[FORM_BASIC]);
    for (uint32_t f = FORM_STAR; f < FORM_COUNT; ++f)
        if (!(m_pFormModel[f] = loadAs<rModel>(r.model[f]))) return;
    for (uint32_t slot = 0; slot < 3; ++slot) {
        rMotionList* list = loadAs<rMotionList>(r.motionList[slot]);
        if (!list) return;
        setMotionList(list, slot);
        // No pointer to the list is kept here, so the loader's reference is given back at once.
        // Models and settings keep theirs, because later form changes need them.
        list->release();
    }
    if (!(m_pFormSeqSetting[FORM_BASIC] = loadAs<cResSeqSetting>(r.setting[FORM_BASIC]))) return;
    setSeqSetting(m_pFormSeqSetting[FORM_BASIC]);
    for (uint32_t f = FORM_STAR; f < FORM_COUNT; ++f)
        if (!(m_pFormSeqSetting[f] = loadAs<cResSeqSetting>(r.setting[f]))) return;
    // Adds the basic bits to the mask and clears the matching value bits, leaving other mask bits
    // alone; applyForm, in contrast, replaces the whole mask word.
    mSeqMask[0] |= kMaskBasic;
    mSeqValue[0] &= ~kMaskBasic;
    playMotion(0, 10.0f, 0.0f, 1.0f, 0);
}

// ---- the frame ----

void cQdUnitModelReelPlayerBase::move() {
    // Runs from the end so that a removal does not shift an element still to be visited. It comes
    // before the blocked check, so ended effects leave the list even while the station stands
    // still.
    for (uint32_t i = m_Effects.mLength; i-- > 0;) {
        auto* u = static_cast<cUnit*>(m_Effects.getElement(i));
        const uint32_t be = u ? u->getBeFlag() : 0;
        if (be != BE_NEW && be != BE_ACTIVE) m_Effects.removeAt(i);
    }
    if (stationBlocked()) return;
    if (m_iActionKind != kNoAction) {
        // The kind is cleared one move after the script set the flag, and idleCycle can take over
        // in this same move.
        if (m_bActionDone) {
            m_iActionKind = kNoAction;
        } else if (stationSkipLocked()) {
            for (uint32_t i = 0; i < m_Effects.mLength; ++i)
                if (auto* u = static_cast<cUnit*>(m_Effects.getElement(i))) u->kill();
            m_Effects.setLength(0);
            killOwned(m_pHoldEffect);
            playMotion(2, 0.0f, 0.0f, 1.0f, 0);
            m_bActionDone = true;
            m_iActionKind = kNoAction;
        }
    }
    if (m_iActionKind == kNoAction) idleCycle();
    if (m_pPropellerJoint) spinPropeller();
    runAction();
    updateAction();
    cUnitModelEx::move();
}

float cQdUnitModelReelPlayerBase::nextIdleRandom() { return gRandom.nextFloat(); }

// Rests stay in the group of the motion that ended, 0 with 122 and 123 or 2 with 124 and 125,
// until an action plays something else. Motion 256 leads into the second group.
void cQdUnitModelReelPlayerBase::idleCycle() {
    if (m_bMotionMissing || !getMotion(0).isEnd()) return;
    const uint32_t ended = motionNo();
    uint32_t a, b, c;
    if (ended == 0 || ended == 122 || ended == 123) a = 0, b = 122, c = 123;
    else if (ended == 2 || ended == 124 || ended == 125 || ended == 256) a = 2, b = 124, c = 125;
    else return;   // any other motion holds its last frame
    // Drawn only when a rest has ended, so the game's generator is not advanced on each move. The
    // main rest gets 0.6 and the others 0.2 each: 0.7 after motion 2 picks 124.
    const float r = nextIdleRandom();
    playMotion(r <= 0.6f ? a : r <= 0.8f ? b : c, 10.0f, 0.0f, 1.0f, 0);
}

// Replaces only the y angle and keeps the joint's other two.
void cQdUnitModelReelPlayerBase::spinPropeller() {
    vector3 e = m_pPropellerJoint->mQuat.toEuler(2);
    m_fPropellerAngle += m_fPropellerSpeed * mDeltaTime;
    // One subtraction is enough while a step stays below 360 degrees. At speed 11 and a delta of
    // 1, 355 becomes 366 and wraps to 6.
    if (m_fPropellerAngle >= 360.0f) m_fPropellerAngle -= 360.0f;
    const float rad = m_fPropellerAngle * 0.017453292f;
    // Stations 1 and 3 turn the opposite way to the others.
    e.y = m_iStation == 1 || m_iStation == 3 ? rad : -rad;
    quaternion q;
    q.setEuler(e, 2);
    m_pPropellerJoint->setQuat(q);
}

void cQdUnitModelReelPlayerBase::track(cUnit* unit) {
    // Grows by 16 when full, so the first growth goes from 8 to 24.
    if (m_Effects.mLength >= m_Effects.mCapacity) m_Effects.setCapacity(m_Effects.mCapacity + 16);
    m_Effects.add(unit);
}

// ---- forms ----

void cQdUnitModelReelPlayerBase::applyForm(uint32_t form, uint32_t mask, uint32_t drawAttr) {
    mSeqMask[0] = mask;
    mSeqValue[0] &= ~mask;
    // Basic and powered share one model, so it is unset first and bound anew even when the pointer
    // is the same. The arrays keep their own references meanwhile.
    setModel(nullptr);
    setSeqSetting(nullptr);
    setModel(m_pFormModel[form]);
    setSeqSetting(m_pFormSeqSetting[form]);
    m_uDrawAttr = drawAttr;
}

void cQdUnitModelReelPlayerBase::setFormBasic() {
    // Cleared before the model is bound, since binding frees the joints it points into; a null
    // joint also stops the spin in move.
    m_pPropellerJoint = nullptr;
    applyForm(FORM_BASIC, kMaskBasic, 1);
    killHeldStar();
}

void cQdUnitModelReelPlayerBase::setFormPowered() {
    m_pPropellerJoint = nullptr;
    // The same model and setting as basic; only the mask tells the two forms apart.
    applyForm(FORM_BASIC, kMaskPowered, 1);
    killHeldStar();
}

void cQdUnitModelReelPlayerBase::setFormSmall() {
    m_pPropellerJoint = nullptr;
    applyForm(FORM_SMALL, kMaskBasic, 1);
    killHeldStar();
}

void cQdUnitModelReelPlayerBase::setFormPenguin() {
    m_pPropellerJoint = nullptr;
    applyForm(FORM_PENGUIN, kMaskPenguin, 1);
    killHeldStar();
}

void cQdUnitModelReelPlayerBase::setFormPropeller() {
    applyForm(FORM_PROPELLER, kMaskPowered, 1);
    // Binding the model renews its joints: a joint kept from before would
    // point into the freed array, so it is taken again (the angle stays).
    m_pPropellerJoint = getJointByNo(3);
    // Set after each binding, because the renewed joints do not carry the attribute over.
    if (m_pPropellerJoint) m_pPropellerJoint->mAttr |= Joint::ATTR_NO_CROSSFADE;
    killHeldStar();
}

void cQdUnitModelReelPlayerBase::setFormStar() {
    m_pPropellerJoint = nullptr;
    applyForm(FORM_STAR, kMaskBasic, kDrawStar);
    // Setting the star form again while its effect is held applies the form but starts no second
    // effect.
    if (m_pStarEffect) return;
    uEffect* fx = cHvtSysUtility::newEffect("QD/cmn/eff/efl/eff_star", stationView(m_iStation));
    if (!fx) return;
    fx->placeOnParent({0.0f, 0.0f, 0.0f, 1.0f}, this, -1, {0.0f, 0.0f, 0.0f, 0.0f}, 0);
    // An effect that was not adopted still belongs to this method and is deleted here; an adopted
    // one is only ever killed through killOwned. The form stays on in either case.
    if (!adoptEffect(fx)) {
        delete fx;
        return;
    }
    m_pStarEffect = fx;
}

// The star and held effects may have ended by themselves and been deleted:
// killed only while still on a line.
void cQdUnitModelReelPlayerBase::killHeldStar() { killOwned(m_pStarEffect); }

// ---- kill ----

void cQdUnitModelReelPlayerBase::releaseForms() {
    for (rModel*& m : m_pFormModel) {
        if (m) m->release();
        m = nullptr;
    }
    for (cResSeqSetting*& s : m_pFormSeqSetting) {
        if (s) s->release();
        s = nullptr;
    }
}

// Ends only the two held effects; the units in m_Effects are left alone.
void cQdUnitModelReelPlayerBase::killHeld() {
    killOwned(m_pHoldEffect);
    killHeldStar();
}

void cQdUnitModelReelPlayerBase::kill() {
    releaseForms();
    killHeld();
    cUnit::kill();
}
