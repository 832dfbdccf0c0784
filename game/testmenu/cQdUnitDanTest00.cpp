/*
 * Runs one small hardware or table routine at a time, chosen by mRno on every move. Some routines
 * hand over to another by setting mRno (1 to 2, 5 to 6), some end at kFinished, and the others
 * repeat on each call. Routines 1 and 2 share the buffers and the offset and length fields; 5 and
 * 6 share mPosition. A routine that finds its display missing leaves mRno alone and so tries
 * again.
 */
#include "game/testmenu/cQdUnitDanTest00.h"

#include "engine/core/KxPropertyList.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/hardware/Wdt.h"
#include "game/hardware/cQdUnitVfd.h"
#include "game/shell/cHvtUnitDispString.h"
#include "game/shell/cQdSysSystem.h"

#include <cstdint>
#include <cstring>

KX_IMPLEMENT_CLASS(cQdUnitDanTest00, cUnit)

cQdUnitDanTest00::cQdUnitDanTest00() {
    setBits(FLAG_DRAW, false);
    setDrawView(0);
    setBits(FLAG_FIX, true);
}

void cQdUnitDanTest00::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "KRD700テストデータ");
    list->addField(this, PT_U32, "m_uiTestOffset", &m_uiTestOffset);
    list->addField(this, PT_U32, "m_uiTestLength", &m_uiTestLength);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "DipSwテスト");
    list->addField(this, PT_U32, "DipSw", &DipSw);
    list->addMarker(PT_GROUPEND, nullptr);
}

void cQdUnitDanTest00::start() {
    cUnit::start();
    // Starting goes straight to the display pattern; routines 0, 1, 3 and 4 run only if mRno is
    // set from outside this class.
    mRno = 5;
}

void cQdUnitDanTest00::move() {
    switch (mRno) {
    case 0: walkWipeTables(); break;
    case 1: fillBuffers(); break;
    case 2: copyChangedWords(); break;
    case 3: DipSw = uint32_t(wdtGetStatus()); break;
    case 4: showClearBox(); break;
    case 5: writeDisplayPattern(); break;
    case 6: stepDisplayMark(); break;
    // kFinished has no case, so a finished unit idles here.
    default: break;
    }
}

// The selected patterns are discarded; the walk only exercises the lookups for every pair in
// range. All of them, 3 * 361 + 64 = 1147, run in a single call.
void cQdUnitDanTest00::walkWipeTables() {
    uint32_t open = 0, close = 0;
    for (uint32_t from = 0; from <= 18; ++from)
        for (uint32_t to = 0; to <= 18; ++to) {
            selectSubAreaWipePatterns(from, to, &open, &close);
            selectJpStepWipePatterns(false, from, to, &open, &close);
            selectJpStepWipePatterns(true, from, to, &open, &close);
        }
    for (uint32_t from = 0; from <= 7; ++from)
        for (uint32_t to = 0; to <= 7; ++to) selectAreaWipePatterns(from, to, &open, &close);
    mRno = kFinished;
}

void cQdUnitDanTest00::fillBuffers() {
    for (uint32_t i = 0; i < kBufferSize; ++i) mTest[i] = uint8_t(i);
    // Both buffers start out equal, so routine 2 copies nothing until one of them is altered.
    std::memcpy(mShadow, mTest, kBufferSize);
    m_uiTestOffset = 0;
    m_uiTestLength = 8192;
    mRno = 2;
}

// In 64 bits and clipped to the buffers: offset plus length never wraps
// round to the buffers' start.
void cQdUnitDanTest00::copyRange(uint32_t offset, uint32_t length, uint32_t* first, uint32_t* end) {
    constexpr uint64_t kWords = kBufferSize / 4;
    // Offset 8 with length 5 gives words 2 and 3: begin is 2 and the length rounds up to two
    // words. Offset 40000 begins at word 10000, past the 8192 words, so both ends become 8192 and
    // the range is empty.
    const uint64_t begin = offset / 4;
    // The length is widened before the 3 is added: 4294967295 + 3 would wrap to 2 in 32 bits and
    // yield no words.
    uint64_t stop = begin + (uint64_t(length) + 3) / 4;
    if (stop > kWords) stop = kWords;
    *first = uint32_t(begin < kWords ? begin : kWords);
    *end = uint32_t(stop > *first ? stop : *first);
}

void cQdUnitDanTest00::copyChangedWords() {
    uint32_t first = 0, end = 0;
    copyRange(m_uiTestOffset, m_uiTestLength, &first, &end);
    // Only words that differ are written. mRno stays at 2, so a later change to mTest within the
    // range is picked up on the next call.
    for (uint32_t w = first; w < end; ++w)
        if (std::memcmp(mShadow + 4 * w, mTest + 4 * w, 4) != 0) std::memcpy(mShadow + 4 * w, mTest + 4 * w, 4);
}

void cQdUnitDanTest00::showClearBox() {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    cHvtUnitDispString* text = sys && sys->mpScreenDraw ? sys->mpScreenDraw->mpCenterText : nullptr;
    if (!text) return;   // nothing to print on: tried again next frame
    static const char* const kRows[10] = {
        "■■■■■■■■■■■■■■■■■■■■■■",
        "■　　　　　　　　　　　　　　　　　　　　■",
        "■　　バックアップＲＡＭクリアメニュー　　■",
        "■　　　　　　　　　　　　　　　　　　　　■",
        "■　バックアップＲＡＭをクリアしますか？　■",
        "■　　　　　　　　　　　　　　　　　　　　■",
        "■　　　　　　　　　ＹＥＳ　　　　　　　　■",
        "■　　　　　　　　　ＮＯ　　　　　　　　　■",
        "■　　　　　　　　　　　　　　　　　　　　■",
        "■■■■■■■■■■■■■■■■■■■■■■",
    };
    // Only the picture of the menu is printed: no input is read and no backup memory is cleared.
    for (uint32_t i = 0; i < 10; ++i) text->printAt(138, 40 + i, "%s", kRows[i]);
    // Row 46 is the box's seventh row, the one with ＹＥＳ. The mark is printed after the box so that
    // the row's text does not overwrite it.
    text->printColoredAt(154, 46, 0xFFFF00FFu, "%s", "＞");   // magenta
    mRno = kFinished;
}

void cQdUnitDanTest00::writeDisplayPattern() {
    cQdUnitVfd* vfd = cQdUnitVfd::getInstance();
    if (!vfd) return;
    vfd->clearLayers();
    // The smallest int32 checks the sign and full width: the text reads ABC = -2147483648[abc].
    cQdUnitVfd::printAt(vfd, 0, 7, 0, 0, "ABC = %d[%s]", int32_t(INT32_MIN), "abc");
    cQdUnitVfd::printAt(vfd, 0, 1, 1, 0, "%s", "012345678901234567890123456789");
    static const uint32_t kAttributes[5] = {1024, 768, 512, 256, 33152};
    // Each group is four characters wide, so columns 0, 4, 8, 12 and 16 put the five attributes
    // side by side.
    for (uint32_t k = 0; k < 5; ++k) cQdUnitVfd::printAt(vfd, 0, kAttributes[k], 2, 4 * k, "%s", "@@@@");
    cQdUnitVfd::printAt(vfd, 1, 256, 3, 0, "%c", char(0xE8));
    cQdUnitVfd::printAt(vfd, 1, 7, 4, 0, "%s", "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿ ﾃｽﾄ");
    cQdUnitVfd::printAt(vfd, 1, 256, 0, 0, "%s", "@");
    mPosition = 0;
    mRno = 6;
}

void cQdUnitDanTest00::stepDisplayMark() {
    cQdUnitVfd* vfd = cQdUnitVfd::getInstance();
    if (!vfd) return;
    // The wrap happens before printing, so the column stays in range even if mPosition was changed
    // elsewhere.
    if (mPosition >= cQdUnitVfd::kColumns) mPosition %= cQdUnitVfd::kColumns;
    // Nothing here erases the previous mark, so successive calls add marks along the row.
    cQdUnitVfd::printAt(vfd, 1, 256, 0, mPosition, "%s", "@");
    ++mPosition;
}
