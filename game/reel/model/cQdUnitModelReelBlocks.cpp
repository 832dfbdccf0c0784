// The blocks of the reel stage: brick, ? block, ? step block, vine block,
// roulette block and chance panel.
#include "game/reel/model/cQdUnitModelReelObjects.h"

#include "engine/app/sMain.h"
#include "engine/effect/unit/uEffect.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/reel/cQdUnitGuiReelChanceNavi.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cQdUnitSubAreaBase.h"

// The records name the model unit as their base, as every reel model's do.
KX_IMPLEMENT_CLASS(cQdUnitModelReelBrick, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelQBlock, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelQBlockStep, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelQBlockTsuta, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelRBlock, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelChancePanel, cUnitModelEx)

// ---- brick ----

void cQdUnitModelReelBrick::start() {
    startCommon();
    // Parts 16 to 19 are the flash parts that move() shows one at a time, so the brick starts with
    // none of them on.
    hideParts(partBits(16, 20));
    loadResources("QD/cmn/mod/obj/b_renga/B_RENGA", "QD/reel/mot/obj/b_renga/reel_b_renga_l", nullptr,
                  "QD/cmn/mod/obj/b_renga/b_renga");
}

bool cQdUnitModelReelBrick::hasAction(int32_t kind) const { return kind >= 0 && kind <= 3; }

// The flash runs before the blocked test: its phase goes on while the
// station is blocked, the parts change on screen once the model moves.
void cQdUnitModelReelBrick::move() {
    // Each pass hides the flash parts first and then shows at most one, so two never overlap and a
    // brick that is not flashing shows none.
    hideParts(partBits(16, 20));
    if (m_bFlash) {
        m_fFlashTime += mainFrameDelta();
        // Subtracting keeps the remainder, so the cycle does not drift: a time of 36 goes on as 1.
        if (m_fFlashTime > 35.0f) m_fFlashTime -= 35.0f;
        // One cycle lasts 35: part 16 up to 26, part 17 up to 29, part 18 up to 32, then part 19.
        // A time of 27.5 gives part 17.
        const uint32_t part = m_fFlashTime <= 26.0f ? 16 : m_fFlashTime <= 29.0f ? 17 : m_fFlashTime <= 32.0f ? 18 : 19;
        showParts(1u << part);
    } else {
        m_fFlashTime = 0.0f;
    }
    cQdUnitModelReelBase::move();
}

// Kinds 0 to 2 turn the flash on in their first step. Kind 1 turns it off again once motion 0
// reaches frame 7; kinds 0 and 2 leave it on, so it outlasts them until kind 1 or 3 clears it.
void cQdUnitModelReelBrick::runAction() {
    switch (m_iActionKind) {
    case 0:
        if (m_iActionStep == 0) m_bFlash = true;
        runImmediate(2, 0.0f);
        break;
    case 1:
        if (m_iActionStep == 0) m_bFlash = true;
        else if (m_iActionStep == 1 && motionFrame() >= 7.0f) m_bFlash = false;
        runMotionOnce(0, true);
        break;
    case 2:
        if (m_iActionStep == 0) m_bFlash = true;
        runMotionOnce(1, true);
        break;
    case 3:
        // This kind plays no motion and is done in its first call; step 1 turns later calls away.
        if (m_iActionStep != 0) break;
        show(false);
        m_bFlash = false;
        m_iActionStep = 1;
        m_bActionDone = true;
        break;
    default: break;
    }
}

void cQdUnitModelReelBrick::updateAction() {
    // A new motion restarts the flash cycle at part 16. The test stands before the base call,
    // while m_iLastMotionNo still holds the number of the motion before.
    if (int32_t(motionNo()) != m_iLastMotionNo) m_fFlashTime = 0.0f;
    cQdUnitModelReelBase::updateAction();
}

// ---- ? block ----

void cQdUnitModelReelQBlock::start() {
    startCommon();
    // moveBeforeAction() hides just the light lit before, so all the lights have to be off before
    // the first step.
    hideParts(partBits(16, 31));
    loadResources("QD/reel/mod/obj/b_hatena/B_HATENA", "QD/reel/mot/obj/b_hatena/reel_b_hatena_l", nullptr,
                  "QD/reel/mod/obj/b_hatena/b_hatena");
}

bool cQdUnitModelReelQBlock::hasAction(int32_t kind) const { return kind >= 0 && kind <= 3; }

void cQdUnitModelReelQBlock::moveBeforeAction() {
    // One of the sixteen lights at a time, moving on every second frame.
    if ((m_iLightStep & 1) == 0) {
        // The light before the current one goes off and the current one comes on. Step 0 hides
        // part 31 and shows 16, step 2 hides 16 and shows 17, step 30 hides 30 and shows 31.
        const uint32_t i = uint32_t(m_iLightStep) / 2;
        hideParts(1u << (i == 0 ? 31 : 15 + i));
        showParts(1u << (16 + i));
    }
    // The step counts moves, not motion frames, so the lights keep their pace whatever motion
    // plays.
    if (++m_iLightStep >= 32) m_iLightStep = 0;
}

void cQdUnitModelReelQBlock::runAction() {
    // Kinds 0 to 2 share motion 0; kind 3 alone has a motion of its own.
    if (m_iActionKind == 3) runMotionOnce(6, true);
    else runMotionOnce(0);
}

// ---- ? step block ----

void cQdUnitModelReelQBlockStep::start() {
    startCommon();
    hideParts(partBits(16, 19));
    loadResources("QD/reel/mod/obj/p_step/PSTEP", "QD/reel/mot/obj/p_step/s_p_step_l", nullptr,
                  "QD/reel/mod/obj/p_step/p_step");
}

bool cQdUnitModelReelQBlockStep::hasAction(int32_t kind) const { return kind >= 0 && kind <= 3; }

void cQdUnitModelReelQBlockStep::runAction() {
    // The kind picks the part to show, 16 to 19: kind 2 gives part 18. Step 3 hides the same part,
    // so the kind must not change in between.
    const uint32_t part = 1u << (16 + m_iActionKind);
    cQdUnitSatelliteManager* m = nQdMainArea::mgr(uint32_t(m_iStation));
    cQdUnitStNotice* notice = m ? m->mNotice : nullptr;
    // The steps run in order over many moves: appear with motion 0, hold motion 1 during the
    // notice, leave with motion 2, then hand over to the party GUI and wait for it before the
    // action is done.
    switch (m_iActionStep) {
    case 0:
        playMotion(0, 0.0f, 0.0f, 1.0f, 0);
        show(true);
        showParts(part);
        m_iActionStep = 1;
        break;
    case 1:
        if (!motionEnded()) break;
        playMotion(1, 10.0f, 0.0f, 1.0f, 0);
        m_iWaitFrames = 0;
        m_iActionStep = 2;
        break;
    case 2:
        // At least 90 frames, and until the notice is closed. Without a
        // notice unit only the 90 frames are waited.
        if (++m_iWaitFrames == 1) {
            // The notice is opened on the first count alone; later counts just wait.
            if (notice) notice->showEvent(cQdUnitStNotice::KIND_GET_ITEM, nullptr);
            break;
        }
        if (m_iWaitFrames < 90) break;
        // Closing is asked for again on each move while the notice has ended but mpCurrent is
        // still set. Motion 2 starts only once mpCurrent is null.
        if (notice && notice->isNoticeEnded()) notice->closeNotice(false);
        if (notice && notice->mpCurrent) break;
        playMotion(2, 10.0f, 0.0f, 1.0f, 0);
        m_iWaitFrames = 0;
        m_iActionStep = 3;
        break;
    case 3: {
        if (!motionEnded()) break;
        killOwned(m_pEffect);
        show(false);
        hideParts(part);
        cQdUnitSubAreaBase* sub = stationSubArea();
        if (auto* gui = sub ? new cQdUnitGuiReelSysParty(m_iStation) : nullptr) {
            gui->setDrawView(stationBitMask(m_iStation));
            gui->mPriority = 0x6014;
            // m_pGui is set only after the sub-area has taken the GUI. A refused one has no other
            // owner and is deleted here, which leaves m_pGui null for step 4.
            if (sub->addUnit(gui, uint32_t(m_iEffectLine))) m_pGui = gui;
            else delete gui;
        }
        cueSound(1, 21);
        m_iActionStep = 4;
        break;
    }
    case 4:
        // A party GUI that could not be made counts as finished.
        if (m_pGui && !m_pGui->m_bFinished) break;
        killOwned(m_pGui);
        m_iActionStep = 5;
        break;
    case 5:
        // Step 3 saw motion 2 end and no motion was started since, so this normally passes on the
        // first try.
        if (!motionEnded()) break;
        m_iActionStep = 6;
        m_bActionDone = true;
        break;
    default: break;
    }
}

void cQdUnitModelReelQBlockStep::updateAction() {
    cQdUnitModelReelBase::updateAction();
    const uint32_t no = motionNo();
    if (no == 0 && cueDue(0, 55.0f)) {
        spawnEffect("eff_key_d", -1);
        cueSound(1, 12);
    }
    if (no == 2 && cueDue(1, 0.0f)) {
        // The old effect goes first, because the pointer is about to be overwritten and could not
        // be used to kill it later.
        killOwned(m_pEffect);
        m_pEffect = spawnEffect("eff_tib_d", -1);
        cueSound(1, 13);
    }
    // The effect ends one frame before the motion does: with a last frame of 60 it goes at 59.
    // Step 3 of runAction() kills it too, should this cue not have come.
    if (no == 2 && cueDue(2, getMotion(0).mFrameMax - 1.0f)) killOwned(m_pEffect);
}

void cQdUnitModelReelQBlockStep::kill() {
    // The GUI and the effect are units of their own and would stay on screen if the model left in
    // the middle of an action.
    killOwned(m_pGui);
    killOwned(m_pEffect);
    cQdUnitModelReelBase::kill();
}

// ---- vine block ----

void cQdUnitModelReelQBlockTsuta::start() {
    startCommon();
    loadResources("QD/reel/mod/obj/tsuta/obj_tsuta", "QD/reel/mot/obj/tsuta/reel_tsuta_l", nullptr,
                  "QD/reel/mod/obj/tsuta/tsuta");
}

bool cQdUnitModelReelQBlockTsuta::hasAction(int32_t kind) const { return kind == 0; }
void cQdUnitModelReelQBlockTsuta::runAction() { runMotionOnce(0, true); }

void cQdUnitModelReelQBlockTsuta::updateAction() {
    cQdUnitModelReelBase::updateAction();
    if (motionNo() == 0 && cueDue(0, 46.0f)) cueSound(2, 67);
}

// ---- roulette block ----

void cQdUnitModelReelRBlock::start() {
    startCommon();
    hideParts(partBits(16, 20));
    mLightGroup = 0x1000;
    loadResources("QD/cmn/mod/obj/roulette_block/block_roulette", "QD/fever/mot/obj/b_roulette/fvr_roulette_l",
                  "QD/reel/mot/obj/roulette_block/reel_roulette_l", "QD/cmn/mod/obj/roulette_block/block_roulette");
}

bool cQdUnitModelReelRBlock::hasAction(int32_t kind) const { return kind >= 0 && kind <= 7; }

void cQdUnitModelReelRBlock::moveBeforeAction() {
    // Without an action the last face set stays chosen, so a block that spins on after its action
    // keeps the right faces.
    if (m_iActionKind >= 0) m_bFaceSetA = m_iActionKind <= 3;
}

void cQdUnitModelReelRBlock::moveAfterAction() {
    if (!m_bSpin) return;
    // A face lasts three moves, so set A with four entries wraps at 12 and set B with three at 9.
    if (++m_iSpinFrame >= (m_bFaceSetA ? 12 : 9)) m_iSpinFrame = 0;
    static constexpr uint32_t kSetA[4] = {16, 17, 16, 18}, kSetB[3] = {17, 19, 20};
    hideParts(partBits(16, 20));
    // At spin frame 7 the index is 2, which gives part 16 in set A and part 20 in set B.
    showParts(1u << (m_bFaceSetA ? kSetA[m_iSpinFrame / 3 & 3] : kSetB[m_iSpinFrame / 3 % 3]));
}

void cQdUnitModelReelRBlock::runAction() {
    const int32_t k = m_iActionKind;
    m_bFaceSetA = k <= 3;
    // Kinds 0 and 4 start the spin, and it goes on after they are done until a stop kind clears
    // m_bSpin.
    if (k == 0 || k == 4) {
        if (m_iActionStep == 0) {
            m_bSpin = true;
            m_iSpinFrame = 0;
        }
        if (k == 0) runFollowUp(0, 0.0f, 1, 10.0f);
        else runMotionOnce(256, true, 10.0f);
        return;
    }
    // The stops: the face of the kind alone, then none, then the block goes.
    static constexpr uint32_t kFace[8] = {0, 16, 17, 18, 0, 19, 20, 17};
    if (k < 0 || k > 7) return;
    const bool setA = k <= 3;
    const float showAt = setA ? 8.0f : 4.0f, hideAt = setA ? 12.0f : 8.0f;
    // The cases fall through so that one long move can pass several marks and still run each step
    // in order.
    switch (m_iActionStep) {
    case 0:
        playMotion(setA ? uint32_t(k + 1) : 257u, 10.0f, 0.0f, 1.0f, 0);
        show(true);
        m_iActionStep = 1;
        [[fallthrough]];
    case 1:
        if (!frameReached(showAt)) break;
        // The spin must end before the face is shown, or moveAfterAction() would hide it again in
        // favour of a spinning one.
        m_bSpin = false;
        hideParts(partBits(16, 20));
        showParts(1u << kFace[k]);
        m_iActionStep = 2;
        [[fallthrough]];
    case 2:
        if (!frameReached(hideAt)) break;
        hideParts(1u << kFace[k]);
        m_iActionStep = 3;
        [[fallthrough]];
    case 3:
        if (!motionEnded()) break;
        show(false);
        m_iActionStep = 4;
        m_bActionDone = true;
        break;
    default: break;
    }
}

void cQdUnitModelReelRBlock::updateAction() {
    cQdUnitModelReelBase::updateAction();
    const uint32_t no = motionNo();
    if (no == 0 && cueDue(0, 0.0f)) cueSound(1, 54);
    // Motions 2 to 4 and 257 are the stops and 256 is the start of kind 4; motion 1, the second
    // half of kind 0, has no sound.
    if ((no == 2 || no == 3 || no == 4 || no == 256 || no == 257) && cueDue(0, 8.0f)) cueSound(1, 109);
}

// ---- chance panel ----

void cQdUnitModelReelChancePanel::start() {
    startCommon();
    loadResources("QD/reel/mod/obj/chance/chance", "QD/reel/mot/obj/chance/reel_chance_l", nullptr,
                  "QD/reel/mod/obj/chance/chance");
}

bool cQdUnitModelReelChancePanel::hasAction(int32_t kind) const { return kind >= 0 && kind <= 8; }
// The motion number is the kind itself, 0 to 8.
void cQdUnitModelReelChancePanel::runAction() { runMotionOnce(uint32_t(m_iActionKind)); }
