// The common body of the bonus game's models: an action is asked only
// while the model is idle; a frozen model does nothing.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/model/uModel.h"

#include <cstdint>

class uEffect;
class cQdUnitSubAreaBase;

struct QdJpBonusControl {
    int32_t mStation = 0;
    int32_t mAction = 0;
    uint8_t mBusy = 0;
    uint8_t mFrozen = 0;
    float mFrameDelta = 1.0f;

    bool requestAction(int32_t action) {
        if (mBusy) return false;
        mAction = action;
        mBusy = 1;
        return true;
    }
    bool isActionDone(int32_t action) const { return !mBusy && mAction == action; }
    bool isIdle() const { return !mBusy; }
};

namespace nQdJpBonus {

bool leftSide(int32_t station);
// Degrees into (0, 360): at 360 or more less 360, at 0 or less plus 360.
float wrapAngle(float degrees);
// Joint n's own rotation about Z or Y, in degrees; nothing without the joint.
void turnJointZ(uModel* model, uint32_t no, float degrees);
void turnJointY(uModel* model, uint32_t no, float degrees);
// World position of joint n (the model's own place without it).
vector3 jointWorld(uModel* model, uint32_t no);
// Centre screen pixels of a world position.
float screenX(float wx);
float screenY(float wy);
// A path the pack lacks or its loader refuses: one message log line a run
// for each key (a constant text), and the model or effect goes on without it.
void noteMissing(const char* key, const char* path);
// The model, motion list and sequence of a bonus or happy model; each one
// not there is noted.
void loadModel(uModel* model, const char* modelPath, const char* motions, const char* seq);
// "QD/cmn/eff/efl/" + name, in view 1, owned by the station's sub-area on
// line 15: on a parent's joint (-1 none) or, without a parent, at a place.
uEffect* effect(int32_t station, const char* name, uCoord* parent, int32_t joint, const vector3& at);
// The same list by name for an owner, views and line-15 ownership of its own.
uEffect* effectOf(cQdUnitSubAreaBase* owner, const char* name, uint32_t views, const vector3& at, uCoord* parent,
                  int32_t joint, bool owned);
// An effect unit made without its list (the pack lacks it): noted.
void noteEffectList(const uEffect* fx, const char* key, const char* path);
// Frames after which target or panel i of the station acts, all at once
// (the shatter and timed reveal) or one after another (the flip-in).
float shatterFrames(int32_t index, int32_t station);
float flipFrames(int32_t index, int32_t station);

} // namespace nQdJpBonus

// Layer-0 motion tests of a bonus model on the motion it last asked for.
// A motion that could not start (missing or refused) counts as current and
// ended, and a cue that gates progress as passed once its motion has ended,
// so no action waits on a resource. A frame cue counts when the frame
// crosses it in this step (or the loop wrapped): once per pass, whatever the
// frame step.
struct QdJpBonusMotion {
    uint32_t mWant = 0xFFFF;
    float mBefore = -1.0f;   // layer-0 frame at the step before
    float mNow = -1.0f;      // and at this step

    void play(uModel* model, uint32_t no, float blend = 10.0f);
    // At the start of each action step.
    void step(uModel* model);
    bool current(uint32_t no) const { return mWant == no; }
    bool started(uModel* model) const;
    bool ended(uModel* model) const;
    // Frame cue f crossed in this step; a gating cue also once ended.
    bool at(uModel* model, float f) const;
    bool reached(uModel* model, float f) const { return at(model, f) || ended(model); }
    // The loop frame crossed or wrapped past (gating).
    bool atLoop(uModel* model) const;
};
