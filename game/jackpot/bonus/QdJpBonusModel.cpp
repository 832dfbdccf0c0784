/*
 * Loads the bonus game's models and effects, turns their joints, and tells action code when a
 * motion passes a frame cue. For a motion the order is play(), then step() once at the start of
 * each action step, then the tests, because at() sees only the span between the last two sampled
 * frames. The loaders wrap those of nQdJpLot, check what arrived and pass gaps to noteMissing().
 */
#include "game/jackpot/bonus/QdJpBonusModel.h"

#include "engine/effect/unit/uEffect.h"
#include "engine/model/cUnitModelEx.h"
#include "engine/model/uModel.h"
#include "game/jackpot/QdJpLotStage.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdSysSystem.h"

#include <cmath>
#include <cstring>
#include <string>

void QdJpBonusMotion::play(uModel* model, uint32_t no, float blend) {
    mWant = no;
    // -1 marks a frame not sampled yet: until the next step(), at() reports no cue, not even one
    // at frame 0.
    mBefore = mNow = -1.0f;
    if (model) model->playMotion(no, blend, 0.0f, 1.0f, 0);
}

void QdJpBonusMotion::step(uModel* model) {
    mBefore = mNow;
    mNow = started(model) ? model->getMotion(0).mFrame : -1.0f;
}

bool QdJpBonusMotion::started(uModel* model) const {
    // Bits 8 to 11 of the motion number pick the list that must be loaded: 0x0203 needs list 2.
    return model && mWant != 0xFFFF && model->getMotion(0).mMotionNo == mWant && model->getMotionList((mWant >> 8) & 0xF);
}

bool QdJpBonusMotion::ended(uModel* model) const { return !started(model) || model->getMotion(0).isEnd(); }

// The span excludes its start, so a cue on a boundary counts once: 9.5 to 10 passes cue 10, 10 to
// 10.5 does not. The first sample passes every cue up to its frame. After a wrap from 58 to 2,
// cues 59 and 1 count and 30 does not.
bool QdJpBonusMotion::at(uModel* model, float f) const {
    if (!started(model) || mNow < 0.0f) return false;
    if (mBefore < 0.0f) return f <= mNow;
    if (mNow < mBefore) return f > mBefore || f <= mNow;
    return mBefore < f && f <= mNow;
}

bool QdJpBonusMotion::atLoop(uModel* model) const {
    // at() is false for a motion that never started, so this case is answered first; otherwise an
    // action waiting for the loop would hang.
    if (!started(model)) return true;
    return at(model, model->getMotion(0).mLoopFrame);
}

namespace nQdJpBonus {

bool leftSide(int32_t station) { return station == 0 || station == 2; }

float wrapAngle(float a) {
    if (a >= 360.0f) a -= 360.0f;
    if (a <= 0.0f) a += 360.0f;
    return a;
}

namespace {
void turnJoint(uModel* model, uint32_t no, float degrees, bool aboutZ) {
    uModel::Joint* j = model ? model->getJointByNo(no) : nullptr;
    if (!j) return;
    // A rotation quaternion takes half the angle: 90 degrees gives the sine and cosine of 45
    // degrees, about 0.707 each.
    const float h = degrees * nQdJpLot::kDegree * 0.5f;
    j->mAttr = uint8_t(j->mAttr | 1u);
    j->setQuat(aboutZ ? quaternion{0.0f, 0.0f, std::sin(h), std::cos(h)}
                      : quaternion{0.0f, std::sin(h), 0.0f, std::cos(h)});
}
} // namespace

void turnJointZ(uModel* model, uint32_t no, float degrees) { turnJoint(model, no, degrees, true); }
void turnJointY(uModel* model, uint32_t no, float degrees) { turnJoint(model, no, degrees, false); }

vector3 jointWorld(uModel* model, uint32_t no) {
    if (!model) return {0.0f, 0.0f, 0.0f, 0.0f};
    if (!model->getJointByNo(no)) return {model->mPos.x, model->mPos.y, model->mPos.z, 0.0f};
    return nQdJpLot::jointPos(model, int32_t(no));
}

float screenX(float wx) { return 2.162162f * wx + 960.0f; }
float screenY(float wy) { return -2.16f * wy + 540.0f; }

// The path is the line's point: the word after it goes when the record
// has no room for both.
void noteMissing(const char* key, const char* path) {
    cQdSysSystem* y = cQdSysSystem::getInstance();
    if (!y || !key || !path) return;
    char text[hvtlog::kTextSize + 1];
    const char* word = " なし";
    size_t n = std::strlen(path);
    size_t w = std::strlen(word);
    if (n + w > hvtlog::kTextSize) w = 0;
    // The cut leaves the last byte of text for the terminator.
    if (n > hvtlog::kTextSize) n = hvtlog::kTextSize;
    std::memcpy(text, path, n);
    std::memcpy(text + n, word, w);
    text[n + w] = 0;
    y->logOnce(key, text);
}

void loadModel(uModel* model, const char* modelPath, const char* motions, const char* seq) {
    if (!model) return;
    nQdJpLot::loadModel(model, modelPath, motions, seq);
    if (modelPath && !model->mpModel) noteMissing(modelPath, modelPath);
    if (motions && !model->getMotionList(0)) noteMissing(motions, motions);
    auto* ex = kxCast<cUnitModelEx>(model);
    if (seq && ex && !ex->getSeqSetting()) noteMissing(seq, seq);
}

void noteEffectList(const uEffect* fx, const char* key, const char* path) {
    if (fx && !fx->getEffectList()) noteMissing(key, path);
}

uEffect* effectOf(cQdUnitSubAreaBase* owner, const char* name, uint32_t views, const vector3& at, uCoord* parent,
                  int32_t joint, bool owned) {
    std::string path = "QD/cmn/eff/efl/";
    path += name;
    uEffect* fx = nQdJpLot::effect(owner, path.c_str(), views, at, parent, joint, owned);
    noteEffectList(fx, name, path.c_str());
    return fx;
}

uEffect* effect(int32_t station, const char* name, uCoord* parent, int32_t joint, const vector3& at) {
    return effectOf(nQdJpLot::ownerOf(station), name, 2, at, parent, joint, true);
}

namespace {
constexpr float kShatter[16] = {35, 35, 30, 0, 25, 5, 20, 10, 15, 15, 10, 20, 5, 25, 0, 30};
constexpr float kFlip[16] = {105, 105, 90, 0, 75, 15, 60, 30, 45, 45, 30, 60, 15, 75, 0, 90};
// Index 3 at station 1 gives slot 7: 10 frames to shatter, 30 to flip. Stations 0 and 2 share the
// even slots, 1 and 3 the odd ones, and index 8 repeats index 0.
int32_t slot(int32_t index, int32_t station) { return ((index & 7) * 2 + (station & 1)) & 15; }
} // namespace

float shatterFrames(int32_t index, int32_t station) { return kShatter[slot(index, station)]; }
float flipFrames(int32_t index, int32_t station) { return kFlip[slot(index, station)]; }

} // namespace nQdJpBonus
