/*
 * Adds to the base sub-area only a debug value, its saving, and the step that ends the main phase
 * on request.
 */
#include "game/testmenu/cQdUnitSubAreaDummy.h"

#include "engine/core/KxPropertyList.h"
#include "game/hardware/QdResumeRecord.h"

KX_IMPLEMENT_CLASS(cQdUnitSubAreaDummy, cQdUnitSubAreaBase)

void cQdUnitSubAreaDummy::createPropertyList(KxPropertyList* list) {
    cQdUnitSubAreaBase::createPropertyList(list);
    list->addField(this, PT_U32, "m_uiDebug", &m_uiDebug);
}

// The mark and the word stay inside the block: it is checked to hold them.
void cQdUnitSubAreaDummy::saveState(uint8_t*) {
    static_assert(qdresume::kBlockCreated < kStationBlockSize);
    uint8_t* block = resumeBlock();
    if (!block) return;
    block[qdresume::kBlockCreated] = 1;
    // The created mark is already written by now, so it stands even if the value would not fit.
    if (kDebugWord + sizeof m_uiDebug > kStationBlockSize) return;
    // The low byte goes first whatever the machine's byte order: 0x01020304 is stored as 04 03 02
    // 01 in bytes 8 to 11.
    for (uint32_t i = 0; i < sizeof m_uiDebug; ++i) block[kDebugWord + i] = uint8_t(m_uiDebug >> (8 * i));
}

void cQdUnitSubAreaDummy::runMain() {
    if (mFinishRequest) setState(&cQdUnitSubAreaDummy::stateMainEnd, "メイン処理終了");
}
