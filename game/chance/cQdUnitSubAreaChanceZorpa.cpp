/*
 * Runs a chance game on one station: a wheel of six fruits turns, and a button press or a timeout
 * sends out a companion's tongue to take the selected one. The sub-area walks through states,
 * giving the manager one command at a time and waiting until it is idle; the manager passes
 * actions to the wheel, the companion and the character. Contacts requested in move set flags,
 * which moveAfter turns into a selected slot and a held target. An eaten fruit leaves a losing
 * mark in its slot, and a miss ends the game. Phase 6 fixes the result and phase 7 pays it.
 */
#include "game/chance/cQdUnitSubAreaChanceZorpa.h"

#include "engine/app/rScheduler.h"
#include "engine/app/uScheduler.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/gui/rGUI.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/chance/cQdUnitChanceGui.h"
#include "game/hardware/QdBackupImage.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitMainBgManager.h"
#include "game/testmenu/QdTestMenuStats.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_CLASS(cQdUnitChanceZorpaModelTarget, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceZorpaModelRoulette, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceZorpaModelZorpa, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceZorpaModelPlayer, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceZorpaModelStand, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceZorpaLight, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitChanceZorpaGuiInformation, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceZorpaGuiMiss, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceZorpaManager, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitSubAreaChanceZorpa, cQdUnitSubAreaBase)

namespace zorpaimpl {

constexpr float kFrames = 20.0f;   // a motion's length when the pack lacks it
// Bit in a collision node's user value that says a contact reached it. It is set with OR and
// cleared with the complement, so the other bits of the value survive.
constexpr uint32_t kTouched = 0x20;

// Each station gets its own collision channel, two bits apart: station 0 gives 1, station 2 gives
// 1 << 4 = 16. A station outside 0 to 3 gives 0, and the callers then skip their collision work.
uint32_t channel(int32_t s) { return s >= 0 && s < 4 ? 1u << (2 * s) : 0u; }
// Stations 0 and 2 use the left-hand layout at negative x; any other number counts as right.
// Offsets, motion packs and distances are mirrored on this.
bool left(int32_t s) { return s == 0 || s == 2; }

// Takes the translation row of the joint's matrix. When the model isn't loaded or lacks the joint,
// the unit's own world matrix is used instead, so callers still get a point; found tells the two
// cases apart.
vector4 jointAt(uModel* m, int32_t no, bool* found = nullptr) {
    const bool has = m && m->mpModel && m->mJointNum > 0 && m->getJointByNo(uint32_t(no));
    if (found) *found = has;
    const matrix44& w = has ? m->getJointMatrix(no) : m->mWorldMatrix;
    return {w.m[3][0], w.m[3][1], w.m[3][2], 0.0f};
}

// Returns the unit once the sub-area has listed it, or deletes it and returns null when there is
// no owner or the list refuses it. A kept result is therefore null or a listed unit, to be ended
// by kill. The owned variant serves effects and the medal display, whose pointers aren't kept.
template <class T>
T* add(cQdUnitSubAreaBase* owner, T* unit, uint32_t line, bool owned = false) {
    if (unit && owner && (owned ? owner->addOwnedUnit(unit, line) : owner->addUnit(unit, line))) return unit;
    delete unit;
    return nullptr;
}

void fx(int32_t station, const char* list, float x, float y, float z) {
    if (uEffect* e = cHvtSysUtility::newEffect(list, stationBitMask(station))) {
        // The position is written before add, because add deletes a refused effect and e must not
        // be touched afterwards.
        e->mPos = {x, y, z, 0.0f};
        add(nQdParty::stationSubArea(station), e, 14, true);
    }
}

} // namespace zorpaimpl

// ---- the target ----

cQdUnitChanceZorpaModelTarget::cQdUnitChanceZorpaModelTarget(int32_t station, int32_t kind)
    : mStation(station), mKind(kind) {
    setDrawView(stationBitMask(station));
    mDrawMode = 0x21;
}

cQdUnitChanceZorpaModelTarget::~cQdUnitChanceZorpaModelTarget() {
    // The node was built over the sphere's pointer, so it goes before the sphere.
    delete mpNode;
    delete mpSphere;
}

// Kind 0 is the losing mark, which has its own model and no motion pack; kinds 1 and 2 share the
// fruit model and differ in one part, 17 or 16. All parts are hidden first so that only the chosen
// ones show. The piece stays invisible until a state shows it.
void cQdUnitChanceZorpaModelTarget::start() {
    const bool fruit = mKind != 0;
    cHvtSysUtility::loadModelResources(this, fruit ? "QD/mini/c_game04/mod/obj/fluit/fluit"
                                                   : "QD/mini/c_game04/mod/obj/draxo_mark/draxo_mark",
                                       fruit ? "QD/mini/c_game04/mot/obj/fluit/fluit" : nullptr, nullptr);
    if (fruit) {
        setAllParts(0);
        setPartsDisp(true, mKind == 2 ? 16 : 17);
        setPartsDisp(true, 18);
        setPartsDisp(true, 19);
    }
    mLightGroup = fruit ? 0x800 : 1;
    chanceShow(this, false);
    mpSphere = new KxGeomSphere;
    mpNode = new sCollision::Node(mpSphere, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    if (mpNode) mpNode->setUserDataPtr(this);
    cUnitModelEx::start();
}

// Only the pair event counts. It leaves a flag and the separation for the wheel's moveAfter, which
// compares separations when two pieces were hit in one frame.
int32_t cQdUnitChanceZorpaModelTarget::onContact(uint32_t kind, sCollision::Node*, sCollision::Node*, KxHitInfo* hit,
                                                 uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind != sCollision::CONTACT_PAIR) return 0;
    mHitFlag = 1;
    mSeparation = hit ? hit->mSeparation : 0.0f;
    if (mpNode) mpNode->setUserDataU32(mpNode->mUserValue | zorpaimpl::kTouched);
    return 1;
}

// Carries out a requested state, then places the piece and asks for contacts. State 0 hides it, 1
// stands it at height 4, 2 lowers it to 0, 3 lifts the selected piece to 16, 4 is a fruit held by
// the tongue, 5 plays the mark's miss and 6 brings the mark into an eaten slot.
void cQdUnitChanceZorpaModelTarget::move() {
    if (mPaused || mStopped) return;
    mDelta = mDeltaTime;
    mMotion.advance(mDelta);
    if (mState.pending) {
        const bool fruit = mKind != 0;
        const auto motion = [&](int32_t no) {
            if (fruit) mMotion.play(this, no, zorpaimpl::kFrames);
        };
        switch (mState.value) {
        case 0: motion(0); chanceShow(this, false); mState.pending = 0; break;
        case 1: motion(1); mScaleValue = {1, 1, 1, 0}; chanceShow(this, true); mHeight = 4.0f; mState.pending = 0; break;
        case 2: motion(0); mScaleValue = {1, 1, 1, 0}; chanceShow(this, true); mHeight = 0.0f; mState.pending = 0; break;
        case 3: motion(0); mScaleValue = {1, 1, 1, 0}; chanceShow(this, true); mHeight = 16.0f; mState.pending = 0; break;
        case 4: motion(0); chanceShow(this, true); mHeight = 0.0f; mState.pending = 0; break;
        case 5:
            // The only state that lasts over several frames: the first pass hides the mark and
            // starts the effect and the miss picture, later passes wait until that picture has
            // neither a request nor a running animation. If the picture couldn't be added, the
            // state ends on the next pass.
            if (mState.step == 0) {
                motion(0);
                chanceShow(this, false);
                mHeight = 0.0f;
                mPosition.z = 160.0f;
                zorpaimpl::fx(mStation, "QD/cmn/eff/efl/eff_kg_drx_a", mPosition.x, mPosition.y, 160.0f);
                auto* g = new cQdUnitChanceZorpaGuiMiss(mStation, vector3{mPosition.x, mPosition.y, 160.0f, 0.0f});
                mpMiss = zorpaimpl::add(nQdParty::stationSubArea(mStation), g, 14);
                mState.step = 1;
            } else if (!mpMiss || (!mpMiss->mRequest.pending && !mpMiss->mActive)) {
                mState.pending = 0;
            }
            break;
        case 6:
            motion(0);
            mScaleValue = {1, 1, 1, 0};
            chanceShow(this, true);
            mHeight = 0.0f;
            mPosition.z = 160.0f;
            zorpaimpl::fx(mStation, "QD/cmn/eff/efl/eff_smk_takara", mPosition.x, mPosition.y, 160.0f);
            mState.pending = 0;
            break;
        default: mState.pending = 0; break;
        }
    }
    // Slot position and lift are kept apart, so the wheel can rewrite mPosition each frame without
    // losing the lift: a slot at z 20 in state 3 puts the piece at 36.
    mPos = {mPosition.x, mPosition.y, mPosition.z + mHeight, 0.0f};
    mScale = {mScaleValue.x, mScaleValue.y, mScaleValue.z, 0.0f};
    // Hidden pieces and those on a stopped wheel request no contact, so they can't become the
    // selection. The answer comes through onContact, and the wheel reads it in its moveAfter.
    if (mState.value != 0 && mHitEnabled && mpSphere && mpNode && zorpaimpl::channel(mStation))
        if (sCollision* c = sCollision::get()) {
            mpSphere->mSphere = {{mPos.x, mPos.y, mPos.z}, mRadius};
            c->requestContact(mpNode, zorpaimpl::channel(mStation), this,
                              static_cast<sCollision::ContactFn>(&cQdUnitChanceZorpaModelTarget::onContact), 0, 3);
        }
    cUnitModelEx::move();
}

void cQdUnitChanceZorpaModelTarget::moveAfter() {
    if (mPaused || mStopped) return;
    // The touched bit lasts one frame; clearing it here lets the next request start fresh.
    if (mpNode) mpNode->setUserDataU32(mpNode->mUserValue & ~zorpaimpl::kTouched);
    cUnitModelEx::moveAfter();
}

void cQdUnitChanceZorpaModelTarget::kill() {
    // The miss picture is a separate unit in the sub-area's list and would outlive the mark if it
    // weren't killed here.
    killAndClear(mpMiss);
    cUnitModelEx::kill();
}

// ---- the wheel ----

cQdUnitChanceZorpaModelRoulette::cQdUnitChanceZorpaModelRoulette(int32_t station, float speed)
    : mStation(station), mSpeed(speed) {
    setDrawView(stationBitMask(station));
    mDrawMode = 0x21;
}

cQdUnitChanceZorpaModelRoulette::~cQdUnitChanceZorpaModelRoulette() {
    delete mpNode;
    delete mpBox;
}

// The piece now in play in a slot: index 0 is the fruit, 1 the mark that replaces it. A slot
// outside 0 to 5, such as the -1 of no selection, gives null, so callers can pass mSelected
// unchecked.
cQdUnitChanceZorpaModelTarget* cQdUnitChanceZorpaModelRoulette::current(int32_t slot) const {
    return slot >= 0 && slot < 6 ? mpTargets[slot][std::clamp(mIndex[slot], 0, 1)] : nullptr;
}

// The wheel's own model carries one picture part per slot and kind, in blocks of six: kind 1 from
// 16, kind 2 from 22, the mark from 28. Slot 3 with kind 2 is part 25.
void cQdUnitChanceZorpaModelRoulette::showSlotPicture(int32_t slot, int32_t kind, bool on) {
    const uint32_t base = kind == 0 ? 28 : kind == 1 ? 16 : 22;
    setPartsDisp(on, base + uint32_t(slot));
}

void cQdUnitChanceZorpaModelRoulette::start() {
    cHvtSysUtility::loadModelResources(this, "QD/mini/c_game04/mod/obj/z_lot/z_lot", nullptr, nullptr);
    mPos = {zorpaimpl::left(mStation) ? -90.0f : 90.0f, 0.0f, -30.0f, 0.0f};
    mLightGroup = 0x800;
    cQdUnitSubAreaBase* owner = nQdParty::stationSubArea(mStation);
    // Both pieces of each slot are made up front, the fruit shown and the mark hidden, so a later
    // swap only changes an index. Even slots get kind 1 and odd slots kind 2, and the pictures set
    // below follow the same rule.
    for (int32_t s = 0; s < 6; ++s) {
        mpTargets[s][0] = zorpaimpl::add(owner, new cQdUnitChanceZorpaModelTarget(mStation, s % 2 == 0 ? 1 : 2), 13);
        mpTargets[s][1] = zorpaimpl::add(owner, new cQdUnitChanceZorpaModelTarget(mStation, 0), 13);
        if (mpTargets[s][0]) mpTargets[s][0]->mState.request(1);
        if (mpTargets[s][1]) mpTargets[s][1]->mState.request(0);
    }
    setAllParts(0);
    setPartsDisp(true, 0);
    for (int32_t s = 0; s < 6; ++s) showSlotPicture(s, s % 2 == 0 ? 1 : 2, true);
    mpBox = new KxGeomAABB;
    mpNode = new sCollision::Node(mpBox, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    if (mpNode) {
        mpNode->setUserDataPtr(this);
        // The wheel only registers its box and never requests contacts itself, so it needs an
        // owner callback to hear of those requested by the targets and the tongue.
        mpNode->setOwner(this, static_cast<sCollision::ContactFn>(&cQdUnitChanceZorpaModelRoulette::onTouched));
    }
    cUnitModelEx::start();
}

// Notes that something met the box; moveAfter looks at the targets' flags only when this bit is
// set.
int32_t cQdUnitChanceZorpaModelRoulette::onTouched(uint32_t kind, sCollision::Node* self, sCollision::Node*,
                                                   KxHitInfo*, uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind == sCollision::CONTACT_PARTNER && self) self->setUserDataU32(self->mUserValue | kTouched);
    return 1;
}

// Called from the tongue's contact callback. Locking freezes the selection display, and with
// mSpinning cleared the box is no longer registered, so the tongue gets no second catch. The
// pending mode is dropped first so that mode 2 can take over even from an unfinished one.
void cQdUnitChanceZorpaModelRoulette::stop() {
    mLocked = 1;
    mSpinning = 0;
    for (int32_t s = 0; s < 6; ++s)
        if (auto* t = current(s)) t->mHitEnabled = 0;
    mMode.pending = 0;
    mMode.request(2);
}

// Targets and their miss pictures are listed units that run on their own, so the flag has to reach
// each of them, the hidden ones included.
void cQdUnitChanceZorpaModelRoulette::setPaused(bool on) {
    mPaused = on;
    for (auto& slot : mpTargets)
        for (auto* t : slot)
            if (t) {
                t->mPaused = on;
                if (t->mpMiss) t->mpMiss->mPaused = on;
            }
}

void cQdUnitChanceZorpaModelRoulette::setStopped(bool on) {
    mStopped = on;
    for (auto& slot : mpTargets)
        for (auto* t : slot)
            if (t) {
                t->mStopped = on;
                if (t->mpMiss) t->mpMiss->mStopped = on;
            }
}

// Works off the requested mode, turns the wheel, registers the box and then places the pieces.
// Mode 1 starts the spin, 0 and 2 settle the fruits, and 3 swaps an eaten slot.
void cQdUnitChanceZorpaModelRoulette::move() {
    if (mPaused || mStopped) return;
    mDelta = mDeltaTime;
    if (mMode.pending) switch (mMode.value) {
        case 0:
        // Sends the fruits in play back to state 1, asking again each frame until each has taken
        // the request or finished it. Marks are left alone so a running miss isn't cut off, and
        // state 4 is skipped because that fruit is on the tongue.
        case 2: {
            bool settled = true;
            for (int32_t s = 0; s < 6; ++s) {
                cQdUnitChanceZorpaModelTarget* t = current(s);
                if (!t || t->mKind == 0 || t->mState.value == 4) continue;
                if (!t->mState.done(1) && !t->mState.request(1)) settled = false;
            }
            if (settled) {
                chanceSe(mStation, 10, 81);
                mMode.pending = 0;
            }
            break;
        }
        // Undoes what stop() set: pieces may be hit again and the selection may be raised. It must
        // come before a new tongue action, since the tongue only meets a box that is registered
        // while spinning.
        case 1:
            for (int32_t s = 0; s < 6; ++s)
                if (auto* t = current(s)) t->mHitEnabled = 1;
            mLocked = 0;
            mSpinning = 1;
            chanceSe(mStation, 10, 80);
            mMode.pending = 0;
            break;
        case 3: {
            if (mSelected < 0) {
                mMode.pending = 0;
                break;
            }
            cQdUnitChanceZorpaModelTarget* t = current(mSelected);
            if (mMode.step == 0) {
                // The swap happens only once the companion has eaten the fruit, which shows as a
                // finished state 0, and only from index 0, so a slot changes at most once.
                if (t && t->mState.value == 0 && !t->mState.pending && mIndex[mSelected] < 1) {
                    const int32_t old = t->mKind;
                    mIndex[mSelected] = 1;
                    t = current(mSelected);
                    if (t) t->mState.request(6);
                    mSwapTime = 0.0f;
                    showSlotPicture(mSelected, old, false);
                }
                mMode.step = 1;
            }
            if (mMode.step == 1 && (!t || t->mState.done(6) || t->mState.value != 6)) {
                // A swap time of exactly 0 means the new picture hasn't been shown yet. The first
                // pass shows it and loads one second; later passes count that down before the mode
                // ends.
                if (mSwapTime == 0.0f) {
                    if (t) showSlotPicture(mSelected, t->mKind, true);
                    mSwapTime = 1.0f;
                    chanceSe(mStation, 5, 3);
                } else if ((mSwapTime -= qdFrameSeconds(mDelta)) <= 0.0f) {
                    mMode.pending = 0;
                }
            }
            break;
        }
        default: mMode.pending = 0; break;
        }
    // The angle falls while spinning and is wrapped into the range above 0 up to 360: 1 degree
    // less 3 gives -2, which becomes 358, and an exact 0 becomes 360.
    if (mSpinning) mAngle -= mDelta * mSpeed;
    while (mAngle >= 360.0f) mAngle -= 360.0f;
    while (mAngle <= 0.0f) mAngle += 360.0f;
    // A quaternion takes half the angle, hence the division by 360 and not 180: 90 degrees gives h
    // of about 0.785, and both sin and cos are about 0.707.
    const float h = mAngle * 3.14159265f / 360.0f;
    if (mpModel && mJointNum > 0 && getJointByNo(1))
        setJointRotationOverride(1, quaternion{0.0f, 0.0f, std::sin(h), std::cos(h)}, true);
    // The box sits 32 units from the hub on the character's side, marking the spot where a passing
    // piece becomes the selection and where the tongue can catch. It is registered anew in each
    // spinning frame, with the old touched bit cleared.
    if (mSpinning && mpBox && mpNode && zorpaimpl::channel(mStation))
        if (sCollision* c = sCollision::get()) {
            const vector4 w = zorpaimpl::jointAt(this, 1);
            const float x = w.x + (zorpaimpl::left(mStation) ? -32.0f : 32.0f);
            mpBox->mAABB = {{x - 8.0f, w.y - 16.0f, w.z - 64.0f, 0.0f}, {x + 8.0f, w.y + 16.0f, w.z + 64.0f, 0.0f}};
            mpNode->setUserDataU32(mpNode->mUserValue & ~kTouched);
            c->registerNode(mpNode, zorpaimpl::channel(mStation));
        }
    cUnitModelEx::move();
    for (int32_t s = 0; s < 6; ++s) {
        // Once the wheel is locked the selected piece is left out, because the companion moves it
        // with the tongue tip, or the mark sets its own depth; writing the joint position here
        // would pull it back to the wheel.
        if (mLocked && s == mSelected) continue;
        const vector4 p = zorpaimpl::jointAt(this, 100 + s);
        // Fruit and mark both follow the joint, so the mark is already in place when a swap brings
        // it in.
        for (auto* t : mpTargets[s])
            if (t) t->mPosition = {p.x, p.y, p.z, 0.0f};
    }
}

// Turns the frame's contacts into the selected slot. It runs after the contacts have set their
// flags, and touches the selection only if the box was met.
void cQdUnitChanceZorpaModelRoulette::moveAfter() {
    if (mPaused || mStopped) return;
    if (mpNode && (mpNode->mUserValue & kTouched)) {
        mpNode->setUserDataU32(mpNode->mUserValue & ~kTouched);
        int32_t listed[2] = {-1, -1};
        int32_t n = 0;
        for (int32_t s = 0; s < 6; ++s) {
            cQdUnitChanceZorpaModelTarget* t = current(s);
            if (!t || !t->mHitFlag) continue;
            t->mHitFlag = 0;
            // Only the first two flagged slots are compared, though the flag of each further one
            // is cleared as well.
            if (n < 2) listed[n++] = s;
        }
        // No target marked: the selection stays as it is.
        int32_t taken = listed[0];
        // Of two hit pieces the one with the greater separation wins: slots 2 and 3 with 0.5 and
        // 1.25 select slot 3. On a tie the lower slot stays.
        if (n == 2 && current(listed[1])->mSeparation > current(listed[0])->mSeparation) taken = listed[1];
        if (taken >= 0 && taken != mSelected) {
            if (cQdUnitChanceZorpaModelTarget* old = current(mSelected)) old->mState.request(2);
            mSelected = taken;
            // A locked wheel may still record a new selection but doesn't raise the piece, since
            // the companion is about to put it into its own state.
            if (!mLocked)
                if (cQdUnitChanceZorpaModelTarget* t = current(taken)) t->mState.request(3);
        }
    }
    // Flags left from a frame in which the box was not met must not count in a later one.
    for (int32_t s = 0; s < 6; ++s)
        if (auto* t = current(s)) t->mHitFlag = 0;
    cUnitModelEx::moveAfter();
}

void cQdUnitChanceZorpaModelRoulette::kill() {
    for (auto& slot : mpTargets)
        for (auto*& t : slot) killAndClear(t);
    cUnitModelEx::kill();
}

// ---- the companion ----

cQdUnitChanceZorpaModelZorpa::cQdUnitChanceZorpaModelZorpa(int32_t station, cQdUnitChanceZorpaModelRoulette* roulette)
    : mStation(station), mpRoulette(roulette) {
    setDrawView(stationBitMask(station));
    mDrawMode = 0x21;
}

cQdUnitChanceZorpaModelZorpa::~cQdUnitChanceZorpaModelZorpa() {
    delete mpNode;
    delete mpSphere;
}

void cQdUnitChanceZorpaModelZorpa::start() {
    cHvtSysUtility::loadModelResources(this, "QD/mini/c_game04/mod/npc/zorpa/c_zorpa",
                                       zorpaimpl::left(mStation) ? "QD/mini/c_game04/mot/npc/zorpa/c_zorpa_l"
                                                                 : "QD/mini/c_game04/mot/npc/zorpa/c_zorpa_r",
                                       "QD/mini/c_game04/mod/npc/zorpa/c_zorpa");
    chanceShow(this, false);
    mLightGroup = 1;
    mpSphere = new KxGeomSphere;
    mpNode = new sCollision::Node(mpSphere, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    if (mpNode) mpNode->setUserDataPtr(this);
    cUnitModelEx::start();
}

vector4 cQdUnitChanceZorpaModelZorpa::tip() { return zorpaimpl::jointAt(this, 35); }
vector4 cQdUnitChanceZorpaModelZorpa::mouth() { return zorpaimpl::jointAt(this, 2); }

// Start point of the medal display, 24 units from the mouth towards the middle and 16 up, mirrored
// by side.
vector4 cQdUnitChanceZorpaModelZorpa::getMedalPosition() {
    vector4 m = mouth();
    m.x += zorpaimpl::left(mStation) ? 24.0f : -24.0f;
    m.y += 16.0f;
    return m;
}

void cQdUnitChanceZorpaModelZorpa::effect(const char* list, int32_t joint) {
    const vector4 p = zorpaimpl::jointAt(this, joint);
    zorpaimpl::fx(mStation, list, p.x, p.y, p.z);
}

// Accepts only the wheel as partner, found through the node's user pointer, so other nodes on the
// channel can't stop it. The wheel is stopped here at once, but which piece was caught is settled
// later in moveAfter.
int32_t cQdUnitChanceZorpaModelZorpa::onTongue(uint32_t kind, sCollision::Node* self, sCollision::Node* partner,
                                               KxHitInfo*, uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind != sCollision::CONTACT_PAIR || !partner) return 0;
    auto* r = kxCast<cQdUnitChanceZorpaModelRoulette>(partner->getUserDataPtr());
    if (!r) return 0;
    mTongueTouched = 1;
    r->stop();
    mTouched = 1;
    if (self) self->setUserDataU32(self->mUserValue | zorpaimpl::kTouched);
    return 1;
}

// Plays the requested action. Most actions start their motion on the first pass, then fire sounds
// at given frames and finish when the motion ends, often passing into motion 3 as the resting
// pose. The step number keeps each timed sound from repeating.
void cQdUnitChanceZorpaModelZorpa::move() {
    if (mPaused || mStopped) return;
    mDelta = mDeltaTime;
    mMotion.advance(mDelta);
    const int32_t a = mAction.value;
    // Starts the motion on an action's first pass and returns true just that once, so callers can
    // do their one-time work or leave before testing the motion's end.
    const auto first = [&](int32_t no, float frames) {
        if (mAction.step == 0) {
            mMotion.play(this, no, frames);
            chanceShow(this, true);
            mAction.step = 1;
            return true;
        }
        return false;
    };
    if (mAction.pending) switch (a) {
        case 1:
            if (first(0, 40.0f)) break;
            if (mAction.step == 1 && mMotion.clock.frame >= 27.0f) chanceSe(mStation, 7, 11), mAction.step = 2;
            if (mMotion.ended()) mMotion.play(this, 1, 30.0f), mAction.pending = 0;
            break;
        case 2:
            if (first(2, 30.0f)) {
                effect("QD/cmn/eff/efl/eff_dkrb_a", zorpaimpl::left(mStation) ? 23 : 27);
                chanceSe(mStation, 2, 2);
                break;
            }
            if (mAction.step == 1 && mMotion.clock.frame >= 15.0f) {
                effect("QD/cmn/eff/efl/eff_dkrb_a", zorpaimpl::left(mStation) ? 23 : 27);
                chanceSe(mStation, 2, 4);
                mAction.step = 2;
            }
            if (mMotion.ended()) mMotion.play(this, 3, 30.0f), mAction.pending = 0;
            break;
        case 3:
            if (first(4, 20.0f)) chanceSe(mStation, 7, 13);
            // The tongue tip is tested afresh in every frame of the action, as it moves with the
            // motion. A hit can come at any point until the wheel stops registering its box.
            if (mpSphere && mpNode && zorpaimpl::channel(mStation))
                if (sCollision* c = sCollision::get()) {
                    mTip = tip();
                    mpSphere->mSphere = {{mTip.x, mTip.y, mTip.z}, mRadius};
                    c->requestContact(mpNode, zorpaimpl::channel(mStation), this,
                                      static_cast<sCollision::ContactFn>(&cQdUnitChanceZorpaModelZorpa::onTongue), 0, 0);
                }
            // A tongue that never touched ends with its motion too.
            if (mMotion.ended()) chanceSe(mStation, 7, 18), mAction.pending = 0;
            break;
        case 4:
            // Reach and size at the start of the pull are kept as the base for the shrinking
            // below. They are taken once, on the first pass, while the tip is still out.
            if (first(5, 20.0f) && mpHeld) {
                const vector4 t = tip(), m = mouth();
                mStartDistance = zorpaimpl::left(mStation) ? t.x - m.x : m.x - t.x;
                mStartScale = mpHeld->mScaleValue.x;
            }
            if (mAction.step == 1 && mMotion.clock.frame >= 7.0f) chanceSe(mStation, 7, 30), mAction.step = 2;
            if (mMotion.ended()) {
                mMotion.play(this, 3, 30.0f);
                // Asking for state 0 hides the eaten fruit and lets the wheel swap the slot
                // afterwards. The held pointer is dropped here, so the manager has to read the
                // fruit's kind before it asks for this action.
                if (mpHeld) mpHeld->mState.request(0);
                mpHeld = nullptr;
                chanceSe(mStation, 7, 14);
                mAction.pending = 0;
            }
            break;
        case 5:
            if (first(8, 30.0f)) effect("QD/cmn/eff/efl/eff_ase_a", 2);
            // Without a held mark the action ends with its motion.
            if (mMotion.ended() && (!mpHeld || mpHeld->mState.done(5))) {
                mpHeld = nullptr;
                mAction.pending = 0;
            }
            break;
        case 6:
            first(7, 40.0f);
            if (mMotion.ended()) mAction.pending = 0;
            break;
        case 7:
            first(6, 30.0f);
            if (mMotion.ended()) mMotion.play(this, 3, 30.0f), mAction.pending = 0;
            break;
        case 8: mMotion.play(this, 3, 30.0f), mAction.pending = 0; break;
        default: mAction.pending = 0; break;
        }
    // A held fruit stays on the tip from the catch until it is swallowed, also between actions 3
    // and 4, because the action value remains after pending clears. A mark isn't carried.
    if (mpHeld && mAction.value >= 3 && mAction.value <= 4 && mpHeld->mKind != 0) {
        const vector4 t = tip();
        mpHeld->mPosition = {t.x, t.y, t.z, 0.0f};
        if (mAction.value == 4 && mStartDistance != 0.0f) {
            const vector4 m = mouth();
            const float d = zorpaimpl::left(mStation) ? t.x - m.x : m.x - t.x;
            // The size follows the distance still left to the mouth: a start of 80 units at scale
            // 1 gives 0.25 at 20 units. Below 8 units the floor of 0.1 holds, which also covers a
            // negative distance.
            const float s = std::max(0.1f, mStartScale * (d / mStartDistance));
            mpHeld->mScaleValue = {s, s, s, 0.0f};
        }
    }
    cUnitModelEx::move();
}

void cQdUnitChanceZorpaModelZorpa::moveAfter() {
    if (mPaused || mStopped) return;
    // Both flags are set by onTongue. The catch needs a locked wheel and an empty tongue, so one
    // throw can take one piece only.
    if (mTouched && mTongueTouched) {
        mTouched = 0;
        mTongueTouched = 0;
        // No slot selected: no target, and the turn is a miss.
        if (mpRoulette && mpRoulette->mLocked && !mpHeld)
            if (cQdUnitChanceZorpaModelTarget* t = mpRoulette->current(mpRoulette->mSelected)) {
                mpHeld = t;
                if (t->mKind == 0) {
                    // Pending is cleared before the request so that a raise still under way can't
                    // hold up the miss state; the fruit branch does the same for the held state.
                    t->mState.pending = 0;
                    t->mState.request(5);
                } else {
                    t->mState.pending = 0;
                    t->mState.request(4);
                    const vector4 p = tip();
                    zorpaimpl::fx(mStation, "QD/cmn/eff/efl/eff_zorpa_c", p.x, p.y, 160.0f);
                }
            }
    }
    mTouched = 0;
    cUnitModelEx::moveAfter();
}

void cQdUnitChanceZorpaModelZorpa::kill() {
    // The held piece belongs to the wheel, which kills it, so it is only forgotten here.
    mpHeld = nullptr;
    cUnitModelEx::kill();
}

// ---- the character and the stand ----

void cQdUnitChanceZorpaModelPlayer::start() {
    // One pack per station, with stations 1 and 3 sharing theirs; the mask keeps the index within
    // the four entries.
    static const char* const kMotions[4] = {"QD/mini/c_game04/mot/play/renzil/c04_renzil", "QD/mini/c_game04/mot/play/pelk/c04_pelk",
                                            "QD/mini/c_game04/mot/play/brem/c04_brem", "QD/mini/c_game04/mot/play/pelk/c04_pelk"};
    const QdStationCharacter& c = stationCharacter(mStation);
    cHvtSysUtility::loadModelResources(this, c.model, kMotions[mStation & 3], c.sequence);
    setSequenceOverride(0, zorpaimpl::left(mStation) ? 0x1B60000u : 0x360000u, 0);
    setDrawView(stationBitMask(mStation));
    mDrawMode = 0x21;
    mLightGroup = 1;
    mPos = {zorpaimpl::left(mStation) ? -150.0f : 150.0f, 0.0f, 0.0f, 0.0f};
    chanceShow(this, false);
    cUnitModelEx::start();
}

// Table-driven counterpart of the companion: the first column is the action's motion, the second
// the one that follows when it ends. In the paired steps the manager asks for the companion's
// action number plus one, so companion 3 goes with character 4.
void cQdUnitChanceZorpaModelPlayer::move() {
    if (mPaused || mStopped) return;
    mDelta = mDeltaTime;
    mMotion.advance(mDelta);
    // Each action's motion and the one that follows it (-1 none).
    static const int32_t kTable[10][2] = {{-1, -1}, {10, -1}, {0, 1}, {2, 3}, {4, -1},
                                          {5, 3},   {8, 9},   {7, -1}, {6, 3}, {3, -1}};
    if (mAction.pending && mAction.value >= 1 && mAction.value <= 9) {
        const int32_t* m = kTable[mAction.value];
        if (mAction.step == 0) {
            mMotion.play(this, m[0], mAction.value == 9 ? 1.0f : 25.0f);
            chanceShow(this, true);
            mAction.step = 1;
        } else {
            // Step 2 keeps this sound to a single play after frame 11.
            if (mAction.value == 2 && mAction.step == 1 && mMotion.clock.frame >= 11.0f) {
                chanceSe(mStation, 2, 2);
                mAction.step = 2;
            }
            if (mMotion.ended()) {
                // With -1 as follower no new motion is started, yet the action still counts as
                // finished.
                if (m[1] >= 0) mMotion.play(this, m[1], 30.0f);
                mAction.pending = 0;
            }
        }
    } else if (mAction.pending) {
        // An action outside 1 to 9 has no table row; it is dropped so that it can't stay pending.
        mAction.pending = 0;
    }
    cUnitModelEx::move();
}

void cQdUnitChanceZorpaModelPlayer::moveAfter() {
    if (mPaused || mStopped) return;
    cUnitModelEx::moveAfter();
}

void cQdUnitChanceZorpaModelStand::start() {
    cHvtSysUtility::loadModelResources(this, "QD/mini/c_game04/mod/obj/asiba/asiba",
                                       zorpaimpl::left(mStation) ? "QD/mini/c_game04/mot/obj/asiba/c04_asiba_l"
                                                                 : "QD/mini/c_game04/mot/obj/asiba/c04_asiba_r",
                                       nullptr);
    mLightGroup = 0;
    setDrawView(stationBitMask(mStation));
    mDrawMode = 0x21;
    mAction.request(1);
    cUnitModelEx::start();
}

void cQdUnitChanceZorpaModelStand::move() {
    if (mAction.pending) {
        // Motion 0 isn't started again if it is already the current one.
        if (mMotion.number() != 0) mMotion.play(this, 0, 30.0f);
        chanceShow(this, true);
        mAction.pending = 0;
    }
    cUnitModelEx::move();
}

// ---- the light ----

cQdUnitChanceZorpaLight::cQdUnitChanceZorpaLight(cQdUnitSubAreaBase* owner, int32_t station)
    : mpOwner(owner), mStation(station), mView(stationBitMask(station)) {}

void cQdUnitChanceZorpaLight::start() {
    cUnit::start();
    if (uScheduler* u = uScheduler::allocate()) {
        auto* sch = static_cast<rScheduler*>(cHvtSysUtility::loadResource("QD/mini/c_game04/sch/zlot_lgt", &rScheduler::DTI));
        u->setScheduler(sch);
        if (sch) sch->release();
        u->setPause(false);
        u->mLoop = false;
        u->setFlagBit14(false);
        mpSchedule = zorpaimpl::add(mpOwner, u, 16);
    }
}

// Looks for the two named lights in the schedule frame after frame until both turn up, since the
// work mustn't go on with only one. They then get this station's view, and only after that is the
// schedule's flag raised and busy cleared.
void cQdUnitChanceZorpaLight::move() {
    if (!mBusy || mMode != 1) return;
    if (mStep == 1) {
        const char* const names[2] = {"infi_lgt01", "infi_lgt02"};
        for (int32_t i = 0; i < 2; ++i)
            if (!mpLights[i] && mpSchedule) {
                const int32_t k = mpSchedule->findUnit(&cUnit::DTI, names[i]);
                if (k >= 0) mpLights[i] = mpSchedule->getUnit(uint32_t(k));
            }
        if (!mpLights[0] || !mpLights[1]) return;
        for (cUnit* l : mpLights) l->setDrawView(mView);
        mStep = 2;
    }
    if (mStep == 2) {
        if (mpSchedule) mpSchedule->setFlagBit14(true);
        mStep = 11;
        mBusy = 0;
    }
}

void cQdUnitChanceZorpaLight::kill() {
    killAndClear(mpSchedule);
    cUnit::kill();
}

// ---- the windows ----

void cQdUnitChanceZorpaGuiInformation::start() {
    cUnitGuiEx::start();
    chanceSetLayout(this, zorpaimpl::left(mStation) ? "QD/mini/c_game04/gui/window_l" : "QD/mini/c_game04/gui/window_r");
    mPriority = 0x6000;
    setAnimSlotCount(1);
    setPlay(1);
    setDrawView(stationBitMask(mStation));
}

// Request 1 shows the window with its two values and request 0 hides it. A second show while it is
// active is simply dropped, so the values are read only on the way from hidden to shown.
void cQdUnitChanceZorpaGuiInformation::move() {
    if (mRequest.pending && mRequest.value == 1 && !mActive) {
        chancePlay(this, "loop", -1);
        setAnimVariable(0, 0, mValue2);
        setAnimVariable(0, 1, mValue1);
        chanceShow(this, true);
        mActive = 1;
        mRequest.pending = 0;
    } else if (mRequest.pending && mRequest.value == 0) {
        stopAnim(0);
        chanceShow(this, false);
        mActive = 0;
        mRequest.pending = 0;
    } else if (mRequest.pending) {
        mRequest.pending = 0;
    }
    cUnitGuiEx::move();
}

// The world point is turned into screen coordinates once, at creation, so the picture stays put
// whatever the mark does later.
cQdUnitChanceZorpaGuiMiss::cQdUnitChanceZorpaGuiMiss(int32_t station, const vector3& world) : mStation(station) {
    chanceScreenPoint(station, world.x, world.y, &mX, &mY);
}

void cQdUnitChanceZorpaGuiMiss::start() {
    cUnitGuiEx::start();
    chanceSetLayout(this, "QD/mini/c_game04/gui/miss");
    mPriority = 0x6000;
    setAnimSlotCount(1);
    setPlay(1);
    setDrawView(stationBitMask(mStation));
    chanceShow(this, false);
    // The picture requests its own play, so whoever creates it need only add it; a request already
    // made is kept.
    if (!mRequest.pending) mRequest.request(2);
}

// Request 2 plays the animation once and then clears both pending and mActive, which is what the
// mark's state 5 waits for. Any other request hides the picture.
void cQdUnitChanceZorpaGuiMiss::move() {
    if (mPaused || mStopped) return;
    if (mRequest.pending && mRequest.value == 2) {
        if (!mActive) {
            chancePlay(this, "miss", 1);
            mPosition = {mX, mY, 0.0f, 0.0f};
            chanceShow(this, true);
            mActive = 1;
            chanceSe(mStation, 5, 5);
        } else if (chanceSlotEnded(this)) {
            mRequest.pending = 0;
            mActive = 0;
        }
    } else if (mRequest.pending) {
        stopAnim(0);
        chanceShow(this, false);
        mActive = 0;
        mRequest.pending = 0;
    }
    cUnitGuiEx::move();
}

// ---- the manager ----

cQdUnitChanceZorpaManager::cQdUnitChanceZorpaManager(int32_t station)
    : mStation(station), mView(stationBitMask(station)) {
    // The common generator by default; the sub-area may put in its own before the manager starts.
    mpRandom = &gRandom;
}

cQdUnitSatelliteManager* cQdUnitChanceZorpaManager::manager() const { return nQdParty::manager(mStation); }

void cQdUnitChanceZorpaManager::start() {
    cUnit::start();
    // The wheel comes first because the companion is handed its pointer, which may be null if the
    // wheel couldn't be added.
    mpRoulette = zorpaimpl::add(mpSub, new cQdUnitChanceZorpaModelRoulette(mStation, mSpeed), 11);
    mpZorpa = zorpaimpl::add(mpSub, new cQdUnitChanceZorpaModelZorpa(mStation, mpRoulette), 12);
    if (mpZorpa) mpZorpa->setDrawView(mView);
    mpPlayer = zorpaimpl::add(mpSub, new cQdUnitChanceZorpaModelPlayer(mStation), 12);
}

void cQdUnitChanceZorpaManager::kill() {
    killAndClear(mpRoulette);
    killAndClear(mpZorpa);
    killAndClear(mpPlayer);
    cUnit::kill();
}

// Takes a command only when the last one is finished, and restarts the step count at 1. A caller
// that gets false has to ask again.
bool cQdUnitChanceZorpaManager::give(int32_t command) {
    if (mBusy) return false;
    mCommand = command;
    mStep = 1;
    mBusy = 1;
    return true;
}

void cQdUnitChanceZorpaManager::setPaused(bool on) {
    mPaused = on;
    if (mpRoulette) mpRoulette->setPaused(on);
    if (mpZorpa) mpZorpa->mPaused = on;
    if (mpPlayer) mpPlayer->mPaused = on;
}

// Has no way back, unlike the pause: a stopped manager leaves move at once, so a running command
// never finishes and nobody may wait for it.
void cQdUnitChanceZorpaManager::setStopped() {
    mStopped = 1;
    if (mpRoulette) mpRoulette->setStopped(true);
    if (mpZorpa) mpZorpa->mStopped = 1;
    if (mpPlayer) mpPlayer->mStopped = 1;
}

// The lamps follow the prompt and are set even when the station has no control panel.
void cQdUnitChanceZorpaManager::setEatPrompt(bool on) {
    cQdUnitSatelliteManager* m = manager();
    if (cQdUnitStControlPanel* p = m ? m->mControlPanel : nullptr) {
        p->endPrompt();
        p->showPrompt(on ? 24 : 18);
        if (on && p->mpPromptGui) p->mpPromptGui->playAnim(0, "op_b_eat", -1);
    }
    nQdParty::setLamps(mStation, on ? 1 : 0);
}

// Advances the current command. A missing companion, character or wheel counts as having agreed
// and finished, so the sequence still gets through; busy is cleared in the same frame in which the
// step reaches kDone.
void cQdUnitChanceZorpaManager::move() {
    if (mPaused || mStopped || !mBusy) return;
    mDelta = mDeltaTime;
    auto* z = mpZorpa;
    auto* p = mpPlayer;
    // Asks both figures for an action and remembers who has taken it, so that the quicker one
    // isn't asked a second time while the other is still refusing. The marks are reset once both
    // have agreed, ready for the next pair.
    const auto both = [&](int32_t za, int32_t pa) {
        // Each is asked until it takes the request.
        if (!mEatRequested[0] && (!z || z->mAction.request(za))) mEatRequested[0] = 1;
        if (!mEatRequested[1] && (!p || p->mAction.request(pa))) mEatRequested[1] = 1;
        if (!mEatRequested[0] || !mEatRequested[1]) return false;
        mEatRequested[0] = mEatRequested[1] = 0;
        return true;
    };
    const auto bothDone = [&](int32_t za, int32_t pa) { return (!z || z->mAction.done(za)) && (!p || p->mAction.done(pa)); };
    switch (mCommand) {
    case 1:
        if (mStep == 1 && (!p || p->mAction.request(1))) mStep = 2;
        else if (mStep == 2 && (!p || p->mAction.done(1))) mStep = kDone;
        break;
    case 2:
        if (mStep == 1 && both(1, 2)) mStep = 2;
        else if (mStep == 2 && bothDone(1, 2)) mStep = kDone;
        break;
    case 3:
        if (mStep == 1 && both(2, 3)) mStep = 2;
        else if (mStep == 2 && bothDone(2, 3) && (!mpRoulette || mpRoulette->mMode.request(1))) {
            mWait = chzorpa::drawWait(mpRandom ? *mpRandom : gRandom);
            mStep = kDone;
        }
        break;
    case 4: stepGame(); break;
    case 5:
        // The closing pose is played only after a last turn that won something; a miss or a turn
        // worth 0 finishes the command at once.
        if (mTurnValue <= 0) mStep = kDone;
        else if (mStep == 1 && both(6, 7)) mStep = 2;
        else if (mStep == 2 && bothDone(6, 7)) mStep = kDone;
        break;
    default: mStep = kDone; break;
    }
    if (mStep == kDone) mBusy = 0;
}

// One turn runs through steps 1 to 6: wait, prompt, tongue, value, swallow, count. A win that
// doesn't end the game goes through 9 and 10, the slot swap and the new spin, back to 1. A miss
// goes through 7 and 8 and ends the game.
void cQdUnitChanceZorpaManager::stepGame() {
    cQdUnitStTimer* t = nQdParty::stationTimer(mStation);
    cQdUnitSatelliteManager* m = manager();
    cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
    auto* z = mpZorpa;
    auto* p = mpPlayer;
    switch (mStep) {
    case 1:
        if ((mWait -= qdFrameSeconds(mDelta)) > 0.0f) break;
        if (t) t->mPaused = 0;
        setEatPrompt(true);
        // -1 differs from any remaining time, so the first second shown in step 2 counts as a
        // change.
        mLastSeconds = -1;
        mStep = 2;
        break;
    case 2: {
        // Without a timer the remaining time reads 0 and the tongue goes out at once, so the game
        // can't hang here.
        const int32_t left = t ? t->mTime : 0;
        if (left < 1 || (panel && (panel->mButtonA.trigger || panel->mButtonB.trigger))) {
            mStep = 3;
            break;
        }
        // Acts once per change of second, giving a single warning sound at each of 3, 2 and 1; at
        // 0 the step has already been left above.
        if (left != mLastSeconds) {
            mLastSeconds = left;
            if (left <= 3) chanceSe(mStation, 1, 44);
        }
        break;
    }
    case 3:
        if (!mEatRequested[0] && (!z || z->mAction.request(3))) mEatRequested[0] = 1;
        if (!mEatRequested[1] && (!p || p->mAction.request(4))) mEatRequested[1] = 1;
        if (mEatRequested[0] && mEatRequested[1]) {
            mEatRequested[0] = mEatRequested[1] = 0;
            // The clock stops only when both figures have accepted, together with the prompt, so
            // both stay up while a request is still refused.
            if (t) t->stop();
            setEatPrompt(false);
            mStep = 4;
        }
        break;
    case 4:
        if ((z && !z->mAction.done(3)) || (p && !p->mAction.done(4))) break;
        // The value has to be taken now, while the companion still holds the piece: its next
        // action lets go of it. A negative value is a miss, while 0 still counts as a turn
        // survived.
        mTurnValue = chzorpa::turnValue(z && z->mpHeld, z && z->mpHeld ? z->mpHeld->mKind : 0, mValues[0], mValues[1]);
        mStep = mTurnValue >= 0 ? 5 : 7;
        break;
    case 5:
        if (!mEatRequested[0] && (!z || z->mAction.request(4))) mEatRequested[0] = 1;
        if (!mEatRequested[1] && (!p || p->mAction.request(5))) mEatRequested[1] = 1;
        if (mEatRequested[0] && mEatRequested[1]) mEatRequested[0] = mEatRequested[1] = 0, mStep = 6;
        break;
    case 6: {
        if ((z && !z->mAction.done(4)) || (p && !p->mAction.done(5))) break;
        mCountUp = mTurns.finish(mTurnValue);
        const vector4 at = z ? z->getMedalPosition() : vector4{};
        auto* g = new cQdUnitChanceGuiMedalGet(mStation, mTurnValue, at.x, at.y, at.z);
        // The view is set before add, because a refused unit is deleted there.
        g->setDrawView(mView);
        zorpaimpl::add(mpSub, g, 15, true);
        if (!mTurns.over) mStep = 9;
        else mGameOver = 1, mStep = kDone;
        break;
    }
    case 7:
        if (!mEatRequested[0] && (!z || z->mAction.request(5))) mEatRequested[0] = 1;
        if (!mEatRequested[1] && (!p || p->mAction.request(6))) mEatRequested[1] = 1;
        if (mEatRequested[0] && mEatRequested[1]) {
            mEatRequested[0] = mEatRequested[1] = 0;
            // The game counts as over as soon as the miss begins, so the sub-area can fix and
            // store the result while the figures are still playing; it waits for the manager to be
            // idle before moving on.
            mTurns.finish(-1);
            mGameOver = 1;
            mStep = 8;
        }
        break;
    case 8:
        if ((!z || z->mAction.done(5)) && (!p || p->mAction.done(6))) mStep = kDone;
        break;
    case 9:
        if (!mpRoulette || mpRoulette->mMode.request(3)) {
            // The next turn's time is loaded while the mark is being placed, before the wheel
            // turns again.
            if (t) {
                t->stop();
                t->startCountdown(mTimeLimit);
            }
            mStep = 10;
        }
        break;
    case 10:
        // The spin may start only after the swap is complete, as the wheel works off one mode at a
        // time.
        if (mpRoulette && !mpRoulette->mMode.done(3)) break;
        if (!mpRoulette || mpRoulette->mMode.request(1)) {
            mWait = chzorpa::drawWait(mpRandom ? *mpRandom : gRandom);
            mStep = 1;
        }
        break;
    default: break;
    }
}

// Feeds the won medals to the score display one by one, at least 0.3 seconds apart, each with a
// sound: after the first of 5 medals the other four take about 1.2 seconds. It is display only,
// the credit being paid in pay().
void cQdUnitChanceZorpaManager::sync() {
    if (mCountUp <= 0) return;
    if ((mCountTime -= qdFrameSeconds(mDeltaTime)) > 0.0f) return;
    cQdUnitSatelliteManager* m = manager();
    if (m && m->mScore) m->mScore->addCount(1);
    --mCountUp;
    chanceSe(mStation, 1, 18);
    mCountTime = 0.3f;
}

// ---- the sub-area ----

cQdUnitSubAreaChanceZorpa* cQdUnitSubAreaChanceZorpa::restore(const uint8_t* block, int32_t station) {
    return new cQdUnitSubAreaChanceZorpa(station, block ? chzorpa::Resume::read(block) : chzorpa::Resume{});
}

cQdUnitSatelliteManager* cQdUnitSubAreaChanceZorpa::manager() const { return nQdParty::manager(mStation); }

void cQdUnitSubAreaChanceZorpa::start() {
    cQdUnitSubAreaBase::start();
    const int32_t s = mStation;
    if (cQdAreaMain* area = cQdAreaMain::getCurrent(); area && area->mpBgManager && s >= 0 && s < 4)
        area->mpBgManager->showStationChanceBg(uint32_t(s), 11);
    mpLight = zorpaimpl::add(this, new cQdUnitChanceZorpaLight(this, s), 11);
    cResource* r = cHvtSysUtility::loadResource("QD/mini/c_game04/gui/pop_zorpa", &rGUI::DTI);
    mpExplanation = zorpaimpl::add(this, new cQdUnitChanceGuiExplanation(static_cast<rGUI*>(r), s, false), 15);
    if (r) r->release();
    mpInformation = zorpaimpl::add(this, new cQdUnitChanceZorpaGuiInformation(s, mValue2, mValue1), 15);
    mpStand = zorpaimpl::add(this, new cQdUnitChanceZorpaModelStand(s), 11);
    auto* m = new cQdUnitChanceZorpaManager(s);
    // The manager's start adds its figures to this sub-area, so the link and the generator must be
    // in place before it is listed.
    m->mpSub = this;
    if (mpRandom) m->mpRandom = mpRandom;
    mpManager = zorpaimpl::add(this, m, 10);
    nQdParty::endPrompt(s);
    nQdParty::setPlayState(s, 15);
    if (cQdUnitSound* snd = nQdParty::sound(); snd && s >= 0 && s < 4) snd->raiseLayerDemand(uint32_t(s), 0);
}

void cQdUnitSubAreaChanceZorpa::prepare() {
    if (mpManager) {
        mpManager->mTimeLimit = mTimeLimit;
        mpManager->mSpeed = mSpeed;
        mpManager->mValues[0] = mValue1;
        mpManager->mValues[1] = mValue2;
        // The values are handed over before each attempt. If the manager is still busy the state
        // isn't changed, so the attempt is repeated.
        if (!mpManager->give(1)) return;
    }
    setState(&cQdUnitSubAreaChanceZorpa::stateReady, "準備完了");
}

// The single place where the phase changes. Results are taken over and booked first and the record
// is stored last, so that what is stored belongs to the new phase.
void cQdUnitSubAreaChanceZorpa::setPhase(int32_t phase) {
    mPhase = phase;
    if (phase == 6 && mpManager) {
        mMedals = mpManager->mTurns.total;
        mEats = int32_t(mpManager->mTurns.eats);
    }
    // The pool is charged on entering phase 6 and not on payment. A game resumed at the result
    // goes straight to pay(), which sets phase 7, so it isn't charged twice.
    if (phase == 6)
        if (cQdBackupDataSatellite* r = nQdParty::satRecord(); r && mStation >= 0 && mStation < 4)
            r->mWaveStock[mStation] -= chzorpa::poolCharge(mMedals);
    // Statistics and history are booked on entering phase 7, from the same payout calculation that
    // pay() uses for the credit, so the figures agree.
    if (phase == 7) {
        const chzorpa::Payout p = chzorpa::payoutOf(block());
        cQdUnitSatelliteManager* m = manager();
        addZorpaRouletteStats(m && m->mStatistics ? m->mStatistics->log() : nullptr, mStation, uint32_t(p.eats),
                              uint32_t(p.credit));
        if (m) m->recordPhaseHistory(chzorpa::Payout::kHistoryKind, p.historyValue);
    }
    storeToResumeRecord();
}

// The medals go with phase 7 in one frame: a cut finds them paid or not.
void cQdUnitSubAreaChanceZorpa::pay() {
    const chzorpa::Payout p = chzorpa::payoutOf(block());
    if (cQdUnitSatelliteManager* m = manager()) m->addCredit(uint16_t(p.credit));
    chanceSe(mStation, 1, 18);
    setPhase(7);
}

// The stored phase decides where to go on: at the intro, at the result, or directly at the end,
// where nothing more is paid.
void cQdUnitSubAreaChanceZorpa::runMain() {
    const chzorpa::Entry e = chzorpa::entryOf(mPhase);
    if (e == chzorpa::ENTRY_INTRO) setState(&cQdUnitSubAreaChanceZorpa::stateIntroStart, "導入開始");
    else if (e == chzorpa::ENTRY_RESULT) setState(&cQdUnitSubAreaChanceZorpa::stateResultStart, "結果開始");
    else setState(&cQdUnitSubAreaChanceZorpa::stateWaitEnd, "終了待機");
}

void cQdUnitSubAreaChanceZorpa::stateIntroStart() {
    // The command number matters as well as idleness: it proves that the entry given in prepare()
    // has really run before the next command is issued.
    if (mpManager && !mpManager->isIdleAfter(1)) return;
    if (mpManager) mpManager->give(2);
    setPhase(1);
    setState(&cQdUnitSubAreaChanceZorpa::stateIntroEnd, "導入終了");
}

void cQdUnitSubAreaChanceZorpa::stateIntroEnd() {
    if (mpManager && !mpManager->isIdleAfter(2)) return;
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) {
        cResource* r = cHvtSysUtility::loadResource("QD/mini/c_game04/gui/title_zorpa", &rGUI::DTI);
        m->mNotice->showGuiNotice(r, "title_zorpa", 4, 173, true);
        if (r) r->release();
    }
    setPhase(2);
    setState(&cQdUnitSubAreaChanceZorpa::stateTitleStart, "タイトル開始");
}

void cQdUnitSubAreaChanceZorpa::stateTitleStart() {
    if (nQdParty::noticeOpen(mStation)) return;
    setState(&cQdUnitSubAreaChanceZorpa::stateTitleEnd, "タイトル終了");
}

// Starts the explanation only when it isn't already playing; the following state waits for it to
// finish.
void cQdUnitSubAreaChanceZorpa::stateTitleEnd() {
    if (mpExplanation && mpExplanation->isPlaying()) return;
    if (mpExplanation) mpExplanation->play();
    setPhase(3);
    setState(&cQdUnitSubAreaChanceZorpa::stateExplainStart, "説明開始");
}

void cQdUnitSubAreaChanceZorpa::stateExplainStart() {
    if (mpExplanation && mpExplanation->isPlaying()) return;
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) {
        t->stop();
        t->startCountdown(mTimeLimit);
    }
    if (cQdUnitSatelliteManager* m = manager(); m && m->mScore) m->mScore->beginCount(1);
    if (mpManager) mpManager->mTimeLimit = mTimeLimit;
    setState(&cQdUnitSubAreaChanceZorpa::stateExplainEnd, "説明終了");
}

// The window, command 3 and phase 4 go out together, so the figures take their places and the
// wheel starts while the values are on view.
void cQdUnitSubAreaChanceZorpa::stateExplainEnd() {
    if (mpManager && mpManager->mBusy) return;
    if (mpInformation) mpInformation->show();
    if (mpManager) mpManager->give(3);
    setPhase(4);
    setState(&cQdUnitSubAreaChanceZorpa::stateReadyStart, "準備開始");
}

void cQdUnitSubAreaChanceZorpa::stateReadyStart() {
    if (mpManager && !mpManager->isIdleAfter(3)) return;
    setState(&cQdUnitSubAreaChanceZorpa::stateReadyEnd, "準備終了");
}

void cQdUnitSubAreaChanceZorpa::stateReadyEnd() {
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) m->mNotice->showEvent(21, nullptr);
    mMedals = mEats = 0;
    setState(&cQdUnitSubAreaChanceZorpa::stateGameStart, "ゲーム開始");
}

void cQdUnitSubAreaChanceZorpa::stateGameStart() {
    // Both the start notice and the manager must be finished: give() would refuse the game command
    // otherwise, and its result isn't checked here.
    if (nQdParty::noticeOpen(mStation) || (mpManager && mpManager->mBusy)) return;
    if (mpManager) mpManager->give(4);
    setPhase(5);
    setState(&cQdUnitSubAreaChanceZorpa::stateGamePlay, nullptr);
}

// Watches the game-over flag and not idleness, so the result is stored as early as possible.
// Without a manager the game ends at once with no medals.
void cQdUnitSubAreaChanceZorpa::stateGamePlay() {
    if (mpManager && !mpManager->mGameOver) return;
    if (mpInformation) mpInformation->hide();
    setPhase(6);
    setState(&cQdUnitSubAreaChanceZorpa::stateGameEnd, "ゲーム終了");
}

void cQdUnitSubAreaChanceZorpa::clearDisplays() {
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) {
        t->stop();
        t->mTime = 0;
        t->mPaused = 1;
    }
    if (cQdUnitSatelliteManager* m = manager(); m && m->mScore) m->mScore->endCount();
}

void cQdUnitSubAreaChanceZorpa::stateGameEnd() {
    // The flag seen in the state before may come ahead of the miss animation, so the end notice
    // waits here until the game command has finished.
    if (mpManager && !mpManager->isIdleAfter(4)) return;
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) m->mNotice->showEvent(22, nullptr);
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) {
        t->stop();
        t->mTime = 0;
        t->mPaused = 1;
    }
    setState(&cQdUnitSubAreaChanceZorpa::stateResultStart, "結果開始");
}

// Display and payment happen in the same pass, once the end notice has closed. A resumed game can
// enter here directly, which is why mMedals is shown from the sub-area and not from the manager.
void cQdUnitSubAreaChanceZorpa::stateResultStart() {
    if (nQdParty::noticeOpen(mStation) || (mpManager && mpManager->mBusy)) return;
    if (mpManager) mpManager->give(5);
    if (cQdUnitSatelliteManager* m = manager()) {
        if (m->mScore) m->mScore->endCount();
        if (m->mNotice) m->mNotice->showMedalGet(mMedals, true, 0);
    }
    pay();
    setState(&cQdUnitSubAreaChanceZorpa::stateResultEnd, "結果終了");
}

void cQdUnitSubAreaChanceZorpa::stateResultEnd() {
    if ((mpManager && !mpManager->isIdleAfter(5)) || nQdParty::noticeOpen(mStation)) return;
    setState(&cQdUnitSubAreaChanceZorpa::stateWaitEnd, "終了待機");
}

void cQdUnitSubAreaChanceZorpa::stateWaitEnd() {
    mFinished = 1;
    nQdParty::setLamps(mStation, 0);
    setState(&cQdUnitSubAreaChanceZorpa::stateMainEnd, "メイン処理完了");
}

void cQdUnitSubAreaChanceZorpa::cleanup() {
    killAndClear(mpExplanation);
    killAndClear(mpInformation);
    killAndClear(mpStand);
    killAndClear(mpManager);
    killAndClear(mpLight);
    nQdParty::endPrompt(mStation);
    nQdParty::setLamps(mStation, 0);
    // Gives back the sound layer demand raised in start(), under the same station check so that
    // the two stay balanced.
    if (cQdUnitSound* snd = nQdParty::sound(); snd && mStation >= 0 && mStation < 4) snd->lowerLayerDemand(uint32_t(mStation), 0);
    setState(&cQdUnitSubAreaChanceZorpa::stateCleanupDone, "後始末完了");
}

// Only the main part can be held up by a blocked station. An aborted game runs on regardless, as
// it has to reach its cleanup.
bool cQdUnitSubAreaChanceZorpa::canRun() {
    if (mAborted || !hasPhase(PHASE_MAIN_RUNNING)) return true;
    const cQdUnitSatelliteManager* m = manager();
    return !(m && m->isPlayBlocked());
}

void cQdUnitSubAreaChanceZorpa::setPaused(bool on) {
    if (mpManager) mpManager->setPaused(on);
    // Called every frame from mainHook, so the timer is written only when the pause changes.
    // Writing it each time would override the pause state that other steps give it during play.
    if (mPhase == 5 && on != bool(mPaused))
        if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->mPaused = on ? 1 : 0;
    mPaused = on ? 1 : 0;
}

// A finish request in the main part comes before the pause, so a blocked station can still be
// ended. After an abort the pause is left alone.
void cQdUnitSubAreaChanceZorpa::mainHook() {
    if (mFinishRequest && hasPhase(PHASE_MAIN_RUNNING)) {
        abort();
        return;
    }
    if (mAborted) return;
    const cQdUnitSatelliteManager* m = manager();
    setPaused(m && m->isPlayBlocked());
}

// Before phase 6 the game has no result and owes nothing; in phase 6 the
// result is known and is paid at once with phase 7, not lost.
void cQdUnitSubAreaChanceZorpa::abort() {
    if (mpManager) mpManager->setStopped();
    // mainHook calls this each frame while the finish request stands; the flag makes sure that
    // payment and the change of state happen once.
    if (mAborted) return;
    mAborted = 1;
    if (chzorpa::owedOnAbort(mPhase, mMedals) > 0 || mPhase == 6) pay();
    setState(&cQdUnitSubAreaChanceZorpa::stateAbort, "中断");
}

// Takes down whatever notice is open and the timer and count displays, then joins the normal
// ending. It doesn't wait for the manager, which is stopped and would never become idle.
void cQdUnitSubAreaChanceZorpa::stateAbort() {
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice && m->mNotice->mpCurrent) m->mNotice->closeNotice(true);
    clearDisplays();
    setState(&cQdUnitSubAreaChanceZorpa::stateWaitEnd, "終了待機");
}
