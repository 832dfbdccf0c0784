/*
 * Drives one station's operation prompt and feeds its input trackers. start() creates two stopped
 * child layouts; showPrompt() turns a kind into an animation on one of them and stores the kind in
 * m_nMode. That value links the rest: move() reads the station's levels only while it is non-zero
 * and uses it to pass a push prompt from its begin to its loop, while endPrompt() plays the
 * matching end and clears it.
 */
#include "game/cabinet/cQdUnitStControlPanel.h"

#include "engine/core/KxPropertyList.h"
#include "engine/gui/cUnitGuiEx.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/shell/cQdSysSystem.h"

KX_IMPLEMENT_CLASS(cQdUnitStControlPanel, cQdUnitSatelliteObject)

namespace {

constexpr uint32_t kPanelPriority = 0xA000;

enum Layout { NONE, PROMPT, CANCEL };
struct Prompt {
    Layout layout;
    const char* name;
    int32_t loops;
};
// By kind 1-29.
constexpr Prompt kPrompts[cQdUnitStControlPanel::kLastKind] = {
    {PROMPT, "op_a_skip", -1},      {CANCEL, "cancel_loop", -1},     {CANCEL, "skip_loop", -1},
    {PROMPT, "op_b_jump", -1},      {PROMPT, "op_b_1jump", -1},      {PROMPT, "op_b_fire", -1},
    {PROMPT, "op_b_1fire", -1},     {PROMPT, "op_b_ice", -1},        {PROMPT, "op_b_launch", -1},
    {PROMPT, "op_c_ok", -1},        {PROMPT, "op_d_move", -1},       {PROMPT, "op_c_jump", -1},
    {PROMPT, "op_c_1fire", -1},     {PROMPT, "op_c_turn_jump", -1},  {PROMPT, "push_a_begin", 1},
    {PROMPT, "push_c_begin", 1},    {PROMPT, "push_b_begin", 1},     {NONE, nullptr, 0},
    {PROMPT, "op_a_skip_stop", -1}, {PROMPT, "op_a_bet", -1},        {PROMPT, "op_a_start", -1},
    {PROMPT, "op_a_bet_start", -1}, {PROMPT, "op_a_bet_re", -1},     {PROMPT, "op_b_eat", -1},
    {PROMPT, "op_c_launch", -1},    {PROMPT, "op_c_jump_2", -1},     {PROMPT, "push_jump_begin", 1},
    {PROMPT, "push_squat_begin", 1}, {PROMPT, "push_pick_begin", 1},
};

struct PushNames {
    int32_t kind;
    const char* loop;
    const char* end;
};
// The kinds here must match the push_*_begin entries of kPrompts: kind 15 is kPrompts[14],
// push_a_begin, and continues with push_a_loop.
constexpr PushNames kPush[6] = {
    {15, "push_a_loop", "push_a_end"},       {16, "push_c_loop", "push_c_end"},
    {17, "push_b_loop", "push_b_end"},       {27, "push_jump_loop", "push_jump_end"},
    {28, "push_squat_loop", "push_squat_end"}, {29, "push_pick_loop", "push_pick_end"},
};

const PushNames* pushNames(int32_t kind) {
    for (const PushNames& p : kPush)
        if (p.kind == kind) return &p;
    return nullptr;
}

// Keypad digits by vertical (up, neutral, down) and horizontal (left, neutral, right).
constexpr int32_t kKeypad[3][3] = {{7, 8, 9}, {4, 0, 6}, {1, 2, 3}};

int32_t sign(int32_t v) { return (v > 0) - (v < 0); }

uint32_t propGetMode(void* o, uint32_t) { return uint32_t(static_cast<cQdUnitStControlPanel*>(o)->getMode()); }
// Writing the property goes through showPrompt(), so it also switches the animation; a value
// outside 1-29 leaves mode 0.
void propSetMode(void* o, uint32_t v, uint32_t) { static_cast<cQdUnitStControlPanel*>(o)->showPrompt(int32_t(v)); }

} // namespace

bool cQdUnitStControlPanel::isPushKind(int32_t kind) { return pushNames(kind) != nullptr; }

void cQdUnitStControlPanel::createPropertyList(KxPropertyList* list) {
    cQdUnitSatelliteObject::createPropertyList(list);
    list->addMarker(PT_GROUP, "Cockpit Property");
    list->addAccessor(this, PT_U32, "mode", &propGetMode, &propSetMode, PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
}

void cQdUnitStControlPanel::start() {
    cQdUnitSatelliteObject::start();
    mpPromptGui = qdCreateChildLayout(*this, sidePath("QD/cmn/cpt/gui/op_l", "QD/cmn/cpt/gui/op_r"), 1, kPanelPriority);
    if (mpPromptGui) mpPromptGui->stopAnim(0);
    mpCancelGui = qdCreateChildLayout(*this, "QD/cmn/cpt/gui/op_s", 1, kPanelPriority);
    if (mpCancelGui) mpCancelGui->stopAnim(0);
}

void cQdUnitStControlPanel::kill() {
    qdKillChild(mpPromptGui);
    qdKillChild(mpCancelGui);
    cUnit::kill();
}

// The old prompt ends first. Going from kind 15 to 2, push_a_end plays on the prompt layout while
// cancel_loop starts on the other. Kind 18 has no layout, yet is stored as the mode, so the inputs
// are live with nothing shown.
void cQdUnitStControlPanel::showPrompt(int32_t kind) {
    endPrompt();
    if (kind < 1 || kind > kLastKind) return;
    const Prompt& p = kPrompts[kind - 1];
    cUnitGuiEx* gui = p.layout == PROMPT ? mpPromptGui : p.layout == CANCEL ? mpCancelGui : nullptr;
    if (gui) gui->playAnim(0, p.name, p.loops);
    m_nMode = kind;
}

void cQdUnitStControlPanel::endPrompt() {
    if (mpCancelGui) mpCancelGui->stopAnim(0);
    if (mpPromptGui) {
        // Looked up before m_nMode is cleared below, since the mode tells which end belongs to the
        // running prompt.
        if (const PushNames* p = pushNames(m_nMode)) mpPromptGui->playAnim(0, p->end, 1);
        else mpPromptGui->stopAnim(0);
    }
    m_nMode = 0;
}

void cQdUnitStControlPanel::move() {
    // Levels of lever up, down, left, right and buttons A and B; the
    // manager reads 0 for them while the station's test mode runs.
    uint8_t up = 0, down = 0, left = 0, right = 0, a = 0, b = 0;
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    const cQdUnitSatelliteManager* mgr =
        sys && m_nSatelliteNo >= 0 && m_nSatelliteNo < int32_t(cQdSysSystem::kStationCount)
            ? sys->mpSatelliteManager[m_nSatelliteNo]
            : nullptr;
    // With mode 0 or no manager the levels stay 0. A button held until then therefore reports one
    // release on this update and nothing after it.
    if (mgr && m_nMode != 0) {
        const auto level = [&](uint32_t input) { return mgr->inputByte(input + QdStationInputs::LEVEL); };
        up = level(QdStationInputs::UP);
        down = level(QdStationInputs::DOWN);
        left = level(QdStationInputs::LEFT);
        right = level(QdStationInputs::RIGHT);
        a = level(QdStationInputs::BUTTON_A);
        b = level(QdStationInputs::BUTTON_B);
    }
    const int32_t h = int32_t(right) - int32_t(left);
    const int32_t v = int32_t(up) - int32_t(down);
    mButtonA.update(a);
    mButtonB.update(b);
    // Pressing B while A is held gives no new trigger here, as the combined level stays 1.
    mButtonAB.update(a || b ? 1 : 0);
    mHorizontal.update(h);
    mVertical.update(v);
    // Up and right give v = 1 and h = 1, so row 0, column 2: 9. A centred lever gives 0, not the
    // keypad's 5, so neutral reads as no input.
    mDirection.update(kKeypad[1 - sign(v)][1 + sign(h)]);
    // After endPrompt() the mode is 0 and finds no push names, so a finished end animation is not
    // followed by a loop.
    if (mpPromptGui && qdSlotEnded(mpPromptGui, 0))
        if (const PushNames* p = pushNames(m_nMode)) mpPromptGui->playAnim(0, p->loop, -1);
}
