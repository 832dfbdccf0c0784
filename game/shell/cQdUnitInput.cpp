/*
 * Gives each of the four development pads a station and a set of cabinet inputs, and exposes them
 * for editing. The constructor fills in the defaults and then passes the unit to hvtMakeFixedUnit.
 * createPropertyList binds the list to the members, so an edit goes straight into the unit; only
 * the station goes through a checking setter.
 */
#include "game/shell/cQdUnitInput.h"

#include "engine/app/sPad.h"
#include "engine/core/KxPropertyList.h"
#include "game/shell/cHvtUnitError.h"

KX_IMPLEMENT_CLASS(cQdUnitInput, cUnit)

cQdUnitInput::cQdUnitInput() {
    for (uint32_t pad = 0; pad < kPads; ++pad) {
        mPadStation[pad] = pad;
        mPadIndex[pad] = pad;
        // The shown number counts from one: pad 0 is named with a 1, pad 3 with a 4.
        mPadName[pad].format("パッドNo%1d", static_cast<int>(pad + 1));
    }
    mNormalTextColour = KxNamedColors::White;
    mSelectedTextColour = KxNamedColors::Red;
    mSelectedBackColour = KxNamedColors::Black;
    mChangedTextColour = KxNamedColors::Red;
    hvtMakeFixedUnit(this);
}

namespace {
// The station indexes the stations' inputs: a value past the four is refused.
// The node's owner is the pad's station word.
uint32_t getPadStation(void* owner, uint32_t) { return *static_cast<uint32_t*>(owner); }
void setPadStation(void* owner, uint32_t value, uint32_t) {
    // A refused value leaves the old station in place: 3 is stored, 4 changes nothing.
    if (value < cQdUnitInput::kPads) *static_cast<uint32_t*>(owner) = value;
}
} // namespace

bool cQdUnitInput::isPadConnected(uint32_t pad) {
    sPad* pads = IPad();
    if (!pads || pad >= sPad::kPads) return false;
    const sPad::Pad& p = pads->getPad(pad);
    return p.Be_flag && p.Kind != sPad::KIND_NONE;
}

void cQdUnitInput::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    // The rows are in display order, up, right, down, left, while the enum runs up, down, right,
    // left. Each row therefore carries its own index into mInput.
    static const struct {
        const char* name;
        uint32_t input;
    } kLevels[] = {{"レバー上", LEVER_UP}, {"レバー右", LEVER_RIGHT}, {"レバー下", LEVER_DOWN},
                   {"レバー左", LEVER_LEFT}, {"赤釦", RED},          {"青釦", BLUE},
                   {"返却釦", RETURN},     {"テスト釦", TEST},     {"選択釦", SELECT},
                   {"キャンセル釦", CANCEL}};
    // Follows the first pad listed, not pad 0: with pad 0 absent and pad 1 attached, pad 1 gets
    // the 6.
    bool first = true;
    for (uint32_t pad = 0; pad < kPads; ++pad) {
        if (!isPadConnected(pad)) continue;
        PadInput& in = mPadInput[pad];
        list->addMarker(PT_GROUP, mPadName[pad].c_str(), first ? 6 : 2);
        first = false;
        list->addAccessor(&mPadStation[pad], PT_U32, "選択プレイヤー", &getPadStation, &setPadStation);
        list->addField(this, PT_BOOL, "調整中SW", &in.mAdjustSwitch);
        list->addField(this, PT_U32, "メダル投入", &in.mMedalInsert);
        list->addField(this, PT_U32, "投入枚数", &in.mInsertCount);
        for (const auto& l : kLevels) list->addField(this, PT_BOOL, l.name, &in.mInput[l.input].level);
        list->addMarker(PT_GROUPEND, nullptr);
    }
    list->addMarker(PT_GROUP, "表示色", 2);
    list->addField(this, PT_COLOR, "通常文字色", &mNormalTextColour);
    list->addField(this, PT_COLOR, "選択中文字色", &mSelectedTextColour);
    list->addField(this, PT_COLOR, "選択中背景色", &mSelectedBackColour);
    list->addField(this, PT_COLOR, "変更時文字色", &mChangedTextColour);
    list->addMarker(PT_GROUPEND, nullptr);
}
