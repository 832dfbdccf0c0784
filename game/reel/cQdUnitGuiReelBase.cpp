/*
 * Connects game state to GUI layouts that animate themselves. start() binds a layout and sets its
 * first variables, setState() turns a kind into new variable values and a play state, and
 * onSequenceJump() turns the command jumped to into the instance to restart or place. The command
 * and instance numbers here belong to the layouts and must change together with them; an instance
 * that is missing or of another type is passed over.
 */
#include "game/reel/cQdUnitGuiReelBase.h"

#include "engine/core/KxPropertyList.h"
#include "engine/gui/cGUIInstance.h"
#include "engine/gui/cGUIVariable.h"
#include "engine/gui/rGUI.h"
#include "game/shell/cHvtSysUtility.h"

// Every unit of the family names the GUI unit as its record's parent.
KX_IMPLEMENT_CLASS(cQdUnitGuiReelBase, uGUI)
KX_IMPLEMENT_CLASS(cQdUnitGuiBetLine, uGUI)
KX_IMPLEMENT_CLASS(cQdUnitGuiReelChance, uGUI)
KX_IMPLEMENT_CLASS(cQdUnitGuiReelChanceLR, uGUI)
KX_IMPLEMENT_CLASS(cQdUnitGuiReelPicture, uGUI)
KX_IMPLEMENT_CLASS(cQdUnitGuiReelSysPush, uGUI)

namespace nQdReelGui {

void setVariable(uGUI* gui, int32_t id, int32_t value) {
    // The ids are the layout's; a negative one is no id of it.
    if (!gui || id < 0) return;
    if (auto* v = kxCast<cGUIVarInt>(gui->findVariable(uint32_t(id)))) v->setValue(value);
}

bool bindLayout(uGUI* gui, const char* path) {
    cResource* r = cHvtSysUtility::loadResource(path, &rGUI::DTI);
    rGUI* layout = kxCast<rGUI>(r);
    if (layout) gui->setResource(layout);
    if (r) r->release();
    // Only compared with null, so it does not matter that the reference has already been given
    // back.
    return layout != nullptr;
}

void restartInstance(uGUI* gui, uint32_t id) {
    auto* a = kxCast<cGUIInstAnimation>(gui->findInstance(id));
    if (!a) return;
    a->invalidate();
    a->setFrame(0.0f, 0);
}

} // namespace nQdReelGui

namespace {

using nQdReelGui::commandNumber;

// Starts the unit's layout with its variables and play state; a missing
// layout leaves it empty.
void startWith(uGUI* gui, const char* path, int32_t first, int32_t second, bool play, bool setVariables = true) {
    // Without a layout neither the variables nor the play state are touched.
    if (!nQdReelGui::bindLayout(gui, path)) return;
    if (setVariables) {
        nQdReelGui::setVariable(gui, 1, first);
        nQdReelGui::setVariable(gui, 2, second);
    }
    gui->setPlay(play ? 1 : 0);
}

void addPositionPage(cUnit* unit, KxPropertyList* list, vector4* pos) {
    // The qualified call bypasses the virtual one, which would lead back into the caller's
    // override and recurse without end.
    unit->cUnit::createPropertyList(list);
    list->addField(unit, PT_VECTOR4, "m_vPos", pos);
}

// The bet-line display's commands: the marker instances a-d placed at the
// unit's position and the animation instances e, f started over.
struct BetLineRow {
    int32_t command;
    uint32_t marker[4];
    uint32_t anim[2];
};
// A 0 marks an unused place. Command 8, for example, restarts animations 6 and 51; commands 6 and
// 13 share animation 3 and three of their markers.
constexpr BetLineRow kBetLineRows[9] = {
    {6, {28, 27, 26, 56}, {3, 50}},   {8, {30, 31, 29, 57}, {6, 51}},   {10, {33, 34, 32, 0}, {9, 0}},
    {13, {28, 27, 26, 58}, {3, 52}},  {15, {36, 37, 35, 59}, {12, 53}}, {17, {39, 40, 38, 60}, {15, 54}},
    {19, {42, 43, 41, 61}, {18, 55}}, {21, {45, 46, 44, 0}, {21, 0}},   {24, {48, 49, 47, 0}, {24, 0}},
};

} // namespace

// ---- bet line ----

void cQdUnitGuiBetLine::createPropertyList(KxPropertyList* list) { addPositionPage(this, list, &m_vPos); }

void cQdUnitGuiBetLine::start() { startWith(this, kLayout, 7, 0, true); }

void cQdUnitGuiBetLine::onSequenceJump(const SequenceCommand* target, const SequenceCommand*) {
    const int32_t c = commandNumber(target);
    for (const BetLineRow& row : kBetLineRows) {
        // A command without a row restarts nothing, but the markers are still placed below.
        if (row.command != c) continue;
        for (uint32_t id : row.anim)
            if (id)
                if (auto* a = kxCast<cGUIInstAnimation>(findInstance(id))) a->setFrame(0.0f, 0);
        break;
    }
    // Every jump puts every marker at the unit's position, just in front.
    m_vPos.z = 0.0003f;
    for (const BetLineRow& row : kBetLineRows)
        for (uint32_t id : row.marker)
            if (id)
                if (auto* n = kxCast<cGUIInstNull>(findInstance(id))) n->setPosition(m_vPos);
}

// ---- chance announcement ----

void cQdUnitGuiReelChance::start() { startWith(this, kLayout, -1, 1, true); }

void cQdUnitGuiReelChance::onSequenceJump(const SequenceCommand* target, const SequenceCommand*) {
    const int32_t c = commandNumber(target);
    // Commands 5-22 restart instances 2-19 and commands 23-25 instances 21-23; instance 20 is left
    // out, hence the two offsets.
    if (c >= 5 && c <= 22) nQdReelGui::restartInstance(this, uint32_t(c - 3));
    else if (c >= 23 && c <= 25) nQdReelGui::restartInstance(this, uint32_t(c - 2));
}

void cQdUnitGuiReelChance::setState(int32_t kind) {
    // Kinds 2-15 show two of every three values 0-20.
    static constexpr int32_t kShown[14] = {0, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20};
    // Outside 0-15 a kind means nothing to the announcement.
    if (kind < 0 || kind > 15) return;
    if (kind == 0) {
        setVariable(1, 0);
        setVariable(2, 0);
        setPlay(0);
    } else if (kind == 1) {
        // Only the show variable is cleared; the value and the play state stay as they were,
        // unlike kind 0, which stops the layout.
        setVariable(2, 0);
    } else {
        // Kind 2 shows value 0, kind 7 shows 8 and kind 15 shows 20.
        setVariable(1, kShown[kind - 2]);
        setVariable(2, 1);
        setPlay(1);
    }
}

// ---- side chance announcement ----

void cQdUnitGuiReelChanceLR::start() {
    // A station outside 0-3 gets the right-hand layout with the variables left at the layout's own
    // values.
    const bool station = m_iStation >= 0 && m_iStation <= 3;
    startWith(this, isLeft() ? kLayoutLeft : kLayoutRight, -1, 1, true, station);
}

void cQdUnitGuiReelChanceLR::onSequenceJump(const SequenceCommand* target, const SequenceCommand*) {
    const int32_t c = commandNumber(target);
    // The left layout's commands lie one higher: 6-17 there and 5-16 on the right both reach
    // instances 2-13.
    if (isLeft()) {
        if (c >= 6 && c <= 17) nQdReelGui::restartInstance(this, uint32_t(c - 4));
    } else if (c >= 5 && c <= 16) {
        nQdReelGui::restartInstance(this, uint32_t(c - 3));
    }
}

void cQdUnitGuiReelChanceLR::setState(int32_t kind) {
    // Outside -1..12 a kind means nothing to the announcement.
    if (kind < -1 || kind > 12) return;
    if (kind == -1) {
        setVariable(1, -1);
        setVariable(2, 0);
        setPlay(0);
    } else if (kind == 0) {
        // Hides the announcement but keeps the layout playing, whereas kind -1 stops it.
        setVariable(2, 0);
        setPlay(1);
    } else {
        // Kinds 1-12 become values 0-11.
        setVariable(1, kind - 1);
        setVariable(2, 1);
        setPlay(1);
    }
}

// ---- symbol picture layer ----

void cQdUnitGuiReelPicture::createPropertyList(KxPropertyList* list) { addPositionPage(this, list, &m_vPos); }

void cQdUnitGuiReelPicture::start() { startWith(this, kLayout, 0, 0, false); }

// Commands 12-122 give instances 2-112 and 127-141 give 115-129. Between them 123 and 126 map
// crosswise to 114 and 113, and 124 and 125 have no instance.
int32_t cQdUnitGuiReelPicture::instanceOf(int32_t c) {
    if (c >= 12 && c <= 122) return c - 10;
    if (c == 123) return 114;
    if (c == 126) return 113;
    if (c >= 127 && c <= 141) return c - 12;
    return -1;
}

void cQdUnitGuiReelPicture::onSequenceJump(const SequenceCommand* target, const SequenceCommand*) {
    const int32_t id = instanceOf(commandNumber(target));
    if (id < 0) return;
    cGUIInstance* inst = findInstance(uint32_t(id));
    // The position is read at the jump, so a later change of m_vPos shows only when a command
    // jumps to the instance again.
    if (auto* n = kxCast<cGUIInstNull>(inst)) n->setPosition(m_vPos);
    if (auto* a = kxCast<cGUIInstAnimation>(inst)) a->setFrame(0.0f, 0);
}

// ---- push announcement ----

void cQdUnitGuiReelSysPush::start() { startWith(this, kLayout, -1, 1, true); }

void cQdUnitGuiReelSysPush::move() {
    // While variable 1 holds 1 instance 3 loops, whatever the layout's timing.
    auto* v = kxCast<cGUIVarInt>(findVariable(1));
    if (v && v->getValue() == 1)
        if (auto* a = kxCast<cGUIInstAnimation>(findInstance(3))) {
            const float end = a->getEndFrame();
            // Carries the overshoot into the next round: frame 61.5 of an animation ending at 60
            // goes on from 1.5, which keeps the loop even.
            if (a->mFrame >= end) a->setFrame(a->mFrame - end, 0);
        }
    uGUI::move();
}

void cQdUnitGuiReelSysPush::onSequenceJump(const SequenceCommand* target, const SequenceCommand*) {
    const int32_t c = commandNumber(target);
    // Commands 2-4 restart instances 6-8.
    if (c >= 2 && c <= 4) nQdReelGui::restartInstance(this, uint32_t(c + 4));
}
