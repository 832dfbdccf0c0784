/*
 * Wraps the models, layout windows and effects of the JP pay-out so that each is registered with
 * the station's sub-area as it is made. The wrappers keep plain pointers to units that can die on
 * their own, so most calls test isUnitAlive first. A wrapper that could not open holds null, and
 * its other calls then do nothing.
 */
#include "game/chance/QdJpPayLook.h"

#include "game/chance/cQdUnitChanceGui.h"

#include "engine/effect/unit/uEffect.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "engine/model/cUnitModelEx.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/chance/cQdUnitJpPayObjects.h"
#include "game/chance/cQdUnitSubAreaJpPay.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdSysSystem.h"

#include <cmath>

namespace {

// Takes over the new unit: if the station has no sub-area or it refuses the unit, the unit is
// deleted and the caller gets null to store.
template <class T>
T* lookOn(int32_t station, T* unit, uint32_t line) {
    cQdUnitSubAreaJpPay* p = cQdUnitSubAreaJpPay::ofStation(station);
    if (unit && p && p->addUnit(unit, line)) return unit;
    delete unit;
    return nullptr;
}

} // namespace

void QdJpPayLook::open(int32_t station, const char* modelPath, const char* motionPath, const char* seqPath) {
    // A second open is ignored while the pointer is set, even for other paths; close() must come
    // first to change the model.
    if (model) return;
    auto* m = new cUnitModelEx;
    cHvtSysUtility::loadModelResources(m, modelPath, motionPath, seqPath);
    m->setDrawView(stationBitMask(station));
    // Stays hidden until place() is called with shown set, so it does not appear at an unset
    // position.
    m->setBits(cUnit::FLAG_DISP, false);
    model = lookOn(station, m, 12);
    // No motion number matches -1, so the first follow() with a valid clock starts its motion.
    motion = -1;
}

void QdJpPayLook::place(float x, float y, float z, float yaw, bool shown) {
    if (!model || !isUnitAlive(model)) return;
    model->mPos = {x, y, z, 0.0f};
    // A turn about the y axis as a quaternion, hence the half angle: a yaw of pi gives (0, 1, 0,
    // 0).
    model->mQuat = {0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f)};
    model->setBits(cUnit::FLAG_DISP, shown);
}

void QdJpPayLook::follow(const QdJpPayClock& clock, bool frozen) {
    if (!model || !isUnitAlive(model)) return;
    if (clock.number >= 0 && clock.number != motion) {
        motion = clock.number;
        model->playMotion(uint32_t(motion), 0.0f, 0.0f, clock.speed, 0);
    }
    // Set on each call, not just when the motion changes, so freezing and releasing work without
    // restarting the motion.
    model->getMotion(0).mSpeed = frozen ? 0.0f : clock.speed;
}

void QdJpPayLook::parts(uint32_t show, uint32_t hide, uint32_t first) {
    if (!model) return;
    // Bit b stands for part first + b: with first 32, bit 2 is part 34. A bit set in both masks
    // shows the part, one set in neither leaves it as it was.
    for (uint32_t b = 0; b < 32; ++b) {
        if (show >> b & 1) model->setPartsDisp(true, first + b);
        else if (hide >> b & 1) model->setPartsDisp(false, first + b);
    }
}

void QdJpPayLook::lightGroup(uint32_t group) {
    if (model) model->mLightGroup = group;
}

void QdJpPayLook::close() {
    if (model && isUnitAlive(model)) model->kill();
    model = nullptr;
}

void QdJpPayWindow::open(int32_t station, const char* layout, uint32_t priority) {
    if (gui) return;
    auto* g = new cUnitGuiEx;
    g->setDrawView(stationBitMask(station));
    g->mPriority = priority;
    cResource* r = cHvtSysUtility::loadResource(layout, &rGUI::DTI);
    g->setResource(kxCast<rGUI>(r));
    // Gives back the reference from the load, and only after the gui has been handed the resource.
    if (r) r->release();
    g->setAnimSlotCount(1);
    g->setPlay(1);
    gui = lookOn(station, g, 13);
}

void QdJpPayWindow::at(float x, float y) {
    if (gui) gui->mPosition = {x, y, 0.0f, 0.0f};
}

void QdJpPayWindow::play(const char* anim, int32_t loops, int32_t variable, int32_t value) {
    if (!gui || !isUnitAlive(gui)) return;
    gui->playAnim(0, anim, loops);
    // A negative index means that the animation has no variable to set.
    if (variable >= 0) gui->setAnimVariable(0, variable, value);
}

void QdJpPayWindow::variable(int32_t k, int32_t value) {
    if (gui && isUnitAlive(gui)) gui->setAnimVariable(0, k, value);
}

void QdJpPayWindow::stop() {
    if (gui && isUnitAlive(gui)) gui->stopAnim(0);
}

void QdJpPayWindow::close() {
    if (gui && isUnitAlive(gui)) gui->kill();
    gui = nullptr;
}

bool jpPayScreenPoint(int32_t station, float x, float y, float offset, float* px, float* py) {
    // px and py are left unwritten for a station outside 0-3, so the return value must be checked
    // before they are used.
    if (station < 0 || station > 3) return false;
    chanceScreenPoint(station, x, y, px, py);
    *py -= offset;
    return true;
}

uEffect* jpPayEffect(int32_t station, const char* list, float x, float y, float z, cUnit* parent, int32_t joint,
                     uint32_t views) {
    cQdUnitSubAreaJpPay* p = cQdUnitSubAreaJpPay::ofStation(station);
    if (!p) return nullptr;
    uEffect* fx = cHvtSysUtility::newEffect(list, views ? views : stationBitMask(station));
    if (!fx) return nullptr;
    // With a living parent that is a uCoord, x, y and z are an offset from its joint; otherwise
    // they are the effect's own position.
    if (auto* on = parent && isUnitAlive(parent) ? kxCast<uCoord>(parent) : nullptr)
        fx->placeOnParent({0.0f, 0.0f, 0.0f, 1.0f}, on, joint, {x, y, z, 0.0f}, 0);
    else fx->mPos = {x, y, z, 0.0f};
    // A refused effect is still owned here and has to be deleted; the caller sees null, as for a
    // failed load.
    if (!p->addOwnedUnit(fx, 14)) {
        delete fx;
        return nullptr;
    }
    return fx;
}
