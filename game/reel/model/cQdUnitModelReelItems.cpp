// The items of the reel stage (stars, power-ups, coin, key, JP medal, egg,
// 1-up mushroom), the treasure box and the two companions.
#include "game/reel/model/cQdUnitModelReelObjects.h"

#include "engine/app/cResource.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

// Gives each item, the box and the companions its resources, its motions and its timed cues. A
// start loads the model and motion lists; runAction then turns the action kind into a motion and
// moves m_iActionStep on until m_bActionDone, directly or through a base helper. Beside it,
// updateAction looks at the playing motion and fires sounds and effects when their frames come,
// with cue numbers counted from 0 again for each motion. An effect that must end before its own
// time is held in a member pointer, so that a later cue, a skip or kill can reach it.
KX_IMPLEMENT_CLASS(cQdUnitModelReelQBlockStar, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelRBlockStar, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelRBlockBlazeBloom, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelRBlockPenguin, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelRBlockPropeller, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelCoin, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelKey, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelJpMedal, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelEgg, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelCappel, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelTBox, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelRedPelkwit, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelZorpa, cUnitModelEx)

// ---- the one-motion items ----

void cQdUnitModelReelItemBase::runAction() { runMotionOnce(motionOfKind(m_iActionKind)); }

// A skip reaches only the effect held in m_pEffect. Effects spawned without storing the result
// cannot be ended from here.
void cQdUnitModelReelItemBase::onSkip() { killOwned(m_pEffect); }
// The medal does not derive from the item base, so it needs its own handler for its own pointer.
void cQdUnitModelReelJpMedal::onSkip() { killOwned(m_pEffect); }

// The held effect is killed first, then the base does its part.
void cQdUnitModelReelItemBase::kill() {
    killOwned(m_pEffect);
    cQdUnitModelReelBase::kill();
}

void cQdUnitModelReelQBlockStar::start() {
    startCommon();
    // Passing nullptr as the third path means there is no second motion list. The classes here
    // that do pass one are also the ones that play motion 256.
    loadResources("QD/cmn/mod/obj/I_star/I_STAR", "QD/reel/mot/obj/I_star/reel_I_star_l", nullptr,
                  "QD/cmn/mod/obj/I_star/I_star");
}

// One effect hands over to the next along motion 0: a burst at frame 74, a trail held from 81 to
// 120, and a closing effect placed at 120 as the trail is killed.
void cQdUnitModelReelQBlockStar::updateAction() {
    cQdUnitModelReelBase::updateAction();
    if (motionNo() != 0) return;
    if (cueDue(0, 60.0f)) cueSound(2, 63);
    if (cueDue(1, 74.0f)) spawnEffect("eff_item_a", -1);
    if (cueDue(2, 81.0f)) {
        // The old effect goes before the pointer is overwritten; otherwise a second run could
        // leave an effect that nothing here can kill.
        killOwned(m_pEffect);
        m_pEffect = spawnEffect("eff_tib_a", -1);
    }
    if (cueDue(3, 101.0f)) placeEffect("eff_item_d", 0, false);
    if (cueDue(4, 120.0f)) {
        killOwned(m_pEffect);
        placeEffect("eff_item_f", 0, false);
    }
}

// Shares the model of the other star but takes its motion from a different list, so the cue frames
// of the two classes are not interchangeable.
void cQdUnitModelReelRBlockStar::start() {
    startCommon();
    loadResources("QD/cmn/mod/obj/I_star/I_STAR", "QD/fever/mot/obj/I_star/fvr_star_l", nullptr,
                  "QD/cmn/mod/obj/I_star/I_star");
}

// The held trail lives from frame 25 to frame 50 here, and its end and the closing effect share
// one cue so that no gap opens between them.
void cQdUnitModelReelRBlockStar::updateAction() {
    cQdUnitModelReelBase::updateAction();
    if (motionNo() != 0) return;
    if (cueDue(0, 12.0f)) {
        spawnEffect("eff_item_a", -1);
        cueSound(2, 63);
    }
    if (cueDue(1, 25.0f)) {
        killOwned(m_pEffect);
        m_pEffect = spawnEffect("eff_tib_a", -1);
    }
    if (cueDue(2, 50.0f)) {
        killOwned(m_pEffect);
        placeEffect("eff_item_f", 0, false);
    }
}

// Both lists are needed: action kind 0 plays motion 0 and kind 1 plays motion 256.
void cQdUnitModelReelRBlockBlazeBloom::start() {
    startCommon();
    loadResources("QD/cmn/mod/obj/I_blazebloom/I_BLAZEBLOOM", "QD/fever/mot/obj/I_blazebloom/fvr_flower_l",
                  "QD/reel/mot/obj/I_blazebloom/reel_blazebloom_l", "QD/cmn/mod/obj/I_blazebloom/I_blazebloom");
}

void cQdUnitModelReelRBlockBlazeBloom::updateAction() {
    cQdUnitModelReelBase::updateAction();
    // The two motions run the same three cues at different frames. Kind 1 gives motion 256 and the
    // frames 10, 32 and 54; kind 0 gives motion 0 and 12, 31 and 47. A motion outside these two
    // fires nothing.
    const bool reel = motionNo() == 256;
    if (!reel && motionNo() != 0) return;
    if (cueDue(0, reel ? 10.0f : 12.0f)) {
        spawnEffect("eff_item_a", -1);
        cueSound(2, 63);
    }
    if (cueDue(1, reel ? 32.0f : 31.0f)) {
        if (reel) placeEffect("eff_item_d", 0, false);
        else spawnEffect("eff_item_d", -1);
    }
    if (cueDue(2, reel ? 54.0f : 47.0f)) spawnEffect("eff_item_f", -1);
}

void cQdUnitModelReelRBlockPenguin::start() {
    startCommon();
    loadResources("QD/cmn/mod/obj/I_penguin/I_PENGUIN", "QD/reel/mot/obj/I_penguin/reel_penguin_l", nullptr,
                  "QD/cmn/mod/obj/I_penguin/I_PENGUIN");
}

void cQdUnitModelReelRBlockPenguin::updateAction() {
    cQdUnitModelReelBase::updateAction();
    if (motionNo() != 0) return;
    if (cueDue(0, 12.0f)) {
        spawnEffect("eff_item_a", -1);
        cueSound(2, 63);
    }
    static constexpr float kDots[3] = {29.0f, 40.0f, 50.0f};
    // The loop takes cue numbers 1 to 3, for example i = 2 gives cue 3 at frame 50. The closing
    // effect therefore uses 4, and has to move up if another dot is added.
    for (uint32_t i = 0; i < 3; ++i)
        if (cueDue(1 + i, kDots[i])) placeEffect("eff_item_d", 0, false);
    if (cueDue(4, 54.0f)) spawnEffect("eff_item_f", -1);
}

void cQdUnitModelReelRBlockPropeller::start() {
    startCommon();
    loadResources("QD/cmn/mod/obj/I_propeller/I_PROPELLER", "QD/reel/mot/obj/I_puropeller/reel_puropeller_l",
                  nullptr, "QD/cmn/mod/obj/I_propeller/I_PROPELLER");
}

void cQdUnitModelReelRBlockPropeller::updateAction() {
    cQdUnitModelReelBase::updateAction();
    if (motionNo() != 0) return;
    // The effect and the sound share one cue, so they stay together if the frame is changed.
    if (cueDue(0, 4.0f)) {
        spawnEffect("eff_item_a", -1);
        cueSound(2, 63);
    }
    if (cueDue(1, 76.0f)) spawnEffect("eff_item_f", -1);
}

void cQdUnitModelReelCoin::start() {
    startCommon();
    loadResources("QD/cmn/mod/obj/coin/obj_coin", "QD/reel/mot/obj/coin/reel_coin_l",
                  "QD/fever/mot/obj/coin/fvr_coin_l", "QD/cmn/mod/obj/coin/obj_coin");
}

// Maps the kind to a motion through a table: kind 3 plays motion 10, kind 6 plays motion 256. A
// kind outside 0 to 6 falls back to motion 0, which keeps the index inside the array.
uint32_t cQdUnitModelReelCoin::motionOfKind(int32_t kind) const {
    static constexpr uint32_t kMotion[7] = {0, 6, 7, 10, 11, 12, 256};
    return kMotion[kind >= 0 && kind < 7 ? kind : 0];
}

void cQdUnitModelReelCoin::updateAction() {
    cQdUnitModelReelBase::updateAction();
    // A negative frame stands for a motion with no sound. It stays so for motions the switch does
    // not list, and the test below then never asks for the cue.
    float at = -1.0f;
    switch (motionNo()) {
    case 0: case 6: at = 4.0f; break;
    case 7: at = 54.0f; break;
    case 10: at = 26.0f; break;
    case 11: case 12: at = 85.0f; break;
    case 256: at = 8.0f; break;
    default: break;
    }
    if (at >= 0.0f && cueDue(0, at)) cueSound(1, 0);
}

// ---- key ----

void cQdUnitModelReelKey::start() {
    startCommon();
    // Parts 16 to 18 start hidden. runAction later releases the one that belongs to its kind: 18
    // for kinds 0 and 1, 16 for kind 2, 17 for kind 3.
    hideParts(partBits(16, 18));
    loadResources("QD/cmn/mod/obj/key/obj_key", "QD/reel/mot/obj/key/reel_key_l", nullptr,
                  "QD/cmn/mod/obj/key/obj_key");
}

bool cQdUnitModelReelKey::hasAction(int32_t kind) const { return kind >= 0 && kind <= 3; }

// Kinds 0 and 1 both play motion 0 and leave part 18 released. Kinds 2 and 3 both play motion 1,
// differ only in the part they show, and hide it again when the motion ends.
void cQdUnitModelReelKey::runAction() {
    if (m_iActionKind <= 1) {
        if (m_iActionStep == 0) releaseParts(1u << 18);
        runMotionOnce(0, true);
        return;
    }
    const uint32_t part = 1u << (m_iActionKind == 2 ? 16 : 17);
    // Released only on the first step, so the part appears with the motion and is not released
    // again on later calls.
    if (m_iActionStep == 0) releaseParts(part);
    if (runOnceEnded(1)) {
        killOwned(m_pEffect);
        killOwned(m_pEffect2);
        hideParts(part);
    }
}

void cQdUnitModelReelKey::updateAction() {
    cQdUnitModelReelBase::updateAction();
    if (motionNo() == 0) {
        if (cueDue(0, 80.0f)) {
            // The first effect is held because it must stop at frame 202, when the next one
            // replaces it. The effects of frames 202 and 292 are not stored.
            killOwned(m_pEffect);
            m_pEffect = spawnEffect("eff_key_a", -1);
            cueSound(1, 8);
        }
        if (cueDue(1, 202.0f)) {
            killOwned(m_pEffect);
            spawnEffect("eff_key_b", -1);
            cueSound(1, 63);
        }
        if (cueDue(2, 210.0f)) cueSound(5, 15);
        if (cueDue(3, 292.0f)) {
            spawnEffect("eff_key_c", -1);
            cueSound(1, 127);
        }
    } else if (motionNo() == 1) {
        // This motion needs two pointers, since the effect of frame 55 is still held when the one
        // of frame 170 joins it.
        if (cueDue(0, 55.0f)) {
            killOwned(m_pEffect);
            m_pEffect = spawnEffect("eff_key_c", -1);
            cueSound(1, 4);
        }
        if (cueDue(1, 170.0f)) {
            killOwned(m_pEffect2);
            m_pEffect2 = spawnEffect("eff_tib_f", -1);
            cueSound(1, 5);
        }
        // The last cue follows the length of the motion instead of a fixed number: an mFrameMax of
        // 240 puts it at frame 239. runAction kills the same two effects when it sees the end.
        if (cueDue(2, getMotion(0).mFrameMax - 1.0f)) {
            killOwned(m_pEffect);
            killOwned(m_pEffect2);
        }
    }
}

void cQdUnitModelReelKey::kill() {
    killOwned(m_pEffect);
    killOwned(m_pEffect2);
    cQdUnitModelReelBase::kill();
}

// ---- JP medal ----

void cQdUnitModelReelJpMedal::start() {
    startCommon();
    hideParts(partBits(16, 19));
    loadResources("QD/reel/mod/obj/jp_medal/jp_medal", "QD/reel/mot/obj/jp_medal/reel_jp_medal_l", nullptr,
                  "QD/reel/mod/obj/jp_medal/jp_medal");
}

bool cQdUnitModelReelJpMedal::hasAction(int32_t kind) const { return kind >= 0 && kind <= 7; }

// The kind works as three bits. Bit 0 picks the motion within a pair, bit 1 the parts, bit 2 the
// pair itself. Kind 5 plays motion 2 with parts 16 and 17; kind 2 plays motion 1 with parts 18 and
// 19.
void cQdUnitModelReelJpMedal::runAction() {
    static constexpr uint32_t kMotion[8] = {1, 0, 1, 0, 3, 2, 3, 2};
    const int32_t k = m_iActionKind;
    const uint32_t parts = (k & 3) <= 1 ? partBits(16, 17) : partBits(18, 19);
    // The same parts are released at the first step and hidden at the end, so the next action
    // finds all four hidden again, whichever pair it uses.
    if (m_iActionStep == 0) releaseParts(parts);
    if (runOnceEnded(kMotion[k & 7])) hideParts(parts);
}

void cQdUnitModelReelJpMedal::updateAction() {
    cQdUnitModelReelBase::updateAction();
    const uint32_t no = motionNo();
    // Motions 0 and 1 share one cue table, 2 and 3 another. The held effect runs from frame 1 to
    // 38 in the first and from 4 to 99 in the second.
    if (no <= 1) {
        if (cueDue(0, 1.0f)) m_pEffect = spawnEffect("eff_djp_a", -1);
        if (cueDue(1, 21.0f)) cueSound(1, 149);
        if (cueDue(2, 38.0f)) killOwned(m_pEffect);
    } else if (no <= 3) {
        if (cueDue(0, 4.0f)) m_pEffect = spawnEffect("eff_djp_a", -1);
        if (cueDue(1, 7.0f)) cueSound(1, 150);
        if (cueDue(2, 79.0f)) cueSound(1, 15);
        if (cueDue(3, 99.0f)) killOwned(m_pEffect);
    }
}

void cQdUnitModelReelJpMedal::kill() {
    killOwned(m_pEffect);
    cQdUnitModelReelBase::kill();
}

// ---- egg ----

void cQdUnitModelReelEgg::start() {
    startCommon();
    // Part 16 is left alone here; only 17 to 19 are hidden.
    hideParts(partBits(17, 19));
    loadResources("QD/cmn/mod/obj/I_zorpa_egg/I_ZORPA_EGG", "QD/reel/mot/obj/zorpa_egg/reel_zorpa_egg_l", nullptr,
                  "QD/cmn/mod/obj/I_zorpa_egg/I_zorpa_egg");
}

bool cQdUnitModelReelEgg::hasAction(int32_t kind) const { return kind == 0 || kind == 1; }

// Kind 0 plays motion 0 and goes on to motion 5; kind 1 plays motion 6.
void cQdUnitModelReelEgg::runAction() {
    if (m_iActionKind == 0) runFollowUp(0, 0.0f, 5, 0.0f);
    else runMotionOnce(6);
}

// The held effect spans two actions. It starts with motion 0, motion 5 has no cue that touches it,
// and it ends at frame 16 of motion 6. If kind 1 never follows, only kill removes it.
void cQdUnitModelReelEgg::updateAction() {
    cQdUnitModelReelBase::updateAction();
    if (motionNo() == 0) {
        if (cueDue(0, 0.0f)) {
            killOwned(m_pEffect);
            m_pEffect = spawnEffect("eff_zorpa_b", -1);
        }
        if (cueDue(1, 2.0f)) cueSound(4, 122);
    } else if (motionNo() == 6 && cueDue(0, 16.0f)) {
        killOwned(m_pEffect);
    }
}

void cQdUnitModelReelEgg::kill() {
    killOwned(m_pEffect);
    cQdUnitModelReelBase::kill();
}

// ---- 1-up mushroom ----

void cQdUnitModelReelCappel::start() {
    startCommon();
    hideParts(partBits(16, 18));
    loadResources("QD/cmn/mod/obj/I_cappel/I_CAPPEL", "QD/fever/mot/obj/I_cappel/fvr_capl_l", nullptr,
                  "QD/cmn/mod/obj/I_cappel/I_cappel");
}

bool cQdUnitModelReelCappel::hasAction(int32_t kind) const { return kind == 0; }

void cQdUnitModelReelCappel::runAction() {
    if (m_iActionStep == 0) {
        // Leftovers of an earlier run go first, because updateAction spawns these two effects only
        // where the pointer is null.
        killOwned(m_pEffect);
        killOwned(m_pEffect2);
        show(true);
        releaseParts(1u << 17);
        playMotion(0, 0.0f, 0.0f, 1.0f, 0);
        m_iActionStep = 1;
    } else if (m_iActionStep == 1 && frameReached(228.0f)) {
        // The action ends at frame 228, not at the end of the motion. That is also the frame of
        // the last cue in updateAction, so the mushroom and its effects disappear together; change
        // both numbers as one.
        show(false);
        hideParts(1u << 17);
        m_iActionStep = 2;
        m_bActionDone = true;
    }
}

void cQdUnitModelReelCappel::updateAction() {
    cQdUnitModelReelBase::updateAction();
    if (motionNo() != 0) return;
    if (cueDue(0, 97.0f)) {
        if (!m_pEffect) m_pEffect = spawnEffect("eff_1up_a", -1);
        if (!m_pEffect2) m_pEffect2 = spawnEffect("eff_1up_b", -1);
    }
    if (cueDue(1, 125.0f)) {
        // The notice may come back null when there is no place for it. The sound is outside the
        // test and plays either way.
        if (!m_pEffect3) m_pEffect3 = makeOneUpGui();
        cueSound(1, 42);
    }
    if (cueDue(2, 228.0f)) killAll();
}

// Shared by the last cue, the skip and kill, so a new held effect needs adding only here to be
// covered by all three.
void cQdUnitModelReelCappel::killAll() {
    killOwned(m_pEffect);
    killOwned(m_pEffect2);
    killOwned(m_pEffect3);
}

void cQdUnitModelReelCappel::kill() {
    killAll();
    cQdUnitModelReelBase::kill();
}

cUnitGuiEx* cQdUnitModelReelCappel::makeOneUpGui() {
    // The notice's place divides by the camera's view height: without a
    // screen, a station camera or a height there is no place to show it.
    cQdSysSystem* sys = nQdMainArea::sys();
    cQdUnitScreenDraw* screen = sys ? sys->mpScreenDraw : nullptr;
    // The station check also protects kAnim below, which has one entry for each of the stations 0
    // to 3.
    if (!screen || m_iStation < 0 || m_iStation > 3) return nullptr;
    auto* cam = kxCast<uOrthoCamera>(screen->getStationCamera(uint32_t(m_iStation)));
    if (!cam || cam->mViewHeight == 0.0f) return nullptr;
    rect view = {0, 0, 0, 0};
    screen->getStationViewRect(&view, uint32_t(m_iStation));
    const float w = float(view.right - view.left), h = float(view.bottom - view.top);
    // Screen pixels per world unit. With a view 720 high, a scale of 1 and a camera height of 360,
    // k is 2.
    const float k = h * cam->mScale / cam->mViewHeight;
    const vector3 at = jointPosition(0);
    auto* gui = new cUnitGuiEx;
    if (!gui) return nullptr;
    cResource* r = cHvtSysUtility::loadResource("QD/reel/gui/fever_1up", &rGUI::DTI);
    gui->setResource(kxCast<rGUI>(r));
    // Gives back the reference taken by the load, once the gui has been handed the resource. A
    // failed load has none to give back.
    if (r) r->release();
    static constexpr const char* kAnim[4] = {"renzil_loop", "pelk_b_loop", "brem_loop", "pelk_y_loop"};
    gui->setAnimSlotCount(1);
    gui->playAnim(0, kAnim[m_iStation], 1);
    gui->mPriority = 0x6000;
    gui->setDrawView(getDrawView());
    // World place to screen place: offset from the camera target, times k, from the middle of the
    // view. Screen y grows downwards, hence the minus. With k = 2 and a 1280 by 720 view, a joint
    // 50 right of and 100 above the target gives x = 740 and y = 360 - 200 - 130 = 30. The 130 is
    // in pixels and does not scale with k.
    gui->mPosition = {(at.x - cam->mTargetPos.x) * k + w * 0.5f, h * 0.5f - (at.y - cam->mTargetPos.y) * k - 130.0f,
                      0.0f, 0.0f};
    gui->setPlay(1);
    // If the gui is not adopted it still belongs to this method, which deletes it and lets the
    // caller store null.
    if (!adoptEffect(gui)) {
        delete gui;
        return nullptr;
    }
    return gui;
}

// ---- treasure box ----

void cQdUnitModelReelTBox::start() {
    startCommon();
    loadResources("QD/cmn/mod/obj/t_box/obj_t_box", "QD/reel/mot/obj/t_box/reel_t_box_l", nullptr,
                  "QD/cmn/mod/obj/t_box/obj_t_box");
}

bool cQdUnitModelReelTBox::hasAction(int32_t kind) const { return kind >= 0 && kind <= 9; }

// Three motions, each followed by a pause of 0.3 s, then the last one.
void cQdUnitModelReelTBox::runPauses(const uint32_t (&motions)[3], uint32_t last) {
    // Steps: 0 start, 1/3/5 wait for the end, 2/4 the pauses, 6 done.
    const int32_t s = m_iActionStep;
    if (s == 0) {
        playMotion(motions[0], 10.0f, 0.0f, 1.0f, 0);
        m_iActionStep = 1;
    } else if ((s == 1 || s == 3 || s == 5) && motionEnded()) {
        // Cleared at the end of each motion, so that every pause counts from zero.
        m_fWaitTime = 0.0f;
        if (s == 5) {
            playMotion(last, 0.0f, 0.0f, 1.0f, 0);
            m_iActionStep = 6;
            // Done is reported as the last motion starts, not when it ends, so a new action may
            // follow while it is still playing.
            m_bActionDone = true;
        } else {
            m_iActionStep = s + 1;
        }
    } else if (s == 2 || s == 4) {
        // Counts seconds, not calls, so the pause keeps its length at another frame rate. At 1/60
        // s per frame it takes about 18 frames.
        m_fWaitTime += qdFrameSeconds();
        if (m_fWaitTime >= 0.3f) {
            // Step 2 starts motions[1] and step 4 starts motions[2]; the odd step after each waits
            // for its end.
            playMotion(motions[s / 2], 10.0f, 0.0f, 1.0f, 0);
            m_iActionStep = s + 1;
        }
    }
}

// Kinds come in pairs that run the same steps with different motions: 0 and 1 bring the box in, 2
// and 3 play one motion, 4 and 5 the paused series, 6 and 7 set pose B, 8 and 9 end with the box
// hidden.
void cQdUnitModelReelTBox::runAction() {
    const int32_t k = m_iActionKind;
    switch (k) {
    case 0: case 1: {
        // The smoke first, the box three frames later.
        if (m_iActionStep == 0) {
            const bool left = m_iStation == 0 || m_iStation == 2;
            // Mirrored places: stations 0 and 2 use -150.5 or -79.5, the others 79.5 or 150.5.
            // Station 2 with kind 0 gives -150.5, station 1 with kind 1 gives 150.5.
            const float x = k == 0 ? (left ? -150.5f : 79.5f) : (left ? -79.5f : 150.5f);
            if (uEffect* fx = cHvtSysUtility::newEffect("QD/cmn/eff/efl/eff_smk_takara", getDrawView())) {
                fx->mPos = {x, 0.0f, -50.0f, 0.0f};
                // An effect that was not adopted has no other owner, so it is deleted here.
                if (!adoptEffect(fx)) delete fx;
            }
            cueSound(10, 62);
        } else if (m_iActionStep == 3) {
            playMotion(k == 0 ? 3 : 2, 0.0f, 0.0f, 1.0f, 0);
            show(true);
            m_bPoseB = false;
            m_bActionDone = true;
        }
        // Steps 1 and 2 do nothing but count, which makes the delay. The counter stops at 4, where
        // neither branch runs again.
        if (m_iActionStep <= 3) ++m_iActionStep;
        break;
    }
    case 2: case 3: {
        const int32_t s = m_iActionStep;
        if (s == 0) {
            playMotion(k == 2 ? 1 : 0, 10.0f, 0.0f, 1.0f, 0);
            m_iActionStep = 1;
        } else if (s == 1 && motionEnded()) {
            m_iActionStep = 2;
            m_bActionDone = true;
        }
        break;
    }
    case 4: runPauses({17, 18, 19}, 3); break;
    case 5: runPauses({14, 15, 16}, 2); break;
    case 6: case 7:
        if (m_iActionStep == 0) {
            playMotion(k == 6 ? 9 : 8, 0.0f, 0.0f, 1.0f, 0);
            // Remembered beyond this action: kinds 8 and 9 read it to choose the motion that fits
            // the pose the box is in.
            m_bPoseB = true;
            m_iActionStep = 1;
        } else if (m_iActionStep == 1 && motionEnded()) {
            m_iActionStep = 2;
            m_bActionDone = true;
        }
        break;
    case 8: case 9:
        if (m_iActionStep == 0) {
            // After kind 6, kind 8 plays motion 11; after kind 0, which clears the flag, it plays
            // 13. Kind 9 chooses between 10 and 12 in the same way.
            const uint32_t no = k == 8 ? (m_bPoseB ? 11 : 13) : (m_bPoseB ? 10 : 12);
            playMotion(no, 0.0f, 0.0f, 1.0f, 0);
            m_iActionStep = 1;
        } else if (m_iActionStep == 1 && motionEnded()) {
            show(false);
            m_iActionStep = 2;
            m_bActionDone = true;
        }
        break;
    default: break;
    }
}

// Several motions share a case because runPauses plays two parallel series, 14 to 16 and 17 to 19.
// Their sounds fire at frame 0, so each one marks the start of its motion after the pause.
void cQdUnitModelReelTBox::updateAction() {
    cQdUnitModelReelBase::updateAction();
    switch (motionNo()) {
    case 0: case 1:
        if (cueDue(0, 13.0f)) cueSound(1, 37);
        if (cueDue(1, 47.0f)) cueSound(1, 148);
        break;
    case 6: case 7: case 14: case 17:
        if (cueDue(0, 0.0f)) cueSound(1, 151);
        break;
    case 8: case 9:
        if (cueDue(0, 0.0f)) cueSound(1, 37);
        break;
    case 15: case 18:
        if (cueDue(0, 0.0f)) cueSound(1, 153);
        break;
    case 16: case 19:
        if (cueDue(0, 0.0f)) {
            cueSound(1, 154);
            cueSound(1, 151);
        }
        break;
    default: break;
    }
}

// ---- red mushroom-folk ----

void cQdUnitModelReelRedPelkwit::start() {
    startCommon();
    loadResources("QD/cmn/mod/npc/red_pelk/red_pelk", "QD/reel/mot/npc/red_pelk/reel_red_pelk_l",
                  "QD/fever/mot/npc/red_pelk/fvr_bs_rpelk_l", "QD/cmn/mod/npc/red_pelk/red_pelk");
}

bool cQdUnitModelReelRedPelkwit::hasAction(int32_t kind) const { return kind >= 0 && kind <= 5; }

void cQdUnitModelReelRedPelkwit::runAction() {
    const int32_t k = m_iActionKind;
    if (k == 0) return runFollowUp(0, 0.0f, 1, 10.0f);
    // Motion 256 comes from the second list and is ended by frame 228 instead of by its own end.
    if (k == 5) return runFrameEnd(256, 0.0f, 228.0f);
    // Quiet: shown only if it already was; gone at the end.
    if (m_iActionStep == 0) {
        // Kind 2 plays motion 3, kind 3 plays motion 4, and kinds 1 and 4 both play motion 2.
        playMotion(k == 2 ? 3 : k == 3 ? 4 : 2, 10.0f, 0.0f, 1.0f, 0);
        m_iActionStep = 1;
    } else if (m_iActionStep == 1 && motionEnded()) {
        show(false);
        m_iActionStep = 2;
        m_bActionDone = true;
    }
}

void cQdUnitModelReelRedPelkwit::updateAction() {
    cQdUnitModelReelBase::updateAction();
    if (motionNo() == 0 && cueDue(0, 5.0f)) cueSound(7, 20);
    if (motionNo() == 256) {
        if (cueDue(0, 18.0f)) cueSound(7, 21);
        if (cueDue(1, 97.0f)) cueSound(5, 7);
    }
}

// ---- companion ----

void cQdUnitModelReelZorpa::start() {
    startCommon();
    mSeqMask[0] |= partBits(16, 19);
    // Of parts 16 to 19 only 16 is left set. The mask claims all four bits, the value clears them
    // and sets one, and the bits outside this range keep what they had.
    mSeqValue[0] = (mSeqValue[0] & ~partBits(16, 19)) | (1u << 16);
    loadResources("QD/cmn/mod/npc/zorpa_g/zorpa_g", "QD/reel/mot/npc/zorpa/reel_zorpa_l", nullptr,
                  "QD/cmn/mod/npc/zorpa_g/zorpa_g");
}

bool cQdUnitModelReelZorpa::hasAction(int32_t kind) const { return kind >= 0 && kind <= 8; }

void cQdUnitModelReelZorpa::runAction() {
    // The kind is used as the motion number as it stands, which is why hasAction stops at 8.
    runMotionOnce(uint32_t(m_iActionKind));
    // Its routine also runs its cues.
    updateAction();
}

void cQdUnitModelReelZorpa::updateAction() {
    cQdUnitModelReelBase::updateAction();
    const uint32_t no = motionNo();
    if (no > 8) return;
    // The remainder by 3 decides how many cues a motion has: motion 3 gives 4 cues, up to frame
    // 90, and motion 5 gives 6, up to frame 107. Six is also the length of both tables, so a
    // larger group would read past them.
    const uint32_t group = no % 3;
    static constexpr float kFrames[6] = {5.0f, 73.0f, 81.0f, 90.0f, 98.0f, 107.0f};
    static constexpr int32_t kRequests[6] = {11, 31, 32, 31, 32, 31};
    for (uint32_t i = 0; i < 4 + group; ++i)
        if (cueDue(i, kFrames[i])) cueSound(7, kRequests[i]);
}
