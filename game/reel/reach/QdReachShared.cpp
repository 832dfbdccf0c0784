/*
 * Gives the reach units one set of helpers keyed by station number, so that callers need not test
 * whether a station's screen units exist. The panel, timer and notice helpers go from the station
 * to its satellite manager and on to the unit; a null on the way makes the call do nothing or
 * return a neutral answer. New units enter the lists through addToSub, which deletes a unit it
 * cannot add. A contact node is built by makeNode, handed to the station's channel by registerNode
 * or requestNode, and ended with deleteNode by the unit that holds it.
 */
#include "game/reel/reach/QdReachShared.h"

#include "engine/app/sUnit.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/cUnitModelEx.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/reel/qdUnitReelPicture.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdSysSystem.h"

#include <cmath>

namespace nQdReach {

bool leftSide(int32_t station) { return station == 0 || station == 2; }

// Null while there is no system object and for a station outside 0 to kStationCount - 1. The
// panel, timer, notice and lamp helpers lean on this range check and make none of their own.
cQdUnitSatelliteManager* manager(int32_t station) {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && station >= 0 && station < int32_t(cQdSysSystem::kStationCount) ? sys->mpSatelliteManager[station]
                                                                                  : nullptr;
}

cUnit* currentSubArea(int32_t station) {
    const cQdUnitSatelliteManager* m = manager(station);
    return m ? m->getCurrentSubArea() : nullptr;
}

// A null sub-area, or one of another class than the reel's, counts as not blocked, so units
// without a sub-area keep running.
bool blocked(const cUnit* subArea) {
    const auto* reel = subArea ? kxCast<cQdUnitSubAreaReel>(const_cast<cUnit*>(subArea)) : nullptr;
    return reel && reel->m_bBlocked;
}

void setStationView(cUnit* unit, int32_t station) {
    if (unit) unit->setDrawView(stationBitMask(station));
}

void playSe(int32_t station, uint32_t bank, int32_t request) {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (sys && sys->mpSound && station >= 0 && station < 4) sys->mpSound->playStationSe(uint32_t(station), bank, request);
}

cQdUnitStControlPanel* panel(int32_t station) {
    const cQdUnitSatelliteManager* m = manager(station);
    return m ? m->mControlPanel : nullptr;
}
cQdUnitStTimer* timer(int32_t station) {
    const cQdUnitSatelliteManager* m = manager(station);
    return m ? m->mTimer : nullptr;
}
cQdUnitStNotice* notice(int32_t station) {
    const cQdUnitSatelliteManager* m = manager(station);
    return m ? m->mNotice : nullptr;
}

bool pressedA(int32_t station) {
    const cQdUnitStControlPanel* p = panel(station);
    return p && p->mButtonA.trigger;
}
bool pressedAB(int32_t station) {
    const cQdUnitStControlPanel* p = panel(station);
    return p && (p->mButtonA.trigger || p->mButtonB.trigger);
}
float lever(int32_t station) {
    const cQdUnitStControlPanel* p = panel(station);
    const float v = p ? float(p->mHorizontal.level) : 0.0f;
    // Dead zone: 0.15 either way reads as 0, while 0.2 and above is passed on unrounded with its
    // sign.
    return std::fabs(v) < 0.2f ? 0.0f : v;
}

void setLamps(int32_t station, int32_t value) {
    if (cQdUnitSatelliteManager* m = manager(station)) {
        m->setStartLamp(value);
        m->setBetLamp(value);
    }
}
void endPrompt(int32_t station) {
    if (cQdUnitStControlPanel* p = panel(station)) p->endPrompt();
}
void showPrompt(int32_t station, int32_t kind) {
    if (cQdUnitStControlPanel* p = panel(station)) p->showPrompt(kind);
}
bool showNotice(int32_t station, int32_t kind) {
    cQdUnitStNotice* n = notice(station);
    return n && n->showEvent(kind, nullptr);
}
void closeNotice(int32_t station) {
    if (cQdUnitStNotice* n = notice(station)) n->closeNotice(true);
}
bool noticeClosed(int32_t station) {
    const cQdUnitStNotice* n = notice(station);
    // A station without a notice unit counts as closed, so a caller that waits for the notice does
    // not wait for ever.
    return !n || !n->mpCurrent;
}
int32_t timerSeconds(int32_t station) {
    const cQdUnitStTimer* t = timer(station);
    return t ? t->mTime : -1;
}
void startTimer(int32_t station, int32_t seconds) {
    if (cQdUnitStTimer* t = timer(station)) t->startCountdown(seconds);
}
void stopTimer(int32_t station) {
    if (cQdUnitStTimer* t = timer(station)) t->stop();
}
void holdTimer(int32_t station, bool held) {
    if (cQdUnitStTimer* t = timer(station)) t->mPaused = held ? 1 : 0;
}

// The caller keeps held between frames; it records that the timer was paused here. Blocked in
// state 5, the timer is paused, held becomes 1 and the result is true. On the first unblocked
// frame in state 5 the pause is lifted, held returns to 0 and the result is false. In other states
// a block leaves the timer alone.
bool holdWhileBlocked(const cUnit* subArea, int32_t station, int32_t state, uint8_t& held) {
    if (blocked(subArea)) {
        if (state == 5) {
            holdTimer(station, true);
            held = 1;
        }
        return true;
    }
    if (held) {
        if (state == 5) holdTimer(station, false);
        held = 0;
    }
    return false;
}

qdUnitReelPicture* addPicture(cUnit* subArea, const cUnit* owner, int32_t station, int32_t symbol, float x, float y,
                              float scale) {
    auto* p = new qdUnitReelPicture(station);
    if (!p) return nullptr;
    p->m_iPictureNo = symbol;
    p->m_fPosX = x;
    p->m_fPosY = y;
    p->m_fScaleX = p->m_fScaleY = scale;
    // The view is copied from the owner, so the owner must not be null and must have its own view
    // set before this call.
    p->setDrawView(owner->getDrawView());
    p->m_iGuiPriority = 0x6011;
    return addTo(subArea, p, kStageLine);
}

// Without the station's sub-area (a test, or one already ending) the units
// still run: they go onto the unit manager's line alone.
cUnit* addToSub(cUnit* subArea, cUnit* unit, uint32_t line, bool owned) {
    // The unit manager is used only when there is no sub-area to cast; a sub-area that refuses the
    // unit does not fall back to it.
    if (!unit) return nullptr;
    bool added = false;
    if (auto* sub = subArea ? kxCast<cQdUnitSubAreaBase>(subArea) : nullptr)
        added = owned ? sub->addOwnedUnit(unit, line) : sub->addUnit(unit, line);
    else if (sUnit* units = IUnit())
        added = units->addUnit(line, unit, nullptr);
    // From here the pointer passed in may be dangling for the caller: only the returned one may be
    // kept, and it is null after a failure.
    if (!added) {
        delete unit;
        return nullptr;
    }
    return unit;
}

bool alive(const cUnit* unit) { return unit && isUnitAlive(unit); }

void loadModel(uModel* model, const char* modelPath, const char* motionPath, const char* seqPath) {
    cHvtSysUtility::loadModelResources(model, modelPath, motionPath, seqPath);
}

void playMotion(uModel* model, uint32_t no, float inter, float speed) {
    cHvtSysUtility::playMotionOnce(model, no, inter, speed);
}

void restartMotion(uModel* model, uint32_t no, float inter, float speed) {
    if (model) model->playMotion(no, inter, 0.0f, speed, 0);
}

bool motionEnded(const uModel* model) { return cHvtSysUtility::isMotionEnded(model); }

bool motionPlaying(const uModel* model, uint32_t no) {
    return model && const_cast<uModel*>(model)->getMotion(0).mMotionNo == no;
}

float motionFrame(const uModel* model) { return model ? const_cast<uModel*>(model)->getMotion(0).mFrame : 0.0f; }

void takePose(uModel* model, const cUnit* reelPlayer) {
    auto* from = reelPlayer ? kxCast<uModel>(const_cast<cUnit*>(reelPlayer)) : nullptr;
    if (!model || !from) return;
    uModel::Motion& m = from->getMotion(0);
    // Speed 0 keeps the model on the frame it is given: a reel player at frame 12.7 gives a still
    // pose at frame 12. With motion number 0xFFFF the model's own motion is left as it is.
    if (m.mMotionNo != 0xFFFF) model->playMotion(m.mMotionNo, 0.0f, std::floor(m.mFrame), 0.0f, 0);
}

quaternion turnY(float radians) {
    // A rotation quaternion holds the sine and cosine of half the angle: a turn of 90 degrees
    // gives y = w = about 0.707.
    const float h = radians * 0.5f;
    return {0.0f, std::sin(h), 0.0f, std::cos(h)};
}

vector3 jointPos(uModel* model, int32_t joint) {
    if (!model) return {0.0f, 0.0f, 0.0f, 0.0f};
    // The translation is in row 3 of the matrix. The result has w = 0, and a null model gives the
    // origin.
    const matrix44& m = model->getJointMatrix(joint);
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

uint32_t weightedDraw(KxRandom& random, uint32_t w0, uint32_t w1, uint32_t w2) {
    (void)w2;
    // The factor is about 2^27 / 100, which scales percentages to the 27-bit draw. Weights 50, 30
    // and 20 give t0 = 67108862 and t1 = 107374180: draws below t0 return 0, those from t0 up to
    // t1 return 1, and the rest return 2. The last weight is therefore implied by the first two.
    const uint32_t t0 = uint32_t(double(w0) * 1342177.25);
    const uint32_t t1 = uint32_t(double(w0 + w1) * 1342177.25);
    const uint32_t r = random.next() & 0x7FFFFFFu;
    if (r < t0) return 0;
    if (r < t1) return 1;
    return 2;
}

// Channel bits lie two apart, giving 1, 4, 16 and 64 for stations 0 to 3, while filterBit gives 1,
// 2, 4 and 8. Another station number gives 0, no bit at all.
uint32_t channelOf(int32_t station) { return station >= 0 && station < 4 ? 1u << (2 * station) : 0u; }
uint32_t filterBit(int32_t station) { return station >= 0 && station < 4 ? 1u << station : 0u; }

// The shape may be null and added later, as the enemies do with their capsule. The caller deletes
// the node and the shape itself; owner and value are stored as the node's user data.
sCollision::Node* makeNode(KxGeometry* shape, KxObject* owner, uint32_t value, int32_t station) {
    auto* n = new sCollision::Node(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    if (!n) return nullptr;
    if (shape) n->addGeometryWithParam(shape, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    n->setUserDataPtr(owner);
    n->setUserDataU32(value);
    n->setAttribute(filterBit(station));
    return n;
}

void registerNode(sCollision::Node* node, int32_t station) {
    // The fire reach's picture target calls this anew on each frame it can be hit, after it has
    // moved the shape.
    if (sCollision* c = sCollision::get(); c && node) c->registerNode(node, channelOf(station));
}

void requestNode(sCollision::Node* node, int32_t station, KxObject* owner, sCollision::ContactFn fn,
                 uint32_t contactType) {
    if (sCollision* c = sCollision::get(); c && node) c->requestContact(node, channelOf(station), owner, fn, 0, contactType);
}

void deleteNode(sCollision::Node*& node) {
    // Takes the pointer by reference and clears it, so a second call on the same pointer does
    // nothing.
    delete node;
    node = nullptr;
}

} // namespace nQdReach
