// The player's numbered actions: short scripts over its motions, each
// advanced once a frame; callers poll m_bActionDone.
#include "engine/app/sMain.h"
#include "game/reel/model/cQdUnitModelReelPlayerBase.h"

#include <cmath>

namespace {

// Turns an action kind into motions, form changes and blinking, with one small state machine per
// script. runAction looks the kind up in three tables, whose rows feed followUp, doneAtFrame and
// hurt, and sends the kinds not found there to a switch. Scripts longer than one call keep their
// place in m_iActionStep, and a call moves it on by at most one step, often waiting for the end or
// a given frame of the current motion. Once m_bActionDone is set runAction returns at once, so a
// step placed after that point would not run.
struct FollowUp {
    int32_t kind;
    uint16_t first, second;
};
constexpr FollowUp kFollowUps[] = {
    {2, 4, 0},      {4, 109, 113},  {5, 110, 113},  {6, 111, 113},  {7, 112, 113},  {8, 114, 2},
    {10, 115, 116}, {15, 1, 2},     {16, 16, 2},    {17, 17, 2},    {18, 18, 2},    {19, 19, 2},
    {20, 20, 2},    {21, 21, 2},    {22, 22, 2},    {23, 23, 2},    {24, 24, 2},    {25, 24, 2},
    {26, 24, 2},    {28, 27, 2},    {29, 31, 0},    {30, 28, 29},   {31, 30, 0},    {34, 103, 0},
    {35, 104, 0},   {36, 105, 0},   {37, 106, 0},   {38, 107, 0},   {39, 108, 0},   {45, 32, 33},
    {49, 47, 41},   {53, 120, 0},   {54, 121, 0},   {55, 115, 116}, {56, 119, 2},   {58, 257, 256},
    {59, 259, 260}, {60, 261, 256},
};

struct AtFrame {
    int32_t kind;
    uint16_t motion;
    float frame;
};
constexpr AtFrame kAtFrame[] = {
    {64, 265, 280}, {65, 266, 105}, {67, 268, 295}, {69, 270, 145}, {70, 271, 95},
    {72, 273, 180}, {74, 275, 340}, {75, 276, 145}, {77, 278, 300}, {78, 279, 220},
};

// The small form takes over at frame s, blinks until s + 40, and the action is done at d. In each
// row d lies beyond the blink: for kind 63 that is 128 + 40 = 168 against 210.
struct Hurt {
    int32_t kind;
    uint16_t large, small;
    float s, d;
};
constexpr Hurt kHurts[] = {
    {63, 264, 512, 128, 210}, {66, 267, 513, 128, 225}, {68, 269, 514, 106, 200},
    {71, 272, 515, 106, 195}, {73, 274, 516, 104, 240}, {76, 277, 517, 104, 230},
};

// The lengths are passed by hand in runAction, so a chain that grows or shrinks needs its count
// changed there too.
constexpr uint32_t kChain1[] = {1, 2}, kChain9[] = {115, 116, 2}, kChain13[] = {14, 1, 2}, kChain14[] = {15, 1, 2};

// Motion 2 is the chains' last; its start or its end marks them done.
int32_t intPart(float v) { return int32_t(std::floor(v)); }

} // namespace

// Kinds 41 to 43 have no script. Each kind accepted here has a table row or a case in runAction,
// so a new kind needs both this range and a script.
bool cQdUnitModelReelPlayerBase::hasAction(int32_t kind) const {
    return (kind >= 0 && kind <= 40) || (kind >= 44 && kind <= kLastKind);
}

void cQdUnitModelReelPlayerBase::setAction(int32_t kind) {
    for (bool& b : m_bEffectCue) b = false;
    for (bool& b : m_bSoundCue) b = false;
    m_iActionCounter = 0;
    cQdUnitModelReelBase::setAction(kind);
}

// Done is set as the second motion starts, not when it ends. Where that motion is 0, 2 or 256,
// idleCycle carries on from it; another one, such as 113, holds its last frame until the next
// action.
void cQdUnitModelReelPlayerBase::followUp(uint32_t first, uint32_t second) {
    if (m_iActionStep == 0) {
        play(first);
        m_iActionStep = 1;
    } else if (m_iActionStep == 1 && motionEnded()) {
        play(second);
        m_iActionStep = 2;
        m_bActionDone = true;
    }
}

// Step s means that motions[s - 1] is playing, so motions[s] is the next to start; count must be
// at least 1. With kChain9, step 0 plays 115, step 1 plays 116, and step 2 plays 2 and is done.
// With kChain1 and doneAtLastStart false, motion 2 starts at step 1 and done waits at step 2 until
// it has ended.
void cQdUnitModelReelPlayerBase::chain(const uint32_t* motions, uint32_t count, bool doneAtLastStart) {
    const uint32_t s = uint32_t(m_iActionStep);
    if (s == 0) {
        play(motions[0]);
        m_iActionStep = 1;
        return;
    }
    if (s < count && motionEnded()) {
        play(motions[s]);
        m_iActionStep = int32_t(s + 1);
        if (s + 1 == count && doneAtLastStart) m_bActionDone = true;
        return;
    }
    if (s == count && !doneAtLastStart && motionEnded()) {
        m_iActionStep = int32_t(count + 1);
        m_bActionDone = true;
    }
}

// The motion is not stopped at the frame: kind 65 is done at frame 105 of motion 266, which then
// plays on to its end.
void cQdUnitModelReelPlayerBase::doneAtFrame(uint32_t no, float frame, bool basicFirst) {
    if (m_iActionStep == 0) {
        if (basicFirst) {
            setFormBasic();
            playCut(no);
        } else {
            play(no);
        }
        m_iActionStep = 1;
    } else if (m_iActionStep == 1 && frameReached(frame)) {
        m_iActionStep = 2;
        m_bActionDone = true;
    }
}

void cQdUnitModelReelPlayerBase::hurt(uint32_t large, uint32_t small, float s, float d) {
    switch (m_iActionStep) {
    case 0:
        play(large);
        m_iActionStep = 1;
        break;
    case 1:
        if (!frameReached(s)) break;
        setFormSmall();
        // The small motion starts at the frame the large one had reached, so s + 40 and d are read
        // on one continuous timeline across the two motions.
        playMotion(small, 0.0f, motionFrame(), 1.0f, 0);
        m_iActionStep = 2;
        break;
    case 2:
        // Two frames shown, two hidden, counted from s. With s = 128, frames 128 and 129 are
        // shown, and at 130.5 the difference 2.5 becomes 2, whose bit is set, so the model is
        // hidden.
        show((intPart(motionFrame() - s) & 2) == 0);
        if (frameReached(s + 40.0f)) {
            // A long frame step can end the blink on a hidden phase, for example at frame 170
            // where 42 & 2 is set, so the model is shown explicitly.
            show(true);
            m_iActionStep = 3;
        }
        break;
    case 3:
        if (!frameReached(d)) break;
        m_bActionDone = true;
        m_iActionStep = 4;
        break;
    default: break;
    }
}

void cQdUnitModelReelPlayerBase::waiting() {
    const sMain* main = IMain();
    // Without the main object each call counts as one frame.
    const float dt = main ? main->mDeltaTime : 1.0f;
    switch (m_iActionStep) {
    case 0:
        m_fActionTimer = 0.0f;
        m_iActionStep = 1;
        break;
    case 1:
        m_fActionTimer += dt;
        if (m_fActionTimer < 0.0f) break;
        play(117);
        m_iActionStep = 2;
        break;
    case 2:
        if (!motionEnded()) break;
        // The timer restarts with motion 118, so the 80 frames of step 3 are measured from here:
        // 80 calls at a delta of 1, 40 at a delta of 2.
        m_fActionTimer = 0.0f;
        play(118);
        m_iActionStep = 3;
        break;
    case 3:
        m_fActionTimer += dt;
        if (m_fActionTimer < 80.0f) break;
        play(119);
        m_iActionStep = 4;
        break;
    case 4:
        if (!motionEnded()) break;
        play(2);
        m_iActionStep = 5;
        m_bActionDone = true;
        break;
    default: break;
    }
}

void cQdUnitModelReelPlayerBase::powerUp(bool propeller) {
    // The propeller and the penguin power-ups: the same flicker over
    // their own motions and forms.
    const uint32_t first = propeller ? 35 : 38, pose = propeller ? 128 : 39, basicPose = propeller ? 127 : 126;
    auto newForm = [&] {
        if (propeller) setFormPropeller();
        else setFormPenguin();
    };
    switch (m_iActionStep) {
    case 0:
        play(first);
        m_iActionStep = 1;
        break;
    case 1:
        if (!motionEnded()) break;
        newForm();
        playCut(pose);
        m_iActionCounter = 0;
        m_iActionStep = 2;
        break;
    case 2: {
        // Counts calls, not motion frames, so the flicker lasts the same number of moves whatever
        // the delta time is.
        const int32_t c = ++m_iActionCounter;
        // The new form is already on when step 2 begins. Basic returns at 2, 6 and 10 and the new
        // form at 4, 8 and 12, so the flicker ends in the new form when the count reaches 13.
        if (c == 2 || c == 6 || c == 10) {
            setFormBasic();
            playCut(basicPose);
        } else if (c == 4 || c == 8 || c == 12) {
            newForm();
            playCut(pose);
        }
        if (c > 12) {
            show(true);
            m_iActionStep = 3;
        }
        break;
    }
    case 3:
        // From here the two scripts part: the propeller plays 36 and then 37 and is done at step
        // 4, while the penguin starts 40 at step 4 and is done with 41 at step 5.
        if (!motionEnded()) break;
        if (propeller) play(36);
        else setFormPenguin();
        m_iActionStep = 4;
        break;
    case 4:
        if (!motionEnded()) break;
        if (propeller) {
            play(37);
            m_bActionDone = true;
            m_iActionStep = 5;
        } else {
            play(40);
            m_iActionStep = 5;
        }
        break;
    case 5:
        if (propeller || !motionEnded()) break;
        play(41);
        m_bActionDone = true;
        m_iActionStep = 6;
        break;
    default: break;
    }
}

void cQdUnitModelReelPlayerBase::poweredUp() {
    switch (m_iActionStep) {
    case 0:
        play(44);
        m_iActionStep = 1;
        break;
    case 1:
        if (!frameReached(35.0f)) break;
        // The mask stays empty for the rest of motion 44; setFormPowered then writes the whole
        // word again.
        mSeqMask[0] = 0;
        m_iActionStep = 2;
        break;
    case 2:
        if (!motionEnded()) break;
        setFormPowered();
        playCut(45);
        m_bActionDone = true;
        m_iActionStep = 3;
        break;
    default: break;
    }
}

void cQdUnitModelReelPlayerBase::feverPowerUp() {
    switch (m_iActionStep) {
    case 0:
        play(262);
        m_iActionStep = 1;
        break;
    case 1:
        if (!frameReached(48.0f)) break;
        // Tested before the flicker so that the form settles on powered from frame 64. Before that
        // it changes every four frames: 48 to 51 powered, 52 to 55 basic, 56 to 59 powered, 60 to
        // 63 basic.
        if (frameReached(64.0f)) {
            setFormPowered();
            m_iActionStep = 2;
        } else if (intPart(motionFrame() - 48.0f) & 4) {
            setFormBasic();
        } else {
            setFormPowered();
        }
        break;
    case 2:
        // Hidden first, then shown, four frames each: 64 to 67 hidden, 68 to 71 shown. From frame
        // 82 step 3 does the same at two frames each, and its end shows the model for good.
        show((intPart(motionFrame() - 64.0f) & 4) != 0);
        if (frameReached(82.0f)) m_iActionStep = 3;
        break;
    case 3:
        show((intPart(motionFrame() - 82.0f) & 2) != 0);
        if (frameReached(100.0f)) {
            show(true);
            m_iActionStep = 4;
        }
        break;
    case 4:
        if (!motionEnded()) break;
        play(256);
        m_bActionDone = true;
        m_iActionStep = 5;
        break;
    default: break;
    }
}

void cQdUnitModelReelPlayerBase::feverStar() {
    switch (m_iActionStep) {
    case 0:
        play(263);
        m_iActionStep = 1;
        break;
    case 1:
        if (!frameReached(52.0f)) break;
        // The star form and its effect outlast this action; they stay until another form is set.
        setFormStar();
        m_iActionStep = 2;
        break;
    case 2:
        if (!motionEnded()) break;
        play(256);
        m_bActionDone = true;
        m_iActionStep = 3;
        break;
    default: break;
    }
}

void cQdUnitModelReelPlayerBase::runAction() {
    const int32_t k = m_iActionKind;
    if (k == kNoAction || m_bActionDone) return;
    // The tables and the switch share no kind, so the order of the searches does not matter. A
    // case added for a kind that has a table row would not be reached.
    for (const FollowUp& f : kFollowUps)
        if (f.kind == k) return followUp(f.first, f.second);
    for (const AtFrame& f : kAtFrame)
        if (f.kind == k) return doneAtFrame(f.motion, f.frame, k == 78);
    for (const Hurt& h : kHurts)
        if (h.kind == k) return hurt(h.large, h.small, h.s, h.d);
    auto once = [&](uint32_t no) {   // single motions done at their end
        if (m_iActionStep == 0) {
            play(no);
            m_iActionStep = 1;
        } else if (m_iActionStep == 1 && motionEnded()) {
            // Kind 50 also ends the held effect, together with its motion.
            if (k == 50) killOwned(m_pHoldEffect);
            m_iActionStep = 2;
            m_bActionDone = true;
        }
    };
    // Done on the second call however long the motion is, so the motion gets one move before a
    // caller sees the flag.
    auto nextFrame = [&](uint32_t no, float start, float speed) {
        if (m_iActionStep == 0) {
            playMotion(no, 0.0f, start, speed, 0);
            m_iActionStep = 1;
        } else if (m_iActionStep == 1) {
            m_iActionStep = 2;
            m_bActionDone = true;
        }
    };
    switch (k) {
    case 0:
        play(0);
        m_bActionDone = true;
        break;
    case 12:
    case 27:
        play(2);
        m_bActionDone = true;
        break;
    case 52:
        playCut(0);
        setFormBasic();
        m_bActionDone = true;
        break;
    case 57:
        setFormBasic();
        playCut(0);
        m_bActionDone = true;
        break;
    case 1: chain(kChain1, 2, false); break;
    case 9: chain(kChain9, 3, true); break;
    case 13: chain(kChain13, 3, true); break;
    case 14: chain(kChain14, 3, true); break;
    case 3: once(5); break;
    case 32: once(102); break;
    case 33: once(101); break;
    case 51: once(43); break;
    case 50: once(42); break;
    case 40: nextFrame(150, 3.0f, 2.0f); break;
    case 44: nextFrame(154, 0.0f, 1.0f); break;
    case 11: waiting(); break;
    case 46: powerUp(true); break;
    case 47: powerUp(false); break;
    case 48: poweredUp(); break;
    case 61: feverPowerUp(); break;
    case 62: feverStar(); break;
    default: break;
    }
}
