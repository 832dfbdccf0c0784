// What every animated model of the reel stage shares: the station it
// belongs to and its side, the numbered actions that its caller starts and
// polls (set, run once a frame, done), the one-shot motion steps actions
// are built from, cues fired once per play of a motion, effects spawned on
// the model or at its joints into the station's sub-area, and the freeze
// while the station is blocked. One base keeps these fields and helpers so
// that every reel model class behaves alike.
#pragma once
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class KxDTI;
class cQdUnitSubAreaBase;
class uEffect;

class cQdUnitModelReelBase : public cUnitModelEx {
public:
    static constexpr uint32_t kCueFlags = 32;
    static constexpr int32_t kNoAction = -1;

    cQdUnitModelReelBase() = default;
    ~cQdUnitModelReelBase() override = default;

    // The base's record of the class (cUnitModelEx or uModel, from the
    // class table).
    virtual KxDTI* getParentDTI();

    // Starts an action: step 0, not done, cues cleared, then one run and
    // one cue pass in the caller's frame.
    virtual void setAction(int32_t kind);
    virtual void runAction() {}
    virtual void updateAction();
    // A kind the class has a routine for; others are done at once.
    virtual bool hasAction(int32_t) const { return false; }

    // The frame of every reel model: blocked stops all; done actions go
    // idle; a skip ends the running action (classes that honour it).
    void move() override;

    // The station's sub-area in the current area; null without one.
    cQdUnitSubAreaBase* stationSubArea() const;
    bool stationBlocked() const;
    bool stationSkipLocked() const;

    // Plays a motion on layer 0; false when it cannot be played (no model,
    // list or entry), which the waits below take as already ended.
    bool playMotion(uint32_t motionNo, float interFrames, float startFrame, float speed, uint32_t attr) override;
    // The layer-0 motion has ended, or could not be played.
    bool motionEnded();
    // The layer-0 frame reached f, or its motion ended before it (a shorter
    // motion than the wait) or could not be played.
    bool frameReached(float f);
    float motionFrame() { return getMotion(0).mFrame; }
    uint32_t motionNo() { return getMotion(0).mMotionNo; }

    // The one-shot step: play, show, wait for the end, then hide (or hold
    // in view) and report done.
    void runMotionOnce(uint32_t motionNo, bool hold = false, float interFrames = 0.0f);
    // Shows or hides the model (the display bit).
    void show(bool on) { setFlagBit14(on); }

    // Cue flags: true once, the first time the frame is reached.
    bool cueDue(uint32_t index, float frame);
    virtual void clearCues();

    // Effects: attached to the model (parent joint, -1 its own transform)
    // or placed at a joint's world position plus an offset. The unit goes
    // to the station sub-area's owned units; null when it was refused.
    uEffect* spawnEffect(const char* list, int32_t parentJoint);
    uEffect* spawnEffectAtJoint(const char* list, int32_t joint, const vector3& offset);
    // The world position of a joint; the model's own position without it.
    vector3 jointPosition(int32_t joint) const;
    // Hands a unit to the station sub-area on the effect line; false when
    // the sub-area refuses it (the caller still owns it).
    virtual bool adoptEffect(cUnit* unit);
    // A station sound (bank, request).
    virtual void cueSound(uint32_t bank, int32_t request);
    // The main system's frame delta (1 without one), what the models' own
    // timers count in.
    static float mainFrameDelta();
    // The one placement of the stage's loose effects: at a joint's world
    // position (the model's own without it), moved along x by dx, on the
    // floor (y 0) when ground is set. Not parented.
    uEffect* placeEffect(const char* list, int32_t joint, bool ground, float dx = 0.0f);
    // Kills an owned unit and clears its field.
    static void killOwned(cUnit*& unit);
    // The unit is still on a move line: not yet deleted by the manager.
    static bool isOnLine(const cUnit* unit);
    template <class T>
    static void killOwned(T*& unit) {
        cUnit* u = unit;
        killOwned(u);
        unit = nullptr;
    }

    // Channel-0 parts: hidden, shown, or left to the motion.
    void hideParts(uint32_t bits) {
        mSeqMask[0] |= bits;
        mSeqValue[0] &= ~bits;
    }
    void showParts(uint32_t bits) {
        mSeqMask[0] |= bits;
        mSeqValue[0] |= bits;
    }
    void releaseParts(uint32_t bits) { mSeqMask[0] &= ~bits; }
    static constexpr uint32_t partBits(uint32_t from, uint32_t to) {
        return uint32_t((uint64_t(1) << (to + 1)) - (uint64_t(1) << from));
    }

    int32_t m_iStation = 0;
    int32_t m_iActionKind = kNoAction;
    int32_t m_iActionStep = 0;
    bool m_bActionDone = true;
    int32_t m_iSide = 0;
    int32_t m_iEffectLine = 21;
    int32_t m_iLastMotionNo = 0;
    bool m_bCue[kCueFlags] = {};
    // The last playMotion found nothing to play.
    bool m_bMotionMissing = false;

protected:
    // The start steps every class shares: effect line, side, hidden.
    void startCommon();
    // Model, the side files of one or two motion lists (paths ending in
    // "_l"; the right side's end in "_r"; sided false: the one file for
    // both), the parts setting. A missing one ends the loading unless goOn,
    // whose classes bind nothing in its place and choose the side by the
    // station alone. False when the loading ended early.
    bool loadResources(const char* model, const char* list0, const char* list1, const char* setting,
                       bool goOn = false);
    // Action steps beside runMotionOnce: a second motion at the end (done,
    // in view); done at once, in view; done and hidden at a frame.
    void runFollowUp(uint32_t first, float interFirst, uint32_t then, float interThen);
    void runImmediate(uint32_t no, float inter);
    void runFrameEnd(uint32_t no, float inter, float endFrame);
    // The one-shot step that reports the frame its motion ended in.
    bool runOnceEnded(uint32_t no, float inter = 0.0f, bool hold = false) {
        const int32_t before = m_iActionStep;
        runMotionOnce(no, hold, inter);
        return before == 1 && m_iActionStep == 2;
    }
    // Per-frame work of a class before and after its action.
    virtual void moveBeforeAction() {}
    virtual void moveAfterAction() {}
    // Skip-honouring classes end their action on the sub-area's skip.
    virtual bool honoursSkip() const { return false; }
    virtual void onSkip() {}
};

// The reel model classes by their records, with each one's base.
struct QdReelModelClass {
    const KxDTI* type;
    const KxDTI* base;
};
// The rows built so far; null-terminated.
const QdReelModelClass* reelModelClasses();
// The base record of a reel model class; null for any other record.
const KxDTI* reelModelBaseOf(const KxDTI* type);
