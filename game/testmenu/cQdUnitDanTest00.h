// A developer's test unit that no menu opens: made through its type
// record, it runs the routine its routine number selects: a walk over the
// wipe-pattern tables, the changed-word copy of the backup writer over
// two buffers of its own, the watchdog link's status value, the layout of
// a backup-RAM clear box, and a pattern on the character display. It
// changes none of the game's data.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitDanTest00 : public cUnit {
    KX_DECLARE_CLASS(cQdUnitDanTest00, cUnit)
public:
    static constexpr uint32_t kBufferSize = 32768;
    static constexpr uint32_t kFinished = 9999;

    cQdUnitDanTest00();

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;

    // The words [first, end) that the changed-word copy compares, inside
    // the buffers: empty when the offset lies past their end.
    static void copyRange(uint32_t offset, uint32_t length, uint32_t* first, uint32_t* end);

    uint8_t mTest[kBufferSize] = {};
    uint8_t mShadow[kBufferSize] = {};
    uint32_t m_uiTestOffset = 0;
    uint32_t m_uiTestLength = 0;
    uint32_t DipSw = 0;
    uint32_t mPosition = 0;

private:
    void walkWipeTables();
    void fillBuffers();
    void copyChangedWords();
    void showClearBox();
    void writeDisplayPattern();
    void stepDisplayMark();
};
